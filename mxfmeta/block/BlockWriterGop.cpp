// Block mode 3: one GOP record per group of pictures, the group's header and
// data possibly split between the current block and the next one.
#include <algorithm>
#include <cstring>

#include "mxfmeta/block/BavdLayout.h"
#include "mxfmeta/block/VrkMXFBlockWriter.h"
#include "mediavocab/clipmeta/common/ByteOrder.h"
#include "mediavocab/clipmeta/common/VrkMXFErrors.h"

using namespace mxfmeta;

// Stores one group with its audio and field data. No position, count or buffer byte changes until
// the checks and the placement have passed, so a call refused up to there can be repeated, for
// instance once the next buffer is supplied. The group record, audio elements and field elements
// all go into the current block's descriptor, even for bytes that land in the next block; the
// group parts and audio elements therefore carry a block index.
uint32_t VrkMXFBlockWriter::AddGOP(const GOPBufferDesc* pGop, const AudioBufferDesc* pAudio, size_t nAudio,
                                   const GOPFieldDataDesc* pFieldData, size_t nFieldData) {
  const char* op = "VrkMXFBlockWriter::AddGOP";
  if (uint32_t rc = CheckConfig()) return rc;
  if (pGop == nullptr) return Fail(VRKMXFERR_INVALID_PARAMETER, "(%s) No group given", op);
  const int n = pGop->GetPictureCount();
  if (n <= 0) return Fail(VRKMXFERR_INVALID_PARAMETER, "(%s) Invalid picture count %d", op, n);
  if (m_nAudioGroups > 0 && (pAudio == nullptr || nAudio < static_cast<size_t>(n)))
    return Fail(VRKMXFERR_INVALID_PARAMETER, "(%s) Audio buffers missing", op);
  if (m_pBuffer[0] == nullptr) return Fail(VRKMXFERR_INVALID_BUFFER, "(%s) No block buffer", op);
  if (!m_pBavd[0] || !m_pBavd[1]) return Fail(VRKMXFERR_OUT_OF_MEMORY, "(%s) No BAVD object", op);
  if (m_nBlockType != 3 || m_pBavd[0]->GetLayout() != 1 || m_pBavd[1]->GetLayout() != 1)
    return Fail(VRKMXFERR_NOT_SUPPORTED, "(%s) Groups need 8 MB blocks with LayoutAV 1", op);
  Bavd& d0 = *m_pBavd[0];
  if (d0.GetBlockMode() != 3) return Fail(VRKMXFERR_NOT_SUPPORTED, "(%s) Block mode %d not supported", op, d0.GetBlockMode());

  // The dirty flag marks the first group of a block. Formats are checked and the configuration is
  // pushed only then, so settings have to stay the same until the block is finished.
  const bool startsBlock = m_bConfigDirty;
  if (startsBlock) {
    if (m_nVideoFormat != qvn::media::OvxVideoCodec::kXdcamHd)
      return Fail(VRKMXFERR_NOT_SUPPORTED, "(%s) Video format not supported", op);
    for (int i = 0; i < 4 * m_nAudioGroups; ++i) {
      // Only 16 formats are kept; a higher index reads as 0, so more than four audio groups are
      // refused.
      const int f = i < 16 ? m_AudioFormats[i] : 0;
      if (f != 1 && f != 2) return Fail(VRKMXFERR_NOT_SUPPORTED, "(%s) Audio format not supported", op);
    }
  }

  const uint32_t fieldsPerPicture = m_bProgressive ? 1 : 2;
  const uint32_t fields = static_cast<uint32_t>(n) * fieldsPerPicture;
  const uint32_t audioElems = m_nAudioGroups > 0 ? fields : 0;
  const uint32_t headerLen = static_cast<uint32_t>(std::min<size_t>(pGop->GetHeaderLength(), 0xFFFFFFFFu));
  // The header slot is a multiple of 512: a 300-byte header takes 512 bytes, 212 of them padding.
  // Without a header there is no slot.
  const uint64_t slot = (uint64_t{headerLen} + 511) / 512 * 512;
  const size_t dataLen = pGop->GetDataLength();
  if (dataLen > kMaxGopDataSize)
    return Fail(VRKMXFERR_MAX_GOP_SIZE, "(%s) Maximum GOP size exceeded: dwDataSizeV = %zu bytes > %u (max)", op, dataLen,
                kMaxGopDataSize);
  if ((headerLen > 0 && pGop->GetHeader() == nullptr) || (dataLen > 0 && pGop->GetData() == nullptr))
    return Fail(VRKMXFERR_INVALID_PARAMETER, "(%s) Group data missing", op);
  if (m_nVideoSystem < 3 || m_nVideoSystem > 8) return Fail(VRKMXFERR_UNSUCCESSFUL, "(%s) Standard not supported", op);
  // Fixed audio slot of one field: 12288 bytes per group for systems 3 and 6, 10240 for the
  // others. Shorter audio is filled up with zeros, longer audio is refused.
  const uint32_t l = ((m_nVideoSystem == 3 || m_nVideoSystem == 6) ? 3072u : 2560u) * 4 * uint32_t(std::max(m_nAudioGroups, 0));

  // The audio buffer of each field, and its field record.
  auto audioOf = [&](uint32_t e, const uint8_t*& p, size_t& len) {
    const AudioBufferDesc& a = pAudio[e / fieldsPerPicture];
    const int which = m_bProgressive ? 2 : static_cast<int>(e % 2);
    p = a.GetBuffer(which);
    len = a.GetLength(which);
  };
  // Null means that the record is absent or shorter than kFieldDataSize. The loop below tests each
  // field once, which lets the writing part use the pointer without another check.
  auto recordOf = [&](uint32_t e) -> const uint8_t* {
    const GOPFieldDataDesc& f = pFieldData[e / fieldsPerPicture];
    if (m_bProgressive) return f.nFrame >= kFieldDataSize ? f.pFrame : nullptr;
    if (e % 2 == 0) return f.nFirst >= kFieldDataSize ? f.pFirst : nullptr;
    return f.nSecond >= kFieldDataSize ? f.pSecond : nullptr;
  };
  const bool synthetic = pFieldData == nullptr || nFieldData == 0;
  if (!synthetic) {
    if (nFieldData < static_cast<size_t>(n)) return Fail(VRKMXFERR_INVALID_PARAMETER, "(%s) Field data missing", op);
    for (uint32_t e = 0; e < fields; ++e)
      if (recordOf(e) == nullptr) return Fail(VRKMXFERR_INVALID_PARAMETER, "(%s) Invalid data size", op);
  }

  // Capacity of the descriptor.
  const uint32_t fieldCount = d0.GetFieldCount();
  const uint32_t audioBefore = d0.GetAudioCount();
  // The descriptor lies in front of the data area, so after growing by this group it may still not
  // reach past the data start.
  if (d0.GetRecordCount() + 1u > Bavd::kMaxElements || audioBefore + audioElems > Bavd::kMaxElements ||
      fieldCount + fields > Bavd::kMaxElements ||
      d0.GetDescriptorSize(fieldCount + fields, d0.GetRecordCount() + 1u, audioBefore + audioElems) > d0.GetDataStart())
    return Fail(VRKMXFERR_INSUFFICIENT_BUFFER, "(%s) Descriptor full", op);
  for (uint32_t e = 0; e < audioElems; ++e) {
    const uint8_t* p;
    size_t len;
    audioOf(e, p, len);
    if (len > l || (len > 0 && p == nullptr))
      return Fail(VRKMXFERR_INSUFFICIENT_BUFFER, "(%s) Audio buffer of %zu bytes above %u", op, len, l);
  }

  // Placement over this block and the next.
  const uint64_t total = slot + dataLen;
  uint64_t groupIn[2] = {0, 0};
  uint32_t audioIn[2] = {0, 0};
  uint64_t remGroup = total;
  uint32_t remAudio = audioElems;
  // A group that fits whole goes into the current block first, and audio takes what is left.
  // Otherwise audio is served first and the group fills the rest. With 1,000,000 bytes free, a
  // group of 1,200,000 and 24 audio slots of 20,480, audio takes 491,520 and leaves 508,480; the
  // group then puts 508,416 here and 691,584 into the next block.
  for (int b = 0; b < 2 && (remGroup > 0 || remAudio > 0); ++b) {
    if (m_pBuffer[b] == nullptr) return Fail(VRKMXFERR_EXT_BLOCK_NEEDED, "(%s) Next block buffer needed", op);
    uint64_t free = m_dwAudPos[b] > m_dwPicPos[b] ? m_dwAudPos[b] - m_dwPicPos[b] : 0;
    if (b == 0 && total <= free) {
      groupIn[0] = total;
      free -= total;
      remGroup = 0;
    }
    const uint32_t k = l > 0 ? static_cast<uint32_t>(std::min<uint64_t>(remAudio, free / l)) : remAudio;
    audioIn[b] = k;
    remAudio -= k;
    free -= uint64_t{k} * l;
    if (remGroup > 0) {
      if (b == 0) {
        const uint64_t cut = free / 256 * 256;
        // The cut falls on a 256-byte boundary and must leave the header slot in one piece. A gap
        // too small for that sends the whole group to the next block.
        if (cut > 0 && cut >= slot) {
          groupIn[0] = cut;
          remGroup -= cut;
        }
      } else if (remGroup <= free) {
        groupIn[1] = remGroup;
        remGroup = 0;
      }
    }
  }
  // At least one byte range has to land in the current block and nothing may be left over after
  // the second one.
  if ((groupIn[0] == 0 && audioIn[0] == 0) || remGroup > 0 || remAudio > 0)
    return Fail(VRKMXFERR_INSUFFICIENT_BUFFER, "(%s) Block full", op);

  // Everything is checked: write.
  if (startsBlock) PushConfig(false);
  if (synthetic) AlignCounterOnParity();
  d0.AddRecordCount(1);
  d0.AddAudioCount(static_cast<uint16_t>(audioElems));
  d0.AddFieldCount(static_cast<uint16_t>(fields));

  // The count was raised above, so the last index is the new record.
  BavdGopRecord& r = *d0.GetGopRecord(d0.GetRecordCount() - 1);
  r.Clear();
  const uint32_t ds0 = d0.GetDataStart();
  const uint32_t ds1 = m_pBavd[1]->GetDataStart();
  // Offsets count from the data start of the block that holds the part. Part 2 names the next
  // block even when its size is 0. If only audio reached the current block, the whole group
  // becomes part 1 with index 1 and part 2 stays cleared.
  if (groupIn[0] > 0) {
    r.m_byPart1Index = 0;
    r.m_dwPart1Offset = m_dwPicPos[0] - ds0;
    r.m_dwPart1Size = static_cast<uint32_t>(groupIn[0]);
    r.m_byPart2Index = 1;
    r.m_dwPart2Offset = m_dwPicPos[1] - ds1;
    r.m_dwPart2Size = static_cast<uint32_t>(groupIn[1]);
  } else {
    r.m_byPart1Index = 1;
    r.m_dwPart1Offset = m_dwPicPos[1] - ds1;
    r.m_dwPart1Size = static_cast<uint32_t>(groupIn[1]);
  }
  r.m_dwFirstField = m_dwCurrentField;
  // The end is exclusive: 12 interlaced pictures from field 1000 on give 24 fields and an end of
  // 1024.
  r.m_dwEndField = m_dwCurrentField + fields;
  r.m_dwHeaderSlot = static_cast<uint32_t>(slot);
  r.m_dwHeaderPadding = static_cast<uint32_t>(slot - headerLen);
  r.m_dwTimecode = pGop->GetTimecode();
  r.m_byGroup = pGop->GetGroupByte();
  r.m_byFlagA = pGop->GetFlagA();
  r.m_byFlagB = pGop->GetFlagB();
  r.m_byFlagC = pGop->GetFlagC();
  for (int k = 0; k < BavdGopRecord::kMaxPictures; ++k)
    r.SetPictureType(k, static_cast<uint8_t>(pGop->GetPictureType(k)));

  // The group as one byte stream: the header right-aligned in its zeroed
  // slot, then the data.
  auto copyStream = [&](uint8_t* dst, uint64_t from, uint64_t len) {
    const uint64_t pad = slot - headerLen;
    for (uint64_t at = from; at < from + len;) {
      uint8_t* out = dst + (at - from);
      if (at < pad) {
        const uint64_t n = std::min(pad, from + len) - at;
        std::memset(out, 0, n);
        at += n;
      } else if (at < slot) {
        const uint64_t n = std::min(slot, from + len) - at;
        std::memcpy(out, pGop->GetHeader() + (at - pad), n);
        at += n;
      } else {
        const uint64_t n = from + len - at;
        std::memcpy(out, pGop->GetData() + (at - slot), n);
        at += n;
      }
    }
  };
  uint64_t streamAt = 0;
  for (int b = 0; b < 2; ++b) {
    if (groupIn[b] == 0) continue;
    copyStream(m_pBuffer[b] + m_dwPicPos[b], streamAt, groupIn[b]);
    streamAt += groupIn[b];
    m_dwPicPos[b] += static_cast<uint32_t>(groupIn[b]);
  }

  for (uint32_t e = 0; e < audioElems; ++e) {
    // The first audioIn[0] fields belong to the current block, the rest to the next. The position
    // drops by a full slot before each copy, so later fields lie lower, while m_dwSize keeps the
    // true length.
    const int b = e < audioIn[0] ? 0 : 1;
    const uint8_t* p;
    size_t len;
    audioOf(e, p, len);
    m_dwAudPos[b] -= l;
    BavdAudioElement& a = *d0.GetAudioElement(static_cast<int>(audioBefore + e));
    a.Clear();
    a.m_byBlockIndex = static_cast<uint8_t>(b);
    a.m_dwOffset = m_dwAudPos[b] - m_pBavd[b]->GetDataStart();
    a.m_dwSize = static_cast<uint32_t>(len);
    uint8_t* dst = m_pBuffer[b] + m_dwAudPos[b];
    if (len > 0) std::memcpy(dst, p, len);
    std::memset(dst + len, 0, l - len);
  }

  for (uint32_t e = 0; e < fields; ++e) {
    BavdFieldElement& f = *d0.GetFieldElement(static_cast<int>(fieldCount + e));
    if (synthetic)
      FillSyntheticField(f, e);
    else
      FillFieldFromData(f, recordOf(e));
  }
  // A picture takes its flag from the record of its first field; generated field data leaves it
  // false.
  for (int b = 0; b < n && b < BavdGopRecord::kMaxPictures; ++b)
    r.SetPictureFlag(b, !synthetic && GetLE32(recordOf(static_cast<uint32_t>(b) * fieldsPerPicture) + 52) != 0);

  // Must precede the save, which writes the next block's descriptor as well. The running counters
  // advance only after the save has succeeded.
  m_pBavd[1]->SetFirstField(m_dwCurrentField + fields);
  if (uint32_t rc = SaveDescriptors(op)) return rc;
  m_dwCurrentField += fields;
  m_dwTcCounter += fields;
  return 0;
}
