// korvanzelt-sim: a simulated robot controller on the DDS domain, steered by
// JSON lines on standard input (see sim/README.md).

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include <fastdds/dds/log/Log.hpp>
#include <fastdds/dds/log/StdoutErrConsumer.hpp>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "sim/control_protocol.h"
#include "sim/json_read.h"

namespace {

void Usage() {
  std::cerr << "usage: korvanzelt-sim [--serial SN] [--rt-hz HZ] [--stream-hz HZ] [--domain ID]"
               " [--interface NAME]...\n";
}

// Standard output carries the control protocol alone: every log line, ours
// and the DDS library's, goes to standard error, before any thread can log.
void LogToStandardError() {
  spdlog::set_default_logger(std::make_shared<spdlog::logger>(
      "", std::make_shared<spdlog::sinks::stderr_color_sink_mt>()));
  namespace dds = eprosima::fastdds::dds;
  auto consumer = std::make_unique<dds::StdoutErrConsumer>();
  consumer->stderr_threshold(dds::Log::Kind::Info);
  dds::Log::ClearConsumers();
  dds::Log::RegisterConsumer(std::move(consumer));
}

} // namespace

int main(int argc, char** argv) {
  using korvan::sim::DumpLine;
  korvan::sim::SimOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) {
      Usage();
      return 2;
    }
    const std::string value = argv[++i];
    if (arg == "--serial") {
      options.serial_number = value;
    } else if (arg == "--rt-hz") {
      options.realtime_states_hz = std::atof(value.c_str());
    } else if (arg == "--stream-hz") {
      options.state_stream_hz = std::atof(value.c_str());
    } else if (arg == "--domain") {
      options.domain_id = static_cast<std::uint32_t>(std::atoi(value.c_str()));
    } else if (arg == "--interface") {
      options.network_interface_whitelist.push_back(value);
    } else {
      Usage();
      return 2;
    }
  }

  LogToStandardError();
  // Only the standard streams are used; unsynchronised they read in blocks.
  std::ios::sync_with_stdio(false);
  try {
    korvan::sim::SimController sim(options);
    korvan::sim::ControlSession session(sim);
    std::cout << DumpLine({{"ready", true}, {"serial_number", options.serial_number}}) << std::endl;
    session.Serve(std::cin, std::cout);
  } catch (const std::exception& e) {
    std::cout << DumpLine({{"ready", false}, {"error", e.what()}}) << std::endl;
    return 1;
  }
  return 0;
}
