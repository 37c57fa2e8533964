/*
 * Feeds coded units through the multiplexer's pipes and checks what arrives at a format writer
 * that merely records. In the full runs, kit encoders push into a Tee, which keeps a copy of each
 * unit and passes the bytes on to a Pipe. An end-of-unit announcement makes the muxer's consumer
 * on the read side take the unit into a queue, and the muxer's threads build containers from the
 * queues and hand them to RecordingWriter. The smaller tests announce hand-made units instead. The
 * order matters: a writer is added before the video is wired, StartWriting follows the wiring, and
 * StopThreads comes before the final checks.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "platform/codec/FourCC.h"
#include "platform/codec/kit/KitEncoders.h"
#include "vrktranscoder/encoder/muxer/VrkMuxer.h"
#include "vrktranscoder/vrkformatwriterex/base/tests/RecordingHandler.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/track.h"
#include "zok/core/media/video_sample.h"
#include "zok/core/params/audio_parameters.h"
#include "zok/core/params/video_parameters.h"

namespace kit = qvn::platform::codec::kit;
using VrkEncoder::CMainConceptVrkMuxer;

namespace {

// What the recording writer kept of one sample.
struct Kept {
  // The bytes are a copy, so they can be compared after the sample and its container are gone.
  std::vector<uint8_t> bytes;
  zok::TimeLimits limits;
  std::vector<int32_t> channels;
  int family = 0;
  int type = 0;
  // Stays -1 unless the sample has MPEG-2 parameters, which tells "not given" from a temporal
  // reference of 0.
  int reference = -1;
};

// Shared by the test and the writer, which the muxer owns and destroys, so it is held by
// shared_ptr. The mutex guards the lists and the counter, because frames arrive on the muxer's
// threads.
struct Record {
  std::mutex m;
  std::vector<Kept> video, audio;
  // Counts containers and not samples, and includes a container that was refused.
  int frames = 0;
};

// Keeps what it is given and can be told to refuse. Apart from WriteFrame, the overrides do
// nothing, and those with a result return 0 for success.
class RecordingWriter : public CVrkFormatWriter {
 public:
  RecordingWriter(std::shared_ptr<Record> record, bool refuse) : CVrkFormatWriter(0), m_record(record), m_refuse(refuse) {}
  int WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) override {
    // The lock is held for the whole container, so the test never sees its video without its
    // audio.
    std::lock_guard<std::mutex> l(m_record->m);
    ++m_record->frames;
    for (const auto& v : frame->GetVideoSampleList(nullptr, nullptr)) {
      Kept k;
      const auto* b = v->GetData().get();
      k.bytes.assign(b->GetInnerBuffer(), b->GetInnerBuffer() + b->GetDataSize());
      k.limits = v->GetTimeLimits();
      k.family = v->GetParameters()->GetVideoCodecFamily();
      // The picture type lives in the codec's own parameter class. At most one of the two casts
      // succeeds, and for another family the type stays 0.
      if (auto h = std::dynamic_pointer_cast<const zok::H264VideoParameters>(v->GetParameters()))
        k.type = h->GetVideoFrameType();
      if (auto m = std::dynamic_pointer_cast<const zok::Mpeg2VideoParameters>(v->GetParameters())) {
        k.type = m->GetVideoFrameType();
        k.reference = m->GetTemporalReference();
      }
      m_record->video.push_back(std::move(k));
    }
    for (const auto& a : frame->GetAudioSampleList(nullptr, nullptr)) {
      Kept k;
      const auto* b = a->GetData().get();
      k.bytes.assign(b->GetInnerBuffer(), b->GetInnerBuffer() + b->GetDataSize());
      k.limits = a->GetTimeLimits();
      k.channels = a->GetChannelInfo()->GetChannels();
      k.family = a->GetParameters()->GetAudioCodecFamily();
      m_record->audio.push_back(std::move(k));
    }
    // The container has been counted and kept before it is refused, so a test can see exactly how
    // many were offered.
    return m_refuse ? 1 : 0;
  }
  void CloseWriter() override {}
  int Open(const std::string&) override { return 0; }
  int Initialize(const WriterInit&) override { return 0; }
  int WriteVideoFrame(const std::uint8_t*, std::uint32_t, float**, std::uint32_t, std::uint32_t) override { return 0; }
  void SetInOut(std::uint32_t, std::uint32_t) override {}
  void SetDuration(std::uint32_t) override {}

 private:
  std::shared_ptr<Record> m_record;
  bool m_refuse;
};

// Sits between an encoder and a pipe's write side: keeps each unit and its
// side-channel data as the encoder announced them, and passes all on.
struct Tee {
  // The encoder sees this stream and nothing of the Tee behind it. Its impl pointer refers back to
  // the Tee, so a Tee has to stay where it was built.
  kit::ByteStream stream{};
  kit::ByteStream* next;
  // Bytes of the unit in progress. An encoder may push one unit in several pieces, and they are
  // joined here until its end is announced.
  std::vector<uint8_t> pending;
  struct Unit {
    std::vector<uint8_t> bytes;
    uint32_t type = 0, reference = 0;
  };
  std::vector<Unit> units;
  uint32_t type = 0, reference = 0;

  explicit Tee(kit::ByteStream* to) : next(to) {
    stream.impl = this;
    // The callbacks are plain function pointers, so the lambdas capture nothing and find their Tee
    // through impl.
    stream.push = [](kit::ByteStream* s, const uint8_t* p, uint32_t n) {
      auto* t = static_cast<Tee*>(s->impl);
      // The pipe is asked first, and just the bytes it took are kept. If it takes fewer than n,
      // the rest is not recorded, so the copy matches what went into the pipe.
      const uint32_t took = t->next->push(t->next, p, n);
      t->pending.insert(t->pending.end(), p, p + took);
      return took;
    };
    stream.control = [](kit::ByteStream* s, uint32_t offset, uint32_t code, void* data, uint32_t size) {
      auto* t = static_cast<Tee*>(s->impl);
      const auto* w = static_cast<const uint32_t*>(data);
      // A picture announcement carries the type in its first word and the temporal reference in
      // its second. Both are remembered until the end of that picture.
      if (code == kit::unit_aux::kPicture) t->type = w[0], t->reference = w[1];
      // Either end mark closes the unit, so the same Tee serves a video or an audio encoder.
      if (code == kit::unit_aux::kPictureEnd || code == kit::unit_aux::kAudioUnitEnd) {
        t->units.push_back({t->pending, t->type, t->reference});
        t->pending.clear();
      }
      // The consumer's answer goes back to the encoder unchanged, as if the Tee were not there.
      return t->next->control(t->next, offset, code, data, size);
    };
  }
};

// Owns the fifo for its scope. The write and read sides are parts of that fifo, so the pointers
// handed out end with the Pipe.
struct Pipe {
  kit::FifoStream* fifo;
  explicit Pipe(uint32_t capacity, uint32_t window) : fifo(kit::OpenFifoBufstream(capacity, window)) {}
  ~Pipe() { kit::FreeFifoBufstream(fifo); }
  kit::ByteStream* Write() { return &fifo->write; }
  kit::ByteStream* Read() { return &fifo->read; }
};

// Builds a packed picture of two bytes a pixel: luma on the even bytes and a neutral 128 on the
// chroma bytes. Luma stays between 16 and 215, and k shifts the pattern by 3 pixels a picture so
// that successive pictures differ.
std::vector<uint8_t> Picture(uint32_t w, uint32_t h, uint32_t k) {
  std::vector<uint8_t> p(size_t{w} * h * 2, 128);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) p[(size_t{y} * w + x) * 2] = static_cast<uint8_t>(16 + ((x + 3 * k) ^ y) % 200);
  return p;
}

// Makes interleaved 16-bit little-endian samples. The parameter first carries the phase on from
// one call to the next. Channel c is c + 1 times as loud, with peaks of 8000 and 16000 for two
// channels, so swapped channels are noticed; the range is enough for four.
std::vector<uint8_t> Tone(uint32_t channels, uint32_t first, uint32_t count) {
  std::vector<uint8_t> pcm(size_t{count} * channels * 2);
  for (uint32_t i = 0; i < count; ++i)
    for (uint32_t c = 0; c < channels; ++c) {
      const auto v = static_cast<int16_t>(std::lround(8000 * std::sin(0.05 * (first + i)) * (c + 1)));
      pcm[(size_t{i} * channels + c) * 2] = static_cast<uint8_t>(v & 0xFF);
      pcm[(size_t{i} * channels + c) * 2 + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    }
  return pcm;
}

// How many pictures ffprobe finds in a file of the concatenated units.
int ProbeFrames(const std::vector<Kept>& video, const char* format) {
  // The units are joined in a temporary file because ffprobe reads them as one elementary stream.
  // A result of -1 stands for any step that failed, which no count of pictures can equal.
  char name[] = "/tmp/qvn_vrkmuxer_XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return -1;
  for (const Kept& k : video)
    if (write(fd, k.bytes.data(), k.bytes.size()) != static_cast<ssize_t>(k.bytes.size())) return -1;
  close(fd);
  // The format is named explicitly, since the temporary file has no extension. With -count_frames
  // ffprobe decodes the stream, so the count is of decoded pictures and not of packets.
  const std::string command = std::string("ffprobe -v error -f ") + format +
                              " -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 " +
                              name;
  FILE* p = popen(command.c_str(), "r");
  int frames = -1;
  if (p) {
    if (std::fscanf(p, "%d", &frames) != 1) frames = -1;
    pclose(p);
  }
  std::remove(name);
  return frames;
}

// One combination of video and audio encoder, the way the muxer groups their units and the formats
// expected on both sides of the audio consumer.
struct RunCase {
  const char* name;
  int32_t videoCodec;
  int family;
  // With 0, video and audio go to the writer in separate containers; with 1, a picture and an
  // audio unit share one.
  int mode;
  int32_t audioCodec;
  // They are equal for coded audio, which passes unchanged, and differ for PCM, which goes in as
  // 16-bit integers and comes out as floats.
  int32_t input, output;  // consumer formats
  int audioFamily;
  const char* probeFormat;
};

// GoogleTest finds this overload by argument lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class VrkMuxerRun : public ::testing::TestWithParam<RunCase> {};

// The kit's encoders write into pipes; every unit reaches the writer once,
// in order, with its type (and MPEG-2 temporal reference), its time limits
// and its audio channels; the video units concatenated decode.
TEST_P(VrkMuxerRun, EveryUnitReachesTheWriterOnceInOrder) {
  const RunCase& rc = GetParam();
  auto record = std::make_shared<Record>();
  // The handler and the record are declared outside the block, so they outlive the muxer and the
  // writer that use them.
  RecordingHandler handler;
  {
    CMainConceptVrkMuxer muxer(rc.mode);
    auto writer = std::make_unique<RecordingWriter>(record, false);
    writer->SetReportHandler(&handler);
    // The writer has to be there before WireVideo, which fails without one.
    muxer.FormatWriter().AddWriter(std::move(writer));

    Pipe videoPipe(4 << 20, 1 << 16), audioPipe(1 << 20, 1 << 16);
    auto* consumer = muxer.AddAudio(rc.audioFamily, 2, rc.input, rc.output);
    muxer.WireAudio(audioPipe.Read(), consumer);
    ASSERT_TRUE(muxer.WireVideo(videoPipe.Read(), rc.family));
    ASSERT_EQ(muxer.StartWriting(), 0);

    // Each Tee stands between an encoder and the write side, so its list of units is the reference
    // that the record is compared with.
    Tee videoTee(videoPipe.Write()), audioTee(audioPipe.Write());
    kit::VideoEncoderSettings vs{};
    ASSERT_EQ(kit::VideoEncoderDefaults(&vs, rc.videoCodec, 0), 0);
    vs.width = 192, vs.height = 144;
    kit::VideoEncoder* ve = kit::VideoEncoderCreate(nullptr, &vs);
    ASSERT_NE(ve, nullptr);
    kit::AudioEncoderSettings as{};
    ASSERT_EQ(kit::AudioEncoderDefaults(&as, rc.audioCodec, 0), 0);
    kit::AudioEncoder* ae = kit::AudioEncoderCreate(nullptr, &as);
    ASSERT_NE(ae, nullptr);
    ASSERT_EQ(kit::VideoEncoderStart(ve, &videoTee.stream), 0);
    ASSERT_EQ(kit::AudioEncoderStart(ae, &audioTee.stream), 0);
    constexpr uint32_t kFrames = 20;
    for (uint32_t k = 0; k < kFrames; ++k) {
      const auto p = Picture(vs.width, vs.height, k);
      ASSERT_EQ(kit::VideoEncoderPut(ve, p.data(), vs.width * 2, qvn::platform::codec::MakeFourCC("YUY2")), 0);
      // At 48 kHz and 25 pictures a second, 1920 samples are the sound of one picture. Video and
      // audio therefore grow together, and neither queue runs far ahead of the other.
      const auto pcm = Tone(2, k * 1920, 1920);
      ASSERT_EQ(kit::AudioEncoderPut(ae, pcm.data(), static_cast<uint32_t>(pcm.size())), 0);
    }
    // Both encoders are finished before the units are counted, as the last ones may come out only
    // now. The counts taken below are then final.
    ASSERT_EQ(kit::AudioEncoderDone(ae, 0), 0);
    ASSERT_EQ(kit::VideoEncoderDone(ve, 0), 0);
    kit::VideoEncoderFree(ve);
    kit::AudioEncoderFree(ae);
    // In mode 1 a container pairs a picture with one unit of every consumer;
    // the writer takes what pairs up.
    const size_t pairs = std::min(videoTee.units.size(), audioTee.units.size());

    // Wait until the writer has what it will get, then stop.
    const size_t wantVideo = videoTee.units.size();
    const size_t wantAudio = rc.mode == 1 ? pairs : audioTee.units.size();
    for (;;) {
      {
        std::lock_guard<std::mutex> l(record->m);
        // Float output gives a sample for each of the two channels, so twice as many audio samples
        // as units are awaited.
        if (record->video.size() >= (rc.mode == 1 ? pairs : wantVideo) && record->audio.size() >= wantAudio * (rc.output == VrkEncoder::kAudioFloat32 ? 2 : 1))
          break;
      }
      // The lock is released at the end of the inner block, before the sleep. Holding it here
      // would keep the writer from adding what the loop waits for.
      usleep(1000);
    }
    muxer.StopThreads();
    EXPECT_FALSE(muxer.WriteFailed());
    muxer.FormatWriter().CloseWriters(false);

    std::lock_guard<std::mutex> l(record->m);
    ASSERT_EQ(videoTee.units.size(), kFrames);
    // Together with audio, a picture without a partner is not written, so the shorter of the two
    // lists sets the number. Apart, all 20 pictures must arrive.
    const size_t videoKept = rc.mode == 1 ? pairs : wantVideo;
    ASSERT_EQ(record->video.size(), videoKept);
    for (size_t i = 0; i < videoKept; ++i) {
      const Kept& k = record->video[i];
      EXPECT_EQ(k.bytes, videoTee.units[i].bytes) << i;
      EXPECT_EQ(k.family, rc.family);
      EXPECT_EQ(static_cast<uint32_t>(k.type), videoTee.units[i].type) << i;
      if (rc.family == zok::VCodecFamily_Mpeg2) {
        EXPECT_EQ(static_cast<uint32_t>(k.reference), videoTee.units[i].reference) << i;
      }
      // Starts are counted in pictures on a scale of 1/25 s, so picture 5 starts at 5, or 0.2 s.
      EXPECT_EQ(k.limits.start, static_cast<int64_t>(i));
      EXPECT_EQ(k.limits.duration, 1);
      EXPECT_EQ(k.limits.timeScale.numerator, 1u);
      EXPECT_EQ(k.limits.timeScale.denominator, 25u);
    }
    // The full count can be asked for in mode 0 alone; in mode 1 some of the 20 pictures may have
    // had no audio to pair with.
    if (rc.mode == 0) {
      EXPECT_EQ(ProbeFrames(record->video, rc.probeFormat), static_cast<int>(kFrames));
    }

    if (rc.output == VrkEncoder::kAudioFloat32) {
      // PCM: one float sample a channel per unit, the channels sharing the
      // unit's start.
      ASSERT_EQ(record->audio.size(), 2 * wantAudio);
      int64_t start = 0;
      for (size_t u = 0; u < wantAudio; ++u) {
        const auto& unit = audioTee.units[u].bytes;
        // A unit holds the first channel's samples in its first half and the second channel's in
        // the other. If a unit had 3840 bytes, part would be 1920, which is 960 samples a channel
        // and 3840 bytes as floats.
        const size_t part = unit.size() / 2;
        for (int c = 0; c < 2; ++c) {
          const Kept& k = record->audio[2 * u + static_cast<size_t>(c)];
          EXPECT_EQ(k.channels, std::vector<int32_t>{c});
          EXPECT_EQ(k.family, zok::ACodecFamily_PCM);
          ASSERT_EQ(k.bytes.size(), part * 2) << "16-bit samples become floats";
          EXPECT_EQ(k.limits.start, start);
          EXPECT_EQ(k.limits.duration, static_cast<int64_t>(part / 2));
          EXPECT_EQ(k.limits.timeScale.denominator, 48000u);
          float f;
          // Sample 1 is compared and not sample 0, because the tone starts at zero in both
          // channels and would not tell them apart in the first unit.
          std::memcpy(&f, k.bytes.data() + 4, 4);
          const size_t at = static_cast<size_t>(c) * part;
          const auto s = static_cast<int16_t>(unit[at + 2] | unit[at + 3] << 8);
          // The divisor is 32767, so the largest positive 16-bit value becomes exactly 1.0.
          EXPECT_FLOAT_EQ(f, s / 32767.0f);
        }
        // The start moves on once a unit and not once a channel, by the samples one channel has in
        // it.
        start += static_cast<int64_t>(part / 2);
      }
    } else {
      ASSERT_EQ(record->audio.size(), wantAudio);
      // Starts are counted in samples: a Layer II frame has 1152 and an AAC frame 1024, so the
      // third AAC unit starts at 2048.
      const int64_t length = rc.audioFamily == zok::ACodecFamily_Mpeg ? 1152 : 1024;
      for (size_t u = 0; u < wantAudio; ++u) {
        const Kept& k = record->audio[u];
        EXPECT_EQ(k.bytes, audioTee.units[u].bytes) << u;
        // Coded stereo stays one sample that names both channels, unlike PCM, which is split.
        EXPECT_EQ(k.channels, (std::vector<int32_t>{0, 1}));
        EXPECT_EQ(k.family, rc.audioFamily);
        EXPECT_EQ(k.limits.start, static_cast<int64_t>(u) * length);
        EXPECT_EQ(k.limits.duration, length);
      }
    }
  }
  // Checked after the block, when the muxer is gone, so a report made while it shuts down would be
  // seen as well.
  EXPECT_TRUE(handler.reports.empty());
}

// Covers both modes, and coded as well as converted audio. The case names become part of the test
// names, so they hold letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Encoders, VrkMuxerRun,
    ::testing::Values(RunCase{"H264AacApart", kit::kKitAvc, zok::VCodecFamily_H264, 0, kit::kKitAac,
                              VrkEncoder::kAudioAac, VrkEncoder::kAudioAac, zok::ACodecFamily_AAC, "h264"},
                      RunCase{"Mpeg2Layer2Apart", kit::kKitMpeg2Video, zok::VCodecFamily_Mpeg2, 0, kit::kKitMpegLayer2,
                              VrkEncoder::kAudioMpeg, VrkEncoder::kAudioMpeg, zok::ACodecFamily_Mpeg, "mpegvideo"},
                      RunCase{"H264PcmTogether", kit::kKitAvc, zok::VCodecFamily_H264, 1, kit::kKitPcm,
                              VrkEncoder::kAudioInt16, VrkEncoder::kAudioFloat32, zok::ACodecFamily_PCM, "h264"}),
    [](const auto& info) { return std::string(info.param.name); });

// The result is the length of a frame as a fraction of a second. Codes 4 and 7 use the decimal
// rates, 100/2997 and 100/5994, while code 1 is the exact 1001/24000. Codes outside 1 to 8 give
// 1/1, so the denominator is never zero here.
TEST(VrkMuxerRules, FrameDurationOfEachRateCode) {
  const std::vector<std::pair<uint32_t, std::pair<uint32_t, uint32_t>>> table = {
      {1, {1001, 24000}}, {2, {1, 24}},     {3, {1, 25}}, {4, {100, 2997}}, {5, {1, 30}},
      {6, {1, 50}},       {7, {100, 5994}}, {8, {1, 60}}, {0, {1, 1}},      {9, {1, 1}}};
  for (const auto& [code, unit] : table) {
    const zok::TimeScale s = VrkEncoder::FrameDurationOfRateCode(code);
    EXPECT_EQ(s.numerator, unit.first) << code;
    EXPECT_EQ(s.denominator, unit.second) << code;
  }
}

// The two integer widths scale differently. The 24-bit values are divided by 8388608, so the
// lowest becomes exactly -1 and the highest stays just below 1. The 16-bit values are divided by
// 32767, so 32767 gives 1 and -32767 gives -1.
TEST(VrkMuxerRules, ConvertsIntegerPcmToFloat) {
  std::vector<float> out;
  const uint8_t s24[] = {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00};
  ASSERT_TRUE(VrkEncoder::ConvertAudio(VrkEncoder::kAudioInt24, VrkEncoder::kAudioFloat32, s24, sizeof s24, out));
  EXPECT_EQ(out, (std::vector<float>{-1.0f, 8388607.0f / 8388608.0f, 0.0f}));
  const uint8_t s16[] = {0xFF, 0x7F, 0x01, 0x80};
  ASSERT_TRUE(VrkEncoder::ConvertAudio(VrkEncoder::kAudioInt16, VrkEncoder::kAudioFloat32, s16, sizeof s16, out));
  // The same vector is used again and holds two values now, so a conversion replaces the earlier
  // content and does not append.
  EXPECT_EQ(out, (std::vector<float>{1.0f, -1.0f}));
  // Going back from float to integer and decoding AAC are not conversions this function makes, and
  // it says so by returning false.
  EXPECT_FALSE(VrkEncoder::ConvertAudio(VrkEncoder::kAudioFloat32, VrkEncoder::kAudioInt16, s16, sizeof s16, out));
  EXPECT_FALSE(VrkEncoder::ConvertAudio(VrkEncoder::kAudioAac, VrkEncoder::kAudioFloat32, s16, sizeof s16, out));
}

// Plays the encoder's part: pushes the bytes, then announces a unit of the given size. The size is
// separate from the bytes, so a test can announce less than it pushed or push nothing. The
// consumer answers within the call, with 0 for a unit dealt with and 1 for one refused.
uint32_t Announce(kit::ByteStream* write, const std::vector<uint8_t>& bytes, uint32_t code, uint32_t size) {
  if (!bytes.empty()) {
    EXPECT_EQ(write->push(write, bytes.data(), static_cast<uint32_t>(bytes.size())), bytes.size());
  }
  uint32_t word[1] = {size};
  return write->control(write, 0, code, word, sizeof word);
}

// The audio consumer on its own: the first unit of 8 bytes or less is
// dropped, later ones kept; a unit is taken at its announced size; one
// larger than the chunk size stays in the pipe; a failed conversion
// disables the consumer, which then drains.
TEST(VrkMuxerRules, AudioConsumerTakesUnitsAtTheirSize) {
  CMainConceptVrkMuxer muxer(0);
  // The second argument is the window of 64 bytes, and a unit larger than that is refused below.
  // StartWriting is not called, so no thread empties the queue between the checks.
  Pipe pipe(4096, 64);
  auto* a = muxer.AddAudio(zok::ACodecFamily_AAC, 2, VrkEncoder::kAudioAac, VrkEncoder::kAudioAac);
  muxer.WireAudio(pipe.Read(), a);
  // The short first unit is answered with 0 like one that was kept; only the queue shows that it
  // was dropped.
  EXPECT_EQ(Announce(pipe.Write(), std::vector<uint8_t>(8, 1), kit::unit_aux::kAudioUnitEnd, 8), 0u);
  EXPECT_EQ(a->units.Filled(), 0u);
  EXPECT_EQ(Announce(pipe.Write(), std::vector<uint8_t>(9, 2), kit::unit_aux::kAudioUnitEnd, 9), 0u);
  // Also 8 bytes, but no longer the first unit, so it is kept.
  EXPECT_EQ(Announce(pipe.Write(), std::vector<uint8_t>(8, 3), kit::unit_aux::kAudioUnitEnd, 8), 0u);
  EXPECT_EQ(a->units.Filled(), 2u);
  // Two units' bytes in the pipe, the first announced: only its bytes go.
  std::vector<uint8_t> two(20, 4);
  std::fill(two.begin() + 12, two.end(), 5);
  EXPECT_EQ(Announce(pipe.Write(), two, kit::unit_aux::kAudioUnitEnd, 12), 0u);
  // On the read side freeSpace gives the bytes waiting to be read: 20 pushed less 12 taken leaves
  // 8.
  EXPECT_EQ(pipe.Read()->freeSpace(pipe.Read()), 8u);
  EXPECT_EQ(Announce(pipe.Write(), {}, kit::unit_aux::kAudioUnitEnd, 8), 0u);
  std::stop_source stop;
  std::vector<std::vector<uint8_t>> got;
  while (a->units.Filled()) {
    auto u = a->units.Pop(stop.get_token());
    // The length comes from used and not from the size of data, because a reused buffer can be
    // longer than the unit in it.
    got.emplace_back(u->data.begin(), u->data.begin() + u->used);
    EXPECT_EQ(u->channels, 2u);
  }
  EXPECT_EQ(got, (std::vector<std::vector<uint8_t>>{std::vector<uint8_t>(9, 2), std::vector<uint8_t>(8, 3),
                                                    std::vector<uint8_t>(12, 4), std::vector<uint8_t>(8, 5)}));
  // Larger than the chunk size: refused and left in the pipe.
  EXPECT_EQ(Announce(pipe.Write(), std::vector<uint8_t>(100, 6), kit::unit_aux::kAudioUnitEnd, 100), 1u);
  EXPECT_EQ(pipe.Read()->freeSpace(pipe.Read()), 100u);
  // The refused bytes are confirmed by hand to empty the pipe, since the consumer left them there.
  pipe.Read()->confirm(pipe.Read(), 100);

  // AAC cannot be converted to float, so this pair of formats makes the first conversion fail.
  auto* b = muxer.AddAudio(zok::ACodecFamily_PCM, 1, VrkEncoder::kAudioAac, VrkEncoder::kAudioFloat32);
  // The first consumer has channels 0 and 1, so the next one starts at 2.
  EXPECT_EQ(b->firstChannel, 2u);
  Pipe other(4096, 64);
  muxer.WireAudio(other.Read(), b);
  EXPECT_EQ(Announce(other.Write(), std::vector<uint8_t>(16, 7), kit::unit_aux::kAudioUnitEnd, 16), 1u);
  EXPECT_FALSE(b->enabled);
  // The answer is still 1 once the consumer is off, but the bytes are removed, so a producer does
  // not find the pipe filling up.
  EXPECT_EQ(Announce(other.Write(), std::vector<uint8_t>(16, 7), kit::unit_aux::kAudioUnitEnd, 16), 1u);
  EXPECT_EQ(other.Read()->freeSpace(other.Read()), 0u);
  EXPECT_EQ(b->units.Filled(), 0u);
}

// The unit queue keeps its order across wraps and growth, and reuses the
// units handed back.
TEST(VrkMuxerRules, UnitQueueKeepsOrderAndReusesUnits) {
  VrkEncoder::CContainerFIFO<unsigned char> fifo;
  std::stop_source stop;
  unsigned char next = 0, expected = 0;
  const unsigned char* recycled = nullptr;
  for (int round = 0; round < 6; ++round) {
    // Each round pushes more than it pops, 13 against 9 at first, so the queue both wraps and
    // grows. After six rounds 273 were pushed and 189 popped, which leaves 84. The byte counters
    // wrap past 255 together, so the comparison stays valid.
    for (int i = 0; i < 13 * (round + 1); ++i, ++next) fifo.Push(&next, 1, 2);
    for (int i = 0; i < 9 * (round + 1); ++i, ++expected) {
      auto unit = fifo.Pop(stop.get_token());
      ASSERT_NE(unit, nullptr);
      ASSERT_EQ(unit->used, 1u);
      ASSERT_EQ(unit->data[0], expected);
      // The buffer's address is noted before the unit is handed back, to recognise the same
      // storage later.
      recycled = unit->data.data();
      fifo.Recycle(std::move(unit));
    }
  }
  // The last unit handed back is the next one filled.
  fifo.Push(&next, 1, 2);
  // Takes out the 84 older units and leaves the one just pushed, which is the one that should sit
  // in the recycled buffer.
  while (fifo.Filled() > 1) {
    auto unit = fifo.Pop(stop.get_token());
    EXPECT_EQ(unit->data[0], expected++);
  }
  auto last = fifo.Pop(stop.get_token());
  EXPECT_EQ(last->data[0], next);
  EXPECT_EQ(last->data.data(), recycled);
  // The stop is requested only when the queue is empty. Without it this last Pop would wait for a
  // unit that never comes.
  stop.request_stop();
  EXPECT_EQ(fifo.Pop(stop.get_token()), nullptr) << "an empty queue returns once asked to stop";
}

TEST(VrkMuxerRules, ThreadsPerModeAndTheVideoConsumerNeedsAWriter) {
  auto record = std::make_shared<Record>();
  RecordingHandler handler;
  struct Case {
    int mode;
    bool audio;
    int result, threads;
  };
  // Mode 0 runs a thread for the video and one for the audio consumer, and mode 1 serves both with
  // a single thread. Mode 2 is not accepted: StartWriting returns -1 and starts nothing.
  for (const Case& c : {Case{0, false, 0, 1}, Case{0, true, 0, 2}, Case{1, true, 0, 1}, Case{2, true, -1, 0}}) {
    CMainConceptVrkMuxer muxer(c.mode);
    Pipe pipe(4096, 64);
    EXPECT_FALSE(muxer.WireVideo(pipe.Read(), zok::VCodecFamily_H264)) << "no writer yet";
    // The failed call leaves the pipe unattached, so the same pipe can be wired again once a
    // writer has been added.
    EXPECT_EQ(pipe.Read()->driveContext, nullptr);
    auto writer = std::make_unique<RecordingWriter>(record, false);
    writer->SetReportHandler(&handler);
    muxer.FormatWriter().AddWriter(std::move(writer));
    EXPECT_TRUE(muxer.WireVideo(pipe.Read(), zok::VCodecFamily_H264));
    if (c.audio) muxer.AddAudio(zok::ACodecFamily_AAC, 2, VrkEncoder::kAudioAac, VrkEncoder::kAudioAac);
    EXPECT_EQ(muxer.StartWriting(), c.result) << c.mode;
    EXPECT_EQ(muxer.RunningThreads(), c.threads) << c.mode << c.audio;
    // Called for the refused mode as well, where no thread is running, and it must return there
    // too.
    muxer.StopThreads();
    EXPECT_EQ(muxer.RunningThreads(), 0);
  }
}

// A refused container ends the writer: the flag is set, and further
// pictures are drained without the producer blocking.
TEST(VrkMuxerRules, AfterARefusalThePipeDrainsAndTheProducerGoesOn) {
  auto record = std::make_shared<Record>();
  RecordingHandler handler;
  CMainConceptVrkMuxer muxer(0);
  // The second argument makes the writer refuse the first container it is offered.
  auto writer = std::make_unique<RecordingWriter>(record, true);
  writer->SetReportHandler(&handler);
  muxer.FormatWriter().AddWriter(std::move(writer));
  Pipe pipe(1 << 20, 1 << 12);
  ASSERT_TRUE(muxer.WireVideo(pipe.Read(), zok::VCodecFamily_Mpeg2));
  ASSERT_EQ(muxer.StartWriting(), 0);
  kit::ByteStream* w = pipe.Write();
  uint32_t info[2] = {1, 0};
  for (int k = 0; k < 50; ++k) {
    w->control(w, 0, kit::unit_aux::kPicture, info, sizeof info);
    // The answers are ignored here. The refusal comes from another thread, so it is not fixed
    // which of the 50 pictures is the first to find the consumer off.
    Announce(w, std::vector<uint8_t>(1000, static_cast<uint8_t>(k)), kit::unit_aux::kPictureEnd, 1000);
  }
  // Once the writer has ended, the consumer is off and drains.
  while (muxer.Video().enabled) usleep(1000);
  // The consumer is now known to be off, so the answer is certain: 1, with the bytes removed from
  // the pipe.
  EXPECT_EQ(Announce(w, std::vector<uint8_t>(1000, 9), kit::unit_aux::kPictureEnd, 1000), 1u);
  EXPECT_EQ(pipe.Read()->freeSpace(pipe.Read()), 0u);
  muxer.StopThreads();
  EXPECT_TRUE(muxer.WriteFailed());
  std::lock_guard<std::mutex> l(record->m);
  // Of the 51 pictures just one reached the writer; after the refusal nothing more is offered.
  EXPECT_EQ(record->frames, 1);
}

// An error inside the writer thread (here: a codec family the framework
// has no parameters for) reaches every writer's report handler as 4100 and
// turns the consumer off, so the producer goes on.
TEST(VrkMuxerRules, AnErrorInTheWriterThreadIsReportedToTheWriters) {
  auto record = std::make_shared<Record>();
  RecordingHandler handler;
  CMainConceptVrkMuxer muxer(0);
  auto writer = std::make_unique<RecordingWriter>(record, false);
  writer->SetReportHandler(&handler);
  muxer.FormatWriter().AddWriter(std::move(writer));
  Pipe pipe(1 << 16, 1 << 12);
  // WireVideo accepts the unknown family. The error appears later, when the writer thread builds
  // parameters for the first picture.
  ASSERT_TRUE(muxer.WireVideo(pipe.Read(), 99));
  ASSERT_EQ(muxer.StartWriting(), 0);
  kit::ByteStream* w = pipe.Write();
  Announce(w, std::vector<uint8_t>(100, 1), kit::unit_aux::kPictureEnd, 100);
  while (muxer.Video().enabled) usleep(1000);
  EXPECT_EQ(Announce(w, std::vector<uint8_t>(100, 2), kit::unit_aux::kPictureEnd, 100), 1u);
  muxer.StopThreads();
  // The flag stands for a container refused by a writer. An error inside the thread is told by the
  // report alone and leaves it false.
  EXPECT_FALSE(muxer.WriteFailed());
  std::lock_guard<std::mutex> l(handler.m);
  // One report for one writer: the second picture, sent after the error, does not add another.
  ASSERT_EQ(handler.reports.size(), 1u);
  EXPECT_EQ(handler.reports[0], std::make_tuple(2, std::string("An error occurred while running VrkMuxer thread"), 4100));
  EXPECT_EQ(record->frames, 0);
}

}  // namespace
