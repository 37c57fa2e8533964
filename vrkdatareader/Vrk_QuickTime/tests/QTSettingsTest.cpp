// The "CheckQTRefWrite" switch read from a temporary machine hive.

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/Vrk_QuickTime/QTSettings.h"

namespace ts = qvn::testsupport;

// The steps build on each other: no key, no value, then 0, 7 and a string written over the same
// value. A missing setting counts as true.
TEST(QTSettings, CheckQTRefWriteIsFalseOnlyWhenTheValueReadsZero) {
  ts::ScopedRoot root;
  EXPECT_TRUE(ReadCheckQTRefWriteSetting());  // no key
  const qvn::platform::Registry reg;
  auto key = reg.CreateKey(qvn::platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common");
  ASSERT_TRUE(key);
  EXPECT_TRUE(ReadCheckQTRefWriteSetting());  // no value
  ASSERT_TRUE(key->SetDword("CheckQTRefWrite", 0));
  EXPECT_FALSE(ReadCheckQTRefWriteSetting());
  ASSERT_TRUE(key->SetDword("CheckQTRefWrite", 7));
  EXPECT_TRUE(ReadCheckQTRefWriteSetting());
  ASSERT_TRUE(key->SetString("CheckQTRefWrite", "x"));  // the first four bytes are not 0
  EXPECT_TRUE(ReadCheckQTRefWriteSetting());

  ASSERT_TRUE(key->SetDword("CheckQTRefWrite", 0));
  // The expected result is derived from the first answer, so the check holds whichever state
  // CheckQTRefWrite() starts in.
  const bool first = CheckQTRefWrite();
  SetCheckQTRefWrite(!first);
  EXPECT_EQ(CheckQTRefWrite(), !first);
}
