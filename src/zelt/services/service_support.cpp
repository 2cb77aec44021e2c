/*
 * Gives the services one way to reach a robot's client link and the controller's name lists, plus
 * two conversions of values. Listed builds on ListNames, and nothing is cached, so each lookup is
 * a fresh request.
 */
#include "zelt/services/service_support.h"

#include <algorithm>
#include <format>

#include "zelt/robot/robot_access.h"

namespace korvan::zelt::service {

std::shared_ptr<zelt_impl::ZELTClient> Link(const Robot& robot, std::string_view service) {
  // Tested before the client is asked for, so the two failures give different texts.
  if (!RobotAccess::HasImpl(robot)) {
    throw std::runtime_error(errors::Message({service}, "pimpl of Robot instance is empty"));
  }
  auto link = RobotAccess::Client(robot);
  if (!link) {
    throw std::runtime_error(errors::Message({service}, "Failed to access Robot instance"));
  }
  return link;
}

std::vector<std::string> ListNames(zelt_impl::ZELTClient& link, protocol::Procedure list,
                                   errors::Op op) {
  std::vector<std::string> names;
  errors::RequireReply(link.operations_rpc.RequestStringList(list, names), op);
  return names;
}

bool Listed(zelt_impl::ZELTClient& link, protocol::Procedure list, std::string_view service,
            const std::string& name) {
  const auto names = ListNames(link, list, {service, "exist"});
  return std::ranges::find(names, name) != names.end();
}

std::vector<float> Narrow(const std::vector<double>& values) {
  return std::vector<float>(values.begin(), values.end());
}

std::string SecondsText(std::chrono::milliseconds duration) {
  // Counting in double keeps the fraction: 1500 ms gives "1.5 s". The format holds six significant
  // digits, so 1234567 ms gives "1234.57 s".
  return std::format("{:g} s", std::chrono::duration<double>(duration).count());
}

} // namespace korvan::zelt::service
