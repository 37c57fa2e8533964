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
std::atomic<int> g_threads{1};

bool Is422(int fmt) { return fmt == AV_PIX_FMT_YUV422P || fmt == AV_PIX_FMT_YUVJ422P || fmt == AV_PIX_FMT_YUV422P10LE; }

// 10-bit to 8-bit with rounding.
inline uint8_t To8(uint16_t v) { return static_cast<uint8_t>(std::min<int>(255, (v + 2) >> 2)); }

inline uint8_t Sample(const AVFrame* f, int plane, int x, int y, bool tenBit) {
  const uint8_t* row = f->data[plane] + static_cast<ptrdiff_t>(y) * f->linesize[plane];
  if (!tenBit) return row[x];
  uint16_t v;
  std::memcpy(&v, row + 2 * x, 2);
  return static_cast<uint8_t>(std::min<int>(255, (v + 2) >> 2));
}
}  // namespace

void SetDecodeThreads(int threads) { g_threads.store(std::max(1, threads)); }
int DecodeThreads() { return g_threads.load(); }

AvIntraDecoder::AvIntraDecoder(AVCodecID id) {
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
  if (m_ctx == nullptr || data == nullptr || size == 0 || size > 0x7FFFFFF0u) return nullptr;
  // libavcodec reads up to its padding past the end: the bytes go through our
  // own padded buffer, reused while the decoder holds no reference to it.
  av_packet_unref(m_packet);
  const size_t need = size + AV_INPUT_BUFFER_PADDING_SIZE;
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
  m_converted->interlaced_frame = f->interlaced_frame;
  m_converted->top_field_first = f->top_field_first;
  return m_converted;
}

namespace {
void PackBand(const AVFrame* f, PackedOrder order, uint8_t* dst, size_t rowBytes, int width, int lines,
              int firstLine, int lineStep) {
  const bool ten = f->format == AV_PIX_FMT_YUV422P10LE;
  width = std::min(width, f->width) & ~1;
  for (int n = 0; n < lines; ++n) {
    const int y = firstLine + n * lineStep;
    if (y < 0 || y >= f->height) break;
    uint8_t* out = dst + static_cast<size_t>(n) * rowBytes;
    if (!ten) {
      const uint8_t* py = f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0];
      const uint8_t* pu = f->data[1] + static_cast<ptrdiff_t>(y) * f->linesize[1];
      const uint8_t* pv = f->data[2] + static_cast<ptrdiff_t>(y) * f->linesize[2];
      if (order == PackedOrder::YUY2) {
        for (int x = 0; x < width / 2; ++x) {
          out[4 * x] = py[2 * x];
          out[4 * x + 1] = pu[x];
          out[4 * x + 2] = py[2 * x + 1];
          out[4 * x + 3] = pv[x];
        }
      } else {
        for (int x = 0; x < width / 2; ++x) {
          out[4 * x] = pu[x];
          out[4 * x + 1] = py[2 * x];
          out[4 * x + 2] = pv[x];
          out[4 * x + 3] = py[2 * x + 1];
        }
      }
      continue;
    }
    const auto* py = reinterpret_cast<const uint16_t*>(f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0]);
    const auto* pu = reinterpret_cast<const uint16_t*>(f->data[1] + static_cast<ptrdiff_t>(y) * f->linesize[1]);
    const auto* pv = reinterpret_cast<const uint16_t*>(f->data[2] + static_cast<ptrdiff_t>(y) * f->linesize[2]);
    const int yAt = order == PackedOrder::YUY2 ? 0 : 1;
    const int cAt = 1 - yAt;
    for (int x = 0; x < width / 2; ++x) {
      out[4 * x + yAt] = To8(py[2 * x]);
      out[4 * x + cAt] = To8(pu[x]);
      out[4 * x + yAt + 2] = To8(py[2 * x + 1]);
      out[4 * x + cAt + 2] = To8(pv[x]);
    }
  }
}

// Lines [begin, end) of a planar picture of `lines` lines.
void PlanarBand(const AVFrame* f, uint8_t* dst, int width, int lines, int begin, int end, int firstLine,
                int lineStep) {
  const bool ten = f->format == AV_PIX_FMT_YUV422P10LE;
  const size_t lumaSize = static_cast<size_t>(width) * lines;
  const size_t chromaSize = lumaSize / 2;
  for (int plane = 0; plane < 3; ++plane) {
    const int w = plane == 0 ? width : width / 2;
    uint8_t* base = plane == 0 ? dst : dst + lumaSize + (plane - 1) * chromaSize;
    for (int n = begin; n < end; ++n) {
      const int y = firstLine + n * lineStep;
      if (y < 0 || y >= f->height) break;
      uint8_t* out = base + static_cast<size_t>(n) * w;
      if (!ten) {
        std::memcpy(out, f->data[plane] + static_cast<ptrdiff_t>(y) * f->linesize[plane], w);
      } else {
        for (int x = 0; x < w; ++x) out[x] = Sample(f, plane, x, y, true);
      }
    }
  }
}

// Runs fn(begin, end) over bands of the lines, on the decode threads when
// there are several (the packing is then no longer the serial tail of a
// threaded decode).
template <class Fn>
void InBands(int lines, Fn fn) {
  const int threads = std::min(DecodeThreads(), lines / 64);
  if (threads <= 1) {
    fn(0, lines);
    return;
  }
  const int per = (lines + threads - 1) / threads;
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) {
    const int begin = t * per;
    const int end = std::min(lines, begin + per);
    if (begin < end) pool.emplace_back(fn, begin, end);
  }
  fn(0, std::min(lines, per));
  for (auto& th : pool) th.join();
}
}  // namespace

void PackLines(const AVFrame* f, PackedOrder order, uint8_t* dst, size_t rowBytes, int width, int lines,
               int firstLine, int lineStep) {
  width = std::min(width, f->width) & ~1;
  InBands(lines, [&](int begin, int end) {
    PackBand(f, order, dst + static_cast<size_t>(begin) * rowBytes, rowBytes, width, end - begin,
             firstLine + begin * lineStep, lineStep);
  });
}

void PlanarLines(const AVFrame* f, uint8_t* dst, int width, int lines, int firstLine, int lineStep) {
  width = std::min(width, f->width) & ~1;
  InBands(lines, [&](int begin, int end) { PlanarBand(f, dst, width, lines, begin, end, firstLine, lineStep); });
}

}  // namespace qvn::platform::codec::intra

namespace qvn::platform::codec {
void SetIntraDecodeThreads(int threads) { intra::SetDecodeThreads(threads); }
}  // namespace qvn::platform::codec
