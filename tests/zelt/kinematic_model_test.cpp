// The arm's model built from a served description, with and without a tool:
// where the tool goes and what it weighs, the refusals, and the state rules.

#include <functional>
#include <gtest/gtest.h>
#include <limits>

#include "sim/robot_description.h"
#include "zelt/model/kinematic_model.h"

namespace korvan::zelt {
namespace {

// Gravity in base axes. Both helper builds use it, the mass test needs the same vector to work out
// the tool's expected weight, and the last test negates it.
const Eigen::Vector3d kGravity(0, 0, -9.81);
const std::string kArm = sim::RobotDescriptionXml("Pellan4", 7);

// A tool 1.3 kg whose TCP is 0.15 m out and turned a third of a turn about
// the flange's z, its centre of mass off every axis.
ToolParams Gripper() {
  // The layout matters to the mass test. The quaternion in tcp_location[3..6] has w first: half is
  // 60 degrees, giving w = 0.5 and z = 0.866, a turn of 120. The inertia is xx, yy, zz, xy, xz,
  // yz. CoM is read in flange axes, the inertia in TCP axes.
  ToolParams t;
  t.mass = 1.3;
  t.CoM = {0.01, -0.02, 0.07};
  t.inertia = {0.004, 0.005, 0.002, 0.0003, -0.0002, 0.0001};
  const double half = M_PI / 3;
  t.tcp_location = {0.0, 0.02, 0.15, std::cos(half), 0.0, 0.0, std::sin(half)};
  return t;
}

// One value per joint, in joint order. None is zero, so every joint is off its zero position and,
// with the speeds below, moving.
std::vector<double> Positions() { return {0.3, -0.6, 0.2, -1.7, 0.4, 1.1, -0.5}; }
std::vector<double> Velocities() { return {0.5, -0.2, 0.8, 0.3, -0.7, 0.4, 1.0}; }

// "Flange", spelled exactly so, is the name that means no tool; any other name makes the model
// attach the given ToolParams.
KinematicModel Bare() { return KinematicModel(kArm, 7, "Flange", ToolParams{}, kGravity); }
KinematicModel WithTool() { return KinematicModel(kArm, 7, "Gripper", Gripper(), kGravity); }

// The cross product as a matrix: Hat(v) * w equals v x w.
Eigen::Matrix3d Hat(const Eigen::Vector3d& v) {
  Eigen::Matrix3d m;
  m << 0, -v.z(), v.y(), v.z(), 0, -v.x(), -v.y(), v.x(), 0;
  return m;
}

TEST(KinematicModel, NamesWithAndWithoutTool) {
  const std::vector<std::string> joints{"joint1", "joint2", "joint3", "joint4",
                                        "joint5", "joint6", "joint7"};
  const std::vector<std::string> links{"base_link", "base_mount", "link1", "link2", "link3",
                                       "link4",     "link5",      "link6", "link7", "flange"};
  EXPECT_EQ(Bare().joint_names(), joints);
  EXPECT_EQ(Bare().link_names(), links);
  // The tool's link comes after all the arm's own, and the joint names stay the same, so a tool
  // adds no degree of freedom.
  std::vector<std::string> with_tool = links;
  with_tool.push_back("tool");
  EXPECT_EQ(WithTool().joint_names(), joints);
  EXPECT_EQ(WithTool().link_names(), with_tool);
  // Only the exact name means the bare flange.
  for (const std::string name : {"flange", "FLANGE", "Flange ", " Flange", ""}) {
    // The real parameters go in with each name, and even the empty name or the flange link's own
    // lower-case name counts as a tool.
    EXPECT_TRUE(KinematicModel(kArm, 7, name, Gripper(), kGravity).has_tool()) << name;
  }
}

TEST(KinematicModel, ToolSitsAtItsTcpAndAddsItsMassAtItsCentre) {
  // Both models get the same state, so whatever differs between their mass matrices and gravity
  // vectors is the tool's share alone.
  KinematicModel bare = Bare(), tool = WithTool();
  bare.Update(Positions(), Velocities());
  tool.Update(Positions(), Velocities());
  const ToolParams p = Gripper();
  const Eigen::Quaterniond turn(p.tcp_location[3], p.tcp_location[4], p.tcp_location[5],
                                p.tcp_location[6]);
  const Eigen::Isometry3d tcp =
      Eigen::Translation3d(p.tcp_location[0], p.tcp_location[1], p.tcp_location[2]) * turn;
  // The flange pose comes from the bare model, so the expected tool pose does not lean on the
  // model that carries the tool.
  const Eigen::Isometry3d flange = bare.T("flange");
  EXPECT_TRUE(tool.T("tool").isApprox(flange * tcp, 1e-12));

  // The tool's centre in base coordinates and its Jacobian, from the TCP's.
  const Eigen::Vector3d com = flange * Eigen::Vector3d(p.CoM[0], p.CoM[1], p.CoM[2]);
  // Rows 0 to 2 are the linear part and rows 3 to 5 the angular part, both at the TCP.
  const Eigen::MatrixXd j_tcp = tool.J("tool");
  const Eigen::MatrixXd jw = j_tcp.bottomRows(3);
  // The centre moves at v_tcp + w x r, with r from the TCP to the centre. That equals v_tcp - r x
  // w, hence the minus sign in front of Hat.
  const Eigen::MatrixXd jv = j_tcp.topRows(3) - Hat(com - tool.T("tool").translation()) * jw;
  // Its inertia about the centre, in TCP axes as given, turned into base axes.
  Eigen::Matrix3d inertia;
  inertia << p.inertia[0], p.inertia[3], p.inertia[4], p.inertia[3], p.inertia[1], p.inertia[5],
      p.inertia[4], p.inertia[5], p.inertia[2];
  const Eigen::Matrix3d r = tool.T("tool").linear();
  const Eigen::Matrix3d iw = r * inertia * r.transpose();

  // A rigid body adds m * Jv' * Jv for its moving centre and Jw' * I * Jw for its turning. Both
  // terms need Jacobians and inertia in the same base axes.
  const Eigen::MatrixXd added_mass = p.mass * jv.transpose() * jv + jw.transpose() * iw * jw;
  EXPECT_LT((tool.M() - bare.M() - added_mass).norm(), 1e-12 * added_mass.norm());
  // g() is the torque that holds the arm up against gravity, so the tool's share is minus its
  // weight mapped through the centre's Jacobian.
  const Eigen::VectorXd added_weight = -p.mass * jv.transpose() * kGravity;
  EXPECT_LT((tool.g() - bare.g() - added_weight).norm(), 1e-12 * added_weight.norm());
}

// No Update comes before these reads: the constructor alone must leave poses and Jacobians ready
// for use.
TEST(KinematicModel, KinematicsRunAtEveryBuild) {
  KinematicModel bare = Bare(), tool = WithTool();
  for (const std::string link : {"link3", "flange"}) {
    EXPECT_TRUE(tool.T(link).isApprox(bare.T(link), 1e-15)) << link;
    EXPECT_TRUE(tool.J(link).isApprox(bare.J(link), 1e-15)) << link;
  }
  // Two Jacobians that were both still zero would agree with each other, so the size is checked as
  // well.
  EXPECT_GT(bare.J("flange").norm(), 0.5);
  EXPECT_FALSE(tool.T("tool").isApprox(tool.T("flange")));
}

TEST(KinematicModel, RefusesADescriptionItCannotUse) {
  // Replaces each occurrence and steps past the new text, so a replacement is not searched again.
  // With the quotes in the pattern, "flange" does not match inside "flange_joint".
  const auto renamed = [](const std::string& from, const std::string& to) {
    std::string xml = kArm;
    for (std::size_t at = xml.find(from); at != std::string::npos; at = xml.find(from, at)) {
      xml.replace(at, from.size(), to);
      at += to.size();
    }
    return xml;
  };
  const std::string dof_message = "[korvan::zelt::Model] Incorrect robot degrees of freedom parsed "
                                  "from URDF: [7], expecting [6]";
  const struct {
    std::string xml;
    std::size_t dof;
    std::string tool, message;
    bool logic; // a logic_error, else a runtime_error
  } cases[] = {
      {kArm, 6, "Flange", dof_message, true},
      // The count is checked before the tool is looked at.
      {renamed("\"flange\"", "\"wrist\""), 6, "Gripper", dof_message, true},
      {renamed("\"flange\"", "\"wrist\""), 7, "Gripper",
       "[korvan::zelt::Model] The robot description has no [flange] link to attach the active "
       "tool to",
       false},
      {renamed("\"link7\"", "\"tool\""), 7, "Gripper",
       "[korvan::zelt::Model] The robot description already has a link named [tool]", false},
      {renamed("\"flange_joint\"", "\"tool_joint\""), 7, "Gripper",
       "[korvan::zelt::Model] The robot description already has a joint named [tool_joint]", false},
  };
  for (const auto& c : cases) {
    try {
      KinematicModel(c.xml, c.dof, c.tool, Gripper(), kGravity);
      // Reached only if the constructor did not throw. It records the failure and lets the loop go
      // on to the next case.
      ADD_FAILURE() << c.message;
    } catch (const std::logic_error& e) {
      EXPECT_TRUE(c.logic) << e.what();
      EXPECT_EQ(e.what(), c.message);
    } catch (const std::runtime_error& e) {
      // logic_error and runtime_error are unrelated types, so each refusal lands in one handler,
      // and the flag tells whether it was the right one.
      EXPECT_FALSE(c.logic) << e.what();
      EXPECT_EQ(e.what(), c.message);
    }
  }
  // Joints the engine cannot map: the degrees of freedom they bring are
  // counted first, and a count that fits still finds no mapping.
  const std::string no_mapping = "[korvan::zelt::Model] Failed to find mapping from generalized "
                                 "coordinates to dynamics engine's joint indices";
  const auto retyped = [&](const std::string& type) {
    return renamed("name=\"joint4\" type=\"revolute\"", "name=\"joint4\" type=\"" + type + "\"");
  };
  // Six revolute joints remain beside joint4. A floating joint brings six degrees of freedom, 6 +
  // 6 = 12; planar and ball bring three each, 6 + 3 = 9.
  const struct {
    std::string type;
    std::size_t dof; // of the description with joint4 of that type
  } unmappable[] = {{"floating", 12}, {"planar", 9}, {"ball", 9}};
  for (const auto& u : unmappable) {
    SCOPED_TRACE(u.type);
    const std::string xml = retyped(u.type);
    // If the joint's attributes were written differently in the XML, nothing would be replaced and
    // the cases below would run on the plain arm.
    ASSERT_NE(xml, kArm);
    // Expecting 7 stops at the count; expecting the true count gets past it and must fail at the
    // mapping instead.
    for (const std::size_t expected : {std::size_t{7}, u.dof}) {
      const std::string message =
          expected == u.dof ? no_mapping
                            : "[korvan::zelt::Model] Incorrect robot degrees of freedom parsed "
                              "from URDF: [" +
                                  std::to_string(u.dof) + "], expecting [7]";
      try {
        KinematicModel(xml, expected, "Flange", {}, kGravity);
        ADD_FAILURE() << message;
      } catch (const std::logic_error& e) {
        EXPECT_EQ(e.what(), message);
      }
    }
  }
  // Without a tool, a description without a flange is fine.
  EXPECT_NO_THROW(KinematicModel(renamed("\"flange\"", "\"wrist\""), 7, "Flange", {}, kGravity));
}

TEST(KinematicModel, UpdateRefusesWrongSizesAndValuesThatAreNotFinite) {
  KinematicModel model = Bare();
  model.Update(Positions(), Velocities());
  // These are copies taken after a good Update, the state that each refused Update below must
  // leave in place.
  const Eigen::MatrixXd m = model.M();
  const Eigen::Isometry3d t = model.T("flange");
  const Eigen::VectorXd c = model.c();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  auto bad = [](std::vector<double> v, std::size_t i, double x) {
    v[i] = x;
    return v;
  };
  // The first and last cases have both vectors wrong, and the message names the positions, which
  // are therefore checked first.
  const struct {
    std::vector<double> q, dq;
    std::string message;
  } cases[] = {
      {std::vector<double>(8, 0.0), std::vector<double>(5, 0.0),
       "[korvan::zelt::Model::Update] Size of input vector [positions] does not match robot DoF"},
      {Positions(), std::vector<double>(6, 0.0),
       "[korvan::zelt::Model::Update] Size of input vector [velocities] does not match robot DoF"},
      {bad(Positions(), 3, nan), Velocities(),
       "Input vector [positions] holds a value that is not finite"},
      {Positions(), bad(Velocities(), 6, -inf), "Input vector [velocities] holds a value"},
      {bad(Positions(), 0, inf), bad(Velocities(), 0, nan), "[positions]"},
  };
  for (const auto& k : cases) {
    try {
      model.Update(k.q, k.dq);
      ADD_FAILURE() << k.message;
    } catch (const std::invalid_argument& e) {
      // Some expected texts are only part of the message, so this looks for them inside it.
      EXPECT_NE(std::string(e.what()).find(k.message), std::string::npos) << e.what();
    }
    // The comparison is exact, also for the pose with its tolerance of 0.0: a refused Update may
    // not change even the last bit.
    EXPECT_EQ(model.M(), m);
    EXPECT_TRUE(model.T("flange").isApprox(t, 0.0));
    EXPECT_EQ(model.c(), c);
  }
}

TEST(KinematicModel, UnknownLinksAreRefusedByName) {
  KinematicModel model = Bare();
  const std::string link = "tool"; // not there without a tool
  const auto message = [&](const std::string& op) {
    return "[korvan::zelt::Model::" + op + "] The specified link [" + link + "] does not exist";
  };
  // Each accessor is paired with the name it must put in its own message.
  const std::pair<std::string, std::function<void()>> calls[] = {
      {"J", [&] { model.J(link); }},
      {"dJ", [&] { model.dJ(link); }},
      {"T", [&] { model.T(link); }},
  };
  for (const auto& [op, call] : calls) {
    try {
      call();
      ADD_FAILURE() << op << " took an unknown link";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), message(op));
    }
  }
  // A link no joint moves has a zero Jacobian.
  model.Update(Positions(), Velocities());
  EXPECT_TRUE(model.J("base_mount").isZero(0.0));
  EXPECT_TRUE(model.dJ("base_mount").isZero(0.0));
}

TEST(KinematicModel, VelocityTermsAndGravityDirection) {
  KinematicModel down = Bare();
  KinematicModel up(kArm, 7, "Flange", ToolParams{}, -kGravity);
  // With the arm at rest the velocity terms must be exactly zero, not merely small.
  down.Update(Positions(), std::vector<double>(7, 0.0));
  EXPECT_TRUE(down.c().isZero(0.0));
  EXPECT_TRUE(down.C().isZero(0.0));
  down.Update(Positions(), Velocities());
  up.Update(Positions(), Velocities());
  // Gravity torques are linear in the gravity vector, so flipping it flips their sign. The norm
  // check below keeps two zero vectors from passing.
  EXPECT_TRUE(up.g().isApprox(-down.g(), 1e-14));
  EXPECT_GT(down.g().norm(), 1.0);
  const std::vector<double> v = Velocities();
  // C() times the joint speeds must give c(). The Map only points into v, so v has to be a named
  // vector that is still alive here.
  const Eigen::VectorXd cdq = down.C() * Eigen::Map<const Eigen::VectorXd>(v.data(), 7);
  EXPECT_LT((cdq - down.c()).norm(), 1e-12 * down.c().norm());
}

} // namespace
} // namespace korvan::zelt
