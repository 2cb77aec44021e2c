#pragma once

// Collects what the link writes to the process-wide default logger, so tests
// can check lines and their levels.
//
// The logging library does not allow its default logger to be replaced while
// another thread logs through it, and a capture is often made or ended while a
// robot's threads run. So the logger is replaced once, before main, while the
// process has no other thread: by one that writes to the old logger's sinks
// as before and to every capture alive. A capture only joins and leaves it.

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

namespace log_capture {

// The lines of one capture.
class Store {
public:
  void Add(LogLine line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::vector<LogLine> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

private:
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
};

// Hands every line to the captures alive; the sink's own lock orders joining
// and leaving with the lines written.
class Sink : public spdlog::sinks::base_sink<std::mutex> {
public:
  // The number of captures alive after the change.
  std::size_t Join(std::shared_ptr<Store> store) {
    std::lock_guard<std::mutex> lock(mutex_);
    stores_.push_back(std::move(store));
    return stores_.size();
  }
  std::size_t Leave(const std::shared_ptr<Store>& store) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase(stores_, store);
    return stores_.size();
  }

protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    for (const auto& store : stores_) {
      store->Add({msg.level, std::string(msg.payload.begin(), msg.payload.end()),
                  std::chrono::steady_clock::now()});
    }
  }
  void flush_() override {}

private:
  std::vector<std::shared_ptr<Store>> stores_;
};

// The default logger with the capture sink beside the old logger's sinks. Those
// keep the old logger's level; the logger passes every level while a capture
// is alive (the level is the one setting the library lets change under
// threads that log).
class Hub {
public:
  Hub() : sink_(std::make_shared<Sink>()) {
    const auto previous = spdlog::default_logger();
    level_ = previous->level();
    auto sinks = previous->sinks();
    for (const auto& sink : sinks) {
      sink->set_level(level_);
    }
    sinks.push_back(sink_);
    logger_ = std::make_shared<spdlog::logger>(previous->name(), sinks.begin(), sinks.end());
    logger_->set_level(level_);
    spdlog::set_default_logger(logger_);
  }

  void Join(std::shared_ptr<Store> store) {
    std::lock_guard<std::mutex> lock(mutex_);
    sink_->Join(std::move(store));
    logger_->set_level(spdlog::level::trace);
  }
  void Leave(const std::shared_ptr<Store>& store) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sink_->Leave(store) == 0) {
      logger_->set_level(level_);
    }
  }

private:
  std::mutex mutex_;
  std::shared_ptr<Sink> sink_;
  std::shared_ptr<spdlog::logger> logger_;
  spdlog::level::level_enum level_;
};

inline Hub& ProcessHub() {
  static Hub hub;
  return hub;
}

// Made during static initialisation, before main starts any thread.
inline Hub& installed = ProcessHub();

} // namespace log_capture

class LogCapture {
public:
  LogCapture() : store_(std::make_shared<log_capture::Store>()) {
    log_capture::ProcessHub().Join(store_);
  }
  ~LogCapture() { log_capture::ProcessHub().Leave(store_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> Lines() const { return store_->Lines(); }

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

  void Clear() { store_->Clear(); }

private:
  std::shared_ptr<log_capture::Store> store_;
};

} // namespace korvan::testing
