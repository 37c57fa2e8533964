// The OpenDML AVI writers read back by ffprobe and by our AVI handler:
// a 12-frame DVCPRO 50 clip with two mono streams and its indexes, "AVIX"
// segments past a lowered limit, and a new segment at the 2,045th frame.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formathandlers/handlers/avi_p2/FormatAVIHandler.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "vrktranscoder/vrkformatwriterex/files/AVIFileWriter.h"
#include "vrktranscoder/vrkformatwriterex/target/FrameFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/files/tests/riff_bytes.h"

using qvn::media::MediaFile;
using qvn::media::VideoDataType;

namespace {

using riff_test::Le32;

// The tests write a file, close it, and then check it in three ways: by chunk tags and index
// counts in the raw bytes, by ffprobe and ffmpeg, and by our own handler. Writers are driven in
// the order Open, Initialize, WriteVideoFrame, CloseWriter, and the bytes are read only after the
// close. SmallFrame makes a frame from its number alone, so ReadBack can build the expected frame
// again instead of keeping the written ones. CountPackets returns -1 when ffprobe prints nothing,
// which no expected count equals.
int CountPackets(const std::string& path, const std::string& stream) {
  const auto r = qvn::testsupport::RunShell("ffprobe -v error -select_streams " + stream +
                                            " -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" + path + "'");
  EXPECT_TRUE(r.Ok()) << r.err;
  return r.out.empty() ? -1 : std::stoi(r.out);
}

// Frames the AVI handler hands out, each compared with FRAME(i).
template <typename Frame>
size_t ReadBack(const std::string& path, qvn::media::VideoDataType videoType, Frame frame) {
  CFormatAVIHandler handler(videoType, MediaFile::kAviDv);
  EXPECT_EQ(handler.OpenSrc(path.c_str()), 0);
  VrkMXFInfoEx info;
  int fields = 0;
  EXPECT_EQ(handler.InitVrkDataEx(&info, &fields, 0, 0, nullptr), 0);
  size_t n = 0;
  while (true) {
    int count = 0;
    BlockVideoInfo* vi = nullptr;
    uint8_t* d = nullptr;
    if (handler.GetNextVideoData(&count, &vi, &d, nullptr, true) != 0) break;
    const std::vector<uint8_t> want = frame(n);
    // Frames with another nFormat are counted but not compared.
    if (vi->nFormat == 4) {
      EXPECT_EQ(static_cast<size_t>(vi->nSize), want.size());
      // EXPECT_EQ does not stop the test, so this check keeps memcmp from reading past the shorter
      // buffer.
      if (static_cast<size_t>(vi->nSize) == want.size()) {
        EXPECT_EQ(std::memcmp(d, want.data(), want.size()), 0) << "frame " << n;
      }
    }
    ++n;
  }
  return n;
}

TEST(AviWriter, DvcproClipWithTwoMonoStreams) {
  qvn::testsupport::TempDir dir;
  const std::string source = dir.FileString("source.dv");
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -t 0.48 -c:v dvvideo -pix_fmt yuv422p -f dv '" + source + "'");
  const std::string all = qvn::testsupport::ReadFile(source);
  // 0.48 s at 25 frames a second is 12 frames, each 288000 bytes long; the write loop below steps
  // through them by that size.
  ASSERT_EQ(all.size(), 12u * 288000);

  auto table = DefaultWriterConstructors();
  WriterBuildContext context;
  context.codec = qvn::media::OvxVideoCodec::kDvcPro50;
  std::unique_ptr<CVrkFormatWriter> writer = table.Build("CAVIDVWriter", context);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(writer->GetFileFormat(), 10);
  const std::string path = dir.FileString("clip.avi");
  ASSERT_EQ(writer->Open(path), 0);
  WriterInit init;
  init.videoSystem = 3;
  init.bitRate = 50000000;
  init.width = 720;
  init.height = 576;
  init.audioChannels = 2;
  // Without stereo each channel gets a stream of its own, hence the two sound indexes ix01 and
  // ix02 further down.
  init.stereo = false;
  ASSERT_EQ(writer->Initialize(init), 0);
  std::vector<float> a(1920), b(1920);
  std::vector<int32_t> expectA, expectB;
  for (int f = 0; f < 12; ++f) {
    for (int i = 0; i < 1920; ++i) {
      // A ramp from -1.0 up to 0.9995 that runs on across frame borders, so a lost or repeated
      // frame of sound would shift it.
      a[static_cast<size_t>(i)] = static_cast<float>((f * 1920 + i) % 4000 - 2000) / 2000.0f;
      // Full scale both ways: -1.0 fits 16 bits as -32768, but 1.0 would be 32768 and must be
      // clamped to 32767.
      b[static_cast<size_t>(i)] = i % 2 ? 1.0f : -1.0f;
      const float sa = a[static_cast<size_t>(i)] * 32768.0f;
      // The file holds 16-bit samples and our handler returns 24-bit ones, so the expected values
      // are the 16-bit ones times 256: 32767 becomes 8388352. The cast drops the fraction, as in
      // 32751.6 to 32751.
      expectA.push_back((sa >= 32767.0f ? 32767 : static_cast<int32_t>(sa)) * 256);
      expectB.push_back((i % 2 ? 32767 : -32768) * 256);
    }
    float* channels[2] = {a.data(), b.data()};
    ASSERT_EQ(writer->WriteVideoFrame(reinterpret_cast<const uint8_t*>(all.data()) + f * 288000, 288000, channels, 1920, 2), 0);
  }
  writer->CloseWriter();

  const std::string bytes = qvn::testsupport::ReadFile(path);
  EXPECT_EQ(bytes.substr(8, 4), "AVI ");
  const size_t movi = bytes.find("movi");
  ASSERT_NE(movi, std::string::npos);
  // The first chunk after the "movi" tag starts on a 512-byte boundary.
  EXPECT_EQ((movi + 4) % 512, 0u);
  const size_t ix00 = bytes.find("ix00");
  ASSERT_NE(ix00, std::string::npos);
  // In an OpenDML index chunk the number of used entries follows the tag (4 bytes), the size (4),
  // the entry width (2) and two type bytes, so it lies at offset 12. Here there is one entry per
  // frame.
  EXPECT_EQ(Le32(bytes, ix00 + 12), 12u);
  const size_t ix01 = bytes.find("ix01");
  ASSERT_NE(ix01, std::string::npos);
  // Sound is not stored frame by frame: the 12 frames of each stream end up in 3 indexed chunks.
  EXPECT_EQ(Le32(bytes, ix01 + 12), 3u);
  EXPECT_EQ(Le32(bytes, bytes.find("ix02") + 12), 3u);
  EXPECT_EQ(bytes.find("AVIX"), std::string::npos);

  EXPECT_EQ(CountPackets(path, "v:0"), 12);
  // ffmpeg's decode of the second stream: the clamped samples.
  const std::string pcm = dir.FileString("b.pcm");
  // Stream numbers count from 0, so 0:a:1 is the one made from channel b.
  qvn::testsupport::Ffmpeg("-i '" + path + "' -map 0:a:1 -f s16le '" + pcm + "'");
  const std::string decoded = qvn::testsupport::ReadFile(pcm);
  ASSERT_EQ(decoded.size(), 12u * 1920 * 2);
  for (size_t i = 0; i < 12 * 1920; ++i)
    ASSERT_EQ(static_cast<int16_t>(uint8_t(decoded[2 * i]) | (uint8_t(decoded[2 * i + 1]) << 8)), expectB[i] / 256) << i;
  const auto codec = qvn::testsupport::RunShell("ffprobe -v error -show_entries stream=codec_name,codec_tag_string -of csv=p=0 '" + path + "'");
  EXPECT_NE(codec.out.find("dvvideo,dv50"), std::string::npos) << codec.out;

  // Through our AVI handler: the frames and the sound of both streams.
  CFormatAVIHandler handler(VideoDataType::kDvcPro50, MediaFile::kAviDv);
  ASSERT_EQ(handler.OpenSrc(path.c_str()), 0);
  VrkMXFInfoEx info;
  int fields = 0;
  ASSERT_EQ(handler.InitVrkDataEx(&info, &fields, 0, 0, nullptr), 0);
  EXPECT_EQ(qvn::media::Code(info.m_nVideoCodec), 9);
  // In and out points count fields: 12 frames are 24.
  EXPECT_EQ(info.m_nOut - info.m_nIn, 24);
  std::vector<int32_t> gotA, gotB;
  int frames = 0;
  while (true) {
    int count = 0;
    BlockVideoInfo* vi = nullptr;
    uint8_t* d = nullptr;
    if (handler.GetNextVideoData(&count, &vi, &d, nullptr, true) != 0) break;
    BlockAudioInfo* ai = nullptr;
    uint8_t* au = nullptr;
    // The sound call overwrites count, so the loop below runs over what the sound call returned,
    // not the video call.
    ASSERT_EQ(handler.GetNextAudioData(&count, &ai, &au), 0);
    for (int f = 0; f < count; ++f)
      for (int c = 0; c < 2; ++c) {
        // Each of the count parts has room for four channel blocks, of which the first two are
        // read here.
        const uint8_t* blk = au + static_cast<size_t>(f) * ai->nSize + static_cast<size_t>(c) * (ai->nSize / 4);
        // Bytes 1 and 2 give the number of samples, high byte first (0x03, 0xC0 is 960); the
        // 24-bit samples start at byte 3.
        const int n = (blk[1] << 8) | blk[2];
        for (int i = 0; i < n; ++i) {
          int32_t v = (blk[3 + 3 * i] << 16) | (blk[4 + 3 * i] << 8) | blk[5 + 3 * i];
          if (v & 0x800000) v -= 0x1000000;
          (c == 0 ? gotA : gotB).push_back(v);
        }
      }
    ++frames;
  }
  EXPECT_EQ(frames, 12);
  // Comparing whole sequences also catches samples that are missing, doubled or out of order
  // between frames.
  EXPECT_EQ(gotA, expectA);
  EXPECT_EQ(gotB, expectB);
}

// Byte k of frame i is (7 * i + k) modulo 256: frame 40 starts with 280 - 256 = 24. Neighbouring
// frames differ, and the same content returns only after 256 frames. Bytes rise by one, so a frame
// can never contain "AVIX" or "ix00" and upset the tag searches.
std::vector<uint8_t> SmallFrame(size_t i) {
  std::vector<uint8_t> f(1000);
  for (size_t k = 0; k < f.size(); ++k) f[k] = static_cast<uint8_t>(i * 7 + k);
  return f;
}

TEST(AviWriter, SegmentsPastTheLoweredLimit) {
  qvn::testsupport::TempDir dir;
  const std::string path = dir.FileString("segments.avi");
  CIMXAviWriter writer;
  // Set before Open. The pictures alone take 200 * 1000 = 200000 bytes, more than three times
  // 65536, so at least four segments are needed: the first and three "AVIX" ones.
  writer.SetSegmentLimitsForTests(65536, 65536);
  ASSERT_EQ(writer.Open(path), 0);
  WriterInit init;
  init.videoSystem = 3;
  init.bitRate = 200000;  // 1,000-byte frames
  init.width = 720;
  init.height = 608;
  init.audioChannels = 1;
  init.stereo = false;
  ASSERT_EQ(writer.Initialize(init), 0);
  std::vector<float> sound(1920, 0.25f);
  float* channels[1] = {sound.data()};
  for (size_t i = 0; i < 200; ++i) {
    const auto f = SmallFrame(i);
    ASSERT_EQ(writer.WriteVideoFrame(f.data(), 1000, channels, 1920, 1), 0);
  }
  writer.CloseWriter();
  const std::string bytes = qvn::testsupport::ReadFile(path);
  size_t avix = 0;
  // Searching on from at + 4 steps over the tag just found; without it the loop would find the
  // same one for ever.
  for (size_t at = bytes.find("AVIX"); at != std::string::npos; at = bytes.find("AVIX", at + 4)) ++avix;
  EXPECT_GE(avix, 3u);
  EXPECT_EQ(CountPackets(path, "v:0"), 200);
  EXPECT_EQ(ReadBack(path, qvn::media::VideoDataType::kUnknown, SmallFrame), 200u);
}

TEST(AviWriter, TheFrameAfterTheIndexRoomOpensASegment) {
  qvn::testsupport::TempDir dir;
  const std::string path = dir.FileString("frames.avi");
  CIMXAviWriter writer;
  ASSERT_EQ(writer.Open(path), 0);
  WriterInit init;
  init.videoSystem = 3;
  init.bitRate = 200000;
  init.width = 720;
  init.height = 608;
  ASSERT_EQ(writer.Initialize(init), 0);
  for (size_t i = 0; i < 2045; ++i) {
    const auto f = SmallFrame(i);
    // No sound is handed over, so only the number of frames decides when the segment ends: about 2
    // MB is written and the size limits are left as they are.
    ASSERT_EQ(writer.WriteVideoFrame(f.data(), 1000, nullptr, 0, 0), 0);
  }
  // The first segment is closed while frames are still being written; CloseWriter then closes the
  // second, which makes two.
  EXPECT_EQ(writer.SegmentsClosed(), 1u);
  writer.CloseWriter();
  EXPECT_EQ(writer.SegmentsClosed(), 2u);
  const std::string bytes = qvn::testsupport::ReadFile(path);
  const size_t avix = bytes.find("AVIX");
  ASSERT_NE(avix, std::string::npos);
  // The last frame's index lies in the second segment, with one entry.
  const size_t last = bytes.rfind("ix00");
  ASSERT_NE(last, std::string::npos);
  EXPECT_GT(last, avix);
  // One entry here means that the first segment took 2044 frames and the 2045th went to the next.
  EXPECT_EQ(Le32(bytes, last + 12), 1u);
  EXPECT_EQ(CountPackets(path, "v:0"), 2045);
  EXPECT_EQ(ReadBack(path, qvn::media::VideoDataType::kUnknown, SmallFrame), 2045u);
}

}  // namespace
