/*
 * Puts the RPC client's log lines outside the class template, so its header needs no spdlog.
 */
#include "middleware/fastdds_rpc_client.h"

#include <spdlog/spdlog.h>

namespace korvan::middleware {

// With kOtherRequest both numbers may be equal, as for early replies, so the reason text tells
// them apart.
void LogSetAsideReply(const std::string& service, SetAsideReason reason, std::uint32_t reply_number,
                      std::uint32_t call_number) {
  spdlog::debug("[korvan::middleware] Set aside a reply of number {} on {}_reply: {} the waiting "
                "call of number {}",
                reply_number, service,
                reason == SetAsideReason::kOtherNumber ? "it does not answer"
                                                       : "it names another request than",
                call_number);
}

// NoteOutcome calls this before it resets the count.
void LogUnservedCalls(const std::string& service, int attempts) {
  spdlog::warn("[korvan::middleware] {} attempts on {} heard no reply while the controller's "
               "states came",
               attempts, service);
}

} // namespace korvan::middleware
