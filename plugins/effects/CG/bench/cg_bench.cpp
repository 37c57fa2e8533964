// The title effect at 1920 x 1080 (16:9): configuring the two-area title
// against the layout engine drawing the same areas alone, on the surface
// and in the passes the preparation draws ("vs_reference", target 1.5 or
// less), and processing a field against the kit's per-sample keying of the
// same layers (the effects' convention: 1.0 or less on one thread).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "imaging/processors/ImageProcessor.h"
#include "plugins/effects/CG/CG.h"
#include "plugins/effects/CG/model/CCharGen.h"
#include "plugins/effects/CG/tests/CgFixture.h"
#include "plugins/effects/Keyblend/KMData.h"
#include "plugins/effects/testing/FxBench.h"
#include "plugins/effects/testing/FxTesting.h"
#include "plugins/effects/testing/PlainKeyLoop.h"
#include "toolbox/threads/CpuInfo.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// The engine alone: an engine per area loaded and drawn into a bottom-up
// surface as the preparation draws them (the text pass, then the boxes).
class EngineAlone {
 public:
  explicit EngineAlone(const cgtest::Title& title) : m_Bytes(title.Bytes()) {
    const CGBUF buf{m_Bytes.data(), static_cast<int>(m_Bytes.size())};
    m_Ok = m_Container.SetObjectData(&buf, 0) == 1 && Draw();
  }
  bool Ok() const { return m_Ok; }
  // False when an area did not draw.
  bool Draw() {
    bool ok = true;
    std::vector<std::unique_ptr<CCharGen>> engines;
    for (const CGTEXTAREA* area : m_Container.TextAreas()) {
      engines.push_back(std::make_unique<CCharGen>());
      engines.back()->Load(area, 1252);
    }
    CGBITMAPINFOHEADER header;
    header.biWidth = kWidth;
    header.biHeight = kHeight;
    CGDC dc;
    for (int background = 0; background < 2; ++background) {
      std::vector<uint8_t> surface(static_cast<size_t>(kWidth) * kHeight * 4, 0);
      TOYUVPARAMS p{&dc, &header, surface.data(), kWidth, kHeight, background, 0};
      for (size_t i = 0; i < engines.size(); ++i)
        if (background == 0 || m_Container.TextAreas()[i]->Format.UseBackground != 0)
          ok &= engines[i]->DoToYUV(&p) >= 0;
      benchmark::DoNotOptimize(surface.data());
    }
    return ok;
  }

 private:
  std::vector<unsigned char> m_Bytes;
  CCGContainer m_Container;
  bool m_Ok = false;
};

void BM_TitleConfig(benchmark::State& state) {
  const cgtest::Title title = cgtest::TwoAreaTitle(3);
  const std::string xml = cgtest::Xml(title);
  EngineAlone alone(title);
  if (!alone.Ok()) return state.SkipWithError("the engine does not draw the title");
  fxtesting::TimeAgainstReference(
      state,
      [&] {
        auto* fx = new CCG_586();
        fx->Config(2000.0, xml.c_str(), kWidth, kHeight / 2, VrkTbx::VS_PAL);
        fx->SelfDelete();
      },
      [&] { alone.Draw(); });
  CAllCGMgr::GetAllCGMgrPtr()->Reset();
}
BENCHMARK(BM_TitleConfig)->Unit(benchmark::kMillisecond);

// Process of one field after the fade-in, over a random picture; the
// reference keys the same background and text fields with a plain loop
// written for speed.
void BM_TitleProcess(benchmark::State& state) {
  TbxOverrideProcessorCount(static_cast<unsigned>(state.range(0)));
  {
    const std::string xml = cgtest::Xml(cgtest::TwoAreaTitle(3));
    CCGContainer layers;
    if (layers.PreparePlay(kHeight, kWidth, VrkTbx::VS_PAL, 4, xml.c_str(), 1, 0, 0) != 1 ||
        layers.m_pKMDatas == nullptr || layers.m_pKMDatasBack == nullptr)
      return state.SkipWithError("title does not prepare");
    auto* fx = new CCG_586();
    fx->Config(2000.0, xml.c_str(), kWidth, kHeight / 2, VrkTbx::VS_PAL);
    auto target = fxtesting::NewTarget();
    fxtesting::RandomPicture(*target, kWidth, kHeight / 2, fxtesting::EPixFmt::YYUV422, 3);
    CYUVFrame& frame = *target->GetFrame();
    // The effect and a plain key loop over both layers in turn in each iteration.
    fxtesting::TimeInTurnAgainstReference(
        state, [&] { fx->Process(target.get(), 1000.0); },
        [&] {
          for (const KMDatas* layer : {layers.m_pKMDatasBack, layers.m_pKMDatas})
            PlainKeyPlanar(frame.buffer, layer->GetBitmap(0)->buffer, layer->GetAlpha(0)->GetBuffer(), frame.width,
                           frame.height, 255);
        });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * target->GetFrame()->TotalSize());
    fx->SelfDelete();
  }
  TbxOverrideProcessorCount(0);
}
// {processors (0: the system's)}
BENCHMARK(BM_TitleProcess)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
