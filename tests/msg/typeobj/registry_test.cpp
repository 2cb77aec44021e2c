// What the registry holds after the topic types are registered, what a repeated
// registration does, and the identifiers the controller sees in discovery. Each test
// runs in its own process and so starts from a registry of primitives only.

#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace korvan::typeobj::testing {
namespace {

using eprosima::fastdds::dds::RETCODE_OK;

// Recorded from a registration that matched the dynamic reference; a change of any
// definition, name, flag or form changes them.
const std::map<std::string, std::pair<std::string, std::string>>& Golden() {
  // In each pair the minimal identifier comes first and the complete one second, in the form
  // HashText gives: a prefix and 28 hex digits for the 14 bytes of the hash. The keys are the
  // topic types only; nested types are covered indirectly, because their identifiers go into the
  // hashes of the types that hold them.
  static const std::map<std::string, std::pair<std::string, std::string>> golden = {
      {"std_msgs::msg::dds_::Bool_",
       {"m:8d20ae0ed553622262c71ba72b47", "c:7b77e23a8c9bc7a976ebc1ffb572"}},
      {"zelt_msgs::msg::dds_::RealtimeStates_",
       {"m:a98c8cbd158c0df3bcfb8818bf7f", "c:84127dc8b4261d6040500e249a0c"}},
      {"zelt_msgs::msg::dds_::RPCRequest_",
       {"m:b70f373309b1a4e4c16bcef236c8", "c:536b2007d3f5ca1758e7b9a43b1b"}},
      {"korvan_hivo_msgs::msg::dds_::RPCRequest_",
       {"m:e959db441a1627ffdbbcf9fcfa56", "c:2f71ef1946b6a3b7756dca215d48"}},
      {"zelt_msgs::msg::dds_::RPCReply_",
       {"m:83e3b02fc54416a14c43cfd7355f", "c:aed55231a4cd83c94087f10eedd4"}},
      {"korvan_hivo_msgs::msg::dds_::RPCReply_",
       {"m:5926ec4a91510920d63396a85484", "c:dc521e91e0ea8281404771a0be57"}},
      {"korvan_hivo_msgs::msg::dds_::EventLog_",
       {"m:c862070773a8b37225e51902a731", "c:924e496d6575179d5ee202305067"}},
      {"zelt_msgs::msg::dds_::MotionCommands_",
       {"m:1097376e7dca9029897472425e89", "c:d7ebcd661d2f5abeea7c12ff5cab"}},
      {"korvan_hivo_msgs::msg::dds_::AllBasicStreamData_",
       {"m:0d0333040fa574f0099710703dbc", "c:10c502f4075a27ec132b429218dd"}},
  };
  return golden;
}

// Registers the types in the given order and only then compares, so the order is the one thing
// that varies between the tests that call this. The list may hold nested types as well, but it
// must contain every topic type.
void ExpectGoldenIdentifiers(const std::vector<RegisteredType>& order) {
  std::map<std::string, xt::TypeIdentifierPair> pairs;
  for (const RegisteredType& type : order) {
    // Keyed by name, so that the comparison below doesn't depend on the order of registration.
    pairs[type.name] = Register(type.fn);
  }
  for (const RegisteredType& type : TopicTypes()) {
    // A topic type without a recorded entry makes at() throw and the test fail. A new topic in
    // AllTypes therefore needs a new entry in Golden too.
    const auto& [minimal, complete] = Golden().at(type.name);
    EXPECT_EQ(HashText(Minimal(pairs.at(type.name))), minimal) << type.name;
    EXPECT_EQ(HashText(Complete(pairs.at(type.name))), complete) << type.name;
  }
}

TEST(GoldenIdentifiersTest, TopicTypesKeepTheirIdentifiers) {
  ExpectGoldenIdentifiers(TopicTypes());
}

TEST(GoldenIdentifiersTest, NestedTypesRegisteredFirstGiveTheSameIdentifiers) {
  // Registering nested types on their own first means that the topic functions later meet types
  // the registry already holds. The identifiers must not depend on which way a nested type got
  // there.
  std::vector<RegisteredType> order;
  for (const RegisteredType& type : AllTypes()) {
    if (!type.topic) {
      // Each insertion at the front pushes the earlier ones back: the first nested entry of the
      // table, the SystemStatus_ of zelt_msgs, ends up last among the nested types, directly
      // before the topics.
      order.insert(order.begin(), type); // innermost last in the table, so reversed
    }
  }
  const auto topics = TopicTypes();
  order.insert(order.end(), topics.begin(), topics.end());
  ExpectGoldenIdentifiers(order);
}

TEST(GoldenIdentifiersTest, RepliesBeforeRequestsGiveTheSameIdentifiers) {
  auto order = TopicTypes();
  std::reverse(order.begin(), order.end());
  // Guards the premise of the test. Reversing puts the reply first only while the table lists the
  // request first; if someone reorders the table, this stops the test instead of letting it repeat
  // an order already covered. A missing reply gives end() and fails as well.
  ASSERT_LT(std::find_if(order.begin(), order.end(),
                         [](const auto& t) {
                           // The name is a plain character pointer, so it is turned into a string
                           // to compare the text and not the addresses.
                           return std::string(t.name) == "zelt_msgs::msg::dds_::RPCReply_";
                         }),
            std::find_if(order.begin(), order.end(), [](const auto& t) {
              return std::string(t.name) == "zelt_msgs::msg::dds_::RPCRequest_";
            }));
  ExpectGoldenIdentifiers(order);
}

TEST(RepeatedRegistrationTest, ReturnsTheSamePairAndLogsNothing) {
  // Has to exist before the first registration, since it sees only what is logged after its
  // construction.
  LogCapture log;
  std::vector<xt::TypeIdentifierPair> first;
  for (const RegisteredType& type : TopicTypes()) {
    first.push_back(Register(type.fn));
  }
  // Taking the messages also empties the capture, so the check at the end speaks for the second
  // round alone.
  EXPECT_EQ(log.TakeMessages(), std::vector<std::string>{});

  const auto topics = TopicTypes();
  for (std::size_t i = 0; i < topics.size(); ++i) {
    // Compares the whole pair, not only the hashes. The index fits because TopicTypes returns the
    // same order on each call.
    EXPECT_EQ(Register(topics[i].fn), first[i]) << topics[i].name;
  }
  EXPECT_EQ(log.TakeMessages(), std::vector<std::string>{});
}

// Uses EXPECT because a function that returns a value can't use ASSERT. If the key is unknown the
// failure is recorded, and the caller goes on with the identifier of a pair that was never filled.
xt::TypeIdentifier Lookup(const std::string& key) {
  xt::TypeIdentifierPair ids;
  EXPECT_EQ(Registry().get_type_identifiers(key, ids), RETCODE_OK) << key;
  return Complete(ids);
}

// One expected registry entry for a type without a name of its own, such as a string, sequence or
// array. Such an identifier describes the type directly instead of carrying a hash, so its parts
// can be checked one by one.
struct AnonymousEntry {
  const char* key;
  std::uint8_t kind;        // discriminator of the complete identifier
  std::uint32_t bound;      // bound or dimension; 0 = none
  std::uint8_t equivalence; // of the collection header; 0 for strings
  const char* element;      // registry key of the element; null for strings
};

TEST(RegistryContentsTest, TopicTypesLeaveEveryAnonymousTypeWithItsForm) {
  for (const RegisteredType& type : TopicTypes()) {
    Register(type.fn);
  }
  // The keys spell out the form from the outside in: "anonymous_sequence_anonymous_string_10000_4"
  // is a sequence of at most 4 strings of at most 10000 characters. The SMALL kinds store the
  // bound in one byte, so 4 and 24 fit, while 10000 and 1000000 need LARGE; unbounded is stored as
  // 0 in the SMALL form. Elements fully described by their own identifier give EK_BOTH, whereas
  // structures, known by a hash, give EK_COMPLETE.
  const AnonymousEntry entries[] = {
      {"anonymous_string_unbounded", xt::TI_STRING8_SMALL, 0, 0, nullptr},
      {"anonymous_string_10000", xt::TI_STRING8_LARGE, 10000, 0, nullptr},
      {"anonymous_sequence_uint16_t_unbounded", xt::TI_PLAIN_SEQUENCE_SMALL, 0, xt::EK_BOTH,
       "_uint16_t"},
      {"anonymous_sequence_int32_t_unbounded", xt::TI_PLAIN_SEQUENCE_SMALL, 0, xt::EK_BOTH,
       "_int32_t"},
      {"anonymous_sequence_float_unbounded", xt::TI_PLAIN_SEQUENCE_SMALL, 0, xt::EK_BOTH, "_float"},
      {"anonymous_sequence_uint8_t_1000000", xt::TI_PLAIN_SEQUENCE_LARGE, 1000000, xt::EK_BOTH,
       "_uint8_t"},
      {"anonymous_sequence_anonymous_string_unbounded_unbounded", xt::TI_PLAIN_SEQUENCE_SMALL, 0,
       xt::EK_BOTH, "anonymous_string_unbounded"},
      {"anonymous_sequence_anonymous_string_10000_4", xt::TI_PLAIN_SEQUENCE_SMALL, 4, xt::EK_BOTH,
       "anonymous_string_10000"},
      {"anonymous_sequence_zelt_msgs_msg_JointCommands_unbounded", xt::TI_PLAIN_SEQUENCE_SMALL, 0,
       xt::EK_COMPLETE, "zelt_msgs::msg::dds_::JointCommands_"},
      {"anonymous_sequence_zelt_msgs_msg_CartesianCommands_unbounded", xt::TI_PLAIN_SEQUENCE_SMALL,
       0, xt::EK_COMPLETE, "zelt_msgs::msg::dds_::CartesianCommands_"},
      {"anonymous_sequence_korvan_hivo_msgs_msg_BasicJointData_unbounded",
       xt::TI_PLAIN_SEQUENCE_SMALL, 0, xt::EK_COMPLETE,
       "korvan_hivo_msgs::msg::dds_::BasicJointData_"},
      {"anonymous_sequence_korvan_hivo_msgs_msg_BasicCartesianData_unbounded",
       xt::TI_PLAIN_SEQUENCE_SMALL, 0, xt::EK_COMPLETE,
       "korvan_hivo_msgs::msg::dds_::BasicCartesianData_"},
      {"anonymous_array_float_3", xt::TI_PLAIN_ARRAY_SMALL, 3, xt::EK_BOTH, "_float"},
      {"anonymous_array_float_6", xt::TI_PLAIN_ARRAY_SMALL, 6, xt::EK_BOTH, "_float"},
      {"anonymous_array_float_7", xt::TI_PLAIN_ARRAY_SMALL, 7, xt::EK_BOTH, "_float"},
      {"anonymous_array_bool_8", xt::TI_PLAIN_ARRAY_SMALL, 8, xt::EK_BOTH, "_bool"},
      {"anonymous_array_bool_24", xt::TI_PLAIN_ARRAY_SMALL, 24, xt::EK_BOTH, "_bool"},
  };
  for (const AnonymousEntry& entry : entries) {
    SCOPED_TRACE(entry.key);
    const xt::TypeIdentifier id = Lookup(entry.key);
    // Must stop the test on a mismatch, because the accessors in the switch are valid only for the
    // kind that is actually set. It also means that the switch needs cases only for the kinds in
    // the table.
    ASSERT_EQ(id._d(), entry.kind);
    std::uint32_t bound = 0;
    // Both pointers stay null for strings, which have neither header nor element. For collections
    // they point into id, which lives until the end of this pass.
    const xt::PlainCollectionHeader* header = nullptr;
    const xt::TypeIdentifier* element = nullptr;
    switch (id._d()) {
    case xt::TI_STRING8_SMALL:
      bound = id.string_sdefn().bound();
      break;
    case xt::TI_STRING8_LARGE:
      bound = id.string_ldefn().bound();
      break;
    case xt::TI_PLAIN_SEQUENCE_SMALL:
      bound = id.seq_sdefn().bound();
      header = &id.seq_sdefn().header();
      element = id.seq_sdefn().element_identifier().get();
      break;
    case xt::TI_PLAIN_SEQUENCE_LARGE:
      bound = id.seq_ldefn().bound();
      header = &id.seq_ldefn().header();
      element = id.seq_ldefn().element_identifier().get();
      break;
    case xt::TI_PLAIN_ARRAY_SMALL:
      // Checked before the access to the first dimension, and it also proves that the array has
      // just one.
      ASSERT_EQ(id.array_sdefn().array_bound_seq().size(), 1u);
      bound = id.array_sdefn().array_bound_seq()[0];
      header = &id.array_sdefn().header();
      element = id.array_sdefn().element_identifier().get();
      break;
    }
    EXPECT_EQ(bound, entry.bound);
    if (entry.element != nullptr) {
      ASSERT_NE(header, nullptr);
      EXPECT_EQ(header->equiv_kind(), entry.equivalence);
      EXPECT_EQ(header->element_flags(), 0);
      ASSERT_NE(element, nullptr);
      // The element must be the very identifier the registry gives for its own key, which for a
      // structure is the one with the complete hash.
      EXPECT_EQ(*element, Lookup(entry.element));
    }
  }
}

TEST(RegistryContentsTest, EveryStructureIsFinalAndEveryAliasNamesItsArray) {
  for (const RegisteredType& type : TopicTypes()) {
    Register(type.fn);
  }
  // Walks all types although only the topics were registered, so it also shows that registering a
  // topic brings in the types it nests.
  for (const RegisteredType& type : AllTypes()) {
    SCOPED_TRACE(type.name);
    xt::TypeObject object;
    // Lookup returns the complete identifier, so the object that comes back is of the complete
    // form, and complete() below is the right branch to read.
    ASSERT_EQ(Registry().get_type_object(Lookup(type.name), object), RETCODE_OK);
    const xt::CompleteTypeObject& complete = object.complete();
    if (complete._d() == xt::TK_ALIAS) {
      const xt::CompleteAliasType& alias = complete.alias_type();
      EXPECT_EQ(alias.alias_flags(), 0);
      EXPECT_EQ(alias.header().detail().type_name().to_string(), type.name);
      EXPECT_EQ(alias.body().common().related_flags(), 0);
      const std::string name = type.name;
      // Derives the array's key from the alias name:
      // "korvan_hivo_msgs::msg::boolean_SystemStatus__24" contains "boolean" and ends in 24 after
      // its last underscore, which gives "anonymous_array_bool_24". An alias name without
      // "boolean" is taken as an array of floats.
      const std::string array =
          std::string(name.find("boolean") != std::string::npos ? "anonymous_array_bool_"
                                                                : "anonymous_array_float_") +
          name.substr(name.rfind('_') + 1);
      EXPECT_EQ(alias.body().common().related_type(), Lookup(array));
      continue;
    }
    ASSERT_EQ(complete._d(), xt::TK_STRUCTURE);
    const xt::CompleteStructType& structure = complete.struct_type();
    EXPECT_EQ(structure.struct_flags(), xt::IS_FINAL);
    // TK_NONE as the base type means that the structure inherits from nothing.
    EXPECT_EQ(structure.header().base_type()._d(), xt::TK_NONE);
    EXPECT_EQ(structure.header().detail().type_name().to_string(), type.name);
    EXPECT_FALSE(structure.header().detail().ann_builtin().has_value());
    EXPECT_FALSE(structure.header().detail().ann_custom().has_value());
    // Member ids must count up from 0 without gaps in the order of declaration, so a structure
    // with four members has the ids 0 to 3.
    xt::MemberId expected_id = 0;
    for (const xt::CompleteStructMember& member : structure.member_seq()) {
      EXPECT_EQ(member.common().member_id(), expected_id++);
      // An exact comparison: a member that were also a key or optional would carry a further flag
      // and fail here.
      EXPECT_EQ(member.common().member_flags(), xt::TRY_CONSTRUCT1);
      EXPECT_FALSE(member.detail().ann_builtin().has_value());
      EXPECT_FALSE(member.detail().ann_custom().has_value());
    }
  }
}

} // namespace
} // namespace korvan::typeobj::testing
