// The request/reply client against a small scripted server of probe messages:
// timing, queueing and the matching of replies to calls, by number and, where
// the server names the request a reply answers, by that.

#include "middleware/fastdds_rpc_client.h"
#include "middleware/participant_nodes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/log_capture.h"
#include "support/wait_for.h"
#include "test_types.h"

namespace {

using korvan::middleware::CallStatus;
using korvan::middleware::DefaultNode;
using korvan::middleware::FastDDSPublisher;
using korvan::middleware::FastDDSRpcClient;
using korvan::middleware::FastDDSSubscriber;
using korvan::middleware::SetAsideReplies;
using korvan::testing::Probe;
using korvan::testing::ProbePubSubType;
using korvan::testing::ProbeReply;
using korvan::testing::ProbeReplyPubSubType;
using korvan::testing::WaitFor;
namespace dds = eprosima::fastdds::dds;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Client = FastDDSRpcClient<ProbePubSubType, ProbeReplyPubSubType>;
using eprosima::fastdds::rtps::SampleIdentity;

// Which request a reply says it answers (its related sample identity).
enum class Names {
  kNothing,         // as the controller writes its replies
  kThisRequest,     // the request it answers
  kPreviousRequest, // the request the server received before this one; not
                    // sent for the first request
};

// One reply the server sends, after a delay counted from the request.
struct Answer {
  std::chrono::milliseconds delay;
  ProbeReply reply;
  Names names = Names::kNothing;
};

ProbeReply Echo(const Probe& request, std::int32_t value) {
  return ProbeReply{request.procedure_id, true, value};
}

// Serves the service on a participant of its own. Immediate answers are
// written on the listener thread; delayed ones by a worker.
class ScriptedServer {
public:
  using Script = std::function<std::vector<Answer>(const Probe&)>;

  ScriptedServer(const std::string& service, Script script)
      : node_("rpc_test_server", 0, 10, {}), script_(std::move(script)) {
    replies_ = std::make_shared<FastDDSPublisher<ProbeReplyPubSubType>>(node_.participant,
                                                                        service + "_reply");
    replies_->InitializeDefaultProfile(10);
    requests_ = std::make_shared<FastDDSSubscriber<ProbePubSubType>>(
        node_.participant, service + "_request", [this] { OnRequest(); }, &request_, 1);
    requests_->InitializeDefaultProfile(10);
    worker_ = std::thread([this] { Work(); });
  }

  ~ScriptedServer() {
    requests_.reset();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    worker_.join();
  }

  // Both directions matched with the client.
  bool WaitMatched() {
    return WaitFor([&] {
      dds::PublicationMatchedStatus pub;
      dds::SubscriptionMatchedStatus sub;
      replies_->writer->get_publication_matched_status(pub);
      requests_->reader->get_subscription_matched_status(sub);
      return pub.current_count > 0 && sub.current_count > 0;
    });
  }

  std::vector<Clock::time_point> arrivals() {
    std::lock_guard<std::mutex> lock(mutex_);
    return arrivals_;
  }

  // Replies written so far.
  int written() const { return written_.load(); }

  // The identities of the requests received, in their order.
  std::vector<SampleIdentity> identities() {
    std::lock_guard<std::mutex> lock(mutex_);
    return identities_;
  }

  // Writes a reply nobody asked for, naming the given request.
  void Send(const ProbeReply& reply, const SampleIdentity& names = SampleIdentity::unknown()) {
    Write({reply, names});
  }

  // The same, returning once the client's reader has acknowledged it (its
  // listener has run by then).
  bool SendDelivered(const ProbeReply& reply) {
    Send(reply);
    return Delivered();
  }

  // Every reply written so far has been acknowledged by the client's reader.
  bool Delivered() {
    return replies_->writer->wait_for_acknowledgments(dds::Duration_t(10, 0)) == dds::RETCODE_OK;
  }

private:
  // Replies are written outside the mutex: a write may block on the
  // client's reader, and the listener must not wait on the worker meanwhile.
  struct Outgoing {
    ProbeReply reply;
    SampleIdentity names;
  };

  // As the controller does, a reply waits (boundedly) for the client's reader
  // to match: a volatile reply written before that reaches no one. The
  // request can arrive first, since each side announces its reader and its
  // writer apart.
  void Write(Outgoing out) {
    WaitFor(
        [&] {
          dds::PublicationMatchedStatus pub;
          replies_->writer->get_publication_matched_status(pub);
          return pub.current_count > 0;
        },
        2s);
    eprosima::fastdds::rtps::WriteParams params;
    params.related_sample_identity(out.names);
    replies_->writer->write(&out.reply, params);
    ++written_;
  }

  void OnRequest() {
    const auto now = Clock::now();
    const auto answers = script_(request_);
    std::vector<Outgoing> at_once;
    std::deque<std::pair<Clock::time_point, Outgoing>> later;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      arrivals_.push_back(now);
      const SampleIdentity previous =
          identities_.empty() ? SampleIdentity::unknown() : identities_.back();
      identities_.push_back(requests_->listener.info.sample_identity);
      for (const auto& a : answers) {
        if (a.names == Names::kPreviousRequest && identities_.size() == 1) {
          continue; // no request before this one
        }
        Outgoing out{a.reply, a.names == Names::kThisRequest       ? identities_.back()
                              : a.names == Names::kPreviousRequest ? previous
                                                                   : SampleIdentity::unknown()};
        if (a.delay == 0ms) {
          at_once.push_back(out);
        } else {
          later.push_back({now + a.delay, out});
        }
      }
    }
    for (auto& out : at_once) {
      Write(out);
    }
    // Queued only now: a listener thread that a busy host holds back must
    // not let a later answer of this request go out before the immediate ones.
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pending_.insert(pending_.end(), later.begin(), later.end());
    }
    cv_.notify_all();
  }

  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      if (pending_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto first = pending_.begin();
      for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->first < first->first) {
          first = it;
        }
      }
      if (Clock::now() < first->first) {
        cv_.wait_until(lock, first->first);
        continue; // a stop, a new reply or the due time: look again
      }
      Outgoing out = first->second;
      pending_.erase(first);
      lock.unlock();
      Write(out);
      lock.lock();
    }
  }

  DefaultNode node_;
  Script script_;
  Probe request_;
  std::shared_ptr<FastDDSPublisher<ProbeReplyPubSubType>> replies_;
  std::shared_ptr<FastDDSSubscriber<ProbePubSubType>> requests_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::pair<Clock::time_point, Outgoing>> pending_;
  std::vector<Clock::time_point> arrivals_;
  std::vector<SampleIdentity> identities_;
  std::atomic<int> written_{0};
  bool stop_ = false;
  std::thread worker_;
};

std::string Service() {
  return std::string("rpc_test/") +
         ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
}

class RpcClientTest : public ::testing::Test {
protected:
  RpcClientTest() : client_node_("rpc_test_client", 0, 10, {}) {}

  // Server first, so the client's endpoints find it during their pauses.
  void Start(ScriptedServer::Script script, std::function<void()> on_request_written = {}) {
    server_ = std::make_unique<ScriptedServer>(Service(), std::move(script));
    client_ = std::make_unique<Client>(client_node_.participant, Service(),
                                       std::move(on_request_written));
    ASSERT_TRUE(server_->WaitMatched());
    // A request written before the writer has matched the server would be
    // lost (volatile); every test's first call is its first request.
    ASSERT_TRUE(client_->WaitMatched(Clock::now() + 10s));
  }

  static Probe Request(std::uint16_t procedure, std::int32_t value) {
    Probe p;
    p.procedure_id = procedure;
    p.value = value;
    return p;
  }

  DefaultNode client_node_;
  std::unique_ptr<ScriptedServer> server_;
  std::unique_ptr<Client> client_;
};

TEST_F(RpcClientTest, NormalCallReturnsTheReply) {
  Start([](const Probe& r) { return std::vector<Answer>{{0ms, Echo(r, r.value + 1)}}; });
  Probe request = Request(6, 41);
  ProbeReply reply;
  ASSERT_TRUE(client_->SendRequestAndGetReply(request, reply, 2.0));
  EXPECT_EQ(reply.procedure_id, 6u);
  EXPECT_TRUE(reply.success);
  EXPECT_EQ(reply.value, 42);
}

TEST_F(RpcClientTest, TimeoutArguments) {
  Start([](const Probe&) { return std::vector<Answer>{}; });
  Probe request = Request(1, 0);
  ProbeReply reply;
  for (double bad : {0.0, -1.0, 1e-17, std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(bad);
    try {
      client_->SendRequestAndGetReply(request, reply, bad);
      FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "timeout_sec must be greater than 0");
    }
  }
  EXPECT_TRUE(server_->arrivals().empty());

  // Rounds down to no wait at all, but the request still goes out.
  const auto start = Clock::now();
  EXPECT_FALSE(client_->SendRequestAndGetReply(request, reply, 1e-4));
  EXPECT_LT(Clock::now() - start, 100ms);
  EXPECT_TRUE(WaitFor([&] { return server_->arrivals().size() == 1; }));
}

TEST_F(RpcClientTest, SilentServerTimesOutAndTheNextCallWorks) {
  std::atomic<bool> answer{false};
  Start([&](const Probe& r) {
    return answer ? std::vector<Answer>{{0ms, Echo(r, 7)}} : std::vector<Answer>{};
  });
  Probe request = Request(3, 0);
  ProbeReply reply;
  const auto start = Clock::now();
  EXPECT_FALSE(client_->SendRequestAndGetReply(request, reply, 0.3));
  const auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, 300ms);
  EXPECT_LT(elapsed, 1s);

  answer = true;
  ASSERT_TRUE(client_->SendRequestAndGetReply(request, reply, 2.0));
  EXPECT_EQ(reply.value, 7);
}

// The reply is written only once the call has been seen waiting, and after
// a look that it did not return without one.
TEST_F(RpcClientTest, InfiniteTimeoutWaitsForTheReply) {
  Start([](const Probe&) { return std::vector<Answer>{}; });
  ProbeReply reply;
  std::future<bool> call = std::async(std::launch::async, [&] {
    Probe request = Request(4, 0);
    return client_->SendRequestAndGetReply(request, reply, std::numeric_limits<double>::infinity());
  });
  // Whatever fails below, the call must end before the future is dropped.
  struct Release {
    ScriptedServer& server;
    ~Release() { server.Send(ProbeReply{4, true, 5}); }
  } release{*server_};
  ASSERT_TRUE(WaitFor([&] { return server_->arrivals().size() == 1; }));
  EXPECT_EQ(call.wait_for(300ms), std::future_status::timeout) << "returned without a reply";
  server_->Send(ProbeReply{4, true, 5});
  ASSERT_EQ(call.wait_for(10s), std::future_status::ready);
  ASSERT_TRUE(call.get());
  EXPECT_EQ(reply.value, 5);
}

// The second caller writes only after the first has its reply.
TEST_F(RpcClientTest, TwoThreadsQueue) {
  Start([](const Probe& r) { return std::vector<Answer>{{200ms, Echo(r, r.value * 10)}}; });
  ProbeReply replies[2];
  bool ok[2] = {false, false};
  std::vector<std::thread> callers;
  for (int i = 0; i < 2; ++i) {
    callers.emplace_back([&, i] {
      Probe request = Request(static_cast<std::uint16_t>(10 + i), i + 1);
      ok[i] = client_->SendRequestAndGetReply(request, replies[i], 2.0);
    });
  }
  for (auto& t : callers) {
    t.join();
  }
  ASSERT_TRUE(ok[0] && ok[1]);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(replies[i].procedure_id, static_cast<std::uint32_t>(10 + i));
    EXPECT_EQ(replies[i].value, (i + 1) * 10);
  }
  const auto arrivals = server_->arrivals();
  ASSERT_EQ(arrivals.size(), 2u);
  // The second request left only after the first reply, 200 ms later.
  EXPECT_GE(arrivals[1] - arrivals[0], 200ms);
}

// A reply of another number is set aside with a line naming both numbers,
// and the call waits on for its own.
TEST_F(RpcClientTest, ReplyOfAnotherNumberIsSetAside) {
  Start([](const Probe& r) {
    ProbeReply wrong = Echo(r, -1);
    wrong.procedure_id = r.procedure_id + 1u;
    return std::vector<Answer>{{0ms, wrong}, {300ms, Echo(r, 1)}};
  });
  korvan::testing::LogCapture log;
  Probe request = Request(8, 0);
  ProbeReply reply;
  SetAsideReplies set_aside;
  const auto start = Clock::now();
  ASSERT_EQ(client_->Call(request, reply, 3.0, &set_aside), CallStatus::kReplied);
  EXPECT_GE(Clock::now() - start, 300ms);
  EXPECT_EQ(reply.procedure_id, 8u);
  EXPECT_EQ(reply.value, 1);
  EXPECT_EQ(set_aside.count, 1u);
  EXPECT_EQ(set_aside.last_number, 9u);
  EXPECT_EQ(log.Count(spdlog::level::debug,
                      "[korvan::middleware] Set aside a reply of number 9 on " + Service() +
                          "_reply: it does not answer the waiting call of number 8"),
            1u);
}

// Only replies of other numbers come: the call runs into its time-out (long
// enough for both to come back on a loaded machine) and says how many it set
// aside.
TEST_F(RpcClientTest, OnlyRepliesOfOtherNumbersTimeOut) {
  Start([](const Probe& r) {
    return std::vector<Answer>{{0ms, ProbeReply{r.procedure_id + 1u, true, 0}},
                               {0ms, ProbeReply{r.procedure_id + 2u, true, 0}}};
  });
  Probe request = Request(12, 0);
  ProbeReply reply;
  SetAsideReplies set_aside;
  EXPECT_EQ(client_->Call(request, reply, 2.0, &set_aside), CallStatus::kNoReply);
  EXPECT_EQ(set_aside.count, 2u);
  EXPECT_EQ(set_aside.last_number, 14u);
}

// Attempt 1 of a call times out, attempt 2 is answered at once, and the late
// answer to attempt 1 arrives while the next call, of another number, waits:
// that call gets its own reply.
TEST_F(RpcClientTest, LateReplyOfAnEarlierAttemptIsSetAside) {
  std::atomic<int> calls_of_20{0};
  Start([&](const Probe& r) {
    if (r.procedure_id == 20) {
      const bool first = calls_of_20++ == 0;
      return std::vector<Answer>{{first ? 1500ms : 0ms, Echo(r, first ? -1 : 20)}};
    }
    return std::vector<Answer>{{1000ms, Echo(r, 21)}};
  });
  // Attempt 1 times out at 1 s, its answer comes at 1.5 s, and the next call
  // waits from 1 s to 2 s: half a second either side for a loaded machine.
  ProbeReply reply;
  Probe first = Request(20, 0);
  EXPECT_EQ(client_->Call(first, reply, 1.0), CallStatus::kNoReply);
  ASSERT_EQ(client_->Call(first, reply, 2.0), CallStatus::kReplied);
  EXPECT_EQ(reply.value, 20);
  Probe second = Request(21, 0);
  SetAsideReplies set_aside;
  ASSERT_EQ(client_->Call(second, reply, 3.0, &set_aside), CallStatus::kReplied);
  EXPECT_EQ(reply.procedure_id, 21u);
  EXPECT_EQ(reply.value, 21);
  EXPECT_EQ(set_aside.count, 1u);
  EXPECT_EQ(set_aside.last_number, 20u);
}

// Without a server the match wait ends at its deadline, and a call then is
// the plain time-out it always was.
TEST(RpcClientAloneTest, MatchWaitIsBoundedWithoutAServer) {
  DefaultNode node("rpc_test_alone", 0, 10, {});
  Client client(node.participant, "rpc_test/nobody_serves/");
  const auto start = Clock::now();
  EXPECT_FALSE(client.WaitMatched(start + 300ms));
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, 300ms);
  EXPECT_LT(waited, 5s);
  Probe request;
  ProbeReply reply;
  EXPECT_EQ(client.Call(request, reply, 0.1), CallStatus::kNoReply);
}

// A first call made before the service has matched (a server that starts
// after the client) waits for the match within its time-out instead of
// writing a request nobody reads yet, and is answered on its one attempt.
TEST(RpcClientAloneTest, AFirstCallWaitsForTheServiceToMatch) {
  DefaultNode node("rpc_test_early_client", 0, 10, {});
  const std::string service = Service();
  Client client(node.participant, service);
  std::unique_ptr<ScriptedServer> server;
  std::thread late([&] {
    std::this_thread::sleep_for(300ms);
    server = std::make_unique<ScriptedServer>(
        service, [](const Probe& r) { return std::vector<Answer>{{0ms, Echo(r, r.value + 1)}}; });
  });
  Probe request;
  request.procedure_id = 7;
  request.value = 41;
  ProbeReply reply;
  EXPECT_EQ(client.Call(request, reply, 10.0), CallStatus::kReplied);
  EXPECT_EQ(reply.value, 42);
  late.join();
}

// A reply that names no request cannot be told apart by anything but its
// number: the late reply of an earlier call with the same number is taken by
// the next call. The server answers neither call by itself; the test writes
// the first call's reply, then the second's, once the second call waits.
TEST_F(RpcClientTest, LateReplyOfTheSameNumberNamingNoRequestIsTaken) {
  Start([](const Probe&) { return std::vector<Answer>{}; });
  ProbeReply reply;
  Probe request = Request(30, 0);
  EXPECT_FALSE(client_->SendRequestAndGetReply(request, reply, 0.2));

  ProbeReply second_reply;
  std::future<bool> second = std::async(std::launch::async, [&] {
    Probe again = Request(30, 0);
    return client_->SendRequestAndGetReply(again, second_reply, 10.0);
  });
  ASSERT_TRUE(WaitFor([&] { return server_->arrivals().size() == 2; }));
  server_->Send(ProbeReply{30, true, 1}); // the first call's, late
  server_->Send(ProbeReply{30, true, 2}); // the second call's own
  ASSERT_TRUE(second.get());
  EXPECT_EQ(second_reply.value, 1);
}

// The same, with replies that name their request: the late one names the
// first call's request and is set aside although its number matches.
TEST_F(RpcClientTest, LateReplyNamingAnEarlierRequestIsSetAside) {
  Start([](const Probe&) { return std::vector<Answer>{}; });
  ProbeReply reply;
  Probe request = Request(31, 0);
  EXPECT_FALSE(client_->SendRequestAndGetReply(request, reply, 0.2));

  ProbeReply second_reply;
  SetAsideReplies set_aside;
  std::future<CallStatus> second = std::async(std::launch::async, [&] {
    Probe again = Request(31, 0);
    return client_->Call(again, second_reply, 10.0, &set_aside);
  });
  ASSERT_TRUE(WaitFor([&] { return server_->arrivals().size() == 2; }));
  const auto requests = server_->identities();
  ASSERT_NE(requests[0], requests[1]);
  server_->Send(ProbeReply{31, true, 1}, requests[0]);
  server_->Send(ProbeReply{31, true, 2}, requests[1]);
  ASSERT_EQ(second.get(), CallStatus::kReplied);
  EXPECT_EQ(second_reply.value, 2);
  EXPECT_EQ(set_aside.count, 1u);
  EXPECT_EQ(set_aside.last_number, 31u);
}

// Replies that name a request, written at once on the server's listener
// thread: one naming the previous request comes first and must not be
// taken. The last calls hold their replies back until they have reached the
// client before the write of the request returns: those are judged once the
// request's identity is known.
TEST_F(RpcClientTest, RepliesNamingTheirRequestAreMatchedByIt) {
  int i = 0;
  bool hold_back = false;
  Start(
      [](const Probe& r) {
        return std::vector<Answer>{{0ms, Echo(r, -r.value), Names::kPreviousRequest},
                                   {0ms, Echo(r, r.value), Names::kThisRequest}};
      },
      [&] {
        if (hold_back) {
          // One reply to the first request, two to each after it.
          EXPECT_TRUE(WaitFor([&] { return server_->written() == 2 * i - 1; }));
          EXPECT_TRUE(server_->Delivered());
        }
      });
  const auto call = [&] {
    Probe request = Request(32, i);
    ProbeReply reply;
    SetAsideReplies set_aside;
    ASSERT_EQ(client_->Call(request, reply, 2.0, &set_aside), CallStatus::kReplied) << i;
    ASSERT_EQ(reply.value, i);
    ASSERT_EQ(set_aside.count, i > 1 ? 1u : 0u) << i;
  };
  for (i = 1; i <= 100; ++i) {
    ASSERT_NO_FATAL_FAILURE(call());
  }
  hold_back = true;
  for (; i <= 105; ++i) {
    ASSERT_NO_FATAL_FAILURE(call());
  }
}

// Two clients, as two programs on one robot, share the reply topic: each
// sees the other's replies and takes only its own.
TEST_F(RpcClientTest, TwoClientsOfOneServiceEachGetTheirOwnReplies) {
  Start([](const Probe& r) { return std::vector<Answer>{{0ms, Echo(r, r.value)}}; });
  DefaultNode other_node("rpc_test_other_client", 0, 10, {});
  Client other(other_node.participant, Service());
  ASSERT_TRUE(other.WaitMatched(Clock::now() + 10s));
  // Both clients' readers must know the server's writer before any call.
  ASSERT_TRUE(server_->WaitMatched());
  std::atomic<int> failures{0};
  const auto run = [&](Client& client, std::uint16_t first_number) {
    for (int i = 0; i < 200; ++i) {
      Probe request = Request(static_cast<std::uint16_t>(first_number + i % 3), i);
      ProbeReply reply;
      if (!client.SendRequestAndGetReply(request, reply, 2.0) ||
          reply.procedure_id != request.procedure_id || reply.value != i) {
        ++failures;
      }
    }
  };
  std::thread first([&] { run(*client_, 80); });
  std::thread second([&] { run(other, 90); });
  first.join();
  second.join();
  EXPECT_EQ(failures.load(), 0);
}

// A reply that arrives while no call waits is dropped, and a reply answered
// on the listener thread at once is never missed.
TEST_F(RpcClientTest, UnsolicitedRepliesAreDroppedAndFastRepliesKept) {
  Start([](const Probe& r) { return std::vector<Answer>{{0ms, Echo(r, r.value)}}; });
  ASSERT_TRUE(server_->SendDelivered(ProbeReply{40, true, -7}));
  for (int i = 0; i < 100; ++i) {
    Probe request = Request(40, i);
    ProbeReply reply;
    ASSERT_TRUE(client_->SendRequestAndGetReply(request, reply, 2.0)) << i;
    ASSERT_EQ(reply.value, i);
  }
}

TEST_F(RpcClientTest, SecondReplyDuringOneWaitIsHarmless) {
  Start([](const Probe& r) { return std::vector<Answer>{{0ms, Echo(r, 1)}, {0ms, Echo(r, 2)}}; });
  ProbeReply reply;
  Probe request = Request(50, 0);
  ASSERT_TRUE(client_->SendRequestAndGetReply(request, reply, 2.0));
  EXPECT_EQ(reply.value, 1);
  // The second reply has come and gone before the next call, which sets
  // aside no reply. Acknowledged is not yet taken: a reply may wait for the
  // drain under way on another receive thread after its acknowledgement left.
  ASSERT_TRUE(server_->Delivered());
  ASSERT_TRUE(WaitFor([&] { return client_->RepliesHeard() >= 2; }));
  Probe other = Request(51, 0);
  SetAsideReplies set_aside;
  ASSERT_EQ(client_->Call(other, reply, 2.0, &set_aside), CallStatus::kReplied);
  EXPECT_EQ(reply.procedure_id, 51u);
  EXPECT_EQ(set_aside.count, 0u);
}

TEST_F(RpcClientTest, FailedWriteReturnsAtOnce) {
  Start([](const Probe& r) { return std::vector<Answer>{{0ms, Echo(r, 9)}}; });
  ProbeReply reply;
  Probe broken = Request(60, korvan::testing::kUnwritable);
  const auto start = Clock::now();
  EXPECT_EQ(client_->Call(broken, reply, 2.0), CallStatus::kNotWritten);
  EXPECT_LT(Clock::now() - start, 500ms);
  // A reply of that number now reaches no call.
  ASSERT_TRUE(server_->SendDelivered(ProbeReply{60, true, -1}));
  Probe request = Request(60, 0);
  ASSERT_TRUE(client_->SendRequestAndGetReply(request, reply, 2.0));
  EXPECT_EQ(reply.value, 9);
}

// Tearing the client down while replies pour in must not let the listener
// reach freed members (ASan and TSan watch this).
TEST_F(RpcClientTest, DestroyedWhileRepliesArrive) {
  Start([](const Probe&) { return std::vector<Answer>{}; });
  std::atomic<bool> stop{false};
  std::thread spammer([&] {
    while (!stop) {
      server_->Send(ProbeReply{70, true, 1});
      std::this_thread::sleep_for(100us);
    }
  });
  for (int round = 0; round < 3; ++round) {
    Probe request = Request(70, 0);
    ProbeReply reply;
    EXPECT_TRUE(client_->SendRequestAndGetReply(request, reply, 2.0));
    client_.reset();
    client_ = std::make_unique<Client>(client_node_.participant, Service());
  }
  stop = true;
  spammer.join();
}

} // namespace
