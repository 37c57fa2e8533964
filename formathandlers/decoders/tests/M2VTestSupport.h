#pragma once

// Shared by the MPEG-2, IMX and H.264 decoder tests: a bit writer for
// hand-made headers, ffmpeg-made streams split into pictures, and a capture
// of the core logger.

#include <gtest/gtest.h>
#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace m2vtest {

using Bytes = std::vector<uint8_t>;

class BitWriter {
 public:
  BitWriter& Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (m_nBit == 0) m_bytes.push_back(0);
      if ((value >> i) & 1u) m_bytes.back() |= static_cast<uint8_t>(0x80u >> m_nBit);
      m_nBit = (m_nBit + 1) & 7;
    }
    return *this;
  }
  BitWriter& StartCode(uint8_t code) {
    m_nBit = 0;
    for (uint8_t b : {uint8_t{0}, uint8_t{0}, uint8_t{1}, code}) m_bytes.push_back(b);
    return *this;
  }
  BitWriter& Raw(const Bytes& bytes) {
    m_nBit = 0;
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
  }
  const Bytes& bytes() const { return m_bytes; }

 private:
  Bytes m_bytes;
  int m_nBit = 0;
};

inline Bytes ReadBytes(const std::string& path) {
  const std::string s = qvn::testsupport::ReadFile(path);
  return Bytes(s.begin(), s.end());
}

inline bool IsStartCode(const Bytes& b, size_t i, uint8_t code) {
  return i + 4 <= b.size() && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == code;
}

// An elementary stream cut into pictures; the sequence and GOP headers in
// front of a picture belong to it.
inline std::vector<Bytes> SplitMpegPictures(const Bytes& es) {
  std::vector<size_t> starts;
  bool pictureSeen = true;  // a header after a picture starts the next unit
  for (size_t i = 0; i + 4 <= es.size(); ++i) {
    if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1) continue;
    const uint8_t c = es[i + 3];
    if (c == 0xB3 || c == 0xB8 || c == 0x00) {
      if (pictureSeen) starts.push_back(i);
      pictureSeen = c == 0x00;
    }
  }
  std::vector<Bytes> out;
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : es.size();
    out.emplace_back(es.begin() + static_cast<long>(starts[k]), es.begin() + static_cast<long>(end));
  }
  return out;
}

// Raw frames as ffmpeg decodes them, one per entry (none repeated or dropped).
inline std::vector<Bytes> FfmpegRawFrames(const std::string& input, const std::string& pixFmt, size_t frameSize,
                                          const std::string& outPath) {
  qvn::testsupport::Ffmpeg("-i " + input + " -fps_mode passthrough -f rawvideo -pix_fmt " + pixFmt + " " + outPath);
  const Bytes all = ReadBytes(outPath);
  std::vector<Bytes> frames;
  for (size_t at = 0; frameSize != 0 && at + frameSize <= all.size(); at += frameSize)
    frames.emplace_back(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + frameSize));
  return frames;
}

// Collects the messages of "quorvane.core" while alive.
class LogCapture {
 public:
  LogCapture() : m_appender(std::make_shared<Appender>()) {
    auto logger = log4cxx::Logger::getLogger("quorvane.core");
    logger->setLevel(log4cxx::Level::getDebug());
    logger->addAppender(m_appender);
  }
  ~LogCapture() { log4cxx::Logger::getLogger("quorvane.core")->removeAppender(m_appender); }
  size_t Count(const std::string& text) const {
    size_t n = 0;
    for (const auto& m : m_appender->messages) n += m.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  void Clear() { m_appender->messages.clear(); }

 private:
  class Appender : public log4cxx::AppenderSkeleton {
   public:
    void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
      messages.push_back(e->getMessage());
    }
    void close() override {}
    bool requiresLayout() const override { return false; }
    std::vector<std::string> messages;
  };
  std::shared_ptr<Appender> m_appender;
};

}  // namespace m2vtest
