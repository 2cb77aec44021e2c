// A reliable reader joining a writer far along, across the network: the
// writer lives in a child process (this executable again, running the one
// disabled case) and wrote 400 samples before our reader existed. Our
// guarded participant tells the reader the writer's numbers from a base and
// sends its acknowledgements back as the writer's own numbers: the reader
// takes every later sample and the writer hears all of them acknowledged.

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>

#include "middleware/datagram_guard.h"
#include "probe_node.h"
#include "support/wait_for.h"
#include "test_types.h"

extern char** environ;

namespace renumbered_reader {
namespace {

namespace dds = eprosima::fastdds::dds;
using korvan::middleware::DatagramGuardCounters;
using korvan::testing::Probe;
using korvan::testing::ProbeNode;
using korvan::testing::WaitFor;
using namespace std::chrono_literals;

constexpr const char* kFarTopic = "korvan_testing_far_writer";
constexpr int kWrittenBefore = 400;
constexpr int kWrittenAfter = 20;

template <typename Endpoint, typename Status>
bool Matched(Endpoint* endpoint, Status status) {
  if constexpr (std::is_same_v<Status, dds::PublicationMatchedStatus>) {
    endpoint->get_publication_matched_status(status);
  } else {
    endpoint->get_subscription_matched_status(status);
  }
  return status.current_count > 0;
}

// The child's side: a plain participant's writer far along before a reader
// matches, then samples that must all be acknowledged. Exits 0 when they are.
TEST(RenumberedReaderTest, DISABLED_FarWriter) {
  if (std::getenv("KORVAN_TESTING_FAR_WRITER") == nullptr) {
    GTEST_SKIP();
  }
  ProbeNode node(nullptr);
  dds::DataWriter* writer = node.Writer(kFarTopic, 10);
  ASSERT_NE(writer, nullptr);
  for (int i = 0; i < kWrittenBefore; ++i) {
    Probe p{1, i};
    ASSERT_EQ(writer->write(&p), dds::RETCODE_OK);
  }
  ASSERT_TRUE(WaitFor([&] { return Matched(writer, dds::PublicationMatchedStatus{}); }, 30s));
  std::this_thread::sleep_for(500ms);
  for (int i = 0; i < kWrittenAfter; ++i) {
    Probe p{2, kWrittenBefore + i};
    ASSERT_EQ(writer->write(&p), dds::RETCODE_OK);
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(writer->wait_for_acknowledgments(dds::Duration_t(15, 0)), dds::RETCODE_OK);
}

pid_t SpawnFarWriter() {
  std::string self(4096, '\0');
  self.resize(static_cast<std::size_t>(readlink("/proc/self/exe", self.data(), self.size())));
  std::string filter = "--gtest_filter=RenumberedReaderTest.DISABLED_FarWriter";
  std::string disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
  setenv("KORVAN_TESTING_FAR_WRITER", "1", 1);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ);
  unsetenv("KORVAN_TESTING_FAR_WRITER");
  return spawned == 0 ? pid : -1;
}

TEST(RenumberedReaderTest, AReaderJoiningAFarWriterTakesAndAcknowledgesEverySample) {
  auto counters = std::make_shared<DatagramGuardCounters>();
  ProbeNode reading(counters);
  dds::DataReader* reader = reading.Reader(kFarTopic, 100);
  ASSERT_NE(reader, nullptr);
  const pid_t child = SpawnFarWriter();
  ASSERT_GT(child, 0);
  std::vector<int> taken;
  std::int64_t lowest_told = -1;
  WaitFor(
      [&] {
        Probe p;
        dds::SampleInfo info;
        while (reader->take_next_sample(&p, &info) == dds::RETCODE_OK) {
          if (info.valid_data && p.procedure_id == 2) {
            taken.push_back(p.value);
            if (lowest_told < 0) {
              lowest_told = info.sample_identity.sequence_number().to64long();
            }
          }
        }
        return taken.size() >= kWrittenAfter;
      },
      30s);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  std::vector<int> expected;
  for (int i = 0; i < kWrittenAfter; ++i) {
    expected.push_back(kWrittenBefore + i);
  }
  EXPECT_EQ(taken, expected);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer's samples were not "
                                                                "all acknowledged";
  // The writer numbered its first sample after the reader joined 401 and
  // was far enough along for the reader to be told it less a base.
  EXPECT_GT(lowest_told, 0);
  EXPECT_LT(lowest_told, kWrittenBefore);
}

} // namespace
} // namespace renumbered_reader
