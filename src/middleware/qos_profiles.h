#pragma once

// Endpoint QoS of the link's two profiles, each starting from the defaults of
// the publisher or subscriber that creates the endpoint:
// - real-time socket: volatile, best effort (50 us blocking), keep last 1;
// - default of depth d: volatile, reliable, keep last d (d = 1 when depth <= 0).
// Writers and readers of one profile match; the writer adds the publish mode.

#include <fastdds/dds/publisher/qos/DataWriterQos.hpp>
#include <fastdds/dds/subscriber/qos/DataReaderQos.hpp>

namespace korvan::middleware {

eprosima::fastdds::dds::DataWriterQos
RealtimeSocketWriterQos(eprosima::fastdds::dds::DataWriterQos qos, bool synchronous);
eprosima::fastdds::dds::DataWriterQos DefaultWriterQos(eprosima::fastdds::dds::DataWriterQos qos,
                                                       int depth);

eprosima::fastdds::dds::DataReaderQos
RealtimeSocketReaderQos(eprosima::fastdds::dds::DataReaderQos qos);
eprosima::fastdds::dds::DataReaderQos DefaultReaderQos(eprosima::fastdds::dds::DataReaderQos qos,
                                                       int depth);

} // namespace korvan::middleware
