/*
 * Checks how a clip record is filled from two sources, the clip's metadata and the writer's XML
 * report, without a processor or files on disk. The helpers build one source each, a Set function
 * copies its part into a record, and the test compares the fields. Many records are filled with
 * marker values first, which tells a field left alone from one that was set. The last test covers
 * records that make their UMIDs on first use, and groups that track the span of their members.
 */
#include <gtest/gtest.h>

#include <string>

#include "nle/ClipRecord.h"

namespace {

using namespace nle_export;

// Wraps the elements in the root the parser expects. An empty body gives a report in which the
// writer states nothing, so values come from metadata or defaults.
XmlFormatWriterInfo BodyWriter(const std::string& body) {
  XmlFormatWriterInfo w;
  w.Analyse("<FormatWriterInfo>" + body + "</FormatWriterInfo>");
  return w;
}

// Codec 5 is the one that gets DNxHD ids, and the other arguments choose among them. A kind of 3
// asks for the 10-bit id.
VrkMXFInfoEx Dnxhd(int standard, bool progressive, int bitrate, int kind = 0) {
  VrkMXFInfoEx info;
  info.m_nVideoCodec = qvn::media::OvxVideoCodecOf(5);
  info.m_nVideoStandard = standard;
  info.m_nProgressive = progressive ? 1 : 0;
  info.m_nVideoBitrate = bitrate;
  info.m_nDnxHdKind = kind;
  return info;
}

TEST(ClipRecord, DnxhdCompressionIds) {
  // Bitrates may be in Mbit/s or kbit/s: for 1080i both 120 and 145000 give 1242, and 185000 gives
  // 1243. Kind 3 decides by itself, so 720p at 90000 is still 1250. Only interlaced 1080 and
  // progressive 720 are mapped.
  const struct {
    const char* what;
    VrkMXFInfoEx info;
    int id;
  } cases[] = {
      {"1080i 120 Mbit/s", Dnxhd(4, false, 120), 1242},
      {"1080i 185000 kbit/s", Dnxhd(4, false, 185000), 1243},
      {"1080i 145000 kbit/s", Dnxhd(4, false, 145000), 1242},
      {"1080i 10-bit", Dnxhd(4, false, 120, 3), 1241},
      {"720p 220", Dnxhd(3, true, 220), 1251},
      {"720p 145", Dnxhd(3, true, 145), 1252},
      {"720p 10-bit", Dnxhd(3, true, 90000, 3), 1250},
      {"1080p keeps its id", Dnxhd(4, true, 120), -7},
      {"720i keeps its id", Dnxhd(3, false, 120), -7},
  };
  for (const auto& c : cases) {
    _sNLEInfos r;
    // The marker -7 shows that an unmapped format leaves the id alone and does not clear it.
    r.compressionId = -7;
    SetCompressionId(r, c.info);
    EXPECT_EQ(r.compressionId, c.id) << c.what;
  }
  _sNLEInfos other;
  VrkMXFInfoEx imx = Dnxhd(4, false, 120);
  // The format would give 1242, but the codec is checked too, so the id stays 0.
  imx.m_nVideoCodec = qvn::media::OvxVideoCodecOf(3);
  SetCompressionId(other, imx);
  EXPECT_EQ(other.compressionId, 0);
}

TEST(ClipRecord, PictureSizeFromTheFormatUnlessTheWriterGivesIt) {
  // The size depends on more than the format. Format 3 is 960 wide for codec 7 and 1280 for codec
  // 8, and format 4 with codec 8 is 1440 wide in system 3 but 1280 in system 5. Format 9 is not in
  // the table, so the record keeps its 11 by 22.
  const struct {
    int format, codec, system, width, height;
  } cases[] = {{1, 0, 5, 720, 486},  {2, 0, 3, 720, 576},   {3, 7, 3, 960, 720},   {3, 8, 3, 1280, 720},
               {4, 8, 3, 1440, 1080}, {4, 8, 5, 1280, 1080}, {4, 5, 5, 1920, 1080}, {17, 0, 6, 352, 296},
               {18, 0, 5, 352, 248},  {9, 0, 3, 11, 22}};
  for (const auto& c : cases) {
    _sNLEInfos r;
    r.pictureFormat = c.format;
    r.codec = qvn::media::OvxVideoCodecOf(c.codec);
    r.videoSystem = c.system;
    r.pictureWidth = 11;
    r.pictureHeight = 22;
    SetPictureSize(r);
    EXPECT_EQ(r.pictureWidth, c.width) << c.format << "/" << c.codec;
    EXPECT_EQ(r.pictureHeight, c.height) << c.format << "/" << c.codec;
  }

  VrkMXFInfoEx info;
  info.m_nVideoStandard = 4;
  info.m_nVideoCodec = qvn::media::OvxVideoCodecOf(8);
  info.m_nAudioType = 1;
  info.m_nVideoBitrate = 100;
  _sNLEInfos fromTable;
  // The table needs the system: without it, format 4 and codec 8 would not be sure to give 1440.
  fromTable.videoSystem = 3;
  // A height without a width does not count as a size from the writer, so both values come from
  // the table.
  SetPictureAndAudioDescription(fromTable, info, BodyWriter("<VideoHeight>1080</VideoHeight>"));
  EXPECT_EQ(fromTable.pictureWidth, 1440);
  EXPECT_EQ(fromTable.pictureHeight, 1080);
  EXPECT_EQ(fromTable.audioBitsPerSample, 24);
  EXPECT_EQ(fromTable.audioCodec, qvn::media::WriterAudioCodec::kPcmDefault);
  EXPECT_FALSE(fromTable.stereo);
  EXPECT_EQ(fromTable.bitrate, 100);

  _sNLEInfos fromWriter;
  // With both width and height present the writer's size wins, though 1000 by 500 matches no table
  // entry. Its audio values replace the defaults too.
  SetPictureAndAudioDescription(
      fromWriter, info,
      BodyWriter("<VideoWidth>1000</VideoWidth><VideoHeight>500</VideoHeight><AudioCodec>3</AudioCodec>"
             "<AudioBitsPerSample>16</AudioBitsPerSample><IsStereo>1</IsStereo>"));
  EXPECT_EQ(fromWriter.pictureWidth, 1000);
  EXPECT_EQ(fromWriter.pictureHeight, 500);
  EXPECT_EQ(fromWriter.audioCodec, qvn::media::WriterAudioCodec::kMpegAudio);
  EXPECT_EQ(fromWriter.audioBitsPerSample, 16);
  EXPECT_TRUE(fromWriter.stereo);
}

TEST(ClipRecord, TimingHalvesFieldsUnlessProgressiveInAFieldSystem) {
  // In and out are fields and are halved, except for progressive material in system 6, where 100
  // stays 100. In system 3 progressive material is halved as well. Preroll moves the start before
  // halving: (100 + 10) / 2 = 55, and (150 - 110) / 2 = 20 frames remain, or 20 * 1920 = 38400
  // samples. The marks ignore preroll.
  const struct {
    const char* what;
    int system;
    bool progressive;
    int preroll;
    int in, duration, markIn, markLength;
    uint32_t audioLength;
  } cases[] = {
      {"interlaced", 3, false, 0, 50, 25, 60, 10, 48000},
      {"progressive in system 6", 6, true, 0, 100, 50, 120, 20, 96000},
      {"progressive in system 3", 3, true, 0, 50, 25, 60, 10, 48000},
      {"preroll", 3, false, 10, 55, 20, 60, 10, 38400},
  };
  for (const auto& c : cases) {
    VrkMXFInfoEx info;
    info.m_nVideoSystem = c.system;
    info.m_nProgressive = c.progressive ? 1 : 0;
    info.m_nIn = 100;
    info.m_nOut = 150;
    VrkMXFClipInfo clip{};
    clip.m_nShortIn = 120;
    clip.m_nShortOut = 140;
    info.AddClipInfo(clip);
    _sNLEInfos r;
    SetTiming(r, info, BodyWriter("<PrerollFields>" + std::to_string(c.preroll) + "</PrerollFields>"));
    EXPECT_EQ(r.inPoint, c.in) << c.what;
    EXPECT_EQ(r.audioIn, c.in) << c.what;
    EXPECT_EQ(r.duration, static_cast<uint32_t>(c.duration)) << c.what;
    EXPECT_EQ(r.audioLength, c.audioLength) << c.what;
    EXPECT_EQ(r.markIn, c.markIn) << c.what;
    EXPECT_EQ(r.markLength, c.markLength) << c.what;
    EXPECT_EQ(r.audioMarkLength, static_cast<uint32_t>(c.markLength) * 1920) << c.what;
    EXPECT_EQ(r.videoSystem, c.system) << c.what;
  }
  // No clip record: the clip's limits are its marks.
  VrkMXFInfoEx bare;
  bare.m_nIn = 100;
  bare.m_nOut = 150;
  _sNLEInfos r;
  // The metadata names no system, so the one already in the record has to survive.
  r.videoSystem = 5;
  SetTiming(r, bare, BodyWriter(""));
  EXPECT_EQ(r.videoSystem, 5);
  EXPECT_EQ(r.markIn, 50);
  EXPECT_EQ(r.markLength, 25);
}

TEST(ClipRecord, NamesAndCommentsComeFromMetadataAndWriter) {
  VrkMXFInfoEx info;
  info.SetClipNameAndLongName("Caf\xC3\xA9 long");
  _sNLEInfos r;
  SetNames(r, info, BodyWriter(""));
  EXPECT_EQ(r.clipName, L"Caf\u00E9 long");
  // Without a tape name from the writer the record gets the fixed name "Tape".
  EXPECT_EQ(r.tapeName, L"Tape");
  SetNames(r, info, BodyWriter("<TapeName>T\xC3\xA9</TapeName>"));
  EXPECT_EQ(r.tapeName, L"T\u00E9");
  // The old comment must be gone afterwards: the writer's list replaces the record's and is not
  // added to it.
  r.comments.comments = {{L"old", L"x"}};
  SetComments(r, BodyWriter("<UserCommentsList><UserComment name=\"a\" value=\"1\"/></UserCommentsList>"));
  EXPECT_EQ(r.comments.comments, (decltype(r.comments.comments){{L"a", L"1"}}));
}

TEST(ClipRecord, AvidUmidsAreMadeOnceAndGroupsSpanTheirMembers) {
  AvidNLEInfos r;
  EXPECT_EQ(r.writtenVideoSamples, -1);
  // Only video index 0 exists. Asking for another returns null and must not create the UMID as a
  // side effect.
  EXPECT_EQ(r.GetVideoUMID(1), nullptr);
  EXPECT_FALSE(r.videoUmid);
  const auto* tape = r.GetTapeUMID();
  ASSERT_NE(tape, nullptr);
  // The second call returns the same object, so the id is made once and stays fixed for the
  // record.
  EXPECT_EQ(r.GetTapeUMID(), tape);
  EXPECT_NE(*r.GetMaterialUMID(), *tape);
  EXPECT_NE(*r.GetVideoUMID(0), *tape);

  AvidGroupRecord g;
  AvidGroupRecord other;
  EXPECT_NE(g.umid, other.umid);
  g.AddMember(1, 200, 300);
  g.AddMember(2, 100, 250);
  // Member 1 is already in the group, so the count stays 2. Its range of 150 to 150 lies inside
  // 100 to 300 and moves neither end.
  g.AddMember(1, 150, 150);
  EXPECT_EQ(g.earliestStart, 100u);
  EXPECT_EQ(g.latestEnd, 300u);
  EXPECT_EQ(g.members.size(), 2u);
  AvidGroupRecord fromZero;
  fromZero.AddMember(3, 0, 40);
  EXPECT_EQ(fromZero.earliestStart, 0u);
  fromZero.AddMember(4, 30, 50);
  // An earliest start of 0 is treated as not set yet, so the next member's 30 replaces it instead
  // of losing to it.
  EXPECT_EQ(fromZero.earliestStart, 30u);
}

}  // namespace
