#include "transcoder/splicerloader/SplicerLoader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "platform/plugin/LoadedModule.h"
#include "platform/plugin/Plugin.h"
#include "testsupport/testsupport.h"

namespace {

namespace plugin = qvn::platform::plugin;

// Each case runs in a process of its own: the loader is process-wide.
class SplicerLoaderTest : public ::testing::Test {
 protected:
  void UseFolder(bool withLibrary) {
    if (withLibrary) std::filesystem::copy_file(QVN_SPLICER_STUB, dir.File("Splicer.so"));
    plugin::SetPluginFolder(dir.Path());
  }
  void TearDown() override { plugin::SetPluginFolder({}); }
  qvn::testsupport::TempDir dir{"qvn-splicer-"};
};

TEST_F(SplicerLoaderTest, WithoutTheLibraryFunctionsAreNull) {
  UseFolder(false);
  const auto loader = GetSplicerLoader();
  ASSERT_TRUE(loader);
  EXPECT_FALSE(loader->IsLoaded());
  EXPECT_EQ(loader->GetCreateFunction(), nullptr);
  int dummy = 0;
  EXPECT_EQ(loader->DeleteSmartTranscoder(&dummy), 0);
  EXPECT_EQ(CreateSmartTranscoder(loader, &dummy, nullptr), nullptr);
  EXPECT_EQ(CreateSmartTranscoder(nullptr, &dummy, nullptr), nullptr);
}

TEST_F(SplicerLoaderTest, EightThreadsShareOneLoadAndTranscodersKeepItAlive) {
  UseFolder(true);
  const long before = plugin::OpenPluginHandles();
  std::vector<std::shared_ptr<CSplicerLoader>> seen(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&seen, i] { seen[i] = GetSplicerLoader(); });
  for (auto& t : threads) t.join();
  for (const auto& l : seen) EXPECT_EQ(l, seen[0]);
  EXPECT_EQ(plugin::OpenPluginHandles(), before + 1);
  ASSERT_TRUE(seen[0]->IsLoaded());
  ASSERT_NE(seen[0]->GetCreateFunction(), nullptr);

  int first = 0;
  auto transcoder = CreateSmartTranscoder(GetSplicerLoader(), &first, nullptr);
  ASSERT_EQ(transcoder.get(), &first);
  const long owners = seen[0].use_count();
  EXPECT_GT(owners, 9);  // the eight copies, the process's and the deleter's
  int made = 0, gone = 0;
  std::string error;
  void* stub = plugin::OpenPlugin("Splicer", error);
  ASSERT_NE(stub, nullptr) << error;
  auto counts = reinterpret_cast<void (*)(int*, int*)>(plugin::FindSymbol(stub, "SplicerStubCounts"));
  ASSERT_NE(counts, nullptr);
  transcoder.reset();
  counts(&made, &gone);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(gone, 1);
  EXPECT_EQ(seen[0].use_count(), owners - 1);
  EXPECT_EQ(seen[0]->DeleteSmartTranscoder(&first), 7);
  plugin::ClosePlugin(stub);
}

// A loader of its own looks in its folders only, not the process's.
TEST_F(SplicerLoaderTest, ALoaderSearchesItsOwnFolders) {
  UseFolder(true);
  const auto elsewhere = std::make_shared<CSplicerLoader>(std::vector{dir.File("none")});
  EXPECT_FALSE(elsewhere->IsLoaded());
  int first = 0;
  EXPECT_EQ(CreateSmartTranscoder(elsewhere, &first, nullptr), nullptr);
  plugin::SetPluginFolder({});
  const std::filesystem::path own = dir.MakeDir("own");
  std::filesystem::copy_file(QVN_SPLICER_STUB, own / "Splicer.so");
  const auto mine = std::make_shared<CSplicerLoader>(std::vector{dir.File("none"), own});
  ASSERT_TRUE(mine->IsLoaded());
  auto transcoder = CreateSmartTranscoder(mine, &first, nullptr);
  EXPECT_EQ(transcoder.get(), &first);
  bool fromOwn = false;
  for (const auto& record : plugin::LoadedModules()) fromOwn = fromOwn || record.path == own / "Splicer.so";
  EXPECT_TRUE(fromOwn);
}

}  // namespace
