/*
 * Runs the cache flusher against plug-in libraries copied into a temporary folder, and checks its
 * work from three sides: error lines in the log, flush counters exported by the doubles, and the
 * number of open plug-in handles. A flusher is built from two parts, one per library, which share
 * a folder list and bind their library on the first flush that finds it. A failure in one part is
 * logged and does not stop the other. Handle counts are measured against the value taken in SetUp,
 * so the cases do not depend on what the process opened earlier.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mmemixer/CacheFlusher.h"
#include "mmemixer/tests/MixerTestSupport.h"
#include "platform/plugin/Plugin.h"
#include "testsupport/testsupport.h"

namespace cache_flusher_test {
namespace {

namespace plugin = qvn::platform::plugin;

// An empty plug-in folder of its own, the flushers' only one; the key-mix
// doubles are copied in when a case wants them (fresh copies: their counts
// start at 0).
class CacheFlusherTest : public ::testing::Test {
 protected:
  void SetUp() override { m_handles = plugin::OpenPluginHandles(); }
  // One case changes the process-wide plug-in folder; clearing it here keeps that setting from
  // reaching later tests, even when an assertion ends the case early.
  void TearDown() override { plugin::SetPluginFolder({}); }

  std::unique_ptr<CacheFlusher::ICacheFlusher> MakeFlusher(std::vector<std::filesystem::path> folders = {}) {
    // An empty list means the fixture's own folder, so a case that wants a search to fail must
    // pass a folder that has no libraries in it.
    if (folders.empty()) folders = {m_dir.Path()};
    return std::make_unique<CacheFlusher::CCacheFlusher>(
        m_logger, std::make_shared<CacheFlusher::Internal::CKmCacheFlusher>(folders),
        std::make_shared<CacheFlusher::Internal::CKmtCacheFlusher>(folders));
  }
  // The flushes a copied double counted (-1 when it was never loaded).
  int Flushes(const char* file, const char* counter) const {
    // RTLD_NOLOAD returns a handle only if the library is already mapped, so asking for the count
    // never loads it. A successful call still adds a reference, which the dlclose below gives
    // back; otherwise the library would stay mapped after the flusher lets go.
    void* h = dlopen(m_dir.File(file).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) return -1;
    auto fn = reinterpret_cast<int (*)()>(dlsym(h, counter));
    // A result of -2 means the library is mapped but lacks the counter, which keeps it apart from
    // -1.
    const int n = fn != nullptr ? fn() : -2;
    dlclose(h);
    return n;
  }
  int KmFlushes() const { return Flushes("Keyblend.so", "KeyblendFlushCount"); }
  int KmtFlushes() const { return Flushes("KeyblendTr.so", "KeyblendTrFlushCount"); }
  long Held() const { return plugin::OpenPluginHandles() - m_handles; }

  qvn::testsupport::TempDir m_dir;
  long m_handles = 0;
  log4cxx::LoggerPtr m_logger = log4cxx::Logger::getLogger("test.cacheflusher");
  LogCapture m_log{"test.cacheflusher"};
};

TEST_F(CacheFlusherTest, MissingLibrariesAreLoggedAndTriedAgainThenEachIsLoadedOnceAndFlushedPerCall) {
  auto flusher = MakeFlusher();
  flusher->FlushCache();
  // Two lines from a single call show that the second cache is attempted after the first has
  // failed. The messages name .dll files although the files on disk end in .so.
  const std::vector<std::string> missing = {
      "ERROR FAILED to flush km cache, error = Failed to flush KM cache error = Failed to initialize dll "
      "Keyblend.dll, error = Failed to Load library Keyblend.dll [error : 2 ]",
      "ERROR FAILED to flush kmt cache, error = Failed to flush KMT cache error = Failed to initialize dll "
      "KeyblendTr.dll, error = Failed to Load library KeyblendTr.dll [error : 2 ]"};
  EXPECT_EQ(m_log.Lines(), missing);
  EXPECT_EQ(Held(), 0);

  // Installed since: the next flush binds both.
  std::filesystem::copy_file(QVN_KEYBLEND, m_dir.File("Keyblend.so"));
  std::filesystem::copy_file(QVN_KEYBLENDTR, m_dir.File("KeyblendTr.so"));
  // The same flusher object is used on purpose: a failed load must not be remembered as final.
  flusher->FlushCache();
  EXPECT_EQ(KmFlushes(), 1);
  EXPECT_EQ(KmtFlushes(), 1);
  EXPECT_EQ(Held(), 2);
  flusher->FlushCache();
  flusher->FlushCache();
  // One flush above plus two here make 3. Had the library been unloaded and mapped again in
  // between, its counter would have restarted.
  EXPECT_EQ(KmFlushes(), 3);
  EXPECT_EQ(KmtFlushes(), 3);
  EXPECT_EQ(Held(), 2);  // bound once
  // Still the two lines from the first call, so successful flushes write nothing to this logger.
  EXPECT_EQ(m_log.Lines(), missing);

  flusher.reset();
  EXPECT_EQ(Held(), 0);  // each freed once
}

TEST_F(CacheFlusherTest, AKeyMixLibraryWithoutItsExportIsFreedAndTheTransitionCacheStillFlushed) {
  // This library loads but lacks FlushKMCache, so the failure comes at symbol lookup, after a
  // handle has been opened.
  std::filesystem::copy_file(QVN_FX_NOEXPORTS, m_dir.File("Keyblend.so"));
  std::filesystem::copy_file(QVN_KEYBLENDTR, m_dir.File("KeyblendTr.so"));
  auto flusher = MakeFlusher();
  flusher->FlushCache();
  EXPECT_EQ(m_log.Lines(), std::vector<std::string>{
                               "ERROR FAILED to flush km cache, error = Failed to flush KM cache error = Failed to "
                               "initialize dll Keyblend.dll, error = Failed to Get Proc Address (\"FlushKMCache\") "
                               "[error : 2 ]"});
  EXPECT_EQ(KmtFlushes(), 1);
  // The one handle belongs to KeyblendTr; the handle of the library without the export was closed
  // again on failure.
  EXPECT_EQ(Held(), 1);
  flusher->FlushCache();
  EXPECT_EQ(m_log.Lines().size(), 2u);  // every flush reports it again
  EXPECT_EQ(KmtFlushes(), 2);
  EXPECT_EQ(Held(), 1);
  flusher.reset();
  EXPECT_EQ(Held(), 0);
}

// The real key-mix libraries, installed: each flush empties both caches,
// as their loggers show.
TEST_F(CacheFlusherTest, RealKeyMixLibrariesFlushTheirCaches) {
  std::filesystem::copy_file(QVN_KEYBLEND_REAL, m_dir.File("Keyblend.so"));
  std::filesystem::copy_file(QVN_KEYBLENDTR_REAL, m_dir.File("KeyblendTr.so"));
  // The expected lines are at INFO level, and log4cxx drops them if the logger's effective level
  // is higher.
  log4cxx::Logger::getLogger("vrkedit.videofx.keyblend")->setLevel(log4cxx::Level::getInfo());
  log4cxx::Logger::getLogger("vrkedit.videofx.keyblendtr")->setLevel(log4cxx::Level::getInfo());
  LogCapture km("vrkedit.videofx.keyblend");
  LogCapture kmt("vrkedit.videofx.keyblendtr");
  auto flusher = MakeFlusher();
  flusher->FlushCache();
  flusher->FlushCache();
  // Two flushes, each writing a start and an end line, give four entries per logger.
  const std::vector<std::string> kmFlush = {"INFO Flush Km cache", "INFO END Flush Km cache", "INFO Flush Km cache",
                                            "INFO END Flush Km cache"};
  const std::vector<std::string> kmtFlush = {"INFO Flush Kmt cache", "INFO END Flush Kmt cache",
                                             "INFO Flush Kmt cache", "INFO END Flush Kmt cache"};
  EXPECT_EQ(km.Lines(), kmFlush);
  EXPECT_EQ(kmt.Lines(), kmtFlush);
  EXPECT_TRUE(m_log.Lines().empty());
  EXPECT_EQ(Held(), 2);
  flusher.reset();
  EXPECT_EQ(Held(), 0);
}

// The libraries are looked for in the flushers' folders only: installed in the
// process's folder alone, they are not found.
TEST_F(CacheFlusherTest, OnlyTheGivenFoldersAreSearched) {
  std::filesystem::copy_file(QVN_KEYBLEND, m_dir.File("Keyblend.so"));
  std::filesystem::copy_file(QVN_KEYBLENDTR, m_dir.File("KeyblendTr.so"));
  // Points the process-wide folder at the libraries while the flusher gets an empty one, so a
  // fallback to the process folder would show up as a successful load.
  plugin::SetPluginFolder(m_dir.Path());
  const qvn::testsupport::TempDir empty;
  // The flusher is a temporary that is gone after this statement, so the log lines below are what
  // show that the loads failed during the call.
  MakeFlusher({empty.Path()})->FlushCache();
  EXPECT_EQ(KmFlushes(), -1);
  EXPECT_EQ(KmtFlushes(), -1);
  // An ASSERT, because the next check indexes into the lines.
  ASSERT_EQ(m_log.Lines().size(), 2u);
  EXPECT_NE(m_log.Lines()[0].find("Failed to Load library Keyblend.dll [error : 2 ]"), std::string::npos);
  plugin::SetPluginFolder({});
  // The process-wide folder is cleared by now, so success rests on the list alone, and the search
  // must go on past a first folder that lacks the files.
  auto flusher = MakeFlusher({empty.Path(), m_dir.Path()});
  flusher->FlushCache();
  EXPECT_EQ(KmFlushes(), 1);
  EXPECT_EQ(KmtFlushes(), 1);
}

}  // namespace

}  // namespace cache_flusher_test
