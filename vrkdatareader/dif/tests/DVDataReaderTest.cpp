// Raw DV made by ffmpeg: frames equal the file's own, audio equals ffmpeg's
// decoding of the same file, geometry per format, timecode and positioning.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/dif/DVDataReader.h"
#include "zok/core/params/generic_parameters.h"

namespace ts = qvn::testsupport;
using qvn::testsupport::Ffmpeg;

namespace {

// Counts the video packets with ffprobe, so the reader's own frame count is compared with a figure
// it had no part in. Empty output counts as 0 and then fails the comparison.
size_t PacketCount(const std::string& path) {
  EXPECT_TRUE(ts::HaveProgram("ffprobe")) << "ffprobe is needed";
  const auto r = ts::RunShell("ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" + path + "'");
  EXPECT_TRUE(r.Ok()) << r.err;
  return r.out.empty() ? 0 : std::stoul(r.out);
}

// Opens a reader over a local file and hands it back even when it refuses the file; the outcome is
// in rc. Callers preset rc to -9, a value none of them expects, so a result that was never stored
// shows up.
template <class R>
std::unique_ptr<R> Open(const std::string& path, int32_t* rc, std::shared_ptr<zok::IGenericParameters> params = nullptr) {
  auto r = std::make_unique<R>("dv");
  // Parameters go in before Open, because callers look at the start field straight after it and
  // is0BasedTC has to have taken effect by then.
  if (params) r->SetParameters(params);
  auto* f = new CLocalFileReader();
  EXPECT_EQ(f->OpenFile(path.c_str(), 0), 0);
  *rc = r->Open(f, 1);
  return r;
}

// Reads units until the end code 100, in the order the reader delivers them, so a backward run
// returns the last unit first. Any other non-zero code fails the test and also leaves the loop,
// which would otherwise never end.
std::vector<std::string> ReadAll(CDVDataReader& r, bool forward, uint32_t capacity, std::vector<double>* times = nullptr) {
  std::vector<std::string> units;
  std::vector<uint8_t> buf(capacity);
  for (;;) {
    // The pointer is passed by address and may be changed by the reader, so it is set to the
    // buffer again for each unit.
    uint8_t* p = buf.data();
    uint32_t n = 0;
    double t = -1;
    const int32_t rc = forward ? r.GetNextData(&p, capacity, &n, &t) : r.GetPrevData(&p, capacity, &n, &t);
    if (rc == 100) break;
    EXPECT_EQ(rc, 0);
    if (rc != 0) break;
    units.emplace_back(reinterpret_cast<char*>(p), n);
    if (times) times->push_back(t);
  }
  return units;
}

// Channels FIRST and FIRST+1 of interleaved big-endian samples, as little-endian pairs.
std::string Pair(const std::string& all, uint32_t channels, uint32_t first) {
  std::string out;
  // One step is one sample of every channel, and an incomplete group at the end is dropped. With 4
  // channels and first = 2, a group has 8 bytes and bytes 5, 4, 7, 6 are taken from it.
  for (size_t at = 0; at + channels * 2 <= all.size(); at += channels * 2) {
    for (uint32_t c = first; c < first + 2; ++c) {
      out += all[at + c * 2 + 1];
      out += all[at + c * 2];
    }
  }
  return out;
}

// One row of expectations. The input and pixel format choose what ffmpeg encodes, and the
// remaining values are what the reader must report. The channel count is the reader's and can
// exceed the two channels that ffmpeg is given.
struct Format {
  const char* name;
  const char* input;
  const char* pixfmt;
  int32_t videoSystem;
  int32_t bitRate;
  uint32_t frameSize;
  int32_t dataType;
  uint32_t width, height;
  uint32_t channels;
};

TEST(DVDataReader, FfmpegFormatsFramesAndAudio) {
  const Format formats[] = {
      {"dv25-pal", "testsrc=size=720x576:rate=25", "yuv420p", 3, 25, 144000, 4, 720, 576, 2},
      {"dv25-ntsc", "testsrc=size=720x480:rate=30000/1001", "yuv411p", 4, 25, 120000, 4, 720, 480, 2},
      {"dv50-pal", "testsrc=size=720x576:rate=25", "yuv422p", 3, 50, 288000, 5, 720, 576, 4},
      {"dvhd-1080", "testsrc=size=1440x1080:rate=25", "yuv422p", 3, 100, 576000, 10, 1440, 1080, 8},
  };
  ts::TempDir dir;
  for (const auto& f : formats) {
    SCOPED_TRACE(f.name);
    const std::string path = dir.File(std::string(f.name) + ".dv");
    // 0.4 seconds give ten frames at 25 per second, enough to tell neighbouring frames and their
    // times apart.
    Ffmpeg(std::string("-f lavfi -i ") + f.input + " -f lavfi -i sine=r=48000:f=500 -t 0.4 -pix_fmt " + f.pixfmt +
           " -c:v dvvideo -c:a pcm_s16le -ac 2 -f dv '" + path + "'");
    const std::string file = ts::ReadFile(path);
    int32_t rc = -9;
    auto v = Open<CDVVideoReader>(path, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(v->VideoSystem(), f.videoSystem);
    EXPECT_EQ(v->BitRate(), f.bitRate);
    ASSERT_EQ(v->FrameSize(), f.frameSize);
    EXPECT_EQ(v->FrameCount(), PacketCount(path));
    VrkDataReader::VideoInfo info;
    ASSERT_TRUE(v->GetVideoInfo(&info));
    EXPECT_EQ(info.videoDataType, qvn::media::VideoDataTypeOf(f.dataType));
    EXPECT_EQ(info.width, f.width);
    EXPECT_EQ(info.height, f.height);
    EXPECT_EQ(info.progressive, 0);
    std::vector<double> times;
    // The capacity is exactly one frame, so this also shows that a buffer without any spare byte
    // is accepted.
    const auto frames = ReadAll(*v, true, f.frameSize, &times);
    ASSERT_EQ(frames.size(), v->FrameCount());
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_TRUE(frames[i] == file.substr(i * f.frameSize, f.frameSize)) << i;
      EXPECT_NEAR(times[i], i / v->FrameRate(), 1e-9);
    }
    // The forward run left the reader at the end, so reading backwards needs no positioning first.
    const auto back = ReadAll(*v, false, f.frameSize);
    ASSERT_EQ(back.size(), frames.size());
    for (size_t i = 0; i < back.size(); ++i) EXPECT_TRUE(back[i] == frames[frames.size() - 1 - i]) << i;

    auto a = Open<CDVAudioReader>(path, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(a->Channels(), f.channels);
    int32_t values[8] = {};
    EXPECT_EQ(a->GetAudioChannels(values, 8), int32_t(f.channels));
    // The last slot is checked because the call has to fill one entry per channel: with 4
    // channels, values[3] must be 1.
    EXPECT_EQ(values[f.channels - 1], 1);
    std::vector<VrkDataReader::AudioFormat> fmts;
    EXPECT_EQ(a->GetAudioFormats(fmts), int32_t(f.channels));
    const auto audio = ReadAll(*a, true, 1 << 16);
    ASSERT_EQ(audio.size(), frames.size());
    // At 25 frames per second a frame holds 48000 / 25 = 1920 samples of 2 bytes per channel, so
    // 7680 bytes for two channels. At 30000/1001 it would be 1601.6 samples, so no single size can
    // be expected there.
    if (f.videoSystem == 3) {
      EXPECT_EQ(audio[0].size(), 1920u * 2 * f.channels);
    }
    std::string all;
    for (const auto& u : audio) all += u;
    const std::string decoded = Ffmpeg("-i '" + path + "' -map 0:a:0 -f s16le -");
    // Only the first channel pair is compared, as ffmpeg decodes just stream 0:a:0. Pair swaps the
    // bytes because ffmpeg was asked for little-endian samples.
    const std::string ours = Pair(all, f.channels, 0);
    ASSERT_EQ(ours.size(), decoded.size());
    EXPECT_TRUE(ours == decoded);
    const auto audioBack = ReadAll(*a, false, 1 << 16);
    ASSERT_EQ(audioBack.size(), audio.size());
    EXPECT_TRUE(audioBack.front() == audio.back());
  }
}

// Checks the 720-line formats, and checks the audio sample layout by its geometry instead of
// against a decoder, since these files are made without sound.
TEST(DVDataReader, Progressive720FromRawFrames) {
  struct Case {
    const char* rate;
    int32_t videoSystem;
    uint32_t frameSize;
  };
  const Case cases[] = {{"50", 6, 288000}, {"60000/1001", 7, 240000}};
  ts::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    const std::string path = dir.File("hd720.dv");
    // The rawvideo output writes the encoder's frames one after another, with no audio added.
    Ffmpeg(std::string("-f lavfi -i testsrc=size=960x720:rate=") + c.rate +
           " -t 0.2 -pix_fmt yuv422p -c:v dvvideo -f rawvideo '" + path + "'");
    int32_t rc = -9;
    auto v = Open<CDVVideoReader>(path, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(v->VideoSystem(), c.videoSystem);
    EXPECT_EQ(v->FrameSize(), c.frameSize);
    VrkDataReader::VideoInfo info;
    ASSERT_TRUE(v->GetVideoInfo(&info));
    EXPECT_EQ(info.progressive, 1);
    EXPECT_EQ(info.width, 960u);
    EXPECT_EQ(info.height, 720u);
    EXPECT_EQ(info.videoDataType, qvn::media::VideoDataType::kDvcPro720p);
    // Both values start out wrong on purpose, so a call that leaves them alone cannot pass.
    uint32_t in = 1, out = 0;
    int32_t vs = 0;
    v->GetInOut(&in, &out, &vs);
    EXPECT_EQ(out, v->FrameCount());  // a field per frame

    // Audio blocks marked valid, with a known word at each sample place:
    // every place lies in the frame and each channel has its own sequences.
    std::string file = ts::ReadFile(path);
    CDVAudioReader probe("probe");
    auto* mem = new CMemoryFileReader(reinterpret_cast<const uint8_t*>(file.data()), file.size(), "x.dv");
    mem->OpenFile(nullptr, 0);
    const int32_t invalid = probe.Open(mem, 0);
    // A low nibble of 0x0F in this byte makes the audio reader refuse the file with 4. The
    // encoder's output may or may not have it, so the expected result is taken from the file
    // itself.
    const bool wasInvalid = (file[4325] & 0x0F) == 0x0F;
    EXPECT_EQ(invalid, wasInvalid ? 4 : 0);
    // Zero clears that nibble in every frame, not just the first, so that later frames count as
    // having audio as well.
    for (size_t fr = 0; fr * c.frameSize < file.size(); ++fr) file[fr * c.frameSize + 4325] = 0;
    CDVAudioReader a("a");
    auto* mem2 = new CMemoryFileReader(reinterpret_cast<const uint8_t*>(file.data()), file.size(), "x.dv");
    mem2->OpenFile(nullptr, 0);
    ASSERT_EQ(a.Open(mem2, 0), 0);
    EXPECT_EQ(a.Channels(), 4u);
    const uint32_t samples = a.SamplesInFrame(reinterpret_cast<const uint8_t*>(file.data()), false);
    // 48000 / 50 gives 960 samples. At 60000/1001 the quotient is 800.8, so frames must differ in
    // length, and the first one has 801.
    EXPECT_EQ(samples, c.videoSystem == 6 ? 960u : 801u);
    std::vector<uint32_t> seen;
    for (uint32_t k = 0; k < 4; ++k) {
      for (uint32_t j = 0; j < samples; ++j) {
        // Offsets count 16-bit words, not bytes, hence the doubling below. A sequence is 6000
        // words, and a 288000-byte frame has 24 of them, six per channel: word 36000 gives 36000 /
        // 6000 / 6 = 1, so it belongs to channel 1.
        const uint32_t at = a.SampleOffset(k, j);
        ASSERT_LT(uint64_t(at) * 2 + 2, uint64_t(c.frameSize) + 1);
        // Channel k lies in its own A sequences of 6000 words.
        EXPECT_EQ(at / 6000 / (c.videoSystem == 6 ? 6 : 5), k);
        seen.push_back(at);
      }
    }
    // Sorting puts equal offsets side by side, so one pass over neighbours finds any place used
    // twice, within a channel or between channels.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "two samples share a place";
    // Four channels of 2-byte samples make 8 bytes per sample time: 7680 bytes for 960 samples,
    // 6408 for 801.
    std::vector<uint8_t> buf(samples * 8);
    uint8_t* p = buf.data();
    uint32_t n = 0;
    EXPECT_EQ(a.GetNextData(&p, uint32_t(buf.size()), &n, nullptr), 0);
    EXPECT_EQ(n, samples * 8);
  }
}

// Covers the start timecode, seeking by time and field, and the code returned for each kind of
// refusal. The video and audio readers are separate objects, so moving one does not move the
// other.
TEST(DVDataReader, TimecodePositioningAndRefusals) {
  ts::TempDir dir;
  const std::string path = dir.File("tc.dv");
  Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=r=48000 -t 1.2 -pix_fmt yuv420p -c:v dvvideo "
         "-c:a pcm_s16le -ac 2 -timecode 10:00:00:00 -f dv '" + path + "'");
  int32_t rc = -9;
  auto v = Open<CDVVideoReader>(path, &rc);
  ASSERT_EQ(rc, 0);
  // The start is counted in fields: ten hours at 50 fields per second are 1800000.
  EXPECT_EQ(v->StartField(), 10u * 3600 * 50);
  uint32_t in = 0, out = 0;
  int32_t vs = 0;
  v->GetInOut(&in, &out, &vs);
  // 1.2 seconds are 30 frames, so 60 fields.
  EXPECT_EQ(out - in, 60u);
  EXPECT_EQ(vs, 3);
  auto params = zok::CreateGenericParameters();
  // With this flag the start field is 0 although the same file carries 10:00:00:00.
  params->AddBool("is0BasedTC", true);
  auto a = Open<CDVAudioReader>(path, &rc, params);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(a->StartField(), 0u);

  const std::string file = ts::ReadFile(path);
  // Frame 25 covers 1.00 to 1.04 seconds. A time inside it is rounded down to its start, and the
  // corrected time is written back through the argument.
  for (const double asked : {1.0, 1.01}) {
    double t = asked;
    ASSERT_EQ(v->GoToTimeOffset(&t), 0);
    EXPECT_DOUBLE_EQ(t, 1.0);
    uint8_t* p = nullptr;  // hands out the frame in the window
    uint32_t n = 0;
    double when = 0;
    ASSERT_EQ(v->GetNextData(&p, 0, &n, &when), 0);
    EXPECT_DOUBLE_EQ(when, 1.0);
    EXPECT_TRUE(std::string(reinterpret_cast<char*>(p), n) == file.substr(25 * 144000, 144000));
  }
  std::vector<uint8_t> buf(144000);
  uint8_t* p = buf.data();
  uint32_t n = 0;
  // One byte too few gives 101, and n then tells the size that is needed, so a caller can enlarge
  // its buffer and try again.
  EXPECT_EQ(v->GetNextData(&p, 143999, &n, nullptr), 101);
  EXPECT_EQ(n, 144000u);
  EXPECT_EQ(v->GoToFieldOffset(62, nullptr), -1);  // past the end
  EXPECT_EQ(v->GoToDataEnd(), 0);
  EXPECT_EQ(v->GetNextData(&p, 144000, &n, nullptr), 100);
  // The audio unit is 1920 samples of 2 channels and 2 bytes, 7680 in all, so 7679 is again one
  // byte short.
  EXPECT_EQ(a->GetNextData(&p, 7679, &n, nullptr), 101);
  EXPECT_EQ(n, 7680u);
  uint8_t* none = nullptr;
  // Unlike video, audio is not handed out in place: without a buffer from the caller the answer is
  // 102.
  EXPECT_EQ(a->GetNextData(&none, 7680, &n, nullptr), 102);
  // Code 100 at the start of the file also proves that the two refused reads before it did not
  // move the position.
  EXPECT_EQ(a->GetPrevData(&p, 7680, &n, nullptr), 100);

  const std::string notDv = dir.File("not.dv");
  // The file is longer than a 144000-byte frame, so it is refused for its content and not for its
  // length.
  ts::WriteFile(notDv, std::string(200000, '\xFF'));
  Open<CDVVideoReader>(notDv, &rc);
  EXPECT_EQ(rc, 1);
  const std::string shortDv = dir.File("short.dv");
  // These are genuine DV bytes, but one short of a single 80-byte DIF block.
  ts::WriteFile(shortDv, file.substr(0, 79));
  Open<CDVVideoReader>(shortDv, &rc);
  EXPECT_EQ(rc, 1);
}

// Opens a file of two frames, lets it grow to five and expects a seek to notice.
TEST(DVDataReader, FollowsAFileStillWritten) {
  ts::TempDir dir;
  const std::string src = dir.File("src.dv");
  Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=r=48000 -t 0.2 -pix_fmt yuv420p -c:v dvvideo "
         "-c:a pcm_s16le -ac 2 -f dv '" + src + "'");
  const std::string all = ts::ReadFile(src);
  // The offsets below assume exactly five frames, so the test stops here if ffmpeg made another
  // number.
  ASSERT_EQ(all.size(), 5u * 144000);
  const std::string path = dir.File("growing.dv");
  ts::WriteFile(path, all.substr(0, 2 * 144000));
  int32_t rc = -9;
  auto v = Open<CDVVideoReader>(path, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(v->FrameCount(), 2u);
  ts::WriteFile(path, all);  // three more frames arrive
  int32_t reached = -1;
  // Field 8 starts frame 4, beyond the four fields known when the file was opened, so the seek
  // succeeds only if the reader looks at the file size again.
  ASSERT_EQ(v->GoToFieldOffset(8, &reached), 0);
  EXPECT_EQ(v->FrameCount(), 5u);
  EXPECT_EQ(reached, 8);
  std::vector<uint8_t> buf(144000);
  uint8_t* p = buf.data();
  uint32_t n = 0;
  ASSERT_EQ(v->GetNextData(&p, 144000, &n, nullptr), 0);
  EXPECT_TRUE(std::string(reinterpret_cast<char*>(p), n) == all.substr(4 * 144000));
  // Ten fields exist now, so field 12 is still out of range after that second look.
  EXPECT_EQ(v->GoToFieldOffset(12, &reached), -1);
}

}  // namespace
