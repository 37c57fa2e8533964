/*
 * Drives the application object through start, exit questions and stop with fake services, and
 * checks what it did from the outside. The fakes and handler callbacks write into one shared
 * record, so the order across services shows as a single list of events. Questions are collected
 * and answered from the fixture's flags, which a test sets before the call they should affect. A
 * scoped root gives the file checks a folder of their own, and an event loop is present because
 * callbacks from other threads are delivered through it.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/registry/registry.h"
#include "qvn_lib/core/QuorvaneApp.h"
#include "qvn_lib/settings/Settings.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;
using qvn::AppWiring;
using qvn::CQuorvaneApp;
using qvn::IAppService;

namespace {

struct Record {
  std::vector<std::string> events;
  bool alive = true;
};

// Holds a reference to the fixture's record, so what it noted stays readable after the application
// has destroyed the service.
class FakeService : public IAppService {
 public:
  FakeService(Record& r, std::string name) : m_r(r), m_name(std::move(name)) {}
  void StartService() override { m_r.events.push_back("start " + m_name); }
  void StopService() override { m_r.events.push_back("stop " + m_name); }
  bool IsRunning() override { return true; }
  void SetAlive(bool alive) override { m_r.alive = alive; }

 private:
  Record& m_r;
  std::string m_name;
};

class AppExit : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt allows one application object per process, so it is created by the first test that finds
    // none and left in place for the later ones. The argument count and array are static because
    // Qt keeps referring to them after the constructor returns.
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "qvn_core_tests";
      static char* argv[] = {name, nullptr};
      static QCoreApplication* app = new QCoreApplication(argc, argv);
      (void)app;
    }
  }

  // The callbacks capture the fixture and read its flags when called, so a test may change answer,
  // shift or control after the application is built.
  AppWiring Wiring(bool withJobService) {
    AppWiring w;
    // Without this callback the application gets no job service from the wiring, which leaves
    // "start job" and "stop job" out of the record.
    if (withJobService) w.createJobService = [this] { return std::make_unique<FakeService>(rec, "job"); };
    w.createConfigurationService = [this](std::function<void()> applied) {
      // Keeps the application's own callback so that a test can play the configuration service and
      // report a change from any thread.
      configApplied = std::move(applied);
      return std::make_unique<FakeService>(rec, "config");
    };
    w.startJobHandler = [this] { rec.events.push_back("start handler"); };
    w.stopJobHandler = [this] { rec.events.push_back("stop handler"); };
    w.askYesNo = [this](const std::string& q) {
      asked.push_back(q);
      return answer;
    };
    w.shiftHeld = [this] { return shift; };
    w.controlHeld = [this] { return control; };
    return w;
  }

  fs::path Marker() const {
    return root.Root() / "C" / "Quorvane" / "___thisFolderWillBeDeletedAtNextQuorvaneStartup___";
  }

  qvn::testsupport::ScopedRoot root;
  Record rec;
  std::function<void()> configApplied;
  std::vector<std::string> asked;
  bool answer = false, shift = false, control = false;
};

TEST_F(AppExit, ServicesStartInOrderAndStopJobServiceFirst) {
  CQuorvaneApp app(Wiring(true), root.Root().string());
  const char* argv[] = {"Quorvane", "DnD"};
  ASSERT_TRUE(app.InitInstance(2, argv));
  EXPECT_EQ(rec.events, (std::vector<std::string>{"start handler", "start job", "start config"}));
  // Start events are dropped so that the next comparison covers the stop order alone.
  rec.events.clear();
  app.ExitInstance();
  // The handler starts first and stops last, so it is there for as long as either service runs.
  EXPECT_EQ(rec.events, (std::vector<std::string>{"stop job", "stop config", "stop handler"}));
}

// The application object starts with test mode off, whatever the process
// held before; the registry's value is read at start-up.
TEST_F(AppExit, ConstructionTurnsTestModeOff) {
  qvn::Settings::SetTestMode(true);
  CQuorvaneApp app(Wiring(false), root.Root().string());
  EXPECT_FALSE(qvn::Settings::GetTestModeFlag());
}

// A start that finds no product key leaves the registry without one: the
// start-up step that needs the key is skipped whole.
TEST_F(AppExit, StartWithoutTheProductKeyCreatesNone) {
  constexpr const char* kProduct = "Software\\Vrk Systems\\Quorvane";
  qvn::platform::Registry reg;
  // Makes sure the key is absent beforehand; otherwise the later checks would say nothing about
  // who created it.
  ASSERT_FALSE(reg.OpenKey(qvn::platform::RegHive::CurrentUser, kProduct));
  CQuorvaneApp app(Wiring(false), root.Root().string());
  const char* argv[] = {"Quorvane", "NoGUI", "DnD"};
  ASSERT_TRUE(app.InitInstance(3, argv));
  EXPECT_FALSE(reg.OpenKey(qvn::platform::RegHive::CurrentUser, kProduct));
  app.ExitInstance();
  // Checked again because the exit steps could create the key too.
  EXPECT_FALSE(reg.OpenKey(qvn::platform::RegHive::CurrentUser, kProduct));
}

TEST_F(AppExit, ExitSequenceFollowsModifiersAndAnswers) {
  CQuorvaneApp app(Wiring(false), root.Root().string());
  const char* argv[] = {"Quorvane", "DnD"};
  ASSERT_TRUE(app.InitInstance(2, argv));
  // Dropping the start events lets the later checks read an empty list as "nothing was stopped".
  rec.events.clear();

  // SHIFT reloads the configuration and keeps running.
  shift = true;
  EXPECT_FALSE(app.ConfirmExit(false));
  EXPECT_TRUE(asked.empty());
  // With both modifiers released, the fixture's default answer, No, decides the next call.
  shift = false;
  // No answers No: nothing stops.
  EXPECT_FALSE(app.ConfirmExit(false));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "EXIT will cancel all running jobs\nDo you want to continue ?");
  EXPECT_TRUE(rec.events.empty());
  EXPECT_TRUE(rec.alive);
  EXPECT_FALSE(fs::exists(Marker()));
  // CTRL: no question, the marker, configurator no longer alive, handler stopped.
  control = true;
  EXPECT_TRUE(app.ConfirmExit(false));
  // Still one question in total, the one from the call before.
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(qvn::testsupport::ReadFile(Marker()), "gloup");
  EXPECT_FALSE(rec.alive);
  EXPECT_EQ(rec.events, (std::vector<std::string>{"stop handler"}));
}

TEST_F(AppExit, NoGuiAnswersQuestionsNoAndSignalsExitWithoutMarker) {
  CQuorvaneApp app(Wiring(false), root.Root().string());
  const char* argv[] = {"Quorvane", "NoGUI", "DnD"};
  ASSERT_TRUE(app.InitInstance(3, argv));
  EXPECT_FALSE(app.ConfirmExit(false));
  EXPECT_TRUE(asked.empty());
  // The exit without a question is a separate call: it reports the configurator as no longer alive
  // but leaves no marker.
  app.AgreedExit();
  EXPECT_FALSE(rec.alive);
  EXPECT_FALSE(fs::exists(Marker()));
}

// Callbacks of other threads are queued: they change the window's state
// only when the event loop runs them.
TEST_F(AppExit, ConfigurationAppliedFromAnotherThreadIsQueued) {
  CQuorvaneApp app(Wiring(false), root.Root().string());
  const char* argv[] = {"Quorvane", "NoGUI"};
  ASSERT_TRUE(app.InitInstance(2, argv));
  // Runs whatever start-up queued, so that the redraw count below comes from the two callbacks of
  // the worker alone.
  QCoreApplication::processEvents();
  EXPECT_EQ(app.ConfigStatusLine(), "");
  // A refused call is accepted as long as a remote configuration is in force, since the status
  // line needs one.
  ASSERT_TRUE(qvn::Settings::ApplyRemoteConfiguration("http://center/n", false, false, false, 0, 3, 2000, "N", "G",
                                                      60, "quadrel-a", 0, std::nullopt, std::nullopt) ||
              qvn::Settings::IsRemotelyConfigured());
  std::atomic<int> redraws{0};
  app.onStatusChanged = [&] { ++redraws; };
  std::thread worker([&] {
    configApplied();
    app.OnBonjourStatus(true);
  });
  // Joining first proves that both callbacks have returned; the unchanged status line then shows
  // that they were queued, not merely late.
  worker.join();
  EXPECT_EQ(redraws, 0);
  EXPECT_EQ(app.ConfigStatusLine(), "");
  QCoreApplication::processEvents();
  EXPECT_EQ(app.ConfigStatusLine(), "Connected to Quadrel [ quadrel-a ]");
  EXPECT_TRUE(app.BonjourRegistered());
  // One redraw for the applied configuration and one for the Bonjour status.
  EXPECT_EQ(redraws, 2);
  // Settings outlive the application object, so the configuration is released here to keep it from
  // later tests.
  qvn::Settings::ReleaseRemoteConfiguration("quadrel-a");
}

}  // namespace

namespace {

// "Use PrimaryTC" is asked about even with NoGUI, where the answer is No.
TEST_F(AppExit, PrimaryTimecodeQuestionResetsOnlyOnYes) {
  // With NoGUI the question does not reach the callback, so the value stays 1 although the
  // prepared answer is Yes. With DnD it is asked once: No keeps 1, Yes writes 0.
  struct Case {
    const char* mode;
    bool yes;
    uint32_t after;
    size_t asked;
  } cases[] = {{"NoGUI", true, 1, 0}, {"DnD", false, 1, 1}, {"DnD", true, 0, 1}};
  for (const auto& c : cases) {
    qvn::platform::Registry reg;
    auto common = reg.CreateKey(qvn::platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common");
    ASSERT_TRUE(common);
    // Written anew in each round, as a Yes sets it to 0.
    ASSERT_TRUE(common->SetDword("Use PrimaryTC", 1));
    asked.clear();
    answer = c.yes;
    CQuorvaneApp app(Wiring(false), root.Root().string());
    const char* argv[] = {"Quorvane", c.mode};
    ASSERT_TRUE(app.InitInstance(2, argv)) << c.mode;
    // The fallback 9 is none of the expected values, so a deleted entry cannot pass for 0 or 1.
    EXPECT_EQ(common->ReadDword("Use PrimaryTC", 9), c.after) << c.mode << c.yes;
    EXPECT_EQ(asked.size(), c.asked) << c.mode << c.yes;
    if (!asked.empty()) {
      EXPECT_EQ(asked[0].rfind("VrkMxf codec is set to use PrimaryTC.", 0), 0u);
    }
    app.ExitInstance();
  }
}

}  // namespace
