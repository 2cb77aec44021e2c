/*
 * Adds the motion commands and the impedance, contact-limit, null-space and force-control methods
 * to the Python Robot class that the caller passes in. Each one is bound straight from its member
 * pointer, without the Remote wrapper of the service classes, because a Python Robot is itself the
 * native object inside its RobotHolder.
 */
#include <array>
#include <vector>

#include "bindings.h"
#include "robot_members.h"

namespace korvan::zelt_py {

namespace {

using zelt::Robot;

} // namespace

// The interpreter lock, held through every call, keeps the native rule of one
// motion caller at a time per robot.
void bind_motion_and_settings(RobotClass& cls) {
  // A member pointer carries no C++ default arguments, so a value for an argument that may be left
  // out has to be given here. pybind11 converts it to a Python object once, at registration. It
  // also wants a py::arg for each parameter as soon as one is named, which is why the required
  // "group" is listed too.
  cls.def("SendJointPosition", &Robot::SendJointPosition)
      .def("SetJointImpedance", &Robot::SetJointImpedance, py::arg("group"), py::arg("K_q"),
           py::arg("Z_q") = std::vector<double>{})
      .def("SetMaxContactTorque", &Robot::SetMaxContactTorque)
      .def("SetJointInertiaScale", &Robot::SetJointInertiaScale)
      .def("SendCartesianMotionForce", &Robot::SendCartesianMotionForce)
      .def("SetCartesianImpedance", &Robot::SetCartesianImpedance, py::arg("group"), py::arg("K_x"),
           py::arg("Z_x") = std::array<double, zelt::kCartDoF>{0.7, 0.7, 0.7, 0.7, 0.7, 0.7})
      .def("SetMaxContactWrench", &Robot::SetMaxContactWrench)
      .def("SetNullSpacePosture", &Robot::SetNullSpacePosture)
      .def("SetNullSpaceObjectives", &Robot::SetNullSpaceObjectives, py::arg("group"),
           py::arg("linear_manipulability") = 0.0, py::arg("angular_manipulability") = 0.0,
           py::arg("ref_positions_tracking") = 0.5)
      .def("SetForceControlAxis", &Robot::SetForceControlAxis, py::arg("group"),
           py::arg("enabled_axes"),
           py::arg("max_linear_vel") = std::array<double, 3>{1.0, 1.0, 1.0})
      .def("SetForceControlFrame", &Robot::SetForceControlFrame, py::arg("group"),
           py::arg("root_coord"),
           py::arg("T_in_root") = std::array<double, zelt::kPoseSize>{0, 0, 0, 1, 0, 0, 0})
      .def("SetPassiveForceControl", &Robot::SetPassiveForceControl);
}

} // namespace korvan::zelt_py
