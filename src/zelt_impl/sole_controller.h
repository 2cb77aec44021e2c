#pragma once

// Refuses the link while more than one controller answers its serial number:
// every request and motion command would reach them all, and their states
// would take turns in the snapshots.
//
// Judged per endpoint the controller serves (its real-time states and the
// replies of each service) by the participants that own the writers matched
// there: a controller may serve them from different participants, but never
// one of them from two. A controller that restarts counts twice only until its
// old participant is gone (a clean leave at once, otherwise when its lease
// runs out); then the link works again.
//
// Thread-safe: Refresh and Require from any thread, Refused lock-free for the
// real-time path. Watch is called once, before any use.

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "middleware/matched_participants.h"

namespace korvan::zelt_impl {

// What every refused call throws. A type of its own so that a service which
// words link failures its own way still passes this one on unchanged.
class SecondControllerError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class SoleController {
public:
  // The readers' matched writers, which must each come from one participant;
  // nulls (endpoints a lite link lacks) are skipped. They must outlive every
  // later call.
  void Watch(const std::string& serial_number,
             const std::vector<const middleware::MatchedWriters*>& readers);

  // Looks at the readers again; true while more than one controller answers.
  // Logs the error once when a second controller appears, and a line when
  // only one remains.
  bool Refresh();
  // Refresh, then SecondControllerError with Text() while refused.
  void Require();
  // The verdict of the latest Refresh.
  bool Refused() const { return refused_.load(); }

  // "[korvan::zelt::Robot] More than one controller answers to serial number
  // [<serial>]; ..."
  const std::string& Text() const { return text_; }

private:
  std::string serial_number_;
  std::string text_;
  std::vector<const middleware::MatchedWriters*> readers_;
  // Serialises the look and its log lines.
  std::mutex mutex_;
  std::atomic<bool> refused_{false};
};

} // namespace korvan::zelt_impl
