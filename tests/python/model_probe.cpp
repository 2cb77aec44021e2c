// Prints what the native Model computes for one joint state, so the Python
// tests can compare the module's arrays with the library's own numbers.
//
//   model_probe SERIAL LINK q1..qN dq1..dqN
//
// One line per result: its name, rows, columns, then the values row by row.

#include <cstddef>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "korvan/zelt/model.h"
#include "korvan/zelt/robot.h"

namespace {

void Print(const char* name, const Eigen::MatrixXd& value) {
  std::printf("%s %td %td", name, value.rows(), value.cols());
  for (Eigen::Index r = 0; r < value.rows(); ++r) {
    for (Eigen::Index c = 0; c < value.cols(); ++c) {
      std::printf(" %.17g", value(r, c));
    }
  }
  std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (argc - 3) % 2 != 0) {
    std::fprintf(stderr, "usage: model_probe SERIAL LINK q... dq...\n");
    return 2;
  }
  try {
    const std::string link = argv[2];
    const auto n = static_cast<std::size_t>(argc - 3) / 2;
    std::vector<double> q(n);
    std::vector<double> dq(n);
    for (std::size_t i = 0; i < n; ++i) {
      q[i] = std::stod(argv[3 + i]);
      dq[i] = std::stod(argv[3 + n + i]);
    }
    korvan::zelt::Robot robot(argv[1], {}, false);
    korvan::zelt::Model model(robot);
    model.Update(q, dq);
    Print("M", model.M());
    Print("C", model.C());
    Print("g", model.g());
    Print("c", model.c());
    Print("J", model.J(link));
    Print("dJ", model.dJ(link));
    Print("T", model.T(link).matrix());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
