#pragma once

// What the controller keeps about its programs: the stored plans and the one
// running, the primitives started per joint group with the states each
// reports, and the global variables. Part of the controller model, guarded
// with it.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/command_text.h"

namespace korvan::sim {

struct PlanNode {
  std::string name;
  std::string primitive; // the primitive the node runs
};

struct StoredPlan {
  std::string name;
  std::vector<PlanNode> nodes;
};

// The plan being executed; `plan` is empty when none is. A running plan
// stays in its node until stepped past it at a breakpoint or stopped.
struct PlanRun {
  std::string plan;
  std::size_t node = 0;
  bool paused = false;
  bool waiting_for_step = false;
  std::chrono::steady_clock::time_point node_entered{};
};

// A primitive call as the controller accepted it.
struct StartedPrimitive {
  std::uint16_t joint_group = 0;
  std::string text;
  PrimitiveCall call;
};

struct ProgramStores {
  std::vector<StoredPlan> plans{
      {"PLAN-Home", {{"Start", "Home"}, {"MoveHome", "MoveJ"}, {"Stop", "Hold"}}},
      {"PLAN-PickAndPlace",
       {{"Approach", "MoveL"}, {"Grasp", "Grasp"}, {"Lift", "MoveL"}, {"Place", "MoveL"}}},
      // The payload identification plans; they end by themselves.
      {"PLAN-ToolDynCaliWithTool-ZELT", {{"Identify", "PayloadIdentification"}}},
      {"PLAN-ToolDynCaliNoTool-ZELT", {{"Identify", "PayloadIdentification"}}}};
  PlanRun run;
  bool breakpoint_mode = false;
  std::int32_t velocity_scale = 100; // percent

  std::vector<StartedPrimitive> primitive_calls;          // every accepted call
  std::map<std::uint16_t, std::string> running_primitive; // by joint group
  std::string idle_primitive = "Hold";                    // reported where none was started
  std::map<std::string, Assignments> primitive_states{
      // state lines by primitive
      {"Hold", {{"reachedTarget", "1"}}},
      {"MoveJ", {{"reachedTarget", "0"}, {"timePeriod", "0.25"}}},
      {"MoveL", {{"reachedTarget", "0"}, {"timePeriod", "0.5"}}}};
  int corrupt_state_replies = 0; // the next this many state replies hold an empty line

  Assignments global_variables{{"counter", "0"},
                               {"speed", "0.5"},
                               {"home_pose", "0 0 0 1.57 0 1.57 0 0 0 0 0 0 0"},
                               {"station", "station 2"}};
};

} // namespace korvan::sim
