/*
 * Builds decoder input and measures decoder output for the tests. Params and Frame describe coded
 * frames, Container wraps them through VideoSample into what Decode takes, and the Split functions
 * cut ffmpeg's streams into those frames. On the way back, Luma turns an output sample of some raw
 * layout into a plain string of luma bytes and Psnr compares two such strings. Problems found on
 * the way are reported as test failures and lead to an empty string or 0, so a test goes on to a
 * failed comparison instead of a crash. LogCapture stands apart and records log messages during
 * its lifetime.
 */
#pragma once

// Compressed sample containers as a server or file reader hands them to the
// re-decoding decoders, ffmpeg-made frames, luma comparison and a capture of
// the transcoder's log.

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

#include "mediavocab/codec/CodecHelpers.h"
#include "imaging/frame/FourCC.h"
#include "imaging/processors/ImageProcessor.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/track.h"
#include "zok/core/params/audio_parameters.h"
#include "zok/core/params/video_parameters.h"

namespace redectest {

// The two tracks are made on the first call and shared by later ones, while the channel info is
// new each time. Any kind other than video gets the audio track.
inline std::shared_ptr<zok::IChannelInfo> Channel(zok::content_type kind = zok::kContentVideo) {
  static auto video = zok::CreateTrack("", 0, zok::kContentVideo, 1, zok::CreateTrackCreatorIdentifier(""));
  static auto audio = zok::CreateTrack("", 1, zok::kContentAudio, 1, zok::CreateTrackCreatorIdentifier(""));
  return zok::CreateChannelInfo(kind == zok::kContentVideo ? video : audio, {0});
}

// One compressed frame: bytes, its parameters and its position in phases of
// a field of the parameters' video system.
struct Frame {
  // Not owned. The string must stay alive until Container has built its samples, so name a
  // variable rather than point to a temporary.
  const std::string* bytes;
  int64_t position;
};

// Parameters of a compressed frame of the standard layout (variant 2).
inline std::shared_ptr<zok::IVideoParameters> Params(VrkTbx::VideoSystem system, zok::scan_mode scan,
                                                     uint32_t sslm = 1, int32_t variant = 2,
                                                     zok::VCodecFamily family = zok::VCodecFamily_Undefined) {
  // The family decides which parameter class is made. Code that casts the result to a codec's own
  // class has to pass that codec's family.
  auto p = zok::CreateVideoParameters(family);
  p->SetCodecVariant(static_cast<zok::CodecVariant>(variant));
  p->SetVideoSystem(system);
  p->SetScanMode(scan);
  p->SetNsslm(sslm);
  return p;
}

// Creating the copy with the same family comes first, so that it has the same class as its source
// before the contents are copied in.
inline std::shared_ptr<zok::IVideoParameters> CopyOf(const std::shared_ptr<const zok::IVideoParameters>& p) {
  auto copy = zok::CreateVideoParameters(p->GetVideoCodecFamily());
  copy->DeepCopyFrom(p);
  return copy;
}

inline std::shared_ptr<zok::IVideoSample> VideoSample(const std::string& bytes,
                                                      const std::shared_ptr<zok::IVideoParameters>& params,
                                                      int64_t position) {
  // The rate depends on the video system and on the super slow motion count, so both must be set
  // in params before this call. The position counts in units of that rate, and the sample lasts
  // one unit.
  const Rational rate = MakeRateFromVideoSystem(params->GetVideoSystem(), false, params->GetNsslm());
  return zok::CreateVideoSample(params, Channel(),
                                zok::CreateBuffer(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                  static_cast<uint32_t>(bytes.size())),
                                zok::TimeLimits(position, rate.numerator, rate.denominator, 1));
}

// A container of frames, each with its own copy of params.
inline std::shared_ptr<zok::ISampleContainer> Container(const std::vector<Frame>& frames,
                                                        const std::shared_ptr<zok::IVideoParameters>& params) {
  auto c = zok::CreateSampleContainer();
  // The copy for each sample means that a change to one frame's parameters does not reach the
  // others or the caller's object.
  for (const Frame& f : frames) c->AddSample(VideoSample(*f.bytes, CopyOf(params), f.position));
  return c;
}

// An audio sample of the family whose bytes are text.
inline std::shared_ptr<zok::IAudioSample> Audio(const std::string& text, zok::ACodecFamily family = zok::ACodecFamily_PCM) {
  // The text is not real audio. It only makes one sample's bytes differ from another's.
  return zok::CreateAudioSample(zok::CreateAudioParameters(family), Channel(zok::kContentAudio),
                                zok::CreateBuffer(reinterpret_cast<const uint8_t*>(text.data()),
                                                  static_cast<uint32_t>(text.size())),
                                zok::TimeLimits(0, 1, 48000, 1920));
}

inline std::string Bytes(const zok::ISample& s) {
  const auto data = s.GetData();
  return data ? std::string(reinterpret_cast<const char*>(data->GetInnerBuffer()), data->GetDataSize()) : std::string();
}

// The luma plane of a raw output sample, whatever its layout: its picture
// (given by the sample's parameters over its bytes) turned into planar 4:2:2.
inline std::string Luma(const zok::IVideoSample& sample) {
  const auto params = std::dynamic_pointer_cast<const zok::RawVideoParameters>(sample.GetParameters());
  EXPECT_NE(params, nullptr);
  // An empty result has no chance of passing by accident: Psnr gives 0 when the sizes differ or
  // both strings are empty.
  if (!params) return {};
  CYUVFrame picture;
  EXPECT_EQ(picture.MemAlloc(static_cast<uint16_t>(params->GetVideoWidth()), static_cast<uint16_t>(params->GetVideoHeight()),
                             params->GetVideoChroma(), params->GetFourCC()),
            0);
  const auto data = sample.GetData();
  EXPECT_GE(data->GetDataSize(), picture.TotalSize());
  // Checked before the copy, which reads TotalSize bytes. A larger buffer is accepted and its
  // surplus ignored.
  if (data->GetDataSize() < picture.TotalSize()) return {};
  std::memcpy(picture.buffer, data->GetInnerBuffer(), picture.TotalSize());
  CYUVFrame planar;
  CImageProcessor processor;
  // Converting to one planar layout lets packed and planar outputs be compared with the same
  // reference.
  processor.PrepareTargetAndConvert(&picture, &planar, fourcc::YYUV, 0x33);
  EXPECT_NE(planar.buffer, nullptr);
  if (planar.buffer == nullptr) return {};
  // In the planar layout the luma comes first, so the first width x height bytes are the whole
  // plane.
  return std::string(reinterpret_cast<const char*>(planar.buffer), size_t{planar.width} * planar.height);
}

// Peak signal-to-noise ratio for 8-bit samples. The limit of 40 dB used by the tests means a mean
// squared error of about 6.5, as 10 * log10(65025 / 6.5) is 40.
inline double Psnr(const std::string& a, const std::string& b) {
  EXPECT_EQ(a.size(), b.size());
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    // char may be signed, so each byte goes through uint8_t first. Otherwise 0xF0 would count as
    // -16 instead of 240.
    const double d = static_cast<double>(static_cast<uint8_t>(a[i])) - static_cast<double>(static_cast<uint8_t>(b[i]));
    sum += d * d;
  }
  // Equal pictures would divide by zero below, so they get a fixed high value.
  if (sum == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / sum);
}

// Frames of an MPEG-2 elementary stream; the headers in front of a picture
// belong to it.
inline std::vector<std::string> SplitMpegPictures(const std::string& es) {
  std::vector<size_t> starts;
  // Starts as true so that the first header found opens the first frame.
  bool pictureSeen = true;
  for (size_t i = 0; i + 4 <= es.size(); ++i) {
    // Looks for the start code prefix 00 00 01. The byte after it gives the kind of unit.
    if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1) continue;
    const auto c = static_cast<uint8_t>(es[i + 3]);
    // Sequence header, group header and picture header. Other units, such as slices and
    // extensions, stay inside the current frame.
    if (c == 0xB3 || c == 0xB8 || c == 0x00) {
      // A frame opens at the first of these headers after a picture. In the order B3, B8, 00, B3,
      // 00 the frames start at the two B3 units: B8 and the first 00 find pictureSeen false. Each
      // picture header counts as a frame, so the stream must hold frame pictures, not separate
      // fields.
      if (pictureSeen) starts.push_back(i);
      pictureSeen = c == 0x00;
    }
  }
  std::vector<std::string> out;
  for (size_t k = 0; k < starts.size(); ++k)
    out.push_back(es.substr(starts[k], (k + 1 < starts.size() ? starts[k + 1] : es.size()) - starts[k]));
  return out;
}

// Frames of a raw ProRes stream: each begins with its big-endian size word.
inline std::vector<std::string> SplitSizedFrames(const std::string& stream) {
  std::vector<std::string> frames;
  size_t at = 0;
  while (at + 8 <= stream.size()) {
    const auto* p = reinterpret_cast<const uint8_t*>(stream.data() + at);
    // The size counts the frame from its own first byte, size word included. Bytes 00 00 12 34
    // give 4660, so the next frame starts 4660 bytes further on.
    const size_t n = (size_t{p[0]} << 24) | (size_t{p[1]} << 16) | (size_t{p[2]} << 8) | p[3];
    // Stops at a size that cannot be right or runs past the end, keeping the frames found so far.
    // A size of 0 would otherwise never move on.
    if (n < 8 || at + n > stream.size()) break;
    frames.push_back(stream.substr(at, n));
    at += n;
  }
  return frames;
}

// A size of 0 gives no frames instead of an endless loop, and a short piece at the end is left
// out.
inline std::vector<std::string> SplitFixed(const std::string& stream, size_t size) {
  std::vector<std::string> out;
  for (size_t at = 0; size > 0 && at + size <= stream.size(); at += size) out.push_back(stream.substr(at, size));
  return out;
}

// Collects the messages of the transcoder's logger while alive.
class LogCapture {
 public:
  LogCapture() : m_appender(std::make_shared<Appender>()) {
    // Lowered to debug before listening, so that messages of low severity are not filtered out
    // before they reach the appender.
    Logger()->setLevel(log4cxx::Level::getDebug());
    Logger()->addAppender(m_appender);
  }
  // The logger outlives this object and shares ownership of the appender, so without the removal
  // it would go on collecting after the test.
  ~LogCapture() { Logger()->removeAppender(m_appender); }
  // A copy would share the appender, and the first of the two to be destroyed would detach it for
  // both.
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Searches each message separately, so a text spread over two messages is not found.
  bool Contains(const std::string& text) const {
    for (const auto& m : m_appender->messages)
      if (m.find(text) != std::string::npos) return true;
    return false;
  }
  std::string All() const {
    std::string all;
    for (const auto& m : m_appender->messages) all += m + "\n";
    return all;
  }

 private:
  // log4cxx returns the same logger for the same name, so the constructor and destructor act on
  // one object.
  static log4cxx::LoggerPtr Logger() { return log4cxx::Logger::getLogger("quorvane.transcoder"); }
  class Appender : public log4cxx::AppenderSkeleton {
   public:
    void append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool&) override {
      // Stores the bare message without level or time, so tests can match on the text. No layout
      // is needed for that, as requiresLayout says.
      messages.push_back(event->getMessage());
    }
    void close() override {}
    bool requiresLayout() const override { return false; }
    std::vector<std::string> messages;
  };
  std::shared_ptr<Appender> m_appender;
};

}  // namespace redectest
