/*
 * Holds the display text for three kinds of controller state number. Mode names sit in an array
 * whose position is the number, while the other two tables are maps keyed by the enumerator. The
 * strings are built during program start, so the initializer of a global in another source file
 * must not read them.
 */
#include "protocol/controller_states.h"

namespace kzo {

// Entry 0 is UNKNOWN and entry 12 is AUTO_RECOVERY. A name inserted out of place still compiles
// but shifts each later mode to a wrong text.
const std::array<std::string, 13> kExtCtrlModeNames = {
    "UNKNOWN",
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
    "NRT_SUPER_PRIMITIVE",
    "AUTO_RECOVERY",
};

// The map is const, so operator[] is not available: a number without an entry makes at() throw and
// find() return end().
const std::unordered_map<SystemState, std::string> kSystemStateNames = {
    {SystemState::UNKNOWN, "UNKNOWN"},
    {SystemState::INIT, "INIT"},
    {SystemState::STOPPED_MANUAL, "STOPPED_MANUAL"},
    {SystemState::STOPPED_AUTO, "STOPPED_AUTO"},
    {SystemState::STOPPED_EXTERNAL_AUTO, "STOPPED_EXTERNAL_AUTO"},
    {SystemState::WORKING_EXTERNAL_AUTO, "WORKING_EXTERNAL_AUTO"},
    {SystemState::WORKING_MANUAL_EXECUTE, "WORKING_MANUAL_EXECUTE"},
    {SystemState::WORKING_AUTO_EXECUTE, "WORKING_AUTO_EXECUTE"},
    {SystemState::REWIND_EXTERNAL_AUTO, "REWIND_EXTERNAL_AUTO"},
    {SystemState::REWIND_MANUAL, "REWIND_MANUAL"},
    {SystemState::REWIND_AUTO, "REWIND_AUTO"},
    {SystemState::FREEDRIVE_MANUAL, "FREEDRIVE_MANUAL"},
    {SystemState::FREEDRIVE_AUTO, "FREEDRIVE_AUTO"},
    {SystemState::FAULT_MANUAL, "FAULT_MANUAL"},
    {SystemState::FAULT_AUTO, "FAULT_AUTO"},
    {SystemState::FAULT_EXTERNAL_AUTO, "FAULT_EXTERNAL_AUTO"},
    {SystemState::RECOVERY_MANUAL, "RECOVERY_MANUAL"},
    {SystemState::RECOVERY_AUTO, "RECOVERY_AUTO"},
    {SystemState::RECOVERY_EXTERNAL_AUTO, "RECOVERY_EXTERNAL_AUTO"},
};

// Ordered by signed value: UNKNOWN (-1) comes first and CAT_2_STOP (0x88) last.
const std::map<SafetyBoardState, std::string> kSafetyBoardStateNames = {
    {SafetyBoardState::UNKNOWN, "UNKNOWN"},
    {SafetyBoardState::STARTUP, "STARTUP"},
    {SafetyBoardState::SYNC, "SYNC"},
    {SafetyBoardState::RECOVERY, "RECOVERY"},
    {SafetyBoardState::REDUCED, "REDUCED"},
    {SafetyBoardState::NORMAL, "NORMAL"},
    {SafetyBoardState::TRANSITION, "TRANSITION"},
    {SafetyBoardState::RELEASE_BRAKE, "RELEASE_BRAKE"},
    {SafetyBoardState::CAT_0_STOP, "CAT_0_STOP"},
    {SafetyBoardState::CAT_1_STOP, "CAT_1_STOP"},
    {SafetyBoardState::CAT_2_STOP, "CAT_2_STOP"},
};

} // namespace kzo
