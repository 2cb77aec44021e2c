#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bindings.h"
#include "korvan/zelt/robot.h"
#include "robot_members.h"

namespace korvan::zelt_py {

namespace zelt = korvan::zelt;

namespace {

using zelt::JointGroup;
using zelt::Robot;

// Queries read the robot's latest states and never wait: they keep the
// interpreter lock. Everything else goes through Blocking.
template <auto Member>
auto Query() {
  return [](const Robot& robot) { return (robot.*Member)(); };
}

void bind_construction(RobotClass& cls) {
  cls.def(py::init([](const std::string& robot_sn,
                      const std::vector<std::string>& network_interface_whitelist, bool verbose,
                      bool lite) {
            // Connecting waits for the controller: other Python threads run meanwhile.
            py::gil_scoped_release unlocked;
            return MakeRobot(robot_sn, network_interface_whitelist, verbose, lite);
          }),
          py::arg("robot_sn"), py::arg("network_interface_whitelist") = std::vector<std::string>{},
          py::arg("verbose") = true, py::arg("lite") = false);
}

void bind_status(RobotClass& cls) {
  cls.def("lite", Query<&Robot::lite>())
      .def("connected", Query<&Robot::connected>())
      .def("info", Query<&Robot::info>())
      .def("mode", Query<&Robot::mode>())
      .def("states", Query<&Robot::states>())
      .def("groups", Query<&Robot::groups>())
      .def("stopped", Query<&Robot::stopped>())
      .def("all_stopped", Query<&Robot::all_stopped>())
      .def("operational", Query<&Robot::operational>())
      .def("operational_status", Query<&Robot::operational_status>())
      .def("busy", Query<&Robot::busy>())
      .def("fault", Query<&Robot::fault>())
      .def("reduced", Query<&Robot::reduced>())
      .def("recovery", Query<&Robot::recovery>())
      .def("estop_released", Query<&Robot::estop_released>())
      .def("enabling_button_pressed", Query<&Robot::enabling_button_pressed>())
      .def("reached_timeliness_failure_limit", Query<&Robot::reached_timeliness_failure_limit>())
      .def("event_log", Query<&Robot::event_log>());
}

void bind_enable_and_mode(RobotClass& cls) {
  cls.def("Enable", Waiting<&Robot::Enable>())
      .def("Brake", Waiting<&Robot::Brake>(), py::arg("engage"),
           py::arg("groups") = std::vector<JointGroup>{JointGroup::ARMS})
      .def("SwitchMode", Waiting<&Robot::SwitchMode>())
      .def("Stop", Waiting<&Robot::Stop>())
      .def("ClearFault", Waiting<&Robot::ClearFault>(), py::arg("timeout_sec") = 30u)
      .def("RunAutoRecovery", Waiting<&Robot::RunAutoRecovery>());
}

void bind_axes_and_limits(RobotClass& cls) {
  cls.def("LockExternalAxes", Waiting<&Robot::LockExternalAxes>())
      .def("SyncWithPositioner", Waiting<&Robot::SyncWithPositioner>())
      .def("SetTimelinessFailureLimit", Waiting<&Robot::SetTimelinessFailureLimit>(),
           py::arg("percentage") = 2.0);
}

void bind_outputs(RobotClass& cls) {
  cls.def("SetDigitalOutputs", Waiting<&Robot::SetDigitalOutputs>())
      .def("digital_inputs", Query<&Robot::digital_inputs>());
}

} // namespace

// Registration order is the order of the methods in help(Robot).
void bind_robot(py::module_& m) {
  RobotClass cls(m, "Robot");
  bind_construction(cls);
  bind_status(cls);
  bind_enable_and_mode(cls);
  bind_plans(cls);
  bind_axes_and_limits(cls);
  bind_breakpoints_and_primitives(cls);
  bind_motion_and_settings(cls);
  bind_outputs(cls);
  cls.def("__repr__", [](const Robot&) { return std::string("<korvanzelt.Robot>"); });
}

} // namespace korvan::zelt_py
