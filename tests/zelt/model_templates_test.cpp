// The template writers on golden files in a temporary folder: what they copy,
// what they leave, the order of their refusals, and that a failure at any
// step leaves the template as it was.

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/resource.h>
#include <yaml-cpp/yaml.h>

#include "zelt/model/model_templates.h"

namespace korvan::zelt {
namespace {

namespace fs = std::filesystem;

// What the controller sends: joint_a with both attributes, joint_b with xyz
// only, joint_c with both, joint_d without origin, and an unnamed joint.
const std::string kReceived = R"(<?xml version="1.0"?>
<robot name="arm">
  <link name="l0"/>
  <joint name="joint_a" type="revolute"><origin xyz="0.1 0.2 0.3" rpy="0.01 0.02 0.03"/></joint>
  <joint name="joint_b" type="revolute"><origin xyz="1.5 -2.5 3.5"/></joint>
  <joint name="joint_c" type="fixed"><origin rpy="-0.4 0.5 -0.6" xyz="4e-1 5 6"/></joint>
  <joint name="joint_d" type="fixed"/>
  <joint type="fixed"><origin xyz="9 9 9" rpy="9 9 9"/></joint>
  <joint name="joint_e" type="fixed"><origin xyz="1 2" rpy="7 8 9 trailing"/></joint>
</robot>
)";

class Templates : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("kz_templates_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name;
    std::ofstream(path) << text;
    return path.string();
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Counts the fetches, so tests see whether the controller was asked.
  DescriptionFetch Fetch(std::optional<std::string> text = kReceived) {
    return [this, text] {
      ++fetches_;
      return text;
    };
  }
  std::size_t Files() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }

  fs::path dir_;
  int fetches_ = 0;
};

TEST_F(Templates, UrdfGetsTheOriginTextsOfJointsWithBothAttributes) {
  // Laid out as the XML library writes it, so that only the edit differs.
  const std::string before = R"(<?xml version="1.0"?>
<!-- the user's arm -->
<robot name="mine">
    <joint name="joint_a" type="revolute">
        <origin xyz="0 0 0"/>
        <axis xyz="0 0 1"/>
    </joint>
    <joint name="joint_a" type="revolute">
        <origin xyz="7 7 7" rpy="7 7 7"/>
    </joint>
    <joint name="joint_b">
        <origin xyz="0 0 0" rpy="0 0 0"/>
    </joint>
    <joint name="joint_c"/>
    <joint name="joint_x">
        <origin xyz="3 3 3" rpy="3 3 3"/>
    </joint>
</robot>
)";
  const std::string path = Write("arm.urdf", before);
  SyncUrdfTemplate(path, Fetch());
  // joint_a: rpy added after xyz, xyz replaced; its second entry untouched.
  // joint_b: the controller's origin lacks rpy, so nothing changes.
  // joint_c: no origin in the template. joint_x: not in the description.
  std::string after = before;
  const std::string edited = "<origin xyz=\"0 0 0\"/>";
  after.replace(after.find(edited), edited.size(),
                "<origin xyz=\"0.1 0.2 0.3\" rpy=\"0.01 0.02 0.03\"/>");
  EXPECT_EQ(Read(path), after);
  EXPECT_EQ(Files(), 1u); // no temporary file left behind
}

TEST_F(Templates, YamlGetsTheNumbersOfTheJointsItLists) {
  const std::string path = Write("kin.yaml", R"(robot: mine
kinematics:
  joint_b:
    x: 0
    note: keep
  joint_c:
    yaw: 1
    x: 2
  joint_d:
    x: 5
  joint_e:
    x: 6
    roll: 7
  joint_x:
    x: 3
limits: [1, 2]
)");
  EXPECT_EQ(SyncKinematicsYamlTemplate(path, Fetch()), 3u); // joint_b, joint_c, joint_e
  const YAML::Node doc = YAML::LoadFile(path);
  const YAML::Node k = doc["kinematics"];
  // xyz alone still syncs x, y, z.
  EXPECT_EQ(k["joint_b"]["x"].as<double>(), 1.5);
  EXPECT_EQ(k["joint_b"]["y"].as<double>(), -2.5);
  EXPECT_EQ(k["joint_b"]["z"].as<double>(), 3.5);
  EXPECT_FALSE(k["joint_b"]["roll"].IsDefined());
  EXPECT_EQ(k["joint_b"]["note"].as<std::string>(), "keep");
  // Existing keys keep their place; the others follow.
  std::vector<std::string> keys;
  for (const auto& kv : k["joint_c"]) {
    keys.push_back(kv.first.as<std::string>());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"yaw", "x", "y", "z", "roll", "pitch"}));
  EXPECT_EQ(k["joint_c"]["x"].as<double>(), 0.4);
  EXPECT_EQ(k["joint_c"]["yaw"].as<double>(), -0.6);
  // No origin: not counted, untouched.
  EXPECT_EQ(k["joint_d"]["x"].as<double>(), 5);
  // Two numbers are not three; leading three with trailing text are.
  EXPECT_EQ(k["joint_e"]["x"].as<double>(), 6);
  EXPECT_FALSE(k["joint_e"]["y"].IsDefined());
  EXPECT_EQ(k["joint_e"]["roll"].as<double>(), 7);
  EXPECT_EQ(k["joint_e"]["yaw"].as<double>(), 9);
  EXPECT_EQ(k["joint_x"]["x"].as<double>(), 3);
  EXPECT_EQ(doc["robot"].as<std::string>(), "mine");
  EXPECT_EQ(doc["limits"][1].as<int>(), 2);
  EXPECT_EQ(Files(), 1u);
}

TEST_F(Templates, TemplateProblemsComeBeforeAnyRequest) {
  const std::string missing = (dir_ / "none.urdf").string();
  const std::string no_robot = Write("other.urdf", "<model/>");
  const std::string no_kinematics = Write("k.yaml", "joints: {a: 1}\n");
  const std::string not_a_map = Write("s.yaml", "just text\n");
  const std::string broken = Write("b.yaml", "kinematics: [unclosed\n");
  const struct {
    std::function<void()> call;
    std::string message;
  } cases[] = {
      {[&] { SyncUrdfTemplate(missing, Fetch()); },
       "[korvan::zelt::Model::SyncURDF] Failed to load template URDF at [" + missing + "]"},
      {[&] { SyncUrdfTemplate(no_robot, Fetch()); },
       "[korvan::zelt::Model::SyncURDF] Missing <robot> element in the template URDF at [" +
           no_robot + "]"},
      {[&] { SyncKinematicsYamlTemplate((dir_ / "none.yaml").string(), Fetch()); },
       "[korvan::zelt::Model::SyncKinematicsYAML] Failed to load template YAML at [" +
           (dir_ / "none.yaml").string() + "]"},
      {[&] { SyncKinematicsYamlTemplate(broken, Fetch()); },
       "[korvan::zelt::Model::SyncKinematicsYAML] Failed to load template YAML at [" + broken +
           "]"},
      {[&] { SyncKinematicsYamlTemplate(no_kinematics, Fetch()); },
       "[korvan::zelt::Model::SyncKinematicsYAML] Missing <kinematics> root node in the template "
       "YAML"},
      {[&] { SyncKinematicsYamlTemplate(not_a_map, Fetch()); },
       "[korvan::zelt::Model::SyncKinematicsYAML] Missing <kinematics> root node in the template "
       "YAML"},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.message;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  EXPECT_EQ(fetches_, 0);
}

TEST_F(Templates, DescriptionProblemsLeaveTheTemplateAsItWas) {
  const std::string urdf_text =
      "<robot><joint name=\"joint_a\"><origin xyz=\"0 0 0\"/></joint></robot>";
  const std::string yaml_text = "kinematics:\n  joint_a: {x: 0}\n";
  const std::string urdf = Write("t.urdf", urdf_text);
  const std::string yaml = Write("t.yaml", yaml_text);
  const struct {
    std::optional<std::string> received;
    std::string what;
  } cases[] = {
      {std::nullopt, "Failed to obtain URDF from server"},
      {"<robot><joint", "Failed to parse the URDF obtained from server"},
      {"<model/>", "Failed to find <robot> element in URDF"},
  };
  for (const auto& c : cases) {
    try {
      SyncUrdfTemplate(urdf, Fetch(c.received));
      ADD_FAILURE() << c.what;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), "[korvan::zelt::Model::SyncURDF] " + c.what);
    }
    try {
      SyncKinematicsYamlTemplate(yaml, Fetch(c.received));
      ADD_FAILURE() << c.what;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), "[korvan::zelt::Model::SyncKinematicsYAML] " + c.what);
    }
  }
  // An entry that is a plain value cannot take keys: the library's error, no write.
  const std::string plain = Write("p.yaml", "kinematics:\n  joint_a: 5\n");
  EXPECT_THROW(SyncKinematicsYamlTemplate(plain, Fetch()), YAML::Exception);
  EXPECT_EQ(Read(plain), "kinematics:\n  joint_a: 5\n");
  EXPECT_EQ(Read(urdf), urdf_text);
  EXPECT_EQ(Read(yaml), yaml_text);
  EXPECT_EQ(Files(), 3u);
}

// A write that fails half way (here: the file-size limit) must not leave a
// truncated template behind.
TEST_F(Templates, FailedWriteLeavesTheTemplateIntact) {
  std::string long_comment(4096, 'x');
  const std::string urdf_text = "<robot><!--" + long_comment +
                                "--><joint name=\"joint_a\"><origin xyz=\"0 0 0\" rpy=\"0 0 0\"/>"
                                "</joint></robot>";
  const std::string yaml_text = "note: " + long_comment + "\nkinematics:\n  joint_a: {x: 0}\n";
  const std::string urdf = Write("t.urdf", urdf_text);
  const std::string yaml = Write("t.yaml", yaml_text);

  struct Limit {
    rlimit saved{};
    void (*handler)(int);
    Limit() : handler(std::signal(SIGXFSZ, SIG_IGN)) {
      ::getrlimit(RLIMIT_FSIZE, &saved);
      rlimit small = saved;
      small.rlim_cur = 1024;
      ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~Limit() {
      ::setrlimit(RLIMIT_FSIZE, &saved);
      std::signal(SIGXFSZ, handler);
    }
  };
  {
    const Limit limit;
    try {
      SyncUrdfTemplate(urdf, Fetch());
      ADD_FAILURE() << "wrote past the limit";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(),
                "[korvan::zelt::Model::SyncURDF] Failed to save updated URDF to [" + urdf + "]");
    }
    try {
      SyncKinematicsYamlTemplate(yaml, Fetch());
      ADD_FAILURE() << "wrote past the limit";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), "[korvan::zelt::Model::SyncKinematicsYAML] Failed to save updated YAML "
                          "to [" +
                              yaml + "]");
    }
  }
  EXPECT_EQ(Read(urdf), urdf_text);
  EXPECT_EQ(Read(yaml), yaml_text);
  EXPECT_EQ(Files(), 2u);
  // Without the limit the same calls go through.
  SyncUrdfTemplate(urdf, Fetch());
  EXPECT_NE(Read(urdf).find("xyz=\"0.1 0.2 0.3\""), std::string::npos);
}

TEST_F(Templates, ReplacedFileKeepsItsPermissions) {
  const std::string path = Write("mode.urdf", "<robot/>");
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read);
  ASSERT_TRUE(ReplaceFile(path, "<robot name=\"x\"/>"));
  EXPECT_EQ(Read(path), "<robot name=\"x\"/>");
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                fs::perms::group_read | fs::perms::others_read);
  EXPECT_FALSE(ReplaceFile((dir_ / "no" / "such.urdf").string(), "x"));
}

} // namespace
} // namespace korvan::zelt
