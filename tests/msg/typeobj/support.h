// Shared pieces of the type-object tests: the table of register functions, access
// to the registry, and a capture of the DDS library's log.

#pragma once

#include "builtin_interfaces/msg/TimeTypeObjectSupport.hpp"
#include "korvan_hivo_msgs/msg/AllBasicStreamDataTypeObjectSupport.hpp"
#include "korvan_hivo_msgs/msg/BasicCartesianDataTypeObjectSupport.hpp"
#include "korvan_hivo_msgs/msg/BasicJointDataTypeObjectSupport.hpp"
#include "korvan_hivo_msgs/msg/EventLogTypeObjectSupport.hpp"
#include "korvan_hivo_msgs/msg/RPCReplyTypeObjectSupport.hpp"
#include "korvan_hivo_msgs/msg/RPCRequestTypeObjectSupport.hpp"
#include "korvan_hivo_msgs/msg/SystemStatusTypeObjectSupport.hpp"
#include "std_msgs/msg/BoolTypeObjectSupport.hpp"
#include "zelt_msgs/msg/MotionCommandsTypeObjectSupport.hpp"
#include "zelt_msgs/msg/RPCReplyTypeObjectSupport.hpp"
#include "zelt_msgs/msg/RPCRequestTypeObjectSupport.hpp"
#include "zelt_msgs/msg/RealtimeStatesTypeObjectSupport.hpp"
#include "zelt_msgs/msg/ToolParamsTypeObjectSupport.hpp"

#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/dds/log/Log.hpp>
#include <fastdds/dds/xtypes/type_representation/ITypeObjectRegistry.hpp>
#include <fastdds/dds/xtypes/type_representation/TypeObjectUtils.hpp>

#include <cstdio>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace korvan::typeobj::testing {

namespace xt = eprosima::fastdds::dds::xtypes;
using RegisterFn = void (*)(xt::TypeIdentifierPair&);

// One row of the table that drives the tests: the name serves for lookups and messages, the
// function does the registration.
struct RegisteredType {
  const char* name; // registry key: DDS type name or alias name
  RegisterFn fn;
  // True for a type that is sent on a topic of its own. The rows with false are reached as parts
  // of the topic types.
  bool topic;
};

// GoogleTest finds this by its name and argument type and uses it to print a readable name instead
// of raw bytes.
inline void PrintTo(const RegisteredType& type, std::ostream* out) { *out << type.name; }

inline const std::vector<RegisteredType>& AllTypes() {
  // The order matters to the tests that register in table order or in reverse, and one of them
  // asserts that the RPCRequest_ of zelt_msgs stands before its RPCReply_.
  static const std::vector<RegisteredType> types = {
      {"std_msgs::msg::dds_::Bool_", std_msgs::msg::register_Bool_type_identifier, true},
      {"zelt_msgs::msg::dds_::SystemStatus_", zelt_msgs::msg::register_SystemStatus_type_identifier,
       false},
      {"zelt_msgs::msg::dds_::GripperStates_",
       zelt_msgs::msg::register_GripperStates_type_identifier, false},
      {"zelt_msgs::msg::dds_::RealtimeStates_",
       zelt_msgs::msg::register_RealtimeStates_type_identifier, true},
      {"zelt_msgs::msg::dds_::RPCRequest_", zelt_msgs::msg::register_RPCRequest_type_identifier,
       true},
      {"korvan_hivo_msgs::msg::dds_::RPCRequest_",
       korvan_hivo_msgs::msg::register_RPCRequest_type_identifier, true},
      {"zelt_msgs::msg::dds_::RPCReply_", zelt_msgs::msg::register_RPCReply_type_identifier, true},
      {"korvan_hivo_msgs::msg::dds_::RPCReply_",
       korvan_hivo_msgs::msg::register_RPCReply_type_identifier, true},
      {"korvan_hivo_msgs::msg::dds_::EventLog_",
       korvan_hivo_msgs::msg::register_EventLog_type_identifier, true},
      {"zelt_msgs::msg::dds_::JointCommands_",
       zelt_msgs::msg::register_JointCommands_type_identifier, false},
      {"zelt_msgs::msg::dds_::CartesianCommands_",
       zelt_msgs::msg::register_CartesianCommands_type_identifier, false},
      {"zelt_msgs::msg::dds_::MotionCommands_",
       zelt_msgs::msg::register_MotionCommands_type_identifier, true},
      {"korvan_hivo_msgs::msg::dds_::BasicJointData_",
       korvan_hivo_msgs::msg::register_BasicJointData_type_identifier, false},
      {"builtin_interfaces::msg::dds_::Time_",
       builtin_interfaces::msg::register_Time_type_identifier, false},
      {"korvan_hivo_msgs::msg::dds_::AllBasicStreamData_",
       korvan_hivo_msgs::msg::register_AllBasicStreamData_type_identifier, true},
      {"zelt_msgs::msg::dds_::ToolParams_", zelt_msgs::msg::register_ToolParams_type_identifier,
       false},
      {"korvan_hivo_msgs::msg::boolean_SystemStatus__8",
       korvan_hivo_msgs::msg::register_boolean_SystemStatus__8_type_identifier, false},
      {"korvan_hivo_msgs::msg::boolean_SystemStatus__24",
       korvan_hivo_msgs::msg::register_boolean_SystemStatus__24_type_identifier, false},
      {"korvan_hivo_msgs::msg::dds_::SystemStatus_",
       korvan_hivo_msgs::msg::register_SystemStatus_type_identifier, false},
      {"korvan_hivo_msgs::msg::float_BasicCartesianData__7",
       korvan_hivo_msgs::msg::register_float_BasicCartesianData__7_type_identifier, false},
      {"korvan_hivo_msgs::msg::float_BasicCartesianData__6",
       korvan_hivo_msgs::msg::register_float_BasicCartesianData__6_type_identifier, false},
      {"korvan_hivo_msgs::msg::dds_::BasicCartesianData_",
       korvan_hivo_msgs::msg::register_BasicCartesianData_type_identifier, false},
  };
  return types;
}

// Returns a new vector on each call, in table order, so a caller may reverse or extend its copy
// without touching the table.
inline std::vector<RegisteredType> TopicTypes() {
  std::vector<RegisteredType> topics;
  for (const RegisteredType& type : AllTypes()) {
    if (type.topic) {
      topics.push_back(type);
    }
  }
  return topics;
}

// The registry belongs to the factory singleton, so what one call registers stays visible to the
// later ones in the same process.
inline xt::ITypeObjectRegistry& Registry() {
  return eprosima::fastdds::dds::DomainParticipantFactory::get_instance()->type_object_registry();
}

// Starts from an empty pair, so whatever comes back was put there by the register function.
inline xt::TypeIdentifierPair Register(RegisterFn fn) {
  xt::TypeIdentifierPair ids;
  fn(ids);
  return ids;
}

// The complete and the minimal identifier of a pair; TK_NONE when the pair lacks one.
inline xt::TypeIdentifier Complete(const xt::TypeIdentifierPair& ids) {
  bool consistent = false;
  // The reference may point into the pair, and returning by value copies the identifier before the
  // caller's pair can go away. The flag is set by the call and has to be read after it.
  const xt::TypeIdentifier& id =
      xt::TypeObjectUtils::retrieve_complete_type_identifier(ids, consistent);
  return consistent ? id : xt::TypeIdentifier();
}
inline xt::TypeIdentifier Minimal(const xt::TypeIdentifierPair& ids) {
  bool consistent = false;
  // Works like Complete, but asks for the minimal half of the pair.
  const xt::TypeIdentifier& id =
      xt::TypeObjectUtils::retrieve_minimal_type_identifier(ids, consistent);
  return consistent ? id : xt::TypeIdentifier();
}

// "f2:0123..." for a hashed identifier; "none" for anything else.
inline std::string HashText(const xt::TypeIdentifier& id) {
  if (id._d() != xt::EK_COMPLETE && id._d() != xt::EK_MINIMAL) {
    return "none";
  }
  // The prefix keeps the two kinds apart even if their hashes were equal: "c:" for complete, "m:"
  // for minimal, followed by two digits for each of the 14 bytes.
  std::string text = id._d() == xt::EK_COMPLETE ? "c:" : "m:";
  // Room for two hex digits and the terminating null. The format pads with a zero, so the byte 7
  // becomes "07" and the length of the text stays constant.
  char byte[3];
  for (std::uint8_t b : id.equivalence_hash()) {
    std::snprintf(byte, sizeof(byte), "%02x", b);
    text += byte;
  }
  return text;
}

// Collects every entry of the DDS library's log from its installation on.
class LogCapture {
public:
  // Clears the consumers first, the default one included, so that the capture is the only
  // receiver. Nothing puts them back when the capture goes out of scope.
  LogCapture() : state_(std::make_shared<State>()) {
    eprosima::fastdds::dds::Log::ClearConsumers();
    eprosima::fastdds::dds::Log::ReportFilenames(true);
    // The log takes ownership of the consumer and may keep it longer than this object lives, which
    // is why the two share the state instead of the consumer pointing back here.
    eprosima::fastdds::dds::Log::RegisterConsumer(std::make_unique<Consumer>(state_));
  }

  std::vector<eprosima::fastdds::dds::Log::Entry> Take() {
    // The log delivers its entries from a thread of its own, so entries may still be queued; Flush
    // waits for them. It has to come before the lock: Consume takes the same mutex, and waiting
    // for it while holding that mutex would block both sides.
    eprosima::fastdds::dds::Log::Flush();
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Hands the entries over and leaves an empty list, so the next call returns only what was
    // logged since.
    return std::exchange(state_->entries, {});
  }

  // Keeps the text alone and drops the rest of each entry, but empties the capture just as Take
  // does.
  std::vector<std::string> TakeMessages() {
    std::vector<std::string> messages;
    for (const auto& entry : Take()) {
      messages.push_back(entry.message);
    }
    return messages;
  }

private:
  // The mutex guards the entries, which the log's thread writes and the test's thread takes.
  struct State {
    std::mutex mutex;
    std::vector<eprosima::fastdds::dds::Log::Entry> entries;
  };

  class Consumer : public eprosima::fastdds::dds::LogConsumer {
  public:
    explicit Consumer(std::shared_ptr<State> state) : state_(std::move(state)) {}
    // Called by the log on its own thread. The entry is copied, because the reference is the
    // log's.
    void Consume(const eprosima::fastdds::dds::Log::Entry& entry) override {
      std::lock_guard<std::mutex> lock(state_->mutex);
      state_->entries.push_back(entry);
    }

  private:
    // Shared ownership keeps the state valid for late entries after the LogCapture is gone.
    std::shared_ptr<State> state_;
  };

  std::shared_ptr<State> state_;
};

} // namespace korvan::typeobj::testing
