/*
 * Moves message values into and out of DDS payloads through the CDR library, using the read, write
 * and size functions that each type's adapter passes in. Writing and sizing take the CDR version
 * from the requested representation, while reading takes it from the payload's own header. CDR
 * exceptions, those thrown by the checks here included, end in the payload functions as false or a
 * size of 0.
 */
#include "msgs_support.hpp"

#include <cstring>

namespace korvan::msgs {

namespace fcdr = eprosima::fastcdr;
using eprosima::fastdds::dds::DataRepresentationId_t;
using eprosima::fastdds::rtps::SerializedPayload_t;

void requireNoNul(const std::string& text) {
  // strlen stops at the first NUL: three characters with a NUL in the middle give 1 against a size
  // of 3 and are refused. An empty string gives 0 for both and passes.
  if (std::strlen(text.c_str()) != text.size()) {
    throw fcdr::exception::BadParamException("The string contains null characters");
  }
}

void requireAllMembers(uint32_t read, uint32_t members) {
  if (read != members) {
    throw fcdr::exception::NotEnoughMemoryException(
        fcdr::exception::NotEnoughMemoryException::NOT_ENOUGH_MEMORY_MESSAGE_DEFAULT);
  }
}

bool bytesLeft(fcdr::Cdr& cdr, std::size_t count) {
  // The reading buffer never grows, so a jump succeeds exactly when the bytes are there.
  const fcdr::Cdr::state before(cdr);
  const bool there = cdr.jump(count);
  // The jump was a probe; without this restore the next read would start count bytes too late.
  cdr.set_state(before);
  return there;
}

namespace {

uint16_t encapsulationOf(const fcdr::Cdr& cdr) {
  return cdr.endianness() == fcdr::Cdr::BIG_ENDIANNESS ? CDR_BE : CDR_LE;
}

} // namespace

bool writePayload(const void* value, SerializedPayload_t& payload,
                  DataRepresentationId_t representation, void (*write)(fcdr::Cdr&, const void*)) {
  fcdr::FastBuffer buffer(reinterpret_cast<char*>(payload.data), payload.max_size);
  fcdr::Cdr cdr(buffer, fcdr::Cdr::DEFAULT_ENDIAN, cdrVersionFor(representation));
  payload.encapsulation = encapsulationOf(cdr);
  cdr.set_encoding_flag(plainEncoding(cdr.get_cdr_version()));
  try {
    cdr.serialize_encapsulation();
    write(cdr, value);
    cdr.set_dds_cdr_options({0, 0});
  } catch (const fcdr::exception::Exception&) {
    return false;
  }
  // Set after a complete write, so a failed one leaves the payload's length as it was.
  payload.length = static_cast<uint32_t>(cdr.get_serialized_data_length());
  return true;
}

bool readPayload(SerializedPayload_t& payload, void* value, void (*read)(fcdr::Cdr&, void*)) {
  // Nothing may escape into the DDS library's receive thread: a malformed
  // sample, or one whose allocation fails, is simply not delivered.
  try {
    fcdr::FastBuffer buffer(reinterpret_cast<char*>(payload.data), payload.length);
    // XCDRv2 is just the starting value; read_encapsulation switches to the version named in the
    // header.
    fcdr::Cdr cdr(buffer, fcdr::Cdr::DEFAULT_ENDIAN, fcdr::CdrVersion::XCDRv2);
    cdr.read_encapsulation();
    payload.encapsulation = encapsulationOf(cdr);
    read(cdr, value);
  } catch (...) {
    return false;
  }
  return true;
}

uint32_t payloadSize(const void* value, DataRepresentationId_t representation,
                     std::size_t (*size)(fcdr::CdrSizeCalculator&, const void*, std::size_t&)) {
  try {
    fcdr::CdrSizeCalculator calculator(cdrVersionFor(representation));
    std::size_t alignment = 0;
    // The 4 bytes are the encapsulation header: a body of 10 bytes gives 14.
    return static_cast<uint32_t>(size(calculator, value, alignment) + 4u);
  } catch (const fcdr::exception::Exception&) {
    return 0;
  }
}

} // namespace korvan::msgs
