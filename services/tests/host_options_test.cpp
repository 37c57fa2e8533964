#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "qvn_lib/settings/Settings.h"
#include "services/ServiceHostOptions.h"
#include "testsupport/testsupport.h"

namespace {

using namespace jobsv2;

TEST(HostOptions, SettingsOrDefaults) {
  qvn::testsupport::ScopedRoot root;
  qvn::Settings::LoadSoapHostSettings();
  const auto defaults = ServiceHostOptionsFrom(qvn::Settings::GetSoapHostSettings());
  EXPECT_EQ(defaults.bindAddress, "127.0.0.1");
  EXPECT_EQ(defaults.allowedClients, (std::vector<std::string>{"127.0.0.1", "::1"}));
  EXPECT_EQ(defaults.maxRequestBytes, 64ull << 20);
  EXPECT_EQ(defaults.maxXmlDepth, 128u);
  EXPECT_EQ(defaults.headDeadline, std::chrono::milliseconds(5000));
  EXPECT_EQ(defaults.bodyFloorRate, 65536u);
  EXPECT_EQ(defaults.maxHeldBytes, 256ull << 20);
  EXPECT_EQ(ServicePortFrom(qvn::Settings::GetSoapHostSettings(), kSettingSoapConfigPort, 9005), 9005);

  qvn::platform::Registry registry;
  auto key = registry.CreateKey(qvn::platform::RegHive::CurrentUser, "Software\\Vrk Systems\\Quorvane");
  ASSERT_TRUE(key);
  key->SetString(kSettingSoapBindAddress, "127.0.0.5");
  key->SetString(kSettingSoapAllowedClients, "127.0.0.1, 10.0.0.7,::1");
  key->SetQword(kSettingSoapMaxRequestBytes, 1000);
  key->SetDword(kSettingSoapMaxXmlDepth, 16);
  key->SetDword(kSettingSoapHeadDeadline, 2500);
  key->SetDword(kSettingSoapBodyFloorRate, 0);
  key->SetQword(kSettingSoapMaxHeldBytes, 5ull << 30);
  key->SetDword(kSettingSoapJobPort, 9100);
  key->SetDword(kSettingSoapConfigPort, 70000);  // out of range
  EXPECT_EQ(ServiceHostOptionsFrom(qvn::Settings::GetSoapHostSettings()).bindAddress, "127.0.0.1");  // taken at load time only
  qvn::Settings::LoadSoapHostSettings();
  const auto set = ServiceHostOptionsFrom(qvn::Settings::GetSoapHostSettings());
  EXPECT_EQ(set.bindAddress, "127.0.0.5");
  EXPECT_EQ(set.allowedClients, (std::vector<std::string>{"127.0.0.1", "10.0.0.7", "::1"}));
  EXPECT_EQ(set.maxRequestBytes, 1000u);
  EXPECT_EQ(set.maxXmlDepth, 16u);
  EXPECT_EQ(set.headDeadline, std::chrono::milliseconds(2500));
  EXPECT_EQ(set.bodyFloorRate, 0u);  // no floor
  EXPECT_EQ(set.maxHeldBytes, 5ull << 30);
  EXPECT_EQ(ServicePortFrom(qvn::Settings::GetSoapHostSettings(), kSettingSoapJobPort, 9000), 9100);
  EXPECT_EQ(ServicePortFrom(qvn::Settings::GetSoapHostSettings(), kSettingSoapConfigPort, 9005), 9005);
}

TEST(HostOptions, AllowedClients) {
  const std::vector<std::string> allowed = {"127.0.0.1", "::1"};
  struct Case {
    const char* peer;
    bool ok;
  } cases[] = {{"127.0.0.1", true}, {"::1", true}, {"::ffff:127.0.0.1", true},
               {"127.0.0.2", false}, {"", false}, {"::ffff:7f00:1", false}};
  for (const auto& c : cases) EXPECT_EQ(IsAllowedClient(c.peer, allowed), c.ok) << c.peer;
}

}  // namespace
