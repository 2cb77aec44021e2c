#pragma once

// What the shared library exports. It is built with every symbol hidden, so a
// program sees the public classes and functions marked KORVANZELT_API and
// nothing of the layers below them; KORVANZELT_NO_EXPORT keeps a public
// class's private implementation hidden as well.

#if defined(__GNUC__) || defined(__clang__)
#define KORVANZELT_API __attribute__((visibility("default")))
#define KORVANZELT_NO_EXPORT __attribute__((visibility("hidden")))
#else
#define KORVANZELT_API
#define KORVANZELT_NO_EXPORT
#endif
