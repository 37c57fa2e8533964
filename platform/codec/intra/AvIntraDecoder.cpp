/*
 * Decodes one compressed picture per call through libavcodec and writes lines of the result as
 * packed or planar 4:2:2 samples. Decode sends a padded copy of the input as one packet, expects
 * the frame straight back, and lets To422 convert formats the packers do not take. PackLines and
 * PlanarLines then split the wanted lines over a BandPool, each band writing its own rows. The
 * returned frame belongs to the decoder, so it must be packed before the next Decode call.
 */
#include "platform/codec/intra/AvIntraDecoder.h"

#include "platform/codec/intra/IntraCodecs.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

namespace qvn::platform::codec::intra {
namespace {
// Up to four: a picture's slices and bands on the machine's processors, as
// libavcodec's own callers let it; more would only queue for them.
int DefaultDecodeThreads() {
  // hardware_concurrency may return 0 when it cannot tell; the clamp turns that into 1, and 16
  // processors into 4.
  const unsigned processors = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(processors, 1u, 4u));
}
std::atomic<int> g_threads{DefaultDecodeThreads()};

bool Is422(int fmt) { return fmt == AV_PIX_FMT_YUV422P || fmt == AV_PIX_FMT_YUVJ422P || fmt == AV_PIX_FMT_YUV422P10LE; }

}  // namespace

void SetDecodeThreads(int threads) { g_threads.store(std::max(1, threads)); }
int DecodeThreads() { return g_threads.load(); }

// m_ctx is set only once the packet and both frames exist, so IsOpen also vouches for them. The
// pool of one is there from the start because Pool() dereferences it even when opening failed.
AvIntraDecoder::AvIntraDecoder(AVCodecID id) : m_pool(std::make_unique<BandPool>(1)) {
  // Damaged input is reported through our results; libavcodec's own notes stay quiet.
  static const bool quiet = [] {
    if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);
    return true;
  }();
  (void)quiet;
  const AVCodec* codec = avcodec_find_decoder(id);
  if (codec == nullptr) return;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (ctx == nullptr) return;
  ctx->thread_count = DecodeThreads();
  // Slice threads share the work within one picture; frame threads would hold pictures back, and
  // Decode needs the frame of the packet it just sent.
  ctx->thread_type = FF_THREAD_SLICE;
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    return;
  }
  m_packet = av_packet_alloc();
  m_frame = av_frame_alloc();
  m_converted = av_frame_alloc();
  if (m_packet == nullptr || m_frame == nullptr || m_converted == nullptr) {
    avcodec_free_context(&ctx);
    return;
  }
  m_ctx = ctx;
  m_pool = std::make_unique<BandPool>(DecodeThreads());
}

AvIntraDecoder::~AvIntraDecoder() {
  sws_freeContext(m_sws);
  av_frame_free(&m_converted);
  av_frame_free(&m_frame);
  av_packet_free(&m_packet);
  av_buffer_unref(&m_input);
  avcodec_free_context(&m_ctx);
}

const AVFrame* AvIntraDecoder::Decode(const uint8_t* data, size_t size) {
  // The packet's size is an int, so the upper limit keeps the cast below from going negative.
  if (m_ctx == nullptr || data == nullptr || size == 0 || size > 0x7FFFFFF0u) return nullptr;
  // libavcodec reads up to its padding past the end: the bytes go through our
  // own padded buffer, reused while the decoder holds no reference to it.
  av_packet_unref(m_packet);
  const size_t need = size + AV_INPUT_BUFFER_PADDING_SIZE;
  // Writable means ours is the only reference left, which is why the old packet is dropped first;
  // a buffer the decoder still holds is replaced, not overwritten.
  if (m_input == nullptr || m_input->size < need || !av_buffer_is_writable(m_input)) {
    av_buffer_unref(&m_input);
    m_input = av_buffer_alloc(need);
    if (m_input == nullptr) return nullptr;
  }
  std::memcpy(m_input->data, data, size);
  std::memset(m_input->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  m_packet->buf = av_buffer_ref(m_input);
  if (m_packet->buf == nullptr) return nullptr;
  m_packet->data = m_input->data;
  m_packet->size = static_cast<int>(size);
  av_frame_unref(m_frame);
  if (avcodec_send_packet(m_ctx, m_packet) < 0) {
    avcodec_flush_buffers(m_ctx);
    return nullptr;
  }
  const int r = avcodec_receive_frame(m_ctx, m_frame);
  // Needing more input also counts as failure here, and the flush keeps this packet's remains out
  // of the next call.
  if (r < 0) {
    avcodec_flush_buffers(m_ctx);
    return nullptr;
  }
  if (m_frame->decode_error_flags != 0 || (m_frame->flags & AV_FRAME_FLAG_CORRUPT) != 0) return nullptr;
  return Is422(m_frame->format) ? m_frame : To422(m_frame);
}

const AVFrame* AvIntraDecoder::To422(const AVFrame* f) {
  m_sws = sws_getCachedContext(m_sws, f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
                               f->height, AV_PIX_FMT_YUV422P, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (m_sws == nullptr) return nullptr;
  if (m_converted->width != f->width || m_converted->height != f->height) {
    av_frame_unref(m_converted);
    m_converted->format = AV_PIX_FMT_YUV422P;
    m_converted->width = f->width;
    m_converted->height = f->height;
    if (av_frame_get_buffer(m_converted, 0) < 0) return nullptr;
  }
  if (av_frame_make_writable(m_converted) < 0) return nullptr;
  sws_scale(m_sws, f->data, f->linesize, 0, f->height, m_converted->data, m_converted->linesize);
  // sws_scale moves samples only, so the field flags are carried over by hand.
  m_converted->interlaced_frame = f->interlaced_frame;
  m_converted->top_field_first = f->top_field_first;
  return m_converted;
}

namespace {
// linesize counts bytes for 10-bit samples too, so callers cast to uint16_t only after the offset
// is added.
const uint8_t* Row(const AVFrame* f, int plane, int y) {
  return f->data[plane] + static_cast<ptrdiff_t>(y) * f->linesize[plane];
}
}  // namespace

void PackLines(BandPool& pool, const AVFrame* f, PackedOrder order, uint8_t* dst, size_t rowBytes, int width,
               int lines, int firstLine, int lineStep) {
  // Two pixels share one U and V, so an odd width loses its last pixel: 721 becomes 720.
  width = std::min(width, f->width) & ~1;
  const bool ten = f->format == AV_PIX_FMT_YUV422P10LE;
  pool.Run(lines, [&](int begin, int end) {
    for (int n = begin; n < end; ++n) {
      const int y = firstLine + n * lineStep;
      if (y < 0 || y >= f->height) break;
      uint8_t* out = dst + static_cast<size_t>(n) * rowBytes;
      if (ten) {
        PackRow10(reinterpret_cast<const uint16_t*>(Row(f, 0, y)), reinterpret_cast<const uint16_t*>(Row(f, 1, y)),
                  reinterpret_cast<const uint16_t*>(Row(f, 2, y)), out, width, order);
      } else {
        PackRow8(Row(f, 0, y), Row(f, 1, y), Row(f, 2, y), out, width, order);
      }
    }
  });
}

void PlanarLines(BandPool& pool, const AVFrame* f, uint8_t* dst, int width, int lines, int firstLine,
                 int lineStep) {
  width = std::min(width, f->width) & ~1;
  const bool ten = f->format == AV_PIX_FMT_YUV422P10LE;
  // The clipped width sets the plane offsets: 720 by 480 puts U at 345600 and V at 518400, 691200
  // bytes in all.
  const size_t lumaSize = static_cast<size_t>(width) * lines;
  const size_t chromaSize = lumaSize / 2;
  pool.Run(lines, [&](int begin, int end) {
    for (int plane = 0; plane < 3; ++plane) {
      const int w = plane == 0 ? width : width / 2;
      uint8_t* base = plane == 0 ? dst : dst + lumaSize + (plane - 1) * chromaSize;
      for (int n = begin; n < end; ++n) {
        const int y = firstLine + n * lineStep;
        if (y < 0 || y >= f->height) break;
        uint8_t* out = base + static_cast<size_t>(n) * w;
        if (ten) {
          NarrowRow10(reinterpret_cast<const uint16_t*>(Row(f, plane, y)), out, w);
        } else {
          std::memcpy(out, Row(f, plane, y), static_cast<size_t>(w));
        }
      }
    }
  });
}

}  // namespace qvn::platform::codec::intra

namespace qvn::platform::codec {
void SetIntraDecodeThreads(int threads) { intra::SetDecodeThreads(threads); }
}  // namespace qvn::platform::codec
