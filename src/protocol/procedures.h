/*
 * Turns two lists of name and number pairs into scoped enumerations, arrays for iteration and
 * constexpr lookups. Each list macro takes another macro as X and applies it to every pair, so one
 * list expands into enumerators, array elements or switch cases depending on what is passed. The
 * two services number independently, so a bare number means nothing without its service; the
 * separate enum types keep them apart, and the overloads of ProcedureName and Number pick the
 * right table from the argument's type. The helper macros are undefined at the end, while the two
 * lists stay visible to includers.
 */
#pragma once

// The controller's procedure numbers, named once for the link and the
// simulated controller. The operations service numbers its remote procedures
// (procedure_id); the data service numbers its queries (request_id).
//
// Each list below is the one table: the enumeration, the log names and the
// list of all numbers are generated from it, so they cannot drift apart.

#include <array>
#include <cstdint>
#include <string_view>

namespace korvan::protocol {

// X(name, number): the name is the procedure's log text.
#define KORVANZELT_OPERATIONS_PROCEDURES(X)                                                        \
  X(Enable, 1)                                                                                     \
  X(ClearFault, 2)                                                                                 \
  X(ServerVersion, 3)                                                                              \
  X(RobotDescriptionFile, 5)                                                                       \
  X(RobotInfo, 6)                                                                                  \
  X(SwitchCtrlMode, 7)                                                                             \
  X(SetDigitalOutputs, 8)                                                                          \
  X(Brake, 9)                                                                                      \
  X(Reachability, 10)                                                                              \
  X(GlobalVariables, 11)                                                                           \
  X(SetGlobalVariables, 12)                                                                        \
  X(LockExternalAxes, 13)                                                                          \
  X(SyncWithPositioner, 14)                                                                        \
  X(SetVelocityScale, 20)                                                                          \
  X(ExecutePrimitive, 21)                                                                          \
  X(ExecutePlan, 22)                                                                               \
  X(PlanList, 23)                                                                                  \
  X(PausePlan, 24)                                                                                 \
  X(ResumePlan, 25)                                                                                \
  X(StopPlan, 26)                                                                                  \
  X(SetBreakpointMode, 27)                                                                         \
  X(StepBreakpoint, 28)                                                                            \
  X(AddTool, 30)                                                                                   \
  X(UpdateTool, 31)                                                                                \
  X(RemoveTool, 32)                                                                                \
  X(SwitchTool, 33)                                                                                \
  X(ActiveToolParams, 34)                                                                          \
  X(ToolParams, 35)                                                                                \
  X(ToolList, 36)                                                                                  \
  X(ToolPayloadCalibration, 37)                                                                    \
  X(DeviceList, 40)                                                                                \
  X(EnableDevice, 41)                                                                              \
  X(DeviceCommand, 42)                                                                             \
  X(DeviceParamNames, 43)                                                                          \
  X(DeviceParamValue, 44)                                                                          \
  X(DeviceStatus, 45)                                                                              \
  X(AddWorkCoord, 50)                                                                              \
  X(UpdateWorkCoord, 51)                                                                           \
  X(RemoveWorkCoord, 52)                                                                           \
  X(WorkCoordPose, 53)                                                                             \
  X(WorkCoordList, 54)                                                                             \
  X(TrajFileList, 60)                                                                              \
  X(UploadTrajFile, 61)                                                                            \
  X(DownloadTrajFile, 62)                                                                          \
  X(ProjectList, 63)                                                                               \
  X(UploadProjectFile, 64)                                                                         \
  X(DownloadProjectFile, 65)                                                                       \
  X(DownloadCollisionMesh, 66)                                                                     \
  X(SetCartesianImpedance, 70)                                                                     \
  X(SetJointImpedance, 71)                                                                         \
  X(SetMaxContactWrench, 72)                                                                       \
  X(SetNullSpacePosture, 73)                                                                       \
  X(SetNullSpaceObjectives, 74)                                                                    \
  X(SetJointInertiaScale, 75)                                                                      \
  X(SetMaxContactTorque, 76)                                                                       \
  X(SetForceControlAxis, 80)                                                                       \
  X(SetForceControlFrame, 81)                                                                      \
  X(SetPassiveForceControl, 82)                                                                    \
  X(SetJointPositionLimits, 100)                                                                   \
  X(SetJointVelocityNormalLimits, 101)                                                             \
  X(SetJointVelocityReducedLimits, 102)                                                            \
  X(SetJointOutputTorqueRegulator, 103)                                                            \
  X(CalibrateJointTorqueSensors, 110)

// These numbers overlap the operations list: 2 is PrimitiveStates here but ClearFault there, 3 is
// PlanInfo against ServerVersion, and 8 is Manipulability against SetDigitalOutputs. A new entry
// needs a number unused within its own list only. Every line but the last must end in a backslash,
// or the list stops early.
#define KORVANZELT_DATA_PROCEDURES(X)                                                              \
  X(PrimitiveStates, 2)                                                                            \
  X(PlanInfo, 3)                                                                                   \
  X(Manipulability, 8)

// Enable, 1 becomes "kEnable = 1,". The comma after the last entry is legal in an enumeration, so
// the lists need no special final entry. A number above 65535 does not fit the uint16_t underlying
// type and fails to compile.
#define KORVANZELT_ENUMERATOR(name, number) k##name = number,
// Drops the number but must still accept it, because the lists pass two arguments to whatever X
// is. The result, such as "kEnable,", is an unqualified name and compiles only where a using enum
// is in effect.
#define KORVANZELT_ENUMERATOR_OF(name, number) k##name,
// The text is the list's name without the k prefix: kEnable gives "Enable". Renaming an entry
// therefore changes the log text as well as the enumerator. Two entries with the same number in
// one list produce duplicate case labels, which the compiler rejects, so this expansion also
// guards the uniqueness of the numbers.
#define KORVANZELT_NAME_CASE(name, number)                                                         \
  case k##name:                                                                                    \
    return #name;

// Operations service, procedure_id.
enum class Procedure : std::uint16_t { KORVANZELT_OPERATIONS_PROCEDURES(KORVANZELT_ENUMERATOR) };

// Data service, request_id.
enum class DataProcedure : std::uint16_t { KORVANZELT_DATA_PROCEDURES(KORVANZELT_ENUMERATOR) };

// A lambda called on the spot gives using enum a scope of its own; at namespace level it would
// spill every enumerator into korvan::protocol. The elements keep the order of the list, and an
// index is not a procedure number: index 3 holds kRobotDescriptionFile, whose number is 5.
inline constexpr auto kAllProcedures = [] {
  using enum Procedure;
  // Element type and length are deduced from the entries, so the array grows with the list and no
  // size has to be kept in step.
  return std::array{KORVANZELT_OPERATIONS_PROCEDURES(KORVANZELT_ENUMERATOR_OF)};
}();

// Holds DataProcedure values, so a loop over it reaches the data service's overloads below without
// a cast. Its three elements are numbered 2, 3 and 8.
inline constexpr auto kAllDataProcedures = [] {
  using enum DataProcedure;
  return std::array{KORVANZELT_DATA_PROCEDURES(KORVANZELT_ENUMERATOR_OF)};
}();

// The name logs and the simulator's request list show; "" for a number
// outside the table.
constexpr std::string_view ProcedureName(Procedure procedure) {
  using enum Procedure;
  // There is no default label, so a value without an entry leaves the switch and reaches the
  // return below it. Such a value can exist: the underlying type is fixed, which makes casting any
  // uint16_t to Procedure well defined, and 4, for instance, matches no case.
  switch (procedure) { KORVANZELT_OPERATIONS_PROCEDURES(KORVANZELT_NAME_CASE) }
  // The string literals live as long as the program, so the returned view never dangles and
  // callers may keep it.
  return "";
}

// The number 2 held as a DataProcedure yields "PrimitiveStates", where the overload above yields
// "ClearFault" for the same number. Cast a raw number to the enumeration of the service it came
// from before asking for its name.
constexpr std::string_view ProcedureName(DataProcedure procedure) {
  using enum DataProcedure;
  switch (procedure) { KORVANZELT_DATA_PROCEDURES(KORVANZELT_NAME_CASE) }
  return "";
}

// A scoped enumeration does not convert to an integer implicitly, so this is the explicit step to
// the plain number: kExecutePlan gives 22. The value is not checked against the list, and one
// outside it comes back unchanged.
constexpr std::uint16_t Number(Procedure procedure) {
  return static_cast<std::uint16_t>(procedure);
}
// kManipulability gives 8, just as kSetDigitalOutputs does in the overload above. Once converted,
// the type no longer tells the services apart, so the caller has to keep track of which one the
// number belongs to.
constexpr std::uint16_t Number(DataProcedure procedure) {
  return static_cast<std::uint16_t>(procedure);
}

#undef KORVANZELT_ENUMERATOR
#undef KORVANZELT_ENUMERATOR_OF
#undef KORVANZELT_NAME_CASE

} // namespace korvan::protocol
