/*
 * Checks how two machine-wide settings answer to stored registry values. Tests write through
 * Common() and then read through the qvn::settings getters, which must show each change without a
 * reload step.
 */
#include "mediavocab/settings/CommonSettings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/registry/registry.h"
#include "testsupport/testsupport.h"

namespace {

using qvn::platform::RegHive;
using qvn::platform::Registry;

class CommonSettingsTest : public ::testing::Test {
 protected:
  qvn::testsupport::ScopedRoot root_;

  qvn::platform::RegistryKey Common() {
    return Registry().CreateKey(RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common").value();
  }
};

TEST_F(CommonSettingsTest, GatewayAddressIsTheStoredTextElseTheLoopbackAddress) {
  EXPECT_EQ(qvn::settings::OvxGatewayAddress(), "127.0.0.1");  // no key
  Common().SetString("Ovx Gateway IP", "");
  EXPECT_EQ(qvn::settings::OvxGatewayAddress(), "127.0.0.1");
  Common().SetString("Ovx Gateway IP", "!127.0.0.2:6900");
  EXPECT_EQ(qvn::settings::OvxGatewayAddress(), "!127.0.0.2:6900");
  // The number replaces the text under the same name, so this fallback comes from the value's
  // type, not from its absence.
  Common().SetDword("Ovx Gateway IP", 5);  // not a text
  EXPECT_EQ(qvn::settings::OvxGatewayAddress(), "127.0.0.1");
}

TEST_F(CommonSettingsTest, FtpPortOutsideThePortRangeIs21) {
  EXPECT_EQ(qvn::settings::OvxFtpPort(), 21);
  const struct {
    uint32_t stored;
    int port;
  } cases[] = {{2100, 2100}, {1, 1}, {65535, 65535}, {0, 21}, {65536, 21}, {0xFFFFFFFF, 21}};
  // 1 and 65535 are the outermost accepted ports; 0 and 65536 lie one step outside and give 21.
  for (const auto& c : cases) {
    Common().SetDword("Ovx Ftp Port", c.stored);
    EXPECT_EQ(qvn::settings::OvxFtpPort(), c.port) << c.stored;
  }
}

}  // namespace
