// The listener's take loop and filtering factor, with a writer on a second
// participant feeding a reliable reader.

#include "middleware/fastdds_publisher.h"
#include "middleware/fastdds_subscriber.h"
#include "middleware/participant_nodes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/wait_for.h"
#include "test_types.h"

namespace {

using korvan::middleware::DefaultNode;
using korvan::middleware::FastDDSPublisher;
using korvan::middleware::FastDDSSubscriber;
using korvan::testing::Probe;
using korvan::testing::ProbePubSubType;
using korvan::testing::WaitFor;
namespace dds = eprosima::fastdds::dds;
using namespace std::chrono_literals;

std::string TestTopic() {
  return std::string("listener/") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

class ListenerTest : public ::testing::Test {
protected:
  ListenerTest()
      : reader_node_("listener_reader", 0, 10, {}), writer_node_("listener_writer", 0, 10, {}) {}

  std::shared_ptr<FastDDSPublisher<ProbePubSubType>> MakeWriter() {
    auto pub =
        std::make_shared<FastDDSPublisher<ProbePubSubType>>(writer_node_.participant, TestTopic());
    pub->InitializeDefaultProfile(10);
    return pub;
  }

  // Both sides: the writer can see the match before the reader does, and a
  // best-effort reader drops a sample from a writer it does not know yet.
  static void WaitMatched(dds::DataWriter* writer, dds::DataReader* reader) {
    ASSERT_TRUE(WaitFor([&] {
      dds::PublicationMatchedStatus written;
      writer->get_publication_matched_status(written);
      dds::SubscriptionMatchedStatus read;
      reader->get_subscription_matched_status(read);
      return written.current_count > 0 && read.current_count > 0;
    }));
  }

  static void Write(dds::DataWriter* writer, int value) {
    Probe p;
    p.value = value;
    ASSERT_EQ(writer->write(&p), dds::RETCODE_OK);
  }

  DefaultNode reader_node_;
  DefaultNode writer_node_;
};

// The callback sees, in the buffer, the sample that completed the count.
TEST_F(ListenerTest, FilteringFactorsOneAndThree) {
  for (std::uint32_t factor : {1u, 3u}) {
    SCOPED_TRACE(factor);
    Probe buffer;
    std::mutex m;
    std::vector<int> seen;
    auto sub = std::make_shared<FastDDSSubscriber<ProbePubSubType>>(
        reader_node_.participant, TestTopic() + std::to_string(factor),
        [&] {
          std::lock_guard<std::mutex> lock(m);
          seen.push_back(buffer.value);
        },
        &buffer, factor);
    sub->InitializeDefaultProfile(10);
    auto pub = std::make_shared<FastDDSPublisher<ProbePubSubType>>(
        writer_node_.participant, TestTopic() + std::to_string(factor));
    pub->InitializeDefaultProfile(10);
    WaitMatched(pub->writer, sub->reader);

    for (int i = 1; i <= 7; ++i) {
      Write(pub->writer, i);
      // One at a time, so every sample gets through the depth-10 history.
      ASSERT_TRUE(WaitFor([&] { return sub->listener.sample_count == static_cast<unsigned>(i); }));
    }
    std::lock_guard<std::mutex> lock(m);
    if (factor == 1) {
      EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    } else {
      EXPECT_EQ(seen, (std::vector<int>{3, 6}));
    }
    EXPECT_EQ(buffer.value, 7); // skipped samples still land in the buffer
  }
}

// Several samples waiting in the reader are all taken by one notification.
TEST_F(ListenerTest, OneNotificationTakesEverySampleWaiting) {
  Probe buffer;
  std::vector<int> seen;
  FastDDSSubscriber<ProbePubSubType> sub(
      reader_node_.participant, TestTopic(), [&] { seen.push_back(buffer.value); }, &buffer, 1);
  sub.InitializeDefaultProfile(10);
  // Keep the library's own notifications away, so the samples pile up.
  ASSERT_EQ(sub.reader->set_listener(nullptr), dds::RETCODE_OK);

  auto pub = MakeWriter();
  WaitMatched(pub->writer, sub.reader);
  for (int i = 1; i <= 4; ++i) {
    Write(pub->writer, i);
  }
  ASSERT_TRUE(WaitFor([&] { return sub.reader->get_unread_count() == 4; }));

  sub.listener.on_data_available(sub.reader);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(sub.listener.sample_count, 4u);
  EXPECT_EQ(sub.reader->get_unread_count(), 0u);
}

// A drain by hand while the library notifies the same reader. The library
// notifies with the reader locked, so a drain that held a lock of its own
// around the take would leave the two threads waiting on each other for ever.
TEST_F(ListenerTest, HandDrainBesideTheLibrarysNotification) {
  Probe buffer;
  std::vector<int> seen; // one drainer at a time writes it
  std::atomic<bool> first_held{false};
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  FastDDSSubscriber<ProbePubSubType> sub(
      reader_node_.participant, TestTopic(),
      [&] {
        seen.push_back(buffer.value);
        if (seen.size() == 1) {
          first_held = true;
          std::unique_lock<std::mutex> lock(m);
          cv.wait(lock, [&] { return release; });
        }
      },
      &buffer, 1);
  sub.InitializeRealtimeSocketProfile();
  ASSERT_EQ(sub.reader->set_listener(nullptr), dds::RETCODE_OK);
  // Synchronous: in one process the writing thread itself notifies the reader.
  FastDDSPublisher<ProbePubSubType> pub(writer_node_.participant, TestTopic());
  pub.InitializeRealtimeSocketProfile(true);
  WaitMatched(pub.writer, sub.reader);
  Write(pub.writer, 1);
  ASSERT_TRUE(WaitFor([&] { return sub.reader->get_unread_count() == 1; }));

  auto hand = std::async(std::launch::async, [&] { sub.listener.on_data_available(sub.reader); });
  const bool held = WaitFor([&] { return first_held.load(); });
  bool notified = false;
  std::future<void> second; // outlives the check: its destructor would wait for the write
  if (held && sub.reader->set_listener(&sub.listener) == dds::RETCODE_OK) {
    second = std::async(std::launch::async, [&] { Write(pub.writer, 2); });
    notified = second.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  }
  {
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
  if ((held && !notified) || hand.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // The threads wait on each other, and nothing can end them.
    ADD_FAILURE() << "the library's notification and the hand drain deadlocked";
    std::abort();
  }
  ASSERT_TRUE(held);
  // The library left its sample to the drain under way.
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  EXPECT_EQ(sub.listener.sample_count, 2u);
}

TEST_F(ListenerTest, EmptyCallbackTakesButNeverCounts) {
  Probe buffer;
  auto sub = std::make_unique<FastDDSSubscriber<ProbePubSubType>>(reader_node_.participant,
                                                                  TestTopic(), nullptr, &buffer, 1);
  sub->InitializeDefaultProfile(10);
  auto pub = MakeWriter();
  WaitMatched(pub->writer, sub->reader);
  Write(pub->writer, 42);
  ASSERT_EQ(pub->writer->wait_for_acknowledgments(dds::Duration_t(10, 0)), dds::RETCODE_OK);
  ASSERT_TRUE(WaitFor([&] { return sub->reader->get_unread_count() == 0; }));
  EXPECT_EQ(sub->listener.sample_count, 0u);
  sub.reset(); // no take can follow; the buffer is ours again
  EXPECT_EQ(buffer.value, 42);
}

// Destroying the subscriber while samples stream in must never let the
// listener touch the owner's buffer afterwards (ASan and TSan watch this).
TEST_F(ListenerTest, DestroyedWhileSamplesArrive) {
  auto pub = MakeWriter();
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    Probe p;
    while (!stop.load()) {
      ++p.value;
      pub->writer->write(&p);
      std::this_thread::sleep_for(200us);
    }
  });
  for (int round = 0; round < 5; ++round) {
    auto buffer = std::make_unique<Probe>();
    std::atomic<int> calls{0};
    auto sub = std::make_unique<FastDDSSubscriber<ProbePubSubType>>(
        reader_node_.participant, TestTopic(), [&] { ++calls; }, buffer.get(), 1);
    sub->InitializeDefaultProfile(10);
    ASSERT_TRUE(WaitFor([&] { return calls.load() > 0; }));
    sub.reset();
    buffer.reset();
  }
  stop = true;
  writer.join();
}

} // namespace
