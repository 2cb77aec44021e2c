/*
 * Judges whether several controllers answer by counting the participants behind each watched
 * reader, and lets callers block on that verdict through Require; Watch has to come first, as it
 * sets the list and text the others use.
 */
#include "zelt_impl/sole_controller.h"

#include <spdlog/spdlog.h>

namespace korvan::zelt_impl {

void SoleController::Watch(const std::string& serial_number,
                           const std::vector<const middleware::MatchedWriters*>& readers) {
  serial_number_ = serial_number;
  text_ = "[korvan::zelt::Robot] More than one controller answers to serial number [" +
          serial_number +
          "]; no request is sent until only one remains. Please check that no other robot or "
          "simulator on the network uses this serial number";
  readers_.clear();
  for (const auto* reader : readers) {
    if (reader != nullptr) {
      readers_.push_back(reader);
    }
  }
}

bool SoleController::Refresh() {
  std::lock_guard<std::mutex> lock(mutex_);
  bool several = false;
  for (const auto* reader : readers_) {
    // Readers are judged singly, not summed: counts of 1, 1 and 1 pass, while 1, 2 and 1 refuse.
    several = several || reader->Participants() > 1;
  }
  if (several != refused_.load()) {
    if (several) {
      spdlog::error("{}", text_);
    } else {
      spdlog::info("[korvan::zelt::Robot] Only one controller answers to serial number [{}] again",
                   serial_number_);
    }
    refused_.store(several);
  }
  return several;
}

void SoleController::Require() {
  if (Refresh()) {
    throw SecondControllerError(text_);
  }
}

} // namespace korvan::zelt_impl
