#pragma once

// Element counts of type-lookup messages. The controller matches our topics
// by the type information announced in discovery, and Fast DDS 3.1 keeps its
// type-lookup service whenever that information is announced, so the service
// stays on. Its messages are XCDR2, where Fast CDR sizes a sequence of
// structures from the count in the message before it reads a single element:
// a forged count makes the process allocate hundreds of GiB.

#include <cstddef>

#include "middleware/rtps_submessage.h"

namespace korvan::middleware {

// False when a DATA or DATA_FRAG (first fragment) of a type-lookup request or
// reply writer counts more elements in a top-level sequence (the requests'
// type identifiers, the replies' type objects, identifier pairs and dependent
// identifiers) than the bytes that follow could hold. `payload` is where the
// serialized payload starts in the submessage's body.
bool TypeLookupCountsFit(const rtps_wire::Submessage& s, std::size_t payload);

} // namespace korvan::middleware
