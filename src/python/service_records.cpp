/*
 * Registers plain records that scripts create empty, fill field by field and read back. They hold
 * no robot and make no calls to one, so they need neither OnRobot nor Remote.
 */
#include "bindings.h"
#include "korvan/zelt/gripper.h"
#include "korvan/zelt/safety.h"

namespace korvan::zelt_py {

namespace zelt = korvan::zelt;

void bind_gripper_params(py::module_& m) {
  using P = zelt::GripperParams;
  py::class_<P> cls(m, "GripperParams");
  // The class is registered without py::dynamic_attr, so a misspelled field on an instance raises
  // AttributeError instead of quietly creating a new attribute. A new native field therefore stays
  // out of reach until it gets its own line here.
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

void bind_safety_limits(py::module_& m) {
  using L = zelt::SafetyLimits;
  py::class_<L> cls(m, "SafetyLimits");
  cls.def(py::init<>())
      .def_readwrite("q_min", &L::q_min)
      .def_readwrite("q_max", &L::q_max)
      .def_readwrite("dq_max_normal", &L::dq_max_normal)
      .def_readwrite("dq_max_reduced", &L::dq_max_reduced);
  DefStructRepr(cls, "SafetyLimits");
}

} // namespace korvan::zelt_py
