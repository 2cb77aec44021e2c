#pragma once

// How the binding holds and calls a service built on a robot. The native
// services keep a plain pointer to their Robot; the Python object therefore
// holds the robot's native object beside the service, so a script that drops
// its Robot first (or never named it) cannot leave a service calling through a
// freed robot. Like every call of the module, a service call keeps the
// interpreter lock while it waits on the controller.

#include <memory>
#include <utility>

#include "robot_holder.h"

namespace korvan::zelt_py {

template <typename Service>
struct OnRobot {
  // Declared first so that it goes last: the service dies before its robot.
  RobotHolder robot;
  std::unique_ptr<Service> native;
};

// Builds the service on the robot it will hold.
template <typename Service, typename... Args>
std::unique_ptr<OnRobot<Service>> BuildOn(const RobotHolder& robot, Args&&... args) {
  // None reaches here as an empty holder.
  if (!robot) {
    throw py::type_error("a Robot is required, not None");
  }
  auto bound = std::make_unique<OnRobot<Service>>();
  bound->robot = robot;
  bound->native = std::make_unique<Service>(*robot, std::forward<Args>(args)...);
  return bound;
}

// Wraps a member of the service as a method of its Python class, which holds
// the service beside its robot.
template <typename Service, typename R, typename... Args>
auto Remote(R (Service::*member)(Args...)) {
  return [member](OnRobot<Service>& self, Args... args) -> R {
    return ((*self.native).*member)(std::forward<Args>(args)...);
  };
}

template <typename Service, typename R, typename... Args>
auto Remote(R (Service::*member)(Args...) const) {
  return [member](const OnRobot<Service>& self, Args... args) -> R {
    return ((*self.native).*member)(std::forward<Args>(args)...);
  };
}

// Registers the fixed "<korvanzelt.NAME>" text as __repr__.
template <typename Class>
void DefClassRepr(Class& cls, const char* name) {
  cls.def("__repr__", [text = std::string("<korvanzelt.") + name +
                              ">"](const typename Class::type&) { return text; });
}

} // namespace korvan::zelt_py
