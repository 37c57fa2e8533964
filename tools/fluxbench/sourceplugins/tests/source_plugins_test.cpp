#include <gtest/gtest.h>

#include <string>

#include "testsupport/SdiFile.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "tools/fluxbench/sourceplugins/SourcePlugins.h"

namespace qvn::sourceplugins {
namespace {

TEST(SourcePlugins, ByTypeElseByExtension) {
  struct Case {
    MediaFileType type;
    const char* path;
    const char* plugin;
  } cases[] = {
      {17, "/media/clip.bin", "vsrc_sdi"},
      {0, "/media/clip.sdi", "vsrc_sdi"},
      {0, "/media/CLIP.SDI", "vsrc_sdi"},
      {16, "/media/clip.sdi", ""},  // a DV file is not an SDI file, whatever its name
      {0, "/media/clip.bin", ""},
      {0, "/media/sdi", ""},
  };
  for (const Case& c : cases) {
    const SourcePluginChoice choice = ChooseSourcePlugin(c.type, c.path);
    EXPECT_EQ(choice.plugin, c.plugin) << c.type << " " << c.path;
    EXPECT_EQ(choice.type, choice.plugin.empty() ? 0 : 17) << c.path;
  }
}

TEST(SourcePlugins, IdentifiedFiles) {
  testsupport::TempDir dir;
  const auto sdi = dir.File("take.sdi");
  testsupport::WriteSdiFile(sdi, 2);
  EXPECT_EQ(ChooseSourcePlugin(sdi.string()).plugin, "vsrc_sdi");

  // ffmpeg's DV is identified as DV and gets no SDI plug-in under an SDI name.
  const auto dv = dir.FileString("dv.sdi");
  testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -frames:v 2 -c:v dvvideo -pix_fmt yuv420p -f dv " + dv);
  EXPECT_EQ(ChooseSourcePlugin(dv).plugin, "");
  EXPECT_EQ(ChooseSourcePlugin(dir.WriteFile("noise.bin", std::string(5000, 'q')).string()).plugin, "");
}

}  // namespace
}  // namespace qvn::sourceplugins

namespace qvn::sourceplugins {
namespace {

TEST(SourcePlugins, StillPicturesByExtension) {
  for (const char* path : {"/m/a.png", "/m/a.JPG", "/m/a.jpeg", "/m/a.tif", "/m/a.TIFF", "/m/a.bmp", "/m/a.tga"})
    EXPECT_EQ(ChooseSourcePlugin(0, path).plugin, "vsrc_bitmap") << path;
  EXPECT_EQ(ChooseSourcePlugin(17, "/m/a.png").plugin, "vsrc_sdi");
}

TEST(SourcePlugins, MpegFourProxiesByType) {
  for (MediaFileType type : {18, 19, 67}) {
    const SourcePluginChoice choice = ChooseSourcePlugin(type, "/m/proxy.mp4");
    EXPECT_EQ(choice.plugin, "vsrc_mp4") << type;
    EXPECT_EQ(choice.type, type);
  }
}

}  // namespace
}  // namespace qvn::sourceplugins
