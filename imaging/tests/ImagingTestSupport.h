/*
 * Gives the imaging tests their frames, conversions, reference pictures, captured log lines and
 * fakes of the video target interfaces. Frames are filled with a repeatable pattern or with given
 * bytes, run through the image processor and copied out as byte vectors that can be compared
 * whole. Two helpers change state outside themselves: one hooks into a logger, the other forces
 * the processor capabilities. Both undo their hook or override in the destructor, so they belong
 * in the scope of the test they serve.
 */
#pragma once

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/level.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "imaging/frame/VideoTargetView.h"
#include "imaging/frame/YUVFrame.h"
#include "imaging/processors/ImageProcessor.h"
#include "testsupport/testsupport.h"
#include "toolbox/timecode/TimeCode.h"

namespace imaging_test {

// Lines written on "quorvane.core" while alive.
class LogCapture {
 public:
  struct Event {
    std::string level, function, message;
    int line;
  };
  LogCapture() : m_appender(std::make_shared<Appender>()) {
    // Info lines have to pass the logger's own level check before they can reach the appender.
    Logger()->setLevel(log4cxx::Level::getInfo());
    Logger()->addAppender(m_appender);
  }
  ~LogCapture() { Logger()->removeAppender(m_appender); }
  // Returns a copy taken under the lock, so the caller can walk it while other threads go on
  // logging.
  std::vector<Event> Events() const {
    std::lock_guard<std::mutex> g(m_appender->mutex);
    return m_appender->events;
  }
  // Searches a snapshot of the messages for a substring. Level, function and line are not looked
  // at.
  bool Contains(const std::string& text) const {
    for (const Event& e : Events())
      if (e.message.find(text) != std::string::npos) return true;
    return false;
  }
  bool Empty() const { return Events().empty(); }
  void Clear() {
    std::lock_guard<std::mutex> g(m_appender->mutex);
    m_appender->events.clear();
  }

 private:
  static log4cxx::LoggerPtr Logger() { return log4cxx::Logger::getLogger("quorvane.core"); }
  class Appender : public log4cxx::AppenderSkeleton {
   public:
    void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
      std::lock_guard<std::mutex> g(mutex);
      const auto& loc = e->getLocationInformation();
      const std::string cls = loc.getClassName();
      // A logging call outside a class has an empty class name; the method name then stands alone,
      // without a leading "::".
      events.push_back({e->getLevel()->toString(), cls.empty() ? loc.getMethodName() : cls + "::" + loc.getMethodName(),
                        e->getMessage(), loc.getLineNumber()});
    }
    void close() override {}
    // Events are kept as separate fields and no text line is formatted, so no layout is needed.
    bool requiresLayout() const override { return false; }
    mutable std::mutex mutex;
    std::vector<Event> events;
  };
  // Shared with the logger from addAppender until the destructor removes it.
  std::shared_ptr<Appender> m_appender;
};

// Forces the processor capabilities for the life of the object.
class ScopedCaps {
 public:
  explicit ScopedCaps(EImageProcessorCaps caps) { ImageProcessorOverrideCaps(caps); }
  // Sets System, not the value found at construction: when an inner object ends, the caps of an
  // outer one are gone too.
  ~ScopedCaps() { ImageProcessorOverrideCaps(EImageProcessorCaps::System); }
};

inline std::vector<uint8_t> Bytes(const CYUVFrame& f) { return {f.buffer, f.buffer + f.TotalSize()}; }

// The bytes of src converted into a new target: sized by a first call, then
// marked, so that bytes a conversion leaves alone compare too. Empty when no
// target was made.
inline std::optional<std::vector<uint8_t>> ConvertOverMarks(CImageProcessor& ip, const CYUVFrame& src,
                                                            uint32_t target, int word) {
  CYUVFrame dst;
  ip.PrepareTargetAndConvert(&src, &dst, target, word);
  if (dst.buffer) std::memset(dst.buffer, 0xEE, dst.TotalSize());
  // Same arguments as the first call, so the target already fits and bytes the conversion skips
  // still read 0xEE in the result.
  ip.PrepareTargetAndConvert(&src, &dst, target, word);
  if (!dst.buffer) return std::nullopt;
  return Bytes(dst);
}

// A frame of that layout whose bytes follow a simple pattern (seeded).
inline void MakeFrame(CYUVFrame& f, int w, int h, int cf, uint32_t fourCC, unsigned seed = 1) {
  // Width and height must fit 16 bits, as the casts would cut larger values.
  if (f.MemAlloc(static_cast<uint16_t>(w), static_cast<uint16_t>(h), cf, fourCC) != 0)
    throw std::runtime_error("MemAlloc failed");
  // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same bytes on every platform.
  uint32_t x = seed * 2654435761u + 12345u;
  for (uint32_t i = 0; i < f.TotalSize(); ++i) {
    x = x * 1103515245u + 12345u;
    // Takes bits 16 to 23, because the low bits of such a generator repeat after very few steps.
    f.buffer[i] = static_cast<uint8_t>(x >> 16);
  }
}

inline void LoadFrame(CYUVFrame& f, const std::string& bytes, int w, int h, int cf, uint32_t fourCC) {
  // The size can be checked only after MemAlloc has set the layout. It must match exactly, since
  // the copy below takes its length from the input.
  if (f.MemAlloc(static_cast<uint16_t>(w), static_cast<uint16_t>(h), cf, fourCC) != 0 || bytes.size() != f.TotalSize())
    throw std::runtime_error("fixture of " + std::to_string(bytes.size()) + " bytes for " + std::to_string(w) + "x" +
                             std::to_string(h));
  std::memcpy(f.buffer, bytes.data(), bytes.size());
}

// One frame of ffmpeg's testsrc2 in a raw pixel format, made once per
// process in a temporary folder.
inline std::string TestPattern(int w, int h, const std::string& pixFmt) {
  static qvn::testsupport::TempDir dir("qvn-imaging-");
  static std::mutex m;
  // Held while ffmpeg runs: a second thread asking for the same picture waits, then finds the
  // finished file.
  std::lock_guard<std::mutex> g(m);
  const std::string name = std::to_string(w) + "x" + std::to_string(h) + "_" + pixFmt + ".yuv";
  const auto path = dir.File(name);
  // The name holds size and format, as in "720x576_yuv422p.yuv", and so serves as the cache key.
  // ffmpeg is needed only when the picture is not there yet.
  if (!std::filesystem::exists(path)) {
    if (!qvn::testsupport::HaveProgram("ffmpeg")) throw std::runtime_error("ffmpeg is not installed");
    auto r = qvn::testsupport::RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                           "testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h), "-frames:v",
                                           "1", "-pix_fmt", pixFmt, "-f", "rawvideo", "-y", path.string()});
    if (!r.Ok()) throw std::runtime_error("ffmpeg failed: " + r.err);
  }
  return qvn::testsupport::ReadFile(path);
}

// libswscale's conversion of one picture between raw formats of the same size.
inline std::vector<uint8_t> SwsConvert(const uint8_t* src, int w, int h, AVPixelFormat from, AVPixelFormat to) {
  // Point sampling with bit-exact output keeps the result from depending on a smoothing filter or
  // on fast approximate paths.
  SwsContext* c = sws_getContext(w, h, from, w, h, to, SWS_POINT | SWS_BITEXACT, nullptr, nullptr, nullptr);
  if (c == nullptr) throw std::runtime_error("sws_getContext failed");
  // libswscale's SIMD paths may touch a little past the last line: both
  // pictures get slack.
  constexpr size_t kSlack = 256;
  // Alignment 1 means rows without padding, so src must be tightly packed. A 4x2 yuv422p picture
  // takes 8 + 4 + 4 = 16 bytes.
  const size_t inSize = static_cast<size_t>(av_image_get_buffer_size(from, w, h, 1));
  std::vector<uint8_t> in(inSize + kSlack);
  std::memcpy(in.data(), src, inSize);
  uint8_t* srcData[4];
  int srcLines[4];
  av_image_fill_arrays(srcData, srcLines, in.data(), from, w, h, 1);
  const size_t outSize = static_cast<size_t>(av_image_get_buffer_size(to, w, h, 1));
  std::vector<uint8_t> out(outSize + kSlack);
  uint8_t* dstData[4];
  int dstLines[4];
  av_image_fill_arrays(dstData, dstLines, out.data(), to, w, h, 1);
  const int lines = sws_scale(c, srcData, srcLines, 0, h, dstData, dstLines);
  // Freed before the check, so that the throw does not leak the context.
  sws_freeContext(c);
  if (lines != h) throw std::runtime_error("sws_scale failed");
  // Cuts the slack off again, leaving just the picture for comparison.
  out.resize(outSize);
  return out;
}

// Records what a conversion reports. The defaults let a test see a change, such as aspectCode
// going from 0 to 2.
struct FakeFrameInfos : IVideoFrameInfosView {
  int32_t chromaFormat = 0;
  uint8_t aspectCode = 0;
  int32_t matrixCode = 5;
  int32_t fieldStructure = 3;
  void SetChromaFormat(int32_t v) override { chromaFormat = v; }
  void SetAspectCode(uint8_t v) override { aspectCode = v; }
  void SetMatrixCode(int32_t v) override { matrixCode = v; }
  void SetFieldStructure(int32_t v) override { fieldStructure = v; }
};

// Owns its frame, infos and time code and hands out pointers and references to them, which are
// valid only while the target lives. Both copy methods cast the source to this same type, so they
// must not be given another implementation.
struct FakeVideoTarget : IVideoTargetView {
  CYUVFrame frame;
  FakeFrameInfos infos;
  CTimeCode tc;
  int64_t values[4] = {};
  CYUVFrame* GetFrame() override { return &frame; }
  IVideoFrameInfosView* GetFrameInfos() override { return &infos; }
  void CopyFrameInfosFrom(IVideoTargetView& src) override { infos = static_cast<FakeVideoTarget&>(src).infos; }
  // Clears the time code and the four values, and leaves frame and infos alone.
  void ResetTimeCodes() override {
    tc = CTimeCode();
    for (auto& v : values) v = 0;
  }
  void CopyTimeCodesFrom(IVideoTargetView& src) override {
    auto& s = static_cast<FakeVideoTarget&>(src);
    tc = s.tc;
    for (int i = 0; i < 4; ++i) values[i] = s.values[i];
  }
  CTimeCode& GetTimeCode() override { return tc; }
};

// Parts of parameterised case names (letters, digits and '_' only).
inline std::string CapsName(EImageProcessorCaps caps) {
  switch (caps) {
    case EImageProcessorCaps::System: return "system";
    case EImageProcessorCaps::Plain: return "plain";
    case EImageProcessorCaps::MMX: return "mmx";
    case EImageProcessorCaps::SSE2: return "sse2";
  }
  // Reached for a value outside the four names; 7 would give "caps7".
  return "caps" + std::to_string(static_cast<int>(caps));
}

inline std::string FourCCName(uint32_t code) {
  std::string name;
  for (int i = 0; i < 4; ++i) {
    // The lowest byte is the first character: 844715353 gives "YUY2". Anything but an ASCII letter
    // or digit becomes '_', which keeps the name valid for a test case.
    const char c = static_cast<char>((code >> (8 * i)) & 0xFF);
    name += (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? c : '_';
  }
  return name;
}

}  // namespace imaging_test
