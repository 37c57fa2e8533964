/*
 * Feeds H.264 data to a dynamically loaded stream decoder and has it copy finished pictures into
 * the target's frame. Decode pairs one input with one picture, while PushData and PullPicture
 * separate feeding from fetching and can drain the decoder at the end of the stream. Both routes
 * share the H264Impl state: FeedData supplies bytes and saves what follows a completed picture,
 * GetPicture polls the status, and GetDecodedPicture sizes the frame and requests the copy. The
 * library opens on first use, so output options belong before that.
 */
#include "formathandlers/decoders/H264Decoder.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <typeinfo>
#include <vector>

#include "codecs/dnxhd/AspectCode.h"
#include "formathandlers/decoders/M2VFrameInfo.h"
#include "formathandlers/decoders/M2VLog.h"
#include "imaging/frame/FourCC.h"
#include "platform/codec/StreamDecoder.h"

namespace codec = qvn::platform::codec;

namespace {

// Messages longer than 1023 characters are cut by vsnprintf rather than overrunning the buffer.
void OutputMsgWithLog(const char* format, ...) {
  if (format == nullptr) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  M2VLog(DecoderLogLevel::Info, "H264Decoder", "OutputMsgWithLog", text);
}

// The library asks for its services by name. It gets the C allocator pair and one shared logger
// for its four printers; null answers any other name.
void* H264ResourceCallback(const char* name) {
  if (name == nullptr) return nullptr;
  if (std::strcmp(name, "malloc") == 0) return reinterpret_cast<void*>(&std::malloc);
  if (std::strcmp(name, "free") == 0) return reinterpret_cast<void*>(&std::free);
  for (const char* printer : {"err_printf", "prg_printf", "wrn_printf", "inf_printf"})
    if (std::strcmp(name, printer) == 0) return reinterpret_cast<void*>(&OutputMsgWithLog);
  return nullptr;
}

// Copies the bytes instead of casting the pointer, so a record field may sit at any alignment.
uint32_t Load32(const uint8_t* at) {
  uint32_t v = 0;
  std::memcpy(&v, at, 4);
  return v;
}

// Runs a parser call and turns its exceptions into codes: -2 unsupported stream, -3 start code
// met, -4 too little data, -1 anything else. Nothing thrown by the parser reaches the caller.
template <typename Fn>
int Analyse(Fn&& fn) {
  try {
    fn();
    return 0;
  } catch (const zok::H264Parser::bitstream_not_supported&) {
    return -2;
  } catch (const zok::H264Parser::start_code_found_exception&) {
    return -3;
  } catch (const zok::H264Parser::not_enough_data_exception&) {
    return -4;
  } catch (...) {
    return -1;
  }
}

}  // namespace

// State that lasts from one call to the next. The description and sequence record are filled at
// the first picture and then kept, so the geometry of that picture holds for those after it.
struct CH264Decoder::H264Impl {
  codec::StreamDecoder* decoder = nullptr;
  codec::PictureDescription description;
  const codec::StreamCodecModule* module = nullptr;
  codec::OpenStreamFunction open = nullptr;
  // The code below uses entries 0 and 1 as width and height, and 7 and 8 as the aspect ratio.
  uint32_t sequence[11] = {};
  zok::H264Parser parser;
  // Input left over after a completed picture, held back until GetPicture finds no picture ready.
  std::vector<uint8_t> pending;
  // Cleared at the start of Decode and PullPicture and set once a picture has been copied; a
  // result of 0 from GetPicture alone doesn't mean there was one.
  bool delivered = false;
  bool planar = false;  // 4:2:2 planes (YYUV) instead of packed YUY2
  int frameThreads = -1;  // -1: the library's default threads, no frame threads

  int32_t Info(uint32_t offset, uint32_t id, void* p = nullptr, uint32_t size = 0) {
    return decoder->information(decoder, offset, id, p, size);
  }
  uint32_t Status() { return static_cast<uint32_t>(Info(0, codec::stream_info::kStatus)); }

  // Under McSdkDecodeLock.
  bool OpenDecoder() {
    // Already open is the usual case. After a failed open the pointer is still null, so the next
    // call tries again.
    if (decoder != nullptr) return true;
    module = codec::LoadStreamCodec(codec::CodecFamily::H264);
    if (module == nullptr) return false;
    open = module->open;
    if (open == nullptr) return false;
    decoder = open(&H264ResourceCallback, 0, 0);
    if (decoder == nullptr) return false;
    Info(0x400000, codec::stream_info::kOpenSetup1);
    Info(2, codec::stream_info::kOpenSetup2);
    Info(0, codec::stream_info::kOpenSetup3);
    Info(0, codec::stream_info::kOpenSetup4);
    Info(0, codec::stream_info::kOpenSetup5);
    Info(0, codec::stream_info::kStartPicture);
    // Refused, the decoder stays as it was opened.
    if (frameThreads >= 0) Info(static_cast<uint32_t>(frameThreads), codec::stream_info::kFrameThreads);
    return true;
  }

  // The lock covers only the opening and is released on return.
  bool OpenLocked() {
    McSdkDecodeLock lock;
    return OpenDecoder();
  }

  // Null input counts as empty: the decoder is opened and nothing is fed.
  int FeedData(const uint8_t* frame, uint32_t size) {
    if (!OpenLocked()) return kLibraryUnavailable;
    const uint8_t* at = frame;
    size_t left = frame != nullptr ? size : 0;
    while (left > 0) {
      // The reported count is capped at what was offered, so left can't wrap below zero. A count
      // of 0 ends the loop, which would otherwise spin.
      const size_t n = std::min(decoder->copyBytes(decoder, at, left), left);
      const auto complete = static_cast<uint32_t>(Info(0, codec::stream_info::kCompletion));
      if (n == 0) break;
      at += n;
      left -= n;
      if ((complete & codec::kPictureComplete) != 0) {
        // Feeding stops at a completed picture so that it can be fetched first. If 600 of 1000
        // bytes complete it, the other 400 wait in pending.
        pending.assign(at, at + left);
        break;
      }
    }
    return 0;
  }

  void FeedPendingBytes() {
    if (pending.empty()) return;
    // Makes a single attempt; bytes not taken stay at the front for the next call.
    const size_t n = std::min(decoder->copyBytes(decoder, pending.data(), pending.size()), pending.size());
    pending.erase(pending.begin(), pending.begin() + static_cast<long>(n));
  }

  void GetDecodedPicture(CVideoTarget* target);

  // Looks for a picture in three steps: one already ready, then one completed by the pending
  // bytes, then one after an empty copyBytes call. The error bits are tested after every status
  // read, before the ready bit is trusted.
  int GetPicture(CVideoTarget* target) {
    if (!OpenLocked()) return kLibraryUnavailable;
    uint32_t status = Status();
    if ((status & codec::kAvcErrorMask) != 0) return kStatusError;
    if ((status & codec::kAvcPictureReady) == 0) {
      FeedPendingBytes();
      status = Status();
      if ((status & codec::kAvcErrorMask) != 0) return kStatusError;
      if ((status & codec::kAvcPictureReady) == 0) {
        if (decoder->copyBytes(decoder, nullptr, 0) == 0) return 0;
        status = Status();
        if ((status & codec::kAvcErrorMask) != 0) return kStatusError;
      }
    }
    if ((status & codec::kAvcPictureReady) != 0) GetDecodedPicture(target);
    return 0;
  }
};

// Reports failure by throwing an H264Error, which Decode and PullPicture catch and return as their
// result. The caller must have seen that a picture is ready.
void CH264Decoder::H264Impl::GetDecodedPicture(CVideoTarget* target) {
  bool sequenceRead = false;
  // A zero width marks the geometry as not yet read.
  if (description.width == 0) {
    const uint32_t* info = nullptr;
    if (Info(0, codec::stream_info::kSequenceInfo, &info, sizeof(info)) == 0 && info != nullptr)
      std::memcpy(sequence, info, sizeof(sequence));
    if (description.height == 0) {
      description.width = sequence[0];
      description.height = sequence[1];
      description.fourCC = planar ? codec::MakeFourCC("I422") : fourcc::YUYV;
      // Bytes per row: for a width of 1920, planar output has 1920, 960 and 960, and packed output
      // 3840 in its first plane.
      description.rowSize[0] = planar ? sequence[0] : 2 * sequence[0];
      description.rowSize[1] = description.rowSize[2] = planar ? sequence[0] / 2 : sequence[0];
    }
    sequenceRead = true;
  }
  if (target == nullptr) throw kNoTarget;
  CYUVFrame* frame = target->GetFrame();
  if (frame == nullptr) throw kAllocationFailed;
  const auto width = static_cast<uint16_t>(sequence[0]);
  const auto height = static_cast<uint16_t>(sequence[1]);
  // YUY2 pairs its pixels: a frame of an odd width holds a byte less per row
  // than the picture's rows are copied with.
  if (!planar && (width & 1) != 0) throw kAllocationFailed;
  // The library writes the first picture's geometry: the frame must hold it.
  const uint32_t layout = planar ? fourcc::YYUV : fourcc::YUY2;
  // Tested for each picture, since the target may hold a different frame than last time.
  const bool fits = frame->fourCC == layout && frame->width == description.width &&
                    frame->height == description.height;
  if (frame->buffer == nullptr || sequenceRead || !fits) {
    // Comparing the 16-bit sizes with the description catches values lost in the cast: a width of
    // 65616 becomes 80 and is refused.
    if (frame->MemAlloc(width, height, 2, layout) != 0 || width != description.width ||
        height != description.height)
      throw kAllocationFailed;
    target->SetAspectRatioCode(static_cast<uint8_t>(AspectCodeFromRatio(sequence[7], sequence[8])));
    CVideoFrameInfos* infos = target->GetInfos();
    // An exact type match: classes derived from CM2VFrameInfo are skipped here, though the
    // dynamic_cast further down accepts them.
    if (infos != nullptr && typeid(*infos) == typeid(CM2VFrameInfo)) {
      auto* m = static_cast<CM2VFrameInfo*>(infos);
      m->closedGop = 1;
      m->streamVersion = 3;
      m->codingStructure = 3;
    }
    const uint8_t* matrix = nullptr;
    Info(0, codec::stream_info::kMatrixRecord, &matrix, sizeof(matrix));
    // Without a matrix record the width decides: 5 up to 720, else 1.
    if (infos != nullptr) infos->matrixCoefficients = matrix != nullptr ? static_cast<int32_t>(Load32(matrix + 16)) : (width <= 720 ? 5 : 1);
  }
  // Set again for every picture because the frame's buffer may have changed. For planar 1920 x
  // 1080 the second plane starts at 2073600 and the third at 3110400.
  description.planes[0] = frame->buffer;
  description.planes[1] = frame->buffer + static_cast<size_t>(description.width) * description.height;
  description.planes[2] =
      description.planes[1] + static_cast<size_t>(description.width / 2) * (planar ? description.height : description.height / 2);
  const uint8_t* record = nullptr;
  if (Info(0, codec::stream_info::kPictureRecord, &record, sizeof(record)) == 0 && record != nullptr) {
    frame->progressive = static_cast<int32_t>(Load32(record + 88));
    if (auto* m = dynamic_cast<CM2VFrameInfo*>(target->GetInfos())) {
      const uint32_t type = Load32(record + 4);
      // Other values leave the previous coding type in place.
      if (type >= 1 && type <= 3) m->pictureCodingType = static_cast<uint8_t>(type);
      int16_t temporal = 0;
      std::memcpy(&temporal, record, 2);
      m->temporalReference = temporal;
    }
  }
  // Comes last, as the planes must already point into a frame of the right size.
  Info(0, codec::stream_info::kCopyPicture, &description, sizeof(description));
  delivered = true;
}

CH264Decoder::CH264Decoder() : m_pImpl(std::make_unique<H264Impl>()) {}

// Has to be called before the first picture: the row sizes are fixed then, while the frame layout
// follows the flag on every picture.
void CH264Decoder::SetPlanarOutput(bool planar) { m_pImpl->planar = planar; }

// Read only while the decoder is being opened, so a later call changes nothing. Any negative count
// becomes -1, the library's default.
void CH264Decoder::SetFrameThreads(int threads) { m_pImpl->frameThreads = threads < 0 ? -1 : threads; }

CH264Decoder::~CH264Decoder() {
  McSdkDecodeLock lock;
  if (m_pImpl->decoder != nullptr) {
    // The decoder is shut down before its memory is released, both under the lock used for
    // opening.
    m_pImpl->decoder->done(m_pImpl->decoder, 1);
    m_pImpl->decoder->free(m_pImpl->decoder);
    m_pImpl->decoder = nullptr;
  }
  m_pImpl->module = nullptr;
}

// Expects the fed data to yield a picture at once: if none was delivered the answer is -1, even
// though feeding succeeded and the target already carries the new timecode.
int CH264Decoder::Decode(const uint8_t* frame, uint32_t size, CTimeCode timeCode) {
  H264Impl& m = *m_pImpl;
  m.delivered = false;
  int result = 0;
  try {
    result = m.FeedData(frame, size);
    if (result == 0) result = m.GetPicture(m_pTarget);
  } catch (H264Error e) {
    result = e;
  } catch (...) {
    result = -1;
  }
  if (result != 0) return result;
  if (m_pTarget != nullptr) {
    m_pTarget->timeCode = timeCode;
    if (CVideoFrameInfos* infos = m_pTarget->GetInfos()) {
      infos->frameRateCode = static_cast<uint8_t>(timeCode.GetVideoSystem());
      infos->time = TcToSeconds(timeCode);
    }
  }
  return m.delivered ? 0 : -1;
}

int CH264Decoder::PushData(const uint8_t* data, uint32_t count, uint32_t* pushed) {
  // New data cancels an earlier end of stream, so PullPicture won't drain until it is signalled
  // again.
  m_bEndOfStream = false;
  if (pushed != nullptr) *pushed = 0;
  try {
    const int result = m_pImpl->FeedData(data, count);
    if (result != 0) return result;
  } catch (H264Error e) {
    return e;
  } catch (...) {
    return kStatusError;
  }
  if (pushed != nullptr) *pushed = data != nullptr ? count : 0;
  return 0;
}

// A result of 0 with ready at 0 means no picture yet, not a failure. The target keeps its
// timecode, as none is passed in here.
int CH264Decoder::PullPicture(uint8_t* ready) {
  H264Impl& m = *m_pImpl;
  if (ready != nullptr) *ready = 0;
  m.delivered = false;
  try {
    if (!m.OpenLocked()) return kLibraryUnavailable;
    const int result = m.GetPicture(m_pTarget);
    if (result != 0) return result;
    // Draining is tried only when the normal route gave nothing and the stream has ended, so each
    // call delivers at most one picture.
    if (!m.delivered && m_bEndOfStream) {
      const auto drained = static_cast<uint32_t>(m.Info(0, codec::stream_info::kDrain));
      if ((m.Status() & codec::kAvcErrorMask) != 0) return kStatusError;
      if ((drained & codec::kPictureComplete) != 0) m.GetDecodedPicture(m_pTarget);
    }
  } catch (H264Error e) {
    return e;
  } catch (...) {
    return kStatusError;
  }
  if (ready != nullptr) *ready = m.delivered ? 1 : 0;
  return 0;
}

// Header analysis uses just the parser, so it works without the decoder library being opened.
int CH264Decoder::AnalyseHeader(const uint8_t* bytes, uint32_t length, zok::h264_header_struct& header) {
  return Analyse([&] { m_pImpl->parser.AnalyseHeader(bytes, length, header); });
}

int CH264Decoder::AnalyseSequenceParameterSets(const uint8_t* bytes, uint32_t length, zok::h264_header_struct& header) {
  return Analyse([&] { m_pImpl->parser.AnalyseSequenceParametersSets(bytes, length, header); });
}
