/*
 * Checks status values, each a code paired with a pointer to its category. The category turns
 * codes into text, and the OK and fault predicates classify the status. Categories are compared by
 * address, so the tests also require one shared instance, even across threads.
 */
#include "base/kzo_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

TEST(KzoStateTest, MakeStateCarriesCodeAndGeneralCategory) {
  const KzoSt ok = _MakeKzoState(KzoGeneralState::OK);
  const KzoSt fault = _MakeKzoState(KzoGeneralState::FAULT);
  EXPECT_EQ(ok.code, 100000);
  EXPECT_EQ(fault.code, 300000);
  EXPECT_STREQ(ok.category->name(), "General");
  EXPECT_EQ(ok.category, fault.category);
  EXPECT_EQ(ok.category, KzoGeneralStateCategory());
}

TEST(KzoStateTest, DefaultStatusIsCodeZeroOfGeneralCategory) {
  // Code 0 is not the OK code, so a default status does not report success.
  const KzoSt st;
  EXPECT_EQ(st.code, 0);
  EXPECT_EQ(st.category, KzoGeneralStateCategory());
}

TEST(KzoStateTest, CategoryMessages) {
  struct Case {
    int code;
    const char* text;
  };
  // Only exact codes have a text. Neighbours such as 100001 and values in between do not fall back
  // to a class.
  const Case cases[] = {
      {100000, "OK"},
      {200000, "Warning"},
      {300000, "Fault"},
      {400000, "Critical fault"},
      {0, "(unrecognized)"},
      {-1, "(unrecognized)"},
      {150000, "(unrecognized)"},
      {100001, "(unrecognized)"},
      {500000, "(unrecognized)"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(KzoGeneralStateCategory()->message(c.code), c.text) << c.code;
  }
}

TEST(KzoStateTest, SuccessAndFaultReadings) {
  struct Case {
    int code;
    bool ok;
    bool fault;
  };
  // A warning is neither OK nor a fault, so the two predicates are not opposites.
  const Case cases[] = {
      {100000, true, false}, {200000, false, false}, {300000, false, true}, {400000, false, true}};
  for (const auto& c : cases) {
    const KzoSt st{c.code, KzoGeneralStateCategory()};
    EXPECT_EQ(IsKzoOk(st), c.ok) << c.code;
    EXPECT_EQ(IsKzoFault(st), c.fault) << c.code;
  }
}

TEST(KzoStateTest, CategoryIsOneInstanceAcrossThreads) {
  const KzoStateCategory* seen[4] = {};
  std::thread threads[4];
  for (int i = 0; i < 4; ++i) {
    // Captures i by value because the loop goes on changing it. Each thread writes only its own
    // slot, and the joins come before any read, so no lock is needed.
    threads[i] = std::thread([&seen, i] { seen[i] = KzoGeneralStateCategory(); });
  }
  for (auto& t : threads) {
    t.join();
  }
  for (const auto* category : seen) {
    EXPECT_EQ(category, KzoGeneralStateCategory());
  }
}

} // namespace
