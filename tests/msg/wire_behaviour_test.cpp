// Per-type rules of the wire contract: strings with NUL characters, bounds
// that are not enforced, and received payloads that must be refused.
#include <gtest/gtest.h>

#include "support/wire_samples.h"

namespace {

using namespace wiretest;

TEST(WireStrings, StandAloneStringWithNulIsRefused) {
  zelt_msgs::msg::ToolParams t;
  // The explicit length keeps the embedded NUL; built from the bare literal, the string would end
  // after "ab".
  t.name = std::string("ab\0cd", 5);
  korvan_hivo_msgs::msg::EventLog e;
  e.recommended_actions = std::string("x\0", 2);
  zelt_msgs::msg::RPCRequest r;
  // The bad name sits in a nested struct here, so its refusal has to fail the whole request.
  r.tool_params.name = t.name;
  for (auto rep : {kX1, kX2}) {
    bool ok = true;
    encode<zelt_msgs::msg::ToolParamsPubSubType>(t, rep, &ok);
    EXPECT_FALSE(ok);
    encode<korvan_hivo_msgs::msg::EventLogPubSubType>(e, rep, &ok);
    EXPECT_FALSE(ok);
    encode<zelt_msgs::msg::RPCRequestPubSubType>(r, rep, &ok);
    EXPECT_FALSE(ok);
  }
}

// Unlike stand-alone strings, elements of a string sequence are encoded without an error, and
// whatever follows the first NUL is lost.
TEST(WireStrings, SequenceElementsAreCutAtTheFirstNul) {
  const std::string text("ab\0cd", 5);
  korvan_hivo_msgs::msg::RPCReply reply;
  reply.string_container = {text};
  // The DHEADER is 11: 4 bytes of count plus 7 for the string (4 of length, "ab", NUL). One
  // padding byte outside it aligns the next count, which is that of the empty float sequence.
  EXPECT_EQ(encode<korvan_hivo_msgs::msg::RPCReplyPubSubType>(reply, kX2),
            Body().zeros(4).u32(4 + 7).u32(1).str("ab").zeros(1).u32(0).payload(kX2));

  zelt_msgs::msg::RPCRequest r;
  r.string_args = {text};
  r.long_string_args = {eprosima::fastcdr::fixed_string<10000>(text)};
  zelt_msgs::msg::RPCRequest back;
  ASSERT_TRUE(decode<zelt_msgs::msg::RPCRequestPubSubType>(
      encode<zelt_msgs::msg::RPCRequestPubSubType>(r, kX2), back));
  EXPECT_EQ(back.string_args, std::vector<std::string>{"ab"});
  ASSERT_EQ(back.long_string_args.size(), 1u);
  EXPECT_STREQ(back.long_string_args[0].c_str(), "ab");
}

// Oversized sequences have to survive both encoding and decoding. Comparing whole messages would
// also reveal a silent truncation.
TEST(WireBounds, DeclaredBoundsAreNotEnforced) {
  zelt_msgs::msg::RPCRequest r;
  r.long_string_args.resize(5, eprosima::fastcdr::fixed_string<10000>("long"));
  r.raw_bytes_arg.assign(1'000'001, 0x5A);
  zelt_msgs::msg::RPCReply reply;
  reply.raw_bytes_container.assign(1'000'001, 0xA5);
  for (auto rep : {kX1, kX2}) {
    zelt_msgs::msg::RPCRequest back;
    ASSERT_TRUE(decode<zelt_msgs::msg::RPCRequestPubSubType>(
        encode<zelt_msgs::msg::RPCRequestPubSubType>(r, rep), back));
    EXPECT_EQ(back, r);
    zelt_msgs::msg::RPCReply reply_back;
    ASSERT_TRUE(decode<zelt_msgs::msg::RPCReplyPubSubType>(
        encode<zelt_msgs::msg::RPCReplyPubSubType>(reply, rep), reply_back));
    EXPECT_EQ(reply_back, reply);
  }
}

// The payload is built by hand because fixed_string<10000> cannot hold the 10001 characters to be
// sent. Decoding succeeds and drops the final "b" instead of refusing the message.
TEST(WireBounds, ReceivedLongStringKeepsItsFirst10000Characters) {
  const std::string text = std::string(10000, 'a') + "b";
  Body b;
  b.u16(1).zeros(2).u32(0).u32(0).u32(0).u32(4).u32(0);
  // The DHEADER is 4 + 4 + 10001 + 1 = 10010, covering count, string length, text and NUL. Padding
  // after the string is not part of it.
  b.u32(static_cast<uint32_t>(4 + 4 + text.size() + 1)).u32(1).str(text).alignTo(4);
  // The rest of the request: no raw bytes, an empty padded tool name and 68 zero bytes.
  b.u32(0).str("").zeros(3).zeros(68);
  zelt_msgs::msg::RPCRequest r;
  ASSERT_TRUE(decode<zelt_msgs::msg::RPCRequestPubSubType>(b.payload(kX2), r));
  ASSERT_EQ(r.long_string_args.size(), 1u);
  EXPECT_EQ(std::string(r.long_string_args[0].c_str()), std::string(10000, 'a'));
}

TEST(WireDecode, CountBeyondThePayloadFails) {
  // joint_groups claims 1000 entries with 10 bytes left
  zelt_msgs::msg::MotionCommands m;
  EXPECT_FALSE(decode<zelt_msgs::msg::MotionCommandsPubSubType>(
      Body().u64(1).u32(1000).zeros(10).payload(kX2), m));
  // Here joint_groups is empty and joint_commands has a DHEADER of 58, but only 14 bytes follow
  // that DHEADER.
  EXPECT_FALSE(decode<zelt_msgs::msg::MotionCommandsPubSubType>(
      Body().u64(1).u32(0).u32(58).u32(1000).zeros(10).payload(kX2), m));
  korvan_hivo_msgs::msg::RPCReply reply;
  // XCDR1 has no DHEADER, so the count of 1000 can only be checked against the 10 bytes that
  // remain.
  EXPECT_FALSE(decode<korvan_hivo_msgs::msg::RPCReplyPubSubType>(
      Body().zeros(4).u32(1000).zeros(10).payload(kX1), reply));
}

TEST(WireDecode, DheaderUsedUpBeforeTheCountFails) {
  // One joint command of 54 bytes fills the DHEADER of 58, but the count says 2.
  zelt_msgs::msg::JointCommands j;
  j.tau_d = ramp(7, 1);
  Body b;
  // The DHEADER of 58 is 4 bytes of count plus 54 of command: 4 for the length 7, 28 of floats, 20
  // zero bytes and two single bytes.
  b.u64(9).u32(0).u32(58).u32(2).u32(7);
  for (float f : j.tau_d) {
    b.f32(f);
  }
  // The last two zeros are padding beyond the DHEADER, and 4, 0 is an empty cartesian_commands.
  // The decoder must not read these as a second command.
  b.zeros(20).u8(0).u8(0).zeros(2).u32(4).u32(0);
  // The reused receive value still holds two commands from an earlier sample.
  auto stale = Sample<zelt_msgs::msg::MotionCommands>::make();
  // The stale size equals the claimed count, so an old second element could pass for a received
  // one if the decoder merely stopped early.
  ASSERT_EQ(stale.joint_commands.size(), 2u);
  EXPECT_FALSE(decode<zelt_msgs::msg::MotionCommandsPubSubType>(b.payload(kX2), stale));

  // A DHEADER of 9 holds the count and one empty string (4 + 5), yet the count is 3. The zeros
  // behind it could be read as further empty strings.
  korvan_hivo_msgs::msg::RPCReply reply = Sample<korvan_hivo_msgs::msg::RPCReply>::make();
  EXPECT_FALSE(decode<korvan_hivo_msgs::msg::RPCReplyPubSubType>(
      Body().zeros(4).u32(9).u32(3).str("").zeros(3).u32(0).u32(0).u32(0).payload(kX2), reply));
}

TEST(WireDecode, DheaderLongerThanTheElementsFails) {
  korvan_hivo_msgs::msg::RPCReply reply;
  // Count and one empty string use 9 of the 13 bytes, so the DHEADER claims 4 too many.
  EXPECT_FALSE(decode<korvan_hivo_msgs::msg::RPCReplyPubSubType>(
      Body().zeros(4).u32(13).u32(1).str("").zeros(3).u32(0).payload(kX2), reply));
  korvan_hivo_msgs::msg::AllBasicStreamData s;
  // An empty joint_data needs a DHEADER of 4; here it is 8. The following 4, 0 is a correct empty
  // cartesian_data, so the surplus is the only error.
  EXPECT_FALSE(decode<korvan_hivo_msgs::msg::AllBasicStreamDataPubSubType>(
      Body().zeros(36).u32(0).u32(8).u32(0).u32(0).u32(4).u32(0).zeros(8).payload(kX2), s));
}

// Two groups with one command decode without complaint. Code that pairs the two sequences by index
// has to compare their sizes itself.
TEST(WireDecode, UnequalCommandSequencesAreTakenAsTheyCome) {
  zelt_msgs::msg::MotionCommands m;
  m.joint_groups = {3, 4};
  m.joint_commands.resize(1);
  zelt_msgs::msg::MotionCommands back;
  ASSERT_TRUE(decode<zelt_msgs::msg::MotionCommandsPubSubType>(
      encode<zelt_msgs::msg::MotionCommandsPubSubType>(m, kX2), back));
  EXPECT_EQ(back, m);
}

TEST(WireDecode, ReplyNumberWiderThanSixteenBitsDecodesWhole) {
  zelt_msgs::msg::RPCReply reply;
  // Cut to 16 bits this would arrive as 7, so the upper half shows whether the full number is
  // kept.
  reply.procedure_id = 0x00010007u;
  zelt_msgs::msg::RPCReply back;
  ASSERT_TRUE(decode<zelt_msgs::msg::RPCReplyPubSubType>(
      encode<zelt_msgs::msg::RPCReplyPubSubType>(reply, kX1), back));
  EXPECT_EQ(back.procedure_id, 0x00010007u);
}

TEST(WireDecode, BooleanBytesOtherThanZeroOrOneFail) {
  std_msgs::msg::Bool b;
  // The bytes 0, 7, 0, 0 are the little-endian XCDR2 header, and the body is the single byte 2.
  EXPECT_FALSE(decode<std_msgs::msg::BoolPubSubType>(Bytes{0, 7, 0, 0, 2}, b));
}

} // namespace
