/*
 * Assembles the Python Robot class. bind_robot creates the class object once and passes it by
 * reference to a series of helpers, each of which adds one group of methods to it. It relies on
 * bind_module having registered the enums and data structs first, since defaults and signatures
 * here use them.
 */
#include <string>
#include <vector>

#include "bindings.h"
#include "korvan/zelt/robot.h"
#include "robot_members.h"

namespace korvan::zelt_py {

namespace zelt = korvan::zelt;

namespace {

using zelt::JointGroup;
using zelt::Robot;

void bind_construction(RobotClass& cls) {
  // Only robot_sn is required. Positional calls follow this order, so Robot(sn, [], False) turns
  // verbose off and leaves lite false.
  cls.def(py::init<const std::string&, const std::vector<std::string>&, bool, bool>(),
          py::arg("robot_sn"), py::arg("network_interface_whitelist") = std::vector<std::string>{},
          py::arg("verbose") = true, py::arg("lite") = false);
}

void bind_status(RobotClass& cls) {
  cls.def("lite", &Robot::lite)
      .def("connected", &Robot::connected)
      .def("info", &Robot::info)
      .def("mode", &Robot::mode)
      .def("states", &Robot::states)
      .def("groups", &Robot::groups)
      .def("stopped", &Robot::stopped)
      .def("all_stopped", &Robot::all_stopped)
      .def("operational", &Robot::operational)
      .def("operational_status", &Robot::operational_status)
      .def("busy", &Robot::busy)
      .def("fault", &Robot::fault)
      .def("reduced", &Robot::reduced)
      .def("recovery", &Robot::recovery)
      .def("estop_released", &Robot::estop_released)
      .def("enabling_button_pressed", &Robot::enabling_button_pressed)
      .def("reached_timeliness_failure_limit", &Robot::reached_timeliness_failure_limit)
      .def("event_log", &Robot::event_log);
}

void bind_enable_and_mode(RobotClass& cls) {
  // pybind11 converts a default to a Python object when the method is defined, not when it is
  // called. Brake's default holds a JointGroup, so bind_joint_group must run earlier or importing
  // the module fails.
  cls.def("Enable", &Robot::Enable)
      .def("Brake", &Robot::Brake, py::arg("engage"),
           py::arg("groups") = std::vector<JointGroup>{JointGroup::ARMS})
      .def("SwitchMode", &Robot::SwitchMode)
      .def("Stop", &Robot::Stop)
      .def("ClearFault", &Robot::ClearFault, py::arg("timeout_sec") = 30u)
      .def("RunAutoRecovery", &Robot::RunAutoRecovery);
}

void bind_axes_and_limits(RobotClass& cls) {
  // The default percentage has to be written here because a member pointer carries no C++ default
  // arguments; the same holds for the other defaults in this class.
  cls.def("LockExternalAxes", &Robot::LockExternalAxes)
      .def("SyncWithPositioner", &Robot::SyncWithPositioner)
      .def("SetTimelinessFailureLimit", &Robot::SetTimelinessFailureLimit,
           py::arg("percentage") = 2.0);
}

void bind_outputs(RobotClass& cls) {
  cls.def("SetDigitalOutputs", &Robot::SetDigitalOutputs)
      .def("digital_inputs", &Robot::digital_inputs);
}

} // namespace

// Registration order is the order of the methods in help(Robot).
void bind_robot(py::module_& m) {
  // The helpers add to this one class object. Creating a second class for the same native type
  // would make pybind11 raise an error at import.
  RobotClass cls(m, "Robot");
  bind_construction(cls);
  bind_status(cls);
  bind_enable_and_mode(cls);
  bind_plans(cls);
  bind_axes_and_limits(cls);
  bind_breakpoints_and_primitives(cls);
  bind_motion_and_settings(cls);
  bind_outputs(cls);
  // The text is fixed and ignores the robot, so printing a Robot makes no call on it.
  cls.def("__repr__", [](const Robot&) { return std::string("<korvanzelt.Robot>"); });
}

} // namespace korvan::zelt_py
