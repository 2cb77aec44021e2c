/*
 * Turns a copy of the caller's QoS into one of two endpoint profiles and returns it. The policies
 * that writer and reader have in common are set by one template per profile, so a change there
 * reaches both ends alike. The writer functions then add the publish mode, which readers don't
 * have.
 */
#include "middleware/qos_profiles.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace korvan::middleware {

namespace dds = eprosima::fastdds::dds;

namespace {

// The policies both endpoint kinds share; the rest keeps the parent's defaults.
template <typename Qos>
void ApplyRealtimeSocket(Qos& qos) {
  qos.durability().kind = dds::VOLATILE_DURABILITY_QOS;
  qos.reliability().kind = dds::BEST_EFFORT_RELIABILITY_QOS;
  qos.reliability().max_blocking_time = dds::Duration_t(0, 50000);
  qos.history().kind = dds::KEEP_LAST_HISTORY_QOS;
  qos.history().depth = 1;
  qos.resource_limits().max_samples = 10;
  // DDS requires the history depth to stay within this limit, so raising one means raising the
  // other.
  qos.resource_limits().max_samples_per_instance = 1;
  qos.resource_limits().allocated_samples = 1;
  qos.resource_limits().extra_samples = 1;
  // Payload buffers are allocated ahead and grow when a larger sample arrives.
  qos.endpoint().history_memory_policy =
      eprosima::fastdds::rtps::PREALLOCATED_WITH_REALLOC_MEMORY_MODE;
  qos.data_sharing().off();
}

template <typename Qos>
void ApplyDefault(Qos& qos, int depth) {
  const std::int32_t d = depth > 0 ? depth : 1;
  // max_samples is ten times the depth and must stay a valid 32-bit count.
  if (d > std::numeric_limits<std::int32_t>::max() / 10) {
    // The largest depth accepted is 214748364, which gives a max_samples of 2147483640; one more
    // would overflow the multiplication below.
    throw std::out_of_range("Input param <depth> is too large");
  }
  qos.durability().kind = dds::VOLATILE_DURABILITY_QOS;
  qos.reliability().kind = dds::RELIABLE_RELIABILITY_QOS;
  qos.history().kind = dds::KEEP_LAST_HISTORY_QOS;
  qos.history().depth = d;
  qos.resource_limits().max_samples = 10 * d;
  qos.resource_limits().max_samples_per_instance = d;
  qos.resource_limits().allocated_samples = d;
  qos.resource_limits().extra_samples = 1;
  qos.endpoint().history_memory_policy =
      eprosima::fastdds::rtps::PREALLOCATED_WITH_REALLOC_MEMORY_MODE;
  qos.data_sharing().off();
}

} // namespace

dds::DataWriterQos RealtimeSocketWriterQos(dds::DataWriterQos qos, bool synchronous) {
  ApplyRealtimeSocket(qos);
  // Synchronous mode sends from the thread that calls write; asynchronous mode leaves sending to a
  // library thread.
  qos.publish_mode().kind =
      synchronous ? dds::SYNCHRONOUS_PUBLISH_MODE : dds::ASYNCHRONOUS_PUBLISH_MODE;
  return qos;
}

dds::DataWriterQos DefaultWriterQos(dds::DataWriterQos qos, int depth) {
  ApplyDefault(qos, depth);
  qos.publish_mode().kind = dds::ASYNCHRONOUS_PUBLISH_MODE;
  return qos;
}

dds::DataReaderQos RealtimeSocketReaderQos(dds::DataReaderQos qos) {
  ApplyRealtimeSocket(qos);
  return qos;
}

dds::DataReaderQos DefaultReaderQos(dds::DataReaderQos qos, int depth) {
  // Throws std::out_of_range for the same depths as the writer's profile.
  ApplyDefault(qos, depth);
  return qos;
}

} // namespace korvan::middleware
