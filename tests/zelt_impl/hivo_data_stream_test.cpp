// The state-stream subscriber fed by the simulated controller with samples
// injected in place of its own: mapping per joint group, malformed samples,
// the wrench rotation and consistent reads.

#include "zelt_impl/hivo_data_stream.h"
#include "zelt_impl/wire_to_public.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <atomic>
#include <random>
#include <thread>

#include "sim/sim_controller.h"
#include "support/log_capture.h"
#include "support/unique_serial.h"
#include "support/wait_for.h"

namespace {

using korvan::sim::SimController;
using korvan::sim::SimOptions;
using korvan::sim::Stream;
using korvan::testing::LogCapture;
using korvan::testing::WaitFor;
using korvan::zelt::JointGroup;
using korvan::zelt::RobotStates;
using korvan::zelt_impl::HIVODataStream;
using korvan::zelt_impl::SetExtWrenchInWorld;
using Sample = korvan_hivo_msgs::msg::AllBasicStreamData;

// Joint data whose every value tells field (tens) and entry (hundreds) apart.
korvan_hivo_msgs::msg::BasicJointData Joint(int entry, std::size_t dof) {
  korvan_hivo_msgs::msg::BasicJointData j;
  // The position in this array sets the tens: link_position adds 0, motor_position 10, up to
  // link_contact_pos with 110. Entry 1's first link_contact_force is therefore 100 + 100 + 0 =
  // 200. The last two fields run past the hundred, so entry 0's forces start at 100, just like
  // entry 1's link positions. EachGroupTakesTheEntriesAtItsIndex relies on this order.
  std::vector<float>* fields[] = {
      &j.link_position, &j.motor_position, &j.link_velocity,      &j.motor_velocity,
      &j.torque,        &j.torque_dot,     &j.torque_ext,         &j.torque_interact,
      &j.torque_des,    &j.temperature,    &j.link_contact_force, &j.link_contact_pos};
  for (int f = 0; f < 12; ++f) {
    for (std::size_t i = 0; i < dof; ++i) {
      fields[f]->push_back(static_cast<float>(100 * entry + 10 * f) + static_cast<float>(i));
    }
  }
  return j;
}

// Thousands give the entry, tens the field and units the element: entry 1 has tcp_twist[5] = 1000
// + 20 + 5 = 1025.
korvan_hivo_msgs::msg::BasicCartesianData Cartesian(int entry) {
  korvan_hivo_msgs::msg::BasicCartesianData c;
  const float base = static_cast<float>(1000 * entry);
  for (std::size_t i = 0; i < 7; ++i) {
    c.flange_pose[i] = base + static_cast<float>(i);
    c.tcp_pose[i] = base + 10 + static_cast<float>(i);
  }
  // The pose holds a position followed by a quaternion with w first. The counting values would
  // make an arbitrary rotation; with identity, the world wrenches must equal the local ones and
  // can be compared exactly.
  c.tcp_pose[3] = 1; // identity orientation
  c.tcp_pose[4] = c.tcp_pose[5] = c.tcp_pose[6] = 0;
  for (std::size_t i = 0; i < 6; ++i) {
    c.tcp_twist[i] = base + 20 + static_cast<float>(i);
    c.tcp_wrench_local[i] = base + 30 + static_cast<float>(i);
    c.raw_tcp_wrench_local[i] = base + 40 + static_cast<float>(i);
    c.raw_ft_sensor[i] = base + 50 + static_cast<float>(i);
  }
  return c;
}

// The number of joint and Cartesian entries is independent of the number of groups, so that tests
// can build samples whose sizes disagree.
Sample Make(std::vector<std::uint16_t> groups, std::size_t joints, std::size_t carts,
            std::size_t dof = 7) {
  Sample s;
  s.joint_groups = std::move(groups);
  for (std::size_t i = 0; i < joints; ++i) {
    s.joint_data.push_back(Joint(static_cast<int>(i), dof));
  }
  for (std::size_t i = 0; i < carts; ++i) {
    s.cartesian_data.push_back(Cartesian(static_cast<int>(i)));
  }
  s.server_time.sec = 12;
  s.server_time.nanosec = 500;
  return s;
}

class HivoDataStreamTest : public ::testing::Test {
protected:
  // The controller's stream stays paused until the first sample is
  // delivered, so nothing arrives before.
  void SetUp() override {
    SimOptions options;
    options.serial_number = korvan::testing::RobotSerial("Pellan4");
    options.realtime_states_hz = 0;
    options.state_stream_hz = 1000;
    sim_ = std::make_unique<SimController>(options);
    // Paused before Init subscribes; otherwise one of the controller's own samples could arrive at
    // 1000 Hz and spoil the test of the empty state.
    sim_->Pause(Stream::kStateStream, true);
    ASSERT_EQ(stream_.Init(node_, options.serial_number).code, 100000);
    log_.Clear();
  }

  // The stream carries `sample` until the next one; returns once the
  // subscriber holds it.
  void Deliver(const Sample& sample) {
    // Injected before the stream is released, so the first sample sent is already this one.
    sim_->InjectStateStream(sample);
    sim_->Pause(Stream::kStateStream, false);
    // The stream runs on its own threads, so the snapshot is polled until it matches. Delivering a
    // sample equal to the one already held returns without waiting for a new arrival. A timeout
    // ends just this helper, and the calling test carries on with a recorded failure.
    ASSERT_TRUE(WaitFor([&] { return stream_.Snapshot() == sample; }));
    // Clearing here lets a test count the lines its own getter calls produce. The same sample
    // keeps arriving afterwards, so a count of exactly one also shows that receiving does not log
    // the error again.
    log_.Clear();
  }

  static constexpr const char* kMismatch =
      "[korvan::zelt::Robot] The received data has mismatched sizes: joint_data size is {}, "
      "cartesian_data size is {}, expected number of joint groups is {}";

  // Destruction runs in reverse order: the subscriber goes before the node it was initialised
  // with, and both go before the controller and the log capture.
  LogCapture log_;
  std::unique_ptr<SimController> sim_;
  korvan::middleware::RealtimeUdpNode node_{"link_test_client", 10, {}};
  HIVODataStream stream_;
};

TEST_F(HivoDataStreamTest, BeforeTheFirstSampleEverythingIsEmpty) {
  EXPECT_EQ(stream_.GetSystemState(), kzo::SystemState::UNKNOWN);
  EXPECT_EQ(stream_.SafetyBoardState(), kzo::SafetyBoardState::STARTUP);
  EXPECT_EQ(stream_.SafetyInputs(), (std::array<bool, 8>{}));
  EXPECT_EQ(stream_.GetDigitalInput(), (std::array<bool, 24>{}));
  EXPECT_TRUE(stream_.GetJointGroups().empty());
  EXPECT_TRUE(stream_.GetRobotStates().empty());
  EXPECT_TRUE(stream_.GetMultiContactForces().empty());
  // Zero groups against zero entries is consistent, so the views return empty without reporting a
  // mismatch.
  EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(HivoDataStreamTest, StatusAndInputs) {
  Sample s = Make({2}, 1, 1);
  // Raw wire numbers are used on purpose: 14 must map to FAULT_AUTO and the negative safety state
  // to UNKNOWN. The inputs are set at the ends of their arrays, index 7 of 8 and indices 0 and 23
  // of 24, where an off-by-one would show.
  s.system_status.system_state = 14;
  s.system_status.safety_state = -1;
  s.system_status.safety_inputs[7] = true;
  s.system_status.digital_inputs[0] = true;
  s.system_status.digital_inputs[23] = true;
  Deliver(s);
  EXPECT_EQ(stream_.GetSystemState(), kzo::SystemState::FAULT_AUTO);
  EXPECT_EQ(stream_.SafetyBoardState(), kzo::SafetyBoardState::UNKNOWN);
  EXPECT_EQ(stream_.SafetyInputs(), s.system_status.safety_inputs);
  EXPECT_EQ(stream_.GetDigitalInput(), s.system_status.digital_inputs);
}

TEST_F(HivoDataStreamTest, EachGroupTakesTheEntriesAtItsIndex) {
  // Group numbers 4 and 3 are in descending order, so code that sorted the groups or assumed ARM_1
  // came first would pair them with the wrong entries. Six joints instead of the default seven
  // show that the vector lengths follow the data.
  Deliver(Make({4, 3}, 2, 2, 6));
  EXPECT_EQ(stream_.GetJointGroups(),
            (std::vector<JointGroup>{JointGroup::ARM_2, JointGroup::ARM_1}));
  const auto states = stream_.GetRobotStates();
  ASSERT_EQ(states.size(), 2u);
  for (const auto& [group, entry] :
       {std::pair{JointGroup::ARM_2, 0}, std::pair{JointGroup::ARM_1, 1}}) {
    SCOPED_TRACE(static_cast<int>(group));
    const RobotStates& st = states.at(group);
    const double j = 100.0 * entry;
    const double c = 1000.0 * entry;
    EXPECT_EQ(st.timestamp, std::make_pair(12, 500));
    ASSERT_EQ(st.q.size(), 6u);
    // Same order as the first ten fields in Joint, so index f gives the tens digit. The two
    // contact fields are not part of RobotStates and are checked through their own getters below.
    const std::vector<double>* fields[] = {
        &st.q,       &st.theta,   &st.dq,           &st.dtheta,  &st.tau,
        &st.tau_dot, &st.tau_ext, &st.tau_interact, &st.tau_des, &st.temperature};
    for (int f = 0; f < 10; ++f) {
      // Element 5 is the last of six joints. For ARM_1, entry 1, the dq check (f = 2) expects 100
      // + 20 + 5 = 125. Exact comparison works because small whole numbers are exact in both float
      // and double.
      EXPECT_EQ((*fields[f])[5], j + 10 * f + 5) << f;
    }
    EXPECT_EQ(st.flange_pose[6], c + 6);
    EXPECT_EQ(st.tcp_pose[0], c + 10);
    EXPECT_EQ(st.tcp_twist[5], c + 25);
    EXPECT_EQ(st.tcp_wrench_local[1], c + 31);
    // Holds because Cartesian sets an identity orientation; WrenchRotationTest covers real
    // rotations.
    EXPECT_EQ(st.tcp_wrench, st.tcp_wrench_local);
    EXPECT_EQ(st.raw_tcp_wrench_local[2], c + 42);
    EXPECT_EQ(st.raw_tcp_wrench, st.raw_tcp_wrench_local);
    EXPECT_EQ(st.raw_ft_sensor[3], c + 53);
  }
  const auto forces = stream_.GetMultiContactForces();
  const auto positions = stream_.GetMultiContactPositions();
  // ARM_1 sits at entry 1, whose forces start at 100 + 100 = 200. ARM_2 sits at entry 0, whose
  // sixth contact position is 110 + 5 = 115.
  EXPECT_EQ(forces.at(JointGroup::ARM_1).front(), 100.0F + 100.0F);
  EXPECT_EQ(positions.at(JointGroup::ARM_2).back(), 110.0F + 5.0F);
  EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(HivoDataStreamTest, ARepeatedGroupKeepsItsLastEntry) {
  Deliver(Make({3, 3}, 2, 2));
  const auto states = stream_.GetRobotStates();
  ASSERT_EQ(states.size(), 1u);
  // 100 is the first link position of entry 1; entry 0 would have given 0. The contact views
  // follow the same rule, with 200 instead of 100.
  EXPECT_EQ(states.at(JointGroup::ARM_1).q.front(), 100.0);
  EXPECT_EQ(stream_.GetMultiContactForces().at(JointGroup::ARM_1).front(), 200.0F);
}

TEST_F(HivoDataStreamTest, AnInvalidGroupEmptiesEveryView) {
  // Group 3 is valid, yet the 1 beside it must discard the whole list rather than leave a partial
  // one whose indices no longer match the data.
  Deliver(Make({3, 1}, 2, 2));
  EXPECT_TRUE(stream_.GetJointGroups().empty());
  EXPECT_EQ(
      log_.Count(spdlog::level::err,
                 "[korvan::zelt::Robot] The received data contains invalid joint group index [1]"),
      1u);
  // GetJointGroups has just logged its own error; clearing keeps the next count to what
  // GetRobotStates writes.
  log_.Clear();
  EXPECT_TRUE(stream_.GetRobotStates().empty());
  // The rejected list counts as zero groups, so the two data entries of each kind are then
  // reported as a mismatch against 0.
  EXPECT_EQ(log_.Count(spdlog::level::err,
                       "[korvan::zelt::Robot] The received data has mismatched sizes: joint_data "
                       "size is 2, cartesian_data size is 2, expected number of joint groups is 0"),
            1u);
  // Takes the lowest and highest 16-bit values and 5, one above the ARM_2 number. The valid 2 in
  // front checks again that a good group does not survive next to a bad one.
  for (std::uint16_t bad : {0, 5, 65535}) {
    Deliver(Make({2, bad}, 2, 2));
    EXPECT_TRUE(stream_.GetJointGroups().empty()) << bad;
  }
}

TEST_F(HivoDataStreamTest, SizeMismatches) {
  // Two groups with two joint entries but one Cartesian entry: robot states need both kinds and
  // are refused.
  Deliver(Make({2, 3}, 2, 1));
  EXPECT_TRUE(stream_.GetRobotStates().empty());
  EXPECT_EQ(log_.Count(spdlog::level::err,
                       "[korvan::zelt::Robot] The received data has mismatched sizes: joint_data "
                       "size is 2, cartesian_data size is 1, expected number of joint groups is 2"),
            1u);
  // The contact lists need only the joint entries.
  EXPECT_EQ(stream_.GetMultiContactPositions().size(), 2u);

  // Now the joint entries are short. The contact getter's message leaves out the Cartesian size,
  // since that list plays no part in its check.
  Deliver(Make({2, 3}, 1, 2));
  EXPECT_TRUE(stream_.GetMultiContactForces().empty());
  EXPECT_EQ(log_.Count(spdlog::level::err,
                       "[korvan::zelt::Robot] The received data has mismatched sizes: joint_data "
                       "size is 1, expected number of joint groups is 2"),
            1u);
}

// Groups and data are read from one sample: a reader never sees the group
// list of one sample with the data of another.
TEST_F(HivoDataStreamTest, ViewsNeverMixTwoSamples) {
  // The two samples differ in their number of groups, so mixing them would be noticed: one group
  // from the first with two joint entries from the second gives a size mismatch, which empties the
  // view and logs an error.
  const Sample one = Make({2}, 1, 1);
  const Sample two = Make({3, 4}, 2, 2);
  Deliver(one);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      const auto states = stream_.GetRobotStates();
      // A size of 0 would mean that a mismatch was found. EXPECT is used because a fatal assertion
      // would just leave the reader's lambda and not stop the test.
      EXPECT_TRUE(states.size() == 1 || states.size() == 2);
      stream_.GetMultiContactForces();
    }
  });
  // A stalled stream ends the loop through this flag instead of an ASSERT. Returning early would
  // destroy a thread that is still joinable, which calls std::terminate.
  bool flowing = true;
  for (int i = 0; i < 300 && flowing; ++i) {
    // Read before the injection, so the wait below needs at least one further arrival before the
    // samples are swapped again. This keeps the subscriber storing while the reader runs.
    const std::uint64_t received = stream_.ReceivedCount();
    sim_->InjectStateStream(i % 2 == 0 ? two : one);
    flowing = WaitFor([&] { return stream_.ReceivedCount() > received; });
  }
  // Must come before join, as the reader loops until it sees the flag.
  done.store(true);
  reader.join();
  EXPECT_TRUE(flowing);
  EXPECT_EQ(log_.CountContaining("mismatched sizes"), 0u);
}

// The receive buffer and the snapshot trade places on every sample: each
// stored sample, larger or smaller than the one before, is what the views
// show, with nothing left over from the sample two back.
TEST(HivoDataStreamBuffersTest, EverySampleReplacesTheLastWhole) {
  // Init is not called: Store is driven directly, so the order of the samples is exact and no
  // middleware thread takes part.
  HIVODataStream stream;
  // Sizes go up and down in turn: one group, two with nine joints, one with three, none, then two
  // with seven. A buffer that kept old elements would show them after a smaller sample.
  const Sample samples[] = {Make({2}, 1, 1), Make({3, 4}, 2, 2, 9), Make({4}, 1, 1, 3),
                            Make({}, 0, 0), Make({3, 4}, 2, 2)};
  // Declared outside the loop on purpose: after a Store it may hold an older sample, and the next
  // assignment has to overwrite that completely. Results are compared with sample, since the
  // content of received after Store is not relied upon.
  Sample received; // filled as a take fills the receive buffer
  for (const Sample& sample : samples) {
    received = sample;
    stream.Store(received);
    EXPECT_EQ(stream.Snapshot(), sample);
    const auto states = stream.GetRobotStates();
    ASSERT_EQ(states.size(), sample.joint_groups.size());
    for (std::size_t i = 0; i < sample.joint_groups.size(); ++i) {
      const RobotStates& got = states.at(static_cast<JointGroup>(sample.joint_groups[i]));
      // The float positions are widened to double by the iterator constructor, which is exact, so
      // equality can be used.
      EXPECT_EQ(got.q, std::vector<double>(sample.joint_data[i].link_position.begin(),
                                           sample.joint_data[i].link_position.end()));
    }
  }
  // Each Store counts as one received sample, including the empty one.
  EXPECT_EQ(stream.ReceivedCount(), std::size(samples));
}

struct Rotation {
  const char* name;
  std::array<double, 4> q; // w, x, y, z
  std::array<double, 6> expected;
};

TEST(WrenchRotationTest, LocalWrenchesTurnIntoTheWorldFrame) {
  const std::array<double, 6> local{1, 2, 3, 4, 5, 6};
  // A quarter turn needs the cosine and sine of half its angle, 45 degrees, and both equal the
  // square root of 0.5.
  const double h = std::sqrt(0.5);
  // Force and torque triples rotate separately by the same rotation. A quarter turn about x keeps
  // x, takes y to z and z to -y, so (1, 2, 3) becomes (1, -3, 2) and (4, 5, 6) becomes (4, -6, 5).
  // The rows with length 2 or 3 must give the same result as unit quaternions, and an all-zero
  // quaternion must act as identity.
  const Rotation table[] = {
      {"identity", {1, 0, 0, 0}, {1, 2, 3, 4, 5, 6}},
      {"unnormalised identity", {2, 0, 0, 0}, {1, 2, 3, 4, 5, 6}},
      {"zero quaternion", {0, 0, 0, 0}, {1, 2, 3, 4, 5, 6}},
      {"half turn about z", {0, 0, 0, 1}, {-1, -2, 3, -4, -5, 6}},
      {"quarter turn about x", {h, h, 0, 0}, {1, -3, 2, 4, -6, 5}},
      {"quarter turn about y, unnormalised", {3 * h, 0, 3 * h, 0}, {3, 2, -1, 6, 5, -4}},
  };
  for (const Rotation& r : table) {
    SCOPED_TRACE(r.name);
    RobotStates st;
    // The non-zero position checks that the torque is just rotated, with no lever-arm term added
    // from the location of the tool point.
    st.tcp_pose = {9, 9, 9, r.q[0], r.q[1], r.q[2], r.q[3]};
    st.tcp_wrench_local = local;
    // Twice the other wrench, so that swapping the raw and the processed inputs or outputs would
    // give wrong numbers.
    st.raw_tcp_wrench_local = {local[0] * 2, local[1] * 2, local[2] * 2,
                               local[3] * 2, local[4] * 2, local[5] * 2};
    SetExtWrenchInWorld(st);
    for (std::size_t i = 0; i < 6; ++i) {
      EXPECT_NEAR(st.tcp_wrench[i], r.expected[i], 1e-12) << i;
      EXPECT_NEAR(st.raw_tcp_wrench[i], 2 * r.expected[i], 1e-12) << i;
    }
    // The local wrench is input and must survive; rotating it in place would corrupt it for later
    // readers.
    EXPECT_EQ(st.tcp_wrench_local, local);
  }
}

TEST(WrenchRotationTest, AgreesWithEigenOnRandomOrientations) {
  // A fixed seed repeats the same sequence of draws on each run, so a failure can be reproduced.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> uni(-2.0, 2.0);
  for (int n = 0; n < 200; ++n) {
    RobotStates st;
    // The components are not normalised, so SetExtWrenchInWorld has to deal with the length
    // itself. Eigen's constructor takes w first, and the pose below is filled in the same w, x, y,
    // z order.
    const Eigen::Quaterniond q(uni(rng), uni(rng), uni(rng), uni(rng));
    st.tcp_pose = {0, 0, 0, q.w(), q.x(), q.y(), q.z()};
    for (std::size_t i = 0; i < 6; ++i) {
      st.tcp_wrench_local[i] = uni(rng);
      st.raw_tcp_wrench_local[i] = uni(rng);
    }
    SetExtWrenchInWorld(st);
    // Eigen's toRotationMatrix assumes a unit quaternion, so the reference has to be normalised
    // first.
    const Eigen::Matrix3d r = q.normalized().toRotationMatrix();
    const auto check = [&](const std::array<double, 6>& in, const std::array<double, 6>& out) {
      // Steps through the force at offset 0 and the torque at offset 3, each compared with the
      // matrix product of its local triple.
      for (std::size_t part = 0; part < 6; part += 3) {
        const Eigen::Vector3d v = r * Eigen::Vector3d(in[part], in[part + 1], in[part + 2]);
        for (std::size_t i = 0; i < 3; ++i) {
          EXPECT_NEAR(out[part + i], v[static_cast<Eigen::Index>(i)], 1e-12);
        }
      }
    };
    check(st.tcp_wrench_local, st.tcp_wrench);
    check(st.raw_tcp_wrench_local, st.raw_tcp_wrench);
  }
}

} // namespace
