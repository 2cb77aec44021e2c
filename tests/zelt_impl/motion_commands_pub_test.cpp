// The motion-commands publisher's two writes: both fail without a writer;
// only Publish says so in the log.

#include "zelt_impl/motion_commands_pub.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/status_codes.h"
#include "support/unique_serial.h"

namespace {

using korvan::testing::LogCapture;

using korvan::testing::kFault;
using korvan::testing::kOk;
// The message both tests search the captured log for. Publish is expected to write it at error
// level when it fails, PublishSilently never.
const char* kFailureLine = "[korvan::zelt::Robot] Failed to publish motion commands message";

TEST(MotionCommandsPubTest, AfterCloseWritesFailAndOnlyPublishLogsIt) {
  korvan::middleware::RealtimeUdpNode node("motion_pub_test", 10, {});
  korvan::zelt_impl::MotionCommandsPub pub;
  ASSERT_EQ(pub.Init(node, korvan::testing::RobotSerial("T")).code, kOk);

  zelt_msgs::msg::JointCommands joint;
  joint.q_d.assign(7, 0.5f);
  pub.SetJointCommands({joint}, {2}, 1);
  LogCapture log;
  EXPECT_EQ(pub.Publish().code, kOk);
  EXPECT_EQ(pub.PublishSilently().code, kOk);

  EXPECT_EQ(log.CountContaining(kFailureLine), 0u);

  // Close takes the writer away, so the commands that were sent a moment ago now fail. The silent
  // write goes first: a count still at zero after it shows that the line counted below came from
  // Publish.
  pub.Close();
  EXPECT_EQ(pub.PublishSilently().code, kFault);
  EXPECT_EQ(log.CountContaining(kFailureLine), 0u);
  EXPECT_EQ(pub.Publish().code, kFault);
  EXPECT_EQ(log.Count(spdlog::level::err, kFailureLine), 1u);
}

// Without Init there is no writer, so both writes return a fault, just as they do after Close.
TEST(MotionCommandsPubTest, WithoutAWriterNothingIsSent) {
  korvan::zelt_impl::MotionCommandsPub pub; // never opened, as in lite mode
  LogCapture log;
  EXPECT_EQ(pub.PublishSilently().code, kFault);
  EXPECT_EQ(pub.Publish().code, kFault);
  EXPECT_EQ(log.Count(spdlog::level::err, kFailureLine), 1u);
}

} // namespace
