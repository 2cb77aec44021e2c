// Writes the seed descriptions of the description fuzzer: what the simulated
// controller serves, for a short and a full arm.
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "sim/robot_description.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SEED_ROOT\n", argv[0]);
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/description";
  ::mkdir(argv[1], 0755);
  ::mkdir(dir.c_str(), 0755);
  const struct {
    const char* model;
    std::size_t dof;
  } seeds[] = {{"Brisel", 1}, {"Brisel", 3}, {"Pellan4", 7}};
  for (const auto& s : seeds) {
    std::ofstream(dir + "/" + s.model + std::to_string(s.dof) + ".urdf")
        << korvan::sim::RobotDescriptionXml(s.model, s.dof);
  }
  return 0;
}
