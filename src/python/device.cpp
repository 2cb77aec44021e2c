#include "korvan/zelt/device.h"
#include "bindings.h"
#include "service_calls.h"

namespace korvan::zelt_py {

namespace zelt = korvan::zelt;

void bind_device(py::module_& m) {
  using zelt::Device;
  py::class_<OnRobot<Device>> cls(m, "Device");
  cls.def(py::init([](const RobotHolder& robot) { return BuildOn<Device>(robot); }))
      .def("list", Remote(&Device::list))
      .def("exist", Remote(&Device::exist))
      .def("enabled", Remote(&Device::enabled))
      .def("connected", Remote(&Device::connected))
      .def("params", Remote(&Device::params))
      .def("Enable", Remote(&Device::Enable))
      .def("Disable", Remote(&Device::Disable))
      // Each value keeps its Python type: True a bool, 1 an int, 1.5 a double.
      .def("Command", Remote(&Device::Command));
  DefClassRepr(cls, "Device");
}

} // namespace korvan::zelt_py
