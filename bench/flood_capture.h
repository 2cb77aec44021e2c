#pragma once

// The mutation flood's ear: a participant of the flooding process that hears
// the simulated controller as a client would, its requests answered, and
// keeps what its guard passes and what it sends.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "discovery_cases.h"
#include "flood_sender.h"
#include "korvan_hivo_msgs/msg/AllBasicStreamDataPubSubTypes.hpp"
#include "middleware/datagram_guard.h"
#include "middleware/fastdds_rpc_client.h"
#include "middleware/participant_nodes.h"
#include "protocol/topic_names.h"
#include "send_tap.h"
#include "zelt_impl/link_util.h"
#include "zelt_msgs/msg/RPCReplyPubSubTypes.hpp"
#include "zelt_msgs/msg/RPCRequestPubSubTypes.hpp"
#include "zelt_msgs/msg/RealtimeStatesPubSubTypes.hpp"

namespace soak {

// What a participant of this process heard: discovery kept apart, since
// it comes mostly at the start and would be lost among the streams.
struct Heard {
  std::vector<korvan::testing::Datagram> all;
  std::vector<korvan::testing::Datagram> discovery;
};

// A participant that hears the controller as a client would; what its guard
// passes, and what it sends, is kept.
class Capture {
public:
  explicit Capture(const std::string& serial) {
    guard_->SetTap([this](const std::uint8_t* data, std::size_t size) { Keep(data, size); });
    auto qos = korvan::middleware::MakeParticipantQos("soak_capture", 0, false, {});
    qos.wire_protocol().participant_id = 20; // outside the ports flooded
    for (auto& transport : qos.transport().user_transports) {
      if (const auto guarded =
              std::dynamic_pointer_cast<korvan::middleware::GuardedTransportDescriptor>(
                  transport)) {
        transport = std::make_shared<korvan::middleware::GuardedTransportDescriptor>(
            std::make_shared<SendTapDescriptor>(
                guarded->low_level_descriptor,
                [this](const std::uint8_t* data, std::size_t size) { Keep(data, size); }),
            guarded->counters);
      }
    }
    participant_ = korvan::middleware::CreateGuardedParticipant(FloodSender::kDomain, qos);
    using korvan::zelt_impl::OpenSubscriber;
    stream_ = OpenSubscriber<korvan_hivo_msgs::msg::AllBasicStreamDataPubSubType>(
        participant_, korvan::protocol::StateStreamTopic(serial), [] {}, &stream_msg_, true);
    states_ = OpenSubscriber<zelt_msgs::msg::RealtimeStatesPubSubType>(
        participant_, korvan::protocol::RealtimeStatesTopic(serial), [] {}, &states_msg_, true);
    rpc_ = std::make_unique<Client>(participant_, korvan::protocol::OperationsService(serial));
  }

  ~Capture() {
    guard_->SetTap(nullptr);
    rpc_.reset();
    stream_.reset();
    states_.reset();
    participant_->delete_contained_entities();
    korvan::middleware::DeleteGuardedParticipant(participant_);
  }

  // A few calls, so requests, replies and their acknowledgements are heard too.
  Heard Hear() {
    rpc_->WaitMatched(std::chrono::steady_clock::now() + std::chrono::seconds(10));
    for (const std::uint16_t procedure : {3, 6, 36, 23}) {
      zelt_msgs::msg::RPCRequest request;
      zelt_msgs::msg::RPCReply reply;
      request.procedure_id = procedure;
      rpc_->SendRequestAndGetReply(request, reply, 2.0);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::lock_guard<std::mutex> lock(mutex_);
    return heard_;
  }

private:
  void Keep(const std::uint8_t* data, std::size_t size) {
    korvan::testing::Datagram d(data, data + size);
    const bool discovery = IsDiscovery(d);
    std::lock_guard<std::mutex> lock(mutex_);
    if (discovery && heard_.discovery.size() < kKept) {
      heard_.discovery.push_back(d);
    }
    if (heard_.all.size() < kKept) {
      heard_.all.push_back(std::move(d));
    }
  }

  using Client = korvan::middleware::FastDDSRpcClient<zelt_msgs::msg::RPCRequestPubSubType,
                                                      zelt_msgs::msg::RPCReplyPubSubType>;
  static constexpr std::size_t kKept = 4096;
  const std::shared_ptr<korvan::middleware::DatagramGuardCounters> guard_ =
      korvan::middleware::ProcessDatagramGuard();
  std::mutex mutex_;
  Heard heard_;
  eprosima::fastdds::dds::DomainParticipant* participant_ = nullptr;
  korvan_hivo_msgs::msg::AllBasicStreamData stream_msg_;
  zelt_msgs::msg::RealtimeStates states_msg_;
  std::shared_ptr<
      korvan::middleware::FastDDSSubscriber<korvan_hivo_msgs::msg::AllBasicStreamDataPubSubType>>
      stream_;
  std::shared_ptr<korvan::middleware::FastDDSSubscriber<zelt_msgs::msg::RealtimeStatesPubSubType>>
      states_;
  std::unique_ptr<Client> rpc_;
};

} // namespace soak
