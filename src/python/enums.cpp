#include <map>
#include <string>

#include "bindings.h"

namespace korvan::zelt_py {

namespace zelt = korvan::zelt;

namespace {

// A new dict from a name table, keyed by enum values (also values that have
// no member), in ascending key order as the table holds them.
template <typename Enum>
void AddNameDict(py::module_& m, const char* name, const std::map<Enum, std::string>& table) {
  py::dict dict;
  for (const auto& [key, text] : table) {
    dict[py::cast(key)] = py::str(text);
  }
  m.attr(name) = dict;
}

} // namespace

void bind_joint_group(py::module_& m) {
  py::enum_<zelt::JointGroup>(m, "JointGroup")
      .value("UNKNOWN", zelt::JointGroup::UNKNOWN)
      .value("ARMS", zelt::JointGroup::ARMS)
      .value("ARM_1", zelt::JointGroup::ARM_1)
      .value("ARM_2", zelt::JointGroup::ARM_2)
      .value("FIRST", zelt::JointGroup::FIRST)
      .value("LAST", zelt::JointGroup::LAST)
      .export_values();
}

void bind_joint_group_names(py::module_& m) {
  AddNameDict(m, "kJointGroupNames", zelt::kJointGroupNames);
}

void bind_operational_status(py::module_& m) {
  using S = zelt::OperationalStatus;
  py::enum_<S>(m, "OperationalStatus")
      .value("UNKNOWN", S::UNKNOWN)
      .value("READY", S::READY)
      .value("BOOTING", S::BOOTING)
      .value("ESTOP_NOT_RELEASED", S::ESTOP_NOT_RELEASED)
      .value("NOT_ENABLED", S::NOT_ENABLED)
      .value("RELEASING_BRAKE", S::RELEASING_BRAKE)
      .value("MINOR_FAULT", S::MINOR_FAULT)
      .value("CRITICAL_FAULT", S::CRITICAL_FAULT)
      .value("IN_REDUCED_STATE", S::IN_REDUCED_STATE)
      .value("IN_RECOVERY_STATE", S::IN_RECOVERY_STATE)
      .value("IN_MANUAL_MODE", S::IN_MANUAL_MODE)
      .value("IN_AUTO_MODE", S::IN_AUTO_MODE)
      .export_values();
}

void bind_op_status_names(py::module_& m) {
  AddNameDict(m, "kOpStatusNames", zelt::kOpStatusNames);
}

void bind_coord_type(py::module_& m) {
  py::enum_<zelt::CoordType>(m, "CoordType")
      .value("WORLD", zelt::CoordType::WORLD)
      .value("TCP", zelt::CoordType::TCP)
      .export_values();
}

// Only the modes Python can use get members; a real-time mode the robot
// reports still converts, as a value without a name.
void bind_mode(py::module_& m) {
  using M = zelt::Mode;
  py::enum_<M>(m, "Mode")
      .value("UNKNOWN", M::UNKNOWN)
      .value("IDLE", M::IDLE)
      .value("NRT_JOINT_IMPEDANCE", M::NRT_JOINT_IMPEDANCE)
      .value("NRT_JOINT_POSITION", M::NRT_JOINT_POSITION)
      .value("NRT_PLAN_EXECUTION", M::NRT_PLAN_EXECUTION)
      .value("NRT_PRIMITIVE_EXECUTION", M::NRT_PRIMITIVE_EXECUTION)
      .value("NRT_CARTESIAN_MOTION_FORCE", M::NRT_CARTESIAN_MOTION_FORCE)
      .value("NRT_SUPER_PRIMITIVE", M::NRT_SUPER_PRIMITIVE)
      .export_values();
}

void bind_mode_names(py::module_& m) { AddNameDict(m, "kModeNames", zelt::kModeNames); }

} // namespace korvan::zelt_py
