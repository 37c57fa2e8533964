// The program context's plug-in searches go through the list made from the
// program's own folder, not through the process's program folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/plugin/Plugin.h"
#include "qvn_lib/app/ProgramContext.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;

TEST(ProgramPluginFolders, TheContextsLoadersSearchTheProgramsOwnFolders) {
  namespace plugin = qvn::platform::plugin;
  const fs::path installed(QVN_SOURCE_PLUGIN_DIR);
  qvn::testsupport::TempDir dir;
  // The process's program folder holds every plug-in; the data root none.
  plugin::SetProgramFolder(installed.parent_path());
  plugin::SetPluginFolder(dir.MakeDir("data"));
  const fs::path bare = dir.MakeDir("bare");
  const fs::path own = dir.MakeDir("own");
  fs::create_directories(own / "plugins");
  for (const char* name : {"vsrc_sdi.so", "enc_pcm.so", "Splicer.so"})
    fs::create_symlink(installed / name, own / "plugins" / name);

  std::string error;
  {
    const quorvane_app::ProgramContext context = quorvane_app::MakeProgramContext(bare);
    EXPECT_EQ(context.sourceDecoders->CreateVideoSource("vsrc_sdi"), nullptr);
    EXPECT_EQ(context.encoders->Get("enc_pcm.dll", error), nullptr);
    EXPECT_FALSE(context.splicer->IsLoaded());
  }
  const quorvane_app::ProgramContext context = quorvane_app::MakeProgramContext(own);
  IVideoSource* source = context.sourceDecoders->CreateVideoSource("vsrc_sdi");
  ASSERT_NE(source, nullptr);
  source->SelfDelete();
  const auto* encoder = context.encoders->Get("enc_pcm.dll", error);
  ASSERT_NE(encoder, nullptr) << error;
  EXPECT_EQ(encoder->Path(), own / "plugins" / "enc_pcm.so");
  EXPECT_TRUE(context.splicer->IsLoaded());
  plugin::SetProgramFolder({});
  plugin::SetPluginFolder({});
}

}  // namespace
