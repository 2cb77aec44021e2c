/*
 * Writes the robot description of an arm as URDF text, and makes the collision mesh files that the
 * text refers to. RobotDescriptionXml builds one chain from base to flange, passing each new link
 * on as the parent of the next joint. The numbers come from one table of seven segments, stretched
 * by the length and mass factors that ScaleOf picks from the model name. CollisionMeshFiles
 * repeats the link names and the path pattern used by Mesh, so a change to either must be made in
 * both or the text will name files that do not exist.
 */
#include "sim/robot_description.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>

namespace korvan::sim {
namespace {

using Triple = std::array<double, 3>;

// One joint and the link after it, at the scale of the smallest arm.
struct Segment {
  // Position and turn of the joint in the frame of the link before it, and the axis it moves about
  // in its own frame. The table fills these members by position, and as nearly all are triples, a
  // changed order would still compile.
  Triple origin_xyz, origin_rpy, axis;
  double mass;
  Triple com;
  Triple principal;     // principal moments about the centre of mass
  Triple principal_rpy; // turns the principal axes: the inertia is not diagonal
  Triple inertial_rpy;  // orientation of the inertial frame in the link
};

constexpr double kHalfPi = 1.5707963267948966;

// Entry 0 belongs to joint1 and entry 6 to joint7. The table is built on the first call and lives
// until the program ends, so callers may keep references into it.
const std::array<Segment, 7>& Segments() {
  static const std::array<Segment, 7> segments = {{
      {{0, 0, 0.1235},
       {0, 0, 0.012},
       {0, 0, 1},
       3.95,
       {0.0021, -0.0183, -0.0461},
       {0.0296, 0.0279, 0.0112},
       {0.12, -0.05, 0.3},
       {0, 0, 0}},
      {{0, 0.0045, 0.2108},
       {-kHalfPi, 0.0031, 0},
       {0, 0, 1},
       2.62,
       {-0.0008, -0.0712, 0.0193},
       {0.0241, 0.0078, 0.0223},
       {-0.2, 0.1, 0.04},
       {0.1, 0, 0}},
      {{0, -0.2104, 0.0052},
       {kHalfPi, 0, -0.0024},
       {0, 0, 1},
       2.93,
       {0.0134, 0.0211, -0.0814},
       {0.0261, 0.0245, 0.0081},
       {0.07, 0.15, -0.1},
       {0, 0.05, 0}},
      {{0.0202, 0.0047, 0.1938},
       {-kHalfPi, 0, 0.0017},
       {0, 0, 1},
       2.21,
       {-0.0117, -0.0632, 0.0176},
       {0.0164, 0.0051, 0.0153},
       {0.3, -0.2, 0.1},
       {0, 0, 0.2}},
      {{-0.0199, -0.1951, 0.0041},
       {kHalfPi, 0.0026, 0},
       {0, 0, 1},
       2.08,
       {0.0016, 0.0298, -0.1162},
       {0.0221, 0.0206, 0.0047},
       {-0.1, 0.05, 0.25},
       {0, 0, 0}},
      {{0, 0.0037, 0.1103},
       {-kHalfPi, 0, 0.0009},
       {0, 0, 1},
       1.72,
       {0.0582, -0.0047, 0.0061},
       {0.0046, 0.0089, 0.0081},
       {0.05, -0.3, 0.12},
       {-0.08, 0, 0}},
      {{0.0801, -0.0645, -0.0039},
       {kHalfPi, 0, kHalfPi},
       {0, 0, 1},
       0.71,
       {0.0004, 0.0012, 0.0267},
       {0.0009, 0.0011, 0.0006},
       {0.2, 0.1, -0.15},
       {0, 0, 0}},
  }};
  return segments;
}

// Lengths and masses of the larger models, relative to the smallest.
struct Scale {
  double length, mass;
};

Scale ScaleOf(const std::string& model_name) {
  // Tested before the shorter prefix, which "Pellan10" also matches; the other way round it would
  // get factors of 1.0 instead of 1.22 and 1.85.
  if (model_name.rfind("Pellan10", 0) == 0) {
    return {1.22, 1.85};
  }
  if (model_name.rfind("Pellan", 0) == 0) {
    return {1.0, 1.0};
  }
  // This name must match in full, unlike the prefixes above.
  if (model_name == "Brisel") {
    return {0.6, 0.45};
  }
  // Any other name, the empty one included, gets these factors.
  return {1.12, 1.4};
}

// Gives the shortest text that reads back as the same double, with a point as decimal sign
// whatever the locale. The 32 characters are enough for any double in this form.
std::string Number(double v) {
  std::array<char, 32> buf{};
  const auto end = std::to_chars(buf.data(), buf.data() + buf.size(), v).ptr;
  return std::string(buf.data(), end);
}

std::string Numbers(const Triple& t) {
  return Number(t[0]) + " " + Number(t[1]) + " " + Number(t[2]);
}

Triple Scaled(const Triple& t, double s) { return {t[0] * s, t[1] * s, t[2] * s}; }

using Matrix = std::array<std::array<double, 3>, 3>;

// R = Rz(yaw)·Ry(pitch)·Rx(roll).
Matrix Rotation(const Triple& rpy) {
  // Roll is applied first, then pitch, then yaw, all about fixed axes, which is how URDF reads
  // rpy. A yaw of 90 degrees makes the first column (0, 1, 0): x turns into y.
  const double cr = std::cos(rpy[0]), sr = std::sin(rpy[0]);
  const double cp = std::cos(rpy[1]), sp = std::sin(rpy[1]);
  const double cy = std::cos(rpy[2]), sy = std::sin(rpy[2]);
  return {{{cy * cp, cy * sp * sr - sy * cr, cy * sp * cr + sy * sr},
           {sy * cp, sy * sp * sr + cy * cr, sy * sp * cr - cy * sr},
           {-sp, cp * sr, cp * cr}}};
}

// R·diag(principal)·Rᵀ.
Matrix Inertia(const Triple& principal, const Triple& rpy) {
  // Turns the principal moments into the axes of the inertial frame. The result is symmetric, and
  // with zero angles it is simply the diagonal of the three moments.
  const Matrix r = Rotation(rpy);
  Matrix out{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) {
        out[i][j] += r[i][k] * principal[k] * r[j][k];
      }
    }
  }
  return out;
}

std::string Mesh(const std::string& model_name, const std::string& link) {
  const std::string file = "package://" + model_name + "/meshes/" + link;
  return "    <visual>\n      <geometry><mesh filename=\"" + file +
         ".dae\"/></geometry>\n    </visual>\n"
         "    <collision>\n      <geometry><mesh filename=\"" +
         file + ".stl\"/></geometry>\n    </collision>\n";
}

std::string Link(const std::string& model_name, const std::string& name, const Segment* segment,
                 Scale scale) {
  std::string xml = "  <link name=\"" + name + "\">\n";
  // A null segment yields a bare link without mass or meshes, as used for base_mount and flange.
  if (segment != nullptr) {
    const double mass = segment->mass * scale.mass;
    // Moments of inertia grow with mass times length squared. For Brisel the factor is 0.45 * 0.6
    // * 0.6 = 0.162.
    const Matrix i = Inertia(Scaled(segment->principal, scale.mass * scale.length * scale.length),
                             segment->principal_rpy);
    // Only the centre of mass is stretched; angles do not change with size. Six of the nine
    // inertia values are written, as the other three mirror them.
    xml += "    <inertial>\n      <origin xyz=\"" + Numbers(Scaled(segment->com, scale.length)) +
           "\" rpy=\"" + Numbers(segment->inertial_rpy) + "\"/>\n      <mass value=\"" +
           Number(mass) + "\"/>\n      <inertia ixx=\"" + Number(i[0][0]) + "\" ixy=\"" +
           Number(i[0][1]) + "\" ixz=\"" + Number(i[0][2]) + "\" iyy=\"" + Number(i[1][1]) +
           "\" iyz=\"" + Number(i[1][2]) + "\" izz=\"" + Number(i[2][2]) +
           "\"/>\n    </inertial>\n";
    xml += Mesh(model_name, name);
  }
  return xml + "  </link>\n";
}

std::string Joint(const std::string& name, const std::string& type, const std::string& parent,
                  const std::string& child, const Triple& xyz, const Triple& rpy,
                  const Triple* axis) {
  std::string xml = "  <joint name=\"" + name + "\" type=\"" + type + "\">\n    <parent link=\"" +
                    parent + "\"/>\n    <child link=\"" + child + "\"/>\n    <origin xyz=\"" +
                    Numbers(xyz) + "\" rpy=\"" + Numbers(rpy) + "\"/>\n";
  // Fixed joints pass no axis and so get neither axis nor limit. Moving joints share the same
  // limits whatever the model or scale.
  if (axis != nullptr) {
    xml += "    <axis xyz=\"" + Numbers(*axis) + "\"/>\n";
    xml += "    <limit lower=\"-2.8\" upper=\"2.8\" effort=\"100\" velocity=\"2.5\"/>\n";
  }
  return xml + "  </joint>\n";
}

} // namespace

// Puts the parts in chain order: base, mount, dof pairs of joint and link, flange. With dof 0 the
// flange is fixed straight to the mount.
std::string RobotDescriptionXml(const std::string& model_name, std::size_t dof) {
  const Scale scale = ScaleOf(model_name);
  const auto& segments = Segments();
  std::string xml = "<?xml version=\"1.0\"?>\n<robot name=\"" + model_name + "\">\n";
  // The base carries mass but no joint moves it.
  static const Segment base{{},          {}, {}, 4.1, {-0.03, 0, 0.06}, {0.02, 0.021, 0.017},
                            {0, 0, 0.4}, {}};
  // Link reads only the inertial members of the segment, so the joint members of base can stay
  // zero.
  xml += Link(model_name, "base_link", &base, scale);
  xml += Joint("base_mount_joint", "fixed", "base_link", "base_mount",
               Scaled({0, 0, 0.032}, scale.length), {0, 0, 0.7853981633974483}, nullptr);
  xml += Link(model_name, "base_mount", nullptr, scale);
  std::string parent = "base_mount";
  for (std::size_t i = 0; i < dof; ++i) {
    // Beyond seven joints the table starts again: joint8 has i = 7 and takes entry 0.
    const Segment& s = segments[i % segments.size()];
    const std::string link = "link" + std::to_string(i + 1);
    xml += Joint("joint" + std::to_string(i + 1), "revolute", parent, link,
                 Scaled(s.origin_xyz, scale.length), s.origin_rpy, &s.axis);
    xml += Link(model_name, link, &s, scale);
    parent = link;
  }
  // By now parent is the last moving link. The turn is equal and opposite to that of the mount.
  xml += Joint("flange_joint", "fixed", parent, "flange", Scaled({0, 0, 0.107}, scale.length),
               {0, 0, -0.7853981633974483}, nullptr);
  xml += Link(model_name, "flange", nullptr, scale);
  return xml + "</robot>\n";
}

// Returns dof + 1 files, the base and one per moving link, so 8 for seven joints. Mount and flange
// have no mesh and get no file.
std::map<std::string, std::vector<std::uint8_t>> CollisionMeshFiles(const std::string& model_name,
                                                                    std::size_t dof) {
  std::map<std::string, std::vector<std::uint8_t>> meshes;
  for (std::size_t i = 0; i <= dof; ++i) {
    const std::string link = i == 0 ? "base_link" : "link" + std::to_string(i);
    // A binary STL: 80-byte header, triangle count, one triangle whose size
    // follows the link, so every file differs and holds zero bytes.
    std::vector<std::uint8_t> stl(80, 0);
    // The name overwrites the start of the zeroed header and must stay within its 80 bytes; even
    // the longest link number leaves plenty of room.
    std::copy(link.begin(), link.end(), stl.begin());
    const std::uint32_t triangles = 1;
    const auto* count = reinterpret_cast<const std::uint8_t*>(&triangles);
    stl.insert(stl.end(), count, count + sizeof triangles);
    const float size = 0.05f * static_cast<float>(i + 1);
    // The normal (0, 0, 1), then the corners (0, 0, 0), (size, 0, 0) and (0, size, 0). The size is
    // 0.05 for the base and 0.1 for link1.
    const float values[12] = {0, 0, 1, 0, 0, 0, size, 0, 0, 0, size, 0};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(values);
    stl.insert(stl.end(), bytes, bytes + sizeof values);
    // Each triangle in a binary STL ends with a two-byte attribute count. With it the file has 80
    // + 4 + 48 + 2 = 134 bytes.
    stl.insert(stl.end(), {0, 0});
    meshes.emplace(model_name + "/meshes/" + link + ".stl", std::move(stl));
  }
  return meshes;
}

} // namespace korvan::sim
