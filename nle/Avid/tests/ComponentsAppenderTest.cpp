#include <gtest/gtest.h>

#include "nle/Avid/ComponentsAppender.h"

namespace nle::avid {
namespace {

TEST(ComponentsAppender, MarkerColours) {
  const std::pair<uint32_t, AvidRGBColor> table[] = {
      {0x000000, {0x0000, 0x0000, 0x0000}}, {0xFF0000, {0x3333, 0x3333, 0xCCCC}},
      {0x00FF00, {0x3333, 0xCCCC, 0x3333}}, {0xFFFF00, {0x3333, 0xCCCC, 0xCCCC}},
      {0x0000FF, {0xA1FF, 0x2F66, 0x19A4}}, {0xFF00FF, {0xCCCC, 0x3333, 0xCCCC}},
      {0x00FFFF, {0xE665, 0xE665, 0x1999}}, {0xFFFFFF, {0xFFFE, 0xFFFF, 0xFFFF}},
      {0x808080, {0xA1FF, 0x2F66, 0x19A4}}, {0x01FFFF, {0xA1FF, 0x2F66, 0x19A4}}};
  for (const auto& [in, out] : table) EXPECT_EQ(ConvertColorToAvidRGB(in), out) << std::hex << in;
}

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
    if (c.integer) {
      EXPECT_EQ(ParseTaggedInteger(c.text), c.value);
    }
  }
}

TEST(ComponentsAppender, DatabaseIdOnlyForThirtyTwoCharacters) {
  const std::string id32 = "0123456789abcdef0123456789ABCDEF";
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
  AppendMobComments(*mob, {{forty, u"short"}, {u"Count", u"\\i-5"}});
  AppendMobComments(*mob, {{u"Third", forty}});
  ASSERT_EQ(f->AddMob(mob), 0);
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
  ASSERT_EQ(v.size(), 21u);
  EXPECT_EQ(std::vector<uint8_t>(v.end() - 4, v.end()), (std::vector<uint8_t>{0xFB, 0xFF, 0xFF, 0xFF}));
  // String value of the third: 31 characters and the terminating zero.
  EXPECT_EQ(list->elements[2]->Find(aaf::pid::kTaggedValue)->data.size(), 17u + 2 * 32);
}

}  // namespace
}  // namespace nle::avid
