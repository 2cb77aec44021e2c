#pragma once

// Fast DDS hands a sample to a reader in the same process by running the
// reader's side on the writer's thread. A controller never shares the
// client's process, so benchmarks that run the simulated controller in
// process switch that off, before their first participant, and go over UDP
// as a real link does.

#include <fastdds/LibrarySettings.hpp>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>

namespace bench {

// False when a participant already exists and the setting no longer applies.
inline bool DeliverOverUdp() {
  eprosima::fastdds::LibrarySettings settings;
  settings.intraprocess_delivery = eprosima::fastdds::INTRAPROCESS_OFF;
  return eprosima::fastdds::dds::DomainParticipantFactory::get_instance()->set_library_settings(
             settings) == eprosima::fastdds::dds::RETCODE_OK;
}

} // namespace bench
