// The kit's AVC (libx264), MPEG-2 (mpeg2video) and MPEG-1 (mpeg1video) video encoders over
// libavcodec.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <emmintrin.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <optional>
#include <vector>

#include "platform/codec/FourCC.h"
#include "platform/codec/kit/KitEncoders.h"
#include "platform/codec/H264Syntax.h"
#include "platform/codec/Yuy2Split.h"
#include "platform/codec/kit/ByteStream.h"

namespace qvn::platform::codec::kit {

namespace {

struct VideoPreset {
  const char* name;
  VideoEncoderSettings settings;
};

// {codec, width, height, rate, bit rate, cap, GOP, B pictures, 4:2:2, interlaced, aspect, open GOP,
//  AVC-Intra class}
constexpr VideoPreset kAvcPresets[] = {
    {"AVC Baseline SD 25", {kKitAvc, 720, 576, 25, 1, 2500, 0, 25, 0, 0, 0, 0, 0, 0}},
    {"AVC High SD 25i", {kKitAvc, 720, 576, 25, 1, 4000, 6000, 25, 2, 0, 1, 0, 0, 0}},
    {"AVC High 1080 25i", {kKitAvc, 1920, 1080, 25, 1, 12000, 18000, 25, 2, 0, 1, 0, 0, 0}},
    {"AVC High 720 50p", {kKitAvc, 1280, 720, 50, 1, 8000, 12000, 50, 2, 0, 0, 0, 0, 0}},
    {"AVC High 1080 29.97i", {kKitAvc, 1920, 1080, 30000, 1001, 12000, 18000, 30, 2, 0, 1, 0, 0, 0}},
    {"AVC Proxy 480x270 25", {kKitAvc, 480, 270, 25, 1, 800, 0, 25, 0, 0, 0, 0, 0, 0}},
};

constexpr VideoPreset kMpeg2Presets[] = {
    {"MPEG-2 MP@ML 25i", {kKitMpeg2Video, 720, 576, 25, 1, 6000, 9000, 12, 2, 0, 1, 0, 0, 0}},
    {"MPEG-2 MP@HL 1080 25i", {kKitMpeg2Video, 1920, 1080, 25, 1, 25000, 35000, 12, 2, 0, 1, 0, 0, 0}},
    {"MPEG-2 MP@H-14 1440 25i", {kKitMpeg2Video, 1440, 1080, 25, 1, 25000, 27000, 12, 2, 0, 1, 0, 0, 0}},
    {"MPEG-2 422P@ML intra 25i", {kKitMpeg2Video, 720, 608, 25, 1, 50000, 50000, 1, 0, 1, 1, 0, 0, 0}},
    {"MPEG-2 422P@HL 1080 25i", {kKitMpeg2Video, 1920, 1080, 25, 1, 50000, 50000, 12, 2, 1, 1, 0, 0, 0}},
    {"MPEG-2 MP@ML 29.97i", {kKitMpeg2Video, 720, 480, 30000, 1001, 6000, 9000, 15, 2, 0, 1, 0, 0, 0}},
};

constexpr VideoPreset kMpeg1Presets[] = {
    {"MPEG-1 SIF 25", {kKitMpeg1Video, 352, 288, 25, 1, 1150, 1150, 12, 2, 0, 0, 0, 0, 0}},
    {"MPEG-1 SIF 29.97", {kKitMpeg1Video, 352, 240, 30000, 1001, 1150, 1150, 15, 2, 0, 0, 0, 0, 0}},
};

constexpr VideoPreset kMpeg4Presets[] = {
    {"MPEG-4 ASP D1 25", {kKitMpeg4Visual, 720, 576, 25, 1, 4000, 0, 12, 0, 0, 0, 0, 0, 0}},
    {"MPEG-4 SP CIF 25", {kKitMpeg4Visual, 352, 288, 25, 1, 768, 0, 12, 0, 0, 0, 0, 0, 0}},
};

struct PresetTable {
  const VideoPreset* presets;
  int32_t count;
};

PresetTable TableOf(int32_t codec) {
  switch (codec) {
    case kKitAvc: return {kAvcPresets, static_cast<int32_t>(std::size(kAvcPresets))};
    case kKitMpeg2Video: return {kMpeg2Presets, static_cast<int32_t>(std::size(kMpeg2Presets))};
    case kKitMpeg1Video: return {kMpeg1Presets, static_cast<int32_t>(std::size(kMpeg1Presets))};
    case kKitMpeg4Visual: return {kMpeg4Presets, static_cast<int32_t>(std::size(kMpeg4Presets))};
    default: return {nullptr, 0};
  }
}

const char* CodecName(int32_t codec) {
  switch (codec) {
    case kKitAvc: return "libx264";
    case kKitMpeg1Video: return "mpeg1video";
    case kKitMpeg4Visual: return "mpeg4";
    default: return "mpeg2video";
  }
}

bool KnownAvcLevel(int32_t level) {
  static constexpr int32_t kLevels[] = {9, 10, 11, 12, 13, 20, 21, 22, 30, 31, 32, 40, 41, 42, 50, 51, 52, 60, 61, 62};
  return std::find(std::begin(kLevels), std::end(kLevels), level) != std::end(kLevels);
}

// What an encoder of these settings cannot do; null when it can.
const char* Refusal(const VideoEncoderSettings& s) {
  if (s.codec != kKitAvc && s.codec != kKitMpeg2Video && s.codec != kKitMpeg1Video && s.codec != kKitMpeg4Visual)
    return "unknown video codec";
  if (s.codec == kKitMpeg4Visual && s.chroma422 != 0) return "MPEG-4 Visual is 4:2:0 only";
  if (s.width == 0 || s.height == 0 || s.width % 2 != 0 || s.height % 2 != 0 || s.width > 4096 || s.height > 4096)
    return "picture size out of range";
  if (s.rateNum <= 0 || s.rateDen <= 0) return "frame rate out of range";
  if (s.bitRate == 0 || (s.maxBitRate != 0 && s.maxBitRate < s.bitRate)) return "bit rate out of range";
  if (s.gopLength == 0 || s.gopLength > 300 || s.bFrames > 3 || (s.gopLength == 1 && s.bFrames != 0))
    return "GOP structure out of range";
  if (s.codec == kKitMpeg2Video) {
    if (FrameRateCode(s.rateNum, s.rateDen) == 0) return "frame rate has no MPEG-2 code";
    if (s.width > 1920 || s.height > 1152) return "picture too large for MPEG-2";
    if (s.chroma422 == 0 && s.bitRate > 80000) return "bit rate too high for MPEG-2 4:2:0";
  }
  if (s.codec == kKitMpeg1Video) {
    if (FrameRateCode(s.rateNum, s.rateDen) == 0) return "frame rate has no MPEG-1 code";
    if (s.chroma422 != 0 || s.interlaced != 0) return "MPEG-1 has neither 4:2:2 nor fields";
  }
  if (s.avcIntraClass != 0) {
    if (s.codec != kKitAvc || (s.avcIntraClass != 50 && s.avcIntraClass != 100)) return "unknown AVC-Intra class";
    if (s.gopLength != 1) return "AVC-Intra is intra only";
    // Class 100 samples 4:2:2, class 50 4:2:0.
    if ((s.chroma422 != 0) != (s.avcIntraClass == 100)) return "chroma sampling does not fit the AVC-Intra class";
  } else if (s.codec == kKitAvc) {
    if (s.profile < -1 || s.profile > avc_profile::kHigh422) return "unknown AVC profile";
    // Each field of a 4:2:0 picture holds whole chroma lines.
    if (s.interlaced != 0 && s.chroma422 == 0 && s.height % 4 != 0) return "interlaced 4:2:0 AVC needs a height in fours";
    if (s.profile == avc_profile::kExtended) return "the AVC encoder codes no Extended profile";
    if (s.profile == avc_profile::kBaseline && (s.bFrames != 0 || s.interlaced != 0))
      return "AVC Baseline has neither B pictures nor fields";
    if (s.chroma422 != 0 && s.profile != -1 && s.profile != avc_profile::kHigh422)
      return "4:2:2 AVC needs the High 4:2:2 profile";
    if (s.profile == avc_profile::kHigh422 && s.chroma422 == 0) return "the High 4:2:2 profile is for 4:2:2 pictures";
  }
  if (s.codec == kKitAvc && s.level != -1 && !KnownAvcLevel(s.level)) return "unknown AVC level";
  return nullptr;
}

// The libx264 preset of a speed/quality level; veryfast when none is set.
const char* X264Preset(int32_t performance) {
  static constexpr const char* kPresets[] = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                             "medium",    "slow",      "slower",   "veryslow"};
  if (performance < 0) return "veryfast";
  return kPresets[std::min<int32_t>(performance, 15) * 8 / 15];
}

const char* X264Profile(const VideoEncoderSettings& s) {
  switch (s.profile) {
    case avc_profile::kBaseline: return "baseline";
    case avc_profile::kMain: return "main";
    case avc_profile::kHigh: return "high";
    case avc_profile::kHigh10: return "high10";
    case avc_profile::kHigh422: return "high422";
    default:
      // The smallest that carries the stream: Baseline without B pictures or fields.
      if (s.chroma422 != 0) return "high422";
      return s.bFrames == 0 && !s.interlaced ? "baseline" : "high";
  }
}

int X264ProfileCode(const char* name) {
  if (std::strcmp(name, "baseline") == 0) return FF_PROFILE_H264_BASELINE;
  if (std::strcmp(name, "main") == 0) return FF_PROFILE_H264_MAIN;
  if (std::strcmp(name, "high10") == 0) return FF_PROFILE_H264_HIGH_10;
  if (std::strcmp(name, "high422") == 0) return FF_PROFILE_H264_HIGH_422;
  return FF_PROFILE_H264_HIGH;
}

// Pictures coded at 10 bits: the AVC-Intra classes and High 10.
bool TenBit(const VideoEncoderSettings& s) {
  return s.avcIntraClass != 0 || (s.codec == kKitAvc && s.profile == avc_profile::kHigh10);
}

}  // namespace

struct VideoEncoder {
  VideoEncoderSettings settings{};
  ResourceCallback resources = nullptr;
  ByteStream* output = nullptr;
  AVCodecContext* context = nullptr;
  AVFrame* frame = nullptr;   // the 8-bit picture
  AVFrame* deep = nullptr;    // its 10-bit copy (AVC-Intra, High 10)
  AVPacket* packet = nullptr;
  int64_t nextPts = 0;
  int64_t lastIntraPts = 0;
  std::vector<uint8_t> timed;  // a picture with its timecode put in
  bool sequenceSent = false;
  bool failed = false;
};

namespace {

void CloseContext(VideoEncoder* e) { avcodec_free_context(&e->context); }

bool EmbedsTimecode(const VideoEncoderSettings& s) {
  return s.timecodeEmbed != 0 && s.codec == kKitAvc && s.avcIntraClass == 0;
}

bool EmbedsIntraTimecode(const VideoEncoderSettings& s) {
  return s.timecodeEmbed != 0 && s.codec == kKitAvc && s.avcIntraClass != 0;
}

// Bits in order, most significant first.
struct BitWriter {
  std::vector<uint8_t> bytes;
  int used = 0;  // bits taken in the last byte
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (used == 0) bytes.push_back(0);
      if ((value >> i) & 1u) bytes.back() = static_cast<uint8_t>(bytes.back() | (0x80u >> used));
      used = (used + 1) & 7;
    }
  }
};

struct Labels {
  uint32_t hours, minutes, seconds, frames;
};

// The timecode labels of a frame count since midnight, at fps frames a second
// (30 or 60 with drop-frame numbering: 2 or 4 labels skipped each minute but
// every tenth).
Labels FrameLabels(uint64_t frame, uint32_t fps, bool drop) {
  const uint64_t dropped = drop ? fps / 30 * 2 : 0;
  frame %= uint64_t{fps} * 86400 - dropped * (24 * 60 - 24 * 6);
  if (dropped != 0) {
    const uint64_t perTen = uint64_t{fps} * 600 - 9 * dropped, perMinute = uint64_t{fps} * 60 - dropped;
    const uint64_t tens = frame / perTen, rest = frame % perTen;
    frame += 9 * dropped * tens + (rest > dropped ? dropped * ((rest - dropped) / perMinute) : 0);
  }
  return {static_cast<uint32_t>(frame / (uint64_t{fps} * 3600)), static_cast<uint32_t>(frame / (fps * 60) % 60),
          static_cast<uint32_t>(frame / fps % 60), static_cast<uint32_t>(frame % fps)};
}

// Bit position (from the NAL header byte) of pic_struct_present_flag in a
// sequence parameter set; -1 when it has no VUI, has HRD parameters (whose
// delays the picture timing would have to carry) or does not parse.
long PicStructFlagBit(const std::vector<uint8_t>& sps) {
  qvn::h264::RbspReader r(sps.data(), sps.size());
  r.U(8);  // NAL header
  const std::optional<qvn::h264::SliceLayout> layout = qvn::h264::ReadSliceLayout(r);
  if (!layout) return -1;
  if (!layout->frameMbsOnly) r.U(1);  // mb_adaptive_frame_field_flag
  r.U(1);
  if (r.U(1))
    for (int i = 0; i < 4; ++i) r.Ue();
  if (!r.U(1)) return -1;  // no VUI
  if (r.U(1) && r.U(8) == 255) r.U(32);
  if (r.U(1)) r.U(1);
  if (r.U(1)) {
    r.U(4);
    if (r.U(1)) r.U(24);
  }
  if (r.U(1)) {
    r.Ue();
    r.Ue();
  }
  if (r.U(1)) {
    r.U(32);
    r.U(32);
    r.U(1);
  }
  if (r.U(1) || r.U(1)) return -1;  // NAL or VCL HRD parameters
  return r.Ok() ? static_cast<long>(r.Position()) : -1;
}

// A picture timing SEI NAL unit (header byte on) with the picture structure
// and one full clock timestamp; the sequence has no HRD, so the time offset
// takes 24 bits.
void PictureTimingNal(std::vector<uint8_t>& out, uint32_t picStruct, const Labels& tc, bool interlaced, bool drop) {
  static constexpr int kClockTimestamps[16] = {1, 1, 1, 2, 2, 3, 3, 2, 3};
  BitWriter w;
  w.Put(picStruct, 4);
  for (int i = 0; i < kClockTimestamps[picStruct & 15]; ++i) {
    w.Put(i == 0 ? 1 : 0, 1);  // clock_timestamp_flag: the first one only
    if (i != 0) continue;
    w.Put(interlaced ? 1 : 0, 2);  // ct_type
    w.Put(1, 1);                   // nuit_field_based_flag: a frame is two ticks of the VUI clock
    w.Put(drop ? 4 : 0, 5);        // counting_type
    w.Put(1, 1);                   // full_timestamp_flag
    w.Put(0, 1);                   // discontinuity_flag
    // cnt_dropped_flag on every drop-frame picture: decoders take it for the
    // drop-frame flag of the timecode.
    w.Put(drop ? 1 : 0, 1);
    w.Put(tc.frames, 8);
    w.Put(tc.seconds, 6);
    w.Put(tc.minutes, 6);
    w.Put(tc.hours, 5);
    w.Put(0, 24);  // time_offset
  }
  if (w.used != 0) {
    w.Put(1, 1);  // bit_equal_to_one, then zeros to the byte
    while (w.used != 0) w.Put(0, 1);
  }
  std::vector<uint8_t> rbsp{0x06, 1, static_cast<uint8_t>(w.bytes.size())};
  rbsp.insert(rbsp.end(), w.bytes.begin(), w.bytes.end());
  rbsp.push_back(0x80);  // rbsp_trailing_bits
  qvn::h264::Escape(rbsp, out);
}

// Offset of the next start code's first zero at or after from, else size.
size_t NextStartCode(const uint8_t* p, size_t size, size_t from) {
  for (size_t i = from; i + 2 < size; ++i)
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) return i > from && p[i - 1] == 0 ? i - 1 : i;
  return size;
}

// The access unit with the codec's picture timing message (picture structure
// only, no HRD delays: type 1, size 1, one byte, trailing bits) replaced by
// one that carries the timecode; false when it holds no such message.
bool PutTimecode(const uint8_t* p, size_t size, const Labels& tc, bool interlaced, bool drop,
                 std::vector<uint8_t>& out) {
  out.clear();
  for (size_t i = 0; i + 2 < size; ++i) {
    if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1) continue;
    const size_t nal = i + 3;
    const size_t end = NextStartCode(p, size, nal);
    if (end - nal == 5 && (p[nal] & 0x1F) == 6 && p[nal + 1] == 1 && p[nal + 2] == 1 && p[nal + 4] == 0x80) {
      out.assign(p, p + nal);
      PictureTimingNal(out, p[nal + 3] >> 4, tc, interlaced, drop);
      out.insert(out.end(), p + end, p + size);
      return true;
    }
    i = end == size ? size : end - 1;
  }
  return false;
}

// An AVC-Intra access unit with a picture timing message carrying the
// timecode, at the same size and with every header at its place: the
// sequence parameter set announces the picture structure (in the padding of
// its fixed-size slot) and the message takes the place of zeros that pad the
// headers before the first slice. False when the unit has no room or its
// sequence parameter set does not allow it.
bool PutIntraTimecode(const uint8_t* p, size_t size, const Labels& tc, bool interlaced, bool drop,
                      std::vector<uint8_t>& out) {
  struct Nal {
    size_t start, end, next;  // header byte; one past the last non-zero byte; the next start code
  };
  std::vector<Nal> nals;
  for (size_t i = NextStartCode(p, size, 0); i < size;) {
    const size_t start = i + (p[i + 2] == 1 ? 3 : 4);
    if (start >= size) break;
    const size_t next = NextStartCode(p, size, start);
    size_t end = next;
    while (end > start && p[end - 1] == 0) --end;
    nals.push_back({start, end, next});
    i = next;
  }
  const auto isSlice = [&](const Nal& n) { return (p[n.start] & 0x1F) == 5 || (p[n.start] & 0x1F) == 1; };
  const auto firstSlice = std::find_if(nals.begin(), nals.end(), isSlice);
  const auto sps = std::find_if(nals.begin(), firstSlice, [&](const Nal& n) { return (p[n.start] & 0x1F) == 7; });
  if (firstSlice == nals.begin() || firstSlice == nals.end() || sps == firstSlice) return false;
  const Nal& last = *(firstSlice - 1);

  std::vector<uint8_t> rbsp = qvn::h264::Unescape(p + sps->start, sps->end - sps->start);
  const long bit = PicStructFlagBit(rbsp);
  if (bit < 0) return false;
  rbsp[static_cast<size_t>(bit) / 8] = static_cast<uint8_t>(rbsp[static_cast<size_t>(bit) / 8] | (0x80u >> (bit % 8)));
  std::vector<uint8_t> sequence;
  qvn::h264::Escape(rbsp, sequence);
  std::vector<uint8_t> timing(4, 0);
  timing[3] = 1;
  PictureTimingNal(timing, interlaced ? 3 : 0, tc, interlaced, drop);
  // Both keep a zero before the start code that follows.
  if (sequence.size() + 1 > sps->next - sps->start) return false;
  if (&last != &*sps && timing.size() + 1 > last.next - last.end) return false;
  if (&last == &*sps && sequence.size() + timing.size() + 1 > sps->next - sps->start) return false;

  out.assign(p, p + size);
  std::fill(out.begin() + static_cast<ptrdiff_t>(sps->start), out.begin() + static_cast<ptrdiff_t>(sps->next), 0);
  std::copy(sequence.begin(), sequence.end(), out.begin() + static_cast<ptrdiff_t>(sps->start));
  const size_t at = &last == &*sps ? sps->start + sequence.size() : last.end;
  std::copy(timing.begin(), timing.end(), out.begin() + static_cast<ptrdiff_t>(at));
  return true;
}

AVPixelFormat PixelFormat(const VideoEncoderSettings& s) {
  if (TenBit(s)) return s.chroma422 ? AV_PIX_FMT_YUV422P10LE : AV_PIX_FMT_YUV420P10LE;
  return s.chroma422 ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_YUV420P;
}

// The C library maps each block above its mmap threshold on its own, at the
// same offset in its pages: the codec's picture planes (the source and its
// references) then share cache sets, and its motion search takes about 1.5
// times as long. The threshold rises to the size of a mapped block once it is
// freed, so one block of a picture's size, freed before the pictures are
// allocated, puts them on the heap at varied offsets, as in a process that
// has freed large buffers before (the ffmpeg program frees its packets).
void RaiseMapThreshold(const VideoEncoderSettings& s) {
  static std::atomic<size_t> raised{0};
  const size_t bytes = size_t{s.width} * (s.height + 64) * (TenBit(s) ? 4 : 2);
  if (bytes <= raised.load(std::memory_order_relaxed)) return;
  void* volatile block = std::malloc(bytes);
  std::free(block);
  size_t seen = raised.load(std::memory_order_relaxed);
  while (seen < bytes && !raised.compare_exchange_weak(seen, bytes, std::memory_order_relaxed)) {
  }
}

bool OpenContext(VideoEncoder* e) {
  CloseContext(e);
  const VideoEncoderSettings& s = e->settings;
  const AVCodec* codec = avcodec_find_encoder_by_name(CodecName(s.codec));
  if (!codec) return false;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  if (!c) return false;
  e->context = c;
  c->width = static_cast<int>(s.width);
  c->height = static_cast<int>(s.height);
  c->pix_fmt = PixelFormat(s);
  c->time_base = AVRational{s.rateDen, s.rateNum};
  c->framerate = AVRational{s.rateNum, s.rateDen};
  c->gop_size = static_cast<int>(s.gopLength);
  c->max_b_frames = static_cast<int>(s.bFrames);
  c->bit_rate = int64_t{s.bitRate} * 1000;
  // A smaller buffer needs a cap: without one the average rate becomes it.
  const uint32_t cap = s.maxBitRate != 0 ? s.maxBitRate : s.minimizeVbv > 0 ? s.bitRate : 0;
  if (cap) {
    c->rc_max_rate = int64_t{cap} * 1000;
    // A one-second buffer (half a second to keep the rate near constant),
    // within what the MPEG-2 profiles allow.
    const int64_t limit = s.codec != kKitMpeg2Video ? c->rc_max_rate : s.chroma422 ? 47185920 : 9781248;
    const int64_t wanted = s.minimizeVbv > 0 ? c->rc_max_rate / 2 : c->rc_max_rate;
    c->rc_buffer_size = static_cast<int>(std::min<int64_t>(wanted, limit));
  }
  // The pixel shape that makes the picture 4:3 or 16:9.
  if (s.displayAspect == 2 || s.displayAspect == 3) {
    const int dw = s.displayAspect == 3 ? 16 : 4, dh = s.displayAspect == 3 ? 9 : 3;
    av_reduce(&c->sample_aspect_ratio.num, &c->sample_aspect_ratio.den, int64_t{dw} * s.height,
              int64_t{dh} * s.width, 65535);
  } else {
    c->sample_aspect_ratio = AVRational{1, 1};
  }
  // libx264 picks its frame and look-ahead threads from the processors, as
  // the ffmpeg program lets it; the other encoders keep two slice threads.
  c->thread_count = s.codec == kKitAvc ? 0 : 2;
  if (s.interlaced) c->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
  if (s.avcIntraClass != 0) {
    // The class fixes profile, level, rate and coding tools.
    av_opt_set_int(c->priv_data, "avcintra-class", s.avcIntraClass, 0);
    if (s.avcIntraSony) av_opt_set(c->priv_data, "x264-params", "avcintra-flavor=sony", 0);
    c->bit_rate = 0;
    c->rc_max_rate = 0;
    c->rc_buffer_size = 0;
  } else if (s.codec == kKitAvc) {
    av_opt_set(c->priv_data, "preset", X264Preset(s.performance), 0);
    // A fixed GOP unless scene detection is asked for: no I pictures at
    // scene cuts and none inserted early. Sub-pixel search: none, or the
    // single cheapest refinement. With the timecode: delimiters, picture
    // timing messages that carry the picture structure (their timestamps
    // are put in later), and a fixed frame rate, which gives the timing its
    // video system.
    std::string params = s.sceneDetection > 0 ? "scenecut=40:open-gop=0" : "scenecut=0:open-gop=0";
    if (s.halfPelSearch == 0) params += ":subme=0";
    if (s.halfPelSearch > 0) params += ":subme=1";
    if (EmbedsTimecode(s)) params += ":aud=1:pic-struct=1:force-cfr=1";
    av_opt_set(c->priv_data, "x264-params", params.c_str(), 0);
    const char* profile = X264Profile(s);
    c->profile = X264ProfileCode(profile);
    av_opt_set(c->priv_data, "profile", profile, 0);
  } else {
    // Closed GOPs, so that temporal references count from each I picture,
    // unless open ones are asked for: then the B pictures displayed before
    // an I picture belong to its GOP and count first. Scene detection (an
    // I picture at a cut) only in open GOPs: the codec has it for no other.
    const bool closed = s.codec != kKitMpeg4Visual && !s.openGop;
    if (closed) c->flags |= AV_CODEC_FLAG_CLOSED_GOP;
    av_opt_set_int(c->priv_data, "sc_threshold", s.sceneDetection > 0 && !closed ? 0 : 1000000000, 0);
    // Half-pixel vectors are always searched; the thorough search compares
    // by transformed differences, the quick one by plain ones.
    if (s.halfPelSearch >= 0) av_opt_set(c, "subcmp", s.halfPelSearch > 0 ? "satd" : "sad", AV_OPT_SEARCH_CHILDREN);
    // The effort of the macroblock decision follows the level.
    if (s.performance >= 0)
      av_opt_set_int(c, "mbd", s.performance >= 10 ? 2 : s.performance >= 5 ? 1 : 0, AV_OPT_SEARCH_CHILDREN);
  }
  if (s.codec == kKitAvc && s.level > 0) c->level = s.level;
  if (avcodec_open2(c, codec, nullptr) < 0) {
    CloseContext(e);
    return false;
  }
  return true;
}

// Picture type and temporal reference from an MPEG-2 picture header.
bool Mpeg2PictureHeader(const uint8_t* p, int size, uint32_t& type, uint32_t& reference) {
  for (int i = 0; i + 5 < size; ++i) {
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] == 0) {
      reference = (uint32_t{p[i + 4]} << 2) | (p[i + 5] >> 6);
      type = (p[i + 5] >> 3) & 7;
      return true;
    }
  }
  return false;
}

uint32_t AvcPictureType(const AVPacket* packet) {
  size_t size = 0;
  const uint8_t* stats = av_packet_get_side_data(packet, AV_PKT_DATA_QUALITY_STATS, &size);
  if (stats && size > 4) return stats[4];
  return (packet->flags & AV_PKT_FLAG_KEY) ? 1 : 0;
}

void SendSequence(VideoEncoder* e) {
  if (e->sequenceSent) return;
  uint32_t data[2] = {0, FrameRateCode(e->settings.rateNum, e->settings.rateDen)};
  if (e->output->control) e->output->control(e->output, 0, unit_aux::kSequence, data, sizeof data);
  e->sequenceSent = true;
}

// Writes and announces every picture the codec has ready.
int32_t Drain(VideoEncoder* e) {
  for (;;) {
    const int r = avcodec_receive_packet(e->context, e->packet);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return kKitOk;
    if (r < 0) return kKitEncodeFailed;
    uint32_t type = 0, reference = 0;
    if (e->settings.codec == kKitMpeg4Visual) {
      // The coding type of the VOP header: I, P, B, S.
      type = (e->packet->flags & AV_PKT_FLAG_KEY) ? 1 : 0;
      for (int i = 0; i + 4 < e->packet->size; ++i) {
        const uint8_t* q = e->packet->data + i;
        if (q[0] == 0 && q[1] == 0 && q[2] == 1 && q[3] == 0xB6) {
          type = (q[4] >> 6) + 1u;
          break;
        }
      }
    } else if (e->settings.codec != kKitAvc) {
      Mpeg2PictureHeader(e->packet->data, e->packet->size, type, reference);
    } else {
      type = AvcPictureType(e->packet);
      if (type == 1) e->lastIntraPts = e->packet->pts;
      reference = static_cast<uint32_t>(e->packet->pts - e->lastIntraPts) & 0xFFFF;
    }
    SendSequence(e);
    uint32_t info[2] = {type, reference};
    if (e->output->control) e->output->control(e->output, 0, unit_aux::kPicture, info, sizeof info);
    const uint8_t* bytes = e->packet->data;
    size_t size = static_cast<size_t>(e->packet->size);
    if (EmbedsTimecode(e->settings) || EmbedsIntraTimecode(e->settings)) {
      const VideoEncoderSettings& s = e->settings;
      const auto fps = static_cast<uint32_t>((s.rateNum + s.rateDen / 2) / s.rateDen);
      const bool drop = s.timecodeDrop != 0 && (fps == 30 || fps == 60);
      const Labels tc = FrameLabels(uint64_t{s.timecodeStart} + static_cast<uint64_t>(e->packet->pts), fps, drop);
      const bool put = s.avcIntraClass != 0 ? PutIntraTimecode(bytes, size, tc, s.interlaced != 0, drop, e->timed)
                                            : PutTimecode(bytes, size, tc, s.interlaced != 0, drop, e->timed);
      if (put) {
        bytes = e->timed.data();
        size = e->timed.size();
      }
    }
    const bool written = WriteUnit(e->output, bytes, static_cast<uint32_t>(size), unit_aux::kPictureEnd);
    av_packet_unref(e->packet);
    if (!written) return kKitStreamFull;
  }
}

void CopyPlane(const uint8_t* src, uint32_t pitch, uint8_t* dst, int linesize, uint32_t width, uint32_t lines) {
  for (uint32_t y = 0; y < lines; ++y)
    std::memcpy(dst + static_cast<ptrdiff_t>(y) * linesize, src + static_cast<size_t>(y) * pitch, width);
}


// 'YUY2' into the planar sampling; 4:2:0 chroma of interlaced pictures comes
// from lines of the same field.
void UnpackYuy2(const uint8_t* src, uint32_t pitch, AVFrame* f, uint32_t w, uint32_t h, bool c422, bool fields) {
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* s = src + static_cast<size_t>(y) * pitch;
    uint8_t* Y = f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0];
    uint8_t* U = c422 ? f->data[1] + static_cast<ptrdiff_t>(y) * f->linesize[1] : nullptr;
    uint8_t* V = c422 ? f->data[2] + static_cast<ptrdiff_t>(y) * f->linesize[2] : nullptr;
    qvn::codec::SplitYuy2Line(s, w, Y, U, V);
  }
  if (c422) return;
  for (uint32_t cy = 0; cy < h / 2; ++cy) {
    uint32_t top = 2 * cy, bottom = 2 * cy + 1;
    if (fields) {
      const uint32_t field = cy & 1;
      top = 2 * cy - field;
      bottom = std::min(top + 2, h - 2 + field);
    }
    const uint8_t* t = src + static_cast<size_t>(top) * pitch;
    const uint8_t* b = src + static_cast<size_t>(bottom) * pitch;
    uint8_t* U = f->data[1] + static_cast<ptrdiff_t>(cy) * f->linesize[1];
    uint8_t* V = f->data[2] + static_cast<ptrdiff_t>(cy) * f->linesize[2];
    for (uint32_t x = 0; x < w / 2; ++x) {
      U[x] = static_cast<uint8_t>((t[4 * x + 1] + b[4 * x + 1] + 1) / 2);
      V[x] = static_cast<uint8_t>((t[4 * x + 3] + b[4 * x + 3] + 1) / 2);
    }
  }
}

// 'I420' into 4:2:0 (copied) or 4:2:2 (chroma lines doubled).
void UnpackI420(const uint8_t* src, uint32_t pitch, AVFrame* f, uint32_t w, uint32_t h, bool c422) {
  CopyPlane(src, pitch, f->data[0], f->linesize[0], w, h);
  const uint32_t cpitch = pitch / 2;
  const uint8_t* u = src + size_t{pitch} * h;
  const uint8_t* v = u + size_t{cpitch} * (h / 2);
  for (int plane = 1; plane <= 2; ++plane) {
    const uint8_t* p = plane == 1 ? u : v;
    for (uint32_t y = 0; y < h / (c422 ? 1 : 2); ++y)
      std::memcpy(f->data[plane] + static_cast<ptrdiff_t>(y) * f->linesize[plane],
                  p + size_t{cpitch} * (c422 ? y / 2 : y), w / 2);
  }
}

// 8-bit planes into 10-bit ones (value x 4).
void Widen(const AVFrame* from, AVFrame* to, bool c422) {
  for (int plane = 0; plane < 3; ++plane) {
    const int w = plane == 0 ? from->width : from->width / 2;
    const int h = plane == 0 || c422 ? from->height : from->height / 2;
    for (int y = 0; y < h; ++y) {
      const uint8_t* s = from->data[plane] + static_cast<ptrdiff_t>(y) * from->linesize[plane];
      auto* d = reinterpret_cast<uint16_t*>(to->data[plane] + static_cast<ptrdiff_t>(y) * to->linesize[plane]);
      for (int x = 0; x < w; ++x) d[x] = static_cast<uint16_t>(s[x] << 2);
    }
  }
}

}  // namespace

uint32_t FrameRateCode(int32_t rateNum, int32_t rateDen) {
  struct Rate {
    int64_t num, den;
    uint32_t code;
  };
  static constexpr Rate kRates[] = {{24000, 1001, 1}, {24, 1, 2}, {25, 1, 3}, {30000, 1001, 4},
                                    {30, 1, 5},       {50, 1, 6}, {60000, 1001, 7}, {60, 1, 8}};
  if (rateNum <= 0 || rateDen <= 0) return 0;
  for (const Rate& r : kRates)
    if (int64_t{rateNum} * r.den == r.num * int64_t{rateDen}) return r.code;
  return 0;
}

bool WriteUnit(ByteStream* stream, const uint8_t* data, uint32_t size, uint32_t endCode) {
  if (!stream || !stream->push) return false;
  if (size > 0 && stream->push(stream, data, size) != size) return false;
  uint32_t announced[1] = {size};
  if (stream->control) stream->control(stream, 0, endCode, announced, sizeof announced);
  return true;
}

int32_t VideoPresetCount(int32_t codec) { return TableOf(codec).count; }

const char* VideoPresetName(int32_t codec, int32_t preset) {
  const PresetTable t = TableOf(codec);
  return preset >= 0 && preset < t.count ? t.presets[preset].name : nullptr;
}

int32_t VideoEncoderDefaults(VideoEncoderSettings* settings, int32_t codec, int32_t preset) {
  const PresetTable t = TableOf(codec);
  if (!settings || preset < 0 || preset >= t.count) return kKitBadSettings;
  *settings = t.presets[preset].settings;
  return kKitOk;
}

int32_t VideoEncoderCheck(ResourceCallback resources, const VideoEncoderSettings* settings) {
  if (!settings) return kKitBadSettings;
  if (const char* why = Refusal(*settings)) {
    char text[160];
    std::snprintf(text, sizeof text, "Video encoder settings refused: %s", why);
    PrintKitError(resources, text);
    return kKitBadSettings;
  }
  if (!avcodec_find_encoder_by_name(CodecName(settings->codec))) {
    PrintKitError(resources, "Video encoder not available in the codec library");
    return kKitNoCodec;
  }
  if (TenBit(*settings) && !AvcTenBitAvailable(settings->chroma422 != 0)) {
    PrintKitError(resources, "Video encoder settings refused: the codec library codes no 10-bit AVC pictures");
    return kKitNoCodec;
  }
  return kKitOk;
}

bool AvcTenBitAvailable(bool chroma422) {
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec || !codec->pix_fmts) return false;
  const AVPixelFormat wanted = chroma422 ? AV_PIX_FMT_YUV422P10LE : AV_PIX_FMT_YUV420P10LE;
  for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
    if (*f == wanted) return true;
  return false;
}

VideoEncoder* VideoEncoderCreate(ResourceCallback resources, const VideoEncoderSettings* settings) {
  if (VideoEncoderCheck(resources, settings) != kKitOk) return nullptr;
  RaiseMapThreshold(*settings);
  auto* e = new (std::nothrow) VideoEncoder;
  if (!e) return nullptr;
  e->settings = *settings;
  e->resources = resources;
  e->frame = av_frame_alloc();
  e->packet = av_packet_alloc();
  bool ok = e->frame && e->packet;
  if (ok) {
    e->frame->format = settings->chroma422 ? AV_PIX_FMT_YUV422P : AV_PIX_FMT_YUV420P;
    e->frame->width = static_cast<int>(settings->width);
    e->frame->height = static_cast<int>(settings->height);
    ok = av_frame_get_buffer(e->frame, 32) == 0;
  }
  if (ok && TenBit(*settings)) {
    e->deep = av_frame_alloc();
    ok = e->deep != nullptr;
    if (ok) {
      e->deep->format = PixelFormat(*settings);
      e->deep->width = e->frame->width;
      e->deep->height = e->frame->height;
      ok = av_frame_get_buffer(e->deep, 32) == 0;
    }
  }
  if (!ok) {
    VideoEncoderFree(e);
    return nullptr;
  }
  return e;
}

int32_t VideoEncoderStart(VideoEncoder* e, ByteStream* output) {
  if (!e || !output) return kKitBadInput;
  e->output = nullptr;
  if (!OpenContext(e)) {
    PrintKitError(e->resources, "Video encoder could not be opened");
    return kKitEncodeFailed;
  }
  e->output = output;
  e->nextPts = 0;
  e->lastIntraPts = 0;
  e->sequenceSent = false;
  return kKitOk;
}

int32_t VideoEncoderPut(VideoEncoder* e, const uint8_t* picture, uint32_t pitch, uint32_t fourCC) {
  if (!e || !e->output) return kKitNotStarted;
  if (!e->context && !OpenContext(e)) return kKitEncodeFailed;
  const uint32_t w = e->settings.width, h = e->settings.height;
  const bool yuy2 = fourCC == MakeFourCC("YUY2");
  if (!picture || (!yuy2 && fourCC != MakeFourCC("I420")) || pitch < (yuy2 ? 2 * w : w)) return kKitBadInput;
  if (av_frame_make_writable(e->frame) < 0) return kKitEncodeFailed;
  const bool c422 = e->settings.chroma422 != 0;
  if (yuy2)
    UnpackYuy2(picture, pitch, e->frame, w, h, c422, e->settings.interlaced != 0);
  else
    UnpackI420(picture, pitch, e->frame, w, h, c422);
  AVFrame* sent = e->frame;
  if (e->deep) {
    if (av_frame_make_writable(e->deep) < 0) return kKitEncodeFailed;
    Widen(e->frame, e->deep, c422);
    sent = e->deep;
  }
  sent->pts = e->nextPts++;
  sent->interlaced_frame = e->settings.interlaced ? 1 : 0;
  sent->top_field_first = e->settings.interlaced ? 1 : 0;
  if (avcodec_send_frame(e->context, sent) < 0) return kKitEncodeFailed;
  return Drain(e);
}

int32_t VideoEncoderFlush(VideoEncoder* e) {
  if (!e || !e->output) return kKitNotStarted;
  if (!e->context) return kKitOk;
  int32_t r = kKitEncodeFailed;
  if (avcodec_send_frame(e->context, nullptr) == 0) r = Drain(e);
  // A drained codec takes no more pictures: the next put opens a new one,
  // whose first picture is an I picture.
  CloseContext(e);
  return r;
}

int32_t VideoEncoderDone(VideoEncoder* e, int32_t abort) {
  if (!e || !e->output) return kKitNotStarted;
  int32_t r = kKitOk;
  if (!abort) r = VideoEncoderFlush(e);
  CloseContext(e);
  if (e->output->control) e->output->control(e->output, 0, unit_aux::kSequenceEnd, nullptr, 0);
  e->output = nullptr;
  return r;
}

void VideoEncoderFree(VideoEncoder* e) {
  if (!e) return;
  CloseContext(e);
  av_frame_free(&e->frame);
  av_frame_free(&e->deep);
  av_packet_free(&e->packet);
  delete e;
}

}  // namespace qvn::platform::codec::kit
