// Devices against the simulated controller: the list read once, status,
// every shape of a parameter reply, the command encoding as the controller
// reads it, the name checks and every failure text.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "korvan/zelt/device.h"
#include "service_fixture.h"
#include "support/log_capture.h"

namespace {

using korvan::protocol::Procedure;
using korvan::sim::ControllerModel;
using korvan::sim::DeviceParam;
using korvan::sim::DeviceRecord;
using korvan::sim::Fault;
using korvan::testing::Error;
using korvan::testing::LogCapture;
using korvan::testing::ServiceSimTest;
using korvan::testing::Thrown;
using korvan::zelt::Device;
using korvan::zelt::DeviceCommandValue;
using korvan::zelt::DeviceParamValue;
using korvan::zelt::Mode;
using SimValue = korvan::sim::DeviceCommandValue;

// Adds a start with an extra device in the controller. The tests read the traffic with Sent and
// SentNumbers, which return what went out since the last Mark or the last such call.
class DeviceTest : public ServiceSimTest {
protected:
  // A connected robot whose controller also holds `device` under `name`.
  korvan::zelt::Robot& StartWith(const std::string& name, DeviceRecord device) {
    // The simulator is started before its model is changed. Mark comes last, so requests made
    // while connecting do not show up in Sent.
    StartSim();
    Update([&](ControllerModel& m) { m.link.devices[name] = device; });
    auto& robot = Connect();
    Mark();
    return robot;
  }
};

TEST_F(DeviceTest, TheListIsReadOnceAtConstruction) {
  auto& robot = Start();
  Device devices(robot);
  EXPECT_EQ(SentNumbers(), std::vector<int>{40});
  EXPECT_EQ(devices.list(), (std::vector<std::string>{"Gripper", "ParallelGripper"}));
  // The device is added after the list was read, so this object does not know it; the new Device
  // at the end reads the list again and does.
  Update([](ControllerModel& m) { m.link.devices["Vacuum"] = DeviceRecord{}; });
  EXPECT_FALSE(devices.exist("Vacuum"));
  EXPECT_FALSE(devices.exist("gripper"));
  EXPECT_TRUE(devices.exist("Gripper"));
  // The name is checked against the stored list before sending, so Enable throws and nothing goes
  // out although the controller holds Vacuum by now.
  EXPECT_EQ(Thrown([&] { devices.Enable("Vacuum"); }),
            Error("invalid_argument",
                  "[korvan::zelt::Device::Enable] The specified device [Vacuum] does not exist"));
  EXPECT_TRUE(Sent().empty());
  EXPECT_TRUE(Device(robot).exist("Vacuum"));
}

TEST_F(DeviceTest, ConstructionFailsWithoutTheList) {
  auto& robot = Start();
  Spoil(Procedure::kDeviceList, Fault::kFail);
  EXPECT_EQ(Thrown([&] { Device devices(robot); }),
            Error("runtime_error", "[korvan::zelt::Device] Failed to initialize device list"));
}

// An empty list is a valid reply and construction succeeds; afterwards the six calls below fail on
// the name check before a request is sent.
TEST_F(DeviceTest, AControllerWithoutDevices) {
  StartSim();
  Update([](ControllerModel& m) { m.link.devices.clear(); });
  Device devices(Connect());
  EXPECT_TRUE(devices.list().empty());
  Mark();
  const std::string name = "Gripper";
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"enabled", [&] { devices.enabled(name); }}, {"connected", [&] { devices.connected(name); }},
      {"params", [&] { devices.params(name); }},   {"Enable", [&] { devices.Enable(name); }},
      {"Disable", [&] { devices.Disable(name); }}, {"Command", [&] { devices.Command(name, {}); }},
  };
  for (const auto& [op, call] : calls) {
    SCOPED_TRACE(op);
    EXPECT_EQ(Thrown(call), Error("invalid_argument", std::string("[korvan::zelt::Device::") + op +
                                                          "] The specified device [Gripper] does "
                                                          "not exist"));
  }
  EXPECT_TRUE(Sent().empty());
}

TEST_F(DeviceTest, EnableAndDisableWorkInAnyModeAndShowInTheStatus) {
  auto& robot = Start();
  Device devices(robot);
  SetMode(Mode::NRT_JOINT_POSITION);
  Mark();
  EXPECT_FALSE(devices.enabled("Gripper"));
  devices.Enable("Gripper");
  EXPECT_TRUE(sim_->Model().link.devices.at("Gripper").enabled);
  EXPECT_TRUE(devices.enabled("Gripper"));
  EXPECT_TRUE(devices.connected("Gripper"));
  // The status is fetched on each call and not remembered, so a change in the model shows in the
  // next connected(). Disable still works on the disconnected device.
  Update([](ControllerModel& m) { m.link.devices.at("Gripper").connected = false; });
  EXPECT_FALSE(devices.connected("Gripper"));
  devices.Disable("Gripper");
  EXPECT_FALSE(devices.enabled("Gripper"));

  const auto sent = Sent();
  // One request for each call: enabled, Enable, enabled, connected, connected, Disable, enabled.
  // Enable and Disable share a procedure and differ in the integer, 1 or 0.
  ASSERT_EQ(sent.size(), 7u);
  EXPECT_EQ(sent[1].number, 41);
  EXPECT_EQ(sent[1].int_args, std::vector<std::int32_t>{1});
  EXPECT_EQ(sent[1].string_args, std::vector<std::string>{"Gripper"});
  EXPECT_EQ(sent[0].number, 45);
  EXPECT_EQ(sent[0].string_args, std::vector<std::string>{"Gripper"});
  EXPECT_EQ(sent[5].int_args, std::vector<std::int32_t>{0});
}

TEST_F(DeviceTest, EveryShapeOfParameterReply) {
  DeviceRecord probe;
  // Each row holds integers, floats and texts in that order. An integer wins over the others and
  // floats win over texts: count_and_floats gives 4, offsets gives its two floats and drops the
  // text. One float or text becomes a single value, several become a vector, and an empty reply
  // leaves the name out.
  probe.params = {
      {"count", {{3}, {}, {}}},
      {"count_and_floats", {{4}, {1.5f, 2.5f}, {"x"}}},
      {"gain", {{}, {0.1f}, {}}},
      {"offsets", {{}, {0.5f, -0.25f}, {"ignored"}}},
      {"label", {{}, {}, {"left"}}},
      {"modes", {{}, {}, {"fast", "slow"}}},
      {"nothing", {{}, {}, {}}},
      {"count", {{99}, {}, {}}}, // listed twice: the controller answers the first
  };
  auto& robot = StartWith("Probe", probe);
  Device devices(robot);
  using Params = std::map<std::string, DeviceParamValue>;
  // gain travels as a float, so the result is 0.1f widened to double, which differs from 0.1. 0.5
  // and -0.25 are exact in both types.
  EXPECT_EQ(devices.params("Probe"), (Params{{"count", 3},
                                             {"count_and_floats", 4},
                                             {"gain", static_cast<double>(0.1f)},
                                             {"offsets", std::vector<double>{0.5, -0.25}},
                                             {"label", std::string("left")},
                                             {"modes", std::vector<std::string>{"fast", "slow"}}}));
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 10u); // the list, the names, one request per listed name
  EXPECT_EQ(sent[1].number, 43);
  EXPECT_EQ(sent[1].string_args, std::vector<std::string>{"Probe"});
  EXPECT_EQ(sent[2].number, 44);
  EXPECT_EQ(sent[2].string_args, (std::vector<std::string>{"Probe", "count"}));

  // A value the controller cannot send is left out with a warning.
  LogCapture log;
  // The fault hits one request, here the first for count; the remaining ones are answered, so the
  // same name is first left out and then filled in.
  Spoil(Procedure::kDeviceParamValue, Fault::kFail);
  const auto params = devices.params("Probe");
  // The second listing of the name is answered (the controller looks the name up).
  EXPECT_EQ(std::get<int>(params.at("count")), 3);
  EXPECT_EQ(log.Count(spdlog::level::warn, "[korvan::zelt::Device::params] Data type of parameter "
                                           "[count] is not supported yet and will be omitted"),
            1u);

  // Two integers cannot be one value: the whole call fails.
  Update([](ControllerModel& m) {
    // Unlike floats and texts, two integers do not become a vector; the call throws and no partial
    // map is returned.
    m.link.devices.at("Probe").params.push_back({"pair", DeviceParam{{1, 2}, {}, {}}});
  });
  EXPECT_EQ(Thrown([&] { devices.params("Probe"); }),
            Error("runtime_error", "[korvan::zelt::Device::params] Failed to deliver the request"));
  Update([](ControllerModel& m) { m.link.devices.at("Probe").params.clear(); });
  EXPECT_TRUE(devices.params("Probe").empty());
}

TEST_F(DeviceTest, CommandsAreSentInKeyOrderWithTheirTypes) {
  auto& robot = Start();
  Device devices(robot);
  // Needed first, as the controller refuses commands for a device that is not enabled.
  devices.Enable("Gripper");
  Mark();
  devices.Command("Gripper", {{"b", true}, {"a", 2.5}, {"c", 7}, {"d", 0.1}, {"e", false}});
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].number, 42);
  EXPECT_EQ(sent[0].long_string_args, std::vector<std::string>{"Gripper"});
  // Keys go out sorted, whatever order the caller wrote them in, with the type appended.
  // string_args, int_args and float_args run in parallel: c at index 2 has int 7 and float 0. A
  // bool uses the integer slot, so for e = false both slots are 0 and the tag alone tells its
  // type.
  EXPECT_EQ(sent[0].string_args,
            (std::vector<std::string>{"a<double>", "b<bool>", "c<int>", "d<double>", "e<bool>"}));
  EXPECT_EQ(sent[0].int_args, (std::vector<std::int32_t>{0, 1, 7, 0, 0}));
  EXPECT_EQ(sent[0].float_args, (std::vector<float>{2.5f, 0, 0, 0.1f, 0}));
  EXPECT_TRUE(sent[0].joint_groups.empty());
  // What the controller read of it.
  const auto taken = sim_->Model().services.device_commands;
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].device, "Gripper");
  // Types come back from the tags: b is the bool true and not the integer 1. Doubles arrive as
  // floats, so d is 0.1f.
  EXPECT_EQ(taken[0].values, (std::map<std::string, SimValue>{{"a", SimValue{2.5f}},
                                                              {"b", SimValue{true}},
                                                              {"c", SimValue{7}},
                                                              {"d", SimValue{0.1f}},
                                                              {"e", SimValue{false}}}));

  // A command without values is still sent, carrying the device name alone.
  devices.Command("Gripper", {});
  sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].long_string_args, std::vector<std::string>{"Gripper"});
  EXPECT_TRUE(sent[0].string_args.empty() && sent[0].int_args.empty() &&
              sent[0].float_args.empty());
}

TEST_F(DeviceTest, FailuresOfTheControllerNameTheOperation) {
  auto& robot = Start();
  Device devices(robot);
  const struct {
    // This must be the procedure the call uses, or the call would not fail. Status requests report
    // a missing reply, the others a failed delivery.
    Procedure spoiled;
    std::function<void()> call;
    std::string text;
  } cases[] = {
      {Procedure::kDeviceStatus, [&] { devices.enabled("Gripper"); },
       "[korvan::zelt::Device::enabled] No reply from the robot"},
      {Procedure::kDeviceStatus, [&] { devices.connected("Gripper"); },
       "[korvan::zelt::Device::connected] No reply from the robot"},
      {Procedure::kDeviceParamNames, [&] { devices.params("Gripper"); },
       "[korvan::zelt::Device::params] Failed to deliver the request"},
      {Procedure::kEnableDevice, [&] { devices.Enable("Gripper"); },
       "[korvan::zelt::Device::Enable] Failed to deliver the request"},
      {Procedure::kEnableDevice, [&] { devices.Disable("Gripper"); },
       "[korvan::zelt::Device::Disable] Failed to deliver the request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Set again for each row, since a fault is used up by one request.
    Spoil(c.spoiled, Fault::kFail);
    EXPECT_EQ(Thrown(c.call), Error("runtime_error", c.text));
  }
  // The controller takes no command for a device it has not enabled.
  EXPECT_EQ(
      Thrown([&] { devices.Command("Gripper", {{"open", true}}); }),
      Error("runtime_error", "[korvan::zelt::Device::Command] Failed to deliver the request"));
  // The refused command left no trace. This relies on Gripper still being disabled: the Enable in
  // the table failed and so did not switch it on.
  EXPECT_TRUE(sim_->Model().services.device_commands.empty());
}

} // namespace
