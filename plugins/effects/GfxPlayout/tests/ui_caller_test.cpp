/*
 * Tests the parts beneath the playout dialog one by one. Calls are queued from any thread and run
 * when the window's message is relayed back, with a fake window standing in for the message loop.
 * Further tests cover the numbers given to message names, the search for a running process by its
 * executable name, the creation of the browser control and the conditions under which a frame is
 * painted.
 */
#include <spawn.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "plugins/effects/GfxPlayout/Imager.h"
#include "plugins/effects/GfxPlayout/UICaller.h"
#include "testsupport/testsupport.h"

// POSIX leaves this declaration to the program; it is handed to posix_spawn so the child gets the
// test's environment.
extern char** environ;

namespace {

using namespace mmeVideoFx::Orad;
using System::Windows::CAsyncUICaller;

// A window whose queue the test runs as the UI thread would.
class CWindow : public System::Windows::IUIWindow {
 public:
  // Keeps the message number and runs nothing, so the test decides when the queued calls are
  // treated.
  void PostMessage(unsigned message, uintptr_t, intptr_t) override { posted.push_back(message); }
  // Relays every posted message to the caller; the number of messages.
  std::size_t Pump(CAsyncUICaller& caller) {
    std::size_t n = 0;
    while (!posted.empty()) {
      const unsigned m = posted.front();
      // Taken out before it is relayed, because a call that runs in RelayEvent may post again and
      // change the vector.
      posted.erase(posted.begin());
      caller.RelayEvent(m, 0, 0);
      ++n;
    }
    return n;
  }
  std::vector<unsigned> posted;
};

// Three calls post three notices, but the first notice empties the whole queue. The other two then
// find nothing to do, so no call runs twice.
TEST(AsyncUICaller, CallsFromAnotherThreadRunInOrderAtTheFirstNotice) {
  CAsyncUICaller caller;
  CWindow window;
  std::vector<int> ran;
  std::thread worker([&] {
    // The number is captured by value, since the loop variable has changed by the time the call
    // runs.
    for (int i = 1; i <= 3; ++i) caller.UICall([&ran, i] { ran.push_back(i); }, &window);
  });
  worker.join();
  ASSERT_EQ(window.posted, std::vector<unsigned>(3, System::Windows::TreatUICallsMessage()));
  caller.RelayEvent(window.posted[0], 0, 0);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  caller.RelayEvent(window.posted[1], 0, 0);
  caller.RelayEvent(window.posted[2], 0, 0);
  EXPECT_EQ(ran.size(), 3u);
}

// The queue is read again after a call has run, so one notice covers both. UICall must therefore
// stay usable from inside a running call.
TEST(AsyncUICaller, ACallQueuedByACallRunsInTheSamePass) {
  CAsyncUICaller caller;
  CWindow window;
  std::vector<std::string> ran;
  caller.UICall(
      [&] {
        ran.push_back("outer");
        caller.UICall([&] { ran.push_back("inner"); }, &window);
      },
      &window);
  caller.RelayEvent(System::Windows::TreatUICallsMessage(), 0, 0);
  EXPECT_EQ(ran, (std::vector<std::string>{"outer", "inner"}));
}

// A call leaves the queue even when it throws, so it is not tried again. The first notice ends at
// call 1; the second runs call 2 and ends at the empty one, which throws bad_function_call; the
// third runs call 4.
TEST(AsyncUICaller, AThrowingCallLeavesTheRestForTheNextNotice) {
  CAsyncUICaller caller;
  CWindow window;
  std::vector<int> ran;
  caller.UICall([] { throw std::runtime_error("control gone"); }, &window);
  caller.UICall([&] { ran.push_back(2); }, &window);
  caller.UICall(std::function<void()>(), &window);  // an empty call object
  caller.UICall([&] { ran.push_back(4); }, &window);
  EXPECT_THROW(caller.RelayEvent(System::Windows::TreatUICallsMessage(), 0, 0), std::runtime_error);
  EXPECT_TRUE(ran.empty());
  EXPECT_THROW(caller.RelayEvent(System::Windows::TreatUICallsMessage(), 0, 0), std::bad_function_call);
  EXPECT_EQ(ran, std::vector<int>{2});
  caller.RelayEvent(System::Windows::TreatUICallsMessage(), 0, 0);
  EXPECT_EQ(ran, (std::vector<int>{2, 4}));
}

TEST(AsyncUICaller, OtherMessagesAndNoWindowDoNothing) {
  CAsyncUICaller caller;
  CWindow window;
  int ran = 0;
  // Without a window there is nobody to notify, so the call is dropped instead of being kept for
  // the next notice.
  caller.UICall([&] { ++ran; }, nullptr);
  EXPECT_TRUE(window.posted.empty());
  caller.UICall([&] { ++ran; }, &window);
  caller.RelayEvent(System::Windows::TreatUICallsMessage() + 1, 0, 0);
  caller.RelayEvent(1280, 0, 0);
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(window.Pump(caller), 1u);
  EXPECT_EQ(ran, 1);  // the dropped call never runs
}

TEST(WindowMessages, OneNumberPerNameForTheProcess) {
  const unsigned treat = System::Windows::RegisterWindowMessage("MSG - TREATUICALLS");
  EXPECT_EQ(treat, System::Windows::TreatUICallsMessage());
  // Windows gives registered messages numbers from 0xC000 upwards, clear of the fixed and private
  // ranges.
  EXPECT_GE(treat, 0xC000u);
  const unsigned selection = System::Windows::RegisterWindowMessage("ORAD_SELECTION_UPDATE");
  EXPECT_NE(selection, treat);
  EXPECT_EQ(System::Windows::RegisterWindowMessage("ORAD_SELECTION_UPDATE"), selection);
}

// A running copy of `sleep` under another name, stopped with the object.
class CRunningCopy {
 public:
  explicit CRunningCopy(const std::string& name) {
    const auto program = m_Dir.File(name);
    std::filesystem::copy_file("/bin/sleep", program);
    // The owner needs execute permission on the copy to start it.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const std::string path = program.string();
    // argv takes non-const pointers, hence the casts. The 60 seconds bound the child's life should
    // the destructor not run.
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("60"), nullptr};
    // posix_spawn returns once the child runs the new program.
    if (posix_spawn(&m_Pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) m_Pid = -1;
  }
  ~CRunningCopy() {
    // Must be checked first: kill with -1 would signal every process the user may reach, and with
    // 0 the whole process group.
    if (m_Pid <= 0) return;
    kill(m_Pid, SIGKILL);
    // Waits until the child is gone and reaped, so a later search cannot find it and its directory
    // can then be removed.
    waitpid(m_Pid, nullptr, 0);
  }
  bool Started() const { return m_Pid > 0; }

 private:
  qvn::testsupport::TempDir m_Dir;
  pid_t m_Pid = -1;
};

// Letter case and the extension both count. The block ends the copy, so the last check shows that
// the name is found through the process and not through something left behind.
TEST(ApplicationRunningChecker, FindsAnotherProcessByItsExactExecutableName) {
  const std::string name = "NLEServer.exe";
  using NleClient::Internal::CApplicationRunningChecker;
  {
    CRunningCopy server(name);
    ASSERT_TRUE(server.Started());
    EXPECT_TRUE(CApplicationRunningChecker(name).IsRunning());
    EXPECT_FALSE(CApplicationRunningChecker("nleserver.exe").IsRunning());
    EXPECT_FALSE(CApplicationRunningChecker("NLEServer").IsRunning());
  }
  EXPECT_FALSE(CApplicationRunningChecker(name).IsRunning());
}

// Creation needs both a positive answer from the installation check for the control's class id and
// a parent window; the last case has the first without the second.
TEST(BrowserComponentAx, CreateFailsWhileNoBrowserControlIsInstalled) {
  CWindow parent;
  UI::View::Internal::CBrowserComponentAx none;
  EXPECT_FALSE(none.Create(nullptr, "browser", 0, &parent, 1003));
  std::string asked;
  UI::View::Internal::CBrowserComponentAx installed([&](const std::string& id) {
    asked = id;
    return true;
  });
  EXPECT_TRUE(installed.Create(nullptr, "browser", 0, &parent, 1003));
  EXPECT_EQ(asked, "{7B1FABEF-E2DA-4070-B39D-6B3E44C0D7B9}");
  EXPECT_FALSE(installed.Create(nullptr, "browser", 0, nullptr, 1003));
}

// Nothing is painted before a picture is set, with width 0, or with null pixels. The painter gets
// the size of the area to fill, 400 x 300, while the header describes the 256 x 150 picture.
TEST(OradFrameDisplay, PaintsOnlyWithPictureWidthAndHeight) {
  int painted = 0;
  UI::View::Internal::BitmapInfoHeader seen;
  UI::View::Internal::COradFrameDisplay display([&](const uint8_t*, const auto& header, int w, int h) {
    ++painted;
    seen = header;
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 300);
  });
  display.Initialize();
  const uint8_t pixels[256 * 150 * 4] = {};
  display.DrawItem(400, 300);
  display.SetPicture(pixels, 0, 150);
  display.DrawItem(400, 300);
  display.SetPicture(nullptr, 256, 150);
  display.DrawItem(400, 300);
  EXPECT_EQ(painted, 0);
  display.SetPicture(pixels, 256, 150);
  display.DrawItem(400, 300);
  EXPECT_EQ(painted, 1);
  EXPECT_EQ(seen.size, 40u);
  EXPECT_EQ(seen.width, 256);
  EXPECT_EQ(seen.height, 150);
  EXPECT_EQ(seen.planes, 1);
  EXPECT_EQ(seen.bitCount, 32);
}

}  // namespace
