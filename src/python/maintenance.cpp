/*
 * Exposes joint torque sensor calibration to Python, as a class built from a robot's shared
 * holder.
 */
#include <vector>

#include "bindings.h"
#include "korvan/zelt/maintenance.h"
#include "service_calls.h"

namespace korvan::zelt_py {

namespace zelt = korvan::zelt;

void bind_maintenance(py::module_& m) {
  using zelt::Maintenance;
  py::class_<OnRobot<Maintenance>> cls(m, "Maintenance");
  // group is required; leaving out cali_posture passes an empty vector, not a posture of zeros.
  cls.def(py::init([](const RobotHolder& robot) { return BuildOn<Maintenance>(robot); }))
      .def("CalibrateJointTorqueSensors", Remote(&Maintenance::CalibrateJointTorqueSensors),
           py::arg("group"), py::arg("cali_posture") = std::vector<double>{});
  DefClassRepr(cls, "Maintenance");
}

} // namespace korvan::zelt_py
