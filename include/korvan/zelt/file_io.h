#pragma once

#include <memory>
#include <string>
#include <vector>

#include "korvan/zelt/export.h"

namespace korvan::zelt {

class Robot;

/// Moves whole files between this machine and the controller: trajectory
/// files, projects (a ".proj" and a ".plan" file) and the collision meshes the
/// robot description names. Each file travels as one request with its CRC-32;
/// files above 1,000,000 bytes are refused before anything is sent.
///
/// Downloads are all or nothing per file: each file is written under a
/// temporary name beside its target and renamed into place once whole. A
/// name from the controller becomes a file name only when it is one plain
/// path component (not empty, ".", "..", and without "/" or NUL); any other
/// is refused with std::invalid_argument naming it, and nothing is written
/// for it.
///
/// Calls queue behind the robot's other remote calls. The Robot must outlive
/// this object.
class KORVANZELT_API FileIO {
public:
  explicit FileIO(const Robot& robot);
  virtual ~FileIO();
  FileIO(const FileIO&) = delete;
  FileIO& operator=(const FileIO&) = delete;

  /// Names of the trajectory files on the controller.
  std::vector<std::string> traj_files_list() const;
  /// Names of the projects on the controller.
  std::vector<std::string> projects_list() const;

  /// Sends the regular file `file_dir`/`file_name` under the name `file_name`.
  /// Throws std::invalid_argument when it cannot be read or is not a regular
  /// file, std::length_error when it is larger than the limit (nothing read).
  void UploadTrajFile(const std::string& file_dir, const std::string& file_name);
  /// The content of a listed trajectory file, every byte kept.
  std::string DownloadTrajFile(const std::string& file_name);
  /// Saves a listed trajectory file as `save_dir`/`file_name`, creating
  /// `save_dir` when missing.
  void DownloadTrajFile(const std::string& file_name, const std::string& save_dir);

  /// In IDLE only: sends `project_dir`/<name>.proj and `project_dir`/<name>.plan,
  /// where <name> is the last component of `project_dir`.
  void UploadProject(const std::string& project_dir);
  /// Saves a listed project as `save_dir`/<name>/<name>.proj and .plan, then the
  /// empty marker `save_dir`/<name>/.project, present only after a whole download.
  void DownloadProject(const std::string& project_name, const std::string& save_dir);

  /// Saves the collision mesh of every link of the robot description as
  /// `save_dir`/<link name><mesh extension>, in the order of the link names.
  void DownloadCollisionMesh(const std::string& save_dir);

private:
  class KORVANZELT_NO_EXPORT Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace korvan::zelt
