// Wake-up jitter of a 1 ms periodic task over 10 s (by default), with the task under
// SCHED_FIFO and under the default policy, on the scheduler core set up as the
// public Scheduler sets it up (1 ms base, timer at the SCHED_FIFO maximum on
// CPU 1). Lateness is measured against the ideal 1 ms grid fitted to the
// earliest wake-up, so it includes both the timer's and the task's wake-up
// delays; the task's own statistic gives the tick-to-wake part alone.

#include "base/time.h"
#include "scheduler/kzo_scheduler.h"
#include "scheduler/posix_thread.h"

#include "measure_span.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::size_t kSamples = bench::MillisecondPeriods(std::chrono::seconds(10));

std::int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

double PercentileUs(std::vector<std::int64_t>& lateNs, double fraction) {
  const auto k = static_cast<std::size_t>(fraction * static_cast<double>(lateNs.size() - 1));
  std::nth_element(lateNs.begin(), lateNs.begin() + static_cast<std::ptrdiff_t>(k), lateNs.end());
  return static_cast<double>(lateNs[k]) / 1000.0;
}

// Offset of each wake-up from the k-th 1 ms period; the earliest one anchors the grid.
void ReportLateness(benchmark::State& state, const std::vector<std::int64_t>& wakes) {
  std::vector<std::int64_t> late(wakes.size());
  for (std::size_t k = 0; k < wakes.size(); ++k) {
    late[k] = wakes[k] - wakes[0] - static_cast<std::int64_t>(k) * 1'000'000;
  }
  const std::int64_t anchor = std::ranges::min(late);
  for (auto& v : late) {
    v -= anchor;
  }
  state.counters["max_us"] = static_cast<double>(std::ranges::max(late)) / 1000.0;
  state.counters["p99_us"] = PercentileUs(late, 0.99);
  state.counters["median_us"] = PercentileUs(late, 0.5);
  state.counters["samples"] = static_cast<double>(late.size());
}

void BM_PeriodicWakeJitter(benchmark::State& state) {
  const int priority = static_cast<int>(state.range(0));
  const bool pinned = state.range(1) != 0 && std::thread::hardware_concurrency() >= 3;
  const int cpu = pinned ? 2 : -1;
  for (auto _ : state) {
    std::vector<std::int64_t> wakes(kSamples + 1, 0); // touched now, not in the loop
    std::atomic<std::size_t> count{0};
    korvan::scheduler::KzoScheduler scheduler;
    const korvan::scheduler::KzoScheduler::Attr timer{sched_get_priority_max(SCHED_FIFO), 1};
    if (!IsKzoOk(scheduler.init(timer, 1))) {
      state.SkipWithError("the timer thread cannot run at the SCHED_FIFO maximum on CPU 1");
      return;
    }
    const auto task = scheduler.addTask(
        [&] {
          const std::size_t i = count.load(std::memory_order_relaxed);
          if (i < wakes.size()) {
            wakes[i] = NowNs();
            count.store(i + 1, std::memory_order_release);
          }
        },
        "bench_jitter_" + std::to_string(priority) + "_" + std::to_string(getpid()), 1, priority,
        cpu);
    if (!IsKzoOk(scheduler.start())) {
      state.SkipWithError("the task thread cannot start with its priority and CPU");
      return;
    }
    while (count.load(std::memory_order_acquire) < wakes.size()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    scheduler.stop();
    state.counters["tick_to_wake_avg_us"] = task->latencyStat().m_avg * 1e6;
    state.counters["tick_to_wake_max_us"] = task->latencyStat().m_max * 1e6;

    ReportLateness(state, wakes);
  }
  state.SetLabel(
      (priority == 0 ? std::string("SCHED_OTHER") : "SCHED_FIFO " + std::to_string(priority)) +
      (pinned ? ", CPU 2" : ", unpinned"));
}
// {priority, pinned to CPU 2}
BENCHMARK(BM_PeriodicWakeJitter)
    ->ArgNames({"priority", "pinned"})
    ->Args({90, 1})
    ->Args({90, 0})
    ->Args({0, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace

namespace {

// The platform's floor: a bare loop timer on a thread at the SCHED_FIFO maximum
// on CPU 1, as the scheduler's timer thread runs, without any task behind it.
void BM_LoopTimerWakeJitter(benchmark::State& state) {
  using korvan::scheduler::PosixThread;
  for (auto _ : state) {
    std::vector<std::int64_t> wakes(kSamples + 1, 0);
    bool allowed = true;
    std::thread loop([&] {
      allowed = IsKzoOk(PosixThread::setPriority(sched_get_priority_max(SCHED_FIFO))) &&
                IsKzoOk(PosixThread::setCpuAffinity(1));
      if (!allowed) {
        return;
      }
      korvan::base::LoopTimer timer;
      for (auto& wake : wakes) {
        timer.sleepInterval(1);
        wake = NowNs();
      }
    });
    loop.join();
    if (!allowed) {
      state.SkipWithError("SCHED_FIFO on CPU 1 is not permitted");
      return;
    }
    ReportLateness(state, wakes);
  }
}
BENCHMARK(BM_LoopTimerWakeJitter)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
