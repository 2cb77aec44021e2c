// Runs two periodic tasks on the real-time scheduler for a while: a 1 ms
// "control" task on SCHED_FIFO and a 100 ms "monitor" task under the default
// policy that reports the control task's progress.
//
//   scheduler_periodic [duration_s]     (default 5 s)
//
// Needs the right to use SCHED_FIFO and to lock memory (root, or CAP_SYS_NICE
// and CAP_IPC_LOCK).

#include <korvan/zelt/scheduler.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  try {
    const int duration_s = argc > 1 ? std::stoi(argv[1]) : 5;
    if (duration_s < 1) {
      std::fprintf(stderr, "usage: %s [duration_s >= 1]\n", argv[0]);
      return 2;
    }

    std::printf("Creating the scheduler (takes about 2 s) ...\n");
    korvan::zelt::Scheduler scheduler;

    // Task names are also system-wide semaphore names: keep them unique.
    const std::string suffix = "_" + std::to_string(getpid());
    std::atomic<long> control_cycles{0};
    std::atomic<long> monitor_cycles{0};

    // Pin the control task to CPU 2 where there is one; CPUs 0 and 1 are not allowed.
    const int control_cpu = std::thread::hardware_concurrency() >= 3 ? 2 : -1;
    scheduler.AddTask([&] { control_cycles.fetch_add(1, std::memory_order_relaxed); },
                      "example_control" + suffix, 1, scheduler.max_priority(), control_cpu);
    scheduler.AddTask(
        [&] {
          const long n = monitor_cycles.fetch_add(1, std::memory_order_relaxed) + 1;
          if (n % 10 == 0) {
            std::printf("  monitor: %ld control cycles so far\n", control_cycles.load());
          }
        },
        "example_monitor" + suffix, 100, 0, -1);
    std::printf("Added %zu tasks: control every 1 ms (priority %d, CPU %d), monitor every 100 ms\n",
                scheduler.num_tasks(), scheduler.max_priority(), control_cpu);

    std::printf("Starting (takes about 2 s) ...\n");
    scheduler.Start();
    std::this_thread::sleep_for(std::chrono::seconds(duration_s));
    scheduler.Stop();

    std::printf("Stopped after %d s: %ld control cycles, %ld monitor cycles\n", duration_s,
                control_cycles.load(), monitor_cycles.load());
    // Both tasks must have run, the control task about a hundred times as often.
    return control_cycles > 0 && monitor_cycles > 0 ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
