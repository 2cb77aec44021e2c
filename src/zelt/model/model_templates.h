#pragma once

// Copies the joint origins of the controller's robot description into a
// user's URDF or kinematics YAML template. The template is read (and refused)
// before the description is fetched, and replaced whole by a rename, so a
// failure at any step leaves it as it was.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace korvan::zelt {

// Fetches the description text; nothing when the controller did not give it.
using DescriptionFetch = std::function<std::optional<std::string>()>;

void SyncUrdfTemplate(const std::string& template_path, const DescriptionFetch& fetch);

// Returns the number of joints synced.
std::size_t SyncKinematicsYamlTemplate(const std::string& template_path,
                                       const DescriptionFetch& fetch);

// Writes `content` to a temporary file beside `path` and renames it over
// `path`, keeping the old file's permissions; false when any step failed.
bool ReplaceFile(const std::string& path, const std::string& content);

} // namespace korvan::zelt
