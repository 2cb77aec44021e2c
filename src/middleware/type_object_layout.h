#pragma once

// The XTypes 1.3 type representation as Fast DDS 3.1 serialises it in XCDR2,
// walked to its end: type identifiers and type objects of every kind, with
// every sequence count checked by walking its elements. A walk fails on what
// it cannot follow (a kind no case names, a discriminator of an extension,
// identifiers nested deeper than any real type), so that Fast CDR is never
// handed a count it would size a vector from without the bytes to fill it.

#include "middleware/xcdr_cursor.h"

namespace korvan::middleware::xcdr {

bool TypeIdentifier(Cursor& c);
bool TypeObject(Cursor& c);

} // namespace korvan::middleware::xcdr
