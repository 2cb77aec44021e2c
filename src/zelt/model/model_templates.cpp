/*
 * Carries joint origins from the controller's URDF into a template on disk, matching joints by
 * name. Both sync functions load and check the template first, then let ParseReceived fetch and
 * parse the description, change the template in memory, and hand the full text to ReplaceFile. A
 * bad template gives std::invalid_argument, while a failed fetch, parse or save gives
 * std::runtime_error. Joints present on one side only are skipped without an error.
 */
#include "zelt/model/model_templates.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <stdexcept>
#include <sys/stat.h>
#include <tinyxml2.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include "zelt/errors.h"

namespace korvan::zelt {
namespace {

constexpr errors::Op kSyncUrdf{"Model", "SyncURDF"};
constexpr errors::Op kSyncYaml{"Model", "SyncKinematicsYAML"};

// The received description, parsed; throws with the operation's texts.
void ParseReceived(const DescriptionFetch& fetch, errors::Op who, tinyxml2::XMLDocument& doc) {
  const std::optional<std::string> content = fetch();
  if (!content) {
    throw std::runtime_error(errors::Message(who, "Failed to obtain URDF from server"));
  }
  if (doc.Parse(content->data(), content->size()) != tinyxml2::XML_SUCCESS) {
    throw std::runtime_error(errors::Message(who, "Failed to parse the URDF obtained from server"));
  }
  // Both callers dereference the <robot> element without testing it again, so this check must stay
  // ahead of them.
  if (doc.FirstChildElement("robot") == nullptr) {
    throw std::runtime_error(errors::Message(who, "Failed to find <robot> element in URDF"));
  }
}

// Three numbers at the start of `text`, as "%lf %lf %lf" reads them but
// independent of the locale; nothing unless all three convert.
std::optional<std::array<double, 3>> LeadingTriple(const char* text) {
  // For " 0.1 +2 -3e-1 x" the result is {0.1, 2, -0.3}, and the text after the third number is
  // ignored. With "1 2" the third conversion starts at the end of the text and fails, so nothing
  // is returned.
  std::array<double, 3> out{};
  const char* p = text;
  const char* end = text + std::strlen(text);
  for (double& v : out) {
    // The p < end test must come first: strchr also finds the terminating zero of its list, so
    // without it the loop would run past the end of the text.
    while (p < end && std::strchr(" \t\n\r\f\v", *p) != nullptr) {
      ++p;
    }
    // from_chars takes a minus sign but no leading plus, so the plus is stepped over by hand.
    if (p < end && *p == '+') {
      ++p;
    }
    const auto [next, ec] = std::from_chars(p, end, v);
    if (ec != std::errc()) {
      return std::nullopt;
    }
    p = next;
  }
  return out;
}

} // namespace

bool ReplaceFile(const std::string& path, const std::string& content) {
  // The temporary name shares the target's directory, which keeps both on one file system, as
  // rename requires.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    return false;
  }
  struct stat old{};
  // mkstemp creates the file readable and writable by its owner only, so an existing target's mode
  // is copied over; the mask drops the file type bits. With no old file, the mkstemp mode stays.
  bool ok = ::stat(path.c_str(), &old) != 0 || ::fchmod(fd, old.st_mode & 07777) == 0;
  std::size_t written = 0;
  while (ok && written < content.size()) {
    // write may take fewer bytes than asked, so the loop continues from `written`; a result of
    // zero or less ends it as a failure.
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    ok = n > 0;
    written += ok ? static_cast<std::size_t>(n) : 0;
  }
  // fsync and close stand left of `ok` so that they run even after a failed write; otherwise the
  // descriptor would leak. The data is flushed before the rename, so the new name does not appear
  // ahead of its content.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
  }
  return ok;
}

void SyncUrdfTemplate(const std::string& template_path, const DescriptionFetch& fetch) {
  tinyxml2::XMLDocument templ(true, tinyxml2::PRESERVE_WHITESPACE);
  if (templ.LoadFile(template_path.c_str()) != tinyxml2::XML_SUCCESS) {
    throw std::invalid_argument(
        errors::Message(kSyncUrdf, "Failed to load template URDF at [" + template_path + "]"));
  }
  tinyxml2::XMLElement* templ_robot = templ.FirstChildElement("robot");
  if (templ_robot == nullptr) {
    throw std::invalid_argument(errors::Message(
        kSyncUrdf, "Missing <robot> element in the template URDF at [" + template_path + "]"));
  }
  tinyxml2::XMLDocument received(true, tinyxml2::PRESERVE_WHITESPACE);
  ParseReceived(fetch, kSyncUrdf, received);

  const tinyxml2::XMLElement* robot = received.FirstChildElement("robot");
  for (const auto* joint = robot->FirstChildElement("joint"); joint != nullptr;
       joint = joint->NextSiblingElement("joint")) {
    const char* name = joint->Attribute("name");
    if (name == nullptr) {
      continue;
    }
    tinyxml2::XMLElement* match = templ_robot->FirstChildElement("joint");
    // Joints without a name are passed over before strcmp could see a null pointer. If the
    // template repeats a name, the first joint takes the values.
    while (match != nullptr && (match->Attribute("name") == nullptr ||
                                std::strcmp(match->Attribute("name"), name) != 0)) {
      match = match->NextSiblingElement("joint");
    }
    if (match == nullptr) {
      continue;
    }
    const tinyxml2::XMLElement* from = joint->FirstChildElement("origin");
    tinyxml2::XMLElement* to = match->FirstChildElement("origin");
    // Both attributes must be there before either is written, so an origin is never half updated.
    // A template joint without an <origin> does not get one.
    if (from != nullptr && to != nullptr && from->Attribute("rpy") != nullptr &&
        from->Attribute("xyz") != nullptr) {
      // The attribute text is copied as it stands, with no conversion to numbers, so no digits are
      // lost.
      to->SetAttribute("rpy", from->Attribute("rpy"));
      to->SetAttribute("xyz", from->Attribute("xyz"));
    }
  }

  tinyxml2::XMLPrinter printer;
  templ.Print(&printer);
  if (!ReplaceFile(template_path, printer.CStr())) {
    throw std::runtime_error(
        errors::Message(kSyncUrdf, "Failed to save updated URDF to [" + template_path + "]"));
  }
}

std::size_t SyncKinematicsYamlTemplate(const std::string& template_path,
                                       const DescriptionFetch& fetch) {
  YAML::Node doc;
  try {
    doc = YAML::LoadFile(template_path);
  } catch (const YAML::Exception&) {
    throw std::invalid_argument(
        errors::Message(kSyncYaml, "Failed to load template YAML at [" + template_path + "]"));
  }
  // The map test comes before the lookup because indexing a scalar node by key throws in yaml-cpp.
  if (!doc.IsMap() || !doc["kinematics"].IsDefined()) {
    throw std::invalid_argument(
        errors::Message(kSyncYaml, "Missing <kinematics> root node in the template YAML"));
  }
  YAML::Node kinematics = doc["kinematics"];
  tinyxml2::XMLDocument received(true, tinyxml2::PRESERVE_WHITESPACE);
  ParseReceived(fetch, kSyncYaml, received);

  std::size_t count = 0;
  const tinyxml2::XMLElement* robot = received.FirstChildElement("robot");
  for (const auto* joint = robot->FirstChildElement("joint"); joint != nullptr;
       joint = joint->NextSiblingElement("joint")) {
    const char* name = joint->Attribute("name");
    const tinyxml2::XMLElement* origin = joint->FirstChildElement("origin");
    // The lookup goes through a const reference so that asking for an absent joint cannot add a
    // key to the template. If `kinematics` is not a map, every joint is skipped, the count is 0
    // and the file is still rewritten.
    if (name == nullptr || !kinematics.IsMap() ||
        !static_cast<const YAML::Node&>(kinematics)[name].IsDefined() || origin == nullptr) {
      continue;
    }
    // A YAML::Node is a handle to shared data, so writing to `entry` changes `doc`, which is
    // emitted below.
    YAML::Node entry = kinematics[name];
    const auto copy = [&](const char* attribute, const std::array<const char*, 3>& keys) {
      const char* text = origin->Attribute(attribute);
      if (text == nullptr) {
        return;
      }
      // Text without three leading numbers leaves this entry's old values in place; xyz and rpy
      // are handled independently.
      if (const auto values = LeadingTriple(text)) {
        for (std::size_t i = 0; i < 3; ++i) {
          entry[keys[i]] = (*values)[i];
        }
      }
    };
    copy("xyz", {"x", "y", "z"});
    copy("rpy", {"roll", "pitch", "yaw"});
    ++count;
    spdlog::debug("[korvan::zelt::Model::SyncKinematicsYAML] Synced [{}]", name);
  }

  YAML::Emitter out;
  // The whole document is emitted anew from its nodes, so comments and the original layout of the
  // YAML file do not survive.
  out << doc;
  if (!out.good() || !ReplaceFile(template_path, std::string(out.c_str()) + "\n")) {
    throw std::runtime_error(
        errors::Message(kSyncYaml, "Failed to save updated YAML to [" + template_path + "]"));
  }
  return count;
}

} // namespace korvan::zelt
