/*
 * Reads MXF essence one fixed-size edit unit at a time and hands its picture, sound and ancillary
 * data to the caller. Initialize picks a video and a sound handler by file type and puts both
 * cursors on the reader's position; InitVrkData then describes the first frame and sizes the sound
 * buffer, which has to happen before sound is fetched. Video and sound calls advance separately
 * through one shared buffer, and RefillBuffer moves both cursors together when either runs short.
 * For a file still being written, the refill path waits for more bytes and moves the known end
 * forward. Result 100 stands for the end of the available data throughout.
 */
#include "formathandlers/handlers/mxf/FormatMXFHandler.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <thread>

#include "formathandlers/HandlerLog.h"
#include "platform/win32/WriterProbe.h"
#include "platform/mxf/MxfDictionary.h"
#include "platform/mxf/MxfModel.h"
#include "zok/core/anc/smpte436m.h"

#include <sys/stat.h>

namespace {

using Vrk_Mxf::Dictionary::HasSmptePrefix;
using Vrk_Mxf::Dictionary::kElementKeyPrefix;

// Joins adjacent string literals, so FN must be a quoted literal and not a variable.
#define MXF_LOC(fn) "CFormatMXFHandler::" fn " (FormatMXFHandler): "

// The BER length behind a 16-byte key at P with LEFT bytes from P; the
// value's offset from P in HEADER. Negative when malformed.
int64_t BerAfterKey(const uint8_t* p, uint64_t nLeft, uint32_t& nHeader) {
  // At least one length byte must follow the key. With a one-byte length the header comes to 17.
  if (nLeft <= 16) return -1;
  const uint8_t* c = p + 16;
  uint64_t rem = nLeft - 16;
  const uint64_t len = Vrk_Mxf::ReadBerLengthAt(c, rem);
  // Lengths above INT64_MAX are refused, since as a signed result they would turn negative and be
  // mixed up with the error value.
  if (len == Vrk_Mxf::kBadLength || len > static_cast<uint64_t>(INT64_MAX)) return -1;
  nHeader = static_cast<uint32_t>(c - p);
  return static_cast<int64_t>(len);
}

}  // namespace

// Bit value 2 of the open mode keeps ancillary data: modes 2 and 3 keep it, modes 0 and 1 skip it.
// The sleeper and writer probe get working defaults that the setters can replace.
CFormatMXFHandler::CFormatMXFHandler(qvn::media::MediaFile nFileType, int nOpenMode)
    : CFormatHandler(nFileType),
      CIMXVideoReader("FormatMXFHandler"),
      m_nMxfFileType(nFileType),
      m_bKeepAncillary((nOpenMode & 2) != 0),
      m_sleep([](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }),
      m_writerProbe(qvn::platform::IsFileHeldByWriter) {
  // The handler reads edit units itself; the read-ahead thread stays off.
  SetReadAhead(false);
}

CFormatMXFHandler::~CFormatMXFHandler() {
  if (FileReaderPtr() != nullptr) CloseSrc();
}

int CFormatMXFHandler::OpenSrc(CVrkFileReader* pReader) {
  return OpenCatching(pReader, MXF_LOC("OpenSrc"), [&] { return Open(pReader, 1); });
}


// Swapping with an empty vector gives the memory back, which clear() need not do. The cursors
// point into the reader's buffer, so they are dropped along with their byte counts.
void CFormatMXFHandler::FreeBuffers() {
  m_frameBuffer.Free();
  m_436mBuffer.Free();
  m_outputBuffer.Free();
  std::vector<uint8_t>().swap(m_serverAudio);
  m_pVideoCursor = m_pAudioCursor = nullptr;
  m_nVideoAvailable = m_nAudioAvailable = 0;
}

// With the codec handlers gone, later video calls return -2 and sound calls report zero blocks.
void CFormatMXFHandler::CloseSrc() {
  CVrkDataReader::Close();
  FreeBuffers();
  m_pAudioHandler.reset();
  m_pVideoHandler.reset();
}

int CFormatMXFHandler::GetInOut(int* pIn, int* pOut, int* pVideoSystem) {
  uint32_t in = 0, out = 0;
  int32_t vs = 0;
  const int r = CIMXDataReader::GetInOut(&in, &out, &vs);
  if (pIn) *pIn = static_cast<int>(in);
  if (pOut) *pOut = static_cast<int>(out);
  if (pVideoSystem) *pVideoSystem = vs;
  return r;
}

bool CFormatMXFHandler::IsSrcClosed() {
  // A footer named in the header partition completes a growing file.
  return !IsGrowing() || m_bFooterFound;
}

// Returns 0 when no segment or partition is known. The segment index is clamped to the last
// segment.
uint64_t CFormatMXFHandler::KnownEnd() const {
  if (m_segments.empty() || !m_segments[std::min(m_nCurrentSegment, m_segments.size() - 1)].partition) return 0;
  return m_segments[std::min(m_nCurrentSegment, m_segments.size() - 1)].partition->endOffset;
}

// Rounds the end down to whole edit units, so a half-written unit is never counted. With essence
// at 1000, units of 400 and an end of 2100, the duration is 2 and the stored end 1800. An end
// before the essence gives duration 0.
void CFormatMXFHandler::SetKnownEnd(uint64_t nEnd, uint32_t nEditUnitSize) {
  if (nEditUnitSize == 0 || m_segments.empty()) return;
  auto& part = m_segments[std::min(m_nCurrentSegment, m_segments.size() - 1)].partition;
  if (!part) return;
  const uint64_t count = nEnd > m_nEssenceStart ? (nEnd - m_nEssenceStart) / nEditUnitSize : 0;
  m_nDuration = static_cast<int64_t>(count);
  part->endOffset = m_nEssenceStart + count * nEditUnitSize;
}

int CFormatMXFHandler::OnSoundDescriptor(const uint8_t* pValue, uint64_t nLength) {
  uint64_t pos = 0;
  // Each item is a two-byte tag, a two-byte length and the value, all big-endian. An item that
  // runs past the set ends the walk, and the values read before it stay.
  while (pValue != nullptr && pos + 4 <= nLength) {
    const uint16_t tag = static_cast<uint16_t>((pValue[pos] << 8) | pValue[pos + 1]);
    const uint16_t len = static_cast<uint16_t>((pValue[pos + 2] << 8) | pValue[pos + 3]);
    pos += 4;
    if (pos + len > nLength) break;
    const uint8_t* v = pValue + pos;
    // Only the last, lowest byte of the big-endian value is used: 00 00 00 18 gives 24 bits.
    if (tag == 0x3D01 && len >= 1) m_nQuantizationBits = v[len - 1];
    if (tag == 0x3D07 && len >= 1) {
      // Each channel count item adds one track. Two tracks of 2 channels give a total of 4, while
      // the per-track value is that of the last item seen.
      ++m_nSoundTracks;
      m_nAudioChannels += v[len - 1];
      m_nChannelsPerTrack = v[len - 1];
    }
    pos += len;
  }
  return 0;
}

int CFormatMXFHandler::OnPictureDescriptor(const uint8_t* pValue, uint64_t nLength) {
  Vrk_Mxf::ForEachItem(pValue, nLength, [&](uint16_t tag, const uint8_t* v, uint64_t n) {
    // Keeps the 16-byte label; the whole descriptor then still goes to the base class for the
    // picture values.
    if (tag == 0x3004 && n >= 16) m_essenceContainerLabel.assign(v, v + 16);
    return true;
  });
  return CIMXVideoReader::OnPictureDescriptor(pValue, nLength);
}

int32_t CFormatMXFHandler::Initialize(int32_t nMode) {
  // The descriptor hooks add to these counts while the base class initializes, so they must be
  // zeroed before that call or a second open would count its tracks on top of the first.
  m_nQuantizationBits = m_nChannelsPerTrack = m_nSoundTracks = m_nAudioChannels = 0;
  m_essenceContainerLabel.clear();
  const int32_t r = CIMXVideoReader::Initialize(nMode);
  if (r != 0) return r;
  const uint32_t e = EditUnitByteCount();
  // The buffer holds at least 2 MiB and at least one whole edit unit; a smaller one could never
  // satisfy a refill.
  const uint32_t capacity = std::max<uint32_t>(0x200000, e);
  if (capacity != m_nBufferCapacity && ResizeBuffer(capacity) != 0) return -1;
  // A growing file starts with the end its duration implies, a negative duration counting as 0.
  // Later waits push this end forward.
  if (IsGrowing()) SetKnownEnd(m_nEssenceStart + static_cast<uint64_t>(std::max<int64_t>(m_nDuration, 0)) * e, e);
  // The ancillary and output buffers are made zeroed when first needed.
  if (!m_frameBuffer.Assign(kFrameBufferBytes)) return -1;
  m_436mBuffer.Free();
  m_outputBuffer.Free();
  m_nFrameSize = -1;
  m_bFooterFound = false;
  // Sound for kImx is read as AES3 with the total channel count; the other supported types use PCM
  // with per-track counts. kMxfOp1aImx therefore shares its picture handler with kImx but not its
  // sound handler.
  switch (m_nMxfFileType) {
    case qvn::media::MediaFile::kImx:
      m_pAudioHandler = std::make_unique<CMXFAES3Handler>(this, m_nAudioChannels, m_nQuantizationBits);
      m_pVideoHandler = std::make_unique<CMXFIMXHandler>(this);
      break;
    case qvn::media::MediaFile::kMxfDvFrame:
    case qvn::media::MediaFile::kOp1aDvcProHd:
    case qvn::media::MediaFile::kMxfOp1aDvcPro:
      m_pAudioHandler = std::make_unique<CMXFPCMHandler>(this, m_nChannelsPerTrack, m_nSoundTracks, m_nQuantizationBits);
      m_pVideoHandler = std::make_unique<CMXFDVCProHandler>(this);
      break;
    case qvn::media::MediaFile::kMxfOp1aDnxhd:
      m_pAudioHandler = std::make_unique<CMXFPCMHandler>(this, m_nChannelsPerTrack, m_nSoundTracks, m_nQuantizationBits);
      m_pVideoHandler = std::make_unique<CMXFDNxHDHandler>(this, VideoSystem());
      break;
    case qvn::media::MediaFile::kOp1aAvcIntra:
    case qvn::media::MediaFile::kOp1aXavcIntra:
      m_pAudioHandler = std::make_unique<CMXFPCMHandler>(this, m_nChannelsPerTrack, m_nSoundTracks, m_nQuantizationBits);
      m_pVideoHandler = std::make_unique<CMXFAVCIntraHandler>(this);
      break;
    case qvn::media::MediaFile::kMxfOp1aImx:
      m_pAudioHandler = std::make_unique<CMXFPCMHandler>(this, m_nChannelsPerTrack, m_nSoundTracks, m_nQuantizationBits);
      m_pVideoHandler = std::make_unique<CMXFIMXHandler>(this);
      break;
    default:
      LOG4CXX_ERROR(FormatHelperLogger(), MXF_LOC("Initialize") << "*** Unsupported file type - " << m_nMxfFileType);
      return -1;
  }
  m_nCadenceIndex = 0;
  // Both cursors start on the same edit unit and drift apart only as video and sound are fetched
  // at different rates.
  m_pVideoCursor = m_pRead;
  m_nVideoAvailable = AvailableFrom(m_pRead);
  if (HasAudio()) {
    m_pAudioCursor = m_pRead;
    m_nAudioAvailable = m_nVideoAvailable;
  } else {
    m_pAudioCursor = nullptr;
    m_nAudioAvailable = 0;
  }
  return 0;
}

// Bytes usable from a cursor in the buffer: to the loaded end, but never
// past the known end of the file.
uint32_t CFormatMXFHandler::AvailableFrom(const uint8_t* pCursor) const {
  if (pCursor == nullptr || m_pBuffer == nullptr) return 0;
  const uint64_t pos = m_nBufferOffset + static_cast<uint64_t>(pCursor - m_pBuffer);
  const uint64_t loadedEnd = m_nBufferOffset + m_nBufferFilled;
  // The known end limits the result only once the file is complete; during growth it is an
  // estimate and the loaded bytes count. With bytes loaded up to 1500, a known end of 1400 and a
  // cursor at 1100, a complete file gives 300 and a growing one 400.
  const uint64_t end = (loadedEnd >= KnownEnd() && !(IsGrowing() && !m_bFooterFound)) ? KnownEnd() : loadedEnd;
  return end > pos ? static_cast<uint32_t>(end - pos) : 0;
}

int CFormatMXFHandler::InitVrkData(VrkMXFInfoEx* pInfo, int* pFieldsPerFrame, int* pMaxFrameSize, bool,
                                   const std::tm* pCreation) {
  if (!m_pVideoHandler) return -2;
  if (pInfo == nullptr) return -1;
  try {
    uint8_t aspect = 0;
    GetPictureFormat(nullptr, nullptr, &aspect);
    pInfo->m_nAspectRatio = aspect;
    m_nWidth = m_nHeight = 0;
    // Loads the first frame without moving the cursor, so the first video call hands out that same
    // frame.
    if (FindNextVideoFrame(false) != 0) return -1;
    int frameSize = 0;
    int fields = 0;
    try {
      fields = m_pVideoHandler->GetVideoFormat(pInfo, &m_nWidth, &m_nHeight, &frameSize, m_frameBuffer.data(), m_nFrameSize);
    } catch (const std::exception& e) {
      LOG4CXX_ERROR(FormatHelperLogger(), MXF_LOC("InitVrkData") << "GetVideoFormat exception: " << e.what());
      // A failure to recognize the picture gives -3, whether thrown or returned, and stays
      // distinct from the general -1.
      return -3;
    }
    if (fields <= 0) return -3;
    // The video handler's field count also sets how many sound blocks go with each call, which
    // keeps the two in step.
    m_nAudioFieldsPerFrame = fields;
    if (pMaxFrameSize) *pMaxFrameSize = frameSize;
    if (pFieldsPerFrame) *pFieldsPerFrame = fields;
    SetVideoInfos(pInfo->m_nVideoCodec, m_nWidth, m_nHeight, pInfo->m_nVideoStandard == 3 ? 1 : 2);
    SetAudioCadence(VideoSystem());
    // Rounds up to 4, 8 or 16 channels, the sizes the server sound uses: 6 channels become 8,
    // which is two tracks of four. The sound handlers were built earlier with the file's own
    // counts. Running this again leaves the rounded values unchanged.
    m_nAudioChannels = m_nAudioChannels >= 9 ? 16 : m_nAudioChannels >= 5 ? 8 : m_nAudioChannels >= 1 ? 4 : 0;
    SetAudioInfos(m_nAudioChannels);
    // Holds two field blocks for all channels, zeroed. GetNextAudioData writes block i at i times
    // the block size, so more than two fields would not fit.
    m_serverAudio.assign(static_cast<size_t>(2) * m_nAudioChannels * m_nChannelBlockBytes, 0);
    pInfo->m_byNumberOfAudioTracks = static_cast<uint8_t>(m_nAudioChannels / 4);
    pInfo->m_nAudioType = m_nAudioChannels == 16 ? 5 : m_nAudioChannels == 8 ? 4 : m_nAudioChannels == 4 ? 3 : 0;
    if (!HasAudio()) {
      m_pAudioCursor = nullptr;
      m_nAudioAvailable = 0;
    }
    int in = 0, out = 0, vs = 0;
    GetInOut(&in, &out, &vs);
    pInfo->SetVideoSystem(vs);
    pInfo->m_ulMediaLimitIn = static_cast<uint32_t>(in);
    pInfo->m_nIn = in;
    // Seeks are offsets from the file's first field, which is its start timecode.
    pInfo->m_nFileFirstField = in;
    // A growing file has no out point yet: the signed fields get -1 and the unsigned limit gets
    // the same bits, 0xFFFFFFFF.
    const int outValue = IsGrowing() ? -1 : out;
    pInfo->m_ulMediaLimitOut = static_cast<uint32_t>(outValue);
    pInfo->m_nOut = outValue;
    pInfo->m_nFileEndField = outValue;
    FillClipInfo(pInfo, in, outValue, vs, pCreation);
    return 0;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(FormatHelperLogger(), MXF_LOC("InitVrkData") << e.what());
    return -1;
  }
}

// Copies the picture and ancillary elements of the edit unit at the video cursor into their own
// buffers. Returns 0 for a well-formed unit with a picture, 100 at the end, 22 for a bad key and
// 23 for a bad length. A unit whose walk ends without a picture gives -1, even if an item was
// malformed.
int CFormatMXFHandler::FindNextVideoFrame(bool bAdvance) {
  const uint32_t e = EditUnitByteCount();
  if (m_nVideoAvailable < e) {
    const int r = RefillBuffer();
    if (r != 0) return r;
  }
  if (m_nVideoAvailable < e) return 100;
  // Both sizes are cleared first, so a unit without ancillary data cannot hand out that of the
  // frame before.
  m_nFrameSize = 0;
  m_n436mSize = 0;
  bool picture = false;
  int code = 0;
  const uint8_t* p = m_pVideoCursor;
  uint64_t left = e;
  // An item needs more than its 16-byte key, so a shorter remainder is ignored.
  while (left > 16) {
    if (!HasSmptePrefix(p)) {
      code = 22;
      break;
    }
    uint32_t header = 0;
    const int64_t len = BerAfterKey(p, left, header);
    // Tested before the length, so a partition pack ends the stream even when its length is
    // malformed.
    if (Vrk_Mxf::IsPartitionPackKey(p)) {
      LOG4CXX_INFO(FormatHelperLogger(), MXF_LOC("FindNextVideoFrame") << "New partition pack, end of stream assumed !");
      return 100;
    }
    if (len < 0) {
      code = 23;
      break;
    }
    const uint64_t valueLeft = left - header;
    const uint8_t* value = p + header;
    // The first 12 bytes mark an essence element and the next byte tells its kind. Sound elements
    // match neither branch below and are stepped over; the sound cursor reads them on its own.
    if (std::memcmp(p, kElementKeyPrefix.data(), 12) == 0) {
      const uint8_t item = p[12];
      if (item == 0x17 && m_bKeepAncillary) {
        if (static_cast<uint64_t>(len) > valueLeft) return 23;
        if (static_cast<uint64_t>(len) > k436mBufferBytes) {
          // Larger than any frame's ancillary data: dropped, the frame goes on.
          LOG4CXX_WARN(FormatHelperLogger(), MXF_LOC("FindNextVideoFrame")
                                                 << "436M element of " << len << " bytes exceeds " << k436mBufferBytes
                                                 << " bytes, dropped");
          m_n436mSize = 0;
        } else {
          // Allocated at the first ancillary element, so files without any never pay for it.
          if (m_436mBuffer.empty() && !m_436mBuffer.Assign(k436mBufferBytes)) return -1;
          std::memcpy(m_436mBuffer.data(), value, static_cast<size_t>(len));
          m_n436mSize = static_cast<uint32_t>(len);
        }
      } else if (item == 0x05 || item == 0x15 || item == 0x18) {
        // The copy is capped at the frame buffer, so a length field from the file cannot write
        // past it.
        const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(len), kFrameBufferBytes);
        if (n > valueLeft) return 23;
        std::memcpy(m_frameBuffer.data(), value, static_cast<size_t>(n));
        m_nFrameSize = static_cast<int>(n);
        picture = true;
      }
    }
    if (static_cast<uint64_t>(len) > valueLeft) {
      code = 23;
      break;
    }
    p = value + len;
    left = valueLeft - static_cast<uint64_t>(len);
  }
  if (bAdvance) {
    // Moves by the full edit unit, wherever the item walk stopped, so the next call starts on a
    // unit boundary even after a malformed item.
    m_pVideoCursor += e;
    m_nVideoAvailable -= e;
  }
  return picture ? code : -1;
}

// Loads more data while keeping both cursors on the same file positions. The rear cursor is used
// because bytes in front of the reader's position may be discarded, and a cursor left behind would
// lose its data.
int CFormatMXFHandler::RefillBuffer() {
  const bool audio = HasAudio() && m_pAudioCursor != nullptr;
  // The cursor further back in the file leads the refill; the other keeps
  // its distance to it.
  const bool videoRear = !audio || m_pVideoCursor <= m_pAudioCursor;
  uint8_t* rear = videoRear ? m_pVideoCursor : m_pAudioCursor;
  if (rear == nullptr || m_pBuffer == nullptr) return -1;
  // With sound at unit 1 and video at unit 3, sound is the rear and the lead is two units.
  size_t lead = audio ? static_cast<size_t>(videoRear ? m_pAudioCursor - m_pVideoCursor : m_pVideoCursor - m_pAudioCursor) : 0;
  if (!videoRear && lead + EditUnitByteCount() > m_nBufferCapacity) {
    // Sound left unread for a whole buffer would stall the video: it
    // resumes at the video's edit unit.
    LOG4CXX_WARN(FormatHelperLogger(), MXF_LOC("RefillBuffer") << "sound not read, moved to the video position");
    m_pAudioCursor = m_pVideoCursor;
    m_nAudioAvailable = m_nVideoAvailable;
    // The cursors are now equal, which makes video the rear, so this branch cannot be taken again
    // and the recursion is one level deep.
    return RefillBuffer();
  }
  const uint64_t filePos = m_nBufferOffset + static_cast<uint64_t>(rear - m_pBuffer);
  // The reader fills from its own position and remaining count, so both are set to the rear cursor
  // first.
  m_pRead = rear;
  m_nBytesLeft = static_cast<uint32_t>((m_pBuffer + m_nBufferFilled) - rear);
  bool growing = IsGrowing() && !m_bFooterFound;
  const int r = FillMxfData(filePos, growing);
  if (r != 0) return r;
  // The reader's position is read back, since loading can move the kept bytes within the buffer.
  uint8_t* newRear = m_pRead;
  const uint32_t avail = AvailableFrom(newRear);
  // The leading cursor has that much less in front of it: five units loaded and a lead of two
  // leave it three, and none if the load is shorter than the lead.
  const uint32_t leadAvail = avail > lead ? avail - static_cast<uint32_t>(lead) : 0;
  if (videoRear) {
    m_pVideoCursor = newRear;
    m_nVideoAvailable = avail;
    if (audio) {
      m_pAudioCursor = newRear + lead;
      m_nAudioAvailable = leadAvail;
    }
  } else {
    m_pAudioCursor = newRear;
    m_nAudioAvailable = avail;
    m_pVideoCursor = newRear + lead;
    m_nVideoAvailable = leadAvail;
  }
  return 0;
}

// Makes sure one edit unit at the position is loaded. Returns 0 on success, 100 at the end of the
// data, or a negative error.
int CFormatMXFHandler::FillMxfData(uint64_t nPosition, bool& bGrowing) {
  const uint32_t e = EditUnitByteCount();
  if (bGrowing) {
    // The wait comes before the load because it moves the known end that the check after the load
    // relies on. It can also clear the growing flag when it finds a footer.
    const int w = WaitMxfGrowingFile(nPosition, e, bGrowing);
    if (w != 0) {
      if (w != 100) LOG4CXX_ERROR(FormatHelperLogger(), MXF_LOC("FillMxfData") << "File growth check error - " << w);
      return w;
    }
  }
  const int32_t f = FillBuffer();
  // A load that falls short is normal while the file grows; only for a complete file is it an
  // error.
  if (f != 0 && !bGrowing) {
    LOG4CXX_ERROR(FormatHelperLogger(), MXF_LOC("FillMxfData") << "LoadData failed.");
    return -4;
  }
  if (nPosition < KnownEnd() && m_nBytesLeft >= e) return 0;
  LOG4CXX_WARN(FormatHelperLogger(), MXF_LOC("FillMxfData") << "Not enough bytes after LoadData !?!? -> File End ...");
  return 100;
}

// Returns as soon as the size reaches the target. Otherwise it gives up after 61 polls of 500 ms,
// about 30 seconds with the default sleeper, and leaves the last size seen in nSize.
bool CFormatMXFHandler::WaitForFileSize(CVrkFileReader* pReader, uint64_t nTarget, uint64_t& nSize) {
  for (int poll = 0; poll < kGrowthPolls; ++poll) {
    const int64_t s = pReader->GetFileSize();
    if (s == -1) throw std::runtime_error("GetFileSize returned an ERROR !");
    nSize = static_cast<uint64_t>(std::max<int64_t>(s, 0));
    if (nSize >= nTarget) return true;
    m_sleep(std::chrono::milliseconds(500));
  }
  return false;
}

int CFormatMXFHandler::WaitMxfGrowingFile(uint64_t nPosition, uint32_t nEditUnitSize, bool& bGrowing) {
  const uint64_t target = nPosition + nEditUnitSize;
  // A unit already inside the known end needs no wait, so most of the cost falls on reads at the
  // growing edge.
  if (target <= KnownEnd()) return 0;
  if (!bGrowing) {
    LOG4CXX_INFO(FormatHelperLogger(), MXF_LOC("WaitMxfGrowingFile") << "+++ Closed file end reached !!");
    return 100;
  }
  try {
    CVrkFileReader* reader = FileReaderPtr();
    if (reader == nullptr) throw std::runtime_error("GetFileSize returned an ERROR !");
    const uint64_t margin = 16ull * nEditUnitSize;
    uint64_t polled = 0;
    uint64_t usable = 0;
    // Waits for 26 units beyond the position and then holds back 16, so at least 10 units are
    // usable and the newest bytes, which may still be incomplete, stay unread. With units of 100
    // at position 0, it waits for 2600 bytes and uses 1000 or more.
    if (WaitForFileSize(reader, nPosition + 26ull * nEditUnitSize, polled)) {
      usable = polled - margin;
    } else {
      uint64_t footer = 0;
      const std::string name = reader->GetFileName();
      // The file stopped growing in time. A footer in the header is the firmest sign of
      // completion, and its offset is where the essence can end at the latest.
      if (CheckMxfHeader(name, footer, bGrowing)) {
        m_bFooterFound = true;
        usable = footer;
      } else {
        uint64_t size = 0;
        // Without a footer, a file no writer holds is taken to its final size less the margin, if
        // that exceeds the polled size; otherwise the polled size stands.
        usable = (GetWriteFileSize(name, size) && size > margin && size - margin > polled) ? size - margin : polled;
      }
    }
    if (usable >= target) {
      SetKnownEnd(usable, nEditUnitSize);
    } else if (bGrowing) {
      // No footer was found and the size falls short: the end is moved to cover just this unit, so
      // the caller still tries to load it.
      SetKnownEnd(target, nEditUnitSize);
    } else {
      LOG4CXX_WARN(FormatHelperLogger(), MXF_LOC("WaitMxfGrowingFile") << "--- Closed File hasn't grown -> file end !");
      // Reached when the footer lies before the end of the wanted unit, so no further whole unit
      // can follow.
      return 100;
    }
    return 0;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(FormatHelperLogger(), MXF_LOC("WaitMxfGrowingFile") << e.what() << "[" << m_szSrcPath << "]");
    return -2;
  }
}

// Looks in the header partition for a footer offset. A separate reader on the same path leaves the
// main reader's position and buffer alone.
bool CFormatMXFHandler::CheckMxfHeader(const std::string& sPath, uint64_t& nFooter, bool& bGrowing) {
  std::unique_ptr<CVrkFileReader> reader(VrkAccessHandler::CreateFileReaderWithSettings(sPath.c_str(), 0, ""));
  if (!reader) throw std::runtime_error("Failed to create Access Handler for growing Op1a ");
  uint8_t head[64] = {};
  uint32_t got = 0;
  uint64_t zero = 0;
  if (reader->SetFilePointer(&zero) != 0 || reader->ReadFile(head, sizeof head, &got) != 0 || got < 17)
    throw std::runtime_error("Failed to read mxf header ");
  uint32_t header = 0;
  const int64_t len = BerAfterKey(head, got, header);
  uint64_t footer = 0;
  // The footer offset is a big-endian 64-bit number 24 bytes into the partition value. With a
  // 20-byte key and length it sits at bytes 44 to 51, and all of it must have been read.
  if (len > 0 && header + 32 <= got) footer = ReadUInt64BE(head + header + 24);
  // Zero means the writer has not filled in the footer yet.
  if (footer == 0) return false;
  LOG4CXX_INFO(FormatHelperLogger(), MXF_LOC("CheckMxfHeader") << "MXF Footer Partition at Index " << footer);
  uint8_t key[16];
  // Reading 16 bytes there proves the file already reaches the footer. The bytes themselves are
  // not compared.
  if (reader->SetFilePointer(&footer) != 0 || reader->ReadFile(key, sizeof key, &got) != 0 || got != sizeof key) return false;
  nFooter = footer;
  bGrowing = false;
  return true;
}

bool CFormatMXFHandler::GetWriteFileSize(const std::string& sPath, uint64_t& nSize) {
  // Asked without opening the source for writing: a writer still holding it
  // keeps it growing.
  if (!m_writerProbe || m_writerProbe(sPath)) return false;
  struct stat st {};
  if (stat(sPath.c_str(), &st) != 0) return false;
  LOG4CXX_INFO(FormatHelperLogger(), MXF_LOC("GetWriteFileSize") << "++ File is now closed");
  nSize = static_cast<uint64_t>(st.st_size);
  return true;
}

// Moves both cursors to the edit unit that contains the field. The requested field is echoed in
// pReached before any check, so that value alone does not show success.
int CFormatMXFHandler::GoToSrcFieldOffset(int64_t nField, int64_t* pReached) {
  if (pReached) *pReached = nField;
  const uint32_t e = EditUnitByteCount();
  if (e == 0 || nField < 0) return 1;
  // With two fields per frame, fields 6 and 7 both lead to unit 3.
  const uint64_t unit = FieldsPerFrame() == 2 ? static_cast<uint64_t>(nField) / 2 : static_cast<uint64_t>(nField);
  // A unit equal to the duration passes: it is the position just behind the last unit.
  if (static_cast<int64_t>(unit) > m_nDuration) {
    if (!IsGrowing() || m_bFooterFound) return 1;
    CVrkFileReader* reader = FileReaderPtr();
    const int64_t size = reader ? reader->GetFileSize() : -1;
    // No new bytes since the last known end: the caller gets 100 and can try again later.
    if (size < 0 || static_cast<uint64_t>(size) == KnownEnd()) return 100;
    SetKnownEnd(static_cast<uint64_t>(size), e);
    if (static_cast<int64_t>(unit) > m_nDuration) return 100;
  }
  const int32_t s = Seek(m_nEssenceStart + unit * e);
  if (s != 0) return s;
  // The seek may have replaced the buffer contents, so the cursors and counts are taken afresh
  // from the reader.
  m_pVideoCursor = m_pRead;
  m_nVideoAvailable = AvailableFrom(m_pRead);
  if (HasAudio()) {
    m_pAudioCursor = m_pRead;
    m_nAudioAvailable = m_nVideoAvailable;
  }
  return 0;
}

int CFormatMXFHandler::GetNextVideoData(int* pCount, BlockVideoInfo** ppInfo, uint8_t** ppData,
                                        AncillarySampleList* pList, bool bExact) {
  if (!m_pVideoHandler) return -2;
  try {
    // A handler partway through a frame skips the load, and its second field comes from the frame
    // already in the buffer.
    if (m_pVideoHandler->StartsNewFrame()) {
      const int r = FindNextVideoFrame(true);
      if (r != 0) {
        // The info pointer is set on failure too, so the caller never keeps a stale one.
        if (ppInfo) *ppInfo = &m_videoInfo[0];
        return r;
      }
    }
    if (pCount) *pCount = 1;
    uint8_t* data = m_frameBuffer.data();
    int size = 0;
    // Data starts out as the frame buffer; the handler may point it elsewhere and sets the size.
    const int r = m_pVideoHandler->ProcessVideoFrame(m_frameBuffer.data(), m_nFrameSize, &data, &size, bExact);
    if (r == 0) {
      // When ancillary data came with the frame, the picture is handed out from the output buffer
      // instead of where the handler left it.
      if (m_bKeepAncillary && m_n436mSize > 0) {
        if ((m_436mBuffer.empty() && !m_436mBuffer.Assign(k436mBufferBytes)) ||
            (m_outputBuffer.empty() && !m_outputBuffer.Assign(kOutputBufferBytes)))
          return -1;
        if (pList != nullptr) {
          try {
            *pList = zok::Demux436m(m_436mBuffer.data(), m_n436mSize);
          } catch (const std::exception& e) {
            LOG4CXX_WARN(FormatHelperLogger(), MXF_LOC("GetNextVideoData") << "436M element not read: " << e.what());
            // Unreadable ancillary data costs only the list; the picture is still returned.
            pList->clear();
          }
        }
        // Cleared once handed out, so the second field of the same frame does not deliver the list
        // again.
        m_n436mSize = 0;
        const size_t n = std::min<size_t>(static_cast<size_t>(std::max(size, 0)), m_outputBuffer.size());
        std::memmove(m_outputBuffer.data(), data, n);
        data = m_outputBuffer.data();
        size = static_cast<int>(n);
      }
      m_videoInfo[0].nSize = size;
      if (ppData) *ppData = data;
    }
    if (ppInfo) *ppInfo = &m_videoInfo[0];
    return r;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(FormatHelperLogger(), MXF_LOC("GetNextVideoData") << e.what());
    return -1;
  }
}

uint8_t* CFormatMXFHandler::GetNextVideoFrame(int* pSize) {
  if (m_nVideoAvailable < EditUnitByteCount() && FindNextVideoFrame(true) != 0) return nullptr;
  if (pSize) *pSize = m_nFrameSize;
  return m_frameBuffer.data();
}

// Fills one sound block per field. Each block takes its sample count from the cadence and loads
// another edit unit when too few samples are buffered. Without sound the call succeeds with a zero
// count and null pointers.
int CFormatMXFHandler::GetNextAudioData(int* pCount, BlockAudioInfo** ppInfo, uint8_t** ppData) {
  if (!HasAudio() || !m_pAudioHandler) {
    if (pCount) *pCount = 0;
    if (ppInfo) *ppInfo = nullptr;
    if (ppData) *ppData = nullptr;
    return 0;
  }
  // Sized in InitVrkData, so sound cannot be fetched before that call has succeeded.
  if (m_serverAudio.empty()) return -1;
  if (pCount) *pCount = m_nAudioFieldsPerFrame;
  if (ppInfo) *ppInfo = &m_audioInfo[0];
  if (ppData) *ppData = m_serverAudio.data();
  const uint32_t e = EditUnitByteCount();
  try {
    for (int i = 0; i < m_nAudioFieldsPerFrame; ++i) {
      const int samples = m_nSamplesPerField[m_nCadenceIndex];
      // A shortfall of up to two samples is tolerated: for 800 samples, 798 buffered load nothing
      // and 797 load the next unit.
      if (m_pAudioHandler->GetAvailableSamples() < samples - 2) {
        if (m_nAudioAvailable < e) {
          const int r = RefillBuffer();
          if (r != 0) return r;
          if (m_nAudioAvailable < e) return 100;
        }
        const int r = m_pAudioHandler->LoadNextSamples(m_pAudioCursor, e);
        if (r != 0) return r;
        m_pAudioCursor += e;
        m_nAudioAvailable -= e;
      }
      uint8_t* dest = m_serverAudio.data() + static_cast<size_t>(i) * m_nAudioChannels * m_nChannelBlockBytes;
      const int f = m_pAudioHandler->FillAudioField(dest, samples, m_nChannelBlockBytes);
      if (f != 0) return f;
      // The cadence index carries over between calls, so uneven sample counts keep their order
      // across frames.
      m_nCadenceIndex = (m_nCadenceIndex + 1) % m_nCadenceLength;
    }
    return 0;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(FormatHelperLogger(), MXF_LOC("GetNextAudioData") << e.what());
    return -1;
  }
}

int CFormatMXFHandler::GetNextAudioSamples(AudioSampleList& samples, const std::shared_ptr<const zok::ITrack>& track) {
  // One codec entry of 1 per channel; the maximum keeps a negative count from becoming a huge
  // size.
  const std::vector<int> codecs(static_cast<size_t>(std::max(m_nAudioChannels, 0)), 1);
  return CFormatHandler::GetNextAudioSamples(samples, track, codecs);
}
