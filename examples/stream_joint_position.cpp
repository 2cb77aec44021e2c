// Streams a smooth joint-position motion at 1 kHz from a periodic task of the
// real-time scheduler, then reports what it sent, how late the loop ran and
// where the arm ended.
//
//   stream_joint_position [SERIAL_NUMBER [SECONDS]]   (default: Pellan4-SIM0001, 2 s)
//
// The task runs on SCHED_FIFO where the process may use it and under the
// default policy otherwise. Every joint moves 0.2 rad from rest to rest along
// q(t) = q0 + A (1 - cos(w t)), w = pi / duration, with its velocity and
// acceleration, towards the middle of its range: run again and again, the arm
// goes back and forth and never reaches a limit.

#include <korvan/zelt/data.h>
#include <korvan/zelt/robot.h>
#include <korvan/zelt/scheduler.h>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace korvan::zelt;
using Clock = std::chrono::steady_clock;

constexpr double kAmplitude = 0.1; // rad
constexpr double kPi = 3.141592653589793;

// True when this process may run threads under SCHED_FIFO.
bool FifoPermitted() {
  bool permitted = false;
  std::thread probe([&] {
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    permitted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
  });
  probe.join();
  return permitted;
}

void PrintJoints(const char* label, const std::vector<double>& q) {
  std::printf("%s [", label);
  for (std::size_t i = 0; i < q.size(); ++i) {
    std::printf("%s%.4f", i == 0 ? "" : ", ", q[i]);
  }
  std::printf("]\n");
}

} // namespace

int main(int argc, char** argv) {
  const std::string serial = argc > 1 ? argv[1] : "Pellan4-SIM0001";
  const double seconds = argc > 2 ? std::atof(argv[2]) : 2.0;
  if (!(seconds > 0.0)) {
    std::fprintf(stderr, "usage: %s [SERIAL_NUMBER [SECONDS > 0]]\n", argv[0]);
    return 2;
  }
  try {
    Robot robot(serial);
    std::printf("connected to %s\n", serial.c_str());
    if (robot.fault() && !robot.ClearFault(5)) {
      throw std::runtime_error("the fault did not clear");
    }
    if (robot.recovery()) {
      throw std::runtime_error("the robot is in its recovery state: a joint is beyond its limits");
    }
    if (!robot.operational()) {
      std::printf("enabling ...\n");
      robot.Enable();
      const auto enable_deadline = Clock::now() + std::chrono::seconds(10);
      while (!robot.operational() && Clock::now() < enable_deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (!robot.operational()) {
        throw std::runtime_error("not operational after enabling: " +
                                 kOpStatusNames.at(robot.operational_status()));
      }
    }
    robot.SwitchMode(Mode::RT_JOINT_POSITION);

    const auto states = robot.states();
    if (states.empty()) {
      throw std::runtime_error("the robot reports no joint group");
    }
    const JointGroup group = states.begin()->first;
    const std::vector<double> q0 = states.begin()->second.q;
    const std::size_t dof = robot.info().DoF;
    if (q0.size() != dof) {
      throw std::runtime_error("the robot reports joint positions of another size");
    }
    const RobotInfo info = robot.info();
    if (info.q_min.size() != dof || info.q_max.size() != dof) {
      throw std::runtime_error("the robot reports joint limits of another size");
    }
    std::vector<double> amplitude(dof, kAmplitude);
    std::vector<double> target(dof);
    for (std::size_t j = 0; j < dof; ++j) {
      if (q0[j] > 0.5 * (info.q_min[j] + info.q_max[j])) {
        amplitude[j] = -kAmplitude;
      }
      target[j] = q0[j] + 2.0 * amplitude[j];
    }
    PrintJoints("start positions:", q0);
    PrintJoints("target positions:", target);

    // Everything the task touches is made here, so the loop only writes.
    const double w = kPi / seconds;
    const long ticks = std::lround(seconds * 1000.0);
    std::map<JointGroup, RtJointPositionCmd> cmds{{group, {q0, q0, q0}}};
    auto& cmd = cmds.at(group);
    std::vector<Clock::time_point> starts(static_cast<std::size_t>(ticks));
    std::atomic<long> sent{0};
    std::atomic<bool> failed{false};
    std::string failure;

    Scheduler scheduler;
    const bool fifo = FifoPermitted();
    const int priority = fifo ? scheduler.max_priority() : 0;
    const int cpu = std::thread::hardware_concurrency() >= 3 ? 2 : -1;
    scheduler.AddTask(
        [&] {
          const long k = sent.load(std::memory_order_relaxed);
          if (k >= ticks || failed.load(std::memory_order_relaxed)) {
            return;
          }
          starts[static_cast<std::size_t>(k)] = Clock::now();
          const double t = static_cast<double>(k + 1) / 1000.0;
          for (std::size_t j = 0; j < dof; ++j) {
            cmd.q_d[j] = q0[j] + amplitude[j] * (1.0 - std::cos(w * t));
            cmd.dq_d[j] = amplitude[j] * w * std::sin(w * t);
            cmd.ddq_d[j] = amplitude[j] * w * w * std::cos(w * t);
          }
          try {
            robot.StreamJointPosition(cmds);
          } catch (const std::exception& e) {
            failure = e.what();
            failed.store(true);
            return;
          }
          sent.store(k + 1, std::memory_order_relaxed);
        },
        "stream_joint_position_" + std::to_string(getpid()), 1, priority, cpu);
    std::printf("streaming for %.1f s on %s (scheduler start takes about 2 s) ...\n", seconds,
                fifo ? "SCHED_FIFO" : "the default policy");
    scheduler.Start();
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds + 5.0);
    while (sent.load() < ticks && !failed.load() && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    scheduler.Stop();
    if (failed.load()) {
      throw std::runtime_error("streaming stopped: " + failure);
    }

    // Lateness: how far each tick started after one period from the one before.
    const long n = sent.load();
    std::vector<double> late_us;
    for (long k = 1; k < n; ++k) {
      const double gap =
          std::chrono::duration<double, std::micro>(starts[static_cast<std::size_t>(k)] -
                                                    starts[static_cast<std::size_t>(k - 1)])
              .count();
      late_us.push_back(std::max(0.0, gap - 1000.0));
    }
    std::sort(late_us.begin(), late_us.end());
    const auto at = [&](double p) {
      return late_us.empty() ? 0.0 : late_us[static_cast<std::size_t>(p * (late_us.size() - 1))];
    };
    std::printf("commands sent: %ld\n", n);
    std::printf("loop lateness: median %.1f us, p99 %.1f us, max %.1f us\n", at(0.5), at(0.99),
                at(1.0));
    std::printf("timeliness limit reached: %s\n",
                robot.reached_timeliness_failure_limit() ? "yes" : "no");

    // The arm follows at its own pace; give it a moment to settle.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    PrintJoints("final positions:", robot.states().at(group).q);
    robot.Stop();
    return n == ticks ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "stream_joint_position: %s\n", e.what());
    return 1;
  }
}
