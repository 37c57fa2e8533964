#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "mediavocab/codec/MediaRegistry.h"

namespace {

using namespace qvn::media;

// The plug-ins of the build's plug-in folder, by target name, from the
// manifest the configure step writes ("name<TAB>file" a line).
std::set<std::string> BuiltPlugins() {
  std::set<std::string> plugins;
  std::ifstream in(QVN_RUNTIME_TARGETS);
  std::string line;
  while (std::getline(in, line)) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos || line.find("/plugins/", tab) == std::string::npos) continue;
    plugins.insert(line.substr(0, tab));
  }
  return plugins;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// What is wrong with each row: a built module that is no plug-in of the build
// (its file name is the target's, case included), one said not built that
// is, a lower-case spelling of another name.
std::vector<std::string> RowFaults(std::span<const EffectModuleRow> rows, const std::set<std::string>& plugins) {
  std::vector<std::string> faults;
  std::set<std::string> lowerPlugins;
  for (const std::string& p : plugins) lowerPlugins.insert(Lower(p));
  for (const EffectModuleRow& row : rows) {
    const std::string file = row.fileName != nullptr ? row.fileName : "";
    const bool dll = file.size() > 4 && file.ends_with(".dll");
    const std::string stem = dll ? file.substr(0, file.size() - 4) : file;
    if (!dll) faults.push_back(file + ": not a \".dll\" name");
    if (row.lowerCase == nullptr || Lower(file) != row.lowerCase) faults.push_back(file + ": lower-case spelling");
    if (row.built && !plugins.count(stem)) faults.push_back(file + ": no plug-in of the build");
    if (!row.built && lowerPlugins.count(Lower(stem))) faults.push_back(file + ": built, though its row says not");
  }
  return faults;
}

TEST(EffectModules, EachRowIsAPluginTheBuildMakes) {
  const std::set<std::string> plugins = BuiltPlugins();
  ASSERT_TRUE(plugins.count("XBlend")) << "no plug-ins read from " << QVN_RUNTIME_TARGETS;
  EXPECT_EQ(RowFaults(kEffectModules, plugins), std::vector<std::string>{});

  // The check itself, on rows that are wrong.
  const EffectModuleRow wrong[] = {
      {EffectModule::kXBlend, "NoSuch.dll", "nosuch.dll"},
      {EffectModule::kXBlend, "xblend.dll", "xblend.dll"},  // the plug-in's file is XBlend.so
      {EffectModule::kXBlend, "XBlend.dll", "XBlend.dll"},
      {EffectModule::kVizLink, "XBlend.dll", "xblend.dll", false},
      {EffectModule::kXBlend, "XBlend.so", "xblend.so"},
  };
  EXPECT_EQ(RowFaults(wrong, plugins), (std::vector<std::string>{
                                           "NoSuch.dll: no plug-in of the build",
                                           "xblend.dll: no plug-in of the build",
                                           "XBlend.dll: lower-case spelling",
                                           "XBlend.dll: built, though its row says not",
                                           "XBlend.so: not a \".dll\" name",
                                           "XBlend.so: no plug-in of the build",
                                       }));
}

}  // namespace
