/*
 * Two tables pair hand-assembled datagrams with the framing verdict expected of the guard: one of
 * framings to refuse, one of framings to pass. A case starts from a bare header, appends
 * submessages in wire order with Sub, and is stored under a descriptive name by a local add. The
 * length handed to Sub is the declared one and need not match the bytes appended, which is how
 * overruns, short bodies and run-to-the-end lengths are made. Both tables end by taking in the
 * number cases and the type-lookup cases, so a loop over either covers the three groups.
 */
#pragma once

// Hand-built RTPS datagrams, well formed and malformed, for the tests and the
// fuzz seeds of the datagram guard. Submessages are little-endian unless a
// case says otherwise.

#include <string>
#include <vector>

#include "support/rtps_builders.h"
#include "support/rtps_number_datagrams.h"
#include "support/type_lookup_datagrams.h"

namespace korvan::testing {

// The datagram that aborts an unguarded Fast DDS 3.1 built with assertions:
// a statistics submessage that is not the last one, then a PAD.
inline Datagram StatisticsThenPad() {
  // The sizes add up to 84 bytes: 20 of header, 4 + 56 for the statistics, 4 for the empty PAD.
  auto d = RtpsHeader();
  Sub(d, Kind::VENDOR_STATISTICS, kLittleEndian, 56, Fill(56, 0));
  Sub(d, Kind::PAD, kLittleEndian, 0, {});
  return d;
}

// Malformed framings, each with the verdict the guard must give.
inline std::vector<FramingCase> MalformedFramings() {
  std::vector<FramingCase> cases;
  auto add = [&](std::string name, Datagram d, RtpsFraming expected) {
    cases.push_back({std::move(name), std::move(d), expected});
  };
  add("statistics then PAD (84 bytes)", StatisticsThenPad(), RtpsFraming::kMisplacedStatistics);
  {
    // Here the position is right and only the size is wrong, 48 instead of 56, yet the verdict is
    // the same as for a bad position.
    auto d = RtpsHeader();
    Sub(d, Kind::VENDOR_STATISTICS, kLittleEndian, 48, Fill(48, 0));
    add("statistics of the wrong size at the end", d, RtpsFraming::kMisplacedStatistics);
  }
  {
    auto d = RtpsHeader();
    // Kinds from 0x80 up are vendor-specific; this one is refused even though its length is
    // consistent and a PAD follows.
    Sub(d, 0x81, kLittleEndian, 8, Fill(8));
    Sub(d, Kind::PAD, kLittleEndian, 0, {});
    add("other vendor-specific kind", d, RtpsFraming::kVendorSubmessage);
  }
  {
    // The declared length of 0 makes the 12 bytes run to the end, so the kind has to be judged
    // without relying on a stated length.
    auto d = RtpsHeader();
    Sub(d, 0xff, kLittleEndian, 0, Fill(12));
    add("vendor-specific kind to the end", d, RtpsFraming::kVendorSubmessage);
  }
  {
    auto d = RtpsHeader();
    // 200 bytes are declared but only 28 follow.
    Sub(d, Kind::HEARTBEAT, kLittleEndian, 200, Fill(28));
    add("submessage longer than the message", d, RtpsFraming::kSubmessageOverrun);
  }
  {
    auto d = RtpsHeader();
    // A clear endianness flag makes the length big-endian: the bytes 1c 00 mean 7168, far past the
    // 28 present. Read little-endian they would give exactly 28, so a parser that ignores the flag
    // would pass this datagram.
    Sub(d, Kind::HEARTBEAT, 0x00, 0x1c00, Fill(28));
    add("big-endian length that fits only read little-endian", d, RtpsFraming::kSubmessageOverrun);
  }
  {
    auto d = RtpsHeader();
    // One byte fewer than the 20 of a full header.
    d.pop_back();
    add("truncated RTPS header", d, RtpsFraming::kShortHeader);
  }
  {
    auto d = RtpsHeader();
    // Two of the four bytes of a submessage header: a kind and flags, but no length.
    d.insert(d.end(), {0x07, 0x01});
    add("truncated submessage header", d, RtpsFraming::kTruncatedSubmessage);
  }
  {
    auto d = RtpsHeader();
    Sub(d, Kind::PAD, kLittleEndian, 0, {});
    // The walk has to get past a valid empty PAD before it meets three stray bytes, so the check
    // must hold at later steps too.
    d.insert(d.end(), {0x15, 0x01, 0x00});
    add("truncated header after a PAD", d, RtpsFraming::kTruncatedSubmessage);
  }
  // Major versions on both sides of 2, each before a harmless PAD, so that only the version can
  // cause the refusal.
  for (const std::uint8_t major : {1, 3}) {
    auto d = RtpsHeader(major, 0);
    Sub(d, Kind::PAD, kLittleEndian, 0, {});
    add("protocol version " + std::to_string(major) + ".0", d, RtpsFraming::kUnsupportedVersion);
  }
  {
    auto d = RtpsHeader(2, 3, "RTPX");
    Sub(d, Kind::PAD, kLittleEndian, 0, {});
    add("no RTPS magic", d, RtpsFraming::kNotRtps);
  }
  // A zero length means "to the end of the message" for every kind but PAD
  // and INFO_TS; before a PAD it leaves a body too short for the kind.
  const Kind needs_a_body[] = {Kind::ACKNACK,   Kind::HEARTBEAT,      Kind::GAP,
                               Kind::INFO_SRC,  Kind::INFO_DST,       Kind::INFO_REPLY_IP4,
                               Kind::NACK_FRAG, Kind::HEARTBEAT_FRAG, Kind::DATA,
                               Kind::DATA_FRAG};
  for (const auto kind : needs_a_body) {
    // The four bytes of the PAD's header become the whole body of the kind under test, fewer than
    // its fixed fields take.
    auto d = RtpsHeader();
    Sub(d, kind, kLittleEndian, 0, {});
    Sub(d, Kind::PAD, kLittleEndian, 0, {});
    add("zero-length kind " + std::to_string(static_cast<int>(kind)) + " before a PAD", d,
        RtpsFraming::kSubmessageTooShort);
  }
  {
    auto d = RtpsHeader();
    // For INFO_TS a zero length really is an empty body. Without flag 0x02 a timestamp of 8 bytes
    // is still promised, so the body is too short.
    Sub(d, Kind::INFO_TS, kLittleEndian, 0, {});
    Sub(d, Kind::HEARTBEAT, kLittleEndian, 28, Fill(28));
    add("zero-length INFO_TS with a timestamp", d, RtpsFraming::kSubmessageTooShort);
  }
  {
    auto d = RtpsHeader();
    // A heartbeat takes 28 bytes: two entity ids of 4, two sequence numbers of 8 and a count of 4.
    Sub(d, Kind::HEARTBEAT, kLittleEndian, 8, Fill(8));
    add("heartbeat of 8 bytes", d, RtpsFraming::kSubmessageTooShort);
  }
  {
    auto d = RtpsHeader();
    // The offset counts from byte 4 of the body, so 200 points to byte 204 of a 24-byte
    // submessage. The inline QoS flag is clear, so the offset has to be checked even when no QoS
    // is announced.
    Sub(d, Kind::DATA, kLittleEndian, 24, DataBody(200, {}, Fill(4)));
    add("inline QoS offset past the submessage", d, RtpsFraming::kInlineQosOverrun);
  }
  {
    auto d = RtpsHeader();
    // An offset of 8 leads to byte 12, where the sequence number starts; the fixed fields of a
    // DATA end at byte 20, which is offset 16.
    Sub(d, Kind::DATA, kLittleEndian, 24, DataBody(8, {}, Fill(4)));
    add("inline QoS offset inside the fixed fields", d, RtpsFraming::kInlineQosOverrun);
  }
  {
    auto d = RtpsHeader();
    // The declared 28 bytes are 20 of fixed fields and 8 of parameters with no sentinel. The
    // search for one must stop at the submessage's end, although the PAD's body holds the
    // sentinel's bytes 01 00 00 00.
    Sub(d, Kind::DATA, kLittleEndian | 0x02, 28, DataBody(16, InlineQos(false), {}));
    Sub(d, Kind::PAD, kLittleEndian, 4, {0x01, 0x00, 0x00, 0x00});
    add("inline QoS whose sentinel lies in the next submessage", d, RtpsFraming::kInlineQosOverrun);
  }
  {
    // The fragment's payload size would underflow: its inline QoS runs past
    // the declared length into the bytes after it.
    auto d = RtpsHeader();
    auto body = DataBody(28, InlineQos(), Fill(64), 28);
    // The fixed fields of a DATA_FRAG take 32 bytes, so a declared 36 leaves 4 for the inline QoS,
    // while the bytes really appended go well beyond that.
    Sub(d, Kind::DATA_FRAG, kLittleEndian | 0x02, 36, body);
    add("fragment inline QoS past its length", d, RtpsFraming::kInlineQosOverrun);
  }
  const auto numbers = MalformedNumbers();
  cases.insert(cases.end(), numbers.begin(), numbers.end());
  add("type-lookup request with a huge count",
      TypeLookupDatagram(TypeLookupData(
          WithCount(DependenciesRequestPayload(), kTypeIdsMember, 0x7fffffff), false)),
      RtpsFraming::kTypeLookupCount);
  add("type-lookup reply with a huge count",
      TypeLookupDatagram(TypeLookupData(
          WithCount(DependenciesReplyPayload(), kDependentIdsMember, 0x7fffffff), true)),
      RtpsFraming::kTypeLookupCount);
  // Both counts get the same case name, so the name alone does not tell which of them failed.
  for (const std::uint32_t count : {0x0ccccccc, 0x7fffffff}) {
    add("type-lookup reply with a huge member count in a type object",
        TypeLookupDatagram(TypeLookupData(
            WithMemberCount(ReplyTypesReplyPayload(), "zelt_msgs::msg::dds_::RPCReply_", count),
            true)),
        RtpsFraming::kTypeLookupCount);
  }
  return cases;
}

// Framings Fast DDS takes and the guard must pass unchanged.
inline std::vector<FramingCase> WellFormedFramings() {
  std::vector<FramingCase> cases;
  // The verdict is fixed here, so a case in this table cannot state another one by mistake.
  auto add = [&](std::string name, Datagram d) {
    cases.push_back({std::move(name), std::move(d), RtpsFraming::kWellFormed});
  };
  add("header only", RtpsHeader());
  {
    auto d = RtpsHeader();
    Sub(d, Kind::INFO_TS, kLittleEndian, 8, Fill(8));
    const auto body = DataBody(16, InlineQos(), Fill(8));
    // Flag 0x02 announces inline QoS and 0x04 a serialized payload; the declared length is taken
    // from the body, so the two agree.
    Sub(d, Kind::DATA, kLittleEndian | 0x02 | 0x04, static_cast<std::uint16_t>(body.size()), body);
    add("timestamp and data with inline QoS", d);
  }
  {
    auto d = RtpsHeader();
    // The declared 0 stands for the 26 bytes that follow, 20 fixed and 6 of payload; the total
    // need not be a multiple of 4.
    Sub(d, Kind::DATA, kLittleEndian | 0x04, 0, DataBody(16, {}, Fill(6)));
    add("zero-length data to the end", d);
  }
  {
    auto d = RtpsHeader();
    Sub(d, Kind::PAD, kLittleEndian, 0, {});
    // Flag 0x02 says that no timestamp follows, which makes the empty body valid. Were the zero
    // lengths of this or the PAD read as "to the end", the heartbeat would be swallowed.
    Sub(d, Kind::INFO_TS, kLittleEndian | 0x02, 0, {});
    Sub(d, Kind::HEARTBEAT, kLittleEndian, 28, Fill(28));
    add("empty PAD and invalidated timestamp before a heartbeat", d);
  }
  {
    auto d = RtpsHeader();
    Sub(d, Kind::HEARTBEAT, kLittleEndian, 28, Fill(28));
    Sub(d, Kind::VENDOR_STATISTICS, kLittleEndian, 56, Fill(56, 0));
    add("statistics at the end", d);
  }
  {
    auto d = RtpsHeader();
    // A zero length counts as the 56 bytes left, so both the size and the last position are right.
    Sub(d, Kind::VENDOR_STATISTICS, kLittleEndian, 0, Fill(56, 0));
    add("statistics running to the end", d);
  }
  {
    auto d = RtpsHeader();
    Sub(d, Kind::HEARTBEAT, 0x00, 28, Fill(28));
    add("big-endian heartbeat", d);
  }
  {
    auto d = RtpsHeader();
    // 0x05 lies below the vendor-specific range, so it is stepped over by its length, unlike 0x81
    // among the malformed cases.
    Sub(d, 0x05, kLittleEndian, 8, Fill(8));
    Sub(d, Kind::HEARTBEAT, kLittleEndian, 28, Fill(28));
    add("unknown standard kind skipped", d);
  }
  {
    auto d = RtpsHeader();
    const auto body = DataBody(28, InlineQos(), Fill(16), 28);
    Sub(d, Kind::DATA_FRAG, kLittleEndian | 0x02, static_cast<std::uint16_t>(body.size()), body);
    add("fragment with inline QoS", d);
  }
  {
    // Fast DDS steps to the next multiple of 4 after an odd length.
    auto d = RtpsHeader();
    // The body ends at byte 20 + 4 + 22 = 46 of the datagram, and the two zero bytes added next
    // bring the heartbeat's header to byte 48.
    Sub(d, Kind::DATA, kLittleEndian | 0x04, 22, DataBody(16, {}, Fill(2)));
    d.insert(d.end(), {0, 0});
    Sub(d, Kind::HEARTBEAT, kLittleEndian, 28, Fill(28));
    add("odd length padded to the next header", d);
  }
  const auto numbers = WellFormedNumbers();
  cases.insert(cases.end(), numbers.begin(), numbers.end());
  add("type-lookup request",
      TypeLookupDatagram(TypeLookupData(DependenciesRequestPayload(), false)));
  add("type-lookup reply", TypeLookupDatagram(TypeLookupData(DependenciesReplyPayload(), true)));
  add("type-lookup reply with a type object",
      TypeLookupDatagram(TypeLookupData(BoolTypesReplyPayload(), true)));
  add("type-lookup reply with two type objects",
      TypeLookupDatagram(TypeLookupData(ReplyTypesReplyPayload(), true)));
  return cases;
}

} // namespace korvan::testing
