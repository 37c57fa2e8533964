#pragma once

// The effect plug-in test kit: the build's plug-ins loaded through the real
// proxies or by their bare exports, pictures from ffmpeg raw fixtures, the
// plainest per-sample references, and comparisons that name the first
// difference.

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <memory>
#include <vector>

#include "platform/plugin/LoadedModule.h"
#include "plugins/effects/fxframe/FxContract.h"
#include "vrkdatareader/targets/VideoTarget.h"

namespace fxtesting {

// <build>/qvn_lib/plugins, where the plug-ins are built.
std::filesystem::path BuildPluginFolder();
// Makes the build's plug-in folder the one bare names are found in (for the
// proxies); the previous folder comes back when the object goes.
class CUseBuildPlugins {
 public:
  CUseBuildPlugins();
  ~CUseBuildPlugins();
  CUseBuildPlugins(const CUseBuildPlugins&) = delete;
  CUseBuildPlugins& operator=(const CUseBuildPlugins&) = delete;

 private:
  std::filesystem::path m_Previous;
};

// One plug-in library opened by bare name from the build's folder (or from
// `folder`), for its bare exports. Fails the test when it does not open.
class CPlugin {
 public:
  explicit CPlugin(const std::string& name, const std::filesystem::path& folder = BuildPluginFolder());
  ~CPlugin();
  CPlugin(const CPlugin&) = delete;
  CPlugin& operator=(const CPlugin&) = delete;

  bool IsOpen() const { return m_hModule != nullptr; }
  void* Symbol(const char* name) const;
  template <typename Fn>
  Fn Entry(const char* name) const {
    return reinterpret_cast<Fn>(Symbol(name));
  }

 private:
  std::unique_ptr<qvn::platform::plugin::LoadedModule> m_hModule;
};

// The picture layouts of the fixtures.
enum class EPixFmt {
  YYUV422,  // ffmpeg yuv422p: 'YYUV' 4:2:2
  YUY2,     // ffmpeg yuyv422: 'YUY2'
  YYUV420,  // ffmpeg yuv420p: 'YYUV' 4:2:0
};

// A picture of ffmpeg's lavfi source `source` ("testsrc2", "smptebars",
// "mandelbrot"...) at that size and layout, made at test time.
void FfmpegPicture(CVideoTarget& target, int width, int height, EPixFmt format,
                   const std::string& source = "testsrc2");
// A picture of random bytes (valid for every layout).
void RandomPicture(CVideoTarget& target, int width, int height, EPixFmt format, uint32_t seed);
// A new target owning its frame information.
std::unique_ptr<CVideoTarget> NewTarget();
// A new target holding a copy of the picture of `t`.
std::unique_ptr<CVideoTarget> CopyOf(CVideoTarget& t);

// The processor count pools made while alive see (their thread count).
class CProcessorCount {
 public:
  explicit CProcessorCount(unsigned n);
  ~CProcessorCount();
  CProcessorCount(const CProcessorCount&) = delete;
  CProcessorCount& operator=(const CProcessorCount&) = delete;
};

// An audio block of `channels` channels and `samples` samples at 48 kHz:
// sample i of channel c is (c + 1) * 0.001 * (i + 1) - 0.5 (each channel its
// own ramp, none at 0).
void AudioBlock(CAudioTarget& block, uint32_t channels, uint32_t samples);
// The largest difference between two blocks' samples (infinity when their
// shapes differ).
float MaxAbsDiff(const CAudioTarget& a, const CAudioTarget& b);

// References, per sample in the plainest arithmetic.
// p + floor(f (q - p) / 128) for every byte.
void ReferenceCrossFade(CYUVFrame& a, const CYUVFrame& b, int factor);
// The image processor's key application of `key` over `target` through one
// alpha byte per pixel at an opacity, per sample: the plain variant
// k = opacity x alpha >> 8, new = old + ((key - old) x k >> 8); the vector
// variants (vector true) k = alpha x (opacity >> 1) >> 8 and >> 7 in place
// of >> 8. Chroma takes the alpha of the first pixel of its pair; 'YUY2'
// groups Y0 U Y1 V the first pixel's alpha for Y0, U and V. 4:2:2 only.
void ReferenceKey(CYUVFrame& target, const CYUVFrame& key, const uint8_t* alpha, int opacity, bool vector);
// The BT.601 studio-range Y'CbCr of a colour reference (red lowest byte):
// each component's contribution rounded half away from zero, then offset
// and limited (16..235, 16..240).
struct CYCbCr {
  uint8_t y, cb, cr;
};
CYCbCr ReferenceColour(uint32_t colour);
// A picture of that layout, filled with the reference colour.
void ReferenceColourPicture(CYUVFrame& frame, const CYUVFrame& like, uint32_t colour);

// The region blur of the rectangle [x0, x1) x [y0, y1) of one plane (pitch
// = width) in the plainest form: along each line, then down each column,
// every sample becomes the mean of its step means, rounded half up (at most
// 255); a step mean is the rounded mean of the window of its radius around
// the sample, cut at sample 0, and at the end of the line the last whole
// window (the whole line when shorter).
void ReferenceRectangleBlur(uint8_t* plane, int width, int x0, int x1, int y0, int y1, const std::vector<int>& radii);
// The radius of a step weight on a plane `width` wide:
// (int)(amount x 3 x weight x s + 0.5), s = b min(1 / b, e^(correction (1 - b))),
// b = width / 1920.
int ReferenceBlurRadius(double amount, double weight, int width, double correction = 0.4);

// Same geometry and bytes; on a difference names the plane (Y, Cb, Cr, or
// the packed line), x and y of the first one.
::testing::AssertionResult SameBytes(const CYUVFrame& actual, const CYUVFrame& expected);
#define EXPECT_SAME_BYTES(actual, expected) EXPECT_TRUE(::fxtesting::SameBytes((actual), (expected)))
double Psnr(const CYUVFrame& a, const CYUVFrame& b);
int MaxAbsDiff(const CYUVFrame& a, const CYUVFrame& b);

// A transition that must refuse pictures of other layouts (unequal, or
// neither 'YYUV' nor 'YUY2') and of other sizes with "<className>::Process
// : unsupported input format" and "<className>::Process - input pictures
// have not the same dimensions ! Not applying effect", leaving a unchanged.
void ExpectRefusesMismatchedPictures(IMMEVideoTransitionFx& fx, const std::string& className);

// The messages of one logger (set to Info) while alive.
class CLogCapture {
 public:
  explicit CLogCapture(const char* loggerName);
  ~CLogCapture();
  CLogCapture(const CLogCapture&) = delete;
  CLogCapture& operator=(const CLogCapture&) = delete;
  const std::vector<std::string>& Messages() const { return m_pAppender->messages; }
  // "<file>:<method>:<line>" of each message.
  const std::vector<std::string>& Locations() const { return m_pAppender->locations; }

 private:
  class CAppender : public log4cxx::AppenderSkeleton {
   public:
    void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
      messages.push_back(e->getMessage());
      const log4cxx::spi::LocationInfo& at = e->getLocationInformation();
      locations.push_back(std::string(at.getFileName()) + ":" + at.getMethodName() + ":" +
                          std::to_string(at.getLineNumber()));
    }
    void close() override {}
    bool requiresLayout() const override { return false; }
    std::vector<std::string> messages;
    std::vector<std::string> locations;
  };
  log4cxx::LoggerPtr m_Logger;
  log4cxx::LevelPtr m_Level;
  std::shared_ptr<CAppender> m_pAppender;
};

// Threads of this process (entries of /proc/self/task).
int ProcessThreadCount();

}  // namespace fxtesting
