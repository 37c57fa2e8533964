// The kit's VC-1 layer: video settings only (no VC-1 encoder); WMA over
// libavcodec's wmav2 and ASF over libavformat's asf muxer.

#include "platform/codec/kit/Vc1Layer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/codec/kit/ByteStream.h"
#include "platform/codec/kit/KitEncoders.h"
#include "platform/codec/kit/PatchingOutput.h"

namespace qvn::platform::codec::kit {

namespace {

// Preset 5 gives level 3 and 12 Mbit/s, preset 2 gives 6 Mbit/s, and other presets 2 Mbit/s. PAL
// means 576 lines at 25/1 frames a second, otherwise 480 lines at 30000/1001, about 29.97.
void VideoDefaults(Vc1VideoSettings* s, int32_t preset, bool pal) {
  if (!s) return;
  *s = Vc1VideoSettings{};
  s->preset = preset;
  s->profile = preset == 0 ? 1 : 3;
  s->level = preset == 5 ? 3 : 2;
  s->width = 720;
  s->height = pal ? 576 : 480;
  s->interlace = 2;
  s->rateMode = 2;
  s->averageRate = preset == 5 ? 12000000 : preset == 2 ? 6000000 : 2000000;
  s->peakRate = s->averageRate;
  s->rateNum = pal ? 25 : 30000;
  s->rateDen = pal ? 1 : 1001;
  s->performance = -1;
}

// Settings can pass here although VideoCreate then refuses to build an encoder: the check covers
// the values alone.
int32_t VideoCheck(ResourceCallback resources, const Vc1VideoSettings* s) {
  if (!s || s->width == 0 || s->height == 0 || s->width > 4096 || s->height > 4096 || s->averageRate == 0 ||
      (s->profile != 1 && s->profile != 3)) {
    PrintKitError(resources, "VC-1 settings refused");
    return 1;
  }
  return 0;
}

Vc1Encoder* VideoCreate(ResourceCallback resources, const Vc1VideoSettings*) {
  PrintKitError(resources, "No VC-1 encoder in this codec library");
  return nullptr;
}

// VideoCreate hands out no encoder, so these entries only fill the table and report failure.
int32_t VideoStart(Vc1Encoder*, ByteStream*) { return 1; }
int32_t VideoPut(Vc1Encoder*, const uint8_t*, uint32_t, uint32_t) { return 1; }
int32_t VideoDone(Vc1Encoder*, int32_t) { return 1; }
void VideoFree(Vc1Encoder*) {}

void AudioDefaults(WmaSettings* s, int32_t) {
  if (s) *s = WmaSettings{2, 19, 48000, 128000};  // stereo, 128 kbit/s
}

// Returns 0 for usable settings and 1 otherwise; only a bit rate that is too low is also reported
// as text.
int32_t AudioCheck(ResourceCallback resources, const WmaSettings* s) {
  if (!s || (s->channels != 1 && s->channels != 2) || s->bitRateIndex >= 32 || s->sampleRate != 48000) return 1;
  if (s->bitRate < kWmaMinBitRate) {
    PrintKitError(resources, "WMA settings refused: the bit rate is below the encoder's 24000 bit/s");
    return 1;
  }
  return 0;
}

}  // namespace

struct WmaEncoder {
  ResourceCallback resources = nullptr;
  AVCodecContext* codec = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  ByteStream* out = nullptr;
  std::vector<int16_t> pending;  // interleaved samples not yet in a frame
  int64_t samples = 0;           // samples of a channel sent to the codec
  bool configSent = false;
  bool started = false;
};

struct AsfMuxer {
  // One pipe feeding the muxer. The stream's driveContext points here, so an Input must keep its
  // address until ReleaseInputs; the unique_ptr in inputs sees to that when the vector grows.
  struct Input {
    AsfMuxer* mux = nullptr;
    ByteStream* stream = nullptr;
    uint32_t (*previous)(ByteStream*, uint32_t, uint32_t, void*, uint32_t) = nullptr;
    AVStream* st = nullptr;
    uint32_t frameSize = 0;
    int64_t packets = 0;
    bool configured = false;
  };
  // A unit that arrived before the header could be written, with the input it belongs to.
  struct Pending {
    Input* in;
    std::vector<uint8_t> bytes;
  };
  ResourceCallback resources = nullptr;
  ByteStream* out = nullptr;
  AVFormatContext* format = nullptr;
  PatchingOutput sink;  // bytes before the output's end go back as late patches
  std::vector<std::unique_ptr<Input>> inputs;
  std::vector<Pending> pending;
  std::vector<uint8_t> unit;
  bool headerWritten = false;
  bool failed = false;
};

namespace {

// The libav free functions accept null members, so this also cleans up an encoder that AudioCreate
// built only in part.
void FreeWma(WmaEncoder* e) {
  if (!e) return;
  avcodec_free_context(&e->codec);
  av_frame_free(&e->frame);
  av_packet_free(&e->packet);
  delete e;
}

WmaEncoder* AudioCreate(ResourceCallback resources, const WmaSettings* s) {
  if (AudioCheck(resources, s) != 0) return nullptr;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
  if (!codec) {
    PrintKitError(resources, "No WMA encoder in this codec library");
    return nullptr;
  }
  auto* e = new (std::nothrow) WmaEncoder;
  if (!e) return nullptr;
  e->resources = resources;
  e->codec = avcodec_alloc_context3(codec);
  e->frame = av_frame_alloc();
  e->packet = av_packet_alloc();
  if (!e->codec || !e->frame || !e->packet) {
    FreeWma(e);
    return nullptr;
  }
  e->codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
  e->codec->sample_rate = static_cast<int>(s->sampleRate);
  av_channel_layout_default(&e->codec->ch_layout, static_cast<int>(s->channels));
  e->codec->bit_rate = s->bitRate;
  e->codec->time_base = AVRational{1, static_cast<int>(s->sampleRate)};
  // The frame size is known only once the codec is open. Zero must be refused: the loop in
  // AudioPut runs while a whole frame is pending, and with a frame of no samples that would stay
  // true.
  if (avcodec_open2(e->codec, codec, nullptr) < 0 || e->codec->frame_size <= 0) {
    PrintKitError(resources, "WMA encoder could not be opened");
    FreeWma(e);
    return nullptr;
  }
  e->frame->format = AV_SAMPLE_FMT_FLTP;
  e->frame->nb_samples = e->codec->frame_size;
  e->frame->sample_rate = e->codec->sample_rate;
  // The frame's format, sample count and channel layout have to be set before its buffer is
  // requested, as they determine the buffer's size.
  if (av_channel_layout_copy(&e->frame->ch_layout, &e->codec->ch_layout) < 0 || av_frame_get_buffer(e->frame, 0) < 0) {
    FreeWma(e);
    return nullptr;
  }
  return e;
}

// The stream is only borrowed: nothing here frees it, and it must live until AudioDone has written
// the last packets.
int32_t AudioStart(WmaEncoder* e, ByteStream* out) {
  if (!e || !out) return 1;
  e->out = out;
  e->started = true;
  return 0;
}

// Sent once, ahead of the first packet, because the ASF side refuses a unit from an input that has
// no configuration yet.
bool SendConfig(WmaEncoder* e) {
  if (e->configSent) return true;
  AsfStreamConfig c{};
  c.sampleRate = static_cast<uint32_t>(e->codec->sample_rate);
  c.channels = static_cast<uint32_t>(e->codec->ch_layout.nb_channels);
  c.bitRate = static_cast<uint32_t>(e->codec->bit_rate);
  c.blockAlign = static_cast<uint32_t>(e->codec->block_align);
  c.frameSize = static_cast<uint32_t>(e->codec->frame_size);
  if (e->codec->extradata_size < 0 || static_cast<size_t>(e->codec->extradata_size) > sizeof c.extra) return false;
  c.extraSize = static_cast<uint32_t>(e->codec->extradata_size);
  if (c.extraSize) std::memcpy(c.extra, e->codec->extradata, c.extraSize);
  if (e->out->control) e->out->control(e->out, 0, asf_aux::kStreamConfig, &c, sizeof c);
  e->configSent = true;
  return true;
}

// Writes every packet the codec has ready.
bool Drain(WmaEncoder* e) {
  for (;;) {
    // EAGAIN means the codec wants more input and EOF that it is fully flushed; both end the loop
    // as success.
    const int r = avcodec_receive_packet(e->codec, e->packet);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return false;
    const bool ok = SendConfig(e) && WriteUnit(e->out, e->packet->data, static_cast<uint32_t>(e->packet->size),
                                               unit_aux::kAudioUnitEnd);
    av_packet_unref(e->packet);
    if (!ok) return false;
  }
}

// Encodes one frame of the pending samples (padded with silence).
bool EncodeFrame(WmaEncoder* e) {
  // The codec may still hold a reference to the frame sent last, so the samples must not be
  // overwritten in a shared buffer.
  if (av_frame_make_writable(e->frame) < 0) return false;
  const int channels = e->codec->ch_layout.nb_channels;
  const int n = e->codec->frame_size;
  // Counted per channel. With a frame size of 2048 and 3000 stereo values pending, have is 1500,
  // so the last 548 samples of each plane become silence.
  const size_t have = std::min(e->pending.size() / static_cast<size_t>(channels), static_cast<size_t>(n));
  for (int c = 0; c < channels; ++c) {
    auto* plane = reinterpret_cast<float*>(e->frame->data[c]);
    for (size_t i = 0; i < static_cast<size_t>(n); ++i)
      plane[i] = i < have ? e->pending[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] / 32768.0f : 0.0f;
  }
  e->pending.erase(e->pending.begin(), e->pending.begin() + static_cast<std::ptrdiff_t>(have * static_cast<size_t>(channels)));
  // The timestamp counts samples per channel and moves on by a whole frame, padding included.
  e->frame->pts = e->samples;
  e->samples += n;
  return avcodec_send_frame(e->codec, e->frame) >= 0 && Drain(e);
}

// Cuts incoming 16-bit PCM into codec frames. What does not fill a frame stays in pending for the
// next call or for AudioDone. An empty call succeeds even with a null pointer.
int32_t AudioPut(WmaEncoder* e, const uint8_t* pcm, uint32_t bytes) {
  if (!e || !e->started) return 1;
  if (bytes == 0) return 0;
  if (!pcm) return 1;
  try {
    const size_t count = bytes / 2;
    const size_t at = e->pending.size();
    e->pending.resize(at + count);
    std::memcpy(e->pending.data() + at, pcm, count * 2);
    // Measured in interleaved values: 2048 samples in stereo make 4096, so 10000 pending values
    // give two frames and leave 1808.
    const size_t frame =
        static_cast<size_t>(e->codec->frame_size) * static_cast<size_t>(e->codec->ch_layout.nb_channels);
    while (e->pending.size() >= frame)
      if (!EncodeFrame(e)) return 1;
  } catch (const std::bad_alloc&) {
    PrintKitError(e->resources, "WMA encoder: out of memory");
    return 1;
  }
  return 0;
}

int32_t AudioDone(WmaEncoder* e, int32_t abort) {
  if (!e || !e->started) return 1;
  // Cleared before anything can fail, so a later AudioPut or second AudioDone is refused.
  e->started = false;
  if (abort) return 0;
  // AudioPut leaves less than one frame when it succeeds, so a single padded frame takes the rest.
  if (!e->pending.empty() && !EncodeFrame(e)) return 1;
  // A null frame tells the codec that no input follows, and Drain then collects the packets it
  // still held back.
  if (avcodec_send_frame(e->codec, nullptr) < 0 || !Drain(e)) return 1;
  return 0;
}

void AudioFree(WmaEncoder* e) { FreeWma(e); }

// ---- ASF -------------------------------------------------------------------

static_assert(asf_aux::kPatch == kLatePatchRequest && sizeof(AsfPatch) == sizeof(LatePatch));

bool WritePacket(AsfMuxer* m, AsfMuxer::Input& in, const std::vector<uint8_t>& bytes) {
  AVPacket* p = av_packet_alloc();
  if (!p || av_new_packet(p, static_cast<int>(bytes.size())) < 0) {
    av_packet_free(&p);
    return false;
  }
  std::memcpy(p->data, bytes.data(), bytes.size());
  p->stream_index = in.st->index;
  // Times are counted in samples first: with frames of 2048, the third packet starts at 4096. They
  // are then rescaled, because writing the header may have changed the stream's time base; in
  // milliseconds that start is 85.
  p->pts = p->dts = in.packets * in.frameSize;
  p->duration = in.frameSize;
  p->flags |= AV_PKT_FLAG_KEY;
  av_packet_rescale_ts(p, AVRational{1, in.st->codecpar->sample_rate}, in.st->time_base);
  // The call takes over the packet's data, even on failure, so only the emptied packet is left to
  // free.
  const bool ok = av_interleaved_write_frame(m->format, p) >= 0;
  av_packet_free(&p);
  ++in.packets;
  return ok;
}

// Fills the stream's codec parameters from the record SendConfig built. It must run before the
// header is written, which reads them.
bool Configure(AsfMuxer::Input& in, const void* data, uint32_t size) {
  if (!data || size != sizeof(AsfStreamConfig)) return false;
  AsfStreamConfig c;
  std::memcpy(&c, data, sizeof c);
  if (c.sampleRate == 0 || c.channels == 0 || c.channels > 2 || c.frameSize == 0 || c.extraSize > sizeof c.extra)
    return false;
  AVCodecParameters* par = in.st->codecpar;
  par->codec_type = AVMEDIA_TYPE_AUDIO;
  par->codec_id = AV_CODEC_ID_WMAV2;
  par->sample_rate = static_cast<int>(c.sampleRate);
  av_channel_layout_default(&par->ch_layout, static_cast<int>(c.channels));
  par->bit_rate = c.bitRate;
  par->block_align = static_cast<int>(c.blockAlign);
  par->frame_size = static_cast<int>(c.frameSize);
  if (c.extraSize) {
    // libav readers may run past the end of extradata, hence the zeroed padding. The block belongs
    // to the codec parameters and is freed with the format.
    par->extradata = static_cast<uint8_t*>(av_mallocz(c.extraSize + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata) return false;
    std::memcpy(par->extradata, c.extra, c.extraSize);
    par->extradata_size = static_cast<int>(c.extraSize);
  }
  in.st->time_base = AVRational{1, static_cast<int>(c.sampleRate)};
  in.frameSize = c.frameSize;
  in.configured = true;
  return true;
}

uint32_t TakeUnit(ByteStream* s, uint32_t code, void* data, uint32_t size);

// Runs on the encoder's thread for every side-channel call of a pipe.
uint32_t OnUnit(ByteStream* s, uint32_t, uint32_t code, void* data, uint32_t size) {
  try {
    return TakeUnit(s, code, data, size);
  } catch (const std::bad_alloc&) {
    auto* in = static_cast<AsfMuxer::Input*>(s->driveContext);
    // Marking the whole muxer failed makes later units be refused and MuxDone report the loss.
    if (in) in->mux->failed = true;
    return 1;
  }
}

// Handles a pipe's side-channel calls: a configuration sets up the input, and a unit end pulls the
// unit's bytes out of the pipe and muxes them. It returns 0 on success and 1 on failure, and after
// one failure every further call gets 1.
uint32_t TakeUnit(ByteStream* s, uint32_t code, void* data, uint32_t size) {
  auto* in = static_cast<AsfMuxer::Input*>(s->driveContext);
  if (!in) return 0;
  AsfMuxer& m = *in->mux;
  if (m.failed) return 1;
  if (code == asf_aux::kStreamConfig) {
    if (in->configured || m.headerWritten || !Configure(*in, data, size)) {
      PrintKitError(m.resources, "ASF stream configuration refused");
      m.failed = true;
      return 1;
    }
    return 0;
  }
  if (code != unit_aux::kAudioUnitEnd) return 0;
  uint32_t n = 0;
  // The unit end carries the unit's length in its first four bytes.
  if (data && size >= 4) std::memcpy(&n, data, 4);
  m.unit.clear();
  // A unit may come in several windows: for 5000 bytes with 4096 offered first, the second request
  // asks for 904. Each window is copied before confirm gives it back to the pipe.
  while (m.unit.size() < n) {
    const uint32_t want = std::min<uint32_t>(s->freeSpace(s), n - static_cast<uint32_t>(m.unit.size()));
    const uint8_t* window = want ? s->request(s, want) : nullptr;
    if (!window) {
      m.failed = true;
      return 1;
    }
    m.unit.insert(m.unit.end(), window, window + want);
    s->confirm(s, want);
  }
  if (!in->configured) {
    m.failed = true;
    return 1;
  }
  if (!m.headerWritten) {
    // The header describes all streams, so units wait here until every input is configured. The
    // unit that completes the set is queued too and written by the loop below, which is why this
    // branch returns before the direct write.
    m.pending.push_back({in, m.unit});
    for (const auto& other : m.inputs)
      if (!other->configured) return 0;
    if (avformat_write_header(m.format, nullptr) < 0) {
      PrintKitError(m.resources, "ASF header could not be written");
      m.failed = true;
      return 1;
    }
    m.headerWritten = true;
    for (const auto& p : m.pending)
      if (!WritePacket(&m, *p.in, p.bytes)) m.failed = true;
    m.pending.clear();
    return m.failed ? 1 : 0;
  }
  if (!WritePacket(&m, *in, m.unit)) m.failed = true;
  return m.failed ? 1 : 0;
}

// Puts each pipe's own control handler back and cuts its link to the Input before that is
// destroyed. The streams must therefore still exist; a second call finds no inputs and does
// nothing.
void ReleaseInputs(AsfMuxer* m) {
  for (auto& in : m->inputs) {
    in->stream->control = in->previous;
    in->stream->driveContext = nullptr;
  }
  m->inputs.clear();
}

void MuxFree(AsfMuxer* m);

AsfMuxer* MuxCreate(ResourceCallback resources, const AsfMuxSettings*, ByteStream* out) {
  if (!out || !out->push) return nullptr;
  auto m = std::make_unique<AsfMuxer>();
  m->resources = resources;
  m->out = out;
  // The sink owns this I/O context, and the format only borrows it. Hence the custom I/O flag
  // below, and the clearing of pb before the format is freed.
  AVIOContext* io = m->sink.Open(out);
  if (!io) return nullptr;
  if (avformat_alloc_output_context2(&m->format, nullptr, "asf", nullptr) < 0 || !m->format) {
    PrintKitError(resources, "No ASF multiplexer in this codec library");
    MuxFree(m.release());
    return nullptr;
  }
  m->format->pb = io;
  m->format->flags |= AVFMT_FLAG_CUSTOM_IO;
  return m.release();
}

// Hooks the muxer into the input's control calls. New streams are refused once the header is out,
// since it could no longer list them.
int32_t MuxAddStream(AsfMuxer* m, ByteStream* input) {
  if (!m || !input || !m->format || m->headerWritten) return 1;
  auto in = std::make_unique<AsfMuxer::Input>();
  in->mux = m;
  in->stream = input;
  in->st = avformat_new_stream(m->format, nullptr);
  if (!in->st) return 1;
  // Saved before the handler is replaced, so that ReleaseInputs can restore it.
  in->previous = input->control;
  input->driveContext = in.get();
  input->control = &OnUnit;
  m->inputs.push_back(std::move(in));
  return 0;
}

// Ends the file and lets go of the inputs, so the pipes may be freed before MuxFree. A second call
// returns 1 because the format is gone.
int32_t MuxDone(AsfMuxer* m, int32_t abort) {
  if (!m || !m->format) return 1;
  int32_t r = 0;
  if (!m->headerWritten || m->failed) r = 1;
  // A trailer is allowed only after a successful header. Writing it goes back into the header, so
  // the sink must still be open here.
  if (m->headerWritten && !abort && av_write_trailer(m->format) < 0) r = 1;
  // Closing flushes the last bytes and frees the context that pb points to, so a late write error
  // still reaches the result.
  if (!m->sink.Close()) r = 1;
  m->format->pb = nullptr;
  ReleaseInputs(m);
  avformat_free_context(m->format);
  m->format = nullptr;
  return r;
}

// Also works without MuxDone: no trailer is written, but deleting the muxer closes the sink, which
// flushes into the output. That stream must then outlive this call.
void MuxFree(AsfMuxer* m) {
  if (!m) return;
  ReleaseInputs(m);
  if (m->format) {
    m->format->pb = nullptr;
    avformat_free_context(m->format);
  }
  delete m;
}

}  // namespace

const Vc1Layer& RealVc1Layer() {
  // The entries are matched by position, so their order has to follow the members of Vc1Layer.
  static const Vc1Layer layer{&VideoDefaults, &VideoCheck, &VideoCreate,  &VideoStart,  &VideoPut,
                              &VideoDone,     &VideoFree,  &AudioDefaults, &AudioCheck, &AudioCreate,
                              &AudioStart,    &AudioPut,   &AudioDone,    &AudioFree,   &MuxCreate,
                              &MuxAddStream,  &MuxDone,    &MuxFree};
  return layer;
}

}  // namespace qvn::platform::codec::kit
