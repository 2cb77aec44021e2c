#pragma once

// Registration steps of the module, each adding one type (or one name table)
// to the module it is given. The module body calls them in a fixed order: a
// type must be registered before any signature that names it.

#include "py_common.h"

namespace korvan::zelt_py {

void bind_module(py::module_& m);

// Enumerations (each also exports its members into the module) and name tables.
void bind_joint_group(py::module_& m);
void bind_joint_group_names(py::module_& m);
void bind_operational_status(py::module_& m);
void bind_op_status_names(py::module_& m);
void bind_coord_type(py::module_& m);
void bind_mode(py::module_& m);
void bind_mode_names(py::module_& m);

// Information and state types.
void bind_robot_event(py::module_& m);
void bind_robot_info(py::module_& m);
void bind_robot_states(py::module_& m);
void bind_plan_info(py::module_& m);
void bind_jpos(py::module_& m);
void bind_coord(py::module_& m);
void bind_primitive_args(py::module_& m);
void bind_primitive_states(py::module_& m);

// Motion-command records.
void bind_rt_joint_torque_cmd(py::module_& m);
void bind_rt_joint_position_cmd(py::module_& m);
void bind_nrt_joint_position_cmd(py::module_& m);
void bind_rt_cartesian_cmd(py::module_& m);
void bind_nrt_cartesian_cmd(py::module_& m);

// Services registered before the robot (their signatures show the native
// robot type).
void bind_device(py::module_& m);
void bind_file_io(py::module_& m);
void bind_gripper_params(py::module_& m);
void bind_gripper_states(py::module_& m);
void bind_gripper(py::module_& m);
void bind_maintenance(py::module_& m);

// The kinematic model, then the robot.
void bind_model(py::module_& m);
void bind_robot(py::module_& m);

// Services built on a robot and their records.
void bind_safety_limits(py::module_& m);
void bind_safety(py::module_& m);
void bind_tool_params(py::module_& m);
void bind_tool(py::module_& m);
void bind_work_coord(py::module_& m);

} // namespace korvan::zelt_py
