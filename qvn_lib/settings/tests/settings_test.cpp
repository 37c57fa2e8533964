#include "qvn_lib/settings/Settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <thread>
#include <vector>

#include "Isolated.h"
#include "platform/registry/registry.h"
#include "mediavocab/settings/reporting/ReportingSettings.h"
#include "testsupport/testsupport.h"

namespace {

using qvn::Settings;
using qvn::SettingsError;
using qvn::platform::RegHive;
using qvn::platform::Registry;
using qvn::platform::RegistryKey;

constexpr const char* kProduct = "Software\\Vrk Systems\\Quorvane";
constexpr const char* kCommon = "SOFTWARE\\Vrk Systems\\Common";
constexpr const char* kFramework = "SOFTWARE\\Vrk Systems\\VrkEdit FrameWork";
constexpr const char* kAvid = "SOFTWARE\\Avid Technology\\GenericHelper\\MXF";

bool LooksLikeUuid(const std::string& s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (s[i] != '-') return false;
    } else if (!std::isxdigit(static_cast<unsigned char>(s[i])) || std::islower(static_cast<unsigned char>(s[i]))) {
      return false;
    }
  }
  return true;
}

struct HookLog {
  std::vector<std::pair<uint32_t, uint32_t>> caches;
  int enabled = 0;
  std::vector<bool> qtRef;
  std::vector<uint32_t> guardbands;
};

qvn::SettingsHooks Hooks(HookLog& log) {
  qvn::SettingsHooks h;
  h.CreateFileCache = [&log](uint32_t c, uint32_t b) { log.caches.emplace_back(c, b); };
  h.EnableFileCaching = [&log] { ++log.enabled; };
  h.SetQTRefCheckFileWrite = [&log](bool v) { log.qtRef.push_back(v); };
  h.SetQTRefGuardband = [&log](uint32_t v) { log.guardbands.push_back(v); };
  return h;
}

class SettingsTest : public ::testing::Test {
 protected:
  qvn::testsupport::ScopedRoot root_;
  Registry reg_;

  RegistryKey Product() { return reg_.CreateKey(RegHive::CurrentUser, kProduct).value(); }
  RegistryKey Common() { return reg_.CreateKey(RegHive::LocalMachine, kCommon).value(); }
  RegistryKey Framework() { return reg_.CreateKey(RegHive::LocalMachine, kFramework).value(); }
  bool Has(RegHive hive, const char* key, const char* value) {
    auto k = reg_.OpenKey(hive, key);
    return k && k->GetValue(value).ok();
  }

  static bool ApplyFrom(const std::string& host, int32_t maxRate = 100, int32_t encoding = 5,
                        std::optional<int32_t> amt = std::nullopt) {
    return Settings::ApplyRemoteConfiguration("http://nc.example:48888/x", true, true, true, maxRate, 7, 900, "nick",
                                       "grp", 15, host, encoding, amt, std::nullopt);
  }
};

TEST_F(SettingsTest, InitialValuesBeforeInitialize) {
  RunIsolated([] {
    EXPECT_FALSE(Settings::IsDragAndDropMode());
    EXPECT_EQ(Settings::GetIPRetryCount(), 12);
    EXPECT_EQ(Settings::GetIPRetryTimeout(), 5000);
    EXPECT_EQ(Settings::GetGlobalSerialNumber(), 12001);
    EXPECT_EQ(Settings::GetJobPriority(true), -1);
    EXPECT_EQ(Settings::GetJobPriority(false), -1);
    EXPECT_TRUE(Settings::IsSafeTrainBackup());
    EXPECT_EQ(Settings::GetTCExtTimeOutMs(), 15000u);
    EXPECT_EQ(Settings::EDLBackupDefaultGuardbands, 50);
    EXPECT_TRUE(Settings::PassiveFTP);
    EXPECT_FALSE(Settings::CanProcessSoapJobs());
    Settings::StatusMessageCallback("nothing happens", 1);
  });
}

TEST_F(SettingsTest, DragAndDropModeReadsTheLocalValues) {
  auto p = Product();
  p.SetDword("Max Transfer Rate", 123456);
  p.SetDword("FilenameEncodingMode", 5);
  p.SetDword("IP Retry", 3);  // without "IP Retry Timeout": both stay
  p.SetDword("QTRef Check FileWrite", 2);
  p.SetString("Check Extensions", "mov;;mxf;");
  p.SetDword("QTRef Guardband", 8);
  p.SetDword("Backup Priority", 4);
  p.SetDword("EDL Backup Default Guardbands", 75);
  p.SetDword("Passive FTP", 0);
  p.SetDword("FileCachingCacheSize", 1000);  // without the block size: no cache
  p.SetDword("FileCachingEnabled", 2);
  p.SetDword("TestMode", 1);
  Common().SetDword("FileWriter NoBuffering", 1);
  Common().SetDword("Global Serial Number", 30);
  Framework().SetDword("UseTbxReader", 1);
  RunIsolated([&] {
    HookLog log;
    Settings::SetHooks(Hooks(log));
    Settings::Initialize(true);
    EXPECT_TRUE(Settings::IsDragAndDropMode());
    EXPECT_TRUE(Settings::IsTestMode());
    EXPECT_EQ(Settings::GetModeSuffix(), " [TEST MODE (+jobsV2)] ");
    EXPECT_EQ(Settings::GetMaxTransferRate(), 123456);
    EXPECT_EQ(Settings::GetFilenameEncodingMode(), 0);
    EXPECT_EQ(Settings::GetIPRetryCount(), 12);
    EXPECT_EQ(Settings::GetIPRetryTimeout(), 5000);
    EXPECT_TRUE(Settings::GetQTRefCheckFileWrite());
    EXPECT_TRUE(Settings::GetFileWriterNoBuffering());
    EXPECT_TRUE(Settings::GetUseTbxReader());
    EXPECT_EQ(Settings::ExtensionsToCheck, (std::vector<std::string>{"mov", "", "mxf", ""}));
    EXPECT_EQ(Settings::GetQTRefGuardband(), 8);
    EXPECT_EQ(Settings::GetJobPriority(false), 4);
    EXPECT_EQ(Settings::GetJobPriority(true), -1);
    EXPECT_TRUE(Settings::IsSafeTrainBackup());
    EXPECT_EQ(Settings::EDLBackupDefaultGuardbands, 75);
    EXPECT_FALSE(Settings::PassiveFTP);
    EXPECT_EQ(Settings::GetGlobalSerialNumber(), 30);
    EXPECT_TRUE(Settings::CanProcessSoapJobs());
    EXPECT_TRUE(log.caches.empty());
    EXPECT_EQ(log.enabled, 0);

    const std::string uuid = Settings::GetUUID();
    EXPECT_TRUE(LooksLikeUuid(uuid)) << uuid;
    EXPECT_EQ(Registry().OpenKey(RegHive::CurrentUser, kProduct)->ReadString("QuorvaneUUID", ""), uuid);
    EXPECT_TRUE(LooksLikeUuid(Settings::GetSessionUUID()));
    EXPECT_NE(Settings::GetSessionUUID(), uuid);

    Settings::ToggleTestMode();
    EXPECT_FALSE(Settings::IsTestMode());
    EXPECT_EQ(Settings::GetModeSuffix(), " (+jobsV2)");
    Settings::SetTestMode(true);
    EXPECT_TRUE(Settings::IsTestMode());
    Settings::SetTestMode(false);
    EXPECT_FALSE(Settings::GetTestModeFlag());
    EXPECT_EQ(Registry().OpenKey(RegHive::CurrentUser, kProduct)->ReadDword("TestMode", 0), 1u);
  });
}

TEST_F(SettingsTest, BothRetryValuesAndBothCacheSizesAreNeeded) {
  auto p = Product();
  p.SetDword("IP Retry", 3);
  p.SetDword("IP Retry Timeout", 250);
  p.SetDword("FileCachingCacheSize", 104857600);
  p.SetDword("FileCachingBlockSize", 262144);
  p.SetDword("FileCachingEnabled", 1);
  p.SetString("QuorvaneUUID", "KEPT-UUID");
  RunIsolated([&] {
    HookLog log;
    Settings::SetHooks(Hooks(log));
    Settings::Initialize(true);
    EXPECT_EQ(Settings::GetIPRetryCount(), 3);
    EXPECT_EQ(Settings::GetIPRetryTimeout(), 250);
    ASSERT_EQ(log.caches.size(), 1u);
    EXPECT_EQ(log.caches[0], std::make_pair(104857600u, 262144u));
    EXPECT_EQ(log.enabled, 1);
    EXPECT_EQ(Settings::GetUUID(), "KEPT-UUID");
  });
}

// A second start on a registry without the value (or the key) leaves test
// mode off, whatever the first start read.
TEST_F(SettingsTest, TestModeIsOffWithoutItsValue) {
  Product().SetDword("TestMode", 1);
  RunIsolated([&] {
    Settings::Initialize(true);
    ASSERT_TRUE(Settings::IsTestMode());
    ASSERT_TRUE(Product().DeleteValue("TestMode"));
    Settings::Initialize(true);
    EXPECT_FALSE(Settings::GetTestModeFlag());
    Product().SetDword("TestMode", 1);
    Settings::Initialize(true);
    ASSERT_TRUE(Settings::IsTestMode());
    ASSERT_TRUE(reg_.DeleteKey(RegHive::CurrentUser, kProduct));
    Settings::LoadTestMode();
    EXPECT_FALSE(Settings::GetTestModeFlag());
  });
}

TEST_F(SettingsTest, MissingLocalValuesAreWrittenWithTheirDefaults) {
  Product();
  RunIsolated([&] {
    Settings::Initialize(true);
    auto p = Registry().OpenKey(RegHive::CurrentUser, kProduct).value();
    EXPECT_EQ(p.ReadDword("Max Transfer Rate", 99), 0u);
    EXPECT_EQ(p.ReadDword("FilenameEncodingMode", 99), 0u);
    EXPECT_EQ(p.ReadDword("TestMode", 99), 0u);
    // A missing serial under an existing Common key reads as 0; no Common key keeps 12001.
    EXPECT_EQ(Settings::GetGlobalSerialNumber(), 12001);
  });
  Common().SetDword("FileWriter NoBuffering", 0);
  RunIsolated([&] {
    Settings::Initialize(true);
    EXPECT_EQ(Settings::GetGlobalSerialNumber(), 0);
  });
}

TEST_F(SettingsTest, WithoutTheProductKeyNothingIsReadOrWritten) {
  Common().SetDword("Global Serial Number", 40);
  RunIsolated([&] {
    Settings::Initialize(true);
    EXPECT_EQ(Settings::GetGlobalSerialNumber(), 12001);
    EXPECT_EQ(Settings::GetUUID(), "");
    EXPECT_EQ(Settings::GetSessionUUID(), "");
    EXPECT_FALSE(Registry().OpenKey(RegHive::CurrentUser, kProduct).ok());
  });
}

TEST_F(SettingsTest, MonitoringModeIgnoresLocalValuesAndSwitchesReportingOff) {
  auto p = Product();
  p.SetDword("Max Transfer Rate", 5);
  p.SetDword("TestMode", 1);
  p.SetDword("Restore Priority", 2);
  auto rep = reg_.CreateKey(RegHive::CurrentUser, "Software\\Vrk Systems\\Quorvane\\Reporting").value();
  rep.SetDword("ReportMode", 2);
  RunIsolated([&] {
    Settings::Initialize(false);
    EXPECT_FALSE(Settings::IsDragAndDropMode());
    EXPECT_EQ(Settings::GetMaxTransferRate(), 0);
    EXPECT_EQ(Settings::GetJobPriority(true), 2);  // read in both modes
    EXPECT_FALSE(Settings::IsTestMode());
    EXPECT_TRUE(Settings::GetTestModeFlag());
    EXPECT_EQ(Settings::GetModeSuffix(), " [MONITORING MODE] ");
    EXPECT_FALSE(Settings::CanProcessSoapJobs());
    reporting::ReportingSettings r;
    EXPECT_TRUE(r.LoadCurrent());
    EXPECT_EQ(r.ReportMode, 0);
    EXPECT_EQ(Registry()
                  .OpenKey(RegHive::CurrentUser, "Software\\Vrk Systems\\Quorvane\\Reporting")
                  ->ReadDword("ReportMode", 9),
              0u);
  });
}

TEST_F(SettingsTest, RemoteConfigurationBindsToItsHost) {
  Product();
  RunIsolated([&] {
    HookLog log;
    Settings::SetHooks(Hooks(log));
    Settings::Initialize(false);
    EXPECT_TRUE(Settings::ApplyRemoteConfiguration("http://nc.example:48888/x", true, true, true, 100, 7, 900,
                                                   "nick", "grp", 15, "hostA", 5, std::nullopt, std::nullopt));
    EXPECT_TRUE(Settings::CanProcessSoapJobs());
    EXPECT_TRUE(Settings::IsRemotelyConfigured());
    EXPECT_EQ(Settings::GetConfiguratorHost(), "hostA");
    EXPECT_EQ(Settings::GetMaxTransferRate(), 100);
    EXPECT_EQ(Settings::GetIPRetryCount(), 7);
    EXPECT_EQ(Settings::GetIPRetryTimeout(), 900);
    EXPECT_EQ(Settings::GetFilenameEncodingMode(), 5);  // stored as sent
    EXPECT_TRUE(Settings::GetFileWriterNoBuffering());
    EXPECT_TRUE(Settings::GetUseTbxReader());
    EXPECT_EQ(log.qtRef, std::vector<bool>{true});

    reporting::ReportingSettings r;
    ASSERT_TRUE(r.LoadCurrent());
    EXPECT_EQ(r.ReportMode, 2);
    EXPECT_EQ(r.SOAPBonjourEnabed, 0);
    EXPECT_EQ(r.SOAPManualServer, "http://nc.example:48888/x");
    EXPECT_EQ(r.SOAPManualFrequency, 15);
    EXPECT_EQ(r.Nickname, "nick");
    EXPECT_EQ(r.Group, "grp");

    Registry reg;
    auto product = reg.OpenKey(RegHive::CurrentUser, kProduct).value();
    EXPECT_EQ(product.ReadDword("Max Transfer Rate", 0), 100u);
    EXPECT_EQ(product.ReadDword("QTRef Check FileWrite", 0), 1u);
    EXPECT_EQ(reg.OpenKey(RegHive::LocalMachine, kCommon)->ReadDword("FileWriter NoBuffering", 0), 1u);
    EXPECT_EQ(reg.OpenKey(RegHive::LocalMachine, kCommon)->ReadDword("FileReader NoBuffering", 0), 1u);
    EXPECT_EQ(reg.OpenKey(RegHive::LocalMachine, kFramework)->ReadDword("UseTbxReader", 0), 1u);
    EXPECT_FALSE(reg.OpenKey(RegHive::LocalMachine, "SOFTWARE\\Avid Technology").ok());

    // The same request again changes nothing but still rewrites the registry.
    product.DeleteValue("Max Transfer Rate");
    EXPECT_FALSE(Settings::ApplyRemoteConfiguration("http://nc.example:48888/x", true, true, true, 100, 7, 900,
                                                    "nick", "grp", 15, "hostA", 5, std::nullopt, std::nullopt));
    EXPECT_EQ(product.ReadDword("Max Transfer Rate", 0), 100u);

    // Another host is refused and changes nothing.
    try {
      Settings::ApplyRemoteConfiguration("http://other", false, false, false, 1, 1, 1, "n2", "g2", 1, "hostB", 0,
                                         1, 1);
      ADD_FAILURE() << "hostB was accepted";
    } catch (const SettingsError& e) {
      EXPECT_EQ(e.Code(), 30009);
      EXPECT_EQ(e.Subject(), "hostA");
      EXPECT_STREQ(e.what(), "Received configuration request from wrong configurator; Expected [hostA].");
    }
    EXPECT_EQ(Settings::GetMaxTransferRate(), 100);
    EXPECT_EQ(Settings::GetConfiguratorHost(), "hostA");
    ASSERT_TRUE(r.LoadCurrent());
    EXPECT_EQ(r.Nickname, "nick");

    try {
      Settings::ReleaseRemoteConfiguration("hostB");
      ADD_FAILURE() << "release from hostB was accepted";
    } catch (const SettingsError& e) {
      EXPECT_EQ(e.Code(), 30009);
    }
    EXPECT_TRUE(Settings::IsRemotelyConfigured());

    Settings::ReleaseRemoteConfiguration("hostA");
    EXPECT_FALSE(Settings::IsRemotelyConfigured());
    EXPECT_FALSE(Settings::CanProcessSoapJobs());
    EXPECT_EQ(Settings::GetConfiguratorHost(), "");
    EXPECT_EQ(Settings::GetMaxTransferRate(), 100);  // values stay
    Settings::ReleaseRemoteConfiguration("anyone");  // not configured: nothing happens

    // After the release any host may configure.
    EXPECT_TRUE(Settings::ApplyRemoteConfiguration("http://nc.example:48888/x", true, true, true, 100, 7, 900,
                                                   "nick", "grp", 15, "hostB", 5, std::nullopt, std::nullopt));
    EXPECT_EQ(Settings::GetConfiguratorHost(), "hostB");
  });
}

TEST_F(SettingsTest, AMissingConfiguratorHostIsRefusedBeforeAnythingChanges) {
  Product();
  RunIsolated([&] {
    Settings::Initialize(false);
    try {
      ApplyFrom("");
      ADD_FAILURE() << "an empty host was accepted";
    } catch (const SettingsError& e) {
      EXPECT_EQ(e.Code(), 30005);
      EXPECT_EQ(e.Subject(), "MorvicHost");
      EXPECT_EQ(e.Extra(), "");
      EXPECT_STREQ(e.what(), "[MorvicHost] is missing from the request.");
    }
    EXPECT_EQ(Settings::GetMaxTransferRate(), 0);
    EXPECT_FALSE(Settings::CanProcessSoapJobs());
    reporting::ReportingSettings r;
    ASSERT_TRUE(r.LoadCurrent());
    EXPECT_EQ(r.ReportMode, 0);
    EXPECT_FALSE(Registry().OpenKey(RegHive::LocalMachine, kCommon).ok());
  });
  EXPECT_STREQ(SettingsError(30009, "h", "more").what(),
               "Received configuration request from wrong configurator; Expected [h]; more.");
}

TEST_F(SettingsTest, AvidBufferSizesAreWrittenOnlyWhenTheAvidKeyExists) {
  Product();
  reg_.CreateKey(RegHive::LocalMachine, kAvid);
  RunIsolated([&] {
    Settings::Initialize(false);
    ApplyFrom("hostA");
    auto avid = Registry().OpenKey(RegHive::LocalMachine, kAvid).value();
    EXPECT_EQ(avid.ReadString("BufferSize", ""), "524288");
    EXPECT_EQ(avid.ReadString("ReadBufferSize", ""), "16777216");
    EXPECT_TRUE(ApplyFrom("hostA", 100, 5, 1000));
    EXPECT_EQ(avid.ReadString("BufferSize", ""), "1000");
  });
}

TEST_F(SettingsTest, RegistryStringsAreReadThroughA260ByteBuffer) {
  auto p = Product();
  p.SetString("Fits", std::string(259, 'a'));
  p.SetString("TooLong", std::string(260, 'a'));
  p.SetString("Empty", "");
  p.SetDword("Number", 3);
  EXPECT_EQ(Settings::ReadRegistryString("Fits", "d", p).size(), 259u);
  EXPECT_EQ(Settings::ReadRegistryString("TooLong", "d", p), "d");
  EXPECT_EQ(Settings::ReadRegistryString("Empty", "d", p), "");
  EXPECT_EQ(Settings::ReadRegistryString("Missing", "d", p), "d");
  EXPECT_EQ(Settings::ReadRegistryString("Missing", nullptr, p), "");
  EXPECT_EQ(Settings::ReadRegistryString("Number", nullptr, p), "");
}

TEST_F(SettingsTest, IdentityValues) {
  RunIsolated([] {
    Settings::SetMachineName("ingest-1");
    Settings::SetVersionString("Quorvane v.3.2.7.119 SN.30");
    Settings::SetApplicationFolder("C:\\Program Files\\Quorvane");
    EXPECT_EQ(Settings::GetMachineName(), "ingest-1");
    EXPECT_EQ(Settings::GetVersionString(), "Quorvane v.3.2.7.119 SN.30");
    EXPECT_EQ(Settings::GetMxfTemplatesPath(), "C:\\Program Files\\Quorvane\\MXF Templates\\");
  });
}

// Readers on eight threads while a configurator keeps reconfiguring: every
// value read is one that was set as a whole (run under ThreadSanitizer too).
TEST_F(SettingsTest, AccessorsOnEightThreadsDuringRemoteConfiguration) {
  Product();
  RunIsolated([&] {
    Settings::Initialize(false);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t) {
      readers.emplace_back([&] {
        while (!stop.load()) {
          int32_t rate = Settings::GetMaxTransferRate();
          if (rate != 0 && (rate < 1000 || rate > 1050)) ++bad;
          std::string host = Settings::GetConfiguratorHost();
          if (!host.empty() && host != "hostA") ++bad;
          Settings::GetIPRetryCount();
          Settings::GetFilenameEncodingMode();
          Settings::CanProcessSoapJobs();
          Settings::GetMachineName();
          Settings::GetModeSuffix();
          reporting::ReportingSettings r;
          if (r.LoadCurrent() && r.ReportMode != 0 && r.ReportMode != 2) ++bad;
        }
      });
    }
    for (int i = 0; i < 50; ++i) {
      ApplyFrom("hostA", 1000 + i, i % 2);
      Settings::SetMachineName("m" + std::to_string(i));
      if (i % 10 == 9) Settings::ReleaseRemoteConfiguration("hostA");
    }
    stop = true;
    for (auto& r : readers) r.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(Settings::GetMaxTransferRate(), 1049);
  });
}

}  // namespace

TEST_F(SettingsTest, BackupValuesFromTheUserKey) {
  struct Case {
    std::optional<uint32_t> timeOut;
    uint32_t ms;
    std::optional<uint32_t> safeTrain;
    bool safe;
  };
  const Case cases[] = {{std::nullopt, 15000, std::nullopt, true}, {30, 30000, 0, false}, {999, 999000, 2, true},
                        {1000, 1000, 1, true}, {45000, 45000, std::nullopt, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    auto p = Product();
    p.DeleteValue("TCExt TimeOut");
    p.DeleteValue("Safe Train Backup");
    if (c.timeOut) p.SetDword("TCExt TimeOut", *c.timeOut);
    if (c.safeTrain) p.SetDword("Safe Train Backup", *c.safeTrain);
    RunIsolated([&] {
      Settings::Initialize(true);
      EXPECT_EQ(Settings::GetTCExtTimeOutMs(), c.ms);
      EXPECT_EQ(Settings::IsSafeTrainBackup(), c.safe);
    });
  }
}

TEST_F(SettingsTest, GatewayTimeOutFromTheUserKey) {
  struct Case {
    std::optional<uint32_t> value;
    uint32_t ms;
  };
  const Case cases[] = {{std::nullopt, 300000}, {0, 0}, {30, 30000}, {999, 999000}, {2500, 2500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    auto p = Product();
    p.DeleteValue("Ovx Gateway TimeOut");
    if (c.value) p.SetDword("Ovx Gateway TimeOut", *c.value);
    RunIsolated([&] {
      Settings::Initialize(true);
      EXPECT_EQ(Settings::GetOvxGatewayTimeOutMs(), c.ms);
    });
  }
}

TEST_F(SettingsTest, FtpTimeOutFromTheUserKey) {
  struct Case {
    std::optional<uint32_t> value;
    uint32_t ms;  // 0: the clients keep their own waits
  };
  const Case cases[] = {{std::nullopt, 0}, {1, 1000}, {999, 999000}, {1500, 1500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    auto p = Product();
    p.DeleteValue("FTP TimeOut");
    if (c.value) p.SetDword("FTP TimeOut", *c.value);
    RunIsolated([&] {
      Settings::Initialize(true);
      EXPECT_EQ(Settings::GetFtpTimeOutMs(), c.ms);
    });
  }
}

TEST_F(SettingsTest, QuickTimeReferenceValuesReachTheHandlerHooks) {
  struct Case {
    std::optional<uint32_t> check;
    std::optional<uint32_t> guardband;
    bool expectCheck;
    std::vector<uint32_t> expectGuardbands;
  };
  const Case cases[] = {
      {1u, 524288u, true, {524288u}},
      {0u, 4096u, false, {4096u}},
      {0u, std::nullopt, false, {}},  // absent: the handler keeps its own
      {1u, 0u, true, {}},
      {1u, 0xFFFFFFF0u, true, {}},  // reads as a negative 32-bit value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "guardband " << (c.guardband ? std::to_string(*c.guardband) : "absent"));
    auto p = Product();
    p.DeleteValue("QTRef Guardband");
    if (c.check) p.SetDword("QTRef Check FileWrite", *c.check);
    if (c.guardband) p.SetDword("QTRef Guardband", *c.guardband);
    RunIsolated([&] {
      HookLog log;
      Settings::SetHooks(Hooks(log));
      Settings::Initialize(true);
      Settings::ApplyQTRefSettings();
      EXPECT_EQ(log.qtRef, std::vector<bool>{c.expectCheck});
      EXPECT_EQ(log.guardbands, c.expectGuardbands);
    });
  }
}

TEST_F(SettingsTest, QuickTimeReferenceValuesWithoutHooksOnlyLog) {
  Product().SetDword("QTRef Guardband", 8192);
  RunIsolated([] {
    Settings::Initialize(true);
    Settings::ApplyQTRefSettings();
    EXPECT_EQ(Settings::GetQTRefGuardband(), 8192);
  });
}

namespace {

// A library handed no snapshot source behaves as the program does before its
// settings are read: the record's defaults are the settings' initial values.
TEST_F(SettingsTest, SnapshotDefaultsAreTheInitialValuesAndLaterChangesShowInTheNextOne) {
  Product();
  RunIsolated([&] {
    const qvn::SettingsSnapshot initial = Settings::Snapshot();
    const qvn::SettingsSnapshot defaults;
    EXPECT_EQ(initial.filenameEncodingMode, defaults.filenameEncodingMode);
    EXPECT_EQ(initial.extensionsToCheck, defaults.extensionsToCheck);
    EXPECT_EQ(initial.ipRetryCount, defaults.ipRetryCount);
    EXPECT_EQ(initial.ipRetryTimeoutMs, defaults.ipRetryTimeoutMs);
    EXPECT_EQ(initial.backupPriority, defaults.backupPriority);
    EXPECT_EQ(initial.restorePriority, defaults.restorePriority);
    EXPECT_EQ(initial.maxTransferRate, defaults.maxTransferRate);
    EXPECT_EQ(initial.qtRefCheckFileWrite, defaults.qtRefCheckFileWrite);
    EXPECT_EQ(initial.safeTrainBackup, defaults.safeTrainBackup);
    EXPECT_EQ(initial.tcExtTimeOutMs, defaults.tcExtTimeOutMs);
    EXPECT_EQ(initial.versionString, defaults.versionString);
    EXPECT_EQ(initial.machineName, defaults.machineName);
    EXPECT_EQ(initial.mxfTemplatesPath, defaults.mxfTemplatesPath);

    Settings::Initialize(false);
    Settings::SetVersionString("Quorvane 9.1");
    Settings::SetMachineName("ingest-3");
    Settings::SetApplicationFolder("C:\\Quorvane");
    ASSERT_TRUE(ApplyFrom("hostA", 250, 2));
    const qvn::SettingsSnapshot now = Settings::Snapshot();
    EXPECT_EQ(now.maxTransferRate, 250);
    EXPECT_EQ(now.filenameEncodingMode, 2);
    EXPECT_EQ(now.ipRetryCount, 7);
    EXPECT_EQ(now.ipRetryTimeoutMs, 900);
    EXPECT_TRUE(now.qtRefCheckFileWrite);
    EXPECT_EQ(now.versionString, "Quorvane 9.1");
    EXPECT_EQ(now.machineName, "ingest-3");
    EXPECT_EQ(now.mxfTemplatesPath, "C:\\Quorvane\\MXF Templates\\");
    // A snapshot is a copy: it keeps its values when the settings change.
    EXPECT_EQ(initial.maxTransferRate, 0);
  });
}

}  // namespace
