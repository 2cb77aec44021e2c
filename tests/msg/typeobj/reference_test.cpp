// Our type objects against the same types built with the dynamic-types API and
// registered by the library's own dynamic path. Each case runs in its own process,
// so it starts from a registry that holds only the primitive types.

#include "reference_types.h"
#include "support.h"

#include <gtest/gtest.h>

#include <tuple>

namespace korvan::typeobj::testing {
namespace {

xt::TypeIdentifierPair RegisterReference(const std::string& name, Mutation mutation) {
  xt::TypeIdentifierPair ids;
  EXPECT_EQ(Registry().register_typeobject_w_dynamic_type(ReferenceType(name, mutation), ids),
            eprosima::fastdds::dds::RETCODE_OK);
  return ids;
}

std::string CaseName(const std::string& name) {
  std::string text;
  for (char c : name) {
    text += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  }
  return text;
}

class ReferenceTest : public ::testing::TestWithParam<RegisteredType> {};

TEST_P(ReferenceTest, IdentifiersEqualTheDynamicReference) {
  const RegisteredType& type = GetParam();
  const xt::TypeIdentifierPair ours = Register(type.fn);
  const xt::TypeIdentifierPair reference = RegisterReference(type.name, Mutation::kNone);

  ASSERT_EQ(Complete(ours)._d(), xt::EK_COMPLETE);
  ASSERT_EQ(Minimal(ours)._d(), xt::EK_MINIMAL);
  EXPECT_EQ(HashText(Complete(ours)), HashText(Complete(reference)));
  EXPECT_EQ(HashText(Minimal(ours)), HashText(Minimal(reference)));
}

INSTANTIATE_TEST_SUITE_P(AllTypes, ReferenceTest, ::testing::ValuesIn(AllTypes()),
                         [](const auto& param_info) { return CaseName(param_info.param.name); });

// A reference that differs in one detail must not match, or the comparison above
// would prove nothing.
class MutatedReferenceTest : public ::testing::TestWithParam<std::tuple<RegisteredType, Mutation>> {
};

TEST_P(MutatedReferenceTest, IdentifiersDiffer) {
  const auto& [type, mutation] = GetParam();
  const xt::TypeIdentifierPair ours = Register(type.fn);
  const xt::TypeIdentifierPair mutated = RegisterReference(type.name, mutation);

  ASSERT_EQ(Complete(mutated)._d(), xt::EK_COMPLETE);
  EXPECT_NE(HashText(Complete(ours)), HashText(Complete(mutated)));
  EXPECT_NE(HashText(Minimal(ours)), HashText(Minimal(mutated)));
}

std::vector<RegisteredType> Structures() {
  std::vector<RegisteredType> structures;
  for (const RegisteredType& type : AllTypes()) {
    if (std::string(type.name).find("::dds_::") != std::string::npos) {
      structures.push_back(type);
    }
  }
  return structures;
}

INSTANTIATE_TEST_SUITE_P(
    Structures, MutatedReferenceTest,
    ::testing::Combine(::testing::ValuesIn(Structures()),
                       ::testing::Values(Mutation::kRenamedMember, Mutation::kAppendable)),
    [](const auto& param_info) {
      return CaseName(std::get<0>(param_info.param).name) +
             (std::get<1>(param_info.param) == Mutation::kAppendable ? "_appendable" : "_renamed");
    });

} // namespace
} // namespace korvan::typeobj::testing
