// Shared pieces of the generated message code: encoding selection, the
// checked reading of sequences of strings or structures, and the payload
// handling that every type adapter does the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <fastcdr/Cdr.h>
#include <fastcdr/CdrSizeCalculator.hpp>
#include <fastcdr/FastBuffer.h>
#include <fastcdr/exceptions/BadParamException.h>
#include <fastcdr/exceptions/Exception.h>
#include <fastcdr/exceptions/NotEnoughMemoryException.h>
#include <fastdds/dds/core/policy/QosPolicies.hpp>
#include <fastdds/rtps/common/SerializedPayload.hpp>

namespace korvan::msgs {

// Every structure is FINAL, so members go without headers in either version.
inline eprosima::fastcdr::EncodingAlgorithmFlag plainEncoding(eprosima::fastcdr::CdrVersion v) {
  return v == eprosima::fastcdr::CdrVersion::XCDRv2
             ? eprosima::fastcdr::EncodingAlgorithmFlag::PLAIN_CDR2
             : eprosima::fastcdr::EncodingAlgorithmFlag::PLAIN_CDR;
}

inline eprosima::fastcdr::CdrVersion
cdrVersionFor(eprosima::fastdds::dds::DataRepresentationId_t representation) {
  return representation == eprosima::fastdds::dds::XCDR_DATA_REPRESENTATION
             ? eprosima::fastcdr::CdrVersion::XCDRv1
             : eprosima::fastcdr::CdrVersion::XCDRv2;
}

// A string member on its own is written whole, so a NUL inside it would be
// lost on the way; such a value is refused instead.
void requireNoNul(const std::string& text);

// The CDR library stops a structure quietly at the end of the buffer; a value
// cut short there would keep the members of the previous sample, so it fails.
void requireAllMembers(uint32_t read, uint32_t members);

// True when at least `count` bytes are left to read after the current position.
bool bytesLeft(eprosima::fastcdr::Cdr& cdr, std::size_t count);

// Reads a sequence of strings or structures: under XCDR2 a DHEADER, then the
// count, then the elements. The count is checked against the bytes left before
// anything is allocated (each element takes at least `min_element_size` bytes),
// and the elements must fill the DHEADER exactly: an element count that runs
// past it, or bytes left over, fail the read.
template <class T>
void readSequence(eprosima::fastcdr::Cdr& cdr, std::vector<T>& seq, std::size_t min_element_size) {
  using eprosima::fastcdr::exception::BadParamException;
  using eprosima::fastcdr::exception::NotEnoughMemoryException;
  const bool xcdr2 = cdr.get_cdr_version() == eprosima::fastcdr::CdrVersion::XCDRv2;
  uint32_t dheader = 0;
  if (xcdr2) {
    cdr.deserialize(dheader);
  }
  const char* const start = cdr.get_current_position();
  uint32_t count = 0;
  cdr.deserialize(count);
  if (!bytesLeft(cdr, static_cast<std::size_t>(count) * min_element_size)) {
    throw NotEnoughMemoryException(NotEnoughMemoryException::NOT_ENOUGH_MEMORY_MESSAGE_DEFAULT);
  }
  seq.resize(count);
  for (T& element : seq) {
    cdr.deserialize(element);
  }
  if (xcdr2 && static_cast<std::size_t>(cdr.get_current_position() - start) != dheader) {
    throw BadParamException("Member size differs from the size specified by DHEADER");
  }
}

// The adapters' payload work, one implementation for every message type.
bool writePayload(const void* value, eprosima::fastdds::rtps::SerializedPayload_t& payload,
                  eprosima::fastdds::dds::DataRepresentationId_t representation,
                  void (*write)(eprosima::fastcdr::Cdr&, const void*));

bool readPayload(eprosima::fastdds::rtps::SerializedPayload_t& payload, void* value,
                 void (*read)(eprosima::fastcdr::Cdr&, void*));

uint32_t
payloadSize(const void* value, eprosima::fastdds::dds::DataRepresentationId_t representation,
            std::size_t (*size)(eprosima::fastcdr::CdrSizeCalculator&, const void*, std::size_t&));

} // namespace korvan::msgs
