// The state stream's hot path: storing each received sample (once a
// millisecond, on the middleware's thread) and GetRobotStates (as often as a
// user polls). Each is shown beside its floor in the same run:
// - storing beside one plain copy of the sample, the work of the take itself;
// - GetRobotStates beside the allocations its result needs (one map node and
//   ten vectors per group): "extra_allocs" is what it allocates beyond that.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "korvan_hivo_msgs/msg/AllBasicStreamDataPubSubTypes.hpp"
#include "support/alloc_counter.h"
#include "zelt_impl/hivo_data_stream.h"

namespace {

using korvan_hivo_msgs::msg::AllBasicStreamData;

// A two-arm controller's sample: groups 3 and 4, seven joints each.
AllBasicStreamData TwoArmSample() {
  AllBasicStreamData s;
  s.system_status.system_state = 3;
  s.joint_groups = {3, 4};
  korvan_hivo_msgs::msg::BasicJointData j;
  for (auto* v : {&j.link_position, &j.motor_position, &j.link_velocity, &j.motor_velocity,
                  &j.torque, &j.torque_dot, &j.torque_ext, &j.torque_interact, &j.torque_des,
                  &j.temperature, &j.link_contact_force, &j.link_contact_pos}) {
    v->assign(7, 0.25f);
  }
  s.joint_data = {j, j};
  s.cartesian_data.resize(2);
  s.cartesian_data[0].tcp_pose = {0.1f, 0.2f, 0.3f, 1, 0, 0, 0};
  s.cartesian_data[1].tcp_pose = {0.1f, 0.2f, 0.3f, 0, 1, 0, 0};
  s.server_time = {100, 200};
  return s;
}

// Fills the buffer as a take fills the receive buffer: out of line, as the
// middleware's is.
[[gnu::noinline]] void Take(AllBasicStreamData& buffer, const AllBasicStreamData& sample) {
  buffer = sample;
}

void BM_StateSampleCopyFloor(benchmark::State& state) {
  const AllBasicStreamData sample = TwoArmSample();
  AllBasicStreamData buffer;
  for (auto _ : state) {
    buffer = sample;
    benchmark::DoNotOptimize(buffer);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_StateSampleCopyFloor);

void BM_StateStreamStore(benchmark::State& state) {
  const AllBasicStreamData sample = TwoArmSample();
  korvan::zelt_impl::HIVODataStream stream;
  AllBasicStreamData received;
  Take(received, sample);
  stream.Store(received); // buffers at their working size
  const long before = bench::ThreadAllocationCount();
  for (auto _ : state) {
    Take(received, sample);
    stream.Store(received);
  }
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(bench::ThreadAllocationCount() - before),
                         benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StateStreamStore);

void BM_GetRobotStates(benchmark::State& state) {
  korvan::zelt_impl::HIVODataStream stream;
  AllBasicStreamData received = TwoArmSample();
  stream.Store(received);
  if (stream.GetRobotStates().size() != 2) {
    state.SkipWithError("the sample did not give two groups");
    return;
  }
  const long before = bench::ThreadAllocationCount();
  for (auto _ : state) {
    auto states = stream.GetRobotStates();
    benchmark::DoNotOptimize(states);
  }
  const double per_call = static_cast<double>(bench::ThreadAllocationCount() - before) /
                          static_cast<double>(state.iterations());
  state.counters["allocs"] = per_call;
  state.counters["extra_allocs"] = per_call - 2 * 11; // beyond the result itself
}
BENCHMARK(BM_GetRobotStates);

} // namespace
