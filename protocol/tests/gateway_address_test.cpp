// Which gateway a server-clip reader talks to: the link's address, else the
// registry value, else the local machine; the port from a ":port" suffix.

#include "protocol/GbEthernetClient.h"

#include "platform/registry/registry.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using GbEthernetProtocol::Interfaces::ResolveGatewayAddress;

TEST(GatewayAddress, LinkThenRegistryThenLocalMachine) {
  struct Case {
    const char* link;
    std::optional<const char*> registryValue;
    const char* host;
    unsigned short port;
  } cases[] = {
      {"", std::nullopt, "127.0.0.1", 6837},
      {"", "10.20.30.40", "10.20.30.40", 6837},
      {"", "10.20.30.40:7000", "10.20.30.40", 7000},
      {"", "", "127.0.0.1", 6837},
      {"192.168.1.9", "10.20.30.40", "192.168.1.9", 6837},
      {"192.168.1.9:6900", std::nullopt, "192.168.1.9", 6900},
      {"gateway-host:", std::nullopt, "gateway-host", 6837},
      {"gateway-host:abc", std::nullopt, "gateway-host", 6837},
      {"gateway-host:70000", std::nullopt, "gateway-host", 6837},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.link) + " / " + (c.registryValue ? *c.registryValue : "(none)"));
    // Declared inside the loop, so each case has a root of its own.
    qvn::testsupport::ScopedRoot root;
    // nullopt leaves the key out altogether.
    if (c.registryValue) {
      qvn::platform::Registry registry;
      auto key = registry.CreateKey(qvn::platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common");
      ASSERT_TRUE(key.ok()) << key.message();
      ASSERT_TRUE(key->SetString("Ovx Gateway IP", *c.registryValue).ok());
    }
    auto address = ResolveGatewayAddress(c.link);
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.port, c.port);
  }
}

}  // namespace
