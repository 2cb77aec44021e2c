/*
 * Keeps the reason of each thread's latest failed call and builds the wording of such reasons.
 * Callers compose a text with the describing functions, store it with NoteCallFailure and read it
 * back on the same thread.
 */
#include "zelt_impl/call_failure.h"

#include <string_view>
#include <utility>

#include <spdlog/fmt/fmt.h>

#include "protocol/procedures.h"

namespace korvan::zelt_impl {
namespace {

// Nothing here resets this after a successful call, so the content is meaningful only right after
// a failure.
thread_local CallFailure last_failure;

std::string Describe(std::string_view kind, std::uint16_t number, std::string_view name) {
  return name.empty() ? fmt::format("{} {}", kind, number)
                      : fmt::format("{} {} ({})", kind, number, name);
}

} // namespace

// The reference is to the thread's own record, which its next noted failure overwrites; copy the
// reason to keep it.
const CallFailure& LastCallFailure() { return last_failure; }

void NoteCallFailure(CallFailureKind kind, std::string reason) {
  last_failure.kind = kind;
  last_failure.reason = std::move(reason);
}

std::string DescribeProcedure(std::uint16_t number) {
  return Describe("procedure", number, ProcedureName(static_cast<protocol::Procedure>(number)));
}

std::string DescribeDataRequest(std::uint16_t number) {
  return Describe("data request", number,
                  ProcedureName(static_cast<protocol::DataProcedure>(number)));
}

std::string NoReplyReason(const std::string& what, int attempts, int written, double timeout_sec,
                          std::uint32_t set_aside, std::uint32_t last_set_aside) {
  if (written == 0) {
    return fmt::format("request for {} could not be written", what);
  }
  // With 3 attempts and a time-out of 2.0 the text ends "after 3 attempts of 2 s", because {:g}
  // drops trailing zeros.
  std::string reason = fmt::format("no reply to {} after {} attempt{} of {:g} s", what, attempts,
                                   attempts == 1 ? "" : "s", timeout_sec);
  if (set_aside > 0) {
    reason += fmt::format("; {} repl{} of other calls set aside, the last numbered {}", set_aside,
                          set_aside == 1 ? "y" : "ies", last_set_aside);
  }
  return reason;
}

} // namespace korvan::zelt_impl
