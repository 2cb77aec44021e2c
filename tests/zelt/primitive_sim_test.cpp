// Primitives and global variables against the simulated controller, which
// reads the call and assignment texts with its own parser and keeps the
// variables in its own store.

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "program_fixture.h"

namespace {

using korvan::sim::Assignments;
using korvan::sim::ControllerModel;
using korvan::sim::Fault;
using korvan::sim::Script;
using korvan::sim::ScriptedReply;
using korvan::sim::Service;
using korvan::testing::ProgramSimTest;
using korvan::testing::ThrownText;
using korvan::zelt::Coord;
using korvan::zelt::DataValue;
using korvan::zelt::JointGroup;
using korvan::zelt::JPos;
using korvan::zelt::OperationalStatus;
using korvan::zelt::PrimitiveArgs;
using kzo::ExtCtrlMode;
namespace programs = korvan::zelt::programs;
using namespace std::chrono_literals;

using PrimitiveTest = ProgramSimTest;

// The text MoveJ() below must turn into. Parameters stand in name order, so target comes before
// vel although MoveJ() lists vel first. The seven joint values given there are followed by six
// zeros, which makes thirteen numbers for target.
const std::string kMoveJ = "MoveJ(target = 0 0.5 0 1 0 0.2 0 0 0 0 0 0 0, vel = 0.5)";

PrimitiveArgs MoveJ() {
  return {"MoveJ", {{"vel", 0.5}, {"target", JPos({0, 0.5, 0, 1, 0, 0.2, 0})}}};
}

// Each case gives the arguments, then the group numbers and texts the request must carry, matched
// by index. Texts follow the order of the map's keys, not the order written: the second case names
// ARM_2 first, yet group 3 with MoveJ precedes group 4 with Hold. An empty vector leaves nothing
// after "width = ", a string keeps its inner space, and an empty map still sends one request, with
// no groups and no texts.
TEST_F(PrimitiveTest, CallTextsReachTheControllerAsWritten) {
  SetMode(ExtCtrlMode::NRT_PRIMITIVE_EXECUTION);
  const struct {
    std::map<JointGroup, PrimitiveArgs> args;
    std::vector<std::int32_t> groups;
    std::vector<std::string> texts;
  } cases[] = {
      {{{JointGroup::ARMS, MoveJ()}}, {2}, {kMoveJ}},
      {{{JointGroup::ARM_2, {"Hold", {}}}, {JointGroup::ARM_1, MoveJ()}},
       {3, 4},
       {kMoveJ, "Hold()"}},
      {{{JointGroup::ARMS,
         {"Grasp", {{"width", std::vector<double>{}}, {"tag", std::string("a b")}}}}},
       {2},
       {"Grasp(tag = a b, width = )"}},
      {{}, {}, {}},
  };
  for (const auto& c : cases) {
    // The model's list of calls grows over all cases, so each case compares just the entries added
    // after this count.
    const std::size_t before = sim_->Model().programs.primitive_calls.size();
    ASSERT_NO_THROW(programs::ExecutePrimitive(Link(), c.args, false));
    const auto requests = NewRequests();
    // Fatal on a mismatch, because the checks below index the first request. SetMode changes the
    // model directly and SetUp has already drained the requests made while connecting, so the one
    // request is the call's own.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].number, 21);
    EXPECT_EQ(requests[0].joint_groups, c.groups);
    EXPECT_EQ(requests[0].long_string_args, c.texts);
    EXPECT_TRUE(requests[0].int_args.empty() && requests[0].float_args.empty() &&
                requests[0].string_args.empty());
    // What the controller's parser made of them.
    const auto calls = sim_->Model().programs.primitive_calls;
    ASSERT_EQ(calls.size(), before + c.texts.size());
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
      EXPECT_EQ(calls[before + i].joint_group, c.groups[i]);
      EXPECT_EQ(calls[before + i].text, c.texts[i]);
    }
  }
  // The first case's call, taken apart by the controller's parser: a name and an ordered list of
  // parameters whose values are still raw text, with the spaces inside target kept.
  const auto first = sim_->Model().programs.primitive_calls.at(0).call;
  EXPECT_EQ(first.name, "MoveJ");
  EXPECT_EQ(first.params,
            (Assignments{{"target", "0 0.5 0 1 0 0.2 0 0 0 0 0 0 0"}, {"vel", "0.5"}}));
}

// A call whose text is `size` bytes long: "P(s = xxx...)".
PrimitiveArgs OfLength(std::size_t size) {
  // The frame is 7 characters, so OfLength(10001) fills in 9994 of them with x. A size below 7
  // would wrap round, as the subtraction is unsigned.
  const std::size_t frame = std::string("P(s = )").size();
  return {"P", {{"s", std::string(size - frame, 'x')}}};
}

// Length and separator checks run before delivery, so one bad group holds back the whole call: in
// the second case the valid MoveJ for ARM_1 isn't sent either. The reported 10001 is the length of
// the one oversized text and doesn't include MoveJ's, so the limit of 10000 applies to each text
// by itself.
TEST_F(PrimitiveTest, RefusedBeforeAnythingIsSent) {
  SetMode(ExtCtrlMode::NRT_PRIMITIVE_EXECUTION);
  const std::string where = "[korvan::zelt::Robot::ExecutePrimitive] ";
  const struct {
    const char* what;
    std::map<JointGroup, PrimitiveArgs> args;
    // The kind of exception and its text, as ThrownText joins them. NUL and line breaks must show
    // up escaped, as \0 and \n; a raw NUL would end the text of what() early. The inputs that hold
    // a NUL are built with an explicit length for the same reason.
    std::string thrown;
  } cases[] = {
      {"10001 bytes",
       {{JointGroup::ARMS, OfLength(10001)}},
       "length_error: " + where +
           "Input map [input_params] is too long to transmit (requires 10001/10000 bytes of "
           "bandwidth)"},
      {"10001 bytes on the second group",
       {{JointGroup::ARM_1, MoveJ()}, {JointGroup::ARM_2, OfLength(10001)}},
       "length_error: " + where +
           "Input map [input_params] is too long to transmit (requires 10001/10000 bytes of "
           "bandwidth)"},
      {"a separator in a string value",
       {{JointGroup::ARMS, {"P", {{"s", std::string("x, other = 5")}}}}},
       "invalid_argument: " + where +
           "String value [x, other = 5] "
           "holds a separator of the controller's command text (one of \",\" \"=\" \"(\" \")\" "
           "\":\", a line break or NUL)"},
      {"a parenthesis in a parameter name",
       {{JointGroup::ARMS, {"P", {{"s)", 1}}}}},
       "invalid_argument: " + where +
           "Parameter name [s)] holds a separator of the controller's command text (one of \",\" "
           "\"=\" \"(\" \")\" \":\", a line break or NUL)"},
      {"a NUL in the primitive name",
       {{JointGroup::ARMS, {std::string("Move\0J", 6), {}}}},
       "invalid_argument: " + where +
           "Primitive name [Move\\0J] holds a separator of the controller's command text (one of "
           "\",\" \"=\" \"(\" \")\" \":\", a line break or NUL)"},
      {"a line break in a frame name",
       {{JointGroup::ARMS,
         {"MoveL", {{"target", Coord({0, 0, 0}, {0, 0, 0}, {"WORLD", "A\nB"})}}}}},
       "invalid_argument: " + where +
           "String value [A\\nB] holds a "
           "separator of the controller's command text (one of \",\" \"=\" \"(\" \")\" \":\", a "
           "line break or NUL)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ThrownText([&] { programs::ExecutePrimitive(Link(), c.args, false); }), c.thrown)
        << c.what;
    EXPECT_TRUE(NewRequests().empty()) << c.what;
  }
  // The other side of the limit: exactly 10000 bytes pass. Less the 7 characters of the frame, the
  // controller's parser must find 9993 in the value, which shows that nothing was cut off on the
  // way.
  ASSERT_NO_THROW(programs::ExecutePrimitive(Link(), {{JointGroup::ARMS, OfLength(10000)}}, false));
  const auto sent = NewRequests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].long_string_args.at(0).size(), 10000u);
  EXPECT_EQ(sim_->Model().programs.primitive_calls.back().call.params.at(0).second.size(),
            10000u - 7u);
}

// The cases fix the order of the checks. With both the status and the mode wrong, a normal link
// reports the status; a lite link skips the status check and so gets as far as the mode error. A
// reduced state counts as operational.
TEST_F(PrimitiveTest, OperationalAndModeChecks) {
  const struct {
    ExtCtrlMode mode;
    OperationalStatus status;
    bool lite;
    std::string thrown;
  } cases[] = {
      {ExtCtrlMode::NRT_PRIMITIVE_EXECUTION, OperationalStatus::MINOR_FAULT, false,
       "runtime_error: [korvan::zelt::Robot::ExecutePrimitive] Robot is not operational: Minor "
       "fault occurred"},
      {ExtCtrlMode::NRT_PLAN_EXECUTION, OperationalStatus::NOT_ENABLED, false,
       "runtime_error: [korvan::zelt::Robot::ExecutePrimitive] Robot is not operational: Not "
       "enabled"},
      {ExtCtrlMode::NRT_PLAN_EXECUTION, OperationalStatus::NOT_ENABLED, true,
       "logic_error: [korvan::zelt::Robot::ExecutePrimitive] Robot is not in an applicable "
       "control mode"},
      {ExtCtrlMode::NRT_PRIMITIVE_EXECUTION, OperationalStatus::NOT_ENABLED, true, "none"},
      {ExtCtrlMode::NRT_PRIMITIVE_EXECUTION, OperationalStatus::IN_REDUCED_STATE, false, "none"},
  };
  for (const auto& c : cases) {
    SetMode(c.mode);
    // Link() hands over a callback that reads status_, so the call below sees this value without
    // any wait, unlike the mode, which has to arrive from the controller.
    status_ = c.status;
    // Drops whatever came in earlier, so that the count after the call covers this case alone.
    NewRequests();
    EXPECT_EQ(ThrownText([&] {
                programs::ExecutePrimitive(Link(c.lite), {{JointGroup::ARMS, MoveJ()}}, false);
              }),
              c.thrown);
    EXPECT_EQ(NewRequests().size(), c.thrown == "none" ? 1u : 0u);
  }
  // The script fails a single request: the call after this one gets through. Both rely on the mode
  // and the status that the last case of the loop left behind.
  sim_->SetScript(Service::kOperations, 21, Script{Fault::kFail, 0ms, 1, std::nullopt});
  EXPECT_EQ(
      ThrownText([&] { programs::ExecutePrimitive(Link(), {{JointGroup::ARMS, MoveJ()}}, false); }),
      "runtime_error: [korvan::zelt::Robot::ExecutePrimitive] Failed to deliver the request");
  const auto start = std::chrono::steady_clock::now();
  // With the last argument true the call must hold the caller for at least 300 ms; the other calls
  // here pass false.
  programs::ExecutePrimitive(Link(), {{JointGroup::ARMS, MoveJ()}}, true);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  // The value SetMode wrote for NRT_PRIMITIVE_EXECUTION in the last case; running a primitive must
  // not change it.
  EXPECT_EQ(sim_->Model().ctrl_mode, 8) << "the mode stays";
}

TEST_F(PrimitiveTest, StatesOfThePrimitiveEachGroupRuns) {
  SetMode(ExtCtrlMode::NRT_PRIMITIVE_EXECUTION);
  auto states = programs::ReadPrimitiveStates(Link());
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states.at(JointGroup::ARMS).pt_name, "Hold");

  // The simulated controller looks up the states to report by primitive name, so the entry has to
  // be in place before MoveL is started and read.
  sim_->UpdateModel([](ControllerModel& m) {
    m.programs.primitive_states["MoveL"] = {{"reachedTarget", "1"}, {"pose", "0.1 0.2"}};
  });
  programs::ExecutePrimitive(Link(), {{JointGroup::ARMS, {"MoveL", {}}}}, false);
  states = programs::ReadPrimitiveStates(Link());
  const auto& arm = states.at(JointGroup::ARMS);
  EXPECT_EQ(arm.pt_name, "MoveL");
  // The two state lines and no more: the primitive's name goes to pt_name and isn't repeated among
  // the values. Each value's type follows from its text, "1" giving an int and "0.1 0.2" a vector.
  ASSERT_EQ(arm.names_and_values.size(), 2u);
  EXPECT_EQ(std::get<int>(arm.names_and_values.at("reachedTarget")), 1);
  EXPECT_EQ(std::get<std::vector<double>>(arm.names_and_values.at("pose")),
            (std::vector<double>{0.1, 0.2}));
}

// One request plus up to five repeats. With 0 corrupted replies one request is enough; with 5 the
// sixth request gets a good reply; with 6 the sixth is corrupted too and the read gives up. The
// expected count is therefore min(corrupted + 1, 6), that is 1, 6 and 6.
TEST_F(PrimitiveTest, CorruptedRepliesAreAskedAgainFiveTimes) {
  for (const int corrupted : {0, 5, 6}) {
    sim_->UpdateModel(
        [corrupted](ControllerModel& m) { m.programs.corrupt_state_replies = corrupted; });
    NewRequests();
    const std::string thrown = ThrownText([&] { programs::ReadPrimitiveStates(Link()); });
    EXPECT_EQ(thrown, corrupted < 6 ? "none"
                                    : "runtime_error: [korvan::zelt::Robot::primitive_states] "
                                      "Still received corrupted data after several attempts");
    EXPECT_EQ(NewRequests().size(), static_cast<std::size_t>(std::min(corrupted + 1, 6)));
  }
}

// A primitiveName line opens a new group, and lines ahead of the first one form a group of their
// own. The number of groups is compared with the link's joint groups, here one, before the names
// are looked for. So a stray line before the header gives two groups and a size mismatch, while a
// lone group without a header passes the count and fails on the missing name.
TEST_F(PrimitiveTest, StateRepliesOfEveryShape) {
  const std::string where = "[korvan::zelt::Robot::primitive_states] ";
  const std::string mismatch =
      "runtime_error: " + where +
      "Size of received primitive states doesn't match number of joint groups";
  const struct {
    const char* what;
    std::vector<std::string> lines;
    std::string thrown;
    // Expected name, compared just where nothing is thrown. It stays text even when it looks like
    // a number, as in 42.
    std::string pt_name;
  } cases[] = {
      {"one group", {"primitiveName = MoveL", "reachedTarget = 1"}, "none", "MoveL"},
      {"no lines", {}, mismatch, ""},
      {"two groups for one joint group",
       {"primitiveName = MoveL", "primitiveName = Hold"},
       mismatch,
       ""},
      {"lines before the header form a group",
       {"reachedTarget = 1", "primitiveName = MoveL"},
       mismatch,
       ""},
      {"no header",
       {"reachedTarget = 1"},
       "out_of_range: " + where + "A group of primitive states has no [primitiveName]",
       ""},
      {"a name of digits", {"primitiveName = 42"}, "none", "42"},
      {"a name of two words", {"primitiveName = Move Fast", "x = 1"}, "none", "Move Fast"},
      {"a value that fits no shape",
       {"primitiveName = MoveL", "station = station 2", "big = 12345678901"},
       "none",
       "MoveL"},
      {"a failed request", {}, "runtime_error: " + where + "No reply from the robot", ""},
  };
  for (const auto& c : cases) {
    // The label selects the failing script, so renaming that case also means changing this
    // comparison.
    const bool fail = std::string(c.what) == "a failed request";
    sim_->SetScript(
        Service::kData, 2,
        Script{fail ? Fault::kFail : Fault::kNone, 0ms, 1, ScriptedReply{true, {}, {}, c.lines}});
    // Declared outside the lambda so that the result outlives the call and can be checked below.
    std::map<JointGroup, korvan::zelt::PrimitiveStates> states;
    EXPECT_EQ(ThrownText([&] { states = programs::ReadPrimitiveStates(Link()); }), c.thrown)
        << c.what;
    if (c.thrown == "none") {
      EXPECT_EQ(states.at(JointGroup::ARMS).pt_name, c.pt_name) << c.what;
      EXPECT_EQ(states.at(JointGroup::ARMS).names_and_values.count("primitiveName"), 0u);
    }
  }
  // Run on the spot. The lambda returns the map by value, so the values stay valid after the
  // temporary states they came from are gone.
  const auto values = [&] {
    sim_->SetScript(Service::kData, 2,
                    Script{Fault::kNone, 0ms, 1,
                           ScriptedReply{true,
                                         {},
                                         {},
                                         {"primitiveName = MoveL", "station = station 2",
                                          "big = 12345678901", "big = 1"}}});
    return programs::ReadPrimitiveStates(Link()).at(JointGroup::ARMS).names_and_values;
  }();
  EXPECT_EQ(std::get<std::string>(values.at("station")), "station 2");
  // 12345678901 is above 2147483647, the largest 32-bit int, so it is read as a double, which
  // holds it exactly. The later "big = 1" is ignored.
  EXPECT_EQ(std::get<double>(values.at("big")), 12345678901.0) << "the first line of a name wins";

  // A robot without joint groups takes a reply without lines.
  sim_->UpdateModel([](ControllerModel& m) { korvan::sim::ResizeGroups(m.state, 0); });
  // Resizing changes the controller's model, and the link learns of it with a delay. Without this
  // wait the link could still count one joint group, and the reply without lines would be a size
  // mismatch.
  ASSERT_TRUE(korvan::testing::WaitFor(
      [&] { return !korvan::zelt::seams::LinkSeesJointGroups(*client_); }));
  sim_->SetScript(Service::kData, 2, Script{Fault::kNone, 0ms, 1, ScriptedReply{true, {}, {}, {}}});
  EXPECT_TRUE(programs::ReadPrimitiveStates(Link()).empty());
}

// The type of a variable is worked out from its text at each read and isn't remembered from the
// write. std::get throws on another type, so each of these lines checks the type as well as the
// value.
TEST_F(PrimitiveTest, GlobalVariablesReadSetAndReadBack) {
  auto vars = programs::ReadGlobalVariables(Link());
  ASSERT_EQ(vars.size(), 4u);
  EXPECT_EQ(std::get<int>(vars.at("counter")), 0);
  EXPECT_EQ(std::get<double>(vars.at("speed")), 0.5);
  EXPECT_EQ(std::get<std::vector<double>>(vars.at("home_pose")).at(3), 1.57);
  EXPECT_EQ(std::get<std::string>(vars.at("station")), "station 2")
      << "one odd value costs nothing";

  // Drops the request of the read above, leaving the two that the assignment makes.
  NewRequests();
  programs::SetGlobalVariables(Link(), {{"counter", 4}});
  auto sent = NewRequests();
  ASSERT_EQ(sent.size(), 2u);
  // Setting first reads the variables with request 11, to know which names exist, and then sends
  // the assignments with request 12.
  EXPECT_EQ(sent[0].number, 11);
  EXPECT_EQ(sent[1].number, 12);
  EXPECT_EQ(sent[1].long_string_args, std::vector<std::string>{"counter = 4"});
  EXPECT_TRUE(sent[1].int_args.empty() && sent[1].string_args.empty() &&
              sent[1].joint_groups.empty() && sent[1].float_args.empty());

  programs::SetGlobalVariables(Link(), {{"speed", 1234567.0},
                                        {"home_pose", std::vector<double>{0.25, -1}},
                                        {"station", std::string("dock")}});
  // Assignments are joined in name order, and the double 1234567.0 is written with all its digits,
  // without a fraction or an exponent. That is why it comes back as an int further down.
  EXPECT_EQ(NewRequests().back().long_string_args.at(0),
            "home_pose = 0.25 -1, speed = 1234567, station = dock");
  vars = programs::ReadGlobalVariables(Link());
  EXPECT_EQ(std::get<int>(vars.at("counter")), 4);
  EXPECT_EQ(std::get<int>(vars.at("speed")), 1234567);
  EXPECT_EQ(std::get<std::vector<double>>(vars.at("home_pose")), (std::vector<double>{0.25, -1}));
  EXPECT_EQ(std::get<std::string>(vars.at("station")), "dock");
  // The controller's own store, as its parser read the assignment.
  const Assignments store = sim_->Model().programs.global_variables;
  // The store keeps its own order, counter first, although the text began with home_pose:
  // assigning replaces a value in place. The counter set by the earlier call is still 4.
  EXPECT_EQ(
      store,
      (Assignments{
          {"counter", "4"}, {"speed", "1234567"}, {"home_pose", "0.25 -1"}, {"station", "dock"}}));
}

// An empty map is refused without any request. The other cases fail after the names were read, so
// request 11 is seen but 12 never follows. Of the two unknown names b and c, the first in order is
// reported. "station = " takes 10 characters, so 10001 - 10 filler characters make a text one byte
// over the limit.
TEST_F(PrimitiveTest, GlobalVariablesRefusedBeforeAnythingIsSet) {
  const std::string where = "[korvan::zelt::Robot::SetGlobalVariables] ";
  const struct {
    const char* what;
    std::map<std::string, DataValue> vars;
    std::string thrown;
    // Request numbers the controller may see before the refusal.
    std::vector<std::uint16_t> sent;
  } cases[] = {
      {"empty", {}, "length_error: " + where + "Input map [global_vars] is empty", {}},
      {"unknown b",
       {{"counter", 1}, {"b", 2}, {"c", 3}},
       "invalid_argument: " + where + "The specified global variable [b] does not exist",
       {11}},
      {"an assignment smuggled into a value",
       {{"counter", std::string("1, speed = 9")}},
       "invalid_argument: " + where +
           "String value [1, speed = 9] "
           "holds a separator of the controller's command text (one of \",\" \"=\" \"(\" \")\" "
           "\":\", a line break or NUL)",
       {11}},
      {"a NUL in a value",
       {{"station", std::string("a\0b", 3)}},
       "invalid_argument: " + where +
           "String value [a\\0b] holds a "
           "separator of the controller's command text (one of \",\" \"=\" \"(\" \")\" \":\", a "
           "line "
           "break or NUL)",
       {11}},
      {"10001 bytes",
       {{"station", std::string(10001 - 10, 'x')}},
       "length_error: " + where +
           "Input map [global_vars] is too long to transmit (requires 10001/10000 bytes of "
           "bandwidth)",
       {11}},
  };
  const Assignments before = sim_->Model().programs.global_variables;
  for (const auto& c : cases) {
    NewRequests();
    EXPECT_EQ(ThrownText([&] { programs::SetGlobalVariables(Link(), c.vars); }), c.thrown)
        << c.what;
    EXPECT_EQ(Numbers(NewRequests()), c.sent) << c.what;
  }
  // Compared once after all cases, so a change made by any of them would show, including the speed
  // that the smuggled text tries to set.
  EXPECT_EQ(sim_->Model().programs.global_variables, before);

  // A text of exactly 10000 bytes goes through. station is the last entry of the store, so back()
  // is its value, 9990 characters long.
  programs::SetGlobalVariables(Link(), {{"station", std::string(10000 - 10, 'x')}});
  EXPECT_EQ(sim_->Model().programs.global_variables.back().second.size(), 10000u - 10u);

  // The read inside the setter fails, so the error carries the label of global_variables and not
  // that of SetGlobalVariables.
  sim_->SetScript(Service::kOperations, 11, Script{Fault::kFail, 0ms, 1, std::nullopt});
  EXPECT_EQ(ThrownText([&] { programs::SetGlobalVariables(Link(), {{"counter", 1}}); }),
            "runtime_error: [korvan::zelt::Robot::global_variables] No reply from the robot");
  // Here the read succeeds and the assignment itself fails, which brings back the setter's own
  // label.
  sim_->SetScript(Service::kOperations, 12, Script{Fault::kFail, 0ms, 1, std::nullopt});
  EXPECT_EQ(ThrownText([&] { programs::SetGlobalVariables(Link(), {{"counter", 1}}); }),
            "runtime_error: " + where + "Failed to deliver the request");
}

// Six lines give five variables, as the second counter is dropped in favour of the first. A line
// without a separator is kept with its whole text as both name and value. "= 5" has no name before
// the sign, so the full line becomes the name, with 5 as the value. -99999999999 is below the
// range of a 32-bit int and is read as a double.
TEST_F(PrimitiveTest, GlobalVariableLinesOfEveryShape) {
  sim_->SetScript(Service::kOperations, 11,
                  Script{Fault::kNone, 0ms, 1,
                         ScriptedReply{true,
                                       {},
                                       {},
                                       {"counter = 3", "pose = 0.1 0.2", "lonely", "counter = 9",
                                        "= 5", "big = -99999999999"}}});
  const auto vars = programs::ReadGlobalVariables(Link());
  EXPECT_EQ(std::get<int>(vars.at("counter")), 3);
  EXPECT_EQ(std::get<std::vector<double>>(vars.at("pose")), (std::vector<double>{0.1, 0.2}));
  EXPECT_EQ(std::get<std::string>(vars.at("lonely")), "lonely");
  EXPECT_EQ(std::get<int>(vars.at("= 5")), 5);
  EXPECT_EQ(std::get<double>(vars.at("big")), -99999999999.0);
  EXPECT_EQ(vars.size(), 5u);
}

} // namespace
