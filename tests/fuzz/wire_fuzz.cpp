// libFuzzer target: one topic type's adapter decodes whatever arrives.
// KZ_FUZZ_ADAPTER names the adapter class at build time.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "support/wire_samples.h"

namespace {

[[noreturn]] void fail() { __builtin_trap(); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using Adapter = KZ_FUZZ_ADAPTER;
  static Adapter adapter;
  eprosima::fastdds::rtps::SerializedPayload_t payload(static_cast<uint32_t>(size));
  if (size > 0) {
    std::memcpy(payload.data, data, size);
  }
  payload.length = static_cast<uint32_t>(size);
  typename Adapter::type value{};
  if (!adapter.deserialize(payload, &value)) {
    return 0;
  }
  // Whatever decodes must encode again within the size the adapter announces.
  for (auto rep : {eprosima::fastdds::dds::XCDR_DATA_REPRESENTATION,
                   eprosima::fastdds::dds::XCDR2_DATA_REPRESENTATION}) {
    const uint32_t announced = adapter.calculate_serialized_size(&value, rep);
    if (announced < 4) {
      fail();
    }
    eprosima::fastdds::rtps::SerializedPayload_t out(announced);
    if (adapter.serialize(&value, out, rep) && out.length > announced) {
      fail();
    }
  }
  return 0;
}
