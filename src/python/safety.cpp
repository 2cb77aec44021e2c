/*
 * Gives Python the limits record as a class with writable fields, and the Safety service as a
 * class built from a Robot and a password. BuildOn puts robot and service together in one OnRobot,
 * and each method then reaches the stored service through Remote.
 */
#include <string>

#include "bindings.h"
#include "korvan/zelt/safety.h"
#include "service_calls.h"

namespace korvan::zelt_py {

namespace zelt = korvan::zelt;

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

void bind_safety(py::module_& m) {
  using zelt::Safety;
  py::class_<OnRobot<Safety>> cls(m, "Safety");
  // BuildOn passes the dereferenced robot first and the password after it, so the native
  // constructor must take them in that order. A None robot raises TypeError before any service is
  // built.
  cls.def(py::init([](const RobotHolder& robot, const std::string& password) {
       return BuildOn<Safety>(robot, password);
     }))
      .def("default_limits", Remote(&Safety::default_limits))
      .def("current_limits", Remote(&Safety::current_limits))
      .def("safety_inputs", Remote(&Safety::safety_inputs))
      .def("SetJointPositionLimits", Remote(&Safety::SetJointPositionLimits))
      .def("SetJointVelocityNormalLimits", Remote(&Safety::SetJointVelocityNormalLimits))
      .def("SetJointVelocityReducedLimits", Remote(&Safety::SetJointVelocityReducedLimits))
      .def("SetJointOutputTorqueRegulator", Remote(&Safety::SetJointOutputTorqueRegulator),
           py::arg("limiting_factor") = 1.3, py::arg("error_threshold") = 50u);
  DefClassRepr(cls, "Safety");
}

} // namespace korvan::zelt_py
