/*
 * Decodes IMX frames as MPEG-2 frame pictures, stores them still compressed when asked, and splits
 * what the target holds into field targets. Decode goes through the inherited DecodePicture, while
 * StoreCompressedFrame only reads the headers and copies the bytes behind a length word. Both
 * leave their result described in m_pTarget, and the frame's FourCC tells UnpackFields which kind
 * it has: compressed bytes are passed on whole, planar pictures are cut to the active lines and
 * separated. UnpackFields therefore has to run after one of the other two has filled the target.
 */
#include "formathandlers/decoders/IMXDecoder.h"

#include <cstring>

#include "formathandlers/decoders/M2VFieldTargets.h"
#include "formathandlers/decoders/M2VLog.h"
#include "imaging/frame/FourCC.h"
#include "imaging/processors/ImageProcessor.h"

namespace {

constexpr const char* kSource = "Vsrc_imxDecoder";
constexpr const char* kMethod = "CVsrc_imxDecoder::UnpackFields";

// Offset of the byte holding picture_structure in the picture coding
// extension after the first picture start code, or -1.
long PictureStructureOffset(const uint8_t* data, uint32_t size) {
  uint32_t i = 0;
  for (; i + 4 <= size; ++i)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0x00) break;
  // Steps over the picture start code. If none was found, i is now past the last possible match,
  // so this loop does not run and the result is -1.
  for (i += 4; i + 7 <= size; ++i) {
    // The high four bits after B5 are the extension id, 8 for picture coding. Four 4-bit f_codes
    // and two bits of DC precision follow, which puts picture_structure in the low two bits of
    // byte i + 6.
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB5 && (data[i + 4] >> 4) == 8)
      return static_cast<long>(i + 6);
  }
  return -1;
}

// Rounds a coded height down to its picture lines: 608 gives 576, 512 gives 480, 1088 gives 1080.
// A height of 0 (no frame) gives 480.
int ActiveHeight(int h) {
  if (h >= 1080) return 1080;
  if (h >= 720) return 720;
  return h < 576 ? 480 : 576;
}

// Written byte by byte, so the stored length has the same layout on every host and needs no
// alignment.
void Store32LE(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
  at[2] = static_cast<uint8_t>(v >> 16);
  at[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t Load32LE(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
         (static_cast<uint32_t>(at[3]) << 24);
}

}  // namespace

CVsrc_imxDecoder::CVsrc_imxDecoder(int singleField) : m_nSingleField(singleField) {}

CVsrc_imxDecoder::~CVsrc_imxDecoder() = default;

int CVsrc_imxDecoder::Decode(const uint8_t* frame, uint32_t size, CTimeCode timeCode) {
  const uint8_t* data = frame;
  if (frame != nullptr) {
    const long at = PictureStructureOffset(frame, size);
    // 1 and 2 mean a single top or bottom field, 3 a whole frame. Setting both bits in a copy
    // makes the decoder treat the data as a frame picture; m_frame owns that copy while
    // DecodePicture reads it.
    if (at >= 0 && (frame[at] & 3) != 3) {
      m_frame.assign(frame, frame + size);
      m_frame[static_cast<size_t>(at)] |= 3;
      data = m_frame.data();
    }
  }
  const double seconds = TcToSeconds(timeCode);
  const int r = DecodePicture(data, size, seconds, 0, 0, 0.0);
  // Runs whatever DecodePicture returned. SetFrame resets the timecodes, so timeCode is assigned
  // after it.
  if (m_pTarget != nullptr) {
    m_pTarget->SetFrame(nullptr, GetFrameInfo(), true);
    m_pTarget->timeCode = timeCode;
    if (m_pTarget->GetInfos() != nullptr) m_pTarget->GetInfos()->time = seconds;
  }
  return r;
}

int CVsrc_imxDecoder::IsTopFieldFirst() { return static_cast<int>(GetHeaderInfo()->top_field_first); }

int CVsrc_imxDecoder::StoreCompressedFrame(const uint8_t* frame, uint32_t size, const CTimeCode* timeCode) {
  const CTimeCode tc = timeCode != nullptr ? *timeCode : CTimeCode();
  const double seconds = TcToSeconds(tc);
  if (frame != nullptr && AnalyseHeader(frame, size) != 0) {
    const CM2VHeader& h = *GetHeaderInfo();
    CM2VFrameInfo& fi = *GetFrameInfo();
    fi.streamVersion = h.mpeg_version;
    fi.time = seconds;
    fi.chromaFormat = h.chroma_format;
    fi.aspectCode = h.aspect_ratio_information;
    fi.pictureStructure = h.picture_structure;
    fi.frameRateCode = h.frame_rate_code;
    fi.matrixCoefficients = h.matrix_coefficients;
    fi.pictureCodingType = h.picture_coding_type;
    fi.closedGop = h.closed_gop;
  }
  if (m_pTarget == nullptr || m_pTarget->GetFrame() == nullptr) return -1;
  CYUVFrame* f = m_pTarget->GetFrame();
  // Allocated only when the frame has no buffer; an existing one is reused and its size checked
  // below.
  if (f->buffer == nullptr) {
    const uint16_t lines = tc.GetVideoSystem() == VrkTbx::VS_PAL ? 608 : 512;
    if (f->MemAlloc(720, lines, 2, fourcc::YY2F) != 0) return -1;
  }
  // The sum is made in 64 bits because a size near the 32-bit limit would wrap: 0xFFFFFFFE + 4
  // would become 2 and pass. The 4 is the length word.
  if (static_cast<uint64_t>(size) + 4 > f->TotalSize() || (frame == nullptr && size != 0)) {
    M2VLog(DecoderLogLevel::Error, kSource, "CVsrc_imxDecoder::StoreCompressedFrame",
           "compressed frame of " + std::to_string(size) + " bytes does not fit the target (" +
               std::to_string(f->TotalSize()) + " bytes)");
    return -1;
  }
  Store32LE(f->buffer, size);
  if (size != 0) std::memcpy(f->buffer + 4, frame, size);
  // Marks the buffer as compressed for UnpackFields. A later decode into this frame sees a FourCC
  // other than YYUV and allocates it anew.
  f->fourCC = kCompressedFourCC;
  m_pTarget->SetFrame(nullptr, GetFrameInfo(), true);
  m_pTarget->timeCode = tc;
  if (m_pTarget->GetInfos() != nullptr) m_pTarget->GetInfos()->time = seconds;
  return 0;
}

int CVsrc_imxDecoder::UnpackFields(CVideoTarget* first, CVideoTarget* second, bool topFirst) {
  static const FieldSplitTexts kTexts{kSource,
                                      kMethod,
                                      "CBufferizedVideoImxDecoder::UnpackFields - NULL Src [%s] !",
                                      "CBufferizedVideoImxDecoder::UnpackFields - NULL Tgt !",
                                      "CBufferizedVideoImxDecoder::UnpackFields - FAILED to allocate FirstField datas !",
                                      "CBufferizedVideoImxDecoder::UnpackFields - FAILED to allocate SecondField datas !"};
  FieldSplitRequest request;
  request.decoded = m_pTarget;
  request.first = first;
  request.second = second;
  request.order = topFirst;
  request.singleField = m_nSingleField != 0;
  const CYUVFrame* f = m_pTarget != nullptr ? m_pTarget->GetFrame() : nullptr;
  const int h = f != nullptr ? f->height : 0;
  const int active = ActiveHeight(h);
  request.fieldHeight = active / 2;
  request.printedHeight = active;
  const int r = PrepareFieldTargets(request, kTexts);
  // Below this point first is used unchecked, and f as soon as both field buffers exist, so
  // PrepareFieldTargets has to refuse a missing one.
  if (r != 0) return r;

  CYUVFrame* a = first->GetFrame();
  CYUVFrame* b = second != nullptr ? second->GetFrame() : nullptr;
  const bool ready = a != nullptr && a->buffer != nullptr && (second == nullptr || (b != nullptr && b->buffer != nullptr));
  if (ready && f->fourCC == kCompressedFourCC) {
    const uint32_t length = f->TotalSize() >= 4 ? Load32LE(f->buffer) : 0;
    // The stored length is limited to what the buffer holds, so the copy never reads past it. A
    // length of 1000 copies 1004 bytes.
    const uint64_t bytes = std::min<uint64_t>(static_cast<uint64_t>(length) + 4, f->TotalSize());
    // A field buffer is half the frame's: take the frame's geometry when the bytes need it.
    if (bytes > a->TotalSize() && a->MemAlloc(f->width, f->height, f->chromaFormat, f->fourCC) != 0) {
      FreeFieldBuffers(first, second);
      return -5;
    }
    std::memcpy(a->buffer, f->buffer, static_cast<size_t>(bytes));
    // The whole frame travels in the first field; a length of 0 marks the second as empty.
    if (b != nullptr && b->TotalSize() >= 4) Store32LE(b->buffer, 0);
    return -4;
  }
  if (ready) {
    // Lines beyond the active picture: 608 - 576 = 32. With none to cut, the image processor does
    // the split.
    const int d = h - active;
    if (d <= 0) {
      CImageProcessor processor;
      processor.UnpackFields(f, a, b, topFirst);
      return 0;
    }
    if (f->chromaFormat == 2 && f->fourCC == fourcc::YYUV && a->fourCC == fourcc::YYUV) {
      const bool sd = h < 720;
      const int w = f->width;
      const int cw = w / 2;
      const uint8_t* srcPlanes[3] = {f->buffer, f->buffer + f->lumaSize, f->buffer + f->lumaSize + f->chromaSize};
      uint8_t* aPlanes[3] = {a->buffer, a->buffer + a->lumaSize, a->buffer + a->lumaSize + a->chromaSize};
      uint8_t* bPlanes[3] = {nullptr, nullptr, nullptr};
      if (b != nullptr) {
        bPlanes[0] = b->buffer;
        bPlanes[1] = b->buffer + b->lumaSize;
        bPlanes[2] = b->buffer + b->lumaSize + b->chromaSize;
      }
      const int fieldLines = active / 2;
      for (int p = 0; p < 3; ++p) {
        const int pw = p == 0 ? w : cw;
        // SD pictures carry the extra lines at the top, so they are skipped there; for taller ones
        // the cut falls at the bottom. With 608 lines of 720, luma starts at 32 * 720 = 23040 and
        // chroma at 32 * 360 = 11520, as 4:2:2 chroma has as many lines as luma.
        const uint8_t* kept = srcPlanes[p] + static_cast<size_t>(sd ? d : 0) * static_cast<size_t>(pw);
        for (int line = 0; line < fieldLines; ++line) {
          const uint8_t* even = kept + static_cast<size_t>(2 * line) * static_cast<size_t>(pw);
          const uint8_t* odd = even + pw;
          const size_t at = static_cast<size_t>(line) * static_cast<size_t>(pw);
          // Without a second target just the even lines are kept, whatever topFirst says.
          if (b == nullptr) {
            std::memcpy(aPlanes[p] + at, even, static_cast<size_t>(pw));
          } else {
            // Even lines form the top field, so topFirst decides which target receives them.
            std::memcpy((topFirst ? aPlanes[p] : bPlanes[p]) + at, even, static_cast<size_t>(pw));
            std::memcpy((topFirst ? bPlanes[p] : aPlanes[p]) + at, odd, static_cast<size_t>(pw));
          }
        }
      }
      for (CYUVFrame* field : {a, b}) {
        if (field == nullptr) continue;
        field->aspectCode = f->aspectCode;
        field->progressive = f->progressive;
      }
      return 0;
    }
    M2VLog(DecoderLogLevel::Error, kSource, kMethod, "picture to crop is not planar 4:2:2");
  }
  // Reached when a field buffer is missing or the picture cannot be cropped. Both targets are
  // released so that neither keeps a buffer without a picture.
  FreeFieldBuffers(first, second);
  M2VLog(DecoderLogLevel::Error, kSource, kMethod, "CBufferizedVideoIMXDecoder::UnpackFields - NULL Target !!");
  return -5;
}
