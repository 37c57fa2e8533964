// The definitions of a file: look-up order, registration once, dynamic pids,
// weak references, and stored definitions of a peer's image that do not
// hold together.
#include <gtest/gtest.h>

#include "platform/aaf/Dictionary.h"
#include "platform/aaf/tests/aaf_test_support.h"

namespace {

aaf::Auid Id(const char* text) {
  aaf::Auid a;
  EXPECT_TRUE(aaf::ParseAuid(text, a)) << text;
  return a;
}

aaf::Ptr<aaf::File> NewFile() {
  aaf::Ptr<aaf::File> f;
  EXPECT_EQ(aaf::File::CreateNew(aaf::ProductIdentification{}, f), 0);
  EXPECT_EQ(f->Open(), 0);
  return f;
}

aaf::Ptr<aaf::Dictionary> DictionaryOf(aaf::File& f) {
  aaf::Ptr<aaf::Dictionary> d;
  EXPECT_EQ(f.GetDictionary(d), 0);
  return d;
}

using aaf_test::Saved;

TEST(AafDictionary, BaselineLookUpsAndTheirFailures) {
  aaf::Ptr<aaf::File> f = NewFile();
  aaf::Dictionary& d = *DictionaryOf(*f);
  aaf::Ptr<aaf::Object> def, again;
  ASSERT_EQ(d.LookupClassDef(aaf::cls::CDCIDescriptor(), def), 0);
  ASSERT_EQ(d.LookupClassDef(aaf::cls::CDCIDescriptor(), again), 0);
  EXPECT_EQ(def, again) << "one definition object per AUID";
  EXPECT_EQ(d.LookupDataDef(Id("{7F275E81-77E5-11D2-807F-006008143E6F}"), def), 0);
  EXPECT_EQ(d.LookupContainerDef(Id("{0D010301-0202-6102-060E-2B3404010101}"), def), 0) << "DV-DIF 1080/50i";
  EXPECT_EQ(d.LookupContainerDef(Id("{0E040301-0206-0202-060E-2B3404010101}"), def), 0) << "DNxHD";
  EXPECT_EQ(d.LookupContainerDef(Id("{4B464142-000D-4D4F-060E-2B34010101FF}"), def), aaf::res::kObjectNotFound)
      << "the MXF definitions are the writer's to register";
  EXPECT_EQ(d.LookupCodecDef(Id("{FE29488E-0CBC-4278-AEFD-0577B9866783}"), def), aaf::res::kObjectNotFound);
  EXPECT_EQ(d.LookupTypeDef(Id("{01019900-0000-0000-060E-2B3401040101}"), def), aaf::res::kObjectNotFound);
  // Look-ups alone store nothing.
  EXPECT_EQ(d.StoredCount(aaf::pid::kContainerDefinitions) + d.StoredCount(aaf::pid::kDataDefinitions) +
                d.StoredCount(aaf::pid::kClassDefinitions),
            0u);
  aaf::Ptr<aaf::Object> object;
  ASSERT_EQ(d.LookupClassDef(Id("{0D010101-0101-3400-060E-2B3402060101}"), def), 0);
  EXPECT_EQ(d.CreateInstance(def, object), aaf::res::kInvalidObject) << "Mob is abstract";
  ASSERT_EQ(d.CreateInstance(aaf::cls::CDCIDescriptor(), object), 0);
  EXPECT_TRUE(d.IsA(*object, aaf::cls::DigitalImageDescriptor()));
  EXPECT_TRUE(d.IsA(*object, aaf::cls::FileDescriptor()));
  EXPECT_FALSE(d.IsA(*object, aaf::cls::SoundDescriptor()));
}

TEST(AafDictionary, RegisteredPropertiesGetDistinctDynamicPidsAndSurviveAReopen) {
  aaf::Ptr<aaf::File> f = NewFile();
  aaf::Dictionary& d = *DictionaryOf(*f);
  aaf::Ptr<aaf::Object> cdci, sound, int32, p1, p2, p3;
  ASSERT_EQ(d.LookupClassDef(aaf::cls::CDCIDescriptor(), cdci), 0);
  ASSERT_EQ(d.LookupClassDef(aaf::cls::SoundDescriptor(), sound), 0);
  ASSERT_EQ(d.LookupTypeDef(Id("{01010700-0000-0000-060E-2B3401040101}"), int32), 0);
  const aaf::Auid a = Id("{CE2ACA4D-51AB-11D3-A024-006094EB75CB}"), b = Id("{CE2ACA50-51AB-11D3-A024-006094EB75CB}");
  ASSERT_EQ(d.RegisterOptionalPropertyDef(cdci, a, u"A", int32, p1), 0);
  ASSERT_EQ(d.RegisterOptionalPropertyDef(sound, b, u"B", int32, p2), 0);
  EXPECT_EQ(d.RegisterOptionalPropertyDef(cdci, a, u"A", int32, p3), aaf::res::kInvalidObject) << "once per class";
  const auto pidOf = [](const aaf::Object& def) { return def.Find(aaf::pid::kLocalIdentification)->data; };
  EXPECT_EQ(pidOf(*p1), (std::vector<uint8_t>{0xFF, 0xFF}));
  EXPECT_EQ(pidOf(*p2), (std::vector<uint8_t>{0xFE, 0xFF})) << "pids are unique across the file's classes";
  // A subclass finds its parent's property.
  aaf::Ptr<aaf::Object> rgba, found;
  ASSERT_EQ(d.LookupClassDef(Id("{0D010101-0101-2900-060E-2B3402060101}"), rgba), 0);
  EXPECT_EQ(d.LookupPropertyDef(rgba, a, found), aaf::res::kObjectNotFound) << "RGBA is not a CDCI descriptor";
  EXPECT_EQ(d.LookupPropertyDef(cdci, b, found), aaf::res::kObjectNotFound);
  std::vector<uint8_t> value;
  const int64_t eight = 8;
  EXPECT_EQ(aaf::Dictionary::CreateIntValue(*int32, &eight, 8, value), aaf::res::kBadSize);

  // Two references to one container share one path of the referenced-properties table.
  aaf::Ptr<aaf::Object> descriptor, dv;
  ASSERT_EQ(d.CreateInstance(aaf::cls::CDCIDescriptor(), descriptor), 0);
  ASSERT_EQ(d.LookupContainerDef(Id("{0D010301-0202-0202-060E-2B3404010101}"), dv), 0);
  ASSERT_EQ(aaf::SetContainerFormat(d, *descriptor, dv), 0);
  const std::vector<uint8_t> ref = descriptor->Find(aaf::pid::kContainerFormat)->data;
  ASSERT_EQ(aaf::SetContainerFormat(d, *descriptor, dv), 0);
  EXPECT_EQ(descriptor->Find(aaf::pid::kContainerFormat)->data, ref);
  EXPECT_EQ(d.StoredCount(aaf::pid::kContainerDefinitions), 1u) << "a referenced built-in is stored once";
  EXPECT_EQ(aaf::SetCompression(d, *dv, aaf::Auid{}), aaf::res::kInvalidObject) << "not a descriptor";

  std::vector<uint8_t> image = Saved(*f);
  aaf::Ptr<aaf::File> g;
  ASSERT_EQ(aaf::File::CreateOnImage(image.data(), image.size(), aaf::ProductIdentification{}, g), 0);
  ASSERT_EQ(g->Open(), 0);
  aaf::Dictionary& e = *DictionaryOf(*g);
  aaf::Ptr<aaf::Object> cdci2, again, p4;
  ASSERT_EQ(e.LookupClassDef(aaf::cls::CDCIDescriptor(), cdci2), 0);
  ASSERT_EQ(e.LookupPropertyDef(cdci2, a, again), 0);
  EXPECT_EQ(pidOf(*again), pidOf(*p1));
  const aaf::Auid c = Id("{9D15FCA3-54C5-11D3-A029-006094EB75CB}");
  ASSERT_EQ(e.RegisterOptionalPropertyDef(cdci2, c, u"C", int32, p4), 0);
  EXPECT_EQ(pidOf(*p4), (std::vector<uint8_t>{0xFD, 0xFF})) << "the next pid after the stored ones";
  EXPECT_EQ(e.StoredCount(aaf::pid::kClassDefinitions), 2u);
}

TEST(AafDictionary, ANewClassTakesItsPropertiesBeforeItIsRegistered) {
  aaf::Ptr<aaf::File> f = NewFile();
  aaf::Dictionary& d = *DictionaryOf(*f);
  aaf::Ptr<aaf::Object> cdci, int64, uint32, parent, cls, p1, p2, p3, optional;
  ASSERT_EQ(d.LookupClassDef(aaf::cls::CDCIDescriptor(), cdci), 0);
  ASSERT_EQ(d.LookupTypeDef(Id("{01010800-0000-0000-060E-2B3401040101}"), int64), 0);
  ASSERT_EQ(d.LookupTypeDef(Id("{01010300-0000-0000-060E-2B3401040101}"), uint32), 0);
  ASSERT_EQ(d.RegisterOptionalPropertyDef(cdci, Id("{CE2ACA4D-51AB-11D3-A024-006094EB75CB}"), u"A", uint32, optional),
            0);
  ASSERT_EQ(d.LookupClassDef(Id("{0D010101-0101-0100-060E-2B3402060101}"), parent), 0);
  ASSERT_EQ(d.CreateMetaInstance(aaf::cls::ClassDefinition(), cls), 0);
  EXPECT_EQ(d.RegisterNewPropertyDef(cls, Id("{81110E9F-FE7C-11D3-A084-006094EB75CB}"), u"P", int64, false, false, p1),
            aaf::res::kNotInitialized);
  const aaf::Auid id = Id("{6619F8E0-FE77-11D3-A084-006094EB75CB}");
  ASSERT_EQ(d.InitializeClassDef(*cls, id, parent, u"New", true), 0);
  const aaf::Auid a = Id("{81110E9F-FE7C-11D3-A084-006094EB75CB}"), b = Id("{81110EA0-FE7C-11D3-A084-006094EB75CB}");
  ASSERT_EQ(d.RegisterNewPropertyDef(cls, a, u"P", int64, false, false, p1), 0);
  ASSERT_EQ(d.RegisterNewPropertyDef(cls, b, u"Q", uint32, true, true, p2), 0);
  EXPECT_EQ(d.RegisterNewPropertyDef(cls, a, u"P", int64, false, false, p3), aaf::res::kInvalidObject);
  ASSERT_EQ(d.RegisterClassDef(cls), 0);
  EXPECT_EQ(d.RegisterNewPropertyDef(cls, Id("{9D15FCA3-54C5-11D3-A029-006094EB75CB}"), u"R", int64, true, false, p3),
            aaf::res::kInvalidObject)
      << "a stored class takes no new property";
  // Distinct from the stored classes' pids and from each other.
  EXPECT_EQ(aaf::Dictionary::LocalPid(*optional), 0xFFFF);
  EXPECT_EQ(aaf::Dictionary::LocalPid(*p1), 0xFFFE);
  EXPECT_EQ(aaf::Dictionary::LocalPid(*p2), 0xFFFD);
  EXPECT_EQ(p1->Find(aaf::pid::kIsOptional)->data, std::vector<uint8_t>{0});
  EXPECT_EQ(p1->Find(aaf::pid::kIsUniqueIdentifier), nullptr);
  EXPECT_EQ(p2->Find(aaf::pid::kIsUniqueIdentifier)->data, std::vector<uint8_t>{1});

  aaf::Ptr<aaf::Object> object;
  ASSERT_EQ(d.CreateInstance(cls, object), 0);
  const int64_t seven = 7;
  std::vector<uint8_t> value;
  ASSERT_EQ(aaf::Dictionary::CreateIntValue(*int64, &seven, 8, value), 0);
  ASSERT_EQ(d.SetPropertyValue(*object, *p1, value), 0);
  std::vector<uint8_t> image = Saved(*f);
  aaf::Ptr<aaf::File> g;
  ASSERT_EQ(aaf::File::CreateOnImage(image.data(), image.size(), aaf::ProductIdentification{}, g), 0);
  ASSERT_EQ(g->Open(), 0);
  aaf::Dictionary& e = *DictionaryOf(*g);
  aaf::Ptr<aaf::Object> reopened, found;
  ASSERT_EQ(e.LookupClassDef(id, reopened), 0);
  ASSERT_EQ(e.LookupPropertyDef(reopened, b, found), 0);
  EXPECT_EQ(aaf::Dictionary::LocalPid(*found), 0xFFFD);
}

TEST(AafDictionary, APeersParentCycleEndsTheClassWalk) {
  aaf::Ptr<aaf::File> f = NewFile();
  aaf::Dictionary& d = *DictionaryOf(*f);
  aaf::Ptr<aaf::Object> parent, x, y, object;
  ASSERT_EQ(d.LookupClassDef(aaf::cls::SoundDescriptor(), parent), 0);
  const aaf::Auid ix = Id("{11111111-0000-0000-0000-000000000001}"), iy = Id("{11111111-0000-0000-0000-000000000002}");
  ASSERT_EQ(d.CreateMetaInstance(aaf::cls::ClassDefinition(), x), 0);
  ASSERT_EQ(d.InitializeClassDef(*x, ix, parent, u"X", true), 0);
  ASSERT_EQ(d.RegisterClassDef(x), 0);
  EXPECT_EQ(d.RegisterClassDef(x), aaf::res::kInvalidObject);
  ASSERT_EQ(d.CreateMetaInstance(aaf::cls::ClassDefinition(), y), 0);
  ASSERT_EQ(d.InitializeClassDef(*y, iy, x, u"Y", true), 0);
  ASSERT_EQ(d.RegisterClassDef(y), 0);
  ASSERT_EQ(d.CreateInstance(iy, object), 0);
  EXPECT_TRUE(d.IsA(*object, aaf::cls::FileDescriptor()));
  // X made a child of Y, as a damaged image may have it.
  x->Find(aaf::pid::kParentClass)->data = d.WeakRefToClass(iy);
  std::vector<uint8_t> image = Saved(*f);
  aaf::Ptr<aaf::File> g;
  ASSERT_EQ(aaf::File::CreateOnImage(image.data(), image.size(), aaf::ProductIdentification{}, g), 0);
  ASSERT_EQ(g->Open(), 0);
  aaf::Dictionary& e = *DictionaryOf(*g);
  EXPECT_FALSE(e.IsA(*object, aaf::cls::FileDescriptor()));
  aaf::Ptr<aaf::Object> yDef, prop;
  ASSERT_EQ(e.LookupClassDef(iy, yDef), 0);
  EXPECT_EQ(e.LookupPropertyDef(yDef, Id("{22222222-0000-0000-0000-000000000000}"), prop), aaf::res::kObjectNotFound);
}

}  // namespace

namespace {

TEST(AafDictionary, EffectDefinitionsAndArrayTypesAreStoredOnceAndFoundAfterAReopen) {
  aaf::Ptr<aaf::File> f = NewFile();
  aaf::Dictionary& d = *DictionaryOf(*f);
  const aaf::Auid op = Id("{0C3BEA40-FC05-11D2-8A29-0050040EF7D2}");
  const aaf::Auid param = Id("{E4962320-2267-11D3-8A4C-0050040EF7D2}");
  const aaf::Auid linear = Id("{5B6C85A4-0EDE-11D3-80A9-006008143E6F}");
  const aaf::Auid fixed = Id("{8BC42733-6BAB-11D3-80CF-006008143E6F}");
  const aaf::Auid variable = Id("{E05EC23D-EDFA-49ED-0AB6-B74344841BBA}");
  aaf::Ptr<aaf::Object> def, uint8;
  EXPECT_EQ(d.LookupOperationDef(op, def), aaf::res::kObjectNotFound) << "none is built in";
  struct Row {
    aaf::Auid cls, id;
    aaf::Result (aaf::Dictionary::*reg)(const aaf::Ptr<aaf::Object>&);
  } rows[] = {{aaf::cls::OperationDefinition(), op, &aaf::Dictionary::RegisterOperationDef},
              {aaf::cls::ParameterDefinition(), param, &aaf::Dictionary::RegisterParameterDef},
              {aaf::cls::InterpolationDefinition(), linear, &aaf::Dictionary::RegisterInterpolationDef}};
  for (const auto& r : rows) {
    ASSERT_EQ(d.CreateInstance(r.cls, def), 0);
    ASSERT_EQ(aaf::Dictionary::InitializeDefinition(*def, r.id, u"n", u""), 0);
    ASSERT_EQ((d.*r.reg)(def), 0);
    EXPECT_EQ((d.*r.reg)(def), aaf::res::kInvalidObject) << "registered once";
  }
  EXPECT_EQ(d.RegisterOperationDef(def), aaf::res::kNullParam) << "an interpolation is not an operation";
  ASSERT_EQ(d.LookupTypeDef(Id("{01010100-0000-0000-060E-2B3401040101}"), uint8), 0);
  ASSERT_EQ(d.CreateMetaInstance(aaf::cls::TypeDefinitionFixedArray(), def), 0);
  EXPECT_EQ(d.InitializeArrayTypeDef(*def, fixed, uint8, 0, u"AvidColor"), aaf::res::kBadSize);
  ASSERT_EQ(d.InitializeArrayTypeDef(*def, fixed, uint8, 68, u"AvidColor"), 0);
  ASSERT_EQ(d.RegisterTypeDef(def), 0);
  ASSERT_EQ(d.CreateMetaInstance(aaf::cls::TypeDefinitionVariableArray(), def), 0);
  ASSERT_EQ(d.InitializeArrayTypeDef(*def, variable, uint8, 0, u"AvidBagOfBits"), 0);
  ASSERT_EQ(d.RegisterTypeDef(def), 0);
  EXPECT_EQ(d.LookupTypeDef(Id("{03010100-0000-0000-060E-2B3401040101}"), def), 0) << "Rational is built in";

  const std::vector<uint8_t> image = Saved(*f);
  aaf::Ptr<aaf::File> again;
  ASSERT_EQ(aaf::File::CreateOnImage(image.data(), image.size(), aaf::ProductIdentification{}, again), 0);
  ASSERT_EQ(again->Open(), 0);
  aaf::Dictionary& e = *DictionaryOf(*again);
  EXPECT_EQ(e.LookupOperationDef(op, def), 0);
  EXPECT_EQ(e.LookupParameterDef(param, def), 0);
  EXPECT_EQ(e.LookupInterpolationDef(linear, def), 0);
  ASSERT_EQ(e.LookupTypeDef(fixed, def), 0);
  EXPECT_EQ(def->classId, aaf::cls::TypeDefinitionFixedArray());
  EXPECT_NE(def->Find(aaf::pid::kElementCount), nullptr);
  ASSERT_EQ(e.LookupTypeDef(variable, def), 0);
  EXPECT_EQ(def->classId, aaf::cls::TypeDefinitionVariableArray());
}

}  // namespace
