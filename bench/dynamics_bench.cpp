// Our dynamics beside KDL on the same served 7-joint description. Each
// benchmark times both on the same configurations within one run and reports
// ns per call of each and KDL's time over ours ("speedup"), so the ratio holds
// on a busy machine. Ours starts from joint positions like KDL's solvers do.

#include <benchmark/benchmark.h>
#include <chrono>
#include <kdl/chaindynparam.hpp>
#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/chainjnttojacsolver.hpp>
#include <random>

#include "dynamics/algorithms.h"
#include "kdl_oracle.h"
#include "sim/robot_description.h"
#include "support/alloc_counter.h"

namespace {

using namespace korvan::dynamics;
using Clock = std::chrono::steady_clock;

// Each benchmark iteration runs all 64 configurations, so reported times are divided by iterations
// times 64.
constexpr int kConfigurations = 64;
constexpr int kDof = 7;

// Members initialise in declaration order: xml must precede multibody and chain, which are built
// from it, multibody must precede data and flange, and chain must precede the three KDL solvers.
struct Setup {
  std::string xml = korvan::sim::RobotDescriptionXml("Pellan10", kDof);
  Multibody multibody{ParseRobotDescription(xml)};
  MultibodyData data{multibody};
  int flange = multibody.FindBody("flange");
  KDL::Chain chain = testing::KdlChain(xml, "flange");
  // The same vector is passed to GravityTorques in BM_GravityTorques; change both together or the
  // two sides compute different torques.
  KDL::Vector gravity{0, 0, -9.81};
  KDL::ChainFkSolverPos_recursive kdl_fk{chain};
  KDL::ChainJntToJacSolver kdl_jacobian{chain};
  KDL::ChainDynParam kdl_dynamics{chain, gravity};
  std::vector<Eigen::VectorXd> q, dq;
  std::vector<KDL::JntArray> kq, kdq;
  // Outputs, sized once.
  Eigen::MatrixXd j{6, kDof}, m{kDof, kDof}, c_matrix{kDof, kDof};
  Eigen::VectorXd torques{kDof};
  KDL::Frame frame;
  KDL::Jacobian kj{kDof};
  KDL::JntSpaceInertiaMatrix km{kDof};
  KDL::JntArray kt{kDof};

  Setup() {
    // The fixed seed gives the same configurations on every run, so results can be compared
    // between runs.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> angle(-3, 3), speed(-2, 2);
    for (int i = 0; i < kConfigurations; ++i) {
      // NullaryExpr calls the lambda once per joint, and storing it in a VectorXd fixes the drawn
      // values.
      q.push_back(Eigen::VectorXd::NullaryExpr(kDof, [&] { return angle(rng); }));
      dq.push_back(Eigen::VectorXd::NullaryExpr(kDof, [&] { return speed(rng); }));
      kq.emplace_back(kDof);
      kdq.emplace_back(kDof);
      // KDL gets copies of the very same numbers, so both sides work on equal inputs.
      kq.back().data = q.back();
      kdq.back().data = dq.back();
    }
  }
};

// Built on the first call and then shared by all the benchmarks, which also write to its outputs
// and data, so they must not run in several threads at once.
Setup& Shared() {
  static Setup setup;
  return setup;
}

// Runs both callables over every configuration in each iteration and sums their times separately.
// The library's own time column therefore covers the two together; the counters set at the end
// give each side alone.
template <typename Ours, typename Kdl>
void Versus(benchmark::State& state, Ours ours, Kdl kdl) {
  // Fetched before the loop, so building the setup on first use stays out of the measured time.
  Setup& s = Shared();
  Clock::duration ours_time{}, kdl_time{};
  long ours_allocations = 0;
  for (auto _ : state) {
    const long before = bench::AllocationCount();
    const auto t0 = Clock::now();
    for (int i = 0; i < kConfigurations; ++i) {
      ours(s, i);
    }
    const auto t1 = Clock::now();
    // The count is taken before KDL's loop starts, so KDL's allocations are not charged to ours.
    ours_allocations += bench::AllocationCount() - before;
    for (int i = 0; i < kConfigurations; ++i) {
      kdl(s, i);
    }
    const auto t2 = Clock::now();
    ours_time += t1 - t0;
    kdl_time += t2 - t1;
  }
  // With 1000 iterations there are 64000 calls, so 12.8 ms in total comes out as 200 ns per call.
  const double calls = static_cast<double>(state.iterations()) * kConfigurations;
  const double ours_ns = std::chrono::duration<double, std::nano>(ours_time).count() / calls;
  const double kdl_ns = std::chrono::duration<double, std::nano>(kdl_time).count() / calls;
  state.counters["ours_ns"] = ours_ns;
  state.counters["kdl_ns"] = kdl_ns;
  // Above 1 ours is faster: 600 ns for KDL against 200 ns gives 3.
  state.counters["speedup"] = kdl_ns / ours_ns;
  state.counters["ours_allocs_per_call"] = static_cast<double>(ours_allocations) / calls;
}

// Leaves its results in s.data, which the later algorithm calls take, so it has to run first for
// each configuration.
void Positions(Setup& s, int i) {
  ForwardKinematics(s.multibody, s.data, s.q[static_cast<std::size_t>(i)]);
}
// Positions come first because the velocity pass works on the same s.data for the same
// configuration.
void Velocities(Setup& s, int i) {
  Positions(s, i);
  ForwardVelocity(s.multibody, s.data, s.dq[static_cast<std::size_t>(i)]);
}
const KDL::JntArray& Kq(Setup& s, int i) { return s.kq[static_cast<std::size_t>(i)]; }

void BM_ForwardKinematics(benchmark::State& state) {
  Versus(
      state,
      [](Setup& s, int i) {
        Positions(s, i);
        // The flange pose is the counterpart of KDL's frame, as the KDL chain also ends at the
        // flange.
        benchmark::DoNotOptimize(s.data.bodies[static_cast<std::size_t>(s.flange)].pose);
      },
      [](Setup& s, int i) {
        s.kdl_fk.JntToCart(Kq(s, i), s.frame);
        benchmark::DoNotOptimize(s.frame);
      });
}
BENCHMARK(BM_ForwardKinematics);

void BM_Jacobian(benchmark::State& state) {
  Versus(
      state,
      [](Setup& s, int i) {
        Positions(s, i);
        // Writes into the 6 by 7 matrix sized in Setup, so the output needs no allocation per
        // call.
        LinkJacobian(s.multibody, s.data, s.flange, s.j);
        benchmark::DoNotOptimize(s.j.data());
      },
      [](Setup& s, int i) {
        s.kdl_jacobian.JntToJac(Kq(s, i), s.kj);
        benchmark::DoNotOptimize(s.kj.data.data());
      });
}
BENCHMARK(BM_Jacobian);

void BM_MassMatrix(benchmark::State& state) {
  Versus(
      state,
      [](Setup& s, int i) {
        Positions(s, i);
        // The position pass is part of our timed work, since JntToMass also starts from bare joint
        // positions.
        MassMatrix(s.multibody, s.data, s.m);
        benchmark::DoNotOptimize(s.m.data());
      },
      [](Setup& s, int i) {
        s.kdl_dynamics.JntToMass(Kq(s, i), s.km);
        benchmark::DoNotOptimize(s.km.data.data());
      });
}
BENCHMARK(BM_MassMatrix);

void BM_GravityTorques(benchmark::State& state) {
  Versus(
      state,
      [](Setup& s, int i) {
        Positions(s, i);
        GravityTorques(s.multibody, s.data, Eigen::Vector3d(0, 0, -9.81), s.torques);
        benchmark::DoNotOptimize(s.torques.data());
      },
      [](Setup& s, int i) {
        // No gravity argument here: the solver received it when Setup constructed it.
        s.kdl_dynamics.JntToGravity(Kq(s, i), s.kt);
        benchmark::DoNotOptimize(s.kt.data.data());
      });
}
BENCHMARK(BM_GravityTorques);

void BM_CoriolisTorques(benchmark::State& state) {
  Versus(
      state,
      [](Setup& s, int i) {
        // Coriolis torques depend on joint speeds, so this needs the velocity pass and not
        // Positions alone.
        Velocities(s, i);
        CoriolisTorques(s.multibody, s.data, s.torques);
        benchmark::DoNotOptimize(s.torques.data());
      },
      [](Setup& s, int i) {
        s.kdl_dynamics.JntToCoriolis(Kq(s, i), s.kdq[static_cast<std::size_t>(i)], s.kt);
        benchmark::DoNotOptimize(s.kt.data.data());
      });
}
BENCHMARK(BM_CoriolisTorques);

// KDL has no Coriolis matrix: the floor is its Coriolis torque vector, so the
// ratio says what the whole matrix costs against one product C·dq there.
void BM_CoriolisMatrix(benchmark::State& state) {
  // Here a speedup of 0.5 means that our full 7 by 7 matrix takes twice as long as KDL's vector of
  // 7 torques, not that the same result is slower.
  Versus(
      state,
      [](Setup& s, int i) {
        Velocities(s, i);
        CoriolisMatrix(s.multibody, s.data, s.c_matrix);
        benchmark::DoNotOptimize(s.c_matrix.data());
      },
      [](Setup& s, int i) {
        s.kdl_dynamics.JntToCoriolis(Kq(s, i), s.kdq[static_cast<std::size_t>(i)], s.kt);
        benchmark::DoNotOptimize(s.kt.data.data());
      });
}
BENCHMARK(BM_CoriolisMatrix);

} // namespace
