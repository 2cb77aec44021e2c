/*
 * Registers the file transfer and maintenance services, both built on a Robot through BuildOn and
 * called through Remote. Transfers take and return strings, and one method name serves two native
 * overloads that Python tells apart by the number of arguments.
 */
#include <string>
#include <vector>

#include "bindings.h"
#include "korvan/zelt/file_io.h"
#include "korvan/zelt/maintenance.h"
#include "service_calls.h"

namespace korvan::zelt_py {

namespace zelt = korvan::zelt;

// The two aliases pick the DownloadTrajFile overloads for Remote, which cannot deduce a type from
// an overloaded name. In Python a call with one string returns the content, while a call with two
// strings returns None.
void bind_file_io(py::module_& m) {
  using zelt::FileIO;
  using Content = std::string (FileIO::*)(const std::string&);
  using SaveInto = void (FileIO::*)(const std::string&, const std::string&);
  py::class_<OnRobot<FileIO>> cls(m, "FileIO");
  cls.def(py::init([](const RobotHolder& robot) { return BuildOn<FileIO>(robot); }))
      .def("traj_files_list", Remote(&FileIO::traj_files_list))
      .def("projects_list", Remote(&FileIO::projects_list))
      .def("UploadTrajFile", Remote(&FileIO::UploadTrajFile))
      // The content comes back as str, decoded strictly as UTF-8.
      .def("DownloadTrajFile", Remote(static_cast<Content>(&FileIO::DownloadTrajFile)))
      .def("DownloadTrajFile", Remote(static_cast<SaveInto>(&FileIO::DownloadTrajFile)))
      .def("UploadProject", Remote(&FileIO::UploadProject))
      .def("DownloadProject", Remote(&FileIO::DownloadProject))
      .def("DownloadCollisionMesh", Remote(&FileIO::DownloadCollisionMesh));
  DefClassRepr(cls, "FileIO");
}

void bind_maintenance(py::module_& m) {
  using zelt::Maintenance;
  py::class_<OnRobot<Maintenance>> cls(m, "Maintenance");
  // Leaving out cali_posture passes an empty vector to the native call, as the member pointer does
  // not carry a default of its own.
  cls.def(py::init([](const RobotHolder& robot) { return BuildOn<Maintenance>(robot); }))
      .def("CalibrateJointTorqueSensors", Remote(&Maintenance::CalibrateJointTorqueSensors),
           py::arg("group"), py::arg("cali_posture") = std::vector<double>{});
  DefClassRepr(cls, "Maintenance");
}

} // namespace korvan::zelt_py
