#include "bindings.h"
#include "korvan/zelt/gripper.h"

namespace korvan::zelt_py {

namespace zelt = korvan::zelt;

void bind_gripper_states(py::module_& m) {
  using S = zelt::GripperStates;
  py::class_<S> cls(m, "GripperStates");
  cls.def(py::init<>())
      .def_readwrite("width", &S::width)
      .def_readwrite("force", &S::force)
      .def_readwrite("is_moving", &S::is_moving);
  DefStructRepr(cls, "GripperStates");
}

} // namespace korvan::zelt_py
