// Job reports reach the notification center: the engine started by a
// Configure request, or at start-up in DnD mode with a center found over
// DNS-SD.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "sim/notifycenter/NotifyCenterPeer.h"
#include "sim/testpeers/avahi_publisher.h"
#include "testsupport/avahi.h"
#include "tests/e2e/support/Program.h"

namespace qvn::e2e {
namespace {

using testpeers::NotifyCenterPeer;

long AliveCalls(NotifyCenterPeer& sim) {
  const std::string answer = sim.Control("calls");
  return answer.rfind("isalive ", 0) == 0 ? std::stol(answer.substr(8)) : -1;
}

// Waits for the center to be asked; the bound only ends a hopeless wait.
bool WaitForAlive(NotifyCenterPeer& sim) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (AliveCalls(sim) < 1) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(E2eReporting, ConfigureStartsTheEngineWhichFollowsTheCenter) {
  NotifyCenterPeer sim;
  ProgramOptions options;
  options.dragAndDrop = false;
  options.configure = false;
  Program program(options);
  ASSERT_TRUE(program.Configure(sim.Url(), 1));

  ASSERT_TRUE(WaitForAlive(sim)) << program.LogText();
  EXPECT_TRUE(WaitForText(program.MainLog(), "Now reporting to NotificationCenter at 127.0.0.1")) << program.LogText();
  EXPECT_TRUE(WaitForText(program.MainLog(), "Reporting: Connected (127.0.0.1)")) << program.LogText();

  ASSERT_EQ(sim.Control("down"), "ok");
  EXPECT_TRUE(WaitForText(program.MainLog(), "Reporting: Not Connected (127.0.0.1)")) << program.LogText();

  EXPECT_EQ(program.Stop(), 0);
  EXPECT_NE(program.LogText().find("NotificationEngine Stopped"), std::string::npos) << program.LogText();
}

TEST(E2eReporting, DragAndDropWithAutomaticSetupUsesAPublishedCenter) {
  testsupport::AvahiDaemon daemon;
  NotifyCenterPeer sim;
  testpeers::AvahiPublisher center(daemon, "E2E Center", "_vrk-notif._tcp", sim.Port(),
                                   {"ID=NotificationCenter", "Address=" + sim.Url()});
  ProgramOptions options;
  options.reporting = ProgramOptions::Reporting{};
  options.reporting->bonjour = 1;
  options.reporting->manualServer = "http://[server]:48888/Services/Notification/NotificationCenter";
  Program program(options);

  ASSERT_TRUE(WaitForAlive(sim)) << program.LogText();
  EXPECT_TRUE(WaitForText(program.MainLog(), "Now reporting to NotificationCenter at 127.0.0.1")) << program.LogText();
  EXPECT_TRUE(WaitForText(program.MainLog(), "Reporting: Connected (127.0.0.1)")) << program.LogText();
  EXPECT_EQ(program.Stop(), 0);
}

}  // namespace
}  // namespace qvn::e2e
