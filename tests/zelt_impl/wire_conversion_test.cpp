// The link's conversions between public records and wire messages, without a
// controller: a tool sent and read back, and the call arguments as the
// request carries them.

#include "zelt_impl/public_to_wire.h"
#include "zelt_impl/wire_to_public.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using korvan::zelt::ToolParams;
using korvan::zelt_impl::GeneralCallArgs;
using korvan::zelt_impl::ToPayloadParams;
using korvan::zelt_impl::ToRequest;
using korvan::zelt_impl::ToToolParams;
using korvan::zelt_impl::ToWire;

// Gives the double that survives a trip through a 32-bit wire field: 1.5 comes back as 1.5, while
// 0.1 comes back as about 0.1000000015.
double ViaFloat(double v) { return static_cast<double>(static_cast<float>(v)); }

// What a tool comes back as: every value narrowed to float once.
ToolParams Narrowed(const ToolParams& in) {
  ToolParams out = in;
  out.mass = ViaFloat(in.mass);
  for (double& v : out.CoM) {
    v = ViaFloat(v);
  }
  for (double& v : out.inertia) {
    v = ViaFloat(v);
  }
  for (double& v : out.tcp_location) {
    v = ViaFloat(v);
  }
  return out;
}

// Compares with exact equality and no tolerance. That works because the expected side goes through
// the same single narrowing, so a second rounding or a swapped element shows up as a difference.
bool SameTool(const ToolParams& a, const ToolParams& b) {
  return a.mass == b.mass && a.CoM == b.CoM && a.inertia == b.inertia &&
         a.tcp_location == b.tcp_location;
}

TEST(WireConversionTest, ToolRoundTrip) {
  struct Case {
    const char* what;
    std::string name;
    ToolParams tool;
  };
  // The second row uses only sums of powers of two, so narrowing changes nothing there. In the
  // last row -123456.789 becomes -123456.7890625, since floats of that size lie 1/128 apart.
  const std::vector<Case> table = {
      {"empty tool", "", {}},
      {"exact in float",
       "gripper A",
       {1.5, {0.125, -0.25, 0.0625}, {0.5, 0.25, 0.125, -0.5, 0.0, 1.0}, {0, 0, 0.5, 1, 0, 0, 0}}},
      {"narrowed to float",
       "probe",
       {0.1,
        {0.01, 0.02, 0.03},
        {1e-3, 2e-3, 3e-3, 1e-4, 2e-4, 3e-4},
        {0.1, -0.2, 0.3, 0.7071067811865476, 0.7071067811865476, 0, 0}}},
      {"large and negative",
       "heavy",
       {-123456.789, {1e6, -1e6, 3.3}, {}, {-1, -2, -3, 0, 0, 0, -1}}},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.what);
    zelt_msgs::msg::ToolParams wire;
    ToWire(c.name, c.tool, wire);
    EXPECT_EQ(wire.name, c.name);
    EXPECT_EQ(wire.mass, static_cast<float>(c.tool.mass));

    ToolParams back;
    // The marker value makes a skipped TCP copy visible, even for the empty tool.
    back.tcp_location.fill(42.0); // overwritten
    ToToolParams(wire, back);
    EXPECT_TRUE(SameTool(back, Narrowed(c.tool)));

    ToolParams payload;
    payload.tcp_location.fill(42.0); // a payload result carries no TCP
    ToPayloadParams(wire, payload);
    ToolParams expected = Narrowed(c.tool);
    // ToPayloadParams must convert mass, CoM and inertia but leave the caller's tcp_location as it
    // was, so the marker is expected to survive.
    expected.tcp_location.fill(42.0);
    EXPECT_TRUE(SameTool(payload, expected));
  }
}

TEST(WireConversionTest, CallArgumentsIntoTheRequest) {
  const std::string longest(korvan::zelt_impl::kLongStringMax, 'x');
  GeneralCallArgs args;
  // Groups are cut to their low 16 bits without an error: 65536 + 3 arrives as 3 and -1 as 0xFFFF.
  args.joint_groups = {2, (1 << 16) + 3, -1};
  // The explicit length 8 keeps the embedded null and the text after it in the string. The third
  // text is two characters over kLongStringMax and must lose exactly those two.
  args.long_string_args = {"plain", std::string("cut\0here", 8), longest + "yz", ""};
  args.int_args = {-5, 7};
  args.float_args = {0.5f};
  args.string_args = {"a", "b c"};

  zelt_msgs::msg::RPCRequest request;
  // The request starts out dirty and longer than the new arguments, so appending or overwriting
  // only the leading elements would fail the size checks below.
  request.joint_groups = {9, 9, 9, 9, 9}; // left from an earlier request
  request.long_string_args.resize(7);
  ToRequest(args, request);

  EXPECT_EQ(request.joint_groups, (std::vector<std::uint16_t>{2, 3, 0xFFFF}));
  // Fatal on a mismatch, because the loop below indexes the wire vector by the expected texts.
  ASSERT_EQ(request.long_string_args.size(), 4u);
  const std::vector<std::string> texts = {"plain", "cut", longest, ""};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::string(request.long_string_args[i].c_str()), texts[i]);
  }
  EXPECT_EQ(request.int_args, args.int_args);
  EXPECT_EQ(request.float_args, args.float_args);
  EXPECT_EQ(request.string_args, args.string_args);
}

} // namespace
