#pragma once

// Remote calls of several procedures on both request/reply services, from one
// thread per service at once, as a program watching or driving a robot makes
// them. Shared by the test of two programs on one robot and the second
// program it starts.

#include <chrono>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "korvan/zelt/file_io.h"
#include "korvan/zelt/robot.h"
#include "korvan/zelt/tool.h"
#include "korvan/zelt/work_coord.h"

namespace korvan::testing {

// The plan queries need the controller in plan execution; the primitive
// states need the state stream's joint groups. False when either is not so
// by the deadline.
inline bool ReadyForRemoteCallLoad(const zelt::Robot& robot,
                                   std::chrono::steady_clock::time_point deadline) {
  while (robot.mode() != zelt::Mode::NRT_PLAN_EXECUTION || robot.groups().empty()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Makes `rounds` rounds of calls: per round four operations calls on one
// thread and two data calls on another. A list must come back as it did
// before the load began: a reply taken from another call would differ.
// Returns one line per failed or wrong call.
inline std::vector<std::string> RunRemoteCallLoad(zelt::Robot& robot, int rounds) {
  zelt::FileIO file_io(robot);
  zelt::Tool tool(robot);
  zelt::WorkCoord work_coord(robot);
  using List = std::vector<std::string>;
  const std::vector<std::pair<std::string, std::function<List()>>> lists = {
      {"plan_list", [&] { return robot.plan_list(); }},
      {"traj_files_list", [&] { return file_io.traj_files_list(); }},
      {"tool list", [&] { return tool.list(); }},
      {"work coordinate list", [&] { return work_coord.list(); }}};
  std::vector<List> expected;
  for (const auto& entry : lists) {
    expected.push_back(entry.second());
  }
  std::mutex mutex;
  std::vector<std::string> failures;
  const auto fail = [&](const std::string& what, int round, const std::string& why) {
    std::lock_guard<std::mutex> lock(mutex);
    failures.push_back(what + " in round " + std::to_string(round) + ": " + why);
  };
  std::thread operations([&] {
    for (int round = 0; round < rounds; ++round) {
      for (std::size_t i = 0; i < lists.size(); ++i) {
        try {
          if (lists[i].second() != expected[i]) {
            fail(lists[i].first, round, "another list came back");
          }
        } catch (const std::exception& e) {
          fail(lists[i].first, round, e.what());
        }
      }
    }
  });
  std::thread data([&] {
    for (int round = 0; round < rounds; ++round) {
      try {
        robot.plan_info();
        robot.primitive_states();
      } catch (const std::exception& e) {
        fail("plan_info or primitive_states", round, e.what());
      }
    }
  });
  operations.join();
  data.join();
  return failures;
}

} // namespace korvan::testing
