#include "formathandlers/decoders/M2VDecoder.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "formathandlers/decoders/M2VLog.h"
#include "imaging/frame/FourCC.h"
#include "platform/codec/StreamDecoder.h"

namespace codec = qvn::platform::codec;

namespace {

constexpr const char* kSource = "M2VDecoderMainConcept";

// Opening decoder objects is serialised across the process.
std::mutex& BindingMutex() {
  static std::mutex m;
  return m;
}

// Handed to module->open as its callback; the answer is null whatever name is asked for.
void* NoResource(const char*) { return nullptr; }

// Where the stream decoder copies a picture of FRAME's geometry.
codec::PictureDescription DescribePlanes(const CYUVFrame& frame) {
  codec::PictureDescription d;
  d.width = frame.width;
  d.height = frame.height;
  d.fourCC = frame.chromaFormat == 2 ? MakeFourCC("I422") : MakeFourCC("I420");
  d.planes[0] = frame.buffer;
  d.planes[1] = frame.buffer + frame.lumaSize;
  d.planes[2] = frame.buffer + frame.lumaSize + frame.chromaSize;
  // Rows are packed without padding: a width of 720 gives chroma rows of 360 in both formats,
  // which differ only in the number of chroma rows.
  d.rowSize[0] = frame.width;
  d.rowSize[1] = d.rowSize[2] = static_cast<uint32_t>(frame.width / 2);
  return d;
}

// The largest picture of the formats decoded here: MPEG-2 at high level,
// 1,920 x 1,152 (IMX, XDCAM HD, HD 4:2:2 and MPEG-1 all fit). A sequence
// header claiming more would size the decoder's pictures from the claim.
constexpr uint32_t kMaxWidth = 1920;
constexpr uint32_t kMaxHeight = 1152;
bool FitsPicture(uint32_t width, uint32_t height) { return width <= kMaxWidth && height <= kMaxHeight; }

bool StartsWith(const uint8_t* data, uint32_t size, uint8_t code) {
  return data != nullptr && size > 3 && data[0] == 0 && data[1] == 0 && data[2] == 1 && data[3] == code;
}

}  // namespace

// Everything a decoder object keeps between calls. There is no lock on it; streamVersion alone is
// published for other threads.
struct CM2VDecoderMainConcept::M2VImpl {
  // Borrowed, never freed here; may be null, and decoded pictures then have nowhere to go unless
  // they are held.
  CVideoTarget* target = nullptr;
  // The held reference picture. The stream decoder keeps the picture itself
  // where it can, and heldFrame then has its geometry and flags only (the
  // pixels are copied in when someone asks for the frame): a held picture is
  // copied once, into the target.
  CYUVFrame heldFrame;
  bool heldPixelsInFrame = true;  // false: the decoder keeps them, heldFrame's buffer is stale
  CM2VFrameInfo frameInfo;
  // frameInfo.streamVersion, published for readers on other threads.
  std::atomic<uint32_t> streamVersion{0};
  CM2VFrameInfo heldFrameInfo;
  CM2VStream stream;
  // Reads through stream, so stream has to be started on the new bytes before GetHeader is called.
  CM2VHeader header{&stream};
  int reorderMode = 0;
  std::shared_ptr<codec::StreamDecoder> decoder;
  // Picture-type tracker.
  int firstType = 0;  // 1 after a closed first GOP, 2 after an open one
  int currentType = 0;
  int referenceCount = 0;
  uint32_t delivered = 0;
  // The first sequence header met, with its extensions; primes a decoder that is opened on data
  // starting without one.
  std::vector<uint8_t> sequenceHeader;

  // The picture size the decoder was last told by the bytes it took: the
  // sequence header's twelve bits each, with the sequence extension's two
  // more on top.
  uint32_t codedWidth = 0;
  uint32_t codedHeight = 0;

  bool InitDecoder();
  bool SizesFit(const uint8_t* data, uint32_t size);
  int ParseVideoFrame(int mode, const uint8_t* data, uint32_t size);
  void GetDecodedPicture(uint32_t status);
  int DeliverHeldPicture();
  void FillHeldFrame();
  // Needs an open decoder, as the pointer is not checked.
  int32_t Info(uint32_t offset, uint32_t id, void* p = nullptr, uint32_t size = 0) {
    return decoder->information(decoder.get(), offset, id, p, size);
  }
};

bool CM2VDecoderMainConcept::M2VImpl::InitDecoder() {
  const codec::StreamCodecModule* module = codec::LoadStreamCodec(codec::CodecFamily::Mpeg2);
  if (module != nullptr && module->open != nullptr) {
    std::lock_guard<std::mutex> lock(BindingMutex());
    codec::StreamDecoder* object = module->open(&NoResource, 0, 0);
    if (object != nullptr) {
      // The deleter ends the decoder with done before freeing it, so the last owner releases it in
      // the right order.
      decoder.reset(object, [](codec::StreamDecoder* d) {
        d->done(d, 0);
        d->free(d);
      });
    }
  }
  // The setup calls come before any stream bytes. On failure decoder stays empty, and the next
  // DecodePicture tries to open it again.
  if (decoder) {
    Info(0, codec::stream_info::kOpenSetup1);
    Info(2, codec::stream_info::kOpenSetup2);
    Info(0, codec::stream_info::kOpenSetup3);
  } else {
    M2VLog(DecoderLogLevel::Error, kSource, "CM2VDecoderMainConcept::M2VImpl::InitDecoder", "Failed to retrieve decoder");
  }
  return static_cast<bool>(decoder);
}

void CM2VDecoderMainConcept::M2VImpl::GetDecodedPicture(uint32_t status) {
  constexpr uint32_t kReady = codec::kMpegPictureReady | codec::kMpegFrameReady;
  // Both bits have to be set; with one alone there is no complete picture to fetch yet.
  if ((status & kReady) != kReady) return;
  if ((status & codec::kMpegBitstreamError) != 0) {
    // B pictures right after an open first GOP refer to a picture that was never decoded, so
    // errors there are expected and not logged. For I B B P, firstType is 2 and the count is 1 at
    // both B pictures, 2 after the P. The picture is delivered either way.
    const bool counts = currentType != 3 || referenceCount >= firstType;
    if (counts)
      M2VLog(DecoderLogLevel::Error, kSource, "CM2VDecoderMainConcept::M2VImpl::GetDecodedPicture",
             "Mpeg decoded bitstream contain error");
  }
  CYUVFrame* dest = nullptr;
  const bool hold = reorderMode != 0 && currentType != 3;
  if (hold)
    dest = &heldFrame;
  else if (target != nullptr)
    dest = target->GetFrame();
  if (dest == nullptr) return;
  const uint16_t width = header.width;
  const uint16_t height = header.height;
  const int32_t chroma = header.chroma_format;
  // Checked before allocating, since the size comes from the stream. The exception ends in
  // ParseVideoFrame as -1.
  if (!FitsPicture(width, height)) throw CM2VDecoderException(-1, "Refused picture size");
  // A new geometry reallocates too: the copy writes the header's geometry.
  if (dest->buffer == nullptr || dest->fourCC != fourcc::YYUV || dest->width != width || dest->height != height ||
      dest->chromaFormat != chroma) {
    const int r = dest->MemAlloc(width, height, chroma, fourcc::YYUV);
    if (r != 0) throw CM2VDecoderException(r, "Failed to get sequence parameters");
  }
  dest->width = width;
  dest->height = height;
  dest->chromaWidth = static_cast<uint16_t>(width / 2);
  dest->chromaHeight = chroma == 1 ? static_cast<uint16_t>(height / 2) : height;
  codec::PictureDescription d = DescribePlanes(*dest);
  if (hold) {
    // 0 means the decoder keeps the pixels itself, a positive value that they must be copied into
    // heldFrame now, a negative one a failure.
    const int32_t kept = Info(0, codec::stream_info::kHoldPicture, &d, sizeof(d));
    if (kept < 0) throw CM2VDecoderException(kept, "Failed to get sequence parameters");
    heldPixelsInFrame = kept != 0;
    if (kept == 0) return;
  }
  const int32_t r = Info(0, codec::stream_info::kCopyPicture, &d, sizeof(d));
  if (r != 0) throw CM2VDecoderException(r, "Failed to get sequence parameters");
  // A held picture is counted on delivery instead, so it is not counted twice.
  if (!hold) ++delivered;
}

// The held picture into the target, as CVideoTarget::SetFrame would copy the
// held frame: timecodes reset, the held info, the picture with the held
// frame's geometry and flags; 2 when the picture cannot be had.
int CM2VDecoderMainConcept::M2VImpl::DeliverHeldPicture() {
  // heldPixelsInFrame starts out true, so a call before the first decode takes this path and needs
  // no decoder.
  if (heldPixelsInFrame) {
    const int r = target->SetFrame(&heldFrame, &heldFrameInfo, true);
    if (r == 0 && heldFrame.buffer != nullptr) ++delivered;
    return r;
  }
  // With a null frame this passes on the information only; the pixels go straight from the decoder
  // into the target's frame below.
  target->SetFrame(nullptr, &heldFrameInfo, true);
  CYUVFrame* dest = target->GetFrame();
  if (dest == nullptr) return 0;
  if (dest->MemAlloc(heldFrame.width, heldFrame.height, heldFrame.chromaFormat, heldFrame.fourCC) != 0) return 2;
  // A held frame that lost its buffer has no picture to give, kept or not.
  if (heldFrame.buffer == nullptr) return 2;
  codec::PictureDescription d = DescribePlanes(*dest);
  if (Info(0, codec::stream_info::kCopyHeldPicture, &d, sizeof(d)) != 0) return 2;
  dest->aspectCode = heldFrame.aspectCode;
  dest->progressive = heldFrame.progressive;
  ++delivered;
  return 0;
}

void CM2VDecoderMainConcept::M2VImpl::FillHeldFrame() {
  if (heldPixelsInFrame || heldFrame.buffer == nullptr) return;
  codec::PictureDescription d = DescribePlanes(heldFrame);
  // If the copy fails the flag stays false, and the next request tries again.
  heldPixelsInFrame = Info(0, codec::stream_info::kCopyHeldPicture, &d, sizeof(d)) == 0;
}

// Follows the sequence headers and sequence extensions in the bytes as the
// decoder will; false, with the size kept as it was, when one of them names
// a picture larger than any decoded here.
bool CM2VDecoderMainConcept::M2VImpl::SizesFit(const uint8_t* data, uint32_t size) {
  if (data == nullptr) return true;
  // Starts from the last accepted size because an extension may arrive in a later call than its
  // sequence header.
  uint32_t width = codedWidth, height = codedHeight;
  for (uint32_t i = 0; i + 4 <= size;) {
    // Looks for the 01 that ends a start code prefix; starting at i + 2 leaves room for the two
    // zeros before it.
    const void* one = std::memchr(data + i + 2, 1, size - i - 2);
    if (one == nullptr) break;
    const uint32_t at = static_cast<uint32_t>(static_cast<const uint8_t*>(one) - data);
    if (at + 1 >= size || data[at - 1] != 0 || data[at - 2] != 0) {
      // Not a start code: with i at at - 1, the next search begins just behind this 01.
      i = at - 1;
      continue;
    }
    const uint8_t code = data[at + 1];
    const uint8_t* p = data + at + 2;
    const uint32_t left = size - at - 2;
    if (code == 0xB3 && left >= 3) {
      // Twelve bits each: the bytes 78 04 38 give 0x780 = 1920 by 0x438 = 1080.
      width = (uint32_t{p[0]} << 4) | (p[1] >> 4);
      height = ((uint32_t{p[1]} & 0x0F) << 8) | p[2];
    } else if (code == 0xB5 && left >= 3 && (p[0] >> 4) == 1) {
      // The extension's two bits go above the twelve, so a single one set adds at least 4096 and
      // is refused below.
      width |= (((uint32_t{p[1]} & 1) << 1) | (p[2] >> 7)) << 12;
      height |= ((uint32_t{p[2]} >> 5) & 3) << 12;
    }
    // Tested at each start code, so an oversized header is refused even when a smaller one follows
    // it.
    if (!FitsPicture(width, height)) {
      M2VLog(DecoderLogLevel::Error, kSource, "CM2VDecoderMainConcept::M2VImpl::SizesFit",
             "Refused picture size " + std::to_string(width) + " x " + std::to_string(height) + " (at most " +
                 std::to_string(kMaxWidth) + " x " + std::to_string(kMaxHeight) + ")");
      return false;
    }
    // The next prefix can begin right after the code byte, with its 01 at at + 4 at the earliest,
    // which is where the search resumes.
    i = at + 2;
  }
  codedWidth = width;
  codedHeight = height;
  return true;
}

int CM2VDecoderMainConcept::M2VImpl::ParseVideoFrame(int mode, const uint8_t* data, uint32_t size) {
  // Has to come first: once the decoder takes the bytes, it sizes its pictures from them.
  if (!SizesFit(data, size)) return -1;
  try {
    Info(mode == 1 ? 0 : 3, codec::stream_info::kStartPicture);
    uint32_t offset = 0;
    for (;;) {
      // After the last byte one more call with no data is made, and the status read again, so a
      // picture completed only at the end is still fetched. 1000 bytes taken as 600 and 400 make
      // three passes.
      const bool empty = data == nullptr || offset >= size;
      const size_t taken = empty ? decoder->copyBytes(decoder.get(), nullptr, 0)
                                 : decoder->copyBytes(decoder.get(), data + offset, size - offset);
      GetDecodedPicture(static_cast<uint32_t>(Info(0, codec::stream_info::kStatus)));
      // Taking nothing while bytes remain would otherwise repeat forever.
      if (taken == 0 || empty) break;
      offset += static_cast<uint32_t>(std::min<size_t>(taken, size - offset));
    }
  } catch (const CM2VDecoderException& e) {
    M2VLog(DecoderLogLevel::Error, kSource, "CM2VDecoderMainConcept::M2VImpl::ParseVideoFrame",
           std::string("Failed to analyze mpeg header ") + e.what() + " - " + std::to_string(e.Code()));
    return -1;
  }
  // Says that no step failed, not that a picture came out; DeliveredPictures shows that.
  return 0;
}

CM2VDecoderMainConcept::CM2VDecoderMainConcept() : m_pImpl(std::make_unique<M2VImpl>()) {}

CM2VDecoderMainConcept::~CM2VDecoderMainConcept() = default;

int CM2VDecoderMainConcept::AnalyseHeader(const uint8_t* data, uint32_t size) {
  M2VImpl& m = *m_pImpl;
  try {
    // Saved once, from the first data that begins with a sequence header. The copy runs up to the
    // first GOP (B8) or picture (00) start code, which keeps the extensions in between.
    if (m.sequenceHeader.empty() && StartsWith(data, size, 0xB3) && size >= 5) {
      uint32_t end = size - 4;
      for (uint32_t i = 0; i + 5 <= size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] == 0xB8 || data[i + 3] == 0x00)) {
          end = i;
          break;
        }
      }
      m.sequenceHeader.assign(data, data + end);
    }
    m.stream.Start(data, size);
    return m.header.GetHeader();
  } catch (...) {
    M2VLog(DecoderLogLevel::Error, kSource, "CM2VDecoderMainConcept::AnalyseHeader", "AnalyseHeader - Exception");
    return -1;
  }
}

CM2VHeader* CM2VDecoderMainConcept::GetHeaderInfo() { return &m_pImpl->header; }

int CM2VDecoderMainConcept::DecodePicture(const uint8_t* data, uint32_t size, double time, int positionA,
                                          int positionB, double extra) {
  M2VImpl& m = *m_pImpl;
  // Opened on the first picture. A saved sequence header can only come from an earlier
  // AnalyseHeader call here, and the decoder needs it when this data has none of its own.
  if (!m.decoder) {
    if (!m.InitDecoder()) return -1;
    if (!StartsWith(data, size, 0xB3) && !m.sequenceHeader.empty())
      m.ParseVideoFrame(1, m.sequenceHeader.data(), static_cast<uint32_t>(m.sequenceHeader.size()));
  }
  // Refreshes the header before decoding, as GetDecodedPicture takes the geometry and the code
  // below the picture type from it.
  AnalyseHeader(data, size);
  const CM2VHeader& h = m.header;
  // Fixed by the first picture and not changed afterwards.
  if (m.firstType == 0) m.firstType = h.closed_gop != 0 ? 1 : 2;
  m.currentType = h.picture_coding_type;
  const bool isB = m.currentType == 3;
  if (!isB) ++m.referenceCount;
  // Has to precede the decode, which replaces the held picture. In coding order I0 P3 B1 B2 P6, P3
  // releases I0, B1 and B2 pass directly, and P6 releases P3, giving 0 1 2 3.
  if (m.reorderMode != 0 && !isB && m.target != nullptr) m.DeliverHeldPicture();

  const int r = m.ParseVideoFrame(1, data, size);
  if (r == 0) {
    CM2VFrameInfo& fi = m.frameInfo;
    fi.extraValue = extra;
    fi.time = time;
    fi.positionA = positionA;
    fi.positionB = positionB;
    fi.chromaFormat = h.chroma_format;
    fi.aspectCode = h.aspect_ratio_information;
    fi.pictureStructure = h.picture_structure;
    fi.frameRateCode = h.frame_rate_code;
    fi.streamVersion = h.mpeg_version;
    m.streamVersion.store(fi.streamVersion, std::memory_order_relaxed);
    // A stream without a matrix gets one by width: 5 (BT.470 B/G) up to 720, 1 (BT.709) above.
    fi.matrixCoefficients = h.matrix_coefficients != 0 ? h.matrix_coefficients : (h.width <= 720 ? 5 : 1);
    fi.pictureCodingType = h.picture_coding_type;
    fi.closedGop = h.closed_gop;
    fi.temporalReference = static_cast<int16_t>(h.temporal_reference);
    fi.gopHours = h.time_code_hours;
    fi.gopMinutes = h.time_code_minutes;
    fi.gopSeconds = h.time_code_seconds;
    fi.gopPictures = h.time_code_pictures;
    // Updated only at a sequence or GOP header, so the pictures that follow keep pointing to the
    // start of their group.
    if (h.sequence_header_seen != 0 || h.gop_header_seen != 0) {
      fi.headerPositionA = positionA;
      fi.headerPositionB = positionB;
      fi.headerTime = time;
      fi.headerTemporalReference = fi.temporalReference;
      fi.sequenceHeaderSeen = h.sequence_header_seen;
      fi.gopHeaderSeen = h.gop_header_seen;
      if (h.sequence_header_seen == 0)
        fi.gopFirstTemporalReference = -1;
      else
        fi.gopFirstTemporalReference = h.closed_gop != 0 ? 0 : fi.temporalReference;
    }
    if (isB) {
      fi.displayedPositionA = m.heldFrameInfo.displayedPositionA;
      fi.displayedPositionB = m.heldFrameInfo.displayedPositionB;
      fi.displayedTemporalReference = m.heldFrameInfo.displayedTemporalReference;
    } else {
      fi.displayedPositionA = positionA;
      fi.displayedPositionB = positionB;
      fi.displayedTemporalReference = fi.temporalReference;
      fi.displayedTime = time;
    }
    CM2VFrameInfo copy(fi);
    // The same choice as hold in GetDecodedPicture; the two must agree, or a picture would travel
    // with another one's information.
    if (isB || m.reorderMode == 0) {
      if (m.target != nullptr) m.target->SetFrame(nullptr, &copy, true);
    } else {
      m.heldFrameInfo.CopyFrom(copy);
    }
  }
  const auto progressive = static_cast<int32_t>(h.progressive_frame);
  if (m.target != nullptr && m.target->GetFrame() != nullptr) {
    m.target->GetFrame()->aspectCode = h.aspect_ratio_information;
    m.target->GetFrame()->progressive = progressive;
  }
  // Wait here until DeliverHeldPicture hands them over with the picture.
  m.heldFrame.aspectCode = h.aspect_ratio_information;
  m.heldFrame.progressive = progressive;
  return r;
}

void CM2VDecoderMainConcept::SetTarget(CVideoTarget* target) { m_pImpl->target = target; }

int CM2VDecoderMainConcept::FlushHeldPicture() {
  M2VImpl& m = *m_pImpl;
  if (m.target == nullptr) return -1;
  return m.DeliverHeldPicture();
}

void CM2VDecoderMainConcept::SetMultiProcess(int enable, int /*unused*/) {
  if (enable == 0) throw std::runtime_error("enable multiprocess to use m2vdecodermainconcept");
}

// Clears the frame information, the parsed header and the target. The open decoder, the held
// frame, the saved sequence header and the picture counters stay as they are.
void CM2VDecoderMainConcept::Reset() {
  M2VImpl& m = *m_pImpl;
  try {
    m.frameInfo.Reset();
    m.streamVersion.store(m.frameInfo.streamVersion, std::memory_order_relaxed);
    m.heldFrameInfo.Reset();
    m.header.Init();
    if (m.target != nullptr) m.target->Reset();
  } catch (...) {
    M2VLog(DecoderLogLevel::Error, kSource, "CM2VDecoderMainConcept::Reset", "CM2VDecoder::Reset - Reseting Exception");
  }
}

void CM2VDecoderMainConcept::Reserved(int /*value*/) {}

CM2VFrameInfo* CM2VDecoderMainConcept::GetFrameInfo() { return &m_pImpl->frameInfo; }

uint32_t CM2VDecoderMainConcept::DeliveredPictures() const { return m_pImpl->delivered; }

// Relaxed order is enough because the value stands alone; no other data is read on the strength of
// it.
uint32_t CM2VDecoderMainConcept::StreamVersion() const { return m_pImpl->streamVersion.load(std::memory_order_relaxed); }

CYUVFrame* CM2VDecoderMainConcept::GetTargetFrame() {
  return m_pImpl->target != nullptr ? m_pImpl->target->GetFrame() : nullptr;
}

CYUVFrame* CM2VDecoderMainConcept::GetHeldFrame() {
  // The pixels may still be in the decoder, so they are fetched before the frame is handed out.
  // The frame stays owned by this object.
  m_pImpl->FillHeldFrame();
  return &m_pImpl->heldFrame;
}

CM2VFrameInfo* CM2VDecoderMainConcept::GetTargetFrameInfo() {
  // Null without a target, and also when the target's information is of another type.
  return m_pImpl->target != nullptr ? dynamic_cast<CM2VFrameInfo*>(m_pImpl->target->GetInfos()) : nullptr;
}

CM2VFrameInfo* CM2VDecoderMainConcept::GetHeldFrameInfo() { return &m_pImpl->heldFrameInfo; }

void CM2VDecoderMainConcept::SetReorderMode(int mode) { m_pImpl->reorderMode = mode; }

int CM2VDecoderMainConcept::GetReorderMode() { return m_pImpl->reorderMode; }
