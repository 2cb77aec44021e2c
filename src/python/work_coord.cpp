/*
 * Registers the WorkCoord service as a Python class built on a Robot. BuildOn refuses None and
 * keeps the robot alive beside the service, and each method goes through Remote to the native
 * object.
 */
#include "korvan/zelt/work_coord.h"
#include "bindings.h"
#include "service_calls.h"

namespace korvan::zelt_py {

namespace zelt = korvan::zelt;

void bind_work_coord(py::module_& m) {
  using zelt::WorkCoord;
  py::class_<OnRobot<WorkCoord>> cls(m, "WorkCoord");
  cls.def(py::init([](const RobotHolder& robot) { return BuildOn<WorkCoord>(robot); }))
      .def("list", Remote(&WorkCoord::list))
      .def("exist", Remote(&WorkCoord::exist))
      .def("pose", Remote(&WorkCoord::pose))
      .def("Add", Remote(&WorkCoord::Add))
      .def("Update", Remote(&WorkCoord::Update))
      .def("Remove", Remote(&WorkCoord::Remove));
  DefClassRepr(cls, "WorkCoord");
}

} // namespace korvan::zelt_py
