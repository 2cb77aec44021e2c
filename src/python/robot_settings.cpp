#include <array>
#include <vector>

#include "bindings.h"
#include "robot_members.h"

namespace korvan::zelt_py {

namespace {

using zelt::Robot;

} // namespace

// Motion commands are written, not answered, but they share the robot's call
// lock with everything else: the native rule is one motion caller at a time.
void bind_motion_and_settings(RobotClass& cls) {
  cls.def("SendJointPosition", Waiting<&Robot::SendJointPosition>())
      .def("SetJointImpedance", Waiting<&Robot::SetJointImpedance>(), py::arg("group"),
           py::arg("K_q"), py::arg("Z_q") = std::vector<double>{})
      .def("SetMaxContactTorque", Waiting<&Robot::SetMaxContactTorque>())
      .def("SetJointInertiaScale", Waiting<&Robot::SetJointInertiaScale>())
      .def("SendCartesianMotionForce", Waiting<&Robot::SendCartesianMotionForce>())
      .def("SetCartesianImpedance", Waiting<&Robot::SetCartesianImpedance>(), py::arg("group"),
           py::arg("K_x"),
           py::arg("Z_x") = std::array<double, zelt::kCartDoF>{0.7, 0.7, 0.7, 0.7, 0.7, 0.7})
      .def("SetMaxContactWrench", Waiting<&Robot::SetMaxContactWrench>())
      .def("SetNullSpacePosture", Waiting<&Robot::SetNullSpacePosture>())
      .def("SetNullSpaceObjectives", Waiting<&Robot::SetNullSpaceObjectives>(), py::arg("group"),
           py::arg("linear_manipulability") = 0.0, py::arg("angular_manipulability") = 0.0,
           py::arg("ref_positions_tracking") = 0.5)
      .def("SetForceControlAxis", Waiting<&Robot::SetForceControlAxis>(), py::arg("group"),
           py::arg("enabled_axes"),
           py::arg("max_linear_vel") = std::array<double, 3>{1.0, 1.0, 1.0})
      .def("SetForceControlFrame", Waiting<&Robot::SetForceControlFrame>(), py::arg("group"),
           py::arg("root_coord"),
           py::arg("T_in_root") = std::array<double, zelt::kPoseSize>{0, 0, 0, 1, 0, 0, 0})
      .def("SetPassiveForceControl", Waiting<&Robot::SetPassiveForceControl>());
}

} // namespace korvan::zelt_py
