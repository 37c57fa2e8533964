// Timecode, packed timecode, date and code-table texts, and the range rules
// of the blocks' numbers.
#include <gtest/gtest.h>

#include "edl/metadata/tests/clipmetadata_support.h"

namespace {

using mdtest::InClip;
using mdtest::Parse;
using mdtest::Print;
using mdtest::InFileInfos;
using mdtest::Wrap;

// Matches an exact, case-sensitive substring. The checks for absence therefore pass a bare name
// such as File_Growing, which rules out the opening and the closing tag at once.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ---- timecode texts --------------------------------------------------------

TEST(TimecodeText, CountsPrintInTheirSystem) {
  // A count is in half frames: 4320000 is one day at 50 a second, and an odd count prints a
  // trailing dot, so 89 in system 5 is 44 whole frames and a half, 00:00:01:14 with the dot.
  // Systems 4 and 7 drop frame numbers: 108000 is 54000 frames, three ten-minute blocks of 17982
  // leave 54, hence 00:30:01;24. The low 32 bits are taken as signed, so 0xFFFFFFFF prints as -1,
  // and a negative count prints as a plain number. System 0 gives an empty text.
  const struct {
    int64_t count;
    int system;
    const char* text;
  } cases[] = {
      {0, 3, "00:00:00:00"},           {1, 3, "00:00:00:00."},          {4320000, 3, "1-00:00:00:00"},
      {108000, 4, "00:30:01;24"},      {108000, 7, "00:30:01;24"},      {89, 5, "00:00:01:14."},
      {-1, 3, "-1"},                   {0xFFFFFFFF, 3, "-1"},           {0x80000000, 3, "-2147483648"},
      {5, 0, ""},                      {90000, 3, "00:30:00:00"},       {1000, 6, "00:00:20:00"},
      {5178816 - 2, 4, "23:59:59;29"}, {5178816, 4, "1-00:00:00;00"},   {3600 * 48, 1, "01:00:00:00"},
      {3600 * 60 * 10, 4, "10:00:36;00"},
  };
  // The trace puts the expected text into a failure message, which otherwise would not tell which
  // row failed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(vrkmd::FormatTimecode(c.count, c.system), c.text);
  }
}

// Checks two ways back to the count: directly from the parts, and through the printed text.
// Together they hold the dropping of frame numbers, the trailing dot for an odd count and the day
// prefix to one another in systems 1 to 8.
TEST(TimecodeText, EveryCountOfADayComesBackFromItsParts) {
  for (int system = 1; system <= 8; ++system) {
    SCOPED_TRACE(system);
    // The walk runs to twice this value so that texts with a day prefix are covered too. For
    // system 4 a day is 144 blocks of 17982 frames, or 5178816 half frames.
    const int32_t day = vrkmd::UnitsPerDay(system);
    // Every count of the first 21 minutes (past the first tenth minute), then
    // a sparse walk over two days.
    for (int32_t count = 0; count < 2 * day; count += count < 21 * 60 * 60 ? 1 : 997) {
      // Both objects are new in each round, so nothing left over from the previous count can hide
      // a part that was not filled in.
      vrkmd::TimecodeParts parts;
      parts.FromCount(count, system);
      ASSERT_EQ(parts.ToCount(system), count);
      vrkmd::TimecodeParts again;
      // Parse is not told the system. It only splits the text into parts, and the system first
      // matters when ToCount turns those parts into a number.
      again.Parse(parts.ToString(system));
      // ASSERT ends the test at the first mismatch. With EXPECT, a single wrong rule would report
      // many thousands of counts.
      ASSERT_EQ(again.ToCount(system), count) << parts.ToString(system);
    }
  }
}

TEST(TimecodeText, ParsedTexts) {
  // The trailing dot adds one half frame: 00:00:01:14 with the dot in system 5 is (30 + 14) * 2 +
  // 1 = 89. The day prefix adds whole days: 2-10:00:00:05 in system 3 is 8640000 + 1800000 + 10.
  // Empty and unreadable texts count as 0.
  const struct {
    const char* text;
    int system;
    int32_t count;
  } cases[] = {
      {"00:30:01;24", 4, 108000}, {"01:00:00:00", 3, 180000}, {"", 3, 0}, {"", 4, 0}, {"", 0, 0},
      {"2-10:00:00:05", 3, 2 * 4320000 + 36000 * 50 + 10}, {"00:00:01:14.", 5, 89}, {"garbage", 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    vrkmd::TimecodeParts parts;
    parts.Parse(c.text);
    EXPECT_EQ(parts.ToCount(c.system), c.count);
    // This holds for the empty text and for "garbage" as well, so IsSet after Parse does not tell
    // whether the text could be read.
    EXPECT_TRUE(parts.IsSet());
  }
  vrkmd::TimecodeParts days;
  days.Parse("2-10:00:00:05");
  EXPECT_EQ(days.days, 2);
  EXPECT_EQ(days.ToString(3), "2-10:00:00:05");
  // System 0 prints the parsed separator; an unreadable text keeps it.
  vrkmd::TimecodeParts own;
  own.Parse("10:00:00;12");
  EXPECT_EQ(own.ToString(0), "10:00:00;12");
  // The same object is used again on purpose: the hours and frames of the previous text go back to
  // zero, while its semicolon stays.
  own.Parse("nothing");
  EXPECT_EQ(own.ToString(0), "00:00:00;00");
}

// Timecode names and video names are separate tables. System 6 has only a video name, so sys_50 is
// not found as a timecode name and gives 0. An empty name gives 1, so system 6 does not survive a
// trip through its timecode name: 6 gives an empty text, which reads as 1.
TEST(TimecodeText, SystemNames) {
  EXPECT_STREQ(vrkmd::TimecodeSystemName(3), "sys_25 (PAL)");
  EXPECT_STREQ(vrkmd::TimecodeSystemName(6), "");
  EXPECT_STREQ(vrkmd::VideoSystemName(6), "sys_50");
  EXPECT_STREQ(vrkmd::VideoSystemName(42), "unknown system");
  EXPECT_EQ(vrkmd::TimecodeSystemFromName("sys_29.97 (NTSC)"), 4);
  EXPECT_EQ(vrkmd::TimecodeSystemFromName(""), 1);
  EXPECT_EQ(vrkmd::TimecodeSystemFromName("sys_50"), 0);
}

// ---- packed timecodes ------------------------------------------------------

TEST(PackedTimecode, Version0RoundTripsAndShortOrMixedCaseTextsReadAlike) {
  const TcDate tc(0, 2012, 3, 4, 10, 0, 0, 12, 1);
  const std::string text = vrkmd::FormatPackedTimecode(tc, 0);
  // Sixteen hexadecimal digits hold the full 64 bits, leading zeros included, and the writer uses
  // capital letters only.
  ASSERT_EQ(text.size(), 16u);
  EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(vrkmd::ParsePackedTimecode(text, 0), tc);
  EXPECT_EQ(vrkmd::FormatPackedTimecode(tc, 0xFFFF), text);  // not set counts as 0

  // A value whose first digit is 0, given with 15 digits, in either case.
  const TcDate small(TcDate(uint64_t{0x0123456789ABC05}));
  const std::string full = vrkmd::FormatPackedTimecode(small, 0);
  // The next step drops this digit. Were it not 0, the shortened text would stand for another
  // value and the comparisons below would prove nothing.
  ASSERT_EQ(full[0], '0');
  std::string lower = full.substr(1);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF, and plain char may be signed.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Fifteen digits must be read as if a zero stood in front. Filling up at the end instead would
  // shift the value by one digit.
  EXPECT_EQ(vrkmd::ParsePackedTimecode(full.substr(1), 0), small);
  EXPECT_EQ(vrkmd::ParsePackedTimecode(lower, 0), small);
  EXPECT_EQ(vrkmd::ParsePackedTimecode(full + "FFFF", 0), small);  // cut to 16
}

TEST(PackedTimecode, UnknownVersionsAndBadDigitsGiveZero) {
  const TcDate tc(0, 2012, 3, 4, 10, 0, 0, 0, 0);
  // The text is a good version 0 text, so only the version number can be the cause of the null
  // result.
  EXPECT_TRUE(vrkmd::ParsePackedTimecode(vrkmd::FormatPackedTimecode(tc, 0), 1).IsNull());
  EXPECT_EQ(vrkmd::FormatPackedTimecode(tc, 1), "0000000000000000");
  EXPECT_TRUE(vrkmd::ParsePackedTimecode("zzzzzzzzzzzzzzzz", 0).IsNull());
  EXPECT_TRUE(vrkmd::ParsePackedTimecode("", 0).IsNull());
}

// ---- dates and times -------------------------------------------------------

TEST(ClipMetadataDates, LocalCreationTimeAndTimeZones) {
  // The zone follows the local time in the document, so the time can't be turned into GMT as soon
  // as its text is read. The shift has to wait until the zone is known.
  const auto doc = Parse(InFileInfos("<Ovx_Creation_Time_str>2012/03/04 10:00:00</Ovx_Creation_Time_str>"
                                     "<Ovx_Creation_TimeZone>2</Ovx_Creation_TimeZone>"),
                         true);
  const auto& file = *doc->generalInfos->fileInfos;
  // The stored time is GMT: 10:00 local at two hours east is 8:00. The writer adds the zone back
  // for the local form and uses the stored time for the GMT forms.
  EXPECT_EQ(file.creationTime.hour, 8);
  const std::string out = Print(*doc);
  EXPECT_TRUE(Has(out, "<Ovx_Creation_Time_str>2012/03/04 10:00:00</Ovx_Creation_Time_str>")) << out;
  EXPECT_TRUE(Has(out, "<Ovx_Creation_Time_GMT_str>2012/03/04 08:00:00</Ovx_Creation_Time_GMT_str>"));
  EXPECT_TRUE(Has(out, "<Ovx_Creation_Time_GMT_str_Vrk>04 MAR 2012 08:00:00</Ovx_Creation_Time_GMT_str_Vrk>"));
  EXPECT_TRUE(Has(out, "<Ovx_Creation_Time_GMT>1330848000</Ovx_Creation_Time_GMT>"));

  // The element is in hours and the field in minutes. Reading drops the fraction towards zero, so
  // 5.5 gives 300 and -5.5 gives -300. An empty element gives -300 and not 0.
  const struct {
    const char* element;
    int16_t minutes;
    const char* written;
  } zones[] = {{"-5", -300, "-5"}, {"5.5", 300, "5"}, {"-5.5", -300, "-5"}, {"", -300, "-5"}};
  for (const auto& z : zones) {
    SCOPED_TRACE(z.element);
    const auto d = Parse(InFileInfos(std::string("<Ovx_Creation_Time_GMT>0</Ovx_Creation_Time_GMT><Ovx_Creation_TimeZone>") +
                                     z.element + "</Ovx_Creation_TimeZone>"),
                         true);
    EXPECT_EQ(d->generalInfos->fileInfos->timeZone, z.minutes);
    EXPECT_TRUE(Has(Print(*d), std::string("<Ovx_Creation_TimeZone>") + z.written + "<"));
  }
  // The fields are set directly because reading yields whole hours only, so -330 can't come from a
  // document. The writer does print half hours: second 0 less five and a half hours falls on the
  // evening before, 18:30 on 31 December 1969.
  vrkmd::FileInfos odd;
  odd.creationTime.FromSeconds(0);
  odd.timeZone = -330;
  std::ostringstream s;
  odd.Write(s, 0);
  EXPECT_TRUE(Has(s.str(), "<Ovx_Creation_TimeZone>-5.5</Ovx_Creation_TimeZone>"));
  EXPECT_TRUE(Has(s.str(), "<Ovx_Creation_Time_str>1969/12/31 18:30:00</Ovx_Creation_Time_str>")) << s.str();
}

// 4102444800 is the start of 2100 and exceeds a signed 32-bit number, while -86400 is one day
// before 1970. The session's text form names 2012 but follows the number, so it must leave the
// year at 2100.
TEST(ClipMetadataDates, SecondsFormsAre64BitAndTheFirstFormReadWins) {
  const auto doc = Parse(Wrap("<General_Infos><Tarro_Session_Infos><Session_Time>4102444800</Session_Time>"
                              "<Session_Time_str>2012/03/04 10:00:00</Session_Time_str></Tarro_Session_Infos>"
                              "<Tarro_File_Infos><Tarro_Backup_Time>-86400</Tarro_Backup_Time></Tarro_File_Infos>"
                              "</General_Infos>"),
                         true);
  EXPECT_EQ(doc->generalInfos->sessionInfos.time.year, 2100);
  EXPECT_EQ(doc->generalInfos->fileInfos->backupTime.year, 1969);
  const std::string out = Print(*doc);
  EXPECT_TRUE(Has(out, "<Session_Time>4102444800</Session_Time>"));
  EXPECT_TRUE(Has(out, "<Tarro_Backup_Time>-86400</Tarro_Backup_Time>"));
  EXPECT_TRUE(Has(out, "<Tarro_Backup_Time_str_Vrk>31 DEC 1969 00:00:00</Tarro_Backup_Time_str_Vrk>"));
  // Second 0 is a real time and not a sign for "no time", so it is written as 0.
  vrkmd::DateTime epoch;
  epoch.FromSeconds(0);
  std::ostringstream zero;
  epoch.WriteDateTime(zero, 0);
  EXPECT_EQ(zero.str(), "0");
}

TEST(ClipMetadataDates, DateFormsOfTheClipAndItsLogs) {
  const auto doc = Parse(InClip("Other_Clip_Infos",
                                "<Logs><Log><Date>04-MAR-2012</Date><DateUser>2012/03/05</DateUser></Log></Logs>"
                                "<TCInDate>04 Mar 2012</TCInDate><ShootingDate>04 MAR 2012 10:11:12</ShootingDate>"),
                         true);
  // The form written belongs to the element and not to the text that was read: DateUser comes in
  // with slashes and goes out with a month name, ShootingDate the other way round. TCOutDate was
  // never given and is still written, empty.
  const std::string out = Print(*doc);
  EXPECT_TRUE(Has(out, "<Date>04-Mar-2012</Date>")) << out;
  EXPECT_TRUE(Has(out, "<DateUser>05-Mar-2012</DateUser>"));
  EXPECT_TRUE(Has(out, "<TCInDate>04 MAR 2012</TCInDate>"));
  EXPECT_TRUE(Has(out, "<TCOutDate></TCOutDate>"));
  EXPECT_TRUE(Has(out, "<ShootingDate>2012/03/04 10:11:12</ShootingDate>"));

  // The month-name form reads back in the model's and the serializer's case.
  for (const char* text : {"04 MAR 2012 10:00:00", "04 Mar 2012 10:00:00"}) {
    SCOPED_TRACE(text);
    const auto session = Parse(Wrap(std::string("<General_Infos><Tarro_Session_Infos><Session_Time_str_Vrk>") + text +
                                    "</Session_Time_str_Vrk></Tarro_Session_Infos></General_Infos>"),
                               true);
    // 1330855200 is 10:00 GMT on that day. A session time is taken as it stands, with no zone
    // applied.
    EXPECT_TRUE(Has(Print(*session), "<Session_Time>1330855200</Session_Time>"));
  }
}

// ---- audio channels --------------------------------------------------------

TEST(AudioChannels, CompletionFromTheCountOrTheList) {
  // The channel list, the count and the overall codec complete one another. A count alone makes
  // that many channels of the given codec, or of 6 when none is given. A list sets the count, and
  // its codec is 1 if a channel has 1, otherwise the other codec that stands beside 0, as in 0, 0,
  // 3 giving 3. A codec in the document is kept even if the channels differ. Codes out of range
  // become 6, and a second list is appended to the first.
  const struct {
    const char* what;
    std::string content;
    int32_t codec;
    std::vector<int32_t> channels;
    uint16_t monos;
  } cases[] = {
      {"count only", "<Ovx_Nb_Audio_Monos>4</Ovx_Nb_Audio_Monos><Ovx_Audio_Codec>0</Ovx_Audio_Codec>", 0, {0, 0, 0, 0}, 4},
      {"count without codec", "<Ovx_Nb_Audio_Monos>2</Ovx_Nb_Audio_Monos>", 6, {6, 6}, 2},
      {"PCM then AAC", "<Ovx_Audio_Channels><Ovx_Audio_Channel>0</Ovx_Audio_Channel><Ovx_Audio_Channel>0"
                        "</Ovx_Audio_Channel><Ovx_Audio_Channel>3</Ovx_Audio_Channel></Ovx_Audio_Channels>",
       3, {0, 0, 3}, 3},
      {"Dolby E wins", "<Ovx_Audio_Channels><Ovx_Audio_Channel>3</Ovx_Audio_Channel><Ovx_Audio_Channel>1"
                       "</Ovx_Audio_Channel></Ovx_Audio_Channels>",
       1, {3, 1}, 2},
      {"all PCM", "<Ovx_Audio_Channels><Ovx_Audio_Channel>0</Ovx_Audio_Channel><Ovx_Audio_Channel>0"
                  "</Ovx_Audio_Channel></Ovx_Audio_Channels>",
       0, {0, 0}, 2},
      {"out of range and a second list", "<Ovx_Audio_Channels><Ovx_Audio_Channel>9</Ovx_Audio_Channel>"
                                         "</Ovx_Audio_Channels><Ovx_Audio_Channels><Ovx_Audio_Channel>-1"
                                         "</Ovx_Audio_Channel></Ovx_Audio_Channels>",
       6, {6, 6}, 2},
      {"codec given is kept", "<Ovx_Audio_Codec>2</Ovx_Audio_Codec><Ovx_Audio_Channels><Ovx_Audio_Channel>0"
                              "</Ovx_Audio_Channel></Ovx_Audio_Channels>",
       2, {0}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto doc = Parse(InFileInfos(c.content), true);
    const auto& file = *doc->generalInfos->fileInfos;
    EXPECT_EQ(file.audioCodec, c.codec);
    EXPECT_EQ(file.audioChannels, c.channels);
    EXPECT_EQ(file.monoAudioCount, c.monos);
  }
}

// ---- code tables and ranges ------------------------------------------------

TEST(CodeTables, NamesAndFallbacks) {
  // Unknown numbers and names become 99. A number stands on either side of a name: 3 before AVI
  // stays 3, and 18 after avi is taken.
  const struct {
    std::string content;
    int32_t format;
  } formats[] = {
      {"<File_Format_HiRes>42</File_Format_HiRes>", 99},
      {"<File_Format_HiRes_str>KM Media</File_Format_HiRes_str>", 99},
      {"<File_Format_HiRes_str>Unknown</File_Format_HiRes_str>", 99},
      {"<File_Format_HiRes_str>AVI</File_Format_HiRes_str>", 10},
      {"<File_Format_HiRes_str>Windows Media</File_Format_HiRes_str>", 1000},
      {"<File_Format_HiRes>1003</File_Format_HiRes>", 1003},
      {"<File_Format_HiRes>3</File_Format_HiRes><File_Format_HiRes_str>AVI</File_Format_HiRes_str>", 3},
      {"<File_Format_HiRes_str>avi</File_Format_HiRes_str><File_Format_HiRes>18</File_Format_HiRes>", 18},
  };
  for (const auto& f : formats) {
    SCOPED_TRACE(f.content);
    EXPECT_EQ(Parse(Wrap("<General_Infos>" + f.content + "</General_Infos>"), true)->generalInfos->format, f.format);
  }
  EXPECT_TRUE(Has(Print(*Parse(Wrap("<General_Infos><File_Format_HiRes>42</File_Format_HiRes></General_Infos>"), true)),
                  "<File_Format_HiRes_str>Unknown</File_Format_HiRes_str>"));
  // This name works in one direction only. Code 1003 prints as KM Media, but reading KM Media
  // without a number gives 99, so the number has to be present to keep the format.
  EXPECT_STREQ(vrkmd::FileFormatName(1003), "KM Media");

  const auto codec = Parse(InFileInfos("<Ovx_Video_Codec>18</Ovx_Video_Codec>"), true);
  // 18 lies in a gap of the accepted codes and is replaced by 200, so the number that was read is
  // lost and is not written back.
  EXPECT_EQ(codec->generalInfos->fileInfos->videoCodec, 200);
  EXPECT_TRUE(Has(Print(*codec), "<Ovx_Video_Codec_str>Unknown</Ovx_Video_Codec_str>"));
  EXPECT_STREQ(vrkmd::VideoCodecName(16), "HD MPEG2 Intra");
  EXPECT_STREQ(vrkmd::VideoCodecName(115), "Apple ProRes 422 (Proxy)");
  EXPECT_FALSE(vrkmd::IsValidVideoCodec(114));
  // The codes the library accepts, and the names only its files spell so.
  for (int64_t c = -2; c <= 300; ++c) {
    // The accepted codes are spelled out here apart from the library's table, so a code added to
    // or removed from that table fails until this list is changed too. The replacement 200 is
    // itself not accepted.
    const bool accepted = (c >= 1 && c <= 17) || (c >= 20 && c <= 23) || (c >= 29 && c <= 32) || (c >= 50 && c <= 52) ||
                          (c >= 100 && c <= 113) || c == 115;
    EXPECT_EQ(vrkmd::IsValidVideoCodec(c), accepted) << c;
  }
  // The shift binds before the or, so this is 4294967297, whose low 32 bits are 1, an accepted
  // code. A check that narrowed the number to 32 bits first would let it through.
  EXPECT_FALSE(vrkmd::IsValidVideoCodec(int64_t{1} << 32 | 1));
  EXPECT_STREQ(vrkmd::VideoCodecName(13), "HD MJPEG 4 bandes MSBF");
  EXPECT_STREQ(vrkmd::VideoCodecName(105), "Bitmap Picture");
  EXPECT_STREQ(vrkmd::VideoCodecName(108), "TGA with alpha Picture");
  EXPECT_STREQ(vrkmd::VideoCodecName(22), "DVCPRO50");
  EXPECT_STREQ(vrkmd::VideoCodecName(116), "Unknown");
  EXPECT_STREQ(vrkmd::VideoStandardName(5), "Undefined");
  EXPECT_STREQ(vrkmd::AudioCodecName(1), "Dolby E");
  EXPECT_STREQ(vrkmd::AudioCodecName(-1), "Undefined");
}

TEST(Ranges, NumbersOutsideTheirRangeTakeTheReplacement) {
  // Hands over the whole document, so that the same input can be checked both as a field and as
  // written text.
  const auto growing = [](const char* v) {
    return Parse(Wrap(std::string("<General_Infos><File_Growing>") + v + "</File_Growing></General_Infos>"), true);
  };
  EXPECT_EQ(growing("-1")->generalInfos->growing, -1);
  EXPECT_TRUE(Has(Print(*growing("-1")), "<File_Growing>-1</File_Growing>"));
  // 3 is the replacement and also the value for which no element is written, so an out-of-range
  // number disappears from the output. -1 is in range and is written.
  EXPECT_EQ(growing("7")->generalInfos->growing, 3);
  EXPECT_FALSE(Has(Print(*growing("7")), "File_Growing"));

  const auto rating = [](const char* v) {
    // The rating is returned by value, which matters because the document is a temporary and is
    // destroyed when the lambda returns.
    return Parse(InClip("Tarro_Clip_Infos", std::string("<Ovx_Rating>") + v + "</Ovx_Rating>"), true)
        ->clips[0]
        ->clipInfos->rating;
  };
  EXPECT_EQ(rating("7"), 3);
  // 255 is kept although 7 is replaced, so the accepted ratings are not one unbroken range. The
  // interest level of a log differs here: there 255 becomes 3.
  EXPECT_EQ(rating("255"), 255);
  EXPECT_EQ(rating("2"), 2);

  const auto other = [](const std::string& content) {
    return Parse(InClip("Other_Clip_Infos", content), true);
  };
  // This number is not replaced but cut to a signed 8-bit value: 300 - 256 = 44, and 200 - 256 =
  // -56.
  EXPECT_EQ(other("<Published>300</Published>")->clips[0]->otherClipInfos->published, 44);
  EXPECT_EQ(other("<Published>200</Published>")->clips[0]->otherClipInfos->published, -56);
  EXPECT_TRUE(Has(Print(*other("<Published>1</Published>")), "<Published>1</Published>"));
  EXPECT_EQ(other("<AssetItemMode>9</AssetItemMode>")->clips[0]->otherClipInfos->assetItemMode, 3);
  EXPECT_FALSE(Has(Print(*other("<AssetItemMode>9</AssetItemMode>")), "AssetItemMode"));
  EXPECT_EQ(other("<MainBackupType>5</MainBackupType>")->clips[0]->otherClipInfos->mainBackupType, 2);
  EXPECT_EQ(other("<Logs><Log><InterestLevel>255</InterestLevel></Log></Logs>")
                ->clips[0]->otherClipInfos->logs[0]->interestLevel,
            3);
}

// ---- written forms of the blocks -------------------------------------------

TEST(WrittenForms, EmptyBlocks) {
  EXPECT_EQ(Print(VrkMetaData{}),
            "<Vrk_Metadatas xmlns='http://www.vrksystems.example/XMLSchema/Metadatas/'>\n</Vrk_Metadatas>\n");
  // Blocks without content show which elements are written regardless: offset and fill-and-key
  // type for the clip, TC for a log, and the two TC dates for the other infos. Level 1 shifts the
  // whole text by two spaces, and a negative revision is still written.
  VrkMetaData doc;
  doc.revision = -3;
  auto clip = std::make_unique<vrkmd::Clip>();
  clip->clipInfos = std::make_unique<vrkmd::ClipInfos>();
  clip->otherClipInfos = std::make_unique<vrkmd::OtherClipInfos>();
  clip->otherClipInfos->logs.push_back(std::make_unique<vrkmd::Log>());
  doc.clips.push_back(std::move(clip));
  EXPECT_EQ(Print(doc, 1),
            "  <Vrk_Metadatas xmlns='http://www.vrksystems.example/XMLSchema/Metadatas/' Revision='-3'>\n"
            "    <Clips_Infos>\n"
            "      <Clip>\n"
            "        <Tarro_Clip_Infos>\n"
            "          <Ovx_Offset_TC>0</Ovx_Offset_TC>\n"
            "          <Ovx_FillAndKey_Type>0</Ovx_FillAndKey_Type>\n"
            "        </Tarro_Clip_Infos>\n"
            "        <Other_Clip_Infos>\n"
            "          <Logs>\n"
            "            <Log>\n"
            "              <TC></TC>\n"
            "            </Log>\n"
            "          </Logs>\n"
            "          <TCInDate></TCInDate>\n"
            "          <TCOutDate></TCOutDate>\n"
            "        </Other_Clip_Infos>\n"
            "      </Clip>\n"
            "    </Clips_Infos>\n"
            "  </Vrk_Metadatas>\n");
  // Revision 12abc reads 12; a root without attributes keeps what the document held.
  EXPECT_EQ(Parse("<Vrk_Metadatas Revision='12abc'/>", true)->revision, 12);
  VrkMetaData filled;
  filled.version = "v";
  filled.revision = 5;
  const std::string bare = "<Vrk_Metadatas></Vrk_Metadatas>";
  xmlpp::TextReader reader(bare, bare.size());
  // The first read() brings the reader onto the root element, which is where Read begins.
  ASSERT_TRUE(reader.read());
  filled.Read(reader, true);
  EXPECT_EQ(filled.version, "v");
  EXPECT_EQ(filled.revision, 5);
  // An empty clip list followed by general infos.
  const auto d = Parse(Wrap("<Clips_Infos/><General_Infos><File_Path_HiRes>p</File_Path_HiRes></General_Infos>"), true);
  // A self-closed element has no end tag for the reader to meet. Code that waited for one would
  // run on into General_Infos and lose the path checked next.
  EXPECT_TRUE(d->clips.empty());
  EXPECT_EQ(d->generalInfos->path, "p");
}

TEST(WrittenForms, FileAndServerClipPoints) {
  const std::string file = Print(*Parse(InFileInfos("<Ovx_IN>100</Ovx_IN><Ovx_OUT>50</Ovx_OUT>"), true));
  EXPECT_TRUE(Has(file, "<Ovx_IN>100</Ovx_IN>") && Has(file, "<Ovx_OUT>50</Ovx_OUT>"));
  // With OUT before IN the file block leaves its duration out, whereas the server clip below
  // writes one for the same two points.
  EXPECT_FALSE(Has(file, "Ovx_Duration"));
  const std::string bitrate = Print(*Parse(InFileInfos("<Ovx_Video_Bitrate>1.5</Ovx_Video_Bitrate>"), true));
  EXPECT_TRUE(Has(bitrate, "<Ovx_Video_Bitrate>1.5</Ovx_Video_Bitrate>"));

  const std::string clip =
      Print(*Parse(InClip("Tarro_Clip_Infos", "<Ovx_Short_IN>100</Ovx_Short_IN><Ovx_Short_OUT>50</Ovx_Short_OUT>"), true));
  // 50 - 100 in unsigned 32-bit arithmetic is 4294967246. The text form takes the same bits as
  // signed and prints -50.
  EXPECT_TRUE(Has(clip, "<Ovx_Clip_Duration>4294967246</Ovx_Clip_Duration>"));
  EXPECT_TRUE(Has(clip, "<Ovx_Clip_Duration_str>-50</Ovx_Clip_Duration_str>"));

  // A point from its text, minus the offset, when the number did not come first.
  const auto fromText = Parse(InClip("Tarro_Clip_Infos", "<Ovx_TC_System>3</Ovx_TC_System><Ovx_Offset_TC>250"
                                                         "</Ovx_Offset_TC><Ovx_Short_IN_TC_str>00:00:10:00"
                                                         "</Ovx_Short_IN_TC_str>"),
                              true);
  // Ten seconds in system 3 are 500 half frames, and less the offset of 250 that leaves 250. The
  // writer adds the offset again, which is why the text below comes back unchanged.
  EXPECT_EQ(fromText->clips[0]->clipInfos->shortIn, 250u);
  EXPECT_TRUE(Has(Print(*fromText), "<Ovx_Short_IN_TC_str>00:00:10:00</Ovx_Short_IN_TC_str>"));
  const auto numberFirst = Parse(InClip("Tarro_Clip_Infos", "<Ovx_TC_System>3</Ovx_TC_System><Ovx_Short_IN>7"
                                                            "</Ovx_Short_IN><Ovx_Short_IN_TC_str>00:00:10:00"
                                                            "</Ovx_Short_IN_TC_str>"),
                                 true);
  EXPECT_EQ(numberFirst->clips[0]->clipInfos->shortIn, 7u);
  // The system by name only while no number was read.
  EXPECT_EQ(Parse(InClip("Tarro_Clip_Infos", "<Ovx_TC_System_str>sys_30 (NTSC)</Ovx_TC_System_str>"), true)
                ->clips[0]->clipInfos->timecodeSystem,
            5);
}

TEST(WrittenForms, ServerClipFieldsAndTimecodeGroups) {
  const auto camera = [](const std::string& content) {
    return Parse(InClip("Tarro_Clip_Infos", content), true)->clips[0]->clipInfos->camera;
  };
  // One character is kept: the first of a longer text, the previous one when a later element is
  // empty, and 0xFF for a character outside ASCII, not the first byte of its UTF-8 form.
  EXPECT_EQ(camera("<Ovx_Camera>AB</Ovx_Camera>"), 'A');
  EXPECT_EQ(camera("<Ovx_Camera>C</Ovx_Camera><Ovx_Camera></Ovx_Camera>"), 'C');
  EXPECT_EQ(camera("<Ovx_Camera>\xC3\xA9</Ovx_Camera>"), static_cast<char>(0xFF));

  const auto typed = Parse(InClip("Tarro_Clip_Infos", "<Ovx_Short_IN_UserTC_Type>0</Ovx_Short_IN_UserTC_Type>"
                                                      "<Ovx_Short_IN_UserTC_Type_str>HANC LTC"
                                                      "</Ovx_Short_IN_UserTC_Type_str>"),
                           true);
  // HANC LTC alone would give 1, as the next case shows, so 0 proves that the name does not
  // replace a number already read.
  EXPECT_EQ(typed->clips[0]->clipInfos->inTimecodes->userType, 0);
  const auto byName = Parse(InClip("Tarro_Clip_Infos", "<Ovx_Short_IN_UserTC_Type_Original_str>HANC LTC"
                                                       "</Ovx_Short_IN_UserTC_Type_Original_str>"),
                            true);
  // The two timecode groups are separate objects made on demand. An element with Original in its
  // name must fill only the original group and leave the other one null.
  EXPECT_FALSE(byName->clips[0]->clipInfos->inTimecodes);
  EXPECT_EQ(byName->clips[0]->clipInfos->originalInTimecodes->userType, 1);

  // With only the original group present, the writer must use the names ending in _Original and
  // must not touch the missing group.
  vrkmd::ClipInfos infos;
  infos.originalInTimecodes = std::make_unique<vrkmd::InTimecodes>();
  infos.originalInTimecodes->primary = 1;
  std::ostringstream out;
  infos.Write(out, 0);
  EXPECT_TRUE(Has(out.str(), "<Ovx_Short_IN_Primary_TC_Original>1</Ovx_Short_IN_Primary_TC_Original>"));
  EXPECT_FALSE(Has(out.str(), "<Ovx_Short_IN_Primary_TC>"));
  EXPECT_FALSE(Has(out.str(), "TC_version"));

  // The string form when the packed one is zero, NTSC for systems 5 and 8.
  const auto ntsc = Parse(InClip("Tarro_Clip_Infos", "<Ovx_TC_System>5</Ovx_TC_System><Ovx_Short_IN_LTC_str_Vrk>"
                                                     "10:00:00:10</Ovx_Short_IN_LTC_str_Vrk>"),
                          true);
  // The packed value is taken apart again to see how the text was stored: system 5 has to select
  // standard 1, while the hours and frames stay as given.
  TcDateParts p;
  ntsc->clips[0]->clipInfos->inTimecodes->ltc.GetDateTime(p);
  EXPECT_EQ(p.standard, 1);
  EXPECT_EQ(p.hours, 10);
  EXPECT_EQ(p.frames, 10);
}

TEST(WrittenForms, LogAndOtherClipDetails) {
  const auto doc = Parse(InClip("Other_Clip_Infos",
                                "<PublishedGroups><Group>a</Group><Group></Group><Group>b</Group></PublishedGroups>"
                                "<Bins><Bin/></Bins><Profile GUID='91111111-2222-3333-4444-555555555555'/>"
                                "<Logs><Log Vrk_LOGSHEET_ID='-1'><AvidColour>#ff8000</AvidColour>"
                                "<UserFields><UserField Header='a' Type='TEXT'>1</UserField>"
                                "<UserField Header='b' Type='TEXT'>2</UserField></UserFields>"
                                "<AssociatedClips><AssociatedClip/><AssociatedClip UmID=''/></AssociatedClips>"
                                "<VideoFormat>4</VideoFormat><Comment>hidden</Comment></Log>"
                                "<Log><AvidColour>#FF80</AvidColour><TC>10:00:00:12.</TC></Log></Logs>"),
                         true);
  const auto& other = *doc->clips[0]->otherClipInfos;
  // The empty group is kept in the model and skipped by the writer, so the three groups read here
  // are two after the output is read again at the end of the test.
  EXPECT_EQ(other.publishedGroups.size(), 3u);
  EXPECT_EQ(other.logs[0]->videoFormat, 4);
  EXPECT_EQ(other.logs[0]->comment, "hidden");
  // An associated clip is dropped when its UmID is absent and also when it is empty.
  EXPECT_TRUE(other.logs[0]->associatedClips.empty());
  // #FF80 has too few digits and leaves the colour unset, while the full #ff8000 of the first log
  // is accepted and written in capitals.
  EXPECT_FALSE(other.logs[1]->avidColour.set);
  const std::string out = Print(*doc);
  EXPECT_TRUE(Has(out, "<PublishedGroups>\n          <Group>a</Group>\n          <Group>b</Group>\n"
                       "        </PublishedGroups>"))
      << out;
  EXPECT_TRUE(Has(out, "<Bins>\n        </Bins>"));
  EXPECT_FALSE(Has(out, "Profile"));
  // User fields are written under the name AutomaticKeywords, keeping their order, Header and
  // Type. The sheet id of -1 is left off the Log element.
  EXPECT_TRUE(Has(out, "<Log>\n            <TC></TC>\n            <AvidColour>#FF8000</AvidColour>\n"
                       "            <AutomaticKeywords>\n"
                       "              <AutomaticKeyword Header='a' Type='TEXT'>1</AutomaticKeyword>\n"
                       "              <AutomaticKeyword Header='b' Type='TEXT'>2</AutomaticKeyword>\n"
                       "            </AutomaticKeywords>\n"));
  // The video format and this comment were read into the log, as checked above, yet are not
  // written, so a log can lose content when it is read and written again.
  EXPECT_FALSE(Has(out, "VideoFormat") || Has(out, "hidden") || Has(out, "AssociatedClips"));
  EXPECT_TRUE(Has(out, "<TC>10:00:00:12.</TC>"));
  EXPECT_EQ(Parse(out, true)->clips[0]->otherClipInfos->publishedGroups.size(), 2u);
}

}  // namespace
