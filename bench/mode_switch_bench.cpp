// What a mode switch costs through the public Robot against the simulated
// controller streaming its states at 1 kHz, as a controller does, beside the
// floor of the same two mode requests written straight through the link.
// A switch from IDLE into a motion mode is one request; a Stop is the IDLE
// request and the wait for the arm to come to rest (at least one 10 ms poll).
// The machine is shared: compare medians of five repetitions, interleaved:
//   r=--benchmark_repetitions=5 i=--benchmark_enable_random_interleaving=true
//   bash tools/bench mode_switch -- $r $i
// Every repetition starts a controller and a robot of its own, so the
// repetitions come from the command line: the test command runs one.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvan/zelt/robot.h"
#include "over_udp.h"
#include "sim/sim_controller.h"
#include "support/wait_for.h"
#include "zelt/robot/robot_access.h"
#include "zelt_impl/link_util.h"

namespace {

using namespace korvan::zelt;
using Clock = std::chrono::steady_clock;

const bool kOverUdp = bench::DeliverOverUdp();

// The machine is shared and slow at times: a setup step that never completes
// ends the run with its name.
template <typename Condition>
void Require(Condition condition, const char* what) {
  if (!korvan::testing::WaitFor(condition)) {
    throw std::runtime_error(std::string("timed out waiting for ") + what);
  }
}

// An enabled robot in IDLE with its controller.
struct EnabledRobot {
  explicit EnabledRobot(const char* tag)
      : serial(std::string("Pellan4-") + tag + std::to_string(::getpid())) {
    korvan::sim::SimOptions options;
    options.serial_number = serial;
    sim = std::make_unique<korvan::sim::SimController>(options);
    robot = std::make_unique<Robot>(serial, std::vector<std::string>{}, false);
    Require([&] { return robot->estop_released(); }, "the first states");
    robot->Enable();
    Require([&] { return robot->operational(); }, "an operational robot");
  }
  std::string serial;
  std::unique_ptr<korvan::sim::SimController> sim;
  std::unique_ptr<Robot> robot;
};

void BM_SwitchFromIdle(benchmark::State& state) {
  EnabledRobot r("SWA");
  for (auto _ : state) {
    r.robot->SwitchMode(Mode::NRT_JOINT_POSITION);
    state.PauseTiming();
    r.robot->Stop();
    state.ResumeTiming();
  }
}

void BM_Stop(benchmark::State& state) {
  EnabledRobot r("SWB");
  for (auto _ : state) {
    state.PauseTiming();
    r.robot->SwitchMode(Mode::NRT_JOINT_POSITION);
    state.ResumeTiming();
    r.robot->Stop();
  }
}

// The floor: the two requests alone, through the robot's own link.
void BM_ModeRequestsAlone(benchmark::State& state) {
  EnabledRobot r("SWC");
  auto link = RobotAccess::Client(*r.robot);
  for (auto _ : state) {
    if (!IsKzoOk(link->operations_rpc.SwitchCtrlMode(kzo::ExtCtrlMode::NRT_JOINT_POSITION)) ||
        !IsKzoOk(link->operations_rpc.SwitchCtrlMode(kzo::ExtCtrlMode::IDLE))) {
      state.SkipWithError("a mode request was refused");
      return;
    }
  }
}

} // namespace

BENCHMARK(BM_SwitchFromIdle)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stop)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModeRequestsAlone)->UseRealTime()->Unit(benchmark::kMillisecond);
