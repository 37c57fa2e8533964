#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/plugin/LoadedModule.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;
namespace plugin = qvn::platform::plugin;

namespace {

// The probe module ("qvnProbeKeep") copied into a folder of its own, beside a
// file that has a module's name but is no module.
class LoadedModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = dir.MakeDir("plugins");
    fs::copy_file(QVN_PROBE_MODULE, folder / "Probe.so");
    qvn::testsupport::WriteFile(folder / "broken.so", "not a module");
    plugin::SetPluginFolder(folder);
  }
  void TearDown() override { plugin::SetPluginFolder({}); }

  static plugin::ModuleRequest Request(std::string name, std::vector<std::string> required,
                                       std::vector<std::string> optional = {}) {
    return plugin::ModuleRequest{std::move(name), "probe", std::move(required), std::move(optional), {}};
  }

  qvn::testsupport::TempDir dir;
  fs::path folder;
};

TEST_F(LoadedModuleTest, RecordHoldsPathEntriesAndWhatItHandles) {
  const long handles = plugin::OpenPluginHandles();
  plugin::LoadError error;
  // A Windows name differing in case finds the installed ".so".
  auto module = plugin::LoadedModule::Open(Request("probe.dll", {"qvnProbeKeep"}, {"qvnProbeAbsent"}), error);
  ASSERT_NE(module, nullptr) << error.text;
  EXPECT_EQ(error.failure, plugin::LoadFailure::kNone);
  const plugin::ModuleRecord record = module->Record();
  EXPECT_EQ(record.name, "probe.dll");
  EXPECT_EQ(record.path, folder / "Probe.so");
  EXPECT_EQ(record.handles, "probe");
  ASSERT_EQ(record.entries.size(), 2u);
  EXPECT_EQ(record.entries[0].name, "qvnProbeKeep");
  EXPECT_TRUE(record.entries[0].required);
  EXPECT_NE(record.entries[0].address, nullptr);
  EXPECT_EQ(record.entries[1].name, "qvnProbeAbsent");
  EXPECT_FALSE(record.entries[1].required);
  EXPECT_EQ(record.entries[1].address, nullptr);

  // The entry found is the module's function; one never asked is not handed out.
  using KeepFn = const char* (*)(const char*);
  auto keep = module->EntryAs<KeepFn>("qvnProbeKeep");
  ASSERT_NE(keep, nullptr);
  EXPECT_STREQ(keep("kept"), "kept");
  EXPECT_FALSE(module->Has("qvnProbeAbsent"));
  EXPECT_EQ(module->Entry("malloc"), nullptr);
  // Looked up later, an entry joins the record as an optional one.
  EXPECT_EQ(module->Lookup("qvnProbeKeep"), reinterpret_cast<void*>(keep));
  EXPECT_EQ(module->Lookup("qvnProbeLater"), nullptr);
  ASSERT_EQ(module->Record().entries.size(), 3u);
  EXPECT_EQ(module->Record().entries[2].name, "qvnProbeLater");

  // Listed while open, gone (and its handle given back) once released.
  auto listed = plugin::LoadedModules();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].path, record.path);
  EXPECT_EQ(plugin::OpenPluginHandles(), handles + 1);
  module.reset();
  EXPECT_TRUE(plugin::LoadedModules().empty());
  EXPECT_EQ(plugin::OpenPluginHandles(), handles);
}

TEST_F(LoadedModuleTest, FailuresNameTheModuleAndTheEntryPoint) {
  const long handles = plugin::OpenPluginHandles();
  struct Case {
    plugin::ModuleRequest request;
    plugin::LoadFailure failure;
    std::string text;  // empty: checked for the module's name only
  } cases[] = {
      {Request("absent.dll", {"qvnProbeKeep"}), plugin::LoadFailure::kNotInstalled,
       "no installed plug-in named [absent.dll]"},
      {Request("../plugins/Probe.so", {}), plugin::LoadFailure::kNotInstalled,
       "no installed plug-in named [../plugins/Probe.so]"},
      {Request("Probe", {"qvnProbeKeep", "qvnProbeAbsent"}), plugin::LoadFailure::kEntryMissing,
       "plug-in [Probe] has no entry point [qvnProbeAbsent]"},
      {Request("broken", {}), plugin::LoadFailure::kNotLoadable, ""},
  };
  for (const Case& c : cases) {
    plugin::LoadError error;
    EXPECT_EQ(plugin::LoadedModule::Open(c.request, error), nullptr) << c.request.name;
    EXPECT_EQ(error.failure, c.failure) << c.request.name;
    if (!c.text.empty()) {
      EXPECT_EQ(error.text, c.text);
    } else {
      EXPECT_EQ(error.text.rfind("plug-in [" + c.request.name + "] does not load: ", 0), 0u) << error.text;
    }
  }
  plugin::LoadError error;
  plugin::LoadedModule::Open(Request("Probe", {"qvnProbeAbsent"}), error);
  EXPECT_EQ(error.entry, "qvnProbeAbsent");
  // A module missing a required entry point is closed again, and nothing is listed.
  EXPECT_EQ(plugin::OpenPluginHandles(), handles);
  EXPECT_TRUE(plugin::LoadedModules().empty());
}

TEST_F(LoadedModuleTest, OneFolderOnly) {
  const fs::path own = dir.MakeDir("own");
  plugin::ModuleRequest request = Request("Probe", {"qvnProbeKeep"});
  request.folder = own;
  plugin::LoadError error;
  EXPECT_EQ(plugin::LoadedModule::Open(request, error), nullptr);
  EXPECT_EQ(error.failure, plugin::LoadFailure::kNotInstalled);
  fs::copy_file(folder / "Probe.so", own / "probe.so");
  auto module = plugin::LoadedModule::Open(request, error);
  ASSERT_NE(module, nullptr) << error.text;
  EXPECT_EQ(module->Path(), own / "probe.so");
}

TEST_F(LoadedModuleTest, TheCallersFoldersInOrder) {
  const fs::path first = dir.MakeDir("first");
  const fs::path second = dir.MakeDir("second");
  plugin::ModuleRequest request = Request("Probe", {"qvnProbeKeep"});
  const std::vector<fs::path> folders{first, second};
  plugin::LoadError error;
  // The process's folder is not among them.
  EXPECT_EQ(plugin::LoadedModule::Open(request, folders, error), nullptr);
  EXPECT_EQ(error.failure, plugin::LoadFailure::kNotInstalled);
  fs::copy_file(folder / "Probe.so", second / "Probe.so");
  fs::copy_file(folder / "Probe.so", first / "Probe.so");
  auto module = plugin::LoadedModule::Open(request, folders, error);
  ASSERT_NE(module, nullptr) << error.text;
  EXPECT_EQ(module->Path(), first / "Probe.so");
}

}  // namespace

namespace {

// A function-local singleton made before the loader's first open releases its
// module at exit, after the loader's own statics would have gone (the
// sanitizer build sees a release into a destroyed list).
TEST(LoadedModuleAtExit, ASingletonReleasesItsModuleLast) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static std::unique_ptr<plugin::LoadedModule> kept;
        const fs::path probe = QVN_PROBE_MODULE;
        plugin::SetPluginFolder(probe.parent_path());
        plugin::LoadError error;
        kept = plugin::LoadedModule::Open({probe.filename().string(), "probe", {"qvnProbeKeep"}, {}, {}}, error);
        std::exit(kept != nullptr ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
