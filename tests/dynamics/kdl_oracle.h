/*
 * Turns a robot description's XML into a KDL chain. KdlChain indexes links by name and joints by
 * child link, climbs from the tip to a link no joint leads into, then adds one segment per joint
 * from there outwards. OriginOf supplies each segment's pose and InertiaOf its mass properties,
 * and a missing origin counts as identity.
 */
#pragma once

// An independent reading of a serial description into a KDL chain, for
// checking our dynamics against KDL. It reads the XML itself and uses KDL's
// own frame and inertia conventions, sharing no code with the library.

#include <kdl/chain.hpp>
#include <map>
#include <stdexcept>
#include <string>
#include <tinyxml2.h>
#include <vector>

#include <Eigen/Core>

namespace korvan::dynamics::testing {

inline KDL::Vector Triple(const tinyxml2::XMLElement* e, const char* attribute,
                          KDL::Vector fallback) {
  // A null element counts as a missing attribute, so callers can pass on the result of
  // FirstChildElement unchecked.
  const char* text = e != nullptr ? e->Attribute(attribute) : nullptr;
  if (text == nullptr) {
    return fallback;
  }
  double x = 0, y = 0, z = 0;
  if (std::sscanf(text, "%lf %lf %lf", &x, &y, &z) != 3) {
    throw std::runtime_error(std::string("bad triple ") + text);
  }
  return KDL::Vector(x, y, z);
}

inline KDL::Frame OriginOf(const tinyxml2::XMLElement* parent) {
  const tinyxml2::XMLElement* o = parent->FirstChildElement("origin");
  const KDL::Vector rpy = Triple(o, "rpy", KDL::Vector::Zero());
  return KDL::Frame(KDL::Rotation::RPY(rpy.x(), rpy.y(), rpy.z()),
                    Triple(o, "xyz", KDL::Vector::Zero()));
}

inline KDL::RigidBodyInertia InertiaOf(const tinyxml2::XMLElement* link) {
  const tinyxml2::XMLElement* in = link->FirstChildElement("inertial");
  if (in == nullptr) {
    return KDL::RigidBodyInertia::Zero();
  }
  const tinyxml2::XMLElement* i = in->FirstChildElement("inertia");
  const KDL::RotationalInertia about_com(i->DoubleAttribute("ixx"), i->DoubleAttribute("iyy"),
                                         i->DoubleAttribute("izz"), i->DoubleAttribute("ixy"),
                                         i->DoubleAttribute("ixz"), i->DoubleAttribute("iyz"));
  const double mass = in->FirstChildElement("mass")->DoubleAttribute("value");
  // The inertia is about the centre of mass, so the body is built with its centre at zero and then
  // moved into the link frame. With mass 2, xyz 0 0 0.5 and no rotation, the move adds 2 * 0.25 =
  // 0.5 to ixx and iyy.
  return OriginOf(in) * KDL::RigidBodyInertia(mass, KDL::Vector::Zero(), about_com);
}

// The chain from the first link of `xml` to `tip`; `links` gets the link of
// each segment, so segment count i ends at links[i - 1].
inline KDL::Chain KdlChain(const std::string& xml, const std::string& tip,
                           std::vector<std::string>* links = nullptr) {
  tinyxml2::XMLDocument doc;
  if (doc.Parse(xml.c_str()) != tinyxml2::XML_SUCCESS) {
    throw std::runtime_error("oracle: bad XML");
  }
  const tinyxml2::XMLElement* robot = doc.FirstChildElement("robot");
  // Both maps point into doc and hold only while it lives.
  std::map<std::string, const tinyxml2::XMLElement*> link_of, joint_into;
  for (auto* l = robot->FirstChildElement("link"); l; l = l->NextSiblingElement("link")) {
    link_of[l->Attribute("name")] = l;
  }
  for (auto* j = robot->FirstChildElement("joint"); j; j = j->NextSiblingElement("joint")) {
    joint_into[j->FirstChildElement("child")->Attribute("link")] = j;
  }
  std::vector<const tinyxml2::XMLElement*> path;
  for (std::string at = tip; joint_into.count(at) != 0;
       at = joint_into[at]->FirstChildElement("parent")->Attribute("link")) {
    path.insert(path.begin(), joint_into[at]);
  }
  KDL::Chain chain;
  for (const auto* j : path) {
    const std::string child = j->FirstChildElement("child")->Attribute("link");
    const std::string type = j->Attribute("type");
    const KDL::Frame origin = OriginOf(j);
    KDL::Joint joint(j->Attribute("name"), KDL::Joint::Fixed);
    if (type != "fixed") {
      KDL::Vector axis = Triple(j->FirstChildElement("axis"), "xyz", KDL::Vector(1, 0, 0));
      axis.Normalize();
      // KDL takes origin and axis in the parent link's frame, whereas the XML gives the axis in
      // the joint's own. With a yaw of 90 degrees, axis 1 0 0 becomes 0 1 0 here.
      joint = KDL::Joint(j->Attribute("name"), origin.p, origin.M * axis,
                         type == "prismatic" ? KDL::Joint::TransAxis : KDL::Joint::RotAxis);
    }
    // Fixed joints get a segment too, so segments can outnumber moving joints. A child without a
    // link element makes at() throw.
    chain.addSegment(KDL::Segment(child, joint, origin, InertiaOf(link_of.at(child))));
    if (links != nullptr) {
      links->push_back(child);
    }
  }
  return chain;
}

} // namespace korvan::dynamics::testing
