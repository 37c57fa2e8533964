/*
 * Decodes one compressed picture at a time for field grabs, into a target that each adapter owns.
 * CreateGrabFieldDecoder picks the adapter for a codec type and runs its Init, which fixes the
 * decoder settings that later Decode calls rely on. For IMX, DVCPRO, DNxHD and AVC-Intra the
 * adapter is paired with a helper that rewrites the frame before the codec decoder sees it; a
 * frame the helper can't handle is passed on as it came. The IMX and DNxHD helpers reuse their own
 * buffers, so a prepared frame holds only until the same helper prepares another.
 */
#include "transcoder/grabs/GrabFieldDecoder.h"

#include <sys/mman.h>

#include <cstring>
#include <exception>
#include <type_traits>

#include "formathandlers/decoders/AVCIntraDecoder.h"
#include "formathandlers/decoders/DNxHDDecoder.h"
#include "formathandlers/decoders/DVCProDecoder.h"
#include "formathandlers/decoders/IMXDecoder.h"
#include "formathandlers/decoders/MJPEGDecoder.h"
#include "formathandlers/decoders/ProResDecoder.h"
#include "codecs/dnxhd/Vc3Tables.h"
#include "imaging/frame/FourCC.h"
#include "mediavocab/codec/MediaCodes.h"
#include "transcoder/grabs/GrabsLog.h"

namespace GrabFieldDecoder {

namespace {
constexpr uint8_t kSequenceHeader[4] = {0x00, 0x00, 0x01, 0xB3};
constexpr uint8_t kSequenceEnd[4] = {0x00, 0x00, 0x01, 0xB7};
// Unit the IMX buffer size is rounded up to; Prepare's overflow test keeps two of these in
// reserve.
constexpr uint32_t kPage = 4096;
}  // namespace

CIMXFieldHelper::~CIMXFieldHelper() { Release(); }

// Leaves the helper empty but usable: with the size back at 0, the next Prepare maps a new buffer.
void CIMXFieldHelper::Release() {
  if (m_pBuffer != nullptr) munmap(m_pBuffer, m_nSize);
  m_pBuffer = nullptr;
  m_nSize = 0;
}

// Places the frame so that its last byte touches the end code at the end of the buffer. For 5000
// bytes, need is 5004, the buffer is 8192 bytes and the copy starts at 8192 - 4 - 5000 = 3188.
// Each call overwrites the copy of the one before.
const uint8_t* CIMXFieldHelper::Prepare(const uint8_t* data, uint32_t length) {
  if (data == nullptr || length < 4 || std::memcmp(data, kSequenceHeader, 4) != 0) return nullptr;
  // Keeps both length + 4 and the rounding up to the next page from wrapping around in 32 bits.
  if (length > UINT32_MAX - 2 * kPage) return nullptr;
  const uint32_t need = length + 4;
  // The buffer only grows; a shorter frame reuses it and simply starts further back.
  if (m_nSize < need) {
    Release();
    // Adds a page even when need is an exact multiple, so 4096 becomes 8192; the size is thus
    // always larger than need.
    const uint32_t size = need / kPage * kPage + kPage;
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    m_pBuffer = static_cast<uint8_t*>(p);
    m_nSize = size;
    // Written once per mapping, since the frame copies stop right before these four bytes and
    // never touch them.
    std::memcpy(m_pBuffer + m_nSize - 4, kSequenceEnd, 4);
  }
  uint8_t* copy = m_pBuffer + m_nSize - 4 - length;
  std::memcpy(copy, data, length);
  return copy;
}

// Reads the compression ID as a big-endian number and looks up the coding unit size and scan type
// for it. A frame too short for the header, or with an ID the table lacks, comes back untouched
// with progressive false, so it is decoded with the field decode type.
const uint8_t* CDNxHDFieldHelper::Prepare(const uint8_t* data, uint32_t* length, bool* progressive) {
  *progressive = false;
  // The header's first 640 bytes hold the compression ID at bytes 40 to 43.
  constexpr uint32_t kHeaderBytes = 640;
  if (data == nullptr || *length < kHeaderBytes) return data;
  const uint32_t cid = (uint32_t(data[40]) << 24) | (uint32_t(data[41]) << 16) | (uint32_t(data[42]) << 8) | data[43];
  const qvn::dnxhd::DNxHDCompressionEntry* entry = qvn::dnxhd::DNxHDCompressionTable_Find(cid);
  if (entry == nullptr || entry->codingUnitSize <= 0) return data;
  *progressive = entry->progressive != 0;
  const uint32_t unit = static_cast<uint32_t>(entry->codingUnitSize);
  if (*length >= unit) return data;
  // Refills the whole unit with zeros each time, because a longer frame handled earlier would
  // otherwise leave its bytes behind the end of this one.
  m_unit.assign(unit, 0);
  std::memcpy(m_unit.data(), data, *length);
  *length = unit;
  return m_unit.data();
}

// The codec type selects a group of variants and codeA one within it; codeB matters only for the
// two P types. For kAvcIntra100P with codeA 6, codeB 4 gives 14 and any other codeB gives 8.
// kXavcIntra50A has no case of its own and so keeps current.
int AVCIntraHeaderVariantFor(qvn::media::OvxVideoCodec codecType, int codeA, int codeB, int current) {
  using qvn::media::OvxVideoCodec;
  switch (codecType) {
    case OvxVideoCodec::kAvcIntra100P:
      return codeB == 4 ? (codeA == 6 ? 14 : 15) : (codeA == 6 ? 8 : 9);
    case OvxVideoCodec::kAvcIntra100I:
      return codeA == 3 ? 10 : 11;
    case OvxVideoCodec::kAvcIntra50P:
      return codeB == 4 ? (codeA == 6 ? 6 : 7) : (codeA == 6 ? 0 : 1);
    case OvxVideoCodec::kAvcIntra50I:
      return codeA == 3 ? 2 : 3;
    case OvxVideoCodec::kXavcIntra100A:
      return codeA == 3 ? 20 : 21;
    case OvxVideoCodec::kXavcIntra100B:
      return codeA == 3 ? 18 : 19;
    case OvxVideoCodec::kXavcIntra50B:
      return codeA == 3 ? 16 : 19;
    default:
      return current;
  }
}

// Applies the settings each codec decoder needs before its first frame; the branch is chosen at
// compile time, so a decoder is only asked for members it has. False makes CreateGrabFieldDecoder
// return null.
template <class Decoder>
bool CFieldDecoder<Decoder>::Init(qvn::media::OvxVideoCodec /*codecType*/, int codeA, int /*codeB*/) {
  if (!m_pDecoder) return false;
  Decoder& d = *m_pDecoder;
  d.m_pTarget = &m_target;
  if constexpr (std::is_base_of_v<CMJPEGDecoder, Decoder>) {
    return true;
  } else if constexpr (std::is_same_v<Decoder, CVsrc_imxDecoder>) {
    // A set-up call that throws is turned into a failed Init here, as the caller runs Init outside
    // its own try block.
    try {
      d.SetMultiProcess(1, 1800);
      d.Reserved(1);
      d.SetTarget(&m_target);
      d.SetReorderMode(0);
    } catch (const std::exception& e) {
      LOG4CXX_ERROR(qvn::grabs::Logger(), "GrabFieldDecoder::Init: " << e.what());
      return false;
    }
    return true;
  } else if constexpr (std::is_same_v<Decoder, CDNxHDDecoder>) {
    // Packed: the fields of a whole frame come interleaved (the planar layout
    // stores each field as a picture of its own).
    d.SetOutputFourCC(fourcc::YUY2);
    // Only the starting value: CFieldDecoderHelper::Decode sets the decode type again for each
    // DNxHD frame.
    d.SetDecodeType(codeA < 6 ? 1 : 3);
    d.m_bForceFrameStructure = true;
    return true;
  } else if constexpr (std::is_same_v<Decoder, CVDVCProDecoder>) {
    if (!d.IsAvailable()) return false;
    d.m_bSingleField = true;
    return true;
  } else if constexpr (std::is_same_v<Decoder, CProResDecoder>) {
    d.m_bSingleField = true;
    return true;
  } else {
    return true;
  }
}

// Readies the helper first, then the decoder through the base Init. The DVCPRO helper exists only
// from here on; without it, Decode would hand over frames in their original block order.
template <class Decoder, class Helper>
bool CFieldDecoderHelper<Decoder, Helper>::Init(qvn::media::OvxVideoCodec codecType, int codeA, int codeB) {
  if constexpr (std::is_same_v<Helper, CDVCProFieldHelper>) {
    m_pHelper->helper = std::make_unique<CVrkDVCProHelper>(static_cast<uint8_t>(codeA), 0);
  } else if constexpr (std::is_same_v<Helper, CDNxHDFieldHelper>) {
    // Same rule as in the base Init, kept in the helper so that Decode can return to it after a
    // progressive frame.
    m_pHelper->fieldDecodeType = codeA < 6 ? 1 : 3;
  } else if constexpr (std::is_same_v<Helper, CAVCIntraFieldHelper>) {
    m_pHelper->AVCIntraHeaderVariant =
        AVCIntraHeaderVariantFor(codecType, codeA, codeB, m_pHelper->AVCIntraHeaderVariant);
  }
  return CFieldDecoder<Decoder>::Init(codecType, codeA, codeB);
}

// Lets the helper rewrite the frame and decodes the result; for IMX, DVCPRO and AVC-Intra a
// refusal falls through to the last line, which decodes the original bytes. Without a helper the
// result is 0, whereas the base Decode gives -1 for a missing decoder.
template <class Decoder, class Helper>
int CFieldDecoderHelper<Decoder, Helper>::Decode(const uint8_t* data, uint32_t size, CTimeCode timeCode) {
  if (!m_pHelper) return 0;
  if constexpr (std::is_same_v<Helper, CIMXFieldHelper>) {
    if (const uint8_t* copy = m_pHelper->Prepare(data, size)) {
      // The size grows by 4 so that the decoder also reads the end code behind the copy.
      return CFieldDecoder<Decoder>::Decode(copy, size + 4, timeCode);
    }
  } else if constexpr (std::is_same_v<Helper, CDVCProFieldHelper>) {
    CVrkDVCProHelper* h = m_pHelper->helper.get();
    // The frame size must be analysed before the blocks are reordered, and the short-circuit keeps
    // that order and stops at the first failure.
    if (h != nullptr && data != nullptr && h->AnalyseFrameSize(data, size, CVrkDVCProHelper::kNoVideoSystem, 0) &&
        h->ReorderDIFBlocks(data, size)) {
      return CFieldDecoder<Decoder>::Decode(h->OutputStart(), h->OutputLength(), timeCode);
    }
  } else if constexpr (std::is_same_v<Helper, CDNxHDFieldHelper>) {
    uint32_t length = size;
    bool progressive = false;
    const uint8_t* unit = m_pHelper->Prepare(data, &length, &progressive);
    // Set for every frame and not just for progressive ones, since the decoder would otherwise
    // stay at 3 when a field-coded unit follows.
    if (this->m_pDecoder) this->m_pDecoder->SetDecodeType(progressive ? 3 : m_pHelper->fieldDecodeType);
    return CFieldDecoder<Decoder>::Decode(unit, length, timeCode);
  } else if constexpr (std::is_same_v<Helper, CAVCIntraFieldHelper>) {
    const uint8_t* out = data;
    uint32_t outSize = size;
    if (data != nullptr && m_pHelper->helper.BuildFrameHeader(m_pHelper->AVCIntraHeaderVariant, data, size, out,
                                                              outSize, &m_pHelper->work, 0)) {
      return CFieldDecoder<Decoder>::Decode(out, outSize, timeCode);
    }
  }
  return CFieldDecoder<Decoder>::Decode(data, size, timeCode);
}

// The template members are defined in this source file, so code elsewhere can link only against
// the pairs instantiated here; a new decoder or helper needs its own line.
template class CFieldDecoder<CMJPEGFrameDecoder>;
template class CFieldDecoder<CMJPEGMultiDecoder>;
template class CFieldDecoder<CDNxHDDecoder>;
template class CFieldDecoder<CProResDecoder>;
template class CFieldDecoder<CVsrc_imxDecoder>;
template class CFieldDecoder<CVDVCProDecoder>;
template class CFieldDecoder<CAVCIntraDecoder>;
template class CFieldDecoderHelper<CVsrc_imxDecoder, CIMXFieldHelper>;
template class CFieldDecoderHelper<CVDVCProDecoder, CDVCProFieldHelper>;
template class CFieldDecoderHelper<CAVCIntraDecoder, CAVCIntraFieldHelper>;
template class CFieldDecoderHelper<CDNxHDDecoder, CDNxHDFieldHelper>;

}  // namespace GrabFieldDecoder

std::unique_ptr<GrabFieldDecoder::IInitVideoDecoder> CreateGrabFieldDecoder(qvn::media::OvxVideoCodec codecType, int codeA,
                                                                             int codeB) {
  using namespace GrabFieldDecoder;
  using qvn::media::OvxVideoCodec;
  std::unique_ptr<IInitVideoDecoder> d;
  try {
    switch (codecType) {
      case OvxVideoCodec::kMjpeg:
        d = std::make_unique<CFieldDecoder<CMJPEGFrameDecoder>>(std::make_shared<CMJPEGFrameDecoder>(true));
        break;
      case OvxVideoCodec::kMjpegHd:
        d = std::make_unique<CFieldDecoder<CMJPEGMultiDecoder>>(
            std::make_shared<CMJPEGMultiDecoder>(true, false, false));
        break;
      // MPEG-2 intra shares the IMX adapter; a frame that doesn't begin with a sequence header is
      // decoded without the added end code.
      case OvxVideoCodec::kMpeg2Intra:
      case OvxVideoCodec::kImx:
        d = std::make_unique<CFieldDecoderHelper<CVsrc_imxDecoder, CIMXFieldHelper>>(
            std::make_shared<CVsrc_imxDecoder>(0));
        break;
      case OvxVideoCodec::kDnxhd:
        d = std::make_unique<CFieldDecoderHelper<CDNxHDDecoder, CDNxHDFieldHelper>>(std::make_shared<CDNxHDDecoder>());
        break;
      case OvxVideoCodec::kProRes:
        d = std::make_unique<CFieldDecoder<CProResDecoder>>(std::make_shared<CProResDecoder>());
        break;
      case OvxVideoCodec::kDvcProHdP:
      case OvxVideoCodec::kDvcProHdI:
      case OvxVideoCodec::kDvcPro50:
        d = std::make_unique<CFieldDecoderHelper<CVDVCProDecoder, CDVCProFieldHelper>>(
            std::make_shared<CVDVCProDecoder>(codecType != OvxVideoCodec::kDvcPro50));
        break;
      // One adapter serves all these types; what sets them apart is the header variant that Init
      // derives from codecType and the two codes.
      case OvxVideoCodec::kAvcIntra100P:
      case OvxVideoCodec::kAvcIntra100I:
      case OvxVideoCodec::kAvcIntra50P:
      case OvxVideoCodec::kAvcIntra50I:
      case OvxVideoCodec::kXavcIntra100A:
      case OvxVideoCodec::kXavcIntra100B:
      case OvxVideoCodec::kXavcIntra50A:
      case OvxVideoCodec::kXavcIntra50B:
        d = std::make_unique<CFieldDecoderHelper<CAVCIntraDecoder, CAVCIntraFieldHelper>>(
            std::make_shared<CAVCIntraDecoder>());
        break;
      default:
        return nullptr;
    }
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(qvn::grabs::Logger(), "CreateGrabFieldDecoder: " << e.what());
    return nullptr;
  }
  if (!d->Init(codecType, codeA, codeB)) return nullptr;
  return d;
}
