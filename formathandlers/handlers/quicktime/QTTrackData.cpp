/*
 * Turns the samples of a movie's video, sound and caption tracks into server frames, audio blocks
 * and ancillary packets. InitializeTrackReader must come first: it decides whether a track reads
 * through a reader of its own or through the handler's shared cache. From then on the position
 * (m_nChunk, m_nSample) says what comes next; the seeks set it, and GetChunkData brings that
 * sample into m_buffer and counts its bytes in m_nBytesRead. The video classes then reshape the
 * sample, mostly in place, and hand out pointers into their own buffers, so a result lasts only
 * until the next read. Zero means success, 100 that the data cannot be had, and other values a
 * failed read or an unusable sample.
 */
#include "formathandlers/handlers/quicktime/QTTrackData.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

#include "formathandlers/HandlerLog.h"
#include "formathandlers/handlers/quicktime/FormatQTHandler.h"
#include "mediavocab/codec/VideoStandard.h"
#include "vrkdatareader/Vrk_QuickTime/QTReference.h"
#include "vrkdatareader/essence/EssenceHelpers.h"
#include "platform/sizes/PictureAspect.h"
#include "platform/win32/WriterProbe.h"
#include "vrkdatareader/fileio/VrkFileReader.h"
#include "zok/core/anc/ancillary_parameters.h"
#include "zok/core/anc/ancillary_sample.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/track.h"
#include "zok/core/params/codec_tables.h"

using qvn::media::VideoDataType;

// The parts join as adjacent string literals, so op must be a literal and not a variable.
#define TD_LOC(op) "CQTTrackData::" op " (QTTrackData): "

namespace {

using qvn::media::OvxVideoCodec;

// Reading byte by byte works at unaligned addresses and on any host byte order. The caller has to
// make sure the bytes are there.
uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint32_t Be16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }
void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// The raw description bytes go into a string with embedded zeros kept, so callers can look for
// four-character codes with find(). A track without a description gives an empty string.
std::string Description(const CQTMediaTrack& t) {
  const void* d = nullptr;
  uint32_t n = 0;
  if (!t.GetSampleDescriptionData(&d, &n) || d == nullptr) return {};
  return std::string(static_cast<const char*>(d), n);
}

}  // namespace

// ---------------------------------------------------------------- base

CQTTrackData::CQTTrackData(CFormatQTHandler* pHandler, std::shared_ptr<CQTMediaTrack> pTrack, int32_t nIndex,
                           uint32_t nCapacity)
    : m_pTrack(std::move(pTrack)), m_nIndex(nIndex), m_pHandler(pHandler), m_nCapacity(nCapacity) {}

CQTTrackData::~CQTTrackData() = default;

// UINT64_MAX stands for a position past the last chunk. ReadSamples logs the value as signed,
// where it shows as -1.
uint64_t CQTTrackData::CurrentSampleOffset() const {
  if (!m_pTrack || m_nChunk >= m_pTrack->GetChunkCount()) return UINT64_MAX;
  return m_pTrack->GetSampleOffset(m_nChunk, m_nSample);
}

// True means that no writer holds the file, so its size is final. A path that is missing or not a
// regular file gives false, the same answer as a file still being written.
bool CQTTrackData::CheckFileWriteAccess(const std::string& sPath) const {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(sPath, ec)) return false;
  if (qvn::platform::IsFileHeldByWriter(sPath)) return false;
  LOG4CXX_INFO(FormatHelperLogger(), TD_LOC("CheckFileWriteAccess") << "Opening CLOSED QT Ref File !");
  return true;
}

// Resolves the track's data reference against the movie's path, settles whether the file is
// complete, and opens it. On either failure m_sReferenceFailure holds the reason and the track
// must not be read.
bool CQTTrackData::InitializeReferenceTrackReader() {
  QTReferencedFile file = ResolveQTReference(m_pHandler->Path(), m_pTrack->GetDataReferenceName());
  m_sReferencePath = std::move(file.path);
  if (m_sReferencePath.empty()) {
    m_sReferenceFailure = std::move(file.error);
    LOG4CXX_WARN(FormatHelperLogger(), TD_LOC("InitializeReferenceTrackReader") << m_sReferenceFailure);
    return false;
  }
  // With the check switched off nothing is known about a writer, so the file counts as growing
  // until its size proves otherwise.
  if (m_pHandler->CheckWriteAccess()) {
    m_bComplete = CheckFileWriteAccess(m_sReferencePath);
  } else {
    LOG4CXX_INFO(FormatHelperLogger(), TD_LOC("InitializeReferenceTrackReader") << "File Write Check DISABLED !!");
    m_bComplete = false;
  }
  m_pReader.reset(VrkAccessHandler::CreateFileReader(m_sReferencePath.c_str(), true, 131072, 2097152, 0, ""));
  if (!m_pReader) {
    LOG4CXX_WARN(FormatHelperLogger(), TD_LOC("InitializeReferenceTrackReader") << "*** FAILED to open Reference Track File !!");
    m_sReferenceFailure = "reference \"" + m_pTrack->GetDataReferenceName() + "\" cannot be opened (" + m_sReferencePath + ")";
    return false;
  }
  const int64_t size = m_pReader->GetFileSize();
  // A failed or empty size query becomes 0, since a negative value would turn into a huge unsigned
  // size.
  m_nKnownSize = size > 0 ? static_cast<uint64_t>(size) : 0;
  if (!m_bComplete) {
    // The end of a growing file is held back: with 10,000,000 bytes and a guard band of 1,000,000
    // the known size is 9,000,000. A file smaller than the band counts as 0 rather than wrapping
    // around.
    m_nKnownSize = m_nKnownSize > m_nGuardBand ? m_nKnownSize - m_nGuardBand : 0;
    LOG4CXX_INFO(FormatHelperLogger(), TD_LOC("InitializeReferenceTrackReader")
                                           << "Growing QT Referenced Track File [" << size << "]");
  }
  return true;
}

// External data gets a reader on the reference file, and a non-interleaved movie gets a second
// reader on the movie itself. Otherwise m_pReader stays null and GetChunkData uses the handler's
// ReadData. If the second reader cannot be opened, the track falls back to ReadData too, so that
// is no error here.
bool CQTTrackData::InitializeTrackReader(uint32_t nGuardBand) {
  if (!m_pTrack || !m_pHandler) return false;
  // Must be set before the reference is opened, because the known size of a growing file is worked
  // out with it.
  m_nGuardBand = nGuardBand;
  if (m_pTrack->IsExternalData()) {
    if (!InitializeReferenceTrackReader()) return false;
    // A file is finished when no writer holds it, or when it already reaches the end of the data
    // the track's table describes, whoever still has it open.
    if (m_pTrack->GetDataEndOffset() <= m_nKnownSize || m_bComplete) {
      LOG4CXX_INFO(FormatHelperLogger(), TD_LOC("InitializeTrackReader") << "Opening CLOSED QT Ref File ! - Size: " << m_nKnownSize);
      if (m_bComplete) {
        const int64_t size = m_pReader->GetFileSize();
        m_nKnownSize = size > 0 ? static_cast<uint64_t>(size) : 0;
      }
      m_bComplete = true;
    }
  } else if (m_pHandler->IsNonInterleaved()) {
    m_pReader.reset(VrkAccessHandler::CreateFileReaderWithSettings(m_pHandler->Path().c_str(), 0, ""));
    if (m_pReader) {
      const int64_t size = m_pReader->GetFileSize();
      m_nKnownSize = size > 0 ? static_cast<uint64_t>(size) : 0;
      m_bComplete = true;
    }
  }
  return true;
}

// After the last sample m_nChunk equals the chunk count. That is the end state GetChunkData tests
// for, so the position must not be used for a lookup before that test.
void CQTTrackData::NextSample() {
  if (++m_nSample >= m_pTrack->GetSampleCount(m_nChunk)) {
    m_nSample = 0;
    ++m_nChunk;
  }
}

// A short read is only logged here and the reader's own result is returned. Callers that need a
// whole sample must compare m_nBytesRead with the size they asked for.
int CQTTrackData::ReadAt(uint64_t nOffset, uint32_t nSize) {
  if (m_pReader->SetFilePointer(&nOffset) != 0) return 100;
  if (m_buffer.size() < nSize) {
    uint64_t want = nSize;
    if (m_bFitToSamples) {
      // Only what the file holds from there can be read.
      const int64_t file = m_pReader->GetFileSize();
      const uint64_t held = file > 0 && uint64_t(file) > nOffset ? uint64_t(file) - nOffset : 0;
      want = std::min<uint64_t>(want, held);
    }
    // The buffer never shrinks, and it may stay smaller than nSize. With 8,000 bytes wanted, 5,000
    // left in the file and an empty buffer it becomes 5,000, which is why the read below is capped
    // at the buffer's size.
    m_buffer.resize(std::max<size_t>(m_buffer.size(), want));
  }
  uint32_t got = 0;
  const int r = m_pReader->ReadFile(m_buffer.data(), static_cast<uint32_t>(std::min<size_t>(nSize, m_buffer.size())), &got);
  m_nBytesRead = got;
  if (got < nSize) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "%08llx", static_cast<unsigned long long>(nOffset));
    LOG4CXX_WARN(FormatHelperLogger(), TD_LOC("GetChunkData") << "Track " << m_nIndex << " - Unsuficient data read from file "
                                                              << got << " < " << nSize);
    LOG4CXX_INFO(FormatHelperLogger(), TD_LOC("GetChunkData") << "+ current offset: " << hex << " / Known size: " << m_nKnownSize);
  }
  return r;
}

// Polls a growing reference file until the current chunk has arrived, at most 61 times with 500 ms
// between, so about 30 seconds. It ends early when the file is found complete, has grown far
// enough, is closed by its writer, or cannot give its size (-2).
int CQTTrackData::WaitForGrowth(uint64_t nOffset, uint32_t nSize, bool bSlack) {
  const bool last = m_nChunk + 1 >= m_pTrack->GetChunkCount();
  uint64_t chunkEnd = m_pTrack->GetChunkEndOffset(m_nChunk);
  // With slack the last chunk may be up to 512 bytes short. Sound and captions ask for this; video
  // does not, as it needs whole frames.
  if (bSlack && last) chunkEnd = chunkEnd > 512 ? chunkEnd - 512 : 0;
  const uint64_t dataEnd = m_pTrack->GetDataEndOffset();
  const bool video = m_pTrack->IsHandler("vide");
  for (int attempt = 0; attempt < 61; ++attempt) {
    const int64_t now = m_pReader->GetFileSize();
    if (video)
      LOG4CXX_INFO(FormatHelperLogger(), TD_LOC("GetChunkData") << "- VFile Sz: " << now << "[ previous: " << m_nKnownSize
                                                                << " - chunk end: " << chunkEnd << "]");
    if (now < 0) {
      LOG4CXX_WARN(FormatHelperLogger(), TD_LOC("GetChunkData") << "Track " << m_nIndex << " - QT Ref File GetFileSize ERROR !");
      return -2;
    }
    const uint64_t size = static_cast<uint64_t>(now);
    m_nKnownSize = size;
    // Within 512 bytes of the data end the file counts as complete: for a data end of 1,000,000
    // that is from 999,488 on. The guard band no longer applies then, and the pause comes before
    // the read while the last bytes may still be arriving.
    if (size + 512 >= dataEnd) {
      LOG4CXX_INFO(FormatHelperLogger(), TD_LOC("GetChunkData") << "Track " << m_nIndex << " - COMPLETE QT Ref File - Size: "
                                                                << size << " [" << dataEnd << "]");
      m_bComplete = true;
      m_pHandler->Sleep(200);
      return ReadAt(nOffset, nSize);
    }
    // The whole chunk plus the guard band must be there, not just the sample. A chunk ending at
    // 5,000,000 with a band of 1,000,000 waits for 6,000,000 bytes, and the known size then
    // becomes the file's size less the band.
    if (size >= chunkEnd + m_nGuardBand) {
      m_nKnownSize = size - m_nGuardBand;
      LOG4CXX_DEBUG(FormatHelperLogger(), TD_LOC("GetChunkData") << "Track " << m_nIndex << " - File has grown: " << m_nKnownSize
                                                                 << " [" << chunkEnd << "]");
      return ReadAt(nOffset, nSize);
    }
    // The writer is probed on attempts 0, 10, 20 and so on, roughly every five seconds, and only
    // while the handler's write check is on.
    if (attempt % 10 == 0 && m_pHandler->CheckWriteAccess() && CheckFileWriteAccess(m_sReferencePath)) {
      // The size is asked for again because the writer may have added bytes between the query
      // above and closing the file.
      const int64_t closed = m_pReader->GetFileSize();
      m_nKnownSize = closed > 0 ? static_cast<uint64_t>(closed) : 0;
      m_bComplete = true;
      LOG4CXX_INFO(FormatHelperLogger(), TD_LOC("GetChunkData") << "Track " << m_nIndex << " - CLOSED QT Ref File - Size: "
                                                                << m_nKnownSize << " [" << dataEnd << "]");
      // The writer has gone and the sample lies beyond the end, so further waiting is pointless.
      // The exit below then decides as for a timeout.
      if (nOffset + nSize > m_nKnownSize) break;
      return ReadAt(nOffset, nSize);
    }
    m_pHandler->Sleep(500);
  }
  // Time is up or the file ended early. Only the last chunk of a track with slack is still read,
  // for whatever part of it exists; everything else reports 100.
  if (!bSlack || !last) {
    LOG4CXX_INFO(FormatHelperLogger(), TD_LOC("GetChunkData") << "Track " << m_nIndex << " - File Size wait TimeOut [ "
                                                              << m_nKnownSize << " / " << chunkEnd << " ] !!");
    return 100;
  }
  return ReadAt(nOffset, nSize);
}

// Reads the sample at the current position into m_buffer without moving the position; advancing is
// left to the caller. Because m_nBytesRead is cleared first, an early return leaves a count of 0
// and not that of the previous sample.
int CQTTrackData::GetChunkData(bool bSlack) {
  m_nBytesRead = 0;
  if (m_nChunk >= m_pTrack->GetChunkCount()) {
    // Only a fragmented movie gains chunks; a reference movie's table is whole.
    if (!m_pHandler->IsGrowing() || !m_pHandler->IsFragmented()) return 100;
    const auto start = m_pHandler->Now();
    // Waits up to 30 seconds for the movie to gain the chunk. The refresh limits itself to once a
    // second, so at one poll per 500 ms about every other call reads the fragments again.
    while (m_nChunk >= m_pTrack->GetChunkCount()) {
      m_pHandler->RefreshGrowingMovie();
      if (m_nChunk < m_pTrack->GetChunkCount()) break;
      if (m_pHandler->Now() - start > std::chrono::seconds(30)) {
        LOG4CXX_ERROR(FormatHelperLogger(), TD_LOC("GetChunkData") << "File is growing too slowly, stop reading");
        return 100;
      }
      m_pHandler->Sleep(500);
    }
  }
  const uint64_t offset = m_pTrack->GetSampleOffset(m_nChunk, m_nSample);
  const uint32_t size = SampleSize();
  // Tracks with a fixed capacity refuse a larger sample. Sound tracks are built with capacity 0
  // and m_bFitToSamples set, so they pass here and enlarge the buffer as needed.
  if (size > m_nCapacity && !m_bFitToSamples) return -1;
  if (!m_pReader) {
    // The sample's offset belongs to the reference file, so reading it from the movie would give
    // unrelated bytes.
    if (m_pTrack->IsExternalData()) return -1;
    if (m_buffer.size() < size) {
      const uint64_t file = m_pHandler->SourceSize();
      // The offset is compared first so that file - offset cannot wrap. The test comes before the
      // resize, which keeps a size beyond the end of the file from being allocated.
      if (m_bFitToSamples && (offset > file || size > file - offset)) return 100;
      m_buffer.resize(size);
    }
    const int r = m_pHandler->ReadData(offset, size, m_buffer.data());
    if (r == 0) m_nBytesRead = size;
    return r;
  }
  // Only a reference file is measured against the known size. Data inside the movie goes straight
  // to ReadAt.
  if (m_pTrack->IsExternalData() && offset + size > m_nKnownSize) {
    if (m_bComplete) {
      // A complete file will not grow, so waiting would not help. With slack the part that exists
      // is read and the caller sees the smaller m_nBytesRead.
      if (!bSlack) return 100;
      return ReadAt(offset, size);
    }
    return WaitForGrowth(offset, size, bSlack);
  }
  return ReadAt(offset, size);
}

// ---------------------------------------------------------------- video

int CQTVideoTrackData::VideoSystem() const { return m_pHandler->HandlerVideoSystem(); }

// Hands back the start time of the sample found, which may differ from the time asked for. On 100
// the old position stays in place.
int CQTVideoTrackData::SeekToTime(double* pTime) {
  uint32_t chunk = 0, sample = 0;
  if (!m_pTrack->FindSampleAtTime(*pTime, &chunk, &sample)) return 100;
  m_nChunk = chunk;
  m_nSample = sample;
  *pTime = m_pTrack->GetSampleTime(chunk, sample);
  // Drops a frame of which only the first field has gone out, so the next call reads the new
  // sample instead of returning the old second field.
  m_nFieldIndex = 0;
  return 0;
}

// With bAdvance false this is a peek, used to examine a sample before playback. The position moves
// only after a complete read, so a failed sample is tried again by the next call.
int CQTVideoTrackData::GetNextData(bool bAdvance) {
  const int r = GetChunkData(false);
  if (r != 0) return r;
  const uint32_t size = SampleSize();
  if (m_nBytesRead < size) {
    LOG4CXX_ERROR(FormatHelperLogger(), TD_LOC("GetNextData") << "*** Uncomplete Video Frame returned [ " << m_nBytesRead
                                                              << " / " << size << " ] !!");
    return -1;
  }
  if (bAdvance) NextSample();
  return 0;
}

// IMX

bool CQTIMXTrackData::Payload(const uint8_t* p, uint32_t n, uint32_t* pStart, uint32_t* pSize) {
  // These four bytes open a SMPTE universal label, so the sample is wrapped as key, length and
  // value: 16 key bytes, 4 length bytes, then the payload. The length is taken from bytes 17 to
  // 19, so 03 D0 90 gives 250,000.
  if (n >= 20 && p[0] == 0x06 && p[1] == 0x0E && p[2] == 0x2B && p[3] == 0x34) {
    const uint32_t len = (uint32_t(p[17]) << 16) | (uint32_t(p[18]) << 8) | p[19];
    // n is at least 20 here, so the subtraction cannot wrap. A payload said to be longer than the
    // sample makes the frame unusable.
    if (len > n - 20) return false;
    *pStart = 20;
    *pSize = len;
    return true;
  }
  *pStart = 0;
  *pSize = n;
  // Without the key the whole sample is the payload.
  return true;
}

// Finds the first MPEG-2 sequence header and takes its 18-bit rate field, which counts units of
// 400 bit/s. A value of 125,000 is 50,000,000 bit/s and gives 50. Zero means no header was found.
int CQTIMXTrackData::SequenceBitRate(const uint8_t* p, uint32_t n) {
  // The bound keeps p[i + 10], the last byte used, inside the data, also when n is smaller than
  // 11.
  for (uint32_t i = 0; i + 11 < n; ++i) {
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] == 0xB3) {
      const uint32_t value = (uint32_t(p[i + 8]) << 10) | (uint32_t(p[i + 9]) << 2) | (p[i + 10] >> 6);
      return static_cast<int>(uint64_t(value) * 400 / 1000000);
    }
  }
  return 0;
}

// With bTrim the zero bytes that pad the picture at its end are cut off; only the reported size
// changes, not the buffer.
int CQTIMXTrackData::GetNextVrkFrame(uint8_t** ppData, uint32_t* pSize, bool bTrim) {
  const int r = GetNextData(true);
  if (r != 0) return r;
  uint32_t start = 0, size = 0;
  if (!Payload(m_buffer.data(), m_nBytesRead, &start, &size)) return -1;
  if (bTrim)
    while (size > 0 && m_buffer[start + size - 1] == 0) --size;
  *ppData = m_buffer.data() + start;
  *pSize = size;
  return 0;
}

bool CQTIMXTrackData::GetVideoFormat(VrkMXFInfoEx* pInfo, int* pWidth, int* pHeight, int* pMaxFrame) {
  const int vs = VideoSystem();
  pInfo->m_nVideoCodec = OvxVideoCodec::kImx;
  pInfo->m_nVideoStandard = vs == 3 ? 2 : 1;
  *pWidth = 720;
  *pHeight = vs == 3 ? 608 : 512;
  int rate = 0;
  // Asking for the format must not use up a frame, so the position is kept and put back.
  const uint32_t keepChunk = m_nChunk, keepSample = m_nSample;
  // The search starts behind the 20 bytes of key and length. If the sample cannot be read or no
  // rate is found, 50 is assumed below.
  if (GetNextData(false) == 0 && m_nBytesRead > 20) rate = SequenceBitRate(m_buffer.data() + 20, m_nBytesRead - 20);
  m_nChunk = keepChunk;
  m_nSample = keepSample;
  if (rate == 0) rate = 50;
  pInfo->m_nVideoBitrate = rate;
  // Bytes per frame from megabits per second: a million bits are 125,000 bytes, divided by the
  // frame rate. At 50 this gives 250,000 for 25 frames a second and 208,542 for 29.97.
  if (pMaxFrame) *pMaxFrame = vs == 3 ? rate * 5000 : static_cast<int>(std::lround(rate * 125000 / 29.97));
  return true;
}

// M-JPEG

int CQTJPEGTrackData::ToServerImage(uint8_t* p, uint32_t n) {
  // Rewrites a JPEG in place as start marker, one quantisation segment, then everything from the
  // SOF0 marker on; all other segments before SOF0 are dropped. Returns the new length, n for an
  // image left untouched, or -1 when the segments cannot be followed.
  if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return -1;
  uint32_t i = 2;
  int64_t dqt = -1;
  bool ownTables = false;
  while (true) {
    if (i + 4 > n || p[i] != 0xFF) return -1;
    const uint8_t marker = p[i + 1];
    if (marker == 0xC0) break;
    const uint32_t len = Be16(p + i + 2);
    // A segment length counts its own two bytes, so less than 2 is invalid and would stall the
    // walk. The four bytes checked above keep n - i - 2 from wrapping.
    if (len < 2 || len > n - i - 2) return -1;
    // One segment of both 64-byte tables: what the server form holds.
    if (marker == 0xDB) {
      // 132 is the length field plus two tables of 1 + 64 bytes. Any other length, or a second
      // such segment, cannot be expressed by the one slot of the server form.
      if (len != 132 || dqt >= 0) ownTables = true;
      dqt = i;
    }
    // The server form implies the standard Huffman tables, which hold
    // every symbol (12 DC, 162 AC): tables of fewer are the image's own.
    if (marker == 0xC4) {
      // One segment may hold several tables, each with a class byte, 16 counts and its symbols. A
      // full DC table takes 17 + 12 = 29 bytes and a full AC table 17 + 162 = 179. The high half
      // of the class byte is 0 for DC.
      for (uint32_t t = i + 4; t < i + 2 + len;) {
        if (t + 17 > i + 2 + len) return -1;
        uint32_t symbols = 0;
        for (uint32_t b = 1; b <= 16; ++b) symbols += p[t + b];
        if (symbols != ((p[t] >> 4) == 0 ? 12u : 162u)) ownTables = true;
        t += 17 + symbols;
      }
    }
    i += 2 + len;
  }
  // An image whose tables the server form cannot carry stays as it is.
  if (dqt < 0 || ownTables) return static_cast<int>(n);
  const uint32_t tail = n - i;
  // The 134 bytes are the marker and its 132-byte segment. This move must come first: it writes
  // only below byte 136, and the tail starts at 136 or later, so nothing still needed is
  // overwritten.
  std::memmove(p + 2, p + dqt, 134);
  std::memmove(p + 136, p + i, tail);
  // With SOF0 at byte 600 of a 100,000-byte image the tail is 99,400 bytes and the result 99,536.
  return static_cast<int>(136 + tail);
}

// Settles once per track whether a sample is a single image or a pair of fields, and in which
// order the fields go out. A missing description gives -1 and is looked for again on the next
// call.
int CQTJPEGTrackData::ReadDescription() {
  if (m_bDescribed) return 0;
  const std::string d = Description(*m_pTrack);
  if (d.empty()) return -1;
  const bool mjpa = d.find("mjpa") != std::string::npos;
  m_bSingleImage = !mjpa;
  if (mjpa) {
    const int vs = VideoSystem();
    const bool a = (vs == 4 || vs == 7) && m_pTrack->GetHeight() / 2 < 720;
    const size_t f = d.find("fiel");
    // The two bytes behind the code are the field count and the field order. The size test keeps
    // both inside the description.
    const bool b = f != std::string::npos && f + 5 < d.size() && uint8_t(d[f + 4]) == 2 && uint8_t(d[f + 5]) == 1;
    // The stored order is swapped when the two flags agree. Under video system 3 with no field
    // atom both are false, so the second stored image goes out first; if they differ, the map
    // keeps its initial order.
    if (a == b) {
      m_fieldMap[0] = 1;
      m_fieldMap[1] = 0;
    }
  } else {
    m_fieldMap[0] = m_fieldMap[1] = 0;
  }
  m_bDescribed = true;
  return 0;
}

// Relies on m_bSingleImage, so the answer reflects the track only once ReadDescription has run.
int CQTJPEGTrackData::GetFieldsPerFrame() const { return m_bSingleImage && VideoSystem() < 6 ? 2 : 1; }

// A single-image track reads one sample per call. A field pair is read when m_nFieldIndex is 0,
// and the second call serves the other field from the same buffer without reading.
int CQTJPEGTrackData::GetNextVrkFrame(uint8_t** ppData, uint32_t* pSize, bool) {
  if (ReadDescription() != 0) return -1;
  if (m_bSingleImage) {
    const int r = GetNextData(true);
    if (r != 0) return r;
    const int n = ToServerImage(m_buffer.data(), m_nBytesRead);
    if (n < 0) return -1;
    *ppData = m_buffer.data();
    *pSize = static_cast<uint32_t>(n);
    return 0;
  }
  if (m_nFieldIndex == 0) {
    const int r = GetNextData(true);
    if (r != 0) return r;
    // The first image's APP1 segment gives the offset of the second one.
    uint32_t second = 0;
    // Walks the segments behind the start marker. The bound covers the offset field, which ends at
    // i + 23; for a segment at byte 2 it lies in bytes 22 to 25.
    for (uint32_t i = 2; i + 24 <= m_nBytesRead && m_buffer[i] == 0xFF;) {
      const uint8_t marker = m_buffer[i + 1];
      const uint32_t len = Be16(m_buffer.data() + i + 2);
      if (marker == 0xE1) {
        second = Be32(m_buffer.data() + i + 4 + 16);
        break;
      }
      // The image itself begins here, or the segment length is invalid, so no offset follows and
      // second stays 0.
      if (marker == 0xC0 || marker == 0xDA || len < 2) break;
      i += 2 + len;
    }
    // Without a second image inside the sample there is no field pair to serve.
    if (second == 0 || second >= m_nBytesRead) return -1;
    // The second image is built first: the first one's rewrite moves bytes.
    const int n2 = ToServerImage(m_buffer.data() + second, m_nBytesRead - second);
    // Limited to the bytes before the second image. A rewrite never makes an image longer, so both
    // start offsets stay valid.
    const int n1 = ToServerImage(m_buffer.data(), second);
    if (n1 < 0 || n2 < 0) return -1;
    m_fieldStart[0] = 0;
    m_fieldSize[0] = static_cast<uint32_t>(n1);
    m_fieldStart[1] = second;
    m_fieldSize[1] = static_cast<uint32_t>(n2);
  }
  // m_nFieldIndex counts the output order, and the map turns it into the stored image.
  const int f = m_fieldMap[m_nFieldIndex];
  *ppData = m_buffer.data() + m_fieldStart[f];
  *pSize = m_fieldSize[f];
  m_nFieldIndex = (m_nFieldIndex + 1) % 2;
  return 0;
}

bool CQTJPEGTrackData::GetVideoFormat(VrkMXFInfoEx* pInfo, int* pWidth, int* pHeight, int* pMaxFrame) {
  if (ReadDescription() != 0) return false;
  const int vs = VideoSystem();
  pInfo->m_nVideoCodec = OvxVideoCodec::kMjpeg;
  *pWidth = static_cast<int>(m_pTrack->GetWidth());
  *pHeight = static_cast<int>(m_bSingleImage ? m_pTrack->GetHeight() : m_pTrack->GetHeight() / 2);
  // A default taken from the video system, which the exact heights 720 and 1088 override below.
  // For a field pair the height tested is that of one field.
  pInfo->m_nVideoStandard = (vs == 3 || vs == 6) ? 2 : 1;
  if (*pHeight == 720) pInfo->m_nVideoStandard = 3;
  if (*pHeight == 1088) {
    pInfo->m_nVideoStandard = 4;
    pInfo->m_nAspectRatio = 3;
  }
  pInfo->m_nProgressive = m_bSingleImage ? 1 : 0;
  // Applies to single images alone: one of height 288 is low resolution, while a pair with
  // 288-line fields is not.
  pInfo->m_nLowResolution = (m_bSingleImage && *pHeight < 720) ? 1 : 0;
  if (pMaxFrame) *pMaxFrame = static_cast<int>(m_pTrack->GetMaxSampleSize());
  return true;
}

// DNxHD

uint32_t CQTDNxHDTrackData::Trim(uint8_t* p, uint32_t nSize) {
  // Cuts the last four bytes and then trailing zeros, keeping one zero behind the last other byte:
  // AB 00 00 00 becomes AB 00. Data of fewer than four bytes is returned as it is.
  if (nSize < 4) return nSize;
  uint32_t size = nSize - 4;
  if (size >= 2 && p[size - 1] == 0 && p[size - 2] == 0) {
    while (size >= 2 && p[size - 2] == 0) --size;
  }
  // The trimmed length less the 640 header bytes is written behind the last row entry of the table
  // at byte 368. For 45 rows and a size of 100,640, the value 100,000 goes to byte 368 + 180 =
  // 548. Fewer than 68 rows keeps the slot inside the header: 368 + 4 * 67 + 4 = 640.
  if (size > 640 && nSize > 365) {
    const uint32_t rows = p[365];
    if (rows < 68 && 368 + 4 * rows + 4 <= nSize) PutBe32(p + 368 + 4 * rows, size - 640);
  }
  return size;
}

// Peeks at the current sample once to learn the compression id and the pictures per sample.
// m_nPictures doubles as the flag that this is done, so a failed probe is repeated on the next
// call.
int CQTDNxHDTrackData::Probe() {
  if (m_nPictures != 0) return 0;
  const int r = GetNextData(false);
  if (r != 0) return r;
  if (m_nBytesRead < 44) return -1;
  m_nCompressionId = Be32(m_buffer.data() + 40);
  static const uint32_t kSingle[] = {1235, 1237, 1238, 1250, 1251, 1252};
  // The listed ids carry one picture per sample; every other id is taken as two fields of equal
  // size.
  m_nPictures = std::find(std::begin(kSingle), std::end(kSingle), m_nCompressionId) != std::end(kSingle) ? 1 : 2;
  m_nFieldSize = m_nBytesRead / static_cast<uint32_t>(m_nPictures);
  return 0;
}

// Returns one picture per call. For two-field material the second call relies on m_buffer still
// holding the sample read by the first.
int CQTDNxHDTrackData::GetNextVrkFrame(uint8_t** ppData, uint32_t* pSize, bool bTrim) {
  int r = Probe();
  if (r != 0) return r;
  if (m_nFieldIndex == 0) {
    r = GetNextData(true);
    if (r != 0) return r;
    // Worked out again for each sample because the sizes may differ. A sample of 1,835,008 bytes
    // with two pictures gives 917,504 each.
    m_nFieldSize = m_nBytesRead / static_cast<uint32_t>(m_nPictures);
  }
  uint8_t* data = m_buffer.data() + static_cast<size_t>(m_nFieldSize) * m_nFieldIndex;
  uint32_t size = m_nFieldSize;
  if (bTrim) size = Trim(data, size);
  *ppData = data;
  *pSize = size;
  m_nFieldIndex = (m_nFieldIndex + 1) % static_cast<uint32_t>(m_nPictures);
  return 0;
}

bool CQTDNxHDTrackData::GetVideoFormat(VrkMXFInfoEx* pInfo, int* pWidth, int* pHeight, int* pMaxFrame) {
  const uint32_t keepChunk = m_nChunk, keepSample = m_nSample;
  if (Probe() != 0) return false;
  m_nChunk = keepChunk;
  m_nSample = keepSample;
  const uint32_t id = m_nCompressionId;
  pInfo->m_nVideoCodec = OvxVideoCodec::kDnxhd;
  pInfo->m_nAspectRatio = 3;
  if (id == 1235 || id == 1237 || id == 1238) {
    pInfo->m_nVideoStandard = 4;
    *pWidth = 1920;
    *pHeight = 1080;
    pInfo->m_nProgressive = 1;
  } else if (id >= 1250 && id <= 1252) {
    pInfo->m_nVideoStandard = 3;
    *pWidth = 1280;
    *pHeight = 720;
    pInfo->m_nProgressive = 1;
  } else {
    // Any id not handled above is described as interlaced, with the height of one field. This
    // matches the two pictures Probe assumes for such ids.
    pInfo->m_nVideoStandard = 4;
    *pWidth = 1920;
    *pHeight = 540;
    pInfo->m_nProgressive = 0;
  }
  if (id == 1235 || id == 1241 || id == 1250) {
    pInfo->m_nDnxHdKind = 3;
    pInfo->m_nEncodingDepth = 2;
  } else if (id == 1237 || id == 1242 || id == 1252) {
    pInfo->m_nDnxHdKind = 1;
    pInfo->m_nEncodingDepth = 1;
  } else {
    pInfo->m_nDnxHdKind = 2;
    pInfo->m_nEncodingDepth = 1;
  }
  // Columns: 1235/1238, 1241/1243, 1237, 1242, 1250/1251, 1252.
  static const int kRates[4][6] = {{185, 185, 120, 120, 90, 60},
                                   {220, 220, 145, 145, 110, 75},
                                   {365, 0, 240, 0, 180, 120},
                                   {440, 0, 290, 0, 220, 145}};
  const int vs = VideoSystem();
  // The row follows the video system and the column the id. Id 1242 under system 4 is row 1,
  // column 3, and gives 145.
  const int row = vs == 3 ? 0 : vs == 4 ? 1 : vs == 6 ? 2 : vs == 7 ? 3 : -1;
  int col = -1;
  if (id == 1235 || id == 1238) col = 0;
  else if (id == 1241 || id == 1243) col = 1;
  else if (id == 1237) col = 2;
  else if (id == 1242) col = 3;
  else if (id == 1250 || id == 1251) col = 4;
  else if (id == 1252) col = 5;
  // A zero in the table means there is no rate for the pair, as for id 1241 under system 6. The
  // bitrate is then left as the caller set it, also for an unknown system or id.
  if (row >= 0 && col >= 0 && kRates[row][col] != 0) pInfo->m_nVideoBitrate = kRates[row][col];
  if (pMaxFrame) *pMaxFrame = static_cast<int>(m_nFieldSize);
  return true;
}

// ProRes

int CQTProResTrackData::ParseFrame(const uint8_t* p, uint32_t n, uint32_t* pHeader, int* pPictures, uint32_t size[2]) {
  // The frame starts with a 4-byte size and the tag, followed by the frame header. 28 bytes cover
  // each header field used here.
  if (n < 28 || std::memcmp(p + 4, "icpf", 4) != 0) {
    LOG4CXX_ERROR(FormatHelperLogger(), TD_LOC("GetNextVrkFrame") << "*** BAD ProRes Frame Format !!!");
    return -1;
  }
  const uint32_t h = Be16(p + 8);
  const int pictures = (p[20] & 0x0C) != 0 ? 2 : 1;
  size[0] = size[1] = 0;
  // The first picture follows the 8 bytes and the header, and each picture holds its own size in
  // bytes 1 to 4. With a header of 148 the first is at 156; if it has 400,000 bytes, the second is
  // at 400,156.
  uint64_t at = 8 + uint64_t(h);
  for (int i = 0; i < pictures; ++i) {
    if (at + 5 > n) {
      LOG4CXX_ERROR(FormatHelperLogger(), TD_LOC("GetNextVrkFrame") << "NOT Enough Data Available !! [" << n << " / " << at + 5 << " ]");
      return -2;
    }
    size[i] = Be32(p + at + 1);
    at += size[i];
  }
  // Added in 64 bits, because two 32-bit sizes could wrap and pass the test. The header size and
  // picture count are handed out only after this, so a failed parse leaves the caller's values for
  // them.
  const uint64_t needed = uint64_t(h) + size[0] + size[1] + 8;
  if (needed > n) {
    LOG4CXX_ERROR(FormatHelperLogger(), TD_LOC("GetNextVrkFrame") << "NOT Enough Data Available !! [" << n << " / " << needed << " ]");
    return -2;
  }
  *pHeader = h;
  *pPictures = pictures;
  return 0;
}

// Each output is the frame header followed by one picture, with the leading 8 bytes of size and
// tag left out.
int CQTProResTrackData::GetNextVrkFrame(uint8_t** ppData, uint32_t* pSize, bool) {
  if (m_nFieldIndex == 0) {
    int r = GetNextData(true);
    if (r != 0) return r;
    r = ParseFrame(m_buffer.data(), m_nBytesRead, &m_nHeader, &m_nPictures, m_pictureSize);
    if (r != 0) return r;
  } else {
    // The second picture takes the first one's place behind the frame header.
    uint8_t* first = m_buffer.data() + 8 + m_nHeader;
    // This overwrites the first picture, and both calls return the same address. The first picture
    // must therefore be used before the second is asked for.
    std::memmove(first, first + m_pictureSize[0], m_pictureSize[1]);
  }
  *ppData = m_buffer.data() + 8;
  *pSize = m_nHeader + m_pictureSize[m_nFieldIndex];
  m_nFieldIndex = (m_nFieldIndex + 1) % static_cast<uint32_t>(m_nPictures);
  return 0;
}

bool CQTProResTrackData::GetVideoFormat(VrkMXFInfoEx* pInfo, int* pWidth, int* pHeight, int* pMaxFrame) {
  const uint32_t keepChunk = m_nChunk, keepSample = m_nSample;
  int pictures = 1;
  uint32_t header = 0, sizes[2] = {0, 0};
  // The sample is needed only for its picture count. If it cannot be read or parsed, pictures
  // stays 1 and the frame is described as progressive.
  if (GetNextData(false) == 0) ParseFrame(m_buffer.data(), m_nBytesRead, &header, &pictures, sizes);
  m_nChunk = keepChunk;
  m_nSample = keepSample;
  const int w = static_cast<int>(m_pTrack->GetWidth());
  const int h = static_cast<int>(m_pTrack->GetHeight()) / pictures;
  // A height of 720 needs a width of 1280, and every other height needs 1920. An interlaced 1920 x
  // 1080 track has a picture height of 540 and passes.
  if ((h == 720 && w != 1280) || (h != 720 && w != 1920)) {
    LOG4CXX_ERROR(FormatHelperLogger(), TD_LOC("GetVideoFormat") << "*** UNSUPPORTED ProRes Resolution ! [ " << w << " x "
                                                                 << m_pTrack->GetHeight() << " ]");
    return false;
  }
  *pWidth = w;
  *pHeight = h;
  pInfo->m_nVideoCodec = OvxVideoCodec::kProRes;
  pInfo->m_nVideoStandard = h == 720 ? 3 : 4;
  pInfo->m_nAspectRatio = 3;
  pInfo->m_nProgressive = pictures == 1 ? 1 : 0;
  const std::string d = Description(*m_pTrack);
  pInfo->m_nProResKind = d.find("apch") != std::string::npos ? 2 : d.find("apcs") != std::string::npos ? 3 : 1;
  try {
    const auto variant = pInfo->m_nProResKind == 2   ? zok::ProResVideoParameters::ProResCodecVariant_HQ
                         : pInfo->m_nProResKind == 3 ? zok::ProResVideoParameters::ProResCodecVariant_LT
                                                     : zok::ProResVideoParameters::ProResCodecVariant_Standard;
    const auto resolution = pInfo->m_nVideoStandard == 3 ? zok::VideoResolution_1280x720 : zok::VideoResolution_1920x1080;
    pInfo->m_nVideoBitrate = static_cast<int32_t>(
        zok::GetProResVideoRateMbps(variant, static_cast<VrkTbx::VideoSystem>(VideoSystem()), resolution));
  } catch (const std::exception&) {
    // No nominal rate for this combination: the format stays acceptable.
  }
  if (pMaxFrame) *pMaxFrame = static_cast<int>(m_pTrack->GetMaxSampleSize() / static_cast<uint32_t>(pictures));
  return true;
}

// DVCPRO

bool CQTDVCProTrackData::InitializeTrackReader(uint32_t nGuardBand) {
  // The output buffer must exist before the first frame, since the extraction writes straight into
  // it.
  m_output.resize(m_nCapacity);
  return CQTVideoTrackData::InitializeTrackReader(nGuardBand);
}

// The sample is already passed when a step below fails with 4, so the next call goes on with the
// following frame.
int CQTDVCProTrackData::GetNextVrkFrame(uint8_t** ppData, uint32_t* pSize, bool) {
  const int r = GetNextData(true);
  if (r != 0) return r;
  uint32_t size = 0;
  // The header is analysed only while the geometry is unknown; GetVideoFormat may have done it
  // already.
  if (!GeometryKnown() && !AnalyseDIFHeader(m_buffer.data(), m_nBytesRead, static_cast<uint8_t>(VideoSystem()))) return 4;
  if (!ExtractDIFSequences(m_buffer.data(), m_nBytesRead, m_output.data(), &size)) return 4;
  *ppData = m_output.data();
  *pSize = size;
  return 0;
}

bool CQTDVCProTrackData::GetVideoFormat(VrkMXFInfoEx* pInfo, int* pWidth, int* pHeight, int* pMaxFrame) {
  VrkDataReader::VideoInfo vi;
  m_pHandler->GetVideoInfo(&vi);
  const int vs = VideoSystem();
  pInfo->m_nVideoCodec = vi.videoDataType == VideoDataType::kDvcPro100 ? OvxVideoCodec::kDvcProHdI : vi.videoDataType == VideoDataType::kDvcPro720p ? OvxVideoCodec::kDvcProHdP : OvxVideoCodec::kDvcPro50;
  switch (vi.resolution) {
    case qvn::media::ResolutionCode::kSd480:
    case qvn::media::ResolutionCode::kSd576:
      pInfo->m_nVideoStandard = qvn::media::Code(qvn::media::VideoStandardFor(vi.resolution));
      *pWidth = 720;
      *pHeight = vi.resolution == qvn::media::ResolutionCode::kSd480 ? 480 : 576;
      pInfo->m_nVideoBitrate = 50;
      pInfo->m_nAspectRatio = vi.aspect == 3 ? 3 : 2;
      break;
    case qvn::media::ResolutionCode::kHd720:
      pInfo->m_nVideoStandard = 3;
      *pWidth = 960;
      *pHeight = 720;
      pInfo->m_nVideoBitrate = 100;
      pInfo->m_nAspectRatio = 3;
      break;
    case qvn::media::ResolutionCode::kHd1080:
      // The stored picture has fewer columns than the displayed 1920, and their number depends on
      // the video system.
      pInfo->m_nVideoStandard = 4;
      *pWidth = vs == 3 ? 1440 : 1280;
      *pHeight = 1080;
      pInfo->m_nVideoBitrate = 100;
      pInfo->m_nAspectRatio = 3;
      break;
    default:
      // An unknown resolution sets only the standard. Width, height and bitrate stay as the caller
      // left them.
      pInfo->m_nVideoStandard = m_bHighDefinition ? (vi.progressive ? 3 : 4) : (vs == 3 ? 2 : 1);
      break;
  }
  const uint32_t keepChunk = m_nChunk, keepSample = m_nSample;
  if (GetNextData(false) == 0) {
    // Besides serving the format, this gives the analyser its first look at a header before any
    // frame is fetched.
    AnalyseDIFHeader(m_buffer.data(), m_nBytesRead, static_cast<uint8_t>(vs));
    // An SD frame's own display mode stands over the movie's pixel aspect.
    const uint8_t own = qvn::platform::DvFrameAspectCode(m_buffer.data(), m_nBytesRead);
    if (pInfo->m_nVideoStandard <= 2 && own != qvn::platform::kAspectUnknown) pInfo->m_nAspectRatio = own;
  }
  m_nChunk = keepChunk;
  m_nSample = keepSample;
  if (pMaxFrame) *pMaxFrame = static_cast<int>(m_pTrack->GetMaxSampleSize());
  return true;
}

// AVC-Intra

int CQTAVCIntraTrackData::GetNextVrkFrame(uint8_t** ppData, uint32_t* pSize, bool) {
  const int r = GetNextData(true);
  if (r != 0) return r;
  // Movies store NAL units behind 32-bit lengths: made start codes in place.
  // The units in front of the first slice (delimiter, parameter sets,
  // SEI) are not part of the server frame.
  uint8_t* p = m_buffer.data();
  uint64_t at = 0;
  uint64_t firstSlice = UINT64_MAX;
  // Five bytes are needed for the length and the type byte behind it.
  while (at + 5 <= m_nBytesRead) {
    const uint32_t len = Be32(p + at);
    // A first length of 1 has the same bytes as the start code 00 00 00 01, so the sample is
    // searched for start codes instead of walked by lengths. Types 1 and 5 are slices.
    if (len == 1 && at == 0) {
      // Already start codes.
      for (uint64_t i = 0; i + 5 <= m_nBytesRead; ++i) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 0 && p[i + 3] == 1 && ((p[i + 4] & 0x1F) == 1 || (p[i + 4] & 0x1F) == 5)) {
          firstSlice = i;
          break;
        }
      }
      break;
    }
    // A zero length or a unit running past the sample ends the walk. Units converted so far are
    // still used.
    if (len == 0 || at + 4 + len > m_nBytesRead) break;
    // Length and start code both take four bytes, so no data moves. A length of 4,096 puts the
    // next unit 4,100 bytes further on.
    PutBe32(p + at, 1);
    const uint8_t type = p[at + 4] & 0x1F;
    if (firstSlice == UINT64_MAX && (type == 1 || type == 5)) firstSlice = at;
    at += 4 + uint64_t(len);
  }
  if (firstSlice == UINT64_MAX) return 4;
  const uint8_t* out = nullptr;
  uint32_t size = 0;
  if (!ExtractSlices(p + firstSlice, m_nBytesRead - static_cast<uint32_t>(firstSlice), out, size)) return 4;
  *ppData = const_cast<uint8_t*>(out);
  *pSize = size;
  return 0;
}

bool CQTAVCIntraTrackData::GetVideoFormat(VrkMXFInfoEx* pInfo, int* pWidth, int* pHeight, int* pMaxFrame) {
  VrkDataReader::VideoInfo vi;
  m_pHandler->GetVideoInfo(&vi);
  // Every type other than the 50 Mbit interlaced one counts as class 100.
  const bool class100 = vi.videoDataType != VideoDataType::kAvcIntra50_1080i;
  const bool progressive = vi.progressive != 0;
  pInfo->m_nVideoCodec = class100 ? (progressive ? OvxVideoCodec::kAvcIntra100P : OvxVideoCodec::kAvcIntra100I)
                                  : (progressive ? OvxVideoCodec::kAvcIntra50P : OvxVideoCodec::kAvcIntra50I);
  if (vi.resolution == qvn::media::ResolutionCode::kHd720) {
    pInfo->m_nVideoStandard = 3;
    *pWidth = class100 ? 1280 : 960;
    *pHeight = 720;
  } else if (vi.resolution == qvn::media::ResolutionCode::kHd1080) {
    pInfo->m_nVideoStandard = 4;
    *pWidth = class100 ? 1920 : 1440;
    *pHeight = 1080;
  } else {
    return false;
  }
  pInfo->m_nAspectRatio = 3;
  // The mode is a set of bits: 8 for class 100, 2 for 1080 lines, 4 for progressive at 1080, 1 for
  // any video system but 6. Class 100, 1080 interlaced under system 7 gives 8 + 2 + 1 = 11.
  int mode = class100 ? 8 : 0;
  if (vi.resolution == qvn::media::ResolutionCode::kHd1080) mode |= 2 | (progressive ? 4 : 0);
  if (VideoSystem() != 6) mode |= 1;
  try {
    pInfo->m_nVideoBitrate = GetAVCIntraBitRateMbps(mode);
  } catch (const std::exception&) {
  }
  if (pMaxFrame) *pMaxFrame = static_cast<int>(m_pTrack->GetMaxSampleSize());
  return true;
}

// XDCAM HD

int CQTXDCAMHDTrackData::SeekToTime(double* pTime) {
  const int r = CQTVideoTrackData::SeekToTime(pTime);
  // Only the time handed back is shifted by the composition offset; the position stays where the
  // base class put it.
  if (r == 0) *pTime -= m_pTrack->GetSampleCompositionOffset(m_nChunk, m_nSample);
  return r;
}

int CQTXDCAMHDTrackData::GetNextVrkFrame(uint8_t** ppData, uint32_t* pSize, bool) {
  const int r = GetNextData(true);
  if (r != 0) return r;
  // Each frame replaces m_output, so a pointer from the previous call no longer holds.
  m_output = ConvertXDCamHDToVrkLayout(m_buffer.data(), m_nBytesRead);
  *ppData = m_output.data();
  *pSize = static_cast<uint32_t>(m_output.size());
  return 0;
}

bool CQTXDCAMHDTrackData::GetVideoFormat(VrkMXFInfoEx* pInfo, int* pWidth, int* pHeight, int* pMaxFrame) {
  VrkDataReader::VideoInfo vi;
  m_pHandler->GetVideoInfo(&vi);
  pInfo->m_nVideoCodec = OvxVideoCodec::kXdcamHd;
  if (vi.resolution == qvn::media::ResolutionCode::kHd720 || vi.resolution == qvn::media::ResolutionCode::kHd1080) {
    const bool hd720 = vi.resolution == qvn::media::ResolutionCode::kHd720;
    pInfo->m_nVideoStandard = qvn::media::Code(qvn::media::VideoStandardFor(vi.resolution));
    *pWidth = hd720 ? 1280 : 1920;
    *pHeight = hd720 ? 720 : 1080;
    pInfo->m_nAspectRatio = 3;
    pInfo->m_nVideoBitrate = 50;
  }
  // The wrapped picture: key, lengths and fill add at most 553 bytes.
  if (pMaxFrame) *pMaxFrame = static_cast<int>(m_pTrack->GetMaxSampleSize() + 553);
  return true;
}

// ---------------------------------------------------------------- sound

CQTSoundTrackData::CQTSoundTrackData(CFormatQTHandler* h, std::shared_ptr<CQTMediaTrack> t, int32_t nIndex)
    : CQTTrackData(h, std::move(t), nIndex, 0) {
  // Needed because the capacity passed to the base is 0: without it GetChunkData would refuse
  // every sample that is not empty.
  m_bFitToSamples = true;
  const void* d = nullptr;
  uint32_t n = 0;
  // The channel count is read from byte 41, hence the length test. A count of 0 is raised to 1,
  // since ReadSamples divides by it.
  if (m_pTrack && m_pTrack->GetSampleDescriptionData(&d, &n) && d != nullptr && n > 41) {
    m_nChannels = std::max<int>(1, static_cast<const uint8_t*>(d)[41]);
    m_bStereo = m_nChannels > 1;
  }
}

// Picks byte order and sample width from the codes in the description. kNone means an unsupported
// format and leaves *pBytes unset.
CQTSoundTrackData::Decoder CQTSoundTrackData::ChooseDecoder(const uint8_t* desc, uint32_t n, uint32_t* pBytes) {
  const std::string d(reinterpret_cast<const char*>(desc), n);
  const bool bits24 = n > 43 && desc[43] == 24;
  if (d.find("twos") != std::string::npos) {
    *pBytes = bits24 ? 3 : 2;
    return bits24 ? k24BE : k16BE;
  }
  const size_t in24 = d.find("in24");
  if (in24 != std::string::npos) {
    *pBytes = 3;
    const size_t enda = d.find("enda");
    // 24-bit data is big-endian unless an endian atom with a nonzero flag says otherwise.
    return (enda != std::string::npos && enda + 5 < n && desc[enda + 5] != 0) ? k24LE : k24BE;
  }
  if (d.find("sowt") != std::string::npos || d.find("lpcm") != std::string::npos) {
    *pBytes = bits24 ? 3 : 2;
    return bits24 ? k24LE : k16LE;
  }
  return kNone;
}

int CQTSoundTrackData::SeekToTime(double* pTime) {
  // The 10 microseconds absorb rounding, so a chunk starting a hair after the requested time still
  // counts.
  const double t = *pTime + 0.00001;
  m_nSamplesLeft = 0;
  m_nSample = 0;
  m_nSkip = 0;
  uint32_t count = m_pTrack->GetChunkCount();
  // Searched from the end, so the first hit is the latest chunk that starts at or before the time.
  for (uint32_t k = count; k-- > 0;) {
    const QTChunkRecord* c = m_pTrack->GetChunk(k);
    if (c->startTime <= t) {
      m_nChunk = k;
      // The rest of the way into the chunk, at 48,000 samples a second: 2.5 s asked for in a chunk
      // starting at 2.0 s skips 24,000. Comparing with the untouched time keeps the difference
      // from going negative.
      if (c->startTime < *pTime) m_nSkip = static_cast<uint32_t>((*pTime - c->startTime) * 48000.0);
      return 0;
    }
  }
  m_nChunk = 0;
  return 100;
}

// Makes at least one sample available at m_pNext, or returns an error. nWanted counts samples per
// channel and only sets the amount of silence; a chunk may supply more or fewer.
int CQTSoundTrackData::ReadSamples(uint32_t nWanted, int nChannels) {
  while (true) {
    if (m_nChunk >= m_pTrack->GetChunkCount() && !(m_pHandler->IsGrowing() && m_pHandler->IsFragmented())) {
      // Past the end of the track the sound continues as silence, so a track shorter than the
      // picture does not stop playback.
      m_silence.assign(static_cast<size_t>(nWanted) * nChannels * m_nBytesPerSample, 0);
      m_pNext = m_silence.data();
      m_nSamplesLeft = nWanted;
      return 0;
    }
    const int r = GetChunkData(true);
    if (r != 0) {
      // A gap of more than 256 samples is reported as a failure, a smaller one filled with
      // silence. The position does not move in either case, so the same chunk is tried again
      // later.
      if (nWanted > 256) {
        LOG4CXX_ERROR(FormatHelperLogger(), TD_LOC("ReadSamples") << "*** Failed to get " << nWanted << " Samples !! [" << r << "]");
        if (m_pTrack->IsExternalData())
          LOG4CXX_ERROR(FormatHelperLogger(), TD_LOC("ReadSamples") << (m_bComplete ? "COMPLETE" : "GROWING") << " Reference File Size "
                                                                    << m_nKnownSize << " / Data Index: "
                                                                    << static_cast<int64_t>(CurrentSampleOffset()));
        return r;
      }
      m_silence.assign(static_cast<size_t>(nWanted) * nChannels * m_nBytesPerSample, 0);
      m_pNext = m_silence.data();
      m_nSamplesLeft = nWanted;
      LOG4CXX_WARN(FormatHelperLogger(), TD_LOC("ReadSamples") << nWanted << " NULL Audio Samples inserted.");
      return 0;
    }
    // One sample is a value for every channel: 12,000 bytes with four channels of 3 bytes make
    // 1,000. An incomplete one at the end is dropped.
    uint32_t left = m_nBytesRead / (static_cast<uint32_t>(nChannels) * m_nBytesPerSample);
    const QTChunkRecord* c = m_pTrack->GetChunk(m_nChunk);
    LOG4CXX_TRACE(FormatHelperLogger(), TD_LOC("ReadSamples") << "Chunk: " << (c ? c->startTime : 0.0));
    // The position moves on at once, so while this chunk's samples are handed out m_nChunk already
    // names the next one.
    ++m_nChunk;
    m_nSample = 0;
    // The skip may outlast a chunk: 1,500 to skip in a chunk of 1,000 leaves 500 and sends the
    // loop to the next chunk.
    const uint32_t skip = std::min(left, m_nSkip);
    m_nSkip -= skip;
    left -= skip;
    m_pNext = m_buffer.data() + static_cast<size_t>(skip) * nChannels * m_nBytesPerSample;
    m_nSamplesLeft = left;
    if (left > 0) return 0;
  }
}

// Returns one value of one channel and steps past it. It checks no bounds; the caller does so
// through m_nSamplesLeft.
int32_t CQTSoundTrackData::NextSample() {
  const uint8_t* p = m_pNext;
  int32_t v = 0;
  switch (m_decoder) {
    case k16BE:
      // Multiplying by 256 scales 16 bits to the 24-bit range and also works for negative values:
      // FF FE is -2 and becomes -512.
      v = int16_t((p[0] << 8) | p[1]) * 256;
      break;
    case k16LE:
      v = int16_t((p[1] << 8) | p[0]) * 256;
      break;
    case k24BE:
      // The sign is not extended into the top byte. That is enough here, because the caller stores
      // only the low three bytes.
      v = (int32_t(p[0]) << 16) | (p[1] << 8) | p[2];
      break;
    case k24LE:
      v = (int32_t(p[2]) << 16) | (p[1] << 8) | p[0];
      break;
    case kNone:
      break;
  }
  m_pNext += m_nBytesPerSample;
  return v;
}

// Turns interleaved samples into one block per channel: a zero byte, the count in two bytes, then
// 3-byte big-endian samples. pDest must hold nBlockSize bytes for each channel. For n = 1,920 the
// count is 07 80 and a block needs 3 + 5,760 = 5,763 bytes.
int CQTSoundTrackData::GetNextAudioBlock(uint8_t* pDest, int n, int nBlockSize) {
  // The decoder has to be known before the first ReadSamples, which needs the bytes per sample.
  if (!m_bDecoderChosen) {
    const void* d = nullptr;
    uint32_t len = 0;
    if (!m_pTrack->GetSampleDescriptionData(&d, &len) || d == nullptr) return -1;
    m_decoder = ChooseDecoder(static_cast<const uint8_t*>(d), len, &m_nBytesPerSample);
    if (m_decoder == kNone) return -1;
    m_bDecoderChosen = true;
  }
  const int channels = m_nChannels;
  if (n < 0 || 3 + 3 * n > nBlockSize) return -1;
  for (int c = 0; c < channels; ++c) {
    uint8_t* b = pDest + static_cast<size_t>(c) * nBlockSize;
    std::memset(b, 0, static_cast<size_t>(nBlockSize));
    b[1] = static_cast<uint8_t>(n >> 8);
    b[2] = static_cast<uint8_t>(n);
  }
  for (int done = 0; done < n; ++done) {
    if (m_nSamplesLeft == 0) {
      // Asks only for what the block still lacks, so silence put in at the end is no longer than
      // needed.
      const int r = ReadSamples(static_cast<uint32_t>(n - done), channels);
      if (r != 0) return r;
    }
    for (int c = 0; c < channels; ++c) {
      const int32_t v = NextSample();
      uint8_t* s = pDest + static_cast<size_t>(c) * nBlockSize + 3 + 3 * done;
      s[0] = static_cast<uint8_t>(v >> 16);
      s[1] = static_cast<uint8_t>(v >> 8);
      s[2] = static_cast<uint8_t>(v);
    }
    --m_nSamplesLeft;
  }
  return 0;
}

// ---------------------------------------------------------------- captions

int CQTClosedCaptionsTrackData::SeekToTime(double* pTime) {
  *pTime += 0.000001;
  m_nSample = 0;
  // Goes back from the last chunk to find the latest sample that starts at or before the time,
  // then reports that sample's own start time.
  for (uint32_t k = m_pTrack->GetChunkCount(); k-- > 0;) {
    const QTChunkRecord* c = m_pTrack->GetChunk(k);
    if (c->startTime > *pTime) continue;
    uint32_t s = m_pTrack->GetSampleCount(k);
    while (s > 0 && m_pTrack->GetSampleTime(k, s - 1) > *pTime) --s;
    // No sample of this chunk starts early enough, so the one before it is tried.
    if (s == 0) continue;
    m_nChunk = k;
    m_nSample = s - 1;
    *pTime = m_pTrack->GetSampleTime(k, m_nSample);
    return 0;
  }
  m_nChunk = 0;
  return 100;
}

int CQTClosedCaptionsTrackData::GetNextPacket() {
  const int r = GetChunkData(true);
  if (r != 0) return r;
  const uint32_t size = SampleSize();
  // The read allows slack, so success may still mean a short packet at the end of the file. Such a
  // packet is refused and the position stays.
  if (m_nBytesRead < size) {
    LOG4CXX_ERROR(FormatHelperLogger(), TD_LOC("GetNextPacket") << "*** Uncomplete Video Frame returned [ " << m_nBytesRead
                                                                << " / " << size << " ] !!");
    return -1;
  }
  NextSample();
  return 0;
}

int CQTClosedCaptionsTrackData::ReadAncillaryData(AncillarySampleList* pList) {
  const int r = GetNextPacket();
  if (r != 0) return r;
  // The packet has been consumed by now, so the track moves on even when the caller wants no data
  // or nothing follows the first 8 bytes.
  if (pList == nullptr || m_nBytesRead <= 8) return 0;
  const uint32_t n = m_nBytesRead - 8;
  auto buffer = zok::CreateBuffer(m_buffer.data() + 8, n);
  const int vs = m_pHandler->HandlerVideoSystem();
  auto params = zok::CreateAncillaryParameters(
      0x61, 0x01, static_cast<MediaTypes::ancillaryWrappingType>(vs >= 6 ? 4 : 2), 11);
  // Created on the first call and then shared by all caption tracks.
  static const auto creator = zok::CreateTrackCreatorIdentifier("CFormatQTHandler");
  auto track = zok::CreateTrack("Dummy track", m_nIndex, zok::kContentAncillary, 1, creator);
  pList->push_back(zok::CreateAncillarySample(params, zok::CreateChannelInfo(track, {}), buffer, zok::TimeLimits{}));
  return 0;
}
