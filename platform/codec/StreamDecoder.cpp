#include "platform/codec/StreamDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/cpu.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/rational.h>
#include <libswscale/swscale.h>
}

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <atomic>
#include <cstring>
#include <mutex>
#include <memory>
#include <new>
#include <vector>

#include "platform/codec/BandPool.h"
#include "platform/codec/FourCC.h"
#include "platform/codec/Yuv420ToYuyv.h"
#include "platform/codec/intra/PackRows.h"

namespace qvn::platform::codec {
namespace {

std::atomic<int> g_threads{1};

constexpr uint32_t kI420 = MakeFourCC("I420");
constexpr uint32_t kI422 = MakeFourCC("I422");
constexpr uint32_t kYUYV = MakeFourCC("YUYV");

struct Decoder : StreamDecoder {
  CodecFamily family = CodecFamily::Mpeg2;
  AVCodecContext* ctx = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* scratch = nullptr;
  AVFrame* ready = nullptr;
  bool haveReady = false;
  AVFrame* held = nullptr;  // kept by kHoldPicture: a reference, no copy
  bool haveHeld = false;
  bool error = false;
  bool haveSequence = false;
  bool draining = false;  // end of stream sent, the decoder's last pictures not all taken
  uint32_t decoded = 0;
  const AVCodec* codec = nullptr;
  bool threadsSettled = false;  // H.264: slice threads kept only for pictures of several slices
  // The context is made when it is first needed, so that a decoder switched
  // to frame threads before it is fed opens only the one it decodes on (an
  // H.264 context is most of a megabyte, made again on each frame thread).
  bool contextDue = false;
  int dueThreads = 1;  // the slice threads set when the decoder was opened
  std::vector<uint8_t> unit;  // bytes of the current picture, with the decoder's padding
  size_t unitSize = 0;
  SwsContext* sws = nullptr;
  // Frame threads: the conversion runs on slice threads of its own too.
  int frameThreads = -1;  // -1: none
  SwsContext* threadedSws = nullptr;
  int threadedKey[6] = {};  // source width, height, format; target width, height, format
  AVFrame* source = nullptr;  // views of the ready picture and the caller's planes
  AVFrame* target = nullptr;
  AVFrame* scaled = nullptr;  // a picture of odd size, scaled before it is copied out
  std::unique_ptr<BandPool> pool;  // copies a ready picture out in bands
  Yuv420ToYuyv packer;             // 4:2:0 to YUYV as libswscale makes it
  int packerRefused[2] = {};       // the last size the packer does not cover
  MessageFunction errPrintf = nullptr;
  uint32_t sequence[11] = {};
  alignas(8) uint8_t matrix[kMatrixRecordSize] = {};
  alignas(8) uint8_t picture[kPictureRecordSize] = {};

  ~Decoder() { Close(); }

  void Close() {
    contextDue = false;
    avcodec_free_context(&ctx);
    av_packet_free(&packet);
    av_frame_free(&scratch);
    av_frame_free(&ready);
    av_frame_free(&held);
    haveHeld = false;
    av_frame_free(&scaled);
    av_frame_free(&source);
    av_frame_free(&target);
    sws_freeContext(sws);
    sws = nullptr;
    sws_freeContext(threadedSws);
    threadedSws = nullptr;
    haveReady = false;
  }
};

Decoder* Self(StreamDecoder* p) { return static_cast<Decoder*>(p); }

void Store32(uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); }
void Store16(uint8_t* at, uint16_t v) { std::memcpy(at, &v, 2); }

uint32_t ChromaCode(AVPixelFormat f) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
  if (d == nullptr) return 0;
  if (d->log2_chroma_w == 1 && d->log2_chroma_h == 1) return 1;
  if (d->log2_chroma_w == 1 && d->log2_chroma_h == 0) return 2;
  if (d->log2_chroma_w == 0 && d->log2_chroma_h == 0) return 3;
  return 0;
}

void DescribeSequence(Decoder& d, const AVFrame& f) {
  AVRational sar = f.sample_aspect_ratio;
  if (sar.num <= 0 || sar.den <= 0) sar = AVRational{1, 1};
  int dw = 0;
  int dh = 0;
  av_reduce(&dw, &dh, static_cast<int64_t>(f.width) * sar.num, static_cast<int64_t>(f.height) * sar.den, 1 << 20);
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f.format));
  d.sequence[0] = static_cast<uint32_t>(f.width);
  d.sequence[1] = static_cast<uint32_t>(f.height);
  d.sequence[2] = ChromaCode(static_cast<AVPixelFormat>(f.format));
  d.sequence[3] = f.interlaced_frame != 0 ? 0u : 1u;
  d.sequence[4] = static_cast<uint32_t>(std::max(0, d.ctx->framerate.num));
  d.sequence[5] = static_cast<uint32_t>(std::max(0, d.ctx->framerate.den));
  d.sequence[6] = desc != nullptr ? static_cast<uint32_t>(desc->comp[0].depth) : 8u;
  d.sequence[7] = static_cast<uint32_t>(dw);
  d.sequence[8] = static_cast<uint32_t>(dh);
  d.sequence[9] = static_cast<uint32_t>(d.ctx->coded_width);
  d.sequence[10] = static_cast<uint32_t>(d.ctx->coded_height);
  d.haveSequence = true;
}

void TakeFrames(Decoder& d) {
  for (;;) {
    const int r = avcodec_receive_frame(d.ctx, d.scratch);
    if (r != 0) break;
    if (d.scratch->decode_error_flags != 0 || (d.scratch->flags & AV_FRAME_FLAG_CORRUPT) != 0) d.error = true;
    av_frame_unref(d.ready);
    av_frame_move_ref(d.ready, d.scratch);
    d.haveReady = true;
    ++d.decoded;
    DescribeSequence(d, *d.ready);
  }
}

// True when an H.264 unit holds a coded slice (the search stops at the first,
// which follows the few parameter sets and messages in front of it).
bool HasCodedSlice(const uint8_t* p, size_t n) {
  for (size_t i = 0; i + 3 < n; ++i) {
    if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1) continue;
    const int type = p[i + 3] & 0x1F;
    if (type >= 1 && type <= 5) return true;
    i += 2;
  }
  return false;
}

size_t CountCodedSlices(const uint8_t* p, size_t n) {
  size_t count = 0;
  for (size_t i = 0; i + 3 < n; ++i) {
    if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1) continue;
    const int type = p[i + 3] & 0x1F;
    if (type >= 1 && type <= 5) ++count;
    i += 2;
  }
  return count;
}

bool OpenContext(Decoder& d, int threads, bool frameThreads = false) {
  avcodec_free_context(&d.ctx);
  d.ctx = avcodec_alloc_context3(d.codec);
  if (d.ctx == nullptr) return false;
  d.ctx->thread_count = threads;
  if (frameThreads) {
    d.ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  } else {
    // Every picture leaves as soon as it is decoded.
    d.ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    d.ctx->thread_type = FF_THREAD_SLICE;
  }
  if (avcodec_open2(d.ctx, d.codec, nullptr) < 0) {
    avcodec_free_context(&d.ctx);
    return false;
  }
  return true;
}

// The context a decoder made without one opens on first use; false when it
// cannot be opened (the decoder then refuses as if closed) or was closed.
bool EnsureContext(Decoder& d) {
  if (d.ctx != nullptr || !d.contextDue) return d.ctx != nullptr;
  d.contextDue = false;
  if (!OpenContext(d, d.dueThreads) && d.errPrintf != nullptr) d.errPrintf("decoder %s cannot be opened", d.codec->name);
  return d.ctx != nullptr;
}

// Slice threads only slow down H.264 pictures of one slice (the deblocking
// is deferred to a pass of its own): the first picture decides, before
// anything was decoded.
void SettleThreads(Decoder& d) {
  if (d.family != CodecFamily::H264 || d.threadsSettled) return;
  const size_t slices = CountCodedSlices(d.unit.data(), d.unitSize);
  if (slices == 0) return;
  d.threadsSettled = true;
  if (slices < 2 && d.ctx->thread_count != 1 && d.decoded == 0 && !OpenContext(d, 1) && d.errPrintf != nullptr)
    d.errPrintf("decoder %s cannot be opened", d.codec->name);
}

// Decodes the bytes gathered since the picture started.
void DecodeUnit(Decoder& d) {
  if (d.ctx == nullptr || d.unitSize == 0) return;
  SettleThreads(d);
  if (d.ctx == nullptr) {
    d.unitSize = 0;
    d.error = true;
    return;
  }
  d.packet->data = d.unit.data();
  d.packet->size = static_cast<int>(d.unitSize);
  const int r = avcodec_send_packet(d.ctx, d.packet);
  const size_t size = d.unitSize;
  d.packet->data = nullptr;
  d.packet->size = 0;
  d.unitSize = 0;
  // Parameter sets alone make no picture; that is no error of the stream.
  if (r < 0 && (d.family != CodecFamily::H264 || HasCodedSlice(d.unit.data(), size))) {
    d.error = true;
    if (d.errPrintf != nullptr) d.errPrintf("picture refused by the decoder (%d)", r);
  }
  TakeFrames(d);
}

size_t CopyBytes(StreamDecoder* self, const uint8_t* bytes, size_t count) {
  Decoder& d = *Self(self);
  if (!EnsureContext(d)) return 0;
  if (bytes == nullptr || count == 0) {
    DecodeUnit(d);
    return d.haveReady || d.error ? 1 : 0;
  }
  if (count > static_cast<size_t>(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE - d.unitSize) return 0;
  if (d.draining) {
    avcodec_flush_buffers(d.ctx);
    d.draining = false;
  }
  // The status speaks of the last picture decoded; a new one starts clean.
  if (d.unitSize == 0) d.error = false;
  // Grown only: a picture smaller than the largest so far zero-fills nothing.
  const size_t need = d.unitSize + count + AV_INPUT_BUFFER_PADDING_SIZE;
  try {
    if (d.unit.size() < need) d.unit.resize(need);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  std::memcpy(d.unit.data() + d.unitSize, bytes, count);
  d.unitSize += count;
  std::memset(d.unit.data() + d.unitSize, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  return count;
}

bool PlanesTake(const PictureDescription& desc) {
  const uint32_t w = desc.width;
  for (int p = 0; p < 3; ++p) {
    if (desc.planes[p] == nullptr || desc.rowSize[p] < (p == 0 ? w : w / 2)) return false;
  }
  return true;
}

// Runs of picture planes are written with streaming stores: these do not
// read the target's old bytes first, which is most of the memory traffic of
// copying a picture that has left the caches (as a decoded HD picture has).
// Short runs (small pictures) keep ordinary stores and stay cached.
constexpr size_t kStreamingRun = 64 * 1024;

void CopyRun(uint8_t* to, const uint8_t* from, size_t n) {
#if defined(__SSE2__)
  if (n >= kStreamingRun) {
    const size_t head = (16 - (reinterpret_cast<uintptr_t>(to) & 15)) & 15;
    std::memcpy(to, from, head);
    to += head;
    from += head;
    n -= head;
    const size_t blocks = n / 64;
    for (size_t i = 0; i < blocks; ++i, to += 64, from += 64) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 32));
      const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 48));
      _mm_stream_si128(reinterpret_cast<__m128i*>(to), a);
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + 16), b);
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + 32), c);
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + 48), e);
    }
    // Streaming stores are weakly ordered: visible to whoever waits for the band from here on.
    _mm_sfence();
    std::memcpy(to, from, n - blocks * 64);
    return;
  }
#endif
  std::memcpy(to, from, n);
}

bool PlaneCopy(BandPool& pool, const AVFrame& f, const PictureDescription& desc, int chromaHeightShift) {
  const int w = static_cast<int>(desc.width);
  const int h = static_cast<int>(desc.height);
  if (!PlanesTake(desc)) return false;
  // Bands of luma lines, each with the chroma lines beside them.
  pool.Run(h, [&](int begin, int end) {
    for (int p = 0; p < 3; ++p) {
      const int pw = p == 0 ? w : w / 2;
      const int shift = p == 0 ? 0 : chromaHeightShift;
      const int ph = h >> shift;
      const int first = begin >> shift;
      const int last = end == h ? ph : end >> shift;
      uint8_t* to = desc.planes[p] + static_cast<size_t>(first) * desc.rowSize[p];
      const uint8_t* from = f.data[p] + static_cast<ptrdiff_t>(first) * f.linesize[p];
      // Rows without padding on both sides: the band is one run of bytes.
      if (f.linesize[p] == pw && desc.rowSize[p] == static_cast<uint32_t>(pw)) {
        if (last > first) CopyRun(to, from, static_cast<size_t>(last - first) * static_cast<size_t>(pw));
        continue;
      }
      for (int y = first; y < last; ++y, to += desc.rowSize[p], from += f.linesize[p])
        std::memcpy(to, from, static_cast<size_t>(pw));
    }
  });
  return true;
}

bool PackYuyv(BandPool& pool, const AVFrame& f, const PictureDescription& desc) {
  const int w = static_cast<int>(desc.width);
  if (desc.planes[0] == nullptr || desc.rowSize[0] < static_cast<uint32_t>(2 * w)) return false;
  pool.Run(static_cast<int>(desc.height), [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      // An odd last pixel has no chroma pair and is left out.
      intra::PackRow8(f.data[0] + static_cast<ptrdiff_t>(y) * f.linesize[0],
                      f.data[1] + static_cast<ptrdiff_t>(y) * f.linesize[1],
                      f.data[2] + static_cast<ptrdiff_t>(y) * f.linesize[2],
                      desc.planes[0] + static_cast<size_t>(y) * desc.rowSize[0], w & ~1, intra::PackedOrder::YUY2);
    }
  });
  return true;
}

bool ScaleOddPicture(Decoder& d, const AVFrame& f, const PictureDescription& desc, AVPixelFormat target) {
  if (d.scaled == nullptr) d.scaled = av_frame_alloc();
  if (d.scaled == nullptr) return false;
  AVFrame& s = *d.scaled;
  if (s.width != static_cast<int>(desc.width) || s.height != static_cast<int>(desc.height) || s.format != target) {
    av_frame_unref(&s);
    s.width = static_cast<int>(desc.width);
    s.height = static_cast<int>(desc.height);
    s.format = target;
    if (av_frame_get_buffer(&s, 0) < 0) {
      av_frame_unref(&s);
      return false;
    }
  }
  if (sws_scale(d.sws, f.data, f.linesize, 0, f.height, s.data, s.linesize) <= 0) return false;
  if (target != AV_PIX_FMT_YUYV422) return PlaneCopy(*d.pool, s, desc, target == AV_PIX_FMT_YUV420P ? 1 : 0);
  av_image_copy_plane(desc.planes[0], static_cast<int>(desc.rowSize[0]), s.data[0], s.linesize[0],
                      2 * static_cast<int>(desc.width), static_cast<int>(desc.height));
  return true;
}

void KeepBuffer(void*, uint8_t*) {}

// The same conversion as sws_scale over the whole picture, on slice threads;
// false when the scaler cannot be set up so (the caller then scales alone).
bool ScaleOnThreads(Decoder& d, const AVFrame& f, uint8_t* const dst[4], const int dstStride[4], int width, int height,
                    AVPixelFormat target) {
  const int key[6] = {f.width, f.height, f.format, width, height, static_cast<int>(target)};
  if (d.threadedSws == nullptr || !std::equal(std::begin(key), std::end(key), d.threadedKey)) {
    // 0 is one thread per core, counted here: swscale left to count them
    // itself leaks two frames per context when it finds a single core.
    const int threads = d.frameThreads > 0 ? d.frameThreads : av_cpu_count();
    sws_freeContext(d.threadedSws);
    d.threadedSws = sws_alloc_context();
    if (d.threadedSws == nullptr) return false;
    SwsContext* c = d.threadedSws;
    const bool set = av_opt_set_int(c, "srcw", f.width, 0) >= 0 && av_opt_set_int(c, "srch", f.height, 0) >= 0 &&
                     av_opt_set_int(c, "src_format", f.format, 0) >= 0 && av_opt_set_int(c, "dstw", width, 0) >= 0 &&
                     av_opt_set_int(c, "dsth", height, 0) >= 0 && av_opt_set_int(c, "dst_format", target, 0) >= 0 &&
                     av_opt_set_int(c, "sws_flags", SWS_BICUBIC, 0) >= 0 &&
                     av_opt_set_int(c, "threads", threads, 0) >= 0;
    if (!set || sws_init_context(c, nullptr, nullptr) < 0) {
      sws_freeContext(d.threadedSws);
      d.threadedSws = nullptr;
      return false;
    }
    std::copy(std::begin(key), std::end(key), d.threadedKey);
  }
  if (d.source == nullptr) d.source = av_frame_alloc();
  if (d.target == nullptr) d.target = av_frame_alloc();
  if (d.source == nullptr || d.target == nullptr) return false;
  if (av_frame_ref(d.source, &f) < 0) return false;
  AVFrame& t = *d.target;
  t.width = width;
  t.height = height;
  t.format = target;
  // The caller's planes, lent for this call only.
  bool ok = true;
  for (int p = 0; p < 4 && dst[p] != nullptr; ++p) {
    t.data[p] = dst[p];
    t.linesize[p] = dstStride[p];
    t.buf[p] = av_buffer_create(dst[p], static_cast<size_t>(dstStride[p]) * static_cast<size_t>(height), &KeepBuffer,
                                nullptr, 0);
    if (t.buf[p] == nullptr) ok = false;
  }
  ok = ok && sws_scale_frame(d.threadedSws, &t, d.source) >= 0;
  av_frame_unref(&t);
  av_frame_unref(d.source);
  return ok;
}

bool PackerCovers(Decoder& d, const AVFrame& f) {
  if (f.width == d.packerRefused[0] && f.height == d.packerRefused[1]) return false;
  if (d.packer.Prepare(f.width, f.height)) return true;
  d.packerRefused[0] = f.width;
  d.packerRefused[1] = f.height;
  return false;
}

bool PackYuyvFrom420(Decoder& d, const AVFrame& f, const PictureDescription& desc) {
  if (desc.planes[0] == nullptr || desc.rowSize[0] < 2 * desc.width) return false;
  const uint8_t* const planes[3] = {f.data[0], f.data[1], f.data[2]};
  const int strides[3] = {f.linesize[0], f.linesize[1], f.linesize[2]};
  d.pool->Run(f.height, [&](int begin, int end) {
    d.packer.ConvertLines(planes, strides, desc.planes[0], static_cast<ptrdiff_t>(desc.rowSize[0]), begin, end);
  });
  return true;
}

AVPixelFormat TargetFormat(const PictureDescription& desc) {
  if (desc.fourCC == kI420) return AV_PIX_FMT_YUV420P;
  if (desc.fourCC == kI422) return AV_PIX_FMT_YUV422P;
  if (desc.fourCC == kYUYV) return AV_PIX_FMT_YUYV422;
  return AV_PIX_FMT_NONE;
}

bool ValidSize(const PictureDescription& desc) {
  return desc.width != 0 && desc.height != 0 && desc.width <= 16384 && desc.height <= 16384;
}

// How a picture goes into the described planes without a scaler.
enum class DirectCopy { None, Planes, Packed };

DirectCopy DirectCopyOf(const AVFrame& f, const PictureDescription& desc, AVPixelFormat target) {
  const auto fmt = static_cast<AVPixelFormat>(f.format);
  if (static_cast<uint32_t>(f.width) != desc.width || static_cast<uint32_t>(f.height) != desc.height)
    return DirectCopy::None;
  if (target == fmt && target != AV_PIX_FMT_YUYV422) return DirectCopy::Planes;
  if (target == AV_PIX_FMT_YUYV422 && fmt == AV_PIX_FMT_YUV422P) return DirectCopy::Packed;
  return DirectCopy::None;
}

int32_t CopyFrame(Decoder& d, const AVFrame& f, const PictureDescription& desc) {
  const auto fmt = static_cast<AVPixelFormat>(f.format);
  if (!ValidSize(desc)) return -2;
  const AVPixelFormat target = TargetFormat(desc);
  if (target == AV_PIX_FMT_NONE) return -3;
  const DirectCopy direct = DirectCopyOf(f, desc, target);
  bool ok = false;
  if (direct == DirectCopy::Planes) {
    ok = PlaneCopy(*d.pool, f, desc, fmt == AV_PIX_FMT_YUV420P ? 1 : 0);
  } else if (direct == DirectCopy::Packed) {
    ok = PackYuyv(*d.pool, f, desc);
  } else if (static_cast<uint32_t>(f.width) == desc.width && static_cast<uint32_t>(f.height) == desc.height &&
             target == AV_PIX_FMT_YUYV422 && fmt == AV_PIX_FMT_YUV420P && PackerCovers(d, f)) {
    ok = PackYuyvFrom420(d, f, desc);
  } else {
    const int planes = target == AV_PIX_FMT_YUYV422 ? 1 : 3;
    for (int p = 0; p < planes; ++p) {
      const uint32_t need = p == 0 ? (planes == 1 ? 2 * desc.width : desc.width) : desc.width / 2;
      if (desc.planes[p] == nullptr || desc.rowSize[p] < need) return -2;
    }
    d.sws = sws_getCachedContext(d.sws, f.width, f.height, fmt, static_cast<int>(desc.width), static_cast<int>(desc.height),
                                 target, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (d.sws == nullptr) return -4;
    uint8_t* dst[4] = {desc.planes[0], planes == 3 ? desc.planes[1] : nullptr, planes == 3 ? desc.planes[2] : nullptr,
                       nullptr};
    int dstStride[4] = {static_cast<int>(desc.rowSize[0]), planes == 3 ? static_cast<int>(desc.rowSize[1]) : 0,
                        planes == 3 ? static_cast<int>(desc.rowSize[2]) : 0, 0};
    // swscale writes chroma (width + 1) / 2 wide and, for 4:2:0, (height + 1) / 2
    // rows: one more than the planes hold when a size is odd. Such a picture is
    // scaled into a frame of ours and copied out as described.
    if (desc.width % 2 == 0 && desc.height % 2 == 0) {
      ok = (d.frameThreads >= 0 &&
            ScaleOnThreads(d, f, dst, dstStride, static_cast<int>(desc.width), static_cast<int>(desc.height), target)) ||
           sws_scale(d.sws, f.data, f.linesize, 0, f.height, dst, dstStride) > 0;
    } else {
      ok = ScaleOddPicture(d, f, desc, target);
    }
  }
  return ok ? 0 : -2;
}

int32_t CopyPicture(Decoder& d, const PictureDescription& desc) {
  if (!d.haveReady) return -1;
  const int32_t r = CopyFrame(d, *d.ready, desc);
  if (r == 0) d.haveReady = false;
  return r;
}

// Only a picture that copies straight into such planes is kept: a later copy
// then fails for no reason a copy now would not.
int32_t HoldPicture(Decoder& d, const PictureDescription& desc) {
  if (!d.haveReady) return -1;
  if (!ValidSize(desc)) return 1;
  const DirectCopy direct = DirectCopyOf(*d.ready, desc, TargetFormat(desc));
  if (direct == DirectCopy::None) return 1;
  if (direct == DirectCopy::Planes ? !PlanesTake(desc)
                                   : desc.planes[0] == nullptr || desc.rowSize[0] < 2 * desc.width)
    return 1;
  AVFrame* kept = av_frame_clone(d.ready);
  if (kept == nullptr) return 1;
  av_frame_free(&d.held);
  d.held = kept;
  d.haveHeld = true;
  d.haveReady = false;
  return 0;
}

int32_t Drain(Decoder& d) {
  if (d.haveReady) return static_cast<int32_t>(kPictureComplete);
  if (!d.draining) {
    DecodeUnit(d);
    if (d.haveReady) return static_cast<int32_t>(kPictureComplete);
    avcodec_send_packet(d.ctx, nullptr);
    d.draining = true;
  }
  if (avcodec_receive_frame(d.ctx, d.scratch) == 0) {
    if (d.scratch->decode_error_flags != 0 || (d.scratch->flags & AV_FRAME_FLAG_CORRUPT) != 0) d.error = true;
    av_frame_unref(d.ready);
    av_frame_move_ref(d.ready, d.scratch);
    d.haveReady = true;
    ++d.decoded;
    DescribeSequence(d, *d.ready);
    return static_cast<int32_t>(kPictureComplete);
  }
  avcodec_flush_buffers(d.ctx);
  d.draining = false;
  return 0;
}

int32_t Information(StreamDecoder* self, uint32_t offset, uint32_t identifier, void* pointer, uint32_t size) {
  Decoder& d = *Self(self);
  // Closed, or its context could not be opened.
  if (d.ctx == nullptr && !d.contextDue) return -1;
  const bool mpeg = d.family == CodecFamily::Mpeg2;
  switch (identifier) {
    case stream_info::kOpenSetup1:
    case stream_info::kOpenSetup2:
    case stream_info::kOpenSetup3:
    case stream_info::kOpenSetup4:
    case stream_info::kOpenSetup5:
      return 0;
    case stream_info::kStartPicture:
      d.unitSize = 0;
      d.error = false;
      return 0;
    case stream_info::kCompletion:
      return d.haveReady ? static_cast<int32_t>(kPictureComplete) : 0;
    case stream_info::kStatus: {
      uint32_t s = 0;
      if (d.haveReady) s |= mpeg ? (kMpegPictureReady | kMpegFrameReady) : kAvcPictureReady;
      if (d.error) s |= mpeg ? kMpegBitstreamError : kAvcBitstreamError;
      return static_cast<int32_t>(s);
    }
    case stream_info::kSequenceInfo: {
      if (pointer == nullptr || size < sizeof(void*) || !d.haveSequence) return -1;
      const uint32_t* address = d.sequence;
      std::memcpy(pointer, &address, sizeof(address));
      return 0;
    }
    case stream_info::kMatrixRecord: {
      if (pointer == nullptr || size < sizeof(void*)) return -1;
      const uint8_t* address = nullptr;
      if (d.haveSequence && d.ready->colorspace != AVCOL_SPC_UNSPECIFIED && d.ready->colorspace != AVCOL_SPC_RESERVED) {
        Store32(d.matrix + 16, static_cast<uint32_t>(d.ready->colorspace));
        address = d.matrix;
      }
      std::memcpy(pointer, &address, sizeof(address));
      return 0;
    }
    case stream_info::kPictureRecord: {
      if (pointer == nullptr || size < sizeof(void*) || !d.haveReady) return -1;
      uint32_t type = 0;
      if (d.ready->pict_type == AV_PICTURE_TYPE_I) type = 1;
      if (d.ready->pict_type == AV_PICTURE_TYPE_P) type = 2;
      if (d.ready->pict_type == AV_PICTURE_TYPE_B) type = 3;
      Store16(d.picture, static_cast<uint16_t>(d.decoded - 1));
      Store32(d.picture + 4, type);
      Store32(d.picture + 88, d.ready->interlaced_frame != 0 ? 0u : 1u);
      const uint8_t* address = d.picture;
      std::memcpy(pointer, &address, sizeof(address));
      return 0;
    }
    case stream_info::kDrain:
      if (!EnsureContext(d)) return -1;
      return Drain(d);
    case stream_info::kFrameThreads:
      if (d.decoded != 0 || d.unitSize != 0 || d.draining || d.haveReady) return -1;
      d.threadsSettled = true;
      d.contextDue = false;
      if (!OpenContext(d, static_cast<int>(std::min<uint32_t>(offset, 64)), true)) {
        if (d.errPrintf != nullptr) d.errPrintf("decoder %s cannot be opened on frame threads", d.codec->name);
        OpenContext(d, g_threads.load());
        return -1;
      }
      d.frameThreads = static_cast<int>(std::min<uint32_t>(offset, 64));
      return 0;
    case stream_info::kCopyPicture:
      if (pointer == nullptr || size < sizeof(PictureDescription)) return -1;
      return CopyPicture(d, *static_cast<const PictureDescription*>(pointer));
    case stream_info::kHoldPicture:
      if (pointer == nullptr || size < sizeof(PictureDescription)) return -1;
      return HoldPicture(d, *static_cast<const PictureDescription*>(pointer));
    case stream_info::kCopyHeldPicture:
      if (pointer == nullptr || size < sizeof(PictureDescription) || !d.haveHeld) return -1;
      return CopyFrame(d, *d.held, *static_cast<const PictureDescription*>(pointer));
    default:
      return -1;
  }
}

void Done(StreamDecoder* self, int32_t /*flag*/) { Self(self)->Close(); }

void Free(StreamDecoder* self) { delete Self(self); }

StreamDecoder* Open(CodecFamily family, AVCodecID id, ResourceCallback resources) {
  if (!IsCodecAvailable(family)) return nullptr;
  // Damaged pictures reach the caller through the status word, not stderr.
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });
  const AVCodec* codec = avcodec_find_decoder(id);
  if (codec == nullptr) return nullptr;
  auto* d = new (std::nothrow) Decoder();
  if (d == nullptr) return nullptr;
  d->copyBytes = &CopyBytes;
  d->information = &Information;
  d->done = &Done;
  d->free = &Free;
  d->family = family;
  if (resources != nullptr) d->errPrintf = reinterpret_cast<MessageFunction>(resources("err_printf"));
  d->codec = codec;
  d->packet = av_packet_alloc();
  d->scratch = av_frame_alloc();
  d->ready = av_frame_alloc();
  d->pool = std::make_unique<BandPool>(std::max(1, g_threads.load()));
  d->contextDue = true;
  d->dueThreads = g_threads.load();
  if (d->packet == nullptr || d->scratch == nullptr || d->ready == nullptr) {
    if (d->errPrintf != nullptr) d->errPrintf("decoder %s cannot be opened", codec->name);
    delete d;
    return nullptr;
  }
  return d;
}

StreamDecoder* OpenMpegVideo(ResourceCallback resources, int32_t, int32_t) {
  return Open(CodecFamily::Mpeg2, AV_CODEC_ID_MPEG2VIDEO, resources);
}

StreamDecoder* OpenH264Video(ResourceCallback resources, int32_t, int32_t) {
  return Open(CodecFamily::H264, AV_CODEC_ID_H264, resources);
}

const StreamCodecModule kMpegModule{&OpenMpegVideo};
const StreamCodecModule kH264Module{&OpenH264Video};

}  // namespace

const StreamCodecModule* LoadStreamCodec(CodecFamily family) {
  if (!IsCodecAvailable(family)) return nullptr;
  if (family == CodecFamily::Mpeg2) return &kMpegModule;
  if (family == CodecFamily::H264) return &kH264Module;
  return nullptr;
}

void SetStreamDecoderThreads(int threads) { g_threads.store(std::max(0, threads)); }

}  // namespace qvn::platform::codec
