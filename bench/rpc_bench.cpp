// One request/reply round trip through the client template against the
// simulated controller, beside the floor of this stack: a bare Fast DDS
// ping-pong of the same messages with the same participant and endpoint QoS.
// Both go over UDP on the loopback interface (no in-process shortcut), as
// they would between the client and a controller in another process.
// The machine is shared: run with interleaved repetitions so that load
// changes hit all three alike:
//   bash tools/bench rpc -- --benchmark_enable_random_interleaving=true

#include <benchmark/benchmark.h>

#include <chrono>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/dds/publisher/DataWriter.hpp>
#include <fastdds/dds/publisher/Publisher.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/DataReaderListener.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/topic/TypeSupport.hpp>

#include "middleware/fastdds_rpc_client.h"
#include "middleware/participant_nodes.h"
#include "middleware/qos_profiles.h"
#include "over_udp.h"
#include "sim/sim_controller.h"
#include "zelt_msgs/msg/RPCReplyPubSubTypes.hpp"
#include "zelt_msgs/msg/RPCRequestPubSubTypes.hpp"

namespace {

namespace dds = eprosima::fastdds::dds;
using Request = zelt_msgs::msg::RPCRequest;
using Reply = zelt_msgs::msg::RPCReply;

const bool kOverUdp = bench::DeliverOverUdp();

using OperationsClient = korvan::middleware::FastDDSRpcClient<zelt_msgs::msg::RPCRequestPubSubType,
                                                              zelt_msgs::msg::RPCReplyPubSubType>;

// Round trips of procedure 3; the first call also waits for discovery to settle.
void RunCalls(benchmark::State& state, OperationsClient& client) {
  Request request;
  request.procedure_id = 3;
  Reply reply;
  // A request written before the endpoints have matched would be lost.
  if (!client.WaitMatched(std::chrono::steady_clock::now() + std::chrono::seconds(10))) {
    state.SkipWithError("the service never matched");
    return;
  }
  for (auto _ : state) {
    if (!client.SendRequestAndGetReply(request, reply, 2.0)) {
      state.SkipWithError("lost reply");
      return;
    }
  }
}

void BM_RpcTemplateAgainstSim(benchmark::State& state) {
  korvan::sim::SimOptions options;
  options.serial_number = "Pellan4-BENCH01";
  options.realtime_states_hz = 0;
  options.state_stream_hz = 0;
  korvan::sim::SimController sim(options);
  korvan::middleware::DefaultNode node("bench_client", 0, 10, {});
  OperationsClient client(node.participant, "korvan_zelt/RPC/Pellan4_BENCH01");
  RunCalls(state, client);
}

// The bare pair: each end one participant with its raw entities.
struct BareEnd {
  dds::DomainParticipant* participant = nullptr;
  dds::Publisher* publisher = nullptr;
  dds::Subscriber* subscriber = nullptr;
  dds::Topic* out_topic = nullptr;
  dds::Topic* in_topic = nullptr;
  dds::DataWriter* writer = nullptr;
  dds::DataReader* reader = nullptr;

  BareEnd(const std::string& name, dds::TypeSupport out_type, const std::string& out_name,
          dds::TypeSupport in_type, const std::string& in_name, dds::DataReaderListener* listener) {
    participant = dds::DomainParticipantFactory::get_instance()->create_participant(
        10, korvan::middleware::MakeParticipantQos(name, 0, false, {}));
    out_type.register_type(participant);
    in_type.register_type(participant);
    publisher = participant->create_publisher(dds::PUBLISHER_QOS_DEFAULT);
    subscriber = participant->create_subscriber(dds::SUBSCRIBER_QOS_DEFAULT);
    out_topic =
        participant->create_topic(out_name, out_type.get_type_name(), dds::TOPIC_QOS_DEFAULT);
    in_topic = participant->create_topic(in_name, in_type.get_type_name(), dds::TOPIC_QOS_DEFAULT);
    writer = publisher->create_datawriter(
        out_topic,
        korvan::middleware::DefaultWriterQos(publisher->get_default_datawriter_qos(), 10));
    reader = subscriber->create_datareader(
        in_topic,
        korvan::middleware::DefaultReaderQos(subscriber->get_default_datareader_qos(), 10),
        listener);
    if (writer == nullptr || reader == nullptr) {
      throw std::runtime_error("bare endpoint not created");
    }
  }

  // Both endpoints matched their peers, polled until the deadline.
  bool WaitMatched(std::chrono::steady_clock::time_point deadline) const {
    for (;;) {
      dds::PublicationMatchedStatus published;
      dds::SubscriptionMatchedStatus subscribed;
      writer->get_publication_matched_status(published);
      reader->get_subscription_matched_status(subscribed);
      if (published.current_count > 0 && subscribed.current_count > 0) {
        return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  ~BareEnd() {
    participant->delete_contained_entities();
    dds::DomainParticipantFactory::get_instance()->delete_participant(participant);
  }
};

// Answers every request at once on the listener thread.
class EchoServer : public dds::DataReaderListener {
public:
  void on_data_available(dds::DataReader* reader) override {
    dds::SampleInfo info;
    while (reader->take_next_sample(&request_, &info) == dds::RETCODE_OK) {
      if (info.valid_data) {
        reply_.procedure_id = request_.procedure_id;
        reply_.success = true;
        reply_.string_container = {"v2.0"};
        writer->write(&reply_);
      }
    }
  }
  dds::DataWriter* writer = nullptr;

private:
  Request request_;
  Reply reply_;
};

// Wakes the caller when a reply arrives.
class ReplyWaiter : public dds::DataReaderListener {
public:
  void on_data_available(dds::DataReader* reader) override {
    dds::SampleInfo info;
    while (reader->take_next_sample(&reply_, &info) == dds::RETCODE_OK) {
      if (info.valid_data) {
        std::lock_guard<std::mutex> lock(mutex_);
        arrived_ = true;
        cv_.notify_one();
      }
    }
  }

  bool Wait(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool ok = cv_.wait_for(lock, limit, [&] { return arrived_; });
    arrived_ = false;
    return ok;
  }

private:
  Reply reply_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool arrived_ = false;
};

void BM_BareFastDdsPingPong(benchmark::State& state) {
  const std::string req = "rt/bench_bare/ping_request";
  const std::string rep = "rt/bench_bare/ping_reply";
  EchoServer echo;
  ReplyWaiter waiter;
  BareEnd server("bench_bare_server", dds::TypeSupport(new zelt_msgs::msg::RPCReplyPubSubType()),
                 rep, dds::TypeSupport(new zelt_msgs::msg::RPCRequestPubSubType()), req, &echo);
  echo.writer = server.writer;
  BareEnd client("bench_bare_client", dds::TypeSupport(new zelt_msgs::msg::RPCRequestPubSubType()),
                 req, dds::TypeSupport(new zelt_msgs::msg::RPCReplyPubSubType()), rep, &waiter);
  Request request;
  request.procedure_id = 3;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  if (!client.WaitMatched(deadline) || !server.WaitMatched(deadline)) {
    state.SkipWithError("the ends never matched");
    return;
  }
  for (auto _ : state) {
    client.writer->write(&request);
    if (!waiter.Wait(std::chrono::seconds(2))) {
      state.SkipWithError("lost reply");
      return;
    }
  }
  // Listeners go before the entities that call them.
  client.reader->set_listener(nullptr);
  server.reader->set_listener(nullptr);
}

// The template's client against the bare echo: the client's share of any gap.
void BM_RpcTemplateAgainstBareEcho(benchmark::State& state) {
  const std::string req = "rt/bench_mixed/ping_request";
  const std::string rep = "rt/bench_mixed/ping_reply";
  EchoServer echo;
  BareEnd server("bench_mixed_server", dds::TypeSupport(new zelt_msgs::msg::RPCReplyPubSubType()),
                 rep, dds::TypeSupport(new zelt_msgs::msg::RPCRequestPubSubType()), req, &echo);
  echo.writer = server.writer;
  korvan::middleware::DefaultNode node("bench_client", 0, 10, {});
  OperationsClient client(node.participant, "bench_mixed/ping");
  RunCalls(state, client);
  server.reader->set_listener(nullptr);
}

BENCHMARK(BM_RpcTemplateAgainstBareEcho)
    ->UseRealTime()
    ->Repetitions(10)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareFastDdsPingPong)->UseRealTime()->Repetitions(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RpcTemplateAgainstSim)->UseRealTime()->Repetitions(10)->Unit(benchmark::kMicrosecond);

} // namespace
