#include "platform/codec/Mpeg4Decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

namespace qvn::platform::codec {

struct Mpeg4Decoder::State {
  AVCodecContext* ctx = nullptr;
  AVCodecParserContext* parser = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;   // the picture waiting
  AVFrame* handed = nullptr;  // the picture last taken, kept while the caller reads it
  bool ready = false;
  // The caller's bytes with the zero padding the parser reads past its input.
  std::vector<uint8_t> input;

  ~State() {
    av_frame_free(&frame);
    av_frame_free(&handed);
    av_packet_free(&packet);
    if (parser != nullptr) av_parser_close(parser);
    avcodec_free_context(&ctx);
  }
};

std::unique_ptr<Mpeg4Decoder> Mpeg4Decoder::Create() {
  try {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
    if (codec == nullptr) return nullptr;
    auto s = std::make_unique<State>();
    s->ctx = avcodec_alloc_context3(codec);
    s->parser = av_parser_init(AV_CODEC_ID_MPEG4);
    s->packet = av_packet_alloc();
    s->frame = av_frame_alloc();
    s->handed = av_frame_alloc();
    if (s->ctx == nullptr || s->parser == nullptr || s->packet == nullptr || s->frame == nullptr ||
        s->handed == nullptr) {
      return nullptr;
    }
    s->ctx->thread_count = 1;
    // Each picture comes out as soon as it is decoded: a VOL without its
    // control parameters (the OP1a proxies' fixed one) would otherwise hold
    // one picture back for B-VOPs these proxies never carry, and the
    // navigator stamps pictures in the order they come out.
    s->ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(s->ctx, codec, nullptr) < 0) return nullptr;
    return std::unique_ptr<Mpeg4Decoder>(new Mpeg4Decoder(std::move(s)));
  } catch (...) {
    return nullptr;
  }
}

Mpeg4Decoder::Mpeg4Decoder(std::unique_ptr<State> state) : m_state(std::move(state)) {}
Mpeg4Decoder::~Mpeg4Decoder() = default;

void Mpeg4Decoder::Receive() {
  State& s = *m_state;
  if (s.ready) return;
  if (avcodec_receive_frame(s.ctx, s.frame) == 0) {
    if (s.frame->format == AV_PIX_FMT_YUV420P && s.frame->width > 0 && s.frame->height > 0 &&
        s.frame->linesize[1] == s.frame->linesize[2]) {
      s.ready = true;
    } else {
      av_frame_unref(s.frame);
    }
  }
}

size_t Mpeg4Decoder::Decode(const uint8_t* data, size_t size) {
  try {
    State& s = *m_state;
    if (s.ready || data == nullptr || size == 0 || s.parser == nullptr) return 0;
    // At most 1 MiB a call, copied in front of the padding.
    size = std::min<size_t>(size, size_t{1} << 20);
    s.input.resize(size + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(s.input.data(), data, size);
    std::memset(s.input.data() + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    size_t used = 0;
    while (used < size && !s.ready) {
      uint8_t* out = nullptr;
      int outSize = 0;
      const int chunk = static_cast<int>(size - used);
      const int n = av_parser_parse2(s.parser, s.ctx, &out, &outSize, s.input.data() + used, chunk, AV_NOPTS_VALUE,
                                     AV_NOPTS_VALUE, 0);
      if (n < 0) return size;  // the parser refused the bytes: they are dropped
      used += static_cast<size_t>(n);
      if (outSize > 0) {
        s.packet->data = out;
        s.packet->size = outSize;
        if (avcodec_send_packet(s.ctx, s.packet) == 0) Receive();
        av_packet_unref(s.packet);
      } else if (n == 0) {
        break;
      }
    }
    return used;
  } catch (...) {
    return size;
  }
}

void Mpeg4Decoder::Flush() {
  try {
    State& s = *m_state;
    if (s.parser == nullptr) return;
    uint8_t* out = nullptr;
    int outSize = 0;
    av_parser_parse2(s.parser, s.ctx, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (outSize > 0) {
      s.packet->data = out;
      s.packet->size = outSize;
      avcodec_send_packet(s.ctx, s.packet);
      av_packet_unref(s.packet);
    }
    Receive();
  } catch (...) {
  }
}

void Mpeg4Decoder::Reset() {
  try {
    State& s = *m_state;
    av_parser_close(s.parser);
    s.parser = av_parser_init(AV_CODEC_ID_MPEG4);
    avcodec_flush_buffers(s.ctx);
    av_frame_unref(s.frame);
    s.ready = false;
  } catch (...) {
  }
}

bool Mpeg4Decoder::PictureReady() const { return m_state->ready; }

bool Mpeg4Decoder::TakePicture(Mpeg4Picture* out) {
  try {
    State& s = *m_state;
    if (!s.ready || out == nullptr) return false;
    av_frame_unref(s.handed);
    av_frame_move_ref(s.handed, s.frame);
    s.ready = false;
    out->luma = s.handed->data[0];
    out->cb = s.handed->data[1];
    out->cr = s.handed->data[2];
    out->width = s.handed->width;
    out->height = s.handed->height;
    out->stride = s.handed->linesize[0];
    out->chromaStride = s.handed->linesize[1];
    // Frames still queued inside the decoder come out next.
    Receive();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace qvn::platform::codec
