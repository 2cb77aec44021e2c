/*
 * Starts the calibration of the joint torque sensors by passing the caller's joint group and
 * posture on, together with a default posture worked out once at construction.
 */
#include "korvan/zelt/maintenance.h"

#include "zelt/robot/robot_access.h"
#include "zelt/services/service_support.h"
#include "zelt/services/torque_calibration.h"

namespace korvan::zelt {

class Maintenance::Impl {
public:
  explicit Impl(const Robot& robot)
      : client_(service::Link(robot, "Maintenance")), robot_(&robot),
        default_posture_(calibration::DefaultPosture(robot)) {}
  virtual ~Impl() = default;

  void CalibrateJointTorqueSensors(JointGroup group, const std::vector<double>& cali_posture) {
    // Both postures are handed over; nothing is checked or chosen between them here.
    calibration::Calibrate(*robot_, group, cali_posture, default_posture_);
  }

private:
  std::shared_ptr<zelt_impl::ZELTClient> client_;
  // Not owned: the Robot must outlive this object, as each calibration uses it.
  const Robot* robot_;
  std::vector<double> default_posture_;
};

Maintenance::Maintenance(const Robot& robot) : impl_(std::make_unique<Impl>(robot)) {}

Maintenance::~Maintenance() = default;

void Maintenance::CalibrateJointTorqueSensors(JointGroup group,
                                              const std::vector<double>& cali_posture) {
  impl_->CalibrateJointTorqueSensors(group, cali_posture);
}

} // namespace korvan::zelt
