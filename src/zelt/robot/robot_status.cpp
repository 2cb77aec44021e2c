// Status queries: each reads the link's latest snapshots, none calls the
// controller or waits.

#include <cmath>
#include <stdexcept>

#include "zelt/errors.h"
#include "zelt/robot/robot_impl.h"

namespace korvan::zelt {

namespace {

// A joint moves while its motor-side speed exceeds this; exactly it is still.
constexpr double kMotionThreshold = 0.017;
// Indices into the safety inputs. Input 7 is true while the e-stop is not released, so
// estop_released() negates it.
constexpr std::size_t kEstopInput = 7;
constexpr std::size_t kEnablingButtonInput = 5;

// Splits the system state by how the controller is run: stopped, working, rewind and freedrive
// states share a result within one mode. The external-auto states count as READY, and a state not
// listed here falls to UNKNOWN.
OperationalStatus BySystemState(kzo::SystemState state) {
  using S = kzo::SystemState;
  switch (state) {
  case S::STOPPED_EXTERNAL_AUTO:
  case S::WORKING_EXTERNAL_AUTO:
    return OperationalStatus::READY;
  case S::STOPPED_MANUAL:
  case S::WORKING_MANUAL_EXECUTE:
  case S::REWIND_MANUAL:
  case S::FREEDRIVE_MANUAL:
    return OperationalStatus::IN_MANUAL_MODE;
  case S::STOPPED_AUTO:
  case S::WORKING_AUTO_EXECUTE:
  case S::REWIND_AUTO:
  case S::FREEDRIVE_AUTO:
    return OperationalStatus::IN_AUTO_MODE;
  case S::FAULT_MANUAL:
  case S::FAULT_AUTO:
  case S::FAULT_EXTERNAL_AUTO:
    return OperationalStatus::MINOR_FAULT;
  default:
    return OperationalStatus::UNKNOWN;
  }
}

} // namespace

// ---- Robot::Impl -----------------------------------------------------------

OperationalStatus Robot::Impl::operational_status() const {
  using B = kzo::SafetyBoardState;
  // The safety board is asked first and the system state only refines NORMAL and CAT_2_STOP. Any
  // other board state decides alone: with REDUCED the result is IN_REDUCED_STATE whatever the
  // system state says.
  auto& stream = client->data_stream;
  switch (stream.SafetyBoardState()) {
  case B::STARTUP:
    return OperationalStatus::BOOTING;
  case B::RECOVERY:
    return OperationalStatus::IN_RECOVERY_STATE;
  case B::REDUCED:
    return OperationalStatus::IN_REDUCED_STATE;
  case B::RELEASE_BRAKE:
    return OperationalStatus::RELEASING_BRAKE;
  case B::CAT_0_STOP:
    return OperationalStatus::CRITICAL_FAULT;
  case B::CAT_1_STOP:
    // This stop has two causes that only the e-stop input tells apart: set means the e-stop still
    // holds the robot, clear means the robot merely is not enabled.
    return stream.SafetyInputs()[kEstopInput] ? OperationalStatus::ESTOP_NOT_RELEASED
                                              : OperationalStatus::NOT_ENABLED;
  case B::NORMAL:
  // A category 2 stop is treated like normal operation, so together with STOPPED_EXTERNAL_AUTO it
  // still gives READY.
  case B::CAT_2_STOP:
    return BySystemState(stream.GetSystemState());
  default:
    return OperationalStatus::UNKNOWN;
  }
}

// Judges each group by its fastest joint: speeds of 0.01 and -0.02 make the group moving, because
// 0.02 exceeds 0.017.
std::map<JointGroup, bool> Robot::Impl::Stopped() const {
  std::map<JointGroup, bool> stopped;
  for (const auto& [group, states] : client->data_stream.GetRobotStates()) {
    bool still = true;
    for (double v : states.dtheta) {
      // The absolute value makes both directions count.
      if (std::abs(v) > kMotionThreshold) {
        still = false;
      }
    }
    stopped.emplace(group, still);
  }
  return stopped;
}

bool Robot::Impl::IsGroupStopped(JointGroup group, const std::string& op) const {
  const auto stopped = Stopped();
  const auto it = stopped.find(group);
  // An unknown group throws instead of reading as stopped or moving; `op` serves only to name the
  // calling operation in the message.
  if (it == stopped.end()) {
    throw std::out_of_range(
        errors::Message(errors::RobotOp(op), "Joint group [" + errors::GroupName(group) +
                                                 "] is not among the robot's current states"));
  }
  return it->second;
}

// ---- Robot -----------------------------------------------------------------

bool Robot::connected() const { return impl_->client->connected.load(); }

bool Robot::lite() const { return impl_->lite; }

RobotInfo Robot::info() const { return impl_->info; }

// The public modes are the controller's own numbers, so a mode crosses the
// link both ways by value (here and in the mode switch).
template <Mode kPublic, kzo::ExtCtrlMode kWire>
constexpr bool kSameNumber = static_cast<int>(kPublic) == static_cast<int>(kWire);
// mode() casts the wire number straight to Mode, so a renumbering on one side must not go
// unnoticed: a mismatch in one of these five pairs stops the build.
static_assert(kSameNumber<Mode::UNKNOWN, kzo::ExtCtrlMode::UNKNOWN> &&
              kSameNumber<Mode::IDLE, kzo::ExtCtrlMode::IDLE> &&
              kSameNumber<Mode::RT_JOINT_POSITION, kzo::ExtCtrlMode::RT_JOINT_POSITION> &&
              kSameNumber<Mode::NRT_PLAN_EXECUTION, kzo::ExtCtrlMode::NRT_PLAN_EXECUTION> &&
              kSameNumber<Mode::NRT_SUPER_PRIMITIVE, kzo::ExtCtrlMode::NRT_SUPER_PRIMITIVE>);

Mode Robot::mode() const {
  // 0 to 12 pass as they are: 12 is the controller's automatic recovery.
  const auto raw = static_cast<int>(impl_->client->rt_states_sub.CurrExtCtrlMode());
  // A number such as -1 or 13 becomes UNKNOWN here, since the cast below would let it through
  // unchanged.
  if (raw < 0 || raw > static_cast<int>(kzo::ExtCtrlMode::AUTO_RECOVERY)) {
    return Mode::UNKNOWN;
  }
  return static_cast<Mode>(raw);
}

std::map<JointGroup, RobotStates> Robot::states() const {
  return impl_->client->data_stream.GetRobotStates();
}

std::vector<JointGroup> Robot::groups() const {
  return impl_->client->data_stream.GetJointGroups();
}

OperationalStatus Robot::operational_status() const { return impl_->operational_status(); }

bool Robot::operational() const {
  // Read once, so that both comparisons judge the same status even if a new snapshot arrives in
  // between.
  const OperationalStatus status = impl_->operational_status();
  return status == OperationalStatus::READY || status == OperationalStatus::IN_REDUCED_STATE;
}

bool Robot::busy() const { return impl_->client->rt_states_sub.ProgramRunning(); }

bool Robot::fault() const {
  using S = kzo::SystemState;
  // Looks at the system state directly, because operational_status() reports MINOR_FAULT only when
  // the safety board state defers to it.
  const S state = impl_->client->data_stream.GetSystemState();
  return state == S::FAULT_MANUAL || state == S::FAULT_AUTO || state == S::FAULT_EXTERNAL_AUTO;
}

bool Robot::reduced() const {
  return impl_->client->data_stream.SafetyBoardState() == kzo::SafetyBoardState::REDUCED;
}

bool Robot::recovery() const {
  return impl_->client->data_stream.SafetyBoardState() == kzo::SafetyBoardState::RECOVERY;
}

bool Robot::estop_released() const {
  // Before the controller's first report (and always when lite) the inputs
  // are only zero defaults, which must not read as a released e-stop.
  auto& stream = impl_->client->data_stream;
  // The count must be read before the inputs. The other way round, a first report arriving between
  // the two reads could let the zero defaults pass as a released e-stop.
  return stream.ReceivedCount() > 0 && !stream.SafetyInputs()[kEstopInput];
}

bool Robot::enabling_button_pressed() const {
  // Needs no received-count check, as the zero default already reads as not pressed.
  return impl_->client->data_stream.SafetyInputs()[kEnablingButtonInput];
}

bool Robot::reached_timeliness_failure_limit() const {
  return impl_->client->timeliness_degraded.load();
}

std::array<bool, kIOPorts> Robot::digital_inputs() const {
  return impl_->client->data_stream.GetDigitalInput();
}

std::vector<RobotEvent> Robot::event_log() const { return impl_->client->log_event.GetEvents(); }

std::map<JointGroup, bool> Robot::stopped() const { return impl_->Stopped(); }

bool Robot::all_stopped() const {
  // One Stopped() result covers the whole loop, so the groups are compared from a single snapshot;
  // the first moving group settles the answer.
  for (const auto& [group, still] : impl_->Stopped()) {
    if (!still) {
      return false;
    }
  }
  return true;
}

} // namespace korvan::zelt
