/*
 * Checks the key-mix effect from its XML parameters to the keyed pixels, then its cache, its
 * plug-in library and its dialog. Most tests write random key-mix files, configure an effect on
 * them and compare what Process makes of a picture with a reference keying or an exact error text.
 * The cache is shared by the effects in the process, so the fixture flushes it around each test. A
 * flush keeps entries that an effect still holds, so the order of Config, reset and flush decides
 * the expected entry counts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "imaging/processors/ImageProcessor.h"
#include "mmemixer/fxproxy/MMEFxProxy.h"
#include "plugins/effects/Keyblend/Keyblend.h"
#include "plugins/effects/Keyblend/tests/KeyMixFixtures.h"
#include "plugins/effects/testing/FxTesting.h"
#include "testsupport/testsupport.h"

namespace {

using fxtesting::EPixFmt;
using kmtest::Thrown;

// The name goes in unescaped, so it must not contain '&' or '<'. The defaults leave the fades off,
// which means opacity 255 throughout.
std::string ConfigXml(const std::string& file, int fadeenable = 0, int fadein = 0, int fadeout = 0) {
  return "<config><filename>" + file + "</filename><fadeenable>" + std::to_string(fadeenable) +
         "</fadeenable><fadein>" + std::to_string(fadein) + "</fadein><fadeout>" + std::to_string(fadeout) +
         "</fadeout></config>";
}

// Each test starts and ends with an empty cache.
class KeyblendCase : public ::testing::Test {
 protected:
  void SetUp() override { FlushKeyblendCache(); }
  // The effects are locals of the test bodies and are gone by now, so this flush finds nothing
  // held. The caps are process-wide and must not carry over from a KeyblendPixels test.
  void TearDown() override {
    FlushKeyblendCache();
    ImageProcessorOverrideCaps(EImageProcessorCaps::System);
  }
  // Counts entries, not files: one file has an entry for each size and each layout in which it was
  // asked for.
  size_t Entries() { return KeyblendMap().Size(); }
  qvn::testsupport::TempDir dir;
};

// ---- parameters and opacity ---------------------------------------------------

TEST_F(KeyblendCase, ParameterXmlReadsSavesAndRefuses) {
  CKeyblendConfig config;
  // Covers three rules at once: entities are decoded, "12abc" is read up to its first non-digit,
  // and the fadeout in the second config element is ignored.
  config.ReadFromXML("<a><config><filename>x&amp;y.km</filename><fadeenable>1</fadeenable><fadein>12abc</fadein>"
                     "</config><config><fadeout>9</fadeout></config></a>");
  const CKeyblendData& d = *config.GetData();
  EXPECT_EQ(d.filename, "x&y.km");
  EXPECT_EQ(d.fadeenable, 1);
  EXPECT_EQ(d.fadein, 12);
  EXPECT_EQ(d.fadeout, 0);  // only the first config element counts
  CKeyblendConfig again;
  // The saved text has to escape the '&' again, or this second read would fail.
  again.ReadFromXML(config.SaveToXML().c_str());
  EXPECT_EQ(*again.GetData(), d);
  EXPECT_NE(config.SaveToXML().find("<filename>x&amp;y.km</filename>"), std::string::npos) << config.SaveToXML();

  EXPECT_EQ(Thrown([&] { config.ReadFromXML("<config>"); }), "CKeyblendConfig::ReadFromXML - No valid config_string");
  EXPECT_EQ(Thrown([&] { config.ReadFromXML("<other/>"); }),
            "CKeyblendConfig::ReadFromXML - No Result from xpath search");
  // A bare config element resets each field to its default; nothing of the first read, such as
  // fadein 12, may remain.
  config.ReadFromXML("<config/>");
  EXPECT_EQ(*config.GetData(), CKeyblendData());
}

// At 25 frames per second 10 frames last 400 ms, so at 200 ms the fade-in is half done: 255 / 2,
// cut to 127. The fade-out starts at 2000 - 400 = 1600 ms and runs one lower than a mirrored
// fade-in: 254 at its start, 126 halfway, 0 at the end.
TEST_F(KeyblendCase, FadeOpacityAt25FramesPerSecond) {
  const std::string file = kmtest::WriteRandom(dir.FileString("one.km"), 1, 16, 4);
  CKeyblend_586 fx;
  fx.Config(2000, ConfigXml(file, 1, 10, 10).c_str(), 16, 4, VrkTbx::VS_PAL);
  const struct {
    double ms;
    int opacity;
  } fades[] = {{0, 0}, {200, 127}, {400, 255}, {1000, 255}, {1599, 255}, {1600, 254}, {1800, 126}, {2000, 0}};
  for (const auto& c : fades) EXPECT_EQ(fx.GetFadeOpacity(c.ms), c.opacity) << c.ms;

  // The lengths stay at 10 here, so it is the switch alone that turns the fades off.
  fx.Config(2000, ConfigXml(file, 0, 10, 10).c_str(), 16, 4, VrkTbx::VS_PAL);
  for (double ms : {0.0, 200.0, 1800.0, 2000.0}) EXPECT_EQ(fx.GetFadeOpacity(ms), 255) << "fades off at " << ms;
  // A fade of no length has no effect, at its point too.
  fx.Config(2000, ConfigXml(file, 1, 0, 0).c_str(), 16, 4, VrkTbx::VS_PAL);
  for (double ms : {0.0, 1000.0, 2000.0}) EXPECT_EQ(fx.GetFadeOpacity(ms), 255) << "length 0 at " << ms;
}

// ---- keying -------------------------------------------------------------------

struct Variant {
  EImageProcessorCaps caps;
  // Passed on to ReferenceKey, whose result must equal the effect's byte for byte under the caps
  // of this variant.
  bool vector;
  const char* name;
};

// Runs each TEST_P once for each Variant. The bodies set the caps themselves, and the inherited
// TearDown puts the system's back.
class KeyblendPixels : public KeyblendCase, public ::testing::WithParamInterface<Variant> {};

// Pictures equal the reference keying of the field the position selects:
// 50 fields loop after one second at 50 fields per second.
TEST_P(KeyblendPixels, EachFieldIsKeyedByItsStoredFieldAndTheFileLoops) {
  ImageProcessorOverrideCaps(GetParam().caps);
  const auto data = kmtest::RandomDatas(50, 64, 8, 7);
  const std::string file = dir.FileString("fifty.km");
  CKMWriter::Write(file.c_str(), *data);
  CKeyblend_586 fx;
  fx.Config(4000, ConfigXml(file, 1, 5, 5).c_str(), 64, 8, VrkTbx::VS_PAL);
  // A field lasts 20 ms, so the index is ms / 20, cut, modulo 50: 1000 ms gives 50 and wraps to 0,
  // 2500 ms gives 125 and so 25, 3990 ms gives 199 and so 49. The fades of 5 frames cover the
  // first and last 200 ms, so positions such as 100 and 3990 also test partial opacity.
  const struct {
    double ms;
    unsigned field;
  } cases[] = {{0, 0}, {20, 1}, {100, 5}, {980, 49}, {1000, 0}, {1020, 1}, {2500, 25}, {3990, 49}};
  for (const auto& c : cases) {
    auto target = fxtesting::NewTarget();
    fxtesting::RandomPicture(*target, 64, 8, EPixFmt::YYUV422, static_cast<uint32_t>(c.ms) + 3);
    // Process keys the picture in place, so the copy has to be taken before it runs.
    auto expected = fxtesting::CopyOf(*target);
    // The opacity is taken from the effect itself; the fade curve has its own test, and this one
    // is about fields and pixels.
    fxtesting::ReferenceKey(*expected->GetFrame(), *data->GetBitmap(c.field), data->GetAlpha(c.field)->GetBuffer(),
                            fx.GetFadeOpacity(c.ms), GetParam().vector);
    fx.Process(target.get(), c.ms);
    EXPECT_SAME_BYTES(*target->GetFrame(), *expected->GetFrame()) << c.ms << " ms";
  }
}

// A packed picture is keyed from a packed copy read through the cache.
TEST_P(KeyblendPixels, PackedPicturesAreKeyedFromAPackedCopy) {
  ImageProcessorOverrideCaps(GetParam().caps);
  const std::string file = kmtest::WriteRandom(dir.FileString("two.km"), 2, 64, 8, 9);
  // Read directly and not through the cache, so the entry counts below show only what the effects
  // load.
  std::unique_ptr<KMDatas> packed(CKMReader::Read(file.c_str(), fourcc::YUY2));
  CKeyblend_586 fx;
  fx.Config(1000, ConfigXml(file).c_str(), 64, 8, VrkTbx::VS_PAL);
  // Config alone loads just the planar layout; the packed copy is added by the first Process that
  // meets a YUY2 picture, which is why the count becomes 2 below.
  EXPECT_EQ(Entries(), 1u);
  auto target = fxtesting::NewTarget();
  fxtesting::RandomPicture(*target, 64, 8, EPixFmt::YUY2, 5);
  auto expected = fxtesting::CopyOf(*target);
  // The position 20 ms used below falls in field 1, and with the fades off the opacity is 255.
  fxtesting::ReferenceKey(*expected->GetFrame(), *packed->GetBitmap(1), packed->GetAlpha(1)->GetBuffer(), 255,
                          GetParam().vector);
  fx.Process(target.get(), 20);
  EXPECT_SAME_BYTES(*target->GetFrame(), *expected->GetFrame());
  EXPECT_EQ(Entries(), 2u);
  // A second effect shares the packed entry.
  CKeyblend_586 other;
  other.Config(1000, ConfigXml(file).c_str(), 64, 8, VrkTbx::VS_PAL);
  // The keyed content does not matter here: any YUY2 picture of this size makes `other` fetch the
  // packed layout, so that the two pointers can be compared.
  other.Process(fxtesting::CopyOf(*target).get(), 0);
  EXPECT_EQ(other.Datas(fourcc::YUY2), fx.Datas(fourcc::YUY2));
  EXPECT_EQ(Entries(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Variants, KeyblendPixels,
                         ::testing::Values(Variant{EImageProcessorCaps::Plain, false, "plain"},
                                           Variant{EImageProcessorCaps::SSE2, true, "sse2"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyblendCase, RefusalsLeaveThePictureUntouched) {
  const std::string file = kmtest::WriteRandom(dir.FileString("k.km"), 1, 16, 4);
  CKeyblend_586 fx;
  fx.Config(1000, ConfigXml(file).c_str(), 16, 4, VrkTbx::VS_PAL);
  // Each case is wrong in one respect only: UYVY has the configured 16 x 4 size, and the 32 x 4
  // picture has a supported layout. So each text can come from one check alone.
  const struct {
    const char* name;
    int w, h;
    uint32_t fourCC;
    const char* text;
  } cases[] = {
      {"UYVY", 16, 4, fourcc::UYVY, "CKeyblend_586::Process : unsupported input format"},
      {"other size", 32, 4, fourcc::YYUV,
       "CKeyblend_586::Check - Input picture have not the same dimensions ! Not applying effect"},
  };
  for (const auto& c : cases) {
    CVideoTarget target(new CVideoFrameInfos());
    target.GetFrame()->MemAlloc(static_cast<uint16_t>(c.w), static_cast<uint16_t>(c.h), 2, c.fourCC);
    // A known value in each byte makes any write before the refusal visible in the loop below.
    std::memset(target.GetFrame()->buffer, 77, target.GetFrame()->TotalSize());
    EXPECT_EQ(Thrown([&] { fx.Process(&target, 0); }), c.text) << c.name;
    for (uint32_t i = 0; i < target.GetFrame()->TotalSize(); ++i) ASSERT_EQ(target.GetFrame()->buffer[i], 77) << c.name;
  }
  // A missing file fails the configuration with the reader's text; the
  // effect then holds no data.
  const std::string missing = dir.FileString("nosuch.km");
  EXPECT_EQ(Thrown([&] { fx.Config(1000, ConfigXml(missing).c_str(), 16, 4, VrkTbx::VS_PAL); }),
            "Failed to open KM file " + missing);
  auto target = fxtesting::NewTarget();
  fxtesting::RandomPicture(*target, 16, 4, EPixFmt::YYUV422, 1);
  // The k.km data from the earlier Config must be gone too. The text depends on the picture's
  // layout, and for YUY2 it says 'YUYV'.
  EXPECT_EQ(Thrown([&] { fx.Process(target.get(), 0); }), "CKeyblend_586::Check - Datas YYUV not loaded");
  fxtesting::RandomPicture(*target, 16, 4, EPixFmt::YUY2, 1);
  EXPECT_EQ(Thrown([&] { fx.Process(target.get(), 0); }), "CKeyblend_586::Check - Datas YUYV not loaded");
  // No fields at all.
  KMDatas none;
  none.ReserveMemory(0, 16, 4, fourcc::YYUV);
  // The explicit length of 30 keeps the zero bytes; a plain C string would end at the first of
  // them.
  const std::string empty = dir.WriteFile("empty.km", std::string("DOVOZIved\0\1\0\0\0YYUV\x10\0\0\0\4\0\0\0\0\0\0\0", 30)).string();
  fx.Config(1000, ConfigXml(empty).c_str(), 0, 0, VrkTbx::VS_PAL);
  EXPECT_EQ(Thrown([&] { fx.Process(target.get(), 0); }), "CKeyblend_586::Check - No Bitmap/Key available.");
}

// ---- cache --------------------------------------------------------------------

TEST_F(KeyblendCase, CacheSharesByNameAndSizeAndFlushesWhatNoEffectHolds) {
  const std::string file = kmtest::WriteRandom(dir.FileString("c.km"), 2, 32, 8);
  // Held by pointer so that each effect can be dropped at a chosen point below, which releases its
  // hold on the entry.
  auto a = std::make_unique<CKeyblend_586>();
  auto b = std::make_unique<CKeyblend_586>();
  a->Config(1000, ConfigXml(file).c_str(), 32, 8, VrkTbx::VS_PAL);
  // The file is gone: the second effect can only be served by the cache.
  const std::string moved = file + ".moved";
  std::filesystem::rename(file, moved);
  b->Config(1000, ConfigXml(file).c_str(), 32, 8, VrkTbx::VS_PAL);
  EXPECT_EQ(a->Datas(fourcc::YYUV), b->Datas(fourcc::YYUV));
  EXPECT_EQ(Entries(), 1u);
  // Width or height 0 matches any entry of the name (and loads nothing).
  CKeyblend_586 any;
  any.Config(1000, ConfigXml(file).c_str(), 0, 0, VrkTbx::VS_PAL);
  EXPECT_EQ(any.Datas(fourcc::YYUV), a->Datas(fourcc::YYUV));
  // Another size is another entry, resized to it.
  std::filesystem::rename(moved, file);
  CKeyblend_586 big;
  // The file had to be back in place for this: no entry has the new size, so it must be read
  // again.
  big.Config(1000, ConfigXml(file).c_str(), 64, 16, VrkTbx::VS_PAL);
  EXPECT_EQ(big.Datas(fourcc::YYUV)->GetBitmap(0)->width, 64);
  EXPECT_EQ(Entries(), 2u);
  // The name as written: another spelling of the same file is another entry.
  const std::string spelled = dir.Path().string() + "/./c.km";
  CKeyblend_586 other;
  other.Config(1000, ConfigXml(spelled).c_str(), 32, 8, VrkTbx::VS_PAL);
  EXPECT_NE(other.Datas(fourcc::YYUV), a->Datas(fourcc::YYUV));
  EXPECT_EQ(Entries(), 3u);

  fxtesting::CLogCapture log("vrkedit.videofx.keyblend");
  // Trace level lets the flush's messages through whatever their level. The comparison below is
  // exact, so the Config that follows may log nothing here either.
  log4cxx::Logger::getLogger("vrkedit.videofx.keyblend")->setLevel(log4cxx::Level::getTrace());
  // `other` now shares the 32 x 8 entry, which leaves the differently spelled one without a
  // holder: the flush goes from 3 entries to 2.
  other.Config(1000, ConfigXml(file).c_str(), 32, 8, VrkTbx::VS_PAL);  // lets its entry go
  FlushKeyblendCache();
  EXPECT_EQ(Entries(), 2u);
  const std::vector<std::string> expected = {"Flush Km cache", "Clearing Key Map elements: 3",
                                             "Key Map remaining elements: 2", "END Flush Km cache"};
  EXPECT_EQ(log.Messages(), expected);
  a.reset();
  FlushKeyblendCache();
  EXPECT_EQ(Entries(), 2u);  // still held by b and the others
  b.reset();
  const std::string second = kmtest::WriteRandom(dir.FileString("d.km"), 1, 32, 8);
  // With a and b gone, `other` and `any` are the last holders of c.km's 32 x 8 entry; moving both
  // to d.km frees it for the next flush.
  other.Config(1000, ConfigXml(second).c_str(), 32, 8, VrkTbx::VS_PAL);
  any.Config(1000, ConfigXml(second).c_str(), 32, 8, VrkTbx::VS_PAL);
  FlushKeyblendCache();
  EXPECT_EQ(Entries(), 2u);  // the 64 x 16 entry held by `big`, and d.km's
  // The file now holds a single 8 x 2 field, so a new read would give different data. The size 0 x
  // 0 matches the 64 x 16 entry that `big` still holds.
  CKMWriter::Write(file.c_str(), *kmtest::RandomDatas(1, 8, 2));
  CKeyblend_586 reread;
  reread.Config(1000, ConfigXml(file).c_str(), 0, 0, VrkTbx::VS_PAL);
  EXPECT_EQ(reread.Datas(fourcc::YYUV), big.Datas(fourcc::YYUV));  // not read again while an entry remains
}

// Looks for a flush that removes an entry between its lookup and the moment an effect holds it. An
// effect that lost its data would throw in Process, and that is counted.
TEST_F(KeyblendCase, EightThreadsConfigureWhileTheCacheIsFlushed) {
  std::vector<std::string> files;
  for (int i = 0; i < 4; ++i) files.push_back(kmtest::WriteRandom(dir.FileString(std::to_string(i) + ".km"), 2, 32, 8));
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::thread flusher([&] {
    while (!stop) FlushKeyblendCache();
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        CKeyblend_586 fx;
        // Eight threads over four files: threads 0 and 4 want the same file in each round, so
        // lookups of one name collide as well as loads of different ones.
        fx.Config(1000, ConfigXml(files[(t + round) % files.size()]).c_str(), 32, 8, VrkTbx::VS_PAL);
        auto target = fxtesting::NewTarget();
        fxtesting::RandomPicture(*target, 32, 8, EPixFmt::YYUV422, 1);
        try {
          fx.Process(target.get(), 20.0 * round);
        } catch (const std::exception&) {
          // Counted and not thrown on, since an exception that leaves a thread's function ends the
          // program.
          ++failures;
        }
      }
    });
  // The workers are joined before `stop` is set, so the flushing goes on for as long as any of
  // them configures.
  for (auto& t : threads) t.join();
  stop = true;
  flusher.join();
  EXPECT_EQ(failures, 0);
  // The effects ended with their rounds, so nothing is held and the map must become empty.
  FlushKeyblendCache();
  EXPECT_EQ(Entries(), 0u);
}

// ---- the plug-in --------------------------------------------------------------

TEST_F(KeyblendCase, PluginThroughTheMixersProxyKeysAndFlushes) {
  fxtesting::CUseBuildPlugins plugins;
  const std::string file = kmtest::WriteRandom(dir.FileString("p.km"), 1, 16, 4);
  fxtesting::CPlugin plugin("Keyblend.so");
  ASSERT_TRUE(plugin.IsOpen());
  // The library has to export the flush by this exact name, and must not export DoesSupport.
  EXPECT_NE(plugin.Symbol("FlushKMCache"), nullptr);
  EXPECT_EQ(plugin.Symbol("DoesSupport"), nullptr);
  // The capture has to exist before the proxy configures the effect, because the version line is
  // expected as the first message.
  fxtesting::CLogCapture log("vrkedit.videofx.keyblend");
  CMMEVideoFxProxy proxy;
  // The proxy is given the Windows name and has to find Keyblend.so for it, as the version message
  // confirms.
  proxy.Load("Keyblend.dll");
  proxy.Config(1000, ConfigXml(file).c_str(), 16, 4, VrkTbx::VS_PAL);
  ASSERT_FALSE(log.Messages().empty());
  EXPECT_EQ(log.Messages()[0], "Keyblend Library Version : Keyblend.so v.05.02.07.87 VrkTbx v.03.02.47");
  auto target = fxtesting::NewTarget();
  fxtesting::RandomPicture(*target, 16, 4, EPixFmt::YYUV422, 2);
  auto before = fxtesting::CopyOf(*target);
  proxy.Process(target.get(), 0);
  // It is enough here that the picture changed; the exact pixels are covered by KeyblendPixels.
  EXPECT_GT(fxtesting::MaxAbsDiff(*target->GetFrame(), *before->GetFrame()), 0);
  plugin.Entry<void (*)()>("FlushKMCache")();
  EXPECT_NE(std::find(log.Messages().begin(), log.Messages().end(), "END Flush Km cache"), log.Messages().end());
}

// ---- dialog -------------------------------------------------------------------

TEST_F(KeyblendCase, DialogLinksTheFadeLengthsAndEnablesThemWithTheFades) {
  CKeyblendConfigBox* box = static_cast<CKeyblendConfigBox*>(new CKeyblendConfigBox());
  std::vector<unsigned> posted;
  // Collects the box's messages in a vector, so the dialog logic runs without a window;
  // InitConfigBox gets a null one.
  box->SetPost([&](HWND, unsigned message) { posted.push_back(message); });
  box->InitConfigBox(nullptr);
  EXPECT_FALSE(box->Controls().inOutLinkEnabled);
  box->SetConfigString(ConfigXml("f.km", 0, 4, 4).c_str());
  // Equal lengths, 4 and 4, switch the link on by themselves. It stays disabled until the fades
  // are on.
  EXPECT_TRUE(box->Controls().link);
  EXPECT_FALSE(box->Controls().inOutLinkEnabled);
  box->ClickFades(true);
  EXPECT_TRUE(box->Controls().inOutLinkEnabled);
  EXPECT_EQ(posted, std::vector<unsigned>{1280});
  box->ChangeIn(9);  // linked: Out follows
  EXPECT_EQ(box->Controls().out, 9);
  box->ChangeOut(3);  // and In follows Out
  EXPECT_EQ(box->Controls().in, 3);
  box->ClickLink(false);
  box->ChangeIn(7);
  EXPECT_EQ(box->Controls().out, 3);
  CKeyblendConfig saved;
  // Reading the box's string with the effect's own parser shows that both agree on the format, and
  // that the file name survives although the test never edits it.
  saved.ReadFromXML(box->GetConfigString().c_str());
  EXPECT_EQ(saved.GetData()->fadeenable, 1);
  EXPECT_EQ(saved.GetData()->fadein, 7);
  EXPECT_EQ(saved.GetData()->fadeout, 3);
  EXPECT_EQ(saved.GetData()->filename, "f.km");
  // Different lengths start unlinked.
  box->SetConfigString(ConfigXml("f.km", 1, 2, 6).c_str());
  EXPECT_FALSE(box->Controls().link);
  box->Ok();
  box->Cancel();
  // The first message came from ClickFades. All the later changes, the new configuration, Ok and
  // Cancel add just one more between them.
  EXPECT_EQ(posted, (std::vector<unsigned>{1280, 1280}));
  box->SelfDelete();
}

}  // namespace
