#include <string>

#include "bindings.h"
#include "robot_members.h"

namespace korvan::zelt_py {

namespace {

using zelt::Robot;

using PlanByIndex = void (Robot::*)(unsigned int, bool, bool);
using PlanByName = void (Robot::*)(const std::string&, bool, bool);

} // namespace

void bind_plans(RobotClass& cls) {
  // The index form comes first: a str never converts to an int, so a name
  // always reaches the name form.
  cls.def("SetVelocityScale", &Robot::SetVelocityScale)
      .def("ExecutePlan", static_cast<PlanByIndex>(&Robot::ExecutePlan), py::arg("index"),
           py::arg("continue_exec") = false, py::arg("block_until_started") = true)
      .def("ExecutePlan", static_cast<PlanByName>(&Robot::ExecutePlan), py::arg("name"),
           py::arg("continue_exec") = false, py::arg("block_until_started") = true)
      .def("PausePlan", &Robot::PausePlan)
      .def("StopPlan", &Robot::StopPlan)
      .def("plan_list", &Robot::plan_list)
      .def("plan_info", &Robot::plan_info)
      // Typed values convert, wide integers refused, before the call.
      .def("SetGlobalVariables",
           [](Robot& robot,
              const OperationArg<std::map<std::string, zelt::DataValue>, kSetGlobalVariablesWhere>&
                  global_vars) { robot.SetGlobalVariables(global_vars.value); })
      .def("global_variables", &Robot::global_variables);
}

void bind_breakpoints_and_primitives(RobotClass& cls) {
  cls.def("SetBreakpointMode", &Robot::SetBreakpointMode)
      .def("StepBreakpoint", &Robot::StepBreakpoint)
      .def("ExecutePrimitive", &Robot::ExecutePrimitive, py::arg("primitive_args"),
           py::arg("block_until_started") = true)
      .def("primitive_states", &Robot::primitive_states);
}

} // namespace korvan::zelt_py
