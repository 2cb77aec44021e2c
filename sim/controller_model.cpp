/*
 * Builds the starting model for a serial number and keeps the per-group sequences of the stream
 * state in step. MakeControllerModel finds the model name in the family table, converts its
 * limits, adds one resting group and then derives the stores and poses from what is filled in so
 * far. A group exists only where all three sequences have an entry, which GroupCount decides for
 * lookups and additions alike.
 */
#include "sim/controller_model.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "sim/arm_cartesian.h"
#include "sim/robot_description.h"
#include "sim/service_procedures.h"

namespace korvan::sim {

namespace {

constexpr double kPi = 3.141592653589793;

float Rad(double degrees) { return static_cast<float>(degrees / 180.0 * kPi); }

// One row per set of models that share joint data. The four lists must be equally long, because
// the length of q_min_deg is the joint count used to index them all. Angles and speeds are in
// degrees and get converted; torques are copied as they are.
struct Family {
  std::vector<std::string> models;
  std::vector<double> q_min_deg, q_max_deg, dq_max_deg, tau_max;
  bool has_ft;
};

const std::vector<Family>& Families() {
  static const std::vector<Family> families = {
      {{"Pellan4", "Pellan4s", "Pellan4R", "Pellan4sR", "Pellan4M"},
       {-162.5, -132.5, -172.5, -109.5, -172.5, -82.5, -172.5},
       {162.5, 132.5, 172.5, 156.5, 172.5, 262.5, 172.5},
       {130, 130, 150, 150, 290, 290, 290},
       {123, 123, 64, 64, 39, 39, 39},
       false},
      {{"Pellan10", "Pellan10s"},
       {-162.5, -155.5, -162.5, -157.5, -172.5, -82.5, -172.5},
       {162.5, 155.5, 162.5, 157.5, 172.5, 262.5, 172.5},
       {110, 110, 130, 130, 230, 230, 230},
       {261, 261, 123, 123, 57, 57, 57},
       false},
      {{"Brisel"}, {-55, -55, -55}, {68.5, 68.5, 68.5}, {200.5, 200.5, 200.5}, {40, 40, 40}, false},
      {{"QuorinL", "QuorinH", "Tandor", "SORNCore", "SORNPlus", "SORNUltra"},
       {-170, -120, -170, -120, -170, -120, -175},
       {170, 120, 170, 120, 170, 120, 175},
       {120, 120, 140, 140, 180, 180, 180},
       {176, 176, 110, 110, 40, 40, 40},
       true},
  };
  return families;
}

// The joint data of a group, from a mutable or a constant state alike.
template <typename State>
auto* FindIn(State& state, std::int32_t group) {
  // Only complete groups are searched, so the index is valid in joint_data too. With a repeated
  // number the first group wins.
  const std::size_t n = GroupCount(state);
  for (std::size_t i = 0; i < n; ++i) {
    if (state.joint_groups[i] == group) {
      return &state.joint_data[i];
    }
  }
  // The cast gives null the same pointer type as the return above, const or not, which the deduced
  // return type requires. The operand of decltype is not evaluated, so an empty sequence does no
  // harm.
  return static_cast<decltype(&state.joint_data[0])>(nullptr);
}

} // namespace

StreamState InitialStreamState() {
  StreamState state;
  state.system_status.system_state = 4;  // STOPPED_EXTERNAL_AUTO
  state.system_status.safety_state = 72; // CAT_1_STOP
  return state;
}

CartesianData RestingCartesian() {
  CartesianData c;
  // Position first, then the quaternion with its scalar part leading, so the 1 in fourth place is
  // the identity orientation.
  c.flange_pose = {0, 0, 0, 1, 0, 0, 0};
  c.tcp_pose = {0, 0, 0, 1, 0, 0, 0};
  return c;
}

std::size_t GroupCount(const StreamState& state) {
  return std::min(
      {state.joint_groups.size(), state.joint_data.size(), state.cartesian_data.size()});
}

JointData* FindJoints(StreamState& state, std::int32_t group) { return FindIn(state, group); }

const JointData* FindJoints(const StreamState& state, std::int32_t group) {
  return FindIn(state, group);
}

void AddGroup(StreamState& state, std::uint16_t number, JointData joints, CartesianData cartesian) {
  // Equal lengths first, so the new entries share one index.
  ResizeGroups(state, GroupCount(state));
  // With lengths 2, 1 and 2, the resize above cuts all three to 1 and the new entries share index
  // 1; the incomplete second group is dropped.
  state.joint_groups.push_back(number);
  state.joint_data.push_back(std::move(joints));
  state.cartesian_data.push_back(std::move(cartesian));
}

void ResizeGroups(StreamState& state, std::size_t count) {
  // Fill values go only to entries added at the end; those already there keep their contents. Each
  // sequence is resized by itself, so unequal lengths come out equal.
  state.joint_groups.resize(count, 2); // ARMS
  state.joint_data.resize(count);
  state.cartesian_data.resize(count, RestingCartesian());
}

ControllerModel MakeControllerModel(const std::string& serial_number) {
  // Without a "-" find gives npos and the whole text is the prefix, so a bare model name works
  // too.
  const std::string prefix = serial_number.substr(0, serial_number.find('-'));
  for (const auto& family : Families()) {
    for (const auto& name : family.models) {
      // The whole prefix must match, so "Pellan4" is not taken for "Pellan4s".
      if (name != prefix) {
        continue;
      }
      ControllerModel model;
      model.serial_number = serial_number;
      model.model_name = name;
      // 3 for "Brisel", 7 for the other families; it replaces the default in DoF_m.
      const std::size_t dof = family.q_min_deg.size();
      auto& info = model.info;
      info.DoF_m = static_cast<std::int32_t>(dof);
      // The "s" variants carry a force/torque sensor at the flange.
      info.has_FT_sensor =
          family.has_ft || name == "Pellan4s" || name == "Pellan4sR" || name == "Pellan10s";
      for (std::size_t j = 0; j < dof; ++j) {
        // The lists start empty, so joint j ends up at index j. For example, -162.5 degrees
        // becomes about -2.836 rad.
        info.q_min.push_back(Rad(family.q_min_deg[j]));
        info.q_max.push_back(Rad(family.q_max_deg[j]));
        info.dq_max.push_back(Rad(family.dq_max_deg[j]));
        info.tau_max.push_back(static_cast<float>(family.tau_max[j]));
      }
      JointData arms;
      // Each per-joint list gets one zero per joint, so a reader can index them by joint without
      // checking for an empty one.
      for (auto* v : {&arms.link_position, &arms.motor_position, &arms.link_velocity,
                      &arms.motor_velocity, &arms.torque, &arms.torque_dot, &arms.torque_ext,
                      &arms.torque_interact, &arms.torque_des}) {
        v->assign(dof, 0.0f);
      }
      // Two estimated contacts on the arm, x, y, z each: points in the base
      // frame and the forces there.
      arms.link_contact_pos = {0.42f, 0.05f, 0.38f, 0.31f, -0.12f, 0.55f};
      arms.link_contact_force = {-2.1f, 0.4f, -6.3f, 0.8f, 1.5f, -0.9f};
      arms.temperature.assign(dof, 30.0f);
      // `arms` is moved from here and must not be read afterwards.
      AddGroup(model.state, 2, std::move(arms)); // ARMS
      model.link.mesh_files = CollisionMeshFiles(name, dof);
      // These last two calls take the model itself, so the limits and the group have to be in
      // place before them.
      model.services.safety = FactorySafety(model);
      UpdateCartesianStates(model);
      return model;
    }
  }
  // Reached only after every family has been searched, so no half-built model is returned.
  throw std::invalid_argument("Robot model [" + prefix + "] is not simulated");
}

} // namespace korvan::sim
