// Behaviour shared by every wire type and its adapter, checked over all eighteen.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/wire_samples.h"

namespace {

using namespace wiretest;

// Holds no state: each test builds its own adapter, and gtest instantiates the tests once per
// entry in the type list.
template <class A>
class WireFamily : public testing::Test {};

using Adapters = testing::Types<
    std_msgs::msg::BoolPubSubType, zelt_msgs::msg::SystemStatusPubSubType,
    zelt_msgs::msg::GripperStatesPubSubType, zelt_msgs::msg::RealtimeStatesPubSubType,
    zelt_msgs::msg::RPCRequestPubSubType, zelt_msgs::msg::RPCReplyPubSubType,
    zelt_msgs::msg::ToolParamsPubSubType, zelt_msgs::msg::JointCommandsPubSubType,
    zelt_msgs::msg::CartesianCommandsPubSubType, zelt_msgs::msg::MotionCommandsPubSubType,
    korvan_hivo_msgs::msg::RPCRequestPubSubType, korvan_hivo_msgs::msg::RPCReplyPubSubType,
    korvan_hivo_msgs::msg::EventLogPubSubType, korvan_hivo_msgs::msg::AllBasicStreamDataPubSubType,
    korvan_hivo_msgs::msg::SystemStatusPubSubType, korvan_hivo_msgs::msg::BasicJointDataPubSubType,
    korvan_hivo_msgs::msg::BasicCartesianDataPubSubType, builtin_interfaces::msg::TimePubSubType>;
TYPED_TEST_SUITE(WireFamily, Adapters);

struct Expected {
  // Includes the 4-byte encapsulation header: Time_ is 12 with 8 bytes of data. For unbounded
  // types it is no upper limit, as strings and sequences can make a payload larger.
  uint32_t max_size;
  bool bounded;
  // Plain means the encoded body has the same layout as the struct in memory. That depends on the
  // representation: zelt SystemStatus_ is plain in XCDR1 but not in XCDR2.
  bool plain_xcdr1;
  bool plain_xcdr2;
};

// The controller's table of type names, maximum sizes, boundedness and plainness.
const std::map<std::string, Expected>& table() {
  // Built on the first call and shared by the tests of all adapters. The key is the name the
  // adapter reports, so a changed type name fails the lookup.
  static const std::map<std::string, Expected> t{
      {"std_msgs::msg::dds_::Bool_", {8, true, true, true}},
      {"zelt_msgs::msg::dds_::SystemStatus_", {24, true, true, false}},
      {"zelt_msgs::msg::dds_::GripperStates_", {16, true, true, true}},
      {"zelt_msgs::msg::dds_::RealtimeStates_", {36, true, false, false}},
      {"zelt_msgs::msg::dds_::RPCRequest_", {1040400, false, false, false}},
      {"zelt_msgs::msg::dds_::RPCReply_", {1000360, false, false, false}},
      {"zelt_msgs::msg::dds_::ToolParams_", {332, false, false, false}},
      {"zelt_msgs::msg::dds_::JointCommands_", {32, false, false, false}},
      {"zelt_msgs::msg::dds_::CartesianCommands_", {120, true, true, true}},
      {"zelt_msgs::msg::dds_::MotionCommands_", {32, false, false, false}},
      {"korvan_hivo_msgs::msg::dds_::RPCRequest_", {8, true, true, true}},
      {"korvan_hivo_msgs::msg::dds_::RPCReply_", {20, false, false, false}},
      {"korvan_hivo_msgs::msg::dds_::EventLog_", {1052, false, false, false}},
      {"korvan_hivo_msgs::msg::dds_::AllBasicStreamData_", {68, false, false, false}},
      {"korvan_hivo_msgs::msg::dds_::SystemStatus_", {40, true, true, true}},
      {"korvan_hivo_msgs::msg::dds_::BasicJointData_", {52, false, false, false}},
      {"korvan_hivo_msgs::msg::dds_::BasicCartesianData_", {156, true, true, true}},
      {"builtin_interfaces::msg::dds_::Time_", {12, true, true, true}},
  };
  return t;
}

TYPED_TEST(WireFamily, AdapterConstants) {
  TypeParam adapter;
  const auto it = table().find(adapter.get_name());
  // Must stop the test here, because the next line dereferences the iterator.
  ASSERT_NE(it, table().end()) << adapter.get_name();
  const Expected& e = it->second;
  EXPECT_EQ(adapter.max_serialized_type_size, e.max_size);
  EXPECT_FALSE(adapter.is_compute_key_provided);
  EXPECT_EQ(adapter.is_bounded(), e.bounded);
  EXPECT_EQ(adapter.is_plain(XCDR_DATA_REPRESENTATION), e.plain_xcdr1);
  // For XML the adapter reports the XCDR1 plainness, although serializing with XML writes XCDR2.
  EXPECT_EQ(adapter.is_plain(eprosima::fastdds::dds::XML_DATA_REPRESENTATION), e.plain_xcdr1);
  EXPECT_EQ(adapter.is_plain(XCDR2_DATA_REPRESENTATION), e.plain_xcdr2);
}

TYPED_TEST(WireFamily, RoundTripInBothVersionsWithExactSize) {
  TypeParam adapter;
  const auto value = Sample<typename TypeParam::type>::make();
  for (auto rep : {XCDR_DATA_REPRESENTATION, XCDR2_DATA_REPRESENTATION}) {
    SCOPED_TRACE(rep);
    bool ok = false;
    const Bytes bytes = encode<TypeParam>(value, rep, &ok);
    ASSERT_TRUE(ok);
    // The computed size has to match exactly, not just suffice, because callers size the payload
    // buffer from it.
    EXPECT_EQ(adapter.calculate_serialized_size(&value, rep), bytes.size());
    if (adapter.is_bounded()) {
      EXPECT_LE(bytes.size(), adapter.max_serialized_type_size);
    }
    typename TypeParam::type decoded{};
    ASSERT_TRUE(decode<TypeParam>(bytes, decoded));
    EXPECT_EQ(decoded, value);
  }
}

TYPED_TEST(WireFamily, XmlRepresentationEncodesAsXcdr2) {
  const auto value = Sample<typename TypeParam::type>::make();
  EXPECT_EQ(encode<TypeParam>(value, eprosima::fastdds::dds::XML_DATA_REPRESENTATION),
            encode<TypeParam>(value, XCDR2_DATA_REPRESENTATION));
}

// Payloads from a peer with the other byte order must decode to the same value, so the decoder has
// to follow the header and swap bytes.
TYPED_TEST(WireFamily, BigEndianPayloadsDecode) {
  const auto value = Sample<typename TypeParam::type>::make();
  for (auto version :
       {eprosima::fastcdr::CdrVersion::XCDRv1, eprosima::fastcdr::CdrVersion::XCDRv2}) {
    const Bytes bytes = encodeBigEndian(value, version);
    ASSERT_EQ(bytes[0], 0);
    // The second header byte tells version and byte order: 0 is big-endian XCDR1, 6 is big-endian
    // XCDR2.
    ASSERT_EQ(bytes[1], version == eprosima::fastcdr::CdrVersion::XCDRv1 ? 0 : 6);
    typename TypeParam::type decoded{};
    ASSERT_TRUE(decode<TypeParam>(bytes, decoded));
    EXPECT_EQ(decoded, value);
  }
}

// Cuts the payload at each length from 0 to one byte short, so it also covers a missing or partial
// header and cuts inside counts and padding.
TYPED_TEST(WireFamily, EveryProperPrefixFails) {
  const auto value = Sample<typename TypeParam::type>::make();
  for (auto rep : {XCDR_DATA_REPRESENTATION, XCDR2_DATA_REPRESENTATION}) {
    const Bytes bytes = encode<TypeParam>(value, rep);
    // It starts out holding the complete value, so leftovers from it must not make a short read
    // count as a success.
    auto target = value; // a reused receive value
    for (std::size_t n = 0; n < bytes.size(); ++n) {
      EXPECT_FALSE(
          decode<TypeParam>(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n)), target))
          << "prefix of " << n << " of " << bytes.size() << " bytes, representation " << rep;
    }
  }
}

TYPED_TEST(WireFamily, SamplesKeysAndStorage) {
  using T = typename TypeParam::type;
  TypeParam adapter;
  alignas(T) unsigned char memory[sizeof(T)];
  // The pattern shows later whether construct_sample wrote to the storage.
  std::memset(memory, 0xAB, sizeof(memory));
  const bool constructed = adapter.construct_sample(memory);
  // Only bounded types can be constructed in place; the others refuse.
  EXPECT_EQ(constructed, adapter.is_bounded());
  if (constructed) {
    // The object was created inside a byte array, so std::launder is needed to get a valid pointer
    // to it.
    T* sample = std::launder(reinterpret_cast<T*>(memory));
    EXPECT_EQ(*sample, T{});
    // The storage is a plain array, so nothing else would run the destructor.
    sample->~T();
  } else {
    // A refusal must leave the caller's memory untouched.
    for (unsigned char b : memory) {
      ASSERT_EQ(b, 0xAB);
    }
  }

  void* data = adapter.create_data();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(*static_cast<T*>(data), T{});
  eprosima::fastdds::rtps::InstanceHandle_t handle;
  // These types have no key, so both overloads, from a sample and from a payload, return false and
  // leave the handle undefined.
  EXPECT_FALSE(adapter.compute_key(data, handle, false));
  eprosima::fastdds::rtps::SerializedPayload_t payload(64);
  EXPECT_FALSE(adapter.compute_key(payload, handle, true));
  EXPECT_FALSE(handle.isDefined());
  adapter.delete_data(data);
  // Deleting null has to be accepted as a no-op.
  adapter.delete_data(nullptr);
}

TYPED_TEST(WireFamily, TooSmallBufferFailsAndKeepsLength) {
  TypeParam adapter;
  const auto value = Sample<typename TypeParam::type>::make();
  const uint32_t size = adapter.calculate_serialized_size(&value, XCDR2_DATA_REPRESENTATION);
  // One byte less than the exact size, the tightest buffer that still has to fail.
  eprosima::fastdds::rtps::SerializedPayload_t payload(size - 1);
  // A marker that is neither zero nor the real size, so a failed serialize that resets or updates
  // the length is noticed.
  payload.length = 3;
  EXPECT_FALSE(adapter.serialize(&value, payload, XCDR2_DATA_REPRESENTATION));
  EXPECT_EQ(payload.length, 3u);
}

} // namespace
