#include "platform/codec/intra/ProResCoder.h"

#include <algorithm>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "platform/codec/CodecLock.h"
#include "platform/codec/FourCC.h"
#include "platform/codec/intra/PackRows.h"

namespace qvn::platform::codec {
namespace {

uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void QuietLibav() {
  // Damaged input is reported through our results; libavcodec's own notes stay quiet.
  static const bool quiet = [] {
    if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);
    return true;
  }();
  (void)quiet;
}

// libavcodec's replaceable execute2: the coder's jobs on the runner held in
// the context's opaque pointer.
struct Execute2Batch {
  AVCodecContext* ctx;
  int (*func)(AVCodecContext*, void*, int, int);
  void* arg;
  int* ret;
};

int RunnerExecute2(AVCodecContext* ctx, int (*func)(AVCodecContext*, void*, int, int), void* arg, int* ret,
                   int count) {
  auto* runner = static_cast<SliceRunner*>(ctx->opaque);
  Execute2Batch batch{ctx, func, arg, ret};
  runner->Run(count,
              [](void* context, int index, int thread) {
                auto* b = static_cast<Execute2Batch*>(context);
                const int r = b->func(b->ctx, b->arg, index, thread);
                if (b->ret != nullptr) b->ret[index] = r;
              },
              &batch);
  return 0;
}

bool IsUyvy(uint32_t fourCC) {
  return fourCC == MakeFourCC("UYVY") || fourCC == MakeFourCC("yuv2") || fourCC == MakeFourCC("2vuy");
}

constexpr int kBandLines = 16;

}  // namespace

// ---- decoder ---------------------------------------------------------------

struct ProResFrameDecoder {
  SliceRunner* runner = nullptr;
  AVCodecContext* ctx = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  AVFrame* converted = nullptr;
  AVBufferRef* input = nullptr;
  SwsContext* to422 = nullptr;
  SwsContext* half = nullptr;

  ~ProResFrameDecoder() {
    sws_freeContext(half);
    sws_freeContext(to422);
    av_buffer_unref(&input);
    av_frame_free(&converted);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
  }
  const AVFrame* Decode(const uint8_t* data, size_t size);
};

ProResFrameDecoder* ProResOpenFrameDecoder(SliceRunner& runner) {
  if (!IsCodecAvailable(CodecFamily::ProRes)) return nullptr;
  QuietLibav();
  auto d = std::make_unique<ProResFrameDecoder>();
  d->runner = &runner;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PRORES);
  if (codec == nullptr) return nullptr;
  d->ctx = avcodec_alloc_context3(codec);
  d->packet = av_packet_alloc();
  d->frame = av_frame_alloc();
  d->converted = av_frame_alloc();
  if (d->ctx == nullptr || d->packet == nullptr || d->frame == nullptr || d->converted == nullptr) return nullptr;
  // The decoder's slices carry no per-thread state: one libavcodec thread,
  // its slice jobs on the runner.
  d->ctx->thread_count = 1;
  if (avcodec_open2(d->ctx, codec, nullptr) < 0) return nullptr;
  d->ctx->opaque = &runner;
  d->ctx->execute2 = RunnerExecute2;
  return d.release();
}

void ProResCloseFrameDecoder(ProResFrameDecoder* decoder) { delete decoder; }

const AVFrame* ProResFrameDecoder::Decode(const uint8_t* data, size_t size) {
  // libavcodec reads up to its padding past the end: the bytes go through our
  // own padded buffer, reused while the decoder holds no reference to it.
  av_packet_unref(packet);
  const size_t need = size + AV_INPUT_BUFFER_PADDING_SIZE;
  if (input == nullptr || input->size < need || !av_buffer_is_writable(input)) {
    av_buffer_unref(&input);
    input = av_buffer_alloc(need);
    if (input == nullptr) return nullptr;
  }
  std::memcpy(input->data, data, size);
  std::memset(input->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  packet->buf = av_buffer_ref(input);
  if (packet->buf == nullptr) return nullptr;
  packet->data = input->data;
  packet->size = static_cast<int>(size);
  av_frame_unref(frame);
  if (avcodec_send_packet(ctx, packet) < 0 || avcodec_receive_frame(ctx, frame) < 0) {
    avcodec_flush_buffers(ctx);
    return nullptr;
  }
  if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0) return nullptr;
  if (frame->format == AV_PIX_FMT_YUV422P10LE) return frame;
  // 4:4:4 (with or without alpha) frames: 4:2:2 first.
  to422 = sws_getCachedContext(to422, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                               frame->width, frame->height, AV_PIX_FMT_YUV422P10LE, SWS_BICUBIC, nullptr, nullptr,
                               nullptr);
  if (to422 == nullptr) return nullptr;
  if (converted->width != frame->width || converted->height != frame->height) {
    av_frame_unref(converted);
    converted->format = AV_PIX_FMT_YUV422P10LE;
    converted->width = frame->width;
    converted->height = frame->height;
    if (av_frame_get_buffer(converted, 0) < 0) return nullptr;
  }
  if (av_frame_make_writable(converted) < 0) return nullptr;
  sws_scale(to422, frame->data, frame->linesize, 0, frame->height, converted->data, converted->linesize);
  converted->interlaced_frame = frame->interlaced_frame;
  converted->top_field_first = frame->top_field_first;
  return converted;
}

namespace {

struct PackJob {
  const AVFrame* f;
  intra::PackedOrder order;
  uint8_t* dst;
  size_t rowBytes;
  int width;
  int lines;
  int firstLine;
  int lineStep;
};

void PackBand(void* context, int index, int /*thread*/) {
  const auto* j = static_cast<const PackJob*>(context);
  const int end = std::min(j->lines, (index + 1) * kBandLines);
  for (int n = index * kBandLines; n < end; ++n) {
    const int y = j->firstLine + n * j->lineStep;
    const auto row = [&](int plane) {
      return reinterpret_cast<const uint16_t*>(j->f->data[plane] + static_cast<ptrdiff_t>(y) * j->f->linesize[plane]);
    };
    intra::PackRow10(row(0), row(1), row(2), j->dst + static_cast<size_t>(n) * j->rowBytes, j->width, j->order);
  }
}

}  // namespace

int ProResDecodeFrame(ProResFrameDecoder* decoder, const uint8_t* frame, size_t size, const PictureRows& out,
                      ProResScale scale) {
  if (decoder == nullptr || frame == nullptr || out.buffer == nullptr || size < 28) return -1;
  const size_t frameSize = Be32(frame);
  if (frameSize <= 20 || frameSize > size || std::memcmp(frame + 4, "icpf", 4) != 0) return -1;
  intra::PackedOrder order;
  if (IsUyvy(out.fourCC)) {
    order = intra::PackedOrder::UYVY;
  } else if (out.fourCC == MakeFourCC("YUY2")) {
    order = intra::PackedOrder::YUY2;
  } else {
    return -1;
  }
  if (out.width <= 0 || out.height <= 0 || out.rowBytes < static_cast<size_t>(out.width) * 2) return -2;
  const AVFrame* f = decoder->Decode(frame, frameSize);
  if (f == nullptr) return -3;
  const bool interlaced = f->interlaced_frame != 0;
  // The first field in time sits on the even lines unless the frame says
  // bottom field first.
  const int firstFieldLine = (interlaced && !f->top_field_first) ? 1 : 0;
  if (scale == ProResScale::kHalf) {
    const int w = f->width / 2;
    const int h = f->height / 2;
    if (out.width < w || out.height < h) return -2;
    // From one field of an interlaced frame (no mixing of the two instants),
    // from every line of a progressive one.
    const int srcH = interlaced ? f->height / 2 : f->height;
    const int step = interlaced ? 2 : 1;
    const int first = interlaced ? firstFieldLine : 0;
    const AVPixelFormat dstFormat = order == intra::PackedOrder::UYVY ? AV_PIX_FMT_UYVY422 : AV_PIX_FMT_YUYV422;
    decoder->half = sws_getCachedContext(decoder->half, f->width, srcH, AV_PIX_FMT_YUV422P10LE, w, h, dstFormat,
                                         SWS_AREA, nullptr, nullptr, nullptr);
    if (decoder->half == nullptr) return -3;
    const uint8_t* src[4] = {};
    int srcStride[4] = {};
    for (int p = 0; p < 3; ++p) {
      src[p] = f->data[p] + static_cast<ptrdiff_t>(first) * f->linesize[p];
      srcStride[p] = f->linesize[p] * step;
    }
    uint8_t* dst[4] = {out.buffer};
    const int dstStride[4] = {static_cast<int>(out.rowBytes)};
    sws_scale(decoder->half, src, srcStride, 0, srcH, dst, dstStride);
    return 0;
  }
  PackJob job{f, order, out.buffer, out.rowBytes, f->width & ~1, f->height, 0, 1};
  if (scale == ProResScale::kFirstField) {
    job.lines = f->height / 2;
    job.firstLine = firstFieldLine;
    job.lineStep = 2;
  }
  if (out.width < f->width || out.height < job.lines) return -2;
  decoder->runner->Run((job.lines + kBandLines - 1) / kBandLines, PackBand, &job);
  return 0;
}

// ---- encoder ---------------------------------------------------------------

struct ProResFrameEncoder {
  SliceRunner* runner = nullptr;
  const AVCodec* codec = nullptr;
  AVCodecContext* ctx = nullptr;
  ProResEncodeSettings settings;
  int width = 0;
  int height = 0;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  int64_t pts = 0;
  // Per runner thread: the conversion of a whole band and of the last one.
  std::vector<SwsContext*> bands;

  ~ProResFrameEncoder() {
    for (SwsContext* s : bands) sws_freeContext(s);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
  }
  bool Configure(const ProResEncodeSettings& s, int w, int h);
};

ProResFrameEncoder* ProResOpenFrameEncoder(SliceRunner& runner) {
  if (!IsCodecAvailable(CodecFamily::ProRes)) return nullptr;
  QuietLibav();
  auto e = std::make_unique<ProResFrameEncoder>();
  e->runner = &runner;
  e->codec = avcodec_find_encoder_by_name("prores_ks");
  e->frame = av_frame_alloc();
  e->packet = av_packet_alloc();
  if (e->codec == nullptr || e->frame == nullptr || e->packet == nullptr) return nullptr;
  e->bands.assign(static_cast<size_t>(std::max(1, runner.Width())) * 2, nullptr);
  return e.release();
}

void ProResCloseFrameEncoder(ProResFrameEncoder* encoder) { delete encoder; }

bool ProResFrameEncoder::Configure(const ProResEncodeSettings& s, int w, int h) {
  if (ctx != nullptr && w == width && h == height && s.profile == settings.profile &&
      s.interlace == settings.interlace && s.bitsPerMb == settings.bitsPerMb &&
      s.colourPrimaries == settings.colourPrimaries && s.transfer == settings.transfer && s.matrix == settings.matrix)
    return true;
  avcodec_free_context(&ctx);
  ctx = avcodec_alloc_context3(codec);
  if (ctx == nullptr) return false;
  ctx->width = w;
  ctx->height = h;
  ctx->pix_fmt = AV_PIX_FMT_YUV422P10LE;
  ctx->time_base = AVRational{1, 25};
  ctx->color_primaries = static_cast<AVColorPrimaries>(s.colourPrimaries);
  ctx->color_trc = static_cast<AVColorTransferCharacteristic>(s.transfer);
  ctx->colorspace = static_cast<AVColorSpace>(s.matrix);
  if (s.interlace != 0) ctx->flags |= AV_CODEC_FLAG_INTERLACED_DCT;
  // The coder keeps per-thread state for as many threads as it is opened
  // with; its jobs then run on the runner, whose thread numbers stay below.
  ctx->thread_count = std::max(1, runner->Width());
  ctx->thread_type = FF_THREAD_SLICE;
  av_opt_set_int(ctx->priv_data, "profile", s.profile, 0);
  if (s.bitsPerMb > 0) av_opt_set_int(ctx->priv_data, "bits_per_mb", std::min(s.bitsPerMb, 8192), 0);
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    return false;
  }
  ctx->opaque = runner;
  ctx->execute2 = RunnerExecute2;
  av_frame_unref(frame);
  frame->format = AV_PIX_FMT_YUV422P10LE;
  frame->width = w;
  frame->height = h;
  if (av_frame_get_buffer(frame, 0) < 0) {
    avcodec_free_context(&ctx);
    return false;
  }
  settings = s;
  width = w;
  height = h;
  return true;
}

namespace {

struct ConvertJob {
  ProResFrameEncoder* e;
  const PictureRows* in;
  int bandLines;
  bool failed = false;
};

void ConvertBand(void* context, int index, int thread) {
  auto* j = static_cast<ConvertJob*>(context);
  const int h = j->e->height;
  const int y = index * j->bandLines;
  const int lines = std::min(j->bandLines, h - y);
  SwsContext*& sws = j->e->bands[static_cast<size_t>(thread) * 2 + (lines == j->bandLines ? 0 : 1)];
  sws = sws_getCachedContext(sws, j->e->width, lines, AV_PIX_FMT_UYVY422, j->e->width, lines,
                             AV_PIX_FMT_YUV422P10LE, SWS_POINT, nullptr, nullptr, nullptr);
  if (sws == nullptr) {
    j->failed = true;
    return;
  }
  const uint8_t* src[4] = {j->in->buffer + static_cast<size_t>(y) * j->in->rowBytes};
  const int srcStride[4] = {static_cast<int>(j->in->rowBytes)};
  uint8_t* dst[4] = {};
  for (int p = 0; p < 3; ++p) dst[p] = j->e->frame->data[p] + static_cast<ptrdiff_t>(y) * j->e->frame->linesize[p];
  sws_scale(sws, src, srcStride, 0, lines, dst, j->e->frame->linesize);
}

}  // namespace

int ProResEncodeFrame(ProResFrameEncoder* encoder, const ProResEncodeSettings& settings, const PictureRows& in,
                      std::vector<uint8_t>& out) {
  if (encoder == nullptr || in.buffer == nullptr || !IsUyvy(in.fourCC) || in.width <= 0 || in.height <= 0 ||
      (in.width & 1) != 0 || in.rowBytes < static_cast<size_t>(in.width) * 2)
    return -1;
  if (!encoder->Configure(settings, in.width, in.height)) return -1;
  if (av_frame_make_writable(encoder->frame) < 0) return -1;
  ConvertJob job{encoder, &in, 0};
  const int threads = std::max(1, encoder->runner->Width());
  job.bandLines = std::max(kBandLines, (in.height + threads - 1) / threads);
  encoder->runner->Run((in.height + job.bandLines - 1) / job.bandLines, ConvertBand, &job);
  if (job.failed) return -1;
  AVFrame* f = encoder->frame;
  f->interlaced_frame = settings.interlace != 0;
  f->top_field_first = settings.interlace == 1;
  f->color_primaries = static_cast<AVColorPrimaries>(settings.colourPrimaries);
  f->color_trc = static_cast<AVColorTransferCharacteristic>(settings.transfer);
  f->colorspace = static_cast<AVColorSpace>(settings.matrix);
  f->pts = encoder->pts++;
  if (avcodec_send_frame(encoder->ctx, f) < 0) return -1;
  av_packet_unref(encoder->packet);
  if (avcodec_receive_packet(encoder->ctx, encoder->packet) < 0) return -1;
  out.assign(encoder->packet->data, encoder->packet->data + encoder->packet->size);
  av_packet_unref(encoder->packet);
  return 0;
}

}  // namespace qvn::platform::codec
