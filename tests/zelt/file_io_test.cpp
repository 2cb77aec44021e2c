// File transfer against the simulated controller, whose file stores check
// every upload's CRC-32 themselves and serve what they hold: the layout on
// disk, the size limit, names that would leave the chosen folder, and
// transfers that fail half way.

#include "korvan/zelt/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "file_sandbox.h"
#include "korvan/zelt/robot.h"
#include "support/robot_sim.h"
#include "zelt/robot/robot_seams.h"

namespace {

namespace fs = std::filesystem;
using korvan::sim::ControllerModel;
using korvan::sim::FileFault;
using korvan::testing::BinaryContent;
using korvan::testing::Error;
using korvan::testing::RobotSimTest;
using korvan::testing::Sandbox;
using korvan::testing::Thrown;
using korvan::zelt::FileIO;
using korvan::zelt::seams::SendFile;
using Bytes = std::vector<std::uint8_t>;

// Runs FileIO against a simulated controller and judges a call by the error it throws, the
// requests the controller received, and what then lies in the sandbox or in the controller's
// stores. The fixture connects a robot, builds the FileIO on it and keeps a mark in the request
// log; Sent() returns the procedure numbers since that mark and moves it on. SameRequest lets
// Sent() fold a repeated attempt into one call by comparing number and arguments. Tests fill the
// controller's stores through Update before they call, and Thrown turns the outcome into a pair of
// type and text that can be compared.
bool SameRequest(const korvan::sim::ReceivedRequest& a, const korvan::sim::ReceivedRequest& b) {
  return a.number == b.number && a.string_args == b.string_args &&
         a.long_string_args == b.long_string_args && a.int_args == b.int_args &&
         a.float_args == b.float_args && a.raw_bytes == b.raw_bytes;
}

const std::string kFileIoLog = "[korvan::zelt::FileIO::";

// Each test gets its own simulator, robot, FileIO and folder. The mark makes request checks
// relative, so a test can ask what one call sent without knowing what went before.
class FileIOTest : public RobotSimTest {
protected:
  void SetUp() override {
    StartSim();
    Connect();
    files_ = std::make_unique<FileIO>(*robot_);
    // Taken after connecting, so requests made while the robot connects do not show up in the
    // first Sent().
    mark_ = RequestCount();
  }
  void TearDown() override {
    // The FileIO was built on *robot_, so it goes before the base class takes the robot down.
    files_.reset();
    RobotSimTest::TearDown();
  }

  // Procedure numbers of the operations requests since the last call. A
  // reply later than an attempt's time-out (a busy host) brings the next
  // attempt, the same request again: it is one call, counted once.
  std::vector<int> Sent() {
    // Only neighbours are compared. Two separate calls with equal arguments and nothing between
    // them would therefore count as one; the uploads of a ".proj" and a ".plan" stay two because
    // their names differ.
    std::vector<int> numbers;
    const korvan::sim::ReceivedRequest* last = nullptr;
    // Held in a local because last points into it from one round of the loop to the next.
    const auto requests = OperationsSince(mark_);
    for (const auto& r : requests) {
      if (last == nullptr || !SameRequest(*last, r)) {
        numbers.push_back(r.number);
      }
      last = &r;
    }
    // Moving the mark makes the call consume what it returns. Tests also call Sent() and drop the
    // result, just to skip requests they do not want to check.
    mark_ = RequestCount();
    return numbers;
  }

  std::unique_ptr<FileIO> files_;
  std::size_t mark_ = 0;
  Sandbox box_;
};

// Files at, over and far over the size limit, and things that are not regular files, go through
// the same upload call. The sent column separates a refusal on this side, with no request at all,
// from one by the controller, which shows a single 61.
TEST_F(FileIOTest, UploadsWhatTheControllerStoresAndRefusesTheRestBeforeSending) {
  // Exactly the limit of 1000000 bytes, which still passes; the next file is one byte longer and
  // is refused.
  Sandbox::Write(box_ / "traj/limit.txt", Bytes(1000000, 'x'));
  Sandbox::Write(box_ / "traj/over.txt", Bytes(1000001, 'x'));
  Sandbox::Write(box_ / "traj/empty.txt", {});
  Sandbox::Write(box_ / "traj/binary.bin", BinaryContent());
  Sandbox::Write(box_ / "traj/sub/deep.txt", BinaryContent(10));
  fs::create_directory(box_ / "traj/folder");
  ASSERT_EQ(::mkfifo((box_ / "traj/fifo").c_str(), 0600), 0);
  {
    std::ofstream(box_ / "traj/huge.bin").close();
  }
  // 3ULL << 30 is 3221225472, the size the error text must show. It does not fit in 32 signed
  // bits, so a size narrowed on the way to the message would be noticed.
  fs::resize_file(box_ / "traj/huge.bin", 3ULL << 30); // sparse
  const std::string dir = (box_ / "traj").string();
  const std::string up = kFileIoLog + "UploadTrajFile] ";
  const struct {
    std::string name;
    // A pair of "nothing" and an empty text is how Thrown reports a call that returned normally.
    std::pair<std::string, std::string> thrown;
    std::vector<int> sent;
  } cases[] = {
      {"limit.txt", Error("nothing", ""), {61}},
      {"empty.txt", Error("nothing", ""), {61}},
      {"binary.bin", Error("nothing", ""), {61}},
      {"over.txt",
       Error("length_error", up + "Size of the trajectory file [" + dir +
                                 "/over.txt] has exceeded limit (1000001/1000000 bytes)"),
       {}},
      {"huge.bin",
       Error("length_error", up + "Size of the trajectory file [" + dir +
                                 "/huge.bin] has exceeded limit (3221225472/1000000 bytes)"),
       {}},
      {"missing.txt",
       Error("invalid_argument", up + "Failed to load trajectory file [" + dir + "/missing.txt]"),
       {}},
      {"folder",
       Error("invalid_argument", up + "Failed to load trajectory file [" + dir + "/folder]"),
       {}},
      {"fifo",
       Error("invalid_argument", up + "Failed to load trajectory file [" + dir + "/fifo]"),
       {}},
      // The controller keeps plain names only.
      {"sub/deep.txt",
       Error("runtime_error", up + "Failed to upload trajectory file [" + dir + "/sub/deep.txt]"),
       {61}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder and the name are passed apart. The error texts show them joined with a slash,
    // while the controller is given the name alone.
    EXPECT_EQ(Thrown([&] { files_->UploadTrajFile(dir, c.name); }), c.thrown);
    EXPECT_EQ(Sent(), c.sent);
  }
  // Stored under the name given, not the path, with every byte.
  const auto stored = sim_->Model().link.traj_files;
  // Three rows succeed. "sub/deep.txt" reached the controller too but must not be stored there.
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored.at("limit.txt"), Bytes(1000000, 'x'));
  EXPECT_EQ(stored.at("empty.txt"), Bytes{});
  EXPECT_EQ(stored.at("binary.bin"), BinaryContent());
  // The checksum the controller checked: the empty file's is 0.
  const auto requests = sim_->Requests();
  // Searches all requests of the session, since the loop above has already moved the mark past
  // them. The upload is recognised by its file name being the sole string argument.
  const auto empty = std::find_if(requests.begin(), requests.end(), [](const auto& r) {
    return r.string_args == std::vector<std::string>{"empty.txt"};
  });
  // Must stop the test here, because the next line would otherwise dereference the end iterator.
  ASSERT_NE(empty, requests.end());
  EXPECT_EQ(empty->int_args, std::vector<std::int32_t>{0});
}

TEST_F(FileIOTest, ControllerRefusesAnUploadWhoseChecksumDoesNotFit) {
  // The controller computes the checksum itself rather than trusting the client.
  const Bytes content = BinaryContent(64);
  // Flipping the lowest bit gives a checksum that differs from the right one whatever the content
  // is. SendFile is called directly because UploadTrajFile takes no checksum from its caller.
  EXPECT_FALSE(SendFile(*robot_, 61, "bad.bin", korvan::base::Crc32(content) ^ 1, content));
  EXPECT_TRUE(SendFile(*robot_, 61, "good.bin", korvan::base::Crc32(content), content));
  const auto stored = sim_->Model().link.traj_files;
  EXPECT_EQ(stored.count("bad.bin"), 0u);
  EXPECT_EQ(stored.at("good.bin"), content);
}

// The last component of the folder path names both files: "projects/demo" sends "demo.proj" and
// then "demo.plan", each as its own request 64.
TEST_F(FileIOTest, ProjectUploadsSendBothFilesUnderTheProjectName) {
  Sandbox::Write(box_ / "projects/demo/demo.proj", BinaryContent(300));
  Sandbox::Write(box_ / "projects/demo/demo.plan", BinaryContent(700));
  Sandbox::Write(box_ / "projects/half/half.proj", BinaryContent(5));
  files_->UploadProject((box_ / "projects/demo").string());
  EXPECT_EQ(Sent(), (std::vector<int>{64, 64}));
  auto stored = sim_->Model().link.project_files;
  EXPECT_EQ(stored.at("demo.proj"), BinaryContent(300));
  EXPECT_EQ(stored.at("demo.plan"), BinaryContent(700));
  // The ".proj" already sent stays on the controller when the ".plan" is missing.
  const std::string half = (box_ / "projects/half").string();
  // The files are loaded and sent one after the other, not both loaded first. That is why the
  // missing ".plan" is found only after one request has gone out.
  EXPECT_EQ(Thrown([&] { files_->UploadProject(half); }),
            Error("invalid_argument", kFileIoLog + "UploadProject] Failed to load project file [" +
                                          half + "/half.plan]"));
  EXPECT_EQ(Sent(), (std::vector<int>{64}));
  EXPECT_EQ(sim_->Model().link.project_files.count("half.proj"), 1u);
}

TEST_F(FileIOTest, ProjectUploadOutsideIdleReadsNothing) {
  robot_->Enable();
  // Switching the mode waits for the robot to be operational, as Enable returns before the states
  // show it.
  ASSERT_TRUE(korvan::testing::WaitFor([&] { return robot_->operational(); }));
  robot_->SwitchMode(korvan::zelt::Mode::NRT_PRIMITIVE_EXECUTION);
  // The controller accepts the switch before its states show it.
  ASSERT_TRUE(korvan::testing::WaitFor(
      [&] { return robot_->mode() == korvan::zelt::Mode::NRT_PRIMITIVE_EXECUTION; }));
  // Drops the requests made by enabling and switching, so the check at the end sees just the
  // upload.
  Sent();
  // The folder does not exist: the mode is checked first.
  EXPECT_EQ(Thrown([&] { files_->UploadProject((box_ / "none").string()); }),
            Error("logic_error", kFileIoLog + "UploadProject] Robot is not in IDLE mode"));
  EXPECT_TRUE(Sent().empty());
}

TEST_F(FileIOTest, TrajectoryDownloadsKeepEveryByte) {
  Update([](ControllerModel& m) {
    m.link.traj_files["binary.traj"] = BinaryContent(4096);
    m.link.traj_files["empty.traj"] = {};
  });
  const auto bytes = BinaryContent(4096);
  EXPECT_EQ(files_->DownloadTrajFile("binary.traj"), std::string(bytes.begin(), bytes.end()));
  // The list is fetched first (60) and the file after it (62), so an unknown name can be refused
  // without asking for its content.
  EXPECT_EQ(Sent(), (std::vector<int>{60, 62}));
  // A folder that does not exist yet is made; an old file is replaced.
  const fs::path save = box_ / "a/b/save";
  Sandbox::Write(save / "binary.traj", Bytes(9000, 1));
  // Removes the folder together with the file just written, so the next download has to create
  // "a/b/save", three levels at once.
  fs::remove_all(box_ / "a/b");
  files_->DownloadTrajFile("binary.traj", save.string());
  EXPECT_EQ(Sandbox::Read(save / "binary.traj"), bytes);
  // 9000 old bytes under a new file of 4096: a download that did not replace the file whole would
  // leave a tail.
  Sandbox::Write(save / "binary.traj", Bytes(9000, 1));
  files_->DownloadTrajFile("binary.traj", save.string());
  files_->DownloadTrajFile("empty.traj", save.string());
  EXPECT_EQ(Sandbox::Read(save / "binary.traj"), bytes);
  EXPECT_EQ(box_.Tree(), (std::vector<std::string>{"a", "a/b", "a/b/save", "a/b/save/binary.traj",
                                                   "a/b/save/empty.traj"}));
  EXPECT_EQ(fs::file_size(save / "empty.traj"), 0u);
  // Names are compared exactly, and an unlisted one is not asked for.
  Sent();
  // Differs from the stored name in the case of one letter. The list request alone is sent, with
  // no 62 after it.
  EXPECT_EQ(Thrown([&] { files_->DownloadTrajFile("Binary.traj"); }),
            Error("invalid_argument", kFileIoLog +
                                          "DownloadTrajFile] The specified trajectory file "
                                          "[Binary.traj] does not exist"));
  EXPECT_EQ(Sent(), (std::vector<int>{60}));
}

// The controller is made to offer these names, so a refusal cannot be put down to a missing file.
// Each is refused before the list is even requested.
TEST_F(FileIOTest, NamesThatLeaveTheFolderAreRefusedAndNothingIsWritten) {
  const std::string outside = (box_ / "outside.traj").string();
  // The position matters: the loop below picks the name with the zero byte as hostile[4]. That
  // name needs its explicit length of 3, or it would be cut to "x".
  const std::vector<std::string> hostile = {
      outside, "a/b", ".", "..", std::string("x\0y", 3), "", "../up.traj", "dir/"};
  Update([&](ControllerModel& m) {
    for (const auto& name : hostile) {
      m.link.traj_files[name] = BinaryContent(32);
      m.link.project_files[name + ".proj"] = BinaryContent(32);
      m.link.project_files[name + ".plan"] = BinaryContent(32);
      // The entry under the bare name is what makes the project appear in the controller's list;
      // the two entries before it are its files.
      m.link.project_files[name] = {};
    }
  });
  fs::create_directories(box_ / "save/a");
  const std::string save = (box_ / "save").string();
  // Taken after the folders are made, so the comparison shows any file or folder that a refused
  // download adds, inside the save folder or beside it.
  const auto before = box_.Tree();
  for (const auto& name : hostile) {
    // Error texts show a zero byte as a backslash and a 0, so the expected text has four
    // characters where the name has three.
    const std::string shown = name == hostile[4] ? "x\\0y" : name;
    SCOPED_TRACE(shown);
    EXPECT_EQ(Thrown([&] { files_->DownloadTrajFile(name, save); }),
              Error("invalid_argument", kFileIoLog + "DownloadTrajFile] Trajectory file name [" +
                                            shown + "] is not a single plain file name"));
    EXPECT_EQ(Thrown([&] { files_->DownloadProject(name, save); }),
              Error("invalid_argument", kFileIoLog + "DownloadProject] Project name [" + shown +
                                            "] is not a single plain file name"));
    EXPECT_EQ(box_.Tree(), before);
    EXPECT_TRUE(Sent().empty());
  }
  // Into memory the name never touches the disk.
  const auto expected = BinaryContent(32);
  // Without a folder argument the content is returned as a string, and even "a/b" is accepted.
  EXPECT_EQ(files_->DownloadTrajFile("a/b"), std::string(expected.begin(), expected.end()));
}

// A reply with a wrong checksum or a wrong name has to be dropped before anything is created, the
// save folder included.
TEST_F(FileIOTest, ASpoiledTransferLeavesNoFile) {
  Update([](ControllerModel& m) {
    m.link.traj_files["t.traj"] = BinaryContent(100);
    m.link.project_files = {{"demo", {}}, {"demo.proj", BinaryContent(10)}};
  });
  const fs::path save = box_ / "save";
  for (const FileFault fault : {FileFault::kWrongCrc, FileFault::kWrongName}) {
    Update([&](ControllerModel& m) { m.link.file_fault = fault; });
    EXPECT_EQ(Thrown([&] { files_->DownloadTrajFile("t.traj", save.string()); }),
              Error("runtime_error",
                    kFileIoLog + "DownloadTrajFile] Failed to download trajectory file [t.traj]"));
    // The fault already hits the first transfer, the robot description, so the error speaks of the
    // URDF and not of a mesh.
    EXPECT_EQ(Thrown([&] { files_->DownloadCollisionMesh(save.string()); }),
              Error("runtime_error", kFileIoLog + "DownloadCollisionMesh] Failed to obtain URDF"));
    EXPECT_FALSE(fs::exists(save));
  }
  // A project whose ".plan" is missing keeps its ".proj" and gets no marker.
  Update([](ControllerModel& m) { m.link.file_fault = FileFault::kNone; });
  // The project is listed but has no "demo.plan" entry. Its ".proj" is already on disk when the
  // second request fails, and since the marker ".project" is written last, its absence tells an
  // incomplete folder from a finished one.
  EXPECT_EQ(Thrown([&] { files_->DownloadProject("demo", save.string()); }),
            Error("runtime_error",
                  kFileIoLog + "DownloadProject] Failed to download project file [demo.plan]"));
  EXPECT_EQ(box_.Tree(), (std::vector<std::string>{"save", "save/demo", "save/demo/demo.proj"}));
}

TEST_F(FileIOTest, ProjectDownloadLaysOutTheProjectFolder) {
  Update([](ControllerModel& m) {
    m.link.project_files = {
        {"demo", {}}, {"demo.proj", BinaryContent(10)}, {"demo.plan", BinaryContent(2000)}};
  });
  const fs::path out = box_ / "out";
  // The three old bytes tell a marker that is truncated from one that is merely left alone when it
  // exists.
  Sandbox::Write(out / "demo/.project", BinaryContent(3)); // an old marker is emptied
  files_->DownloadProject("demo", out.string());
  // One list request (63), then one request for each of the two files (65).
  EXPECT_EQ(Sent(), (std::vector<int>{63, 65, 65}));
  EXPECT_EQ(box_.Tree(), (std::vector<std::string>{"out", "out/demo", "out/demo/.project",
                                                   "out/demo/demo.plan", "out/demo/demo.proj"}));
  EXPECT_EQ(Sandbox::Read(out / "demo/demo.proj"), BinaryContent(10));
  EXPECT_EQ(Sandbox::Read(out / "demo/demo.plan"), BinaryContent(2000));
  EXPECT_EQ(fs::file_size(out / "demo/.project"), 0u);
  // Project names are compared exactly too: "Demo" is not "demo".
  EXPECT_EQ(Thrown([&] { files_->DownloadProject("Demo", out.string()); }),
            Error("invalid_argument",
                  kFileIoLog + "DownloadProject] The specified project [Demo] does not exist"));
}

// The process's current folder, put back when the test leaves.
class CurrentFolder {
public:
  // before_ is initialised before the body runs, so it holds the old folder and not the new one.
  explicit CurrentFolder(const fs::path& dir) : before_(fs::current_path()) {
    fs::current_path(dir);
  }
  ~CurrentFolder() { fs::current_path(before_); }
  // A copy would switch the folder back a second time, at a moment nobody expects.
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
  fs::path before_;
};

TEST_F(FileIOTest, AnEmptyFolderIsTheCurrentOneAndNamesMayBeAsLongAsTheFileSystemTakes) {
  // The project's files and the trajectory file have names of 255 bytes.
  const std::string project(250, 'p');
  const std::string traj(255, 't');
  Update([&](ControllerModel& m) {
    m.link.project_files = {{project, {}},
                            {project + ".proj", BinaryContent(10)},
                            {project + ".plan", BinaryContent(20)}};
    m.link.traj_files[traj] = BinaryContent(30);
  });
  {
    // The inner block ends the change of folder before the checks below and before the sandbox is
    // removed.
    CurrentFolder here(box_.root());
    files_->DownloadProject(project, "");
    files_->DownloadTrajFile(traj, "");
  }
  std::vector<std::string> expected = {project, project + "/.project",
                                       project + "/" + project + ".plan",
                                       project + "/" + project + ".proj", traj};
  // Tree() returns its paths sorted, so the expected list must have the same order to compare
  // equal.
  std::ranges::sort(expected);
  EXPECT_EQ(box_.Tree(), expected);
  EXPECT_EQ(Sandbox::Read(box_ / (project + "/" + project + ".plan")), BinaryContent(20));
  EXPECT_EQ(Sandbox::Read(box_ / traj), BinaryContent(30));
}

TEST_F(FileIOTest, ProjectFolderThatLinksElsewhereIsRefused) {
  Update([](ControllerModel& m) {
    m.link.project_files = {
        {"demo", {}}, {"demo.proj", BinaryContent(10)}, {"demo.plan", BinaryContent(20)}};
  });
  fs::create_directories(box_ / "elsewhere");
  fs::create_directories(box_ / "out");
  // The link has the very name the project folder would get. Writing to "out/demo" would put the
  // files into "elsewhere", although the name "demo" itself is plain.
  fs::create_directory_symlink(box_ / "elsewhere", box_ / "out/demo");
  const std::string out = (box_ / "out").string();
  EXPECT_EQ(Thrown([&] { files_->DownloadProject("demo", out); }),
            Error("invalid_argument", kFileIoLog + "DownloadProject] Project folder [" + out +
                                          "/demo] leads outside [" + out + "]"));
  EXPECT_TRUE(fs::is_empty(box_ / "elsewhere"));
}

// A description served in place of the controller's own.
std::string Description(const std::string& links) {
  return "<?xml version=\"1.0\"?>\n<robot name=\"r\">\n" + links + "</robot>\n";
}

// Both strings go into the XML as they are, without escaping, so they must not contain quotes,
// ampersands or angle brackets.
std::string MeshLink(const std::string& name, const std::string& file) {
  return "<link name=\"" + name + "\"><collision><geometry><mesh filename=\"" + file +
         "\"/></geometry></collision></link>\n";
}

TEST_F(FileIOTest, CollisionMeshesOfTheControllersDescription) {
  const fs::path save = box_ / "meshes";
  files_->DownloadCollisionMesh(save.string());
  std::vector<std::string> expected = {"meshes", "meshes/base_link.stl"};
  // The names have one digit each, so counting upwards also gives the sorted order that Tree()
  // returns.
  for (int i = 1; i <= 7; ++i) {
    expected.push_back("meshes/link" + std::to_string(i) + ".stl");
  }
  EXPECT_EQ(box_.Tree(), expected);
  const auto stored = sim_->Model().link.mesh_files;
  // The local file is named after the link, while the controller is asked for the path written in
  // the description.
  EXPECT_EQ(Sandbox::Read(save / "link3.stl"), stored.at("Pellan4/meshes/link3.stl"));
  EXPECT_EQ(Sandbox::Read(save / "base_link.stl"), stored.at("Pellan4/meshes/base_link.stl"));
  // The description, then one request per mesh in the order of the link names.
  const auto requests = OperationsSince(mark_);
  // One request for the description, one for the base link and seven for the numbered links make
  // 9.
  ASSERT_EQ(requests.size(), 9u);
  EXPECT_EQ(requests[0].number, 5);
  EXPECT_EQ(requests[0].string_args, std::vector<std::string>{serial() + ".urdf"});
  EXPECT_EQ(requests[1].string_args, std::vector<std::string>{"Pellan4/meshes/base_link.stl"});
  EXPECT_EQ(requests[8].string_args, std::vector<std::string>{"Pellan4/meshes/link7.stl"});
}

TEST_F(FileIOTest, CollisionMeshNamesFromTheDescription) {
  const Bytes stl = BinaryContent(84), plain = BinaryContent(7);
  const fs::path save = box_ / "save";
  const struct {
    const char* what;
    std::string links;
    std::pair<std::string, std::string> thrown;
    // In the failing rows not even the save folder appears. For the nameless link this holds
    // although a valid link comes before it, so the description has to be read to its end before
    // the first mesh is written.
    std::vector<std::string> written;
  } cases[] = {
      {"package prefix, no extension, no collision, a repeated name",
       MeshLink("b", "package://m/b.stl") + MeshLink("a", "m/plain") + "<link name=\"c\"/>" +
           MeshLink("b", "m/other.stl"),
       Error("nothing", ""),
       {"save", "save/a", "save/b.stl"}},
      {"no robot element",
       "",
       Error("runtime_error", kFileIoLog + "DownloadCollisionMesh] Failed to "
                                           "find <robot> field in URDF"),
       {}},
      {"a link without a name",
       MeshLink("a", "m/plain") + "<link/>",
       Error("runtime_error", kFileIoLog + "DownloadCollisionMesh] Invalid link contained in URDF"),
       {}},
      {"a link named ..",
       MeshLink("a", "m/plain") + MeshLink("..", "m/b.stl"),
       Error("invalid_argument",
             kFileIoLog + "DownloadCollisionMesh] Link name [..] is not a single plain file name"),
       {}},
      {"a link named .",
       MeshLink(".", "m/plain"),
       Error("invalid_argument",
             kFileIoLog + "DownloadCollisionMesh] Link name [.] is not a single plain file name"),
       {}},
      {"a link name with a slash",
       MeshLink("../../x", "m/b.stl"),
       Error("invalid_argument", kFileIoLog + "DownloadCollisionMesh] Link name [../../x] is not a "
                                              "single plain file name"),
       {}},
      {"an absolute link name",
       MeshLink((box_ / "abs").string(), "m/b.stl"),
       Error("invalid_argument", kFileIoLog + "DownloadCollisionMesh] Link name [" +
                                     (box_ / "abs").string() + "] is not a single plain file name"),
       {}},
      {"an empty link name",
       MeshLink("", "m/b.stl"),
       Error("invalid_argument",
             kFileIoLog + "DownloadCollisionMesh] Link name [] is not a single plain file name"),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty links field selects a document that is well-formed XML but has another root
    // element, so the failure is the missing robot element and not a parse error.
    const std::string text =
        c.links.empty() ? "<?xml version=\"1.0\"?><other/>" : Description(c.links);
    Update([&](ControllerModel& m) {
      m.link.descriptions[m.serial_number + ".urdf"] = Bytes(text.begin(), text.end());
      m.link.mesh_files = {{"m/b.stl", stl}, {"m/plain", plain}, {"m/other.stl", plain}};
    });
    EXPECT_EQ(Thrown([&] { files_->DownloadCollisionMesh(save.string()); }), c.thrown);
    EXPECT_EQ(box_.Tree(), c.written);
    // The cases share one folder name, so it is removed to let the next case start from an empty
    // sandbox. For the cases that wrote nothing this does nothing.
    fs::remove_all(save);
  }
}

TEST_F(FileIOTest, CollisionMeshMissingOnTheControllerKeepsTheOnesBefore) {
  const std::string text = Description(MeshLink("a", "m/a.stl") + MeshLink("b", "m/gone.stl") +
                                       MeshLink("c", "m/c.stl"));
  Update([&](ControllerModel& m) {
    m.link.descriptions[m.serial_number + ".urdf"] = Bytes(text.begin(), text.end());
    m.link.mesh_files = {{"m/a.stl", BinaryContent(5)}, {"m/c.stl", BinaryContent(6)}};
  });
  // The meshes are fetched one by one. The failure at "b" ends the call, so "a" stays on disk and
  // "c", though the controller has it, is not saved.
  EXPECT_EQ(Thrown([&] { files_->DownloadCollisionMesh((box_ / "save").string()); }),
            Error("runtime_error",
                  kFileIoLog + "DownloadCollisionMesh] Failed to download mesh file [m/gone.stl]"));
  EXPECT_EQ(box_.Tree(), (std::vector<std::string>{"save", "save/a.stl"}));
}

TEST_F(FileIOTest, ListsAsTheControllerHoldsThem) {
  Update([](ControllerModel& m) {
    m.link.traj_files = {{"b.traj", {}}, {"a.traj", {}}};
    m.link.project_files = {{"p", {}}};
  });
  EXPECT_EQ(files_->traj_files_list(), (std::vector<std::string>{"a.traj", "b.traj"}));
  EXPECT_EQ(files_->projects_list(), std::vector<std::string>{"p"});
  // The scripted failure has to last over both calls below, as each of them asks for the
  // trajectory list.
  sim_->SetScript(korvan::sim::Service::kOperations, 60,
                  {korvan::sim::Fault::kFail, std::chrono::milliseconds(0), -1, std::nullopt});
  EXPECT_EQ(Thrown([&] { files_->traj_files_list(); }),
            Error("runtime_error", kFileIoLog + "traj_files_list] No reply from the robot"));
  // The download gets its list through traj_files_list, so the error carries that method's name
  // and not DownloadTrajFile.
  EXPECT_EQ(Thrown([&] { files_->DownloadTrajFile("a.traj"); }),
            Error("runtime_error", kFileIoLog + "traj_files_list] No reply from the robot"));
}

} // namespace
