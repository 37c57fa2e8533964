#include "mediavocab/codec/CodecHelpers.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/video_sample.h"
#include "zok/core/params/audio_parameters.h"
#include "zok/core/params/video_parameters.h"

namespace {

using qvn::testsupport::RunCommand;
using qvn::testsupport::TempDir;

std::string ErrorOf(uint32_t n, uint32_t d) {
  try {
    Rational r(n, d);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return {};
}

TEST(Rational, ZeroMembersThrowWithTheirNames) {
  EXPECT_NE(ErrorOf(0, 25).find("numerator is 0"), std::string::npos);
  EXPECT_NE(ErrorOf(0, 0).find("numerator is 0"), std::string::npos);
  EXPECT_NE(ErrorOf(1, 0).find("denominator is 0"), std::string::npos);
  EXPECT_EQ(ErrorOf(1, 25), "");
}

TEST(Rational, ComparesQuotients) {
  EXPECT_TRUE(Rational(1, 50) == Rational(2, 100));
  EXPECT_FALSE(Rational(1, 50) == Rational(1, 51));
  const Rational kept(100, 5994);
  EXPECT_EQ(kept.numerator, 100u);
  EXPECT_EQ(kept.denominator, 5994u);
}

TEST(MakeRateFromVideoSystem, Table) {
  struct Case {
    int system;
    bool frame;
    uint32_t n;
    uint32_t num, den;
  } cases[] = {
      {3, false, 1, 1, 50},    {3, false, 3, 1, 150},   {3, true, 1, 1, 25},       {4, false, 1, 100, 5994},
      {4, true, 1, 100, 2997}, {6, false, 1, 1, 50},    {6, true, 2, 1, 100},      {7, true, 2, 100, 11988},
      {7, false, 1, 100, 5994}, {5, false, 1, 1, 1},    {8, true, 1, 1, 1},        {0, false, 4, 1, 4},
      {1, true, 1, 1, 1},      {2, false, 1, 1, 1},     {9, false, 2, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "system " << c.system << " frame " << c.frame << " n " << c.n);
    const Rational r = MakeRateFromVideoSystem(static_cast<VrkTbx::VideoSystem>(c.system), c.frame, c.n);
    EXPECT_EQ(r.numerator, c.num);
    EXPECT_EQ(r.denominator, c.den);
  }
  for (int s : {0, 3, 4, 5, 6, 7}) EXPECT_THROW(MakeRateFromVideoSystem(static_cast<VrkTbx::VideoSystem>(s), false, 0), std::runtime_error);
}

std::shared_ptr<zok::IVideoSample> Sample(std::shared_ptr<zok::IVideoParameters> params, const std::vector<uint8_t>& bytes) {
  auto buffer = bytes.empty() ? zok::CreateBuffer() : zok::CreateBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return zok::CreateVideoSample(std::move(params), nullptr, buffer, zok::TimeLimits());
}

std::vector<uint8_t> Vc3Header(uint32_t id, size_t size = 64) {
  std::vector<uint8_t> b(size, 0);
  if (size >= 44) {
    b[40] = uint8_t(id >> 24);
    b[41] = uint8_t(id >> 16);
    b[42] = uint8_t(id >> 8);
    b[43] = uint8_t(id);
  }
  return b;
}

TEST(CompleteFrameParameters, Vc3FromCompressionId) {
  auto params = std::make_shared<zok::VC3VideoParameters>();
  CompleteFrameParameters(Sample(params, Vc3Header(1242)));
  EXPECT_EQ(params->getDNxQuality(), zok::VC3VideoParameters::computeDnxQuality(zok::VC3VideoParameters::DNxCompressionId_1242));
  EXPECT_EQ(params->GetVideoWidth(), 1920u);
  EXPECT_EQ(params->GetVideoHeight(), 1080u);
  EXPECT_EQ(params->GetScanMode(), zok::scan_mode_Interlaced);
  EXPECT_EQ(params->getCompressionId(), zok::VC3VideoParameters::DNxCompressionId_1242);

  // Unknown ids and short data change nothing.
  for (auto bytes : {Vc3Header(1236), Vc3Header(1242, 43)}) {
    auto p = std::make_shared<zok::VC3VideoParameters>();
    EXPECT_NO_THROW(CompleteFrameParameters(Sample(p, bytes)));
    EXPECT_EQ(p->getDNxQuality(), zok::VC3VideoParameters::DNxQuality_NotSet);
    EXPECT_EQ(p->GetVideoWidth(), zok::kVideoSizeNotSet);
  }
}

TEST(CompleteFrameParameters, Mpeg2LastCompleteHeadersDecide) {
  struct Case {
    std::vector<uint8_t> bytes;
    zok::video_frame_type type;
    int16_t tr;
    zok::gop_type gop;
  } cases[] = {
      // GOP closed, I picture tr 0, then P picture tr 1.
      {{0, 0, 1, 0xB8, 0, 0, 0, 0x40, 0, 0, 1, 0, 0x00, 0x0F, 0xFF, 0, 0, 1, 0, 0x00, 0x50}, zok::video_frame_type_P, 1,
       zok::gop_type_Closed},
      // Open GOP; B picture tr 5.
      {{0, 0, 1, 0xB8, 0, 0, 0, 0x00, 0, 0, 1, 0, 0x01, 0x58, 0}, zok::video_frame_type_B, 5, zok::gop_type_Open},
      // A D picture sets the temporal reference but leaves the type.
      {{0, 0, 1, 0, 0x00, 0x08, 0, 0, 1, 0, 0x00, 0x60}, zok::video_frame_type_I, 1, zok::gop_type_NotSet},
      // A picture header cut after 5 bytes is ignored: the earlier one stays.
      {{0, 0, 1, 0, 0x00, 0x48, 0, 0, 1, 0, 0x40}, zok::video_frame_type_I, 1, zok::gop_type_NotSet},
      // A GOP header short of 8 bytes ends the scan.
      {{0, 0, 1, 0xB8, 0, 0, 0x40}, zok::video_frame_type_NotSet, -1, zok::gop_type_NotSet},
      {{}, zok::video_frame_type_NotSet, -1, zok::gop_type_NotSet},
      // Coded bytes around the header, a lone zero, and a start code too near
      // the end to be read.
      {{0xFF, 0x00, 0x12, 0, 0, 1, 0, 0x01, 0x58, 0x33, 0x44, 0x00, 0x55, 0, 0, 1}, zok::video_frame_type_B, 5,
       zok::gop_type_NotSet},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    auto p = std::make_shared<zok::Mpeg2VideoParameters>();
    CompleteFrameParameters(Sample(p, cases[i].bytes));
    EXPECT_EQ(p->GetVideoFrameType(), cases[i].type);
    EXPECT_EQ(p->GetTemporalReference(), cases[i].tr);
    EXPECT_EQ(p->GetGopType(), cases[i].gop);
  }
}

TEST(CompleteFrameParameters, ContentTypeMismatchAndMissingParameters) {
  EXPECT_THROW(CompleteFrameParameters(Sample(nullptr, Vc3Header(1242))), std::runtime_error);
  auto audio = zok::CreateAudioSample(zok::CreateAudioParameters(zok::ACodecFamily(1)), nullptr, zok::CreateBuffer(),
                                      zok::TimeLimits());
  EXPECT_NO_THROW(CompleteFrameParameters(audio));
  // Other families are left alone.
  auto raw = std::make_shared<zok::RawVideoParameters>();
  EXPECT_NO_THROW(CompleteFrameParameters(Sample(raw, Vc3Header(1242))));
  EXPECT_EQ(raw->GetVideoWidth(), zok::kVideoSizeNotSet);
}

std::vector<uint8_t> Ffmpeg(const TempDir& dir, const std::string& name, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(dir.FileString(name));
  auto r = RunCommand(argv);
  EXPECT_TRUE(r.Ok()) << r.err;
  const std::string text = qvn::testsupport::ReadFile(dir.File(name));
  return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(CompleteFrameParameters, FfmpegDnxhdFrame) {
  TempDir dir;
  auto bytes = Ffmpeg(dir, "f.dnxhd",
                      {"-i", "testsrc=size=1920x1080:rate=25", "-frames:v", "1", "-c:v", "dnxhd", "-b:v", "120M",
                       "-pix_fmt", "yuv422p", "-flags", "+ildct", "-f", "rawvideo"});
  ASSERT_GT(bytes.size(), 44u);
  auto p = std::make_shared<zok::VC3VideoParameters>();
  CompleteFrameParameters(Sample(p, bytes));
  EXPECT_EQ(p->getCompressionId(), zok::VC3VideoParameters::DNxCompressionId_1242);
  EXPECT_EQ(p->GetVideoWidth(), 1920u);
  EXPECT_EQ(p->GetVideoHeight(), 1080u);
  EXPECT_EQ(p->GetScanMode(), zok::scan_mode_Interlaced);
}

// The pictures of an elementary stream, each with the sequence and GOP
// headers before it, as a frame-wrapped file stores them.
std::vector<std::vector<uint8_t>> Pictures(const std::vector<uint8_t>& es) {
  std::vector<size_t> starts = {0};
  bool picture = false;  // the current unit has its picture
  for (size_t i = 0; i + 3 < es.size(); ++i) {
    if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1) continue;
    const uint8_t code = es[i + 3];
    if ((code == 0xB3 || code == 0xB8 || code == 0x00) && picture) {
      starts.push_back(i);
      picture = false;
    }
    if (code == 0x00) picture = true;
  }
  std::vector<std::vector<uint8_t>> out;
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t to = k + 1 < starts.size() ? starts[k + 1] : es.size();
    out.emplace_back(es.begin() + static_cast<std::ptrdiff_t>(starts[k]), es.begin() + static_cast<std::ptrdiff_t>(to));
  }
  return out;
}

struct Description {
  zok::video_frame_type type = zok::video_frame_type_NotSet;
  int16_t tr = -1;
  zok::gop_type gop = zok::gop_type_NotSet;
  bool operator==(const Description&) const = default;
};

// Every start code of the bytes in turn, the last picture and GOP header
// deciding: the description a whole scan gives.
Description WholeScan(const std::vector<uint8_t>& b) {
  Description d;
  for (size_t i = 0; i + 3 < b.size(); ++i) {
    if (b[i] != 0 || b[i + 1] != 0 || b[i + 2] != 1) continue;
    if (b[i + 3] == 0x00 && i + 6 <= b.size()) {
      d.tr = static_cast<int16_t>(((b[i + 4] << 8) | b[i + 5]) >> 6);
      const int t = (b[i + 5] >> 3) & 3;
      if (t == 1) d.type = zok::video_frame_type_I;
      if (t == 2) d.type = zok::video_frame_type_P;
      if (t == 3) d.type = zok::video_frame_type_B;
    } else if (b[i + 3] == 0xB8 && i + 8 <= b.size()) {
      d.gop = (b[i + 7] & 0x40) ? zok::gop_type_Closed : zok::gop_type_Open;
    }
  }
  return d;
}

Description Describe(const uint8_t* data, size_t size) {
  auto p = std::make_shared<zok::Mpeg2VideoParameters>();
  auto buffer = zok::CreateBuffer();
  buffer->Attach(const_cast<uint8_t*>(data), static_cast<uint32_t>(size), static_cast<uint32_t>(size));
  CompleteFrameParameters(zok::CreateVideoSample(p, nullptr, buffer, zok::TimeLimits()));
  return {p->GetVideoFrameType(), p->GetTemporalReference(), p->GetGopType()};
}

// Where the first slice of a picture starts (its start code), or the size.
size_t FirstSlice(const std::vector<uint8_t>& b) {
  for (size_t i = 0; i + 3 < b.size(); ++i)
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] >= 0x01 && b[i + 3] <= 0xAF) return i;
  return b.size();
}

// Long-GOP HD pictures (I, P and B, interlaced coding) and D-10 intra
// pictures are described as a whole scan describes them, each picture on its
// own; the description comes from the headers before the slices, whatever
// the slice data holds: with the slice data on pages that cannot be read, the
// description is the same.
TEST(CompleteFrameParameters, FfmpegMpeg2PicturesFromTheirHeaders) {
  TempDir dir;
  struct Kind {
    const char* name;
    std::vector<std::string> args;
  } kinds[] = {
      {"hd", {"-i", "testsrc=size=1920x1080:rate=25", "-frames:v", "14", "-c:v", "mpeg2video", "-pix_fmt", "yuv422p",
              "-b:v", "50M", "-g", "12", "-bf", "2", "-flags", "+ildct+ilme", "-f", "mpeg2video"}},
      {"d10", {"-i", "testsrc=size=720x608:rate=25", "-frames:v", "3", "-c:v", "mpeg2video", "-pix_fmt", "yuv422p",
               "-b:v", "50M", "-minrate", "50M", "-maxrate", "50M", "-bufsize", "2000000", "-g", "1", "-intra_vlc",
               "1", "-flags", "+ildct+low_delay", "-dc", "10", "-ps", "1", "-f", "mpeg2video"}},
  };
  const long page = ::sysconf(_SC_PAGESIZE);
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    const auto pictures = Pictures(Ffmpeg(dir, std::string(k.name) + ".m2v", k.args));
    ASSERT_GE(pictures.size(), 3u);
    std::string types;
    for (size_t i = 0; i < pictures.size(); ++i) {
      SCOPED_TRACE(i);
      const auto& pic = pictures[i];
      const Description whole = WholeScan(pic);
      EXPECT_EQ(Describe(pic.data(), pic.size()), whole);
      types += whole.type == zok::video_frame_type_I ? 'I' : whole.type == zok::video_frame_type_P ? 'P' : 'B';

      // The headers and the first slice's start code end a readable page;
      // the slice data would be on the next, which is not.
      const size_t slice = FirstSlice(pic);
      ASSERT_LT(slice + 4, pic.size());
      const size_t head = slice + 4;
      const size_t span = (head / page + 2) * page;
      void* m = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      ASSERT_NE(m, MAP_FAILED);
      auto* base = static_cast<uint8_t*>(m);
      uint8_t* guard = base + span - page;
      ASSERT_EQ(::mprotect(guard, page, PROT_NONE), 0);
      std::memcpy(guard - head, pic.data(), head);
      EXPECT_EQ(Describe(guard - head, pic.size()), whole);
      ::munmap(m, span);
    }
    // The picture types ffmpeg was asked for: a long GOP of all three, or
    // intra pictures only.
    EXPECT_EQ(types[0], 'I');
    if (std::string(k.name) == "hd") {
      EXPECT_NE(types.find('P'), std::string::npos) << types;
      EXPECT_NE(types.find('B'), std::string::npos) << types;
    } else {
      EXPECT_EQ(types, std::string(types.size(), 'I'));
    }
  }
}

}  // namespace
