#pragma once

// What the services built on a Robot may reach of it: the shared link, the
// robot information, the model and its name, and the robot itself for its
// own operations. Nothing else of the robot's internals is touched from
// outside.

#include <memory>
#include <string>

#include "korvan/zelt/robot.h"
#include "zelt/robot/robot_impl.h"
#include "zelt_impl/zelt_client.h"

namespace korvan::zelt {

class RobotAccess {
public:
  // False only for a robot whose construction never finished.
  static bool HasImpl(const Robot& robot) { return robot.impl_ != nullptr; }

  // The link every service of this robot shares; the copy keeps it alive.
  static std::shared_ptr<zelt_impl::ZELTClient> Client(const Robot& robot) {
    return robot.impl_->client;
  }

  static const RobotInfo& Info(const Robot& robot) { return robot.impl_->info; }
  static RobotModel Model(const Robot& robot) { return robot.impl_->model; }
  static std::string ModelName(const Robot& robot) {
    return std::string(zelt::ModelName(robot.impl_->model));
  }

  // A service runs the robot's own operations (mode switches, plans,
  // primitives) through the robot it was built from. The robot's state lives
  // in its implementation, so this never changes a const object itself.
  static Robot& Operate(const Robot& robot) { return const_cast<Robot&>(robot); }
};

} // namespace korvan::zelt
