// Robot construction: serial number, model, link, version, robot information,
// nominal stiffness and joint limits.

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <spdlog/spdlog.h>

#include "zelt/errors.h"
#include "zelt/robot/robot_impl.h"
#include "zelt/robot_families.h"

namespace korvan::zelt {

namespace {

constexpr errors::Op kRobotOp{"Robot"};

constexpr double kInf = std::numeric_limits<double>::infinity();

// Exactly one separator, either "_" or "-"; judged on the caller's text as given.
void CheckSerialFormat(const std::string& serial_number) {
  const auto underscores = std::ranges::count(serial_number, '_');
  const auto hyphens = std::ranges::count(serial_number, '-');
  if (underscores + hyphens != 1) {
    throw std::invalid_argument(errors::Message(
        kRobotOp, "Format of the provided robot serial number [" + serial_number + "] is invalid"));
  }
}

std::string NormaliseSerial(const std::string& serial_number) {
  std::string out;
  out.reserve(serial_number.size());
  for (char c : serial_number) {
    if (c != ' ') {
      out.push_back(c == '_' ? '-' : c);
    }
  }
  return out;
}

RobotModel ModelOf(const std::string& serial) {
  const std::string prefix = serial.substr(0, serial.find('-'));
  const RobotModel model = ModelNamed(prefix);
  if (model == RobotModel::kUnknown) {
    throw std::logic_error(
        errors::Message(kRobotOp, "Robot model [" + prefix + "] is not supported"));
  }
  return model;
}

// The vector is filled as the family table gives it, whatever its length
// against DoF: the settings refuse a joint without a nominal stiffness where
// they read it, so a robot whose joints outnumber the list stays usable.
void FillNominalStiffness(RobotModel model, RobotInfo& info) {
  const RobotFamily* family = FamilyOf(model);
  if (family == nullptr) {
    throw std::logic_error(errors::Message(kRobotOp, "Unsupported robot model"));
  }
  std::vector<double> joints;
  const NominalStiffness& nominal = family->stiffness;
  if (nominal.after_external_axes) {
    joints.assign(info.DoF_e, kInf);
  }
  joints.insert(joints.end(), nominal.joints.begin(), nominal.joints.end());
  info.K_x_nom = nominal.cartesian;
  info.K_q_nom = std::move(joints);
}

// A limit must be a finite number of non-negligible magnitude; NaN fails
// every comparison, so the test is written to pass only good values.
bool UsableLimit(double limit) {
  return std::isfinite(limit) && std::abs(limit) >= std::numeric_limits<double>::epsilon();
}

void ValidateJointLimits(const RobotInfo& info) {
  for (const auto* limits : {&info.q_min, &info.q_max, &info.dq_max, &info.tau_max}) {
    if (limits->size() != info.DoF || !std::ranges::all_of(*limits, UsableLimit)) {
      throw std::logic_error(errors::Message(
          kRobotOp, "One or more robot joint limits received from server are invalid"));
    }
  }
}

} // namespace

Robot::Impl::Impl(bool verbose_in, bool lite_in) : verbose(verbose_in), lite(lite_in) {}

Robot::Impl::~Impl() = default;

void Robot::Impl::Connect(const std::string& serial_number,
                          const std::vector<std::string>& network_interface_whitelist) {
  client = std::make_shared<zelt_impl::ZELTClient>(network_interface_whitelist, verbose);
  client->Init(serial_number, lite);

  std::string version;
  if (!IsKzoOk(client->operations_rpc.RequestServerVersion(version))) {
    throw std::runtime_error(errors::Message(kRobotOp, "Failed to sync server version"));
  }
  if (version != zelt_impl::kClientVersion) {
    throw std::logic_error(errors::Message(
        kRobotOp, "Version of this client is incompatible with robot [" + serial_number + "]"));
  }
  if (!IsKzoOk(client->operations_rpc.RequestRobotInfo(info))) {
    throw std::runtime_error(errors::Message(kRobotOp, "Failed to obtain robot information"));
  }
  info.serial_num = serial_number;
  info.model_name = ModelName(model);
  FillNominalStiffness(model, info);
  ValidateJointLimits(info);
}

Robot::Robot(const std::string& robot_sn,
             const std::vector<std::string>& network_interface_whitelist, bool verbose, bool lite) {
  auto impl = std::make_unique<Impl>(verbose, lite);
  if (verbose) {
    spdlog::info("| | | | | | | | | |  Korvan ZELT {}  | | | | | | | | | |",
                 zelt_impl::kClientVersion);
  }
  if (lite) {
    spdlog::warn("[korvan::zelt::Robot] This lite instance has limited functionalities");
  }
  // Every check of the caller's text comes before any network entity exists.
  CheckSerialFormat(robot_sn);
  const std::string serial = NormaliseSerial(robot_sn);
  impl->model = ModelOf(serial);
  impl->Connect(serial, network_interface_whitelist);
  if (verbose) {
    spdlog::info("[korvan::zelt::Robot] Initialization complete");
  }
  impl_ = std::move(impl);
}

Robot::~Robot() = default;

} // namespace korvan::zelt
