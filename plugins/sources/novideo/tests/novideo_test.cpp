// The module as the program finds it: by the name an edit gives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/plugin/Plugin.h"
#include "vrkdatareader/targets/VideoSource.h"

namespace {

TEST(NoVideoSource, TheNamedModuleGivesBlackPicturesOfTheOptionsFormat) {
  qvn::platform::plugin::SetPluginFolder(QVN_PLUGIN_DIR);
  std::string error;
  void* module = qvn::platform::plugin::OpenPlugin("novideo.dll", error);
  ASSERT_NE(module, nullptr) << error;
  auto create = reinterpret_cast<CreateVideoSourceFn>(qvn::platform::plugin::FindSymbol(module, kCreateVideoSourceExport));
  ASSERT_NE(create, nullptr);
  IVideoSource* source = create(nullptr, "");
  ASSERT_NE(source, nullptr);
  // A media text that reads like a colour is still not a colour.
  ASSERT_TRUE(source->Open("C:\\clips\\RGB_255_0_0", "--width 1920 --height 1080 --duration 100"));
  // The duration option counts fields: 100 PAL fields at 50 a second last 2 s, given here as 2000
  // ms.
  EXPECT_DOUBLE_EQ(source->GetDuration(), 2000.0);
  // The first and the last of the 100 fields.
  for (uint32_t field : {0u, 99u}) {
    SCOPED_TRACE(field);
    const CTimeCode tc(field, VrkTbx::VS_PAL);
    CVideoTarget* target = source->LockVideoTarget(&tc, 0);
    ASSERT_NE(target, nullptr);
    const CYUVFrame* f = target->GetFrame();
    EXPECT_EQ(f->width, 1920);
    // A target holds one field, so 1080 frame lines give 540.
    EXPECT_EQ(f->height, 540);
    const auto [lo, hi] = std::minmax_element(f->buffer, f->buffer + f->lumaSize);
    // Luma 16 with both chroma at 128 is black in video range; full-range black would have luma 0.
    EXPECT_EQ(int(*lo), 16);
    EXPECT_EQ(int(*hi), 16);
    // The two chroma planes lie directly behind the luma, so one range of twice chromaSize covers
    // both.
    const auto [clo, chi] = std::minmax_element(f->buffer + f->lumaSize, f->buffer + f->lumaSize + 2 * f->chromaSize);
    EXPECT_EQ(int(*clo), 128);
    EXPECT_EQ(int(*chi), 128);
    source->UnlockVideoTarget();
  }
  // Fields run from 0 to 99, so 100 is the first past the end; with no target locked, no unlock
  // follows.
  const CTimeCode end(100, VrkTbx::VS_PAL);
  EXPECT_EQ(source->LockVideoTarget(&end, 0), nullptr);
  source->Close();
  source->SelfDelete();
  qvn::platform::plugin::SetPluginFolder({});
}

}  // namespace
