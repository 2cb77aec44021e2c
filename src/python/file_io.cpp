/*
 * Exposes file transfer to and from a robot as a Python class. The object is an OnRobot wrapper
 * built from the robot's shared holder, and its methods reach the native members through Remote.
 */
#include <string>

#include "bindings.h"
#include "korvan/zelt/file_io.h"
#include "service_calls.h"

namespace korvan::zelt_py {

namespace zelt = korvan::zelt;

void bind_file_io(py::module_& m) {
  using zelt::FileIO;
  using Content = std::string (FileIO::*)(const std::string&);
  using SaveInto = void (FileIO::*)(const std::string&, const std::string&);
  // DownloadTrajFile is overloaded, so its bare address is ambiguous and the casts to these two
  // aliases pick the member. Python chooses by argument count: one string returns the content, two
  // return None.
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

} // namespace korvan::zelt_py
