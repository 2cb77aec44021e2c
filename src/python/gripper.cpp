/*
 * Exposes a gripper to Python as two plain data structs and one class that acts on a robot. The
 * structs are registered before the class, so that its signatures can show them by their Python
 * names.
 */
#include "korvan/zelt/gripper.h"
#include "bindings.h"
#include "service_calls.h"

namespace korvan::zelt_py {

namespace zelt = korvan::zelt;

void bind_gripper_params(py::module_& m) {
  using P = zelt::GripperParams;
  py::class_<P> cls(m, "GripperParams");
  // There is no constructor with values: Python fills the fields one by one. Assigning to one
  // changes this object only and sends nothing to a gripper.
  cls.def(py::init<>())
      .def_readwrite("name", &P::name)
      .def_readwrite("max_width", &P::max_width)
      .def_readwrite("min_width", &P::min_width)
      .def_readwrite("max_force", &P::max_force)
      .def_readwrite("min_force", &P::min_force)
      .def_readwrite("max_vel", &P::max_vel)
      .def_readwrite("min_vel", &P::min_vel);
  DefStructRepr(cls, "GripperParams");
}

void bind_gripper_states(py::module_& m) {
  using S = zelt::GripperStates;
  py::class_<S> cls(m, "GripperStates");
  cls.def(py::init<>())
      .def_readwrite("width", &S::width)
      .def_readwrite("force", &S::force)
      .def_readwrite("is_moving", &S::is_moving);
  DefStructRepr(cls, "GripperStates");
}

void bind_gripper(py::module_& m) {
  using zelt::Gripper;
  py::class_<OnRobot<Gripper>> cls(m, "Gripper");
  // No argument names are given, so these methods take positional arguments only. Defaults in a
  // C++ declaration do not pass through a member pointer either.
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
