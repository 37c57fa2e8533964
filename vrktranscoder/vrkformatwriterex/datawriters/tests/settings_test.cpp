#include "vrktranscoder/vrkformatwriterex/datawriters/DataWriterSettings.h"

#include "platform/registry/registry.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

namespace {

TEST(DataWriterSettings, DefaultsWithoutKeys) {
  qvn::testsupport::ScopedRoot root;
  const auto s = ReadDataWriterSettings();
  EXPECT_EQ(s.async.maxBackBytes, 0x1000000u);
  EXPECT_EQ(s.async.maxBufferBytes, 0x10000000u);
  EXPECT_EQ(s.async.niceValue, 0);
  EXPECT_EQ(s.async.bufferFullWait.count(), 5000);
  EXPECT_FALSE(s.fileSizes.minWrite);
  EXPECT_FALSE(s.fileSizes.maxWrite);
}

TEST(DataWriterSettings, ReadFromTheRegistry) {
  qvn::testsupport::ScopedRoot root;
  const qvn::platform::Registry reg;
  auto common = reg.CreateKey(qvn::platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common");
  ASSERT_TRUE(common);
  ASSERT_TRUE(common->SetDword("Async Max Back Bytes", 1000));
  ASSERT_TRUE(common->SetDword("Async Max Buffer Bytes", 2000));
  ASSERT_TRUE(common->SetDword("Async Thread Priority", static_cast<std::uint32_t>(-2)));
  ASSERT_TRUE(common->SetDword("Async Buffer Full Wait Timeout", 30));
  auto fw = reg.CreateKey(qvn::platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\VrkEdit Framework");
  ASSERT_TRUE(fw);
  ASSERT_TRUE(fw->SetDword("TbxWriter MinWr", 65536));
  const auto s = ReadDataWriterSettings();
  EXPECT_EQ(s.async.maxBackBytes, 1000u);
  EXPECT_EQ(s.async.maxBufferBytes, 2000u);
  EXPECT_EQ(s.async.niceValue, 10);
  EXPECT_EQ(s.async.bufferFullWait.count(), 30);
  EXPECT_EQ(s.fileSizes.minWrite, 65536u);
  EXPECT_FALSE(s.fileSizes.maxWrite);
}

TEST(DataWriterSettings, PriorityMapping) {
  EXPECT_EQ(PriorityToNice(0), 0);
  EXPECT_EQ(PriorityToNice(1), -5);
  EXPECT_EQ(PriorityToNice(15), -20);
  EXPECT_EQ(PriorityToNice(-15), 19);
}

}  // namespace
