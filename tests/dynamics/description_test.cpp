// Reading descriptions: the tree conventions, what is moved where, and the
// refusals of what cannot be built.

#include <clocale>
#include <gtest/gtest.h>

#include "dynamics/multibody.h"

namespace korvan::dynamics {
namespace {

// Short URDF strings are parsed, turned into a Multibody and read back through its accessors. The
// first tests fix the conventions other code indexes by: body order, coordinate order, support
// lists and the -1 markers. The next ones check how inertials, axes and origins are stored, and
// the last feeds in broken descriptions and expects a DescriptionError with a telling message.
std::string Robot(const std::string& body) { return "<robot name=\"r\">" + body + "</robot>"; }

// The extra text goes inside the joint element, which is where cases add an origin or an axis.
// Left empty, the joint relies on the defaults for both.
std::string Joint(const std::string& name, const std::string& parent, const std::string& child,
                  const std::string& type = "revolute", const std::string& extra = "") {
  return "<joint name=\"" + name + "\" type=\"" + type + "\"><parent link=\"" + parent +
         "\"/><child link=\"" + child + "\"/>" + extra + "</joint>";
}

// The position of a name in the result is the body index that body(), dof_bodies() and support
// use.
std::vector<std::string> Names(const Multibody& mb) {
  std::vector<std::string> names;
  for (const auto& b : mb.bodies()) {
    names.push_back(b.name);
  }
  return names;
}

TEST(Description, BodiesInPreOrderWithChildrenInJointOrder) {
  // The first link is the root even when listed before its joints' order.
  const Multibody mb(ParseRobotDescription(
      Robot("<link name=\"root\"/><link name=\"b\"/><link name=\"c\"/><link name=\"d\"/>"
            "<link name=\"e\"/>" +
            Joint("to_c", "root", "c") + Joint("to_e", "c", "e", "fixed") +
            Joint("to_b", "root", "b") + Joint("to_d", "c", "d", "prismatic"))));
  // Joint order decides between siblings, not link order: b is listed before c, but to_c comes
  // before to_b. The whole branch under c, e and then d, is finished before b gets its index.
  EXPECT_EQ(Names(mb), (std::vector<std::string>{"root", "c", "e", "d", "b"}));
  // Four joints give three coordinates, as the fixed joint to_e adds none.
  EXPECT_EQ(mb.dof(), 3);
  // Coordinates follow the body order: c, d, b.
  EXPECT_EQ(mb.dof_bodies(), (std::vector<int>{1, 3, 4}));
  // A body on a fixed joint has no coordinate of its own, so its dof must be tested before it is
  // used as an index.
  EXPECT_EQ(mb.body(2).dof, -1);
  EXPECT_EQ(mb.body(3).joint_type, JointType::kPrismatic);
  // The support runs from the body towards the root and holds only bodies whose joint moves. Body
  // e is fixed, so its list starts at its parent c, and the root is in neither list.
  EXPECT_EQ(mb.body(3).support, (std::vector<int>{3, 1}));
  EXPECT_EQ(mb.body(2).support, (std::vector<int>{1}));
  EXPECT_EQ(mb.FindBody("d"), 3);
  // An unknown name gives -1 instead of an exception, so callers have to check the result.
  EXPECT_EQ(mb.FindBody("nowhere"), -1);
}

TEST(Description, InertialMovesToTheLinkFrameAndMasslessLinksStay) {
  const Multibody mb(ParseRobotDescription(
      Robot("<link name=\"base\"/><link name=\"arm\"><inertial><origin xyz=\"0.1 0.2 0.3\" "
            "rpy=\"0 0 1.5707963267948966\"/><mass value=\"2\"/><inertia ixx=\"1\" ixy=\"0\" "
            "ixz=\"0\" iyy=\"2\" iyz=\"0\" izz=\"3\"/></inertial></link>" +
            Joint("j", "base", "arm", "continuous", "<axis xyz=\"0 0 2\"/>"))));
  ASSERT_EQ(mb.body_count(), 2);
  EXPECT_EQ(mb.body(0).mass, 0.0);
  EXPECT_TRUE(mb.body(0).inertia.isZero());
  // The inertia stays about the centre of mass and only its axes are turned. Had it been shifted
  // to the link origin, the first moment would grow by 2 * (0.04 + 0.09) = 0.26, from 2 to 2.26.
  const Body& arm = mb.body(1);
  // A continuous joint is stored as revolute; the two are not told apart afterwards.
  EXPECT_EQ(arm.joint_type, JointType::kRevolute);
  // The axis was given with length 2, so this also shows that it is scaled to unit length.
  EXPECT_TRUE(arm.axis.isApprox(Eigen::Vector3d::UnitZ()));
  EXPECT_TRUE(arm.com.isApprox(Eigen::Vector3d(0.1, 0.2, 0.3)));
  // A quarter turn about z swaps the x and y moments.
  EXPECT_TRUE(arm.inertia.isApprox(Eigen::Vector3d(2, 1, 3).asDiagonal().toDenseMatrix(), 1e-12))
      << arm.inertia;
}

TEST(Description, JointOriginAndDefaults) {
  const Multibody mb(ParseRobotDescription(
      Robot("<link name=\"a\"/><link name=\"b\"/>" +
            Joint("j", "a", "b", "revolute",
                  "<origin xyz=\"1 -2 3.5e-1\" rpy=\"0 1.5707963267948966 0\"/>"))));
  const Body& b = mb.body(1);
  EXPECT_TRUE(b.axis.isApprox(Eigen::Vector3d::UnitX())); // URDF's default axis
  EXPECT_TRUE(b.joint_origin.translation.isApprox(Eigen::Vector3d(1, -2, 0.35)));
  // Pitch turns x onto -z.
  EXPECT_TRUE((b.joint_origin.rotation * Eigen::Vector3d::UnitX())
                  .isApprox(-Eigen::Vector3d::UnitZ(), 1e-12));
}

TEST(Description, NumbersIgnoreTheProcessLocale) {
  // The locale belongs to the whole process, so the destructor puts it back even when an ASSERT
  // leaves the test early. The name is copied into a string because later setlocale calls may
  // overwrite the buffer it came from.
  struct Restore {
    std::string saved = std::setlocale(LC_ALL, nullptr);
    ~Restore() { std::setlocale(LC_ALL, saved.c_str()); }
  } restore;
  // German uses a decimal comma, so a parser that follows the locale would stop at the point and
  // read 0.25 as 0. The locale must be installed on the machine, or the test fails here.
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  const Multibody mb(
      ParseRobotDescription(Robot("<link name=\"a\"/><link name=\"b\"/>" +
                                  Joint("j", "a", "b", "revolute", "<origin xyz=\"0.25 0 0\"/>"))));
  // Exact equality is fair, as 0.25 has an exact binary form.
  EXPECT_EQ(mb.body(1).joint_origin.translation.x(), 0.25);
}

TEST(Description, LinksTheRootDoesNotReachAreLeftOut) {
  const Multibody mb(ParseRobotDescription(
      Robot("<link name=\"a\"/><link name=\"b\"/><link name=\"x\"/><link name=\"y\"/>" +
            Joint("j", "a", "b") + Joint("k", "x", "y"))));
  // The root is a, the first link. The separate tree x to y is dropped without an error, and its
  // joint k adds no coordinate.
  EXPECT_EQ(Names(mb), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(mb.dof(), 1);
}

TEST(Description, RefusesWhatCannotBeBuilt) {
  const std::string ab = "<link name=\"a\"/><link name=\"b\"/>";
  // The inertial sits on a lone root link, so these cases need no joint.
  const auto inertial = [](const std::string& inner) {
    return Robot("<link name=\"a\"><inertial>" + inner + "</inertial></link>");
  };
  // The message is a fragment looked for anywhere in the error text. Four numbers are refused just
  // like two, so surplus values are not ignored, and both nan and 1e999, which overflows a double,
  // fail the test for finite numbers. The joint from b to a is an error because a is listed first
  // and is therefore the root.
  const struct {
    std::string xml, message;
  } cases[] = {
      {"<robot><link name=\"a\"/>", "not well-formed"},
      {"<model/>", "no <robot>"},
      {Robot(""), "no <link>"},
      {Robot("<link/>"), "lacks its name"},
      {Robot(ab + Joint("j", "a", "b", "floating")), "type [floating], which is not supported"},
      {Robot(ab + Joint("j", "a", "b", "planar")), "type [planar]"},
      {Robot(ab + "<joint name=\"j\" type=\"fixed\"><child link=\"b\"/></joint>"), "lacks <parent"},
      {Robot(ab + Joint("j", "a", "zz")), "joins an unknown link"},
      {Robot(ab + "<link name=\"c\"/>" + Joint("j", "a", "b") + Joint("k", "c", "b")),
       "[b] has two parent joints"},
      {Robot(ab + Joint("j", "b", "a")), "leads into the root link [a]"},
      {Robot(ab + "<link name=\"a\"/>"), "two links named [a]"},
      {Robot(ab + "<link name=\"c\"/>" + Joint("j", "a", "b") + Joint("j", "b", "c")),
       "two joints named [j]"},
      {Robot(ab + Joint("j", "a", "b", "revolute", "<axis xyz=\"0 0 0\"/>")),
       "axis of zero length"},
      {Robot(ab + Joint("j", "a", "b", "revolute", "<origin xyz=\"1 2\"/>")), "3 finite numbers"},
      {Robot(ab + Joint("j", "a", "b", "revolute", "<origin xyz=\"1 2 3 4\"/>")),
       "3 finite numbers"},
      {Robot(ab + Joint("j", "a", "b", "revolute", "<origin rpy=\"0 0 x\"/>")), "3 finite numbers"},
      {Robot(ab + Joint("j", "a", "b", "revolute", "<origin xyz=\"nan 0 0\"/>")),
       "3 finite numbers"},
      {Robot(ab + Joint("j", "a", "b", "revolute", "<axis xyz=\"1e999 0 0\"/>")),
       "3 finite numbers"},
      {inertial("<mass value=\"1\"/>"), "needs <mass> and <inertia>"},
      {inertial("<mass value=\"-1\"/><inertia ixx=\"1\" ixy=\"0\" ixz=\"0\" iyy=\"1\" iyz=\"0\" "
                "izz=\"1\"/>"),
       "negative mass"},
      {inertial("<mass value=\"1\"/><inertia ixx=\"1\" ixy=\"0\" ixz=\"0\" iyy=\"1\" izz=\"1\"/>"),
       "lacks the attribute iyz"},
  };
  for (const auto& c : cases) {
    // Parsing and building are both inside the try, so either may refuse. An exception of another
    // type is not caught and fails the test.
    try {
      const Multibody mb(ParseRobotDescription(c.xml));
      // Reached only when nothing was thrown; the loop then goes on, so one run reports every
      // accepted case.
      ADD_FAILURE() << "accepted: " << c.xml;
    } catch (const DescriptionError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << e.what() << "\nwanted: " << c.message;
    }
  }
}

} // namespace
} // namespace korvan::dynamics
