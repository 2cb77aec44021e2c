// A data writer the library refuses: a default writer profile whose
// liveliness lease is shorter than its announcement period makes every
// writer QoS built from it inconsistent. The profile changes the defaults of
// the whole process, so this test has an executable of its own.

#include "middleware/fastdds_publisher.h"
#include "middleware/participant_nodes.h"

#include <gtest/gtest.h>

#include <cstring>

#include <fastdds/dds/domain/DomainParticipantFactory.hpp>

#include "test_types.h"

namespace {

const char* kInconsistentWriterProfile = R"(<?xml version="1.0" encoding="UTF-8" ?>
<dds xmlns="http://www.eprosima.com">
  <profiles>
    <data_writer profile_name="inconsistent_writer" is_default_profile="true">
      <qos>
        <liveliness>
          <kind>AUTOMATIC</kind>
          <lease_duration><sec>1</sec></lease_duration>
          <announcement_period><sec>2</sec></announcement_period>
        </liveliness>
      </qos>
    </data_writer>
  </profiles>
</dds>)";

TEST(WriterFailureTest, RefusedWriterGivesTheFixedTextAndLeavesTheRestToTheDestructor) {
  auto* factory = eprosima::fastdds::dds::DomainParticipantFactory::get_instance();
  ASSERT_EQ(factory->load_XML_profiles_string(kInconsistentWriterProfile,
                                              std::strlen(kInconsistentWriterProfile)),
            eprosima::fastdds::dds::RETCODE_OK);
  korvan::middleware::DefaultNode node("writer_failure_test", 0, 10, {});
  for (bool realtime : {true, false}) {
    SCOPED_TRACE(realtime);
    korvan::middleware::FastDDSPublisher<korvan::testing::ProbePubSubType> pub(
        node.participant, realtime ? "writer_failure/rt" : "writer_failure/default");
    try {
      if (realtime) {
        pub.InitializeRealtimeSocketProfile(true);
      } else {
        pub.InitializeDefaultProfile(10);
      }
      FAIL() << "writer was created";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Failed to create DDS data writer");
    }
    EXPECT_NE(pub.publisher, nullptr);
    EXPECT_NE(pub.topic, nullptr);
    EXPECT_EQ(pub.writer, nullptr);
  }
  // The publishers' topics went with them.
  EXPECT_EQ(node.participant->lookup_topicdescription("rt/writer_failure/rt"), nullptr);
  EXPECT_EQ(node.participant->lookup_topicdescription("rt/writer_failure/default"), nullptr);
}

} // namespace
