/*
 * Builds known input for the native file tests, writes it through VrkMXFWriter and compares what
 * comes back. FillInfo makes a file info with two clips from FillClip, and WriteFile sends it
 * through the writer followed by numbered pictures from PictureData. ExpectInfoEqual then checks a
 * file info read back against the one written, going down to each clip. Values differ from clip to
 * clip and picture to picture, so that swapped or misplaced data is noticed. The helpers share no
 * state beyond the constants below.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "mediavocab/clipmeta/common/VrkMXFErrors.h"
#include "mediavocab/clipmeta/info/VrkMXFInfo.h"
#include "mxfmeta/native/VrkMXFWriter.h"
#include "testsupport/testsupport.h"

namespace nativetest {

using Bytes = std::vector<uint8_t>;

// Not zero, so a field number cannot be mistaken for a picture number: picture 5 is field 2005.
constexpr uint32_t kFirstField = 2000;
// Large enough to fill several blocks with few pictures: 40 of them take 6,000,000 bytes, more
// than two 2 MB blocks can hold.
constexpr uint32_t kPictureSize = 150000;
constexpr uint32_t kAudioBytesPerField = 0x2E00;  // one 4-channel group, 25 Hz

// The test's sandbox: a temporary folder that is also the data root and the
// runtime folder, so the file settings of the readers never come from the
// real hive.
struct TempDir : qvn::testsupport::ScopedRoot {
  TempDir() : ScopedRoot("qvn-native-") {}
  std::string File(const std::string& name) const { return Dir().FileString(name); }
};

// The payload of picture n: its first bytes carry n so a misplaced picture shows.
inline Bytes PictureData(uint32_t n, uint32_t size = kPictureSize) {
  // The size must be at least 4, as the number is copied over the first four bytes. The rest is a
  // pseudo-random sequence seeded from n, relying on unsigned wrap-around, so the same n and size
  // always give the same bytes.
  Bytes b(size);
  uint32_t x = n * 2654435761u + 7;
  for (auto& v : b) {
    x = x * 1103515245u + 12345u;
    v = static_cast<uint8_t>(x >> 16);
  }
  std::memcpy(b.data(), &n, sizeof n);
  return b;
}

// Takes calendar values and converts them to the counting of std::tm: 2012, 3, 4 becomes year 112,
// month 2, day 4. Everything else stays zero, so the time is midnight.
inline std::tm Date(int year, int month, int day) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  return t;
}

// One clip record with every field set to a value the file keeps.
inline void FillClip(VrkMXFClipInfo& c, int n, bool bUtf16Texts) {
  const std::string id = "CLIP000" + std::to_string(n);
  c.SetUmId(id.c_str());
  c.m_byUserNumber = static_cast<uint8_t>(3 + n);
  c.m_wClipNumber = static_cast<uint16_t>(40 + n);
  c.m_cCamera = static_cast<char>('B' + n);
  c.m_byCameraPreference = static_cast<uint8_t>(n);
  // Clip 1 gets IN 180100, OUT 180150 and reference 180125, with a timecode offset of 10.
  c.m_nShortIn = 180000 + 100 * n;
  c.m_nShortOut = 180000 + 100 * n + 50;
  c.m_nShortRef = 180000 + 100 * n + 25;
  c.m_nOffsetTc = 10 * n;
  c.m_nTcSystem = 3;
  c.m_sRating = static_cast<int16_t>(2 + n);
  c.m_nSession = 7 + n;
  c.m_byFillAndKeyType = static_cast<uint8_t>(n & 1);
  c.m_byPrimaryTc = 1;
  c.m_byOriginalPrimaryTc = 0;
  c.SetServerName(("server-" + std::to_string(n)).c_str());
  c.SetClipIdSrc("SRC00001");
  c.SetFillAndKeyId("FK000001");
  const uint8_t userBits[8] = {1, 2, 3, 4, 5, 6, 7, static_cast<uint8_t>(n)};
  std::memcpy(c.m_UserBits, userBits, 8);
  if (bUtf16Texts) {
    // These texts hold characters outside ASCII, and U+4E2D has two bytes that are both nonzero,
    // so a lost or swapped byte changes the name.
    c.SetClipNameW(u"Cl\u00e9p \u4e2d");
    c.SetKeywordW(0, u"\u00e9t\u00e9");
    c.SetCameraLabelW(u"Cam\u00e9ra");
    // Every second byte is zero, so the length has to be passed along; treating the id as a C
    // string would cut it after one byte.
    const uint8_t varId[6] = {'V', 0, 'a', 0, 'r', 0};
    c.SetVarId(varId, 6, true);
  } else {
    c.SetClipName(("clip name " + std::to_string(n)).c_str());
    c.SetKeyword(0, "goal");
    c.SetCameraLabel("camera one");
    const char* varId = "var-id-text";
    c.SetVarId(reinterpret_cast<const uint8_t*>(varId), static_cast<int>(std::strlen(varId)), false);
  }
  // Narrow in both variants, so the UTF-16 clip also tests a record with keywords of both kinds.
  // Keywords 2 and 3 are not set.
  c.SetKeyword(1, "replay");
  c.SetKeyword(4, "last");
  const std::tm day = Date(2012, 3, 4);
  // All four timecodes are set, so the writer has none to make up. Their positions lie 10 apart
  // and the two user timecodes end in 2 and 3, which makes an exchange between them visible.
  c.SetShortInLtc(3, &day, 180000 + n);
  c.SetShortInUserTc(3, &day, 180010 + n, 2);
  c.SetShortInLtcOriginal(3, &day, 180020 + n);
  c.SetShortInUserTcOriginal(3, &day, 180030 + n, 3);
}

// An HD 1080i 25 Hz M-JPEG file of one audio track and two clips.
inline void FillInfo(VrkMXFInfo& info) {
  info.SetMaterialId("MATER001");
  info.m_nVideoSystem = 3;
  info.m_nVideoStandard = 4;
  // The writer stores this ratio as 2 in the clip info, so a matching read also tests the way
  // back.
  info.m_nAspectRatio = 3;
  info.m_nAfd = 9;
  info.m_nProgressive = 0;
  info.m_nVideoFlag = 0;
  info.m_nDualLink = 0;
  info.m_nQuadLinkMode = 0;
  info.m_byVideosPerClip = 1;
  info.m_nCompressionType = 1;
  // All 16 are set and later compared, although one audio track makes the writer pass only the
  // first four to the block writer.
  for (int i = 0; i < 16; ++i) info.m_AudioSignalTypes[i] = 1;
  info.m_byBlockByte = 0;
  info.m_byNumberOfVideos = 1;
  info.m_byNumberOfAudioTracks = 1;
  info.m_nAudioType = 2;
  info.m_nLowResolution = 0;
  info.m_nVideoBitrate = 120;
  info.m_nEncodingDepth = 1;
  info.m_nStoredWidth = 1920;
  info.m_nStoredHeight = 1080;
  info.m_nIn = 180000;
  info.m_nOut = 180400;
  info.m_qwSessionTime = 1331000000;
  info.SetSessionDate("04 March 2012");
  info.SetSessionName("final");
  info.SetSessionSport("football");
  info.SetSessionCompetition("cup");
  info.SetSessionCompetitionLevel("national");
  info.SetSessionLocation("stadium");
  info.SetSessionTeamA("red");
  info.SetSessionTeamB("blue");
  for (const char* k : {"k one", "k two", "k three", "k four"}) info.AddSessionKeyword(k);
  for (int n = 0; n < 2; ++n) {
    VrkMXFClipInfo clip;
    // The first clip has narrow texts and the second UTF-16 ones, so one file covers both branches
    // of the writer.
    FillClip(clip, n, n == 1);
    info.AddClipInfo(clip);
  }
}

// Adds picture n (one field, with its audio) through the writer.
inline uint32_t AddPicture(VrkMXFWriter& w, uint32_t n, uint32_t dwSize = kPictureSize) {
  // The video and audio buffers are locals that end with this call, so the writer cannot be left
  // to read them later.
  const Bytes video = PictureData(n, dwSize);
  const uint32_t videoInfo[6] = {1, dwSize, 1920, 540, 0, 0};
  // The fill byte is n modulo 256, so picture 256 has the same audio as picture 0.
  Bytes audio(kAudioBytesPerField, static_cast<uint8_t>(n));
  uint32_t audioInfo[19] = {};
  for (int i = 0; i < 4; ++i) audioInfo[i] = 1;
  audioInfo[16] = kAudioBytesPerField;
  audioInfo[17] = 4;
  return w.AddPicture(1, videoInfo, video.data(), video.size(), 1, audioInfo, audio.data(), audio.size(), 0, nullptr,
                      nullptr, 0);
}

// Writes a whole file of nPictures pictures: 0 or the first failure.
inline uint32_t WriteFile(const std::string& path, int nFormat, uint32_t nPictures, const VrkMXFInfo& info) {
  // The order matters: the file is opened, then described, then given its first field before any
  // picture. After a failure the remaining steps are skipped, but Close still runs, and its result
  // counts only if nothing failed earlier.
  VrkMXFWriter w;
  uint32_t r = w.Open(path.c_str(), VrkMXFWriter::kCreate, nFormat);
  if (r == 0) r = w.SetInfo(info);
  if (r == 0) r = w.SetFirstField(kFirstField);
  for (uint32_t n = 0; r == 0 && n < nPictures; ++n) r = AddPicture(w, n);
  const uint32_t c = w.Close();
  return r != 0 ? r : c;
}

// Checks go on after a mismatch, so one run lists all differing fields. The link to the next clip
// is left out, as it belongs to the list and not to the content.
inline void ExpectClipEqual(const VrkMXFClipInfo& a, const VrkMXFClipInfo& b) {
  EXPECT_STREQ(a.m_szUmId, b.m_szUmId);
  EXPECT_EQ(a.m_byUserNumber, b.m_byUserNumber);
  EXPECT_EQ(a.m_wClipNumber, b.m_wClipNumber);
  EXPECT_EQ(a.m_cCamera, b.m_cCamera);
  EXPECT_EQ(a.m_byCameraPreference, b.m_byCameraPreference);
  EXPECT_EQ(a.m_nShortIn, b.m_nShortIn);
  EXPECT_EQ(a.m_nShortOut, b.m_nShortOut);
  EXPECT_EQ(a.m_nShortRef, b.m_nShortRef);
  EXPECT_EQ(a.m_nOffsetTc, b.m_nOffsetTc);
  EXPECT_EQ(a.m_nTcSystem, b.m_nTcSystem);
  EXPECT_EQ(a.m_sRating, b.m_sRating);
  EXPECT_EQ(a.m_nSession, b.m_nSession);
  EXPECT_EQ(a.m_byFillAndKeyType, b.m_byFillAndKeyType);
  EXPECT_EQ(a.m_byPrimaryTc, b.m_byPrimaryTc);
  EXPECT_EQ(a.m_byOriginalPrimaryTc, b.m_byOriginalPrimaryTc);
  EXPECT_EQ(a.m_nVarIdLength, b.m_nVarIdLength);
  EXPECT_EQ(a.m_bVarIdUtf16, b.m_bVarIdUtf16);
  // Compares as many bytes as the first clip's length says; a differing length is reported
  // separately above.
  EXPECT_EQ(0, std::memcmp(a.m_VarId, b.m_VarId, static_cast<size_t>(a.m_nVarIdLength)));
  EXPECT_EQ(a.m_bClipNameUtf16, b.m_bClipNameUtf16);
  EXPECT_STREQ(a.m_szClipName, b.m_szClipName);
  EXPECT_EQ(std::u16string(a.m_wszClipName), std::u16string(b.m_wszClipName));
  EXPECT_STREQ(a.m_szServerName, b.m_szServerName);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(a.m_bKeywordUtf16[k], b.m_bKeywordUtf16[k]) << k;
    EXPECT_STREQ(a.m_szKeywords[k], b.m_szKeywords[k]) << k;
    EXPECT_EQ(std::u16string(a.m_wszKeywords[k]), std::u16string(b.m_wszKeywords[k])) << k;
  }
  EXPECT_STREQ(a.m_szClipIdSrc, b.m_szClipIdSrc);
  EXPECT_EQ(a.m_bCameraLabelUtf16, b.m_bCameraLabelUtf16);
  EXPECT_STREQ(a.m_szCameraLabel, b.m_szCameraLabel);
  EXPECT_EQ(std::u16string(a.m_wszCameraLabel), std::u16string(b.m_wszCameraLabel));
  EXPECT_EQ(0, std::memcmp(a.m_UserBits, b.m_UserBits, 8));
  EXPECT_STREQ(a.m_szFillAndKeyId, b.m_szFillAndKeyId);
  const VrkMXFClipInfo::PackedTc* pa[4] = {&a.m_ShortInLtc, &a.m_ShortInUserTc, &a.m_ShortInLtcOriginal,
                                           &a.m_ShortInUserTcOriginal};
  const VrkMXFClipInfo::PackedTc* pb[4] = {&b.m_ShortInLtc, &b.m_ShortInUserTc, &b.m_ShortInLtcOriginal,
                                           &b.m_ShortInUserTcOriginal};
  for (int i = 0; i < 4; ++i) {
    // The bytes are compared even when neither timecode is present.
    EXPECT_EQ(pa[i]->bPresent, pb[i]->bPresent) << "short-IN timecode " << i;
    EXPECT_EQ(0, std::memcmp(pa[i]->bytes, pb[i]->bytes, 8)) << "short-IN timecode " << i;
  }
}

// Keeps a null text distinct from an empty one in comparisons and avoids building a std::string
// from null.
inline std::string Str(const char* p) { return p != nullptr ? p : "<null>"; }

// A failed ASSERT leaves only this function, and the calling test carries on.
inline void ExpectInfoEqual(const VrkMXFInfo& a, const VrkMXFInfo& b) {
  EXPECT_STREQ(a.m_szMaterialId, b.m_szMaterialId);
  EXPECT_EQ(a.m_nVideoSystem, b.m_nVideoSystem);
  EXPECT_EQ(a.m_nVideoStandard, b.m_nVideoStandard);
  EXPECT_EQ(a.m_nAspectRatio, b.m_nAspectRatio);
  EXPECT_EQ(a.m_nAfd, b.m_nAfd);
  EXPECT_EQ(a.m_nProgressive, b.m_nProgressive);
  EXPECT_EQ(a.m_nVideoFlag, b.m_nVideoFlag);
  EXPECT_EQ(a.m_nDualLink, b.m_nDualLink);
  EXPECT_EQ(a.m_nQuadLinkMode, b.m_nQuadLinkMode);
  EXPECT_EQ(a.m_byVideosPerClip, b.m_byVideosPerClip);
  EXPECT_EQ(a.m_nCompressionType, b.m_nCompressionType);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(a.m_AudioSignalTypes[i], b.m_AudioSignalTypes[i]) << "channel " << i;
  EXPECT_EQ(a.m_byBlockByte, b.m_byBlockByte);
  EXPECT_EQ(a.m_byNumberOfVideos, b.m_byNumberOfVideos);
  EXPECT_EQ(a.m_byNumberOfAudioTracks, b.m_byNumberOfAudioTracks);
  EXPECT_EQ(a.m_nAudioType, b.m_nAudioType);
  EXPECT_EQ(a.m_nLowResolution, b.m_nLowResolution);
  EXPECT_EQ(a.m_nVideoBitrate, b.m_nVideoBitrate);
  EXPECT_EQ(a.m_nDnxHdKind, b.m_nDnxHdKind);
  EXPECT_EQ(a.m_nProResKind, b.m_nProResKind);
  EXPECT_EQ(a.m_nEncodingDepth, b.m_nEncodingDepth);
  EXPECT_EQ(a.m_nStoredWidth, b.m_nStoredWidth);
  EXPECT_EQ(a.m_nStoredHeight, b.m_nStoredHeight);
  // FillInfo does not set these two, so the caller must put the expected range into the info
  // first.
  EXPECT_EQ(a.m_nFileFirstField, b.m_nFileFirstField);
  EXPECT_EQ(a.m_nFileEndField, b.m_nFileEndField);
  EXPECT_EQ(a.m_nIn, b.m_nIn);
  EXPECT_EQ(a.m_nOut, b.m_nOut);
  EXPECT_EQ(a.m_qwSessionTime, b.m_qwSessionTime);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Str(a.GetSessionText(i)), Str(b.GetSessionText(i))) << "session text " << i;
  ASSERT_EQ(a.GetSessionKeywordCount(), b.GetSessionKeywordCount());
  for (int i = 0; i < a.GetSessionKeywordCount(); ++i)
    EXPECT_EQ(Str(a.GetSessionKeyword(i)), Str(b.GetSessionKeyword(i)));
  ASSERT_EQ(a.GetClipInfoCount(), b.GetClipInfoCount());
  const VrkMXFClipInfo* ca = a.GetClipInfo();
  const VrkMXFClipInfo* cb = b.GetClipInfo();
  // Clips are compared in list order, so the same clips in another order fail. The counts were
  // asserted equal above, so neither list should end early.
  for (; ca != nullptr && cb != nullptr; ca = ca->m_pNext, cb = cb->m_pNext) ExpectClipEqual(*ca, *cb);
}

}  // namespace nativetest
