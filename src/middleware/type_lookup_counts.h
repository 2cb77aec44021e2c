#pragma once

// Type-lookup messages walked to their end. Fast DDS serves type lookup
// wherever types are announced (the controller matches our topics by them),
// and Fast CDR sizes an XCDR2 sequence of structures from its count: a forged
// one, at any level, allocates hundreds of GiB and throws uncaught.

#include <cstddef>

#include "middleware/rtps_submessage.h"

namespace korvan::middleware {

// False when an XCDR2 DATA of a type-lookup writer does not fit its bytes,
// and for their DATA_FRAGs; `payload`: where the payload starts in the body.
bool TypeLookupCountsFit(const rtps_wire::Submessage& s, std::size_t payload);

} // namespace korvan::middleware
