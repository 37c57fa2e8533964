/*
 * Writes M-JPEG clips into block files, reads them back and compares the result with the fields
 * that went in. Each test builds its pictures and audio in memory, feeds them frame by frame to a
 * block writer, closes it, and only then opens the file through the format handler. The handler
 * hands the material back field by field, video first and then the audio of the same field, so
 * both tests walk the source vectors by field number. One test covers a single stream, the other
 * four streams whose pictures belong to the same field.
 */
#include <gtest/gtest.h>

#include "formathandlers/handlers/vrk/FormatVrkHandler.h"
#include "mxfmeta/native/VrkMXFReader.h"
#include "vrktranscoder/vrkformatwriterex/block/tests/BlockDump.h"
#include "vrktranscoder/vrkformatwriterex/block/tests/BlockFileFixture.h"
#include "vrktranscoder/vrkformatwriterex/block/tests/MjpegFieldFixture.h"

#include <cstring>

using qvn::media::MediaFile;

using namespace blockfile;

namespace {

TEST(MjpegBlockRoundTrip, ServerFieldsWithPrivateDataComeBackByteIdentical) {
  for (bool bavd : {false, true}) {
    SCOPED_TRACE(bavd ? "BAVD blocks" : "table blocks");
    Sandbox box;
    const std::string path = box.File("mjpeg.mxf");
    const int frames = 70;
    // Both vectors are indexed by field, not by frame: 70 frames give 140 entries each. The index
    // is also passed to the generators, so a field that comes back in the wrong place can be told
    // from its neighbours.
    std::vector<Bytes> fields, audio;
    for (int i = 0; i < 2 * frames; ++i) {
      fields.push_back(JpegField(static_cast<std::uint32_t>(i), 720, 288));
      audio.push_back(AudioField(4, 2944, 960, static_cast<std::uint32_t>(i)));
    }
    {
      // The writer lives in its own scope, so it is closed and destroyed before the handler opens
      // the same path.
      BaseMjpegVrkWriter<CVrkMxfFormatWriter> w(nullptr, nullptr, bavd);
      ASSERT_EQ(w.Open(path), 0);
      WriterInit init = ImxInit(4);
      init.height = 576;
      init.bitRate = 24000000;
      ASSERT_EQ(w.Initialize(init), 0);
      // Frame i takes entries 2i and 2i+1 and starts at field number 2i. The last frame, 69, uses
      // fields 138 and 139.
      for (int i = 0; i < frames; ++i)
        ASSERT_EQ(w.WriteFrame(TwoFields(fields[2 * i], fields[2 * i + 1], audio[2 * i], audio[2 * i + 1], 2 * i)), 0)
            << i;
      w.CloseWriter();
    }
    CFormatVrkHandler h(MediaFile::kVrkImx, 2);
    h.SetWriterProbe([](const std::string&) { return false; });
    ASSERT_EQ(h.OpenSrc(path.c_str()), 0);
    VrkMXFInfoEx info;
    int fieldsPerFrame = 0;
    ASSERT_EQ(h.InitVrkData(&info, &fieldsPerFrame, nullptr, true, nullptr), 0);
    EXPECT_EQ(qvn::media::Code(info.m_nVideoCodec), 1);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      SCOPED_TRACE(i);
      int count = 0;
      BlockVideoInfo* vi = nullptr;
      std::uint8_t* data = nullptr;
      // One call yields one field, so the loop runs over fields although the file was written in
      // frames.
      ASSERT_EQ(h.GetNextVideoData(&count, &vi, &data, nullptr, true), 0);
      // The size is asserted before the comparison, because memcmp takes its length from the
      // source field and would otherwise run past a shorter picture.
      ASSERT_EQ(static_cast<std::size_t>(vi[0].nSize), fields[i].size());
      ASSERT_EQ(0, std::memcmp(data, fields[i].data(), fields[i].size()));
      EXPECT_EQ(vi[0].nWidth, 720);
      BlockAudioInfo* ai = nullptr;
      // This call sets data anew, so the picture has to be compared before the audio is fetched.
      ASSERT_EQ(h.GetNextAudioData(&count, &ai, &data), 0);
      ASSERT_EQ(count, 1);
      ASSERT_EQ(0, std::memcmp(data, audio[i].data(), audio[i].size()));
    }
  }
}

// A server HD M-JPEG field: the servers' own header keeps the lines at
// bytes 525-526 and a quarter of the width at 527-528.
Bytes HdJpegField(std::uint32_t n, std::uint16_t width, std::uint16_t lines) {
  // Sizes repeat with period seven: n = 0 gives 60000 bytes, n = 6 gives 60384 and n = 7 gives
  // 60000 again. Neighbouring pictures thus differ in length as well as in pattern seed, and a
  // swap between channels shows in the size alone.
  Bytes b = Pattern(60000 + 64 * (n % 7), n + 7);
  b[0] = 0xFF, b[1] = 0xD8, b[2] = 0xFF, b[3] = 0xDB;
  // Both values are stored high byte first. 540 lines is 0x021C, giving 0x02 and 0x1C; a width of
  // 1920 becomes 480, or 0x01E0, giving 0x01 and 0xE0. The division drops any remainder, so only
  // widths divisible by four are kept exactly.
  b[525] = static_cast<std::uint8_t>(lines >> 8), b[526] = static_cast<std::uint8_t>(lines);
  b[527] = static_cast<std::uint8_t>((width / 4) >> 8), b[528] = static_cast<std::uint8_t>(width / 4);
  return b;
}

// Four streams of a frame: per field the pictures of channels 0 to 3 and the
// field's audio.
std::shared_ptr<zok::ISampleContainer> FourStreams(const std::vector<Bytes>& fields, const std::vector<Bytes>& audio,
                                                   std::size_t frame) {
  // The two tracks are static, so they are made on the first call and shared by the samples of all
  // later frames and of both test cases.
  static const auto video = Track(zok::kContentVideo, 4);
  static const auto sound = Track(zok::kContentAudio, 8);
  auto c = zok::CreateSampleContainer();
  for (int k = 0; k < 2; ++k) {
    // The four pictures and the audio of one pass carry this same field number in their time
    // limits, which marks them as belonging together.
    const std::int64_t field = 2 * static_cast<std::int64_t>(frame) + k;
    for (int ch = 0; ch < 4; ++ch) {
      // The vector is ordered by frame, then field, then channel. Frame 3, second field, channel 2
      // is entry 24 + 4 + 2 = 30. The caller must supply eight pictures and two audio fields for
      // each frame, as nothing here checks the index.
      const Bytes& f = fields[8 * frame + 4 * static_cast<std::size_t>(k) + static_cast<std::size_t>(ch)];
      auto vp = std::make_shared<zok::MJPEGVideoParameters>();
      vp->SetCodecVariant(static_cast<zok::CodecVariant>(1));
      vp->SetScanMode(zok::scan_mode_Interlaced);
      vp->SetPictureStructure(k == 0 ? zok::picture_structure_FirstField : zok::picture_structure_SecondField);
      c->AddSample(zok::CreateVideoSample(vp, zok::CreateChannelInfo(video, {ch}),
                                          zok::CreateBuffer(f.data(), static_cast<std::uint32_t>(f.size())),
                                          zok::TimeLimits(field, 1, 50, 1)));
    }
    const Bytes& a = audio[2 * frame + static_cast<std::size_t>(k)];
    c->AddSample(zok::CreateAudioSample(std::make_shared<zok::OvxAudioParameters>(), zok::CreateChannelInfo(sound, {}),
                                        zok::CreateBuffer(a.data(), static_cast<std::uint32_t>(a.size())),
                                        zok::TimeLimits(field, 1, 50, 1)));
  }
  return c;
}

TEST(MjpegBlockRoundTrip, FourHdStreamsComeBackTogetherWithTheirAudio) {
  struct Case {
    const char* what;
    int quadLink;
    int blockFormat;  // as the native reader names it
  };
  // Both cases use the same kind of material and differ in the quad-link mode given to the writer,
  // which decides the block format expected from the native reader: 3 without it, 5 with it.
  for (const Case& c : {Case{"8 MB BAVD blocks", 0, 3}, Case{"quad-link blocks", 1, 5}}) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    const std::string path = box.File("mjpeg4.mxf");
    const std::size_t frames = 30;
    std::vector<Bytes> fields, audio;
    // Thirty frames of two fields and four channels make 240 pictures, against 60 audio fields,
    // since the eight audio channels of a field share one buffer.
    for (std::size_t i = 0; i < 8 * frames; ++i) fields.push_back(HdJpegField(static_cast<std::uint32_t>(i), 1920, 540));
    for (std::size_t i = 0; i < 2 * frames; ++i) audio.push_back(AudioField(8, 2944, 960, static_cast<std::uint32_t>(i)));
    {
      BaseMjpegVrkWriter<CVrkMxfFormatWriter> w(nullptr, nullptr, true);
      // The mode is set on the writer's info before Open and Initialize, so it is in place when
      // the file is started.
      w.Info().m_nQuadLinkMode = c.quadLink;
      ASSERT_EQ(w.Open(path), 0);
      WriterInit init = ImxInit(8);
      init.width = 1920;
      init.height = 1080;
      init.bitRate = 100000000;
      init.videoChannels = 4;
      init.codecFlags = 4;  // the servers' HD M-JPEG
      ASSERT_EQ(w.Initialize(init), 0);
      for (std::size_t i = 0; i < frames; ++i) ASSERT_EQ(w.WriteFrame(FourStreams(fields, audio, i)), 0) << i;
      w.CloseWriter();
    }
    VrkMXFReader native;
    ASSERT_EQ(native.Open(path.c_str()), 0u);
    EXPECT_EQ(native.GetFileBlockFormat(), c.blockFormat);
    native.Close();
    // blockdump lists the four pictures of every field and the field's audio.
    const BlockDump dump = RunBlockDump(path);
    EXPECT_EQ(dump.status, 0) << dump.text;
    // The counts are asserted first because the loops below index the dump by the source's size.
    // The dump is checked for lengths only; the bytes are compared through the handler further
    // down.
    ASSERT_EQ(dump.pictures.size(), fields.size()) << dump.text;
    ASSERT_EQ(dump.audio.size(), audio.size()) << dump.text;
    for (std::size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(dump.pictures[i], fields[i].size()) << i;
    for (std::size_t i = 0; i < audio.size(); ++i) EXPECT_EQ(dump.audio[i], audio[i].size()) << i;
    CFormatVrkHandler h(MediaFile::kVrkImx, 1);
    h.SetWriterProbe([](const std::string&) { return false; });
    ASSERT_EQ(h.OpenSrc(path.c_str()), 0);
    VrkMXFInfoEx info;
    ASSERT_EQ(h.InitVrkData(&info, nullptr, nullptr, true, nullptr), 0);
    EXPECT_EQ(qvn::media::Code(info.m_nVideoCodec), 2);
    for (std::size_t f = 0; f < 2 * frames; ++f) {
      SCOPED_TRACE(f);
      int count = 0;
      BlockVideoInfo* vi = nullptr;
      std::uint8_t* data = nullptr;
      ASSERT_EQ(h.GetNextVideoData(&count, &vi, &data, nullptr, true), 0);
      ASSERT_EQ(count, 4) << "the four pictures of the field together";
      // The four pictures lie one after another in a single buffer, and this is the running offset
      // of the current one. In field 0 the sizes are 60000, 60064, 60128 and 60192, so channel 2
      // starts at 120064.
      std::size_t at = 0;
      for (int ch = 0; ch < 4; ++ch) {
        // With f = 2 * frame + k this is the same entry that FourStreams took for that field and
        // channel.
        const Bytes& want = fields[4 * f + static_cast<std::size_t>(ch)];
        ASSERT_EQ(static_cast<std::size_t>(vi[ch].nSize), want.size()) << ch;
        ASSERT_EQ(0, std::memcmp(data + at, want.data(), want.size())) << ch;
        at += want.size();
      }
      BlockAudioInfo* ai = nullptr;
      ASSERT_EQ(h.GetNextAudioData(&count, &ai, &data), 0);
      ASSERT_EQ(count, 1);
      ASSERT_EQ(0, std::memcmp(data, audio[f].data(), audio[f].size()));
    }
  }
}

}  // namespace
