#pragma once

// The robot description (URDF) the simulated controller serves: a serial arm
// of the model's joint count with realistic masses, inertias that are neither
// zero nor diagonal, rotated joint origins, massless virtual links and mesh
// references. Needs nothing of the link, so dynamics tests take it alone.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace korvan::sim {

// The description of `model_name` with `dof` revolute joints "joint1".."jointN"
// between "base_link", "link1".."linkN"; a massless "base_mount" sits between
// the base and the first joint and a massless "flange" after the last link.
std::string RobotDescriptionXml(const std::string& model_name, std::size_t dof);

// The collision meshes that description names, by the names it gives them
// without "package://".
std::map<std::string, std::vector<std::uint8_t>> CollisionMeshFiles(const std::string& model_name,
                                                                    std::size_t dof);

} // namespace korvan::sim
