// The AAC encoder over libavcodec's native "aac" encoder (LC profile).

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include "platform/codec/kit/AacEncoder.h"
#include "platform/codec/kit/KitEncoders.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

namespace qvn::platform::codec::kit {

namespace {

constexpr uint32_t kFrameSamples = 1024;
// The position in this table goes into the ADTS header as the rate index, so the order matters:
// 44100 is 4.
constexpr uint32_t kAacRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                    22050, 16000, 12000, 11025, 8000,  7350};

int RateIndex(uint32_t rate) {
  const auto* it = std::find(std::begin(kAacRates), std::end(kAacRates), rate);
  return it == std::end(kAacRates) ? -1 : static_cast<int>(it - std::begin(kAacRates));
}

// The limit on bitRateIndex protects the lookup in kAacBitRates, and the limit to two channels
// matches the two pending vectors.
bool Valid(const AacEncoderSettings& s) {
  return (s.channels == 1 || s.channels == 2) && (s.bitsPerSample == 16 || s.bitsPerSample == 24) &&
         s.bitRateIndex < 32;
}

}  // namespace

struct AacEncoder {
  AacEncoderSettings settings{};
  uint32_t inputRate = 0;
  int rateIndex = 0;
  // Borrowed from the caller: AacEncoderFree does not release it.
  ByteStream* output = nullptr;
  AVCodecContext* context = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  std::vector<float> pending[2];  // samples not yet a whole frame, per channel
  std::vector<uint8_t> adts;
};

namespace {

void CloseContext(AacEncoder* e) { avcodec_free_context(&e->context); }

bool OpenContext(AacEncoder* e) {
  CloseContext(e);
  const AVCodec* codec = avcodec_find_encoder_by_name("aac");
  if (!codec) return false;
  e->context = avcodec_alloc_context3(codec);
  if (!e->context) return false;
  AVCodecContext* c = e->context;
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c->sample_rate = static_cast<int>(e->inputRate);
  c->time_base = AVRational{1, c->sample_rate};
  av_channel_layout_default(&c->ch_layout, static_cast<int>(e->settings.channels));
  c->profile = FF_PROFILE_AAC_LOW;
  const uint32_t kbits = kAacBitRates[e->settings.bitRateIndex];
  // The table counts in thousands of bits. A zero entry stands for 64 per channel, which makes
  // 128000 bits a second for stereo.
  c->bit_rate = int64_t{kbits ? kbits : 64 * e->settings.channels} * 1000;
  if (avcodec_open2(c, codec, nullptr) < 0) {
    CloseContext(e);
    return false;
  }
  // The frame buffer and the loop in AacEncoderEncode are built on 1024 samples, so an encoder
  // with another frame size cannot be used.
  return c->frame_size == static_cast<int>(kFrameSamples);
}

// Our own ADTS header: MPEG-4, no CRC, LC, buffer fullness 0x7FF, one block.
void Header(AacEncoder* e, uint32_t payload) {
  // The length field counts the header too. A payload of 400 gives 407, stored as 0 in h[3], 50 in
  // h[4] and the remaining 7 in the top of h[5]: 50 * 8 + 7 = 407.
  const uint32_t length = payload + 7;
  const uint32_t channels = e->settings.channels;
  const auto rate = static_cast<uint32_t>(e->rateIndex);
  std::array<uint8_t, 7> h{};
  h[0] = 0xFF;
  h[1] = 0xF1;
  // At 48000 Hz the index is 3, so this byte is 40 + 0C = 4C in hex. The channel count is split
  // over two bytes, and for one or two channels its upper bit here is 0.
  h[2] = static_cast<uint8_t>((1u << 6) | (rate << 2) | (channels >> 2));
  h[3] = static_cast<uint8_t>(((channels & 3) << 6) | (length >> 11));
  h[4] = static_cast<uint8_t>((length >> 3) & 0xFF);
  h[5] = static_cast<uint8_t>(((length & 7) << 5) | 0x1F);
  h[6] = 0xFC;
  e->adts.assign(h.begin(), h.end());
}

// Writes every packet the encoder has ready; false when the output refuses.
bool Drain(AacEncoder* e) {
  while (avcodec_receive_packet(e->context, e->packet) == 0) {
    const auto size = static_cast<uint32_t>(e->packet->size);
    // The length field has 13 bits, so header and payload together may reach 8191 bytes. A longer
    // packet would spill into the neighbouring fields.
    if (size + 7 >= (1u << 13)) {
      av_packet_unref(e->packet);
      return false;
    }
    Header(e, size);
    e->adts.insert(e->adts.end(), e->packet->data, e->packet->data + size);
    // The payload now lives in adts, behind its header, so the packet can be let go before the
    // unit is written.
    av_packet_unref(e->packet);
    // Each frame is announced on the side channel once its bytes are in.
    const auto n = static_cast<uint32_t>(e->adts.size());
    if (!WriteUnit(e->output, e->adts.data(), n, unit_aux::kAudioUnitEnd)) return false;
  }
  return true;
}

// The frame's planes share one buffer, made once: the encoder copies the
// samples it is sent, so the buffer is free again when the next frame is
// filled, and handing the frame over takes one reference.
bool PrepareFrame(AacEncoder* e) {
  AVFrame* f = e->frame;
  // The buffer exists from the second call on. If the encoder still holds a reference, this gives
  // the frame a fresh copy, so filling it cannot alter samples already sent.
  if (f->buf[0] != nullptr) return av_frame_make_writable(f) >= 0;
  const int channels = static_cast<int>(e->settings.channels);
  const int plane = static_cast<int>(kFrameSamples * sizeof(float));
  // One block holds the channels one after another, 4096 bytes each, so stereo has its second
  // plane at offset 4096.
  AVBufferRef* buffer = av_buffer_alloc(static_cast<size_t>(plane) * static_cast<size_t>(channels) + AV_INPUT_BUFFER_PADDING_SIZE);
  if (buffer == nullptr) return false;
  f->format = AV_SAMPLE_FMT_FLTP;
  f->sample_rate = e->context->sample_rate;
  f->nb_samples = static_cast<int>(kFrameSamples);
  if (av_channel_layout_copy(&f->ch_layout, &e->context->ch_layout) < 0) {
    av_buffer_unref(&buffer);
    return false;
  }
  // From here the frame owns the buffer and frees it with itself; before this point a failure has
  // to release it by hand.
  f->buf[0] = buffer;
  for (int c = 0; c < channels; ++c) f->data[c] = buffer->data + static_cast<ptrdiff_t>(c) * plane;
  f->extended_data = f->data;
  f->linesize[0] = plane;
  return true;
}

// Takes samples from the front of every channel's pending list; there must be that many waiting,
// and no more than 1024, the size of a plane.
bool SendFrame(AacEncoder* e, uint32_t samples) {
  AVFrame* f = e->frame;
  if (!PrepareFrame(e)) return false;
  // Set anew for each frame because the last one of a stream may be short.
  f->nb_samples = static_cast<int>(samples);
  f->pts = AV_NOPTS_VALUE;
  for (uint32_t c = 0; c < e->settings.channels; ++c)
    std::memcpy(f->extended_data[c], e->pending[c].data(), samples * sizeof(float));
  // The samples are removed after the encoder has accepted them, so a refused frame leaves the
  // pending lists unchanged.
  if (avcodec_send_frame(e->context, f) < 0) return false;
  for (uint32_t c = 0; c < e->settings.channels; ++c)
    e->pending[c].erase(e->pending[c].begin(), e->pending[c].begin() + samples);
  return Drain(e);
}

}  // namespace

void AacEncoderDefaults(AacEncoderSettings* settings, int32_t) {
  if (!settings) return;
  *settings = AacEncoderSettings{};
  settings->channels = 2;
  settings->bitRateIndex = 19;
  settings->bitsPerSample = 16;
}

int32_t AacEncoderCheck(ResourceCallback, const AacEncoderSettings* settings, int32_t, uint32_t sampleRate, uint32_t,
                        int32_t) {
  // Applies the same tests as AacEncoderCreate but names the reason: 1 for the settings, 2 for a
  // rate outside the table.
  if (!settings || !Valid(*settings)) return 1;
  if (RateIndex(sampleRate) < 0) return 2;
  return 0;
}

AacEncoder* AacEncoderCreate(ResourceCallback, const AacEncoderSettings* settings, int32_t, int32_t,
                             uint32_t inputRate) {
  if (!settings || !Valid(*settings) || RateIndex(inputRate) < 0) return nullptr;
  auto* e = new (std::nothrow) AacEncoder;
  if (!e) return nullptr;
  e->settings = *settings;
  e->inputRate = inputRate;
  e->rateIndex = RateIndex(inputRate);
  e->frame = av_frame_alloc();
  e->packet = av_packet_alloc();
  // The codec is opened at once, so settings that libavcodec refuses show up here. AacEncoderFree
  // copes with the members that are still null.
  if (!e->frame || !e->packet || !OpenContext(e)) {
    AacEncoderFree(e);
    return nullptr;
  }
  return e;
}

int32_t AacEncoderInit(AacEncoder* encoder, ByteStream* output) {
  if (!encoder || !output) return 1;
  encoder->output = output;
  return 0;
}

// The count is in bytes. Returns 1 for a missing argument or a codec that does not open, 2 for a
// count that splits a sample and 3 when encoding or writing fails.
int32_t AacEncoderEncode(AacEncoder* e, const uint8_t* pcm, uint32_t count) {
  if (!e || !e->output) return 1;
  if (count == 0) return 0;
  if (!pcm) return 1;
  if (!e->context && !OpenContext(e)) return 1;
  const uint32_t width = e->settings.bitsPerSample / 8;
  const uint32_t channels = e->settings.channels;
  // The input must end on a full set of channels: 24-bit stereo comes in steps of 6 bytes, 16-bit
  // stereo in steps of 4.
  if (count % (width * channels) != 0) return 2;
  const uint32_t samples = count / (width * channels);
  // Maps full scale to the range from -1 up to just under 1 that the float encoder takes.
  const float scale = width == 3 ? 1.0f / 8388608.0f : 1.0f / 32768.0f;
  for (uint32_t c = 0; c < channels; ++c) e->pending[c].reserve(e->pending[c].size() + samples);
  for (uint32_t i = 0; i < samples; ++i) {
    for (uint32_t c = 0; c < channels; ++c) {
      const uint8_t* p = pcm + (size_t{i} * channels + c) * width;
      int32_t code;
      if (width == 3) {
        // The three bytes go into the upper part of the word, so that shifting back by 8 carries
        // the sign down: FF FF FF becomes FFFFFF00 and then -1.
        code = static_cast<int32_t>(uint32_t{p[0]} << 8 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 24) >> 8;
      } else {
        code = static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
      }
      e->pending[c].push_back(static_cast<float>(code) * scale);
    }
  }
  // The channels grow and shrink together, so the first one speaks for both. After 3000 new
  // samples on an empty list two frames go out, and 952 samples wait for the next call.
  while (e->pending[0].size() >= kFrameSamples)
    if (!SendFrame(e, kFrameSamples)) return 3;
  return 0;
}

// Ends the stream: the rest goes out as a short frame, then the null frame makes the encoder give
// up what it still holds. The settings and the output stay, so encoding can start again.
void AacEncoderDone(AacEncoder* e, int32_t) {
  if (!e || !e->context) return;
  if (!e->pending[0].empty()) SendFrame(e, static_cast<uint32_t>(e->pending[0].size()));
  if (avcodec_send_frame(e->context, nullptr) == 0) Drain(e);
  for (auto& p : e->pending) p.clear();
  // A drained encoder takes no more input: the next Encode opens a new one.
  CloseContext(e);
}

// Does not flush: samples still pending are lost unless AacEncoderDone ran before.
void AacEncoderFree(AacEncoder* e) {
  if (!e) return;
  CloseContext(e);
  av_frame_free(&e->frame);
  av_packet_free(&e->packet);
  delete e;
}

}  // namespace qvn::platform::codec::kit
