#include "platform/codec/kit/DvEncoder.h"
#include "platform/codec/Yuy2Split.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <sched.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/codec/FourCC.h"

namespace qvn::platform::codec::kit {

namespace {

// The threads a frame's slices run on, in place of libavcodec's own: the
// caller takes slices too and spins briefly for the last one instead of
// sleeping, so a loaded or pinned machine does not hold every frame up by a
// wake-up of the caller.
class SliceTeam {
 public:
  using Job = int (*)(AVCodecContext*, void*);

  explicit SliceTeam(int threads) {
    for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { Serve(); });
  }
  ~SliceTeam() {
    stop_.store(true);
    generation_.fetch_add(2);
    generation_.notify_all();
    for (auto& t : workers_) t.join();
  }
  SliceTeam(const SliceTeam&) = delete;
  SliceTeam& operator=(const SliceTeam&) = delete;

  int Size() const { return static_cast<int>(workers_.size()) + 1; }

  void Run(AVCodecContext* context, Job job, char* args, int* results, int count, int size) {
    // Odd: closed. A worker late for the last round finds it closed; one
    // already inside finds no slice left and leaves before this one is set.
    const uint32_t closed = generation_.fetch_add(1) + 1;
    WaitUntilZero(inside_);
    context_ = context;
    job_ = job;
    args_ = args;
    results_ = results;
    count_ = count;
    size_ = size;
    next_.store(0, std::memory_order_relaxed);
    left_.store(count, std::memory_order_relaxed);
    generation_.store(closed + 1);
    generation_.notify_all();
    Take();
    WaitUntilZero(left_);
  }

 private:
  static void WaitUntilZero(std::atomic<int>& counter) {
    for (int spin = 0; spin < 20000; ++spin)
      if (counter.load(std::memory_order_acquire) == 0) return;
    for (int v; (v = counter.load(std::memory_order_acquire)) != 0;) counter.wait(v, std::memory_order_acquire);
  }
  static void Leave(std::atomic<int>& counter, int by) {
    if (counter.fetch_sub(by, std::memory_order_acq_rel) == by) counter.notify_all();
  }

  void Take() {
    int done = 0;
    for (int j; (j = next_.fetch_add(1, std::memory_order_relaxed)) < count_; ++done) {
      const int r = job_(context_, args_ + static_cast<ptrdiff_t>(j) * size_);
      if (results_) results_[j] = r;
    }
    if (done) Leave(left_, done);
  }

  void Serve() {
    // From the first round on, however late this thread starts.
    uint32_t seen = 0;
    for (;;) {
      generation_.wait(seen);
      const uint32_t g = generation_.load();
      if (stop_.load()) return;
      if (g & 1) {  // closed: wait for it to open
        seen = g;
        continue;
      }
      inside_.fetch_add(1);
      if (generation_.load() == g) {
        Take();
        seen = g;
      }
      Leave(inside_, 1);
    }
  }

  std::vector<std::thread> workers_;
  std::atomic<uint32_t> generation_{0};
  std::atomic<int> inside_{0}, next_{0}, left_{0};
  std::atomic<bool> stop_{false};
  // Set while the round is closed and no worker is inside.
  AVCodecContext* context_ = nullptr;
  Job job_ = nullptr;
  char* args_ = nullptr;
  int* results_ = nullptr;
  int count_ = 0, size_ = 0;
};

}  // namespace

struct DvEncoder {
  AVCodecContext* context = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  uint32_t width = 0, height = 0;
  AVPixelFormat format = AV_PIX_FMT_NONE;
  std::unique_ptr<SliceTeam> team;
};

namespace {

// The sampling each stream kind stores.
AVPixelFormat FormatOf(int32_t kind, uint32_t height) {
  switch (kind) {
    case kDv25: return height == 576 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV411P;
    case kDvcpro25: return AV_PIX_FMT_YUV411P;
    case kDvcpro50:
    case kDvcproHd: return AV_PIX_FMT_YUV422P;
    default: return AV_PIX_FMT_NONE;
  }
}


// 'YUY2' lines y0..y1 (even, y1 at most h) into the planar sampling of the encoder.
void Unpack(const uint8_t* src, uint32_t pitch, AVFrame* f_, uint32_t w, uint32_t h, AVPixelFormat fmt, uint32_t y0,
            uint32_t y1) {
  for (uint32_t y = y0; y < y1; ++y) {
    const uint8_t* s = src + static_cast<size_t>(y) * pitch;
    uint8_t* Y = f_->data[0] + static_cast<ptrdiff_t>(y) * f_->linesize[0];
    if (fmt == AV_PIX_FMT_YUV422P) {
      qvn::codec::SplitYuy2Line(s, w, Y, f_->data[1] + static_cast<ptrdiff_t>(y) * f_->linesize[1],
                f_->data[2] + static_cast<ptrdiff_t>(y) * f_->linesize[2]);
      continue;
    }
    qvn::codec::SplitYuy2Line(s, w, Y, nullptr, nullptr);
    if (fmt == AV_PIX_FMT_YUV411P) {
      uint8_t* U = f_->data[1] + static_cast<ptrdiff_t>(y) * f_->linesize[1];
      uint8_t* V = f_->data[2] + static_cast<ptrdiff_t>(y) * f_->linesize[2];
      for (uint32_t x = 0; x < w / 4; ++x) {
        U[x] = static_cast<uint8_t>((s[8 * x + 1] + s[8 * x + 5] + 1) / 2);
        V[x] = static_cast<uint8_t>((s[8 * x + 3] + s[8 * x + 7] + 1) / 2);
      }
    }
  }
  if (fmt != AV_PIX_FMT_YUV420P) return;
  // 4:2:0 of an interlaced frame: chroma line 2k+f from field f's lines 4k+f and 4k+2+f.
  for (uint32_t cy = y0 / 2; cy < y1 / 2; ++cy) {
    const uint32_t f = cy & 1, top = 2 * cy - f, bottom = std::min(top + 2, h - 2 + f);
    const uint8_t* t = src + static_cast<size_t>(top) * pitch;
    const uint8_t* b = src + static_cast<size_t>(bottom) * pitch;
    uint8_t* U = f_->data[1] + static_cast<ptrdiff_t>(cy) * f_->linesize[1];
    uint8_t* V = f_->data[2] + static_cast<ptrdiff_t>(cy) * f_->linesize[2];
    for (uint32_t x = 0; x < w / 2; ++x) {
      U[x] = static_cast<uint8_t>((t[4 * x + 1] + b[4 * x + 1] + 1) / 2);
      V[x] = static_cast<uint8_t>((t[4 * x + 3] + b[4 * x + 3] + 1) / 2);
    }
  }
}

// One band of lines of a picture to unpack.
struct Band {
  const uint8_t* src;
  uint32_t pitch;
  AVFrame* frame;
  uint32_t w, h;
  AVPixelFormat fmt;
  uint32_t y0, y1;
};

int UnpackBand(AVCodecContext*, void* arg) {
  const Band& b = *static_cast<const Band*>(arg);
  Unpack(b.src, b.pitch, b.frame, b.w, b.h, b.fmt, b.y0, b.y1);
  return 0;
}

constexpr int kMaxBands = 32;

// libavcodec's own count is one above the processors; on a loaded or pinned
// machine the surplus thread only waits its turn, so take the processors as
// they are. At most libavcodec's automatic limit.
int32_t AllowedProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  return std::clamp(CPU_COUNT(&set), 1, 16);
}

int TeamExecute(AVCodecContext* c, int (*job)(AVCodecContext*, void*), void* args, int* results, int count, int size) {
  static_cast<SliceTeam*>(c->opaque)->Run(c, job, static_cast<char*>(args), results, count, size);
  return 0;
}

}  // namespace

DvEncoder* DvEncoderCreate(int32_t kind, uint32_t width, uint32_t height, int32_t rateNum, int32_t rateDen,
                           int32_t threads) {
  const AVPixelFormat fmt = FormatOf(kind, height);
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVVIDEO);
  if (fmt == AV_PIX_FMT_NONE || !codec || rateNum <= 0 || rateDen <= 0 || threads < 0) return nullptr;
  auto* e = new DvEncoder;
  e->width = width;
  e->height = height;
  e->format = fmt;
  e->context = avcodec_alloc_context3(codec);
  e->frame = av_frame_alloc();
  e->packet = av_packet_alloc();
  bool ok = e->context && e->frame && e->packet;
  if (ok) {
    e->context->width = static_cast<int>(width);
    e->context->height = static_cast<int>(height);
    e->context->pix_fmt = fmt;
    e->context->time_base = AVRational{rateDen, rateNum};
    // Slices (DIF segments) are coded independently, so threads change the
    // time a frame takes, not its bytes. They run on our own team; libavcodec
    // itself stays on the caller's thread.
    e->context->thread_count = 1;
    ok = avcodec_open2(e->context, codec, nullptr) == 0;
  }
  const int32_t n = threads == 0 ? AllowedProcessors() : threads;
  if (ok && n > 1) {
    e->team = std::make_unique<SliceTeam>(std::min(n, kMaxBands));
    e->context->opaque = e->team.get();
    e->context->execute = TeamExecute;
  }
  if (ok) {
    e->frame->format = fmt;
    e->frame->width = static_cast<int>(width);
    e->frame->height = static_cast<int>(height);
    ok = av_frame_get_buffer(e->frame, 32) == 0;
  }
  if (!ok) {
    DvEncoderFree(e);
    return nullptr;
  }
  return e;
}

int32_t DvEncoderThreads(const DvEncoder* e) {
  return !e ? 0 : e->team ? e->team->Size() : 1;
}

void DvEncoderFree(DvEncoder* e) {
  if (!e) return;
  av_packet_free(&e->packet);
  av_frame_free(&e->frame);
  avcodec_free_context(&e->context);
  delete e;
}

uint32_t DvEncoderEncode(DvEncoder* e, const uint8_t* picture, uint32_t pitch, uint8_t* out, uint32_t outSize,
                         uint32_t width, uint32_t height, uint32_t flags, uint32_t fourCC) {
  if (!e || !picture || !out || width != e->width || height != e->height || fourCC != MakeFourCC("YUY2") ||
      pitch < width * 2)
    return 0;
  if (av_frame_make_writable(e->frame) < 0) return 0;
  // The picture is unpacked in bands on the encoder's own slice threads.
  Band bands[kMaxBands];
  const uint32_t n = static_cast<uint32_t>(DvEncoderThreads(e));
  for (uint32_t i = 0; i < n; ++i)
    bands[i] = Band{picture, pitch, e->frame, width, height, e->format, height / 2 * i / n * 2,
                    i + 1 == n ? height : height / 2 * (i + 1) / n * 2};
  e->context->execute(e->context, UnpackBand, bands, nullptr, static_cast<int>(n), sizeof(Band));
  // 16:9 is signalled through the sample aspect ratio, as the encoder reads it.
  const bool wide = (flags & kDvFlagWide) != 0 || height >= 720;
  e->frame->sample_aspect_ratio = wide ? AVRational{16 * static_cast<int>(height), 9 * static_cast<int>(width)}
                                       : AVRational{4 * static_cast<int>(height), 3 * static_cast<int>(width)};
  e->context->sample_aspect_ratio = e->frame->sample_aspect_ratio;
  // The frame's place in a 720-line pair comes from the caller, not from how
  // many frames this encoder has seen, so that several encoders sharing a
  // stream write the bytes of one.
  if (height == 720) e->context->frame_number = (flags & kDvFlagSecondOfPair) ? 1 : 0;
  if (avcodec_send_frame(e->context, e->frame) < 0) return 0;
  if (avcodec_receive_packet(e->context, e->packet) < 0) return 0;
  uint32_t size = 0;
  if (static_cast<uint32_t>(e->packet->size) <= outSize) {
    size = static_cast<uint32_t>(e->packet->size);
    std::memcpy(out, e->packet->data, size);
  }
  av_packet_unref(e->packet);
  return size;
}

}  // namespace qvn::platform::codec::kit
