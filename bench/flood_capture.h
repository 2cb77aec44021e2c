#pragma once

// The mutation flood's ear: a participant of the flooding process that hears
// the simulated controller as a client would, its requests answered, while
// the real traffic on the network is captured.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "discovery_cases.h"
#include "flood_sender.h"
#include "korvan_hivo_msgs/msg/AllBasicStreamDataPubSubTypes.hpp"
#include "middleware/fastdds_rpc_client.h"
#include "middleware/participant_nodes.h"
#include "protocol/topic_names.h"
#include "support/rtps_capture.h"
#include "zelt_impl/link_util.h"
#include "zelt_msgs/msg/RPCReplyPubSubTypes.hpp"
#include "zelt_msgs/msg/RPCRequestPubSubTypes.hpp"
#include "zelt_msgs/msg/RealtimeStatesPubSubTypes.hpp"

namespace soak {

// What was heard on the network: discovery kept apart, since it comes mostly
// at the start and would be lost among the streams.
struct Heard {
  std::vector<korvan::testing::Datagram> all;
  std::vector<korvan::testing::Datagram> discovery;
};

// A participant that hears the controller as a client would, so that its
// requests and their replies are on the network too; everything sent there
// from its start is kept, the Robot's and the controller's traffic included.
class Capture {
public:
  explicit Capture(const std::string& serial) {
    auto qos = korvan::middleware::MakeParticipantQos("soak_capture", 0, false, {});
    qos.wire_protocol().participant_id = 20; // outside the ports flooded
    participant_ = korvan::middleware::CreateGuardedParticipant(FloodSender::kDomain, qos);
    using korvan::zelt_impl::OpenSubscriber;
    stream_ = OpenSubscriber<korvan_hivo_msgs::msg::AllBasicStreamDataPubSubType>(
        participant_, korvan::protocol::StateStreamTopic(serial), [] {}, &stream_msg_, true);
    states_ = OpenSubscriber<zelt_msgs::msg::RealtimeStatesPubSubType>(
        participant_, korvan::protocol::RealtimeStatesTopic(serial), [] {}, &states_msg_, true);
    rpc_ = std::make_unique<Client>(participant_, korvan::protocol::OperationsService(serial));
  }

  ~Capture() {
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
    Heard heard;
    heard.all = wire_.Taken();
    for (const auto& d : heard.all) {
      if (IsDiscovery(d) && heard.discovery.size() < kKept) {
        heard.discovery.push_back(d);
      }
    }
    return heard;
  }

private:
  using Client = korvan::middleware::FastDDSRpcClient<zelt_msgs::msg::RPCRequestPubSubType,
                                                      zelt_msgs::msg::RPCReplyPubSubType>;
  static constexpr std::size_t kKept = 4096;
  // Opened before the participant, so that its discovery is heard from the start.
  korvan::testing::DatagramCapture wire_{4 * kKept};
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
