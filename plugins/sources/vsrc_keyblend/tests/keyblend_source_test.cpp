#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "imaging/frame/FourCC.h"
#include "imaging/processors/ImageProcessor.h"
#include "plugins/effects/Keyblend/KMData.h"
#include "plugins/effects/testing/FxTesting.h"
#include "plugins/sources/framework/SourceLog.h"
#include "plugins/sources/vsrc_keyblend/KeyblendSource.h"
#include "testsupport/testsupport.h"

namespace {

// A key-mix file of random fields, written with Keyblend's writer.
std::unique_ptr<KMDatas> WriteFile(const std::string& path, unsigned fields, unsigned w, unsigned h) {
  auto data = std::make_unique<KMDatas>();
  data->ReserveMemory(fields, w, h, fourcc::YYUV);
  std::mt19937 random(5);
  for (unsigned f = 0; f < fields; ++f) {
    for (uint32_t i = 0; i < data->GetBitmap(f)->TotalSize(); ++i)
      data->GetBitmap(f)->buffer[i] = static_cast<uint8_t>(random());
    for (size_t i = 0; i < data->GetAlpha(f)->GetSize(); ++i)
      data->GetAlpha(f)->GetBuffer()[i] = static_cast<uint8_t>(random());
  }
  CKMWriter::Write(path.c_str(), *data);
  return data;
}

class KeyblendSource : public ::testing::Test {
 protected:
  qvn::testsupport::TempDir dir;
  Cvsrc_keyblendSource source{"test"};
};

TEST_F(KeyblendSource, PicturesAreTheFieldsKeyedOverTheCheckerboardInALoop) {
  const std::string path = dir.FileString("a&b<c.km");
  const auto data = WriteFile(path, 2, 32, 288);
  ASSERT_TRUE(source.Open(path.c_str(), ""));
  EXPECT_TRUE(source.IsOpen());
  EXPECT_EQ(source.GetVideoSystem(), 3);
  const bool vector = ImageProcessorHasMMX() || ImageProcessorHasSSE2();
  for (unsigned field = 0; field < 5; ++field) {
    CYUVFrame expected;
    expected.MemAlloc(32, 288, 2, fourcc::YYUV);
    // The board, per its rule: 8 x 4 cells, 0x88 first on lines 0 to 3.
    for (int y = 0; y < 288; ++y)
      for (int x = 0; x < 32; ++x) expected.buffer[y * 32 + x] = ((x / 8 + y / 4) % 2 == 0) ? 0x88 : 0x66;
    std::memset(expected.buffer + expected.lumaSize, 128, 2 * expected.chromaSize);
    fxtesting::ReferenceKey(expected, *data->GetBitmap(field % 2), data->GetAlpha(field % 2)->GetBuffer(), 255, vector);
    const CTimeCode tc(field, VrkTbx::VS_PAL);
    CVideoTarget* target = source.LockVideoTarget(&tc, 0);
    ASSERT_NE(target, nullptr);
    EXPECT_SAME_BYTES(*target->GetFrame(), expected) << field;
    EXPECT_EQ(target->GetInfos()->pictureStructure, static_cast<int>(field % 2) + 1);
    EXPECT_EQ(target->timeCode.GetFieldCount(), field);
    source.UnlockVideoTarget();
  }
}

TEST_F(KeyblendSource, SystemAndIdentityFollowTheFile) {
  EXPECT_EQ(Cvsrc_keyblendSource::SystemOfHeight(576), VrkTbx::VS_PAL);
  EXPECT_EQ(Cvsrc_keyblendSource::SystemOfHeight(288), VrkTbx::VS_PAL);
  EXPECT_EQ(Cvsrc_keyblendSource::SystemOfHeight(486), VrkTbx::VideoSystem(4));
  const std::string path = dir.FileString("one.km");
  WriteFile(path, 1, 16, 486);
  ASSERT_TRUE(source.Open(path.c_str(), ""));
  EXPECT_EQ(source.GetVideoSystem(), 4);
  CVideoTarget* first = nullptr;
  for (unsigned field : {0u, 1u, 7u, 1000u}) {
    const CTimeCode tc(field, VrkTbx::VideoSystem(4));
    CVideoTarget* target = source.LockVideoTarget(&tc, 0);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->GetInfos()->pictureStructure, 3) << field;
    if (first == nullptr) first = target;
    EXPECT_EQ(target, first) << field;
    source.UnlockVideoTarget();
  }
}

TEST_F(KeyblendSource, MissingFileFailsTheOpenAndServesNothing) {
  SetSourcePluginName("vsrc_keyblend");
  fxtesting::CLogCapture log("vrkedit.videodecoder.vsrc_keyblend");
  const std::string path = dir.FileString("missing.km");
  EXPECT_FALSE(source.Open(path.c_str(), ""));
  EXPECT_FALSE(source.IsOpen());
  bool logged = false;
  for (const auto& m : log.Messages()) logged = logged || m.find("Failed to open MKT file " + path) != std::string::npos;
  EXPECT_TRUE(logged);
  const CTimeCode tc(0, VrkTbx::VS_PAL);
  EXPECT_EQ(source.LockVideoTarget(&tc, 0), nullptr);
  // A header that promises more fields than the file holds fails too.
  const std::string bad = dir.WriteFile("bad.km", std::string("DOVOZIved\0\1\0\0\0YYUV\x10\0\0\0\x20\1\0\0\x10\0\0\0", 30)).string();
  EXPECT_FALSE(source.Open(bad.c_str(), ""));
}

// The built plug-in, opened by name: it finds Keyblend.so beside itself,
// and its pictures come keyed (a missing Keyblend would fail the load).
TEST(KeyblendSourcePlugin, LoadsBesideKeyblendAndServesKeyedPictures) {
  qvn::testsupport::TempDir dir;
  const std::string path = dir.FileString("p.km");
  const auto data = WriteFile(path, 1, 16, 288);
  fxtesting::CPlugin plugin("vsrc_keyblend.so");
  ASSERT_TRUE(plugin.IsOpen());
  auto create = plugin.Entry<CreateVideoSourceFn>(kCreateVideoSourceExport);
  ASSERT_NE(create, nullptr);
  IVideoSource* source = create(nullptr, "plug-in test");
  ASSERT_NE(source, nullptr);
  ASSERT_TRUE(source->Open(path.c_str(), ""));
  const CTimeCode tc(3, VrkTbx::VS_PAL);
  CVideoTarget* target = source->LockVideoTarget(&tc, 0);
  ASSERT_NE(target, nullptr);
  CYUVFrame board;
  board.MemAlloc(16, 288, 2, fourcc::YYUV);
  Cvsrc_keyblendSource::FillCheckerboard(board);
  EXPECT_GT(fxtesting::MaxAbsDiff(*target->GetFrame(), board), 0);
  source->UnlockVideoTarget();
  source->SelfDelete();
}

}  // namespace
