// Encoding and decoding of the two heaviest wire samples, each beside a plain
// memcpy of the same number of bytes as the floor.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include <fastdds/rtps/common/SerializedPayload.hpp>

#include "korvan_hivo_msgs/msg/AllBasicStreamDataPubSubTypes.hpp"
#include "zelt_msgs/msg/RPCRequestPubSubTypes.hpp"

namespace {

using eprosima::fastdds::dds::XCDR2_DATA_REPRESENTATION;
using eprosima::fastdds::rtps::SerializedPayload_t;

// One joint group, so joint_groups, joint_data and cartesian_data hold one entry each; twelve
// joint vectors of seven make 84 values.
korvan_hivo_msgs::msg::AllBasicStreamData stateSample() {
  korvan_hivo_msgs::msg::AllBasicStreamData s;
  s.system_status.system_state = 3;
  s.joint_groups = {2};
  korvan_hivo_msgs::msg::BasicJointData j;
  for (auto* v : {&j.link_position, &j.motor_position, &j.link_velocity, &j.motor_velocity,
                  &j.torque, &j.torque_dot, &j.torque_ext, &j.torque_interact, &j.torque_des,
                  &j.temperature, &j.link_contact_force, &j.link_contact_pos}) {
    v->assign(7, 0.25f);
  }
  s.joint_data = {j};
  s.cartesian_data.resize(1);
  s.cartesian_data[0].tcp_pose = {0.1f, 0.2f, 0.3f, 1, 0, 0, 0};
  s.server_time = {100, 200};
  return s;
}

// The raw bytes are a decimal million, so the encoded size lies above 1,000,000 once the id, the
// string and the lengths are added.
zelt_msgs::msg::RPCRequest megabyteRequest() {
  zelt_msgs::msg::RPCRequest r;
  r.procedure_id = 41;
  r.string_args = {"file.traj"};
  r.raw_bytes_arg.assign(1'000'000, 0x5A);
  return r;
}

// Times serialize alone: the payload is sized once before the loop and each pass overwrites it, so
// its allocation stays out of the result.
template <class Adapter>
void encodeBench(benchmark::State& state, const typename Adapter::type& value) {
  Adapter adapter;
  SerializedPayload_t payload(adapter.calculate_serialized_size(&value, XCDR2_DATA_REPRESENTATION));
  for (auto _ : state) {
    bool ok = adapter.serialize(&value, payload, XCDR2_DATA_REPRESENTATION);
    // Keeps the result and the written bytes observable, so the compiler cannot drop the encoding.
    benchmark::DoNotOptimize(ok);
    benchmark::ClobberMemory();
  }
  // Read after the loop because serialize sets payload.length. With 500 passes over 1,200 bytes
  // this reports 600,000 bytes, which the library turns into a rate.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * payload.length);
  state.counters["bytes"] = payload.length;
}

// Encodes once outside the timed loop, then decodes those same bytes on each pass. A failed encode
// ends the benchmark, as there would be nothing to decode.
template <class Adapter>
void decodeBench(benchmark::State& state, const typename Adapter::type& value) {
  Adapter adapter;
  SerializedPayload_t payload(adapter.calculate_serialized_size(&value, XCDR2_DATA_REPRESENTATION));
  if (!adapter.serialize(&value, payload, XCDR2_DATA_REPRESENTATION)) {
    state.SkipWithError("encode failed");
    return;
  }
  typename Adapter::type target{}; // reused, as the link's receive buffer is
  for (auto _ : state) {
    bool ok = adapter.deserialize(payload, &target);
    benchmark::DoNotOptimize(ok);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * payload.length);
}

void memcpyBench(benchmark::State& state, std::size_t bytes) {
  // Both vectors are written here, so the first touch of their memory falls outside the timing.
  std::vector<char> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// Gets the size without encoding, through the same call that sizes the payload in encodeBench and
// decodeBench. There is one overload per message, as each has its own adapter.
std::size_t encodedSize(const korvan_hivo_msgs::msg::AllBasicStreamData& s) {
  korvan_hivo_msgs::msg::AllBasicStreamDataPubSubType adapter;
  return adapter.calculate_serialized_size(&s, XCDR2_DATA_REPRESENTATION);
}

std::size_t encodedSize(const zelt_msgs::msg::RPCRequest& r) {
  zelt_msgs::msg::RPCRequestPubSubType adapter;
  return adapter.calculate_serialized_size(&r, XCDR2_DATA_REPRESENTATION);
}

void BM_StateStreamEncode(benchmark::State& state) {
  // The temporary sample lives until encodeBench returns, so the reference holds for the whole
  // loop.
  encodeBench<korvan_hivo_msgs::msg::AllBasicStreamDataPubSubType>(state, stateSample());
}
void BM_StateStreamDecode(benchmark::State& state) {
  decodeBench<korvan_hivo_msgs::msg::AllBasicStreamDataPubSubType>(state, stateSample());
}
void BM_StateStreamMemcpy(benchmark::State& state) {
  memcpyBench(state, encodedSize(stateSample()));
}
void BM_Request1MBEncode(benchmark::State& state) {
  encodeBench<zelt_msgs::msg::RPCRequestPubSubType>(state, megabyteRequest());
}
void BM_Request1MBDecode(benchmark::State& state) {
  decodeBench<zelt_msgs::msg::RPCRequestPubSubType>(state, megabyteRequest());
}
void BM_Request1MBMemcpy(benchmark::State& state) {
  memcpyBench(state, encodedSize(megabyteRequest()));
}

// Benchmarks run in registration order by default, which puts each memcpy floor right after its
// encode and decode.
BENCHMARK(BM_StateStreamEncode);
BENCHMARK(BM_StateStreamDecode);
BENCHMARK(BM_StateStreamMemcpy);
BENCHMARK(BM_Request1MBEncode);
BENCHMARK(BM_Request1MBDecode);
BENCHMARK(BM_Request1MBMemcpy);

} // namespace
