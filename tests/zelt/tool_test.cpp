// Tools against the simulated controller: queries, changes and the tool
// record they send, the IDLE rule, the flange rule, the name checks and every
// failure text.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "korvan/zelt/tool.h"
#include "service_fixture.h"
#include "support/non_finite.h"

namespace {

using korvan::protocol::Procedure;
using korvan::sim::ControllerModel;
using korvan::sim::Fault;
using korvan::sim::ToolRecord;
using korvan::testing::Error;
using korvan::testing::ServiceSimTest;
using korvan::testing::Thrown;
using korvan::zelt::Mode;
using korvan::zelt::Tool;
using korvan::zelt::ToolParams;

// Seventeen numbers in all: one mass, three for the centre of mass, six for the inertia and seven
// for the TCP, the last four a unit quaternion. 0.75 has an exact float form but 0.01 has not, so
// what is read back must be compared through Widened().
const ToolParams kProbe{0.75,
                        {0.01, -0.02, 0.1},
                        {1e-3, 2e-3, 3e-3, 1e-5, 2e-5, 3e-5},
                        {0, 0, 0.12, 0.7071067811865476, 0, 0, 0.7071067811865476}};

// The record as it travels: mass, centre of mass, inertia, TCP, each a float.
std::vector<float> Flat(const ToolParams& p) {
  // The cast is required, since braces reject a narrowing from double, and the braces make the
  // mass the first element, not a size. The inserts narrow as they copy, and their order is the
  // order of the record compared below.
  std::vector<float> out{static_cast<float>(p.mass)};
  out.insert(out.end(), p.CoM.begin(), p.CoM.end());
  out.insert(out.end(), p.inertia.begin(), p.inertia.end());
  out.insert(out.end(), p.tcp_location.begin(), p.tcp_location.end());
  return out;
}

// What the client reads back of a record the controller holds: floats widened.
ToolParams Widened(const ToolParams& p) {
  ToolParams out;
  // Narrowed by the cast, then widened by the assignment: 0.75 comes back unchanged, while a CoM
  // entry of 0.01 comes back as about 0.00999999978.
  out.mass = static_cast<float>(p.mass);
  for (std::size_t i = 0; i < 3; ++i) {
    out.CoM[i] = static_cast<float>(p.CoM[i]);
  }
  for (std::size_t i = 0; i < 6; ++i) {
    out.inertia[i] = static_cast<float>(p.inertia[i]);
  }
  for (std::size_t i = 0; i < 7; ++i) {
    out.tcp_location[i] = static_cast<float>(p.tcp_location[i]);
  }
  return out;
}

void ExpectSame(const ToolParams& a, const ToolParams& b) {
  EXPECT_EQ(a.mass, b.mass);
  EXPECT_EQ(a.CoM, b.CoM);
  EXPECT_EQ(a.inertia, b.inertia);
  EXPECT_EQ(a.tcp_location, b.tcp_location);
}

class ToolTest : public ServiceSimTest {};

// The steps form one sequence on one controller and depend on each other: Probe is added, read,
// updated, made active, released and removed. Reading Sent() also empties it, so each read covers
// just the calls since the previous one.
TEST_F(ToolTest, ChangesSendTheToolRecordAndTheControllerKeepsIt) {
  auto& robot = Start();
  Tool tools(robot);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(tools.name(), "Flange");
  EXPECT_EQ(tools.list(), std::vector<std::string>{"Flange"});
  // Drops the requests of name() and list(), so that the two counted next are Add's alone.
  Sent();

  tools.Add("Probe", kProbe);
  auto sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  // Add first asks for the tool list (36) to see that the name is free, then sends its own request
  // (30).
  EXPECT_EQ(sent[0].number, 36);
  EXPECT_EQ(sent[1].number, 30);
  EXPECT_EQ(sent[1].tool_name, "Probe");
  EXPECT_EQ(sent[1].tool_values, Flat(kProbe));
  EXPECT_TRUE(sent[1].string_args.empty() && sent[1].float_args.empty());
  EXPECT_EQ(sim_->Model().link.tools.at("Probe").mass, 0.75f);

  ExpectSame(tools.params("Probe"), Widened(kProbe));
  sent = Sent();
  ASSERT_EQ(sent.size(), 2u); // the existence check, then the named tool
  EXPECT_EQ(sent[1].number, 35);
  EXPECT_EQ(sent[1].tool_name, "Probe");

  ToolParams heavier = kProbe;
  heavier.mass = 1.5;
  tools.Update("Probe", heavier);
  EXPECT_EQ(Sent().back().number, 31);
  EXPECT_EQ(sim_->Model().link.tools.at("Probe").mass, 1.5f);

  tools.Switch("Probe");
  sent = Sent();
  EXPECT_EQ(sent.back().number, 33);
  EXPECT_EQ(sent.back().tool_name, "Probe");
  EXPECT_EQ(sent.back().tool_values, std::vector<float>(17, 0.0f)); // zeros with the name
  EXPECT_EQ(tools.name(), "Probe");
  // Without a name, params() reads the active tool with request 34, not 35. The mass of 1.5 shows
  // that the updated record is the one in force.
  ExpectSame(tools.params(), Widened(heavier));
  EXPECT_EQ(Sent().back().number, 34);

  // Probe is the active tool here and the controller refuses to remove that one, so the flange has
  // to be made active first.
  tools.Switch("Flange");
  tools.Remove("Probe");
  sent = Sent();
  EXPECT_EQ(sent.back().number, 32);
  EXPECT_EQ(sent.back().tool_values, std::vector<float>(17, 0.0f));
  EXPECT_FALSE(tools.exist("Probe"));
}

TEST_F(ToolTest, EveryChangeWaitsForTheControllerToApplyIt) {
  auto& robot = Start();
  Tool tools(robot);
  // Taken after the start and the construction, so only Add is timed. The bound is a minimum: a
  // slow machine can lengthen the wait without failing the test.
  const auto start = std::chrono::steady_clock::now();
  tools.Add("Probe", kProbe);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

TEST_F(ToolTest, ChangesOutsideIdleAreRefusedBeforeAnyRequest) {
  auto& robot = Start();
  Tool tools(robot);
  SetMode(Mode::NRT_CARTESIAN_MOTION_FORCE);
  Mark();
  // Four of the rows would break a second rule too: Flange already exists, Nowhere does not, and
  // Flange may not be removed. Getting the IDLE text for them shows that the mode is checked
  // before the names.
  const struct {
    const char* op;
    std::function<void()> call;
  } cases[] = {
      {"Add", [&] { tools.Add("Flange", kProbe); }},
      {"Update", [&] { tools.Update("Nowhere", kProbe); }},
      {"Remove", [&] { tools.Remove("Flange"); }}, // the IDLE rule comes first
      {"Switch", [&] { tools.Switch("Nowhere"); }},
      {"CalibratePayloadParams", [&] { tools.CalibratePayloadParams(true); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    EXPECT_EQ(Thrown(c.call), Error("logic_error", std::string("[korvan::zelt::Tool::") + c.op +
                                                       "] Robot is not in IDLE mode"));
  }
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(tools.name(), "Flange");
}

TEST_F(ToolTest, FlangeAndNameChecksSendNoChange) {
  auto& robot = Start();
  Tool tools(robot);
  Update([](ControllerModel& m) { m.link.tools["flange"] = ToolRecord{}; });
  EXPECT_EQ(Thrown([&] { tools.Remove("Flange"); }),
            Error("logic_error", "[korvan::zelt::Tool::Remove] Removing [Flange] is not allowed"));
  EXPECT_TRUE(Sent().empty()); // before the list
  // Only the exact name is the flange.
  tools.Remove("flange");
  EXPECT_EQ(SentNumbers(), (std::vector<int>{36, 32}));

  const struct {
    std::function<void()> call;
    std::string text;
  } cases[] = {
      {[&] { tools.Add("Flange", kProbe); },
       "[korvan::zelt::Tool::Add] The specified tool [Flange] already exists"},
      {[&] { tools.Update("Probe", kProbe); },
       "[korvan::zelt::Tool::Update] The specified tool [Probe] does not exist"},
      {[&] { tools.Remove("Probe"); },
       "[korvan::zelt::Tool::Remove] The specified tool [Probe] does not exist"},
      {[&] { tools.Switch("FLANGE"); },
       "[korvan::zelt::Tool::Switch] The specified tool [FLANGE] does not exist"},
      // An empty name would select the active tool; it must be listed first.
      {[&] { tools.params(""); },
       "[korvan::zelt::Tool::params] The specified tool [] does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A wrong name gives invalid_argument, whereas the flange and IDLE rules give logic_error. One
    // list request per row shows that the call asked the controller and then stopped short of the
    // change.
    EXPECT_EQ(Thrown(c.call), Error("invalid_argument", c.text));
    EXPECT_EQ(SentNumbers(), std::vector<int>{36});
  }
}

TEST_F(ToolTest, NamesWithANulByteAndValuesThatAreNotFiniteAreRefusedBeforeAnyRequest) {
  using korvan::testing::kInf;
  using korvan::testing::kNaN;
  auto& robot = Start();
  Tool tools(robot);
  // Probe has to exist: if a name were cut at its NUL, Update, Remove and Switch would find this
  // tool and act on it.
  Update([](ControllerModel& m) { m.link.tools["Probe"] = ToolRecord{}; });
  // On the wire each would end at its NUL: "Gripper" and "Probe".
  const std::string fresh("Gripper\0Probe", 13);
  // The length is given because a plain literal would end at the NUL: five letters, the NUL and
  // one more letter make 7, as 7 + 1 + 5 make the 13 above.
  const std::string probe("Probe\0B", 7);
  const auto with = [](const std::function<void(ToolParams&)>& spoil) {
    ToolParams params = kProbe;
    spoil(params);
    return params;
  };
  const auto refusal = [](const char* op, const char* text) {
    return std::string("[korvan::zelt::Tool::") + op + "] " + text;
  };
  // Each field is spoiled once through Add and once through Update, the arrays at differing
  // positions: CoM at 2 and 0, inertia at 5 and 0. A check of the first element alone would let
  // some rows through.
  const struct {
    std::function<void()> call;
    std::string text;
  } cases[] = {
      {[&] { tools.Add(fresh, kProbe); },
       refusal("Add", "Input parameter [name] contains a NUL byte")},
      {[&] { tools.Update(probe, kProbe); },
       refusal("Update", "Input parameter [name] contains a NUL byte")},
      {[&] { tools.Remove(probe); },
       refusal("Remove", "Input parameter [name] contains a NUL byte")},
      {[&] { tools.Switch(probe); },
       refusal("Switch", "Input parameter [name] contains a NUL byte")},
      {[&] { tools.Add("Gripper", with([](auto& p) { p.mass = kNaN; })); },
       refusal("Add", "Input parameter [mass] is not finite")},
      {[&] { tools.Update("Probe", with([](auto& p) { p.mass = kInf; })); },
       refusal("Update", "Input parameter [mass] is not finite")},
      {[&] { tools.Add("Gripper", with([](auto& p) { p.CoM[2] = -kInf; })); },
       refusal("Add", "Input parameter [CoM] contains non-finite value")},
      {[&] { tools.Update("Probe", with([](auto& p) { p.CoM[0] = kNaN; })); },
       refusal("Update", "Input parameter [CoM] contains non-finite value")},
      {[&] { tools.Add("Gripper", with([](auto& p) { p.inertia[5] = kInf; })); },
       refusal("Add", "Input parameter [inertia] contains non-finite value")},
      {[&] { tools.Update("Probe", with([](auto& p) { p.inertia[0] = kNaN; })); },
       refusal("Update", "Input parameter [inertia] contains non-finite value")},
      {[&] { tools.Add("Gripper", with([](auto& p) { p.tcp_location[3] = kNaN; })); },
       refusal("Add", "Input parameter [tcp_location] contains non-finite value")},
      {[&] { tools.Update("Probe", with([](auto& p) { p.tcp_location[6] = -kInf; })); },
       refusal("Update", "Input parameter [tcp_location] contains non-finite value")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Thrown(c.call), Error("invalid_argument", c.text));
    // Not even the tool list is asked for, so these checks come before the existence check.
    EXPECT_TRUE(Sent().empty());
  }
  // Seen from the controller's side: no Gripper was added, Probe is still there with the zero mass
  // of its empty record, and the flange is still active.
  const auto model = sim_->Model();
  EXPECT_EQ(model.link.tools.count("Gripper"), 0u);
  EXPECT_EQ(model.link.tools.at("Probe").mass, 0.0f);
  EXPECT_EQ(model.link.active_tool, "Flange");
}

TEST_F(ToolTest, FailuresOfTheControllerNameTheOperation) {
  auto& robot = Start();
  Tool tools(robot);
  // Each row names the request that fails and the text it must cause. params("Flange") appears
  // twice: if the parameter request fails, params is named; if the list fails, the nested exist()
  // is named instead, as it is for Switch. Queries report a missing reply, changes an undelivered
  // request.
  const struct {
    Procedure spoiled;
    std::function<void()> call;
    std::string text;
  } cases[] = {
      {Procedure::kActiveToolParams, [&] { tools.name(); },
       "[korvan::zelt::Tool::name] No reply from the robot"},
      {Procedure::kActiveToolParams, [&] { tools.params(); },
       "[korvan::zelt::Tool::params] No reply from the robot"},
      {Procedure::kToolParams, [&] { tools.params("Flange"); },
       "[korvan::zelt::Tool::params] No reply from the robot"},
      {Procedure::kToolList, [&] { tools.list(); },
       "[korvan::zelt::Tool::list] No reply from the robot"},
      {Procedure::kToolList, [&] { tools.exist("Flange"); },
       "[korvan::zelt::Tool::exist] No reply from the robot"},
      {Procedure::kToolList, [&] { tools.params("Flange"); },
       "[korvan::zelt::Tool::exist] No reply from the robot"},
      {Procedure::kToolList, [&] { tools.Switch("Flange"); },
       "[korvan::zelt::Tool::exist] No reply from the robot"},
      {Procedure::kAddTool, [&] { tools.Add("Probe", kProbe); },
       "[korvan::zelt::Tool::Add] Failed to deliver the request"},
      {Procedure::kUpdateTool, [&] { tools.Update("Flange", kProbe); },
       "[korvan::zelt::Tool::Update] Failed to deliver the request"},
      {Procedure::kSwitchTool, [&] { tools.Switch("Flange"); },
       "[korvan::zelt::Tool::Switch] Failed to deliver the request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A fault must not outlast its row: Add reads the list before it sends, so a list still
    // failing from an earlier row would put exist into the text.
    Spoil(c.spoiled, Fault::kFail);
    EXPECT_EQ(Thrown(c.call), Error("runtime_error", c.text));
  }
  // The controller refuses to remove its active tool.
  Update([](ControllerModel& m) {
    m.link.tools["Probe"] = ToolRecord{};
    m.link.active_tool = "Probe";
  });
  // The existence check passes, as Probe is listed, and the refusal comes from the controller. It
  // therefore surfaces as a runtime_error, unlike the flange rule, which the client applies
  // itself.
  EXPECT_EQ(Thrown([&] { tools.Remove("Probe"); }),
            Error("runtime_error", "[korvan::zelt::Tool::Remove] Failed to deliver the request"));
  EXPECT_EQ(sim_->Model().link.tools.count("Probe"), 1u);
}

} // namespace
