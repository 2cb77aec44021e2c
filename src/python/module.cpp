#include "bindings.h"

namespace korvan::zelt_py {

namespace zelt = korvan::zelt;

// The order is part of the interface: signatures name a type by its Python
// name only when it was registered earlier, and later exports of enum members
// overwrite earlier ones of the same name (UNKNOWN ends as Mode.UNKNOWN).
void bind_module(py::module_& m) {
  m.doc() = "Korvan Zeltware (ZELT)";

  m.attr("kCartDoF") = zelt::kCartDoF;
  m.attr("kSerialJointDoF") = zelt::kSerialJointDoF;
  m.attr("kPoseSize") = zelt::kPoseSize;
  m.attr("kIOPorts") = zelt::kIOPorts;
  m.attr("kMaxExtAxes") = zelt::kMaxExtAxes;

  bind_joint_group(m);
  bind_joint_group_names(m);
  bind_operational_status(m);
  bind_op_status_names(m);
  bind_coord_type(m);

  bind_robot_event(m);
  bind_robot_info(m);
  bind_robot_states(m);
  bind_plan_info(m);
  bind_jpos(m);
  bind_coord(m);
  bind_primitive_args(m);
  bind_primitive_states(m);

  bind_rt_joint_torque_cmd(m);
  bind_rt_joint_position_cmd(m);
  bind_nrt_joint_position_cmd(m);
  bind_rt_cartesian_cmd(m);
  bind_nrt_cartesian_cmd(m);

  bind_device(m);
  bind_file_io(m);
  bind_gripper_params(m);
  bind_gripper_states(m);
  bind_gripper(m);
  bind_maintenance(m);

  bind_mode(m);
  bind_mode_names(m);

  bind_model(m);
  bind_robot(m);

  bind_safety_limits(m);
  bind_safety(m);
  bind_tool_params(m);
  bind_tool(m);
  bind_work_coord(m);
}

} // namespace korvan::zelt_py
