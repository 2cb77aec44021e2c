#include <string>

#include "bindings.h"
#include "robot_members.h"

namespace korvan::zelt_py {

namespace {

using zelt::Robot;

using PlanByIndex = void (Robot::*)(unsigned int, bool, bool);
using PlanByName = void (Robot::*)(const std::string&, bool, bool);

} // namespace

// Every member here asks the controller, the reading ones included, so each
// waits without the interpreter lock.
void bind_plans(RobotClass& cls) {
  // The index form comes first: a str never converts to an int, so a name
  // always reaches the name form.
  cls.def("SetVelocityScale", Waiting<&Robot::SetVelocityScale>())
      .def("ExecutePlan", Waiting<static_cast<PlanByIndex>(&Robot::ExecutePlan)>(),
           py::arg("index"), py::arg("continue_exec") = false,
           py::arg("block_until_started") = true)
      .def("ExecutePlan", Waiting<static_cast<PlanByName>(&Robot::ExecutePlan)>(), py::arg("name"),
           py::arg("continue_exec") = false, py::arg("block_until_started") = true)
      .def("PausePlan", Waiting<&Robot::PausePlan>())
      .def("StopPlan", Waiting<&Robot::StopPlan>())
      .def("plan_list", Waiting<&Robot::plan_list>())
      .def("plan_info", Waiting<&Robot::plan_info>())
      // Typed values convert, wide integers refused, before the call.
      .def("SetGlobalVariables", Waiting<&Robot::SetGlobalVariables>())
      .def("global_variables", Waiting<&Robot::global_variables>());
}

void bind_breakpoints_and_primitives(RobotClass& cls) {
  cls.def("SetBreakpointMode", Waiting<&Robot::SetBreakpointMode>())
      .def("StepBreakpoint", Waiting<&Robot::StepBreakpoint>())
      .def("ExecutePrimitive", Waiting<&Robot::ExecutePrimitive>(), py::arg("primitive_args"),
           py::arg("block_until_started") = true)
      .def("primitive_states", Waiting<&Robot::primitive_states>());
}

} // namespace korvan::zelt_py
