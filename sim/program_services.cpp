/*
 * Answers the procedures that run plans and primitives and read or write global variables, by
 * changing or reading the controller model. The operations handlers that can refuse check the
 * control mode, the arguments or both, and set success before they touch the model. Plan handlers
 * share programs.run: executing fills it, pausing, resuming and stepping alter it, and stopping
 * clears it, while PlanInformation only reads it. ExecutePrimitives notes what runs in each joint
 * group, and PrimitiveStateLines looks that up to choose the lines to report. No handler takes a
 * lock, since Answer in request_replies.cpp holds model_mutex_ around the dispatch.
 */
#include "sim/program_services.h"

#include <algorithm>
#include <cstdio>

#include "sim/controller_model.h"
#include "sim/primitive_runs.h"

namespace korvan::sim {
namespace {

using OpRequest = zelt_msgs::msg::RPCRequest;
using OpReply = zelt_msgs::msg::RPCReply;
using DataRequest = korvan_hivo_msgs::msg::RPCRequest;
using DataReply = korvan_hivo_msgs::msg::RPCReply;
using Clock = std::chrono::steady_clock;

// Values of ctrl_mode the handlers test for: plan operations need the first, primitive calls the
// second, and the velocity scale accepts either.
constexpr std::uint16_t kPlanExecutionMode = 7;
constexpr std::uint16_t kPrimitiveExecutionMode = 8;

// The first plan wins when names repeat. The pointer leads into programs.plans and holds only
// until that list changes. An empty run.plan finds nothing, since PlansOf refuses plans without a
// name.
const StoredPlan* FindPlan(const ProgramStores& programs, const std::string& name) {
  const auto it = std::ranges::find(programs.plans, name, &StoredPlan::name);
  return it == programs.plans.end() ? nullptr : &*it;
}

// Every move to a node goes through here, so the node's time restarts and, in breakpoint mode, the
// plan waits again at each node it enters.
void EnterNode(ProgramStores& programs, std::size_t node) {
  programs.run.node = node;
  programs.run.node_entered = Clock::now();
  programs.run.waiting_for_step = programs.breakpoint_mode;
}

// Resetting the whole run also clears the node, the pause and the wait. The breakpoint mode and
// velocity scale lie outside the run and survive into the next plan.
void EndPlan(ControllerModel& model) {
  model.programs.run = PlanRun{};
  model.program_running = false;
}

// A plan operation is taken only in plan execution and, but for execution,
// while a plan runs.
bool PlanOperationAllowed(const ControllerModel& model) {
  // A paused plan still counts as running here, because its name stays in the run; otherwise it
  // could not be resumed.
  return model.ctrl_mode == kPlanExecutionMode && !model.programs.run.plan.empty();
}

void ExecutePlan(const OpRequest& request, OpReply& reply, ControllerModel& model) {
  auto& programs = model.programs;
  const StoredPlan* plan =
      request.string_args.size() == 1 ? FindPlan(programs, request.string_args[0]) : nullptr;
  // The null test must come before the look at plan->nodes, and the size test guards the read of
  // int_args[0] below.
  if (model.ctrl_mode != kPlanExecutionMode || plan == nullptr || request.int_args.size() != 1 ||
      plan->nodes.empty()) {
    reply.success = false;
    return;
  }
  // Continuing picks the plan up at the node it was left in.
  const bool resume_node = request.int_args[0] != 0 && programs.run.plan == plan->name;
  // With PLAN-PickAndPlace left in node 2, a non-zero argument re-enters node 2; zero, or naming
  // another plan, starts at node 0. After a stop the run has no name, so the plan starts over in
  // either case.
  const std::size_t node = resume_node ? programs.run.node : 0;
  programs.run.plan = plan->name;
  programs.run.paused = false;
  // The node's time starts from zero even when the plan is continued.
  EnterNode(programs, node);
  model.program_running = true;
}

void RegisterPlanControl(OperationsDispatcher& operations) {
  operations.Register(Procedure::kSetVelocityScale,
                      [](const OpRequest& request, OpReply& reply, ControllerModel& model) {
                        const bool mode_ok = model.ctrl_mode == kPlanExecutionMode ||
                                             model.ctrl_mode == kPrimitiveExecutionMode;
                        // Both ends are allowed, so 0 and 100 are taken and 101 is refused,
                        // leaving the old scale.
                        reply.success = mode_ok && request.int_args.size() == 1 &&
                                        request.int_args[0] >= 0 && request.int_args[0] <= 100;
                        if (reply.success) {
                          model.programs.velocity_scale = request.int_args[0];
                        }
                      });
  operations.Register(Procedure::kExecutePlan, ExecutePlan);
  operations.Register(Procedure::kPlanList,
                      [](const OpRequest&, OpReply& reply, ControllerModel& model) {
                        for (const auto& plan : model.programs.plans) {
                          reply.string_container.push_back(plan.name);
                        }
                      });
  // 24 pauses, 25 resumes: the plan keeps its node.
  for (const bool pause : {true, false}) {
    operations.Register(pause ? Procedure::kPausePlan : Procedure::kResumePlan,
                        [pause](const OpRequest&, OpReply& reply, ControllerModel& model) {
                          reply.success = PlanOperationAllowed(model);
                          if (reply.success) {
                            // The two flags move as opposites. node_entered is left alone, so the
                            // reported node time keeps counting during a pause.
                            model.programs.run.paused = pause;
                            model.program_running = !pause;
                          }
                        });
  }
  operations.Register(Procedure::kStopPlan,
                      [](const OpRequest&, OpReply& reply, ControllerModel& model) {
                        // Stopping needs plan mode but no running plan; with none, it succeeds and
                        // clears a run that is already empty.
                        reply.success = model.ctrl_mode == kPlanExecutionMode;
                        if (reply.success) {
                          EndPlan(model);
                        }
                      });
  operations.Register(Procedure::kSetBreakpointMode, [](const OpRequest& request, OpReply& reply,
                                                        ControllerModel& model) {
    reply.success = model.ctrl_mode == kPlanExecutionMode && request.int_args.size() == 1;
    if (reply.success) {
      auto& programs = model.programs;
      programs.breakpoint_mode = request.int_args[0] != 0;
      // Takes effect at once: switching on makes a running plan wait in its current node,
      // switching off releases it. With no plan running the wait stays false until EnterNode sets
      // it.
      programs.run.waiting_for_step = programs.breakpoint_mode && !programs.run.plan.empty();
    }
  });
  // A step leaves the node waited at; past the last node the plan ends.
  operations.Register(
      Procedure::kStepBreakpoint, [](const OpRequest&, OpReply& reply, ControllerModel& model) {
        auto& programs = model.programs;
        reply.success = PlanOperationAllowed(model) && programs.run.waiting_for_step;
        if (!reply.success) {
          return;
        }
        const std::size_t next = programs.run.node + 1;
        // The lookup is used without a null test because run.plan is copied from a stored plan and
        // Programs clears the run when it replaces the list. In PLAN-Home, with three nodes, a
        // step from node 2 gives next = 3 and ends the plan.
        if (next >= FindPlan(programs, programs.run.plan)->nodes.size()) {
          EndPlan(model);
        } else {
          EnterNode(programs, next);
        }
      });
}

// Seconds with three decimals: 1500 ms becomes "1.500".
std::string SecondsText(Clock::duration d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", std::chrono::duration<double>(d).count());
  return buf;
}

// pt_name, node_name, node_path, node_path_time_period, node_path_number,
// assigned_plan_name, velocity_scale, waiting_for_step.
std::vector<std::string> PlanInformation(const ProgramStores& programs) {
  const std::string scale = std::to_string(programs.velocity_scale);
  const PlanRun& run = programs.run;
  const StoredPlan* plan = FindPlan(programs, run.plan);
  if (plan == nullptr) {
    // The reply keeps its eight places when no plan runs, so readers can index it in both cases;
    // the velocity scale is still the real one.
    return {"", "", "", "0.000", "0", "", scale, "0"};
  }
  const PlanNode& node = plan->nodes.at(run.node);
  // In its first node PLAN-PickAndPlace gives "MoveL", "Approach", "PLAN-PickAndPlace/Approach",
  // the time spent there and then "1", as the node number counts from 1.
  return {node.primitive,
          node.name,
          plan->name + "/" + node.name,
          SecondsText(Clock::now() - run.node_entered),
          std::to_string(run.node + 1),
          plan->name,
          scale,
          run.waiting_for_step ? "1" : "0"};
}

// Works in two passes so that a request starts all its calls or none: the first only parses, the
// second changes the model. Group i belongs to text i, so the two lists must be equally long.
void ExecutePrimitives(const OpRequest& request, OpReply& reply, ControllerModel& model) {
  std::vector<StartedPrimitive> started;
  const bool shape_ok = request.joint_groups.size() == request.long_string_args.size();
  for (std::size_t i = 0; shape_ok && i < request.joint_groups.size(); ++i) {
    const std::string text = request.long_string_args[i].to_string();
    auto call = ParsePrimitiveCall(text);
    if (!call) {
      break;
    }
    started.push_back({request.joint_groups[i], text, std::move(*call)});
  }
  // A text that does not parse ends the loop early and leaves started short. With three calls and
  // a bad second one, 1 != 3 refuses the request and the first call is not started either.
  reply.success = model.ctrl_mode == kPrimitiveExecutionMode && shape_ok &&
                  started.size() == request.joint_groups.size();
  if (!reply.success) {
    return;
  }
  for (auto& s : started) {
    model.programs.running_primitive[s.joint_group] = s.call.name;
    StartPrimitive(model, s.joint_group, s.call, Clock::now());
    // The record is moved away last, because the two lines above still read its group and call.
    model.programs.primitive_calls.push_back(std::move(s));
  }
}

// One group of lines per joint group in the stream's order, each opened by
// the name of the primitive running there.
std::vector<std::string> PrimitiveStateLines(ControllerModel& model) {
  auto& programs = model.programs;
  std::vector<std::string> lines;
  for (std::size_t g = 0; g < GroupCount(model.state); ++g) {
    const auto running = programs.running_primitive.find(model.state.joint_groups[g]);
    const std::string& name =
        running == programs.running_primitive.end() ? programs.idle_primitive : running->second;
    // A group running MoveL gives, with the default states, "primitiveName = MoveL",
    // "reachedTarget = 0" and "timePeriod = 0.5". A primitive without stored states gives its name
    // line alone.
    lines.push_back("primitiveName = " + name);
    const auto states = programs.primitive_states.find(name);
    if (states != programs.primitive_states.end()) {
      for (const auto& [key, value] : states->second) {
        lines.push_back(key + " = " + value);
      }
    }
  }
  // The count goes down only when there is a reply to spoil. The empty line goes in second place,
  // behind the first primitive name.
  if (programs.corrupt_state_replies > 0 && !lines.empty()) {
    --programs.corrupt_state_replies;
    lines.insert(lines.begin() + 1, "");
  }
  return lines;
}

// Every name must exist; nothing changes unless every assignment is taken.
void SetGlobalVariables(const OpRequest& request, OpReply& reply, ControllerModel& model) {
  auto& variables = model.programs.global_variables;
  const auto assignments = request.long_string_args.size() == 1
                               ? ParseAssignments(request.long_string_args[0].to_string())
                               : std::nullopt;
  reply.success = assignments.has_value();
  for (std::size_t i = 0; reply.success && i < assignments->size(); ++i) {
    // The loop stops at the first unknown name, before any value has been written.
    reply.success = std::ranges::find(variables, (*assignments)[i].first,
                                      &Assignments::value_type::first) != variables.end();
  }
  if (!reply.success) {
    return;
  }
  for (const auto& [name, value] : *assignments) {
    // The search cannot miss, as each name was found above. If a name is assigned twice, the later
    // value stays.
    std::ranges::find(variables, name, &Assignments::value_type::first)->second = value;
  }
}

} // namespace

// Operations handlers and data handlers go to separate dispatchers. The listing and data handlers
// never set success, relying on Answer having set it to true beforehand.
void RegisterProgramProcedures(OperationsDispatcher& operations, DataDispatcher& data) {
  RegisterPlanControl(operations);
  operations.Register(Procedure::kExecutePrimitive, ExecutePrimitives);
  operations.Register(Procedure::kCalibrateJointTorqueSensors,
                      [](const OpRequest&, OpReply& reply, ControllerModel& model) {
                        reply.success = StoreCalibration(model);
                      });
  operations.Register(Procedure::kGlobalVariables,
                      [](const OpRequest&, OpReply& reply, ControllerModel& model) {
                        for (const auto& [name, value] : model.programs.global_variables) {
                          reply.string_container.push_back(name + " = " + value);
                        }
                      });
  operations.Register(Procedure::kSetGlobalVariables, SetGlobalVariables);
  data.Register(DataProcedure::kPrimitiveStates,
                [](const DataRequest&, DataReply& reply, ControllerModel& model) {
                  reply.string_container = PrimitiveStateLines(model);
                });
  data.Register(DataProcedure::kPlanInfo,
                [](const DataRequest&, DataReply& reply, ControllerModel& model) {
                  reply.string_container = PlanInformation(model.programs);
                });
}

} // namespace korvan::sim
