// Filled sample values of every wire type, and the encode/decode helpers the
// wire tests share. Every sequence and string holds something, so that a
// dropped or misplaced member shows up in a round trip.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fastcdr/Cdr.h>
#include <fastcdr/FastBuffer.h>
#include <fastdds/dds/core/policy/QosPolicies.hpp>
#include <fastdds/rtps/common/SerializedPayload.hpp>

#include "builtin_interfaces/msg/TimeCdrAux.hpp"
#include "builtin_interfaces/msg/TimePubSubTypes.hpp"
#include "korvan_hivo_msgs/msg/AllBasicStreamDataCdrAux.hpp"
#include "korvan_hivo_msgs/msg/AllBasicStreamDataPubSubTypes.hpp"
#include "korvan_hivo_msgs/msg/BasicCartesianDataCdrAux.hpp"
#include "korvan_hivo_msgs/msg/BasicCartesianDataPubSubTypes.hpp"
#include "korvan_hivo_msgs/msg/BasicJointDataCdrAux.hpp"
#include "korvan_hivo_msgs/msg/BasicJointDataPubSubTypes.hpp"
#include "korvan_hivo_msgs/msg/EventLogCdrAux.hpp"
#include "korvan_hivo_msgs/msg/EventLogPubSubTypes.hpp"
#include "korvan_hivo_msgs/msg/RPCReplyCdrAux.hpp"
#include "korvan_hivo_msgs/msg/RPCReplyPubSubTypes.hpp"
#include "korvan_hivo_msgs/msg/RPCRequestCdrAux.hpp"
#include "korvan_hivo_msgs/msg/RPCRequestPubSubTypes.hpp"
#include "korvan_hivo_msgs/msg/SystemStatusCdrAux.hpp"
#include "korvan_hivo_msgs/msg/SystemStatusPubSubTypes.hpp"
#include "std_msgs/msg/BoolCdrAux.hpp"
#include "std_msgs/msg/BoolPubSubTypes.hpp"
#include "zelt_msgs/msg/MotionCommandsCdrAux.hpp"
#include "zelt_msgs/msg/MotionCommandsPubSubTypes.hpp"
#include "zelt_msgs/msg/RPCReplyCdrAux.hpp"
#include "zelt_msgs/msg/RPCReplyPubSubTypes.hpp"
#include "zelt_msgs/msg/RPCRequestCdrAux.hpp"
#include "zelt_msgs/msg/RPCRequestPubSubTypes.hpp"
#include "zelt_msgs/msg/RealtimeStatesCdrAux.hpp"
#include "zelt_msgs/msg/RealtimeStatesPubSubTypes.hpp"
#include "zelt_msgs/msg/ToolParamsCdrAux.hpp"
#include "zelt_msgs/msg/ToolParamsPubSubTypes.hpp"

namespace wiretest {

using Bytes = std::vector<uint8_t>;
using eprosima::fastdds::dds::DataRepresentationId_t;
using eprosima::fastdds::dds::XCDR2_DATA_REPRESENTATION;
using eprosima::fastdds::dds::XCDR_DATA_REPRESENTATION;
// The two encodings every payload is checked in.
constexpr auto kX1 = XCDR_DATA_REPRESENTATION;
constexpr auto kX2 = XCDR2_DATA_REPRESENTATION;

// Encodes through the adapter into a zero-filled payload; returns the bytes written.
template <class Adapter>
Bytes encode(const typename Adapter::type& value, DataRepresentationId_t rep, bool* ok = nullptr) {
  // The adapter, payload and bytes are local to the call, so the result never refers to library
  // memory. A failed serialize gives an empty vector; pass `ok` where a test has to tell that
  // failure apart without looking at the size.
  Adapter adapter;
  // A fixed capacity in bytes, not a size worked out from the value. A sample that grows past it
  // no longer fits, so raise this together with the buffer in encodeBigEndian.
  eprosima::fastdds::rtps::SerializedPayload_t payload(2'100'000);
  // Alignment gaps that the encoder skips would otherwise keep whatever the memory held, and
  // comparing whole payloads byte by byte would be unreliable.
  std::memset(payload.data, 0, payload.max_size);
  const bool written = adapter.serialize(&value, payload, rep);
  if (ok != nullptr) {
    *ok = written;
  }
  return written ? Bytes(payload.data, payload.data + payload.length) : Bytes{};
}

// Reads a payload, encapsulation header included, into `value`. The buffer is exactly as long as
// the input, so a shortened payload ends where its bytes end. Look at the result before using
// `value`.
template <class Adapter>
bool decode(const Bytes& bytes, typename Adapter::type& value) {
  Adapter adapter;
  eprosima::fastdds::rtps::SerializedPayload_t payload(static_cast<uint32_t>(bytes.size()));
  // An empty vector may have a null data(), which memcpy must not be given even for zero bytes.
  if (!bytes.empty()) {
    std::memcpy(payload.data, bytes.data(), bytes.size());
  }
  // The constructor argument only reserves capacity. The length starts at zero, so without this
  // line the adapter would be handed an empty payload.
  payload.length = static_cast<uint32_t>(bytes.size());
  return adapter.deserialize(payload, &value);
}

// Encodes big-endian with the type's own hooks, as a big-endian peer would send it.
template <class T>
Bytes encodeBigEndian(const T& value, eprosima::fastcdr::CdrVersion version) {
  // Zero-filled for the same reason as in encode: padding has to be predictable.
  std::vector<char> buffer(2'100'000, 0);
  eprosima::fastcdr::FastBuffer fb(buffer.data(), buffer.size());
  eprosima::fastcdr::Cdr cdr(fb, eprosima::fastcdr::Cdr::BIG_ENDIANNESS, version);
  // Must come before serialize_encapsulation, which writes the chosen algorithm into the header.
  // The plain form matches the version: PLAIN_CDR2 for XCDRv2, PLAIN_CDR otherwise.
  cdr.set_encoding_flag(version == eprosima::fastcdr::CdrVersion::XCDRv2
                            ? eprosima::fastcdr::EncodingAlgorithmFlag::PLAIN_CDR2
                            : eprosima::fastcdr::EncodingAlgorithmFlag::PLAIN_CDR);
  cdr.serialize_encapsulation();
  cdr << value;
  // The length counts from the start of the buffer, so the result keeps the encapsulation header
  // and can go straight to decode.
  return Bytes(buffer.begin(),
               buffer.begin() + static_cast<long>(cdr.get_serialized_data_length()));
}

// Little-endian body builder for golden layouts.
class Body {
public:
  // The writers return the body itself so that calls chain. None of them pads: call alignTo before
  // a value whose alignment the layout requires.
  Body& u8(uint8_t v) { return raw(&v, 1); }
  Body& u16(uint16_t v) { return raw(&v, 2); }
  Body& u32(uint32_t v) { return raw(&v, 4); }
  Body& u64(uint64_t v) { return raw(&v, 8); }
  Body& f32(float v) { return raw(&v, 4); }
  Body& zeros(std::size_t n) {
    bytes_.insert(bytes_.end(), n, 0);
    return *this;
  }
  // "ab" becomes 3 0 0 0 'a' 'b' 0, seven bytes, so a 4-byte value after it needs alignTo(4). An
  // empty string still takes five bytes: a length of 1 and the NUL.
  Body& str(const std::string& s) { // length with the NUL, characters, NUL
    u32(static_cast<uint32_t>(s.size() + 1));
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    return u8(0);
  }
  // Pads up to the next multiple of `a`, which must not be zero. At 7 bytes alignTo(4) adds 1; at
  // 8 the outer remainder turns 4 into 0, so nothing is added.
  Body& alignTo(std::size_t a) { return zeros((a - bytes_.size() % a) % a); }
  std::size_t size() const { return bytes_.size(); }
  // Whole payload: little-endian encapsulation header of the version, then the body.
  Bytes payload(DataRepresentationId_t rep) const {
    // Any representation other than XCDR gets the second version's identifier. The last two header
    // bytes, the options, stay zero.
    Bytes out{0x00, static_cast<uint8_t>(rep == XCDR_DATA_REPRESENTATION ? 0x01 : 0x07), 0x00,
              0x00};
    out.insert(out.end(), bytes_.begin(), bytes_.end());
    return out;
  }

private:
  // Copies the value as it lies in memory, so the bytes are little-endian only on a little-endian
  // host.
  Body& raw(const void* p, std::size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
    return *this;
  }
  // Holds the body without its header, so size and alignTo count from the first byte after the
  // encapsulation.
  Bytes bytes_;
};

// Steps of one half from `start`: ramp(3, -1) is -1, -0.5, 0. Neighbouring elements differ, so a
// shifted or repeated element changes the result; n = 0 gives an empty vector.
inline std::vector<float> ramp(std::size_t n, float start) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    v[i] = start + static_cast<float>(i) * 0.5f;
  }
  return v;
}

// Declared but not defined, so asking for a type that has no specialization fails to compile
// instead of giving an empty sample.
template <class T>
struct Sample;

template <>
struct Sample<std_msgs::msg::Bool> {
  static std_msgs::msg::Bool make() { return {true}; }
};
template <>
struct Sample<builtin_interfaces::msg::Time> {
  static builtin_interfaces::msg::Time make() { return {-12, 500u}; }
};
template <>
struct Sample<zelt_msgs::msg::SystemStatus> {
  // Each byte of the 64-bit value is different, so a wrong byte order cannot go unseen.
  static zelt_msgs::msg::SystemStatus make() { return {true, 0x0102030405060708ull, 7}; }
};
template <>
struct Sample<zelt_msgs::msg::GripperStates> {
  static zelt_msgs::msg::GripperStates make() { return {0.08f, 40.5f, true}; }
};
template <>
struct Sample<zelt_msgs::msg::RealtimeStates> {
  static zelt_msgs::msg::RealtimeStates make() {
    return {Sample<zelt_msgs::msg::SystemStatus>::make(),
            Sample<zelt_msgs::msg::GripperStates>::make()};
  }
};
template <>
struct Sample<zelt_msgs::msg::JointCommands> {
  static zelt_msgs::msg::JointCommands make() {
    // Sequences of equal length start at different values, so exchanging two of them shows. The
    // fourth member is left empty, putting an empty value between filled ones.
    return {ramp(7, 1), ramp(7, 2), ramp(7, 3), {}, ramp(2, 5), ramp(7, 6), true, false};
  }
};
template <>
struct Sample<zelt_msgs::msg::CartesianCommands> {
  static zelt_msgs::msg::CartesianCommands make() {
    zelt_msgs::msg::CartesianCommands c;
    c.pose_d = {0.5f, 0.1f, 0.4f, 1, 0, 0, 0};
    c.wrench_d = {1, 2, 3, 4, 5, 6};
    c.twist_d = {0.1f, 0, 0, 0, 0, 0.2f};
    c.acc_d = {0, 1, 0, 1, 0, 1};
    c.max_linear_vel = 0.5f;
    c.max_angular_vel = 1.0f;
    c.max_linear_acc = 2.0f;
    c.max_angular_acc = 3.0f;
    return c;
  }
};
template <>
struct Sample<zelt_msgs::msg::MotionCommands> {
  static zelt_msgs::msg::MotionCommands make() {
    zelt_msgs::msg::MotionCommands m;
    // Larger than 32 bits can hold, so a truncated counter would not survive the round trip.
    m.sequence_num = 123456789012ull;
    m.joint_groups = {3, 4};
    // The second entry is default-made beside a filled one. Both command lists keep two entries,
    // as many as there are joint groups.
    m.joint_commands = {Sample<zelt_msgs::msg::JointCommands>::make(), {}};
    m.cartesian_commands = {Sample<zelt_msgs::msg::CartesianCommands>::make(), {}};
    return m;
  }
};
template <>
struct Sample<zelt_msgs::msg::ToolParams> {
  static zelt_msgs::msg::ToolParams make() {
    zelt_msgs::msg::ToolParams t;
    // Fourteen characters and the NUL after a 4-byte length make 19 bytes, so a 4-byte value that
    // follows needs one byte of padding.
    t.name = "Flange-Gripper";
    t.mass = 1.25f;
    t.CoM = {0, 0.01f, 0.05f};
    t.inertia = {1, 2, 3, 4, 5, 6};
    t.tcp_location = {0, 0, 0.12f, 1, 0, 0, 0};
    return t;
  }
};
template <>
struct Sample<zelt_msgs::msg::RPCRequest> {
  static zelt_msgs::msg::RPCRequest make() {
    zelt_msgs::msg::RPCRequest r;
    r.procedure_id = 301;
    r.joint_groups = {2};
    r.int_args = {-1, 7, 65536};
    r.float_args = ramp(3, -1);
    r.string_args = {"plan-A", "", "node/path"};
    // The long text is 301 bytes with its NUL, so its length no longer fits in one byte.
    r.long_string_args = {"first long text", std::string(300, 'x')};
    r.raw_bytes_arg = {0, 1, 2, 0xFF, 0x10};
    r.tool_params = Sample<zelt_msgs::msg::ToolParams>::make();
    return r;
  }
};
template <>
struct Sample<zelt_msgs::msg::RPCReply> {
  static zelt_msgs::msg::RPCReply make() {
    zelt_msgs::msg::RPCReply r;
    r.procedure_id = 301;
    r.success = true;
    r.int_container = {4, 5};
    r.float_container = ramp(4, 0.25f);
    // With their NULs these take 2, 3 and 4 bytes, so the padding before a following 4-byte value
    // is 2, 1 and 0.
    r.string_container = {"a", "bb", "ccc"};
    r.raw_bytes_container = {9, 8, 7};
    r.tool_params = Sample<zelt_msgs::msg::ToolParams>::make();
    return r;
  }
};
template <>
struct Sample<korvan_hivo_msgs::msg::RPCRequest> {
  static korvan_hivo_msgs::msg::RPCRequest make() { return {8}; }
};
template <>
struct Sample<korvan_hivo_msgs::msg::RPCReply> {
  static korvan_hivo_msgs::msg::RPCReply make() {
    return {8, true, {"pt", "node", "", "plan"}, ramp(3, 0.5f)};
  }
};
template <>
struct Sample<korvan_hivo_msgs::msg::EventLog> {
  static korvan_hivo_msgs::msg::EventLog make() {
    return {3, 10042, "Joint 3 over torque", "Robot stopped", "Collision", "Clear the fault"};
  }
};
template <>
struct Sample<korvan_hivo_msgs::msg::SystemStatus> {
  static korvan_hivo_msgs::msg::SystemStatus make() {
    korvan_hivo_msgs::msg::SystemStatus s;
    s.system_state = 4;
    s.safety_state = -2;
    // A few flags at scattered indices, so a shifted array does not compare equal.
    s.safety_inputs[1] = true;
    s.safety_inputs[7] = true;
    s.digital_inputs[0] = true;
    s.digital_inputs[23] = true;
    return s;
  }
};
template <>
struct Sample<korvan_hivo_msgs::msg::BasicJointData> {
  static korvan_hivo_msgs::msg::BasicJointData make() {
    // The twelve sequences start at 0 to 11 in order, so the first element tells which one was
    // read; the last two are also shorter.
    return {ramp(7, 0), ramp(7, 1), ramp(7, 2), ramp(7, 3), ramp(7, 4),  ramp(7, 5),
            ramp(7, 6), ramp(7, 7), ramp(7, 8), ramp(7, 9), ramp(3, 10), ramp(3, 11)};
  }
};
template <>
struct Sample<korvan_hivo_msgs::msg::BasicCartesianData> {
  static korvan_hivo_msgs::msg::BasicCartesianData make() {
    korvan_hivo_msgs::msg::BasicCartesianData c;
    c.flange_pose = {0.1f, 0.2f, 0.3f, 1, 0, 0, 0};
    // A half turn about x, where the flange pose has no rotation, so the two poses differ in
    // orientation as well as in height.
    c.tcp_pose = {0.1f, 0.2f, 0.5f, 0, 1, 0, 0};
    c.tcp_twist = {1, 2, 3, 4, 5, 6};
    c.tcp_wrench_local = {6, 5, 4, 3, 2, 1};
    c.raw_tcp_wrench_local = {1, 1, 1, 2, 2, 2};
    c.raw_ft_sensor = {3, 3, 3, 4, 4, 4};
    return c;
  }
};
template <>
struct Sample<korvan_hivo_msgs::msg::AllBasicStreamData> {
  static korvan_hivo_msgs::msg::AllBasicStreamData make() {
    korvan_hivo_msgs::msg::AllBasicStreamData s;
    s.system_status = Sample<korvan_hivo_msgs::msg::SystemStatus>::make();
    s.joint_groups = {3, 4};
    s.joint_data = {Sample<korvan_hivo_msgs::msg::BasicJointData>::make(), {}};
    s.cartesian_data = {Sample<korvan_hivo_msgs::msg::BasicCartesianData>::make(), {}};
    s.server_time = {1700000000, 999999999u};
    return s;
  }
};

} // namespace wiretest
