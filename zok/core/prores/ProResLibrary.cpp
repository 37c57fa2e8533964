/*
 * Implements the exported C functions by checking their arguments and driving the platform's
 * ProRes coder on a worker pool owned by each handle. Opening starts the pool, then creates the
 * coder on it; closing undoes this in reverse. Encoding derives a bit budget from the frame's
 * nominal size, lets the coder fill the handle's scratch vector, and has WrapFrame write the final
 * frame to the caller's buffer. Decoding passes the caller's frame and destination straight to the
 * coder. The frame engine is the one setting made without a handle.
 */
#include "zok/core/prores/ProRes.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/codec/intra/ProResCoder.h"
#include "zok/core/prores/ProResFrame.h"
#include "zok/core/prores/WorkerPool.h"

namespace codec = qvn::platform::codec;

// The pool is declared first so that it outlives the coder using it.
struct alignas(16) WPREncoder {
  std::unique_ptr<prores::WorkerPool> pool;
  codec::ProResFrameEncoder* coder = nullptr;
  WPRThreadStartCallback onStart = nullptr;
  // Holds the coder's frame between ProResEncodeFrame and WrapFrame. Being shared by all calls on
  // the handle, it rules out two encodes at once on the same handle.
  std::vector<uint8_t> coded;
  // The body runs before the members are destroyed, so the workers still exist while the coder
  // closes. A failed open also gets here, with coder still null.
  ~WPREncoder() { codec::ProResCloseFrameEncoder(coder); }
};

struct alignas(16) WPRDecoder {
  std::unique_ptr<prores::WorkerPool> pool;
  codec::ProResFrameDecoder* coder = nullptr;
  WPRThreadStartCallback onStart = nullptr;
  ~WPRDecoder() { codec::ProResCloseFrameDecoder(coder); }
};

namespace {

// A handle without workers cannot code: it is not handed out.
std::unique_ptr<prores::WorkerPool> StartPool(int threadCount, WPRThreadStartCallback onStart) {
  const int workers = threadCount != 0 ? threadCount : prores::AutomaticWorkerCount();
  return prores::WorkerPool::Start(workers, onStart);
}

}  // namespace

extern "C" {

void WPRGetCompressedFrameSize(unsigned codecType, int width, int height, int* bufferSize, int* nominalSize) {
  if (bufferSize == nullptr && nominalSize == nullptr) return;
  const uint32_t size = prores::CompressedBufferSize(codecType, width, height);
  if (bufferSize != nullptr) *bufferSize = static_cast<int>(size);
  if (nominalSize != nullptr) *nominalSize = static_cast<int>(prores::NominalSize(size));
}

WPREncoderHandle WPROpenEncoder(int threadCount, WPRThreadStartCallback onStart) {
  auto handle = std::make_unique<WPREncoder>();
  handle->onStart = onStart;
  handle->pool = StartPool(threadCount, onStart);
  if (!handle->pool) return nullptr;
  // The coder is given a reference to the pool, so the pool must exist first. Until release(), an
  // early return destroys whatever has been built.
  handle->coder = codec::ProResOpenFrameEncoder(*handle->pool);
  if (handle->coder == nullptr) return nullptr;
  return handle.release();
}

int WPREncodeFrame(WPREncoderHandle encoder, const WPRCodecInfo* info, const WPRFrameDescription* source,
                   void* output, int outputCapacity, int* frameSize) {
  if (encoder == nullptr || info == nullptr || source == nullptr || output == nullptr) return kWPRNullArgument;
  const int profile = prores::ProfileOf(info->codecType);
  if (profile < 0 || info->interlaceMode > 2) return kWPRNullArgument;
  // A '2vuy' pixel takes two bytes, so a 1920-wide row needs rowBytes of at least 3840, and
  // negative strides are refused. Width is even because two pixels share one U and V pair. The
  // 0xFFFF limits match the 16-bit size fields of the frame header.
  if (source->buffer == nullptr || source->fourCC != prores::k2vuy || source->width <= 0 || source->height <= 0 ||
      (source->width & 1) != 0 || source->rowBytes < 2 * source->width || source->width > 0xFFFF ||
      source->height > 0xFFFF)
    return kWPRNullArgument;
  const uint32_t bufferSize = prores::CompressedBufferSize(info->codecType, source->width, source->height);
  // The full buffer size is demanded up front, even if the frame would turn out smaller. Testing
  // for a negative capacity first keeps the cast from making it a huge value.
  if (outputCapacity < 0 || bufferSize > static_cast<uint32_t>(outputCapacity)) return kWPRNullArgument;

  const int interlace = static_cast<int>(info->interlaceMode);
  codec::ProResEncodeSettings settings;
  settings.profile = profile;
  settings.interlace = interlace;
  settings.colourPrimaries = 2;
  settings.transfer = 2;
  // Height alone decides: 719 lines give 6, 720 give 1. These colour codes are copied into the
  // header fields below, so the coder's settings and the written header agree.
  settings.matrix = source->height < 720 ? 6 : 1;
  // The coder's target: the nominal size less the frame's own bytes and the
  // padding, shared by the pictures, per macroblock.
  const int pictures = interlace != 0 ? 2 : 1;
  // For progressive 1920x1080 'apch', the nominal size 917504 less 156 and 50 leaves 917298 bytes;
  // interlaced, each field picture gets 458649.
  const int64_t budget = (int64_t{prores::NominalSize(bufferSize)} - prores::kFrameOverhead - prores::kMinPadding) /
                         pictures;
  const int pictureHeight = interlace != 0 ? (source->height + 1) / 2 : source->height;
  // Partial macroblocks count as whole ones: 1920x1080 is 120 * 68 = 8160, so the target is 917298
  // * 8 / 8160 = 899 bits. Positive dimensions, checked above, keep the divisor from being zero.
  // Tiny pictures reach the 8192 cap.
  const int64_t macroblocks = int64_t{(source->width + 15) / 16} * ((pictureHeight + 15) / 16);
  settings.bitsPerMb = static_cast<int>(std::clamp<int64_t>(budget * 8 / macroblocks, 128, 8192));

  codec::PictureRows in;
  in.buffer = source->buffer;
  in.rowBytes = static_cast<size_t>(source->rowBytes);
  in.fourCC = source->fourCC;
  in.width = source->width;
  in.height = source->height;
  if (codec::ProResEncodeFrame(encoder->coder, settings, in, encoder->coded) != 0) return -1;
  prores::FrameFields fields;
  fields.width = source->width;
  fields.height = source->height;
  fields.interlace = interlace;
  fields.colourPrimaries = static_cast<uint8_t>(settings.colourPrimaries);
  fields.transfer = static_cast<uint8_t>(settings.transfer);
  fields.matrix = static_cast<uint8_t>(settings.matrix);
  fields.pixelFormat = source->fourCC;
  // The limit here is the caller's whole capacity, not bufferSize. On failure *frameSize is left
  // untouched.
  const int size = prores::WrapFrame(encoder->coded, fields, static_cast<uint8_t*>(output), outputCapacity);
  if (size < 0) return -1;
  if (frameSize != nullptr) *frameSize = size;
  return 0;
}

// A null handle is allowed, since deleting a null pointer does nothing.
void WPRCloseEncoder(WPREncoderHandle encoder) { delete encoder; }

WPRDecoderHandle WPROpenDecoder(int threadCount, WPRThreadStartCallback onStart) {
  auto handle = std::make_unique<WPRDecoder>();
  handle->onStart = onStart;
  handle->pool = StartPool(threadCount, onStart);
  if (!handle->pool) return nullptr;
  // A frame is two or three batches in a row (its pictures' slices, then the
  // packing); an encoded frame is one.
  handle->pool->SpinBeforeWaits(prores::AutomaticWorkerCount() >= 2);
  handle->coder = codec::ProResOpenFrameDecoder(*handle->pool);
  if (handle->coder == nullptr) return nullptr;
  return handle.release();
}

int WPRDecodeFrame(WPRDecoderHandle decoder, const void* frame, int frameBytes, const WPRFrameDescription* destination,
                   int mode) {
  if (decoder == nullptr || frame == nullptr || destination == nullptr) return kWPRNullArgument;
  if (frameBytes < 0) return -1;
  codec::ProResScale scale = codec::ProResScale::kFull;
  if (mode == 1) scale = codec::ProResScale::kFirstField;
  if (mode == 2) scale = codec::ProResScale::kHalf;
  codec::PictureRows out;
  out.buffer = destination->buffer;
  // A zero or negative stride becomes 0, as a direct cast would turn a negative one into an
  // enormous size.
  out.rowBytes = destination->rowBytes > 0 ? static_cast<size_t>(destination->rowBytes) : 0;
  out.fourCC = destination->fourCC;
  out.width = destination->width;
  out.height = destination->height;
  const auto* bytes = static_cast<const uint8_t*>(frame);
  if (codec::ProResDecodeFrame(decoder->coder, bytes, static_cast<size_t>(frameBytes), out, scale) != 0) return -1;
  // Returns the big-endian size word that opens the frame, not frameBytes: 00 0F C0 00 gives
  // 1032192. It is read only once the coder has accepted the frame.
  return static_cast<int>((uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
                          bytes[3]);
}

void WPRCloseDecoder(WPRDecoderHandle decoder) { delete decoder; }

void WPRSetFrameEngine(codec::ProResEngine engine) { codec::SetProResEngine(engine); }

}  // extern "C"
