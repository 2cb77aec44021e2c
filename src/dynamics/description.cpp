/*
 * Reads a robot description in XML into links, joints and a separate list of joints of unsupported
 * kinds. ParseRobotDescription walks the direct children of the robot element and hands them to
 * the readers, which pass a text such as "<joint> [name]" along so that an error says where it
 * arose. The first error throws DescriptionError, so a caller gets a complete result or none.
 * Links and joints keep their order in the document, and a joint refers to its links by name; the
 * names are not looked up here.
 */
#include "dynamics/description.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <tinyxml2.h>

namespace korvan::dynamics {

void FailDescription(const std::string& what) {
  throw DescriptionError("Robot description: " + what);
}

void FailJointType(const std::string& where, const std::string& type) {
  FailDescription(where + " has type [" + type +
                  "], which is not supported (revolute, continuous, prismatic or fixed)");
}

namespace {

// Accepts a null name, so callers can build the text before they check that the name exists.
std::string Where(const char* element, const char* name) {
  return std::string("<") + element + "> [" + (name != nullptr ? name : "") + "]";
}

// Locale-independent and strict: white-space separated finite numbers, exactly
// `N` of them.
template <std::size_t N>
std::array<double, N> Numbers(const char* text, const std::string& where) {
  std::array<double, N> out{};
  const char* p = text;
  const char* end = text + std::strlen(text);
  const auto skip_space = [&] {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) {
      ++p;
    }
  };
  for (std::size_t i = 0; i < N; ++i) {
    skip_space();
    if (p < end && *p == '+') {
      ++p; // from_chars takes no leading plus
    }
    const auto [next, ec] = std::from_chars(p, end, out[i]);
    // from_chars also reads "inf" and "nan", hence the second test. With N = 3 the text "0 0"
    // fails here on the third pass, as nothing is left to read.
    if (ec != std::errc() || !std::isfinite(out[i])) {
      FailDescription(where + " needs " + std::to_string(N) + " finite numbers, got \"" + text +
                      "\"");
    }
    p = next;
  }
  skip_space();
  // Catches surplus numbers and trailing characters, such as "0 0 1 2" for N = 3 or "1.5m" for N =
  // 1.
  if (p != end) {
    FailDescription(where + " needs " + std::to_string(N) + " finite numbers, got \"" + text +
                    "\"");
  }
  return out;
}

template <std::size_t N>
std::array<double, N> NumbersAttribute(const tinyxml2::XMLElement* e, const char* attribute,
                                       std::array<double, N> fallback, const std::string& where) {
  const char* text = e->Attribute(attribute);
  // The fallback stands in for an absent attribute only; text that is present but malformed still
  // throws.
  return text == nullptr ? fallback : Numbers<N>(text, where + " " + attribute);
}

double RequiredNumber(const tinyxml2::XMLElement* e, const char* attribute,
                      const std::string& where) {
  const char* text = e->Attribute(attribute);
  if (text == nullptr) {
    FailDescription(where + " lacks the attribute " + attribute);
  }
  return Numbers<1>(text, where + " " + attribute)[0];
}

// The <origin> child of `parent`; identity when absent.
Transform Origin(const tinyxml2::XMLElement* parent, const std::string& where) {
  Transform t;
  const tinyxml2::XMLElement* origin = parent->FirstChildElement("origin");
  if (origin == nullptr) {
    return t;
  }
  // Either attribute may be missing by itself: an origin with only xyz shifts without turning.
  const auto xyz = NumbersAttribute<3>(origin, "xyz", {0, 0, 0}, where + " <origin>");
  const auto rpy = NumbersAttribute<3>(origin, "rpy", {0, 0, 0}, where + " <origin>");
  t.translation = Eigen::Vector3d(xyz[0], xyz[1], xyz[2]);
  t.rotation = RotationFromRpy(rpy[0], rpy[1], rpy[2]);
  return t;
}

std::optional<Inertial> ReadInertial(const tinyxml2::XMLElement* link, const std::string& where) {
  const tinyxml2::XMLElement* inertial = link->FirstChildElement("inertial");
  // A link without this element is valid and yields no value, which stays distinct from a mass of
  // zero.
  if (inertial == nullptr) {
    return std::nullopt;
  }
  const std::string here = where + " <inertial>";
  const tinyxml2::XMLElement* mass = inertial->FirstChildElement("mass");
  const tinyxml2::XMLElement* inertia = inertial->FirstChildElement("inertia");
  if (mass == nullptr || inertia == nullptr) {
    FailDescription(here + " needs <mass> and <inertia>");
  }
  Inertial out;
  out.mass = RequiredNumber(mass, "value", here + " <mass>");
  // Zero passes; only a negative mass is refused.
  if (out.mass < 0.0) {
    FailDescription(here + " has a negative mass");
  }
  const std::string ih = here + " <inertia>";
  // All six entries are required, and a missing one throws rather than counting as zero.
  const double ixx = RequiredNumber(inertia, "ixx", ih), ixy = RequiredNumber(inertia, "ixy", ih),
               ixz = RequiredNumber(inertia, "ixz", ih), iyy = RequiredNumber(inertia, "iyy", ih),
               iyz = RequiredNumber(inertia, "iyz", ih), izz = RequiredNumber(inertia, "izz", ih);
  // Filled row by row with each off-diagonal entry used twice, so the matrix is symmetric by
  // construction.
  Eigen::Matrix3d in_inertial_axes;
  in_inertial_axes << ixx, ixy, ixz, ixy, iyy, iyz, ixz, iyz, izz;
  // Moved to the link frame: the centre stays where it is, the axes turn.
  const Transform origin = Origin(inertial, here);
  out.com = origin.translation;
  // The inertia stays about the centre of mass and only its axes change. A yaw of 90 degrees turns
  // diag(1, 2, 3) into diag(2, 1, 3).
  out.inertia = origin.rotation * in_inertial_axes * origin.rotation.transpose();
  return out;
}

JointType ReadJointType(const char* type, const std::string& where) {
  const std::string t = type != nullptr ? type : "";
  // Both kinds become the same type, and no limits are read here that would tell them apart.
  if (t == "revolute" || t == "continuous") {
    return JointType::kRevolute;
  }
  if (t == "prismatic") {
    return JointType::kPrismatic;
  }
  if (t == "fixed") {
    return JointType::kFixed;
  }
  FailJointType(where, t);
}

std::string LinkReference(const tinyxml2::XMLElement* joint, const char* role,
                          const std::string& where) {
  const tinyxml2::XMLElement* e = joint->FirstChildElement(role);
  const char* link = e != nullptr ? e->Attribute("link") : nullptr;
  if (link == nullptr) {
    FailDescription(where + " lacks <" + role + " link=...>");
  }
  return link;
}

// The joint kinds a description may name that the engine does not model.
std::optional<UnmappedJoint> Unmapped(const tinyxml2::XMLElement* e) {
  const char* name = e->Attribute("name");
  const char* type = e->Attribute("type");
  // Not an error at this point: the joint goes on to ReadJoint, which reports what is lacking.
  if (name == nullptr || type == nullptr) {
    return std::nullopt;
  }
  const std::string t = type;
  if (t == "floating") {
    return UnmappedJoint{name, t, 6};
  }
  if (t == "planar" || t == "ball" || t == "spherical") {
    return UnmappedJoint{name, t, 3};
  }
  return std::nullopt;
}

JointDescription ReadJoint(const tinyxml2::XMLElement* e) {
  const char* name = e->Attribute("name");
  const std::string where = Where("joint", name);
  if (name == nullptr) {
    FailDescription("a <joint> lacks its name");
  }
  JointDescription j;
  j.name = name;
  // The type is checked before the links and the axis, so an unsupported kind is the error
  // reported even if those are faulty too.
  j.type = ReadJointType(e->Attribute("type"), where);
  j.parent = LinkReference(e, "parent", where);
  j.child = LinkReference(e, "child", where);
  j.origin = Origin(e, where);
  if (const tinyxml2::XMLElement* axis = e->FirstChildElement("axis")) {
    // This default serves an <axis> without xyz; with no <axis> at all, j.axis keeps its initial
    // value.
    const auto xyz = NumbersAttribute<3>(axis, "xyz", {1, 0, 0}, where + " <axis>");
    j.axis = Eigen::Vector3d(xyz[0], xyz[1], xyz[2]);
  }
  const double norm = j.axis.norm();
  // Finite components can still overflow in the norm, for example 1e200 squared, so an infinite
  // length is refused as well. A fixed joint does not use its axis and may have a zero one.
  if (j.type != JointType::kFixed && !(norm > 1e-12 && std::isfinite(norm))) {
    FailDescription(where + " has an axis of zero length");
  }
  // Leaves a unit axis, so q is in true radians or length units: (0, 0, 2) becomes (0, 0, 1). The
  // test spares a fixed joint the division by zero.
  if (norm > 0.0 && std::isfinite(norm)) {
    j.axis /= norm;
  }
  return j;
}

} // namespace

RobotDescription ParseRobotDescription(std::string_view xml) {
  tinyxml2::XMLDocument doc;
  // The length is passed along because a string_view need not end in a null character.
  if (doc.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) {
    FailDescription(std::string("not well-formed XML: ") + doc.ErrorStr());
  }
  const tinyxml2::XMLElement* robot = doc.FirstChildElement("robot");
  if (robot == nullptr) {
    FailDescription("no <robot> element");
  }
  RobotDescription out;
  if (const char* name = robot->Attribute("name")) {
    out.name = name;
  }
  for (const auto* e = robot->FirstChildElement("link"); e != nullptr;
       e = e->NextSiblingElement("link")) {
    const char* name = e->Attribute("name");
    if (name == nullptr) {
      FailDescription("a <link> lacks its name");
    }
    out.links.push_back({name, ReadInertial(e, Where("link", name))});
  }
  for (const auto* e = robot->FirstChildElement("joint"); e != nullptr;
       e = e->NextSiblingElement("joint")) {
    // Asked first, because ReadJoint would throw on these types; this way they are recorded and
    // parsing goes on.
    if (auto unmapped = Unmapped(e)) {
      out.unmapped.push_back(std::move(*unmapped));
    } else {
      out.joints.push_back(ReadJoint(e));
    }
  }
  // A robot without joints is accepted, one without links is not.
  if (out.links.empty()) {
    FailDescription("no <link> element");
  }
  return out;
}

} // namespace korvan::dynamics
