/*
 * Turns ffmpeg output into samples and captures what the code under test logs or writes. MakeMedia
 * encodes into files, reads them back and cuts them into pictures and AAC frames; Frame then wraps
 * chosen ones in a sample container. Recorder registers itself as a callback, and its Address is
 * the text by which a writer can reach it. MuxerLogCapture and Recorder are hooked into
 * process-wide state for as long as they live, so each must outlive the calls it is meant to see.
 */
#pragma once

// Fixtures of the Smooth Streaming writer tests: libx264 access units and AAC
// frames made with ffmpeg, frames of them as sample containers, and a
// recording byte-writer callback.

#include <gtest/gtest.h>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "zok/core/capi/byte_writer_callbacks.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/track.h"
#include "zok/core/media/video_sample.h"
#include "zok/core/params/audio_parameters.h"
#include "zok/core/params/video_parameters.h"

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace ssw::test {

using Bytes = std::vector<std::uint8_t>;

// What the writers log while one lives.
class MuxerLogCapture {
 public:
  // The appender sits on the root logger, where events of all loggers that pass their events up
  // arrive; append picks out the wanted one by name.
  MuxerLogCapture() : m_app(std::make_shared<Appender>()) { log4cxx::Logger::getRootLogger()->addAppender(m_app); }
  ~MuxerLogCapture() { log4cxx::Logger::getRootLogger()->removeAppender(m_app); }
  const std::string& Text() const { return m_app->text; }

 private:
  struct Appender : log4cxx::AppenderSkeleton {
    void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
      if (e->getLoggerName() == "vrkedit.zokMuxerMicrosoft") text += e->getMessage() + "\n";
    }
    void close() override {}
    bool requiresLayout() const override { return false; }
    std::string text;
  };
  // Shared with the root logger while attached, so the destructor has to detach it or it would go
  // on collecting text.
  std::shared_ptr<Appender> m_app;
};

inline Bytes ReadBytes(const std::string& path) {
  const std::string s = qvn::testsupport::ReadFile(path);
  return Bytes(s.begin(), s.end());
}

struct Picture {
  Bytes data;  // Annex B, access unit delimiter first
  bool intra = false;
};

// Splits an Annex B stream written with access unit delimiters.
inline std::vector<Picture> SplitAccessUnits(const Bytes& es) {
  std::vector<std::size_t> starts;
  // Only a four-byte start code followed by NAL type 9 (access unit delimiter) opens a picture, as
  // in 00 00 00 01 09. Bytes ahead of the first delimiter are dropped, and a stream without
  // delimiters gives no pictures.
  for (std::size_t i = 0; i + 4 < es.size(); ++i)
    if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 0 && es[i + 3] == 1 && (es[i + 4] & 0x1F) == 9) starts.push_back(i);
  std::vector<Picture> out;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : es.size();
    Picture p;
    p.data.assign(es.begin() + static_cast<std::ptrdiff_t>(starts[k]), es.begin() + static_cast<std::ptrdiff_t>(end));
    // Looks for the three-byte start code, which also matches the tail of a four-byte one, so
    // slices are found with either form. Type 5 is an IDR slice: 0x65 & 0x1F = 5.
    for (std::size_t i = 0; i + 4 < p.data.size(); ++i)
      if (p.data[i] == 0 && p.data[i + 1] == 0 && p.data[i + 2] == 1 && (p.data[i + 3] & 0x1F) == 5) p.intra = true;
    out.push_back(std::move(p));
  }
  return out;
}

// ADTS frames of an .aac file.
inline std::vector<Bytes> SplitAdts(const Bytes& s) {
  std::vector<Bytes> out;
  std::size_t i = 0;
  while (i + 7 <= s.size() && s[i] == 0xFF && (s[i + 1] & 0xF0) == 0xF0) {
    // The 13-bit ADTS frame length, header included, spans three bytes: 0x80, 0x2E, 0x7F give 0 +
    // 368 + 3 = 371.
    const std::size_t len = ((s[i + 3] & 0x03u) << 11) | (static_cast<std::size_t>(s[i + 4]) << 3) | (s[i + 5] >> 5);
    // A length below the 7-byte header is refused, since 0 would keep the loop in place; a frame
    // cut off at the end is left out.
    if (len < 7 || i + len > s.size()) break;
    out.emplace_back(s.begin() + static_cast<std::ptrdiff_t>(i), s.begin() + static_cast<std::ptrdiff_t>(i + len));
    i += len;
  }
  return out;
}

// FRAMES pictures of libx264 at RATE (no B pictures, an I picture every GOP,
// SLICES slices each) and AAC frames of as long a stereo tone.
struct Media {
  std::vector<Picture> pictures;
  std::vector<Bytes> aac;
};

inline Media MakeMedia(const qvn::testsupport::TempDir& dir, int frames, const std::string& rate = "25",
                       int slices = 4, const std::string& size = "320x240", int gop = 25) {
  const std::string es = dir.FileString("v.h264");
  const std::string aac = dir.FileString("a.aac");
  // The aud=insert filter is what SplitAccessUnits depends on to find the picture boundaries.
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=" + size + ":rate=" + rate + " -frames:v " + std::to_string(frames) +
                           " -c:v libx264 -preset ultrafast -bf 0 -g " + std::to_string(gop) + " -x264-params slices=" +
                           std::to_string(slices) + " -bsf:v h264_metadata=aud=insert -f h264 " + es);
  // One second more than the video, so the sound doesn't run out first: 50 frames at rate 25 give
  // 3 seconds.
  qvn::testsupport::Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=48000 -t " +
                           std::to_string(frames / std::stod(rate) + 1) + " -ac 2 -c:a aac -b:a 128k -f adts " + aac);
  Media m;
  m.pictures = SplitAccessUnits(ReadBytes(es));
  m.aac = SplitAdts(ReadBytes(aac));
  return m;
}

inline std::shared_ptr<const zok::ITrack> Track(std::int32_t id, zok::content_type type) {
  static const auto creator = zok::CreateTrackCreatorIdentifier("tests");
  return zok::CreateTrack("track " + std::to_string(id), id, type, 2, creator);
}

inline std::shared_ptr<zok::IBuffer> Buffer(const Bytes& b) {
  return zok::CreateBuffer(b.data(), static_cast<std::uint32_t>(b.size()));
}

// A frame of one picture (none when PICTURE is null) and one AAC frame per
// audio stream (AUDIO may be empty).
inline std::shared_ptr<const zok::ISampleContainer> Frame(const Picture* picture, const std::vector<const Bytes*>& audio,
                                                          std::shared_ptr<zok::IBuffer>* videoBuffer = nullptr) {
  auto c = zok::CreateSampleContainer();
  if (picture) {
    auto params = std::make_shared<zok::H264VideoParameters>();
    params->SetVideoFrameType(picture->intra ? zok::video_frame_type_I : zok::video_frame_type_P);
    auto buffer = Buffer(picture->data);
    // Hands the caller the very buffer the sample was made with; without a picture the caller's
    // pointer stays as it was.
    if (videoBuffer) *videoBuffer = buffer;
    c->AddSample(zok::CreateVideoSample(params, zok::CreateChannelInfo(Track(100, zok::kContentVideo), {0}), buffer,
                                        zok::TimeLimits(0, 1, 25, 1)));
  }
  // Audio track ids count from 1 in the order of the list, apart from the video track's 100.
  for (std::size_t k = 0; k < audio.size(); ++k)
    c->AddSample(zok::CreateAudioSample(zok::CreateAudioParameters(zok::ACodecFamily_AAC),
                                        zok::CreateChannelInfo(Track(static_cast<std::int32_t>(k + 1), zok::kContentAudio), {0, 1}),
                                        Buffer(*audio[k]), zok::TimeLimits(0, 1, 48000, 1)));
  return c;
}

// Every call of a byte-writer callback, and the bytes of every write.
struct Call {
  std::uintptr_t kind, stream, operation, size, word4, word5;
  Bytes bytes;
};

struct Recorder {
  std::vector<Call> calls;
  // The default -1 matches no write, as the count starts at 0.
  int failWriteNumber = -1;  // answer 1 on this write (counted from 0)
  int writes = 0;
  std::uint32_t number = 0;

  // The object's own address is the callback context, so it must stay where it is; hence no
  // copying.
  Recorder() { number = zok::RegisterByteWriterCallback(&Recorder::Callback, reinterpret_cast<std::uintptr_t>(this)); }
  ~Recorder() { zok::UnregisterByteWriterCallback(number); }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  std::string Address() const {
    char text[96];
    std::snprintf(text, sizeof(text), "ByteWriterCallback1://0x%X,0x%llX", number,
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(this)));
    return text;
  }

  // The bytes written to one stream, joined.
  Bytes Joined(std::uintptr_t kind, std::uintptr_t stream) const {
    Bytes out;
    // Operation 1 is a write. A write answered with failure is included too, because Callback
    // records it before answering.
    for (const Call& c : calls)
      if (c.kind == kind && c.stream == stream && c.operation == 1) out.insert(out.end(), c.bytes.begin(), c.bytes.end());
    return out;
  }

  static int Callback(std::uintptr_t context, std::uintptr_t kind, std::uintptr_t stream, std::uintptr_t op,
                      std::uintptr_t a1, std::uintptr_t a2, std::uintptr_t a3, std::uintptr_t a4) {
    auto* self = reinterpret_cast<Recorder*>(context);
    Call c{kind, stream, op, a2, a3, a4, {}};
    // The bytes are copied during the call, so the record doesn't depend on the caller's memory
    // afterwards.
    if (op == 1 && a1) c.bytes.assign(reinterpret_cast<const std::uint8_t*>(a1), reinterpret_cast<const std::uint8_t*>(a1) + a2);
    self->calls.push_back(std::move(c));
    // Only writes advance the count. With failWriteNumber 2 the third write fails and later ones
    // succeed again.
    if (op == 1 && self->writes++ == self->failWriteNumber) return 1;
    return 0;
  }
};

}  // namespace ssw::test
