/*
 * Serves the elements of a clip out of whole blocks in memory. A read compares m_nElementIndex
 * with the current block's element count, lets LoadCurrentBlock bring in the neighbouring block
 * when it runs over an edge, and ends in Deliver, which hands out a pointer or a copy. The
 * prefetch thread and the caller share m_pMxfReader, the two halves of m_buffers and m_nHalf.
 * While a prefetch is pending the file reader belongs to the thread, so a path that repositions
 * the file calls WaitPrefetch first. Initialize has to succeed before elements can be read.
 */
#include "vrkdatareader/tarro/TarroVideoReader.h"

#include <cstring>
#include <new>

#include "mediavocab/codec/CodecTraits.h"
#include "mediavocab/codec/MediaCodes.h"
#include "mediavocab/codec/MediaRegistry.h"
#include "platform/win32/Thread.h"
#include "toolbox/timecode/TimeCode.h"
#include "vrkdatareader/ovx/OvxVideoFormat.h"
#include "vrkdatareader/base/ReaderLog.h"
#include "zok/core/anc/private_anc.h"

using qvn::media::VideoDataType;

namespace {
// The width of a JPEG picture from its first start-of-frame segment; 0 when there is none.
uint32_t JpegWidth(const uint8_t* p, uint32_t n) {
  // Anything that does not open with the start-of-image marker FF D8 has no width to find.
  if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return 0;
  uint32_t i = 2;
  // Nine bytes must be left because the width of a frame segment ends at p[i + 8]: marker 2,
  // length 2, precision 1, height 2, width 2.
  while (i + 9 <= n) {
    if (p[i] != 0xFF) return 0;
    const uint8_t marker = p[i + 1];
    // A marker may be preceded by extra FF fill bytes; stepping one byte keeps the last FF as the
    // start of the marker.
    if (marker == 0xFF) {
      ++i;
      continue;
    }
    const uint32_t length = (uint32_t{p[i + 2]} << 8) | p[i + 3];
    // C4, C8 and CC lie in the start-of-frame range but are no frame headers, so their bytes must
    // not be read as a size. Width bytes 07 80 give 1920.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
      return (uint32_t{p[i + 7]} << 8) | p[i + 8];
    // After start of scan comes entropy-coded data, which cannot be walked by segments. A length
    // counts its own two bytes, so less than 2 is malformed.
    if (marker == 0xDA || length < 2) return 0;
    i += 2 + length;
  }
  return 0;
}

}  // namespace

// The skipping works on copies, so the caller's pointer and size stay as they were when the helper
// throws part of the way through.
bool SkipPrivateDataBlocks(const uint8_t*& data, uint32_t& size) {
  const uint8_t* p = data;
  uint32_t n = size;
  try {
    zok::SkipVrkPrivateData(p, n);
  } catch (const std::exception&) {
    LOG4CXX_ERROR(VrkReaderLogger(), "TarroVideoReader: Strange Field Metadata !?!?!?");
    return false;
  }
  data = p;
  size = n;
  return true;
}

CTarroVideoReader::CTarroVideoReader(const std::string& sName) : CTarroDataReader(1, sName) {}

CTarroVideoReader::CTarroVideoReader(const std::string& sName, bool bBareEssence)
    : CTarroDataReader(1, sName), m_bBareEssence(bBareEssence) {
  // SetFlags and AddFlags mask the same bit, so a bare-essence reader cannot get kKeepPrivateData
  // back later through either of them.
  if (m_bBareEssence) m_nFlags &= ~kKeepPrivateData;
}

void CTarroVideoReader::SetFlags(uint32_t nFlags) {
  CTarroDataReader::SetFlags(m_bBareEssence ? nFlags & ~kKeepPrivateData : nFlags);
}

void CTarroVideoReader::AddFlags(uint32_t nFlags) {
  CTarroDataReader::AddFlags(m_bBareEssence ? nFlags & ~kKeepPrivateData : nFlags);
}

// Does not move the position. After a forward read the index already stands behind the element
// handed out, so this gives the following one, or null at the end of the block.
const uint8_t* CTarroVideoReader::CurrentEssence(uint32_t* pnSize, bool* pbBadPrivateData) {
  if (pbBadPrivateData != nullptr) *pbBadPrivateData = false;
  if (!m_pBlock) return nullptr;
  uint32_t n = 0;
  const uint8_t* p = m_pBlock->GetFieldData(m_nElementIndex, &n);
  if (p == nullptr) return nullptr;
  if (!SkipPrivateDataBlocks(p, n)) {
    if (pbBadPrivateData != nullptr) *pbBadPrivateData = true;
    return nullptr;
  }
  if (pnSize != nullptr) *pnSize = n;
  return p;
}

// Passing a null data pointer makes Deliver return an address in the block buffer. Its bytes last
// until that half is refilled, which can happen soon after the reader enters another block. The
// qualified calls bypass overrides in derived classes. On failure data is null and size 0.
int32_t CTarroVideoReader::ReadElement(bool bNext, const uint8_t*& data, uint32_t& size, double* pTime) {
  uint8_t* p = nullptr;
  size = 0;
  const int32_t r = bNext ? CTarroVideoReader::GetNextData(&p, 0, &size, pTime)
                          : CTarroVideoReader::GetPrevData(&p, 0, &size, pTime);
  data = p;
  return r;
}

void CTarroVideoReader::UndoElements(bool bNext, uint32_t nCount) {
  // Each skip moves by the same Step as a read. The loop ends quietly at the first skip that
  // fails, so fewer than nCount elements may be undone.
  for (uint32_t i = 0; i < nCount; ++i) {
    if ((bNext ? CTarroVideoReader::SkipPrevData() : CTarroVideoReader::SkipNextData()) != 0) return;
  }
}

// The thread works on members of this object, so it must be joined before they are destroyed.
CTarroVideoReader::~CTarroVideoReader() { Close(); }

int32_t CTarroVideoReader::Close() {
  if (m_thread.joinable()) {
    {
      // Setting the flag under the lock keeps the thread from missing the wake-up between testing
      // its condition and going to sleep.
      std::lock_guard<std::mutex> lock(m_lock);
      m_bStop = true;
      m_wake.notify_all();
    }
    // A block read ends by itself: the thread is joined.
    m_thread.join();
  }
  // Cleared after the join, when no other thread touches them, so that a later Initialize does not
  // start with a leftover stop or request.
  m_bStop = m_bReadRequest = m_bBlockDone = m_bPrefetchPending = false;
  return CTarroDataReader::Close();
}

int32_t CTarroVideoReader::Initialize(int32_t nMode) {
  // Makes a repeated Initialize possible: an earlier thread is joined before its buffers and file
  // reader are replaced.
  Close();
  if (int32_t r = CTarroDataReader::Initialize(nMode); r != 0) return r;
  m_nCurrentBlock = 0;
  m_nElementCount = 0;
  m_nElementIndex = 0;
  m_bPrefetchPending = false;
  m_nHalf = 0;
  m_nElemsPerFrame = 0;
  // Both halves lie in one allocation: half 0 starts at 0, half 1 at block_size.
  if (!m_buffers.Assign(2 * size_t{m_pClipInfo->block_size})) {
    Close();
    return -1;
  }
  m_pCurrentData = m_buffers.data();
  // Without an index, loading the last block raises m_nBlockCount and file_field_out to what the
  // file holds. The result is ignored; the move to the start below decides whether Initialize
  // succeeds.
  if (!m_bIndexed) GoToDataEnd();
  if (int32_t r = GoToDataStart(); r != 0) {
    Close();
    return r;
  }
  // Needs a loaded block for the codec. The value is at least 1, which GetPositionSeconds relies
  // on when it divides by it.
  m_nFieldsPerElement = qvn::media::IsTwoFieldFrame(m_pBlock->GetCodec()) ? 2 : std::max<uint32_t>(1, m_pBlock->GetFieldsPerElement());
  // Started last, so the positioning above has the file reader to itself.
  m_thread = qvn::platform::Thread(&CTarroVideoReader::PrefetchThread, this);
  return 0;
}

void CTarroVideoReader::PrefetchThread() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(m_lock);
      m_wake.wait(lock, [&] { return m_bReadRequest || m_bStop; });
      // Stop is tested before the request, so a request still waiting at Close starts no further
      // read.
      if (m_bStop) return;
      m_bReadRequest = false;
    }
    // The half not named by m_nHalf is filled, while the caller goes on using the current block
    // through m_pCurrentData.
    const int half = 1 - m_nHalf;
    uint32_t got = 0;
    const uint32_t size = m_pClipInfo->block_size;
    // Read without holding the lock, so the caller can go on during the disk access. It takes the
    // block at the file reader's present position, which is why nobody else may seek before
    // m_bBlockDone.
    const int r = m_pMxfReader->ReadData(m_buffers.data() + size_t(half) * size, size, &got);
    std::lock_guard<std::mutex> lock(m_lock);
    // m_nHalf now names the new block although the caller may still be reading the old one;
    // LoadCurrentBlock moves m_pCurrentData over later. A read error is stored here and reported
    // there.
    m_nHalf = half;
    m_halfResult[half] = r;
    m_halfBytes[half] = got;
    m_bBlockDone = true;
    m_wake.notify_all();
  }
}

// On return the file reader is idle again. Because the pending mark is gone, a following
// LoadCurrentBlock reads from the file itself and the block read ahead is dropped, unless
// LoadCurrentBlock made this call.
void CTarroVideoReader::WaitPrefetch() {
  if (!m_bPrefetchPending) return;
  m_bPrefetchPending = false;
  std::unique_lock<std::mutex> lock(m_lock);
  m_wake.wait(lock, [&] { return m_bBlockDone; });
  m_bBlockDone = false;
}

void CTarroVideoReader::RequestPrefetch() {
  // One read ahead at a time: a second would overwrite the half that is waiting to be taken.
  if (m_bPrefetchPending || !m_thread.joinable()) return;
  std::lock_guard<std::mutex> lock(m_lock);
  m_bReadRequest = true;
  m_bPrefetchPending = true;
  m_wake.notify_all();
}

// Takes the block read ahead if one is pending, otherwise reads at the file reader's position, so
// callers that change direction or jump must call WaitPrefetch and SetBlockIndex first.
int CTarroVideoReader::LoadCurrentBlock() {
  const uint32_t size = m_pClipInfo->block_size;
  uint32_t got = 0;
  if (m_bPrefetchPending) {
    WaitPrefetch();
    m_pCurrentData = m_buffers.data() + size_t(m_nHalf) * size;
    if (m_halfResult[m_nHalf] != 0) {
      m_bOpen = false;
      return -1;
    }
    got = m_halfBytes[m_nHalf];
  } else {
    m_pCurrentData = m_buffers.data() + size_t(m_nHalf) * size;
    if (m_pMxfReader->ReadData(m_pCurrentData, size, &got) != 0) {
      m_bOpen = false;
      return -1;
    }
  }
  if (got < size) return 2;
  if (m_pBlock->SetBuffer(m_pCurrentData, got) != 0) return 0;
  // Taken from the first block loaded and kept until the next Initialize, so the index arithmetic
  // stays the same across blocks.
  if (m_nElemsPerFrame == 0) m_nElemsPerFrame = std::max<uint32_t>(1, m_pBlock->GetVideoElementsPerFrame());
  // Counted in fields times elements per frame, not in pictures: fields 100 to 150 with 4 elements
  // per frame give 200. An element of two fields therefore takes up two index places, which Step
  // allows for.
  m_nElementCount = (m_pBlock->GetEndField() - m_pBlock->GetFirstField()) * m_nElemsPerFrame;
  if (m_bIndexed) return 0;
  uint32_t n = 0;
  // The first and last elements must both be present before a block of a file without index is
  // recorded as known; a block not yet written to its end stops here.
  if (m_nElementCount == 0 || m_pBlock->GetFieldData(0, &n) == nullptr ||
      m_pBlock->GetFieldData(m_nElementCount - 1, &n) == nullptr)
    return 3;
  m_known.emplace(m_nCurrentBlock, std::make_pair(m_pBlock->GetFirstField(),
                                                  m_pBlock->GetEndField() - m_pBlock->GetFirstField()));
  // Follows a growing file: loading block 7 makes the count at least 8, and the clip's end moves
  // with the last field seen.
  if (m_nBlockCount < m_nCurrentBlock + 1) m_nBlockCount = m_nCurrentBlock + 1;
  if (m_pClipInfo->file_field_out < static_cast<int32_t>(m_pBlock->GetEndField()))
    m_pClipInfo->file_field_out = static_cast<int32_t>(m_pBlock->GetEndField());
  return 0;
}

// With 2 fields per element and 4 elements per frame, the step is 2 when all channels are wanted,
// and 8 otherwise, which lands on the same channel of the next frame.
uint32_t CTarroVideoReader::Step() const {
  return m_nFieldsPerElement * ((m_nFlags & kAllChannels) ? 1 : std::max<uint32_t>(1, m_nElemsPerFrame));
}

// The time is relative to the clip's first field. Index 12 with 2 fields per element and 4
// elements per frame gives b = 6: one frame (2 fields) into the block, and channel 2, shown as 50
// hundredths if all channels are read. Positions before the clip's start count as 0.
double CTarroVideoReader::GetPositionSeconds() {
  const uint32_t e = std::max<uint32_t>(1, m_nElemsPerFrame);
  const uint32_t b = m_nElementIndex / m_nFieldsPerElement;
  const int hundredths = (m_nFlags & kAllChannels) && e > 1 ? static_cast<int>((b % e) * 100 / e) : 0;
  const int64_t fields =
      int64_t{m_pBlock->GetFirstField()} + int64_t{b / e} * m_nFieldsPerElement - m_pClipInfo->file_field_in;
  return TcToSeconds(CTimeCode(static_cast<unsigned>(std::max<int64_t>(0, fields)),
                               VrkTbx::ClampVideoSystem(m_pClipInfo->video_system), hundredths));
}

int32_t CTarroVideoReader::Deliver(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  uint32_t n = 0;
  const uint8_t* p = m_pBlock->GetFieldData(m_nElementIndex, &n);
  if (p == nullptr) return -2;
  if (!(m_nFlags & kKeepPrivateData) && !SkipPrivateDataBlocks(p, n)) return -2;
  // Set before the capacity test, so a caller whose buffer is too small learns the size needed.
  if (pnSize != nullptr) *pnSize = n;
  if (ppData != nullptr) {
    // A non-null *ppData is the caller's buffer and gets a copy; a null one receives a pointer
    // into the block, valid only as long as the block stays loaded.
    if (*ppData != nullptr) {
      if (nCapacity < n) return kVrkBufferTooSmall;
      std::memcpy(*ppData, p, n);
    } else {
      *ppData = const_cast<uint8_t*>(p);
    }
  }
  if (pTime != nullptr) *pTime = GetPositionSeconds();
  return 0;
}

int32_t CTarroVideoReader::GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!m_pClipInfo) return -1;
  if (m_nElementIndex >= m_nElementCount) {
    if (m_bIndexed && m_nCurrentBlock >= m_nBlockCount - 1) return kVrkNoMoreData;
    ++m_nCurrentBlock;
    // Keeps the overshoot: index 204 in a block of 200 becomes 4 in the next one.
    m_nElementIndex -= m_nElementCount;
    m_nElementCount = 0;
    // No SetBlockIndex here: forward reading relies on the file reader standing right behind the
    // current block, or on the prefetch having read from there.
    if (int r = LoadCurrentBlock(); r != 0) return r;
    RequestPrefetch();
  }
  if (int32_t r = Deliver(ppData, nCapacity, pnSize, pTime); r != 0) return r;
  // Moved only after a successful delivery, so a call refused for a small buffer can be repeated
  // for the same element.
  m_nElementIndex += Step();
  return 0;
}

int32_t CTarroVideoReader::GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!m_pClipInfo) return -1;
  const uint32_t step = Step();
  if (m_nElementIndex < step) {
    if (m_nCurrentBlock <= 0) return kVrkNoMoreData;
    // The thread may still be reading with the file reader that SetBlockIndex is about to move.
    WaitPrefetch();
    --m_nCurrentBlock;
    if (int r = SetBlockIndex(m_nCurrentBlock); r != 0) return r;
    if (int r = LoadCurrentBlock(); r != 0) return r;
    // Counts on from the end of the earlier block: index 0, 200 elements and a step of 2 lead to
    // 198.
    m_nElementIndex += m_nElementCount;
  }
  m_nElementIndex -= step;
  return Deliver(ppData, nCapacity, pnSize, pTime);
}

int32_t CTarroVideoReader::SkipNextData() {
  if (!m_pClipInfo) return -1;
  if (m_nElementIndex >= m_nElementCount) {
    if (m_bIndexed && m_nCurrentBlock >= m_nBlockCount - 1) return kVrkNoMoreData;
    // Dropping the read-ahead leaves the file reader one block too far on, so unlike GetNextData
    // this path must set the block explicitly.
    WaitPrefetch();
    ++m_nCurrentBlock;
    m_nElementIndex -= m_nElementCount;
    m_nElementCount = 0;
    if (int r = SetBlockIndex(m_nCurrentBlock); r != 0) return r;
    if (int r = LoadCurrentBlock(); r != 0) return r;
  }
  m_nElementIndex += Step();
  return 0;
}

int32_t CTarroVideoReader::SkipPrevData() {
  if (!m_pClipInfo) return -1;
  const uint32_t step = Step();
  if (m_nElementIndex < step) {
    if (m_nCurrentBlock <= 0) return 2;
    WaitPrefetch();
    --m_nCurrentBlock;
    if (int r = SetBlockIndex(m_nCurrentBlock); r != 0) return r;
    if (int r = LoadCurrentBlock(); r != 0) return r;
    m_nElementIndex += m_nElementCount;
  }
  m_nElementIndex -= step;
  return 0;
}

int32_t CTarroVideoReader::GoToFieldOffset(int32_t nField, int32_t* pnApplied) {
  if (!m_pClipInfo) return -1;
  // nField counts from the clip's start, target from the start of the file's numbering: field 10
  // with file_field_in 25 is 35.
  const uint32_t target = static_cast<uint32_t>(nField + m_pClipInfo->file_field_in);
  const uint32_t epf = std::max<uint32_t>(1, m_nElemsPerFrame);
  // A target in the loaded block costs no file access and leaves a pending prefetch usable, since
  // the block that follows is unchanged.
  if (m_nElementCount > 0 && target >= m_pBlock->GetFirstField() && target < m_pBlock->GetEndField() &&
      m_pBlock->GetFieldData(0, nullptr) != nullptr) {
    m_nElementIndex = m_pBlock->GetFieldIndexInBlock(target) * epf;
    if (pnApplied != nullptr) *pnApplied = nField;
    return 0;
  }
  WaitPrefetch();
  // The base finds the block and sets m_nCurrentBlock; loading it and finding the element inside
  // is done here.
  int32_t r = CTarroDataReader::GoToFieldOffset(nField, pnApplied);
  if (r != 0) return r;
  if (m_nCurrentBlock < 0) return 0;
  if (int e = SetBlockIndex(m_nCurrentBlock); e != 0) return e;
  if (int e = LoadCurrentBlock(); e != 0) return e;
  m_nElementIndex = m_pBlock->GetFieldIndexInBlock(target) * epf;
  // An index equal to the count is allowed: it stands at the end of the block, and the next
  // forward read goes on to the following one.
  if (m_nElementIndex > m_nElementCount) {
    LOG4CXX_ERROR(VrkReaderLogger(), "*** !!! WRONG Field Index !!! " << nField << " <!> [" << m_pBlock->GetFirstField()
                                                                       << " - " << m_pBlock->GetEndField() << "[");
    m_nElementIndex = m_nElementCount;
  }
  LOG4CXX_DEBUG(VrkReaderLogger(), "GoTo: FieldIndex: " << m_nElementIndex);
  return 0;
}

int32_t CTarroVideoReader::GoToDataStart() {
  if (!m_pClipInfo) return -1;
  WaitPrefetch();
  m_nElementCount = 0;
  m_nElementIndex = 0;
  if (int r = SetBlockIndex(0); r != 0) return r;
  if (int r = LoadCurrentBlock(); r != 0) return r;
  // m_nElemsPerFrame is read after the load because the first load sets it. The clip may begin
  // inside block 0, hence the index from file_field_in rather than 0.
  m_nElementIndex = m_pBlock->GetFieldIndexInBlock(static_cast<uint32_t>(m_pClipInfo->file_field_in)) *
                    std::max<uint32_t>(1, m_nElemsPerFrame);
  return 0;
}

int32_t CTarroVideoReader::GoToDataEnd() {
  if (!m_pClipInfo) return -1;
  WaitPrefetch();
  // Looked up anew on each call, as a file without index may have grown since the last one.
  if (!m_bIndexed) ReadLastBlock();
  m_nElementCount = 0;
  m_nElementIndex = 0;
  if (int r = SetBlockIndex(m_nBlockCount - 1); r != 0) return r;
  if (int r = LoadCurrentBlock(); r != 0) return r;
  // file_field_out is read after the load, which can raise it for a file without index.
  m_nElementIndex = m_pBlock->GetFieldIndexInBlock(static_cast<uint32_t>(m_pClipInfo->file_field_out)) *
                        std::max<uint32_t>(1, m_nElemsPerFrame) +
                    1;
  return 0;
}

int32_t CTarroVideoReader::GetEssenceHeader(void** ppHeader) {
  if (!m_pBlock || ppHeader == nullptr) return 0;
  const uint8_t* info = m_pBlock->GetInfoAddress();
  if (info == nullptr) return 0;
  // The length depends on the block type: 2048 bytes for type 1, 32768 for the others. The 0
  // returns leave *ppHeader untouched.
  const uint32_t length = m_pBlock->BlockType() == 1 ? 2048u : 0x8000u;
  auto* copy = new (std::nothrow) uint8_t[length];
  if (copy == nullptr) return 0;
  std::memcpy(copy, info, length);
  *ppHeader = copy;
  return static_cast<int32_t>(length);
}

bool CTarroVideoReader::GetDataDescriptor(void** ppData, int32_t* pnSize) {
  if (!m_pClipInfo || ppData == nullptr) return false;
  const uint32_t word = m_pClipInfo->video_format;
  // The top four bits choose the resolution and bit 22 the progressive mark: 0x20400000 gives
  // HD-720 and Progressive 1.
  const uint32_t standard = word >> 28;
  std::string resolution = standard <= 1 ? "SD" : standard == 2 ? "HD-720" : "HD-1080";
  std::string type;
  using qvn::media::ClipCodec;
  switch (m_pClipInfo->video_codec) {
    case ClipCodec::kImx30: case ClipCodec::kImx40: case ClipCodec::kImx50: type = "IMX"; break;
    case ClipCodec::kHdMjpegVrk: case ClipCodec::kHdMjpeg4Bands: type = "MJPEG4"; break;
    case ClipCodec::kSdMjpeg: case ClipCodec::kHdMjpeg: type = "MJPEG"; break;
    case ClipCodec::kSdMjpegLowRes: type = "MJPEG"; resolution = "LowRes"; break;
    case ClipCodec::kDnxhd8Low: case ClipCodec::kDnxhd8High: case ClipCodec::kDnxhd10High: type = "DNxHD"; break;
    case ClipCodec::kSdMpeg2Intra: type = "MPEG-2_field"; break;
    default:
      // The clip's codec has precedence; the loaded block's codec is asked when the clip's is not
      // listed. If neither is known, the type element stays empty.
      switch (m_pBlock ? m_pBlock->GetCodec() : qvn::media::OvxVideoCodec::kNotSet) {
        case qvn::media::OvxVideoCodec::kMjpeg: type = "MJPEG"; break;
        case qvn::media::OvxVideoCodec::kMjpegHd: type = "MJPEG4"; break;
        case qvn::media::OvxVideoCodec::kMpeg2Intra: type = "MPEG-2_field"; break;
        case qvn::media::OvxVideoCodec::kImx: type = "IMX"; break;
        case qvn::media::OvxVideoCodec::kDnxhd: type = "DNxHD"; break;
        default: break;
      }
  }
  const std::string text = "<?xml version=\"1.0\"?>\n<DataDescriptor>\n<VideoResolution>" + resolution +
                           "</VideoResolution>\n<VideoDataType>" + type + "</VideoDataType>\n<Progressive>" +
                           ((word & 0x400000) ? "1" : "0") + "</Progressive>\n</DataDescriptor>";
  // Handed over to the caller as a char array from new[]. It ends with a zero byte that *pnSize
  // does not count.
  auto* out = new (std::nothrow) char[text.size() + 1];
  if (out == nullptr) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  *ppData = out;
  if (pnSize != nullptr) *pnSize = static_cast<int32_t>(text.size());
  return true;
}

bool CTarroVideoReader::GetVideoInfo(VrkDataReader::VideoInfo* pInfo) {
  if (pInfo == nullptr || !m_pClipInfo) return false;
  FillVideoInfoFromFormatWord(*pInfo, m_pClipInfo->video_format, m_pClipInfo->video_codec);
  if (pInfo->videoDataType == VideoDataType::kUnknown && m_pBlock) {
    switch (m_pBlock->GetCodec()) {
      case qvn::media::OvxVideoCodec::kMjpeg: pInfo->videoDataType = VideoDataType::kMjpeg; break;
      case qvn::media::OvxVideoCodec::kMjpegHd: pInfo->videoDataType = VideoDataType::kMjpeg4; break;
      case qvn::media::OvxVideoCodec::kMpeg2Intra: pInfo->videoDataType = VideoDataType::kMpegField; break;
      case qvn::media::OvxVideoCodec::kImx: pInfo->videoDataType = VideoDataType::kMpegFrame; break;
      case qvn::media::OvxVideoCodec::kDnxhd: pInfo->videoDataType = VideoDataType::kDnxhd; break;
      default: break;
    }
  }
  uint32_t n = 0;
  const uint8_t* p = m_pBlock ? m_pBlock->GetFieldData(0, &n) : nullptr;
  // The header tests below look at the first bytes of the essence, so private data has to be
  // skipped first. If that fails, the width from the format word stands and the result is still
  // true.
  if (p != nullptr && SkipPrivateDataBlocks(p, n)) {
    const VideoDataType t = pInfo->videoDataType;
    if (qvn::media::IsFullSizeMjpeg(t)) {
      if (uint32_t w = JpegWidth(p, n)) pInfo->width = w;
    } else if ((t == VideoDataType::kMpegField || t == VideoDataType::kMpegFrame) && n >= 6 && p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xB3) {
      // An MPEG sequence header (00 00 01 B3) carries the width in the 12 bits after the start
      // code: bytes 2D 0x give 0x2D0, or 720.
      pInfo->width = (uint32_t{p[4]} << 4) | (p[5] >> 4);
    }
  }
  return true;
}

int32_t CTarroVideoReader::GetPictureFormat(int32_t* pChannels, int32_t*, uint8_t* pAspect) {
  if (!m_pClipInfo) return -1;
  const uint32_t word = m_pClipInfo->video_format;
  // For standards 0 and 1 the code comes from bits 16 to 21, so 0x10020000 gives 2; the higher
  // standards report 3.
  if (pAspect != nullptr) *pAspect = (word >> 28) <= 1 ? static_cast<uint8_t>((word >> 16) & 0x3F) : 3;
  if (pChannels != nullptr)
    *pChannels = (m_nFlags & kAllChannels) ? static_cast<int32_t>(std::max<uint32_t>(1, m_nElemsPerFrame)) : 1;
  return static_cast<int32_t>(m_nFieldsPerElement);
}
