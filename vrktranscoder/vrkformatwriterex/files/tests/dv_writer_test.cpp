// The raw DIF writer over ffmpeg's DV frames: ffmpeg's DV demuxer gives back
// the written sound as 16-bit samples (clamped, never the error code) and
// the start timecode of the subcode; the sample positions of the shuffle.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"
#include "vrktranscoder/vrkformatwriterex/files/DVWriter.h"
#include "vrktranscoder/vrkformatwriterex/target/FrameFormatWriter.h"

namespace {

// The tests climb from the single sample to the whole file: first the float conversion, then
// ShuffleAudio on a bare frame buffer, then a writer from the constructor table whose file ffmpeg
// decodes. The last test takes its expected samples from DVSampleFromFloat, so it relies on the
// table of the first. ShuffleAudio works for the video system and bit rate last given to
// SetStreamType, which has to come first.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST(DVSample, FloatsBecomeClampedSixteenBitSamples) {
  struct Case {
    float in;
    int16_t out;
  };
  // The scale is 32768 and the fraction is dropped towards zero: 0.5 gives 16384, -0.00002 gives
  // -0.66 and so 0. The lower bound is -32767 and not -32768, because 0x8000 marks a faulty sample
  // in DV.
  for (const Case c : {Case{0.0f, 0}, Case{0.5f, 16384}, Case{-0.5f, -16384}, Case{1.0f, 32767}, Case{2.0f, 32767},
                       Case{-1.0f, -32767}, Case{-3.0f, -32767}, Case{0.99999f, 32767}, Case{-0.00002f, 0}})
    EXPECT_EQ(DVSampleFromFloat(c.in), c.out) << c.in;
}

// A 625/50 frame of 25 Mbit/s: the documented shuffle positions.
TEST(DVShuffle, SamplesLandInTheirSequencesAndBlocks) {
  CRawDVWriter w(std::make_shared<VrkFormatDataWriterFactoryImpl>(false));
  w.SetStreamType(3, 25000000);
  // 12 sequences of 12000 bytes each.
  std::vector<uint8_t> frame(144000, 0);
  // Channels lie one after the other, not interleaved: channel 1 starts at index 1920.
  std::vector<int16_t> samples(2 * 1920);
  for (int i = 0; i < 1920; ++i) {
    // The low byte tells the sample's number for the first 256 samples, so a misplaced one shows
    // at once.
    samples[static_cast<size_t>(i)] = static_cast<int16_t>(0x0100 + i);
    samples[static_cast<size_t>(1920 + i)] = static_cast<int16_t>(-1 - i);
  }
  w.ShuffleAudio(frame.data(), static_cast<uint32_t>(frame.size()), samples.data(), 1920, 2);
  // A sequence starts with six 80-byte blocks (480 bytes) ahead of its first sound block. Sound
  // blocks then come every 16 blocks (1280 bytes), and their samples follow 3 ID bytes and a
  // 5-byte pack. Sequence 2, block 3 is 24000 + 480 + 3840 + 8 = 28328.
  const auto at = [&](int sequence, int block, int byte) { return frame.data() + sequence * 12000 + 480 + 1280 * block + 8 + byte; };
  EXPECT_EQ(at(0, 0, 0)[0], 0x01);
  EXPECT_EQ(at(0, 0, 0)[1], 0x00);
  EXPECT_EQ(at(2, 3, 0)[1], 0x01);  // sample 1
  EXPECT_EQ(at(4, 6, 0)[1], 0x02);  // sample 2
  // Channel 1 in sequences 6 to 11: its sample 0 is -1.
  EXPECT_EQ(at(6, 0, 0)[0], 0xFF);
  EXPECT_EQ(at(6, 0, 0)[1], 0xFF);
  // The AAUX source pack in block 3 of sequence 0, the control pack after it.
  EXPECT_EQ(frame[480 + 1280 * 3 + 3], 0x50);
  EXPECT_EQ(frame[480 + 1280 * 4 + 3], 0x51);
  // Odd sequences carry the source pack in block 0 instead of block 3.
  EXPECT_EQ(frame[12000 + 480 + 3], 0x50);

  // One channel only: the second channel's places are silent.
  std::fill(frame.begin(), frame.end(), 0xAA);
  // The frame was filled with 0xAA, so zeros here prove that silence is written and not just left
  // over.
  w.ShuffleAudio(frame.data(), static_cast<uint32_t>(frame.size()), samples.data(), 1920, 1);
  EXPECT_EQ(at(6, 0, 0)[0], 0x00);
  EXPECT_EQ(at(6, 0, 0)[1], 0x00);
  // Eight channels are cut to what the frame can carry: two at 25 Mbit/s, four at 50.
  EXPECT_EQ(w.MapAudioChannelCount(8), 2);
  w.SetStreamType(3, 50000000);
  EXPECT_EQ(w.MapAudioChannelCount(8), 4);
}

TEST(DVShuffle, NtscAudioFrameSizeStaysOnceSet) {
  CRawDVWriter w(std::make_shared<VrkFormatDataWriterFactoryImpl>(false));
  w.SetStreamType(4, 25000000);
  std::vector<uint8_t> frame(120000, 0);
  std::vector<int16_t> samples(2 * 1602, 0);
  w.ShuffleAudio(frame.data(), 120000, samples.data(), 1602, 2);
  // The low six bits hold the samples above 1580: 1602 - 1580 = 22 = 0x16, with 0x40 set beside
  // them. After that, 1601 samples still give 0x56 and not 0x55, while 1600 gives 0x54.
  EXPECT_EQ(w.SourcePack()[1], 0x56);
  w.ShuffleAudio(frame.data(), 120000, samples.data(), 1601, 2);
  EXPECT_EQ(w.SourcePack()[1], 0x56);
  w.ShuffleAudio(frame.data(), 120000, samples.data(), 1600, 2);
  EXPECT_EQ(w.SourcePack()[1], 0x54);
}

TEST(RawDVWriter, FfmpegReadsBackSoundAndTimecode) {
  qvn::testsupport::TempDir dir;
  const std::string source = dir.FileString("source.dv");
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -t 0.2 -c:v dvvideo -pix_fmt yuv422p -f dv '" + source + "'");
  const std::vector<uint8_t> all = Bytes(qvn::testsupport::ReadFile(source));
  ASSERT_EQ(all.size(), 5u * 288000);

  auto table = DefaultWriterConstructors();
  WriterBuildContext context;
  context.codec = qvn::media::OvxVideoCodec::kDvcPro50;
  context.dataWriters = std::make_shared<VrkFormatDataWriterFactoryImpl>(false);
  std::unique_ptr<CVrkFormatWriter> writer = table.Build("CRawDVWriter", context);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(writer->GetFileFormat(), 13);
  const std::string out = dir.FileString("out.dv");
  ASSERT_EQ(writer->Open(out), 0);
  WriterInit init;
  init.videoSystem = 3;
  init.bitRate = 50000000;
  init.startTimecode = CTimeCode(10, 0, 0, 12, false, VrkTbx::VS_PAL);
  ASSERT_EQ(writer->Initialize(init), 0);

  // Four channels: a ramp, the clamp edges, a constant and a channel the
  // frame does not carry (silence).
  std::vector<std::vector<float>> sound(4, std::vector<float>(1920));
  std::vector<std::vector<int16_t>> expected(4);
  for (int f = 0; f < 5; ++f) {
    for (int i = 0; i < 1920; ++i) {
      // Steps of 1/1024 are 32 units of 16 bits, so each value converts without rounding: -1000 /
      // 1024 gives -32000.
      sound[0][static_cast<size_t>(i)] = static_cast<float>((f * 1920 + i) % 2000 - 1000) / 1024.0f;
      sound[1][static_cast<size_t>(i)] = i % 3 == 0 ? 1.0f : i % 3 == 1 ? -1.0f : 1.5f;
      sound[2][static_cast<size_t>(i)] = 0.25f;
    }
    // A null pointer stands for a channel without sound; zeros are expected for it.
    float* channels[4] = {sound[0].data(), sound[1].data(), sound[2].data(), nullptr};
    for (int c = 0; c < 4; ++c)
      for (int i = 0; i < 1920; ++i)
        expected[static_cast<size_t>(c)].push_back(c == 3 ? 0 : DVSampleFromFloat(sound[static_cast<size_t>(c)][static_cast<size_t>(i)]));
    std::vector<uint8_t> frame(all.begin() + f * 288000, all.begin() + (f + 1) * 288000);
    ASSERT_EQ(writer->WriteVideoFrame(frame.data(), 288000, channels, 1920, 4), 0) << f;
  }
  writer->CloseWriter();
  EXPECT_EQ(expected[1][0], 32767);
  EXPECT_EQ(expected[1][1], -32767);

  const auto tc = qvn::testsupport::RunShell("ffprobe -v error -show_entries format_tags=timecode -of csv=p=0 '" + out + "'");
  ASSERT_TRUE(tc.Ok()) << tc.err;
  EXPECT_NE(tc.out.find("10:00:00:12"), std::string::npos) << tc.out;
  // ffmpeg shows the four channels as two stereo streams; stream s holds channels 2 * s and 2 * s
  // + 1.
  for (int stream = 0; stream < 2; ++stream) {
    const std::string pcm = dir.FileString("pcm" + std::to_string(stream));
    qvn::testsupport::Ffmpeg("-i '" + out + "' -map 0:a:" + std::to_string(stream) + " -f s16le '" + pcm + "'");
    const std::string got = qvn::testsupport::ReadFile(pcm);
    ASSERT_EQ(got.size(), 5u * 1920 * 4) << "stream " << stream;
    for (size_t i = 0; i < 5 * 1920; ++i) {
      for (int c = 0; c < 2; ++c) {
        // Interleaved 16-bit samples: sample 3 of the right channel starts at byte (6 + 1) * 2 =
        // 14.
        const size_t at = (2 * i + static_cast<size_t>(c)) * 2;
        const int16_t v = static_cast<int16_t>(static_cast<uint8_t>(got[at]) | (static_cast<uint8_t>(got[at + 1]) << 8));
        ASSERT_EQ(v, expected[static_cast<size_t>(2 * stream + c)][i]) << "channel " << 2 * stream + c << " sample " << i;
      }
    }
  }
}

}  // namespace
