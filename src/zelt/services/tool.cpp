#include "korvan/zelt/tool.h"

#include <chrono>
#include <thread>

#include "zelt/errors.h"
#include "zelt/services/payload_calibration.h"
#include "zelt/services/service_support.h"

namespace korvan::zelt {
namespace {

using protocol::Procedure;
constexpr std::string_view kToolService = "Tool";
constexpr std::string_view kToolWord = "tool";
// The controller's tool that stands for the bare flange.
const std::string kFlangeTool = "Flange";

// What the wire can carry and the controller can use: the whole name and
// numbers its floats hold (a NaN mass would be stored and listed as it came).
void CheckSent(errors::Op where, const std::string& name, const ToolParams& params) {
  errors::CheckWireName(where, name);
  errors::CheckFitsWire(where, "mass", params.mass);
  errors::CheckEachFitsWire(where, "CoM", params.CoM);
  errors::CheckEachFitsWire(where, "inertia", params.inertia);
  errors::CheckEachFitsWire(where, "tcp_location", params.tcp_location);
}

} // namespace

class Tool::Impl {
public:
  explicit Impl(const Robot& owner) : link(service::Link(owner, kToolService)), robot(&owner) {}
  virtual ~Impl() = default;

  bool Exists(const std::string& name) const {
    return service::Listed(*link, Procedure::kToolList, kToolService, name);
  }

  // IDLE, the arguments, the name against the list, then the tool update;
  // returns after the pause the controller needs to apply it.
  void Change(Procedure procedure, std::string_view op, const std::string& name,
              const ToolParams& params, bool must_exist) {
    const errors::Op where{kToolService, op};
    errors::RequireIdle(*robot, where);
    if (op == "Remove" && name == kFlangeTool) {
      throw std::logic_error(errors::Message(where, "Removing [Flange] is not allowed"));
    }
    CheckSent(where, name, params);
    if (Exists(name) != must_exist) {
      errors::ThrowNameError(where, kToolWord, name, !must_exist);
    }
    errors::RequireDelivered(link->operations_rpc.UpdateTool(procedure, name, params), where);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  // The active tool (empty name) or a named one.
  ToolParams Read(const std::string& name, std::string_view op, std::string* out_name) const {
    std::string read_name;
    ToolParams params{};
    errors::RequireReply(link->operations_rpc.RequestToolParams(name, read_name, params),
                         {kToolService, op});
    if (out_name != nullptr) {
      *out_name = read_name;
    }
    return params;
  }

  std::shared_ptr<zelt_impl::ZELTClient> link;
  const Robot* robot;
};

Tool::Tool(const Robot& robot) : impl_(std::make_unique<Impl>(robot)) {}
Tool::~Tool() = default;

std::string Tool::name() const {
  std::string name;
  impl_->Read("", "name", &name);
  return name;
}

ToolParams Tool::params() const { return impl_->Read("", "params", nullptr); }

ToolParams Tool::params(const std::string& name) const {
  // Checked first: an empty name would otherwise ask for the active tool.
  if (!impl_->Exists(name)) {
    errors::ThrowNameError({kToolService, "params"}, kToolWord, name, false);
  }
  return impl_->Read(name, "params", nullptr);
}

std::vector<std::string> Tool::list() const {
  return service::ListNames(*impl_->link, Procedure::kToolList, {kToolService, "list"});
}

bool Tool::exist(const std::string& name) const { return impl_->Exists(name); }

void Tool::Add(const std::string& name, const ToolParams& params) {
  impl_->Change(Procedure::kAddTool, "Add", name, params, false);
}

void Tool::Update(const std::string& name, const ToolParams& params) {
  impl_->Change(Procedure::kUpdateTool, "Update", name, params, true);
}

void Tool::Remove(const std::string& name) {
  impl_->Change(Procedure::kRemoveTool, "Remove", name, ToolParams{}, true);
}

void Tool::Switch(const std::string& name) {
  impl_->Change(Procedure::kSwitchTool, "Switch", name, ToolParams{}, true);
}

ToolParams Tool::CalibratePayloadParams(bool tool_mounted) {
  return calibration::CalibratePayload(*impl_->robot, *impl_->link, tool_mounted);
}

} // namespace korvan::zelt
