// The AAC decoder stream over libavcodec's "aac" decoder.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "platform/codec/kit/ByteStream.h"

namespace qvn::platform::codec::kit {

namespace {

using namespace aac_control;

// The length of an ADTS header without a checksum, and so the smallest frame length that can be
// real.
constexpr uint32_t kAdtsHeader = 7;
// The position in this table is the 4-bit rate index of the AAC configuration, so the order must
// stay as it is: 48000 is index 3.
constexpr uint32_t kSampleRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                       22050, 16000, 12000, 11025, 8000,  7350};

struct AacDecoder {
  // Must stay the first member: callers hold a pointer to it, and Self casts that pointer back to
  // the decoder. The standard layout asserted below is what makes the cast valid.
  ByteStream stream;
  MessageFunction error = nullptr;
  AVCodecContext* context = nullptr;
  AVPacket* packet = nullptr;
  AVBufferRef* unit = nullptr;  // the bytes of the unit being sent, kept for the next
  AVFrame* frame = nullptr;
  uint32_t framing = kFramingAdts;
  OutputArea area{nullptr, 0};
  // kFrameInfo gives out the address of this member, so what the caller sees there changes with
  // the next delivered frame.
  FrameInfo info{};
  // Tells whether the latest Push delivered a frame; kStatus reports it.
  bool ready = false;
};
static_assert(std::is_standard_layout_v<AacDecoder>);

AacDecoder* Self(ByteStream* s) { return reinterpret_cast<AacDecoder*>(s); }

uint32_t Read32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The mask wants twelve set bits and both layer bits clear, and leaves the version and checksum
// bits open. The second byte may therefore be F0, F1, F8 or F9.
bool IsSync(const uint8_t* p) { return p[0] == 0xFF && (p[1] & 0xF6) == 0xF0; }

void CloseCodec(AacDecoder* d) { avcodec_free_context(&d->context); }

// The AudioSpecificConfig of an LC stream; false for a channel count it
// cannot name.
bool MakeConfig(uint32_t rate, uint32_t channels, std::vector<uint8_t>& config) {
  uint32_t configuration = 0;
  // Up to six channels the configuration number equals the count, while eight channels are number
  // 7. Seven channels have no number here and are refused.
  if (channels >= 1 && channels <= 6) configuration = channels;
  else if (channels == 8) configuration = 7;
  else return false;
  uint64_t bits = 0;
  int count = 0;
  // Appends a field at the low end, so the first field put ends up in the highest bits. The
  // longest configuration has 40 bits and fits the 64-bit store.
  auto put = [&](uint32_t value, int width) {
    bits = bits << width | value;
    count += width;
  };
  put(2, 5);  // LC
  const auto* known = std::find(std::begin(kSampleRates), std::end(kSampleRates), rate);
  if (known != std::end(kSampleRates)) {
    // For 48000 Hz stereo the fields 2, 3, 2 and 0 in 5, 4, 4 and 3 bits give the bytes 11 90.
    put(static_cast<uint32_t>(known - std::begin(kSampleRates)), 4);
  } else {
    if (rate == 0 || rate >= (1u << 24)) return false;
    // Index 15 says that the rate itself follows in 24 bits, which is why larger rates and zero
    // are turned away first.
    put(15, 4);
    put(rate, 24);
  }
  put(configuration, 4);
  put(0, 3);  // frame length 1024, no core coder, no extension
  const int pad = (8 - count % 8) % 8;
  bits <<= pad;
  count += pad;
  config.clear();
  for (int shift = count - 8; shift >= 0; shift -= 8) config.push_back(static_cast<uint8_t>(bits >> shift));
  return true;
}

// Returns 1 when the decoder or memory is lacking, 2 when the format cannot be described and 3
// when libavcodec does not open. After a failure the context is null, and Push then consumes
// nothing.
uint32_t OpenCodec(AacDecoder* d, uint32_t framing, uint32_t rate, uint32_t channels) {
  CloseCodec(d);
  d->framing = framing;
  const AVCodec* codec = avcodec_find_decoder_by_name("aac");
  if (!codec) return 1;
  d->context = avcodec_alloc_context3(codec);
  if (!d->context) return 1;
  d->context->request_sample_fmt = AV_SAMPLE_FMT_FLTP;
  // Raw units have no header, so rate and channels must reach the decoder beforehand. ADTS frames
  // carry both themselves, and the two arguments go unused.
  if (framing == kFramingRaw) {
    std::vector<uint8_t> config;
    if (!MakeConfig(rate, channels, config)) {
      CloseCodec(d);
      return 2;
    }
    // The context takes ownership and frees this with libavutil, so it has to come from
    // av_mallocz. Zeroed memory also supplies the padding that libavcodec wants behind the data.
    d->context->extradata = static_cast<uint8_t*>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!d->context->extradata) {
      CloseCodec(d);
      return 1;
    }
    std::memcpy(d->context->extradata, config.data(), config.size());
    d->context->extradata_size = static_cast<int>(config.size());
  }
  if (avcodec_open2(d->context, codec, nullptr) < 0) {
    CloseCodec(d);
    return 3;
  }
  return 0;
}

int32_t ToInt24(float v) {
  // Full scale is 2^23, so 0.5 becomes 4194304. A 1.0 becomes 8388608, one too many for 24 bits,
  // and is clamped to 8388607. The clamp comes before the cast because converting a float outside
  // the integer's range is undefined.
  const float scaled = std::nearbyint(v * 8388608.0f);
  // A NaN differs from itself; it becomes silence.
  if (!(scaled == scaled)) return 0;
  return static_cast<int32_t>(std::clamp(scaled, -8388608.0f, 8388607.0f));
}

// Writes the frame into the output area; false when it does not fit or has
// a layout this stream does not deliver.
bool Deliver(AacDecoder* d) {
  const AVFrame* f = d->frame;
  const auto channels = static_cast<uint32_t>(f->ch_layout.nb_channels);
  const auto samples = static_cast<uint32_t>(f->nb_samples);
  // Three bytes a sample: a stereo frame of 1024 samples takes 6144. The product is formed in 64
  // bits so that it cannot wrap before the comparison with the capacity.
  const uint64_t bytes = uint64_t{channels} * samples * 3;
  if (channels == 0 || bytes > d->area.capacity || !d->area.data) {
    if (d->error) d->error("aac decoder: frame of %u bytes does not fit the output area", static_cast<unsigned>(bytes));
    return false;
  }
  const bool planar = f->format == AV_SAMPLE_FMT_FLTP;
  if (!planar && f->format != AV_SAMPLE_FMT_FLT) return false;
  uint8_t* out = d->area.data;
  for (uint32_t i = 0; i < samples; ++i) {
    for (uint32_t c = 0; c < channels; ++c) {
      // Planar audio has one array per channel, interleaved audio has all channels in the first
      // array. The output is interleaved in both cases.
      const float v = planar ? reinterpret_cast<const float*>(f->extended_data[c])[i]
                             : reinterpret_cast<const float*>(f->extended_data[0])[i * channels + c];
      const int32_t code = ToInt24(v);
      // Low byte first: -2 is written as FE FF FF.
      out[0] = static_cast<uint8_t>(code);
      out[1] = static_cast<uint8_t>(code >> 8);
      out[2] = static_cast<uint8_t>(code >> 16);
      out += 3;
    }
  }
  d->info = FrameInfo{};
  d->info.sampleRate = static_cast<uint32_t>(f->sample_rate);
  d->info.channels = channels;
  d->info.samplesPerChannel = samples;
  d->info.bytesWritten = static_cast<uint32_t>(bytes);
  return true;
}

// Decodes one access unit (an ADTS frame with its header, or a raw unit).
void Decode(AacDecoder* d, const uint8_t* data, uint32_t length) {
  if (!d->context) return;
  // The unit's buffer is filled anew once the decoder let go of the last one.
  const size_t need = size_t{length} + AV_INPUT_BUFFER_PADDING_SIZE;
  // The buffer is writable when no one else holds a reference to it. While the decoder still keeps
  // the previous unit, writing into the same bytes would change data it may yet read, so a new
  // buffer is made and the old reference dropped.
  if (d->unit == nullptr || !av_buffer_is_writable(d->unit) || static_cast<size_t>(d->unit->size) < need) {
    av_buffer_unref(&d->unit);
    // The minimum of 8192 lets a short first unit leave a buffer that longer units can use again.
    d->unit = av_buffer_alloc(std::max<size_t>(need, 8192));
    if (d->unit == nullptr) return;
  }
  std::memcpy(d->unit->data, data, length);
  std::memset(d->unit->data + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  d->packet->buf = d->unit;
  d->packet->data = d->unit->data;
  d->packet->size = static_cast<int>(length);
  const int sent = avcodec_send_packet(d->context, d->packet);
  // The packet lent the buffer; it stays ours.
  d->packet->buf = nullptr;
  av_packet_unref(d->packet);
  if (sent < 0) {
    if (d->error) d->error("aac decoder: access unit of %u bytes refused", static_cast<unsigned>(length));
    return;
  }
  // One unit gives at most one frame; any later one is taken too so that
  // nothing piles up, the last one wins.
  while (avcodec_receive_frame(d->context, d->frame) == 0) {
    d->ready = Deliver(d);
    av_frame_unref(d->frame);
  }
}

// Returns how many bytes were consumed, so the caller moves on by that amount and calls again with
// the rest. An ADTS call decodes at most one frame. The ready flag is cleared first, so the status
// after a call speaks for that call alone.
uint32_t Push(ByteStream* s, const uint8_t* data, uint32_t length) {
  AacDecoder* d = Self(s);
  d->ready = false;
  if (!data || length == 0 || !d->context) return 0;
  if (d->framing == kFramingRaw) {
    Decode(d, data, length);
    return length;
  }
  if (length < 2) return 0;
  uint32_t at = 0;
  while (at + 1 < length && !IsSync(data + at)) ++at;
  if (at + 1 >= length) return 0;  // no sync word anywhere
  // With five stray bytes in front this returns 5 and decodes nothing; the next call then starts
  // on the sync word.
  if (at > 0) return at;           // skip to the sync word
  if (length < kAdtsHeader) return length;
  // The length has 13 bits and includes the header: two bits from byte 3, eight from byte 4 and
  // three from byte 5. With 0, 64 and 7 in them it is 512 + 7 = 519.
  const uint32_t frameLength = (uint32_t{data[3]} & 3) << 11 | uint32_t{data[4]} << 3 | data[5] >> 5;
  // Stepping over the two sync bytes lets the search go on behind them; returning 0 would leave
  // the caller at the same place.
  if (frameLength < kAdtsHeader) return 2;  // a false sync word
  if (frameLength > length) {
    // A cut frame: nothing to decode.
    if (d->error) d->error("aac decoder: frame of %u bytes cut at %u", frameLength, length);
    return length;
  }
  Decode(d, data, frameLength);
  return frameLength;
}

uint32_t Control(ByteStream* s, uint32_t, uint32_t request, void* data, uint32_t size) {
  AacDecoder* d = Self(s);
  switch (request) {
    case kResetParser:
      // Push consumes nothing after this until kParserSettings opens a codec again.
      CloseCodec(d);
      d->ready = false;
      return 0;
    case kParserSettings: {
      if (!data || size < kParserSettingsSize) return 1;
      const auto* p = static_cast<const uint8_t*>(data);
      // Framing values other than kFramingAdts count as raw.
      const uint32_t framing = Read32(p + kSettingsFraming) == kFramingAdts ? kFramingAdts : kFramingRaw;
      return OpenCodec(d, framing, Read32(p + kSettingsSampleRate), Read32(p + kSettingsChannels));
    }
    case kOutputArea:
      if (!data || size < sizeof(OutputArea)) return 1;
      // The description is copied, but the memory it points to remains the caller's and must last
      // through the pushes that follow, since Deliver writes there.
      std::memcpy(&d->area, data, sizeof(OutputArea));
      return 0;
    case kStatus:
      return d->ready ? kFrameReady : 0;
    case kFrameInfo: {
      if (!data || size < sizeof(const FrameInfo*)) return 1;
      // The caller receives a pointer to the record, not a copy of it, so data must have room for
      // one pointer.
      const FrameInfo* info = &d->info;
      std::memcpy(data, &info, sizeof info);
      return 0;
    }
    default:
      return 1;
  }
}

void Done(ByteStream* s, int32_t) {
  AacDecoder* d = Self(s);
  d->ready = false;
}

// Also serves an open that failed halfway, because the libav free functions accept null members.
// The object was made as an AacDecoder and must be deleted as one, not through its stream.
void Release(ByteStream* s) {
  AacDecoder* d = Self(s);
  CloseCodec(d);
  av_packet_free(&d->packet);
  av_buffer_unref(&d->unit);
  av_frame_free(&d->frame);
  delete d;
}

}  // namespace

ByteStream* OpenAacDecoder(ResourceCallback resources, int32_t, int32_t) {
  // Looked up here as well as in OpenCodec, so that a libavcodec build without the decoder fails
  // at opening and not at the first settings request.
  if (!avcodec_find_decoder_by_name("aac")) return nullptr;
  auto* d = new (std::nothrow) AacDecoder;
  if (!d) return nullptr;
  d->stream = ByteStream{};
  d->stream.push = &Push;
  d->stream.control = &Control;
  d->stream.done = &Done;
  d->stream.release = &Release;
  if (resources) d->error = reinterpret_cast<MessageFunction>(resources("err_printf"));
  d->packet = av_packet_alloc();
  d->frame = av_frame_alloc();
  if (!d->packet || !d->frame) {
    Release(&d->stream);
    return nullptr;
  }
  // No codec is open yet: the caller has to send kParserSettings, and kOutputArea for the samples,
  // before Push can deliver a frame.
  return &d->stream;
}

}  // namespace qvn::platform::codec::kit
