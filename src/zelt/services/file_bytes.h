#pragma once

// Whole files as bytes, read and written so that outside input cannot make
// the library read without bound or write where it was not asked to: a file
// is sized before a byte is read, and a download reaches its name only once
// it is complete.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace korvan::zelt::files {

enum class LoadStatus {
  kLoaded,
  kNotLoadable, // missing, unreadable, or not a regular file
  kTooLarge,    // larger than the limit; nothing was read
};

struct LoadedFile {
  LoadStatus status = LoadStatus::kNotLoadable;
  std::uintmax_t size = 0; // as the file system reports it
  std::vector<std::uint8_t> bytes;
  std::uint32_t crc32 = 0;
};

// Opens without blocking (a FIFO would wait for a writer), accepts only a
// regular file of at most `max_bytes`, then reads it whole and its CRC-32.
LoadedFile LoadFileBytes(const std::filesystem::path& path, std::uintmax_t max_bytes);

// Writes the bytes to a fresh temporary file beside `path` and renames it
// into place, so `path` is either the old file or the whole new one. A
// symbolic link at `path` is replaced, not followed. False on any failure,
// which leaves no temporary file behind.
bool SaveFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// A name the controller gave that may become one file or folder name:
// non-empty, not "." or "..", without "/" or NUL.
bool IsPlainName(const std::string& name);

} // namespace korvan::zelt::files
