/*
 * Lists, reads, adds, updates and removes named work coordinates on the controller over one link
 * obtained at construction. A change runs in a fixed order: the idle check, then a lookup of the
 * name in the controller's list, then a general call whose result is checked. Reads skip the idle
 * check. This class keeps no list of its own, so lookups go through the link.
 */
#include "korvan/zelt/work_coord.h"

#include "zelt/service_support.h"

namespace korvan::zelt {
namespace {

using zelt_impl::Procedure;
constexpr std::string_view kService = "WorkCoord";
constexpr std::string_view kWord = "work coordinate";

} // namespace

class WorkCoord::Impl {
public:
  explicit Impl(const Robot& owner) : link(service::Link(owner, kService)), robot(&owner) {}
  virtual ~Impl() = default;

  // Add and Update send the same arguments under their own numbers.
  void Store(Procedure procedure, std::string_view op, const std::string& name,
             const std::array<double, kPoseSize>& pose, bool must_exist) {
    service::RequireIdle(*robot, kService, op);
    // Add passes false and Update true, so a name in the wrong state makes the two sides differ.
    // An Add of a listed name compares true with false and reports !must_exist, here true: the
    // name was found. An Update of an unlisted name reports false.
    if (service::Listed(*link, Procedure::kWorkCoordList, kService, name) != must_exist) {
      service::ThrowNameError(kService, op, kWord, name, !must_exist);
    }
    zelt_impl::GeneralCallArgs args;
    // float_args holds single precision, so the pose's doubles keep only about seven significant
    // digits.
    args.float_args = service::_StdArr2Vec(pose, kPoseSize);
    args.string_args = {name};
    service::Require(link->operations_rpc.GeneralCall(procedure, args), kService, op,
                     service::kNotDelivered);
  }

  std::shared_ptr<zelt_impl::ZELTClient> link;
  // Not owned: the Robot passed to the constructor must outlive this object, since changes read it
  // for the idle check.
  const Robot* robot;
};

WorkCoord::WorkCoord(const Robot& robot) : impl_(std::make_unique<Impl>(robot)) {}
WorkCoord::~WorkCoord() = default;

std::vector<std::string> WorkCoord::list() const {
  return service::ListNames(*impl_->link, Procedure::kWorkCoordList, kService, "list");
}

bool WorkCoord::exist(const std::string& name) const {
  return service::Listed(*impl_->link, Procedure::kWorkCoordList, kService, name);
}

std::array<double, kPoseSize> WorkCoord::pose(const std::string& name) const {
  std::array<double, kPoseSize> pose{};
  // The name is not looked up first, so an unknown name shows only through the result of this
  // request.
  service::Require(impl_->link->operations_rpc.RequestWorkCoordPose(name, pose), kService, "pose",
                   service::kNoReply);
  return pose;
}

void WorkCoord::Add(const std::string& name, const std::array<double, kPoseSize>& pose) {
  impl_->Store(Procedure::kAddWorkCoord, "Add", name, pose, false);
}

void WorkCoord::Update(const std::string& name, const std::array<double, kPoseSize>& pose) {
  impl_->Store(Procedure::kUpdateWorkCoord, "Update", name, pose, true);
}

void WorkCoord::Remove(const std::string& name) {
  service::RequireIdle(*impl_->robot, kService, "Remove");
  if (!exist(name)) {
    // The final false means the name was not found, as when Update misses one.
    service::ThrowNameError(kService, "Remove", kWord, name, false);
  }
  zelt_impl::GeneralCallArgs args;
  args.string_args = {name};
  service::Require(impl_->link->operations_rpc.GeneralCall(Procedure::kRemoveWorkCoord, args),
                   kService, "Remove", service::kNotDelivered);
}

} // namespace korvan::zelt
