#pragma once

// What the controller keeps behind the link's typed requests: tools, devices,
// work coordinates, the file stores, and the manipulability of the data
// service. Part of the controller model, guarded with it.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace korvan::sim {

// One tool as the operations service carries it.
struct ToolRecord {
  float mass = 0.0f;
  std::array<float, 3> CoM{};
  std::array<float, 6> inertia{};
  std::array<float, 7> tcp_location{0, 0, 0, 1, 0, 0, 0};
};

// One device parameter; the first non-empty list gives its type.
struct DeviceParam {
  std::vector<std::int32_t> ints;
  std::vector<float> floats;
  std::vector<std::string> strings;
};

struct DeviceRecord {
  bool enabled = false;
  bool connected = true;
  std::vector<std::pair<std::string, DeviceParam>> params; // in the controller's order
};

// The largest file one request or reply carries.
inline constexpr std::size_t kMaxFileBytes = 1000000;

// A deliberate fault of the file downloads, for tests of the client's checks.
enum class FileFault { kNone, kWrongName, kWrongCrc };

struct LinkStores {
  std::string active_tool = "Flange";
  std::map<std::string, ToolRecord> tools{{"Flange", ToolRecord{}}};
  // Result of the last payload calibration.
  ToolRecord payload{1.25f, {0.0f, 0.0f, 0.05f}, {0.002f, 0.002f, 0.001f, 0, 0, 0}, {}};

  std::map<std::string, DeviceRecord> devices{{"Gripper",
                                               {false,
                                                true,
                                                {{"max_width", {{}, {0.1f}, {}}},
                                                 {"force_range", {{}, {5.0f, 80.0f}, {}}},
                                                 {"model", {{}, {}, {"PG-70"}}},
                                                 {"fingers", {{2}, {}, {}}}}}},
                                              // A parallel gripper with its motion limits.
                                              {"ParallelGripper",
                                               {false,
                                                true,
                                                {{"maxWidth", {{}, {0.08f}, {}}},
                                                 {"minWidth", {{}, {0.0f}, {}}},
                                                 {"maxForce", {{}, {100.0f}, {}}},
                                                 {"minForce", {{}, {10.0f}, {}}},
                                                 {"maxVel", {{}, {0.1f}, {}}},
                                                 {"minVel", {{}, {0.01f}, {}}}}}}};

  std::map<std::string, std::array<float, 7>> work_coords{{"Table", {0.5f, 0, 0, 1, 0, 0, 0}}};

  // Files by name, one store per kind; the robot description is served from
  // its own store under "<serial>.urdf".
  std::map<std::string, std::vector<std::uint8_t>> traj_files;
  std::map<std::string, std::vector<std::uint8_t>> project_files;
  std::map<std::string, std::vector<std::uint8_t>> mesh_files;
  std::map<std::string, std::vector<std::uint8_t>> descriptions;
  FileFault file_fault = FileFault::kNone;

  // Data service answer.
  std::array<float, 8> manipulability{0, 0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
};

} // namespace korvan::sim
