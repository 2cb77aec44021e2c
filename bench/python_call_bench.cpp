// The cost of a Python call into the library beside the same call made in
// C++, measured in one run so the ratio survives a noisy machine:
//  - connected(): a local query (the floor of crossing the binding);
//  - SyncWithPositioner(): one remote call to the simulated controller, made
//    with the interpreter lock held like every call of the module.
// The C++ robot runs in this process; the Python robot in a Python child
// process that times its own loop and reports the nanoseconds. Batches of the
// two alternate, each against a simulated controller of its own running as a
// separate process, so both remote calls cross the same process boundary.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "child_process.h"
#include "korvan/zelt/robot.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kWorker = R"(
import sys, time
import korvanzelt as kz
robot = kz.Robot(sys.argv[1], verbose=False)
print("ready", flush=True)
for line in sys.stdin:
    name, count = line.split()
    count = int(count)
    if name == "connected":
        start = time.perf_counter_ns()
        for _ in range(count):
            robot.connected()
    else:
        start = time.perf_counter_ns()
        for _ in range(count):
            robot.SyncWithPositioner(True)
    print("ns", time.perf_counter_ns() - start, flush=True)
)";

// A Python interpreter running the worker above.
class PythonWorker {
public:
  explicit PythonWorker(const std::string& serial)
      : child_({KORVANZELT_PYTHON, "-c", kWorker, serial},
               {std::string("PYTHONPATH=") + KORVANZELT_PYTHON_DIR}) {
    if (child_.ReadLine().rfind("ready", 0) != 0) {
      throw std::runtime_error("Python worker did not start");
    }
  }

  // Nanoseconds the worker spent on `count` calls of `name`.
  double Run(const char* name, int count) {
    child_.WriteLine(std::string(name) + " " + std::to_string(count));
    for (;;) {
      const std::string line = child_.ReadLine();
      if (line.rfind("ns ", 0) == 0) {
        return std::strtod(line.c_str() + 3, nullptr);
      }
    }
  }

private:
  bench::ChildProcess child_;
};

// A simulated controller in a process of its own, serving once it said so.
struct Controller {
  explicit Controller(const std::string& serial)
      : serial_number(serial), process({KORVANZELT_SIM_EXE, "--serial", serial}) {
    if (process.ReadLine().find("\"ready\":true") == std::string::npos) {
      throw std::runtime_error("simulated controller did not start");
    }
  }
  std::string serial_number;
  bench::ChildProcess process;
};

struct Pair {
  Pair()
      : cpp_sim("Pellan4-PYBENCHC" + std::to_string(::getpid())),
        py_sim("Pellan4-PYBENCHP" + std::to_string(::getpid())),
        cpp_robot(cpp_sim.serial_number, {}, false), python(py_sim.serial_number) {}

  Controller cpp_sim;
  Controller py_sim;
  korvan::zelt::Robot cpp_robot;
  PythonWorker python;
};

template <typename Call>
void Compare(benchmark::State& state, const char* name, int batch, Call&& call) {
  Pair pair;
  double cpp_ns = 0.0;
  double python_ns = 0.0;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int i = 0; i < batch; ++i) {
      call(pair.cpp_robot);
    }
    const double cpp = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    const double python = pair.python.Run(name, batch);
    cpp_ns += cpp;
    python_ns += python;
    state.SetIterationTime(python * 1e-9 / batch);
  }
  const double calls = static_cast<double>(state.iterations()) * batch;
  state.counters["cpp_ns"] = cpp_ns / calls;
  state.counters["python_ns"] = python_ns / calls;
  state.counters["python_over_cpp"] = python_ns / cpp_ns;
}

void BM_Connected(benchmark::State& state) {
  Compare(state, "connected", 1000,
          [](korvan::zelt::Robot& robot) { benchmark::DoNotOptimize(robot.connected()); });
}
BENCHMARK(BM_Connected)->UseManualTime()->Iterations(200)->Unit(benchmark::kNanosecond);

void BM_RemoteCall(benchmark::State& state) {
  Compare(state, "remote", 20, [](korvan::zelt::Robot& robot) { robot.SyncWithPositioner(true); });
}
BENCHMARK(BM_RemoteCall)->UseManualTime()->Iterations(25)->Unit(benchmark::kMicrosecond);

} // namespace
