#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "mediavocab/clipinfo/tests/LogCapture.h"
#include "nle/NleExport.h"
#include "nle/TolvoProcessor.h"
#include "platform/plugin/Plugin.h"
#include "platform/registry/registry.h"
#include "testsupport/testsupport.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace {

namespace plugin = qvn::platform::plugin;

// The stand-in library's test entry points, from the module the updater loads.
struct Fake {
  explicit Fake(const std::filesystem::path& folder) {
    std::string error;
    module = plugin::OpenPluginIn(folder, "VelmacutDB.dll", error);
    if (module == nullptr) return;
    script = reinterpret_cast<void (*)(const char*)>(plugin::FindSymbol(module, "VelmacutDbFakeScript"));
    log = reinterpret_cast<const char* (*)()>(plugin::FindSymbol(module, "VelmacutDbFakeLog"));
    password = reinterpret_cast<const char* (*)()>(plugin::FindSymbol(module, "VelmacutDbFakeLastPassword"));
    reset = reinterpret_cast<void (*)()>(plugin::FindSymbol(module, "VelmacutDbFakeReset"));
    reset();
  }
  ~Fake() {
    if (module != nullptr) plugin::ClosePlugin(module);
  }
  void* module = nullptr;
  void (*script)(const char*) = nullptr;
  const char* (*log)() = nullptr;
  const char* (*password)() = nullptr;
  void (*reset)() = nullptr;
};

class TolvoTarget : public ::testing::Test {
 protected:
  // The stand-in installed in a plug-in folder of the updater's list.
  void SetUp() override {
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(std::filesystem::path(QVN_TEST_PLUGINS) / "VelmacutDB.so", folder / "VelmacutDB.so");
  }

  CVmdbUpdater::Options Options() {
    CVmdbUpdater::Options o;
    o.pluginFolders = {root.Root() / "none", folder};
    o.retryCount = 5;
    o.retryIntervalMs = 7;
    o.pause = [this](std::chrono::milliseconds d) { pauses.push_back(d.count()); };
    return o;
  }

  std::unique_ptr<CVrkNLETolvoProcessor> Make(CVmdbUpdater& updater) {
    MSXMLWrapper2::CXml doc;
    doc.LoadXml("<NLE name='Tolvo'><Referencing username='editor' password='s3cret' dsn='suite'/></NLE>");
    return std::make_unique<CVrkNLETolvoProcessor>(doc.GetRootNode().get(), updater);
  }

  const qvn::testsupport::ScopedRoot root;
  const std::filesystem::path folder = root.Root() / "installed";
  std::vector<long> pauses;
};

TEST_F(TolvoTarget, ClipsAreInsertedUpdatedAndDeletedInTheDatabase) {
  Fake fake(folder);
  ASSERT_NE(fake.module, nullptr);
  CVmdbUpdater updater(Options());
  auto p = Make(updater);
  VrkMXFInfoEx info;
  EXPECT_EQ(p->AddClip(&info, {}, -1, {}, {}), -3);
  EXPECT_EQ(p->AddClip(&info, "/m/a.mxf", -1, "/m/a.mxf", "/m/a.xml"), -99);
  EXPECT_EQ(p->AddUnfinishedClip(nullptr, {}, "/m/a.mxf", {}, qvn::media::WrapperType::kUnset), -3);

  // Registered while written (queued insert), then finished (waited update).
  ASSERT_EQ(p->AddUnfinishedClip(&info, {}, "/m/a.mxf", "/m/a.xml", qvn::media::WrapperType::kUnset), 0);
  while (updater.PendingRequests() != 0 || !updater.GetMediaStatus(p->Clips()[0]->mediaId, false))
    std::this_thread::yield();
  EXPECT_EQ(p->AddClip(&info, {}, 0, {}, {}), 0);
  // A new finished clip: an update of media not registered inserts and updates.
  EXPECT_EQ(p->AddClip(&info, {}, -1, "/m/b.mxf", "/m/b.xml"), 1);
  EXPECT_EQ(p->AddClip(&info, {}, 3, {}, {}), -5);
  EXPECT_EQ(p->RemoveClip(-1), 0);
  EXPECT_EQ(p->RemoveClip(2), -1);
  EXPECT_EQ(p->RemoveClip(1), 0);
  EXPECT_FALSE(updater.GetMediaStatus(p->Clips()[1]->mediaId, false));
  EXPECT_EQ(std::string(fake.log()),
            "ComputeMediaEx Insert media=/m/a.mxf xml=/m/a.xml id=0 dsn=suite user=editor\n"
            "ComputeMediaEx Update media=/m/a.mxf xml=/m/a.xml id=100 dsn=suite user=editor\n"
            "ComputeMediaEx InsertAndUpdate media=/m/b.mxf xml=/m/b.xml id=0 dsn=suite user=editor\n"
            "ComputeMediaEx Delete media=/m/b.mxf xml=/m/b.xml id=101 dsn=suite user=editor\n");
  EXPECT_STREQ(fake.password(), "s3cret");
  EXPECT_TRUE(pauses.empty());
}

TEST_F(TolvoTarget, UpdaterActionsFollowWhatIsRegistered) {
  Fake fake(folder);
  CVmdbUpdater updater(Options());
  const int id = updater.NextMediaId();
  EXPECT_EQ(updater.NextMediaId(), id + 1);
  // Insert of registered media does nothing; a delete of one shared database
  // id calls the library once.
  ASSERT_EQ(updater.QueueMediaUpdate(id, true, "/h.mxf", "/l.mxf", "/h.xml", "/l.xml", CVmdbUpdater::kInsert, "d",
                                     "u", "p"),
            0);
  EXPECT_TRUE(updater.GetMediaStatus(id, false));
  EXPECT_TRUE(updater.GetMediaStatus(id, true));
  updater.QueueMediaUpdate(id, true, "/h.mxf", "/l.mxf", "/h.xml", "/l.xml", CVmdbUpdater::kInsert, "d", "u", "p");
  EXPECT_EQ(std::string(fake.log()),
            "ComputeMediaEx Insert media=/h.mxf xml=/h.xml id=0 dsn=d user=u\n"
            "ComputeMediaEx Insert media=/l.mxf xml=/l.xml id=0 dsn=d user=u\n");

  // An update of registered media updates it under its database ids.
  fake.reset();
  updater.QueueMediaUpdate(id, true, "/h.mxf", "/l.mxf", "/h.xml", "/l.xml", CVmdbUpdater::kUpdate, "d", "u", "p");
  EXPECT_EQ(std::string(fake.log()),
            "ComputeMediaEx Update media=/h.mxf xml=/h.xml id=100 dsn=d user=u\n"
            "ComputeMediaEx Update media=/l.mxf xml=/l.xml id=101 dsn=d user=u\n");
  EXPECT_FALSE(updater.GetMediaStatus(12345, false));
}

TEST_F(TolvoTarget, DeleteOfOneSharedDatabaseIdIsOneCall) {
  Fake fake(folder);
  CVmdbUpdater updater(Options());
  const int id = updater.NextMediaId();
  // An update with a database id already known returns it: high and low
  // both get 100 when the low one is updated from the same record.
  updater.QueueMediaUpdate(id, true, "/h.mxf", "", "", "", CVmdbUpdater::kInsert, "d", "u", "p");
  fake.reset();
  updater.QueueMediaUpdate(id, true, "/h.mxf", "/l.mxf", "", "", CVmdbUpdater::kInsert, "d", "u", "p");
  EXPECT_EQ(std::string(fake.log()), "ComputeMediaEx Insert media=/l.mxf xml= id=0 dsn=d user=u\n");
  fake.reset();
  // Low now holds 100 too (the stand-in's first id after the reset); the
  // entry is forgotten with the shared record.
  ASSERT_EQ(updater.QueueMediaUpdate(id, true, "/h.mxf", "/l.mxf", "", "", CVmdbUpdater::kDelete, "d", "u", "p"), 0);
  EXPECT_EQ(std::string(fake.log()), "ComputeMediaEx Delete media=/h.mxf xml= id=100 dsn=d user=u\n");
  EXPECT_FALSE(updater.GetMediaStatus(id, false));
  EXPECT_FALSE(updater.GetMediaStatus(id, true));
}

TEST_F(TolvoTarget, FailedRequestsAreRetriedWithPausesBetween) {
  Fake fake(folder);
  CVmdbUpdater updater(Options());
  auto p = Make(updater);
  VrkMXFInfoEx info;
  fake.script("fail,fail,fail,fail,fail");
  LogCapture log("vrknles.tolvo.database");
  EXPECT_EQ(p->AddClip(&info, {}, -1, "/m/a.mxf", "/m/a.xml"), -1);
  EXPECT_EQ(pauses, (std::vector<long>{7, 7, 7, 7}));
  EXPECT_NE(log.Text().find("[Attempt 5 on 5] : Request FAILED"), std::string::npos);
  EXPECT_NE(log.Text().find("Media Update FAILED [error -3: scripted failure]"), std::string::npos);
  EXPECT_EQ(log.Text().find("s3cret"), std::string::npos);
  EXPECT_FALSE(updater.GetMediaStatus(p->Clips()[0]->mediaId, false));
  // Two failures, then success on the third attempt.
  pauses.clear();
  fake.script("fail,fail");
  EXPECT_EQ(p->AddClip(&info, {}, 0, {}, {}), 0);
  EXPECT_EQ(pauses.size(), 2u);
}

TEST_F(TolvoTarget, WithoutTheLibraryEverythingIsUnavailable) {
  CVmdbUpdater::Options o = Options();
  o.library = "NoSuchVelmacutDB.dll";
  CVmdbUpdater updater(o);
  auto p = Make(updater);
  VrkMXFInfoEx info;
  LogCapture log("vrknles.tolvo");
  EXPECT_EQ(p->AddClip(&info, {}, -1, "/m/a.mxf", {}), -7);
  EXPECT_EQ(p->AddUnfinishedClip(&info, {}, "/m/a.mxf", {}, qvn::media::WrapperType::kUnset), -7);
  EXPECT_EQ(p->RemoveClip(0), -7);
  EXPECT_NE(log.Text().find("Vmdb not available !"), std::string::npos);
  EXPECT_EQ(updater.QueueMediaUpdate(1, true, "/h", "", "", "", 0, "", "", ""), -1);
  // A path is never a library name.
  o.library = "../VelmacutDB.dll";
  CVmdbUpdater byPath(o);
  EXPECT_FALSE(byPath.IsDLLLoaded());
}

TEST_F(TolvoTarget, ThresholdAndRetriesComeFromTheUserSettings) {
  MSXMLWrapper2::CXml doc;
  doc.LoadXml("<NLE name='Tolvo'/>");
  CVmdbUpdater updater(Options());
  {
    // No settings key: defaults, and no key made.
    CVrkNLETolvoProcessor p(doc.GetRootNode().get(), updater);
    EXPECT_FALSE(p.IsCheckInNeeded(-1, 999));
    EXPECT_TRUE(p.IsCheckInNeeded(-1, 1000));
    EXPECT_FALSE(p.IsCheckInNeeded(0, 5000));
    EXPECT_EQ(CVmdbUpdater::OptionsFromRegistry().retryCount, 5);
    EXPECT_FALSE(qvn::platform::Registry().OpenKey(qvn::platform::RegHive::CurrentUser,
                                                   "Software\\Vrk Systems\\Quorvane"));
  }
  const auto key = qvn::platform::Registry().CreateKey(qvn::platform::RegHive::CurrentUser,
                                                       "Software\\Vrk Systems\\Quorvane");
  ASSERT_TRUE(key);
  key->SetDword("MinFieldsToWriteBeforeRefInVmdb", 250);
  key->SetDword("Tolvo Retry Count", 2);
  CVrkNLETolvoProcessor p(doc.GetRootNode().get(), updater);
  EXPECT_TRUE(p.IsCheckInNeeded(-1, 250));
  const CVmdbUpdater::Options read = CVmdbUpdater::OptionsFromRegistry();
  EXPECT_EQ(read.retryCount, 2);
  EXPECT_EQ(read.retryIntervalMs, 1);
  EXPECT_EQ(key->GetDword("Tolvo Retry Interval").value_or(0), 1u);  // written with its default
}

// Callers queueing and waiting while the worker runs: every media ends
// registered once (run under the thread sanitizer too).
TEST_F(TolvoTarget, CallersAndTheWorkerShareTheUpdater) {
  Fake fake(folder);
  CVmdbUpdater updater(Options());
  constexpr int kThreads = 4, kEach = 40;
  std::vector<std::vector<int>> ids(kThreads);
  {
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t)
      callers.emplace_back([&updater, &ids, t] {
        for (int i = 0; i < kEach; ++i) {
          const int id = updater.NextMediaId();
          ids[t].push_back(id);
          updater.QueueMediaUpdate(id, i % 3 == 0, "/h.mxf", "", "", "", CVmdbUpdater::kInsert, "d", "u", "p");
        }
      });
    for (auto& c : callers) c.join();
  }
  for (const auto& list : ids)
    for (const int id : list)
      while (!updater.GetMediaStatus(id, false)) std::this_thread::yield();
  EXPECT_EQ(updater.PendingRequests(), 0u);
  const std::string log = fake.log();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), kThreads * kEach);
}

TEST_F(TolvoTarget, TheLibraryIsLookedForInTheGivenFoldersOnly) {
  // Installed among the data root's plug-ins too, which the process searches.
  const std::filesystem::path data = plugin::PluginFolder();
  std::filesystem::create_directories(data);
  std::filesystem::copy_file(folder / "VelmacutDB.so", data / "VelmacutDB.so");
  CVmdbUpdater::Options o = Options();
  o.pluginFolders = {root.Root() / "none"};
  EXPECT_FALSE(CVmdbUpdater(o).IsDLLLoaded());
  EXPECT_TRUE(CVmdbUpdater(Options()).IsDLLLoaded());
}

// The factory's Tolvo processors use the process's updater for the folders
// of the program's options: a caller with other folders gets its own.
TEST_F(TolvoTarget, EachCallersFoldersGiveItsOwnUpdater) {
  CVmdbUpdater::Shutdown();
  nle_export::NleProcessorOptions options;
  options.pluginFolders = {root.Root() / "none"};
  std::unique_ptr<CVrkNLEProcessor> made(nle_export::CreateNLEProcessor("<NLE name='Tolvo'/>", options));
  ASSERT_NE(made, nullptr);
  CVmdbUpdater& withLibrary = CVmdbUpdater::Instance(Options().pluginFolders);
  CVmdbUpdater& without = CVmdbUpdater::Instance(options.pluginFolders);
  EXPECT_NE(&withLibrary, &without);
  EXPECT_TRUE(withLibrary.IsDLLLoaded()) << "the second caller's folders were dropped";
  EXPECT_FALSE(without.IsDLLLoaded());
  EXPECT_EQ(&CVmdbUpdater::Instance(options.pluginFolders), &without) << "one updater per list of folders";
  made.reset();
  CVmdbUpdater::Shutdown();
}

TEST_F(TolvoTarget, AWorkerThatDoesNotStopIsLeftBehind) {
  Fake fake(folder);
  CVmdbUpdater::Options o = Options();
  o.stopTimeout = std::chrono::milliseconds(50);
  // Shared with the worker, which outlives the test. The worker stays in its
  // pause until the process ends: released, it would go on with its request
  // on the test's fake library after the test had destroyed it.
  const auto inside = std::make_shared<std::atomic<bool>>(false);
  o.pause = [inside](std::chrono::milliseconds) {
    *inside = true;
    for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };
  auto updater = std::make_unique<CVmdbUpdater>(o);
  fake.script("fail");
  ASSERT_EQ(updater->QueueMediaUpdate(1, false, "/h", "", "", "", 0, "", "", ""), 0);
  while (!*inside) std::this_thread::yield();
  LogCapture log("vrknles.tolvo.database");
  updater.reset();  // returns although the worker is still in its request
  EXPECT_NE(log.Text().find("did not stop within 50 ms"), std::string::npos);
}

}  // namespace
