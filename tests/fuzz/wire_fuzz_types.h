// The topic types the wire fuzzer decodes, each under the name its fuzz_<name>
// link, corpus and seed folder carry. The seed writer and the fuzzer both walk
// this one list, so a type cannot get seeds without being fuzzed or the reverse.
#pragma once

#include <string_view>

#include "support/wire_samples.h"

namespace wirefuzz {

// Calls visit.template operator()<Adapter>(name) for every fuzzed type; also
// at compile time, where the fuzzer checks the list against the build's links.
template <class Visit>
constexpr void forEachWireType(Visit&& visit) {
  visit.template operator()<std_msgs::msg::BoolPubSubType>("std_msgs_Bool");
  visit.template operator()<zelt_msgs::msg::RealtimeStatesPubSubType>("zelt_msgs_RealtimeStates");
  visit.template operator()<zelt_msgs::msg::RPCRequestPubSubType>("zelt_msgs_RPCRequest");
  visit.template operator()<zelt_msgs::msg::RPCReplyPubSubType>("zelt_msgs_RPCReply");
  visit.template operator()<zelt_msgs::msg::MotionCommandsPubSubType>("zelt_msgs_MotionCommands");
  visit.template operator()<korvan_hivo_msgs::msg::RPCRequestPubSubType>(
      "korvan_hivo_msgs_RPCRequest");
  visit.template operator()<korvan_hivo_msgs::msg::RPCReplyPubSubType>("korvan_hivo_msgs_RPCReply");
  visit.template operator()<korvan_hivo_msgs::msg::EventLogPubSubType>("korvan_hivo_msgs_EventLog");
  visit.template operator()<korvan_hivo_msgs::msg::AllBasicStreamDataPubSubType>(
      "korvan_hivo_msgs_AllBasicStreamData");
}

} // namespace wirefuzz
