// Writes the seed corpus of the typed-value parser: one text of each shape.
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>

// Creates SEED_ROOT/typed_value and writes each literal below to its own numbered file, with no
// newline added, so the fuzzer starts from exactly these bytes.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SEED_ROOT\n", argv[0]);
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/typed_value";
  ::mkdir(argv[1], 0755);
  ::mkdir(dir.c_str(), 0755);
  // 6 numbers, 2 names, 7 numbers and 6 more make the 21 elements of one block the reader takes
  // for a Coord.
  const std::string coord =
      "0.1 -0.2 0.3 180 0 90 WORLD WORLD_ORIGIN 1 2 3 4 5 6 7 0.5 0 0 0 0 -1.5";
  const std::string seeds[] = {
      "5",
      "-2147483648",
      "12345678901",
      "2.5",
      "+5",
      "1e-05",
      ".5",
      "3.",
      "1 2 3",
      "1.5 2",
      "hello",
      "hello world",
      "station 2",
      "0x10",
      "-",
      "1e999",
      "nan inf",
      coord,
      coord + " " + coord,
      coord + " : " + coord,
  };
  int n = 0;
  for (const std::string& s : seeds) {
    std::ofstream(dir + "/seed_" + std::to_string(n++), std::ios::binary) << s;
  }
  return 0;
}
