// Work coordinates against the simulated controller: what each operation
// sends, what the controller then holds, the IDLE rule, the name checks and
// every failure text.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "korvan/zelt/work_coord.h"
#include "service_fixture.h"
#include "support/non_finite.h"

namespace {

using korvan::protocol::Procedure;
using korvan::sim::ControllerModel;
using korvan::sim::Fault;
using korvan::testing::Error;
using korvan::testing::ServiceSimTest;
using korvan::testing::Thrown;
using korvan::zelt::Mode;
using korvan::zelt::WorkCoord;
using Pose = std::array<double, 7>;

// Each test drives WorkCoord through a client of a simulated controller and compares three
// records: the requests sent, the coordinates the simulated model then holds, and the type and
// text of what was thrown. Reading the requests with Sent or SentNumbers also empties that record,
// so a check covers only the calls since the last read. Changes run in a fixed order that the
// tests pin down from several sides: local checks first, then a list request to look the name up,
// then the command itself.
class WorkCoordTest : public ServiceSimTest {
protected:
  // Returns a copy of the held pose. A name the model lacks makes at() throw, which fails the test
  // instead of yielding zeros; Holds is the way to ask about presence.
  std::array<float, 7> Held(const std::string& name) {
    return sim_->Model().link.work_coords.at(name);
  }
  bool Holds(const std::string& name) { return sim_->Model().link.work_coords.count(name) == 1; }
};

TEST_F(WorkCoordTest, AddUpdateRemoveChangeWhatTheControllerHolds) {
  auto& robot = Start();
  WorkCoord coords(robot);
  EXPECT_TRUE(Sent().empty()); // construction asks nothing

  EXPECT_EQ(coords.list(), std::vector<std::string>{"Table"});
  EXPECT_TRUE(coords.exist("Table"));
  EXPECT_FALSE(coords.exist("table")); // case matters
  EXPECT_FALSE(coords.exist(""));
  // Discards the list requests made by the queries above, so the next read holds the traffic of
  // Add alone.
  Sent();

  // 0.1, -0.2 and 0.3 have no exact binary form, so a double and its nearest float differ and the
  // narrowing becomes visible in the checks below.
  const Pose fixture{0.1, -0.2, 0.3, 0.7071067811865476, 0, 0.7071067811865476, 0};
  coords.Add("Fixture", fixture);
  auto sent = Sent();
  // Fatal on purpose: the lines below index both entries, which a shorter record would not have.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].number, 54); // the list, then the command
  EXPECT_EQ(sent[1].number, 50);
  EXPECT_EQ(sent[1].string_args, std::vector<std::string>{"Fixture"});
  // Narrowed to the nearest float, in order, nothing else filled.
  const std::vector<float> narrowed(fixture.begin(), fixture.end());
  EXPECT_EQ(sent[1].float_args, narrowed);
  EXPECT_TRUE(sent[1].int_args.empty() && sent[1].long_string_args.empty() &&
              sent[1].joint_groups.empty());
  EXPECT_EQ(Held("Fixture")[0], 0.1f);

  // The pose comes back as the controller holds it: the float, widened.
  const Pose read = coords.pose("Fixture");
  EXPECT_EQ(read[0], static_cast<double>(0.1f));
  // 0.1f widened is about 0.1000000015, so a caller that compares a pose read back with the double
  // it passed in finds them unequal.
  EXPECT_NE(read[0], 0.1);
  EXPECT_EQ(read[2], static_cast<double>(0.3f));
  EXPECT_EQ(SentNumbers(), std::vector<int>{53}); // no existence check of its own

  coords.Update("Fixture", {1, 2, 3, 1, 0, 0, 0});
  sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].number, 51);
  // Add left -0.2 here, so 2 shows that Update replaced the held pose.
  EXPECT_EQ(Held("Fixture")[1], 2.0f);

  coords.Remove("Fixture");
  sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].number, 52);
  EXPECT_EQ(sent[1].string_args, std::vector<std::string>{"Fixture"});
  EXPECT_TRUE(sent[1].float_args.empty());
  EXPECT_FALSE(Holds("Fixture"));
  EXPECT_EQ(coords.list(), std::vector<std::string>{"Table"});
}

TEST_F(WorkCoordTest, AnEmptyControllerListsNothing) {
  auto& robot = Start();
  // This is not WorkCoord::Update: it hands the simulated model to the lambda, which empties it
  // without any request from the client.
  Update([](ControllerModel& m) { m.link.work_coords.clear(); });
  WorkCoord coords(robot);
  EXPECT_TRUE(coords.list().empty());
  EXPECT_FALSE(coords.exist("Table"));
}

TEST_F(WorkCoordTest, ChangesOutsideIdleAreRefusedBeforeAnyRequest) {
  auto& robot = Start();
  WorkCoord coords(robot);
  for (const Mode mode : {Mode::NRT_JOINT_POSITION, Mode::NRT_PLAN_EXECUTION}) {
    SetMode(mode);
    Mark();
    const struct {
      const char* op;
      std::function<void()> call;
    } cases[] = {
        {"Add", [&] { coords.Add("Table", {}); }},  // a name that exists: IDLE still first
        {"Update", [&] { coords.Update("", {}); }}, // a name that does not
        {"Remove", [&] { coords.Remove("Nowhere"); }},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.op);
      // Every one of these calls would also fail its name check, but with invalid_argument after a
      // list request. A logic_error and an empty record together show that the mode is looked at
      // first.
      EXPECT_EQ(Thrown(c.call), Error("logic_error", std::string("[korvan::zelt::WorkCoord::") +
                                                         c.op + "] Robot is not in IDLE mode"));
    }
    EXPECT_TRUE(Sent().empty());
  }
  // The robot is still in NRT_PLAN_EXECUTION, the last mode of the loop, when this query succeeds.
  EXPECT_EQ(coords.list(), std::vector<std::string>{"Table"}); // queries have no mode rule
}

TEST_F(WorkCoordTest, NameChecksSendNoCommand) {
  auto& robot = Start();
  WorkCoord coords(robot);
  // Names must match exactly: "table" differs from the held "Table" by case and "Table " by one
  // trailing space, which the brackets in the message make visible.
  const struct {
    std::function<void()> call;
    std::string text;
  } cases[] = {
      {[&] { coords.Add("Table", {}); },
       "[korvan::zelt::WorkCoord::Add] The specified work coordinate [Table] already exists"},
      {[&] { coords.Update("table", {}); },
       "[korvan::zelt::WorkCoord::Update] The specified work coordinate [table] does not exist"},
      {[&] { coords.Remove("Table "); },
       "[korvan::zelt::WorkCoord::Remove] The specified work coordinate [Table ] does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Thrown(c.call), Error("invalid_argument", c.text));
    EXPECT_EQ(SentNumbers(), std::vector<int>{54}); // only the list
  }
  // The refused Add carried an all-zero pose, so 0.5 here shows that it did not overwrite Table.
  EXPECT_EQ(Held("Table")[0], 0.5f);
}

TEST_F(WorkCoordTest, NamesWithANulByteAndPosesThatAreNotFiniteAreRefusedBeforeAnyRequest) {
  using korvan::testing::kInf;
  using korvan::testing::kNaN;
  auto& robot = Start();
  WorkCoord coords(robot);
  // On the wire each would end at its NUL: "New" and "Table".
  const std::string fresh("New\0Table", 9);
  // The explicit length keeps the NUL and what follows it: five letters, the NUL and "B" make 7.
  // Without it the string would end at the NUL and be plain "Table", a name that Update and Remove
  // accept.
  const std::string table("Table\0B", 7);
  const Pose good{0.1, 0.2, 0.3, 1, 0, 0, 0};
  // Spoils one entry of an otherwise good pose, so that entry alone can cause the refusal. The
  // cases below include index 0 and index 6, the two ends, so a check that skipped either would be
  // caught.
  const auto with = [&](std::size_t i, double bad) {
    Pose pose = good;
    pose[i] = bad;
    return pose;
  };
  const auto nul = [](const char* op) {
    return std::string("[korvan::zelt::WorkCoord::") + op +
           "] Input parameter [name] contains a NUL byte";
  };
  const auto not_finite = [](const char* op) {
    return std::string("[korvan::zelt::WorkCoord::") + op +
           "] Input parameter [pose] contains non-finite value";
  };
  // Each case has a single fault: bad names come with a good pose or none, bad poses with a plain
  // name. The order of the two checks is therefore not fixed by this test.
  const struct {
    std::function<void()> call;
    std::string text;
  } cases[] = {
      {[&] { coords.Add(fresh, good); }, nul("Add")},
      {[&] { coords.Update(table, good); }, nul("Update")},
      {[&] { coords.Remove(table); }, nul("Remove")},
      {[&] { coords.pose(table); }, nul("pose")},
      {[&] { coords.Add("New", with(0, kNaN)); }, not_finite("Add")},
      {[&] { coords.Add("New", with(3, kInf)); }, not_finite("Add")},
      {[&] { coords.Update("Table", with(6, -kInf)); }, not_finite("Update")},
      {[&] { coords.Update("Table", with(2, kNaN)); }, not_finite("Update")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Thrown(c.call), Error("invalid_argument", c.text));
    // Not even the list request goes out, unlike a name that merely fails the lookup.
    EXPECT_TRUE(Sent().empty());
  }
  EXPECT_FALSE(Holds("New"));
  EXPECT_EQ(Held("Table")[0], 0.5f);
}

TEST_F(WorkCoordTest, FailuresOfTheControllerNameTheOperation) {
  auto& robot = Start();
  WorkCoord coords(robot);
  // The spoiled request need not be the command of the operation called. Add and Remove look the
  // name up through exist, so when the list fails their error carries the prefix of exist, not
  // their own.
  const struct {
    Procedure spoiled;
    Fault fault;
    std::function<void()> call;
    std::string text;
  } cases[] = {
      {Procedure::kWorkCoordList, Fault::kFail, [&] { coords.list(); },
       "[korvan::zelt::WorkCoord::list] No reply from the robot"},
      {Procedure::kWorkCoordList, Fault::kFail, [&] { coords.exist("Table"); },
       "[korvan::zelt::WorkCoord::exist] No reply from the robot"},
      {Procedure::kWorkCoordList, Fault::kFail, [&] { coords.Add("New", {}); },
       "[korvan::zelt::WorkCoord::exist] No reply from the robot"},
      {Procedure::kWorkCoordList, Fault::kFail, [&] { coords.Remove("Table"); },
       "[korvan::zelt::WorkCoord::exist] No reply from the robot"},
      {Procedure::kWorkCoordPose, Fault::kFail, [&] { coords.pose("Table"); },
       "[korvan::zelt::WorkCoord::pose] No reply from the robot"},
      // Six values instead of seven.
      {Procedure::kWorkCoordPose, Fault::kShortContainers, [&] { coords.pose("Table"); },
       "[korvan::zelt::WorkCoord::pose] No reply from the robot"},
      {Procedure::kAddWorkCoord, Fault::kFail, [&] { coords.Add("New", {}); },
       "[korvan::zelt::WorkCoord::Add] Failed to deliver the request"},
      {Procedure::kUpdateWorkCoord, Fault::kFail, [&] { coords.Update("Table", {}); },
       "[korvan::zelt::WorkCoord::Update] Failed to deliver the request"},
      {Procedure::kRemoveWorkCoord, Fault::kFail, [&] { coords.Remove("Table"); },
       "[korvan::zelt::WorkCoord::Remove] Failed to deliver the request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The list fault of the early rows must be gone by the kAddWorkCoord row, which has to pass
    // its lookup before the command can fail. For the same reason the rows that spoil a command
    // use "New" for Add and "Table" for Update and Remove.
    Spoil(c.spoiled, c.fault);
    EXPECT_EQ(Thrown(c.call), Error("runtime_error", c.text));
  }
  // The controller, not the client, decides about names it does not hold.
  EXPECT_EQ(Thrown([&] { coords.pose("Nowhere"); }),
            Error("runtime_error", "[korvan::zelt::WorkCoord::pose] No reply from the robot"));
}

} // namespace
