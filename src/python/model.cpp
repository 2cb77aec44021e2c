// GCC takes the fixed-size vector that pybind11's Eigen caster builds and then
// assigns for uninitialised; the warning is about the library's code, not ours.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <pybind11/eigen.h>
#pragma GCC diagnostic pop
#include <pybind11/numpy.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "bindings.h"
#include "korvan/zelt/model.h"
#include "korvan/zelt/robot.h"

namespace korvan::zelt_py {

namespace zelt = korvan::zelt;

namespace {

using zelt::Model;

// Built once and shared by every call that leaves the argument out.
py::array_t<double> DefaultGravity() {
  py::array_t<double> gravity(3);
  auto values = gravity.mutable_unchecked<1>();
  values(0) = 0.0;
  values(1) = 0.0;
  values(2) = -9.81;
  return gravity;
}

} // namespace

void bind_model(py::module_& m) {
  py::class_<Model> cls(m, "Model");
  cls.def(py::init<const zelt::Robot&, const Eigen::Vector3d&>(), py::arg("robot"),
          py::arg("gravity_vector") = DefaultGravity(),
          // The model keeps a pointer to its robot: the robot lives as long as it.
          py::keep_alive<1, 2>())
      .def("link_names", &Model::link_names)
      .def("joint_names", &Model::joint_names)
      .def("Reload", &Model::Reload)
      .def("SyncURDF", &Model::SyncURDF)
      .def("SyncKinematicsYAML", &Model::SyncKinematicsYAML)
      .def("Update", &Model::Update)
      .def("J", &Model::J)
      .def("dJ", &Model::dJ)
      .def("M", &Model::M)
      .def("C", &Model::C)
      .def("g", &Model::g)
      .def("c", &Model::c)
      .def("T",
           [](Model& model, const std::string& link) -> Eigen::Matrix4d {
             return model.T(link).matrix();
           })
      .def("reachable", &Model::reachable)
      .def("configuration_score", &Model::configuration_score)
      .def("multi_contact_forces", &Model::multi_contact_forces)
      .def("multi_contact_positions", &Model::multi_contact_positions)
      .def("__repr__", [](const Model&) { return std::string("<korvanzelt.Model>"); });
}

} // namespace korvan::zelt_py
