/*
 * Checks the clip record, the session record that keeps a linked list of clip records, two
 * timecode conversions, and a holder of duplicated file descriptors. Texts and flags are read
 * straight from the public fields, so field sizes and markers are part of what is tested. The
 * tests run as sequences: later checks in a test rely on state that earlier calls left in the same
 * object, so reordering calls changes what is proved.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "mediavocab/clipmeta/common/VrkMXFErrors.h"
#include "mediavocab/clipmeta/info/VrkMXFClipInfo.h"
#include "mediavocab/clipmeta/info/HoldHandle.h"
#include "mediavocab/clipmeta/info/VrkMXFInfo.h"
#include "toolbox/datetime/TcDate.h"

namespace {

// Converts calendar values to std::tm conventions, where years count from 1900 and months from 0:
// 2012-03-04 becomes 112, 2, 4. The time of day stays zero.
std::tm Date(int year, int month, int day) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  return t;
}

TEST(VrkMXFClipInfo, NewRecord) {
  VrkMXFClipInfo c;
  EXPECT_STREQ(c.m_szUmId, "        ");
  EXPECT_STREQ(c.m_szClipIdSrc, "        ");
  EXPECT_STREQ(c.m_szFillAndKeyId, "        ");
  EXPECT_EQ(c.m_wClipNumber, 111);
  EXPECT_EQ(c.m_cCamera, 'A');
  EXPECT_EQ(c.m_byUserNumber, 1);
  EXPECT_EQ(std::u16string(c.m_wszClipName), u"<ANSI>");
  EXPECT_EQ(std::u16string(c.m_wszKeywords[4]), u"<ANSI>");
  // Both outputs start with other values, so the checks below prove that the getter clears them
  // even when it returns -1 for a timecode that was not set.
  int vs = 9;
  std::tm d = Date(2000, 1, 1);
  EXPECT_EQ(c.GetShortInLtc(&vs, &d), -1);
  EXPECT_EQ(vs, 0);
  EXPECT_EQ(d.tm_year, 0);
  EXPECT_EQ(d.tm_mday, 0);
  EXPECT_EQ(c.GetShortInPrimaryTc(nullptr), nullptr);
}

TEST(VrkMXFClipInfo, TextsAreTruncatedAndPairedWithTheirMarkers) {
  VrkMXFClipInfo c;
  c.SetUmId("ABCDEFGHIJ");
  EXPECT_STREQ(c.m_szUmId, "ABCDEFGH");
  c.SetServerName("a server name of more than twenty");
  EXPECT_EQ(std::strlen(c.m_szServerName), 20u);
  // The narrow name keeps 24 characters, which drops " half". The wide name below keeps 12 UTF-16
  // units, the same 24 bytes.
  c.SetClipName("Final of the cup, second half");
  EXPECT_EQ(std::string(c.m_szClipName), "Final of the cup, second");
  EXPECT_EQ(c.m_bClipNameUtf16, 0);
  // Narrow and wide forms exclude each other: setting one puts a marker text in the other and
  // switches the flag, so a reader can tell which form holds the name.
  c.SetClipNameW(u"Финал кубка, второй тайм");
  EXPECT_STREQ(c.m_szClipName, "<UNICODE>");
  EXPECT_EQ(std::u16string(c.m_wszClipName), u"Финал кубка,");
  EXPECT_EQ(c.m_bClipNameUtf16, 1);
  // The slots run from 0 to 4. Index 5 is ignored and must leave the narrow keywords as they were.
  c.SetKeyword(5, "ignored");
  for (const auto& k : c.m_szKeywords) EXPECT_STREQ(k, "");
  c.SetKeywordW(2, u"ключевое");
  EXPECT_EQ(std::u16string(c.m_wszKeywords[2]), u"ключев");
  EXPECT_STREQ(c.m_szKeywords[2], "<UNICODE>");
  EXPECT_EQ(c.m_bKeywordUtf16[2], 1);
  // Going back to narrow text must undo the wide state: marker in the wide slot, flag 0. Twelve
  // characters fit, so the trailing space of "goal of the " is kept.
  c.SetKeyword(2, "goal of the year");
  EXPECT_STREQ(c.m_szKeywords[2], "goal of the ");
  EXPECT_EQ(std::u16string(c.m_wszKeywords[2]), u"<ANSI>");
  EXPECT_EQ(c.m_bKeywordUtf16[2], 0);
  c.SetCameraLabelW(u"Caméra");
  EXPECT_STREQ(c.m_szCameraLabel, "<UNICODE>");
  EXPECT_EQ(c.m_bCameraLabelUtf16, 1);

  // Each byte is its index plus one, so a shifted copy shows up: after clipping 40 bytes to 32,
  // index 31 holds 32 and index 32 is still 0.
  const uint8_t bytes[40] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                             21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40};
  EXPECT_EQ(c.SetVarId(bytes, 40, false), 32);
  EXPECT_EQ(c.m_nVarIdLength, 32);
  EXPECT_EQ(c.m_VarId[31], 32);
  EXPECT_EQ(c.m_VarId[32], 0);
  // A null source updates the length and the flag without copying, which is why index 4 still
  // holds 5 from the call before.
  EXPECT_EQ(c.SetVarId(nullptr, 4, true), 4);
  EXPECT_EQ(c.m_bVarIdUtf16, 1);
  EXPECT_EQ(c.m_VarId[4], 5);  // the bytes stay
}

TEST(VrkMXFClipInfo, ShortInTimecodesPackADateAndAFieldOfDay) {
  VrkMXFClipInfo c;
  const std::tm day = Date(2012, 3, 4);
  // System 3 runs at 50 fields a second, so 180000 fields are 3600 seconds and decode as 01:00:00.
  // The result 8 is the packed size in bytes. Source 2 is packed as extra value 1.
  EXPECT_EQ(c.SetShortInUserTc(3, &day, 180000, 2), 8);
  TcDate packed;
  ASSERT_EQ(packed.Decode8(false, c.m_ShortInUserTc.bytes), 8);
  TcDateParts parts;
  packed.GetDateTime(parts);
  EXPECT_EQ(parts.standard, 0);
  EXPECT_EQ(parts.year, 2012);
  EXPECT_EQ(parts.month, 3);
  EXPECT_EQ(parts.day, 4);
  EXPECT_EQ(parts.hours, 1);
  EXPECT_EQ(parts.minutes, 0);
  EXPECT_EQ(parts.frames, 0);
  EXPECT_EQ(packed.m_nExtra, 1);

  int vs = 0, source = 0;
  std::tm out{};
  EXPECT_EQ(c.GetShortInUserTc(&vs, &out, &source), 180000);
  EXPECT_EQ(vs, 3);
  EXPECT_EQ(source, 2);
  EXPECT_EQ(out.tm_year, 112);
  EXPECT_EQ(out.tm_mon, 2);
  EXPECT_EQ(out.tm_mday, 4);

  // The third case passes an unknown system 7 and source 9; they read back as 3 and 1, while the
  // field number 12345 survives.
  const struct {
    int system, source, expectSystem, expectSource;
    int32_t field;
  } cases[] = {{4, 1, 4, 1, 1000}, {5, 3, 5, 3, 215783}, {7, 9, 3, 1, 12345}, {3, 2, 3, 2, 1}};
  for (const auto& k : cases) {
    // A fresh record for each case keeps a value packed by the previous case from satisfying this
    // one.
    VrkMXFClipInfo r;
    ASSERT_EQ(r.SetShortInUserTcOriginal(k.system, &day, k.field, k.source), 8);
    EXPECT_EQ(r.GetShortInUserTcOriginal(&vs, &out, &source), k.field) << k.system;
    EXPECT_EQ(vs, k.expectSystem);
    EXPECT_EQ(source, k.expectSource);
  }

  // The LTC point, the primary timecode, and clearing.
  EXPECT_EQ(c.SetShortInLtc(4, &day, 5000), 8);
  int size = 0;
  // The getter hands out a pointer into the record, not a copy. The LTC point is chosen until
  // m_byPrimaryTc is set to 1.
  EXPECT_EQ(c.GetShortInPrimaryTc(&size), c.m_ShortInLtc.bytes);
  EXPECT_EQ(size, 8);
  c.m_byPrimaryTc = 1;
  EXPECT_EQ(c.GetShortInPrimaryTc(&size), c.m_ShortInUserTc.bytes);
  // A field of -1 clears the point. The selected timecode is then reported as absent with no
  // fallback to the LTC, and size keeps its 77.
  EXPECT_EQ(c.SetShortInUserTc(3, &day, -1, 2), -1);
  size = 77;
  EXPECT_EQ(c.GetShortInPrimaryTc(&size), nullptr);  // an LTC is present all the same
  EXPECT_EQ(size, 77);
  EXPECT_EQ(c.GetShortInLtc(&vs, &out), 5000);
  EXPECT_EQ(vs, 4);
}

TEST(VrkMXFInfo, SessionTextsKeywordsAndClipRecords) {
  VrkMXFInfo info;
  EXPECT_EQ(info.m_nVideoStandard, 1);
  EXPECT_EQ(info.m_byVideosPerClip, 1);
  EXPECT_STREQ(info.m_szMaterialId, "        ");
  EXPECT_TRUE(info.IsSD());
  info.m_nVideoStandard = 4;
  EXPECT_TRUE(info.IsHD());
  info.SetMaterialId("MATERIAL-ID");
  EXPECT_STREQ(info.m_szMaterialId, "MATERIAL");

  EXPECT_EQ(info.GetSessionText(1), nullptr);
  EXPECT_EQ(info.SetSessionName("Derby"), 0u);
  // A null text is accepted but changes nothing: "Derby" is still there afterwards.
  EXPECT_EQ(info.SetSessionName(nullptr), 0u);
  EXPECT_STREQ(info.GetSessionText(1), "Derby");
  EXPECT_EQ(info.SetSessionTeamB("Away"), 0u);
  EXPECT_STREQ(info.GetSessionText(7), "Away");

  // Four keywords fill the list. A fifth is an invalid parameter, whereas writing to slot 4 is an
  // invalid index.
  for (const char* k : {"one", "two", "three", "four"}) EXPECT_EQ(info.AddSessionKeyword(k), 0u);
  EXPECT_EQ(info.AddSessionKeyword("five"), VRKMXFERR_INVALID_PARAMETER);
  EXPECT_EQ(info.SetSessionKeyword(4, "x"), VRKMXFERR_INVALID_INDEX);
  EXPECT_EQ(info.SetSessionKeyword(1, "deux"), 0u);
  EXPECT_EQ(info.GetSessionKeyword(4), nullptr);
  EXPECT_EQ(info.SetSessionKeywordCount(5), VRKMXFERR_INVALID_PARAMETER);
  EXPECT_EQ(info.SetSessionKeywordCount(2), 0u);
  EXPECT_EQ(info.GetSessionKeywordCount(), 2);
  EXPECT_STREQ(info.GetSessionKeyword(1), "deux");
  EXPECT_EQ(info.SetSessionKeywordCount(3), 0u);
  EXPECT_STREQ(info.GetSessionKeyword(2), "");

  VrkMXFClipInfo a, b;
  a.SetUmId("AAAAAAAA");
  b.SetUmId("BBBBBBBB");
  b.SetClipNameW(u"Ünïcode");
  ASSERT_EQ(info.AddClipInfo(a), 0u);
  ASSERT_EQ(info.AddClipInfo(b), 0u);
  VrkMXFClipInfo* p = nullptr;
  // The call returns the first record and also stores it in p. Googletest takes its arguments by
  // reference, so p is compared after the call has set it.
  ASSERT_EQ(info.GetClipInfo(&p), p);
  EXPECT_STREQ(p->m_szUmId, "AAAAAAAA");
  EXPECT_NE(p, &a);
  ASSERT_NE(info.GetNextClipInfo(&p), nullptr);
  EXPECT_STREQ(p->m_szUmId, "BBBBBBBB");
  EXPECT_EQ(std::u16string(p->m_wszClipName), u"Ünïcode");
  // At the end of the list the cursor must stay on the last record instead of becoming null.
  VrkMXFClipInfo* last = p;
  EXPECT_EQ(info.GetNextClipInfo(&p), nullptr);
  EXPECT_EQ(p, last);
  EXPECT_EQ(info.GetNextClipInfo(nullptr), nullptr);

  // Deep copies, and assignment to itself.
  VrkMXFInfo copy(info);
  // Changing and clearing the source after the copy exposes storage that the two objects might
  // still share.
  info.SetSessionName("changed");
  info.Clear();
  EXPECT_STREQ(copy.GetSessionText(1), "Derby");
  EXPECT_EQ(copy.GetClipInfoCount(), 2);
  EXPECT_STREQ(copy.GetSessionKeyword(0), "one");
  EXPECT_STREQ(copy.m_szMaterialId, "MATERIAL");
  EXPECT_EQ(copy.m_nVideoStandard, 4);
  // An assignment that emptied its own list before reading the source would lose both records
  // here.
  VrkMXFInfo& self = copy;
  copy = self;
  EXPECT_EQ(copy.GetClipInfoCount(), 2);
  EXPECT_STREQ(copy.GetClipInfo()->m_pNext->m_szUmId, "BBBBBBBB");
  info = copy;
  EXPECT_EQ(info.GetClipInfoCount(), 2);
  EXPECT_NE(info.GetClipInfo(), copy.GetClipInfo());
}

TEST(VrkMXFInfo, ConversionsOfTheServerNativeReader) {
  EXPECT_EQ(VideoSystemFromTcStandard(0), 3);
  EXPECT_EQ(VideoSystemFromTcStandard(1), 5);
  EXPECT_EQ(VideoSystemFromTcStandard(2), 4);
  EXPECT_EQ(VideoSystemFromTcStandard(3), 0);
  EXPECT_EQ(UserTcSourceFromTcExtra(0), 3);
  EXPECT_EQ(UserTcSourceFromTcExtra(1), 2);
  EXPECT_EQ(UserTcSourceFromTcExtra(2), 1);
  EXPECT_EQ(UserTcSourceFromTcExtra(3), 0);
}

TEST(HoldHandle, KeepsADuplicateOpen) {
  // The pipe shows whether descriptors are really closed: its read end reports end of file only
  // once no write end is open.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    HoldHandle h;
    h.SetLogFile(nullptr, 0);
    h.SetHandle(fds[1]);
    ASSERT_GE(h.GetHandle(), 0);
    EXPECT_NE(h.GetHandle(), fds[1]);
    EXPECT_NE(::fcntl(h.GetHandle(), F_GETFD) & FD_CLOEXEC, 0);
    ::close(fds[1]);
    // The write end is still open through the holder.
    ASSERT_EQ(::write(h.GetHandle(), "x", 1), 1);
    // Setting -1 releases the duplicate. By now the test has closed its own write end, so this was
    // the last one.
    h.SetHandle(-1);
    EXPECT_EQ(h.GetHandle(), -1);
  }
  char c = 0;
  EXPECT_EQ(::read(fds[0], &c, 1), 1);
  // A leaked duplicate would make this read block instead of returning 0, so a hang here points to
  // the holder.
  EXPECT_EQ(::read(fds[0], &c, 1), 0);  // every write end closed
  ::close(fds[0]);
}

}  // namespace
