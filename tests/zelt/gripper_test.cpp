// The gripper against the simulated controller's gripper device: limits read
// on enabling (and the rollback when they cannot be), the values pulled
// inside their ranges, Stop only on a current measurement, the fingers
// moving as commanded, the text form.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "korvan/zelt/gripper.h"
#include "service_fixture.h"
#include "support/non_finite.h"

namespace {

using korvan::protocol::Procedure;
using korvan::sim::ControllerModel;
using korvan::sim::DeviceParam;
using korvan::sim::Fault;
using korvan::testing::Error;
using korvan::testing::ServiceSimTest;
using korvan::testing::Thrown;
using korvan::testing::WaitFor;
using korvan::zelt::Gripper;
using korvan::zelt::GripperParams;
using korvan::zelt::GripperStates;
using SimValue = korvan::sim::DeviceCommandValue;
using Taken = std::map<std::string, SimValue>;

using korvan::testing::kNaN;
// Drives a Gripper against the simulated controller's device of this name. A test starts the
// simulator, enables the gripper and then checks both ends: the last device command the controller
// read, and the states and limits the Gripper reports. Mark() and Sent() from the base fixture
// show that a refused call sent nothing. Limits and states depend on order: limits exist between a
// successful Enable and Disable, and states arrive by a stream, so tests wait for them after a
// command.
const std::string kName = "ParallelGripper";

class GripperTest : public ServiceSimTest {
protected:
  // What the controller read of the last device command.
  Taken LastCommand() {
    const auto commands = sim_->Model().services.device_commands;
    // Before the first command there is no last element to read. The empty map then simply
    // compares unequal to any expected command.
    return commands.empty() ? Taken{} : commands.back().values;
  }
  bool DeviceEnabled(const std::string& name) {
    // at() throws for a device the controller does not have, so a misspelt name fails the test
    // instead of reading as disabled.
    return sim_->Model().link.devices.at(name).enabled;
  }
};

TEST_F(GripperTest, EnableReadsTheLimitsAndDisableForgetsThem) {
  auto& robot = Start();
  Gripper gripper(robot);
  EXPECT_EQ(gripper.params().name, "");
  gripper.Enable(kName);
  EXPECT_TRUE(DeviceEnabled(kName));
  const GripperParams p = gripper.params();
  EXPECT_EQ(p.name, kName);
  EXPECT_EQ(p.min_width, 0.0);
  // The controller holds the limits as floats and they are widened to double. 0.08f widens to
  // about 0.0799999982, which is not equal to the double 0.08, so the expected value takes the
  // same route.
  EXPECT_EQ(p.max_width, static_cast<double>(0.08f));
  EXPECT_EQ(p.min_vel, static_cast<double>(0.01f));
  EXPECT_EQ(p.max_vel, static_cast<double>(0.1f));
  EXPECT_EQ(p.min_force, 10.0);
  EXPECT_EQ(p.max_force, 100.0);

  Mark();
  // Both the same name and another one are refused, and the message names the gripper that is
  // enabled, not the one asked for.
  for (const std::string& again : {kName, std::string("Gripper")}) {
    EXPECT_EQ(Thrown([&] { gripper.Enable(again); }),
              Error("logic_error", "[korvan::zelt::Gripper::Enable] Gripper [ParallelGripper] is "
                                   "currently enabled and needs to be disabled before another "
                                   "gripper can be enabled"));
  }
  EXPECT_TRUE(Sent().empty());

  gripper.Disable();
  EXPECT_FALSE(DeviceEnabled(kName));
  const GripperParams empty = gripper.params();
  EXPECT_EQ(empty.name, "");
  EXPECT_EQ(empty.max_width + empty.max_force + empty.max_vel, 0.0);
  gripper.Enable(kName); // enabled again after a disable
}

TEST_F(GripperTest, NothingWorksWithoutAnEnabledGripper) {
  auto& robot = Start();
  Gripper gripper(robot);
  Mark();
  // Grasp and Move get values that no range would accept. The answer must still be that no gripper
  // is enabled, so that check has to come before the values are looked at.
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"Init", [&] { gripper.Init(); }},           {"Grasp", [&] { gripper.Grasp(kNaN); }},
      {"Move", [&] { gripper.Move(-1, -1, -1); }}, {"Stop", [&] { gripper.Stop(); }},
      {"Disable", [&] { gripper.Disable(); }},
  };
  for (const auto& [op, call] : calls) {
    SCOPED_TRACE(op);
    EXPECT_EQ(Thrown(call), Error("logic_error", std::string("[korvan::zelt::Gripper::") + op +
                                                     "] No gripper enabled"));
  }
  EXPECT_TRUE(Sent().empty());
  // An unknown name is refused by Enable itself and leaves the Gripper as it was, without a name.
  EXPECT_EQ(
      Thrown([&] { gripper.Enable("Nowhere"); }),
      Error("invalid_argument",
            "[korvan::zelt::Gripper::Enable] The specified gripper [Nowhere] does not exist"));
  EXPECT_EQ(gripper.params().name, "");
}

TEST_F(GripperTest, EnableIsRolledBackWhenTheLimitsCannotBeRead) {
  StartSim();
  // A device whose maximum velocity is an integer.
  Update([](ControllerModel& m) {
    // A copy, so the change of maxVel affects the new device and leaves the normal gripper usable
    // for the second case and the final Enable.
    auto device = m.link.devices.at(kName);
    for (auto& [key, value] : device.params) {
      if (key == "maxVel") {
        value = DeviceParam{{1}, {}, {}};
      }
    }
    m.link.devices["IntGripper"] = device;
  });
  auto& robot = Connect();
  Gripper gripper(robot);
  const struct {
    std::string name;
    // Run just before Enable. The first case needs nothing, as its device is already unsuitable;
    // the second makes the request for the parameter names fail.
    std::function<void()> spoil;
    std::string text;
  } cases[] = {
      {"IntGripper", [] {}, "[korvan::zelt::Gripper::Enable] Failed to parse gripper parameters"},
      {kName, [&] { Spoil(Procedure::kDeviceParamNames, Fault::kFail); },
       "[korvan::zelt::Gripper::Enable] Failed to fetch gripper parameters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    c.spoil();
    EXPECT_EQ(Thrown([&] { gripper.Enable(c.name); }), Error("runtime_error", c.text));
    // Not enabled here or on the controller, and no limits of zeros to pass.
    EXPECT_FALSE(DeviceEnabled(c.name));
    EXPECT_EQ(gripper.params().name, "");
    // With limits left at zero, a force of 0.0 would lie inside the range from 0 to 0 and pass.
    // The refusal shows that the Gripper really counts as not enabled.
    EXPECT_EQ(Thrown([&] { gripper.Grasp(0.0); }),
              Error("logic_error", "[korvan::zelt::Gripper::Grasp] No gripper enabled"));
  }
  // The rollback leaves the object reusable: the same Gripper enables normally afterwards.
  gripper.Enable(kName);
  EXPECT_EQ(gripper.params().max_force, 100.0);
}

TEST_F(GripperTest, ValuesAreCheckedThenPulledInsideTheirRange) {
  auto& robot = Start();
  Gripper gripper(robot);
  gripper.Enable(kName);
  const auto p = gripper.params();
  // Commands carry floats, so the expected value is computed in double and narrowed last, which
  // lets it be compared exactly.
  const auto f = [](double v) { return SimValue{static_cast<float>(v)}; };

  // The limits themselves are accepted but sent slightly inside: a force of 10 goes out as 10.0001
  // and one of 100 as 99.9999.
  gripper.Grasp(p.min_force);
  EXPECT_EQ(LastCommand(), (Taken{{"targetForce", f(p.min_force + 1e-4)}}));
  gripper.Grasp(p.max_force);
  EXPECT_EQ(LastCommand(), (Taken{{"targetForce", f(p.max_force - 1e-4)}}));
  // A width of 0.04 and a force of 20 are well inside and go out unchanged. The velocity sits on
  // its upper limit and is lowered by 1e-4, from 0.1 to 0.0999.
  gripper.Move(0.04, p.max_vel, 20);
  EXPECT_EQ(LastCommand(), (Taken{{"targetForce", f(20)},
                                  {"targetVel", f(p.max_vel - 1e-4)},
                                  {"targetWidth", f(0.04)}}));
  gripper.Init();
  EXPECT_EQ(LastCommand(), (Taken{{"isInit", SimValue{true}}}));

  const std::string grasp = "[korvan::zelt::Gripper::Grasp] Input parameter [force] is outside "
                            "the valid range";
  const std::string move = "[korvan::zelt::Gripper::Move] Input parameter [";
  // The range check has no tolerance: the nearest double below 10 is already refused. NaN must be
  // refused as well, though any ordered comparison with it is false. When width and velocity are
  // both bad, the width is reported.
  const struct {
    const char* what;
    std::function<void()> call;
    std::string text;
  } refused[] = {
      {"force below", [&] { gripper.Grasp(std::nextafter(p.min_force, 0.0)); }, grasp},
      {"force NaN", [&] { gripper.Grasp(kNaN); }, grasp},
      {"width and velocity bad", [&] { gripper.Move(1.0, 1.0, 20); },
       move + "width] is outside the valid range"},
      {"width NaN", [&] { gripper.Move(kNaN, p.max_vel, 20); },
       move + "width] is outside the valid range"},
      {"velocity", [&] { gripper.Move(0.04, p.min_vel / 2, 20); },
       move + "velocity] is outside the valid range"},
      {"force limit", [&] { gripper.Move(0.04, p.max_vel, p.max_force + 1); },
       move + "force_limit] is outside the valid range"},
  };
  Mark();
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Thrown(c.call), Error("invalid_argument", c.text));
  }
  EXPECT_TRUE(Sent().empty());
}

TEST_F(GripperTest, TheFingersFollowTheCommands) {
  auto& robot = Start();
  Gripper gripper(robot);
  gripper.Enable(kName);
  gripper.Init(); // opens fully
  // Seen first, so the test knows that Init set the fingers in motion and that the next wait does
  // not just find them already open.
  EXPECT_TRUE(WaitFor([&] { return gripper.states().is_moving; }));
  EXPECT_TRUE(WaitFor([&] {
    const auto s = gripper.states();
    return !s.is_moving && s.width == static_cast<double>(0.08f);
  }));
  gripper.Grasp(30); // closes onto the object between the fingers
  EXPECT_TRUE(WaitFor([&] {
    const auto s = gripper.states();
    // The fingers stop at 0.03, the object's width, and not at zero. The force is a measured value
    // and is compared with a small margin below the 30 asked for.
    return !s.is_moving && s.width == static_cast<double>(0.03f) && s.force > 29.9;
  }));
  // The slowest allowed velocity leaves time to call Stop between 0.03 and 0.06, before the move
  // ends by itself.
  gripper.Move(0.06, gripper.params().min_vel, 20);
  EXPECT_TRUE(WaitFor([&] { return gripper.states().width > 0.031; }));
  gripper.Stop();
  const auto taken = LastCommand();
  // Stop sends a width and a velocity and no force.
  ASSERT_EQ(taken.size(), 2u);
  // The exact width depends on when Stop ran, so it is checked by bounds: beyond the start of the
  // move and short of its target.
  const float held = std::get<float>(taken.at("targetWidth"));
  EXPECT_GT(held, 0.03f);
  EXPECT_LT(held, 0.06f);
  // The velocity is the lower limit moved inside the range, 0.01 to 0.0101.
  EXPECT_EQ(taken.at("targetVel"), SimValue{static_cast<float>(gripper.params().min_vel + 1e-4)});
  EXPECT_TRUE(WaitFor([&] { return !gripper.states().is_moving; }));
  EXPECT_LT(gripper.states().width, 0.06);
}

TEST_F(GripperTest, StopHoldsTheMeasuredWidthEvenOutsideTheLimits) {
  auto& robot = Start();
  Gripper gripper(robot);
  gripper.Enable(kName);
  // 0.5 is far above the largest width of 0.08 and is exact as a float. Waiting until the Gripper
  // reports it makes sure Stop works from this measurement.
  ASSERT_TRUE(UpdateAndWait([](ControllerModel& m) { m.gripper_width = 0.5f; },
                            [&] { return gripper.states().width == static_cast<double>(0.5f); }));
  gripper.Stop();
  // Unlike the width given to Move, the measured width is neither refused nor pulled into the
  // limits. Pulling it to 0.08 would move the fingers instead of holding them.
  EXPECT_EQ(LastCommand().at("targetWidth"), SimValue{0.5f});
}

TEST_F(GripperTest, StopIsRefusedWithoutACurrentMeasurement) {
  // No real-time states at all: a lite robot connects without them.
  StartSim("Pellan4", 0, 100);
  Gripper never_measured(Connect(true));
  never_measured.Enable(kName);
  Mark();
  const auto refused = Error("runtime_error", "[korvan::zelt::Gripper::Stop] No current gripper "
                                              "states from the robot to hold the fingers at");
  EXPECT_EQ(Thrown([&] { never_measured.Stop(); }), refused);
  EXPECT_TRUE(Sent().empty());
  // Called by hand to end the first simulator before the second one starts; gtest calls it again
  // after the test. never_measured was built on the first robot and is not used past this point.
  TearDown();

  // The link lost: the last width is stale.
  auto& robot = Start();
  Gripper gripper(robot);
  gripper.Enable(kName);
  sim_->Pause(korvan::sim::Stream::kRealtimeStates, true);
  // The pause must last until the robot counts as disconnected, because Stop is expected to refuse
  // on that ground.
  ASSERT_TRUE(WaitFor([&] { return !robot.connected(); }));
  Mark();
  EXPECT_EQ(Thrown([&] { gripper.Stop(); }), refused);
  EXPECT_TRUE(Sent().empty());
  sim_->Pause(korvan::sim::Stream::kRealtimeStates, false);
  ASSERT_TRUE(WaitFor([&] { return robot.connected(); }));
  EXPECT_NO_THROW(gripper.Stop());
}

TEST_F(GripperTest, LiteStopIsRefusedOnceTheLastSampleIsOlderThanTheBound) {
  StartSim("Pellan4");
  Gripper gripper(Connect(true));
  gripper.Enable(kName);
  // Gives the Gripper a known sample of 0.06 before the stream stops, so there is an old width
  // that Stop could wrongly use.
  ASSERT_TRUE(UpdateAndWait([](ControllerModel& m) { m.gripper_width = 0.06f; },
                            [&] { return gripper.states().width == static_cast<double>(0.06f); }));
  // The stream stops while the fingers move on: the width at hand is stale.
  sim_->Pause(korvan::sim::Stream::kRealtimeStates, true);
  const auto paused = std::chrono::steady_clock::now();
  Update([](ControllerModel& m) { m.gripper_width = 0.02f; });
  // Waits for twice the allowed age, so a sample that was still on its way when the pause began is
  // too old as well.
  ASSERT_TRUE(WaitFor([&] {
    return std::chrono::steady_clock::now() - paused > 2 * korvan::zelt::kMaxGripperSampleAge;
  }));
  Mark();
  EXPECT_EQ(Thrown([&] { gripper.Stop(); }),
            Error("runtime_error", "[korvan::zelt::Gripper::Stop] No current gripper states from "
                                   "the robot to hold the fingers at"));
  EXPECT_TRUE(Sent().empty());
  // Samples again: the fingers are held where they now are. A loaded host may
  // leave a gap longer than the bound, so a refusal is tried again.
  sim_->Pause(korvan::sim::Stream::kRealtimeStates, false);
  // The new width has to be seen before Stop is tried, or the fingers could be held at the old
  // 0.06.
  ASSERT_TRUE(WaitFor([&] { return gripper.states().width == static_cast<double>(0.02f); }));
  EXPECT_TRUE(WaitFor([&] { return Thrown([&] { gripper.Stop(); }).first == "nothing"; }));
  EXPECT_EQ(LastCommand().at("targetWidth"), SimValue{0.02f});
}

TEST_F(GripperTest, DeviceFailuresAreToldInTheGrippersWords) {
  auto& robot = Start();
  Gripper gripper(robot);
  // The failure applies to one request: the second Enable goes through without any repair in
  // between.
  Spoil(Procedure::kEnableDevice, Fault::kFail);
  EXPECT_EQ(
      Thrown([&] { gripper.Enable(kName); }),
      Error("runtime_error", "[korvan::zelt::Gripper::Enable] Failed to deliver the request"));
  gripper.Enable(kName);
  // Disabled on the controller behind the gripper's back: commands are refused.
  Update([](ControllerModel& m) { m.link.devices.at(kName).enabled = false; });
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"Init", [&] { gripper.Init(); }},
      {"Grasp", [&] { gripper.Grasp(50); }},
      {"Move", [&] { gripper.Move(0.02, 0.05, 50); }},
      {"Stop", [&] { gripper.Stop(); }},
  };
  for (const auto& [op, call] : calls) {
    SCOPED_TRACE(op);
    EXPECT_EQ(Thrown(call), Error("runtime_error", std::string("[korvan::zelt::Gripper::") + op +
                                                       "] Failed to deliver the request"));
  }
  // Disable uses the same procedure as Enable, so spoiling that one is enough to make it fail.
  Spoil(Procedure::kEnableDevice, Fault::kFail);
  EXPECT_EQ(
      Thrown([&] { gripper.Disable(); }),
      Error("runtime_error", "[korvan::zelt::Gripper::Disable] Failed to deliver the request"));
  EXPECT_EQ(gripper.params().name, kName); // still enabled here
}

// Width and force are printed with three decimals whatever the value, so 10 becomes 10.000.
TEST(GripperStatesText, FiveLinesInFixedNotation) {
  std::ostringstream os;
  os << GripperStates{0.05, 10, true};
  EXPECT_EQ(os.str(), "{\n\"width\": 0.050, \n\"force\": 10.000, \n\"is_moving\": 1\n}");
  // Clears the text but not the format settings, which is what lets the next line show what the
  // operator left behind.
  os.str("");
  os << 1.0 / 3.0; // the stream keeps the settings
  EXPECT_EQ(os.str(), "0.333");
  os.str("");
  // The flag is printed as the stream is set: 1 by default, a word once boolalpha is on. The
  // operator must not force either form.
  os << std::boolalpha << GripperStates{};
  EXPECT_EQ(os.str(), "{\n\"width\": 0.000, \n\"force\": 0.000, \n\"is_moving\": false\n}");
}

} // namespace
