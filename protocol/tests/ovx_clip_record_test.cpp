// Text setters, limits, reset and timecode slots of the flat clip record.
#include <cstring>

#include <gtest/gtest.h>

#include "CommonMessages.pb.h"
#include "protocol/GbEthernetMessages.h"
#include "protocol/OvxClipRecord.h"

namespace {

using GbEthernetProtocol::Message::OvxClipRecord;
using GbEthernetProtocol::Message::OvxTimecodeSlot;

TEST(OvxClipRecord, SettersCutAtTheirLimitAndWriteTheTerminator) {
  OvxClipRecord r;
  r.SetUmID("0123456789");
  EXPECT_EQ(r.GetUmID(), "01234567");
  EXPECT_EQ(r.szUmId[8], '\0');

  r.SetNameW(u"wide");
  r.SetName(std::string(30, 'n'));
  EXPECT_EQ(std::string(r.szClipName), std::string(24, 'n'));
  EXPECT_EQ(r.bClipNameWide, 0);
  r.SetNameW(u"abcdefghijklmno");
  EXPECT_EQ(std::u16string(r.wszClipName), u"abcdefghijkl");
  EXPECT_EQ(r.bClipNameWide, 1);

  // A shorter text leaves what lay behind its terminator.
  r.SetName("xy");
  EXPECT_STREQ(r.szClipName, "xy");
  EXPECT_EQ(r.szClipName[3], 'n');

  r.SetKeyword(2, "keyword-longer-than-12");
  EXPECT_STREQ(r.aszKeywords[2], "keyword-long");
  r.SetKeywordW(4, u"sixsixsix");
  EXPECT_EQ(std::u16string(r.awszKeywords[4]), u"sixsix");
  EXPECT_EQ(r.abKeywordWide[4], 1);
  r.SetKeyword(4, "k");
  EXPECT_EQ(r.abKeywordWide[4], 0);

  // A surrogate pair that does not fit is left out whole.
  r.SetKeywordW(1, u"abcde\U0001F600");
  EXPECT_EQ(std::u16string(r.awszKeywords[1]), u"abcde");
}

TEST(OvxClipRecord, KeywordIndexOutsideTheSlotsChangesNothing) {
  OvxClipRecord r;
  r.SetKeyword(0, "a");
  const OvxClipRecord before = r;
  for (int k : {5, -1, 100}) {
    r.SetKeyword(k, "changed");
    r.SetKeywordW(k, u"changed");
  }
  EXPECT_EQ(std::memcmp(r.aszKeywords, before.aszKeywords, sizeof r.aszKeywords), 0);
  EXPECT_EQ(std::memcmp(r.awszKeywords, before.awszKeywords, sizeof r.awszKeywords), 0);
  EXPECT_EQ(std::memcmp(r.abKeywordWide, before.abKeywordWide, sizeof r.abKeywordWide), 0);
}

TEST(OvxClipRecord, ResetRestoresTheInitialValues) {
  OvxClipRecord r;
  r.SetUmID("U");
  r.SetNameW(u"n");
  r.SetKeywordW(3, u"k");
  r.nClipNumber = 5;
  r.nVideoTracks = 9;
  r.nTimecodeVideoSystem = 3;
  r.szCameraLetter[0] = 'C';
  r.anAudioCodecs[7] = 2;
  r.todTimecode.Set(0, 10, 0, 0, 0, false);
  r.reservedTimecodes[1].nYear = 2000;
  r.Reset();
  EXPECT_EQ(r.GetUmID(), "");
  EXPECT_EQ(r.wszClipName[0], u'\0');
  EXPECT_EQ(r.bClipNameWide, 0);
  EXPECT_EQ(r.abKeywordWide[3], 0);
  EXPECT_EQ(r.anAudioCodecs[7], 0);
  EXPECT_EQ(r.nVideoTracks, 1);
  EXPECT_EQ(r.nTimecodeVideoSystem, 255);
  EXPECT_EQ(r.nClipNumber, 111);
  EXPECT_EQ(r.szCameraLetter[0], 65);
  for (const OvxTimecodeSlot* slot : {&r.todTimecode, &r.userTimecode, &r.reservedTimecodes[0], &r.reservedTimecodes[1]}) {
    EXPECT_EQ(slot->nStandard, 255);
    EXPECT_EQ(slot->nYear, 1970);
    EXPECT_EQ(slot->nMonth, 1);
    EXPECT_EQ(slot->nDay, 1);
    EXPECT_EQ(slot->qwFieldOfDay, 0u);
  }
}

TEST(OvxTimecodeSlot, SetStoresTheFieldOfTheDay) {
  OvxTimecodeSlot slot;
  EXPECT_EQ(slot.Set(0, 10, 0, 0, 0, false), 1800000u);
  EXPECT_EQ(slot.qwFieldOfDay, 1800000u);
  EXPECT_EQ(slot.nStandard, 0);
  EXPECT_EQ(slot.Set(0, 10, 0, 0, 0, true), 1800001u);
  EXPECT_EQ(slot.Set(1, 0, 0, 1, 0, false), 60u);
  slot.Reset();
  EXPECT_EQ(slot.nStandard, 255);
  EXPECT_EQ(slot.qwFieldOfDay, 0u);
}

TEST(OvxClipRecord, GatewayAssignFillsTheTextsThroughTheSetters) {
  Protocol::ClipInfo info;
  info.mutable_clipidentifier()->set_umid("ABCDEFGHIJ");
  info.mutable_clipidentifier()->set_clipname(std::string(30, 'c'));
  info.add_keywords("plain-keyword-long");
  info.add_keywords("\xC3\xA9t\xC3\xA9-long");
  GbEthernetProtocol::Message::ClipInfo clip;
  clip.Assign(info);
  EXPECT_EQ(clip.GetUmId(), "ABCDEFGH");
  EXPECT_EQ(std::string(clip.m_Clip.szClipName), std::string(24, 'c'));
  EXPECT_EQ(clip.m_Clip.bClipNameWide, 0);
  EXPECT_STREQ(clip.m_Clip.aszKeywords[0], "plain-keywor");
  EXPECT_EQ(clip.m_Clip.abKeywordWide[1], 1);
  EXPECT_EQ(std::u16string(clip.m_Clip.awszKeywords[1]), u"\u00E9t\u00E9-lo");

  info.mutable_clipidentifier()->set_clipname("\xC3\xA9" + std::string(20, 'w'));
  clip.Assign(info);
  EXPECT_EQ(clip.m_Clip.bClipNameWide, 1);
  EXPECT_EQ(std::u16string(clip.m_Clip.wszClipName), u"\u00E9" + std::u16string(11, u'w'));
}

}  // namespace
