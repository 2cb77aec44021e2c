/*
 * Gives Python one class per command struct. Each function registers its class on the module, adds
 * an empty constructor and one that takes values, exposes the native members as writable
 * attributes and attaches a fixed __repr__. The objects are plain data: building or editing one
 * makes no call on a robot.
 */
#include <array>
#include <vector>

#include "bindings.h"

namespace korvan::zelt_py {

namespace zelt = korvan::zelt;

namespace {
using List = std::vector<double>;
using Pose = std::array<double, zelt::kPoseSize>;
using Cart = std::array<double, zelt::kCartDoF>;
} // namespace

void bind_rt_joint_torque_cmd(py::module_& m) {
  using C = zelt::RtJointTorqueCmd;
  py::class_<C> cls(m, "RtJointTorqueCmd");
  // Only tau_d is required: RtJointTorqueCmd([1.0, 2.0]) leaves both flags true. List is a vector,
  // so the type does not fix its length.
  cls.def(py::init<>())
      .def(py::init<const List&, bool, bool>(), py::arg("tau_d"),
           py::arg("enable_gravity_comp") = true, py::arg("enable_soft_limits") = true)
      .def_readwrite("tau_d", &C::tau_d)
      .def_readwrite("enable_gravity_comp", &C::enable_gravity_comp)
      .def_readwrite("enable_soft_limits", &C::enable_soft_limits);
  DefStructRepr(cls, "RtJointTorqueCmd");
}

void bind_rt_joint_position_cmd(py::module_& m) {
  using C = zelt::RtJointPositionCmd;
  py::class_<C> cls(m, "RtJointPositionCmd");
  // The constructor takes nothing or all three lists; a call with q_d alone matches neither form
  // and raises TypeError.
  cls.def(py::init<>())
      .def(py::init<const List&, const List&, const List&>(), py::arg("q_d"), py::arg("dq_d"),
           py::arg("ddq_d"))
      .def_readwrite("q_d", &C::q_d)
      .def_readwrite("dq_d", &C::dq_d)
      .def_readwrite("ddq_d", &C::ddq_d);
  DefStructRepr(cls, "RtJointPositionCmd");
}

void bind_nrt_joint_position_cmd(py::module_& m) {
  using C = zelt::NrtJointPositionCmd;
  py::class_<C> cls(m, "NrtJointPositionCmd");
  // All four lists share one C++ type, so the py::arg names must follow the constructor's order:
  // swapped names would still compile.
  cls.def(py::init<>())
      .def(py::init<const List&, const List&, const List&, const List&>(), py::arg("q_d"),
           py::arg("dq_d"), py::arg("dq_max"), py::arg("ddq_max"))
      .def_readwrite("q_d", &C::q_d)
      .def_readwrite("dq_d", &C::dq_d)
      .def_readwrite("dq_max", &C::dq_max)
      .def_readwrite("ddq_max", &C::ddq_max);
  DefStructRepr(cls, "NrtJointPositionCmd");
}

void bind_rt_cartesian_cmd(py::module_& m) {
  using C = zelt::RtCartesianCmd;
  py::class_<C> cls(m, "RtCartesianCmd");
  // Pose and Cart are fixed-size arrays, so a sequence of another length does not convert and the
  // call raises TypeError. An argument left out becomes Cart{}, which is all zeros.
  cls.def(py::init<>())
      .def(py::init<const Pose&, const Cart&, const Cart&, const Cart&>(), py::arg("pose_d"),
           py::arg("wrench_d") = Cart{}, py::arg("twist_d") = Cart{}, py::arg("acc_d") = Cart{})
      .def_readwrite("pose_d", &C::pose_d)
      .def_readwrite("wrench_d", &C::wrench_d)
      .def_readwrite("twist_d", &C::twist_d)
      .def_readwrite("acc_d", &C::acc_d);
  DefStructRepr(cls, "RtCartesianCmd");
}

void bind_nrt_cartesian_cmd(py::module_& m) {
  using C = zelt::NrtCartesianCmd;
  py::class_<C> cls(m, "NrtCartesianCmd");
  // The four limit defaults belong to the constructor that takes a pose; the empty one keeps what
  // the native struct sets.
  cls.def(py::init<>())
      .def(py::init<const Pose&, const Cart&, const Cart&, double, double, double, double>(),
           py::arg("pose_d"), py::arg("wrench_d") = Cart{}, py::arg("twist_d") = Cart{},
           py::arg("max_linear_vel") = 0.5, py::arg("max_angular_vel") = 1.0,
           py::arg("max_linear_acc") = 2.0, py::arg("max_angular_acc") = 5.0)
      .def_readwrite("pose_d", &C::pose_d)
      .def_readwrite("wrench_d", &C::wrench_d)
      .def_readwrite("twist_d", &C::twist_d)
      .def_readwrite("max_linear_vel", &C::max_linear_vel)
      .def_readwrite("max_angular_vel", &C::max_angular_vel)
      .def_readwrite("max_linear_acc", &C::max_linear_acc)
      .def_readwrite("max_angular_acc", &C::max_angular_acc);
  DefStructRepr(cls, "NrtCartesianCmd");
}

} // namespace korvan::zelt_py
