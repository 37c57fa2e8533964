/*
 * Checks the small conversions behind markers and mob comments, then the tagged lists written on
 * mobs, components and markers. The pure functions are compared with fixed tables. The attribute
 * list tests first show that nothing is written while the definitions are unregistered, then
 * register them, write lists and read the names back from the objects in order. Two of the tests
 * also save to memory and read the image again, so the lists have to survive as bytes. Status 0 is
 * success and negative numbers are failures.
 */
#include <gtest/gtest.h>

#include "nle/Avid/AvidGeneratorImpl.h"
#include "nle/Avid/ComponentsAppender.h"

namespace nle::avid {
namespace {

TEST(ComponentsAppender, MarkerColours) {
  // Matching is exact: 0x01FFFF is one step away from 0x00FFFF, yet it gives the same result as
  // 0x808080, so a colour outside the known ones falls back to a fixed value instead of the
  // nearest match.
  const std::pair<uint32_t, AvidRGBColor> table[] = {
      {0x000000, {0x0000, 0x0000, 0x0000}}, {0xFF0000, {0x3333, 0x3333, 0xCCCC}},
      {0x00FF00, {0x3333, 0xCCCC, 0x3333}}, {0xFFFF00, {0x3333, 0xCCCC, 0xCCCC}},
      {0x0000FF, {0xA1FF, 0x2F66, 0x19A4}}, {0xFF00FF, {0xCCCC, 0x3333, 0xCCCC}},
      {0x00FFFF, {0xE665, 0xE665, 0x1999}}, {0xFFFFFF, {0xFFFE, 0xFFFF, 0xFFFF}},
      {0x808080, {0xA1FF, 0x2F66, 0x19A4}}, {0x01FFFF, {0xA1FF, 0x2F66, 0x19A4}}};
  for (const auto& [in, out] : table) EXPECT_EQ(ConvertColorToAvidRGB(in), out) << std::hex << in;
}

// The tag is a lower-case "\i" with at least one character after it; that character need not be a
// digit. Parsing then skips spaces, takes a sign, stops at the first non-digit and clamps to the
// int32_t range, so "\ix" is an integer of value 0 and "\i  +42abc" is 42.
TEST(ComponentsAppender, IntegerMarkerRule) {
  struct Case {
    std::u16string text;
    bool integer;
    int32_t value;
  } cases[] = {{u"\\i-5", true, -5},           {u"\\i", false, 0},
               {u"\\ix", true, 0},             {u"\\i  +42abc", true, 42},
               {u"\\i99999999999", true, INT32_MAX}, {u"\\i-99999999999", true, INT32_MIN},
               {u"\\I5", false, 0},            {u"i5", false, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsTaggedInteger(c.text), c.integer);
    // For untagged rows the value column is only filler, as the parser is called just for texts
    // that pass the test above.
    if (c.integer) {
      EXPECT_EQ(ParseTaggedInteger(c.text), c.value);
    }
  }
}

TEST(ComponentsAppender, DatabaseIdOnlyForThirtyTwoCharacters) {
  const std::string id32 = "0123456789abcdef0123456789ABCDEF";
  // After the fixed 34-character start the id is split 16, 12 and 4 with its letter case kept: 34
  // + 16 + 1 + 12 + 1 + 4 = 68.
  EXPECT_EQ(AvidDatabaseId(id32), "060a2b340101010101010f0013-000000-0123456789abcdef-0123456789AB-CDEF");
  EXPECT_EQ(AvidDatabaseId(id32).size(), 68u);
  EXPECT_EQ(AvidDatabaseId(id32.substr(0, 31)), "");
  EXPECT_EQ(AvidDatabaseId(id32 + "0"), "");
}

TEST(ComponentsAppender, CommentsAreCutTo31AndSurviveASave) {
  aaf::Ptr<aaf::File> f;
  ASSERT_EQ(aaf::File::CreateNew(VrkProductIdentification(), f), 0);
  ASSERT_EQ(f->Open(), 0);
  auto mob = aaf::Ptr<aaf::Object>(std::make_shared<aaf::Object>());
  mob->classId = aaf::cls::MasterMob();
  mob->At(aaf::pid::kMobId, aaf::sf::kData).data.assign(32, 1);
  const std::u16string forty(40, u'x');
  AppendMobComments(*mob, {});
  EXPECT_EQ(mob->Find(aaf::pid::kUserComments), nullptr) << "no list for no comments";
  // The second call must add to the list of the first, which gives three elements in call order.
  // The limit of 31 applies to names and to values: the first pair has a name that is too long,
  // the third a value.
  AppendMobComments(*mob, {{forty, u"short"}, {u"Count", u"\\i-5"}});
  AppendMobComments(*mob, {{u"Third", forty}});
  ASSERT_EQ(f->AddMob(mob), 0);
  // The image is read through the file object only after Save and Close, so the size and the bytes
  // are those of the finished file.
  ASSERT_EQ(f->Save(), 0);
  ASSERT_EQ(f->Close(), 0);
  uint64_t size = 0;
  ASSERT_EQ(f->GetSize(size), 0);
  std::vector<uint8_t> image(size);
  ASSERT_EQ(f->ReadAt(image.data(), size, 0), 0);

  AAFFileHolder holder = OpenAAFFromBuffer(image.data(), static_cast<uint32_t>(size));
  aaf::Ptr<aaf::Object> back;
  GetFirstMasterMob(holder, back);
  const aaf::Property* list = back->Find(aaf::pid::kUserComments);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->elements.size(), 3u);
  EXPECT_EQ(aaf::StringOf(*list->elements[0]->Find(aaf::pid::kTaggedName)), std::u16string(31, u'x'));
  EXPECT_EQ(aaf::StringOf(*list->elements[2]->Find(aaf::pid::kTaggedName)), u"Third");
  // Int32 value: byte order, the Int32 type id, then -5 in four bytes.
  const std::vector<uint8_t>& v = list->elements[1]->Find(aaf::pid::kTaggedValue)->data;
  // 1 byte of byte order + 16 bytes of type id + 4 bytes of value = 21. As an Int32, -5 is
  // 0xFFFFFFFB, stored low byte first.
  ASSERT_EQ(v.size(), 21u);
  EXPECT_EQ(std::vector<uint8_t>(v.end() - 4, v.end()), (std::vector<uint8_t>{0xFB, 0xFF, 0xFF, 0xFF}));
  // String value of the third: 31 characters and the terminating zero.
  EXPECT_EQ(list->elements[2]->Find(aaf::pid::kTaggedValue)->data.size(), 17u + 2 * 32);
}

// The attribute lists: registered once per file, appended after what an
// object holds, a bundle's list replaced; without the definitions nothing
// is written.
TEST(ComponentsAppender, AttributeListsRegisterOnceAppendAndReplace) {
  CVrkNLEAvidGeneratorImpl g;
  g.Initialize();
  aaf::Dictionary& dict = g.Dictionary();
  aaf::Ptr<aaf::Object> mob, component;
  ASSERT_EQ(dict.CreateInstance(g.GetClassDef(CVrkNLEAvidGeneratorImpl::kMasterMob), mob), 0);
  ASSERT_EQ(dict.CreateInstance(g.GetClassDef(CVrkNLEAvidGeneratorImpl::kSequence), component), 0);
  std::vector<aaf::Ptr<aaf::Object>> made;
  EXPECT_EQ(AppendAttributeList({u"a"}, {u"\\i1"}, dict, *mob, &made), -1) << "nothing registered yet";
  EXPECT_TRUE(mob->properties.empty());

  bool registered = false;
  ASSERT_EQ(RegisterAttributeLists(dict, registered), 0);
  EXPECT_TRUE(registered);
  // Counts taken after the first registration are the baseline: a second one must succeed and add
  // neither classes nor types.
  const size_t classes = dict.StoredCount(aaf::pid::kClassDefinitions);
  const size_t types = dict.StoredCount(aaf::pid::kTypeDefinitions);
  bool again = false;
  ASSERT_EQ(RegisterAttributeLists(dict, again), 0);
  EXPECT_EQ(dict.StoredCount(aaf::pid::kClassDefinitions), classes);
  EXPECT_EQ(dict.StoredCount(aaf::pid::kTypeDefinitions), types);

  // Collects the tagged names over all properties in stored order. Each element must have a name,
  // since the result of Find is dereferenced unchecked.
  const auto names = [](const aaf::Object& o) {
    std::vector<std::u16string> out;
    for (const auto& p : o.properties)
      for (const auto& e : p.elements) out.push_back(aaf::StringOf(*e->Find(aaf::pid::kTaggedName)));
    return out;
  };
  ASSERT_EQ(AppendAttributeList({u"first"}, {u"x"}, dict, *mob, &made), 0);
  ASSERT_EQ(AppendAttributeList({u"second", u"third"}, {u"\\i2", u"\\i"}, dict, *mob, &made), 0);
  EXPECT_EQ(names(*mob), (std::vector<std::u16string>{u"first", u"second", u"third"}));
  // The two calls made one and two attributes. A size of 2 instead of 3 shows that the output
  // vector holds those of the last call only.
  ASSERT_EQ(made.size(), 2u);
  ASSERT_EQ(AppendAttributeList({u"c"}, {u"y"}, dict, *component, &made), 0);
  // The mob had no properties before its list, so the list is at the front; the component's list
  // is the last one added.
  EXPECT_NE(mob->properties.front().pid, component->properties.back().pid) << "mob and component lists differ";

  // The component call has refilled the vector, so made[0] is now the attribute "c", and the
  // bundle's list hangs on that attribute itself.
  SetBundleAttributes(dict, *made[0], {u"old"}, {u"\\i1"});
  SetBundleAttributes(dict, *made[0], {u"new1", u"new2"}, {u"\\i1", u"\\i2"});
  EXPECT_EQ(names(*made[0]), (std::vector<std::u16string>{u"new1", u"new2"}));
  std::unique_ptr<uint8_t[]> image;
  uint32_t size = 0;
  g.SaveToBuffer(image, size);
  aaf::Ptr<aaf::Object> root;
  EXPECT_EQ(aaf::ReadImage(image.get(), size, root), 0) << "the lists' storages fit their names";
}

// A marker's seven attributes: a new list each time, only once its
// property is registered, which happens once per file.
TEST(ComponentsAppender, CommentMarkerAttributesAreANewListOfSeven) {
  CVrkNLEAvidGeneratorImpl g;
  g.Initialize();
  aaf::Dictionary& dict = g.Dictionary();
  aaf::Ptr<aaf::Object> markerClass, marker;
  ASSERT_EQ(dict.LookupClassDef(AuidFromText("{0D010101-0101-4100-060E-2B3402060101}"), markerClass), 0);
  ASSERT_EQ(dict.CreateInstance(markerClass, marker), 0);
  const std::array<std::u16string, 7> names = {u"a", u"b", u"c", u"d", u"e", u"f", u"g"};
  const std::array<std::u16string, 7> values = {u"\\i-5", u"\\i", u"x", u"", u"y", u"z", u"\\i7"};
  std::vector<aaf::Ptr<aaf::Object>> made;
  EXPECT_EQ(SetCommentMarkerAttributes(names, values, dict, marker.get(), &made), -1) << "not registered yet";
  EXPECT_TRUE(marker->properties.size() <= 1u) << "only its data definition, if any";

  bool lists = false;
  ASSERT_EQ(RegisterAttributeLists(dict, lists), 0);
  // Makes the next Register call fail. The injected failure has to be cleared before the calls
  // below, and the later success shows that a failed attempt does not block a new one.
  aaf::FailNthCall("Register", 1, aaf::res::kInvalidObject);
  EXPECT_EQ(RegisterCommentMarkerAttributeList(dict, markerClass), -2);
  aaf::ClearFailures();
  EXPECT_EQ(RegisterCommentMarkerAttributeList(dict, aaf::Ptr<aaf::Object>{}), -2);
  ASSERT_EQ(RegisterCommentMarkerAttributeList(dict, markerClass), 0);
  const size_t classes = dict.StoredCount(aaf::pid::kClassDefinitions);
  const size_t types = dict.StoredCount(aaf::pid::kTypeDefinitions);
  ASSERT_EQ(RegisterCommentMarkerAttributeList(dict, markerClass), 0);
  EXPECT_EQ(dict.StoredCount(aaf::pid::kClassDefinitions), classes);
  EXPECT_EQ(dict.StoredCount(aaf::pid::kTypeDefinitions), types);

  // A null marker and a null output vector are both refused with the same code as a missing
  // registration.
  EXPECT_EQ(SetCommentMarkerAttributes(names, values, dict, nullptr, &made), -1);
  EXPECT_EQ(SetCommentMarkerAttributes(names, values, dict, marker.get(), nullptr), -1);
  ASSERT_EQ(SetCommentMarkerAttributes(names, values, dict, marker.get(), &made), 0);
  const std::array<std::u16string, 7> later = {u"n1", u"n2", u"n3", u"n4", u"n5", u"n6", u"n7"};
  ASSERT_EQ(SetCommentMarkerAttributes(later, values, dict, marker.get(), &made), 0);
  // Two successful calls with seven names each leave 7 entries, not 14, so the output vector is
  // refilled as well.
  ASSERT_EQ(made.size(), 7u);
  std::vector<std::u16string> stored;
  // Properties without elements, such as a data definition, add nothing here, so only list entries
  // are compared.
  for (const auto& p : marker->properties)
    for (const auto& e : p.elements) stored.push_back(aaf::StringOf(*e->Find(aaf::pid::kTaggedName)));
  EXPECT_EQ(stored, std::vector<std::u16string>(later.begin(), later.end())) << "the first list replaced";
  // "\i-5" an Int32 (21 bytes), "\i" alone a String.
  EXPECT_EQ(made[0]->Find(aaf::pid::kTaggedValue)->data.size(), 21u);
  // "\i" has no character after the tag, so it is kept as text: 17 bytes of header, then two
  // characters and the terminating zero at two bytes each.
  EXPECT_EQ(made[1]->Find(aaf::pid::kTaggedValue)->data.size(), 17u + 2 * 3);
}

}  // namespace
}  // namespace nle::avid
