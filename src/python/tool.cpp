/*
 * Registers the tool parameter record and the Tool service that returns it. The service object
 * shares ownership of its Robot through OnRobot, and its methods run through Remote on the native
 * Tool.
 */
#include <array>
#include <string>

#include "bindings.h"
#include "korvan/zelt/tool.h"
#include "service_calls.h"

namespace korvan::zelt_py {

namespace zelt = korvan::zelt;

void bind_tool_params(py::module_& m) {
  using P = zelt::ToolParams;
  py::class_<P> cls(m, "ToolParams");
  // ToolParams has to be registered before a script calls Tool.params, since pybind11 can convert
  // the returned record only once its type is known.
  cls.def(py::init<>())
      .def_readwrite("mass", &P::mass)
      .def_readwrite("CoM", &P::CoM)
      .def_readwrite("inertia", &P::inertia)
      .def_readwrite("tcp_location", &P::tcp_location);
  DefStructRepr(cls, "ToolParams");
}

void bind_tool(py::module_& m) {
  using zelt::Tool;
  using zelt::ToolParams;
  py::class_<OnRobot<Tool>> cls(m, "Tool");
  // The two params overloads are chosen by argument count: params() takes no name, params("x")
  // looks one up. Their casts include const, because it is part of the member's type and selects
  // the const form of Remote.
  cls.def(py::init([](const RobotHolder& robot) { return BuildOn<Tool>(robot); }))
      .def("list", Remote(&Tool::list))
      .def("name", Remote(&Tool::name))
      .def("exist", Remote(&Tool::exist))
      .def("params", Remote(static_cast<ToolParams (Tool::*)() const>(&Tool::params)))
      .def("params",
           Remote(static_cast<ToolParams (Tool::*)(const std::string&) const>(&Tool::params)))
      .def("Add", Remote(&Tool::Add))
      .def("Switch", Remote(&Tool::Switch))
      .def("Update", Remote(&Tool::Update))
      .def("Remove", Remote(&Tool::Remove))
      .def("CalibratePayloadParams", Remote(&Tool::CalibratePayloadParams));
  DefClassRepr(cls, "Tool");
}

} // namespace korvan::zelt_py
