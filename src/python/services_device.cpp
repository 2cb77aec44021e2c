/*
 * Makes the Device and Gripper services available to Python, each constructed from a Robot alone.
 * The Python object is an OnRobot that owns the service and shares the robot, and Remote turns
 * each native member into a method on that pair.
 */
#include "bindings.h"
#include "korvan/zelt/device.h"
#include "korvan/zelt/gripper.h"
#include "service_calls.h"

namespace korvan::zelt_py {

namespace zelt = korvan::zelt;

void bind_device(py::module_& m) {
  using zelt::Device;
  py::class_<OnRobot<Device>> cls(m, "Device");
  // Remote deduces the argument and result types from the member pointer, so a plain name works
  // only for a member with a single signature. If one of these gains an overload, its line needs a
  // static_cast.
  cls.def(py::init([](const RobotHolder& robot) { return BuildOn<Device>(robot); }))
      .def("list", Remote(&Device::list))
      .def("exist", Remote(&Device::exist))
      .def("enabled", Remote(&Device::enabled))
      .def("connected", Remote(&Device::connected))
      .def("params", Remote(&Device::params))
      .def("Enable", Remote(&Device::Enable))
      .def("Disable", Remote(&Device::Disable))
      // Each value keeps its Python type: True a bool, 1 an int, 1.5 a double.
      .def("Command", Remote(&Device::Command));
  DefClassRepr(cls, "Device");
}

void bind_gripper(py::module_& m) {
  using zelt::Gripper;
  py::class_<OnRobot<Gripper>> cls(m, "Gripper");
  // A None robot arrives as an empty holder, and BuildOn raises TypeError for it before the native
  // Gripper is constructed.
  cls.def(py::init([](const RobotHolder& robot) { return BuildOn<Gripper>(robot); }))
      .def("Enable", Remote(&Gripper::Enable))
      .def("Disable", Remote(&Gripper::Disable))
      .def("Init", Remote(&Gripper::Init))
      .def("Grasp", Remote(&Gripper::Grasp))
      .def("Move", Remote(&Gripper::Move))
      .def("Stop", Remote(&Gripper::Stop))
      .def("params", Remote(&Gripper::params))
      .def("states", Remote(&Gripper::states));
  DefClassRepr(cls, "Gripper");
}

} // namespace korvan::zelt_py
