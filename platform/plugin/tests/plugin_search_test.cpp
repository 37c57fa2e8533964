#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/plugin/Plugin.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;
namespace plugin = qvn::platform::plugin;

namespace {

// A program folder with its "bin", an installed tree's lib/quorvane/plugins
// and a data-root folder; the search settings are restored at the end.
class PluginSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    bin = dir.MakeDir("tree/bin");
    installed = dir.Path() / "tree/lib/quorvane/plugins";
    fs::create_directories(installed);
    data = dir.MakeDir("data");
    plugin::SetPluginFolder(data);
    plugin::SetProgramFolder(bin);
  }
  void TearDown() override {
    plugin::SetProgramFolder({});
    plugin::SetPluginFolder({});
  }
  static void Touch(const fs::path& p) { qvn::testsupport::WriteFile(p, "x"); }

  qvn::testsupport::TempDir dir;
  fs::path bin, installed, data;
};

TEST_F(PluginSearch, ProgramFoldersComeBeforeTheDataRoot) {
  // Installed tree: ../lib/quorvane/plugins, then the data root.
  EXPECT_EQ(plugin::PluginFolders(), (std::vector<fs::path>{installed, data}));
  Touch(installed / "vsrc_a.so");
  Touch(data / "vsrc_a.so");
  Touch(data / "vsrc_b.so");
  EXPECT_EQ(plugin::ResolvePlugin("vsrc_a"), installed / "vsrc_a.so");
  EXPECT_EQ(plugin::ResolvePlugin("vsrc_b.dll"), data / "vsrc_b.so");

  // A build: "plugins/" beside the program wins over the installed folder.
  const fs::path beside = bin / "plugins";
  fs::create_directories(beside);
  Touch(beside / "vsrc_a.so");
  EXPECT_EQ(plugin::PluginFolders(), (std::vector<fs::path>{beside, data}));
  EXPECT_EQ(plugin::ResolvePlugin("vsrc_a"), beside / "vsrc_a.so");

  // Without a program folder only the data root is searched.
  plugin::SetProgramFolder({});
  EXPECT_EQ(plugin::PluginFolders(), (std::vector<fs::path>{data}));
  EXPECT_EQ(plugin::ResolvePlugin("vsrc_a"), data / "vsrc_a.so");
}

TEST_F(PluginSearch, AProgramsOwnListNeedsNoProcessFolder) {
  plugin::SetProgramFolder({});
  const fs::path beside = bin / "plugins";
  fs::create_directories(beside);
  Touch(beside / "vsrc_a.so");
  Touch(data / "vsrc_a.so");
  const std::vector<fs::path> folders = plugin::ProgramPluginFolders(bin);
  EXPECT_EQ(folders, (std::vector<fs::path>{beside, data}));
  EXPECT_EQ(plugin::ResolvePlugin("vsrc_a", folders), beside / "vsrc_a.so");
  EXPECT_EQ(plugin::ResolvePlugin("vsrc_a"), data / "vsrc_a.so");
  EXPECT_EQ(plugin::ProgramPluginFolders({}), (std::vector<fs::path>{data}));
}

TEST_F(PluginSearch, OneFolderOnly) {
  const fs::path own = dir.MakeDir("own");
  Touch(data / "XBlend.so");
  EXPECT_TRUE(plugin::ResolvePluginIn(own, "XBlend.dll").empty());
  Touch(own / "XBlend.so");
  EXPECT_EQ(plugin::ResolvePluginIn(own, "xblend.dll"), own / "XBlend.so");
  EXPECT_TRUE(plugin::ResolvePluginIn(own, "../data/XBlend.so").empty());
  EXPECT_TRUE(plugin::ResolvePluginIn({}, "XBlend").empty());
  std::string error;
  EXPECT_EQ(plugin::OpenPluginIn(data, "missing", error), nullptr);
  EXPECT_EQ(error, "no installed plug-in named [missing]");
}

TEST_F(PluginSearch, NamesDifferingOnlyInCase) {
  Touch(installed / "Vsrc_Sdi.so");
  Touch(installed / "vsrc_twice.so");
  Touch(installed / "VSRC_TWICE.SO");
  Touch(data / "vsrc_twice_data.so");
  struct Case {
    const char* name;
    fs::path expected;
  } cases[] = {
      {"vsrc_sdi", installed / "Vsrc_Sdi.so"},
      {"VSRC_SDI.DLL", installed / "Vsrc_Sdi.so"},
      {"vsrc_sdi.SO", installed / "Vsrc_Sdi.so"},
      {"vsrc_twice", installed / "vsrc_twice.so"},  // the exact name among several
      {"Vsrc_Twice", {}},                           // two case variants: neither is guessed
      {"Vsrc_Twice_Data", data / "vsrc_twice_data.so"},
      {"vsrc_none", {}},
      {"../data/vsrc_twice_data.so", {}},  // never a path
  };
  for (const Case& c : cases) EXPECT_EQ(plugin::ResolvePlugin(c.name), c.expected) << c.name;
  std::string error;
  EXPECT_EQ(plugin::OpenPlugin("Vsrc_Twice", error), nullptr);
  EXPECT_NE(error.find("Vsrc_Twice"), std::string::npos) << error;
}

// A closed module stays mapped: code a detached thread still runs and what the
// module keeps stay valid after the host has closed it.
TEST(PluginModule, ClosedModuleStaysMapped) {
  const fs::path path = QVN_PROBE_MODULE;
  plugin::SetPluginFolder(path.parent_path());
  std::string error;
  void* module = plugin::OpenPlugin(path.filename().string(), error);
  plugin::SetPluginFolder({});
  ASSERT_NE(module, nullptr) << error;
  using KeepFn = const char* (*)(const char*);
  auto keep = reinterpret_cast<KeepFn>(plugin::FindSymbol(module, "qvnProbeKeep"));
  ASSERT_NE(keep, nullptr);
  const char* kept = keep("first");
  plugin::ClosePlugin(module);
  EXPECT_STREQ(kept, "first");
  EXPECT_STREQ(keep("second"), "second");
}

}  // namespace


// A module's neighbours: the plug-ins folder beside the folder it was loaded
// from comes first; an address in no module changes nothing.
TEST(PluginNeighbours, FolderOfTheModuleHoldingAnAddress) {
  int onTheStack = 0;
  EXPECT_FALSE(plugin::UseNeighbourPlugins(&onTheStack));
  const fs::path self = fs::canonical("/proc/self/exe");
  const fs::path beside = self.parent_path().parent_path() / "plugins";
  const bool made = !fs::exists(beside) && fs::create_directory(beside);
  ASSERT_TRUE(plugin::UseNeighbourPlugins(reinterpret_cast<const void*>(&plugin::IsBareName)));
  const auto folders = plugin::PluginFolders();
  ASSERT_GE(folders.size(), 2u);
  EXPECT_EQ(fs::canonical(folders.front()), fs::canonical(beside));
  plugin::SetProgramFolder({});
  // The same list, without setting the process's folders.
  EXPECT_EQ(plugin::NeighbourPluginFolders(reinterpret_cast<const void*>(&plugin::IsBareName)), folders);
  EXPECT_EQ(plugin::PluginFolders(), plugin::ProgramPluginFolders({}));
  EXPECT_EQ(plugin::NeighbourPluginFolders(&onTheStack), plugin::ProgramPluginFolders({}));
  if (made) fs::remove(beside);
}
