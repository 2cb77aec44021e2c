#pragma once

// Type-lookup messages walked to their end. Fast DDS keeps the service on
// wherever type information is announced (the controller matches our topics
// by it), and Fast CDR sizes an XCDR2 sequence of structures from its count:
// a forged count, at any level, allocates hundreds of GiB and throws where
// nothing catches it.

#include <cstddef>

#include "middleware/rtps_submessage.h"

namespace korvan::middleware {

// False when an XCDR2 DATA of a type-lookup writer does not fit its bytes,
// and for their DATA_FRAGs; `payload`: where the payload starts in the body.
bool TypeLookupCountsFit(const rtps_wire::Submessage& s, std::size_t payload);

} // namespace korvan::middleware
