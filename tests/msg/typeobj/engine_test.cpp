// The engine on small descriptions of its own: registry keys, the small and large
// forms, and a nested register function that leaves its pair without identifiers.

#include "support.h"
#include "typeobj/type_object_builder.h"

#include <gtest/gtest.h>

namespace korvan::typeobj::testing {
namespace {

using eprosima::fastdds::dds::RETCODE_OK;

// Keys are compared as literal text because they identify types in the registry. A bound of 0, or
// one left out, reads "unbounded". A sequence key embeds its element's whole key before adding its
// own bound, so SeqOfStr("m", 10000, 4) gives the string's 10000 first and the sequence's 4 last.
// Inside such a key a structure keeps its plain name with "::" turned into "_", without the "dds_"
// part that DdsTypeName inserts.
TEST(TypeObjectKeysTest, NamesFollowTheElementBoundAndDimension) {
  const std::pair<std::string, std::string> cases[] = {
      {DdsTypeName("builtin_interfaces::msg::Time"), "builtin_interfaces::msg::dds_::Time_"},
      {StringKey(0), "anonymous_string_unbounded"},
      {StringKey(10000), "anonymous_string_10000"},
      {SequenceKey(SeqOf("m", Primitive::kUInt16)), "anonymous_sequence_uint16_t_unbounded"},
      {SequenceKey(SeqOf("m", Primitive::kUInt8, 1000000)), "anonymous_sequence_uint8_t_1000000"},
      {SequenceKey(SeqOfStr("m")), "anonymous_sequence_anonymous_string_unbounded_unbounded"},
      {SequenceKey(SeqOfStr("m", 10000, 4)), "anonymous_sequence_anonymous_string_10000_4"},
      {SequenceKey(SeqOfStruct("m", "korvan_hivo_msgs::msg::BasicJointData", nullptr)),
       "anonymous_sequence_korvan_hivo_msgs_msg_BasicJointData_unbounded"},
      {ArrayKey(Primitive::kBool, 24), "anonymous_array_bool_24"},
      {ArrayKey(Primitive::kFloat, 3), "anonymous_array_float_3"},
  };
  for (const auto& [key, expected] : cases) {
    EXPECT_EQ(key, expected);
  }
}

TEST(TypeObjectFormTest, BoundsUpTo255TakeTheSmallForm) {
  // Each kind appears on both sides of the limit: 255 is the largest bound that fits in one byte,
  // and 256 is the first that needs the wide form.
  static constexpr MemberSpec kMembers[] = {Str("s255", 255),
                                            Str("s256", 256),
                                            SeqOf("q255", Primitive::kInt16, 255),
                                            SeqOf("q256", Primitive::kInt16, 256),
                                            Arr("a255", Primitive::kInt16, 255),
                                            Arr("a256", Primitive::kInt16, 256)};
  xt::TypeIdentifierPair ids;
  // Registering the structure also stores the anonymous types of its members, and the lookups
  // below depend on that.
  RegisterStructure({"typeobj_test::msg::Bounds", kMembers, {__FILE__, "register_Bounds"}}, ids);
  ASSERT_EQ(Complete(ids)._d(), xt::EK_COMPLETE);

  // A fatal assertion cannot be used in a lambda that returns a value, so a failed lookup is
  // reported with its key and an empty identifier is returned.
  auto lookup = [](const std::string& key) {
    xt::TypeIdentifierPair found;
    EXPECT_EQ(Registry().get_type_identifiers(key, found), RETCODE_OK) << key;
    return Complete(found);
  };
  // The accessor checks the form as well as the number, since reading a union member that is not
  // the selected one throws.
  EXPECT_EQ(lookup("anonymous_string_255").string_sdefn().bound(), 255);
  EXPECT_EQ(lookup("anonymous_string_256").string_ldefn().bound(), 256u);
  EXPECT_EQ(lookup("anonymous_sequence_int16_t_255").seq_sdefn().bound(), 255);
  EXPECT_EQ(lookup("anonymous_sequence_int16_t_256").seq_ldefn().bound(), 256u);
  // Array bounds are a list with one entry per dimension. The braces build a list holding the
  // single value 255, not a list of 255 entries.
  EXPECT_EQ(lookup("anonymous_array_int16_t_255").array_sdefn().array_bound_seq(),
            xt::SBoundSeq{255});
  EXPECT_EQ(lookup("anonymous_array_int16_t_256").array_ldefn().array_bound_seq(),
            xt::LBoundSeq{256});
}

// Stands for a nested register function that ends early: the pair stays untouched.
void LeaveEmpty(xt::TypeIdentifierPair&) {}

struct EmptyNestedCase {
  const char* label;
  MemberSpec member;
  const char* message;
  const char* anonymous; // the anonymous type that must not be stored, if any
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EmptyNestedCase.
void PrintTo(const EmptyNestedCase& c, std::ostream* out) { *out << c.label; }

class EmptyNestedTest : public ::testing::TestWithParam<EmptyNestedCase> {};

// The library calls an untouched pair consistent; the member or element must still be
// refused, or an empty identifier would be stored for good in the enclosing type.
TEST_P(EmptyNestedTest, EndsWithTheInconsistentMessageAndRegistersNothing) {
  const EmptyNestedCase& c = GetParam();
  // The refused member sits between two valid ones, so the test also shows that "last" neither
  // rescues the structure nor adds a second message.
  const MemberSpec members[] = {Prim("first", Primitive::kBool), c.member,
                                Prim("last", Primitive::kBool)};
  LogCapture log;
  xt::TypeIdentifierPair ids;
  // The file and function names are invented, so finding them in the log entry proves that its
  // context comes from the description and not from the engine's own source position.
  RegisterStructure({"typeobj_test::msg::Holder", members, {"holder_unit.cpp", "register_Holder"}},
                    ids);

  const auto entries = log.Take();
  // This must be fatal, because the lines below index the first entry.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].message, c.message);
  EXPECT_EQ(entries[0].kind, eprosima::fastdds::dds::Log::Kind::Error);
  EXPECT_STREQ(entries[0].context.category, "XTYPES_TYPE_REPRESENTATION");
  EXPECT_STREQ(entries[0].context.function, "register_Holder");
  EXPECT_STREQ(entries[0].context.filename, "holder_unit.cpp");

  EXPECT_EQ(ids.type_identifier1()._d(), xt::TK_NONE);
  xt::TypeIdentifierPair found;
  EXPECT_NE(Registry().get_type_identifiers("typeobj_test::msg::dds_::Holder_", found), RETCODE_OK);
  // A sequence has a registry entry of its own, so the holder's absence does not prove that the
  // sequence is absent too.
  if (c.anonymous != nullptr) {
    EXPECT_NE(Registry().get_type_identifiers(c.anonymous, found), RETCODE_OK);
  }
}

// Labels become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Members, EmptyNestedTest,
    ::testing::Values(
        EmptyNestedCase{"Structure", Struct("nested", "typeobj_test::msg::Missing", LeaveEmpty),
                        "Structure nested member TypeIdentifier inconsistent.", nullptr},
        EmptyNestedCase{"Alias", Alias("aliased", "typeobj_test::msg::missing_alias", LeaveEmpty),
                        "Structure aliased member TypeIdentifier inconsistent.", nullptr},
        EmptyNestedCase{"SequenceElement",
                        SeqOfStruct("items", "typeobj_test::msg::Missing", LeaveEmpty),
                        "Sequence element TypeIdentifier inconsistent.",
                        "anonymous_sequence_typeobj_test_msg_Missing_unbounded"}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

} // namespace
} // namespace korvan::typeobj::testing
