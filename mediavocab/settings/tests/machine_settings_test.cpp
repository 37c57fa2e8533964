/*
 * Checks the machine and user settings getters against values stored in the registry. The tests
 * fix three things for a setting: the key and name it is read from, the result when the key or
 * value is missing or of the wrong type, and, for some user settings, the default written back on
 * reading. Values are stored through registry keys and read back at once, so a getter that held on
 * to an old result would fail.
 */
#include "mediavocab/settings/MachineSettings.h"
#include "mediavocab/settings/UserSettings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "testsupport/testsupport.h"

namespace {

using qvn::platform::RegHive;
using qvn::platform::Registry;

class MachineSettingsTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so the checks made before anything is stored
  // can count on finding no key.
  qvn::testsupport::ScopedRoot root_;

  qvn::platform::RegistryKey Common() {
    return Registry().CreateKey(RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common").value();
  }
  // The Tbx reader and writer values are read from this key, not from Common.
  qvn::platform::RegistryKey Framework() {
    return Registry().CreateKey(RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\VrkEdit Framework").value();
  }
};

TEST_F(MachineSettingsTest, GatewayAddressIsTheStoredTextElseTheLoopbackAddress) {
  EXPECT_EQ(qvn::settings::OvxGatewayAddress(), "127.0.0.1");  // no key
  Common().SetString("Ovx Gateway IP", "");
  EXPECT_EQ(qvn::settings::OvxGatewayAddress(), "127.0.0.1");
  Common().SetString("Ovx Gateway IP", "!127.0.0.2:6900");
  EXPECT_EQ(qvn::settings::OvxGatewayAddress(), "!127.0.0.2:6900");
  // Storing a number under the same name replaces the text, and the getter falls back instead of
  // converting 5 to "5".
  Common().SetDword("Ovx Gateway IP", 5);  // not a text
  EXPECT_EQ(qvn::settings::OvxGatewayAddress(), "127.0.0.1");
}

TEST_F(MachineSettingsTest, FtpPortOutsideThePortRangeIs21) {
  EXPECT_EQ(qvn::settings::OvxFtpPort(), 21);
  // The pairs test both edges of 1..65535: the edges themselves come back as stored, while 0,
  // 65536 and the largest 32-bit number give 21.
  const struct {
    uint32_t stored;
    int port;
  } cases[] = {{2100, 2100}, {1, 1}, {65535, 65535}, {0, 21}, {65536, 21}, {0xFFFFFFFF, 21}};
  for (const auto& c : cases) {
    Common().SetDword("Ovx Ftp Port", c.stored);
    EXPECT_EQ(qvn::settings::OvxFtpPort(), c.port) << c.stored;
  }
}

TEST_F(MachineSettingsTest, MissingValuesGiveTheirDefaults) {
  EXPECT_EQ(qvn::settings::DvFastDecoding(), std::nullopt);  // no key
  EXPECT_TRUE(qvn::settings::CheckQtRefWrite());
  // Storing an unrelated value creates the key and nothing else the getters look for. This
  // separates a missing key from a missing value: DvFastDecoding moves from nullopt to false,
  // while CheckQtRefWrite stays true in both cases.
  Common().SetString("unrelated", "x");
  EXPECT_EQ(qvn::settings::DvFastDecoding(), false);
  EXPECT_EQ(qvn::settings::DvHdThreads(), 0u);
  EXPECT_EQ(qvn::settings::MxfSamplesPath(), "");
  EXPECT_TRUE(qvn::settings::CheckQtRefWrite());
  EXPECT_FALSE(qvn::settings::UsePrimaryTimecode());
  // The defaults are 16 MiB and 256 MiB.
  EXPECT_EQ(qvn::settings::AsyncMaxBackBytes(), 0x1000000u);
  EXPECT_EQ(qvn::settings::AsyncMaxBufferBytes(), 0x10000000u);
  EXPECT_EQ(qvn::settings::AsyncThreadPriority(), 0);
  // An empty optional tells the caller that nothing is stored, which a default number could not
  // do.
  EXPECT_EQ(qvn::settings::AsyncBufferFullWaitMs(), std::nullopt);
  EXPECT_EQ(qvn::settings::UseTbxReader(), std::nullopt);
  EXPECT_EQ(qvn::settings::TbxReaderMinRead(), std::nullopt);
  EXPECT_EQ(qvn::settings::TbxWriterMaxWrite(), std::nullopt);
}

TEST_F(MachineSettingsTest, StoredValuesAreReadUnderTheirOwnNames) {
  auto common = Common();
  common.SetDword("DVEnableFastDecoding", 1);
  common.SetDword("DVHDThreads", 6);
  common.SetString("MXF Samples Path", "D:\\Templates");
  common.SetDword("CheckQTRefWrite", 0);
  common.SetDword("Use PrimaryTC", 1);
  // The numbers 11 to 17 are all different, so a getter that read a neighbour's name would return
  // a visibly wrong value.
  common.SetDword("Async Max Back Bytes", 11);
  common.SetDword("Async Max Buffer Bytes", 12);
  // The registry holds unsigned 32-bit numbers; read as signed, 0xFFFFFFF1 is 0xF below 2^32,
  // hence -15.
  common.SetDword("Async Thread Priority", 0xFFFFFFF1);  // -15
  common.SetDword("Async Buffer Full Wait Timeout", 13);
  auto framework = Framework();
  framework.SetBinary("UseTbxReader", {1});  // any short data counts
  framework.SetDword("TbxReader MinRd", 14);
  framework.SetDword("TbxReader MaxRd", 15);
  framework.SetDword("TbxWriter MinWr", 16);
  framework.SetDword("TbxWriter MaxWr", 17);
  EXPECT_EQ(qvn::settings::DvFastDecoding(), true);
  EXPECT_EQ(qvn::settings::DvHdThreads(), 6u);
  EXPECT_EQ(qvn::settings::MxfSamplesPath(), "D:\\Templates");
  EXPECT_FALSE(qvn::settings::CheckQtRefWrite());
  EXPECT_TRUE(qvn::settings::UsePrimaryTimecode());
  EXPECT_EQ(qvn::settings::AsyncMaxBackBytes(), 11u);
  EXPECT_EQ(qvn::settings::AsyncMaxBufferBytes(), 12u);
  EXPECT_EQ(qvn::settings::AsyncThreadPriority(), -15);
  EXPECT_EQ(qvn::settings::AsyncBufferFullWaitMs(), 13u);
  EXPECT_EQ(qvn::settings::UseTbxReader(), true);
  EXPECT_EQ(qvn::settings::TbxReaderMinRead(), 14u);
  EXPECT_EQ(qvn::settings::TbxReaderMaxRead(), 15u);
  EXPECT_EQ(qvn::settings::TbxWriterMinWrite(), 16u);
  EXPECT_EQ(qvn::settings::TbxWriterMaxWrite(), 17u);
}

TEST_F(MachineSettingsTest, ValuesOfTheWrongKindOrSizeAreNotTaken) {
  // 261 characters is one over the limit. The path is refused as a whole, not cut to 260, so the
  // result is empty.
  Common().SetString("MXF Samples Path", std::string(261, 'x'));
  Common().SetDword("Async Buffer Full Wait Timeout", 0);
  // This text replaces the 0 stored just before, so the getter meets "13" as text and does not
  // parse it.
  Common().SetString("Async Buffer Full Wait Timeout", "13");
  Framework().SetString("TbxWriter MinWr", "16");  // the writer takes numbers only
  EXPECT_EQ(qvn::settings::MxfSamplesPath(), "");
  EXPECT_EQ(qvn::settings::AsyncBufferFullWaitMs(), std::nullopt);
  EXPECT_EQ(qvn::settings::TbxWriterMinWrite(), std::nullopt);
  // Exactly 260 characters still fits and comes back whole.
  Common().SetString("MXF Samples Path", std::string(260, 'x'));
  EXPECT_EQ(qvn::settings::MxfSamplesPath().size(), 260u);
}

TEST_F(MachineSettingsTest, SerialProxySwitchAndSourceCacheKeepTheirKeysAndDefaults) {
  EXPECT_EQ(qvn::settings::GlobalSerialNumber(), std::nullopt);
  EXPECT_TRUE(qvn::settings::UseMogAudioProxy());
  EXPECT_EQ(qvn::settings::SourceCacheSizeMB("quorvane"), 128u);
  EXPECT_EQ(qvn::settings::SourcePreloadBlocks("quorvane"), 4u);
  Common().SetDword("Global Serial Number", 120020);
  auto suite = Registry().CreateKey(RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Velmacut Suite\\Common").value();
  // The stored 2 turns the switch off, so the getter is no plain test for nonzero.
  suite.SetDword("Use MOG Audio Proxy", 2);
  auto program = Registry().CreateKey(RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\quorvane").value();
  program.SetDword("SrcCacheSizeInMB", 64);
  program.SetDword("SrcPreloadNbBlocks", 9);
  EXPECT_EQ(qvn::settings::GlobalSerialNumber(), 120020u);
  EXPECT_FALSE(qvn::settings::UseMogAudioProxy());
  EXPECT_EQ(qvn::settings::SourceCacheSizeMB("quorvane"), 64u);
  EXPECT_EQ(qvn::settings::SourcePreloadBlocks("quorvane"), 9u);
  // The program name is part of the key path, so the 64 stored for quorvane leaves other programs
  // at the default.
  EXPECT_EQ(qvn::settings::SourceCacheSizeMB("other"), 128u);  // another program's key
  // As text, "0" does not count as a stored number, and the switch returns to its default, true.
  suite.SetString("Use MOG Audio Proxy", "0");
  EXPECT_TRUE(qvn::settings::UseMogAudioProxy());
}

TEST_F(MachineSettingsTest, UserValueMissingUnderItsKeyIsWrittenWithItsDefault) {
  // Without the user key the getter returns its default and must not create the key as a side
  // effect.
  const auto noKey = qvn::settings::TolvoRetryCount();
  EXPECT_EQ(noKey.value, 5);
  EXPECT_FALSE(noKey.created);
  EXPECT_FALSE(Registry().OpenKey(RegHive::CurrentUser, "Software\\Vrk Systems\\Quorvane"));

  // Once the key exists, a getter that misses its value writes the default there and sets created.
  // A second read finds that value, so created is false again.
  auto user = Registry().CreateKey(RegHive::CurrentUser, "Software\\Vrk Systems\\Quorvane").value();
  user.SetDword("Tolvo Retry Interval", 40);
  const auto created = qvn::settings::MinFieldsBeforeVmdbReference();
  EXPECT_EQ(created.value, 1000);
  EXPECT_TRUE(created.created);
  EXPECT_EQ(user.GetDword("MinFieldsToWriteBeforeRefInVmdb").value_or(0), 1000u);
  const auto again = qvn::settings::MinFieldsBeforeVmdbReference();
  EXPECT_FALSE(again.created);
  // A value already present, here 40, is returned as it is and not overwritten by a default.
  const auto stored = qvn::settings::TolvoRetryIntervalMs();
  EXPECT_EQ(stored.value, 40);
  EXPECT_FALSE(stored.created);
  // The same getter left the registry alone while the key was missing; now it stores its 5.
  EXPECT_TRUE(qvn::settings::TolvoRetryCount().created);
  EXPECT_EQ(user.GetDword("Tolvo Retry Count").value_or(0), 5u);
}

TEST(TrimlockSettings, ParametersInTheirOrderWithDefaultsAndTheBufferSize) {
  qvn::testsupport::ScopedRoot root;
  // Starting from true shows that the call itself clears the flag.
  bool logs = true;
  auto defaults = qvn::settings::TrimlockParameters(0, &logs);
  EXPECT_FALSE(logs);
  ASSERT_FALSE(defaults.empty());
  EXPECT_EQ(defaults.front().name, "TrimlockSeekFooter");
  for (const qvn::settings::TrimlockParameter& p : defaults) EXPECT_TRUE(p.isDefault) << p.name;
  EXPECT_EQ(qvn::settings::TrimlockBuffersSize(), 0x40000u);

  qvn::platform::Registry reg;
  auto key = reg.CreateKey(qvn::platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common");
  ASSERT_TRUE(key.ok()) << key.message();
  ASSERT_TRUE(key->SetDword("TrimlockEnableLogs", 1).ok());
  ASSERT_TRUE(key->SetDword("TrimlockMinimumReadSize", 0x1000).ok());
  ASSERT_TRUE(key->SetDword("TrimlockBuffersSize", 0x2000).ok());
  auto set = qvn::settings::TrimlockParameters(2, &logs);
  EXPECT_TRUE(logs);
  // The list is indexed by name because the checks below concern single parameters, not their
  // positions.
  std::map<std::string, qvn::settings::TrimlockParameter> byName;
  for (const qvn::settings::TrimlockParameter& p : set) byName[p.name] = p;
  // operator[] on a map inserts an empty entry for an unknown name, so presence has to be checked
  // first.
  ASSERT_TRUE(byName.count("TrimlockLogLevel"));
  EXPECT_EQ(byName["TrimlockLogLevel"].value, 1);
  EXPECT_EQ(byName["TrimlockMinimumReadSize"].value, 0x1000);
  EXPECT_FALSE(byName["TrimlockMinimumReadSize"].isDefault);
  // Nothing is stored under this name; the 0 comes with the first argument, 2, of
  // TrimlockParameters.
  EXPECT_EQ(byName["TrimlockSingleThreaded"].value, 0);  // open mode 2
  EXPECT_EQ(byName["TrimlockSingleThreaded"].id, 0x9016u);
  // The stored 0x2000 (8192 bytes) replaces the default 0x40000 (262144 bytes).
  EXPECT_EQ(qvn::settings::TrimlockBuffersSize(), 0x2000u);
}

}  // namespace
