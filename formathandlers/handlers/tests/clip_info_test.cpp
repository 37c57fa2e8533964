// The clip information every handler fills: names from the file name (ANSI
// or UTF-16), dates, IN/OUT/REF; and the factory's choice by file type.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "formathandlers/handlers/FormatHandler.h"
#include "formathandlers/handlers/FormatHandlerFactory.h"
#include "formathandlers/handlers/mxf/FormatMXFHandler.h"
#include "formathandlers/handlers/tests/HandlerFixtures.h"

using qvn::media::MediaFile;

namespace clip_info_test {
namespace {

// One of the two expected names is real and the other is a marker: a name kept in ANSI pairs with
// u"<ANSI>" in utf16, and a name kept in UTF-16 pairs with "<UNICODE>" in ansi. The test also
// derives the expected flag from that marker, so a new row must fill both fields.
struct NameCase {
  const char* path;
  const char* ansi;
  std::u16string utf16;
};

TEST(ClipName, PlainNamesStayAnsiOthersBecomeUtf16OfTwelveUnits) {
  // The rows cover the cutting rules: both slash kinds end the directory part, only the last
  // extension goes ("My Clip.v2.mxf" keeps ".v2"), and a name without a dot stays whole. ANSI
  // names stop after 24 characters, here at 'x'. UTF-16 names stop after 12 units: ten letters
  // plus a surrogate pair make exactly 12 and fit, while eleven letters plus the pair would make
  // 13, so the pair goes and the 'z' behind it is not pulled forward.
  const NameCase cases[] = {
      {"/media/in/My Clip.v2.mxf", "My Clip.v2", u"<ANSI>"},
      {"C:\\Media\\plain.mxf", "plain", u"<ANSI>"},
      {"noext", "noext", u"<ANSI>"},
      {"/m/abcdefghijklmnopqrstuvwxyz0123.mxf", "abcdefghijklmnopqrstuvwx", u"<ANSI>"},
      {"/m/\xC3\x9C" "bertragung_lang.mxf", "<UNICODE>", u"\u00DCbertragung_"},
      {"/m/caf\xC3\xA9.mxf", "<UNICODE>", u"caf\u00E9"},
      // A pair that would end past the twelfth unit is left out whole.
      {"/m/abcdefghijk\xF0\x9F\x98\x80z.mxf", "<UNICODE>", u"abcdefghijk"},
      {"/m/abcdefghij\xF0\x9F\x98\x80z.mxf", "<UNICODE>", u"abcdefghij\U0001F600"},
  };
  for (const NameCase& c : cases) {
    // A fresh clip for each row, so that no name or flag from the row before can satisfy the
    // checks.
    VrkMXFClipInfo clip;
    SetClipNameFromPath(clip, c.path);
    EXPECT_STREQ(clip.m_szClipName, c.ansi) << c.path;
    // Building the string from the buffer reads up to the first zero unit, so this also needs a
    // terminator behind a name that uses all twelve units.
    EXPECT_EQ(std::u16string(clip.m_wszClipName), c.utf16) << c.path;
    EXPECT_EQ(clip.m_bClipNameUtf16 != 0, c.utf16 != u"<ANSI>") << c.path;
  }
}

// A handler with nothing to read, to reach the base's clip fill.
class BareHandler : public CFormatHandler {
 public:
  // The path is set directly because the clip name and the file date come from it; the tests never
  // call OpenSrc on this handler.
  explicit BareHandler(std::string path) : CFormatHandler(MediaFile::kUnknown) { m_szSrcPath = std::move(path); }
  int OpenSrc(CVrkFileReader*) override { return 0; }
  int OpenSrc(const char*) override { return 0; }
  // Reached through InitVrkDataEx, which the tests call. It sets the audio group count, then hands
  // the three public fields and the caller's date to FillClipInfo; the frame count pointers and
  // the flag are ignored.
  int InitVrkData(VrkMXFInfoEx* info, int*, int*, bool, const std::tm* creation) override {
    info->m_byNumberOfAudioTracks = 2;
    FillClipInfo(info, in, out, videoSystem, creation);
    return 0;
  }
  using CFormatHandler::GetNextAudioSamples;
  // This override would hide the base class's other overloads of the same name; the using
  // declaration above keeps them visible.
  int GetNextAudioSamples(AudioSampleList&, const std::shared_ptr<const zok::ITrack>&) override { return 0; }
  // Tests change these between calls to choose the range for the next fill. The defaults put the
  // reference point at (100 + 300) / 2 = 200.
  int in = 100, out = 300, videoSystem = 6;
};

TEST(ClipInfo, TimecodeSystemRangeAndTheGivenCreationDate) {
  qvn::testsupport::TempDir dir;
  BareHandler h(dir.WriteFile("take1.mxf", "x").string());
  VrkMXFInfoEx info;
  // std::tm counts years from 1900 and months from 0, so 119, 6 and 20 mean 20 July 2019.
  std::tm given{};
  given.tm_year = 119;
  given.tm_mon = 6;
  given.tm_mday = 20;
  // The null pointer and the zeros leave the other arguments unused here; only the date is under
  // test.
  ASSERT_EQ(h.InitVrkDataEx(&info, nullptr, 0, 0, &given), 0);
  EXPECT_EQ(info.m_nAudioChannels, 8) << "four-channel groups times 4";
  const VrkMXFClipInfo* clip = info.GetClipInfo();
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->m_nTcSystem, 3) << "field system 6 maps to frame system 3";
  EXPECT_EQ(clip->m_nShortIn, 100);
  EXPECT_EQ(clip->m_nShortOut, 300);
  EXPECT_EQ(clip->m_nShortRef, 200);
  EXPECT_STREQ(clip->m_szClipName, "take1");
  EXPECT_EQ(clip->m_byPrimaryTc, 0);
  // Both getters must report the same IN point and date after the first fill: the current values
  // and the original ones start out equal.
  for (int which = 0; which < 2; ++which) {
    std::tm d{};
    // The getter needs somewhere to put the video system; its value is not checked here.
    int vs = 0;
    const int32_t f = which == 0 ? clip->GetShortInLtc(&vs, &d) : clip->GetShortInLtcOriginal(&vs, &d);
    EXPECT_EQ(f, 100);
    EXPECT_EQ(d.tm_year, 119);
    EXPECT_EQ(d.tm_mon, 6);
    EXPECT_EQ(d.tm_mday, 20);
  }
  // BareHandler supplies no identifier, so the text stays empty and the length zero.
  EXPECT_EQ(clip->m_szUmId[0], '\0');
  EXPECT_EQ(clip->m_nVarIdLength, 0);
}

TEST(ClipInfo, AYearOfZeroTakesTheFilesOwnDateAndAnOpenInIsAbsent) {
  qvn::testsupport::TempDir dir;
  const std::string path = dir.WriteFile("old.mxf", "x").string();
  // Modification time 2003-04-05; a file system with birth times gives today.
  struct timespec times[2] = {{1049544000, 0}, {1049544000, 0}};
  // Sets access and modification time to noon UTC on that day. A birth time cannot be set this
  // way, which is why the expected date below depends on what the file system records.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  struct statx sx {};
  ASSERT_EQ(statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx), 0);
  // The kernel reports in stx_mask which fields it really filled; without this bit stx_btime means
  // nothing and the modification time counts instead.
  const bool birth = (sx.stx_mask & STATX_BTIME) != 0;
  std::tm expected{};
  const std::time_t t = birth ? static_cast<std::time_t>(sx.stx_btime.tv_sec) : 1049544000;
  // The expected date is taken in UTC, so the result does not depend on the time zone of the
  // machine running the test.
  gmtime_r(&t, &expected);

  BareHandler h(path);
  // With IN at -1 and OUT at 20, the unsigned sum 0xFFFFFFFF + 20 wraps to 19, and halving it
  // gives a reference point of 9.
  h.in = -1;
  h.out = 20;
  VrkMXFInfoEx info;
  // The day is filled in but the year is left at 0. The year alone decides that this is no usable
  // date, so the 9 must not show up in the result.
  std::tm yearZero{};
  yearZero.tm_mday = 9;
  ASSERT_EQ(h.InitVrkDataEx(&info, nullptr, 0, 0, &yearZero), 0);
  const VrkMXFClipInfo* clip = info.GetClipInfo();
  std::tm d{};
  int vs = 0;
  EXPECT_EQ(clip->GetShortInLtc(&vs, &d), -1) << "IN -1 leaves the points absent";
  EXPECT_EQ(clip->m_nShortRef, static_cast<int32_t>((0xFFFFFFFFu + 20u) >> 1)) << "the sum taken unsigned";
  std::tm got{};
  // The date is asked for directly because the getter above reported the IN point absent and so
  // offers no date to compare.
  ASSERT_TRUE(GetFileCreationDate(path, got));
  EXPECT_EQ(got.tm_year, expected.tm_year);
  EXPECT_EQ(got.tm_mon, expected.tm_mon);
  EXPECT_EQ(got.tm_mday, expected.tm_mday);
  // Only the day is kept: the modification time is noon, yet the hour must come back as 0.
  EXPECT_EQ(got.tm_hour, 0);
  if (!birth) {
    EXPECT_EQ(got.tm_year, 103);
  }
  // With IN present the same handler is filled again, into a new info object, so the fallback date
  // can now be read through the clip itself.
  h.in = 50;
  VrkMXFInfoEx second;
  ASSERT_EQ(h.InitVrkDataEx(&second, nullptr, 0, 0, &yearZero), 0);
  // Asserted rather than expected, since the date in d is meaningful only when the IN point is
  // present.
  ASSERT_EQ(second.GetClipInfo()->GetShortInLtc(&vs, &d), 50);
  EXPECT_EQ(d.tm_year, expected.tm_year);
  EXPECT_EQ(d.tm_mday, expected.tm_mday);
}

TEST(FormatHandlerFactory, ChoosesTheHandlerByFileAndEssenceType) {
  // One row of the choice: the two type numbers, and the class name that must result. An empty
  // name means that no handler takes the pair.
  struct Case {
    int type;
    int video;
    const char* handler;
  };
  // Several rows share a file type and differ only in the video type, because both take part in
  // the choice: 13 with 5 gives the P2 handler but 13 with 3 gives none, and 45 leads to two
  // different handlers.
  const Case cases[] = {
      {12, 4, "CFormatMXFHandler"},       {68, 4, "CFormatMXFHandler"},        {61, 0, "CFormatMXFHandler"},
      {31, 4, "CFormatVrkHandler"},       {13, 5, "CFormatP2Handler"},         {13, 3, ""},
      {23, 4, ""},                        {23, 5, "CFormatAVIHandler"},        {42, 41, ""},
      {42, 40, "CFormatQTHandler"},       {45, 13, "CFormatTrimlockHandler"},  {46, 16, ""},
      {45, 5, "CFormatOPAtomHandler"},    {58, 0, "CFormatRawIMXHandler"},     {16, 0, "CFormatDIFHandler"},
      {29, 0, "CFormatTrimlockHandler"},  {77, 0, ""},
      // Sony DV in MXF is read by the IMX readers but taken by no handler.
      {20, 3, ""},                        {21, 5, "CFormatMXFHandler"},        {75, 43, "CFormatMXFHandler"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatHandlerClassFor(qvn::media::MediaFileOf(c.type), qvn::media::VideoDataTypeOf(c.video)), c.handler)
        << c.type << "/" << c.video;
}

TEST(FormatHandlerFactory, OpensWhatTheIdentifierNamesAndRefusesTheRest) {
  qvn::testsupport::TempDir dir;
  const std::string d10 = dir.FileString("a.mxf");
  // At 25 frames a second, 50 Mbit/s leaves 2,000,000 bits for each picture, the same figure as
  // the buffer size, so every picture has one constant size. 0.12 seconds make three frames.
  qvn::testsupport::Ffmpeg(
      "-f lavfi -i testsrc=size=720x608:rate=25 -t 0.12 " + qvn::testsupport::Mpeg2CbrVideo() +
      "-pix_fmt yuv422p -g 1 -b:v 50M -minrate 50M "
      "-maxrate 50M -bufsize 2000000 -rc_init_occupancy 2000000 -intra_vlc 1 -non_linear_quant 1 -q:v 1 -qmin 1 "
      "-qmax 12 -dc 10 -ps 1 -flags +ildct+ilme -f mxf_d10 '" + d10 + "'");
  const std::string text = dir.WriteFile("b.mxf", "not an mxf file").string();
  // This identifier gives the same answer for every path and never looks at the file. Refusals
  // further down with it in place therefore come from opening the file, not from identifying it.
  // It stays in force for later calls until another is set.
  SetFormatHandlerIdentifier([](const std::string&, MediaIdentification& id) {
    id.mediaFileType = MediaFile::kImx;
    id.videoDataType = qvn::media::VideoDataType::kDvcPro25;
    return true;
  });
  // The factory returns a raw pointer that the caller owns, hence the unique_ptr.
  std::unique_ptr<CFormatHandler> h(CreateFormatHandler(d10.c_str(), 3));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->GetFileType(), MediaFile::kImx);
  EXPECT_NE(dynamic_cast<CFormatMXFHandler*>(h.get()), nullptr);
  // A file name beyond ASCII names the clip in UTF-16.
  const std::string accented = dir.FileString("Pr\xC3\xA9sentation_finale.mxf");
  std::filesystem::copy_file(d10, accented);
  std::unique_ptr<CFormatHandler> named(CreateFormatHandler(accented.c_str(), 3));
  ASSERT_NE(named, nullptr);
  VrkMXFInfoEx info;
  ASSERT_EQ(named->InitVrkDataEx(&info, nullptr, 0, 0, nullptr), 0);
  EXPECT_STREQ(info.GetClipInfo()->m_szClipName, "<UNICODE>");
  // "Présentation" is exactly twelve units long, so the cut falls just before the underscore.
  EXPECT_EQ(std::u16string(info.GetClipInfo()->m_wszClipName), u"Pr\u00E9sentation") << "twelve units";
  EXPECT_EQ(CreateFormatHandler(text.c_str(), 3), nullptr) << "OpenSrc fails: no handler";
  // The identifier still says yes for a path that does not exist, so it is the failed opening that
  // yields null.
  EXPECT_EQ(CreateFormatHandler(dir.FileString("missing.mxf").c_str(), 3), nullptr);
  SetFormatHandlerIdentifier([](const std::string&, MediaIdentification&) { return false; });
  EXPECT_EQ(CreateFormatHandler(d10.c_str(), 3), nullptr) << "nothing identifies the file";
  // Without one installed, the readers' media identifier names the D-10 file.
  SetFormatHandlerIdentifier(nullptr);
  std::unique_ptr<CFormatHandler> identified(CreateFormatHandler(d10.c_str(), 3));
  ASSERT_NE(identified, nullptr);
  EXPECT_NE(dynamic_cast<CFormatMXFHandler*>(identified.get()), nullptr);
  EXPECT_EQ(CreateFormatHandler(text.c_str(), 3), nullptr);
}

}  // namespace

}  // namespace clip_info_test
