#pragma once

// Why the calling thread's latest failed remote call failed, in words a log
// line or an exception can carry. The status codes stay as they are (one
// fault code for every failure); this only keeps the reason beside them.
//
// Kept per thread: a caller reads the reason of its own call, whatever other
// threads do on the same link meanwhile.

#include <cstdint>
#include <string>

namespace korvan::zelt_impl {

enum class CallFailureKind {
  kNone,      // no call of this thread has failed yet
  kNoReply,   // not written, or no reply of its own within the time-out, on every attempt
  kRefused,   // the controller answered with its success flag down
  kMalformed, // its own reply lacks what the call reads
};

struct CallFailure {
  CallFailureKind kind = CallFailureKind::kNone;
  // e.g. "no reply to procedure 7 (SwitchCtrlMode) after 3 attempts of 2 s"
  std::string reason;
};

// The latest failure noted on this thread: kNone and "" when there is none.
const CallFailure& LastCallFailure();

void NoteCallFailure(CallFailureKind kind, std::string reason);

// "procedure 7 (SwitchCtrlMode)", or "procedure 999" outside the table.
std::string DescribeProcedure(std::uint16_t number);
// "data request 3 (PlanInfo)", or "data request 999" outside the table.
std::string DescribeDataRequest(std::uint16_t number);

// The reason of a call that got no reply of its own after every attempt:
// "request for <what> could not be written" when no attempt was written,
// otherwise "no reply to <what> after N attempt(s) of T s", followed by
// "; N repl(y|ies) of other calls set aside, the last numbered K" when
// `set_aside` replies of other calls arrived meanwhile.
std::string NoReplyReason(const std::string& what, int attempts, int written, double timeout_sec,
                          std::uint32_t set_aside = 0, std::uint32_t last_set_aside = 0);

} // namespace korvan::zelt_impl
