// The region blur of a 1920 x 1080 'YYUV' frame's centre quarter, nbSteps 2
// and 8 at amounts 1 and 12 (the time should stay flat in the radius: the
// box means are running sums), against the plain reference blur of one
// amount-1 luma rectangle.
#include <benchmark/benchmark.h>

#include <vector>

#include "plugins/effects/Blur/Blur.h"
#include "plugins/effects/testing/FxBench.h"
#include "plugins/effects/testing/FxTesting.h"
#include "testsupport/testsupport.h"
#include "platform/registry/registry.h"

namespace {

void BM_Blur(benchmark::State& state) {
  qvn::testsupport::ScopedRoot root;
  const int steps = static_cast<int>(state.range(0));
  auto key = qvn::platform::Registry().CreateKey(qvn::platform::RegHive::CurrentUser,
                                                 "Software\\Vrk Systems\\Velmacut Suite\\Blur");
  key->SetString("nbSteps", std::to_string(steps));
  auto t = fxtesting::NewTarget();
  fxtesting::RandomPicture(*t, 1920, 1080, fxtesting::EPixFmt::YYUV422, 1);
  CBlur_586 fx;
  const std::string rect = "x=\"480\" y=\"270\" w=\"960\" h=\"540\"/>";
  fx.Config(0,
            ("<config><amount>" + std::to_string(state.range(1)) + "</amount><regionmap2 canvwidth=\"1920\" "
             "canvheight=\"1080\"><refp tc=\"0\" " + rect + "<refp tc=\"100000\" " + rect + "</regionmap2></config>")
                .c_str(),
            1920, 1080, VrkTbx::VS_PAL);
  t->GetTimeCode().SetFieldCount(10);
  std::vector<int> radii;
  for (double w : mmeVideoFx::Blur::StepWeights(2)) radii.push_back(fxtesting::ReferenceBlurRadius(1, w, 1920));
  fxtesting::TimeAgainstReference(
      state, [&] { fx.Process(t.get(), 0); },
      [&] { fxtesting::ReferenceRectangleBlur(t->GetFrame()->buffer, 1920, 480, 1440, 270, 810, radii); });
}
// {nbSteps, amount}
BENCHMARK(BM_Blur)->Args({2, 1})->Args({2, 12})->Args({8, 1})->Args({8, 12})->Unit(benchmark::kMillisecond);

}  // namespace
