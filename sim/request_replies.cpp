// How the controller answers the requests of both services: each request is
// recorded, answered by its handler or its script, and the reply sent, dropped
// or held back as the script's fault says.

#include <algorithm>

#include "sim/sim_controller_impl.h"

namespace korvan::sim {

namespace dds = eprosima::fastdds::dds;
using Clock = std::chrono::steady_clock;

namespace {

// A volatile reply written before the client's reader is matched reaches no
// one; wait for it once, up to the client's own reply time-out.
void WaitMatched(dds::DataWriter* writer) {
  // The wait ends on a match, on a failed status read or after two seconds, and the caller writes
  // the reply in all three cases.
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  dds::PublicationMatchedStatus status;
  while (writer->get_publication_matched_status(status) == dds::RETCODE_OK &&
         status.current_count == 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Drops the last element; an empty container stays empty, where pop_back would be undefined.
template <typename T>
void Shorten(std::vector<T>& v) {
  if (!v.empty()) {
    v.pop_back();
  }
}

// Puts scripted contents in place of what the handler would answer.
template <typename Reply>
void ApplyScriptedReply(const ScriptedReply& scripted, Reply& reply) {
  // The reply's number is not touched, so a scripted reply still echoes the request. The requires
  // tests ask at compile time whether this reply type has the field, which lets one template serve
  // both services.
  reply.success = scripted.success;
  if constexpr (requires { reply.int_container; }) {
    reply.int_container = scripted.ints;
  }
  reply.float_container = scripted.floats;
  reply.string_container = scripted.strings;
  if constexpr (requires { reply.tool_params; }) {
    reply.raw_bytes_container = scripted.bytes;
    // Without a scripted tool the tool parameters stay as the reply came in.
    if (scripted.tool) {
      const ToolRecord& t = scripted.tool->record;
      reply.tool_params.name = scripted.tool->name;
      reply.tool_params.mass = t.mass;
      reply.tool_params.CoM = t.CoM;
      reply.tool_params.inertia = t.inertia;
      reply.tool_params.tcp_location = t.tcp_location;
    }
  }
}

// What a fault leaves to do with the reply.
enum class Disposal { kSend, kDrop, kDelay };

// Changes the reply in place where the fault concerns its contents and returns what to do with it.
// A dropped or delayed reply keeps its contents unchanged.
template <typename Reply>
Disposal ApplyFault(Fault fault, Reply& reply) {
  switch (fault) {
  case Fault::kNoReply:
    return Disposal::kDrop;
  case Fault::kDelay:
    return Disposal::kDelay;
  case Fault::kFail:
    reply.success = false;
    break;
  case Fault::kWrongProcedure:
    if constexpr (requires { reply.procedure_id; }) {
      reply.procedure_id += 1u;
    } else {
      // The cast keeps the sum in 16 bits, so 65535 turns into 0; any other number goes up by one.
      reply.request_id = static_cast<std::uint16_t>(reply.request_id + 1u);
    }
    break;
  case Fault::kShortContainers:
    if constexpr (requires { reply.int_container; }) {
      Shorten(reply.int_container);
      Shorten(reply.raw_bytes_container);
    }
    Shorten(reply.float_container);
    Shorten(reply.string_container);
    break;
  case Fault::kNone:
    break;
  }
  return Disposal::kSend;
}

// Sends and drops the queued replies that are due.
template <typename Queue, typename Send>
void SendDue(Queue& queue, Clock::time_point now, Send send) {
  // The iterator moves on only when an entry stays, since erase already returns the next one.
  // Entries not yet due keep their order.
  for (auto it = queue.begin(); it != queue.end();) {
    if (it->due <= now) {
      send(it->reply);
      it = queue.erase(it);
    } else {
      ++it;
    }
  }
}

} // namespace

// Hands out the front script for this service and number and uses up one of its turns. A count of
// 2 serves two requests: it drops to 1, then to 0, and the script is removed. A count of 0 or less
// is never used up, so that script stays in front for good.
std::optional<Script> SimController::Impl::TakeScript(Service service, std::uint16_t number) {
  std::lock_guard<std::mutex> lock(record_mutex_);
  const auto it = scripts_.find({service, number});
  if (it == scripts_.end() || it->second.empty()) {
    return std::nullopt;
  }
  Script& front = it->second.front();
  // Copied before the count is lowered, because pop_front below destroys the entry that front
  // refers to.
  Script script = front;
  if (front.count > 0 && --front.count == 0) {
    it->second.pop_front();
    if (it->second.empty()) {
      scripts_.erase(it);
    }
  }
  return script;
}

void SimController::Impl::Record(ReceivedRequest request) {
  std::lock_guard<std::mutex> lock(record_mutex_);
  requests_.push_back(std::move(request));
}

// Records the request before answering it, so whoever holds the reply can rely on finding the
// request listed. Requests that are refused or get no reply are listed too.
void SimController::Impl::OnOperationsRequest() {
  const auto& request = operations_request_;
  ReceivedRequest received;
  received.received_at = Clock::now();
  received.service = Service::kOperations;
  received.number = request.procedure_id;
  received.joint_groups.assign(request.joint_groups.begin(), request.joint_groups.end());
  for (const auto& s : request.long_string_args) {
    received.long_string_args.emplace_back(s.c_str());
  }
  received.int_args = request.int_args;
  received.float_args = request.float_args;
  received.string_args = request.string_args;
  received.raw_bytes = request.raw_bytes_arg;
  const auto& tool = request.tool_params;
  received.tool_name = tool.name;
  // One flat list in fixed order: the mass at index 0, the centre of mass from index 1, then the
  // inertia and the tool centre point. Readers depend on this order.
  auto& values = received.tool_values;
  values.push_back(tool.mass);
  values.insert(values.end(), tool.CoM.begin(), tool.CoM.end());
  values.insert(values.end(), tool.inertia.begin(), tool.inertia.end());
  values.insert(values.end(), tool.tcp_location.begin(), tool.tcp_location.end());
  Record(std::move(received));

  zelt_msgs::msg::RPCReply reply;
  reply.procedure_id = request.procedure_id;
  Answer(Service::kOperations, request.procedure_id, request, reply, operations_,
         delayed_operations_);
}

// Only the arrival time, service and number are recorded for a data request; the argument fields
// keep their defaults.
void SimController::Impl::OnDataRequest() {
  const std::uint16_t number = data_request_.request_id;
  ReceivedRequest received;
  received.received_at = Clock::now();
  received.service = Service::kData;
  received.number = number;
  Record(std::move(received));

  korvan_hivo_msgs::msg::RPCReply reply;
  reply.request_id = number;
  Answer(Service::kData, number, data_request_, reply, data_, delayed_data_);
}

// Turns one request into one or more replies. The script, if there is one, decides their number
// and contents; the handler supplies the contents for steps that have no scripted reply.
template <typename Request, typename Reply, typename Key, typename Queue>
void SimController::Impl::Answer(Service service, std::uint16_t number, const Request& request,
                                 Reply& reply, const Dispatcher<Request, Reply, Key>& dispatcher,
                                 Queue& delayed) {
  // Set before dispatch because an acknowledgement handler does nothing and depends on it.
  reply.success = true;
  const auto script = TakeScript(service, number);
  std::vector<ReplyStep> steps{ReplyStep{}};
  if (script) {
    // The script's own fault, delay and reply form the first step, and more_replies follow in
    // order: two more replies make three steps for one request.
    steps.front() = {script->fault, script->delay, script->reply};
    steps.insert(steps.end(), script->more_replies.begin(), script->more_replies.end());
  }
  // The controller handles the request once, unless every reply is scripted.
  Reply handled = reply;
  // However many steps use the handler's answer, it runs once, so a repeated reply does not repeat
  // its effect on the model. The lock ends with this block, which keeps the wait for a matched
  // reader in Send from holding up the model.
  if (std::ranges::any_of(steps, [](const ReplyStep& step) { return !step.reply; })) {
    std::lock_guard<std::mutex> lock(model_mutex_);
    if (!dispatcher.Dispatch(number, request, handled, model_)) {
      handled.success = false;
    }
  }
  for (const ReplyStep& step : steps) {
    // Each step works on its own copy, so a fault in one does not spoil the next. A scripted step
    // starts from the untouched reply, without anything the handler filled in.
    Reply out = step.reply ? reply : handled;
    if (step.reply) {
      ApplyScriptedReply(*step.reply, out);
    }
    switch (ApplyFault(step.fault, out)) {
    case Disposal::kDrop:
      break;
    case Disposal::kDelay: {
      std::lock_guard<std::mutex> lock(reply_mutex_);
      // The delay counts from this moment, not from the arrival of the request. Waking the sender
      // makes it work out the earliest due time anew.
      delayed.push_back({Clock::now() + step.delay, std::move(out)});
      delayed_cv_.notify_all();
      break;
    }
    case Disposal::kSend:
      Send(out);
      break;
    }
  }
}

void SimController::Impl::Send(zelt_msgs::msg::RPCReply& reply) {
  WaitMatched(operations_reply_->writer);
  operations_reply_->writer->write(&reply);
}

void SimController::Impl::Send(korvan_hivo_msgs::msg::RPCReply& reply) {
  WaitMatched(data_reply_->writer);
  data_reply_->writer->write(&reply);
}

// Loop that sends held-back replies until stopping_ is set; replies still queued when it ends are
// not sent. It holds reply_mutex_ except while waiting.
void SimController::Impl::RunDelayedReplies() {
  std::unique_lock<std::mutex> lock(reply_mutex_);
  while (!stopping_) {
    auto due = Clock::time_point::max();
    for (const auto& p : delayed_operations_) {
      due = std::min(due, p.due);
    }
    for (const auto& p : delayed_data_) {
      due = std::min(due, p.due);
    }
    if (due == Clock::time_point::max()) {
      // With both queues empty there is no time to wait for, so only a notification wakes the
      // loop.
      delayed_cv_.wait(lock);
      continue;
    }
    // A wake-up before the due time starts the search over. While waiting for a reply due in 500
    // ms, a new one due in 100 ms must shorten the wait.
    if (delayed_cv_.wait_until(lock, due) == std::cv_status::no_timeout && Clock::now() < due) {
      continue; // new work or a stop; look again
    }
    const auto now = Clock::now();
    SendDue(delayed_operations_, now, [this](auto& reply) { Send(reply); });
    SendDue(delayed_data_, now, [this](auto& reply) { Send(reply); });
  }
}

} // namespace korvan::sim
