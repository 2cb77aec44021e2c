// Element counts of type-lookup messages: genuine requests and replies (as a
// link and a simulated controller exchanged them) pass, a count larger than
// the bytes that follow could hold is refused before Fast CDR sizes a vector
// from it.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "middleware/rtps_framing.h"
#include "support/type_lookup_datagrams.h"

namespace {

using korvan::middleware::CheckRtpsFraming;
using korvan::middleware::RtpsFraming;
using korvan::middleware::RtpsFramingName;
using namespace korvan::testing;

std::string Verdict(const Datagram& d) {
  return std::string(RtpsFramingName(CheckRtpsFraming(d.data(), d.size())));
}

const std::string kPasses = std::string(RtpsFramingName(RtpsFraming::kWellFormed));
const std::string kRefused = std::string(RtpsFramingName(RtpsFraming::kTypeLookupCount));

TEST(TypeLookupCountsTest, CountsAreCheckedAgainstTheBytesThatFollow) {
  const auto request = DependenciesRequestPayload();
  const auto reply = DependenciesReplyPayload();
  struct Case {
    std::string name;
    Datagram datagram;
    std::string expected;
  };
  // The request's sequence DHEADER is 19: room for at most 15 one-byte elements.
  const std::vector<Case> cases{
      {"genuine request", TypeLookupDatagram(TypeLookupData(request, false)), kPasses},
      {"genuine reply", TypeLookupDatagram(TypeLookupData(reply, true)), kPasses},
      {"request counting as many elements as bytes",
       TypeLookupDatagram(TypeLookupData(WithCount(request, kTypeIdsMember, 15), false)), kPasses},
      {"request counting one element more",
       TypeLookupDatagram(TypeLookupData(WithCount(request, kTypeIdsMember, 16), false)), kRefused},
      {"request with a huge count",
       TypeLookupDatagram(TypeLookupData(WithCount(request, kTypeIdsMember, 0x7fffffff), false)),
       kRefused},
      {"reply with a huge count",
       TypeLookupDatagram(TypeLookupData(WithCount(reply, kDependentIdsMember, 0xfffffff0), true)),
       kRefused},
      {"first fragment counting past the whole sample",
       TypeLookupDatagram(
           TypeLookupFirstFragment(WithCount(request, kTypeIdsMember, 0x7fffffff), 1 << 20),
           Kind::DATA_FRAG),
       kRefused},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Verdict(c.datagram), c.expected) << c.name;
  }
}

TEST(TypeLookupCountsTest, OnlyXcdr2TypeLookupPayloadsAreRead) {
  auto huge = WithCount(DependenciesRequestPayload(), kTypeIdsMember, 0x7fffffff);
  // The same bytes from a user writer are not a type-lookup message.
  auto user = TypeLookupData(huge, false);
  user[8] = 0;
  user[9] = 0;
  user[10] = 1;
  user[11] = 3;
  EXPECT_EQ(Verdict(TypeLookupDatagram(user)), kPasses);
  // Fast CDR bounds the counts of the first encoding version itself.
  huge[1] = 0x01;
  EXPECT_EQ(Verdict(TypeLookupDatagram(TypeLookupData(huge, false))), kPasses);
}

} // namespace
