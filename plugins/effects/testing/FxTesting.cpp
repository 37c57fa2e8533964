/*
 * Makes test pictures and audio blocks, computes expected effect results one sample at a time in
 * plain arithmetic, and compares them with what a plug-in produced. Pictures from ffmpeg or random
 * bytes first pass through Allocate, which takes their chroma format and FourCC from LayoutOf, and
 * are then filled. The references overwrite the frame they are given, so a test takes a CopyOf
 * beforehand when it still needs the source. The objects for the plug-in folder, the processor
 * count and log capture change state shared by the whole process while they live, so their scope
 * must enclose the code under test. A failed ASSERT leaves only the helper it stands in; the
 * calling test goes on with the failure recorded.
 */
#include "plugins/effects/testing/FxTesting.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "imaging/frame/FourCC.h"
#include "platform/plugin/Plugin.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "toolbox/threads/CpuInfo.h"

namespace fxtesting {

namespace plugin = qvn::platform::plugin;

std::filesystem::path BuildPluginFolder() { return QVN_FX_PLUGIN_DIR; }

// The old folder is read in the initialiser, before the body replaces it. Nested objects must go
// in reverse order, or an inner folder is put back last.
CUseBuildPlugins::CUseBuildPlugins() : m_Previous(plugin::PluginFolder()) {
  plugin::SetPluginFolder(BuildPluginFolder());
}

CUseBuildPlugins::~CUseBuildPlugins() { plugin::SetPluginFolder(m_Previous); }

CPlugin::CPlugin(const std::string& name, const std::filesystem::path& folder) {
  plugin::LoadError error;
  // No folder named: none is searched.
  if (!folder.empty()) m_hModule = plugin::LoadedModule::Open({name, "effect under test", {}, {}, folder}, error);
  // EXPECT does not stop the constructor: after a failed open the object exists with a null
  // module, and Symbol and Entry then return null. Test IsOpen before calling an entry.
  EXPECT_NE(m_hModule, nullptr) << name << " in " << folder << ": " << error.text;
}

CPlugin::~CPlugin() = default;

void* CPlugin::Symbol(const char* name) const { return m_hModule != nullptr ? m_hModule->Lookup(name) : nullptr; }

namespace {

struct CLayout {
  const char* ffmpeg;
  int chromaFormat;
  uint32_t fourCC;
};

// YYUV422 leaves the switch for the shared last return, which also serves a value outside the
// enum.
CLayout LayoutOf(EPixFmt format) {
  switch (format) {
    case EPixFmt::YUY2:
      return {"yuyv422", 2, fourcc::YUY2};
    case EPixFmt::YYUV420:
      return {"yuv420p", 1, fourcc::YYUV};
    case EPixFmt::YYUV422:
      break;
  }
  return {"yuv422p", 2, fourcc::YYUV};
}

// Width and height are narrowed to 16 bits, so both must be at most 65535.
void Allocate(CVideoTarget& target, int width, int height, EPixFmt format) {
  const CLayout layout = LayoutOf(format);
  ASSERT_EQ(target.GetFrame()->MemAlloc(static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                                        layout.chromaFormat, layout.fourCC),
            0);
}

uint8_t Limit(int v, int low, int high) { return static_cast<uint8_t>(std::clamp(v, low, high)); }

// lround rounds halves away from zero whatever the rounding mode; -0.148 x 255 = -37.74 becomes
// -38.
int Contribution(double coefficient, int value) { return static_cast<int>(std::lround(coefficient * value)); }

// Plane name, x and y of byte `offset` of the frame.
std::string Where(const CYUVFrame& f, size_t offset) {
  // Planes lie back to back as Y, Cb, Cr. With 512 luma bytes and chroma planes of 256 bytes, 32
  // wide, offset 800 is 288 past luma, hence byte 32 of Cr: x 0, y 1.
  std::ostringstream out;
  if (f.fourCC == fourcc::YUY2) {
    const size_t pitch = 2u * f.width;
    out << "packed line " << offset / pitch << ", byte " << offset % pitch;
    return out.str();
  }
  const size_t luma = static_cast<size_t>(f.lumaSize);
  const size_t chroma = static_cast<size_t>(f.chromaSize);
  if (offset < luma) {
    out << "Y x " << offset % f.width << " y " << offset / f.width;
  } else {
    const size_t c = offset - luma;
    const bool cr = c >= chroma;
    const size_t inPlane = cr ? c - chroma : c;
    out << (cr ? "Cr" : "Cb") << " x " << inPlane % f.chromaWidth << " y " << inPlane / f.chromaWidth;
  }
  return out.str();
}

}  // namespace

std::unique_ptr<CVideoTarget> NewTarget() { return std::make_unique<CVideoTarget>(new CVideoFrameInfos()); }

std::unique_ptr<CVideoTarget> CopyOf(CVideoTarget& t) {
  auto c = NewTarget();
  c->GetFrame()->CopyFrom(t.GetFrame());
  return c;
}

void ExpectRefusesMismatchedPictures(IMMEVideoTransitionFx& fx, const std::string& className) {
  const std::string format = className + "::Process : unsupported input format";
  const std::string size =
      className + "::Process - input pictures have not the same dimensions ! Not applying effect";
  // The cases differ in one respect each: unequal layouts, equal layouts with an unsupported
  // FourCC, and unequal heights. The text members refer to the two strings above, which must
  // outlive the array.
  struct {
    EPixFmt fb;
    int hb;
    uint32_t fourCC;  // of both, when not 0
    const std::string& text;
  } cases[] = {{EPixFmt::YUY2, 8, 0, format}, {EPixFmt::YYUV422, 8, fourcc::UYVY, format},
               {EPixFmt::YYUV422, 10, 0, size}};
  for (const auto& c : cases) {
    auto a = NewTarget();
    auto b = NewTarget();
    RandomPicture(*a, 64, 8, EPixFmt::YYUV422, 1);
    RandomPicture(*b, 64, c.hb, c.fb, 2);
    // Only the tag changes, after the pictures are filled, so sizes and bytes still agree and the
    // FourCC alone can cause the refusal. The copy comes after this, since SameBytes compares the
    // FourCC too.
    if (c.fourCC != 0) a->GetFrame()->fourCC = b->GetFrame()->fourCC = c.fourCC;
    const auto before = CopyOf(*a);
    try {
      fx.Process(a.get(), b.get(), 500);
      ADD_FAILURE() << "no exception: " << c.text;
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), c.text);
    }
    // Checked after the exception as well as without one: a refusal must come before the first
    // write to a.
    EXPECT_SAME_BYTES(*a->GetFrame(), *before->GetFrame());
  }
}

CProcessorCount::CProcessorCount(unsigned n) { TbxOverrideProcessorCount(n); }
// Passes 0 rather than an earlier count, so an inner object does not bring back the count of an
// outer one.
CProcessorCount::~CProcessorCount() { TbxOverrideProcessorCount(0); }

// The source must be a bare filter name, because "=size=" is appended to it directly.
void FfmpegPicture(CVideoTarget& target, int width, int height, EPixFmt format, const std::string& source) {
  Allocate(target, width, height, format);
  qvn::testsupport::TempDir dir("qvn-fx-");
  const std::string file = dir.FileString("picture.raw");
  qvn::testsupport::Ffmpeg("-f lavfi -i " + source + "=size=" + std::to_string(width) + "x" +
                           std::to_string(height) + " -frames:v 1 -pix_fmt " + LayoutOf(format).ffmpeg +
                           " -f rawvideo " + file);
  const std::string bytes = qvn::testsupport::ReadFile(file);
  CYUVFrame& frame = *target.GetFrame();
  // The raw file has no header, so its length is the only check that ffmpeg's layout matches the
  // frame; 64x8 in yuv422p is 1024 bytes. It also bounds the copy below.
  ASSERT_EQ(bytes.size(), frame.TotalSize()) << source << " " << LayoutOf(format).ffmpeg;
  std::memcpy(frame.buffer, bytes.data(), bytes.size());
}

void RandomPicture(CVideoTarget& target, int width, int height, EPixFmt format, uint32_t seed) {
  Allocate(target, width, height, format);
  // The standard fixes the sequence of mt19937, so a seed gives the same picture on each run and
  // platform. One draw is used per byte, keeping its low 8 bits.
  std::mt19937 random(seed);
  CYUVFrame& frame = *target.GetFrame();
  for (uint32_t i = 0; i < frame.TotalSize(); ++i) frame.buffer[i] = static_cast<uint8_t>(random());
}

void ReferenceCrossFade(CYUVFrame& a, const CYUVFrame& b, int factor) {
  ASSERT_EQ(a.TotalSize(), b.TotalSize());
  for (uint32_t i = 0; i < a.TotalSize(); ++i) {
    const int p = a.buffer[i];
    const int q = b.buffer[i];
    // Dividing by 128.0 and taking the floor rounds negative steps down, where integer division
    // would round towards zero. With p 10, q 9 and factor 64 the step is floor(-0.5) = -1, giving
    // 9. Factor 0 keeps a, 128 gives b.
    a.buffer[i] = static_cast<uint8_t>(p + static_cast<int>(std::floor(factor * (q - p) / 128.0)));
  }
}

void ReferenceKey(CYUVFrame& target, const CYUVFrame& key, const uint8_t* alpha, int opacity, bool vector) {
  ASSERT_EQ(target.TotalSize(), key.TotalSize());
  ASSERT_EQ(target.chromaFormat, 2);
  // k stays below the divisor of the shift, so the result lies between old and fill and the cast
  // cannot wrap. Full opacity and alpha still fall short of the fill: from 0 towards 255, plain
  // has k 254 and gives 253, vector has k 126 and gives 251.
  const auto mix = [&](uint8_t& old, int fill, int a) {
    const int k = vector ? (a * ((opacity & 0xFF) >> 1)) >> 8 : ((opacity & 0xFF) * a) >> 8;
    old = static_cast<uint8_t>(old + (((fill - old) * k) >> (vector ? 7 : 8)));
  };
  const int w = target.width, h = target.height;
  if (target.fourCC == MakeFourCC("YUY2")) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x + 1 < w; x += 2) {
        const size_t at = (static_cast<size_t>(y) * w + x) * 2;
        const int a0 = alpha[static_cast<size_t>(y) * w + x], a1 = alpha[static_cast<size_t>(y) * w + x + 1];
        mix(target.buffer[at], key.buffer[at], a0);
        mix(target.buffer[at + 1], key.buffer[at + 1], a0);
        mix(target.buffer[at + 2], key.buffer[at + 2], a1);
        mix(target.buffer[at + 3], key.buffer[at + 3], a0);
      }
    return;
  }
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) mix(target.buffer[i], key.buffer[i], alpha[i]);
  const int cw = target.chromaWidth;
  for (int plane = 0; plane < 2; ++plane) {
    const size_t base = static_cast<size_t>(target.lumaSize) + static_cast<size_t>(plane) * target.chromaSize;
    for (int y = 0; y < target.chromaHeight; ++y)
      for (int x = 0; x < cw; ++x) {
        const size_t at = base + static_cast<size_t>(y) * cw + x;
        // In 4:2:2 chroma has as many lines as luma, so y indexes the alpha directly and only x is
        // doubled: chroma sample 5 takes alpha 10.
        mix(target.buffer[at], key.buffer[at], alpha[static_cast<size_t>(y) * w + 2 * x]);
      }
  }
}

CYCbCr ReferenceColour(uint32_t colour) {
  const int r = static_cast<int>(colour & 0xFF);
  const int g = static_cast<int>((colour >> 8) & 0xFF);
  const int b = static_cast<int>((colour >> 16) & 0xFF);
  // Each product is rounded before the sum, which can differ from rounding once. White gives 16 +
  // 66 + 129 + 25 = 236, and the limit below brings it to 235. Pure red gives 82, 90, 240.
  const int y = 16 + Contribution(0.257, r) + Contribution(0.504, g) + Contribution(0.098, b);
  const int cb = 128 + Contribution(-0.148, r) + Contribution(-0.291, g) + Contribution(0.439, b);
  const int cr = 128 + Contribution(0.439, r) + Contribution(-0.368, g) + Contribution(-0.071, b);
  return {Limit(y, 16, 235), Limit(cb, 16, 240), Limit(cr, 16, 240)};
}

void ReferenceColourPicture(CYUVFrame& frame, const CYUVFrame& like, uint32_t colour) {
  // Only the geometry and FourCC of the other picture are used; its bytes are not read.
  ASSERT_EQ(frame.MemAlloc(like.width, like.height, like.chromaFormat, like.fourCC), 0);
  const CYCbCr c = ReferenceColour(colour);
  if (frame.fourCC == fourcc::YUY2) {
    for (uint32_t i = 0; i + 3 < frame.TotalSize(); i += 4) {
      frame.buffer[i] = c.y;
      frame.buffer[i + 1] = c.cb;
      frame.buffer[i + 2] = c.y;
      frame.buffer[i + 3] = c.cr;
    }
    return;
  }
  std::memset(frame.buffer, c.y, static_cast<size_t>(frame.lumaSize));
  std::memset(frame.buffer + frame.lumaSize, c.cb, static_cast<size_t>(frame.chromaSize));
  std::memset(frame.buffer + frame.lumaSize + frame.chromaSize, c.cr, static_cast<size_t>(frame.chromaSize));
}

::testing::AssertionResult SameBytes(const CYUVFrame& actual, const CYUVFrame& expected) {
  // Geometry goes first: once it agrees, one TotalSize bounds both buffers and Where can name the
  // position in either.
  if (actual.width != expected.width || actual.height != expected.height ||
      actual.chromaFormat != expected.chromaFormat || actual.fourCC != expected.fourCC)
    return ::testing::AssertionFailure() << "geometry " << actual.width << "x" << actual.height << " c"
                                         << actual.chromaFormat << " vs " << expected.width << "x"
                                         << expected.height << " c" << expected.chromaFormat;
  for (uint32_t i = 0; i < actual.TotalSize(); ++i) {
    if (actual.buffer[i] != expected.buffer[i])
      return ::testing::AssertionFailure() << "first difference at " << Where(actual, i) << ": "
                                           << int(actual.buffer[i]) << " vs " << int(expected.buffer[i]);
  }
  return ::testing::AssertionSuccess();
}

double Psnr(const CYUVFrame& a, const CYUVFrame& b) {
  // Only the bytes both frames have are compared and shapes are not checked; use SameBytes where
  // they matter.
  const uint32_t n = std::min(a.TotalSize(), b.TotalSize());
  double sum = 0.0;
  for (uint32_t i = 0; i < n; ++i) {
    const double d = static_cast<double>(a.buffer[i]) - b.buffer[i];
    sum += d * d;
  }
  // Identical or empty input returns here, before a division by zero. A difference of 1 in each
  // byte gives about 48.13 dB.
  if (sum == 0.0 || n == 0) return INFINITY;
  return 10.0 * std::log10(255.0 * 255.0 / (sum / n));
}

int MaxAbsDiff(const CYUVFrame& a, const CYUVFrame& b) {
  const uint32_t n = std::min(a.TotalSize(), b.TotalSize());
  int most = 0;
  for (uint32_t i = 0; i < n; ++i) most = std::max(most, std::abs(int(a.buffer[i]) - int(b.buffer[i])));
  return most;
}

CLogCapture::CLogCapture(const char* loggerName)
    : m_Logger(log4cxx::Logger::getLogger(loggerName)),
      m_Level(m_Logger->getLevel()),
      m_pAppender(std::make_shared<CAppender>()) {
  // The level was saved in the initialiser list, which runs in member order, so this change does
  // not overwrite what the destructor restores.
  m_Logger->setLevel(log4cxx::Level::getInfo());
  m_Logger->addAppender(m_pAppender);
}

CLogCapture::~CLogCapture() {
  m_Logger->removeAppender(m_pAppender);
  m_Logger->setLevel(m_Level);
}

void AudioBlock(CAudioTarget& block, uint32_t channels, uint32_t samples) {
  block.Allocate(channels, samples);
  block.AppendSilence(channels, samples);
  // The loops below write up to the requested shape, so the block must really have it first.
  ASSERT_EQ(block.channelsInUse, channels);
  ASSERT_EQ(block._nSamples, samples);
  for (uint32_t c = 0; c < channels; ++c)
    for (uint32_t i = 0; i < samples; ++i)
      block.Channel(c)[i] = static_cast<float>((c + 1) * 0.001 * (i + 1) - 0.5);
}

float MaxAbsDiff(const CAudioTarget& a, const CAudioTarget& b) {
  // Infinity fails a tolerance check of any finite size, so a wrong shape cannot pass as a small
  // difference.
  if (a.channelsInUse != b.channelsInUse || a._nSamples != b._nSamples) return INFINITY;
  float most = 0.0f;
  for (uint32_t c = 0; c < a.channelsInUse; ++c)
    for (uint32_t i = 0; i < a._nSamples; ++i) most = std::max(most, std::fabs(a.Channel(c)[i] - b.Channel(c)[i]));
  return most;
}

// Linux lists one entry per thread, the calling one included, so the count is at least 1. It is a
// snapshot: threads may start or end while it is read.
int ProcessThreadCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

}  // namespace fxtesting

namespace fxtesting {

namespace {
// One line of n samples `stride` apart, in place.
void ReferenceBlurLine(uint8_t* p, int n, int stride, const std::vector<int>& radii) {
  // The line is copied because results are written in place while later windows still need the
  // unblurred neighbours.
  std::vector<int> in(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) in[static_cast<size_t>(i)] = p[static_cast<ptrdiff_t>(i) * stride];
  const int steps = static_cast<int>(radii.size());
  for (int i = 0; i < n; ++i) {
    int total = 0;
    for (int r : radii) {
      int lo = i - r, hi = i + r;
      // Near the end the window stops sliding, whereas at the start it shrinks. With n 10 and r 2,
      // sample 0 averages 0..2, but samples 7, 8 and 9 all average 5..9.
      if (hi > n - 1) {
        hi = n - 1;
        lo = std::max(0, n - 1 - 2 * r);
      }
      lo = std::max(lo, 0);
      int sum = 0;
      for (int k = lo; k <= hi; ++k) sum += in[static_cast<size_t>(k)];
      const int count = hi - lo + 1;
      // Each step mean is rounded to an integer before the means are averaged, so rounding happens
      // twice; means 10 and 11 give (21 + 1) / 2 = 11.
      total += (sum + count / 2) / count;
    }
    p[static_cast<ptrdiff_t>(i) * stride] = static_cast<uint8_t>(std::min(255, (total + steps / 2) / steps));
  }
}
}  // namespace

void ReferenceRectangleBlur(uint8_t* plane, int width, int x0, int x1, int y0, int y1, const std::vector<int>& radii) {
  // Without radii the blur would divide by zero steps, so the plane is left unchanged, as for an
  // empty rectangle.
  if (x1 <= x0 || y1 <= y0 || radii.empty()) return;
  // Lines must come before columns, since the rounded output of the first pass feeds the second.
  // Each line starts and ends at the rectangle's edge, so samples outside are neither read nor
  // written.
  for (int y = y0; y < y1; ++y) ReferenceBlurLine(plane + static_cast<size_t>(y) * width + x0, x1 - x0, 1, radii);
  for (int x = x0; x < x1; ++x)
    ReferenceBlurLine(plane + static_cast<size_t>(y0) * width + x, y1 - y0, width, radii);
}

int ReferenceBlurRadius(double amount, double weight, int width, double correction) {
  const double b = width / 1920.0;
  // The min keeps s from exceeding 1. At correction 0.4, width 960 has b 0.5 and s about 0.611, so
  // amount 10 at weight 1 gives radius 18; width 1920 gives 30.
  const double s = b * std::min(1.0 / b, std::exp(correction * (1.0 - b)));
  return static_cast<int>(amount * 3.0 * weight * s + 0.5);
}

}  // namespace fxtesting
