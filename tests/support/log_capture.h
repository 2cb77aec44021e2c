#pragma once

// Collects what the link writes to the process-wide default logger, so tests
// can check lines and their levels. The previous default logger comes back
// when the capture goes away.

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

namespace korvan::testing {

struct LogLine {
  spdlog::level::level_enum level;
  std::string text;
  std::chrono::steady_clock::time_point at; // when it was logged
};

class LogCapture {
public:
  LogCapture() : sink_(std::make_shared<Sink>()), previous_(spdlog::default_logger()) {
    auto logger = std::make_shared<spdlog::logger>("capture", sink_);
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(std::move(logger));
  }
  ~LogCapture() { spdlog::set_default_logger(previous_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> Lines() const { return sink_->Lines(); }

  // How many lines of this level carry exactly this text.
  std::size_t Count(spdlog::level::level_enum level, const std::string& text) const {
    const auto lines = Lines();
    return static_cast<std::size_t>(std::ranges::count_if(
        lines, [&](const LogLine& l) { return l.level == level && l.text == text; }));
  }

  // How many lines contain this text, at any level.
  std::size_t CountContaining(const std::string& part) const {
    const auto lines = Lines();
    return static_cast<std::size_t>(std::ranges::count_if(
        lines, [&](const LogLine& l) { return l.text.find(part) != std::string::npos; }));
  }

  void Clear() { sink_->Clear(); }

private:
  class Sink : public spdlog::sinks::base_sink<std::mutex> {
  public:
    std::vector<LogLine> Lines() {
      std::lock_guard<std::mutex> lock(mutex_);
      return lines_;
    }
    void Clear() {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.clear();
    }

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
      lines_.push_back({msg.level, std::string(msg.payload.begin(), msg.payload.end()),
                        std::chrono::steady_clock::now()});
    }
    void flush_() override {}

  private:
    std::vector<LogLine> lines_;
  };

  std::shared_ptr<Sink> sink_;
  std::shared_ptr<spdlog::logger> previous_;
};

} // namespace korvan::testing
