// The kit's audio encoders: PCM (ours), MPEG-1 Layer II over libavcodec's
// "mp2" and AAC through the kit's AAC encoder.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

#include "platform/codec/kit/AacEncoder.h"
#include "platform/codec/kit/ByteStream.h"
#include "platform/codec/kit/KitEncoders.h"

namespace qvn::platform::codec::kit {

namespace {

// The names are string literals, so the pointers AudioPresetName hands out stay valid for the
// whole run of the program.
struct AudioPreset {
  const char* name;
  AudioEncoderSettings settings;
};

// {codec, channels, rate, bits, kbit/s}
constexpr AudioPreset kPcmPresets[] = {
    {"PCM 48 kHz 16-bit stereo", {kKitPcm, 2, 48000, 16, 0}},
    {"PCM 48 kHz 24-bit stereo", {kKitPcm, 2, 48000, 24, 0}},
    {"PCM 48 kHz 24-bit mono", {kKitPcm, 1, 48000, 24, 0}},
    {"PCM 48 kHz 24-bit 4 channels", {kKitPcm, 4, 48000, 24, 0}},
};
constexpr AudioPreset kLayer2Presets[] = {
    {"Layer II 48 kHz stereo 256 kbit/s", {kKitMpegLayer2, 2, 48000, 16, 256}},
    {"Layer II 48 kHz stereo 384 kbit/s", {kKitMpegLayer2, 2, 48000, 16, 384}},
    {"Layer II 48 kHz mono 128 kbit/s", {kKitMpegLayer2, 1, 48000, 16, 128}},
};
constexpr AudioPreset kAacPresets[] = {
    {"AAC-LC 48 kHz stereo 128 kbit/s", {kKitAac, 2, 48000, 16, 128}},
    {"AAC-LC 48 kHz stereo 192 kbit/s", {kKitAac, 2, 48000, 16, 192}},
    {"AAC-LC 48 kHz mono 64 kbit/s", {kKitAac, 1, 48000, 16, 64}},
};

struct PresetTable {
  const AudioPreset* presets;
  int32_t count;
};

// An unknown codec yields a null table with count 0. The callers test the preset against count
// before touching the pointer, so each preset number of such a codec is refused.
PresetTable TableOf(int32_t codec) {
  switch (codec) {
    case kKitPcm: return {kPcmPresets, static_cast<int32_t>(std::size(kPcmPresets))};
    case kKitMpegLayer2: return {kLayer2Presets, static_cast<int32_t>(std::size(kLayer2Presets))};
    case kKitAac: return {kAacPresets, static_cast<int32_t>(std::size(kAacPresets))};
    default: return {nullptr, 0};
  }
}

constexpr uint32_t kLayer2Rates[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr uint32_t kLayer2Samples = 1152;

// The AAC encoder's rate index of kbit/s; -1 when the table lacks it.
int AacRateIndex(uint32_t kbits) {
  // For example, 128 is found at index 19 and 64 at index 15.
  const auto* it = std::find(std::begin(kAacBitRates), std::end(kAacBitRates), kbits);
  return it == std::end(kAacBitRates) ? -1 : static_cast<int>(it - std::begin(kAacBitRates));
}

// Returns null when the settings are acceptable, otherwise the reason as a string literal. The
// later code relies on what is refused here: a zero channel count or another sample width would
// break the divisions in the put functions.
const char* Refusal(const AudioEncoderSettings& s) {
  if (s.bitsPerSample != 16 && s.bitsPerSample != 24) return "bits per sample must be 16 or 24";
  switch (s.codec) {
    case kKitPcm:
      if (s.channels == 0 || s.channels > 16) return "channel count out of range";
      if (s.sampleRate != 48000) return "PCM is 48000 Hz";
      return nullptr;
    case kKitMpegLayer2:
      if (s.channels != 1 && s.channels != 2) return "Layer II takes 1 or 2 channels";
      if (s.sampleRate != 48000 && s.sampleRate != 44100 && s.sampleRate != 32000)
        return "sample rate out of range";
      // The rate must be in the list and also suit the channel count: mono stops at 192, so 224 is
      // refused, while stereo starts at 64, so 32, 48 and 56 are refused.
      if (std::find(std::begin(kLayer2Rates), std::end(kLayer2Rates), s.bitRate) == std::end(kLayer2Rates) ||
          (s.channels == 1 && s.bitRate > 192) || (s.channels == 2 && s.bitRate < 64))
        return "bit rate out of range";
      return nullptr;
    case kKitAac: {
      AacEncoderSettings a{};
      AacEncoderDefaults(&a, 0);
      a.channels = s.channels;
      a.bitsPerSample = s.bitsPerSample;
      const int index = AacRateIndex(s.bitRate);
      // Refuses a rate missing from the table (-1) as well as 0, which sits at index 0 and would
      // let the encoder choose. An accepted rate thus has a positive index, and CreateAac can cast
      // it without a check of its own.
      if (index <= 0) return "bit rate out of range";
      a.bitRateIndex = static_cast<uint32_t>(index);
      return AacEncoderCheck(nullptr, &a, 0, s.sampleRate, 0, 0) == 0 ? nullptr : "channels or sample rate out of range";
    }
    default: return "unknown audio codec";
  }
}

}  // namespace

// The state of one encoder; settings.codec decides which group of members below is in use. A null
// output means not started: AudioEncoderStart sets it and AudioEncoderDone clears it. The stream
// belongs to the caller and is not released here.
struct AudioEncoder {
  AudioEncoderSettings settings{};
  ResourceCallback resources = nullptr;
  ByteStream* output = nullptr;
  // Layer II
  AVCodecContext* context = nullptr;
  // The frame and the packet are allocated once at creation and outlive the codec context, which
  // is closed and reopened between runs.
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  std::vector<int16_t> pending;  // interleaved samples not yet a whole frame
  // AAC
  AacEncoder* aac = nullptr;
  // PCM
  std::vector<uint8_t> unit;
};

namespace {

// avcodec_free_context also nulls the pointer, so a null context is the closed state that
// PutLayer2 and FlushLayer2 test for. Closing twice is harmless.
void CloseContext(AudioEncoder* e) { avcodec_free_context(&e->context); }

bool OpenLayer2(AudioEncoder* e) {
  CloseContext(e);
  const AVCodec* codec = avcodec_find_encoder_by_name("mp2");
  if (!codec) return false;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  if (!c) return false;
  e->context = c;
  c->sample_fmt = AV_SAMPLE_FMT_S16;
  c->sample_rate = static_cast<int>(e->settings.sampleRate);
  c->time_base = AVRational{1, c->sample_rate};
  av_channel_layout_default(&c->ch_layout, static_cast<int>(e->settings.channels));
  // Widened to 64 bits before the conversion from kbit/s to bit/s; 256 becomes 256000.
  c->bit_rate = int64_t{e->settings.bitRate} * 1000;
  // SendLayer2 builds frames of exactly kLayer2Samples per channel, so a codec that opens with
  // another frame size is turned down.
  if (avcodec_open2(c, codec, nullptr) < 0 || c->frame_size != static_cast<int>(kLayer2Samples)) {
    CloseContext(e);
    return false;
  }
  return true;
}

// Moves the finished packets to the output, one unit each. EAGAIN means the codec wants more
// input, EOF that it is fully drained after the null frame; both are the normal end of the loop.
int32_t DrainLayer2(AudioEncoder* e) {
  for (;;) {
    const int r = avcodec_receive_packet(e->context, e->packet);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return kKitOk;
    if (r < 0) return kKitEncodeFailed;
    const bool written =
        WriteUnit(e->output, e->packet->data, static_cast<uint32_t>(e->packet->size), unit_aux::kAudioUnitEnd);
    // Released before the result is looked at, so a full stream does not leave the packet holding
    // its data.
    av_packet_unref(e->packet);
    if (!written) return kKitStreamFull;
  }
}

// Encodes one frame of the pending samples (a short one is padded with
// silence).
int32_t SendLayer2(AudioEncoder* e, uint32_t samples) {
  const uint32_t channels = e->settings.channels;
  AVFrame* f = e->frame;
  // Drops the previous buffer and resets the fields. The codec may still hold a reference to the
  // old samples, so each frame gets a new buffer instead of overwriting them.
  av_frame_unref(f);
  f->nb_samples = static_cast<int>(kLayer2Samples);
  f->format = AV_SAMPLE_FMT_S16;
  f->sample_rate = e->context->sample_rate;
  if (av_channel_layout_copy(&f->ch_layout, &e->context->ch_layout) < 0) return kKitEncodeFailed;
  if (av_frame_get_buffer(f, 0) < 0) return kKitEncodeFailed;
  auto* out = reinterpret_cast<int16_t*>(f->data[0]);
  // Silence goes in first and the samples over it. With 500 stereo samples pending, the last 652
  // sample frames (2608 bytes) stay zero.
  std::memset(out, 0, size_t{kLayer2Samples} * channels * sizeof(int16_t));
  std::copy_n(e->pending.begin(), size_t{samples} * channels, out);
  if (avcodec_send_frame(e->context, f) < 0) return kKitEncodeFailed;
  // Samples leave the queue only once the codec has accepted the frame.
  e->pending.erase(e->pending.begin(), e->pending.begin() + static_cast<ptrdiff_t>(size_t{samples} * channels));
  return DrainLayer2(e);
}

// Converts the input to 16-bit values, queues them and encodes as many whole frames as there are.
// A stereo frame takes 2304 values: 8192 bytes of 16-bit stereo give 4096, so one frame is sent
// and 1792 wait for the next put or the flush.
int32_t PutLayer2(AudioEncoder* e, const uint8_t* pcm, uint32_t count) {
  // A flush or an abort closes the context, so the first put after it opens a new one.
  if (!e->context && !OpenLayer2(e)) return kKitEncodeFailed;
  const uint32_t width = e->settings.bitsPerSample / 8;
  const uint32_t values = count / width;
  e->pending.reserve(e->pending.size() + values);
  for (uint32_t i = 0; i < values; ++i) {
    const uint8_t* p = pcm + size_t{i} * width;
    // 24-bit input keeps its upper 16 bits.
    const auto v = width == 3 ? static_cast<int16_t>(static_cast<uint16_t>(p[1] | p[2] << 8))
                              : static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
    e->pending.push_back(v);
  }
  while (e->pending.size() >= size_t{kLayer2Samples} * e->settings.channels)
    if (int32_t r = SendLayer2(e, kLayer2Samples); r != kKitOk) return r;
  return kKitOk;
}

// Ends the Layer II run: the short last frame, then the codec's own backlog. Without a context
// nothing was put since the last flush, and there is nothing to do.
int32_t FlushLayer2(AudioEncoder* e) {
  if (!e->context) return kKitOk;
  int32_t r = kKitOk;
  if (!e->pending.empty()) r = SendLayer2(e, static_cast<uint32_t>(e->pending.size() / e->settings.channels));
  // A null frame switches the codec to draining, after which it takes no more input. That is why
  // the context is closed below rather than kept, whatever the result was.
  if (r == kKitOk) r = avcodec_send_frame(e->context, nullptr) == 0 ? DrainLayer2(e) : kKitEncodeFailed;
  e->pending.clear();
  CloseContext(e);
  return r;
}

// One unit of planar samples: channel 0's samples, then channel 1's...
int32_t PutPcm(AudioEncoder* e, const uint8_t* pcm, uint32_t count) {
  const uint32_t width = e->settings.bitsPerSample / 8;
  const uint32_t channels = e->settings.channels;
  // The division is exact, since AudioEncoderPut has refused partial sample frames.
  const uint32_t samples = count / (width * channels);
  e->unit.resize(count);
  for (uint32_t c = 0; c < channels; ++c) {
    // Each channel gets a run of samples * width bytes. For 12 bytes of 24-bit stereo, samples is
    // 2: channel 0 fills bytes 0 to 5 and channel 1 starts at byte 6.
    uint8_t* dst = e->unit.data() + size_t{c} * samples * width;
    for (uint32_t i = 0; i < samples; ++i)
      std::memcpy(dst + size_t{i} * width, pcm + (size_t{i} * channels + c) * width, width);
  }
  return WriteUnit(e->output, e->unit.data(), count, unit_aux::kAudioUnitEnd) ? kKitOk : kKitStreamFull;
}

// Needs settings that have passed AudioEncoderCheck. Used at creation and again after an abort, so
// both encoders are set up alike.
AacEncoder* CreateAac(const AudioEncoder* e) {
  AacEncoderSettings a{};
  AacEncoderDefaults(&a, 0);
  a.channels = e->settings.channels;
  a.bitsPerSample = e->settings.bitsPerSample;
  a.bitRateIndex = static_cast<uint32_t>(AacRateIndex(e->settings.bitRate));
  return AacEncoderCreate(e->resources, &a, 0, 0, e->settings.sampleRate);
}

}  // namespace

int32_t AudioPresetCount(int32_t codec) { return TableOf(codec).count; }

const char* AudioPresetName(int32_t codec, int32_t preset) {
  const PresetTable t = TableOf(codec);
  return preset >= 0 && preset < t.count ? t.presets[preset].name : nullptr;
}

int32_t AudioEncoderDefaults(AudioEncoderSettings* settings, int32_t codec, int32_t preset) {
  const PresetTable t = TableOf(codec);
  if (!settings || preset < 0 || preset >= t.count) return kKitBadSettings;
  *settings = t.presets[preset].settings;
  return kKitOk;
}

int32_t AudioEncoderCheck(ResourceCallback resources, const AudioEncoderSettings* settings) {
  if (!settings) return kKitBadSettings;
  if (const char* why = Refusal(*settings)) {
    char text[160];
    std::snprintf(text, sizeof text, "Audio encoder settings refused: %s", why);
    PrintKitError(resources, text);
    return kKitBadSettings;
  }
  const char* name = settings->codec == kKitMpegLayer2 ? "mp2" : settings->codec == kKitAac ? "aac" : nullptr;
  // PCM has no name here and skips the lookup, as it needs no library codec.
  if (name && !avcodec_find_encoder_by_name(name)) {
    PrintKitError(resources, "Audio encoder not available in the codec library");
    return kKitNoCodec;
  }
  return kKitOk;
}

AudioEncoder* AudioEncoderCreate(ResourceCallback resources, const AudioEncoderSettings* settings) {
  if (AudioEncoderCheck(resources, settings) != kKitOk) return nullptr;
  auto* e = new (std::nothrow) AudioEncoder;
  if (!e) return nullptr;
  e->settings = *settings;
  e->resources = resources;
  bool ok = true;
  if (settings->codec == kKitMpegLayer2) {
    e->frame = av_frame_alloc();
    e->packet = av_packet_alloc();
    // Opening the codec already here makes an unusable setup fail at creation rather than at the
    // first put.
    ok = e->frame && e->packet && OpenLayer2(e);
  } else if (settings->codec == kKitAac) {
    e->aac = CreateAac(e);
    ok = e->aac != nullptr;
  }
  if (!ok) {
    PrintKitError(resources, "Audio encoder could not be opened");
    // Works on a half-built encoder too: members not reached yet are still null.
    AudioEncoderFree(e);
    return nullptr;
  }
  return e;
}

// Has to precede the first put, and again after each AudioEncoderDone. Samples left from an
// earlier run are dropped, and the output is recorded only once the AAC encoder has accepted it.
int32_t AudioEncoderStart(AudioEncoder* e, ByteStream* output) {
  if (!e || !output) return kKitBadInput;
  e->pending.clear();
  if (e->settings.codec == kKitAac && AacEncoderInit(e->aac, output) != 0) return kKitEncodeFailed;
  e->output = output;
  return kKitOk;
}

int32_t AudioEncoderPut(AudioEncoder* e, const uint8_t* pcm, uint32_t count) {
  if (!e || !e->output) return kKitNotStarted;
  if (count == 0) return kKitOk;
  // One sample for each channel, such as 6 bytes for 24-bit stereo; a put of 8 bytes would then be
  // refused.
  const uint32_t frameBytes = e->settings.bitsPerSample / 8 * e->settings.channels;
  if (!pcm || count % frameBytes != 0) return kKitBadInput;
  switch (e->settings.codec) {
    case kKitPcm: return PutPcm(e, pcm, count);
    case kKitMpegLayer2: return PutLayer2(e, pcm, count);
    case kKitAac: {
      const int32_t r = AacEncoderEncode(e->aac, pcm, count);
      return r == 0 ? kKitOk : r == 3 ? kKitStreamFull : kKitEncodeFailed;
    }
    default: return kKitBadSettings;
  }
}

// Writes out what is buffered but keeps the output, so puts may follow without a new start. PCM
// buffers nothing between puts.
int32_t AudioEncoderFlush(AudioEncoder* e) {
  if (!e || !e->output) return kKitNotStarted;
  if (e->settings.codec == kKitMpegLayer2) return FlushLayer2(e);
  // The AAC encoder encodes its short last frame and starts afresh on the
  // next put.
  if (e->settings.codec == kKitAac) AacEncoderDone(e->aac, 0);
  return kKitOk;
}

// With abort set, buffered audio is discarded instead of written. Either way the encoder counts as
// not started afterwards, even when the flush failed.
int32_t AudioEncoderDone(AudioEncoder* e, int32_t abort) {
  if (!e || !e->output) return kKitNotStarted;
  int32_t r = kKitOk;
  if (abort) {
    e->pending.clear();
    CloseContext(e);
    if (e->aac) {
      // Nothing more reaches the stream: a new encoder drops what the old held.
      AacEncoderFree(e->aac);
      e->aac = CreateAac(e);
      if (!e->aac) r = kKitEncodeFailed;
    }
  } else {
    r = AudioEncoderFlush(e);
  }
  e->output = nullptr;
  return r;
}

// Does not flush: audio still buffered is lost unless AudioEncoderDone ran first.
void AudioEncoderFree(AudioEncoder* e) {
  if (!e) return;
  CloseContext(e);
  av_frame_free(&e->frame);
  av_packet_free(&e->packet);
  AacEncoderFree(e->aac);
  delete e;
}

}  // namespace qvn::platform::codec::kit
