// Robot construction: serial number, model, link, version, robot information,
// nominal stiffness and joint limits.

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <spdlog/spdlog.h>

#include "zelt/model_family.h"
#include "zelt/robot_impl.h"

namespace korvan::zelt {

namespace {

using RobotModel = Robot::Impl::RobotModel;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Nominal joint stiffness of each model family, arm joints only.
struct StiffnessFamily {
  std::array<double, kCartDoF> K_x_nom;
  std::vector<double> joints;
  // The family's joints follow one infinitely stiff entry per external axis;
  // otherwise the family vector stands alone.
  bool after_external_axes;
};

const StiffnessFamily* FamilyOf(RobotModel model) {
  static const StiffnessFamily kPellan4{
      {10000, 10000, 10000, 1500, 1500, 1500}, {6000, 6000, 4200, 4200, 1500, 1500, 1500}, true};
  static const StiffnessFamily kPellan10{{20000, 20000, 20000, 3000, 3000, 3000},
                                         {12000, 12000, 10000, 10000, 5000, 5000, 5000},
                                         true};
  static const StiffnessFamily kBrisel{{15000, 15000, 15000, 0, 0, 0}, {6000, 6000, 6000}, true};
  static const StiffnessFamily kQuorinL{
      {15000, 15000, 15000, 2000, 2000, 2000}, {8500, 8500, 8500, 8500, 2000, 2000, 2000}, false};
  static const StiffnessFamily kQuorinH{{30000, 30000, 30000, 4000, 4000, 4000},
                                        {22000, 22000, 22000, 22000, 4000, 4000, 4000},
                                        false};
  switch (FamilyOfModel(model)) {
  case ModelFamily::kPellan4:
    return &kPellan4;
  case ModelFamily::kPellan10:
    return &kPellan10;
  case ModelFamily::kBrisel:
    return &kBrisel;
  case ModelFamily::kQuorinL:
    return &kQuorinL;
  case ModelFamily::kQuorinH:
    return &kQuorinH;
  case ModelFamily::kNone:
    break;
  }
  return nullptr;
}

std::map<RobotModel, std::string> ModelNames() {
  return {{RobotModel::kUnknown, "Unknown"},     {RobotModel::kPellan4, "Pellan4"},
          {RobotModel::kPellan4s, "Pellan4s"},   {RobotModel::kPellan4R, "Pellan4R"},
          {RobotModel::kPellan4sR, "Pellan4sR"}, {RobotModel::kPellan4M, "Pellan4M"},
          {RobotModel::kPellan10, "Pellan10"},   {RobotModel::kPellan10s, "Pellan10s"},
          {RobotModel::kBrisel, "Brisel"},       {RobotModel::kQuorinL, "QuorinL"},
          {RobotModel::kQuorinH, "QuorinH"},     {RobotModel::kTandor, "Tandor"},
          {RobotModel::kSORNCore, "SORNCore"},   {RobotModel::kSORNPlus, "SORNPlus"},
          {RobotModel::kSORNUltra, "SORNUltra"}};
}

// Exactly one separator, either "_" or "-"; judged on the caller's text as given.
void CheckSerialFormat(const std::string& serial_number) {
  const auto underscores = std::ranges::count(serial_number, '_');
  const auto hyphens = std::ranges::count(serial_number, '-');
  if (underscores + hyphens != 1) {
    throw std::invalid_argument(
        "[korvan::zelt::Robot] Format of the provided robot serial number [" + serial_number +
        "] is invalid");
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

RobotModel ModelOf(const std::map<RobotModel, std::string>& names, const std::string& serial) {
  const std::string prefix = serial.substr(0, serial.find('-'));
  for (const auto& [model, name] : names) {
    if (name == prefix) {
      if (model == RobotModel::kUnknown) {
        break;
      }
      return model;
    }
  }
  throw std::logic_error("[korvan::zelt::Robot] Robot model [" + prefix + "] is not supported");
}

// The vector is filled as the family table gives it, whatever its length
// against DoF: the settings refuse a joint without a nominal stiffness where
// they read it, so a robot whose joints outnumber the list stays usable.
void FillNominalStiffness(RobotModel model, RobotInfo& info) {
  const StiffnessFamily* family = FamilyOf(model);
  if (family == nullptr) {
    throw std::logic_error("[korvan::zelt::Robot] Unsupported robot model");
  }
  std::vector<double> joints;
  if (family->after_external_axes) {
    joints.assign(info.DoF_e, kInf);
  }
  joints.insert(joints.end(), family->joints.begin(), family->joints.end());
  info.K_x_nom = family->K_x_nom;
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
      throw std::logic_error(
          "[korvan::zelt::Robot] One or more robot joint limits received from server are invalid");
    }
  }
}

} // namespace

Robot::Impl::Impl(bool verbose_in, bool lite_in)
    : model_names(ModelNames()), verbose(verbose_in), lite(lite_in) {}

Robot::Impl::~Impl() = default;

void Robot::Impl::Connect(const std::string& serial_number,
                          const std::vector<std::string>& network_interface_whitelist) {
  client = std::make_shared<zelt_impl::ZELTClient>(network_interface_whitelist, verbose);
  client->Init(serial_number, lite);

  std::string version;
  if (!IsKzoOk(client->operations_rpc.RequestServerVersion(version))) {
    throw std::runtime_error("[korvan::zelt::Robot] Failed to sync server version");
  }
  if (version != zelt_impl::kClientVersion) {
    throw std::logic_error(
        "[korvan::zelt::Robot] Version of this client is incompatible with robot [" +
        serial_number + "]");
  }
  if (!IsKzoOk(client->operations_rpc.RequestRobotInfo(info))) {
    throw std::runtime_error("[korvan::zelt::Robot] Failed to obtain robot information");
  }
  info.serial_num = serial_number;
  info.model_name = model_names.at(model);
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
  impl->model = ModelOf(impl->model_names, serial);
  impl->Connect(serial, network_interface_whitelist);
  if (verbose) {
    spdlog::info("[korvan::zelt::Robot] Initialization complete");
  }
  impl_ = std::move(impl);
}

Robot::~Robot() = default;

} // namespace korvan::zelt
