#include <gtest/gtest.h>

#include "platform/plugin/Plugin.h"
#include "qvn_lib/app/SourceMediaInfo.h"
#include "testsupport/SdiFile.h"
#include "testsupport/testsupport.h"

namespace {

TEST(SourceMediaInfo, TheFilesPlugInTellsItsRange) {
  qvn::testsupport::TempDir dir;
  CBitmapExtractor::CCodecLoader decoders({dir.File("none"), QVN_SOURCE_PLUGIN_DIR});
  const auto sdi = dir.File("take.sdi");
  qvn::testsupport::WriteSdiFile(sdi, 3);
  BitmapMediaInfo info;
  ASSERT_TRUE(quorvane_app::DescribeBySourcePlugin(sdi.string(), info, decoders));
  EXPECT_EQ(info.videoCodec, "vsrc_sdi");
  EXPECT_EQ(info.tcIn, 0u);
  EXPECT_EQ(info.tcOut, 6u);
  EXPECT_EQ(info.system, VrkTbx::VS_PAL);

  // No plug-in for the file: no codec, which the grab reports as 6000.
  ASSERT_TRUE(quorvane_app::DescribeBySourcePlugin(dir.WriteFile("notes.txt", "no media").string(), info, decoders));
  EXPECT_EQ(info.videoCodec, "");
  EXPECT_EQ(info.tcIn, 0xFFFFFFFFu);

  // Decoders whose folders lack the plug-in do not take the process's.
  qvn::platform::plugin::SetPluginFolder(QVN_SOURCE_PLUGIN_DIR);
  CBitmapExtractor::CCodecLoader elsewhere({dir.File("none")});
  EXPECT_FALSE(quorvane_app::DescribeBySourcePlugin(sdi.string(), info, elsewhere));
  EXPECT_EQ(info.videoCodec, "vsrc_sdi");
  qvn::platform::plugin::SetPluginFolder({});
}

}  // namespace
