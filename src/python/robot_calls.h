#pragma once

// How the binding calls a Robot that may wait on its controller: without the
// interpreter lock, so that other Python threads run meanwhile, and one call
// at a time per robot, so that two Python threads never drive one robot's
// motion commands at once (the native rule the interpreter lock used to keep).

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "korvan/zelt/robot.h"
#include "py_common.h"

namespace korvan::zelt_py {

// Owns the native robot for its Python object and carries the robot's call lock.
struct RobotOwner {
  std::unique_ptr<std::mutex> calls = std::make_unique<std::mutex>();
  void operator()(zelt::Robot* robot) const { delete robot; }
};

using RobotHolder = std::shared_ptr<zelt::Robot>;

inline RobotHolder MakeRobot(const std::string& robot_sn,
                             const std::vector<std::string>& network_interface_whitelist,
                             bool verbose, bool lite) {
  auto robot = std::make_unique<zelt::Robot>(robot_sn, network_interface_whitelist, verbose, lite);
  return RobotHolder(robot.release(), RobotOwner{});
}

// Runs `call` on the robot with the interpreter lock released and the robot's
// call lock held. The result is converted after the interpreter lock is back.
template <typename Call>
decltype(auto) Blocking(const RobotHolder& robot, Call&& call) {
  const RobotOwner* owner = std::get_deleter<RobotOwner>(robot);
  std::mutex* calls = owner != nullptr ? owner->calls.get() : nullptr;
  if (calls == nullptr) {
    throw std::logic_error("[korvanzelt.Robot] not made by its constructor");
  }
  py::gil_scoped_release unlocked;
  std::lock_guard<std::mutex> one_at_a_time(*calls);
  return std::forward<Call>(call)(*robot);
}

// Waiting<&Robot::Member>() is the method that runs Member through Blocking
// with the member's own parameter types, so the signature text shows them.
template <typename Result, typename... Args>
struct WaitingCall {
  template <auto Member>
  static auto Make() {
    return [](const RobotHolder& r, Args... args) -> Result {
      return Blocking(r, [&](zelt::Robot& robot) -> Result {
        return (robot.*Member)(std::forward<Args>(args)...);
      });
    };
  }
};

// The shape of a member, const or not; only named in decltype.
template <typename Result, typename... Args>
WaitingCall<Result, Args...> ShapeOf(Result (zelt::Robot::*)(Args...));
template <typename Result, typename... Args>
WaitingCall<Result, Args...> ShapeOf(Result (zelt::Robot::*)(Args...) const);

template <auto Member>
auto Waiting() {
  return decltype(ShapeOf(Member))::template Make<Member>();
}

} // namespace korvan::zelt_py
