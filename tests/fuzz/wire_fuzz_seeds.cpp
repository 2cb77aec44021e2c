// Writes seed payloads for each fuzz target: the all-zero value and the filled
// sample of the topic type, in both CDR versions, little- and big-endian.
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "support/wire_samples.h"
#include "wire_fuzz_types.h"

namespace {

using namespace wiretest;

// Walks the shared type list and, for each type, fills a folder of that name with eight payloads:
// two values, each in four encodings. main makes the root folder before the walk because mkdir
// creates a single level, and seeds then makes the type's folder before writeFile opens anything
// in it.
void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

template <class Adapter>
void seeds(const std::string& root, const std::string& name) {
  using T = typename Adapter::type;
  const std::string dir = root + "/" + name;
  ::mkdir(dir.c_str(), 0755);
  // The position here becomes the file suffix: le1_0 holds the value-initialized T in
  // little-endian XCDR1, be2_1 the filled sample in big-endian XCDR2.
  const T values[] = {T{}, Sample<T>::make()};
  int n = 0;
  for (const T& v : values) {
    writeFile(dir + "/le1_" + std::to_string(n), encode<Adapter>(v, XCDR_DATA_REPRESENTATION));
    writeFile(dir + "/le2_" + std::to_string(n), encode<Adapter>(v, XCDR2_DATA_REPRESENTATION));
    writeFile(dir + "/be1_" + std::to_string(n),
              encodeBigEndian(v, eprosima::fastcdr::CdrVersion::XCDRv1));
    writeFile(dir + "/be2_" + std::to_string(n),
              encodeBigEndian(v, eprosima::fastcdr::CdrVersion::XCDRv2));
    ++n;
  }
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SEED_ROOT\n", argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  ::mkdir(root.c_str(), 0755);
  wirefuzz::forEachWireType(
      [&]<class Adapter>(std::string_view name) { seeds<Adapter>(root, std::string(name)); });
  return 0;
}
