// After its first calls, a motion command through the Robot makes no call
// into the heap on the calling thread, for every command kind: a user's
// 1 kHz loop must not allocate. The controller is reached over UDP, as one in
// another process is, so that its own reading does not run on this thread.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "korvan/zelt/robot.h"
#include "motion_fixture.h"
#include "over_udp.h"
#include "support/alloc_counter.h"

namespace {

using namespace korvan::zelt;
using korvan::testing::MotionSimTest;
using korvan::testing::WaitFor;

const bool kOverUdp = bench::DeliverOverUdp();

constexpr int kWarmUp = 20;
constexpr int kCounted = 200;
// The writer's payload pool preallocates each payload at the type's declared
// maximum, below a real command, and grows a payload the first time it hands
// it out. A steady stream alternates between two; a write that finds both
// still held (seen on a loaded machine) takes a fresh one, at most once for
// each of the others its resource limits allow (10 samples plus 1 extra).
constexpr long kPayloadsThatMayGrow = 9;
constexpr auto kPeriod = std::chrono::milliseconds(1);

// One command kind: its mode and, built once before the loop as a user's
// program would, the call that sends the same batch again and again.
struct Kind {
  const char* name;
  Mode mode;
  std::function<std::function<void(Robot&)>(std::size_t dof)> prepare;
};

std::vector<Kind> Kinds() {
  const std::array<double, kPoseSize> pose{0.4, 0.1, 0.3, 0, 1, 0, 0};
  return {
      {"StreamJointTorque", Mode::RT_JOINT_TORQUE,
       [](std::size_t dof) {
         std::map<JointGroup, RtJointTorqueCmd> cmds{
             {JointGroup::ARMS, {std::vector<double>(dof, 0.1)}}};
         return [cmds](Robot& r) { r.StreamJointTorque(cmds); };
       }},
      {"StreamJointPosition", Mode::RT_JOINT_POSITION,
       [](std::size_t dof) {
         const std::vector<double> q(dof, 0.0);
         std::map<JointGroup, RtJointPositionCmd> cmds{{JointGroup::ARMS, {q, q, q}}};
         return [cmds](Robot& r) { r.StreamJointPosition(cmds); };
       }},
      {"SendJointPosition", Mode::NRT_JOINT_POSITION,
       [](std::size_t dof) {
         const std::vector<double> q(dof, 0.0);
         const std::vector<double> limit(dof, 1.0);
         std::map<JointGroup, NrtJointPositionCmd> cmds{{JointGroup::ARMS, {q, q, limit, limit}}};
         return [cmds](Robot& r) { r.SendJointPosition(cmds); };
       }},
      {"StreamCartesianMotionForce", Mode::RT_CARTESIAN_MOTION_FORCE,
       [pose](std::size_t) {
         std::map<JointGroup, RtCartesianCmd> cmds{{JointGroup::ARMS, {pose}}};
         return [cmds](Robot& r) { r.StreamCartesianMotionForce(cmds); };
       }},
      {"SendCartesianMotionForce", Mode::NRT_CARTESIAN_MOTION_FORCE,
       [pose](std::size_t) {
         std::map<JointGroup, NrtCartesianCmd> cmds{{JointGroup::ARMS, {pose}}};
         return [cmds](Robot& r) { r.SendCartesianMotionForce(cmds); };
       }},
  };
}

class MotionHeapTest : public MotionSimTest {};

TEST_F(MotionHeapTest, SteadyCommandsMakeNoHeapCallOnTheCallingThread) {
  ASSERT_TRUE(kOverUdp);
  Robot& robot = Ready();
  long all_heap_calls = 0;
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    Switch(kind.mode);
    const auto send = kind.prepare(robot.info().DoF);
    for (int i = 0; i < kWarmUp; ++i) {
      send(robot);
      std::this_thread::sleep_for(kPeriod);
    }
    const std::uint64_t received_before = Sim().MotionCommandCount();
    long heap_calls = 0;
    for (int i = 0; i < kCounted; ++i) {
      const long before = bench::ThreadHeapCallCount();
      send(robot);
      heap_calls += bench::ThreadHeapCallCount() - before;
      std::this_thread::sleep_for(kPeriod);
    }
    // An allocation of our own shows on every call.
    EXPECT_LE(heap_calls, kPayloadsThatMayGrow);
    all_heap_calls += heap_calls;
    EXPECT_EQ(robot.motion_publish_failures(), 0U);
    // The counted calls went out: best effort over loopback may drop one.
    EXPECT_TRUE(WaitFor(
        [&] { return Sim().MotionCommandCount() >= received_before + kCounted - kCounted / 20; }));
  }
  // Every kind writes through the same writer and pool.
  EXPECT_LE(all_heap_calls, kPayloadsThatMayGrow);
}

// The count sees what the same call allocates when it refuses a batch.
TEST_F(MotionHeapTest, RefusedCommandsAreCounted) {
  ASSERT_TRUE(kOverUdp);
  Robot& robot = Ready();
  Switch(Mode::RT_JOINT_POSITION);
  const std::map<JointGroup, RtJointPositionCmd> wrong{{JointGroup::ARMS, {{0.0}, {0.0}, {0.0}}}};
  const long before = bench::ThreadHeapCallCount();
  EXPECT_THROW(robot.StreamJointPosition(wrong), std::invalid_argument);
  EXPECT_GT(bench::ThreadHeapCallCount() - before, 0);
}

} // namespace
