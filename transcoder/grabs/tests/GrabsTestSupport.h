/*
 * Supplies the grab tests with known pictures and with ways to judge the result. TestPicture and
 * FillFrame produce raw input, InspectJpeg measures a JPEG that was written, and the luma mean and
 * PSNR helpers compare pixel data by number. LogCapture listens to the transcoder logger for as
 * long as it lives, so it must be created before the code whose messages are counted.
 */
#pragma once

// Fixtures of the grab tests: pictures made with ffmpeg, JPEG inspection and
// a capture of the grabs logger.

#include <gtest/gtest.h>
#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "imaging/frame/YUVFrame.h"
#include "platform/jpeg/Jpeg.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace grabstest {

// Collects the messages of the grabs logger while alive.
class LogCapture {
 public:
  LogCapture() : m_appender(std::make_shared<Appender>()) {
    auto logger = log4cxx::Logger::getLogger("quorvane.transcoder");
    // Debug level lets the low-priority messages through to the appender as well.
    logger->setLevel(log4cxx::Level::getDebug());
    logger->addAppender(m_appender);
  }
  // The logger shares ownership of the appender, so without this removal it would go on collecting
  // after the capture has ended.
  ~LogCapture() { log4cxx::Logger::getLogger("quorvane.transcoder")->removeAppender(m_appender); }
  // Counts messages, not occurrences: a message that contains the text twice adds 1.
  size_t Count(const std::string& text) const {
    size_t n = 0;
    for (const auto& m : m_appender->messages) n += m.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  size_t Size() const { return m_appender->messages.size(); }

 private:
  class Appender : public log4cxx::AppenderSkeleton {
   public:
    void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
      messages.push_back(e->getMessage());
    }
    void close() override {}
    // Messages are stored as they were logged, so log4cxx needs no layout for this appender.
    bool requiresLayout() const override { return false; }
    std::vector<std::string> messages;
  };
  std::shared_ptr<Appender> m_appender;
};

// One testsrc2 picture as raw bytes of ffmpeg's pixel format.
inline std::string TestPicture(int w, int h, const std::string& pixFmt = "yuyv422", const std::string& extra = "") {
  qvn::testsupport::TempDir dir("qvn-grabs-");
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) +
                           " -frames:v 1 " + extra + " -pix_fmt " + pixFmt + " -f rawvideo " + dir.FileString("f"));
  return qvn::testsupport::ReadFile(dir.File("f"));
}

inline void FillFrame(CYUVFrame& f, const std::string& bytes, int w, int h, uint32_t fourCC = fourcc::YUY2) {
  ASSERT_EQ(f.MemAlloc(static_cast<uint16_t>(w), static_cast<uint16_t>(h), 2, fourCC), 0);
  // The sizes must agree before the copy, or memcpy would run past one of the buffers. A failed
  // ASSERT leaves this function only; the caller carries on.
  ASSERT_EQ(f.TotalSize(), bytes.size());
  std::memcpy(f.buffer, bytes.data(), bytes.size());
  f.progressive = 1;
}

struct JpegFacts {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> sampling;  // per component: (h << 4) | v
  // Stays -1 when no picture was decoded, which no real mean can be.
  double meanLuma = -1;
};

// Size and sampling from the start-of-frame marker; mean luma from a decode.
inline JpegFacts InspectJpeg(const std::string& jpeg) {
  JpegFacts f;
  const auto* p = reinterpret_cast<const uint8_t*>(jpeg.data());
  // Starts after the two-byte start-of-image marker and goes from segment to segment.
  for (size_t i = 2; i + 9 < jpeg.size();) {
    if (p[i] != 0xFF) break;
    const uint8_t m = p[i + 1];
    const size_t len = (size_t{p[i + 2]} << 8) | p[i + 3];
    // Only the baseline start-of-frame is recognised. For another kind the size stays 0 x 0 and no
    // decode is tried.
    if (m == 0xC0) {
      f.height = (p[i + 5] << 8) | p[i + 6];
      f.width = (p[i + 7] << 8) | p[i + 8];
      // Each component takes three bytes: its id, the sampling factors and a table number. The
      // sampling byte of component c is thus at i + 11 + 3c, and 0x21 means 2 x 1.
      for (int c = 0; c < p[i + 9] && i + 12 + 3 * c < jpeg.size(); ++c) f.sampling.push_back(p[i + 11 + 3 * c]);
      break;
    }
    // The length field counts its own two bytes but not the marker: a segment at 2 with length 16
    // is followed by one at 2 + 2 + 16 = 20.
    i += 2 + len;
  }
  if (f.width <= 0 || f.height <= 0) return f;
  qvn::platform::jpeg::JpegProperties r;
  EXPECT_EQ(qvn::platform::jpeg::JpegInit(&r), 0);
  std::vector<uint8_t> out(static_cast<size_t>(f.width) * f.height * 2);
  r.input = p;
  r.inputSize = jpeg.size();
  r.output = out.data();
  r.outputWidth = f.width;
  r.outputHeight = f.height;
  EXPECT_EQ(qvn::platform::jpeg::JpegRead(&r, qvn::platform::jpeg::kJpegReadImage), 0);
  qvn::platform::jpeg::JpegFree(&r);
  double sum = 0;
  // Luma is at the even offsets of the packed output, two bytes per pixel.
  for (size_t i = 0; i < out.size(); i += 2) sum += out[i];
  f.meanLuma = sum / double(out.size() / 2);
  return f;
}

// Mean of the luma bytes of a packed 'YUY2' picture.
inline double MeanLumaYuy2(const std::string& bytes) {
  double sum = 0;
  // char may be signed; without the cast a luma of 235 could count as -21.
  for (size_t i = 0; i < bytes.size(); i += 2) sum += static_cast<uint8_t>(bytes[i]);
  return sum / double(bytes.size() / 2);
}

inline double Psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = double(a[i]) - double(b[i]);
    sum += d * d;
  }
  // Equal inputs, or n = 0, would divide by zero, so they give 99 instead. A difference of 1 in
  // every byte gives about 48.1 dB.
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(n) / sum);
}

}  // namespace grabstest
