// Sample descriptions of ffmpeg movies against ffmpeg's own stream headers,
// and the refusals of broken entries.

#include <gtest/gtest.h>

#include <string>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/Vrk_QuickTime/QTDataReader.h"
#include "vrkdatareader/Vrk_QuickTime/QTSampleDescription.h"
#include "vrkdatareader/Vrk_QuickTime/tests/QTBuilder.h"

using qvn::media::VideoDataType;

namespace ts = qvn::testsupport;
using qvn::testsupport::Ffmpeg;
using namespace qtbuild;

namespace {

// Opens the movie with a reader of the given data kind, takes the raw essence header and parses it
// into a list. The checks are EXPECT rather than ASSERT because the ASSERT macros need a function
// returning void.
QTReader::SampleDescriptionList Descriptions(const std::string& path, int32_t kind) {
  CQTDataReader r(kind, "qt");
  auto* f = new CLocalFileReader();
  EXPECT_EQ(f->OpenFile(path.c_str(), 0), 0);
  EXPECT_EQ(r.Open(f, 1), 0);
  void* header = nullptr;
  const int32_t n = r.GetEssenceHeader(&header);
  EXPECT_GT(n, 0);
  QTReader::SampleDescriptionList list;
  QTReader::ParseSampleDescriptionList(static_cast<uint8_t*>(header), static_cast<uint32_t>(n), list);
  // The header is a new[] array that the caller must release. The list outlives it, so parsed
  // entries have to hold their own copies of what they keep.
  delete[] static_cast<uint8_t*>(header);
  return list;
}

// Copies by explicit length, so zero bytes inside a parameter set survive.
std::string BufferText(const std::shared_ptr<zok::IBuffer>& b) {
  return std::string(reinterpret_cast<const char*>(b->GetInnerBuffer()), b->GetDataSize());
}

TEST(QTSampleDescription, AvcCParameterSetsAreFfmpegsAndSoundFieldsAreRead) {
  ts::TempDir dir;
  const std::string path = dir.File("avc.mp4");
  // The sine source is mono; "-ac 2" makes the stored sound stereo, which the channel count below
  // relies on.
  Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=r=44100 -t 0.5 -c:v libx264 -pix_fmt yuv420p "
         "-c:a aac -ac 2 '" + path + "'");
  auto list = Descriptions(path, 1);
  ASSERT_EQ(list.size(), 1u);
  // The cast also checks which class the parser chose: an entry of another class gives null.
  auto* v = dynamic_cast<QTReader::CVideoSampleDescription*>(list[0].get());
  ASSERT_TRUE(v);
  EXPECT_EQ(v->format, QTFourCC("avc1"));
  EXPECT_EQ(v->width, 320);
  EXPECT_EQ(v->height, 240);
  auto it = v->extensions.find(QTFourCC("avcC"));
  ASSERT_NE(it, v->extensions.end());
  auto* avcc = dynamic_cast<QTReader::VideoSampleDescriptionExtensionAvcc*>(it->second.get());
  ASSERT_TRUE(avcc);
  EXPECT_EQ(avcc->GetNalLengthSize(), 4u);
  const auto sps = avcc->GetSequenceParameterSets();
  const auto pps = avcc->GetPictureParameterSets();
  ASSERT_EQ(sps.size(), 1u);
  ASSERT_EQ(pps.size(), 1u);
  // ffmpeg's Annex B stream carries the same parameter sets, in this order.
  const std::string annexB = Ffmpeg("-i '" + path + "' -map 0:0 -c copy -bsf:v h264_mp4toannexb -frames:v 1 -f h264 -");
  // The length 4 is needed because the literal starts with a zero byte; without it the string
  // would come out empty and the start codes would vanish.
  const std::string start = std::string("\0\0\0\1", 4) + BufferText(sps.front()) + std::string("\0\0\0\1", 4) +
                            BufferText(pps.front());
  // Searching the whole stream tolerates other units before or after the pair, but nothing may lie
  // between the SPS and the PPS.
  EXPECT_NE(annexB.find(start), std::string::npos);

  // The same file is read again as kind 3, which yields the sound track's descriptions instead of
  // the video's.
  auto sound = Descriptions(path, 3);
  ASSERT_EQ(sound.size(), 1u);
  auto* a = dynamic_cast<QTReader::CAudioSampleDescription*>(sound[0].get());
  ASSERT_TRUE(a);
  EXPECT_EQ(a->channelCount, 2);
  EXPECT_EQ(a->sampleRate, 44100);
}

TEST(QTSampleDescription, Mp4vDecoderConfigurationIsTheStreamHeader) {
  ts::TempDir dir;
  const std::string path = dir.File("mp4v.mp4");
  Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -t 0.2 -c:v mpeg4 -brand mp42 '" + path + "'");
  auto list = Descriptions(path, 1);
  ASSERT_EQ(list.size(), 1u);
  auto* m = dynamic_cast<QTReader::CMP4VSampleDescription*>(list[0].get());
  ASSERT_TRUE(m);
  EXPECT_EQ(m->objectType, 0x20);
  // Must come before the comparison: with empty info, substr(0, 0) would equal an empty string and
  // the test would pass without checking anything.
  ASSERT_FALSE(m->decoderSpecificInfo.empty());
  // dump_extra writes the codec's extra data ahead of the key frame, so the raw stream begins with
  // the bytes the movie keeps in its description.
  const std::string raw = Ffmpeg("-i '" + path + "' -c copy -bsf:v dump_extra -frames:v 1 -f m4v -");
  EXPECT_EQ(raw.substr(0, m->decoderSpecificInfo.size()),
            std::string(m->decoderSpecificInfo.begin(), m->decoderSpecificInfo.end()));
}

// Lays out a QuickTime video sample entry by hand: 8 bytes of common head, 16 of version, vendor
// and quality, 4 of size, 14 of resolution, data size and frame count, 32 of compressor name, then
// depth and colour table ID. That makes 78 bytes before the extensions, and a wrong count in one
// step would shift every field after it.
Bytes VideoEntry(const char* format, int16_t colorTable, const Bytes& extensions) {
  Bytes e(6, 0);
  Put16(e, 1);
  e.resize(e.size() + 16, 0);
  Put16(e, 64);
  Put16(e, 48);
  e.resize(e.size() + 14, 0);
  e.resize(e.size() + 32, 0);
  Put16(e, 24);
  // A colour table ID of -1 is stored as 0xFFFF, meaning that no table follows.
  Put16(e, static_cast<uint16_t>(colorTable));
  Append(e, extensions);
  return Atom(format, e);
}

// The entry count is fixed at 1 after the zero version and flags, so pass exactly one entry.
Bytes Stsd(const Bytes& entry) {
  Bytes p;
  Put32(p, 0);
  Put32(p, 1);
  Append(p, entry);
  return Atom("stsd", p);
}

TEST(QTSampleDescription, BrokenEntriesAreRefused) {
  using QTReader::ParseSampleDescriptionList;
  QTReader::SampleDescriptionList list;
  // avcC: five SPS announced by the low bits of 0xE5, the data ends early.
  Bytes avcc = Atom("avcC", Bytes{1, 0x64, 0, 0x1F, 0xFF, 0xE5, 0, 4, 'a', 'b', 'c', 'd'});
  // 0xE5 & 0x1F is 5, yet the first set (length 4, "abcd") uses up the data. The colour table ID
  // is -1 so that only the avcC can cause the refusal.
  Bytes stsd = Stsd(VideoEntry("avc1", -1, avcc));
  EXPECT_THROW(ParseSampleDescriptionList(stsd.data(), static_cast<uint32_t>(stsd.size()), list),
               QTUtils::unsuported_or_invalid);
  // A colour table follows (ID 0): refused.
  list.clear();
  // The avc1 entry further down parses without an avcC, so its absence is not what refuses this
  // one.
  stsd = Stsd(VideoEntry("avc1", 0, {}));
  EXPECT_THROW(ParseSampleDescriptionList(stsd.data(), static_cast<uint32_t>(stsd.size()), list),
               QTUtils::unsuported_or_invalid);
  // mp4v whose first extension is not esds.
  list.clear();
  // The same pasp is accepted inside avc1 below; here the format decides.
  stsd = Stsd(VideoEntry("mp4v", -1, Atom("pasp", Bytes{0, 0, 0, 1, 0, 0, 0, 1})));
  EXPECT_THROW(ParseSampleDescriptionList(stsd.data(), static_cast<uint32_t>(stsd.size()), list),
               QTUtils::unsuported_or_invalid);
  // A repeated extension replaces the first; a header-only format.
  list.clear();
  Bytes two = Atom("pasp", Bytes{0, 0, 0, 1, 0, 0, 0, 1});
  Append(two, Atom("pasp", Bytes{0, 0, 0, 4, 0, 0, 0, 3, 0, 0}));
  stsd = Stsd(VideoEntry("avc1", -1, two));
  ParseSampleDescriptionList(stsd.data(), static_cast<uint32_t>(stsd.size()), list);
  ASSERT_EQ(list.size(), 1u);
  auto* v = dynamic_cast<QTReader::CVideoSampleDescription*>(list[0].get());
  ASSERT_TRUE(v);
  // 8 header bytes plus 10 of payload. The first pasp would give 16, so the two extra bytes show
  // which one was kept.
  EXPECT_EQ(v->extensions.at(QTFourCC("pasp"))->size(), 18u);
  list.clear();
  // Colour table ID 0 got avc1 refused, but this format is accepted with it and yields no video
  // description.
  stsd = Stsd(VideoEntry("apch", 0, {}));
  ParseSampleDescriptionList(stsd.data(), static_cast<uint32_t>(stsd.size()), list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(dynamic_cast<QTReader::CVideoSampleDescription*>(list[0].get()), nullptr);
}

// Covers both resolutions and the fallback: 0 is a real index, while 22 comes back for a type,
// system or combination without a variant.
TEST(QTSampleDescription, AvcIntraFormatIndex) {
  EXPECT_EQ(GetAvcIntraFormatIndex(VideoDataType::kAvcIntra100, qvn::media::ResolutionCode::kHd1080, VrkTbx::VS_PAL), 10);
  EXPECT_EQ(GetAvcIntraFormatIndex(VideoDataType::kAvcIntra100, qvn::media::ResolutionCode::kHd1080, VrkTbx::VS_FIELD_PAL), 14);
  EXPECT_EQ(GetAvcIntraFormatIndex(VideoDataType::kAvcIntra100, qvn::media::ResolutionCode::kHd720, VrkTbx::VS_FIELD_NTSC_DROP), 9);
  EXPECT_EQ(GetAvcIntraFormatIndex(VideoDataType::kAvcIntra50_1080i, qvn::media::ResolutionCode::kHd720, VrkTbx::VS_FIELD_PAL), 0);
  EXPECT_EQ(GetAvcIntraFormatIndex(VideoDataType::kXavcIntra100, qvn::media::ResolutionCode::kHd1080, VrkTbx::VS_NTSC_DROP), 19);
  EXPECT_EQ(GetAvcIntraFormatIndex(VideoDataType::kXavcIntra50, qvn::media::ResolutionCode::kHd1080, VrkTbx::VS_FIELD_PAL), 22);
  EXPECT_EQ(GetAvcIntraFormatIndex(VideoDataType::kH264, qvn::media::ResolutionCode::kHd1080, VrkTbx::VS_PAL), 22);
  EXPECT_EQ(GetAvcIntraFormatIndex(VideoDataType::kAvcIntra100, qvn::media::ResolutionCode::kHd1080, VrkTbx::VS_24), 22);
}

}  // namespace
