/*
 * Runs configured effects over grey frames and compares each frame before and after, since Process
 * changes it in place. Config registers an effect with the process-wide manager, which then owns
 * it; the fixture therefore empties that manager around each test, and SelfDelete is used only to
 * release an effect earlier. Disabled ids are set on the same manager and reach effects that are
 * already configured. Times are in milliseconds, so PAL field n is processed at n * 20.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "plugins/effects/CG/CG.h"
#include "plugins/effects/CG/tests/CgFixture.h"
#include "plugins/effects/Keyblend/KMData.h"
#include "plugins/effects/testing/FxTesting.h"
#include "testsupport/testsupport.h"

namespace {

using namespace cgtest;
using fxtesting::EPixFmt;

// An empty result means that nothing was thrown. Exceptions not derived from std::exception pass
// through and fail the test.
std::string Thrown(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

class CgEffect : public ::testing::Test {
 protected:
  void SetUp() override { CAllCGMgr::GetAllCGMgrPtr()->Reset(); }
  void TearDown() override { CAllCGMgr::GetAllCGMgrPtr()->Reset(); }

  // A configured effect, owned by the manager.
  CCG_586* Configure(const Title& t, double duration = 2000, int width = 720, int height = 288,
                     VrkTbx::VideoSystem system = VrkTbx::VS_PAL) {
    auto* fx = new CCG_586();
    fx->Config(duration, Xml(t).c_str(), width, height, system);
    return fx;
  }
  // A picture file of `fields` fields of 720 x 288, field f of luma 20 + 20 f, opaque.
  std::string PictureFile(unsigned fields) {
    KMDatas d;
    d.ReserveMemory(fields, 720, 288, fourcc::YYUV);
    for (unsigned f = 0; f < fields; ++f) {
      CYUVFrame& p = *d.GetBitmap(f);
      // The order matters: the whole buffer gets the neutral chroma value first, then the luma
      // plane at its start is overwritten. Field 9 has luma 200, and up to field 11 with 240 the
      // value fits a byte.
      std::memset(p.buffer, 128, p.TotalSize());
      std::memset(p.buffer, static_cast<int>(20 + 20 * f), static_cast<size_t>(p.lumaSize));
      std::memset(d.GetAlpha(f)->GetBuffer(), 255, d.GetAlpha(f)->GetSize());
    }
    const std::string path = dir.FileString("pic" + std::to_string(fields) + ".km");
    CKMWriter::Write(path.c_str(), d);
    return path;
  }
  Title WithPicture(const std::string& path, bool text) {
    Title t;
    t.Format().Id = 4;
    t.Format().PictureId = 1;
    std::strncpy(t.Format().PicturePath, path.c_str(), sizeof t.Format().PicturePath - 1);
    if (text) t.Add(Area(40, 40, 340, 140, 1)).Add(Typo()).Text("Hg");
    return t;
  }
  std::unique_ptr<CVideoTarget> Grey(int w = 720, int h = 288, EPixFmt format = EPixFmt::YYUV422) {
    auto target = fxtesting::NewTarget();
    // RandomPicture serves only to give the target a frame of this size and format; its samples
    // are replaced at once, so two calls with equal arguments give equal pictures.
    fxtesting::RandomPicture(*target, w, h, format, 1);
    CYUVFrame& f = *target->GetFrame();
    std::memset(f.buffer, 128, f.TotalSize());
    return target;
  }
  qvn::testsupport::TempDir dir;
};

TEST_F(CgEffect, ObjectIdentifierOfTheParameterText) {
  // The tag has to be exactly <Id>, so TemplateId and PictureId do not match. Blanks around the
  // number are accepted, but a letter anywhere in it gives 0. The first <Id> decides even when it
  // is empty. Larger numbers keep their low 32 bits: 4294967297 is 2^32 + 1 and gives 1.
  const struct {
    const char* text;
    uint32_t id;
  } cases[] = {
      {"<CGOBJECT><Size>842</Size></CGOBJECT>", 0},
      {"<Id>x</Id>", 0},
      {"<Id>12x</Id>", 0},
      {"<Id>\t 42 \n</Id>", 42},
      {"<TemplateId>5</TemplateId><PictureId>6</PictureId>", 0},
      {"<TemplateId>5</TemplateId><Id>7</Id>", 7},
      {"<Id></Id><Id>8</Id>", 0},
      {"<Id>4294967297</Id>", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(CCG_586::ParseObjectId(c.text), c.id) << c.text;
  EXPECT_EQ(CCG_586::ParseObjectId(nullptr), 0u);
}

TEST_F(CgEffect, SizesAndSystemsThatPrepareNothing) {
  Title t;
  t.Add(Area(40, 40, 340, 140, 1)).Add(Typo()).Text("Hg");
  CCG_586* fx = Configure(t, 1000, 0, 0);
  EXPECT_EQ(fx->Width(), 720);
  EXPECT_EQ(fx->FieldHeight(), 288);
  EXPECT_EQ(fx->FrameHeight(), 576);
  ASSERT_NE(fx->Container().m_pKMDatas, nullptr);
  EXPECT_EQ(fx->Container().m_pKMDatas->GetBitmap(0)->width, 720);
  EXPECT_TRUE(CAllCGMgr::GetAllCGMgrPtr()->IsRegistered(fx));

  // No system, or a height that does not belong to it, leaves the effect without a set. Process
  // then has to pass the frame through untouched instead of following a null pointer.
  for (const auto& [height, system] : std::vector<std::pair<int, VrkTbx::VideoSystem>>{
           {288, VrkTbx::VS_NONE}, {300, VrkTbx::VS_PAL}}) {
    CCG_586* none = Configure(t, 1000, 720, height, system);
    EXPECT_EQ(none->Container().m_pKMDatas, nullptr);
    auto target = Grey(720, height);
    auto before = fxtesting::CopyOf(*target);
    none->Process(target.get(), 40);
    EXPECT_EQ(fxtesting::MaxAbsDiff(*target->GetFrame(), *before->GetFrame()), 0);
  }
}

TEST_F(CgEffect, TheTextSetIsTheReferenceOfTheFieldCount) {
  const std::string path = PictureFile(10);
  const auto lumaAt = [&](CCG_586* fx, int field) {
    auto target = Grey();
    fx->Process(target.get(), field * 20.0);
    // Far from the text: the picture alone, keyed at 255 x 255.
    return static_cast<int>(target->GetFrame()->buffer[287 * 720 + 700]);
  };
  const auto expected = [](int pictureField) {
    const int fill = 20 + 20 * pictureField;
    // Two keys of 255 leave the difference just short of full strength, 65025 / 65536, and the
    // shift rounds down: picture field 9 has luma 200 and comes out as 128 + 71 = 199.
    return 128 + (((fill - 128) * 255 * 255) >> 16);
  };
  // With text, the picture repeats after the two fields of the text set, so field 13 shows picture
  // field 1. Alone it runs through its own ten fields, and field 13 shows picture field 3.
  CCG_586* text = Configure(WithPicture(path, true));
  ASSERT_EQ(text->Container().m_pKMDatas->GetNbFields(), 2u);
  CCG_586* alone = Configure(WithPicture(path, false));
  for (int field : {0, 1, 2, 3, 9, 10, 13}) {
    EXPECT_NEAR(lumaAt(text, field), expected(field % 2), 1) << field;
    EXPECT_NEAR(lumaAt(alone, field), expected(field % 10), 1) << field;
  }
}

TEST_F(CgEffect, DisabledObjectsAreLeftAloneBeforeTheFormatIsTested) {
  Title t;
  t.Format().Id = 31;
  t.Add(Area(40, 40, 340, 140, 1)).Add(Typo()).Text("Hg");
  CCG_586* fx = Configure(t);
  auto packed = Grey(720, 288, EPixFmt::YUY2);
  EXPECT_EQ(Thrown([&] { fx->Process(packed.get(), 0); }), "CKeyblend_586::Process : unsupported input format");

  auto target = Grey();
  auto before = fxtesting::CopyOf(*target);
  fx->Process(target.get(), 0);
  EXPECT_GT(fxtesting::MaxAbsDiff(*target->GetFrame(), *before->GetFrame()), 0);

  const std::vector<uint32_t> off{31};
  CAllCGMgr::GetAllCGMgrPtr()->SetDisabled(&off);
  // The same packed frame threw above. Silence now shows that the disabled test comes before the
  // format test.
  EXPECT_EQ(Thrown([&] { fx->Process(packed.get(), 20); }), "");
  auto next = Grey();
  fx->Process(next.get(), 20);
  EXPECT_EQ(fxtesting::MaxAbsDiff(*next->GetFrame(), *before->GetFrame()), 0);

  CAllCGMgr::GetAllCGMgrPtr()->SetDisabled(nullptr);
  auto again = Grey();
  fx->Process(again.get(), 40);
  EXPECT_GT(fxtesting::MaxAbsDiff(*again->GetFrame(), *before->GetFrame()), 0);
}

TEST_F(CgEffect, FadeInAndFadeOutLevels) {
  Title in;
  in.Format().InEffectType = 1;
  in.Format().InEffectDuration = 20;  // fields: 400 ms
  Title out;
  out.Format().OutEffectType = 1;
  out.Format().OutEffectDuration = 20;
  Title none;
  none.Format().InEffectType = 1;
  none.Format().OutEffectType = 1;
  Title zeroIn = out;
  zeroIn.Format().InEffectType = 1;  // set, but of no length
  CCG_586* fin = Configure(in, 2000);
  CCG_586* fout = Configure(out, 2000);
  CCG_586* fnone = Configure(none, 2000);
  CCG_586* fzero = Configure(zeroIn, 2000);
  // The fades last 20 * 20 = 400 ms. Fading in, 200 ms give 255 * 200 / 400 = 127, cut off from
  // 127.5, and a time just below 0 stays at 0. Fading out begins at 2000 - 400 = 1600, where the
  // level is already 254. A fade in of no length leaves full level at 0 and does not disturb the
  // fade out beside it.
  const struct {
    CCG_586* fx;
    double at;
    int level;
  } cases[] = {
      {fin, 200, 127},    {fin, 400, 255},    {fin, -0.000001, 0}, {fin, 401, 255},
      {fout, 1599, 255},  {fout, 1600, 254},  {fout, 1800, 126},   {fout, 2000, 0},
      {fnone, 0, 255},    {fzero, 0, 255},    {fzero, 1800, 126},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fx->FadeLevel(c.at), c.level) << c.at;
}

TEST_F(CgEffect, ConfigureAndReleaseOnEightThreadsWhileTheHostEdits) {
  Title t;
  t.Format().Id = 3;
  t.Add(Area(40, 40, 340, 140, 1)).Add(Typo()).Text("A");
  const std::string xml = Xml(t);
  std::thread host([&] {
    const std::vector<uint32_t> ids{3};
    for (int i = 0; i < 40; ++i) {
      CAllCGMgr::GetAllCGMgrPtr()->SetDisabled(i % 2 == 0 ? &ids : nullptr);
      CAllCGMgr::GetAllCGMgrPtr()->SetStoredEditedId(i % 3 == 0 ? 3 : -1, 1);
    }
  });
  std::vector<std::thread> workers;
  std::atomic<int> processed{0};
  for (int w = 0; w < 8; ++w) {
    workers.emplace_back([&] {
      for (int i = 0; i < 4; ++i) {
        auto* fx = new CCG_586();
        fx->Config(1000, xml.c_str(), 720, 288, VrkTbx::VS_PAL);
        auto target = Grey();
        fx->Process(target.get(), i * 20.0);
        ++processed;
        // Rounds 0 and 2 release their effect and rounds 1 and 3 leave it registered, so eight
        // workers leave 8 * 2 = 16. The count is exact only after every thread has been joined.
        if (i % 2 == 0) fx->SelfDelete();
      }
    });
  }
  for (auto& w : workers) w.join();
  host.join();
  EXPECT_EQ(processed.load(), 32);
  // Every effect not released is still registered, and Reset deletes them.
  EXPECT_EQ(CAllCGMgr::GetAllCGMgrPtr()->Count(), 16u);
}

TEST_F(CgEffect, PluginCreatesEffectsThatReleaseThemselves) {
  // The library object is declared first and stays in scope for the whole test, because the code
  // of the effects lives in the library. They are released through SelfDelete for the same reason,
  // not with delete.
  fxtesting::CPlugin plugin("CG.so");
  ASSERT_TRUE(plugin.IsOpen());
  auto create = plugin.Entry<CreateVideoFxFn>("CreateVideoFx");
  ASSERT_NE(create, nullptr);
  // Never configured: deleted by its release all the same.
  create(nullptr)->SelfDelete();
  IMMEVideoFx* fx = create(nullptr);
  Title t;
  t.Add(Area(40, 40, 340, 140, 1)).Add(Typo()).Text("Hg");
  fx->Config(1000, Xml(t).c_str(), 720, 288, VrkTbx::VS_PAL);
  auto target = Grey();
  auto before = fxtesting::CopyOf(*target);
  fx->Process(target.get(), 0);
  EXPECT_GT(fxtesting::MaxAbsDiff(*target->GetFrame(), *before->GetFrame()), 0);
  fx->SelfDelete();
}

}  // namespace
