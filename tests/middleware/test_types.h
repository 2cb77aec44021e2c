/*
 * Copies plain structs byte for byte into and out of Fast DDS payloads, so endpoints can carry
 * them without generated serialization code. The template does the copying for a given struct; the
 * classes derived from it fix the registered type name, and the one for Probe also turns down a
 * chosen value before handing over to the template. Size is constant per type: the length that
 * serialize writes is the one that deserialize insists on.
 */
#pragma once

// Small hand-made message types for exercising the endpoint templates without
// the controller's messages: a fixed little-endian layout behind the usual
// 4-byte encapsulation header.

#include <cstdint>
#include <cstring>
#include <string>

#include <fastdds/dds/topic/TopicDataType.hpp>
#include <fastdds/rtps/common/SerializedPayload.hpp>

namespace korvan::testing {

struct Probe {
  std::uint16_t procedure_id = 0;
  std::int32_t value = 0;
};

struct ProbeReply {
  std::uint32_t procedure_id = 0;
  bool success = false;
  std::int32_t value = 0;
};

template <typename Message>
class FixedLayoutPubSubType : public eprosima::fastdds::dds::TopicDataType {
public:
  using type = Message;
  static constexpr std::uint32_t kHeader = 4;

  explicit FixedLayoutPubSubType(const std::string& name) {
    set_name(name);
    // sizeof counts padding: Probe has two bytes of it after procedure_id, so it takes 8 bytes and
    // 12 with the header, while ProbeReply takes 12 and 16.
    max_serialized_type_size = kHeader + sizeof(Message);
    is_compute_key_provided = false;
  }

  bool serialize(const void* const data, eprosima::fastdds::rtps::SerializedPayload_t& payload,
                 eprosima::fastdds::dds::DataRepresentationId_t) override {
    // The room is checked before the first copy, so a payload that is too small is left untouched.
    if (payload.max_size < max_serialized_type_size) {
      return false;
    }
    const unsigned char header[kHeader] = {0x00, 0x01, 0x00, 0x00};
    std::memcpy(payload.data, header, kHeader);
    // This copies raw memory, so Message must stay trivially copyable; a std::string member would
    // send a pointer instead of its text.
    std::memcpy(payload.data + kHeader, data, sizeof(Message));
    payload.length = max_serialized_type_size;
    payload.encapsulation = CDR_LE;
    return true;
  }

  bool deserialize(eprosima::fastdds::rtps::SerializedPayload_t& payload, void* data) override {
    // The length must match exactly, since the copy below reads a full Message whatever the
    // payload holds.
    if (payload.length != max_serialized_type_size) {
      return false;
    }
    std::memcpy(data, payload.data + kHeader, sizeof(Message));
    return true;
  }

  uint32_t calculate_serialized_size(const void* const,
                                     eprosima::fastdds::dds::DataRepresentationId_t) override {
    return max_serialized_type_size;
  }

  void* create_data() override { return new Message(); }
  void delete_data(void* data) override { delete static_cast<Message*>(data); }

  bool compute_key(eprosima::fastdds::rtps::SerializedPayload_t&,
                   eprosima::fastdds::rtps::InstanceHandle_t&, bool) override {
    // These types have no key, in keeping with is_compute_key_provided set to false in the
    // constructor.
    return false;
  }
  bool compute_key(const void* const, eprosima::fastdds::rtps::InstanceHandle_t&, bool) override {
    return false;
  }
};

// A probe whose value is kUnwritable cannot be serialized, so its write fails.
constexpr std::int32_t kUnwritable = -2147483647 - 1;

class ProbePubSubType : public FixedLayoutPubSubType<Probe> {
public:
  ProbePubSubType() : FixedLayoutPubSubType("korvan_testing::Probe_") {}

  bool serialize(const void* const data, eprosima::fastdds::rtps::SerializedPayload_t& payload,
                 eprosima::fastdds::dds::DataRepresentationId_t representation) override {
    // The check sits in front of the template's serialize, which would copy this value like any
    // other.
    if (static_cast<const Probe*>(data)->value == kUnwritable) {
      return false;
    }
    return FixedLayoutPubSubType::serialize(data, payload, representation);
  }
};

class ProbeReplyPubSubType : public FixedLayoutPubSubType<ProbeReply> {
public:
  ProbeReplyPubSubType() : FixedLayoutPubSubType("korvan_testing::ProbeReply_") {}
};

// Another type under a name of its own, to make a topic name clash.
class OtherProbePubSubType : public FixedLayoutPubSubType<ProbeReply> {
public:
  OtherProbePubSubType() : FixedLayoutPubSubType("korvan_testing::OtherProbe_") {}
};

} // namespace korvan::testing
