/*
 * Pins down the plain data types of the zelt API: enumerator numbers, name tables, default values,
 * constructors and printed text. The static_asserts settle type facts at compile time. The text
 * tests fill a record, print it through operator<< or str() and compare the complete output, so a
 * changed blank, key order or digit fails them. Some write one more number after the record to see
 * which number format it leaves in the stream. Event times print in local time, so those tests set
 * the zone first.
 */
#include "korvan/zelt/data.h"
#include "korvan/zelt/device.h"
#include "korvan/zelt/gripper.h"
#include "korvan/zelt/tool.h"
#include "support/time_zone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <type_traits>

namespace {

using namespace korvan::zelt;

// A new stream per call, so the number format starts from the defaults and nothing set by an
// earlier value leaks in.
template <typename T>
std::string Text(const T& value) {
  std::ostringstream os;
  os << value;
  return os.str();
}

// Interface constants and the shape of the types the Python module relies on.
static_assert(kCartDoF == 6 && kSerialJointDoF == 7 && kPoseSize == 7 && kIOPorts == 24 &&
              kMaxExtAxes == 6);
// A scoped enum with int beneath can hold any int. The tests below use this when they cast 1 to
// JointGroup or 12 to Mode to reach a value without a name.
static_assert(std::is_same_v<std::underlying_type_t<JointGroup>, int>);
static_assert(std::is_same_v<std::underlying_type_t<Mode>, int>);
static_assert(std::is_same_v<std::underlying_type_t<OperationalStatus>, int>);
static_assert(std::is_same_v<std::underlying_type_t<CoordType>, int>);
static_assert(std::is_same_v<std::underlying_type_t<RobotEvent::Level>, int>);
static_assert(!std::is_convertible_v<JointGroup, int> && !std::is_convertible_v<Mode, int>);
static_assert(std::is_convertible_v<RobotEvent::Level, int>, "Level stays unscoped");
// The position of a type is what index() returns, so reordering the alternatives changes what an
// index means. The PrimitiveArgs test below expects 4 for a Coord.
static_assert(std::is_same_v<std::variant_alternative_t<3, DataValue>, JPos>);
static_assert(std::is_same_v<std::variant_alternative_t<4, DataValue>, Coord>);
static_assert(std::is_same_v<std::variant_alternative_t<9, DataValue>, std::vector<Coord>>);
static_assert(std::variant_size_v<DataValue> == 10);
static_assert(std::variant_size_v<DeviceParamValue> == 5);
static_assert(std::is_same_v<std::variant_alternative_t<3, DeviceParamValue>, std::vector<double>>);

// --- name tables ----------------------------------------------------------

TEST(NameTablesTest, JointGroups) {
  // FIRST and LAST are second names for ARMS and ARM_2, so a loop from FIRST to LAST covers 2, 3
  // and 4 and passes over UNKNOWN at 0.
  EXPECT_EQ(static_cast<int>(JointGroup::FIRST), 2);
  EXPECT_EQ(static_cast<int>(JointGroup::LAST), 4);
  EXPECT_EQ(JointGroup::FIRST, JointGroup::ARMS);
  EXPECT_EQ(JointGroup::LAST, JointGroup::ARM_2);
  const std::map<int, std::string> expected = {
      {0, "UNKNOWN"}, {2, "ARMS"}, {3, "ARM_1"}, {4, "ARM_2"}};
  // Equal sizes plus a match for every expected key mean that the table holds no extra entry.
  ASSERT_EQ(kJointGroupNames.size(), expected.size());
  for (const auto& [value, name] : expected) {
    EXPECT_EQ(kJointGroupNames.at(static_cast<JointGroup>(value)), name) << value;
  }
  EXPECT_THROW(kJointGroupNames.at(static_cast<JointGroup>(1)), std::out_of_range);
}

// The place of a name in the list is the number of its Mode: NRT_PLAN_EXECUTION stands eighth,
// hence 7. A mode inserted in the middle would shift those after it.
TEST(NameTablesTest, ModesNameTheirOwnEnumerator) {
  const char* names[] = {"UNKNOWN",
                         "IDLE",
                         "RT_JOINT_TORQUE",
                         "RT_JOINT_IMPEDANCE",
                         "NRT_JOINT_IMPEDANCE",
                         "RT_JOINT_POSITION",
                         "NRT_JOINT_POSITION",
                         "NRT_PLAN_EXECUTION",
                         "NRT_PRIMITIVE_EXECUTION",
                         "RT_CARTESIAN_MOTION_FORCE",
                         "NRT_CARTESIAN_MOTION_FORCE",
                         "NRT_SUPER_PRIMITIVE"};
  ASSERT_EQ(kModeNames.size(), std::size(names));
  for (int v = 0; v < static_cast<int>(std::size(names)); ++v) {
    EXPECT_EQ(kModeNames.at(static_cast<Mode>(v)), names[v]) << v;
  }
  EXPECT_EQ(static_cast<int>(Mode::NRT_PLAN_EXECUTION), 7);
  EXPECT_EQ(static_cast<int>(Mode::NRT_SUPER_PRIMITIVE), 11);
  // The controller's automatic recovery mode has no public name.
  EXPECT_THROW(kModeNames.at(static_cast<Mode>(12)), std::out_of_range);
}

TEST(NameTablesTest, OperationalStatusTexts) {
  const std::pair<OperationalStatus, const char*> cases[] = {
      {OperationalStatus::UNKNOWN, "Unknown status"},
      {OperationalStatus::READY, "Ready"},
      {OperationalStatus::BOOTING, "System booting"},
      {OperationalStatus::ESTOP_NOT_RELEASED, "E-Stop not released"},
      {OperationalStatus::NOT_ENABLED, "Not enabled"},
      {OperationalStatus::RELEASING_BRAKE, "Releasing brakes"},
      {OperationalStatus::MINOR_FAULT, "Minor fault occurred"},
      {OperationalStatus::CRITICAL_FAULT, "Critical fault occurred"},
      {OperationalStatus::IN_REDUCED_STATE, "In reduced state"},
      {OperationalStatus::IN_RECOVERY_STATE, "In recovery state"},
      {OperationalStatus::IN_MANUAL_MODE, "In Manual mode"},
      {OperationalStatus::IN_AUTO_MODE, "In regular Auto mode"},
  };
  ASSERT_EQ(kOpStatusNames.size(), std::size(cases));
  // Counts up with the rows, so UNKNOWN is compared with 0 and IN_AUTO_MODE with 11. A row moved
  // out of order fails even if its text is right.
  int expected_value = 0;
  for (const auto& [status, text] : cases) {
    EXPECT_EQ(static_cast<int>(status), expected_value++);
    EXPECT_EQ(kOpStatusNames.at(status), text);
  }
  EXPECT_EQ(static_cast<int>(CoordType::WORLD), 0);
  EXPECT_EQ(static_cast<int>(CoordType::TCP), 1);
}

// --- defaults and constructors --------------------------------------------

TEST(DefaultsTest, RecordsStartEmptyOrZero) {
  const RobotInfo info;
  EXPECT_TRUE(info.serial_num.empty() && info.software_ver.empty() && info.model_name.empty());
  EXPECT_EQ(info.DoF_e + info.DoF_m + info.DoF, 0u);
  EXPECT_EQ(info.K_x_nom, (std::array<double, 6>{}));
  EXPECT_TRUE(info.K_q_nom.empty() && info.q_min.empty() && info.tau_max.empty());
  EXPECT_FALSE(info.has_FT_sensor);

  const PlanInfo plan;
  EXPECT_EQ(plan.velocity_scale, 0.0);
  EXPECT_FALSE(plan.waiting_for_step);

  const RobotEvent event;
  EXPECT_EQ(event.level, RobotEvent::UNKNOWN);
  EXPECT_EQ(event.id, 0);
  EXPECT_EQ(event.timestamp.time_since_epoch().count(), 0);

  // The empty braces matter: for a plain struct they zero the members that have no default of
  // their own, while a local declared without them could hold garbage.
  const ToolParams tool{};
  EXPECT_EQ(tool.mass, 0.0);
  EXPECT_EQ(tool.tcp_location, (std::array<double, 7>{}));
  const GripperStates gripper{};
  EXPECT_EQ(gripper.width + gripper.force, 0.0);
  EXPECT_FALSE(gripper.is_moving);
}

TEST(DefaultsTest, PositionConstructorsFillOmittedAxesWithZero) {
  const JPos j({1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(j.q_m, (std::array<double, 7>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(j.q_e, (std::array<double, 6>{}));

  const Coord c({1, 2, 3}, {4, 5, 6}, {"WORLD", "WORLD_ORIGIN"});
  EXPECT_EQ(c.ref_frame[1], "WORLD_ORIGIN");
  EXPECT_EQ(c.ref_q_m, (std::array<double, 7>{}));
  EXPECT_EQ(c.ref_q_e, (std::array<double, 6>{}));

  const PrimitiveArgs args("MoveL", {{"vel", 0.5}, {"target", c}});
  EXPECT_EQ(args.pt_name, "MoveL");
  // Index 4 is Coord, as asserted at the top, so the value was stored as a coordinate.
  EXPECT_EQ(args.input_params.at("target").index(), 4u);
}

TEST(DefaultsTest, CommandRecords) {
  const RtJointTorqueCmd torque_default;
  EXPECT_TRUE(torque_default.tau_d.empty());
  EXPECT_TRUE(torque_default.enable_gravity_comp && torque_default.enable_soft_limits);
  const RtJointTorqueCmd torque({0.1, 0.2}, true, false);
  EXPECT_EQ(torque.tau_d, (std::vector<double>{0.1, 0.2}));
  EXPECT_TRUE(torque.enable_gravity_comp);
  EXPECT_FALSE(torque.enable_soft_limits);

  // {1} makes a vector with the single element 1, not one zero. The four lists differ, so a limit
  // taken from the wrong argument is noticed.
  const NrtJointPositionCmd nrt_joint({1}, {2}, {3}, {4});
  EXPECT_EQ(nrt_joint.dq_max, std::vector<double>{3});
  EXPECT_EQ(nrt_joint.ddq_max, std::vector<double>{4});

  const std::array<double, 7> pose{0.1, 0.2, 0.3, 1, 0, 0, 0};
  const RtCartesianCmd rt_cart(pose, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(rt_cart.wrench_d[5], 6.0);
  EXPECT_EQ(rt_cart.twist_d, (std::array<double, 6>{}));
  EXPECT_EQ(rt_cart.acc_d, (std::array<double, 6>{}));
  EXPECT_EQ(RtCartesianCmd().pose_d, (std::array<double, 7>{}));

  // Omitted limits and default construction give the same limits.
  for (const NrtCartesianCmd& c : {NrtCartesianCmd(), NrtCartesianCmd(pose)}) {
    // Both ways of construction must agree; a default changed in one place alone would make the
    // motion limits depend on how the command was built.
    EXPECT_EQ(c.max_linear_vel, 0.5);
    EXPECT_EQ(c.max_angular_vel, 1.0);
    EXPECT_EQ(c.max_linear_acc, 2.0);
    EXPECT_EQ(c.max_angular_acc, 5.0);
    EXPECT_EQ(c.wrench_d, (std::array<double, 6>{}));
  }
  // Two empty braces fill the arguments between the pose and the four limits. Checking the last
  // limit, 0.4, catches a shift of the list by one place.
  const NrtCartesianCmd limited(pose, {}, {}, 0.1, 0.2, 0.3, 0.4);
  EXPECT_EQ(limited.pose_d, pose);
  EXPECT_EQ(limited.max_angular_acc, 0.4);
}

// --- text forms -----------------------------------------------------------

TEST(RobotInfoTextTest, FullRecord) {
  RobotInfo info;
  info.serial_num = "ZX7-4200-01";
  info.software_ver = "v2.0.3";
  info.model_name = "ZX7";
  info.DoF_e = 0;
  info.DoF_m = 2;
  info.DoF = 2;
  // K_x_nom, K_q_nom and tau_max print with one decimal, q_min, q_max and dq_max with three. The
  // values are chosen to show rounding: 2999.96 becomes 3000.0, 1.23456 becomes 1.235 and 123.456
  // becomes 123.5.
  info.K_x_nom = {10000, 10000, 10000, 1500, 1500, 1500};
  info.K_q_nom = {3000, 2999.96};
  // A small negative value keeps its sign when it rounds to zero: -0.0004 prints as -0.000.
  info.q_min = {-2.5, -0.0004};
  info.q_max = {2.5, 1.23456};
  info.dq_max = {2.0944, 3.1};
  info.tau_max = {123.456, 87};
  info.has_FT_sensor = true;
  EXPECT_EQ(Text(info), "{\n"
                        "\"serial_num\": \"ZX7-4200-01\", \n"
                        "\"software_ver\": \"v2.0.3\", \n"
                        "\"model_name\": \"ZX7\", \n"
                        "\"DoF_e\": 0, \n"
                        "\"DoF_m\": 2, \n"
                        "\"DoF\": 2, \n"
                        "\"K_x_nom\": [10000.0, 10000.0, 10000.0, 1500.0, 1500.0, 1500.0], \n"
                        "\"K_q_nom\": [3000.0, 3000.0], \n"
                        "\"q_min\": [-2.500, -0.000], \n"
                        "\"q_max\": [2.500, 1.235], \n"
                        "\"dq_max\": [2.094, 3.100], \n"
                        "\"tau_max\": [123.5, 87.0], \n"
                        "\"has_FT_sensor\": 1\n"
                        "}");
}

// boolalpha set by the caller is honoured, so the flag prints as false. The record leaves its
// fixed format with one decimal in the stream, and 2.25 afterwards comes out as 2.2: the value is
// exactly halfway and goes to the even digit.
TEST(RobotInfoTextTest, EmptyVectorsAndStreamStateAfterwards) {
  std::ostringstream os;
  os << std::boolalpha << RobotInfo{} << " " << 2.25;
  EXPECT_EQ(os.str(), "{\n"
                      "\"serial_num\": \"\", \n"
                      "\"software_ver\": \"\", \n"
                      "\"model_name\": \"\", \n"
                      "\"DoF_e\": 0, \n"
                      "\"DoF_m\": 0, \n"
                      "\"DoF\": 0, \n"
                      "\"K_x_nom\": [0.0, 0.0, 0.0, 0.0, 0.0, 0.0], \n"
                      "\"K_q_nom\": [], \n"
                      "\"q_min\": [], \n"
                      "\"q_max\": [], \n"
                      "\"dq_max\": [], \n"
                      "\"tau_max\": [], \n"
                      "\"has_FT_sensor\": false\n"
                      "} 2.2");
}

TEST(RobotStatesTextTest, DefaultRecord) {
  // Fixed-size arrays print their zeros even in a default record, while the vectors are empty and
  // print as [].
  const std::string z6 = "[0.000, 0.000, 0.000, 0.000, 0.000, 0.000]";
  const std::string z7 = "[0.000, 0.000, 0.000, 0.000, 0.000, 0.000, 0.000]";
  std::ostringstream os;
  os << RobotStates{} << " " << 1.0;
  EXPECT_EQ(os.str(), "{\n\"timestamp\": [0, 0], \n\"q\": [], \n\"theta\": [], \n\"dq\": [], \n"
                      "\"dtheta\": [], \n\"tau\": [], \n\"tau_des\": [], \n\"tau_dot\": [], \n"
                      "\"tau_ext\": [], \n\"tau_interact\": [], \n\"temperature\": [], \n"
                      "\"flange_pose\": " +
                          z7 + ", \n\"tcp_pose\": " + z7 + ", \n\"tcp_twist\": " + z6 +
                          ", \n\"tcp_wrench\": " + z6 + ", \n\"tcp_wrench_local\": " + z6 +
                          ", \n\"raw_tcp_wrench\": " + z6 + ", \n\"raw_tcp_wrench_local\": " + z6 +
                          ", \n\"raw_ft_sensor\": " + z6 + "\n} 1.000");
}

TEST(RobotStatesTextTest, EachFieldUnderItsOwnKey) {
  // Distinct values per field catch a field written under another's key.
  RobotStates s;
  s.timestamp = {1709647629, -5};
  // The pointers follow the order in which the fields are printed, and vector_keys below repeats
  // it. The two lists are matched by index, so a new field needs the same place in both.
  std::vector<double>* vectors[] = {
      &s.q,       &s.theta,   &s.dq,      &s.dtheta,       &s.tau,
      &s.tau_des, &s.tau_dot, &s.tau_ext, &s.tau_interact, &s.temperature};
  for (std::size_t i = 0; i < std::size(vectors); ++i) {
    *vectors[i] = {static_cast<double>(i + 1), -0.0125};
  }
  s.flange_pose = {1, 2, 3, 4, 5, 6, 7};
  s.tcp_pose = {8, 9, 10, 11, 12, 13, 14};
  std::array<double, 6>* arrays[] = {
      &s.tcp_twist,      &s.tcp_wrench,           &s.tcp_wrench_local,
      &s.raw_tcp_wrench, &s.raw_tcp_wrench_local, &s.raw_ft_sensor};
  for (std::size_t i = 0; i < std::size(arrays); ++i) {
    arrays[i]->fill(0.5 + static_cast<double>(i));
  }
  const std::string text = Text(s);
  const char* vector_keys[] = {"q",       "theta",   "dq",      "dtheta",       "tau",
                               "tau_des", "tau_dot", "tau_ext", "tau_interact", "temperature"};
  std::string expected = "{\n\"timestamp\": [1709647629, -5]";
  for (std::size_t i = 0; i < std::size(vector_keys); ++i) {
    // For i = 1 this adds theta with [2.000, -0.013]. The double nearest to 0.0125 lies slightly
    // above it, so three decimals round to 0.013 and not 0.012.
    expected +=
        ", \n\"" + std::string(vector_keys[i]) + "\": [" + std::to_string(i + 1) + ".000, -0.013]";
  }
  expected += ", \n\"flange_pose\": [1.000, 2.000, 3.000, 4.000, 5.000, 6.000, 7.000]";
  expected += ", \n\"tcp_pose\": [8.000, 9.000, 10.000, 11.000, 12.000, 13.000, 14.000]";
  const char* array_keys[] = {"tcp_twist",      "tcp_wrench",           "tcp_wrench_local",
                              "raw_tcp_wrench", "raw_tcp_wrench_local", "raw_ft_sensor"};
  const char* array_values[] = {"0.500", "1.500", "2.500", "3.500", "4.500", "5.500"};
  for (std::size_t i = 0; i < std::size(array_keys); ++i) {
    std::string v = array_values[i];
    expected += ", \n\"" + std::string(array_keys[i]) + "\": [" + v + ", " + v + ", " + v + ", " +
                v + ", " + v + ", " + v + "]";
  }
  expected += "\n}";
  EXPECT_EQ(text, expected);
}

TEST(PlanInfoTextTest, TextsQuotedNumbersInStreamFormat) {
  PlanInfo plan;
  plan.pt_name = "MoveJ";
  plan.node_name = "node_3";
  plan.node_path = "root/seq/node_3";
  plan.node_path_time_period = "0.25";
  plan.node_path_number = "3";
  plan.assigned_plan_name = "PLAN-Demo";
  plan.velocity_scale = 0.5;
  plan.waiting_for_step = true;
  const std::string body = "{\n\"pt_name\": \"MoveJ\", \n\"node_name\": \"node_3\", \n"
                           "\"node_path\": \"root/seq/node_3\", \n"
                           "\"node_path_time_period\": \"0.25\", \n"
                           "\"node_path_number\": \"3\", \n"
                           "\"assigned_plan_name\": \"PLAN-Demo\", \n\"velocity_scale\": ";
  EXPECT_EQ(Text(plan), body + "0.5, \n\"waiting_for_step\": 1\n}");

  // The caller's number format applies and stays.
  std::ostringstream os;
  // In contrast to RobotInfo and RobotStates, PlanInfo sets no format of its own: with two fixed
  // decimals chosen by the caller, 0.5 prints as 0.50 and the 1.0 behind it as 1.00.
  os << std::fixed << std::setprecision(2) << plan << " " << 1.0;
  EXPECT_EQ(os.str(), body + "0.50, \n\"waiting_for_step\": 1\n} 1.00");
}

// Builds events that differ in time and level alone, together with the text expected after the
// timestamp. The tests call UseZone before printing.
class RobotEventTextTest : public korvan::testing::TimeZoneTest {
protected:
  // Expected text from the level to the closing brace. The level stands without quotes, unlike the
  // four texts after it, which must stay equal to those Event fills in.
  static std::string Tail(const char* level, int id) {
    return std::string(", \n\"level\": ") + level + ", \n\"id\": " + std::to_string(id) +
           ", \n\"description\": \"Joint 3 over torque\", \n\"consequences\": \"Robot stopped\""
           ", \n\"probable_causes\": \"Collision\", \n\"recommended_actions\": \"Clear fault\"\n}";
  }
  static RobotEvent Event(RobotEvent::Level level, std::int64_t ns) {
    RobotEvent e;
    e.level = level;
    e.id = -17;
    e.description = "Joint 3 over torque";
    e.consequences = "Robot stopped";
    e.probable_causes = "Collision";
    e.recommended_actions = "Clear fault";
    // The tick of system_clock differs between platforms, and a conversion from nanoseconds to a
    // coarser tick is not implicit, hence the cast. Digits lost in it do not matter, as the tests
    // look at whole seconds.
    e.timestamp = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::nanoseconds(ns)));
    return e;
  }
};

TEST_F(RobotEventTextTest, LocalTimeToTheSecond) {
  struct Case {
    // POSIX zone text, in which the sign counts west of Greenwich: JST-9 is nine hours ahead of
    // UTC and turns 14:07:09 into 23:07:09, EST5 is five behind and gives 09:07:09.
    const char* tz;
    // The digit separator parts seconds from nanoseconds. A fraction of 999999999 still prints
    // second 09, so it is cut and not rounded; -1.5 s becomes -1 s and prints 23:59:59, where
    // rounding down would give 23:59:58.
    std::int64_t ns;
    RobotEvent::Level level;
    const char* stamp;
    const char* level_name;
  };
  // 1709647629 s is 2024-03-05 14:07:09 UTC.
  const Case cases[] = {
      {"UTC0", 1709647629'999999999, RobotEvent::CRITICAL, "[2024-03-05 14:07:09]", "Critical"},
      {"JST-9", 1709647629'000000000, RobotEvent::INFO, "[2024-03-05 23:07:09]", "Info"},
      {"EST5", 1709647629'500000000, RobotEvent::WARNING, "[2024-03-05 09:07:09]", "Warning"},
      {"UTC0", 0, RobotEvent::UNKNOWN, "[1970-01-01 00:00:00]", "Unknown"},
      // Before the epoch the fraction is cut towards zero.
      {"UTC0", -1'500000000, RobotEvent::ERROR, "[1969-12-31 23:59:59]", "Error"},
  };
  for (const auto& c : cases) {
    UseZone(c.tz);
    EXPECT_EQ(Text(Event(c.level, c.ns)),
              std::string("{\n\"timestamp\": ") + c.stamp + Tail(c.level_name, -17))
        << c.tz << " " << c.ns;
  }
}

TEST_F(RobotEventTextTest, LevelWithoutNamePrintsItsNumber) {
  UseZone("UTC0");
  // 65535 would come out as -1 if the level passed through a signed 16-bit type, so it shows that
  // the full int is printed. UNKNOWN itself prints as plain Unknown, without a number.
  const int levels[] = {5, 7, -1, 65535};
  for (int level : levels) {
    std::ostringstream os;
    const RobotEvent e = Event(static_cast<RobotEvent::Level>(level), 0);
    // A lookup with at() would throw for these levels, as it does for the tables above; printing
    // has to cope with a level that has no name.
    EXPECT_NO_THROW(os << e) << level;
    const std::string name = "Unknown (" + std::to_string(level) + ")";
    EXPECT_EQ(os.str(), "{\n\"timestamp\": [1970-01-01 00:00:00]" + Tail(name.c_str(), -17))
        << level;
  }
}

TEST(PositionTextTest, JPos) {
  // Thirteen numbers, seven from q_m and then six from q_e, with one blank between them and none
  // at the end.
  EXPECT_EQ(JPos().str(), "0.000 0.000 0.000 0.000 0.000 0.000 0.000 "
                          "0.000 0.000 0.000 0.000 0.000 0.000");
  const JPos j({0.0005, -0.0004, 2.0005, -1.5, 10, 123.4567, 0}, {1, 0, 0, 0, 0, -2});
  EXPECT_EQ(j.str(), "0.001 -0.000 2.001 -1.500 10.000 123.457 0.000 "
                     "1.000 0.000 0.000 0.000 0.000 -2.000");
}

TEST(PositionTextTest, Coord) {
  const Coord c({0.1, -0.25, 1}, {0, 0, 180}, {"A", "B"}, {1, 2, 3, 4, 5, 6, 7},
                {0, 0, 0, 0, 0, 0.5});
  // The order is position, orientation, the two frame names without quotes, ref_q_m and ref_q_e,
  // 21 fields together.
  EXPECT_EQ(c.str(), "0.100 -0.250 1.000 0.000 0.000 180.000 A B "
                     "1.000 2.000 3.000 4.000 5.000 6.000 7.000 "
                     "0.000 0.000 0.000 0.000 0.000 0.500");
  // Empty frame names leave their blanks: three between orientation and ref_q_m.
  const Coord empty_frames({1, 2, 3}, {4, 5, 6}, {"", ""});
  // One blank follows 6.000 and one follows each empty name. A reader that splits on runs of
  // blanks gets 19 fields here instead of 21.
  EXPECT_EQ(empty_frames.str(), "1.000 2.000 3.000 4.000 5.000 6.000   "
                                "0.000 0.000 0.000 0.000 0.000 0.000 0.000 "
                                "0.000 0.000 0.000 0.000 0.000 0.000");
}

} // namespace
