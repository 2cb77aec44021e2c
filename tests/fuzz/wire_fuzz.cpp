// libFuzzer target of the decoders of every topic type, built once: the name it
// is started under (a fuzz_<type> link in the tree) picks the type, so each
// type keeps its own corpus, seeds and fault reports.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "wire_fuzz_links.h"
#include "wire_fuzz_types.h"

namespace {

[[noreturn]] void fail() { __builtin_trap(); }

template <class Adapter>
int decode(const uint8_t* data, std::size_t size) {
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

int (*decoder)(const uint8_t*, std::size_t) = nullptr;

// A type without a link would get seeds but never be fuzzed; a link without a
// type would fail at start.
consteval bool linksMatchTypes() {
  std::size_t index = 0;
  bool same = true;
  wirefuzz::forEachWireType([&]<class Adapter>(std::string_view type) {
    same =
        same && index < std::size(wirefuzz::kLinkedTypes) && wirefuzz::kLinkedTypes[index] == type;
    ++index;
  });
  return same && index == std::size(wirefuzz::kLinkedTypes);
}
static_assert(linksMatchTypes(),
              "the fuzz_<type> links in CMakeLists.txt differ from wire_fuzz_types.h");

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  const std::string_view started = *argc > 0 ? (*argv)[0] : "";
  std::string_view name = started.substr(started.find_last_of('/') + 1);
  constexpr std::string_view prefix = "fuzz_";
  name = name.starts_with(prefix) ? name.substr(prefix.size()) : std::string_view{};
  wirefuzz::forEachWireType([&]<class Adapter>(std::string_view type) {
    if (type == name) {
      decoder = &decode<Adapter>;
    }
  });
  if (decoder == nullptr) {
    // Fuzzing some default type instead would file its findings under the wrong name.
    std::fprintf(stderr, "%.*s: no wire type by that name; start it as fuzz_<type>, one of:\n",
                 static_cast<int>(started.size()), started.data());
    wirefuzz::forEachWireType([]<class Adapter>(std::string_view type) {
      std::fprintf(stderr, "  fuzz_%.*s\n", static_cast<int>(type.size()), type.data());
    });
    std::exit(2);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  return decoder(data, size);
}
