/*
 * Decodes ProRes frames to packed 8-bit rows and encodes such rows to ProRes, handing parallel
 * work to the caller's SliceRunner. Decoding checks the stated size against the destination,
 * offers the frame to an optional engine, and otherwise runs libavcodec, whose slice jobs come
 * back through RunnerExecute2, before packing in bands or scaling to half size. Encoding keeps a
 * set of stripe coders, rebuilt when size or settings change, and joins the pictures they produce.
 * A handle reuses its buffers and contexts between frames, so calls on one handle must not
 * overlap.
 */
#include "platform/codec/intra/ProResCoder.h"

#include <algorithm>
#include <atomic>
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
    // Higher levels are more verbose, so this only ever lowers the level and leaves a quieter
    // setting alone. The level is global to the process, not to one coder.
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
  // Lives on this stack frame, which is enough because Run returns after the last job has
  // finished.
  Execute2Batch batch{ctx, func, arg, ret};
  runner->Run(count,
              [](void* context, int index, int thread) {
                auto* b = static_cast<Execute2Batch*>(context);
                const int r = b->func(b->ctx, b->arg, index, thread);
                // Jobs write separate slots, so no lock is needed. The array is optional in
                // libavcodec's execute2, hence the check.
                if (b->ret != nullptr) b->ret[index] = r;
              },
              &batch);
  return 0;
}

bool IsUyvy(uint32_t fourCC) {
  return fourCC == MakeFourCC("UYVY") || fourCC == MakeFourCC("yuv2") || fourCC == MakeFourCC("2vuy");
}

constexpr int kBandLines = 16;

// Atomic, so SetProResEngine may be called while frames are being decoded; a decode call loads the
// pointer once and stays with that engine.
std::atomic<ProResEngine> g_engine{nullptr};
constexpr int kStripesPerThread = 16;

}  // namespace

// ---- decoder ---------------------------------------------------------------

struct ProResFrameDecoder {
  // Borrowed, not owned: the runner must outlive the decoder.
  SliceRunner* runner = nullptr;
  AVCodecContext* ctx = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  AVFrame* converted = nullptr;
  AVBufferRef* input = nullptr;
  SwsContext* to422 = nullptr;
  SwsContext* half = nullptr;

  // The libav free functions accept null members, so a decoder abandoned halfway through opening
  // is released here too. The packet may still share the input buffer; reference counting frees it
  // with the last holder.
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
  // RunnerExecute2 casts opaque back to SliceRunner without a check, so these two assignments
  // belong together and opaque must hold exactly this pointer type.
  d->ctx->opaque = &runner;
  d->ctx->execute2 = RunnerExecute2;
  return d.release();
}

void ProResCloseFrameDecoder(ProResFrameDecoder* decoder) { delete decoder; }

void SetProResEngine(ProResEngine engine) { g_engine.store(engine); }

// Returns a 10-bit 4:2:2 picture, either `frame` or `converted`. Both belong to the decoder and
// are reused by the next call, so the result must be consumed before then. Null stands for damaged
// input as well as for a failed allocation.
const AVFrame* ProResFrameDecoder::Decode(const uint8_t* data, size_t size) {
  // libavcodec reads up to its padding past the end: the bytes go through our
  // own padded buffer, reused while the decoder holds no reference to it.
  av_packet_unref(packet);
  const size_t need = size + AV_INPUT_BUFFER_PADDING_SIZE;
  // The unref above dropped the packet's reference from the last call. If libavcodec still holds
  // one, the buffer is not writable and a new one is allocated, so bytes in use are not
  // overwritten.
  if (input == nullptr || input->size < need || !av_buffer_is_writable(input)) {
    av_buffer_unref(&input);
    input = av_buffer_alloc(need);
    if (input == nullptr) return nullptr;
  }
  std::memcpy(input->data, data, size);
  std::memset(input->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  // With buf set the packet is reference counted, so libavcodec can keep a reference instead of
  // copying the data.
  packet->buf = av_buffer_ref(input);
  if (packet->buf == nullptr) return nullptr;
  packet->data = input->data;
  packet->size = static_cast<int>(size);
  av_frame_unref(frame);
  // One packet is expected to give one frame at once. After a failure the flush clears the
  // decoder's state, so that the next frame starts afresh.
  if (avcodec_send_packet(ctx, packet) < 0 || avcodec_receive_frame(ctx, frame) < 0) {
    avcodec_flush_buffers(ctx);
    return nullptr;
  }
  // libavcodec can return a picture it had to patch up; such a picture counts as a failure here.
  if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0) return nullptr;
  if (frame->format == AV_PIX_FMT_YUV422P10LE) return frame;
  // 4:4:4 (with or without alpha) frames: 4:2:2 first.
  to422 = sws_getCachedContext(to422, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                               frame->width, frame->height, AV_PIX_FMT_YUV422P10LE, SWS_BICUBIC, nullptr, nullptr,
                               nullptr);
  if (to422 == nullptr) return nullptr;
  // The converted picture keeps its buffer from frame to frame and is allocated anew only when the
  // dimensions change.
  if (converted->width != frame->width || converted->height != frame->height) {
    av_frame_unref(converted);
    converted->format = AV_PIX_FMT_YUV422P10LE;
    converted->width = frame->width;
    converted->height = frame->height;
    if (av_frame_get_buffer(converted, 0) < 0) return nullptr;
  }
  if (av_frame_make_writable(converted) < 0) return nullptr;
  sws_scale(to422, frame->data, frame->linesize, 0, frame->height, converted->data, converted->linesize);
  // sws_scale moves samples only. The caller reads the field order from the returned picture, so
  // without these copies a converted frame could be taken for progressive.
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
    // linesize counts bytes, so the offset is applied before the cast to 16-bit samples. In 4:2:2
    // the chroma planes have as many lines as luma, so one y serves all three.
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
  // The header fields read below reach up to byte 19, which these limits cover. Unlike
  // ProResDecode, a frame shorter than its size word is refused.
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
  // The geometry the header states, checked before the picture is decoded,
  // so a frame too large for the destination costs nothing.
  const int statedWidth = static_cast<int>((uint32_t{frame[16]} << 8) | frame[17]);
  const int statedHeight = static_cast<int>((uint32_t{frame[18]} << 8) | frame[19]);
  // For a 1920x1080 frame kFull needs 1920x1080, kFirstField 1920x540 and kHalf 960x540. Odd sizes
  // round down.
  const int needWidth = scale == ProResScale::kHalf ? statedWidth / 2 : statedWidth;
  const int needHeight = scale == ProResScale::kFull ? statedHeight : statedHeight / 2;
  if (out.width < needWidth || out.height < needHeight) return -2;
  // The engine gets the stated size, not the caller's, and runs on the same runner. Only a
  // positive result falls through to libavcodec; an engine's error is final.
  if (const ProResEngine engine = g_engine.load()) {
    const int r = engine(frame, frameSize, out, scale, *decoder->runner);
    if (r <= 0) return r;
  }
  const AVFrame* f = decoder->Decode(frame, frameSize);
  // The destination was measured against the stated geometry, so a picture that comes out at
  // another size is refused instead of being packed.
  if (f != nullptr && (f->width != statedWidth || f->height != statedHeight)) return -3;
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
    // For a field, the start moves to its first line and the stride doubles, so sws_scale sees the
    // field as a picture of its own. From 1080 interlaced lines it gets 540, which is already h,
    // so only the width is halved.
    for (int p = 0; p < 3; ++p) {
      src[p] = f->data[p] + static_cast<ptrdiff_t>(first) * f->linesize[p];
      srcStride[p] = f->linesize[p] * step;
    }
    uint8_t* dst[4] = {out.buffer};
    const int dstStride[4] = {static_cast<int>(out.rowBytes)};
    // Scales and packs in one step, straight into the destination and on the calling thread rather
    // than the runner.
    sws_scale(decoder->half, src, srcStride, 0, srcH, dst, dstStride);
    return 0;
  }
  // PackRow10 works on pixel pairs, so an odd width is rounded down and the last column is not
  // written.
  PackJob job{f, order, out.buffer, out.rowBytes, f->width & ~1, f->height, 0, 1};
  if (scale == ProResScale::kFirstField) {
    job.lines = f->height / 2;
    job.firstLine = firstFieldLine;
    job.lineStep = 2;
  }
  if (out.width < f->width || out.height < job.lines) return -2;
  // Rounds up so that a remainder of fewer than kBandLines lines still gets a job; PackBand cuts
  // that band to length.
  decoder->runner->Run((job.lines + kBandLines - 1) / kBandLines, PackBand, &job);
  return 0;
}

// ---- encoder ---------------------------------------------------------------
//
// libavcodec's coder searches its quantisers in parallel but writes the slices
// of a picture one after the other. A frame is therefore coded as horizontal
// stripes of whole macroblock rows, each by a coder of its own on one runner
// thread, and the stripes' pictures are joined: a picture is its header, the
// table of its slices' sizes and the slices, in macroblock row order.

namespace {

// A coder with its buffers, for `lines` lines of the input starting at line y. During a Run one
// job works on a stripe, so it needs no lock; the calling thread reads `coded` and `ok` after Run
// has returned.
struct Stripe {
  AVCodecContext* ctx = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* sws = nullptr;
  int y = 0;
  int lines = 0;
  std::vector<uint8_t> coded;
  bool ok = false;

  ~Stripe() {
    sws_freeContext(sws);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
  }
};

uint32_t Be16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
void PutBe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

}  // namespace

// settings, width and height describe the open stripes, and Configure compares new requests with
// them. `in` points at the caller's picture during a Run and is null otherwise.
struct ProResFrameEncoder {
  SliceRunner* runner = nullptr;
  const AVCodec* codec = nullptr;
  ProResEncodeSettings settings;
  int width = 0;
  int height = 0;
  int64_t pts = 0;
  std::vector<std::unique_ptr<Stripe>> stripes;
  // The input of the frame being coded.
  const PictureRows* in = nullptr;

  bool Configure(const ProResEncodeSettings& s, int w, int h);
  bool OpenStripe(Stripe& stripe, const ProResEncodeSettings& s, int w);
  bool Join(std::vector<uint8_t>& out) const;
};

ProResFrameEncoder* ProResOpenFrameEncoder(SliceRunner& runner) {
  if (!IsCodecAvailable(CodecFamily::ProRes)) return nullptr;
  QuietLibav();
  auto e = std::make_unique<ProResFrameEncoder>();
  e->runner = &runner;
  e->codec = avcodec_find_encoder_by_name("prores_ks");
  if (e->codec == nullptr) return nullptr;
  return e.release();
}

void ProResCloseFrameEncoder(ProResFrameEncoder* encoder) { delete encoder; }

// Expects stripe.lines to be set. On false, whatever was allocated stays in the stripe and is
// released by its destructor.
bool ProResFrameEncoder::OpenStripe(Stripe& stripe, const ProResEncodeSettings& s, int w) {
  stripe.ctx = avcodec_alloc_context3(codec);
  stripe.frame = av_frame_alloc();
  stripe.packet = av_packet_alloc();
  if (stripe.ctx == nullptr || stripe.frame == nullptr || stripe.packet == nullptr) return false;
  AVCodecContext* ctx = stripe.ctx;
  ctx->width = w;
  ctx->height = stripe.lines;
  ctx->pix_fmt = AV_PIX_FMT_YUV422P10LE;
  // An encoder needs a time base to open. Frames are stamped with a running count in these units,
  // whatever the real rate.
  ctx->time_base = AVRational{1, 25};
  ctx->color_primaries = static_cast<AVColorPrimaries>(s.colourPrimaries);
  ctx->color_trc = static_cast<AVColorTransferCharacteristic>(s.transfer);
  ctx->colorspace = static_cast<AVColorSpace>(s.matrix);
  // Makes the coder write two field pictures per frame, the number Join looks for when interlace
  // is not 0.
  if (s.interlace != 0) ctx->flags |= AV_CODEC_FLAG_INTERLACED_DCT;
  // Each stripe's coder runs on one runner thread.
  ctx->thread_count = 1;
  av_opt_set_int(ctx->priv_data, "profile", s.profile, 0);
  // Zero or less leaves the profile's own target in place. av_opt_set_int refuses values beyond an
  // option's range, so larger targets are cut: 9000 becomes 8192.
  if (s.bitsPerMb > 0) av_opt_set_int(ctx->priv_data, "bits_per_mb", std::min(s.bitsPerMb, 8192), 0);
  if (avcodec_open2(ctx, codec, nullptr) < 0) return false;
  stripe.frame->format = AV_PIX_FMT_YUV422P10LE;
  stripe.frame->width = w;
  stripe.frame->height = stripe.lines;
  if (av_frame_get_buffer(stripe.frame, 0) < 0) return false;
  // Source and target have the same size, so this context converts packed 8-bit samples to planar
  // 10-bit ones without resampling the picture.
  stripe.sws = sws_getContext(w, stripe.lines, AV_PIX_FMT_UYVY422, w, stripe.lines, AV_PIX_FMT_YUV422P10LE, SWS_POINT,
                              nullptr, nullptr, nullptr);
  return stripe.sws != nullptr;
}

bool ProResFrameEncoder::Configure(const ProResEncodeSettings& s, int w, int h) {
  // Opening the coders is costly, so they are kept while nothing changes. A field added to
  // ProResEncodeSettings must be compared here as well, or a change to it would go on using the
  // old coders.
  if (!stripes.empty() && w == width && h == height && s.profile == settings.profile &&
      s.interlace == settings.interlace && s.bitsPerMb == settings.bitsPerMb &&
      s.colourPrimaries == settings.colourPrimaries && s.transfer == settings.transfer && s.matrix == settings.matrix)
    return true;
  // If opening fails below, the list is left empty, which makes the next call open everything
  // again even with the same settings.
  stripes.clear();
  // Whole macroblock rows of every picture (two field rows when
  // interlaced), equal but for the last; up to kStripesPerThread per thread.
  // The frame ends when its last stripe does: the smaller the stripes, the
  // less the others wait for it (four per thread of 1080i left a tenth of
  // the workers' time idle, more when a processor is shared). A stripe costs
  // a coder context, and its per-frame overhead is small beside its rows.
  const int unit = s.interlace != 0 ? 32 : 16;
  // For 1080 progressive lines and two threads: 68 units, 32 stripes wanted, 3 units or 48 lines
  // each. That gives 23 stripes, the last with 24 lines. Interlaced with four threads: 34 units,
  // 64 wanted, so 34 stripes of 32 lines, the last again with 24.
  const int units = (h + unit - 1) / unit;
  const int wanted = std::max(1, kStripesPerThread * std::max(1, runner->Width()));
  const int lines = unit * std::max(1, (units + wanted - 1) / wanted);
  for (int y = 0; y < h; y += lines) {
    auto stripe = std::make_unique<Stripe>();
    stripe->y = y;
    stripe->lines = std::min(lines, h - y);
    if (!OpenStripe(*stripe, s, w)) {
      stripes.clear();
      return false;
    }
    stripes.push_back(std::move(stripe));
  }
  settings = s;
  width = w;
  height = h;
  return true;
}

namespace {

void CodeStripe(void* context, int index, int /*thread*/) {
  auto* e = static_cast<ProResFrameEncoder*>(context);
  Stripe& s = *e->stripes[static_cast<size_t>(index)];
  // Cleared first, so that an early return counts as a failure and the previous frame's bytes in
  // `coded` are not taken for this one's.
  s.ok = false;
  // The coder may still refer to the last frame's samples; in that case this gives the stripe a
  // buffer of its own before they are overwritten.
  if (av_frame_make_writable(s.frame) < 0) return;
  const uint8_t* src[4] = {e->in->buffer + static_cast<size_t>(s.y) * e->in->rowBytes};
  const int srcStride[4] = {static_cast<int>(e->in->rowBytes)};
  sws_scale(s.sws, src, srcStride, 0, s.lines, s.frame->data, s.frame->linesize);
  s.frame->interlaced_frame = e->settings.interlace != 0;
  s.frame->top_field_first = e->settings.interlace == 1;
  s.frame->color_primaries = static_cast<AVColorPrimaries>(e->settings.colourPrimaries);
  s.frame->color_trc = static_cast<AVColorTransferCharacteristic>(e->settings.transfer);
  s.frame->colorspace = static_cast<AVColorSpace>(e->settings.matrix);
  s.frame->pts = e->pts;
  if (avcodec_send_frame(s.ctx, s.frame) < 0) return;
  av_packet_unref(s.packet);
  // The coder is intra-only and holds nothing back, so a sent frame yields its packet right away.
  if (avcodec_receive_packet(s.ctx, s.packet) < 0) return;
  s.coded.assign(s.packet->data, s.packet->data + s.packet->size);
  av_packet_unref(s.packet);
  s.ok = true;
}

// The pictures of one coded stripe: where each begins, its header size,
// slice count and total size.
struct PictureParts {
  size_t at = 0;
  size_t headerSize = 0;
  size_t slices = 0;
  size_t size = 0;
};

// Walks the pictures of one stripe and checks their bounds. Join copies from these offsets without
// further checks, so a picture whose header, size table or data would run past the coded bytes has
// to be refused here.
bool SplitPictures(const std::vector<uint8_t>& coded, int pictures, std::vector<PictureParts>& parts) {
  if (coded.size() < 10) return false;
  // The size word and tag take 8 bytes; the 16-bit word after them is the length of the frame
  // header that precedes the first picture.
  size_t at = 8 + Be16(coded.data() + 8);
  parts.clear();
  for (int p = 0; p < pictures; ++p) {
    if (at + 8 > coded.size()) return false;
    PictureParts part;
    part.at = at;
    // The header length sits in the upper five bits: 0x40 >> 3 is 8.
    part.headerSize = coded[at] >> 3;
    // The 32-bit picture size starts at an odd offset and is put together from two 16-bit halves.
    // It counts the header and the slice table as well as the slices.
    part.size = (size_t{Be16(coded.data() + at + 1)} << 16) | Be16(coded.data() + at + 3);
    part.slices = Be16(coded.data() + at + 5);
    if (part.headerSize < 8 || part.size < part.headerSize + 2 * part.slices || at + part.size > coded.size())
      return false;
    parts.push_back(part);
    at += part.size;
  }
  return true;
}

}  // namespace

bool ProResFrameEncoder::Join(std::vector<uint8_t>& out) const {
  const int pictures = settings.interlace != 0 ? 2 : 1;
  std::vector<std::vector<PictureParts>> parts(stripes.size());
  for (size_t s = 0; s < stripes.size(); ++s)
    if (!SplitPictures(stripes[s]->coded, pictures, parts[s])) return false;
  const std::vector<uint8_t>& first = stripes[0]->coded;
  const size_t frameHeader = 8 + Be16(first.data() + 8);
  out.assign(first.begin(), first.begin() + static_cast<ptrdiff_t>(frameHeader));
  for (int p = 0; p < pictures; ++p) {
    size_t slices = 0;
    for (const auto& stripe : parts) slices += stripe[static_cast<size_t>(p)].slices;
    // The picture header holds the slice count in 16 bits.
    if (slices > 0xFFFF) return false;
    const size_t start = out.size();
    // The picture header of the first stripe, with the joined counts.
    out.insert(out.end(), first.begin() + static_cast<ptrdiff_t>(parts[0][static_cast<size_t>(p)].at),
               first.begin() + static_cast<ptrdiff_t>(parts[0][static_cast<size_t>(p)].at + 8));
    // Makes room for the whole size table before any slice data. Three stripes of 15 slices give
    // 45 entries or 90 bytes, so the data begins 98 bytes after start.
    out.resize(start + 8 + 2 * slices);
    // An offset, not a pointer, as `out` may move when it grows.
    size_t table = start + 8;
    for (size_t s = 0; s < stripes.size(); ++s) {
      const PictureParts& part = parts[s][static_cast<size_t>(p)];
      const uint8_t* base = stripes[s]->coded.data() + part.at + part.headerSize;
      std::memcpy(out.data() + table, base, 2 * part.slices);
      table += 2 * part.slices;
    }
    // A second pass in the same stripe order as the table. Slices have no position of their own
    // and are found by adding up the sizes before them, so the two orders must match.
    for (size_t s = 0; s < stripes.size(); ++s) {
      const PictureParts& part = parts[s][static_cast<size_t>(p)];
      const uint8_t* data = stripes[s]->coded.data() + part.at + part.headerSize + 2 * part.slices;
      out.insert(out.end(), data, data + (part.size - part.headerSize - 2 * part.slices));
    }
    // Only 8 header bytes were copied, so the header must state 8 in its upper five bits, even if
    // the coder's own header was longer.
    out[start] = 8 << 3;
    if (out.size() - start > 0xFFFFFFFFu) return false;
    // Known only now that the slices are in place; it replaces the first stripe's own picture
    // size.
    PutBe32(out.data() + start + 1, static_cast<uint32_t>(out.size() - start));
    PutBe16(out.data() + start + 5, static_cast<uint32_t>(slices));
  }
  if (out.size() > 0xFFFFFFFFu) return false;
  PutBe32(out.data(), static_cast<uint32_t>(out.size()));
  return true;
}

int ProResEncodeFrame(ProResFrameEncoder* encoder, const ProResEncodeSettings& settings, const PictureRows& in,
                      std::vector<uint8_t>& out) {
  // The width must be even because two pixels share one pair of chroma samples.
  if (encoder == nullptr || in.buffer == nullptr || !IsUyvy(in.fourCC) || in.width <= 0 || in.height <= 0 ||
      (in.width & 1) != 0 || in.rowBytes < static_cast<size_t>(in.width) * 2)
    return -1;
  if (!encoder->Configure(settings, in.width, in.height)) return -1;
  // CodeStripe reads the picture through this pointer. It is cleared after Run, since the caller's
  // object need not outlive the call.
  encoder->in = &in;
  encoder->runner->Run(static_cast<int>(encoder->stripes.size()), CodeStripe, encoder);
  encoder->in = nullptr;
  // Advanced even when a stripe failed, because other coders may already have taken a frame with
  // this stamp.
  ++encoder->pts;
  // One failed stripe fails the frame, with `out` left as it was. A failure inside Join can leave
  // it partly written.
  for (const auto& s : encoder->stripes)
    if (!s->ok) return -1;
  return encoder->Join(out) ? 0 : -1;
}

}  // namespace qvn::platform::codec
