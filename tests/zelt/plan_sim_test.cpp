// Plan listing, execution and control against the simulated controller: the
// procedure and arguments of every operation, the order of the checks, the
// plan information and what each operation does to the controller's plan.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "program_fixture.h"

namespace {

using korvan::sim::ControllerModel;
using korvan::sim::Fault;
using korvan::sim::Script;
using korvan::sim::ScriptedReply;
using korvan::sim::Service;
using korvan::testing::ProgramSimTest;
using korvan::testing::ThrownText;
using korvan::testing::WaitFor;
using korvan::zelt::OperationalStatus;
using korvan::zelt::PlanInfo;
using kzo::ExtCtrlMode;
namespace programs = korvan::zelt::programs;
using namespace std::chrono_literals;

// Calls the plan functions on a link from the fixture, then looks at the requests that reached the
// simulated controller, the error text and the plan information read back. SetMode and status_ set
// what a call's checks see, NewRequests separates one call's requests from the next, and scripts
// replace the controller's own answer where a failure or a malformed reply is wanted. The order of
// these names counts: index 1 must resolve to PLAN-PickAndPlace, and 4, their number, is the first
// index out of range.
const std::vector<std::string> kPlanNames = {"PLAN-Home", "PLAN-PickAndPlace",
                                             "PLAN-ToolDynCaliWithTool-ZELT",
                                             "PLAN-ToolDynCaliNoTool-ZELT"};

// Keeps only the parts that differ between the operations; a request's other argument lists are
// checked to be empty in the loop that compares them.
struct SentRequest {
  Service service;
  std::uint16_t number;
  std::vector<std::int32_t> ints;
  std::vector<std::string> strings;
};

using PlanTest = ProgramSimTest;

// The steps share one controller and run as a sequence. The plan is started before it is paused,
// resumed and stepped, and the stop comes last because the controller refuses a step once the plan
// is stopped.
TEST_F(PlanTest, EveryOperationSendsItsProcedureAndArguments) {
  SetMode(ExtCtrlMode::NRT_PLAN_EXECUTION);
  const auto robot = Link();
  const Service ops = Service::kOperations;
  // Starting by index costs two requests: 23 fetches the names, then 22 carries the name found at
  // that index, so index 1 travels as "PLAN-PickAndPlace". The integer sent with 22 is the
  // continue flag, 1 here and 0 for the start by name, and not the index.
  const struct {
    const char* what;
    std::function<void()> call;
    std::vector<SentRequest> sent;
  } steps[] = {
      {"plan_list", [&] { EXPECT_EQ(programs::PlanList(robot), kPlanNames); }, {{ops, 23, {}, {}}}},
      {"execute by name",
       [&] { programs::ExecutePlan(robot, "PLAN-Home", false, false); },
       {{ops, 22, {0}, {"PLAN-Home"}}}},
      {"execute by index, continuing",
       [&] { programs::ExecutePlan(robot, 1u, true, false); },
       {{ops, 23, {}, {}}, {ops, 22, {1}, {"PLAN-PickAndPlace"}}}},
      {"pause", [&] { programs::PausePlan(robot, true); }, {{ops, 24, {}, {}}}},
      {"resume", [&] { programs::PausePlan(robot, false); }, {{ops, 25, {}, {}}}},
      {"breakpoints on", [&] { programs::SetBreakpointMode(robot, true); }, {{ops, 27, {1}, {}}}},
      {"step", [&] { programs::StepBreakpoint(robot); }, {{ops, 28, {}, {}}}},
      {"breakpoints off", [&] { programs::SetBreakpointMode(robot, false); }, {{ops, 27, {0}, {}}}},
      {"velocity scale", [&] { programs::SetVelocityScale(robot, 40); }, {{ops, 20, {40}, {}}}},
      {"plan information", [&] { programs::ReadPlanInfo(robot); }, {{Service::kData, 3, {}, {}}}},
      {"stop", [&] { programs::StopPlan(robot); }, {{ops, 26, {}, {}}}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    // Fatal on a throw, since later steps build on the plan state that this one leaves behind.
    ASSERT_NO_THROW(step.call());
    const auto requests = NewRequests();
    // This must be fatal too: the loop below runs over the received requests, and one too many
    // would read past the end of step.sent.
    ASSERT_EQ(requests.size(), step.sent.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].service, step.sent[i].service);
      EXPECT_EQ(requests[i].number, step.sent[i].number);
      EXPECT_EQ(requests[i].int_args, step.sent[i].ints);
      EXPECT_EQ(requests[i].string_args, step.sent[i].strings);
      // An argument placed in a list that the operation does not use would otherwise go unnoticed.
      EXPECT_TRUE(requests[i].joint_groups.empty());
      EXPECT_TRUE(requests[i].long_string_args.empty());
      EXPECT_TRUE(requests[i].float_args.empty());
    }
  }
}

// Ends each refusal for a wrong mode; the table puts the exception type and the called method in
// front of it.
const std::string kModeError = "Robot is not in an applicable control mode";

// A start by index fetches the list, checks the index, then the operational state, then the mode;
// a start by name begins at the operational state. A lite link leaves out the operational check
// only. SetVelocityScale looks at the mode before the value.
TEST_F(PlanTest, ChecksComeInTheirOrderBeforeAnythingIsSent) {
  // The cases remove one obstacle at a time. Index 4 of four names fails on the index although the
  // robot is also not enabled and idle. Index 0 gets past that and fails as not enabled, and with
  // READY it fails on the mode. In the same way a scale of 101 gives the mode error in IDLE and
  // the range error in primitive execution, where 100 is accepted. The text "none" stands for a
  // call that threw nothing.
  const struct {
    const char* what;
    ExtCtrlMode mode;
    OperationalStatus status;
    bool lite;
    // Takes the link as an argument because each case decides whether its link is lite.
    std::function<void(const programs::RobotLink&)> call;
    std::string thrown;
    std::vector<std::uint16_t> sent;
  } cases[] = {
      {"index equal to the count: the list, then the index",
       ExtCtrlMode::IDLE,
       OperationalStatus::NOT_ENABLED,
       false,
       [](const auto& r) {
         programs::ExecutePlan(r, static_cast<unsigned int>(kPlanNames.size()), false, false);
       },
       "invalid_argument: [korvan::zelt::Robot::ExecutePlan] Input parameter [index] is outside "
       "the valid range",
       {23}},
      {"valid index: then the operational check",
       ExtCtrlMode::IDLE,
       OperationalStatus::NOT_ENABLED,
       false,
       [](const auto& r) { programs::ExecutePlan(r, 0u, false, false); },
       "runtime_error: [korvan::zelt::Robot::ExecutePlan] Robot is not operational: Not enabled",
       {23}},
      {"operational: then the mode",
       ExtCtrlMode::IDLE,
       OperationalStatus::READY,
       false,
       [](const auto& r) { programs::ExecutePlan(r, 0u, false, false); },
       "logic_error: [korvan::zelt::Robot::ExecutePlan] " + kModeError,
       {23}},
      {"by name: operational first",
       ExtCtrlMode::IDLE,
       OperationalStatus::ESTOP_NOT_RELEASED,
       false,
       [](const auto& r) { programs::ExecutePlan(r, "PLAN-Home", false, false); },
       "runtime_error: [korvan::zelt::Robot::ExecutePlan] Robot is not operational: E-Stop not "
       "released",
       {}},
      {"lite skips the operational check, not the mode",
       ExtCtrlMode::IDLE,
       OperationalStatus::NOT_ENABLED,
       true,
       [](const auto& r) { programs::ExecutePlan(r, "PLAN-Home", false, false); },
       "logic_error: [korvan::zelt::Robot::ExecutePlan] " + kModeError,
       {}},
      {"lite in plan execution",
       ExtCtrlMode::NRT_PLAN_EXECUTION,
       OperationalStatus::NOT_ENABLED,
       true,
       [](const auto& r) { programs::ExecutePlan(r, "PLAN-Home", false, false); },
       "none",
       {22}},
      {"reduced state is operational",
       ExtCtrlMode::NRT_PLAN_EXECUTION,
       OperationalStatus::IN_REDUCED_STATE,
       false,
       [](const auto& r) { programs::ExecutePlan(r, "PLAN-Home", false, false); },
       "none",
       {22}},
      {"scale: the mode before the range",
       ExtCtrlMode::IDLE,
       OperationalStatus::READY,
       false,
       [](const auto& r) { programs::SetVelocityScale(r, 101); },
       "logic_error: [korvan::zelt::Robot::SetVelocityScale] " + kModeError,
       {}},
      {"scale: a valid value in the wrong mode",
       ExtCtrlMode::IDLE,
       OperationalStatus::READY,
       false,
       [](const auto& r) { programs::SetVelocityScale(r, 50); },
       "logic_error: [korvan::zelt::Robot::SetVelocityScale] " + kModeError,
       {}},
      {"scale above 100",
       ExtCtrlMode::NRT_PRIMITIVE_EXECUTION,
       OperationalStatus::READY,
       false,
       [](const auto& r) { programs::SetVelocityScale(r, 101); },
       "invalid_argument: [korvan::zelt::Robot::SetVelocityScale] Input parameter "
       "[velocity_scale] cannot exceed 100%",
       {}},
      {"scale 100 in primitive execution",
       ExtCtrlMode::NRT_PRIMITIVE_EXECUTION,
       OperationalStatus::READY,
       false,
       [](const auto& r) { programs::SetVelocityScale(r, 100); },
       "none",
       {20}},
      {"scale 0 in plan execution",
       ExtCtrlMode::NRT_PLAN_EXECUTION,
       OperationalStatus::READY,
       false,
       [](const auto& r) { programs::SetVelocityScale(r, 0); },
       "none",
       {20}},
      {"pause",
       ExtCtrlMode::NRT_PRIMITIVE_EXECUTION,
       OperationalStatus::READY,
       false,
       [](const auto& r) { programs::PausePlan(r, true); },
       "logic_error: [korvan::zelt::Robot::PausePlan] " + kModeError,
       {}},
      {"resume",
       ExtCtrlMode::IDLE,
       OperationalStatus::READY,
       false,
       [](const auto& r) { programs::PausePlan(r, false); },
       "logic_error: [korvan::zelt::Robot::PausePlan] " + kModeError,
       {}},
      {"stop",
       ExtCtrlMode::IDLE,
       OperationalStatus::READY,
       false,
       [](const auto& r) { programs::StopPlan(r); },
       "logic_error: [korvan::zelt::Robot::StopPlan] " + kModeError,
       {}},
      {"plan information",
       ExtCtrlMode::IDLE,
       OperationalStatus::READY,
       false,
       [](const auto& r) { programs::ReadPlanInfo(r); },
       "logic_error: [korvan::zelt::Robot::plan_info] " + kModeError,
       {}},
      {"breakpoint mode",
       ExtCtrlMode::IDLE,
       OperationalStatus::READY,
       false,
       [](const auto& r) { programs::SetBreakpointMode(r, true); },
       "logic_error: [korvan::zelt::Robot::SetBreakpointMode] " + kModeError,
       {}},
      {"step",
       ExtCtrlMode::IDLE,
       OperationalStatus::READY,
       false,
       [](const auto& r) { programs::StepBreakpoint(r); },
       "logic_error: [korvan::zelt::Robot::StepBreakpoint] " + kModeError,
       {}},
      {"the plan list needs no mode",
       ExtCtrlMode::IDLE,
       OperationalStatus::NOT_ENABLED,
       false,
       [](const auto& r) { programs::PlanList(r); },
       "none",
       {23}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetMode(c.mode);
    // Mode and status are both in place before the link is made and the call runs its checks.
    status_ = c.status;
    // The result is dropped: it clears requests left from before, so the comparison below sees
    // only what this case sends.
    NewRequests();
    EXPECT_EQ(ThrownText([&] { c.call(Link(c.lite)); }), c.thrown);
    // A refusal is complete only if nothing more was sent. A lone 23 means that the list was
    // fetched but no start, 22, followed it.
    EXPECT_EQ(Numbers(NewRequests()), c.sent);
  }
}

// With no plans even index 0 is out of range, since 0 is not below a count of 0. A comparison
// against count - 1 would wrap around in unsigned arithmetic and let it through.
TEST_F(PlanTest, AnEmptyPlanListRefusesEveryIndex) {
  SetMode(ExtCtrlMode::NRT_PLAN_EXECUTION);
  sim_->UpdateModel([](ControllerModel& m) { m.programs.plans.clear(); });
  // An empty list is a valid answer and not a failed call.
  EXPECT_TRUE(programs::PlanList(Link()).empty());
  for (unsigned int index : {0u, 1u}) {
    EXPECT_EQ(ThrownText([&] { programs::ExecutePlan(Link(), index, false, false); }),
              "invalid_argument: [korvan::zelt::Robot::ExecutePlan] Input parameter [index] is "
              "outside the valid range");
  }
}

// The exception names the call whose request failed. A start by index that cannot get the list
// therefore reports plan_list and not ExecutePlan, and PausePlan tells a failed pause from a
// failed resume.
TEST_F(PlanTest, RefusedCallsFailWithTheirOwnText) {
  SetMode(ExtCtrlMode::NRT_PLAN_EXECUTION);
  const auto robot = Link();
  const struct {
    std::uint16_t number;
    std::function<void()> call;
    std::string thrown;
  } cases[] = {
      {23, [&] { programs::PlanList(robot); },
       "runtime_error: [korvan::zelt::Robot::plan_list] No reply from the robot"},
      {23, [&] { programs::ExecutePlan(robot, 0u, false, false); },
       "runtime_error: [korvan::zelt::Robot::plan_list] No reply from the robot"},
      {22, [&] { programs::ExecutePlan(robot, "PLAN-Home", false, false); },
       "runtime_error: [korvan::zelt::Robot::ExecutePlan] Failed to deliver the request"},
      {24, [&] { programs::PausePlan(robot, true); },
       "runtime_error: [korvan::zelt::Robot::PausePlan] Failed to execute pause request"},
      {25, [&] { programs::PausePlan(robot, false); },
       "runtime_error: [korvan::zelt::Robot::PausePlan] Failed to execute resume request"},
      {26, [&] { programs::StopPlan(robot); },
       "runtime_error: [korvan::zelt::Robot::StopPlan] Failed to deliver the request"},
      {27, [&] { programs::SetBreakpointMode(robot, true); },
       "runtime_error: [korvan::zelt::Robot::SetBreakpointMode] Failed to deliver the request"},
      {28, [&] { programs::StepBreakpoint(robot); },
       "runtime_error: [korvan::zelt::Robot::StepBreakpoint] Failed to deliver the request"},
      {20, [&] { programs::SetVelocityScale(robot, 10); },
       "runtime_error: [korvan::zelt::Robot::SetVelocityScale] Failed to deliver the request"},
  };
  for (const auto& c : cases) {
    // Only the request number under test is made to fail, so a call that sends other requests
    // first still gets past those.
    sim_->SetScript(Service::kOperations, c.number, Script{Fault::kFail, 0ms, 1, std::nullopt});
    EXPECT_EQ(ThrownText(c.call), c.thrown) << c.number;
    // Without this the failure scripted for one number could still be in force when a later case
    // uses it.
    sim_->ClearScripts();
  }
}

// Shared by the tests for a malformed reply and for no reply at all: the caller gets the same
// error for both.
const std::string kNoPlanInfoReply =
    "runtime_error: [korvan::zelt::Robot::plan_info] No reply from the robot";

// The number of texts is checked before any is converted, so seven or nine give the no-reply error
// even though "50" in them is a good number. With eight, a failed conversion passes its standard
// exception on without the method's prefix.
TEST_F(PlanTest, PlanInformationNeedsEightTextsAndNumbers) {
  SetMode(ExtCtrlMode::NRT_PLAN_EXECUTION);
  // Fixes the six texts that are taken as they are and varies the two that are converted to
  // numbers.
  const auto texts = [](std::string scale, std::string waiting) {
    return std::vector<std::string>{"MoveL", "Main", "P/Main", "0.1", "1", "P", scale, waiting};
  };
  // "1e999" is too large for a double and "99999999999" for an int, so both are out of range,
  // while "fast" and "yes" contain no number at all. The text after the exception type is the
  // standard library's own and can differ between implementations.
  const struct {
    std::vector<std::string> reply;
    std::string thrown;
  } cases[] = {
      {{"a", "b", "c", "d", "e", "f", "50"}, kNoPlanInfoReply},
      {{"a", "b", "c", "d", "e", "f", "50", "0", "extra"}, kNoPlanInfoReply},
      {texts("fast", "0"), "invalid_argument: stod"},
      {texts("1e999", "0"), "out_of_range: stod"},
      {texts("50", "yes"), "invalid_argument: stoi"},
      {texts("50", "99999999999"), "out_of_range: stoi"},
      {texts("37.5", "1"), "none"},
  };
  for (const auto& c : cases) {
    sim_->SetScript(Service::kData, 3,
                    Script{Fault::kNone, 0ms, 1, ScriptedReply{true, {}, {}, c.reply}});
    // Lives outside the lambda so that the values can be checked after the call; they mean
    // something only when nothing was thrown.
    PlanInfo info;
    EXPECT_EQ(ThrownText([&] { info = programs::ReadPlanInfo(Link()); }), c.thrown)
        << c.reply.size();
    if (c.thrown == "none") {
      // "37.5" must keep its fraction, and "1" must become true.
      EXPECT_EQ(info.velocity_scale, 37.5);
      EXPECT_TRUE(info.waiting_for_step);
      EXPECT_EQ(info.node_path, "P/Main");
    }
  }
}

// A link whose data calls give up after 0.3 s, for the calls the controller
// leaves unanswered.
class PlanShortDataWaitTest : public ProgramSimTest {
protected:
  // Only the data wait is shortened; the other settings keep their defaults.
  PlanShortDataWaitTest() : ProgramSimTest({.data_sec = 0.3}) {}
};

// The mode has to be right first, or the call would fail on its mode check and send nothing to
// wait for.
TEST_F(PlanShortDataWaitTest, UnansweredPlanInformationIsNoReply) {
  SetMode(ExtCtrlMode::NRT_PLAN_EXECUTION);
  sim_->SetScript(Service::kData, 3, Script{Fault::kNoReply, 0ms, 1, std::nullopt});
  EXPECT_EQ(ThrownText([&] { programs::ReadPlanInfo(Link()); }), kNoPlanInfoReply);
}

// One continuous run in which each stage starts from the state the previous one left, so the
// stages cannot be reordered freely.
TEST_F(PlanTest, TheControllerRunsPausesStepsAndStopsThePlan) {
  SetMode(ExtCtrlMode::NRT_PLAN_EXECUTION);
  const auto robot = Link();
  // Polls until the client shows the expected state, because that view may lag behind the reply to
  // a request. It gives false if the state does not come in time.
  const auto running = [&](bool expected) {
    return WaitFor([&] { return korvan::zelt::seams::LinkProgramRunning(*client_) == expected; });
  };
  EXPECT_EQ(programs::ReadPlanInfo(robot).assigned_plan_name, "");

  // The start does not block, yet the information read next already names the plan and its first
  // node. Whether the program runs is waited for separately.
  programs::ExecutePlan(robot, "PLAN-PickAndPlace", false, false);
  PlanInfo info = programs::ReadPlanInfo(robot);
  EXPECT_EQ(info.assigned_plan_name, "PLAN-PickAndPlace");
  EXPECT_EQ(info.node_name, "Approach");
  EXPECT_EQ(info.pt_name, "MoveL");
  EXPECT_EQ(info.node_path_number, "1");
  EXPECT_FALSE(info.waiting_for_step);
  EXPECT_EQ(info.velocity_scale, 100.0);
  EXPECT_TRUE(running(true));

  // A paused plan shows as not running, and resuming makes it run again without another start.
  programs::PausePlan(robot, true);
  EXPECT_TRUE(running(false));
  programs::PausePlan(robot, false);
  EXPECT_TRUE(running(true));

  // With breakpoints on, the plan waits at its node. One step moves it from Approach to Grasp,
  // where it waits again.
  programs::SetBreakpointMode(robot, true);
  EXPECT_TRUE(programs::ReadPlanInfo(robot).waiting_for_step);
  programs::StepBreakpoint(robot);
  info = programs::ReadPlanInfo(robot);
  EXPECT_EQ(info.node_name, "Grasp");
  EXPECT_EQ(info.node_path, "PLAN-PickAndPlace/Grasp");
  EXPECT_TRUE(info.waiting_for_step);

  programs::SetVelocityScale(robot, 30);
  // The scale read 100 before this, so 30 shows that the new value took effect in the controller.
  EXPECT_EQ(programs::ReadPlanInfo(robot).velocity_scale, 30.0);

  // A stop forgets the plan: continuing starts it at its first node again.
  programs::StopPlan(robot);
  EXPECT_TRUE(running(false));
  EXPECT_EQ(programs::ReadPlanInfo(robot).assigned_plan_name, "");
  // The mode still fits, so this is the controller's refusal, a runtime_error; a wrong mode would
  // have given a logic_error.
  EXPECT_THROW(programs::StepBreakpoint(robot), std::runtime_error) << "nothing to step";
  // The continue flag is set, but with no remembered plan the start is at Approach and not at
  // Grasp, where the plan stood before the stop.
  programs::ExecutePlan(robot, "PLAN-PickAndPlace", true, false);
  EXPECT_EQ(programs::ReadPlanInfo(robot).node_name, "Approach");
  EXPECT_EQ(sim_->Model().ctrl_mode, 7) << "the client leaves the mode alone";
}

// Only the elapsed time is checked, and only from below, so a slow machine cannot fail the test.
// The true in the last argument is what makes the call wait.
TEST_F(PlanTest, BlockingStartWaitsForThePlanToStart) {
  SetMode(ExtCtrlMode::NRT_PLAN_EXECUTION);
  // A steady clock, so that a change of the system time cannot distort the measured wait.
  const auto start = std::chrono::steady_clock::now();
  programs::ExecutePlan(Link(), "PLAN-Home", false, true);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

} // namespace
