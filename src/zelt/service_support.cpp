/*
 * Gives the services built on a Robot their common access to its link and a common form of error.
 * Link obtains the shared client once a service is built; the checks then throw with a prefix made
 * by Where, so a message names the service and, if given, the operation. Listed builds on
 * ListNames, which builds on Require, so a failed list surfaces as an exception and not as "not
 * found".
 */
#include "zelt/service_support.h"

#include <algorithm>
#include <format>

#include "zelt/robot_access.h"

namespace korvan::zelt::service {

std::string Where(std::string_view service, std::string_view op) {
  std::string where = "[korvan::zelt::";
  where.append(service);
  if (!op.empty()) {
    where.append("::").append(op);
  }
  return where.append("] ");
}

// The two failures get separate texts. The returned shared_ptr keeps the client alive for as long
// as the service holds it, even if the Robot goes first.
std::shared_ptr<zelt_impl::ZELTClient> Link(const Robot& robot, std::string_view service) {
  if (!RobotAccess::HasImpl(robot)) {
    throw std::runtime_error(Where(service) + "pimpl of Robot instance is empty");
  }
  auto link = RobotAccess::Client(robot);
  if (!link) {
    throw std::runtime_error(Where(service) + "Failed to access Robot instance");
  }
  return link;
}

void RequireIdle(const Robot& robot, std::string_view service, std::string_view op) {
  if (robot.mode() != Mode::IDLE) {
    throw std::logic_error(Where(service, op) + "Robot is not in IDLE mode");
  }
}

void Require(const KzoSt& status, std::string_view service, std::string_view op,
             std::string_view failure) {
  if (!IsKzoOk(status)) {
    throw std::runtime_error(Where(service, op) + std::string(failure));
  }
}

void ThrowNameError(std::string_view service, std::string_view op, std::string_view word,
                    const std::string& name, bool exists) {
  throw std::invalid_argument(Where(service, op) + "The specified " + std::string(word) + " [" +
                              name + (exists ? "] already exists" : "] does not exist"));
}

std::vector<std::string> ListNames(zelt_impl::ZELTClient& link, protocol::Procedure list,
                                   std::string_view service, std::string_view op) {
  std::vector<std::string> names;
  Require(link.operations_rpc.RequestStringList(list, names), service, op, kNoReply);
  return names;
}

bool Listed(zelt_impl::ZELTClient& link, protocol::Procedure list, std::string_view service,
            const std::string& name) {
  // Fetched anew on each call, so the answer follows changes on the controller at the price of one
  // request.
  const auto names = ListNames(link, list, service, "exist");
  return std::ranges::find(names, name) != names.end();
}

// No range check: about seven significant digits survive, and NaN stays NaN.
std::vector<float> Narrow(const std::vector<double>& values) {
  return std::vector<float>(values.begin(), values.end());
}

std::string SecondsText(std::chrono::milliseconds duration) {
  // The g format drops trailing zeros and keeps six significant digits: 1500 ms gives "1.5 s",
  // 1234567 ms gives "1234.57 s".
  return std::format("{:g} s", std::chrono::duration<double>(duration).count());
}

} // namespace korvan::zelt::service
