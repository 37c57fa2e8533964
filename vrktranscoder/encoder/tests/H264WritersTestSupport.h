#pragma once

// Fixtures of the H.264 encoder's writers: libx264 access units and AAC
// frames made by ffmpeg, the sample containers the muxer glue hands over
// (video-only and audio-only ones, in time order), a recording report
// handler and ffprobe's packet list.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/mxftk/writer/MxfWriter.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "mediavocab/vrkcommon/VrkCommon.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/track.h"
#include "zok/core/media/video_sample.h"
#include "zok/core/params/audio_parameters.h"
#include "zok/core/params/video_parameters.h"

namespace h264w {

namespace ts = qvn::testsupport;
using Bytes = std::vector<uint8_t>;

// Access units of a libx264 stream at 25 frames a second, an I picture
// every GOP pictures (one access-unit delimiter a unit).
inline std::vector<Bytes> AvcUnits(const ts::TempDir& dir, int frames, int gop, int bframes = 0) {
  const auto es = dir.File("units.h264");
  ts::Ffmpeg("-f lavfi -i testsrc=size=192x144:rate=25 -frames:v " + std::to_string(frames) +
             " -c:v libx264 -pix_fmt yuv420p -preset ultrafast -bf " + std::to_string(bframes) +
             " -x264-params aud=1:scenecut=0:keyint=" + std::to_string(gop) + ":min-keyint=" + std::to_string(gop) +
             " -f h264 '" + es.string() + "'");
  return ts::SplitAccessUnits(ts::ReadFile(es));
}

// ADTS frames of a 48 kHz AAC tone of CHANNELS channels.
inline std::vector<Bytes> AacUnits(const ts::TempDir& dir, double seconds, int channels) {
  const auto es = dir.File("units.aac");
  ts::Ffmpeg("-f lavfi -i sine=frequency=1000:sample_rate=48000:duration=" + std::to_string(seconds) +
             " -ac " + std::to_string(channels) + " -c:a aac -f adts '" + es.string() + "'");
  const std::string s = ts::ReadFile(es);
  std::vector<Bytes> units;
  for (size_t i = 0; i + 7 <= s.size();) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data() + i);
    const size_t length = ((p[3] & 0x03u) << 11) | (uint32_t{p[4]} << 3) | (p[5] >> 5);
    if (p[0] != 0xFF || (p[1] & 0xF0) != 0xF0 || length < 7 || i + length > s.size()) break;
    units.emplace_back(p, p + length);
    i += length;
  }
  return units;
}

inline std::shared_ptr<zok::IBuffer> BufferOf(const Bytes& b) {
  auto buffer = zok::CreateBuffer();
  buffer->Reserve(static_cast<uint32_t>(b.size()));
  buffer->SetData(b.data(), static_cast<uint32_t>(b.size()));
  return buffer;
}

// A container with picture INDEX (its type from the unit's slices).
inline std::shared_ptr<const zok::ISampleContainer> VideoFrame(const Bytes& unit, int64_t index) {
  auto container = zok::CreateSampleContainer();
  auto params = zok::CreateVideoParameters(zok::VCodecFamily_H264);
  const auto scan = qvn::platform::mxftk::ScanAvcPicture(unit.data(), unit.size());
  std::dynamic_pointer_cast<zok::H264VideoParameters>(params)->SetVideoFrameType(
      static_cast<zok::video_frame_type>(scan.pictureType));
  auto track = zok::CreateTrack("video", 0, zok::kContentVideo, 1, zok::CreateTrackCreatorIdentifier(""));
  container->AddSample(zok::CreateVideoSample(params, zok::CreateChannelInfo(track, {0}), BufferOf(unit),
                                              zok::TimeLimits(index, 1, 25, 1)));
  return container;
}

// A container with one audio unit a stream, each of SAMPLES samples from
// START (48 kHz).
inline std::shared_ptr<const zok::ISampleContainer> AudioFrame(const std::vector<const Bytes*>& units, int64_t start,
                                                               int64_t samples,
                                                               zok::ACodecFamily family = zok::ACodecFamily_AAC) {
  auto container = zok::CreateSampleContainer();
  auto track = zok::CreateTrack("audio", 0, zok::kContentAudio, static_cast<uint32_t>(2 * units.size()),
                                zok::CreateTrackCreatorIdentifier(""));
  int32_t channel = 0;
  for (const Bytes* u : units) {
    auto params = zok::CreateAudioParameters(family);
    params->SetAudioSampleRate(48000);
    container->AddSample(zok::CreateAudioSample(params, zok::CreateChannelInfo(track, {channel, channel + 1}),
                                                BufferOf(*u), zok::TimeLimits(start, 1, 48000, samples)));
    channel += 2;
  }
  return container;
}

// Video and AAC audio in time order: each picture, then the audio units
// that start before the next picture; STREAMS audio streams share a unit.
template <typename Write>
void Interleave(const std::vector<Bytes>& video, const std::vector<Bytes>& audio, size_t streams, Write write) {
  size_t a = 0;
  for (size_t v = 0; v < video.size(); ++v) {
    write(VideoFrame(video[v], static_cast<int64_t>(v)), true);
    const auto end = static_cast<int64_t>(v + 1) * 1920;
    for (; a < audio.size() && static_cast<int64_t>(a) * 1024 < end; ++a)
      write(AudioFrame(std::vector<const Bytes*>(streams, &audio[a]), static_cast<int64_t>(a) * 1024, 1024), false);
  }
}

struct Reports : VrkCommon::IReportHandler {
  struct Line {
    int32_t level;
    std::string text;
    int32_t code;
  };
  std::vector<Line> lines;
  std::vector<std::pair<int32_t, std::string>> values;
  void Report(int32_t level, const std::string& text, int32_t code) override { lines.push_back({level, text, code}); }
  void SetValue(int32_t key, const std::string& value) override { values.emplace_back(key, value); }
  void SetValue(int32_t, int64_t) override {}
  bool Has(int32_t level, const std::string& text) const {
    for (const auto& l : lines)
      if (l.level == level && l.text.find(text) != std::string::npos) return true;
    return false;
  }
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const auto& l : lines) n += l.text.rfind(prefix, 0) == 0;
    return n;
  }
};

// (stream index, codec type, pts) of every packet of FILE, in file order.
struct Packet {
  int stream;
  std::string type;
  int64_t pts;
};
inline std::vector<Packet> ProbePackets(const std::filesystem::path& file) {
  const auto r = ts::RunShell("ffprobe -v error -show_entries packet=stream_index,codec_type,pts -of csv=p=0 '" +
                              file.string() + "'");
  std::vector<Packet> packets;
  size_t at = 0;
  while (at < r.out.size()) {
    const size_t end = r.out.find('\n', at);
    const std::string line = r.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? r.out.size() : end + 1;
    char type[32];
    int index;
    long long pts;
    if (std::sscanf(line.c_str(), "%31[^,],%d,%lld", type, &index, &pts) == 3) packets.push_back({index, type, pts});
  }
  return packets;
}

// The codec of each stream, by stream index.
inline std::vector<std::string> StreamCodecs(const std::filesystem::path& file) {
  const auto r = ts::RunShell("ffprobe -v error -show_entries stream=index,codec_name -of csv=p=0 '" + file.string() + "'");
  std::vector<std::string> codecs;
  size_t at = 0;
  while (at < r.out.size()) {
    const size_t end = std::min(r.out.find('\n', at), r.out.size());
    const std::string line = r.out.substr(at, end - at);
    at = end + 1;
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    const auto index = static_cast<size_t>(std::stoul(line.substr(0, comma)));
    if (codecs.size() <= index) codecs.resize(index + 1);
    codecs[index] = line.substr(comma + 1);
  }
  return codecs;
}

inline std::string Probe(const std::filesystem::path& file, const std::string& entries) {
  return ts::RunShell("ffprobe -v error -show_entries " + entries + " -of csv=p=0 '" + file.string() + "'").out;
}

}  // namespace h264w
