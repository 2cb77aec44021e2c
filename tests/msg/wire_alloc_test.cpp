// Received counts of 0xFFFFFFFF must fail the read before anything is
// allocated for them. The test replaces the global allocator to see the
// largest single allocation made while a payload is decoded.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>

#include "support/wire_samples.h"

namespace {
// Gates the recording in operator new. The replacement serves the whole program, gtest included,
// so sizes count only while a test holds this flag true around a decode.
std::atomic<bool> g_watching{false};
std::atomic<std::size_t> g_largest{0};
} // namespace

// Must not allocate through new itself, or it would recurse; it touches only atomics and malloc.
void* operator new(std::size_t size) {
  if (g_watching.load(std::memory_order_relaxed)) {
    std::size_t seen = g_largest.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once a larger maximum is stored. With size
    // 100 and seen 50, another thread storing 200 makes seen 200, and 100 is dropped.
    while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
    }
  }
  // malloc(0) may return null, which would be mistaken here for exhausted memory, so a zero
  // request asks for one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    return p;
  }
  throw std::bad_alloc();
}
// Memory from the replaced operator new comes from malloc, so both delete forms have to release it
// with free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace wiretest;
constexpr uint32_t kHuge = 0xFFFFFFFFu;

struct Case {
  const char* what;
  // Hides the adapter type, so cases for different message types fit in one vector.
  std::function<bool(const Bytes&)> decode;
  Bytes payload;
};

template <class Adapter>
std::function<bool(const Bytes&)> decoderOf() {
  return [](const Bytes& bytes) {
    // A fresh value per call has no capacity left from an earlier decode that could hide an
    // allocation.
    typename Adapter::type value{};
    return decode<Adapter>(bytes, value);
  };
}

// Appends an empty name (length 1 and its NUL, five bytes), three bytes of padding and 68 zero
// bytes.
Body emptyTool(Body b) { return b.str("").zeros(3).zeros(68); }

TEST(WireAllocation, HugeCountsFailWithoutAllocating) {
  using namespace zelt_msgs::msg;
  namespace hivo = korvan_hivo_msgs::msg;
  // Each body is well formed up to the tested count, and zeros follow it. In XCDR2, sequences of
  // strings or structs carry a DHEADER before the count: the second case has an empty
  // joint_groups, then DHEADER and count both huge.
  const std::vector<Case> cases{
      {"joint_groups", decoderOf<MotionCommandsPubSubType>(),
       Body().u64(1).u32(kHuge).zeros(32).payload(kX2)},
      {"joint_commands, XCDR2", decoderOf<MotionCommandsPubSubType>(),
       Body().u64(1).u32(0).u32(kHuge).u32(kHuge).zeros(32).payload(kX2)},
      {"joint_commands, XCDR2, small DHEADER", decoderOf<MotionCommandsPubSubType>(),
       Body().u64(1).u32(0).u32(8).u32(kHuge).zeros(32).payload(kX2)},
      {"cartesian_commands, XCDR1", decoderOf<MotionCommandsPubSubType>(),
       Body().u64(1).u32(0).u32(0).u32(kHuge).zeros(32).payload(kX1)},
      {"string_args", decoderOf<RPCRequestPubSubType>(),
       Body().zeros(16).u32(64).u32(kHuge).zeros(64).payload(kX2)},
      {"long_string_args", decoderOf<RPCRequestPubSubType>(),
       Body().zeros(16).u32(4).u32(0).u32(kHuge).u32(kHuge).zeros(64).payload(kX2)},
      {"raw_bytes_arg", decoderOf<RPCRequestPubSubType>(),
       Body().zeros(16).u32(0).u32(0).u32(kHuge).zeros(64).payload(kX1)},
      {"tool name", decoderOf<RPCRequestPubSubType>(),
       Body().zeros(16).u32(0).u32(0).u32(0).u32(kHuge).zeros(64).payload(kX1)},
      {"string_container", decoderOf<RPCReplyPubSubType>(),
       emptyTool(Body().zeros(16).u32(kHuge)).payload(kX1)},
      {"data reply strings", decoderOf<hivo::RPCReplyPubSubType>(),
       Body().zeros(4).u32(kHuge).u32(kHuge).zeros(16).payload(kX2)},
      {"data reply floats", decoderOf<hivo::RPCReplyPubSubType>(),
       Body().zeros(4).u32(4).u32(0).u32(kHuge).zeros(16).payload(kX2)},
      {"event description", decoderOf<hivo::EventLogPubSubType>(),
       Body().zeros(8).u32(kHuge).zeros(32).payload(kX2)},
      {"joint_data, XCDR2", decoderOf<hivo::AllBasicStreamDataPubSubType>(),
       Body().zeros(36).u32(0).u32(kHuge).u32(kHuge).zeros(64).payload(kX2)},
      {"joint_data, XCDR1", decoderOf<hivo::AllBasicStreamDataPubSubType>(),
       Body().zeros(36).u32(0).u32(kHuge).zeros(64).payload(kX1)},
      {"cartesian_data, XCDR2", decoderOf<hivo::AllBasicStreamDataPubSubType>(),
       Body().zeros(36).u32(0).u32(4).u32(0).u32(kHuge).u32(kHuge).zeros(64).payload(kX2)},
      {"link_position of a joint group", decoderOf<hivo::AllBasicStreamDataPubSubType>(),
       Body().zeros(36).u32(0).u32(52).u32(1).u32(kHuge).zeros(64).payload(kX2)},
  };
  for (const Case& c : cases) {
    g_largest = 0;
    g_watching = true;
    const bool decoded = c.decode(c.payload);
    // Recording stops before the checks, because gtest may allocate while it builds a failure
    // message.
    g_watching = false;
    EXPECT_FALSE(decoded) << c.what;
    // Small allocations are tolerated; storage for the claimed count would need about 4 GB even at
    // one byte per element.
    EXPECT_LT(g_largest.load(), 4096u) << c.what;
  }
}

TEST(WireAllocation, WatcherSeesLargeAllocations) {
  // The watcher must notice what a real decode allocates, or the test above proves nothing.
  const Bytes bytes = encode<korvan_hivo_msgs::msg::RPCReplyPubSubType>(
      {1, true, {std::string(10000, 'x')}, {}}, kX2);
  // Encoding is finished by now, so its own buffer of over 10000 bytes cannot satisfy the check
  // below.
  g_largest = 0;
  g_watching = true;
  korvan_hivo_msgs::msg::RPCReply reply;
  const bool decoded = decode<korvan_hivo_msgs::msg::RPCReplyPubSubType>(bytes, reply);
  g_watching = false;
  EXPECT_TRUE(decoded);
  EXPECT_GE(g_largest.load(), 10000u);
}

} // namespace
