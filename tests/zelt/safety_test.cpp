// Safety limits against the simulated controller: the password, the factory
// defaults per model, the current limits, every bound of the setters (ends,
// just outside, not finite), the IDLE rule and the failure texts.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "korvan/zelt/safety.h"
#include "service_fixture.h"
#include "support/log_capture.h"
#include "support/non_finite.h"

namespace {

using korvan::protocol::Procedure;
using korvan::sim::ControllerModel;
using korvan::sim::Fault;
using korvan::testing::Error;
using korvan::testing::LogCapture;
using korvan::testing::ServiceSimTest;
using korvan::testing::Thrown;
using korvan::testing::WaitFor;
using korvan::zelt::Mode;
using korvan::zelt::Safety;
using korvan::zelt::SafetyLimits;
using V = std::vector<double>;

// Must match what the constructor expects exactly, since case, blanks and length all count; the
// near misses in the first test are built from it.
const std::string kPassword = "tondri";
using korvan::testing::kInf;
using korvan::testing::kNaN;

// Degrees to radians. The results are compared with EXPECT_EQ on doubles, so the order of the
// arithmetic matters: dividing by 180 first and multiplying afterwards can differ in the last bit
// from another order. For example 75 gives 1.3089969389957472.
V Rad(const V& degrees) {
  V out;
  for (const double d : degrees) {
    out.push_back(d / 180.0 * 3.141592653589793);
  }
  return out;
}

// `v` with its i-th value replaced.
V With(V v, std::size_t i, double x) {
  // `v` is a copy, so the caller's vector, often a default limit reused by later cases, stays as
  // it was. The index is not checked and must be below the size.
  v[i] = x;
  return v;
}

class SafetyTest : public ServiceSimTest {
protected:
  // Returns a copy of the settings the simulated controller holds now, so a test can tell a
  // request that was merely sent from one that took effect.
  korvan::sim::SafetySettings Held() { return sim_->Model().services.safety; }
};

TEST_F(SafetyTest, WrongPasswordsAreRefusedWithoutShowingAnyPassword) {
  auto& robot = Start();
  // Created before the loop so that it lives through all the refused constructions, and after
  // Start() so that connecting is not part of it.
  LogCapture log;
  // Near misses. A comparison that stopped at the end of the password would take "tondrii" and the
  // long suffix; one that stopped at the end of the guess would take "tondr" and the empty string.
  for (const std::string guess :
       {"Tondri", "tondri ", " tondri", "tondr", "tondrii", "", "tondri-and-a-secret-suffix"}) {
    SCOPED_TRACE(guess);
    const auto thrown = Thrown([&] { Safety safety(robot, guess); });
    EXPECT_EQ(thrown, Error("invalid_argument",
                            "[korvan::zelt::Safety] The provided password is incorrect"));
  }
  // "tondr" occurs in the password and in five of the seven guesses, so one search covers both the
  // expected word and what the caller typed. "secret" looks for the tail of the longest guess.
  EXPECT_EQ(log.CountContaining("tondr"), 0u);
  EXPECT_EQ(log.CountContaining("secret"), 0u);
  // Start() set the mark after connecting, so a refused constructor must not have sent any
  // operations request.
  EXPECT_TRUE(Sent().empty());
  EXPECT_NO_THROW(Safety(robot, kPassword));
}

TEST_F(SafetyTest, ModelsWithoutDefaultsAreRefusedAfterThePassword) {
  auto& robot = Start("QuorinL");
  // A model without defaults still gets the password message for a wrong password. The model's
  // state is told just to callers who know the password, which fixes the order of the two checks.
  EXPECT_EQ(Thrown([&] { Safety safety(robot, "wrong"); }),
            Error("invalid_argument", "[korvan::zelt::Safety] The provided password is incorrect"));
  EXPECT_EQ(Thrown([&] { Safety safety(robot, kPassword); }),
            Error("logic_error", "[korvan::zelt::Safety] Default safety limits of robot model "
                                 "[QuorinL] is not finalized"));
}

TEST_F(SafetyTest, DefaultLimitsFollowTheModelFamily) {
  const V pellan4_min{-162.5, -132.5, -172.5, -109.5, -172.5, -82.5, -172.5};
  const V pellan4_max{162.5, 132.5, 172.5, 156.5, 172.5, 262.5, 172.5};
  const V pellan10_min{-162.5, -155.5, -162.5, -157.5, -172.5, -82.5, -172.5};
  const V pellan10_max{162.5, 155.5, 162.5, 157.5, 172.5, 262.5, 172.5};
  // Limits in degrees and degrees per second; Rad() converts them at the comparison. V(7, 75) in
  // parentheses means seven values of 75, whereas braces would make a vector of the two values 7
  // and 75.
  const struct {
    const char* model;
    V q_min, q_max, normal, reduced;
  } cases[] = {
      {"Pellan4M", pellan4_min, pellan4_max, {130, 130, 150, 150, 290, 290, 290}, V(7, 75)},
      {"Pellan10s", pellan10_min, pellan10_max, {110, 110, 130, 130, 230, 230, 230}, V(7, 75)},
      {"Brisel", V(3, -55), V(3, 68.5), V(3, 200.5), V(3, 160.4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    // Each model needs its own controller, so the previous one is taken down by hand. The first
    // pass does this before anything was started, and GoogleTest calls TearDown() once more after
    // the body, so it has to bear both.
    TearDown();
    auto& robot = Start(c.model);
    // The limits are copied out of a temporary Safety, which is gone by the next line.
    const SafetyLimits limits = Safety(robot, kPassword).default_limits();
    EXPECT_EQ(limits.q_min, Rad(c.q_min));
    EXPECT_EQ(limits.q_max, Rad(c.q_max));
    EXPECT_EQ(limits.dq_max_normal, Rad(c.normal));
    EXPECT_EQ(limits.dq_max_reduced, Rad(c.reduced));
  }
}

TEST_F(SafetyTest, ReducedVelocityOfThePellan4Family) {
  auto& robot = Start("Pellan4");
  // 75 degrees per second in radians, written out as a literal so that the check does not lean on
  // Rad().
  EXPECT_EQ(Safety(robot, kPassword).default_limits().dq_max_reduced, V(7, 1.3089969389957472));
}

TEST_F(SafetyTest, CurrentLimitsWidenWhatTheRobotReportedAndFollowTheBoard) {
  StartSim("Pellan4");
  // Two external axes ahead of the arm's seven joints.
  Update([](ControllerModel& m) {
    // The model is changed between StartSim() and Connect(), so the robot connects to a controller
    // that already has nine axes. Start() would run both steps back to back and leave no room for
    // this.
    m.info.DoF_e = 2;
    // The pointers lead into `m` and are good only inside this callback.
    const std::pair<std::vector<float>*, float> lists[] = {{&m.info.q_min, -3.0f},
                                                           {&m.info.q_max, 3.0f},
                                                           {&m.info.dq_max, 1.0f},
                                                           {&m.info.tau_max, 10.0f}};
    for (const auto& [v, axis] : lists) {
      // Builds the longer list aside and assigns it last, because the loop still reads the old
      // one. q_min becomes -3, -3 and then the seven values of the arm, nine in all.
      std::vector<float> all(2, axis);
      for (const float x : *v) {
        all.push_back(x);
      }
      *v = all;
    }
  });
  auto& robot = Connect();
  Safety safety(robot, kPassword);
  const auto reported = robot.info();
  ASSERT_EQ(reported.q_min.size(), 9u);

  auto limits = safety.current_limits();
  ASSERT_EQ(limits.q_min.size(), 7u);
  ASSERT_EQ(limits.dq_max_normal.size(), 7u);
  // Only the velocity list that applies now is filled; the other stays empty instead of carrying a
  // stale or default value.
  EXPECT_TRUE(limits.dq_max_reduced.empty());
  // Index i + 2 skips the external axes: joint 0 is compared with entry 2. Reading from entry 0
  // would give -3.0436332 for the first lower limit. The margins are about 2.5 degrees for
  // positions and 10 degrees per second for velocities.
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(limits.q_min[i], reported.q_min[i + 2] - 0.0436332);
    EXPECT_EQ(limits.q_max[i], reported.q_max[i + 2] + 0.0436332);
    EXPECT_EQ(limits.dq_max_normal[i], reported.dq_max[i + 2] + 0.174533);
  }

  // The robot learns of the change through its state updates, so the test waits until reduced() is
  // true before it asks for the limits again.
  ASSERT_TRUE(UpdateAndWait([](ControllerModel& m) { m.state.system_status.safety_state = 10; },
                            [&] { return robot.reduced(); }));
  limits = safety.current_limits();
  EXPECT_TRUE(limits.dq_max_normal.empty());
  ASSERT_EQ(limits.dq_max_reduced.size(), 7u);
  // Entry 8 is the last of the nine, joint 6 behind the two external axes. The margin is the same
  // as in the normal state.
  EXPECT_EQ(limits.dq_max_reduced[6], reported.dq_max[8] + 0.174533);
}

TEST_F(SafetyTest, SafetyInputsAreTheLatestState) {
  auto& robot = Start();
  Safety safety(robot, kPassword);
  // The pattern differs from its own reverse, so inputs in the wrong order would not match.
  // `safety` was built before the change, so it has to read the state at each call.
  const std::array<bool, 8> inputs{true, false, true, false, false, true, false, false};
  ASSERT_TRUE(
      UpdateAndWait([&](ControllerModel& m) { m.state.system_status.safety_inputs = inputs; },
                    [&] { return safety.safety_inputs() == inputs; }));
}

TEST_F(SafetyTest, PositionLimitsAreCheckedJointByJointEndsIncluded) {
  auto& robot = Start();
  Safety safety(robot, kPassword);
  const auto d = safety.default_limits();
  const std::string where = "[korvan::zelt::Safety::SetJointPositionLimits] ";
  const std::string bad_min = where + "Input parameter [min_positions] contains value outside "
                                      "the valid range";
  const std::string bad_max = where + "Input parameter [max_positions] contains value outside "
                                      "the valid range";
  // The outside values are the very next double after a bound, so the ends themselves must pass.
  // "short min" has both sizes wrong, 6 and 8, and "both bad" has NaN in both lists; each expects
  // the complaint about the minimum.
  const struct {
    const char* what;
    V lo, hi;
    std::pair<std::string, std::string> expected;
  } cases[] = {
      {"ends", d.q_min, d.q_max, {"nothing", ""}},
      {"min below", With(d.q_min, 3, std::nextafter(d.q_min[3], -kInf)), d.q_max,
       Error("invalid_argument", bad_min)},
      {"max above", d.q_min, With(d.q_max, 6, std::nextafter(d.q_max[6], kInf)),
       Error("invalid_argument", bad_max)},
      {"min NaN", With(d.q_min, 0, kNaN), d.q_max, Error("invalid_argument", bad_min)},
      {"max NaN", d.q_min, With(d.q_max, 5, kNaN), Error("invalid_argument", bad_max)},
      {"max infinite", d.q_min, With(d.q_max, 1, kInf), Error("invalid_argument", bad_max)},
      {"both bad: min first", With(d.q_min, 0, kNaN), With(d.q_max, 0, kNaN),
       Error("invalid_argument", bad_min)},
      {"short min", V(6, 0.0), V(8, 0.0),
       Error("invalid_argument",
             where + "Size of input vector [min_positions] does not match robot DoF")},
      {"long max", V(7, 0.0), V(8, 0.0),
       Error("invalid_argument",
             where + "Size of input vector [max_positions] does not match robot DoF")},
      // The client does not relate a joint's ends; the controller refuses them.
      {"min above max", d.q_max, d.q_min,
       Error("runtime_error", where + "Failed to deliver the request")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Mark();
    EXPECT_EQ(Thrown([&] { safety.SetJointPositionLimits(c.lo, c.hi); }), c.expected);
    const auto sent = Sent();
    // An argument error must leave no trace at the controller. "min above max" takes the other
    // branch: each swapped value still lies within the default range, so the request goes out and
    // the controller's refusal comes back as a runtime_error.
    if (c.expected.first == "invalid_argument") {
      EXPECT_TRUE(sent.empty());
    } else {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].number, 100);
      // One flat list goes out, the seven minimums followed by the seven maximums, narrowed to
      // float.
      std::vector<float> both(c.lo.begin(), c.lo.end());
      both.insert(both.end(), c.hi.begin(), c.hi.end());
      EXPECT_EQ(sent[0].float_args, both);
      EXPECT_TRUE(sent[0].int_args.empty() && sent[0].string_args.empty());
    }
  }
  // The controller now enforces the limits that were taken.
  const V inner(7, 0.5);
  safety.SetJointPositionLimits(V(7, -0.5), inner);
  // 0.5 is exact in both float and double, so equality needs no tolerance.
  EXPECT_EQ(Held().q_max, std::vector<float>(7, 0.5f));
}

TEST_F(SafetyTest, VelocityLimitsAreBoundedBelowAndByTheNormalDefault) {
  auto& robot = Start();
  Safety safety(robot, kPassword);
  const auto d = safety.default_limits();
  // Lower bound of both velocity setters, about 50 degrees per second.
  const double lowest = 0.872665;
  // Both setters run through the same table, because the reduced one is also bounded above by the
  // normal default.
  for (const bool reduced : {false, true}) {
    const std::string op =
        reduced ? "SetJointVelocityReducedLimits" : "SetJointVelocityNormalLimits";
    SCOPED_TRACE(op);
    const auto set = [&](const V& v) {
      return Thrown([&] {
        reduced ? safety.SetJointVelocityReducedLimits(v) : safety.SetJointVelocityNormalLimits(v);
      });
    };
    const auto out_of_range =
        Error("invalid_argument", "[korvan::zelt::Safety::" + op +
                                      "] Input parameter [max_velocities] contains value outside "
                                      "the valid range");
    // The failing cases spoil a single joint, at a different index each time, and keep the others
    // in range, so a check that looked at just the first joint would be noticed.
    const struct {
      const char* what;
      V values;
      std::pair<std::string, std::string> expected;
    } cases[] = {
        {"lowest", V(7, lowest), {"nothing", ""}},
        {"normal defaults", d.dq_max_normal, {"nothing", ""}},
        {"just below lowest", With(V(7, 1.0), 2, std::nextafter(lowest, 0.0)), out_of_range},
        {"just above normal", With(d.dq_max_normal, 4, std::nextafter(d.dq_max_normal[4], kInf)),
         out_of_range},
        {"NaN", With(V(7, 1.0), 6, kNaN), out_of_range},
        {"infinite", With(V(7, 1.0), 0, kInf), out_of_range},
        {"size", V(3, 1.0),
         Error("invalid_argument", "[korvan::zelt::Safety::" + op +
                                       "] Size of input vector [max_velocities] does not match "
                                       "robot DoF")},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      Mark();
      EXPECT_EQ(set(c.values), c.expected);
      // One request for accepted values, none for refused ones. Sent() also moves the mark, so
      // each case counts its own.
      EXPECT_EQ(Sent().size(), c.expected.first == "nothing" ? 1u : 0u);
    }
    // Above the reduced default is fine as long as the normal one holds.
    const V above_reduced(7, 1.5);
    // Guards the premise: 1.5 must lie above the reduced default, about 1.309 here, or the next
    // check would prove nothing.
    ASSERT_GT(above_reduced[0], d.dq_max_reduced[0]);
    EXPECT_EQ(set(above_reduced), Error("nothing", ""));
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // Number and stored field are both checked per setter, so two setters wired to each other's
    // procedure would fail.
    EXPECT_EQ(sent[0].number, reduced ? 102 : 101);
    EXPECT_EQ(sent[0].float_args, std::vector<float>(7, 1.5f));
    EXPECT_EQ(reduced ? Held().dq_max_reduced : Held().dq_max_normal, std::vector<float>(7, 1.5f));
  }
}

TEST_F(SafetyTest, TorqueRegulatorArguments) {
  auto& robot = Start();
  Safety safety(robot, kPassword);
  const std::string where = "[korvan::zelt::Safety::SetJointOutputTorqueRegulator] ";
  const auto factor = Error("invalid_argument", where + "Input parameter [limiting_factor] is "
                                                        "not positive");
  const auto threshold = Error("invalid_argument", where + "Input parameter [error_threshold] is "
                                                           "not positive");
  // The factor is checked before the threshold: with 0.0 and 0 both bad, the factor is named. NaN
  // and infinity get the same "not positive" text, and -0.0 counts as zero.
  const struct {
    double factor;
    unsigned int threshold;
    std::pair<std::string, std::string> expected;
  } cases[] = {
      {0.5, 0, threshold}, {0.0, 0, factor},   {-1.0, 10, factor},
      {kNaN, 10, factor},  {kInf, 10, factor}, {-0.0, 10, factor},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.factor);
    EXPECT_EQ(Thrown([&] { safety.SetJointOutputTorqueRegulator(c.factor, c.threshold); }),
              c.expected);
  }
  EXPECT_TRUE(Sent().empty());
  safety.SetJointOutputTorqueRegulator(0.1, 7);
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].number, 103);
  EXPECT_EQ(sent[0].int_args, std::vector<std::int32_t>{7});
  EXPECT_EQ(sent[0].float_args, std::vector<float>{0.1f});
  // Compared with 0.1f, not 0.1, since the value travels as a float and the two differ once
  // widened to double.
  EXPECT_EQ(Held().torque_limiting_factor, 0.1f);
  EXPECT_EQ(Held().torque_error_threshold, 7);
}

TEST_F(SafetyTest, SettersOutsideIdleAreRefusedBeforeAnyCheck) {
  auto& robot = Start();
  Safety safety(robot, kPassword);
  SetMode(Mode::NRT_JOINT_IMPEDANCE);
  Mark();
  // The arguments are bad on purpose: empty lists, NaN and zeros would each raise invalid_argument
  // in IDLE. Getting the mode error shows that the mode is looked at first.
  const struct {
    const char* op;
    std::function<void()> call;
  } cases[] = {
      {"SetJointPositionLimits", [&] { safety.SetJointPositionLimits({}, {}); }},
      {"SetJointVelocityNormalLimits", [&] { safety.SetJointVelocityNormalLimits({kNaN}); }},
      {"SetJointVelocityReducedLimits", [&] { safety.SetJointVelocityReducedLimits({}); }},
      {"SetJointOutputTorqueRegulator", [&] { safety.SetJointOutputTorqueRegulator(0, 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    EXPECT_EQ(Thrown(c.call), Error("logic_error", std::string("[korvan::zelt::Safety::") + c.op +
                                                       "] Robot is not in IDLE mode"));
  }
  EXPECT_TRUE(Sent().empty());
  // Queries have no mode rule.
  EXPECT_EQ(safety.current_limits().q_min.size(), 7u);
}

TEST_F(SafetyTest, RefusedRequestsNameTheSetter) {
  auto& robot = Start();
  Safety safety(robot, kPassword);
  const auto d = safety.default_limits();
  // The arguments are valid, so each call gets past the client's checks and fails at the reply.
  const struct {
    Procedure spoiled;
    const char* op;
    std::function<void()> call;
  } cases[] = {
      {Procedure::kSetJointPositionLimits, "SetJointPositionLimits",
       [&] { safety.SetJointPositionLimits(d.q_min, d.q_max); }},
      {Procedure::kSetJointVelocityNormalLimits, "SetJointVelocityNormalLimits",
       [&] { safety.SetJointVelocityNormalLimits(d.dq_max_normal); }},
      {Procedure::kSetJointVelocityReducedLimits, "SetJointVelocityReducedLimits",
       [&] { safety.SetJointVelocityReducedLimits(d.dq_max_reduced); }},
      {Procedure::kSetJointOutputTorqueRegulator, "SetJointOutputTorqueRegulator",
       [&] { safety.SetJointOutputTorqueRegulator(1.3, 50); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    // Spoils one reply, the default count, so the fault is used up by the call below and does not
    // reach the next case.
    Spoil(c.spoiled, Fault::kFail);
    EXPECT_EQ(Thrown(c.call), Error("runtime_error", std::string("[korvan::zelt::Safety::") + c.op +
                                                         "] Failed to deliver the request"));
  }
}

} // namespace
