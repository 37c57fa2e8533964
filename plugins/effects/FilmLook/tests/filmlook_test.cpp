#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plugins/effects/testing/FxTesting.h"

namespace {

using fxtesting::EPixFmt;

// Runs pictures through the plug-in's effect: each letter a different
// picture, lower case a field (structure 1 or 2 in turn), upper case a whole
// frame; answers which input picture each output equals.
std::string Outputs(const std::string& inputs, EPixFmt format = EPixFmt::YYUV422) {
  fxtesting::CPlugin plugin("FilmLook");
  IMMEVideoFx* fx = plugin.Entry<CreateVideoFxFn>(kCreateVideoFxExport)(nullptr);
  EXPECT_NE(fx, nullptr);
  fx->Config(1000, "", 32, 8, VrkTbx::VS_PAL);
  std::vector<std::unique_ptr<CVideoTarget>> pictures;
  for (size_t i = 0; i < inputs.size(); ++i) {
    pictures.push_back(fxtesting::NewTarget());
    fxtesting::RandomPicture(*pictures.back(), 32, 8, format, static_cast<uint32_t>(i + 1));
  }
  std::string out;
  int field = 1;
  for (size_t i = 0; i < inputs.size(); ++i) {
    auto t = fxtesting::NewTarget();
    t->GetFrame()->CopyFrom(pictures[i]->GetFrame());
    const bool isField = inputs[i] >= 'a';
    t->GetInfos()->pictureStructure = isField ? field : 3;
    if (isField) field = 3 - field;
    fx->Process(t.get(), 0);
    char which = '?';
    for (size_t j = 0; j < inputs.size(); ++j)
      if (fxtesting::SameBytes(*t->GetFrame(), *pictures[j]->GetFrame())) which = inputs[j];
    out += which;
  }
  fx->SelfDelete();
  return out;
}

TEST(FilmLook, PairsOfFieldsShowTheirFirst) {
  struct {
    const char* inputs;
    const char* outputs;
  } cases[] = {
      {"abcd", "aacc"},
      {"aFbc", "aFbb"},  // a whole frame starts a new pairing
      {"ABC", "ABC"},    // whole frames pass
      {"abc", "aac"},
  };
  for (const auto& c : cases) EXPECT_EQ(Outputs(c.inputs), c.outputs) << c.inputs;
  EXPECT_EQ(Outputs("abcd", EPixFmt::YUY2), "aacc");
}

}  // namespace
