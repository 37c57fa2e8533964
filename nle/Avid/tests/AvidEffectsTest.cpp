// The AAF effects: parameter values and their definitions, the video and
// audio transitions, motion control, colour mask and audio gain, read from
// the objects they append.
#include <gtest/gtest.h>

#include <cstring>

#include "ReadBack.h"
#include "goldens/GoldenFiles.h"
#include "nle/Avid/AvidEffect.h"
#include "nle/Avid/AvidGeneratorImpl.h"
#include "nle/Avid/ComponentsAppender.h"
#include "nle/Avid/MobParts.h"

namespace nle::avid {
namespace {

using G = CVrkNLEAvidGeneratorImpl;


// These repeat ids that the effect sources keep in an unnamed namespace, out of reach from here.
// kParam is a made-up id for tests of the parameter helpers alone.
const aaf::Auid kLevel = Id("{E4962320-2267-11D3-8A4C-0050040EF7D2}");
const aaf::Auid kKeyFrame = Id("{09997779-960E-11D3-A04E-006094EB75CB}");
const aaf::Auid kParam = Id("{11111111-2222-3333-4444-555555555555}");

// The pointers do not own their objects, and the list is a snapshot, so tests fetch it again after
// appending.
std::vector<const aaf::Object*> Components(const aaf::Object& sequence) { return Elements(sequence, 0x1001); }
// Gives null when the property is absent as well as when it holds no object.
const aaf::Object* Strong(const aaf::Object& o, uint16_t pid) {
  const aaf::Property* p = o.Find(pid);
  return p ? p->object.get() : nullptr;
}
// Dereferences without a check, so it must be given a component that has a group.
const aaf::Object& GroupOf(const aaf::Object& transition) { return *Strong(transition, 0x1801); }

// The parameter of the group by its definition's AUID.
const aaf::Object* Param(const aaf::Object& group, const aaf::Auid& id) {
  // Returns the first match. A group can hold two parameters with the same definition, and a test
  // of that case has to walk the elements itself.
  for (const aaf::Object* p : Elements(group, 0x0B03))
    if (p->Find(0x4C01)->data == aaf::AuidBytes(id)) return p;
  return nullptr;
}
std::vector<aaf::Auid> ParamOrder(const aaf::Object& group) {
  std::vector<aaf::Auid> out;
  for (const aaf::Object* p : Elements(group, 0x0B03)) out.push_back(aaf::AuidOf(p->Find(0x4C01)->data));
  return out;
}
// An indirect value: its type and bytes.
aaf::Auid TypeOf(const aaf::Property* v) { return aaf::AuidOf({v->data.begin() + 1, v->data.begin() + 17}); }
// The value starts at byte 17, behind one leading byte and the 16 bytes of the type id.
std::vector<uint8_t> BytesOf(const aaf::Property* v) { return {v->data.begin() + 17, v->data.end()}; }
// Reads n bytes, lowest first. Only a width of 4 is sign extended: FB FF FF FF gives -5. Reading
// past the end throws through at(), so a value that is too short fails the test.
int64_t Le(const std::vector<uint8_t>& b, size_t at, size_t n) {
  uint64_t x = 0;
  for (size_t i = 0; i < n; ++i) x |= static_cast<uint64_t>(b.at(at + i)) << (8 * i);
  return n == 4 ? static_cast<int32_t>(x) : static_cast<int64_t>(x);
}
// An absent parameter and one without a constant value both come back empty, and Le on such a
// result throws.
std::vector<uint8_t> ConstantOf(const aaf::Object& group, const aaf::Auid& id) {
  const aaf::Object* p = Param(group, id);
  return p && p->Find(0x4D01) ? BytesOf(p->Find(0x4D01)) : std::vector<uint8_t>{};
}
// The control points of a varying parameter: (time, value bytes).
std::vector<std::pair<aafRational_t, std::vector<uint8_t>>> PointsOf(const aaf::Object& group, const aaf::Auid& id) {
  std::vector<std::pair<aafRational_t, std::vector<uint8_t>>> out;
  const aaf::Object* p = Param(group, id);
  // Empty here means either no parameter or no points; a test that must tell them apart asks Param
  // as well.
  if (!p) return out;
  for (const aaf::Object* cp : Elements(*p, 0x4E02)) {
    // A time is stored as two 4-byte halves, numerator first.
    const auto& t = cp->Find(0x1A03)->data;
    out.push_back({{static_cast<int32_t>(Le(t, 0, 4)), static_cast<int32_t>(Le(t, 4, 4))}, BytesOf(cp->Find(0x1A02))});
  }
  return out;
}
// The names of the tagged values in the object's own lists.
std::vector<std::string> OwnAttributes(const aaf::Object& o) {
  // Looks through the elements of each property the object holds directly and does not descend
  // into them, so attributes of nested components are left out.
  std::vector<std::string> out;
  for (const auto& p : o.properties)
    for (const auto& e : p.elements)
      if (e->classId == Smpte(0x3F)) out.push_back(Text(e->Find(aaf::pid::kTaggedName)));
  return out;
}

std::string OperationName(aaf::Dictionary& dict, const aaf::Object& group) {
  aaf::Auid id;
  // The group stores only a reference to its operation. The key read from it is looked up in the
  // dictionary, which also shows that the definition was registered there.
  EXPECT_TRUE(aaf::Dictionary::WeakRefKey(group.Find(0x0B01)->data, id));
  aaf::Ptr<aaf::Object> def;
  if (dict.LookupOperationDef(id, def) != 0) return "<none>";
  return Text(def->Find(aaf::pid::kDefName));
}

// Gives each test a fresh generator with one picture and one sound sequence. Dictionary and
// sequences belong together, so effects are generated through Dict() into these two.
class AvidEffects : public ::testing::Test {
 protected:
  void SetUp() override {
    // The generator sources and the armed failures are global. Both are set to a known state
    // before Initialize, and TearDown resets them so that nothing carries over to another test.
    SetGeneratorSources(goldens::FixedSources());
    aaf::ClearFailures();
    g.Initialize();
    picture = NewSequence(g, G::kPicture, __LINE__);
    sound = NewSequence(g, G::kSound, __LINE__);
  }
  void TearDown() override {
    aaf::ClearFailures();
    SetGeneratorSources({});
  }
  aaf::Dictionary* Dict() { return &g.Dictionary(); }
  aaf::Ptr<aaf::Object> Clip(G::DataDef kind, int64_t length) { return NewSourceClip(g, kind, length, {}, __LINE__); }
  // A bare operation group. Its parameter list property 0x0B03 does not exist until a first
  // parameter is added, which the failure tests use to show that nothing was stored.
  aaf::Ptr<aaf::Object> Group() {
    aaf::Ptr<aaf::Object> o;
    EXPECT_EQ(Dict()->CreateInstance(Smpte(0x0A), o), 0);
    return o;
  }
  G g;
  aaf::Ptr<aaf::Object> picture, sound;
};

TEST(AvidEffectTypes, ValueTypesMapToTheirAafTypeDefinitions) {
  struct Row {
    aaf::Auid got;
    const char* want;
  } rows[] = {
      {AafTypeIdOf<uint32_t>(), "{01010300-0000-0000-060E-2B3401040101}"},
      {AafTypeIdOf<int32_t>(), "{01010700-0000-0000-060E-2B3401040101}"},
      {AafTypeIdOf<aafRational_t>(), "{03010100-0000-0000-060E-2B3401040101}"},
      {AafTypeIdOf<uint16_t>(), "{01010200-0000-0000-060E-2B3401040101}"},
      {AafTypeIdOf<int16_t>(), "{01010600-0000-0000-060E-2B3401040101}"},
      {AafTypeIdOf<int8_t>(), "{01010500-0000-0000-060E-2B3401040101}"},
      {AafTypeIdOf<uint8_t>(), "{01010100-0000-0000-060E-2B3401040101}"},
      {AafTypeIdOf<bool>(), "{01040100-0000-0000-060E-2B3401040101}"},
      {AafTypeIdOf<double>(), "{01010100-0000-0000-060E-2B3401040101}"},
  };
  // Compared as text so that a mismatch prints readable ids; the expected ids need the upper case
  // and braces that ToString writes.
  for (const auto& r : rows) EXPECT_EQ(aaf::ToString(r.got), r.want);
}

TEST(AvidEffectColours, RgbToHsvAndTheAvidScaling) {
  struct Row {
    int r, g, b;
    double hue, saturation, value;
    std::array<uint8_t, 3> avid;
  } rows[] = {
      {255, 255, 255, 0, 0, 255, {0, 0, 255}},      {0, 0, 255, 240, 255, 255, {170, 255, 255}},
      {200, 100, 0, 30, 255, 200, {21, 255, 200}},  {128, 128, 128, 0, 0, 128, {0, 0, 128}},
      {0, 0, 0, 0, 0, 0, {0, 0, 0}},                {255, 0, 0, 0, 255, 255, {0, 255, 255}},
      {255, 0, 128, 329.882, 255, 255, {233, 255, 255}},
  };
  // The Avid hue is the angle scaled from 360 to 255 and cut off: 240 gives 170, 30 gives 21.25
  // and so 21, and 329.882 gives 233.67 and so 233. Saturation and value already run from 0 to
  // 255.
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.r << "," << r.g << "," << r.b);
    const Hsv hsv = RgbToHsv(r.r, r.g, r.b);
    EXPECT_NEAR(hsv.hue, r.hue, 1e-3);
    EXPECT_NEAR(hsv.saturation, r.saturation, 1e-9);
    EXPECT_EQ(hsv.value, r.value);
    // The packed colour has red in the lowest byte, then green, then blue, so pure blue is
    // 0xFF0000.
    EXPECT_EQ(AvidHsvBytes(static_cast<uint32_t>(r.r | r.g << 8 | r.b << 16)), r.avid);
  }
}

// The plain helper stores two of the three points. The variant with a count stores as many as
// asked: 3 gives three points, -1 a parameter with none, and -2 is refused with 1.
TEST_F(AvidEffects, VaryingValuesKeepAtMostTwoPointsOrTheGivenCount) {
  const std::vector<aafRational_t> times{{0, 4}, {1, 4}, {2, 4}}, values{{1, 1}, {2, 1}, {3, 1}};
  aaf::Ptr<aaf::Object> group = Group();
  ASSERT_EQ(AddVaryingRationalParameter(group.get(), Dict(), "", kLevel, times, values), 0);
  ASSERT_EQ(PointsOf(*group, kLevel).size(), 2u);
  // The second stored point is the second one given, time 1/4 with value 2, not the last.
  EXPECT_EQ(PointsOf(*group, kLevel)[1].first, (aafRational_t{1, 4}));
  EXPECT_EQ(Le(PointsOf(*group, kLevel)[1].second, 0, 4), 2);

  aaf::Ptr<aaf::Object> all = Group(), none = Group(), refused = Group();
  ASSERT_EQ(AddVaryingRationalParameterPoints(all.get(), Dict(), "", kParam, times, values, 3), 0);
  EXPECT_EQ(PointsOf(*all, kParam).size(), 3u);
  ASSERT_EQ(AddVaryingRationalParameterPoints(none.get(), Dict(), "", kParam, times, values, -1), 0);
  // The parameter itself must exist, since PointsOf is also empty when it is missing.
  ASSERT_NE(Param(*none, kParam), nullptr);
  EXPECT_TRUE(PointsOf(*none, kParam).empty());
  EXPECT_EQ(AddVaryingRationalParameterPoints(refused.get(), Dict(), "", kParam, times, values, -2), 1);
  // A refusal happens before the group is touched, so there is not even an empty parameter list.
  EXPECT_EQ(refused->Find(0x0B03), nullptr);
  EXPECT_EQ(AddConstantInt8Parameter(nullptr, Dict(), "", kParam), 1);
  EXPECT_EQ(AddConstantInt8Parameter(group.get(), nullptr, "", kParam), 1);
}

TEST_F(AvidEffects, AReusedParameterDefinitionKeepsTheTypeItWasRegisteredWith) {
  aaf::Ptr<aaf::Object> group = Group();
  ASSERT_EQ(AddConstantInt32Parameter(group.get(), Dict(), "First", kParam, -5), 0);
  // The same id with another name and type: the value is added, but the definition from the first
  // call stays in force.
  ASSERT_EQ(AddConstantUInt32Parameter(group.get(), Dict(), "Second", kParam, 7), 0);
  const auto params = Elements(*group, 0x0B03);
  ASSERT_EQ(params.size(), 2u);
  // The value 7 is labelled with the signed type of the existing definition, not the unsigned type
  // of the call. The bytes are the same either way.
  EXPECT_EQ(TypeOf(params[1]->Find(0x4D01)), AafTypeIdOf<int32_t>());
  EXPECT_EQ(Le(BytesOf(params[1]->Find(0x4D01)), 0, 4), 7);
  aaf::Ptr<aaf::Object> def;
  ASSERT_EQ(Dict()->LookupParameterDef(kParam, def), 0);
  EXPECT_EQ(Text(def->Find(aaf::pid::kDefName)), "First");

  // The key frame of a wipe after a dip is stored under the dip's type.
  CVrkNLEAvidEffect_VideoTintDip dip;
  // One part is enough, since a single fade already registers the key frame parameter. The dip has
  // to run before the wipe for its type to be the registered one.
  dip.firstPart = 4;
  CVrkNLEAvidEffect_VideoWipe wipe;
  wipe.duration = 10;
  ASSERT_EQ(dip.GenerateAAF(Dict(), picture.get()), 0);
  ASSERT_EQ(wipe.GenerateAAF(Dict(), picture.get()), 0);
  // The wipe appends a single transition, so it is the last component.
  const aaf::Object& wipeGroup = GroupOf(*Components(*picture).back());
  EXPECT_EQ(aaf::ToString(TypeOf(Param(wipeGroup, kKeyFrame)->Find(0x4D01))), "{09997778-960E-11D3-A04E-006094EB75CB}");
}

TEST_F(AvidEffects, ParameterFailuresReportTheirCodesAndKeepWhatWasAdded) {
  const ArrayType type{Id("{22222222-2222-3333-4444-555555555555}"), u"Block"};
  aaf::Ptr<aaf::Object> group = Group();
  aaf::FailNthCall("Register", 1, aaf::res::kInvalidObject);
  // The same armed failure gives -4 for an array parameter and -2 for a plain one below, so the
  // code tells which kind of registration was refused.
  EXPECT_EQ(AddConstantByteArrayParameter(group.get(), Dict(), "", kParam, {}, type), -4);
  aaf::FailNthCall("Register", 1, aaf::res::kInvalidObject);
  EXPECT_EQ(AddConstantInt32Parameter(group.get(), Dict(), "", kParam, 1), -2);
  // Neither refused call left a parameter behind.
  EXPECT_EQ(group->Find(0x0B03), nullptr);
  // Each armed failure strikes once, so this call succeeds. The text is shorter than the length 4
  // and the remainder is filled with zeros.
  ASSERT_EQ(AddConstantByteStringParameter(group.get(), Dict(), "", kParam, "AB", 4, type), 0);
  EXPECT_EQ(ConstantOf(*group, kParam), (std::vector<uint8_t>{'A', 'B', 0, 0}));
}

TEST_F(AvidEffects, TheCutPointFollowsTheAlignment) {
  struct Row {
    int32_t alignment, length;
    int64_t cut;
  } rows[] = {{2, 25, 0}, {1, 25, 25}, {0, 25, 12}, {3, 25, 12}, {4, 8, 4}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.alignment);
    CVrkNLEAvidEffect_VideoMix mix;
    mix.alignment = r.alignment;
    mix.duration = r.length;
    ASSERT_EQ(mix.GenerateAAF(Dict(), picture.get()), 0);
    // The rows append to one sequence, so the transition just made is the last.
    const aaf::Object& t = *Components(*picture).back();
    EXPECT_EQ(Int(t.Find(0x1802)), r.cut);
    EXPECT_EQ(Int(t.Find(0x0202)), r.length);
    EXPECT_EQ(OperationName(*Dict(), GroupOf(t)), "Video Dissolve");
    EXPECT_EQ(PointsOf(GroupOf(t), kLevel).size(), 2u);
  }
}

TEST_F(AvidEffects, AWipeDownToUpIsTheReversedVerticalWipe) {
  CVrkNLEAvidEffect_VideoWipe wipe;
  // Direction 4 is both vertical and reversed, so this one case covers the two choices the wipe
  // makes.
  wipe.direction = 4;
  wipe.duration = 20;
  wipe.lineWidth = 7;
  ASSERT_EQ(wipe.GenerateAAF(Dict(), picture.get()), 0);
  ASSERT_EQ(Components(*picture).size(), 1u);
  const aaf::Object& group = GroupOf(*Components(*picture)[0]);
  EXPECT_EQ(OperationName(*Dict(), group), "SMPTE Wipe");
  // One for each helper in the wipe's chain; adding a parameter there changes this figure.
  EXPECT_EQ(ParamOrder(group).size(), 12u);
  EXPECT_EQ(ParamOrder(group).front(), kLevel);
  EXPECT_EQ(Le(ConstantOf(group, Id("{E4962323-2267-11D3-8A4C-0050040EF7D2}")), 0, 4), 2);
  EXPECT_EQ(Le(ConstantOf(group, Id("{9C894BA0-2277-11D3-8A4C-0050040EF7D2}")), 0, 4), 1);
  EXPECT_EQ(Le(ConstantOf(group, Id("{8BC42735-6BAB-11D3-80CF-006008143E6F}")), 0, 4), 7);
  const auto level = PointsOf(group, kLevel);
  ASSERT_EQ(level.size(), 2u);
  // This reads the numerators alone. 0x40000000 over the same denominator is 1, so the level falls
  // from 1 to 0.
  EXPECT_EQ(Le(level[0].second, 0, 4), 0x40000000);
  EXPECT_EQ(Le(level[1].second, 0, 4), 0);
  // Bounds D then C: the first figure of D is 500, of C -500 (times 65536).
  const auto bounds = PointsOf(group, Id("{8BC4273C-6BAB-11D3-80CF-006008143E6F}"));
  ASSERT_EQ(bounds.size(), 2u);
  EXPECT_EQ(Le(bounds[0].second, 0, 4), 500 * 65536);
  EXPECT_EQ(Le(bounds[1].second, 0, 4), -500 * 65536);
  // Byte 44 is the last word of the 48-byte block, behind four rationals and three other words.
  EXPECT_EQ(Le(bounds[1].second, 44, 4), 1);
  const std::vector<uint8_t> name = ConstantOf(group, Id("{93994BD6-A81D-11D3-A05B-006094EB75CB}"));
  // 19 characters and the terminating zero, which is what allows the value to be read as a C
  // string below.
  ASSERT_EQ(name.size(), 20u);
  EXPECT_STREQ(reinterpret_cast<const char*>(name.data()), "EFF_BLEND_WIPE_VERT");
  const std::vector<uint8_t> key = ConstantOf(group, kKeyFrame);
  ASSERT_EQ(key.size(), 64u);
  EXPECT_EQ(Le(key, 0, 4), 1);
  // Byte 48 is word 12, which together with word 0 marks the reversed key frame.
  EXPECT_EQ(Le(key, 48, 4), 3);
  const std::vector<uint8_t> colour = ConstantOf(group, Id("{8BC4273D-6BAB-11D3-80CF-006008143E6F}"));
  ASSERT_EQ(colour.size(), 68u);
  EXPECT_EQ(Le(colour, 0, 4), 2);
  // Byte 8 begins the second entry, after the count and the first entry. Its bytes 0, 0, FF, 0
  // read as 0x00FF0000.
  EXPECT_EQ(Le(colour, 8, 4), 0x00FF0000);
}

TEST_F(AvidEffects, ADipFadesIntoTheColourOverAFillerOfBothParts) {
  CVrkNLEAvidEffect_VideoTintDip upOnly;
  // firstPart keeps its default 0, so there is no fade down and the filler comes first.
  upOnly.secondPart = 10;
  upOnly.colour = 0xFF0000;  // blue
  ASSERT_EQ(upOnly.GenerateAAF(Dict(), picture.get()), 0);
  auto parts = Components(*picture);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0]->classId, Smpte(0x09));
  EXPECT_EQ(Int(parts[0]->Find(0x0202)), 10);
  // The fade up cuts at half of its length, 10 / 2.
  EXPECT_EQ(Int(parts[1]->Find(0x1802)), 5);
  EXPECT_EQ(OperationName(*Dict(), GroupOf(*parts[1])), "Fade Up");
  const std::vector<uint8_t> colour = ConstantOf(GroupOf(*parts[1]), Id("{8BC4273D-6BAB-11D3-80CF-006008143E6F}"));
  EXPECT_EQ(Le(colour, 0, 4), 1);
  // Blue has hue 240, which scales to 170; the fourth byte of an entry is 0.
  EXPECT_EQ(std::vector<uint8_t>(colour.begin() + 4, colour.begin() + 8), (std::vector<uint8_t>{170, 255, 255, 0}));

  CVrkNLEAvidEffect_VideoTintDip nothing;
  ASSERT_EQ(nothing.GenerateAAF(Dict(), picture.get()), 0);
  // Still the two components of the first dip: with both parts 0 neither a filler nor a fade is
  // added.
  EXPECT_EQ(Components(*picture).size(), 2u);

  CVrkNLEAvidEffect_VideoTintDip both;
  both.firstPart = 6;
  both.secondPart = 4;
  ASSERT_EQ(both.GenerateAAF(Dict(), picture.get()), 0);
  parts = Components(*picture);
  // Two components from before and three new ones, so this dip occupies indexes 2 to 4. Its filler
  // measures 6 + 4 = 10.
  ASSERT_EQ(parts.size(), 5u);
  EXPECT_EQ(OperationName(*Dict(), GroupOf(*parts[2])), "Fade Down");
  EXPECT_EQ(Int(parts[3]->Find(0x0202)), 10);
}

TEST_F(AvidEffects, VideoTransitionFailures) {
  CVrkNLEAvidEffect_VideoWipe wipe;
  wipe.duration = 10;
  aaf::FailNthCall("Register", 1, aaf::res::kInvalidObject);  // the operation definition
  // The -3 comes from the operation helper and reaches the caller unchanged.
  EXPECT_EQ(wipe.GenerateAAF(Dict(), picture.get()), -3);
  // The wipe first looks up three class definitions, so the fourth lookup is the picture data.
  // Adding a lookup before it would shift the failure to another step and change the code.
  aaf::FailNthCall("LookUp", 4, aaf::res::kObjectNotFound);  // the picture data definition
  EXPECT_EQ(wipe.GenerateAAF(Dict(), picture.get()), -1);
  CVrkNLEAvidEffect_VideoTintDip dip;
  dip.firstPart = dip.secondPart = 2;
  aaf::FailNthCall("LookUp", 4, aaf::res::kObjectNotFound);
  // The dip reports -1 for a failed fade down whatever the fade returned, and stops there, so no
  // filler follows.
  EXPECT_EQ(dip.GenerateAAF(Dict(), picture.get()), -1);
  EXPECT_TRUE(Components(*picture).empty());
  EXPECT_EQ(CVrkNLEAvidEffect_VideoTintFade().GenerateAAF(Dict(), picture.get()), 0);
  EXPECT_EQ(CVrkNLEAvidEffect_HardCut().GenerateAAF(Dict(), picture.get()), 0);
  EXPECT_TRUE(Components(*picture).empty());
}

TEST_F(AvidEffects, MotionControlWrapsTheClipAtItsNewLength) {
  // In mode 0 the length is divided by the speed: 100 at 2/1 becomes 50 and at 1/2 becomes 200.
  // The ratio is the speed turned over, 1/2 and 2/1. In the other modes the ratio is the resulting
  // length over 1, and a numerator of 0 keeps the length at 100 instead of dividing by it.
  struct Row {
    int32_t numerator, denominator, mode;
    int64_t length;
    aafRational_t ratio;
    int64_t render;
  } rows[] = {
      {2, 1, 0, 50, {1, 2}, 0}, {1, 2, 0, 200, {2, 1}, 0}, {0, 100, 1, 100, {100, 1}, 0},
      {2, 1, 2, 50, {50, 1}, 2}, {2, 1, 1, 50, {50, 1}, 0},
  };
  const Saved none;
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.numerator << "/" << r.denominator << " mode " << r.mode);
    // Both names start on the same clip. The call puts the new group into component, while clip
    // still refers to the original, which must appear as the group's only input.
    aaf::Ptr<aaf::Object> clip = Clip(G::kPicture, 100), component = clip;
    ASSERT_EQ(ApplyMotionControl(Dict(), component, 100, r.mode, r.numerator, r.denominator), 0);
    EXPECT_EQ(component->classId, Smpte(0x0A));
    EXPECT_EQ(Int(component->Find(0x0202)), r.length);
    EXPECT_EQ(Elements(*component, 0x0B02), std::vector<const aaf::Object*>{clip.get()});
    const std::vector<uint8_t> ratio = ConstantOf(*component, Id("{72559A80-24D7-11D3-8A50-0050040EF7D2}"));
    EXPECT_EQ((aafRational_t{static_cast<int32_t>(Le(ratio, 0, 4)), static_cast<int32_t>(Le(ratio, 4, 4))}), r.ratio);
    EXPECT_EQ(ParamOrder(*component).size(), 5u);
    EXPECT_EQ(none.TaggedInt(*component, "_SFX_RENDER"), r.render);
  }
  // The pointer returned by the lambda lives until the end of the full expression, so the group
  // outlasts the name lookup. The dictionary must be the one the group was made with.
  EXPECT_EQ(OperationName(*Dict(), *[&] {
              aaf::Ptr<aaf::Object> c = Clip(G::kPicture, 1);
              ApplyMotionControl(Dict(), c, 1, 0, 2, 1);
              return c;
            }()),
            "Motion Control");
}

TEST_F(AvidEffects, AColourMaskNestsAWrappedClipAndCoversAnElementWithoutMedia) {
  const Saved none;
  aaf::Ptr<aaf::Object> clip = Clip(G::kPicture, 100), component = clip;
  // Wraps the clip first, because a mask treats an operation group differently from a plain clip.
  ASSERT_EQ(ApplyMotionControl(Dict(), component, 100, 0, 2, 1), 0);
  aaf::Ptr<aaf::Object> motion = component;
  ASSERT_EQ(ApplyColorMask(Dict(), component, 50, 0x000000FF), 0);
  EXPECT_EQ(OperationName(*Dict(), *component), "MaskImage_2");
  const auto input = Elements(*component, 0x0B02);
  ASSERT_EQ(input.size(), 1u);
  // A group is not used as the input directly: it is placed in a sequence of its own, and that
  // sequence becomes the input.
  EXPECT_EQ(input[0]->classId, Smpte(0x0F));
  EXPECT_EQ(Components(*input[0]), std::vector<const aaf::Object*>{motion.get()});
  auto figure = [&](const char* id) { return Le(ConstantOf(*component, Id(id)), 0, 4); };
  // The colour 0x000000FF is pure red, so the three figures are hue 0, saturation 255 and value
  // 255.
  EXPECT_EQ(figure("{8D568135-847E-11D5-935A-50F857C10000}"), 0);
  EXPECT_EQ(figure("{8D568136-847E-11D5-935A-50F857C10000}"), 255);
  EXPECT_EQ(figure("{8D568137-847E-11D5-935A-50F857C10000}"), 255);
  EXPECT_EQ(ParamOrder(*component).size(), 9u);
  EXPECT_EQ(none.TaggedInt(*component, "_BORDER_FIXED"), 0);
  EXPECT_EQ(OwnAttributes(*component), std::vector<std::string>{"_BORDER_FIXED"});

  aaf::Ptr<aaf::Object> empty;
  // A null component stands for an element without media. The mask makes a filler of the given
  // length, 30, puts it in a sequence and hands back the finished group through the same pointer.
  ASSERT_EQ(ApplyColorMask(Dict(), empty, 30, 0x808080), 0);
  const auto over = Elements(*empty, 0x0B02);
  ASSERT_EQ(over.size(), 1u);
  ASSERT_EQ(Components(*over[0]).size(), 1u);
  EXPECT_EQ(Components(*over[0])[0]->classId, Smpte(0x09));
  EXPECT_EQ(Int(Components(*over[0])[0]->Find(0x0202)), 30);
  EXPECT_EQ(Le(ConstantOf(*empty, Id("{8D568135-847E-11D5-935A-50F857C10000}")), 0, 4), 0) << "grey has hue 0";

  // A plain clip is the mask's input itself.
  aaf::Ptr<aaf::Object> plain = Clip(G::kPicture, 10), masked = plain;
  ASSERT_EQ(ApplyColorMask(Dict(), masked, 10, 0), 0);
  // No sequence lies between this time, unlike in the two cases above.
  EXPECT_EQ(Elements(*masked, 0x0B02), std::vector<const aaf::Object*>{plain.get()});
}

TEST_F(AvidEffects, AudioGainWritesOnePointPerLevelWithinTheClip) {
  aaf::Ptr<aaf::Object> clip = Clip(G::kSound, 200), component = clip;
  // Origin 1000, positions in fields: 100 fields after it is frame 50.
  const std::map<int32_t, int32_t> points{{990, 0}, {1100, 18}, {1200, -6}, {2000, -100}};
  ASSERT_EQ(ApplyAudioGain(points, Dict(), component, 200, 1000, false), 0);
  EXPECT_EQ(Elements(*component, 0x0B02), std::vector<const aaf::Object*>{clip.get()});
  const auto level = PointsOf(*component, Id("{47C00F7D-FB55-11D3-9FF7-0004AC969F50}"));
  ASSERT_EQ(level.size(), 4u);
  const struct {
    int32_t time;
    // The value is a factor over 2^29. Level 0 gives 1, and -6 gives 10^(-6/20), about 0.501. 18
    // is held at 12, a factor of about 3.98, whose numerator still fits an int32_t. -100 gives
    // 0.00001 and so 5368, cut off. The times are (1100 - 1000) / 2 = 50 and 100; 990 is moved to
    // 0 and 2000 to the clip's end at 200.
    int64_t value;
  } want[] = {{0, 536870912}, {50, 2137321597}, {100, 269072847}, {200, 5368}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(level[i].first, (aafRational_t{want[i].time, 200}));
    EXPECT_EQ(Le(level[i].second, 0, 4), want[i].value);
    EXPECT_EQ(Le(level[i].second, 4, 4), 536870912);
  }
  EXPECT_EQ(OperationName(*Dict(), *component), "Audio Gain");

  aaf::Ptr<aaf::Object> single = Clip(G::kSound, 10);
  // With the last argument true the position is taken as it is: 5 from origin 0 stays 5, not
  // halved as above.
  ASSERT_EQ(ApplyAudioGain({{5, 0}}, Dict(), single, 10, 0, true), 0);
  ASSERT_EQ(PointsOf(*single, Id("{47C00F7D-FB55-11D3-9FF7-0004AC969F50}")).size(), 1u);
  EXPECT_EQ(PointsOf(*single, Id("{47C00F7D-FB55-11D3-9FF7-0004AC969F50}"))[0].first, (aafRational_t{5, 10}));
}

TEST_F(AvidEffects, AFailedGainLeavesTheClipInPlace) {
  aaf::Ptr<aaf::Object> clip = Clip(G::kSound, 10), component = clip;
  aaf::FailNthCall("Register", 1, aaf::res::kInvalidObject);
  EXPECT_EQ(ApplyAudioGain({{0, 0}}, Dict(), component, 10, 0, true), -3);
  // The component is replaced only once the gain is complete, so after either failure the caller
  // still holds the bare clip.
  EXPECT_EQ(component.get(), clip.get());
  aaf::FailNthCall("CreateInstance", 2, aaf::res::kInvalidObject);  // the parameter definition
  EXPECT_EQ(ApplyAudioGain({{0, 0}}, Dict(), component, 10, 0, true), -2);
  EXPECT_EQ(component.get(), clip.get());
}

TEST_F(AvidEffects, AudioDissolvesAndFades) {
  CVrkNLEAvidEffect_AudioFade fade;
  // A first part alone puts the dissolve before its filler, and the dissolve cuts at half its
  // length.
  fade.firstPart = 8;
  ASSERT_EQ(fade.GenerateAAF(Dict(), sound.get()), 0);
  auto parts = Components(*sound);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(Int(parts[0]->Find(0x0202)), 8);
  EXPECT_EQ(Int(parts[0]->Find(0x1802)), 4);
  EXPECT_EQ(OperationName(*Dict(), GroupOf(*parts[0])), "Audio Dissolve");
  EXPECT_EQ(parts[1]->classId, Smpte(0x09));
  EXPECT_EQ(Int(parts[1]->Find(0x0202)), 8);
  // A transition takes its length from the sequence as the filler adds its own, 8 - 8 = 0.
  EXPECT_EQ(Int(sound->Find(0x0202)), 0) << "the dissolve overlaps the filler";

  CVrkNLEAvidEffect_AudioFade silent;
  ASSERT_EQ(silent.GenerateAAF(Dict(), sound.get()), 0);
  CVrkNLEAvidEffect_AudioMix mix;
  mix.duration = 9;
  mix.alignment = 1;
  ASSERT_EQ(mix.GenerateAAF(Dict(), sound.get()), 0);
  parts = Components(*sound);
  // Two components from the fade, none from the fade without parts and one from the mix.
  ASSERT_EQ(parts.size(), 3u);
  // Alignment 1 places the cut at the end for audio too, so it equals the duration of 9.
  EXPECT_EQ(Int(parts[2]->Find(0x1802)), 9);
  aaf::FailNthCall("CreateInstance", 2, aaf::res::kInvalidObject);  // the level's value
  EXPECT_EQ(mix.GenerateAAF(Dict(), sound.get()), -2);
  aaf::FailNthCall("LookUp", 1, aaf::res::kObjectNotFound);
  // A missing definition is thrown here, where the video transitions return a code.
  EXPECT_THROW(mix.GenerateAAF(Dict(), sound.get()), std::runtime_error);
}

TEST_F(AvidEffects, ASecondComponentAttributeReplacesTheFirst) {
  const Saved none;
  aaf::Ptr<aaf::Object> clip = Clip(G::kPicture, 1);
  // Attributes need the list registered in the dictionary first; before that the call gives -2 and
  // the clip stays without one.
  EXPECT_EQ(SetComponentAttribute(*clip, u"_A", u"\\i1", *Dict()), -2) << "not registered yet";
  ASSERT_EQ(RegisterComponentAttributeList(Dict()), 0);
  EXPECT_EQ(RegisterComponentAttributeList(nullptr), -1);
  ASSERT_EQ(SetComponentAttribute(*clip, u"_A", u"\\i1", *Dict()), 0);
  ASSERT_EQ(SetComponentAttribute(*clip, u"_B", u"\\i25", *Dict()), 0);
  // Setting an attribute replaces the whole list, so _A is gone although the names differ.
  EXPECT_EQ(OwnAttributes(*clip), std::vector<std::string>{"_B"});
  // The text \i25 carries the integer 25.
  EXPECT_EQ(none.TaggedInt(*clip, "_B"), 25);
}

TEST(AvidEffectFactory, EachKindGetsItsAvidClassWithTheModelDefaults) {
  // Kind, then for a transition its alignment, border width and mode; the
  // colour fade is the one clip effect.
  const struct {
    int32_t kind;
    bool transition;
    int32_t alignment, lineWidth, mode;
  } cases[] = {{1, true, 0, 3, 1},   {2, true, 0, 0, 1},   {4, true, 4, 0, 1},  {5, false, 0, 0, 0},
               {100, true, 0, 0, 1}, {101, true, 4, 0, 1}, {500, true, 0, 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // Each class is reached through the model's base type, so the checks below rely on dynamic
    // casts.
    std::shared_ptr<CVrkNLEEffect> e = CreateAvidEffect(c.kind);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, c.kind);
    EXPECT_NE(AvidSide(e.get()), nullptr);
    const auto* t = dynamic_cast<const CVrkNLETransitionEffect*>(e.get());
    // An ASSERT, because the branch below dereferences t when the cast succeeded.
    ASSERT_EQ(t != nullptr, c.transition);
    if (t) {
      EXPECT_EQ(t->alignment, c.alignment);
      EXPECT_EQ(t->lineWidth, c.lineWidth);
      EXPECT_EQ(t->mode, c.mode);
      // The factory sets no length; whoever creates the effect has to fill in the duration before
      // generating.
      EXPECT_EQ(t->duration, 0);
    } else {
      EXPECT_NE(dynamic_cast<const CVrkNLEClipEffect*>(e.get()), nullptr);
    }
  }
  // The neighbours of the accepted kinds, the gap at 3 among them, give null instead of a fallback
  // effect.
  for (int32_t kind : {0, 3, 6, 99, 102, 499, 501}) EXPECT_EQ(CreateAvidEffect(kind), nullptr) << kind;
  CVrkNLEEffect_VideoMix plain;
  // A model effect not made by the factory has no Avid side, and asking for it gives null.
  EXPECT_EQ(AvidSide(&plain), nullptr);
  // The base class answers -1 without needing a dictionary or a sequence.
  EXPECT_EQ(CVrkNLEAvidEffect().GenerateAAF(nullptr, nullptr), -1);
}

}  // namespace
}  // namespace nle::avid
