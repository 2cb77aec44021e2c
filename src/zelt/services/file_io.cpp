/*
 * Moves trajectory files, projects and collision meshes between the local disk and the robot's
 * controller. The public methods hand over to one Impl, which holds the client link. Uploads read
 * a local file under a size limit and send it with its CRC-32; downloads fetch the whole content
 * into memory, and those given a target folder then write it there. A name that becomes part of a
 * local path is checked before any folder is created. Failures come out as exceptions whose text
 * names the operation the caller asked for, or the list operation when the listing itself failed.
 */
#include "korvan/zelt/file_io.h"

#include <algorithm>
#include <map>
#include <spdlog/spdlog.h>
#include <stdexcept>
#include <tinyxml2.h>

#include "korvan/zelt/robot.h"
#include "protocol/procedures.h"
#include "zelt/errors.h"
#include "zelt/services/file_bytes.h"
#include "zelt/services/service_support.h"
#include "zelt/typed_value_codec.h"

namespace korvan::zelt {
namespace {

namespace fs = std::filesystem;
using protocol::Procedure;

// What one request message carries at most.
constexpr std::uintmax_t kMaxUploadBytes = 1000000;

constexpr std::string_view kFileIo = "FileIO";

// A name that becomes a file or folder name must be one plain component, so
// that nothing the controller lists can write outside the chosen folder.
void RequirePlainName(const std::string& name, const char* operation, const char* what) {
  // For example "pick.traj" passes, while "../pick.traj" is refused because of its slash, before
  // it is joined to any path.
  if (!files::IsPlainName(name)) {
    throw std::invalid_argument(
        errors::Message({kFileIo, operation}, std::string(what) + " [" + Printable(name) +
                                                  "] is not a single plain file name"));
  }
}

[[noreturn]] void ThrowCreateFailure(const fs::path& dir, const char* operation,
                                     const fs::filesystem_error& e) {
  // Rebuilds the exception with the operation and folder in its text but keeps both paths and the
  // error code, so a caller that inspects code() still sees the original cause.
  throw fs::filesystem_error(
      errors::Message({kFileIo, operation},
                      "Failed to create directory [" + dir.string() + "]: " + e.what()),
      e.path1(), e.path2(), e.code());
}

// An empty folder is the current one, as joining paths makes it: there is
// nothing to create.
void CreateDirectories(const fs::path& dir, const char* operation) {
  if (dir.empty()) {
    return;
  }
  try {
    // A folder that already exists is no error here, so a repeated download into the same place
    // goes on.
    fs::create_directories(dir);
  } catch (const fs::filesystem_error& e) {
    ThrowCreateFailure(dir, operation, e);
  }
}

// A link planted at the project's folder must not carry the files elsewhere.
// A folder that cannot be resolved was not made usable: the creation failed.
void RequireInside(const fs::path& project_dir, const std::string& save_dir,
                   const char* operation) {
  // Both paths must exist for canonical to resolve them, so this runs after CreateDirectories. An
  // empty save_dir stands for the current folder, which canonical needs spelled as ".".
  std::error_code error;
  const fs::path base = fs::canonical(save_dir.empty() ? fs::path(".") : fs::path(save_dir), error);
  // The second lookup is skipped once the first has failed: a successful call clears the error
  // code and would hide the earlier failure.
  const fs::path resolved = error ? fs::path() : fs::canonical(project_dir, error);
  if (error) {
    ThrowCreateFailure(project_dir, operation,
                       fs::filesystem_error("cannot resolve the folder", project_dir, error));
  }
  // With save_dir "out" under /work and project "pick", base is /work/out and resolved is
  // /work/out/pick, whose parent equals base. If "pick" is a link to /data/other, the parent is
  // /data and the download stops before a file is written.
  if (resolved.parent_path() != base) {
    throw std::invalid_argument(
        errors::Message({kFileIo, operation}, "Project folder [" + project_dir.string() +
                                                  "] leads outside [" + save_dir + "]"));
  }
}

void Save(const fs::path& target, const std::vector<std::uint8_t>& bytes, const char* operation) {
  // Turns the false of SaveFileBytes into an exception, so a caller that writes several files
  // stops at the first one that fails.
  if (!files::SaveFileBytes(target, bytes)) {
    throw std::runtime_error(
        errors::Message({kFileIo, operation}, "Failed to save file [" + target.string() + "]"));
  }
}

// Link name to mesh name, ordered by link name; the first mesh of a name wins.
std::map<std::string, std::string> CollisionMeshes(const std::vector<std::uint8_t>& description) {
  const char* op = "DownloadCollisionMesh";
  // The text ends at the first zero byte, as for any C string.
  const std::string text(description.begin(), description.end());
  tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  // An empty description fails here too, since tinyxml2 reports an empty document as an error.
  if (doc.Parse(text.c_str()) != tinyxml2::XML_SUCCESS) {
    throw std::runtime_error(
        errors::Message({kFileIo, op}, "Failed to parse the URDF obtained from server"));
  }
  const tinyxml2::XMLElement* robot = doc.FirstChildElement("robot");
  if (robot == nullptr) {
    throw std::runtime_error(
        errors::Message({kFileIo, op}, "Failed to find <robot> field in URDF"));
  }
  std::map<std::string, std::string> meshes;
  for (const auto* link = robot->FirstChildElement("link"); link != nullptr;
       link = link->NextSiblingElement("link")) {
    const char* name = link->Attribute("name");
    // Checked before the mesh is looked for, so one link without a name fails the whole
    // description even if that link has no mesh.
    if (name == nullptr) {
      throw std::runtime_error(errors::Message({kFileIo, op}, "Invalid link contained in URDF"));
    }
    // Each step passes a null on, so a missing element at any depth ends as a null filename. Only
    // the first collision, geometry and mesh element of a link are looked at.
    const auto* collision = link->FirstChildElement("collision");
    const auto* geometry = collision ? collision->FirstChildElement("geometry") : nullptr;
    const auto* mesh = geometry ? geometry->FirstChildElement("mesh") : nullptr;
    const char* filename = mesh ? mesh->Attribute("filename") : nullptr;
    // A link without a collision mesh, such as one described by a plain box, is no error; it just
    // gets no entry.
    if (filename == nullptr) {
      continue;
    }
    std::string mesh_name = filename;
    const std::string package = "package://";
    if (mesh_name.starts_with(package)) {
      mesh_name.erase(0, package.size());
    }
    // emplace leaves an existing key alone, which is what makes the first mesh win. Key and value
    // are copies, so the map stays valid after the document they were read from is gone.
    meshes.emplace(name, std::move(mesh_name));
  }
  return meshes;
}

} // namespace

// Holds the link and does the work for the public class. Its methods throw on failure and return
// no status, so the callers above need no checks of their own.
class FileIO::Impl {
public:
  explicit Impl(const Robot& robot) : client_(service::Link(robot, kFileIo)), robot_(&robot) {}
  virtual ~Impl() = default;

  std::vector<std::string> List(Procedure procedure, const char* list_operation) const {
    return service::ListNames(*client_, procedure, {kFileIo, list_operation});
  }

  // The path is where the file is read locally and the name is what the controller is told; the
  // two are independent. The kind only words the error messages.
  void Upload(Procedure procedure, const fs::path& path, const std::string& name,
              const char* operation, const std::string& kind) {
    const files::LoadedFile file = files::LoadFileBytes(path, kMaxUploadBytes);
    if (file.status == files::LoadStatus::kNotLoadable) {
      throw std::invalid_argument(errors::Message(
          {kFileIo, operation}, "Failed to load " + kind + " [" + path.string() + "]"));
    }
    // A file of exactly 1000000 bytes is still sent; one byte more gives "(1000001/1000000 bytes)"
    // in the message.
    if (file.status == files::LoadStatus::kTooLarge) {
      throw std::length_error(errors::Message(
          {kFileIo, operation}, "Size of the " + kind + " [" + path.string() +
                                    "] has exceeded limit (" + std::to_string(file.size) + "/" +
                                    std::to_string(kMaxUploadBytes) + " bytes)"));
    }
    // The checksum was taken from the same bytes that are sent, so it describes this content even
    // if the file on disk changes meanwhile.
    if (!IsKzoOk(client_->operations_rpc.SendFile(procedure, name, file.crc32, file.bytes))) {
      throw std::runtime_error(errors::Message(
          {kFileIo, operation}, "Failed to upload " + kind + " [" + path.string() + "]"));
    }
  }

  std::vector<std::uint8_t> Fetch(Procedure procedure, const std::string& name,
                                  const std::string& failure) const {
    std::vector<std::uint8_t> bytes;
    // The caller passes the finished failure text, because only it knows which operation and which
    // kind of file the request belongs to.
    if (!IsKzoOk(client_->operations_rpc.RequestFile(procedure, name, bytes))) {
      throw std::runtime_error(failure);
    }
    return bytes;
  }

  std::vector<std::uint8_t> FetchTrajFile(const std::string& file_name) const {
    const char* op = "DownloadTrajFile";
    // Asking for the list first lets an unknown name surface as std::invalid_argument, apart from
    // the std::runtime_error of a transfer that failed.
    if (!Listed(List(Procedure::kTrajFileList, "traj_files_list"), file_name)) {
      throw std::invalid_argument(errors::Message(
          {kFileIo, op}, "The specified trajectory file [" + file_name + "] does not exist"));
    }
    return Fetch(
        Procedure::kDownloadTrajFile, file_name,
        errors::Message({kFileIo, op}, "Failed to download trajectory file [" + file_name + "]"));
  }

  void DownloadProject(const std::string& project_name, const std::string& save_dir) const {
    const char* op = "DownloadProject";
    RequirePlainName(project_name, op, "Project name");
    if (!Listed(List(Procedure::kProjectList, "projects_list"), project_name)) {
      throw std::invalid_argument(errors::Message(
          {kFileIo, op}, "The specified project [" + project_name + "] does not exist"));
    }
    const fs::path project_dir = fs::path(save_dir) / project_name;
    // The order matters: the folder has to exist before RequireInside can resolve it, and it has
    // to pass that check before the first Save.
    CreateDirectories(project_dir, op);
    RequireInside(project_dir, save_dir, op);
    // For project "pick" this fetches pick.proj and then pick.plan. If the second one fails, the
    // first stays in the folder.
    for (const char* extension : {".proj", ".plan"}) {
      const std::string file = project_name + extension;
      const auto bytes =
          Fetch(Procedure::kDownloadProjectFile, file,
                errors::Message({kFileIo, op}, "Failed to download project file [" + file + "]"));
      Save(project_dir / file, bytes, op);
    }
    // The empty marker is written last, so a download into a new folder that stops halfway leaves
    // no marker behind.
    const fs::path marker = project_dir / ".project";
    std::error_code unknown;
    // The error_code form of exists returns false on a failed lookup instead of throwing, so that
    // case ends in the same message.
    if (!files::SaveFileBytes(marker, {}) || !fs::exists(marker, unknown)) {
      throw std::runtime_error(
          errors::Message({kFileIo, op}, "Failed to create marker file [" + marker.string() + "]"));
    }
  }

  void DownloadCollisionMesh(const std::string& save_dir) const {
    const char* op = "DownloadCollisionMesh";
    const auto description =
        Fetch(Procedure::kRobotDescriptionFile, robot_->info().serial_num + ".urdf",
              errors::Message({kFileIo, op}, "Failed to obtain URDF"));
    const auto meshes = CollisionMeshes(description);
    // All link names are checked before the folder is made or a mesh is requested, so one bad name
    // leaves the disk untouched.
    for (const auto& [link, mesh] : meshes) {
      RequirePlainName(link, op, "Link name");
    }
    CreateDirectories(save_dir, op);
    for (const auto& [link, mesh] : meshes) {
      const auto bytes =
          Fetch(Procedure::kDownloadCollisionMesh, mesh,
                errors::Message({kFileIo, op}, "Failed to download mesh file [" + mesh + "]"));
      // The file is named after the link and takes only the extension from the mesh: link "link1"
      // with mesh "arm/part.stl" is saved as "link1.stl". Folders in the mesh name never reach the
      // local path, which is why only link names are checked.
      const fs::path target = fs::path(save_dir) / (link + fs::path(mesh).extension().string());
      Save(target, bytes, op);
      spdlog::debug("[korvan::zelt::FileIO::DownloadCollisionMesh] Saved file [{}]",
                    target.string());
    }
  }

  const Robot& robot() const { return *robot_; }

private:
  // Compared byte for byte; the failure of the list names the list operation.
  static bool Listed(const std::vector<std::string>& names, const std::string& name) {
    return std::ranges::find(names, name) != names.end();
  }

  std::shared_ptr<zelt_impl::ZELTClient> client_;
  // Not owned: the Robot has to outlive this object.
  const Robot* robot_;
};

FileIO::FileIO(const Robot& robot) : impl_(std::make_unique<Impl>(robot)) {}

// Defined here, where Impl is a complete type that its owning pointer can delete.
FileIO::~FileIO() = default;

std::vector<std::string> FileIO::traj_files_list() const {
  return impl_->List(Procedure::kTrajFileList, "traj_files_list");
}

std::vector<std::string> FileIO::projects_list() const {
  return impl_->List(Procedure::kProjectList, "projects_list");
}

void FileIO::UploadTrajFile(const std::string& file_dir, const std::string& file_name) {
  impl_->Upload(Procedure::kUploadTrajFile, fs::path(file_dir) / file_name, file_name,
                "UploadTrajFile", "trajectory file");
}

std::string FileIO::DownloadTrajFile(const std::string& file_name) {
  const auto bytes = impl_->FetchTrajFile(file_name);
  // Copied byte for byte, so zero bytes inside the file stay in the string.
  return {bytes.begin(), bytes.end()};
}

void FileIO::DownloadTrajFile(const std::string& file_name, const std::string& save_dir) {
  const char* op = "DownloadTrajFile";
  RequirePlainName(file_name, op, "Trajectory file name");
  // Fetched before the folder is created, so an unknown name or a failed transfer leaves no new
  // folder.
  const auto bytes = impl_->FetchTrajFile(file_name);
  CreateDirectories(save_dir, op);
  Save(fs::path(save_dir) / file_name, bytes, op);
}

void FileIO::UploadProject(const std::string& project_dir) {
  const char* op = "UploadProject";
  // The robot is checked once, before the first file, and not again between the two.
  errors::RequireIdle(impl_->robot(), {kFileIo, op});
  // The folder's last component names the project: "/work/pick" uploads /work/pick/pick.proj and
  // /work/pick/pick.plan under their bare file names.
  const std::string name = fs::path(project_dir).filename().string();
  for (const char* extension : {".proj", ".plan"}) {
    const fs::path path = fs::path(project_dir) / (name + extension);
    impl_->Upload(Procedure::kUploadProjectFile, path, path.filename().string(), op,
                  "project file");
  }
}

void FileIO::DownloadProject(const std::string& project_name, const std::string& save_dir) {
  impl_->DownloadProject(project_name, save_dir);
}

void FileIO::DownloadCollisionMesh(const std::string& save_dir) {
  impl_->DownloadCollisionMesh(save_dir);
}

} // namespace korvan::zelt
