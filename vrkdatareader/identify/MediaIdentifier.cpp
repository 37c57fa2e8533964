/*
 * Finds out what kind of media a file holds by running testers over its first bytes until one
 * accepts. The identifier sorts the testers by file extension and priority, reads the head once
 * and lends it to them in turn. A tester decides from signatures in the head, or opens a data
 * reader on the file to learn the codec, and may keep that reader as context for the caller. The
 * views handed out share one reader, one lock and one position, so testers rewind before they
 * open. SetFileName must come before Identify, because it fills the candidate list.
 */
#include "vrkdatareader/identify/MediaIdentifier.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <optional>

#include "mediavocab/codec/MediaRegistry.h"
#include "platform/mxf/MxfDictionary.h"
#include "toolbox/xmlpp/xmlwrapper.h"
#include "vrkdatareader/Vrk_QuickTime/QTDataReader.h"
#include "vrkdatareader/base/ReaderLog.h"
#include "vrkdatareader/dif/DVDataReader.h"
#include "vrkdatareader/mxf/IMXReaders.h"
#include "vrkdatareader/ovx/OvxClipLink.h"
#include "vrkdatareader/ovx/OvxVideoFormat.h"
#include "vrkdatareader/proxy/QTProxyReaders.h"
#include "vrkdatareader/tarro/TarroVideoReader.h"
#include "vrkdatareader/toolkit/MXFReaderTrimlock.h"
#include "vrkdatareader/extractors/Ac3Frame.h"
#include "vrkdatareader/extractors/MpegExtractor.h"

// ---------------------------------------------------------------- shared file

using qvn::media::MediaFile;
using qvn::media::VideoDataType;
using qvn::media::BlockFileOf;
using qvn::media::QuickTimeFileOf;

namespace VrkIdentify {

// Closes and frees the reader under the lock. Views may outlive this: they still hold the
// SharedFile, find no reader in it and return their failure values. A second call finds nothing to
// close.
void SharedFile::Cut() {
  auto lock = Lock();
  if (m_reader) m_reader->Close();
  m_reader.reset();
}

// Body of the forwarding methods. The lock is a local variable, so it is held while the expression
// runs and until the method returns. The macro expands to several statements ending in a return,
// so it has to come last in a method.
#define QVN_SHARED_CALL(fallback, expr)  \
  auto lock = m_file->Lock();            \
  CVrkFileReader* r = m_file->Get();     \
  if (!r) return fallback;               \
  return expr;

// Acts on the one shared reader, so the other views of this file move to the new path as well.
int CSharedFileReader::OpenFile(const char* pszPath, uint64_t nStartOffset) {
  QVN_SHARED_CALL(1, r->OpenFile(pszPath, nStartOffset))
}
bool CSharedFileReader::IsOpen() { QVN_SHARED_CALL(false, r->IsOpen()) }
bool CSharedFileReader::IsEndOfFile() { QVN_SHARED_CALL(true, r->IsEndOfFile()) }
int CSharedFileReader::ReadFile(void* pBuffer, uint32_t nCount, uint32_t* pnBytesRead) {
  // Cleared before the lookup, so after a cut the caller gets error 1 together with a count of 0.
  if (pnBytesRead) *pnBytesRead = 0;
  QVN_SHARED_CALL(1, r->ReadFile(pBuffer, nCount, pnBytesRead))
}
// The position belongs to the shared reader: a seek through one view moves the others too. The
// lock covers a single call, not a seek and the read that follows it.
int CSharedFileReader::SetFilePointer(const uint64_t* pnPosition) { QVN_SHARED_CALL(1, r->SetFilePointer(pnPosition)) }
int CSharedFileReader::MoveFilePointer(int64_t nDistance) { QVN_SHARED_CALL(1, r->MoveFilePointer(nDistance)) }
bool CSharedFileReader::SeekFile(uint64_t* pnPosition, int nOrigin) {
  QVN_SHARED_CALL(false, r->SeekFile(pnPosition, nOrigin))
}
int64_t CSharedFileReader::GetFileSize() { QVN_SHARED_CALL(-1, r->GetFileSize()) }
void CSharedFileReader::GetFileName(std::string& sOut) {
  auto lock = m_file->Lock();
  if (CVrkFileReader* r = m_file->Get())
    r->GetFileName(sOut);
  else
    sOut.clear();
}
int CSharedFileReader::GetFileName(char* pBuffer, uint32_t nSize) { QVN_SHARED_CALL(-1, r->GetFileName(pBuffer, nSize)) }
// There is no result to report, so after a cut the option is dropped silently.
void CSharedFileReader::SetOption(const char* pszKey, const char* pszValue) {
  auto lock = m_file->Lock();
  if (CVrkFileReader* r = m_file->Get()) r->SetOption(pszKey, pszValue);
}
int CSharedFileReader::GetOption(const char* pszKey, char* pBuffer, int nSize) {
  QVN_SHARED_CALL(-1, r->GetOption(pszKey, pBuffer, nSize))
}

#undef QVN_SHARED_CALL

}  // namespace VrkIdentify

// ---------------------------------------------------------------- context readers

int32_t IContextReader::GetInOut(uint32_t* pIn, uint32_t* pOut, int32_t* pVideoSystem) {
  // The default for contexts without in and out points: outputs that were passed are zeroed and
  // the result is 11.
  if (pIn) *pIn = 0;
  if (pOut) *pOut = 0;
  if (pVideoSystem) *pVideoSystem = 0;
  return 11;
}

DataReaderContextReader::~DataReaderContextReader() = default;

// Tells two failures apart: 4 when there is no reader, in which case the outputs are not touched,
// and 12 when the reader itself fails.
int32_t DataReaderContextReader::GetInOut(uint32_t* pIn, uint32_t* pOut, int32_t* pVideoSystem) {
  if (!m_reader) return 4;
  return m_reader->GetInOut(pIn, pOut, pVideoSystem) == 0 ? 0 : 12;
}

bool DataReaderContextReader::GetVideoInfo(VrkDataReader::VideoInfo* pInfo) {
  // The first success is cached and later calls are served from it; a failure is not cached, so
  // the next call asks the reader again. A null pInfo just fills the cache.
  if (!m_bInfoValid) {
    if (!m_reader || !m_reader->GetVideoInfo(&m_info)) return false;
    m_bInfoValid = true;
  }
  if (pInfo) *pInfo = m_info;
  return true;
}

// ---------------------------------------------------------------- tester base

int32_t MediaTester::Analyse(bool* pAccepted) {
  if (!m_bAnalysed) {
    try {
      m_nResult = DoAnalyse();
    } catch (const std::exception& e) {
      LOG4CXX_WARN(VrkReaderLogger(), "Media test failed: " << e.what());
      // A tester may have set its context before it threw, and a half-opened reader must not reach
      // the caller.
      m_context.reset();
      m_nResult = 2;
    }
    m_bAnalysed = true;
  }
  if (pAccepted) *pAccepted = m_nResult == 0;
  return m_nResult;
}

// The reader and the head are borrowed: both belong to the identifier and must live as long as the
// tester uses them. The shared file is co-owned.
void MediaTester::SetContext(CVrkFileReader* pReader, const uint8_t* pHead, uint32_t nHead,
                             std::shared_ptr<VrkIdentify::SharedFile> file) {
  m_pReader = pReader;
  m_pHead = pHead;
  m_nHead = nHead;
  m_file = std::move(file);
}

int32_t MediaTester::GetResult(MediaFileType* pType, VrkDataReader::_VideoDataType* pDetail) {
  bool accepted = false;
  const int32_t r = Analyse(&accepted);
  // The outputs are written just on acceptance; otherwise the caller's values stay as they were.
  if (accepted) {
    if (pType) *pType = m_nType;
    if (pDetail) *pDetail = m_nDetail;
  }
  return r;
}

// Makes a new view on the shared file as a raw pointer, or null when no file was given. The caller
// takes it over.
CVrkFileReader* MediaTester::NewDataFileReader() const {
  if (!m_file) return nullptr;
  return new VrkIdentify::CSharedFileReader(m_file);
}

bool MediaTester::SeekFile(uint64_t nOffset) { return m_pReader && m_pReader->SetFilePointer(&nOffset) == 0; }

int32_t MediaTester::OpenOnFile(CVrkDataReader& reader, int32_t nMode) {
  // The new view shares its position with those before it, so the rewind makes the reader start at
  // byte 0. A failed rewind or a missing file gives -1, otherwise the reader's own code is
  // returned.
  if (!SeekFile(0)) return -1;
  CVrkFileReader* view = NewDataFileReader();
  if (!view) return -1;
  return reader.Open(view, nMode);
}

namespace {

// The bytes are widened before the shift, since a byte of 0x80 or more shifted by 24 would
// overflow a signed int.
inline uint32_t LE32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Compares exactly four bytes without a bounds check; the caller has to make sure they exist.
inline bool Is4(const uint8_t* p, const char* s) { return std::memcmp(p, s, 4) == 0; }

// First position at or after FROM, below LIMIT, where NEEDLE starts within
// [0, n); -1 when there is none.
int64_t Find(const uint8_t* p, uint32_t n, uint32_t from, uint32_t limit, const uint8_t* needle, uint32_t len) {
  // Must come before the next line, where n - len + 1 would wrap around for a needle longer than
  // the data.
  if (len > n) return -1;
  // Limits the start positions to those where the needle fits: with n = 100 and len = 16 the last
  // start is 84.
  limit = std::min<uint32_t>(limit, n - len + 1);
  // The first byte before the whole needle: a comparison at every position
  // was most of identifying a file that holds no such needle.
  for (uint32_t i = from; i < limit; ++i)
    if (p[i] == needle[0] && std::memcmp(p + i, needle, len) == 0) return i;
  return -1;
}

}  // namespace

std::shared_ptr<DataReaderContextReader> AsDataReaderContext(const std::shared_ptr<IContextReader>& c) {
  // The kind tag makes the static cast valid without run-time type information. Null and other
  // kinds of context give null.
  if (!c || c->GetKind() != DataReaderContextReader::kKind) return nullptr;
  return std::static_pointer_cast<DataReaderContextReader>(c);
}

// ---------------------------------------------------------------- AAF, RIFF

int32_t AAFTester::DoAnalyse() {
  // The marker stands at bytes 8 to 10; the length check keeps these reads inside the head.
  if (m_nHead > 12 && m_pHead[8] == 'A' && m_pHead[9] == 'A' && m_pHead[10] == 'F') {
    m_nType = MediaFile::kAaf;
    return 0;
  }
  return 2;
}

namespace {

// The scanning testers look at start positions only while more than this
// many bytes remain after them.
constexpr uint32_t kScanReserve = 1880;

struct FourCCDetail {
  const char* fourcc;
  MediaFileType type;
  std::optional<VideoDataType> detail;  // none: from the main header
};
// The comparison is case-sensitive, so spellings in both cases have their own rows. MMES has no
// fixed detail because its bit rate must come from the main header.
constexpr FourCCDetail kAviFourCCs[] = {
    {"dvsd", MediaFile::kAviDv, VideoDataType::kDv25},
    {"DVSD", MediaFile::kAviDv, VideoDataType::kDv25},
    {"CDVC", MediaFile::kAviDv, VideoDataType::kDv25},
    {"dv25", MediaFile::kAviDv, VideoDataType::kDvcPro25},
    {"DV25", MediaFile::kAviDv, VideoDataType::kDvcPro25},
    {"dv50", MediaFile::kAviDv, VideoDataType::kDvcPro50},
    {"DV50", MediaFile::kAviDv, VideoDataType::kDvcPro50},
    {"dvh1", MediaFile::kAviDv, VideoDataType::kDvcPro100},
    {"dvhd", MediaFile::kAviDv, VideoDataType::kDvcPro100},
    {"M701", MediaFile::kAviMatroxHd, VideoDataType::kMpegFrame},
    {"MMES", MediaFile::kAviImx, std::nullopt},
};

const FourCCDetail* FindFourCC(const uint8_t* p) {
  for (const FourCCDetail& f : kAviFourCCs)
    if (Is4(p, f.fourcc)) return &f;
  return nullptr;
}

// Offsets 4 and 28 of the AVI main header hold the maximum bytes per second and the suggested
// buffer size. 3750000 bytes per second are 30 Mbit/s and 5000000 are 40. The 30 test must run
// first, because its buffer sizes, 150000 and 125125, also lie under the 166834 limit of the 40
// test. Without a header 50 is assumed.
VrkDataReader::_VideoDataType MmesDetail(const uint8_t* mainHeader) {
  if (!mainHeader) return VideoDataType::kImx50;
  const uint32_t maxBytes = LE32(mainHeader + 4);
  const uint32_t suggested = LE32(mainHeader + 28);
  if (maxBytes == 3750000 || suggested == 150000 || suggested == 125125) return VideoDataType::kImx30;
  if (maxBytes == 5000000 || suggested == 200000 || suggested <= 166834) return VideoDataType::kImx40;
  return VideoDataType::kImx50;
}

}  // namespace

int32_t RiffTester::DoAnalyse() {
  const uint8_t* h = m_pHead;
  uint32_t base = 0;
  bool found = false;
  // With a head of 2000 bytes the starts 0 to 119 are tried. The loop stops while 1880 bytes
  // remain, so the unsigned subtraction does not wrap.
  for (uint32_t i = 0; m_nHead - i > kScanReserve && m_nHead > kScanReserve; ++i) {
    if (Is4(h + i, "RIFF")) {
      base = i;
      found = true;
      break;
    }
  }
  if (!found) return 2;
  const uint8_t* p = h + base;
  const uint32_t n = m_nHead - base;  // more than 1880
  if (Is4(p + 8, "WAVE")) {
    m_nType = MediaFile::kWave;
    return 0;
  }
  if (!Is4(p + 8, "AVI ")) return 0;  // some other RIFF form: type 0
  m_nType = MediaFile::kAviUnknown;
  const uint8_t* mainHeader = nullptr;
  uint32_t pos = 12;
  if (Is4(p + 20, "hdrl") && Is4(p + 24, "avih")) {
    // The avih size is at 28 and its data at 32. The step from 20 is the size plus 12, so a
    // 56-byte header leads to position 88, just behind it. The sum is 64-bit because the size
    // comes from the file.
    const uint64_t skip = uint64_t(LE32(p + 28)) + 12;
    if (20 + skip > n) return 0;
    mainHeader = p + 32;
    if (uint64_t(32) + 32 > n) mainHeader = nullptr;
    pos = static_cast<uint32_t>(20 + skip);
  }
  // pos does not pass n, because a list reaching beyond the head ends the loop before pos is
  // moved; n - pos therefore cannot wrap.
  while (m_nType == MediaFile::kAviUnknown && n - pos > 12) {
    if (!Is4(p + pos, "LIST")) {
      // Chunks other than lists are not parsed but stepped through byte by byte until the next
      // LIST appears.
      ++pos;
      continue;
    }
    const uint64_t size = LE32(p + pos + 4);
    // A list cut off by the end of the head stops the search; the file stays accepted as an AVI of
    // unknown kind.
    if (pos + size + 8 > n) break;
    const uint64_t end = pos + size + 8;
    // The sub-entries of the list, from its list type on.
    const uint8_t* fourcc = nullptr;
    const uint8_t* handler = nullptr;
    bool video = false;
    // The 28 bytes cover the furthest read, the four characters at offset 24.
    for (uint64_t q = pos + 8; q + 28 <= end;) {
      const uint8_t* e = p + q;
      if (Is4(e, "strl") && !video) {
        // A strl entry is taken together with the strh chunk that follows its name: size at 8,
        // stream type at 12 and codec handler at 16. A 56-byte stream header thus gives a step of
        // 68, which lands on strf.
        if (Is4(e + 12, "vids") || Is4(e + 12, "iavs")) {
          video = true;
          handler = e + 16;
        }
      } else if (Is4(e, "strf") && video) {
        // The compression code of the bitmap header: 8 bytes of chunk header plus 16 bytes into
        // the structure.
        fourcc = e + 24;
        break;
      }
      q += uint64_t(LE32(e + 8)) + 12;
    }
    const FourCCDetail* f = fourcc ? FindFourCC(fourcc) : nullptr;
    // The code in the stream format wins; the handler from the stream header is a fallback when
    // the format is missing or not in the table.
    if (!f && handler) f = FindFourCC(handler);
    if (f) {
      m_nType = f->type;
      m_nDetail = f->detail ? *f->detail : MmesDetail(mainHeader);
      break;
    }
    // No known video codec in this list, so the search goes on behind it.
    pos = static_cast<uint32_t>(end);
  }
  return 0;
}

// ---------------------------------------------------------------- raw IMX, DV

namespace {

constexpr uint8_t kRawImxSignature[38] = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x60, 0x23, 0x7A, 0x12,
                                          0x23, 0xD8, 0x00, 0x00, 0x01, 0xB5, 0x18, 0x54, 0x00, 0x01,
                                          0x00, 0x80, 0x00, 0x00, 0x01, 0xB2, 0x00, 0x01, 0x01, 0x00,
                                          0x07, 0x02, 0x00, 0x00, 0x00, 0x01, 0xB8, 0x00};
constexpr uint64_t kRawImxStride = 0x45F80;

}  // namespace

// One match at the start is not enough: the signature must come back at five multiples of 286592
// bytes. The last is at 1432960, so a file shorter than 1432998 bytes is refused.
int32_t RawIMXTester::DoAnalyse() {
  if (m_nHead <= 38 || std::memcmp(m_pHead, kRawImxSignature, 38) != 0) return 2;
  std::vector<uint8_t> frame(0x10000);
  bool all = true;
  for (uint64_t k = 1; k <= 5 && all; ++k) {
    uint32_t got = 0;
    all = SeekFile(k * kRawImxStride) && m_pReader->ReadFile(frame.data(), 0x10000, &got) == 0 && got >= 38 &&
          std::memcmp(frame.data(), kRawImxSignature, 38) == 0;
  }
  // The probes moved the shared position, so it is put back whatever the outcome.
  SeekFile(0);
  if (!all) return 2;
  m_nType = MediaFile::kRawImx;
  return 0;
}

int32_t DVDIFTester::DoAnalyse() {
  const uint8_t* h = m_pHead;
  // Block 9 starts at byte 720, and its first byte is the last one looked at.
  if (m_nHead <= 720) return 2;
  // The top three bits of a DIF block are its section type. A DV sequence opens with one header
  // block, two subcode, three VAUX and one audio block, followed by video, which gives 0x00, 0x20,
  // 0x40, 0x60 and 0x80.
  auto section = [&](uint32_t block) { return h[block * 80] & 0xE0; };
  if (section(0) != 0x00 || section(1) != 0x20 || section(2) != 0x20 || section(3) != 0x40 || section(4) != 0x40 ||
      section(5) != 0x40 || section(6) != 0x60 || section(7) != 0x80 || section(8) != 0x80 || section(9) != 0x80)
    return 2;
  auto reader = std::make_shared<CDVVideoReader>("");
  auto context = std::make_shared<DataReaderContextReader>(reader);
  m_context = context;
  if (OpenOnFile(*reader, 1) != 0) return 3;
  m_nType = MediaFile::kRawDv;
  uint8_t* frame = nullptr;
  uint32_t size = 0;
  // The file is already accepted as raw DV by now; if no usable frame comes back, just the detail
  // stays unset.
  if (reader->GetNextData(&frame, 0, &size, nullptr) == 0 && frame && size > 451) {
    // Byte 451 is byte 51 of block 5, since 5 * 80 = 400, and block 5 is the last VAUX block. Two
    // signal codes mark the 100 Mbit/s formats. For the rest the frame size decides: 288000 or
    // 240000 bytes is the 50 Mbit/s kind, other sizes count as 25.
    const uint8_t code = frame[451] & 0x1F;
    if (code == 0x14)
      m_nDetail = VideoDataType::kDvcPro100;
    else if (code == 0x18)
      m_nDetail = VideoDataType::kDvcPro720p;
    else
      m_nDetail = (size == 288000 || size == 240000) ? VideoDataType::kDvcPro50 : VideoDataType::kDvcPro25;
  }
  return 0;
}

// ---------------------------------------------------------------- MPEG

namespace {

// Bit rates in kbit/s by the four-bit index of the frame header. Index 0 is the free format
// without a stated rate; index 15 has no entry, so callers must rule it out.
constexpr uint16_t kLayer2Rates[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr uint16_t kLayer3Rates[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr double kMpegSampleRates[3] = {44.1, 48.0, 32.0};

bool IsStartCode(const uint8_t* p, uint32_t n, uint32_t at) {
  // Checks the three bytes 00 00 01 and leaves the code after them to the caller. The 64-bit sum
  // keeps a position near the 32-bit limit from wrapping.
  return uint64_t(at) + 3 <= n && p[at] == 0 && p[at + 1] == 0 && p[at + 2] == 1;
}

// Program-stream pack header at P (n > 4): MPEG-1, MPEG-2 or neither (unknown).
MediaFileType PackType(const uint8_t* p) {
  if (p[4] & 0x20) return MediaFile::kPsMpeg1;
  if (p[4] & 0x40) return MediaFile::kPsMpeg2;
  return MediaFile::kUnknown;
}

}  // namespace

// Recognises streams that begin at byte 0 by three openings: an MPEG start code, an MPEG audio
// sync or the AC-3 sync word. Since such openings are short, video must show a second start code
// where its header ends, and audio must show five more matching frame headers.
int32_t MPEGESTester::DoAnalyse() {
  const uint8_t* h = m_pHead;
  const uint32_t n = m_nHead;
  if (IsStartCode(h, n, 0) && n > 4) {
    const uint8_t id = h[3];
    if (id == 0xBA) {
      m_nType = PackType(h);
      return m_nType != MediaFile::kUnknown ? 0 : 2;
    }
    if (id >= 0xE0 && id <= 0xEF) {
      m_nType = MediaFile::kPesVideo;
      return 0;
    }
    if (id >= 0xC0 && id <= 0xDF) {
      m_nType = MediaFile::kPesAudio;
      return 0;
    }
    uint32_t next = 0;
    // A sequence header has 12 bytes plus up to two 64-byte matrices. The second matrix flag
    // follows the first matrix, so it sits in byte 11 without an intra matrix and in byte 75 with
    // one. With both matrices the next start code is expected at 12 + 64 + 64 = 140.
    if (id == 0xB3) {
      if (n <= 11) return 2;
      const bool intra = h[11] & 0x02;
      bool nonIntra = false;
      if (!intra)
        nonIntra = h[11] & 0x01;
      else if (n > 75)
        nonIntra = h[75] & 0x01;
      else
        return 2;
      next = 12 + (intra ? 64 : 0) + (nonIntra ? 64 : 0);
    } else if (id == 0xB8) {
      // A group-of-pictures header is the four-byte code and 27 bits, which round up to eight
      // bytes.
      next = 8;
    } else {
      return 2;
    }
    if (!IsStartCode(h, n, next)) return 2;
    m_nType = MediaFile::kEsVideo;
    return 0;
  }
  if (n > 3 && h[0] == 0xFF && (h[1] & 0xF8) == 0xF8 && (h[2] & 0xF0) != 0xF0) {
    const int layer = (h[1] >> 1) & 3;
    const int rateIndex = h[2] >> 4;
    const int sampleIndex = (h[2] >> 2) & 3;
    // Layer code 2 is Layer II and 1 is Layer III. The two index checks also keep the table
    // lookups below in range.
    if ((layer != 1 && layer != 2) || rateIndex >= 15 || sampleIndex >= 3) return 2;
    const uint32_t kbps = layer == 2 ? kLayer2Rates[rateIndex] : kLayer3Rates[rateIndex];
    // Frame length in bytes: 192 kbit/s at 48 kHz gives 144 * 192 / 48 = 576. At 44.1 kHz the
    // result is not whole, as 128 kbit/s gives 417.96, and is cut to 417.
    const uint32_t length = static_cast<uint32_t>(144.0 * kbps / kMpegSampleRates[sampleIndex]);
    // A free-format header gives no length to step by.
    if (length == 0 || uint64_t(n) <= 5ull * length + 5) return 2;
    uint64_t at = 0;
    for (int k = 0; k < 5; ++k) {
      // The padding byte is counted just at 44.1 kHz, where it makes up for the cut fraction; at
      // 48 and 32 kHz the table's rates give whole lengths. The bit is read from the current frame
      // before stepping past it.
      at += length + ((sampleIndex == 0 && (h[at + 2] & 0x02)) ? 1 : 0);
      if (at + 3 > n) return 2;
      // The low two bits of the third byte, padding and private, may change between frames and are
      // left out.
      if (h[at] != h[0] || h[at + 1] != h[1] || (h[at + 2] & 0xFC) != (h[2] & 0xFC)) return 2;
    }
    m_nType = MediaFile::kEsAudio;
    return 0;
  }
  if (n > 5 && h[0] == 0x0B && h[1] == 0x77) {
    // A length of zero means the header gave no valid frame size, and stepping by it would compare
    // the first frame with itself.
    const uint64_t length = Ac3FrameLength(h, n);
    if (length == 0) return 2;
    if (uint64_t(n) <= 5ull * length + 5) return 2;
    for (uint64_t k = 1; k <= 5; ++k) {
      const uint64_t at = k * length;
      if (at + 6 > n) return 2;
      // Byte 4 carries the sample rate and frame size codes, so it must equal that of the first
      // frame. The top five bits of byte 5 are the stream version, and values above 8 (0x40
      // shifted down by three) are refused.
      if (h[at] != 0x0B || h[at + 1] != 0x77 || h[at + 4] != h[4] || (h[at + 5] & 0xF8) > 0x40) return 2;
    }
    m_nType = MediaFile::kEsAc3;
    return 0;
  }
  return 2;
}

namespace {

// The media-file type of a container kind the stream detection gives.
MediaFileType ContainerFileType(int kind) {
  switch (kind) {
    case kMpegKindTs188: return MediaFile::kTs;
    case kMpegKindTs204: return MediaFile::kTs204;
    case kMpegKindPs1: return MediaFile::kPsMpeg1;
    case kMpegKindPs2: return MediaFile::kPsMpeg2;
    default: return MediaFile::kUnknown;
  }
}

}  // namespace

int32_t MPEGTester::DoAnalyse() {
  // Program and transport streams only; elementary streams are the other tester's.
  for (uint32_t i = 0; m_nHead > kScanReserve && m_nHead - i > kScanReserve; ++i) {
    // The first position where the detection gives a non-zero kind decides, so leading bytes
    // before the stream do not matter.
    if (const int kind = MpegContainerKindAt(m_pHead, m_nHead, i)) {
      m_nType = ContainerFileType(kind);
      return 0;
    }
  }
  return 2;
}

// ---------------------------------------------------------------- MXF

namespace {

using Vrk_Mxf::Dictionary::Prefixed;
// The header partition pack key, any status.
constexpr auto kHeaderPartitionPrefix = Prefixed({0x02, 0x05, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x02});
constexpr auto kPrimerPackKey = Vrk_Mxf::Dictionary::kPrimerKey;
constexpr uint8_t kOpAtomIdentifier[16] = {0x26, 0xFA, 0xD9, 0xD0, 0x4E, 0x66, 0x42, 0xF5,
                                           0xBF, 0x48, 0x0F, 0xC6, 0xFA, 0x41, 0x98, 0xAB};
constexpr auto kMpegPictureKey = Vrk_Mxf::Dictionary::ElementKey(0x15, 0x01, 0x05, 0x00);
// The MPEG elementary stream containers, any stream.
constexpr auto kMpegEsPrefix = Prefixed({0x04, 0x01, 0x01, 0x02, 0x0D, 0x01, 0x03, 0x01, 0x02, 0x04});
constexpr auto kBwfFrameLabel = Vrk_Mxf::Dictionary::Container(0x01, 0x06, 0x01, 0x00);
constexpr auto kMpeg4PictureLabel = Vrk_Mxf::Dictionary::Coding(0x03, 0x02, 0x01, 0x20, 0x02, 0x04);
constexpr uint8_t kTarroSignature[9] = {'V', 'r', 'k', ' ', 'T', 'a', 'r', 'r', 'o'};

struct LabelEntry {
  uint8_t label[16];
  // Bit 15 stands for byte 0 and bit 0 for byte 15. A clear bit means that byte is not compared.
  uint16_t mask;
  MediaFileType type;
  VrkDataReader::_VideoDataType detail;
  uint16_t pattern;  // 0 any, else bytes 12 and 13 of the operational pattern
};

// Labels as text after the SMPTE prefix: two hex digits per byte of bytes 4
// to 15, ".." for a byte not compared.
struct LabelText {
  const char* text;
  MediaFileType type;
  VrkDataReader::_VideoDataType detail;
  uint16_t pattern;
};
// The first matching row wins, so order matters: the row ending in "04...." covers the longer MPEG
// labels above it and has to stay behind them. A label listed twice is told apart by its
// operational pattern.
constexpr LabelText kLabelTexts[] = {
    {"040101..0E01030102110100", MediaFile::kMxfOp1aDnxhd, VideoDataType::kDnxhd, 0x0101},
    {"040101..0D010301021102..", MediaFile::kOpAtom, VideoDataType::kDnxhd, 0x1002},
    {"040101..0D010301021102..", MediaFile::kMxfOp1aDnxhd, VideoDataType::kDnxhd, 0x0101},
    {"040101..0D01030102106002", MediaFile::kOpAtom, VideoDataType::kAvcIntra100, 0},
    {"040101..0D01030102106001", MediaFile::kOp1aAvcIntra, VideoDataType::kAvcIntra100, 0},
    {"040101..0401020201306001", MediaFile::kOp1aAvcIntra, VideoDataType::kAvcIntra100, 0},
    {"040101..0D010301021101..", MediaFile::kMxfOp1aDnxhd, VideoDataType::kDnxhd, 0x0101},
    {"040101..0D010301020A0300", MediaFile::kImxProxy, VideoDataType::kUnknown, 0},
    {"040101..0D01030102046107", MediaFile::kImxProxy, VideoDataType::kMp4Art, 0},
    {"040101..0D01030102046101", MediaFile::kHdXdcam, VideoDataType::kHdv, 0},
    {"040101..0D01030102046002", MediaFile::kOpAtom, VideoDataType::kImx40, 0},
    {"040101..0D01030102046001", MediaFile::kHdXdcam, VideoDataType::kHdv, 0},
    {"040101..0D0103010204....", MediaFile::kMxfMpegEs, VideoDataType::kMpeg2, 0},
    {"040101..0E04030102060303", MediaFile::kOpAtom, VideoDataType::kDnxhd, 0x1002},
    {"040101..0E04030102060303", MediaFile::kMxfOp1aDnxhd, VideoDataType::kDnxhd, 0x0101},
    {"040101..0E04030102060302", MediaFile::kOpAtom, VideoDataType::kDnxhd, 0x1002},
    {"040101..0E04030102060301", MediaFile::kOpAtom, VideoDataType::kDnxhdHigh, 0x1002},
    {"040101..0E04030102060203", MediaFile::kOpAtom, VideoDataType::kDnxhd, 0x1002},
    {"040101..0E04030102060203", MediaFile::kMxfOp1aDnxhd, VideoDataType::kDnxhd, 0x0101},
    {"040101..0E04030102060202", MediaFile::kOpAtom, VideoDataType::kDnxhd, 0x1002},
    {"040101..0E04030102060201", MediaFile::kOpAtom, VideoDataType::kDnxhdHigh, 0x1002},
    {"040101..0E04030102030000", MediaFile::kOpAtom, VideoDataType::kHdv, 0x1002},
    {"040101..0E04030102010000", MediaFile::kOpAtom, VideoDataType::kDnxhd, 0x1002},
    {"040101..0E04030102000000", MediaFile::kOpAtom, VideoDataType::kDnxhd, 0x1002},
    {"040101..0D01030102106101", MediaFile::kOp1aAvcIntra, VideoDataType::kAvcIntra100, 0},
    {"040101..0D01030102060400", MediaFile::kP2Audio, VideoDataType::kUnknown, 0},
    {"040101..0D01030102060200", MediaFile::kOpAtomAudio, VideoDataType::kUnknown, 0},
    {"040101..0D01030102027F01", MediaFile::kMxfDvFrame, VideoDataType::kUnknown, 0},
    {"040101..0D01030102026302", MediaFile::kP2Video, VideoDataType::kDvcPro720p, 0},
    {"040101..0D01030102026301", MediaFile::kOp1aDvcProHd, VideoDataType::kDvcPro720p, 0},
    {"040101..0D01030102026202", MediaFile::kP2Video, VideoDataType::kDvcPro720p, 0},
    {"040101..0D01030102026201", MediaFile::kOp1aDvcProHd, VideoDataType::kDvcPro720p, 0},
    {"040101..0D01030102026102", MediaFile::kP2Video, VideoDataType::kDvcPro100, 0},
    {"040101..0D01030102026101", MediaFile::kOp1aDvcProHd, VideoDataType::kDvcPro100, 0},
    {"040101..0D01030102026002", MediaFile::kP2Video, VideoDataType::kDvcPro100, 0},
    {"040101..0D01030102026001", MediaFile::kOp1aDvcProHd, VideoDataType::kDvcPro100, 0},
    {"040101..0D01030102025102", MediaFile::kP2Video, VideoDataType::kDvcPro50, 0},
    {"040101..0D01030102025101", MediaFile::kMxfDvFrame, VideoDataType::kDvcPro50, 0},
    {"040101..0D01030102025002", MediaFile::kP2Video, VideoDataType::kDvcPro50, 0},
    {"040101..0D01030102025001", MediaFile::kMxfDvFrame, VideoDataType::kDvcPro50, 0},
    {"040101..0D01030102024102", MediaFile::kP2Video, VideoDataType::kDvcPro25, 0},
    {"040101..0D01030102024101", MediaFile::kMxfDvFrame, VideoDataType::kDvcPro25, 0},
    {"040101..0D01030102024002", MediaFile::kP2Video, VideoDataType::kDvcPro25, 0},
    {"040101..0D01030102024001", MediaFile::kMxfDvFrame, VideoDataType::kDvcPro25, 0},
    {"040101..0D01030102020202", MediaFile::kP2Video, VideoDataType::kDv25, 0},
    {"040101..0D01030102020201", MediaFile::kSonyDv, VideoDataType::kDv25, 0},
    {"040101..0D01030102020101", MediaFile::kSonyDv, VideoDataType::kDv25, 0},
    {"040101..0D0103010201067F", MediaFile::kOpAtom, VideoDataType::kImx30, 0},
    {"040101..0D01030102010601", MediaFile::kImx, VideoDataType::kImx30, 0},
    {"040101..0D0103010201057F", MediaFile::kOpAtom, VideoDataType::kImx30, 0},
    {"040101..0D01030102010501", MediaFile::kImx, VideoDataType::kImx30, 0},
    {"040101..0D0103010201047F", MediaFile::kOpAtom, VideoDataType::kImx40, 0},
    {"040101..0D01030102010401", MediaFile::kImx, VideoDataType::kImx40, 0},
    {"040101..0D0103010201037F", MediaFile::kOpAtom, VideoDataType::kImx40, 0},
    {"040101..0D01030102010301", MediaFile::kImx, VideoDataType::kImx40, 0},
    {"040101..0D0103010201027F", MediaFile::kOpAtom, VideoDataType::kImx50, 0},
    {"040101..0D01030102010201", MediaFile::kImx, VideoDataType::kImx50, 0},
    {"040101..0D0103010201017F", MediaFile::kOpAtom, VideoDataType::kImx50, 0},
    {"040101..0D01030102010101", MediaFile::kImx, VideoDataType::kImx50, 0},
    {"020501010D01030118010201", MediaFile::kMjpeg, VideoDataType::kMjpeg, 0},
    {"010201010D01030102060400", MediaFile::kP2Audio, VideoDataType::kUnknown, 0},
    {"010101FF4B464141000D4D4F", MediaFile::kOpAtom, VideoDataType::kDnxhd, 0x1002},
};

// Knows upper-case digits; anything else gives -1, so the texts in the table must be written in
// capitals.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<LabelEntry> BuildLabelTable() {
  std::vector<LabelEntry> table;
  for (const LabelText& t : kLabelTexts) {
    LabelEntry e{};
    e.type = t.type;
    e.detail = t.detail;
    e.pattern = t.pattern;
    int i = 0;
    // The four prefix bytes are compared for each row. A text of 24 characters then fills bytes 4
    // to 15; with ".." at byte 7 the finished mask is 0xFEFF.
    for (; i < 4; ++i) {
      e.label[i] = Vrk_Mxf::Dictionary::kSmptePrefix[i];
      e.mask |= static_cast<uint16_t>(1u << (15 - i));
    }
    for (const char* s = t.text; *s && i < 16;) {
      if (*s == ' ') {
        ++s;
        continue;
      }
      if (s[0] == '.' && s[1] == '.') {
        e.label[i] = 0;
      } else {
        e.label[i] = static_cast<uint8_t>(HexDigit(s[0]) * 16 + HexDigit(s[1]));
        e.mask |= static_cast<uint16_t>(1u << (15 - i));
      }
      s += 2;
      ++i;
    }
    table.push_back(e);
  }
  return table;
}

const std::vector<LabelEntry>& LabelTable() {
  // Built at the first call. Initialising a local static is thread-safe in C++, so identifiers on
  // several threads can share the table.
  static const std::vector<LabelEntry> table = BuildLabelTable();
  return table;
}

bool LabelMatches(const LabelEntry& e, const uint8_t* label) {
  for (int i = 0; i < 16; ++i)
    if ((e.mask & (1u << (15 - i))) && label[i] != e.label[i]) return false;
  return true;
}

// The size of the BER length at P (1, or 1 + the count of a long form).
uint32_t BerSize(uint8_t first) { return first < 0x80 ? 1u : 1u + (first & 0x7F); }

// The value of the BER length at P with its SIZE; false when it does not fit.
bool BerValue(const uint8_t* p, uint32_t size, uint64_t* pValue) {
  // The short form: the first byte is the length itself.
  if (size == 1) {
    *pValue = p[0];
    return true;
  }
  // Nine bytes are the marker and eight length bytes, the most that fits 64 bits. As an example,
  // 83 00 10 00 has size 4 and value 4096. The caller must have checked that SIZE bytes are there.
  if (size > 9) return false;
  uint64_t v = 0;
  for (uint32_t i = 1; i < size; ++i) v = (v << 8) | p[i];
  *pValue = v;
  return true;
}

}  // namespace

// Finds the header partition, reads its operational pattern and walks the list of essence
// container labels. A label is looked up in the table and then refined by a deeper analyser for
// the types that need one.
int32_t MxfTester::DoAnalyse() {
  const uint8_t* h = m_pHead;
  const uint32_t n = m_nHead;
  int64_t key = -1;
  for (uint32_t i = 0; n > kScanReserve && n - i > kScanReserve; ++i) {
    // Compares 14 of the 16 key bytes, so the last two, which hold the partition status, may
    // differ. The single-byte test in front keeps the scan cheap.
    if (h[i] == kHeaderPartitionPrefix[0] && std::memcmp(h + i, kHeaderPartitionPrefix.data(), 14) == 0) {
      key = i;
      break;
    }
  }
  if (key < 0) {
    m_context.reset();
    return 2;
  }
  const uint8_t* k = h + key;
  const uint32_t remaining = n - static_cast<uint32_t>(key);
  const uint32_t berSize = BerSize(k[16]);
  // Covers the fixed part of the partition: its last field read here, the label count, ends at 100
  // + berSize from the key.
  if (remaining < berSize + 113) {
    m_context.reset();
    return 2;
  }
  const uint32_t value = 16 + berSize;  // partition value, from the key
  // The operational pattern label starts at 64 in the partition value, so its bytes 12 and 13 are
  // at 76 and 77. Two variants are folded into 0x1002, the value the OP-Atom rows use.
  uint16_t pattern = static_cast<uint16_t>((k[value + 76] << 8) | k[value + 77]);
  if (pattern == 0x1003 || pattern == 0x1000) pattern = 0x1002;
  const uint32_t count = ReadUInt32BE(k + value + 80);
  for (uint32_t i = 0; i < count; ++i) {
    // Labels of 16 bytes follow the 88 fixed bytes. With a four-byte length field the value starts
    // at 20, so the labels are at 108, 124 and so on. The check below ends the loop at the end of
    // the head, however large the stored count is.
    const uint64_t labelOffset = uint64_t(value) + 88 + uint64_t(i) * 16;
    if (labelOffset + 16 > remaining) break;
    const uint8_t* label = k + labelOffset;
    const LabelEntry* match = nullptr;
    for (const LabelEntry& e : LabelTable()) {
      if ((e.pattern == 0 || e.pattern == pattern) && LabelMatches(e, label)) {
        match = &e;
        break;
      }
    }
    if (!match) continue;
    MediaFileType type = match->type;
    VrkDataReader::_VideoDataType detail = match->detail;
    // The general MPEG row matches both kinds of stream; a high nibble of 4 in byte 14 marks the
    // audio ones.
    if (type == MediaFile::kMxfMpegEs && (label[14] & 0xF0) == 0x40) type = MediaFile::kMxfMpegAudioEs;
    if (type == MediaFile::kP2Video) {
      // A P2 video file holds the OP-Atom identifier after its primer pack.
      const uint32_t after = static_cast<uint32_t>(labelOffset + 16);
      // Looks for the primer pack within 200 bytes after this label. The result counts from the
      // partition key, like the other offsets here.
      const int64_t primer = Find(k, remaining, after, after + 200, kPrimerPackKey.data(), 16);
      if (primer >= 0 && primer + 17 <= remaining) {
        const uint32_t size = BerSize(k[primer + 16]);
        uint64_t length = 0;
        if (primer + 16 + size <= remaining && BerValue(k + primer + 16, size, &length)) {
          // The end of the primer pack. It is worked out in 64 bits and compared with the head
          // size before it is narrowed, so a length beyond the head just leaves the type as P2.
          const uint64_t next = primer + 16 + size + length;
          if (next < remaining) {
            const uint32_t from = static_cast<uint32_t>(next);
            if (Find(k, remaining, from, from + 200, kOpAtomIdentifier, 16) >= 0) type = MediaFile::kOpAtom;
          }
        }
      }
    }
    auto analyser = CreateMxfDeepAnalyser(type, detail);
    // count - i includes the current label, so an analyser that sees 1 knows this is the last one.
    auto result = analyser->Analyse(count - i, k, static_cast<uint32_t>(labelOffset), remaining, m_context,
                                    m_pReader, m_file);
    // Overwritten at each recognised label, so the last one in the list decides. Unknown labels
    // are skipped and change nothing.
    m_nType = result.first;
    m_nDetail = result.second;
  }
  // A header partition is enough to be accepted, even when none of its labels was in the table.
  return 0;
}

// Three label types are ambiguous and need a look at the content or the neighbouring labels; the
// others go to the null analyser.
std::shared_ptr<MxfDeepAnalyser> CreateMxfDeepAnalyser(MediaFileType type, VrkDataReader::_VideoDataType detail) {
  switch (type) {
    case MediaFile::kMjpeg: return std::make_shared<MJPEGMxfDeepAnalyser>(type, detail);
    case MediaFile::kHdXdcam: return std::make_shared<HDXDCAMMxfDeepAnalyser>(type, detail);
    case MediaFile::kOp1aAvcIntra: return std::make_shared<AvcIntraMxfDeepAnalyser>(type, detail);
    default: return std::make_shared<NullMxfDeepAnalyser>(type, detail);
  }
}

std::pair<MediaFileType, VrkDataReader::_VideoDataType> MxfDeepAnalyser::Analyse(
    uint32_t, const uint8_t*, uint32_t, uint32_t, std::shared_ptr<IContextReader>, CVrkFileReader*,
    const std::shared_ptr<VrkIdentify::SharedFile>&) {
  // The plain answer: the type and detail the table gave, unchanged.
  return {m_nType, m_nDetail};
}

namespace {

// Opens READER on a view of FILE from byte 0; the context holds it while the
// analyser looks at it and lets it go when the analyser returns.
bool OpenDeep(CVrkDataReader& reader, CVrkFileReader* pReader, const std::shared_ptr<VrkIdentify::SharedFile>& file) {
  if (!pReader || !file) return false;
  uint64_t zero = 0;
  if (pReader->SetFilePointer(&zero) != 0) return false;
  return reader.Open(new VrkIdentify::CSharedFileReader(file), 1) == 0;
}

}  // namespace

// The label says just that it is this family, so the stream is opened and the block file type
// follows from the codec found. If the open fails the type becomes unknown; a codec without its
// own block type stays kMjpeg. The context is local, so the reader ends with this call.
std::pair<MediaFileType, VrkDataReader::_VideoDataType> MJPEGMxfDeepAnalyser::Analyse(
    uint32_t, const uint8_t*, uint32_t, uint32_t, std::shared_ptr<IContextReader>, CVrkFileReader* pReader,
    const std::shared_ptr<VrkIdentify::SharedFile>& file) {
  auto reader = std::make_shared<CTarroVideoReader>("");
  DataReaderContextReader context(reader);
  if (!OpenDeep(*reader, pReader, file)) return {MediaFile::kUnknown, m_nDetail};
  VrkDataReader::VideoInfo info;
  const VideoDataType v = context.GetVideoInfo(&info) ? info.videoDataType : VideoDataType::kUnknown;
  const MediaFileType block = BlockFileOf(v);
  return {block != MediaFile::kUnknown ? block : MediaFile::kMjpeg, v};
}

// AVC-Intra and XAVC Intra share labels, so the opened reader's codec separates them. A failed
// open keeps the answer from the table; an opened file without video information keeps the type
// but has an unknown detail.
std::pair<MediaFileType, VrkDataReader::_VideoDataType> AvcIntraMxfDeepAnalyser::Analyse(
    uint32_t, const uint8_t*, uint32_t, uint32_t, std::shared_ptr<IContextReader>, CVrkFileReader* pReader,
    const std::shared_ptr<VrkIdentify::SharedFile>& file) {
  auto reader = std::make_shared<CIMXVideoReader>("");
  DataReaderContextReader context(reader);
  if (!OpenDeep(*reader, pReader, file)) return {MediaFile::kOp1aAvcIntra, m_nDetail};
  VrkDataReader::VideoInfo info;
  const VideoDataType v = context.GetVideoInfo(&info) ? info.videoDataType : VideoDataType::kUnknown;
  const bool xavc = v == VideoDataType::kXavcIntra50 || v == VideoDataType::kXavcIntra100;
  return {xavc ? MediaFile::kOp1aXavcIntra : MediaFile::kOp1aAvcIntra, v};
}

std::pair<MediaFileType, VrkDataReader::_VideoDataType> HDXDCAMMxfDeepAnalyser::Analyse(
    uint32_t nLabelsLeft, const uint8_t* pHead, uint32_t nLabelOffset, uint32_t nRemaining,
    std::shared_ptr<IContextReader>, CVrkFileReader*, const std::shared_ptr<VrkIdentify::SharedFile>&) {
  const uint8_t* label = pHead + nLabelOffset;
  const uint32_t after = nLabelOffset + 16;
  // The label behind this one counts just if the list has one and it lies completely inside the
  // head.
  const bool nextIsBwf = nLabelsLeft > 1 && uint64_t(after) + 16 <= nRemaining &&
                         std::memcmp(pHead + after, kBwfFrameLabel.data(), 16) == 0;
  // Two cases are taken as IMX in OP1a: this is the last label of the list, or an MPEG stream
  // label is directly followed by the BWF label.
  if (nLabelsLeft == 1 || (std::memcmp(label, kMpegEsPrefix.data(), 14) == 0 && nextIsBwf)) {
    VrkDataReader::_VideoDataType detail = VideoDataType::kImx50;
    // The smaller of 20000 and the rest keeps the search limit inside the head.
    const int64_t key = Find(pHead, nRemaining, after, after + std::min<uint32_t>(20000, nRemaining - after),
                             kMpegPictureKey.data(), 16);
    if (key >= 0 && uint64_t(key) + 30 <= nRemaining) {
      // Behind the 16-byte key and a four-byte length the sequence header starts at 20, and its
      // bit rate at 28. These two bytes are the top 16 of 18 bits in units of 400 bit/s: 0x493E is
      // 18750, times 4 times 400 gives 30 Mbit/s, and 0x61A8 gives 40. Other values leave the
      // default of 50.
      const uint8_t a = pHead[key + 28], b = pHead[key + 29];
      if (a == 0x49 && b == 0x3E)
        detail = VideoDataType::kImx30;
      else if (a == 0x61 && b == 0xA8)
        detail = VideoDataType::kImx40;
    }
    return {MediaFile::kMxfOp1aImx, detail};
  }
  // Reached when more labels follow. An MPEG-4 picture coding label within the next 10000 bytes
  // turns the file into the MPEG-4 kind.
  if (m_nType == MediaFile::kHdXdcam &&
      Find(pHead, nRemaining, after, after + std::min<uint32_t>(10000, nRemaining - after), kMpeg4PictureLabel.data(),
           16) >= 0)
    return {MediaFile::kMxfOp1aMpeg4, VideoDataType::kMp4Art};
  return {m_nType, m_nDetail};
}

int32_t TrimlockTester::DoAnalyse() {
  const uint8_t* h = m_pHead;
  const uint32_t n = m_nHead;
  bool partition = false;
  // Unlike the MXF tester this scan holds back no reserve, so it also finds a partition key near
  // the end of a short head.
  for (uint32_t i = 0; uint64_t(i) + 14 < n && !partition; ++i)
    partition = h[i] == kHeaderPartitionPrefix[0] && std::memcmp(h + i, kHeaderPartitionPrefix.data(), 14) == 0;
  if (!partition) return 2;
  // Looks for tag 0x8001, a two-byte length and then the signature text. Files carrying that mark
  // are refused here and left to the other testers.
  for (uint32_t i = 0; uint64_t(i) + 13 < n; ++i)
    if (h[i] == 0x80 && h[i + 1] == 0x01 && std::memcmp(h + i + 4, kTarroSignature, 9) == 0) return 2;
  auto reader = std::make_shared<CMXFVideoReaderTrimlock>(0, "");
  auto context = std::make_shared<DataReaderContextReader>(reader);
  m_context = context;
  if (OpenOnFile(*reader, 1) != 0) {
    // Without this the caller would receive a context whose reader failed to open.
    m_context.reset();
    LOG4CXX_WARN(VrkReaderLogger(), "Trimlock tester not able to read current file");
    return 2;
  }
  VrkDataReader::VideoInfo info;
  const VideoDataType detail = context->GetVideoInfo(&info) ? info.videoDataType : VideoDataType::kUnknown;
  const MediaFileType type = reader->GetMediaFileType();
  // Both values are needed for a useful answer; with one of them unknown the file goes on to the
  // next tester.
  if (detail == VideoDataType::kUnknown || type == MediaFile::kUnknown) {
    m_context.reset();
    LOG4CXX_WARN(VrkReaderLogger(), "Bad values for FileType or videoCodec returned by TrimlockReader");
    return 2;
  }
  m_nType = type;
  m_nDetail = detail;
  // OP-Atom files are accepted by type but hand out no open reader.
  if (type == MediaFile::kOpAtom) m_context.reset();
  return 0;
}

// ---------------------------------------------------------------- QuickTime, proxies

int32_t QTTester::DoAnalyse() {
  const uint8_t* h = m_pHead;
  static const char* const kAtoms[] = {"moov", "mdat", "wide", "free", "skip", "ftyp"};
  // A QuickTime file starts with an atom: four bytes of size and then the name, hence offset 4.
  const bool atom = m_nHead > 12 && std::any_of(std::begin(kAtoms), std::end(kAtoms), [&](const char* a) {
                      return Is4(h + 4, a);
                    });
  if (!atom) {
    m_context.reset();
    return 2;
  }
  // A ftyp atom with a major brand other than QuickTime's own marks an MP4, for example "mp42".
  // This matters just for the H.264 case below.
  const bool mp4 = Is4(h + 4, "ftyp") && ReadUInt32BE(h + 8) != 0 && !Is4(h + 8, "qt  ");
  m_nType = MediaFile::kQtUnknown;
  m_nDetail = VideoDataType::kUnknown;
  SeekFile(0);
  auto reader = std::make_shared<CQTDataReader>(1, "");
  auto context = std::make_shared<DataReaderContextReader>(reader);
  m_context = context;
  if (OpenOnFile(*reader, 1) != 0) {
    m_context.reset();
    // Not accepted, so the search goes on. The type set above does not leak out, because GetResult
    // writes it on acceptance alone.
    return 3;
  }
  VrkDataReader::VideoInfo info;
  if (context->GetVideoInfo(&info)) m_nDetail = info.videoDataType;
  // True as soon as one track keeps its data in another file: the first video track is asked, then
  // the sound tracks until one says yes. It selects the reference variant of the movie type below.
  bool reference = reader->GetTrackDataReference(1, 0, nullptr);
  for (int32_t i = 0, sounds = reader->GetStreamCount(3); i < sounds && !reference; ++i)
    reference = reader->GetTrackDataReference(3, i, nullptr);
  if (m_nDetail == VideoDataType::kH264) {
    // H.264 goes to its own plug-in, which opens the file itself.
    m_nType = mp4 ? MediaFile::kMp4 : MediaFile::kQtH264;
    m_context.reset();
  } else {
    const MediaFileType movie = QuickTimeFileOf(m_nDetail, reference);
    m_nType = movie != MediaFile::kUnknown ? movie : MediaFile::kQtUnknown;
  }
  return 0;
}

int32_t ProxyTester::DoAnalyse() {
  const uint8_t* h = m_pHead;
  // Both the atom name and the brand must match, so other MP4 brands are refused before a reader
  // is created.
  if (m_nHead < 1024 || !Is4(h + 4, "ftyp") || !Is4(h + 8, "mp42")) {
    m_context.reset();
    return 2;
  }
  SeekFile(0);
  auto reader = std::make_shared<CXDCamEXVideoReader>("");
  m_context = std::make_shared<DataReaderContextReader>(reader);
  if (OpenOnFile(*reader, 1) == 0) {
    std::vector<uint8_t> buffer(0x100000);
    uint8_t* p = buffer.data();
    uint32_t size = 0;
    // The first frame must begin with 00 00 01 B3. More than 12 bytes are required because the
    // next test reads up to byte 10.
    if (reader->GetNextData(&p, static_cast<uint32_t>(buffer.size()), &size, nullptr) == 0 && p && size > 12 &&
        p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xB3) {
      // The code B3 opens a group header in MPEG-4 video and a sequence header in MPEG-2. In
      // MPEG-4 that header has seven bytes and a picture code B6 follows at once, which identifies
      // the proxy; otherwise the stream counts as MPEG-2.
      if (p[7] == 0 && p[8] == 0 && p[9] == 1 && p[10] == 0xB6) {
        m_nType = MediaFile::kP2Proxy;
        m_nDetail = VideoDataType::kMp4Art;
        m_context.reset();
      } else {
        m_nType = MediaFile::kHdXdcamEx;
        m_nDetail = VideoDataType::kMpeg2;
      }
      SeekFile(0);
      return 0;
    }
  }
  // Reached when the open, the read or the start code check failed; the reader must not stay
  // behind as context.
  m_context.reset();
  return 2;
}

// ---------------------------------------------------------------- XML

namespace {

// Reads from the start in 64 KiB pieces up to nMax bytes; a longer file is cut there. With a
// larger limit, 100000 bytes arrive as 65536, 34464 and an empty read that ends the loop. On a
// read error the result is false and the text may be incomplete.
bool ReadWholeFile(CVrkFileReader& reader, uint64_t nMax, std::string& sOut) {
  uint64_t zero = 0;
  if (reader.SetFilePointer(&zero) != 0) return false;
  sOut.clear();
  std::vector<char> chunk(0x10000);
  while (sOut.size() < nMax) {
    uint32_t got = 0;
    const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(chunk.size(), nMax - sOut.size()));
    if (reader.ReadFile(chunk.data(), want, &got) != 0) return false;
    if (got == 0) break;
    sOut.append(chunk.data(), got);
  }
  reader.SetFilePointer(&zero);
  return true;
}

}  // namespace

int32_t XMLTester::DoAnalyse() {
  const uint8_t* h = m_pHead;
  // Accepts the XML declaration at the very start or directly after a UTF-8 byte order mark.
  const bool prologue = (m_nHead >= 6 && std::memcmp(h, "<?xml ", 6) == 0) ||
                        (m_nHead >= 9 && h[0] == 0xEF && h[1] == 0xBB && h[2] == 0xBF && std::memcmp(h + 3, "<?xml ", 6) == 0);
  if (!prologue) {
    m_context.reset();
    return 2;
  }
  auto xml = std::make_shared<MSXMLWrapper2::CXml>();
  m_context = std::make_shared<MSXMLWrapper2Reader>(xml);
  std::string text;
  // If the file cannot be read as a whole, the head is parsed instead, and its incomplete text is
  // replaced. That is enough for small documents.
  if (!m_pReader || !ReadWholeFile(*m_pReader, kMaxXmlSize, text)) text.assign(reinterpret_cast<const char*>(h), m_nHead);
  // Text that starts like XML but does not parse is still accepted, without a type, which ends the
  // search.
  if (!xml->LoadXml(text.c_str())) return 0;
  std::string prefix = "//";
  if (auto root = xml->GetRootNode(); root && !root->IsNull()) {
    // In XPath an unprefixed name does not match elements in a default namespace. When the root
    // declares one it is bound to NS, and the P2 names are then searched as "//NS:P2Main".
    const std::string ns = root->GetAttribute("xmlns");
    if (!ns.empty()) {
      xml->SetSelectionNamespaces("xmlns:NS='" + ns + "'");
      prefix = "//NS:";
    }
  }
  auto found = [&](const std::string& xpath) {
    // Folds a missing node and an empty wrapper into one null result, so the callers need a single
    // test.
    auto node = xml->SelectSingleNode(xpath);
    return node && !node->IsNull() ? std::move(node) : nullptr;
  };
  if (found(prefix + "P2Main")) {
    auto codec = found(prefix + "Codec");
    if (!codec) codec = found(prefix + "CodecType");
    const std::string c = codec ? codec->GetText() : std::string();
    // Prefix tests have to run from the longer to the shorter: "DV100_720" also begins with
    // "DV100_". Without a codec node the text is empty, no branch matches, and so the AVC-I branch
    // can rely on having the node.
    auto starts = [&](const char* s) { return c.rfind(s, 0) == 0; };
    if (c == "DV25_420")
      m_nDetail = VideoDataType::kDv25;
    else if (c == "DV25_411")
      m_nDetail = VideoDataType::kDvcPro25;
    else if (c == "DV50_422")
      m_nDetail = VideoDataType::kDvcPro50;
    else if (starts("DV100_720"))
      m_nDetail = VideoDataType::kDvcPro720p;
    else if (starts("DV100_"))
      m_nDetail = VideoDataType::kDvcPro100;
    else if (starts("AVC-I"))
      m_nDetail =
          codec->GetAttributeInt("Class", 0) == 50 ? VideoDataType::kAvcIntra50_1080i : VideoDataType::kAvcIntra100;
    m_nType = MediaFile::kP2;
  } else if (found("//OvxLink")) {
    m_nType = MediaFile::kOvxXmlLink;
    OvxLinkFile link;
    // A complete link file describes its own format, so the clip is not contacted: the context is
    // built from the values in the file. An incomplete one goes to the installed probe, if there
    // is one.
    if (ParseOvxLinkXml(m_sPath, link) == 0 && link.IsComplete()) {
      VrkDataReader::VideoInfo info;
      FillVideoInfoFromFormatWord(info, static_cast<uint32_t>(link.videoFormat),
                                  qvn::media::ClipCodecOf(link.videoCodec));
      auto context = std::make_shared<DataReaderContextReader>(info);
      m_context = context;
      m_nDetail = info.videoDataType;
    } else if (OvxLinkProbe probe = GetOvxLinkProbe()) {
      m_nDetail = probe(m_sPath);
    }
  } else if (found("//OvxFtpClip")) {
    m_nType = MediaFile::kOvxFtpLink;
  } else if (found("//VrkMultiStream")) {
    m_nType = MediaFile::kVrkMultiStream;
    m_nDetail = VideoDataType::kMpeg1;
  }
  return 0;
}

// ---------------------------------------------------------------- the identifier

namespace {

// Default priorities, where the higher number is tried earlier within its group. Unused extension
// slots are empty strings, which the comparison skips.
const VrkMediaIdentifier::Candidate kCandidates[] = {
    {VrkMediaIdentifier::kAAF, {"aaf", "", ""}, 4},        {VrkMediaIdentifier::kQT, {"mov", "mp4", ""}, 2},
    {VrkMediaIdentifier::kRawIMX, {"mov", "imx", ""}, 4},  {VrkMediaIdentifier::kRiff, {"avi", "wav", ""}, 1},
    {VrkMediaIdentifier::kDVDIF, {"dv", "dif", ""}, 1},    {VrkMediaIdentifier::kMPEGES, {"es", "", ""}, 1},
    {VrkMediaIdentifier::kMPEG, {"mpeg", "ts", "m2a"}, 2}, {VrkMediaIdentifier::kMxf, {"mxf", "", ""}, 1},
    {VrkMediaIdentifier::kTrimlock, {"mxf", "", ""}, 1},   {VrkMediaIdentifier::kProxy, {"mp4", "mxf", ""}, 3},
    {VrkMediaIdentifier::kXML, {"xml", "", ""}, 1},
};

bool EqualNoCase(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  // tolower is defined for unsigned char values, so a plain char with a negative value must be
  // converted first.
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

VrkMediaIdentifier::VrkMediaIdentifier() : m_head(kHeadSize) {}

// The given reader replaces opening by path and is used up by the first head read. The path is
// still needed for the extension and for testers that read by name.
VrkMediaIdentifier::VrkMediaIdentifier(std::unique_ptr<CVrkFileReader> reader) : VrkMediaIdentifier() {
  m_pGivenReader = std::move(reader);
}

VrkMediaIdentifier::~VrkMediaIdentifier() {
  // The tester goes first, since its context may hold a reader on the file. Cutting then closes
  // the file even while views survive outside, unless the caller chose to keep it.
  m_tester.reset();
  if (m_file && !m_bKeepFile) m_file->Cut();
}

// Replaces an earlier entry for the same kind, so the list holds one per kind. It takes effect at
// the next SetFileName, which rebuilds the candidates.
void VrkMediaIdentifier::SetTesterPriority(int32_t kind, int32_t priority) {
  for (auto& p : m_priorities)
    if (p.first == kind) {
      p.second = priority;
      return;
    }
  m_priorities.emplace_back(kind, priority);
}

int32_t VrkMediaIdentifier::SetFileName(const std::string& sPath) {
  m_sPath = sPath;
  const size_t dot = sPath.rfind('.');
  // "clip.MXF" gives "MXF". Without a dot the whole path is used as the extension.
  m_sExtension = dot == std::string::npos ? sPath : sPath.substr(dot + 1);
  m_candidates.assign(std::begin(kCandidates), std::end(kCandidates));
  for (Candidate& c : m_candidates)
    for (const auto& [kind, priority] : m_priorities)
      if (c.kind == kind) c.priority = priority;
  auto names = [this](const Candidate& c) {
    return std::any_of(c.extensions.begin(), c.extensions.end(),
                       [this](const char* e) { return *e && EqualNoCase(m_sExtension, e); });
  };
  // Sorted with the best candidate last, because they are taken from the back. Extension matches
  // beat priority, and equal ones keep the table order, so the later row is tried first. With
  // default priorities an .mxf file meets the proxy tester (3), then Trimlock, then Mxf (1 each).
  std::stable_sort(m_candidates.begin(), m_candidates.end(), [&](const Candidate& x, const Candidate& y) {
    const bool nx = names(x), ny = names(y);
    if (nx != ny) return ny;
    return x.priority < y.priority;
  });
  return 0;
}

std::vector<int32_t> VrkMediaIdentifier::TesterOrder() const {
  std::vector<int32_t> order;
  // Walks backwards to give the order of use. Testers already taken are no longer in the list.
  for (auto it = m_candidates.rbegin(); it != m_candidates.rend(); ++it) order.push_back(it->kind);
  return order;
}

std::unique_ptr<MediaTester> VrkMediaIdentifier::MakeTester(int32_t kind) {
  switch (kind) {
    case kQT: return std::make_unique<QTTester>();
    case kAAF: return std::make_unique<AAFTester>();
    case kRiff: return std::make_unique<RiffTester>();
    case kDVDIF: return std::make_unique<DVDIFTester>();
    case kRawIMX: return std::make_unique<RawIMXTester>();
    case kMPEGES: return std::make_unique<MPEGESTester>();
    case kMPEG: return std::make_unique<MPEGTester>();
    case kMxf: return std::make_unique<MxfTester>();
    case kTrimlock: return std::make_unique<TrimlockTester>();
    case kXML: return std::make_unique<XMLTester>();
    case kProxy: return std::make_unique<ProxyTester>();
    default: return nullptr;
  }
}

void VrkMediaIdentifier::CreateNextTester() {
  // The old tester is dropped even when no candidate is left; the null pointer is what ends the
  // search loop.
  m_tester.reset();
  if (m_candidates.empty()) return;
  m_tester = MakeTester(m_candidates.back().kind);
  m_candidates.pop_back();
}

// Returns 0 when a tester accepted, which then stays in m_tester. Otherwise 2 means the candidates
// ran out, 3 that the file could not be opened and 10 that its head could not be read; the last
// two stop the search at once.
int32_t VrkMediaIdentifier::FindCorrespondingTester() {
  for (;;) {
    CreateNextTester();
    if (m_tester && m_tester->WantsHead()) {
      // The file is opened when the first tester asks for the head; later testers reuse the same
      // bytes and the same shared file.
      if (!m_bHeadRead) {
        std::unique_ptr<CVrkFileReader> reader =
            m_pGivenReader ? std::move(m_pGivenReader)
                           : std::unique_ptr<CVrkFileReader>(
                                 VrkAccessHandler::CreateFileReaderWithSettings(m_sPath.c_str(), 0, ""));
        if (!reader) return 3;
        uint32_t got = 0;
        if (reader->ReadFile(m_head.data(), kHeadSize, &got) != 0) return 10;
        // A file shorter than the head size is fine: the testers get the real count and check it
        // themselves.
        m_nHead = got;
        // The reader now belongs to the shared file and is reached through views. m_view is the
        // one lent to the testers.
        m_file = std::make_shared<VrkIdentify::SharedFile>(std::move(reader));
        m_view = std::make_unique<VrkIdentify::CSharedFileReader>(m_file);
        m_bHeadRead = true;
      }
      m_tester->SetContext(m_view.get(), m_head.data(), m_nHead, m_file);
    }
    if (!m_tester) return 2;
    LOG4CXX_TRACE(VrkReaderLogger(), "Testing Media.");
    m_tester->SetPath(m_sPath);
    bool accepted = false;
    // The return code is ignored on purpose: a tester that fails and one that declines both lead
    // to the next candidate.
    m_tester->Analyse(&accepted);
    LOG4CXX_TRACE(VrkReaderLogger(), "Tested.");
    if (accepted) return 0;
  }
}

// The search runs once and its result is kept, failures included. GetResult returns the tester's
// stored analysis, so repeated calls do not read the file again.
int32_t VrkMediaIdentifier::Identify(MediaFileType* pType, VrkDataReader::_VideoDataType* pDetail) {
  if (!m_bSearched) {
    m_nSearch = FindCorrespondingTester();
    m_bSearched = true;
  }
  if (m_nSearch != 0) return m_nSearch;
  return m_tester->GetResult(pType, pDetail);
}

std::shared_ptr<IContextReader> VrkMediaIdentifier::GetContextReader() const {
  // Null before the search and after one that ran out of testers; an accepting tester may also
  // have dropped its context.
  return m_tester ? m_tester->GetContextReader() : nullptr;
}

namespace {
// Atomic, so the probe can be installed while other threads identify files. Null means that none
// is installed.
std::atomic<OvxLinkProbe> g_ovxLinkProbe{nullptr};
}  // namespace

void SetOvxLinkProbe(OvxLinkProbe probe) { g_ovxLinkProbe.store(probe); }
OvxLinkProbe GetOvxLinkProbe() { return g_ovxLinkProbe.load(); }
