// The controller's own reading of the impedance, force-control and
// null-space settings: mode, group, layout and finite values, held per group.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sim/controller_model.h"
#include "sim/setting_procedures.h"

namespace {

using korvan::protocol::Number;
using korvan::protocol::Procedure;
using korvan::sim::ControllerModel;
using korvan::sim::OperationsDispatcher;

// Dispatches setting requests on a bare model, with no simulator, threads or network. SetUp fills
// the dispatcher's table, Call builds a request and returns the reply's verdict, and the test
// changes ctrl_mode between calls to move the controller from one mode to another. Accepted calls
// collect in model_.settings, keyed first by procedure number and then by joint group, and the
// test reads them back at its end.
class SettingProceduresTest : public ::testing::Test {
protected:
  void SetUp() override { korvan::sim::RegisterSettingProcedures(operations_); }

  bool Call(Procedure p, std::vector<std::uint16_t> groups, std::vector<std::int32_t> ints,
            std::vector<float> floats, std::vector<std::string> strings = {}) {
    zelt_msgs::msg::RPCRequest request;
    request.procedure_id = Number(p);
    request.joint_groups = std::move(groups);
    request.int_args = std::move(ints);
    request.float_args = std::move(floats);
    request.string_args = std::move(strings);
    zelt_msgs::msg::RPCReply reply;
    // Dispatch returns true for refused calls as well; the refusal itself is carried by
    // reply.success.
    EXPECT_TRUE(operations_.Dispatch(Number(p), request, reply, model_));
    return reply.success;
  }

  OperationsDispatcher operations_;
  ControllerModel model_ = korvan::sim::MakeControllerModel("Pellan4-SETTINGS"); // 7 joints
};

TEST_F(SettingProceduresTest, TakenOnlyInTheirModesForAGroupTheRobotHasWithTheirLayout) {
  const std::vector<float> seven(7, 0.5f);
  // Impedance takes two values per joint, 14 for seven joints, while the inertia scale takes one.
  std::vector<float> fourteen(14, 0.5f);
  model_.ctrl_mode = 3; // RT_JOINT_IMPEDANCE
  EXPECT_TRUE(Call(Procedure::kSetJointImpedance, {2}, {}, fourteen));
  EXPECT_TRUE(Call(Procedure::kSetJointInertiaScale, {2}, {}, seven));
  EXPECT_FALSE(Call(Procedure::kSetJointImpedance, {2}, {}, seven)) << "half the layout";
  EXPECT_FALSE(Call(Procedure::kSetJointImpedance, {3}, {}, fourteen)) << "no ARM_1 here";
  EXPECT_FALSE(Call(Procedure::kSetJointImpedance, {2, 2}, {}, fourteen)) << "two groups";
  fourteen[3] = std::nanf("");
  EXPECT_FALSE(Call(Procedure::kSetJointImpedance, {2}, {}, fourteen)) << "not finite";
  EXPECT_FALSE(Call(Procedure::kSetNullSpaceObjectives, {2}, {}, {0, 0, 0.5f})) << "joint mode";
  EXPECT_FALSE(Call(Procedure::kSetPassiveForceControl, {2}, {1}, {})) << "not IDLE";

  model_.ctrl_mode = 10; // NRT_CARTESIAN_MOTION_FORCE
  // Six flags, one per Cartesian axis, come with three floats. A flag may be 0 or 1, so the 2 in
  // the next call is refused.
  EXPECT_TRUE(Call(Procedure::kSetForceControlAxis, {2}, {1, 0, 1, 0, 0, 0}, {1, 1, 1}));
  EXPECT_FALSE(Call(Procedure::kSetForceControlAxis, {2}, {2, 0, 1, 0, 0, 0}, {1, 1, 1}))
      << "a flag of 2";
  EXPECT_TRUE(Call(Procedure::kSetForceControlFrame, {2}, {}, {0, 0, 0, 1, 0, 0, 0}, {"TCP"}));
  // The pose is the one just accepted, so the frame's name alone causes the refusal.
  EXPECT_FALSE(Call(Procedure::kSetForceControlFrame, {2}, {}, {0, 0, 0, 1, 0, 0, 0}, {"BASE"}));
  // Uses a fresh vector because fourteen holds a NaN by now; this way the mode is the only reason
  // to refuse.
  EXPECT_FALSE(Call(Procedure::kSetJointImpedance, {2}, {}, std::vector<float>(14, 0.5f)));

  model_.ctrl_mode = 1; // IDLE
  EXPECT_TRUE(Call(Procedure::kSetPassiveForceControl, {2}, {1}, {}));

  // What the controller holds: the last accepted call of each setting.
  const auto& held = model_.settings;
  // Five procedures had an accepted call. The null-space objectives were only ever refused and so
  // have no entry.
  EXPECT_EQ(held.size(), 5u);
  // The later call with a NaN did not overwrite the accepted values.
  EXPECT_EQ(held.at(Number(Procedure::kSetJointImpedance)).at(2).floats,
            std::vector<float>(14, 0.5f));
  EXPECT_EQ(held.at(Number(Procedure::kSetForceControlFrame)).at(2).strings,
            std::vector<std::string>{"TCP"});
  EXPECT_EQ(held.at(Number(Procedure::kSetPassiveForceControl)).at(2).ints,
            std::vector<std::int32_t>{1});
}

} // namespace
