#pragma once

// Small scripted peers that stand where the controller would, for replies and
// samples the simulated controller has no reason to produce (short containers,
// invalid groups, wrong names). Each runs on a DDS participant of its own.

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "middleware/fastdds_publisher.h"
#include "middleware/fastdds_subscriber.h"
#include "middleware/participant_nodes.h"
#include "support/wait_for.h"

namespace korvan::testing {

// A serial number no other test uses, with a hyphen as real ones have.
inline std::string UniqueSerial(const std::string& tag = "") {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(info->test_suite_name()) + info->name();
  std::string serial = "T" + std::to_string(::getpid()) + "-";
  for (char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      serial += c;
    }
  }
  return serial + tag;
}

// Answers each request with whatever the script returns: nothing (silence),
// one reply or several. Keeps every request it saw.
template <typename RequestT, typename ReplyT>
class ScriptedService {
public:
  using Request = typename RequestT::type;
  using Reply = typename ReplyT::type;
  using Script = std::function<std::vector<Reply>(const Request&)>;

  ScriptedService(const std::string& service, Script script)
      : node_("link_test_peer", 0, 10, {}), script_(std::move(script)) {
    replies_ = std::make_shared<middleware::FastDDSPublisher<ReplyT>>(node_.participant,
                                                                      service + "_reply");
    replies_->InitializeDefaultProfile(10);
    requests_ = std::make_shared<middleware::FastDDSSubscriber<RequestT>>(
        node_.participant, service + "_request", [this] { OnRequest(); }, &request_, 1);
    requests_->InitializeDefaultProfile(10);
  }
  ~ScriptedService() { requests_.reset(); }

  bool WaitMatched() {
    return WaitFor([&] {
      eprosima::fastdds::dds::PublicationMatchedStatus pub;
      eprosima::fastdds::dds::SubscriptionMatchedStatus sub;
      replies_->writer->get_publication_matched_status(pub);
      requests_->reader->get_subscription_matched_status(sub);
      return pub.current_count > 0 && sub.current_count > 0;
    });
  }

  std::vector<Request> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

  void SetScript(Script script) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_ = std::move(script);
  }

  void ClearRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.clear();
  }

private:
  void OnRequest() {
    std::vector<Reply> replies;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      seen_.push_back(request_);
      replies = script_(request_);
    }
    for (Reply& reply : replies) {
      replies_->writer->write(&reply);
    }
  }

  middleware::DefaultNode node_;
  std::mutex mutex_;
  Script script_;
  Request request_{};
  std::vector<Request> seen_;
  std::shared_ptr<middleware::FastDDSPublisher<ReplyT>> replies_;
  std::shared_ptr<middleware::FastDDSSubscriber<RequestT>> requests_;
};

// Writes samples of one topic, best effort like the controller's streams or
// reliable like its event log.
template <typename T>
class TopicWriter {
public:
  using Message = typename T::type;

  TopicWriter(const std::string& topic, bool reliable) : node_("link_test_writer", 0, 10, {}) {
    publisher_ = std::make_shared<middleware::FastDDSPublisher<T>>(node_.participant, topic);
    if (reliable) {
      publisher_->InitializeDefaultProfile(10);
    } else {
      publisher_->InitializeRealtimeSocketProfile(true);
    }
  }

  bool WaitMatched() {
    return WaitFor([&] {
      eprosima::fastdds::dds::PublicationMatchedStatus status;
      publisher_->writer->get_publication_matched_status(status);
      return status.current_count > 0;
    });
  }

  bool Write(const Message& message) {
    Message copy = message;
    return publisher_->writer->write(&copy) == eprosima::fastdds::dds::RETCODE_OK;
  }

  // Returns once every reliable reader has acknowledged what was written.
  bool WaitAcknowledged() {
    return publisher_->writer->wait_for_acknowledgments(
               eprosima::fastdds::dds::Duration_t(10, 0)) == eprosima::fastdds::dds::RETCODE_OK;
  }

  // Writes until pred holds (a best-effort sample may be dropped).
  template <typename Pred>
  bool WriteUntil(const Message& message, Pred pred) {
    return WaitFor([&] {
      Write(message);
      return pred();
    });
  }

private:
  middleware::DefaultNode node_;
  std::shared_ptr<middleware::FastDDSPublisher<T>> publisher_;
};

} // namespace korvan::testing
