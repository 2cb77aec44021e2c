// Byte layouts of the wire types, written out by hand from the controller's
// wire contract; each payload is checked in both directions and against the
// size calculation.
#include <gtest/gtest.h>

#include "support/wire_samples.h"

namespace {

using namespace wiretest;

// Encodes the value and compares the bytes, then checks the size calculation, then decodes the
// expected bytes and compares the result with the value. EXPECT is used throughout, so a failed
// check does not hide the later ones. Adapter::type cannot be deduced, so callers name the
// adapter, and this is what lets them pass a bare {} or {8} as the value.
template <class Adapter>
void expectGolden(const typename Adapter::type& value, DataRepresentationId_t rep,
                  const Bytes& expected) {
  // A failed check reports a line in this helper, so the trace adds the type and representation it
  // was called with.
  SCOPED_TRACE(testing::Message() << Adapter().get_name() << " representation " << rep);
  EXPECT_EQ(encode<Adapter>(value, rep), expected);
  Adapter adapter;
  // The calculated size includes the 4 header bytes, because expected is the whole payload: an
  // 18-byte body must give 22.
  EXPECT_EQ(adapter.calculate_serialized_size(&value, rep), expected.size());
  // Decode over a filled value: every member must be replaced.
  auto decoded = Sample<typename Adapter::type>::make();
  EXPECT_TRUE(decode<Adapter>(expected, decoded));
  EXPECT_EQ(decoded, value);
}

TEST(WireGolden, ZeltSystemStatusAllZero) {
  using zelt_msgs::msg::SystemStatusPubSubType;
  // XCDR1 puts the bool at 0, the uint64 at 8 after 7 padding bytes and the uint16 at 16, 18 bytes
  // in all. XCDR2 aligns the uint64 to 4 and ends at 14.
  expectGolden<SystemStatusPubSubType>({}, kX1, Body().zeros(18).payload(kX1));
  expectGolden<SystemStatusPubSubType>({}, kX2, Body().zeros(14).payload(kX2));
  EXPECT_EQ(Body().zeros(18).payload(kX1).size(), 22u);
}

TEST(WireGolden, ZeltSystemStatusOffsetsDifferByVersion) {
  using zelt_msgs::msg::SystemStatusPubSubType;
  // No two bytes of the integers are equal, so a swapped or shifted byte shows in the comparison.
  const zelt_msgs::msg::SystemStatus v{true, 0x0102030405060708ull, 0x0A0B};
  // uint64 aligned to 8 under XCDR1, to 4 under XCDR2
  expectGolden<SystemStatusPubSubType>(
      v, kX1, Body().u8(1).zeros(7).u64(0x0102030405060708ull).u16(0x0A0B).payload(kX1));
  expectGolden<SystemStatusPubSubType>(
      v, kX2, Body().u8(1).zeros(3).u64(0x0102030405060708ull).u16(0x0A0B).payload(kX2));
}

TEST(WireGolden, RealtimeStates) {
  using zelt_msgs::msg::RealtimeStatesPubSubType;
  // The nested status ends at 18 or 14, two padding bytes put the floats at 20 or 16, and the
  // closing bool makes 29 or 25. Nothing is padded after the last member.
  expectGolden<RealtimeStatesPubSubType>({}, kX1, Body().zeros(29).payload(kX1));
  expectGolden<RealtimeStatesPubSubType>({}, kX2, Body().zeros(25).payload(kX2));
  zelt_msgs::msg::RealtimeStates v;
  v.system_status.ctrl_mode = 99; // taken as it comes
  v.gripper_states = {0.5f, 12.0f, true};
  // the gripper follows the status at the next multiple of 4 from the body start
  expectGolden<RealtimeStatesPubSubType>(
      v, kX1, Body().zeros(16).u16(99).zeros(2).f32(0.5f).f32(12.0f).u8(1).payload(kX1));
  expectGolden<RealtimeStatesPubSubType>(
      v, kX2, Body().zeros(12).u16(99).zeros(2).f32(0.5f).f32(12.0f).u8(1).payload(kX2));
}

TEST(WireGolden, CartesianAndJointCommands) {
  // Nothing here is wider than 4 bytes, so one body serves both versions. pose_d[0] lies at 0,
  // acc_d[5] at 4 + 92 = 96 and max_angular_acc at 100 + 12 = 112, which ends the body at 116.
  zelt_msgs::msg::CartesianCommands c;
  c.pose_d[0] = 1.5f;
  c.acc_d[5] = -2.0f;
  c.max_angular_acc = 9.0f;
  for (auto rep : {kX1, kX2}) {
    expectGolden<zelt_msgs::msg::CartesianCommandsPubSubType>(
        c, rep, Body().f32(1.5f).zeros(92).f32(-2.0f).zeros(12).f32(9.0f).payload(rep));
  }
  zelt_msgs::msg::JointCommands j;
  j.tau_d = ramp(7, 1);
  Body jb;
  // A sequence is a uint32 count followed by its elements, so tau_d takes 4 + 7 * 4 = 32 bytes.
  // The 20 zero bytes are the counts of five empty sequences, and two single bytes end the body at
  // 54.
  jb.u32(7);
  for (float f : j.tau_d) {
    jb.f32(f);
  }
  jb.zeros(20).u8(0).u8(0);
  EXPECT_EQ(jb.size(), 54u);
  for (auto rep : {kX1, kX2}) {
    expectGolden<zelt_msgs::msg::JointCommandsPubSubType>(j, rep, jb.payload(rep));
  }
}

// Builds one joint command as it lies at an offset that is a multiple of 4. Only tau_d is taken
// from j; the other five counts are written as zero whatever j holds.
Body jointCommandBody(const zelt_msgs::msg::JointCommands& j) {
  Body b;
  b.u32(static_cast<uint32_t>(j.tau_d.size()));
  for (float f : j.tau_d) {
    b.f32(f);
  }
  return b.zeros(20).u8(0).u8(0);
}

TEST(WireGolden, MotionCommandsBodies) {
  zelt_msgs::msg::MotionCommands m;
  m.sequence_num = 5;
  m.joint_groups = {2};
  zelt_msgs::msg::JointCommands j;
  j.tau_d = ramp(7, 0.25f);
  m.joint_commands = {j};

  Body x2;
  // XCDR2 puts a uint32 byte length before a sequence of structs, but not before one of primitives
  // such as joint_groups. 58 is the 4-byte element count plus the 54-byte joint command; the
  // length field does not count itself.
  x2.u64(5).u32(1).u16(2).zeros(2).u32(58).u32(1).u32(7);
  Body x1;
  x1.u64(5).u32(1).u16(2).zeros(2).u32(1).u32(7);
  for (float f : j.tau_d) {
    x2.f32(f);
    x1.f32(f);
  }
  // The joint command ends at 78 in x2, and the two padding bytes after it lie outside the 58. The
  // last sequence is empty but still has a length of 4 under XCDR2, for its count alone.
  x2.u32(0).u32(0).u32(0).u32(0).u32(0).u8(0).u8(0).zeros(2).u32(4).u32(0);
  x1.u32(0).u32(0).u32(0).u32(0).u32(0).u8(0).u8(0).zeros(2).u32(0);
  // The two length fields, 4 bytes each, are the whole difference between 88 and 80.
  EXPECT_EQ(x2.size(), 88u);
  EXPECT_EQ(x1.size(), 80u);
  EXPECT_EQ(jointCommandBody(j).size(), 54u);
  expectGolden<zelt_msgs::msg::MotionCommandsPubSubType>(m, kX2, x2.payload(kX2));
  expectGolden<zelt_msgs::msg::MotionCommandsPubSubType>(m, kX1, x1.payload(kX1));
}

// An empty string takes 5 bytes, a length of 1 and the terminator it counts, so 3 more align the
// 17 floats: 5 + 3 + 68 = 76. The body is passed by value, so the caller's own keeps its size and
// can be extended again.
Body emptyToolBody(Body b) { return b.str("").zeros(3).zeros(68); }

TEST(WireGolden, OperationsRequestAndReply) {
  zelt_msgs::msg::RPCRequest r;
  r.procedure_id = 7;
  r.int_args = {1};
  Body x2;
  // Each u32(4) is the XCDR2 length of an empty sequence whose elements are not primitive.
  // int_args has just its count of 1 and its value. x1 drops both lengths, hence 32 bytes against
  // 40.
  x2.u16(7).zeros(2).u32(0).u32(1).u32(1).u32(0).u32(4).u32(0).u32(4).u32(0).u32(0);
  EXPECT_EQ(x2.size(), 40u);
  Body x1;
  x1.u16(7).zeros(2).u32(0).u32(1).u32(1).u32(0).u32(0).u32(0).u32(0);
  EXPECT_EQ(x1.size(), 32u);
  expectGolden<zelt_msgs::msg::RPCRequestPubSubType>(r, kX2, emptyToolBody(x2).payload(kX2));
  expectGolden<zelt_msgs::msg::RPCRequestPubSubType>(r, kX1, emptyToolBody(x1).payload(kX1));
  EXPECT_EQ(emptyToolBody(x2).size(), 116u);
  EXPECT_EQ(emptyToolBody(x1).size(), 108u);

  Body reply2;
  // The single byte at 4 is padded to 8. One sequence carries an XCDR2 length, so the bodies end
  // at 28 and 24 before the tool's 76 bytes.
  reply2.u32(0).u8(0).zeros(3).u32(0).u32(0).u32(4).u32(0).u32(0);
  Body reply1;
  reply1.u32(0).u8(0).zeros(3).u32(0).u32(0).u32(0).u32(0);
  expectGolden<zelt_msgs::msg::RPCReplyPubSubType>({}, kX2, emptyToolBody(reply2).payload(kX2));
  expectGolden<zelt_msgs::msg::RPCReplyPubSubType>({}, kX1, emptyToolBody(reply1).payload(kX1));
  EXPECT_EQ(emptyToolBody(reply2).size(), 104u);
  EXPECT_EQ(emptyToolBody(reply1).size(), 100u);
}

TEST(WireGolden, ToolParamsFloatsFollowTheName) {
  zelt_msgs::msg::ToolParams t;
  t.name = "ab";
  t.mass = 2.0f;
  t.tcp_location[6] = 1.0f;
  for (auto rep : {kX1, kX2}) {
    // The name takes 4 + 3 bytes with its terminator, so one padding byte puts the floats at 8.
    // mass is the first of 17 and tcp_location[6] the last.
    expectGolden<zelt_msgs::msg::ToolParamsPubSubType>(
        t, rep, Body().str("ab").zeros(1).f32(2.0f).zeros(4 * 15).f32(1.0f).payload(rep));
  }
}

TEST(WireGolden, HeartbeatAndDataRequest) {
  // Spelling out the whole payload checks the header without relying on Body: 0x0007 is
  // little-endian XCDR2, 0x0001 little-endian XCDR1, and the two option bytes stay zero.
  EXPECT_EQ(encode<std_msgs::msg::BoolPubSubType>({true}, kX2), (Bytes{0, 7, 0, 0, 1}));
  EXPECT_EQ(encode<std_msgs::msg::BoolPubSubType>({true}, kX1), (Bytes{0, 1, 0, 0, 1}));
  for (auto rep : {kX1, kX2}) {
    expectGolden<std_msgs::msg::BoolPubSubType>({true}, rep, Body().u8(1).payload(rep));
    expectGolden<std_msgs::msg::BoolPubSubType>({false}, rep, Body().u8(0).payload(rep));
    expectGolden<korvan_hivo_msgs::msg::RPCRequestPubSubType>({8}, rep, Body().u16(8).payload(rep));
  }
  EXPECT_EQ(encode<korvan_hivo_msgs::msg::RPCRequestPubSubType>({8}, kX2),
            (Bytes{0, 7, 0, 0, 8, 0}));
}

TEST(WireGolden, DataReply) {
  using korvan_hivo_msgs::msg::RPCReplyPubSubType;
  expectGolden<RPCReplyPubSubType>({}, kX2, Body().zeros(4).u32(4).u32(0).u32(0).payload(kX2));
  expectGolden<RPCReplyPubSubType>({}, kX1, Body().zeros(4).u32(0).u32(0).payload(kX1));
  korvan_hivo_msgs::msg::RPCReply one{3, true, {""}, {1.5f}};
  // The length 9 covers the count and the 5 bytes of the empty string. The 3 padding bytes are
  // left out, since they only align the next count. The float sequence has no length of its own.
  expectGolden<RPCReplyPubSubType>(
      one, kX2,
      Body().u16(3).u8(1).zeros(1).u32(9).u32(1).str("").zeros(3).u32(1).f32(1.5f).payload(kX2));
  expectGolden<RPCReplyPubSubType>(
      one, kX1, Body().u16(3).u8(1).zeros(1).u32(1).str("").zeros(3).u32(1).f32(1.5f).payload(kX1));
}

TEST(WireGolden, EventLog) {
  using korvan_hivo_msgs::msg::EventLogPubSubType;
  for (auto rep : {kX1, kX2}) {
    Body empty;
    // Each empty string but the last is padded to 8 bytes, because another uint32 length follows
    // it. The last one ends the body at 37, or 41 with the header.
    empty.zeros(8).str("").zeros(3).str("").zeros(3).str("").zeros(3).str("");
    EXPECT_EQ(empty.payload(rep).size(), 41u);
    expectGolden<EventLogPubSubType>({}, rep, empty.payload(rep));
    // The texts need different padding: "abc" fills 4 + 4 bytes and needs none, "defg" takes 9 and
    // needs 3.
    const korvan_hivo_msgs::msg::EventLog e{2, -5, "abc", "", "defg", "h"};
    expectGolden<EventLogPubSubType>(e, rep,
                                     Body()
                                         .u16(2)
                                         .zeros(2)
                                         .u32(static_cast<uint32_t>(-5))
                                         .str("abc")
                                         .str("")
                                         .zeros(3)
                                         .str("defg")
                                         .zeros(3)
                                         .str("h")
                                         .payload(rep));
  }
}

TEST(WireGolden, StateStreamPieces) {
  for (auto rep : {kX1, kX2}) {
    expectGolden<builtin_interfaces::msg::TimePubSubType>({12, 500}, rep,
                                                          Body().u32(12).u32(500).payload(rep));
    korvan_hivo_msgs::msg::SystemStatus s;
    // The flags are set on the last entry of each array, so a wrong array length would move or
    // lose them: 2 + 2 + 8 + 24 = 36 bytes.
    s.system_state = 0x0102;
    s.safety_state = -2;
    s.safety_inputs[7] = true;
    s.digital_inputs[23] = true;
    expectGolden<korvan_hivo_msgs::msg::SystemStatusPubSubType>(
        s, rep, Body().u16(0x0102).u16(0xFFFE).zeros(7).u8(1).zeros(23).u8(1).payload(rep));
    korvan_hivo_msgs::msg::BasicCartesianData c;
    // Seven floats precede tcp_pose, so it starts at 28. raw_ft_sensor[5], at 32 + 116 = 148, is
    // the last of 38 floats.
    c.tcp_pose[0] = 3.0f;
    c.raw_ft_sensor[5] = 4.0f;
    expectGolden<korvan_hivo_msgs::msg::BasicCartesianDataPubSubType>(
        c, rep, Body().zeros(28).f32(3.0f).zeros(116).f32(4.0f).payload(rep));
    korvan_hivo_msgs::msg::BasicJointData j;
    // torque is the fifth of twelve sequences: four empty counts stand before it and seven after
    // it.
    j.torque = {1.0f};
    expectGolden<korvan_hivo_msgs::msg::BasicJointDataPubSubType>(
        j, rep, Body().zeros(16).u32(1).f32(1.0f).zeros(28).payload(rep));
  }
  EXPECT_EQ(encode<builtin_interfaces::msg::TimePubSubType>({12, 500}, kX2),
            (Bytes{0, 7, 0, 0, 0x0C, 0, 0, 0, 0xF4, 0x01, 0, 0}));
}

TEST(WireGolden, StateStreamSample) {
  using korvan_hivo_msgs::msg::AllBasicStreamDataPubSubType;
  expectGolden<AllBasicStreamDataPubSubType>(
      {}, kX2, Body().zeros(36).u32(0).u32(4).u32(0).u32(4).u32(0).zeros(8).payload(kX2));
  expectGolden<AllBasicStreamDataPubSubType>(
      {}, kX1, Body().zeros(36).u32(0).u32(0).u32(0).zeros(8).payload(kX1));

  korvan_hivo_msgs::msg::AllBasicStreamData s;
  s.system_status.system_state = 5;
  s.joint_groups = {2};
  s.joint_data.resize(1);
  s.cartesian_data.resize(1);
  s.cartesian_data[0].flange_pose[0] = 0.5f;
  s.server_time = {12, 500};
  Body x2;
  // A joint entry with twelve empty sequences takes 48 bytes, so its sequence has the length 4 +
  // 48 = 52. A cartesian entry takes 152, which gives 4 + 152 = 156.
  x2.u16(5).zeros(34).u32(1).u16(2).zeros(2).u32(52).u32(1).zeros(48).u32(156).u32(1);
  EXPECT_EQ(x2.size(), 108u);
  x2.f32(0.5f).zeros(148).u32(12).u32(500);
  EXPECT_EQ(x2.size(), 268u);
  Body x1;
  x1.u16(5).zeros(34).u32(1).u16(2).zeros(2).u32(1).zeros(48).u32(1).f32(0.5f).zeros(148);
  x1.u32(12).u32(500);
  expectGolden<AllBasicStreamDataPubSubType>(s, kX2, x2.payload(kX2));
  expectGolden<AllBasicStreamDataPubSubType>(s, kX1, x1.payload(kX1));
}

TEST(WireGolden, BigEndianPayloadsDecode) {
  // Encapsulation 0x0006 (XCDR2, big-endian) and 0x0000 (XCDR1, big-endian).
  builtin_interfaces::msg::Time t;
  // The decoder is given no representation and must take the byte order from the header, so 00 00
  // 01 F4 has to read as 500.
  ASSERT_TRUE(decode<builtin_interfaces::msg::TimePubSubType>(
      Bytes{0, 6, 0, 0, 0, 0, 0, 0x0C, 0, 0, 0x01, 0xF4}, t));
  EXPECT_EQ(t, (builtin_interfaces::msg::Time{12, 500}));
  zelt_msgs::msg::SystemStatus s;
  ASSERT_TRUE(decode<zelt_msgs::msg::SystemStatusPubSubType>(
      Bytes{0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 9}, s));
  EXPECT_EQ(s, (zelt_msgs::msg::SystemStatus{true, 0x0102030405060708ull, 9}));

  eprosima::fastdds::rtps::SerializedPayload_t payload(32);
  const Bytes be{0, 6, 0, 0, 0, 0x2A};
  std::memcpy(payload.data, be.data(), be.size());
  // The constructor's 32 is only the capacity. The length must be set by hand to the 6 bytes
  // copied in, or the payload would count as empty.
  payload.length = static_cast<uint32_t>(be.size());
  korvan_hivo_msgs::msg::RPCRequest r;
  korvan_hivo_msgs::msg::RPCRequestPubSubType adapter;
  ASSERT_TRUE(adapter.deserialize(payload, &r));
  EXPECT_EQ(r.request_id, 42);
  // Deserializing also records the byte order in the payload: the header 0x0006 leaves CDR_BE
  // there.
  EXPECT_EQ(payload.encapsulation, CDR_BE);
}

} // namespace
