/*
 * Checks how the VRKEDL parser works out a transition's length and its place relative to the cut.
 * Parameters() turns each table row into a dictionary, and ComputeEffectDuration returns the
 * duration and sets the alignment: 1 before the cut, 2 after, 3 centred, 0 undecided. The last
 * test covers the reading of single numeric values.
 */
#include <gtest/gtest.h>

#include "edl/dictionary.h"
#include "edl/values.h"
#include "jobs/edl/EDLParserVrkEdl.h"

namespace {

// When text is set, integer is ignored.
struct Param {
  const char* key;
  int64_t integer;
  const char* text;  // a string entry when set
};

struct DurationCase {
  const char* what;
  std::vector<Param> params;
  int32_t duration;
  int32_t alignment;  // starts at 0
};

std::unique_ptr<vrkedl::Dictionary> Parameters(const std::vector<Param>& params) {
  auto d = vrkedl::CreateDictionary(vrkedl::kParametersDictionary);
  for (const Param& p : params) {
    if (p.text != nullptr) {
      auto s = std::make_unique<vrkedl::String>();
      s->text = p.text;
      d->Set(p.key, std::move(s));
    } else {
      auto i = std::make_unique<vrkedl::Integer>();
      i->value = p.integer;
      d->Set(p.key, std::move(i));
    }
  }
  return d;
}

TEST(EdlEffectDuration, OffsetsPositionsAndParts) {
  // Offsets give out minus in: 10 - (-10) = 20. In the asymmetric row the left clip spans 20 and
  // the right 10, so the given 30 stands and no alignment is set. After the cut, part_in 8
  // replaces the 20; before it, part_out is taken off: 20 - 5 = 15. With nothing given the
  // duration is -1.
  const std::vector<DurationCase> cases = {
      {"centred offsets", {{"offset_in_left_clip", -10, nullptr}, {"offset_out_left_clip", 10, nullptr},
                           {"offset_in_right_clip", -10, nullptr}, {"offset_out_right_clip", 10, nullptr}}, 20, 3},
      {"offsets before the cut", {{"offset_in_left_clip", -20, nullptr}, {"offset_out_left_clip", 0, nullptr},
                                  {"offset_in_right_clip", -20, nullptr}, {"offset_out_right_clip", 0, nullptr}}, 20, 1},
      {"asymmetric offsets keep the duration", {{"duration", 30, nullptr}, {"offset_in_left_clip", -10, nullptr},
                                                {"offset_out_left_clip", 10, nullptr}, {"offset_in_right_clip", -5, nullptr},
                                                {"offset_out_right_clip", 5, nullptr}}, 30, 0},
      {"after with a part in", {{"duration", 20, nullptr}, {"position", 0, "after"}, {"part_in", 8, nullptr}}, 8, 2},
      {"before loses the part out", {{"duration", 20, nullptr}, {"position", 0, "before"}, {"part_out", 5, nullptr}}, 15, 1},
      {"centered", {{"duration", 12, nullptr}, {"position", 0, "CENTERED"}}, 12, 3},
      {"positions compare whole and with case", {{"duration", 12, nullptr}, {"position", 0, "After"}}, 12, 0},
      {"nothing given", {}, -1, 0},
  };
  COvxGbMetaProcEDLParser_VRKEDL parser(nullptr);
  for (const DurationCase& c : cases) {
    const auto params = Parameters(c.params);
    // Reset for each row, since a row that decides nothing is expected to leave 0 here.
    int32_t alignment = 0;
    EXPECT_EQ(c.duration, parser.ComputeEffectDuration(params.get(), &alignment)) << c.what;
    EXPECT_EQ(c.alignment, alignment) << c.what;
  }
}

TEST(EdlEffectDuration, NumericValuesAcceptRealsTruncated) {
  vrkedl::Real real;
  real.value = 7.9;
  vrkedl::Integer integer;
  integer.value = -4;
  vrkedl::String text;
  text.text = "5";
  EXPECT_EQ(7, COvxGbMetaProcEDLParser_VRKEDL::GetIntValue(&real));
  EXPECT_EQ(-4, COvxGbMetaProcEDLParser_VRKEDL::GetIntValue(&integer));
  // Text is not parsed, so "5" reads as 0. An integer is not widened to a real either, though a
  // real is cut to an integer.
  EXPECT_EQ(0, COvxGbMetaProcEDLParser_VRKEDL::GetIntValue(&text));
  EXPECT_DOUBLE_EQ(7.9, COvxGbMetaProcEDLParser_VRKEDL::GetRealValue(&real));
  EXPECT_DOUBLE_EQ(0.0, COvxGbMetaProcEDLParser_VRKEDL::GetRealValue(&integer));
}

}  // namespace
