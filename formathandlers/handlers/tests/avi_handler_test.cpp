// The AVI handler over ffmpeg's files: DVCPRO 50, DVCPRO HD and IMX video
// each against ffmpeg's stored packet, PCM streams of every width and
// channel count against ffmpeg's decode, and the compressions the servers do
// not take.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "mediavocab/codec/DVCProHelper.h"
#include "formathandlers/handlers/FormatHandlerFactory.h"
#include "formathandlers/handlers/avi_p2/FormatAVIHandler.h"
#include "formathandlers/handlers/tests/HandlerFixtures.h"
#include "testsupport/Sanitizers.h"

using qvn::media::MediaFile;
using qvn::media::VideoDataType;

namespace avi_handler_test {
namespace {

struct AviRow {
  const char* name;
  const char* size;
  std::string video;
  int codec;
  int standard;
  int width, height;
  int fieldsPerFrame;
};

void PrintTo(const AviRow& r, std::ostream* os) { *os << r.name; }

const AviRow kAviRows[] = {
    {"dv50", "720x576", "-c:v dvvideo -pix_fmt yuv422p -vtag dv50", 9, 2, 720, 576, 2},
    {"dvh1", "1440x1080", "-c:v dvvideo -pix_fmt yuv422p -flags +ildct -vtag dvh1", 8, 4, 1440,
     1080, 2},
    {"mmes", "720x608", qvn::testsupport::Mpeg2CbrVideo() + "-pix_fmt yuv422p -g 1 -b:v 50M -minrate 50M "
             "-maxrate 50M -bufsize 2000000 -vtag MMES",
     4, 2, 720, 608, 2},
};

class AviFiles : public ::testing::TestWithParam<AviRow> {};

TEST_P(AviFiles, DescribesAndReadsTheFile) {
  const AviRow& row = GetParam();
  qvn::testsupport::TempDir dir;
  const std::string path = dir.FileString(std::string(row.name) + ".avi");
  // One stereo stream and one mono stream: 3 channels in 4 slots.
  qvn::testsupport::Ffmpeg(std::string("-f lavfi -i testsrc=rate=25:size=") + row.size +
                           " -f lavfi -i sine=r=48000:f=440 -f lavfi -i sine=r=48000:f=1000 -f lavfi -i sine=r=48000:f=700 "
                           "-filter_complex '[1:a][2:a]amerge=inputs=2[st]' -map 0:v -map '[st]' -map 3:a -t 0.2 " +
                           row.video + " -c:a pcm_s16le '" + path + "'");
  const auto packets = handlertest::VideoPackets(dir, path);
  ASSERT_EQ(packets.size(), 5u);

  std::unique_ptr<CFormatHandler> base(CreateFormatHandler(path.c_str(), 3));
  ASSERT_NE(base, nullptr);
  auto* handler = dynamic_cast<CFormatAVIHandler*>(base.get());
  ASSERT_NE(handler, nullptr);
  VrkMXFInfoEx info;
  int fields = 0;
  ASSERT_EQ(handler->InitVrkDataEx(&info, &fields, 0, 0, nullptr), 0);
  EXPECT_EQ(qvn::media::Code(info.m_nVideoCodec), row.codec);
  EXPECT_EQ(info.m_nVideoStandard, row.standard);
  EXPECT_EQ(fields, row.fieldsPerFrame);
  EXPECT_EQ(handler->TotalAudioChannels(), 3);
  EXPECT_EQ(info.m_nAudioChannels, 4);
  EXPECT_EQ(info.m_nAudioType, 3);
  EXPECT_EQ(info.m_nOut - info.m_nIn, 10);
  int w = 0, h = 0;
  handler->GetVideoSize(&w, &h);
  EXPECT_EQ(w, row.width);
  EXPECT_EQ(h, row.height);

  std::vector<std::vector<int32_t>> channels(4);
  size_t frame = 0;
  int r = 0;
  while (true) {
    int count = 0;
    BlockVideoInfo* vi = nullptr;
    uint8_t* d = nullptr;
    r = handler->GetNextVideoData(&count, &vi, &d, nullptr, true);
    if (r != 0) break;
    ASSERT_LT(frame, packets.size());
    const auto& packet = packets[frame];
    const uint32_t n = static_cast<uint32_t>(vi->nSize);
    if (row.codec == 4) {
      ASSERT_EQ(n, packet.size());
      EXPECT_EQ(std::memcmp(d, packet.data(), n), 0);
    } else if (row.codec == 9) {
      CVrkDVCProHelper back(3, 2);
      std::vector<uint8_t> standard(packet.size() * 2);
      uint32_t len = 0;
      ASSERT_TRUE(back.ConvertToStandardLayout(d, n, standard.data(), len));
      ASSERT_EQ(len, packet.size());
      for (size_t b = 0; b + 80 <= packet.size(); b += 80) {
        if ((packet[b] >> 5) == 4) {
          ASSERT_EQ(std::memcmp(standard.data() + b + 3, packet.data() + b + 3, 77), 0) << "block " << b / 80;
        }
      }
    } else {
      ASSERT_EQ(n % 80, 0u);
      for (uint32_t b = 0; b < n; b += 80) ASSERT_EQ(d[b] >> 5, 4);
    }
    int af = 0;
    BlockAudioInfo* ai = nullptr;
    uint8_t* a = nullptr;
    ASSERT_EQ(handler->GetNextAudioData(&af, &ai, &a), 0);
    ASSERT_EQ(af, fields);
    for (int f = 0; f < af; ++f)
      for (int c = 0; c < 4; ++c) {
        const auto s = handlertest::BlockSamples(a + static_cast<size_t>(f) * ai->nSize, c, ai->nSize / 4);
        channels[static_cast<size_t>(c)].insert(channels[static_cast<size_t>(c)].end(), s.begin(), s.end());
      }
    ++frame;
  }
  EXPECT_EQ(r, 100);
  EXPECT_EQ(frame, packets.size());
  const auto stereo = handlertest::S24be(handlertest::FfmpegBytes(dir, "-i '" + path + "' -map 0:a:0 -f s24be"));
  const auto mono = handlertest::S24be(handlertest::FfmpegBytes(dir, "-i '" + path + "' -map 0:a:1 -f s24be"));
  ASSERT_EQ(channels[0].size(), 9600u);
  ASSERT_EQ(channels[1].size(), 9600u);
  ASSERT_EQ(channels[2].size(), 9600u);
  // The slot no stream fills stays a block of zeros, count included.
  EXPECT_TRUE(channels[3].empty());
  ASSERT_GE(stereo.size(), 2 * 9600u);
  ASSERT_GE(mono.size(), 9600u);
  for (size_t i = 0; i < 9600; ++i) {
    ASSERT_EQ(channels[0][i], stereo[2 * i]) << i;
    ASSERT_EQ(channels[1][i], stereo[2 * i + 1]) << i;
    ASSERT_EQ(channels[2][i], mono[i]) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, AviFiles, ::testing::ValuesIn(kAviRows),
                         [](const ::testing::TestParamInfo<AviRow>& i) { return std::string(i.param.name); });

// Sound streams of each PCM width and of more than two channels: every
// channel fills a block of its own, sample for sample as ffmpeg decodes it.
// A 4,096-byte buffer held less than a field of 24-bit stereo, and each
// stream was read as two 16-bit channels.
struct SoundRow {
  const char* name;
  int channels;
  const char* codec;
};

void PrintTo(const SoundRow& r, std::ostream* os) { *os << r.name; }

const SoundRow kSoundRows[] = {
    {"s24_stereo", 2, "pcm_s24le"},
    {"s16_eight_channels", 8, "pcm_s16le"},
    {"s32_stereo", 2, "pcm_s32le"},
    {"u8_mono", 1, "pcm_u8"},
};

class AviSound : public ::testing::TestWithParam<SoundRow> {};

TEST_P(AviSound, EveryChannelReadsWhole) {
  const SoundRow& row = GetParam();
  qvn::testsupport::TempDir dir;
  const std::string path = dir.FileString(std::string(row.name) + ".avi");
  // A tone of its own on each channel, at a level that fills the low bits.
  std::string tones;
  for (int c = 0; c < row.channels; ++c)
    tones += std::string(c ? "|" : "") + "0.7*sin(2*PI*" + std::to_string(300 + 110 * c) + "*t)";
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i \"aevalsrc=exprs=" + tones +
                           ":s=48000\" -t 0.2 -c:v dvvideo -pix_fmt yuv422p -vtag dv50 -c:a " + row.codec + " '" + path +
                           "'");
  const auto decoded = handlertest::S24be(handlertest::FfmpegBytes(dir, "-i '" + path + "' -map 0:a:0 -f s24be"));
  ASSERT_GE(decoded.size(), size_t(row.channels) * 9600);

  CFormatAVIHandler handler(VideoDataType::kUnknown, MediaFile::kAviDv);
  ASSERT_EQ(handler.OpenSrc(path.c_str()), 0);
  VrkMXFInfoEx info;
  int fields = 0;
  ASSERT_EQ(handler.InitVrkDataEx(&info, &fields, 0, 0, nullptr), 0);
  const int slots = (row.channels + 3) / 4 * 4;
  EXPECT_EQ(handler.TotalAudioChannels(), row.channels);
  EXPECT_EQ(info.m_nAudioChannels, slots);
  std::vector<std::vector<int32_t>> channels(static_cast<size_t>(slots));
  int frames = 0;
  for (;; ++frames) {
    int count = 0;
    BlockVideoInfo* vi = nullptr;
    uint8_t* d = nullptr;
    if (handler.GetNextVideoData(&count, &vi, &d, nullptr, true) != 0) break;
    BlockAudioInfo* ai = nullptr;
    uint8_t* a = nullptr;
    ASSERT_EQ(handler.GetNextAudioData(&count, &ai, &a), 0) << frames;
    for (int f = 0; f < count; ++f)
      for (int c = 0; c < slots; ++c) {
        const auto part = handlertest::BlockSamples(a + static_cast<size_t>(f) * ai->nSize, c, ai->nSize / slots);
        channels[size_t(c)].insert(channels[size_t(c)].end(), part.begin(), part.end());
      }
  }
  EXPECT_EQ(frames, 5);
  for (int c = 0; c < slots; ++c) {
    SCOPED_TRACE(c);
    if (c >= row.channels) {
      EXPECT_TRUE(channels[size_t(c)].empty());
      continue;
    }
    ASSERT_EQ(channels[size_t(c)].size(), 9600u);
    for (size_t i = 0; i < 9600; ++i) ASSERT_EQ(channels[size_t(c)][i], decoded[i * size_t(row.channels) + size_t(c)]) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, AviSound, ::testing::ValuesIn(kSoundRows),
                         [](const ::testing::TestParamInfo<SoundRow>& i) { return std::string(i.param.name); });

// Sound that is not integer PCM (MPEG audio, floating point, in the plain
// and the extensible header) is not decoded: its channels keep their slots
// and are silent, and the pictures are all read. Its bytes were taken for
// 16-bit samples, a loud noise.
TEST(AviHandler, SoundThatIsNotIntegerPcmIsSilent) {
  const struct {
    const char* codec;
    int channels;
  } cases[] = {{"mp2", 2}, {"pcm_f32le", 2}, {"pcm_f32le", 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.channels));
    qvn::testsupport::TempDir dir;
    const std::string path = dir.FileString("other.avi");
    qvn::testsupport::Ffmpeg(std::string("-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=r=48000:f=440 -t 0.2 ") +
                             "-ac " + std::to_string(c.channels) + " -c:v dvvideo -pix_fmt yuv422p -vtag dv50 -c:a " + c.codec +
                             " '" + path + "'");
    CFormatAVIHandler handler(VideoDataType::kUnknown, MediaFile::kAviDv);
    ASSERT_EQ(handler.OpenSrc(path.c_str()), 0);
    VrkMXFInfoEx info;
    int fields = 0;
    ASSERT_EQ(handler.InitVrkDataEx(&info, &fields, 0, 0, nullptr), 0);
    EXPECT_EQ(handler.TotalAudioChannels(), c.channels);
    const int slots = (c.channels + 3) / 4 * 4;
    int frames = 0;
    for (;; ++frames) {
      int count = 0;
      BlockVideoInfo* vi = nullptr;
      uint8_t* d = nullptr;
      if (handler.GetNextVideoData(&count, &vi, &d, nullptr, true) != 0) break;
      BlockAudioInfo* ai = nullptr;
      uint8_t* a = nullptr;
      ASSERT_EQ(handler.GetNextAudioData(&count, &ai, &a), 0) << frames;
      for (int f = 0; f < count; ++f)
        for (int ch = 0; ch < c.channels; ++ch) {
          const auto samples = handlertest::BlockSamples(a + static_cast<size_t>(f) * ai->nSize, ch, ai->nSize / slots);
          ASSERT_EQ(samples.size(), 960u);
          ASSERT_TRUE(std::all_of(samples.begin(), samples.end(), [](int32_t v) { return v == 0; })) << frames;
        }
    }
    EXPECT_EQ(frames, 5);
  }
}

// A file shorter than the reader's first 64 KiB read (two small IMX
// pictures) is read whole; it was refused at open.
TEST(AviHandler, AFileShorterThanTheFirstReadOpens) {
  qvn::testsupport::TempDir dir;
  const std::string path = dir.FileString("small.avi");
  qvn::testsupport::Ffmpeg("-f lavfi -i color=gray:size=720x608:rate=25 -frames:v 2 -c:v mpeg2video -pix_fmt yuv422p "
                           "-g 1 -q:v 20 -vtag MMES '" + path + "'");
  ASSERT_LT(qvn::testsupport::ReadFile(path).size(), 0x10000u);
  const auto packets = handlertest::VideoPackets(dir, path);
  ASSERT_EQ(packets.size(), 2u);
  // Found and opened as the program opens a source.
  std::unique_ptr<CFormatHandler> base(CreateFormatHandler(path.c_str(), 3));
  ASSERT_NE(base, nullptr);
  auto* handler = dynamic_cast<CFormatAVIHandler*>(base.get());
  ASSERT_NE(handler, nullptr);
  VrkMXFInfoEx info;
  int fields = 0;
  ASSERT_EQ(handler->InitVrkDataEx(&info, &fields, 0, 0, nullptr), 0);
  EXPECT_EQ(qvn::media::Code(info.m_nVideoCodec), 4);
  for (const auto& packet : packets) {
    int count = 0;
    BlockVideoInfo* vi = nullptr;
    uint8_t* d = nullptr;
    ASSERT_EQ(handler->GetNextVideoData(&count, &vi, &d, nullptr, true), 0);
    ASSERT_EQ(static_cast<size_t>(vi->nSize), packet.size());
    EXPECT_EQ(std::memcmp(d, packet.data(), packet.size()), 0);
  }
}

TEST(AviHandler, PlainDvIsRefused) {
  qvn::testsupport::TempDir dir;
  const std::string path = dir.FileString("dvsd.avi");
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -t 0.2 -c:v dvvideo -pix_fmt yuv420p -vtag dvsd '" + path +
                           "'");
  CFormatAVIHandler handler(VideoDataType::kUnknown, MediaFile::kAviDv);
  ASSERT_EQ(handler.OpenSrc(path.c_str()), 0);
  VrkMXFInfoEx info;
  int fields = 0;
  EXPECT_EQ(handler.InitVrkDataEx(&info, &fields, 0, 0, nullptr), 1);
}

// A file without a sound stream: each frame's sound is its fields with no
// channel slot, read without touching a buffer (there is none).
TEST(AviHandler, FileWithoutSoundGivesFieldsOfNoChannel) {
  qvn::testsupport::TempDir dir;
  const std::string path = dir.FileString("silent.avi");
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -t 0.2 -c:v dvvideo -pix_fmt yuv422p -vtag dv50 '" +
                           path + "'");
  CFormatAVIHandler handler(VideoDataType::kUnknown, MediaFile::kAviDv);
  ASSERT_EQ(handler.OpenSrc(path.c_str()), 0);
  VrkMXFInfoEx info;
  int fields = 0;
  ASSERT_EQ(handler.InitVrkDataEx(&info, &fields, 0, 0, nullptr), 0);
  EXPECT_EQ(info.m_nAudioChannels, 0);
  EXPECT_EQ(info.m_byNumberOfAudioTracks, 0);
  int frames = 0;
  for (;; ++frames) {
    int count = 0;
    BlockVideoInfo* vi = nullptr;
    uint8_t* d = nullptr;
    if (handler.GetNextVideoData(&count, &vi, &d, nullptr, true) != 0) break;
    int af = -1;
    BlockAudioInfo* ai = nullptr;
    uint8_t* a = nullptr;
    ASSERT_EQ(handler.GetNextAudioData(&af, &ai, &a), 0) << frames;
    EXPECT_EQ(af, fields);
  }
  EXPECT_EQ(frames, 5);
}

// A DVCPRO 50 AVI of SECONDS with one mono 16-bit sine: its path in DIR.
std::string Dv50WithSound(qvn::testsupport::TempDir& dir, const char* name, const char* seconds) {
  const std::string path = dir.FileString(name);
  qvn::testsupport::Ffmpeg(std::string("-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=r=48000:f=440 -t ") +
                           seconds + " -c:v dvvideo -pix_fmt yuv422p -vtag dv50 -c:a pcm_s16le '" + path + "'");
  return path;
}

// Seeking stores the requested field and puts the sound of that field next.
TEST(AviHandler, SeekPositionsVideoAndSound) {
  qvn::testsupport::TempDir dir;
  const std::string path = Dv50WithSound(dir, "seek.avi", "0.4");
  const auto mono = handlertest::S24be(handlertest::FfmpegBytes(dir, "-i '" + path + "' -map 0:a:0 -f s24be"));
  CFormatAVIHandler handler(VideoDataType::kDvcPro50, MediaFile::kAviDv);
  ASSERT_EQ(handler.OpenSrc(path.c_str()), 0);
  VrkMXFInfoEx info;
  int fields = 0;
  ASSERT_EQ(handler.InitVrkDataEx(&info, &fields, 0, 0, nullptr), 0);
  int64_t reached = 0;
  ASSERT_EQ(handler.GoToSrcFieldOffset(7, &reached), 0);
  EXPECT_EQ(reached, 7);
  int count = 0;
  BlockVideoInfo* vi = nullptr;
  uint8_t* d = nullptr;
  ASSERT_EQ(handler.GetNextVideoData(&count, &vi, &d, nullptr, true), 0);
  BlockAudioInfo* ai = nullptr;
  uint8_t* a = nullptr;
  ASSERT_EQ(handler.GetNextAudioData(&count, &ai, &a), 0);
  const auto s = handlertest::BlockSamples(a, 0, ai->nSize / 4);
  ASSERT_EQ(s.size(), 960u);
  for (size_t i = 0; i < s.size(); ++i) ASSERT_EQ(s[i], mono[7 * 960 + i]) << i;
}

uint32_t AviLe32(const std::string& avi, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(static_cast<uint8_t>(avi[at + i])) << (8 * i);
  return v;
}
void PutAviLe32(std::string& avi, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) avi[at + i] = static_cast<char>(v >> (8 * i));
}

// The idx1 entries of the chunks named "..TAG" ("dc" video, "wb" sound)
// claim SIZE bytes; how many were changed.
int ClaimIdx1Size(std::string& avi, const char* tag, uint32_t size) {
  int patched = 0;
  for (size_t at = avi.find("idx1"); at != std::string::npos; at = avi.find("idx1", at + 4)) {
    const size_t end = std::min<size_t>(avi.size(), at + 8 + AviLe32(avi, at + 4));
    for (size_t e = at + 8; e + 16 <= end; e += 16)
      if (avi.compare(e + 2, 2, tag) == 0) PutAviLe32(avi, e + 12, size), ++patched;
  }
  return patched;
}

// The video entries of every index of an AVI (idx1 and OpenDML's ix00) claim SIZE bytes.
void ClaimVideoSize(std::string& avi, uint32_t size) {
  int patched = ClaimIdx1Size(avi, "dc", size);
  for (size_t at = avi.find("ix00"); at != std::string::npos; at = avi.find("ix00", at + 4)) {
    const size_t end = std::min<size_t>(avi.size(), at + 8 + AviLe32(avi, at + 4));
    for (size_t e = at + 32; e + 8 <= end; e += 8) PutAviLe32(avi, e + 4, size), ++patched;
  }
  ASSERT_GT(patched, 0);
}

// The sound stream's header, its sample format: channels and bits per sample
// set to CHANNELS and BITS.
void ClaimSoundFormat(std::string& avi, uint16_t channels, uint16_t bits) {
  const size_t strf = avi.find("strf", avi.find("auds"));
  ASSERT_NE(strf, std::string::npos);
  for (const auto& [at, v] : {std::pair<size_t, uint16_t>{strf + 8 + 2, channels}, {strf + 8 + 14, bits}}) {
    avi[at] = static_cast<char>(v & 0xff);
    avi[at + 1] = static_cast<char>(v >> 8);
  }
}

// Sound chunks shorter than one sample frame hold no whole sample: each is
// passed over and the fields are silent. Reading the same chunk again for
// ever hung the job (chunks of one byte of 16-bit sound); with every chunk
// passed over (a frame of 8,191 bytes claimed), the fields were read beyond
// the buffer.
TEST(AviHandler, SoundChunksShorterThanASampleAreSilence) {
  qvn::testsupport::TempDir dir;
  const std::string path = Dv50WithSound(dir, "short.avi", "0.2");
  const std::string file = qvn::testsupport::ReadFile(path);
  for (const bool wideFrame : {false, true}) {
    SCOPED_TRACE(wideFrame ? "a frame wider than every chunk" : "chunks of one byte");
    std::string avi = file;
    if (wideFrame) {
      ClaimSoundFormat(avi, 1, 65535);
    } else {
      ASSERT_GT(ClaimIdx1Size(avi, "wb", 1), 0);
    }
    if (HasFatalFailure()) return;
    qvn::testsupport::WriteFile(path, avi);
    CFormatAVIHandler handler(VideoDataType::kUnknown, MediaFile::kAviDv);
    ASSERT_EQ(handler.OpenSrc(path.c_str()), 0);
    VrkMXFInfoEx info;
    int fields = 0;
    ASSERT_EQ(handler.InitVrkDataEx(&info, &fields, 0, 0, nullptr), 0);
    int frames = 0;
    for (;; ++frames) {
      int count = 0;
      BlockVideoInfo* vi = nullptr;
      uint8_t* d = nullptr;
      if (handler.GetNextVideoData(&count, &vi, &d, nullptr, true) != 0) break;
      BlockAudioInfo* ai = nullptr;
      uint8_t* a = nullptr;
      ASSERT_EQ(handler.GetNextAudioData(&count, &ai, &a), 0) << frames;
      const auto s = handlertest::BlockSamples(a, 0, ai->nSize / 4);
      ASSERT_FALSE(s.empty());
      EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](int32_t v) { return v == 0; })) << frames;
    }
    EXPECT_EQ(frames, 5);
  }
}

// A sound stream's header claims 65,535 channels of 65,535 bits: a short
// field would fill a buffer of that many frames. The stream is refused; the
// silent field's fill was sized from the claim.
TEST(AviHandler, ASoundFrameTooLargeForAFieldIsRefused) {
  qvn::testsupport::TempDir dir;
  const std::string path = Dv50WithSound(dir, "wide.avi", "0.2");
  std::string avi = qvn::testsupport::ReadFile(path);
  ClaimSoundFormat(avi, 65535, 65535);
  if (HasFatalFailure()) return;
  qvn::testsupport::WriteFile(path, avi);
  CFormatAVIHandler handler(VideoDataType::kUnknown, MediaFile::kAviDv);
  EXPECT_NE(handler.OpenSrc(path.c_str()), 0);
}

// Opens PATH with room for 1 GiB more than the process maps now, and exits:
// 0 when the handler opened it.
[[noreturn]] void OpenWithLittleRoom(const std::string& path) {
  std::ifstream status("/proc/self/status");
  std::string line;
  unsigned long long kb = 0;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) kb = std::stoull(line.substr(7));
  const rlim_t room = (kb << 10) + (1ull << 30);
  const rlimit limit{room, room};
  setrlimit(RLIMIT_AS, &limit);
  CFormatAVIHandler handler(VideoDataType::kUnknown, MediaFile::kAviDv);
  _exit(handler.OpenSrc(path.c_str()) == 0 ? 0 : 3);
}

// The frame buffer is sized from the index before any frame is read: a size
// claimed there must not be allocated whole. Run in a child with room for
// the file, not for the claim (not under a sanitizer, which maps its shadow
// memory beyond any such limit).
TEST(AviHandler, AnIndexClaimingAHugeFrameDoesNotSizeTheBuffer) {
  if (qvn::testsupport::kUnderSanitizer) GTEST_SKIP() << "address-space limit under a sanitizer";
  qvn::testsupport::TempDir dir;
  const std::string path = Dv50WithSound(dir, "claim.avi", "0.2");
  std::string avi = qvn::testsupport::ReadFile(path);
  ClaimVideoSize(avi, 0x7FFFFFF0u);
  if (HasFatalFailure()) return;
  qvn::testsupport::WriteFile(path, avi);
  EXPECT_EXIT(OpenWithLittleRoom(path), ::testing::ExitedWithCode(0), "");
}

}  // namespace

}  // namespace avi_handler_test
