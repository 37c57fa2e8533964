/*
 * Wraps encoded H.264 pictures and audio units in a libavformat container written to a file or a
 * byte stream. The calls go Open, AddVideo and AddAudio, Start, then Finish. Between the last two
 * the encoders drive the work: a unit-end code on a pipe reaches OnControl, which pulls the unit's
 * bytes, and TakeUnit stamps them and passes a packet on. The header waits for the first picture,
 * and audio arriving sooner is parked in m_pending. An error on a unit latches m_failed, after
 * which further units are dropped.
 */
#include "plugins/encoders/enc_h264/LavfMuxer.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <cstring>

#include "platform/codec/kit/KitEncoders.h"
#include "vrktranscoder/encoder/EncoderLog.h"

namespace kit = qvn::platform::codec::kit;

namespace VrkEncoder {

// State of one stream. The pipes and m_pending hold its raw address, so each one sits behind a
// unique_ptr and stays put while m_inputs grows.
struct CLavfMuxer::Input {
  CLavfMuxer* owner = nullptr;
  AVStream* stream = nullptr;
  Codec codec = kH264;
  int channels = 0;
  int reorderDelay = 0;
  int64_t decoded = 0;    // units written
  int64_t intraPts = 0;   // display index of the last I picture
  int64_t nextPts = 0;    // the next picture's display index
  int64_t samples = 0;    // audio samples written a channel
  bool rawAac = false;    // ADTS headers come off: the container keeps the configuration once
  std::vector<uint8_t> bytes, interleaved;
};

CLavfMuxer::CLavfMuxer() = default;
// Destruction counts as an abort: a container not yet finished with Finish(false) is released
// without its trailer.
CLavfMuxer::~CLavfMuxer() { Finish(true); }

namespace {

int WriteToSink(void* opaque, uint8_t* data, int size) {
  auto* sink = static_cast<kit::ByteStream*>(opaque);
  if (size <= 0) return 0;
  return sink->push(sink, data, static_cast<uint32_t>(size)) == static_cast<uint32_t>(size) ? size : AVERROR(EIO);
}

}  // namespace

bool CLavfMuxer::Open(const std::string& path, const Options& o, kit::ByteStream* sink) {
  // Releases whatever an earlier Open left. Finish keeps m_failed as it was, so it is cleared
  // separately here.
  Finish(true);
  m_failed = false;
  if (avformat_alloc_output_context2(&m_ctx, nullptr, o.format.c_str(), path.c_str()) < 0 || !m_ctx) return false;
  m_packet = av_packet_alloc();
  if (!m_packet) return false;
  // Must be known before AddAudio, which uses it to choose between raw AAC with a configuration
  // record and ADTS frames left whole.
  m_isoMedia = o.format == "mp4" || o.format == "3gp" || o.format == "ismv";
  if (m_isoMedia) {
    if (o.moovFirst) av_opt_set(m_ctx->priv_data, "movflags", "+faststart", 0);
    // Fragments take no negative decode stamps: the reordering delay moves every stream.
    if (o.format == "ismv") m_ctx->avoid_negative_ts = AVFMT_AVOID_NEG_TS_MAKE_ZERO;
  } else if (o.format == "mpegts") {
    if (o.m2ts) av_opt_set_int(m_ctx->priv_data, "mpegts_m2ts_mode", 1, 0);
  }
  if (!o.timecode.empty()) av_dict_set(&m_ctx->metadata, "timecode", o.timecode.c_str(), 0);
  if (sink && o.latePatches) {
    m_ctx->pb = m_patching.Open(sink);
    if (!m_ctx->pb) {
      avformat_free_context(m_ctx);
      m_ctx = nullptr;
      return false;
    }
    m_ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    m_patched = true;
  } else if (sink) {
    constexpr int kChunk = 65536;
    m_ioBuffer = static_cast<uint8_t*>(av_malloc(kChunk));
    // No seek callback is given, so libavformat treats this output as forward-only and cannot go
    // back to rewrite bytes.
    m_ctx->pb = m_ioBuffer ? avio_alloc_context(m_ioBuffer, kChunk, 1, sink, nullptr, &WriteToSink, nullptr) : nullptr;
    if (!m_ctx->pb) {
      av_freep(&m_ioBuffer);
      avformat_free_context(m_ctx);
      m_ctx = nullptr;
      return false;
    }
    m_ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    // m_sink and m_patched record which kind of output was opened; Finish picks the matching
    // teardown from them.
    m_sink = sink;
  } else if (!m_file.Open(m_ctx, path)) {
    avformat_free_context(m_ctx);
    m_ctx = nullptr;
    return false;
  }
  return true;
}

bool CLavfMuxer::AddVideo(kit::ByteStream* readSide, int width, int height, int rateNum, int rateDen, int aspectNum,
                          int aspectDen, int reorderDelay) {
  if (!m_ctx || m_started || !readSide) return false;
  AVStream* s = avformat_new_stream(m_ctx, nullptr);
  if (!s) return false;
  s->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  s->codecpar->codec_id = AV_CODEC_ID_H264;
  s->codecpar->width = width;
  s->codecpar->height = height;
  // The picture's display aspect becomes a sample aspect: 16:9 at 1440x1080 gives 16*1080 : 9*1440
  // = 17280:12960, reduced to 4:3. A zero in either term leaves the aspect unspecified.
  if (aspectNum > 0 && aspectDen > 0)
    av_reduce(&s->codecpar->sample_aspect_ratio.num, &s->codecpar->sample_aspect_ratio.den,
              int64_t{aspectNum} * height, int64_t{aspectDen} * width, 1 << 30);
  s->sample_aspect_ratio = s->codecpar->sample_aspect_ratio;
  // One tick a frame, for example 1001/30000 s. This is only a request that the header may change,
  // so TakeUnit counts in avg_frame_rate instead.
  s->time_base = AVRational{rateDen, rateNum};
  s->avg_frame_rate = AVRational{rateNum, rateDen};
  s->r_frame_rate = s->avg_frame_rate;
  auto in = std::make_unique<Input>();
  in->owner = this;
  in->stream = s;
  in->codec = kH264;
  in->reorderDelay = reorderDelay;
  // The pipe borrows the Input, which lives until Finish clears m_inputs; the pipe must not signal
  // after that.
  readSide->driveContext = in.get();
  readSide->control = &OnControl;
  m_inputs.push_back(std::move(in));
  return true;
}

bool CLavfMuxer::AddAudio(kit::ByteStream* readSide, Codec codec, int channels, int bitRate) {
  if (!m_ctx || m_started || !readSide || channels <= 0) return false;
  AVStream* s = avformat_new_stream(m_ctx, nullptr);
  if (!s) return false;
  AVCodecParameters* p = s->codecpar;
  p->codec_type = AVMEDIA_TYPE_AUDIO;
  p->sample_rate = 48000;
  av_channel_layout_default(&p->ch_layout, channels);
  p->bit_rate = bitRate;
  switch (codec) {
    case kAac:
      p->codec_id = AV_CODEC_ID_AAC;
      p->frame_size = 1024;
      if (m_isoMedia) {
        // AAC LC (object type 2) at 48 kHz (index 3): the AudioSpecificConfig of the encoder's ADTS frames.
        p->extradata = static_cast<uint8_t*>(av_mallocz(2 + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!p->extradata) return false;
        // For stereo, 0x1000 | 0x180 | 0x10 = 0x1190, stored as the bytes 0x11 0x90.
        const unsigned config = (2u << 11) | (3u << 7) | (static_cast<unsigned>(channels) << 3);
        p->extradata[0] = static_cast<uint8_t>(config >> 8);
        p->extradata[1] = static_cast<uint8_t>(config & 0xFF);
        p->extradata_size = 2;
      }
      break;
    case kMpegAudio: p->codec_id = AV_CODEC_ID_MP2; p->frame_size = 1152; break;
    case kPcm16: p->codec_id = AV_CODEC_ID_PCM_S16LE; p->bits_per_coded_sample = 16; break;
    case kPcm24: p->codec_id = AV_CODEC_ID_PCM_S24LE; p->bits_per_coded_sample = 24; break;
    default: return false;
  }
  s->time_base = AVRational{1, 48000};
  auto in = std::make_unique<Input>();
  in->owner = this;
  in->stream = s;
  in->codec = codec;
  in->channels = channels;
  in->rawAac = codec == kAac && m_isoMedia;
  readSide->driveContext = in.get();
  readSide->control = &OnControl;
  m_inputs.push_back(std::move(in));
  return true;
}

// From here on no stream can be added, and TakeUnit stops discarding units.
bool CLavfMuxer::Start() {
  if (!m_ctx || m_started) return false;
  // The header needs the parameter sets: it is written with the first picture.
  m_started = true;
  return true;
}

// Finish calls this with a null picture of size 0; the scan then never runs and the video stream
// gets no parameter sets.
bool CLavfMuxer::WriteHeader(const uint8_t* firstPicture, uint32_t size) {
  for (const auto& in : m_inputs) {
    if (in->codec != kH264) continue;
    // The parameter sets are what comes before the first slice (NAL types 1 to 5).
    uint32_t end = size;
    for (uint32_t i = 0; i + 3 < size; ++i)
      if (firstPicture[i] == 0 && firstPicture[i + 1] == 0 && firstPicture[i + 2] == 1) {
        const int type = firstPicture[i + 3] & 0x1F;
        if (type >= 1 && type <= 5) {
          // A four-byte start code matches one byte late. With 00 00 00 01 65 beginning at offset
          // 40 the match is at 41, so the end steps back to 40 and the extra zero stays with the
          // slice.
          end = i > 0 && firstPicture[i - 1] == 0 ? i - 1 : i;
          break;
        }
      }
    AVCodecParameters* p = in->stream->codecpar;
    av_freep(&p->extradata);
    p->extradata_size = 0;
    if (end > 0 && end < size) {
      p->extradata = static_cast<uint8_t*>(av_mallocz(end + AV_INPUT_BUFFER_PADDING_SIZE));
      if (!p->extradata) return false;
      std::memcpy(p->extradata, firstPicture, end);
      p->extradata_size = static_cast<int>(end);
    }
  }
  if (avformat_write_header(m_ctx, nullptr) < 0) return false;
  m_headerWritten = true;
  return true;
}

int64_t CLavfMuxer::VideoUnits() const {
  for (const auto& in : m_inputs)
    if (in->codec == kH264) return in->decoded;
  return 0;
}

uint32_t CLavfMuxer::OnControl(kit::ByteStream* stream, uint32_t, uint32_t code, void* data, uint32_t size) {
  auto* in = static_cast<Input*>(stream->driveContext);
  if (!in) return 0;
  // Reads the i-th 32-bit word of the message, or 0 when the data is null or too short.
  const auto word = [&](int i) {
    uint32_t w = 0;
    if (data && size >= sizeof(uint32_t) * static_cast<uint32_t>(i + 1))
      std::memcpy(&w, static_cast<const uint8_t*>(data) + sizeof(uint32_t) * static_cast<uint32_t>(i), sizeof w);
    return w;
  };
  switch (code) {
    case kit::unit_aux::kPicture:
      // The I picture of a closed GOP follows every picture shown before it.
      if (word(0) == 1) in->intraPts = in->decoded;
      in->nextPts = in->intraPts + word(1);
      return 0;
    case kit::unit_aux::kPictureEnd:
    case kit::unit_aux::kAudioUnitEnd: {
      const uint32_t n = word(0);
      in->bytes.resize(n);
      // On a pipe's read side, push fills the buffer. A short read would leave a torn unit, so it
      // fails the whole container.
      const uint32_t got = n ? stream->push(stream, in->bytes.data(), n) : 0;
      if (got != n) {
        in->owner->m_failed = true;
        return 1;
      }
      in->owner->TakeUnit(*in, n);
      return in->owner->m_failed ? 1 : 0;
    }
    default: return 0;
  }
}

void CLavfMuxer::TakeUnit(Input& in, uint32_t size) {
  if (!m_started || m_failed || size == 0) return;
  if (!m_headerWritten) {
    if (in.codec != kH264) {
      // Audio ahead of the first picture waits for the header.
      m_pending.push_back({&in, std::vector<uint8_t>(in.bytes.begin(), in.bytes.begin() + size)});
      return;
    }
    if (!WriteHeader(in.bytes.data(), size)) {
      m_failed = true;
      return;
    }
    std::vector<uint8_t> picture(in.bytes.begin(), in.bytes.begin() + size);
    // The recursion cannot re-enter this branch, since m_headerWritten is now set, so m_pending
    // does not change under the loop.
    for (auto& [input, bytes] : m_pending) {
      input->bytes = std::move(bytes);
      TakeUnit(*input, static_cast<uint32_t>(input->bytes.size()));
    }
    m_pending.clear();
    in.bytes = std::move(picture);
  }
  const uint8_t* data = in.bytes.data();
  int64_t pts = 0, dts = 0, duration = 1;
  bool key = true;
  AVRational unit{1, 48000};
  if (in.codec == kH264) {
    unit = AVRational{in.stream->avg_frame_rate.den, in.stream->avg_frame_rate.num};
    pts = in.nextPts;
    // Decode stamps run ahead by the reorder delay so that none passes its display stamp. With a
    // delay of 2, pictures shown at 0, 3, 1, 2 get decode stamps -2, -1, 0, 1.
    dts = in.decoded - in.reorderDelay;
    ++in.decoded;
    // Key pictures carry an IDR slice (NAL type 5).
    key = false;
    for (uint32_t i = 0; i + 3 < size && !key; ++i)
      key = data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] & 0x1F) == 5;
  } else {
    if (in.codec == kAac) {
      duration = 1024;
      if (in.rawAac && size > 7 && data[0] == 0xFF && (data[1] & 0xF0) == 0xF0) {
        const uint32_t header = (data[1] & 1) ? 7 : 9;  // no CRC : CRC
        // A unit that is all header yields no packet, and the subtraction below cannot wrap.
        if (size <= header) return;
        data += header;
        size -= header;
      }
    } else if (in.codec == kMpegAudio) {
      duration = 1152;
    } else {
      // The PCM encoder's units hold each channel's samples in turn: interleave.
      const uint32_t width = in.codec == kPcm16 ? 2 : 3;
      const auto channels = static_cast<uint32_t>(in.channels);
      // Stereo 16-bit, 7680 bytes: 1920 samples a channel. Sample 5 of channel 1 moves from byte
      // (1920+5)*2 = 3850 to (5*2+1)*2 = 22. Bytes short of a full sample set are left out.
      const uint32_t count = size / (width * channels);
      in.interleaved.resize(size_t{count} * width * channels);
      for (uint32_t c = 0; c < channels; ++c)
        for (uint32_t s = 0; s < count; ++s)
          std::memcpy(&in.interleaved[(size_t{s} * channels + c) * width], data + (size_t{c} * count + s) * width,
                      width);
      data = in.interleaved.data();
      size = static_cast<uint32_t>(in.interleaved.size());
      duration = count;
    }
    pts = dts = in.samples;
    in.samples += duration;
  }
  AVPacket* pkt = m_packet;
  av_packet_unref(pkt);
  // The packet needs its own buffer: the interleaving queue may hold it long after the input's
  // bytes are overwritten.
  if (av_new_packet(pkt, static_cast<int>(size)) < 0) {
    m_failed = true;
    return;
  }
  std::memcpy(pkt->data, data, size);
  pkt->pts = pts;
  pkt->dts = dts;
  pkt->duration = duration;
  if (key) pkt->flags |= AV_PKT_FLAG_KEY;
  pkt->stream_index = in.stream->index;
  // Counted in the input's own unit; the header may have changed the stream's time base.
  av_packet_rescale_ts(pkt, unit, in.stream->time_base);
  if (const int rc = av_interleaved_write_frame(m_ctx, pkt); rc < 0) {
    char why[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(rc, why, sizeof why);
    LOG4CXX_ERROR(EncoderLog(), "H264Encoder: the container refused a unit of stream " << in.stream->index << ": " << why);
    m_failed = true;
  }
}

// An abort skips the header and trailer but still closes the output and frees everything.
bool CLavfMuxer::Finish(bool abort) {
  bool ok = !m_failed;
  if (m_ctx) {
    if (m_started && !abort) {
      // A target that got no picture is still a whole (empty) file.
      if (!m_headerWritten && !m_failed && !WriteHeader(nullptr, 0)) ok = false;
      if (m_headerWritten) {
        // Units are still parked here only when no picture ever came, so audio alone still reaches
        // the file.
        for (auto& [input, bytes] : m_pending) {
          input->bytes = std::move(bytes);
          TakeUnit(*input, static_cast<uint32_t>(input->bytes.size()));
        }
        m_pending.clear();
        // The trailer also flushes packets queued for interleaving, so it must precede closing the
        // output. m_failed is checked again because the parked units may just have set it.
        if (av_write_trailer(m_ctx) < 0 || m_failed) ok = false;
      }
    }
    if (m_patched) {
      if (!m_patching.Close()) ok = false;
      // The patching layer has closed its own I/O context, so the pointer is dropped before the
      // format context is freed.
      m_ctx->pb = nullptr;
      m_patched = false;
    } else if (m_sink) {
      // The buffer may have been replaced by the I/O layer: free the one it holds.
      if (m_ctx->pb) {
        // Pushes out the last partial chunk; the error field then also shows failures from earlier
        // writes. The buffer is freed separately because avio_context_free leaves it alone.
        avio_flush(m_ctx->pb);
        if (m_ctx->pb->error < 0) ok = false;
        av_freep(&m_ctx->pb->buffer);
        avio_context_free(&m_ctx->pb);
      }
      m_ioBuffer = nullptr;
      m_sink = nullptr;
    } else if (m_ctx->pb && avio_closep(&m_ctx->pb) < 0) {
      ok = false;
    }
    m_file.Close();
    avformat_free_context(m_ctx);
    m_ctx = nullptr;
  }
  av_packet_free(&m_packet);
  m_inputs.clear();
  m_pending.clear();
  m_started = false;
  m_headerWritten = false;
  return ok;
}

}  // namespace VrkEncoder
