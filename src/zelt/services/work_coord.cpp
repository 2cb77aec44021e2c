/*
 * Manages the controller's named work coordinates, each a pose under a name. No copy is kept here:
 * every call asks the controller, so its answer is as fresh as the request. Add, Update and Remove
 * share one order: the robot must be idle, the arguments must fit the wire, the name must or must
 * not be listed, and only then is the change sent.
 */
#include "korvan/zelt/work_coord.h"

#include "zelt/errors.h"
#include "zelt/services/service_support.h"

namespace korvan::zelt {
namespace {

using protocol::Procedure;
constexpr std::string_view kWorkCoordService = "WorkCoord";
constexpr std::string_view kWorkCoordWord = "work coordinate";

} // namespace

class WorkCoord::Impl {
public:
  // Link throws when the robot cannot be reached, so a constructed Impl has a non-null link.
  explicit Impl(const Robot& owner)
      : link(service::Link(owner, kWorkCoordService)), robot(&owner) {}
  virtual ~Impl() = default;

  // Add and Update send the same arguments under their own numbers.
  void Store(Procedure procedure, std::string_view op, const std::string& name,
             const std::array<double, kPoseSize>& pose, bool must_exist) {
    const errors::Op where{kWorkCoordService, op};
    errors::RequireIdle(*robot, where);
    errors::CheckWireName(where, name);
    errors::CheckEachFitsWire(where, "pose", pose);
    // Add passes false and Update true. When the two sides differ, the name's real state is the
    // opposite of must_exist, which is what ThrowNameError is given.
    if (service::Listed(*link, Procedure::kWorkCoordList, kWorkCoordService, name) != must_exist) {
      errors::ThrowNameError(where, kWorkCoordWord, name, !must_exist);
    }
    zelt_impl::GeneralCallArgs args;
    // The count equals the array's size, so the size check in _StdArr2Vec cannot throw here. The
    // doubles lose precision as they become floats.
    args.float_args = service::_StdArr2Vec(pose, kPoseSize);
    args.string_args = {name};
    errors::RequireDelivered(link->operations_rpc.GeneralCall(procedure, args), where);
  }

  // Shared ownership keeps the client alive for as long as this object.
  std::shared_ptr<zelt_impl::ZELTClient> link;
  // Not owned: the Robot must outlive this object, since Store and Remove read it for the idle
  // check.
  const Robot* robot;
};

WorkCoord::WorkCoord(const Robot& robot) : impl_(std::make_unique<Impl>(robot)) {}
WorkCoord::~WorkCoord() = default;

std::vector<std::string> WorkCoord::list() const {
  return service::ListNames(*impl_->link, Procedure::kWorkCoordList, {kWorkCoordService, "list"});
}

bool WorkCoord::exist(const std::string& name) const {
  return service::Listed(*impl_->link, Procedure::kWorkCoordList, kWorkCoordService, name);
}

// Reading needs neither an idle robot nor a lookup in the list; a request that fails is reported
// by RequireReply.
std::array<double, kPoseSize> WorkCoord::pose(const std::string& name) const {
  // A name cut short on the wire would read another work coordinate's pose.
  errors::CheckWireName({kWorkCoordService, "pose"}, name);
  std::array<double, kPoseSize> pose{};
  errors::RequireReply(impl_->link->operations_rpc.RequestWorkCoordPose(name, pose),
                       {kWorkCoordService, "pose"});
  return pose;
}

void WorkCoord::Add(const std::string& name, const std::array<double, kPoseSize>& pose) {
  impl_->Store(Procedure::kAddWorkCoord, "Add", name, pose, false);
}

void WorkCoord::Update(const std::string& name, const std::array<double, kPoseSize>& pose) {
  impl_->Store(Procedure::kUpdateWorkCoord, "Update", name, pose, true);
}

void WorkCoord::Remove(const std::string& name) {
  const errors::Op where{kWorkCoordService, "Remove"};
  errors::RequireIdle(*impl_->robot, where);
  errors::CheckWireName(where, name);
  if (!exist(name)) {
    errors::ThrowNameError(where, kWorkCoordWord, name, false);
  }
  zelt_impl::GeneralCallArgs args;
  args.string_args = {name};
  errors::RequireDelivered(
      impl_->link->operations_rpc.GeneralCall(Procedure::kRemoveWorkCoord, args), where);
}

} // namespace korvan::zelt
