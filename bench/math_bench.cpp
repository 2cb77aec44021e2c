/*
 * Times single calls of the frame, quaternion, wrapping and cubic-root math and reports heap
 * allocations per call beside the time. A benchmark prepares its inputs first and then hands one
 * call, as a lambda, to a shared runner that owns the timing loop, so the setup enters neither
 * figure. Results pass through DoNotOptimize, without which the compiler could drop the work being
 * timed.
 */
#include "base/kzo_frame.h"
#include "base/kzo_math.h"

#include <benchmark/benchmark.h>

#include <vector>

#include "support/alloc_counter.h"

namespace {

using korvan::base::KzoFrame;
namespace kb = korvan::base;

// The body is a template parameter, so it can be inlined and adds no std::function call to the
// time.
template <typename F>
void Run(benchmark::State& state, F&& body) {
  const long before = bench::AllocationCount();
  for (auto _ : state) {
    body();
  }
  // The average runs over the whole loop: one allocation in 1000 iterations shows as 0.001, not as
  // zero.
  state.counters["allocs_per_call"] = static_cast<double>(bench::AllocationCount() - before) /
                                      static_cast<double>(state.iterations());
}

Eigen::Matrix<double, 7, 1> PoseOf() {
  Eigen::Matrix<double, 7, 1> p;
  p << 0.1, -0.2, 0.3, 0.9, 0.1, -0.3, 0.2;
  // The squares of the last four entries sum to 0.95, so this scales 0.9 to about 0.923 and gives
  // them unit length.
  p.tail<4>().normalize();
  return p;
}

KzoFrame PosedFrame() {
  KzoFrame f;
  f.setPoseVec(PoseOf());
  return f;
}

void BM_FrameSetPoseVec(benchmark::State& state) {
  KzoFrame f;
  const auto p = PoseOf();
  Run(state, [&] {
    f.setPoseVec(p);
    benchmark::DoNotOptimize(f);
  });
}
BENCHMARK(BM_FrameSetPoseVec);

void BM_FrameInverse(benchmark::State& state) {
  const KzoFrame f = PosedFrame();
  Run(state, [&] { benchmark::DoNotOptimize(f.inverse()); });
}
BENCHMARK(BM_FrameInverse);

void BM_FramePointTransform(benchmark::State& state) {
  const KzoFrame f = PosedFrame();
  Eigen::Vector3d p(0.4, 0.5, -0.6);
  Run(state, [&] {
    // Makes the compiler assume p changed, so the product cannot be computed once and reused for
    // later passes.
    benchmark::DoNotOptimize(p);
    benchmark::DoNotOptimize(f * p);
  });
}
BENCHMARK(BM_FramePointTransform);

void BM_FrameGetHomo(benchmark::State& state) {
  const KzoFrame f = PosedFrame();
  Run(state, [&] { benchmark::DoNotOptimize(f.getHomo()); });
}
BENCHMARK(BM_FrameGetHomo);

void BM_FrameCompose(benchmark::State& state) {
  const KzoFrame a = PosedFrame();
  KzoFrame b;
  b.setEulerAngleZYX(0.3, -0.2, 0.1);
  Run(state, [&] { benchmark::DoNotOptimize(a * b); });
}
BENCHMARK(BM_FrameCompose);

void BM_FrameStr(benchmark::State& state) {
  const KzoFrame f = PosedFrame();
  Run(state, [&] { benchmark::DoNotOptimize(f.str()); });
}
BENCHMARK(BM_FrameStr);

void BM_SlerpQuaternion(benchmark::State& state) {
  const Eigen::Quaterniond q1(Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitX()));
  // AngleAxisd expects a unit axis, hence the normalized (1, 1, 0).
  const Eigen::Quaterniond q2(Eigen::AngleAxisd(1.2, Eigen::Vector3d(1, 1, 0).normalized()));
  Run(state, [&] { benchmark::DoNotOptimize(kb::_SlerpQuaternion(q1, q2, 0.37, true)); });
}
BENCHMARK(BM_SlerpQuaternion);

void BM_SquadFirstDerivative(benchmark::State& state) {
  const Eigen::Quaterniond q0(Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitX()));
  const Eigen::Quaterniond q1(Eigen::AngleAxisd(1.2, Eigen::Vector3d(1, 1, 0).normalized()));
  const Eigen::Quaterniond s0(Eigen::AngleAxisd(0.5, Eigen::Vector3d::UnitY()));
  const Eigen::Quaterniond s1(Eigen::AngleAxisd(1.0, Eigen::Vector3d(0, 1, 1).normalized()));
  Run(state, [&] { benchmark::DoNotOptimize(kb::_SquadFirstDerivative(q0, q1, s0, s1, 0.4)); });
}
BENCHMARK(BM_SquadFirstDerivative);

// Periods away from the interval: the cost must not grow with the distance.
void BM_Wrap(benchmark::State& state) {
  // With argument 1, v is about 7.283 and wraps back to 1. At 1000000000, neighbouring doubles lie
  // about 1e-6 apart, so the wrapped value is only that close to 1.
  double v = 1.0 + 6.283185307179586 * static_cast<double>(state.range(0));
  Run(state, [&] {
    benchmark::DoNotOptimize(v);
    benchmark::DoNotOptimize(kb::_Wrap(v, -3.141592653589793, 3.141592653589793));
  });
}
BENCHMARK(BM_Wrap)->Arg(1)->Arg(1000)->Arg(1000000000);

void BM_CubicEquationRealRoots(benchmark::State& state) {
  std::vector<double> roots;
  // Reserved before the count starts and reused by the calls, so storing up to three roots needs
  // no growth.
  roots.reserve(3);
  Run(state, [&] {
    // As the lower coefficients of a monic cubic these give (x-1)(x-2)(x-3), a case with three
    // distinct real roots.
    kb::_CubicEquationRealRoots(-6, 11, -6, roots);
    benchmark::DoNotOptimize(roots.data());
  });
}
BENCHMARK(BM_CubicEquationRealRoots);

} // namespace
