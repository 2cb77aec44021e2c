#pragma once

// Type-lookup messages walked to their end. The controller matches our topics
// by the type information announced in discovery, and Fast DDS 3.1 keeps its
// type-lookup service whenever that information is announced, so the service
// stays on. Its messages are XCDR2, where Fast CDR sizes a sequence of
// structures from the count in the message before it reads a single element,
// at the top and at every level of the type objects a reply carries: a forged
// count makes the process allocate hundreds of GiB, and the exception that
// follows is caught by nothing on the listener's thread.

#include <cstddef>

#include "middleware/rtps_submessage.h"

namespace korvan::middleware {

// False when an XCDR2 DATA of a type-lookup request or reply writer cannot be
// walked to its end within its bytes (every sequence, nested ones included,
// holding the elements it counts), and for every DATA_FRAG of those writers.
// `payload` is where the serialized payload starts in the submessage's body.
bool TypeLookupCountsFit(const rtps_wire::Submessage& s, std::size_t payload);

} // namespace korvan::middleware
