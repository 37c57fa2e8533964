/*
 * Tests the manager that loads codec plug-ins by name, creates sources through their entry points
 * and keeps one record per loaded name. The cases watch it through the text of the main logger,
 * the count of open plug-in handles, and direct dlopen probes of the plug-in files. A source is
 * released with SelfDelete while its manager is still alive, because the manager's end gives back
 * the library references. The last part covers the text helpers that split a codec string into
 * plug-in name and options and lower its case.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mmemixer/CodecManager.h"
#include "platform/plugin/Plugin.h"
#include "testsupport/testsupport.h"
#include "toolbox/log/MultiLogFile.h"

namespace codec_manager_test {
namespace {

namespace plugin = qvn::platform::plugin;

// Lines of the program's main logger while it lives, one "LEVEL message" each.
class MainLogCapture {
 public:
  // Attaches to the logger that the code under test obtains by the same name. The level is lowered
  // to debug so that the load messages get through as well as the errors.
  MainLogCapture() : m_app(std::make_shared<Appender>()), m_logger(log4cxx::Logger::getLogger("quorvane")) {
    m_logger->setLevel(log4cxx::Level::getDebug());
    m_logger->addAppender(m_app);
  }
  // The logger outlives this object, so the appender has to be detached or it would go on
  // collecting lines for later tests.
  ~MainLogCapture() { m_logger->removeAppender(m_app); }
  std::string Text() const {
    std::lock_guard<std::mutex> lock(m_app->mutex);
    return m_app->text;
  }
  // Counts matches that do not overlap, in a snapshot taken under the lock. Callers end the piece
  // with a newline where a name could be the start of a longer one: "Loads codec vsrc_x" would
  // also match "vsrc_x.dll".
  int Count(const std::string& piece) const {
    const std::string text = Text();
    int n = 0;
    for (size_t at = 0; (at = text.find(piece, at)) != std::string::npos; at += piece.size()) ++n;
    return n;
  }

 private:
  class Appender : public log4cxx::AppenderSkeleton {
   public:
    // Log calls may come from other threads, hence the mutex, which Text() takes too.
    void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
      std::lock_guard<std::mutex> lock(mutex);
      text += e->getLevel()->toString() + " " + e->getMessage() + "\n";
    }
    void close() override {}
    bool requiresLayout() const override { return false; }
    mutable std::mutex mutex;
    std::string text;
  };
  std::shared_ptr<Appender> m_app;
  log4cxx::LoggerPtr m_logger;
};

// The managers' plug-in folders: the program's plug-ins beside it, and a
// folder of the test's holding the tone source under two names.
class CodecManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(QVN_ASRC_TONE, m_dir.File("asrc_tone.so"));
    // Two copies are two separate files to the loader, so each is mapped on its own and keeps its
    // own static data, such as the last log path.
    std::filesystem::copy_file(QVN_ASRC_TONE, m_dir.File("vsrc_x.so"));
  }
  std::vector<std::filesystem::path> Folders() const {
    // Program plug-ins come first, then the test's folder. Tests need both: vsrc_sdi is in the
    // first, the tone copies are in the second.
    return {std::filesystem::path(QVN_PROGRAM_DIR) / "plugins", m_dir.Path()};
  }
  // Whether the file is mapped in the process.
  static bool Loaded(const std::filesystem::path& file) {
    // RTLD_NOLOAD probes without loading. The reference a hit adds is returned at once, so the
    // check does not keep the plug-in mapped.
    void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h != nullptr) dlclose(h);
    return h != nullptr;
  }
  // The path the tone plug-in's last creation was given.
  static std::string LastLogPath(const std::filesystem::path& file) {
    void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) return "(not loaded)";
    auto fn = reinterpret_cast<const char* (*)()>(dlsym(h, "ToneLastLogPath"));
    // The text is copied into a std::string before dlclose, since the returned pointer may refer
    // to memory inside the plug-in. The bracketed fallbacks keep a missing library or export from
    // passing as a path.
    std::string path = fn != nullptr ? fn() : "(no export)";
    dlclose(h);
    return path;
  }

  qvn::testsupport::TempDir m_dir;
  MainLogCapture m_log;
};

TEST_F(CodecManagerTest, LoadsEachNameOnceAndFreesEveryRecordAtTheEnd) {
  const auto tone = m_dir.File("asrc_tone.so");
  const auto x = m_dir.File("vsrc_x.so");
  // A baseline rather than zero, as other code in the process may already hold plug-ins open.
  const long handlesBefore = plugin::OpenPluginHandles();
  {
    CMMECodecManager manager(Folders());
    IAudioSource* a = manager.CreateAudioSource("asrc_tone", "");
    IAudioSource* b = manager.CreateAudioSource("asrc_tone", "");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    a->SelfDelete();
    b->SelfDelete();
    // Two creations but one load line: the second call found the existing record.
    EXPECT_EQ(m_log.Count("MMEMixer v5.2.7.135 Loads codec asrc_tone\n"), 1) << m_log.Text();
    // The success report lists each entry point, with "-" for one the plug-in does not export.
    EXPECT_EQ(m_log.Count("asrc_tone Loaded Successfully\n\t\t\t\t CreateVideoSource \t: -\n\t\t\t\t "
                          "CreateAudioSource \t: Ok\n\t\t\t\t GetCodecVersionString \t: 5.2.7.135\n"),
              1)
        << m_log.Text();

    // Names differing in case are records of their own over the same file.
    EXPECT_TRUE(manager.LoadCodec("vsrc_x.dll"));
    // The file on disk is vsrc_x.so, so the lookup must lower the case and replace the .dll
    // ending, while the record keeps the name exactly as given.
    IAudioSource* c = manager.CreateAudioSource("VSRC_X.DLL", "");
    ASSERT_NE(c, nullptr);
    c->SelfDelete();
    // The three records are asrc_tone, vsrc_x.dll and VSRC_X.DLL. The plain vsrc_x is not one of
    // them, although it would lead to the same file.
    EXPECT_EQ(manager.RecordCount(), 3u);
    EXPECT_TRUE(manager.HasRecord("vsrc_x.dll"));
    EXPECT_TRUE(manager.HasRecord("VSRC_X.DLL"));
    EXPECT_FALSE(manager.HasRecord("vsrc_x"));
    EXPECT_EQ(m_log.Count("Loads codec VSRC_X.DLL\n"), 1);
    EXPECT_TRUE(Loaded(tone));
    EXPECT_TRUE(Loaded(x));
    // Three handles for two files: the two vsrc_x records each opened the library, and each must
    // close it once.
    EXPECT_EQ(plugin::OpenPluginHandles(), handlesBefore + 3);
  }
  // Each record held its own reference; all were given back.
  EXPECT_EQ(plugin::OpenPluginHandles(), handlesBefore);
}

TEST_F(CodecManagerTest, LooksInItsOwnFoldersOnly) {
  // The process's folder holds the plug-in; the manager's list does not.
  plugin::SetPluginFolder(m_dir.Path());
  const qvn::testsupport::TempDir empty;
  {
    CMMECodecManager elsewhere({empty.Path()});
    EXPECT_EQ(elsewhere.CreateAudioSource("asrc_tone", ""), nullptr);
    // A failed load leaves no record behind, so a later call starts afresh.
    EXPECT_FALSE(elsewhere.HasRecord("asrc_tone"));
  }
  plugin::SetPluginFolder({});
  // The folder without the plug-in comes first, so the search has to continue to the second.
  CMMECodecManager manager({empty.Path(), m_dir.Path()});
  IAudioSource* a = manager.CreateAudioSource("asrc_tone", "");
  ASSERT_NE(a, nullptr);
  a->SelfDelete();
  EXPECT_EQ(manager.PluginFolders(), (std::vector<std::filesystem::path>{empty.Path(), m_dir.Path()}));
}

TEST_F(CodecManagerTest, MissingEntryPointsGiveNullAndKeepThePlugIn) {
  // The SDI plug-in's process-wide state (toolbox log, frame pool) is meant to
  // live until the process ends: like the program, the test keeps it loaded
  // after the manager (a reference of its own, never given back).
  const auto sdi = std::filesystem::path(QVN_PROGRAM_DIR) / "plugins" / "vsrc_sdi.so";
  ASSERT_NE(dlopen(sdi.c_str(), RTLD_NOW | RTLD_LOCAL), nullptr);
  CMMECodecManager manager(Folders());
  // The load itself succeeds here; null comes from the absent entry point, and the record stays
  // for the video call below.
  EXPECT_EQ(manager.CreateAudioSource("vsrc_sdi", "mixer"), nullptr);
  EXPECT_EQ(m_log.Count("ERROR No CreateAudioSource fonction in vsrc_sdi\n"), 1) << m_log.Text();
  EXPECT_TRUE(manager.HasRecord("vsrc_sdi"));
  IVideoSource* v = manager.CreateVideoSource("vsrc_sdi", "mixer");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->m_text, "mixer");  // the channel is the creation text
  v->SelfDelete();
  // Still one load line after both an audio and a video request, so the missing audio entry point
  // did not cause a reload.
  EXPECT_EQ(m_log.Count("Loads codec vsrc_sdi\n"), 1);
  EXPECT_EQ(m_log.Count("CreateVideoSource \t: Ok\n\t\t\t\t CreateAudioSource \t: -\n"), 1) << m_log.Text();

  EXPECT_EQ(manager.CreateVideoSource("asrc_tone", ""), nullptr);
  EXPECT_EQ(m_log.Count("ERROR No CreateVideoSource fonction in asrc_tone\n"), 1);
  // No plug-in makes stream sources.
  EXPECT_EQ(manager.CreateStreamSource("asrc_tone", ""), nullptr);
  // The message names the entry point that was asked for, even though the plug-in was already
  // loaded by the video request above.
  EXPECT_EQ(m_log.Count("ERROR No CreateStreamSource fonction in asrc_tone\n"), 1);
  EXPECT_EQ(manager.RecordCount(), 2u);
}

TEST_F(CodecManagerTest, PathsAndUnknownNamesFailToLoadAndAreTriedAgain) {
  CMMECodecManager manager(Folders());
  const std::string path = m_dir.FileString("asrc_tone.so");  // exists, but a path
  // The first name points at an existing plug-in and the third climbs out of a folder, so both
  // show that a name with a path in it is refused rather than resolved.
  for (const std::string& name : {path, std::string("no_such_plugin"), std::string("../asrc_tone")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(manager.CreateVideoSource(name.c_str(), ""), nullptr);
    EXPECT_EQ(m_log.Count("ERROR Failed to Load Library " + name + "  - Error 2\n"), 1) << m_log.Text();
    EXPECT_EQ(m_log.Count("ERROR Failed to load codec: " + name + "\n"), 1);
    // The audio creator reports no failure of its own.
    EXPECT_EQ(manager.CreateAudioSource(name.c_str(), ""), nullptr);
    // Two attempts, one per creator, because nothing is cached after a failure. The error count in
    // the next check stays at 1, since only the video creator wrote it.
    EXPECT_EQ(m_log.Count("Loads codec " + name + "\n"), 2);
    EXPECT_EQ(m_log.Count("ERROR Failed to load codec: " + name + "\n"), 1);
    EXPECT_FALSE(manager.LoadCodec(name.c_str()));
  }
  // Four attempts on each of three names would have left something here if failures were recorded.
  EXPECT_EQ(manager.RecordCount(), 0u);
  EXPECT_FALSE(Loaded(path));
}

TEST_F(CodecManagerTest, PlugInLogFileFollowsAnOpenChannel) {
  const auto tone = m_dir.File("asrc_tone.so");
  const auto x = m_dir.File("vsrc_x.so");
  CMMECodecManager manager(Folders());
  IAudioSource* s = manager.CreateAudioSource("asrc_tone", "codec_test_channel");
  ASSERT_NE(s, nullptr);
  s->SelfDelete();
  // The plug-in was handed a null path, not an empty string, and it was still created.
  EXPECT_EQ(LastLogPath(tone), "(null)");  // channel not open

  const auto logs = m_dir.MakeDir("logs");
  // The log object is shared by the process, so the channel has to be closed again at the end. Its
  // file's folder decides where the plug-in logs go.
  g_TbxLog->OpenChannel((logs / "mixer.log").c_str(), 0, "codec_test_channel");
  ASSERT_TRUE(g_TbxLog->IsChannelOpen("codec_test_channel"));
  EXPECT_EQ(GetChannelLogFolder("codec_test_channel"), logs.string() + "/");
  struct Case {
    const char* name;
    std::filesystem::path module;
    std::string want;
  } cases[] = {{"asrc_tone", tone, (logs / "asrc_tone.log").string()},
               {"vsrc_x.dll", x, (logs / "vsrc_x.log").string()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // asrc_tone is already loaded from the first creation, so a new path here shows that it is
    // worked out per creation, not fixed at load time.
    s = manager.CreateAudioSource(c.name, "codec_test_channel");
    ASSERT_NE(s, nullptr);
    s->SelfDelete();
    // The name's extension gives way to .log and the channel's folder goes in front: vsrc_x.dll
    // with a channel in logs/ becomes logs/vsrc_x.log.
    EXPECT_EQ(LastLogPath(c.module), c.want);
  }
  // A folder in the name is not part of the file name.
  EXPECT_EQ(PluginLogPath("D:\\plugins\\vsrc_x.dll", "codec_test_channel"), (logs / "vsrc_x.log").string());
  g_TbxLog->CloseChannel("codec_test_channel");
  // Closing the channel takes the path away again, so the result follows the channel's present
  // state.
  EXPECT_EQ(PluginLogPath("vsrc_x.dll", "codec_test_channel"), "");
  EXPECT_EQ(GetChannelLogFolder("codec_test_channel"), "");
}

TEST(CodecString, SplitsAtTheFirstSemicolon) {
  struct Case {
    const char* text;
    const char* dll;
    const char* options;
  } cases[] = {{"vsrc_sdi;-x", "vsrc_sdi", "-x"},
               {"vsrc_sdi;-x;-y=1", "vsrc_sdi", "-x;-y=1"},
               {"vsrc_sdi", "vsrc_sdi", ""},
               {";-x", "", "-x"},
               {"vsrc_sdi;", "vsrc_sdi", ""},
               {"", "", ""}};
  for (const Case& c : cases) {
    // Stale text in both outputs proves that each is overwritten, also when its part is empty. For
    // "vsrc_sdi;-x;-y=1" the cut is at the first semicolon, so the second one stays in the
    // options.
    std::string dll = "stale", options = "stale";
    SplitCodecString(c.text, dll, options);
    EXPECT_EQ(dll, c.dll) << c.text;
    EXPECT_EQ(options, c.options) << c.text;
  }
  std::string dll = "stale", options = "stale";
  // A null text is accepted and clears both outputs, just like an empty string.
  SplitCodecString(nullptr, dll, options);
  EXPECT_EQ(dll, "");
  EXPECT_EQ(options, "");
  // A writable array, because the function changes the characters in place and a string literal
  // must not be modified.
  char text[] = "VSRC_SDI.Dll;-X";
  // Compares pointers, not text: the function returns the buffer it was given. The content is
  // checked separately and shows that the options are lowered along with the name.
  EXPECT_EQ(ToLowerInPlace(text), text);
  EXPECT_STREQ(text, "vsrc_sdi.dll;-x");
}

}  // namespace

}  // namespace codec_manager_test
