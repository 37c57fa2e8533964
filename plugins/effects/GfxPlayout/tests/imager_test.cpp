#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/frame/FourCC.h"
#include "imaging/processors/ImageProcessor.h"
#include "plugins/effects/GfxPlayout/Imager.h"
#include "plugins/effects/GfxPlayout/NleClient.h"
#include "plugins/effects/GfxPlayout/core/GfxLog.h"
#include "plugins/effects/GfxPlayout/core/tests/GfxTestSupport.h"
#include "plugins/effects/GfxPlayout/tests/FakeNle.h"
#include "plugins/effects/Keyblend/KMData.h"
#include "testsupport/testsupport.h"
#include "toolbox/text/WException.h"

namespace {

using namespace mmeVideoFx::Orad;
using namespace mmeVideoFx::Orad::Imager::Internal;

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

const uint8_t* Plane(const CYUVFrame& f, int plane) {
  return f.buffer + (plane == 0 ? 0 : f.lumaSize + (plane - 1) * f.chromaSize);
}

// One sample keyed at full gain as the image processor does on this machine.
int Keyed(int old, int overlay, int alpha) {
  if (ImageProcessorHasSSE2() || ImageProcessorHasMMX()) return old + (((overlay - old) * ((127 * alpha) >> 8)) >> 7);
  return old + (((overlay - old) * ((255 * alpha) >> 8)) >> 8);
}

TEST(YUVImageConvertor, StudioRangeLumaChromaOfThePairsFirstPixelAndAlpha) {
  struct CCase {
    const char* name;
    std::vector<uint8_t> bgra;  // two pixels
    std::vector<uint8_t> y, cb, cr, alpha;
  };
  const CCase cases[] = {
      {"blue then green", Bytes({255, 0, 0, 128, 0, 255, 0, 255}), Bytes({41, 145}), Bytes({240}), Bytes({110}),
       Bytes({128, 255})},
      {"black", Bytes({0, 0, 0, 0, 0, 0, 0, 0}), Bytes({16, 16}), Bytes({128}), Bytes({128}), Bytes({0, 0})},
      {"white", Bytes({255, 255, 255, 9, 255, 255, 255, 10}), Bytes({235, 235}), Bytes({128}), Bytes({128}),
       Bytes({9, 10})},
  };
  for (const auto& c : cases) {
    CYUVImageConvertor yuv;
    yuv.StoreRGB32(c.bgra.data(), 2, 1);
    const CYUVFrame& f = *yuv.GetYUVFrame();
    ASSERT_EQ(f.fourCC, fourcc::YYUV) << c.name;
    ASSERT_EQ(f.width, 2) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(Plane(f, 0), Plane(f, 0) + 2), c.y) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(Plane(f, 1), Plane(f, 1) + 1), c.cb) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(Plane(f, 2), Plane(f, 2) + 1), c.cr) << c.name;
    const auto& a = *yuv.GetAlphaFrame();
    EXPECT_EQ(std::vector<uint8_t>(a.GetBuffer(), a.GetBuffer() + a.GetSize()), c.alpha) << c.name;
  }
}

TEST(YUVImageConvertor, FieldsAreTheEvenAndOddLinesAndTheOddLastLineIsInNeither) {
  CYUVImageConvertor yuv;
  std::vector<uint8_t> bgra(4 * 3 * 4);
  for (int line = 0; line < 3; ++line)
    for (int x = 0; x < 4; ++x) std::memset(&bgra[(line * 4 + x) * 4], 60 * (line + 1), 3), bgra[(line * 4 + x) * 4 + 3] = static_cast<uint8_t>(line + 1);
  yuv.StoreRGB32(bgra.data(), 4, 3);
  yuv.CreateTopAndBottomField();
  const CYUVFrame& whole = *yuv.GetYUVFrame();
  for (auto [field, alpha, line] : {std::tuple{yuv.GetYUVTopField(), yuv.GetAlphaTopField(), 0},
                                    std::tuple{yuv.GetYUVBottomField(), yuv.GetAlphaBottomField(), 1}}) {
    ASSERT_EQ(field->width, 4);
    ASSERT_EQ(field->height, 1);
    EXPECT_EQ(0, std::memcmp(Plane(*field, 0), Plane(whole, 0) + 4 * line, 4)) << line;
    EXPECT_EQ(0, std::memcmp(Plane(*field, 1), Plane(whole, 1) + 2 * line, 2)) << line;
    EXPECT_EQ(alpha->GetSize(), 4u);
    EXPECT_EQ(alpha->GetBuffer()[0], line + 1);
  }
}

TEST(YUVImageConvertor, KeysOnlyOntoTheSameSizeAndFullAlphaStopsShortOfTheOverlay) {
  struct CCase {
    int targetWidth;
    uint8_t targetY, overlayGrey, alpha;
    int expectedY;
  };
  const CCase cases[] = {
      {16, 16, 255, 255, Keyed(16, 235, 255)},   // 231 on the vector variants
      {16, 235, 0, 255, Keyed(235, 16, 255)},    // 19 on the vector variants
      {16, 100, 255, 0, 100},                     // no alpha, no change
      {12, 16, 255, 255, 16},                     // another width: untouched
  };
  for (const auto& c : cases) {
    CYUVImageConvertor yuv;
    std::vector<uint8_t> bgra(16 * 2 * 4, c.overlayGrey);
    for (std::size_t i = 3; i < bgra.size(); i += 4) bgra[i] = c.alpha;
    yuv.StoreRGB32(bgra.data(), 16, 2);
    auto target = gfxtest::Picture(c.targetWidth, 2, c.targetY);
    yuv.ApplyFrame(target->GetFrame());
    EXPECT_EQ(target->GetFrame()->buffer[0], c.expectedY) << int(c.targetY) << " under " << int(c.overlayGrey);
    EXPECT_EQ(target->GetFrame()->buffer[c.targetWidth * 2 - 1], c.expectedY);
  }
  if (ImageProcessorHasSSE2() || ImageProcessorHasMMX()) {
    EXPECT_EQ(Keyed(16, 235, 255), 231);
    EXPECT_EQ(Keyed(235, 16, 255), 19);
  }
}

TEST(RGBImageConvertor, TurnsTheRowsAndSwapsRedAndBlueAndNeverShrinks) {
  CRGBImageConvertor rgb;
  EXPECT_EQ(rgb.GetRGBFrame(), nullptr);
  // Row A (bottom, first in memory) then row B.
  const auto rows = Bytes({1, 2, 3, 4, 5, 6, 7, 8, /* B */ 9, 10, 11, 12, 13, 14, 15, 16});
  rgb.StoreRGBFrame(rows.data(), 2, 2);
  ASSERT_EQ(rgb.GetRGBFrameSize(), 16u);
  EXPECT_EQ(std::vector<uint8_t>(rgb.GetRGBFrame(), rgb.GetRGBFrame() + 16),
            Bytes({11, 10, 9, 12, 15, 14, 13, 16, 3, 2, 1, 4, 7, 6, 5, 8}));
  rgb.StoreRGBFrame(rows.data(), 1, 1);
  EXPECT_EQ(rgb.GetRGBFrameSize(), 16u);
  EXPECT_EQ(std::vector<uint8_t>(rgb.GetRGBFrame(), rgb.GetRGBFrame() + 4), Bytes({3, 2, 1, 4}));
  rgb.StoreRGBFrame(nullptr, 2, 2);
  rgb.StoreRGBFrame(rows.data(), 0, 2);
  EXPECT_EQ(rgb.GetRGBFrame()[0], 3);
}

TEST(StraightBuffers, APoolOfTwoInAddressOrderThenRefusal) {
  CStraightBuffers pool;
  const auto picture = gfxtest::ServerFrame(5, 4, 2);
  EXPECT_THROW(pool.AllocateAndTransfer(picture.data(), 4, 2), VrkTbx::wexception);  // not initialised
  pool.Initialize(4, 2, 2);
  uint8_t* first = pool.AllocateAndTransfer(picture.data(), 4, 2);
  uint8_t* second = pool.AllocateAndTransfer(picture.data(), 4, 2);
  EXPECT_EQ(second, first + 32);
  EXPECT_EQ(std::vector<uint8_t>(first, first + 4), Bytes({0, 1, 5, 255}));  // rows kept, red and blue swapped
  try {
    pool.AllocateAndTransfer(picture.data(), 4, 2);
    ADD_FAILURE() << "a third buffer";
  } catch (const VrkTbx::wexception& e) {
    EXPECT_STREQ(e.wwhat(), L"Failed to allocate Buffer");
  }
  pool.Clear();
  EXPECT_EQ(pool.AllocateAndTransfer(picture.data(), 4, 2), first);
  // A picture of another size is refused, whatever is free.
  pool.Clear();
  const auto small = gfxtest::ServerFrame(5, 2, 2);
  EXPECT_THROW(pool.AllocateAndTransfer(small.data(), 2, 2), VrkTbx::wexception);
  EXPECT_EQ(pool.AllocateAndTransfer(picture.data(), 4, 2), first);
}

// A key-mix file of one field: header, then Y, U, V and the key.
void WriteKm(const std::filesystem::path& path, uint32_t fields, int width = 4, int height = 2) {
  std::string bytes("DOVOZIved\0", 10);
  for (uint32_t v : {1u, fourcc::YYUV, uint32_t(width), uint32_t(height), fields})
    bytes.append(reinterpret_cast<const char*>(&v), 4);
  bytes.append(fields * static_cast<std::size_t>(width * height * 3), '\x50');
  qvn::testsupport::WriteFile(path, bytes);
}

TEST(KMImageConvertor, ReadsOneFieldAndKeepsItsDataOnAFailedRead) {
  qvn::testsupport::TempDir dir;
  CKMImageConvertor km;
  EXPECT_EQ(km.GetBitmap(), nullptr);
  WriteKm(dir.File("one.km"), 1);
  ASSERT_TRUE(km.Read(dir.FileString("one.km")));
  CYUVFrame* kept = km.GetBitmap();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->width, 4);
  try {
    km.Read(dir.FileString("missing.km"));
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Failed to open KM file ", 0), 0u) << e.what();
  }
  EXPECT_EQ(km.GetBitmap(), kept);
  WriteKm(dir.File("none.km"), 0);
  EXPECT_FALSE(km.Read(dir.FileString("none.km")));
  EXPECT_EQ(km.GetBitmap(), nullptr);
}

TEST(FrameImage, SaveToKMMakesTheFolderAndTheFileReadsBackIntoBothFields) {
  qvn::testsupport::TempDir dir;
  auto yuv = std::make_shared<CYUVImageConvertor>();
  CFrameImage image(yuv, std::make_shared<CRGBImageConvertor>(), std::make_shared<CKMImageConvertor>());
  const auto frame = gfxtest::ServerFrame(3, 8, 4, 200);
  image.StoreRGBFrame(3, frame.data(), 8, 4);
  image.CreateFrame(2, 8, 4);
  ASSERT_EQ(yuv->GetYUVTopField()->height, 2);
  const auto folder = dir.File("cache/deeper");
  const auto file = folder / "key.km";
  image.SaveToKM(file.string(), folder.string());
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(std::filesystem::file_size(file), 30u + 8 * 4 * 3);

  auto readYuv = std::make_shared<CYUVImageConvertor>();
  CFrameImage read(readYuv, std::make_shared<CRGBImageConvertor>(), std::make_shared<CKMImageConvertor>());
  read.CreateFromKM(file.string(), 2);
  EXPECT_EQ(0, std::memcmp(readYuv->GetYUVFrame()->buffer, yuv->GetYUVFrame()->buffer, yuv->GetYUVFrame()->TotalSize()));
  EXPECT_EQ(0, std::memcmp(readYuv->GetYUVBottomField()->buffer, yuv->GetYUVBottomField()->buffer,
                           yuv->GetYUVBottomField()->TotalSize()));
  EXPECT_EQ(readYuv->GetAlphaTopField()->GetBuffer()[0], 200);
  EXPECT_THROW(read.CreateFromKM(dir.FileString("missing.km"), 2), std::exception);
}

TEST(FrameImage, OneFieldPerFrameLeavesTheFieldsAndAnotherSizeIsNotConverted) {
  auto yuv = std::make_shared<CYUVImageConvertor>();
  CFrameImage image(yuv, std::make_shared<CRGBImageConvertor>(), std::make_shared<CKMImageConvertor>());
  const auto first = gfxtest::ServerFrame(1, 8, 4);
  image.StoreRGBFrame(1, first.data(), 8, 4);
  image.CreateFrame(2, 8, 4);
  const std::vector<uint8_t> top(yuv->GetYUVTopField()->buffer, yuv->GetYUVTopField()->buffer + 16);
  const auto second = gfxtest::ServerFrame(2, 8, 4);
  image.StoreRGBFrame(2, second.data(), 8, 4);
  image.CreateFrame(1, 8, 4);
  EXPECT_EQ(std::vector<uint8_t>(yuv->GetYUVTopField()->buffer, yuv->GetYUVTopField()->buffer + 16), top);
  const std::vector<uint8_t> whole(yuv->GetYUVFrame()->buffer, yuv->GetYUVFrame()->buffer + 32);
  image.CreateFrame(1, 16, 8);  // bigger than the frame stored: nothing read past it
  EXPECT_EQ(yuv->GetYUVFrame()->width, 8);
  EXPECT_EQ(std::vector<uint8_t>(yuv->GetYUVFrame()->buffer, yuv->GetYUVFrame()->buffer + 32), whole);
}

// ---- the preview cache -----------------------------------------------------------

class PreviewCache : public ::testing::Test {
 protected:
  PreviewCache() {
    auto client = NleClient::Factory::CMaestroNleClientFactory::Create(EffectLogger(), gfxtest::CreatorOf(fake));
    cache = Imager::Factory::COradFrameCacheFactory::CreatePreview(EffectLogger(), 1, client);
  }
  std::vector<std::string> Renders() const {
    std::vector<std::string> out;
    for (const auto& c : fake->calls)
      if (c.rfind("render", 0) == 0) out.push_back(c);
    return out;
  }
  gfxtest::CLogLines log;
  std::shared_ptr<gfxtest::CFakeNle> fake = std::make_shared<gfxtest::CFakeNle>();
  std::shared_ptr<Imager::IOradFrameCache> cache;
};

TEST_F(PreviewCache, NotConfiguredThrows) {
  try {
    cache->GetFrame(0);
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Cache Not Configured");
  }
}

TEST_F(PreviewCache, OneFrameLoadedPerMissInTheSameBufferAndClampedToTheRange) {
  cache->Configure("1234", 250, 25);
  uint8_t* ten = cache->GetFrame(10);
  ASSERT_NE(ten, nullptr);
  EXPECT_EQ(fake->width, 256);
  EXPECT_EQ(fake->height, 150);
  EXPECT_EQ(ten[2], 10);  // the frame number, red moved to byte 2
  EXPECT_EQ(cache->GetFrame(10), ten);
  EXPECT_EQ(Renders(), std::vector<std::string>{"render 10 1"});
  EXPECT_EQ(cache->GetFrame(11), ten);
  EXPECT_EQ(ten[2], 11);
  cache->GetFrame(400);
  cache->GetFrame(249);
  EXPECT_EQ(Renders(), (std::vector<std::string>{"render 10 1", "render 11 1", "render 249 1"}));
  EXPECT_TRUE(log.Contains("Cache frame: 249"));
  EXPECT_TRUE(log.Contains("Invalidate & configure cache for 1234 duration: 250 Frame Per Second: 25"));
}

TEST_F(PreviewCache, ServerFailuresGiveNull) {
  cache->Configure("1234", 250, 25);
  fake->answer = gfxtest::CFakeNle::EAnswer::Throw;
  EXPECT_EQ(cache->GetFrame(3), nullptr);
  EXPECT_TRUE(log.Contains("Unable to Get Frames: Maestro NLE Client COM TimeOut : server timed out"));
  // A server that answers but delivers nothing: one load, then null.
  fake->answer = gfxtest::CFakeNle::EAnswer::Nothing;
  fake->calls.clear();
  EXPECT_EQ(cache->GetFrame(4), nullptr);
  EXPECT_EQ(Renders(), std::vector<std::string>{"render 4 1"});
}

}  // namespace
