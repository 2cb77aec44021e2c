// Type-lookup messages walked to their end: genuine requests and replies (as
// a link and a simulated controller exchanged them) pass, a count larger than
// the bytes that follow could hold, at the top or inside a type object, is
// refused before Fast CDR sizes a vector from it.

#include <gtest/gtest.h>

#include <fastcdr/Cdr.h>
#include <fastcdr/FastBuffer.h>
#include <fastcdr/exceptions/Exception.h>
#include <fastdds/dds/xtypes/type_representation/detail/dds_xtypes_typeobject.hpp>
#include <fastdds/dds/xtypes/type_representation/detail/dds_xtypes_typeobjectCdrAux.hpp>

#include <algorithm>
#include <cstdint>
#include <exception>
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
  // The request's sequence DHEADER is 19: its count and one identifier of 15 bytes.
  const std::vector<Case> cases{
      {"genuine request", TypeLookupDatagram(TypeLookupData(request, false)), kPasses},
      {"genuine reply", TypeLookupDatagram(TypeLookupData(reply, true)), kPasses},
      {"request counting one identifier more than it holds",
       TypeLookupDatagram(TypeLookupData(WithCount(request, kTypeIdsMember, 2), false)), kRefused},
      {"request counting as many identifiers as its sequence has bytes",
       TypeLookupDatagram(TypeLookupData(WithCount(request, kTypeIdsMember, 15), false)), kRefused},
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
      // Its later fragments could hold any nested count unseen.
      {"a genuine request as the first fragment of a larger sample",
       TypeLookupDatagram(TypeLookupFirstFragment(request, 1 << 12), Kind::DATA_FRAG), kRefused},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Verdict(c.datagram), c.expected) << c.name;
  }
}

TEST(TypeLookupCountsTest, NestedMemberCountsOfTypeObjectsAreWalked) {
  struct Reply {
    std::string name;
    Bytes payload;
    std::string type_name;
  };
  const std::vector<Reply> replies{
      {"Bool", BoolTypesReplyPayload(), "std_msgs::msg::dds_::Bool_"},
      {"RPCReply, first of two", ReplyTypesReplyPayload(), "zelt_msgs::msg::dds_::ToolParams_"},
      {"RPCReply, second of two", ReplyTypesReplyPayload(), "zelt_msgs::msg::dds_::RPCReply_"},
  };
  for (const auto& r : replies) {
    const std::uint32_t genuine = MemberCount(r.payload, r.type_name);
    ASSERT_GT(genuine, 0u) << r.name;
    EXPECT_EQ(Verdict(TypeLookupDatagram(TypeLookupData(r.payload, true))), kPasses) << r.name;
    // One member fewer is refused too, except that a structure of none reads
    // no member at all.
    for (const std::uint32_t count : {genuine + 1, genuine - 1, 0x0cccccccu, 0x7fffffffu}) {
      if (count == 0) {
        continue;
      }
      const auto forged = WithMemberCount(r.payload, r.type_name, count);
      EXPECT_EQ(Verdict(TypeLookupDatagram(TypeLookupData(forged, true))), kRefused)
          << r.name << " with " << count << " members";
    }
  }
}

// Fast CDR reading the type objects of a reply as Fast DDS does, from the
// sequence behind the member header `types_member`; false when it throws
// what Fast DDS's listener does not catch.
bool FastCdrReadsTypes(const Bytes& payload, std::uint32_t types_member) {
  Bytes header;
  PutU32(header, types_member);
  const auto at = std::search(payload.begin(), payload.end(), header.begin(), header.end());
  std::vector<char> data(payload.begin(), payload.end());
  eprosima::fastcdr::FastBuffer buffer(data.data(), data.size());
  eprosima::fastcdr::Cdr cdr(buffer, eprosima::fastcdr::Cdr::DEFAULT_ENDIAN,
                             eprosima::fastcdr::CdrVersion::XCDRv2);
  std::vector<eprosima::fastdds::dds::xtypes::TypeIdentifierTypeObjectPair> types;
  try {
    cdr.read_encapsulation();
    cdr.jump(static_cast<std::size_t>(at - payload.begin()));
    cdr >> types;
  } catch (const eprosima::fastcdr::exception::Exception&) {
    // Fast DDS drops the sample.
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// Every word of a genuine reply set to a huge count: whatever the guard
// passes, Fast CDR reads without sizing a vector it has no bytes for. A walk
// that lost its place would pass a nested count Fast CDR then sizes from.
TEST(TypeLookupCountsTest, WhatPassesOfAMutatedReplyFastCdrReads) {
  const auto reply = ReplyTypesReplyPayload();
  ASSERT_TRUE(FastCdrReadsTypes(reply, kTypesMember));
  ASSERT_EQ(Verdict(TypeLookupDatagram(TypeLookupData(reply, true))), kPasses);
  int refused = 0;
  for (std::size_t at = 4; at + 4 <= reply.size(); at += 4) {
    for (const std::uint32_t count : {0x0cccccccu, 0x7fffffffu, 0xffffffffu}) {
      auto forged = reply;
      Bytes value;
      PutU32(value, count);
      std::copy(value.begin(), value.end(), forged.begin() + static_cast<std::ptrdiff_t>(at));
      if (Verdict(TypeLookupDatagram(TypeLookupData(forged, true))) == kPasses) {
        EXPECT_TRUE(FastCdrReadsTypes(forged, kTypesMember))
            << "word at " << at << " set to " << count;
      } else {
        ++refused;
      }
    }
  }
  EXPECT_GT(refused, 0);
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
