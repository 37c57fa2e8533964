/*
 * Opens a server clip, takes its limits, video system and codec from the XML side file and the
 * first block, and then hands out the pictures stored in the blocks, forward or backward.
 * ReadBlock makes a block current and decodes its descriptor into m_bavd; m_nFieldPos and
 * m_nElement then name the place inside it, and DeliverCurrent hands out the picture there. Limits
 * are kept as timecode fields, and subtracting m_nOffsetTc gives the server's field numbers.
 * Initialize has to succeed before reads and seeks work, since they refuse while m_bOpen is false.
 * Long-GOP clips branch off to the Gop methods, and m_readerLock covers position and block during
 * a read or seek.
 */
#include "vrkdatareader/ovxftp/OvxFTPDataReader.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo_Louth.h"
#include "mediavocab/clipmeta/common/VideoType.h"
#include "mediavocab/settings/MachineSettings.h"
#include "platform/win32/LockHistory.h"
#include "toolbox/datetime/TcDate.h"
#include "toolbox/timecode/TimeCode.h"
#include "vrkdatareader/base/ReaderLog.h"

namespace {

// Largest side file accepted, one byte short of 1 MB; the size comes from the server and decides
// how much memory ReadClipInfo allocates.
constexpr uint32_t kSideFileLimit = 0xFFFFF;
// The essence type and video data type long-GOP MPEG-2 clips are given.
constexpr qvn::media::MediaFile kXdcamHdEssence = qvn::media::MediaFile::kVrkMpegHd;
constexpr qvn::media::VideoDataType kXdcamHdVideoType = qvn::media::VideoDataType::kHdv;

// Rounds to a frame's first field, 5 to 6 while 6 stays. The all-ones value marks an open limit
// and is kept, because adding 1 would turn it into 0.
uint32_t EvenUp(uint32_t v) { return v == 0xFFFFFFFFu ? v : (v + 1) & ~1u; }
int32_t EvenUp(int32_t v) { return v == -1 ? v : (v + 1) & ~1; }
int32_t EvenDown(int32_t v) { return v == -1 ? v : v & ~1; }

// The program's own file name without folder and extension.
std::string ProgramName() {
  // The name selects the cache settings in ConfigureCache; a fixed name stands in when the link
  // cannot be read.
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("quorvane") : exe.stem().string();
}

}  // namespace

// ------------------------------------------------------------------ pure helpers

namespace {

// Built from the highest byte down, so the result does not depend on the machine's byte order:
// bytes 01 02 followed by zeros give 0x0201.
uint64_t LittleEndian64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

// Copies the side file's record into plain values. The table is filled only after the XML has
// loaded, so a parse failure returns -4 with t as it was.
int ParseOvxClipTable(const std::string& sText, OvxClipTable& t) {
  CMXF_Tarro_ClipInfo_Louth record;
  try {
    record.LoadLouthXml(sText);
  } catch (const std::exception&) {
    return -4;
  }
  const CMXF_Tarro_ClipInfo_Louth::ServerTableValues& v = record.m_ServerTable;
  t.videoFormat = static_cast<int>(v.nVideoFormat);
  t.tcUsrSource = LittleEndian64(record.m_abUserTcOriginal);
  t.tcTodSource = LittleEndian64(record.m_abLtcOriginal);
  t.tcUsrCurrent = LittleEndian64(record.m_abUserTc);
  t.tcTodCurrent = LittleEndian64(record.m_abLtc);
  t.offsetTc = record.m_nOffsetTc;
  t.in = v.nIn;
  t.out = v.nOut;
  t.shortIn = record.m_nShortIn;
  t.shortOut = record.m_nShortOut;
  t.audioMode = static_cast<int>(v.nAudioMode);
  t.compression = static_cast<int>(v.nCompression);
  t.aspectRatio = static_cast<int>(v.nAspectRatio);
  t.seq = static_cast<int>(v.nSeq);
  // A zero camera byte becomes an empty string, for which ReadClipInfo later takes 'A'.
  t.camera = record.m_cCamera != 0 ? std::string(1, record.m_cCamera) : std::string();
  return 0;
}

// Strips the metadata packets in front of a picture, however many follow one another. Pointer and
// size are written back only on success, so after -10 the caller's values are unchanged.
int RemoveSMPTEData(const uint8_t** ppData, uint32_t* pnSize) {
  const uint8_t* p = *ppData;
  uint32_t n = *pnSize;
  while (n > 3 && p[0] == 0xFF && p[1] == 0xFE && p[2] == 0xFD && p[3] == 0xFC) {
    // The length sits in bytes 6 and 7, so a marker with fewer than 8 bytes left cannot be
    // measured.
    if (n < 8) return -10;
    // The length counts units of 128 bytes: bytes 0 and 4 mean 4 units, or 512 bytes.
    const uint32_t length = (uint32_t{p[6]} * 256 + p[7]) * 128;
    // A packet of no length cannot be skipped: it is as strange as one too long.
    if (length == 0 || length > n) {
      LOG4CXX_ERROR(VrkReaderLogger(), "Strange Ovx Field Metadata !?!?!?");
      return -10;
    }
    p += length;
    n -= length;
  }
  *ppData = p;
  *pnSize = n;
  return 0;
}

// Finds a picture inside a block without copying it. False means there is no such record or that
// it does not lie wholly within the bytes at hand; the outputs are then untouched.
bool OvxLocateRecord(const Bavd& bavd, const uint8_t* pBlock, uint32_t nBlockSize, uint32_t nReceived, uint32_t record,
                     const uint8_t** ppData, uint32_t* pnSize) {
  if (pBlock == nullptr || record >= bavd.GetRecordCount()) return false;
  const BavdPictureRecord* r = bavd.GetPictureRecord(static_cast<int>(record));
  if (r == nullptr) return false;
  // Summed in 64 bits, as two large 32-bit values from the descriptor could wrap round and pass
  // the limit test.
  const uint64_t start = uint64_t{bavd.GetDataStart()} + r->m_dwOffset;
  // Bounded by the block and by what was received of it.
  const uint64_t limit = std::min<uint64_t>(nBlockSize, nReceived);
  if (start >= limit || start + r->m_dwSize > limit) return false;
  *ppData = pBlock + start;
  *pnSize = r->m_dwSize;
  return true;
}

// Maps a compression index to essence type, log name and subtype. The hd flag matters only for 0
// and progressive only for 1; an index outside the table gives kUnknown rather than an error.
// Long-GOP MPEG-2 is not in the table, so ExtractInfoFromFirstBlock sets it from the block.
OvxFtpCodec OvxFtpCodecOf(int c, bool hd, bool progressive) {
  // C is the block header's own codec index.
  using qvn::media::MediaFile;
  using qvn::media::VideoDataType;
  switch (c) {
    case 0: return {MediaFile::kMjpeg, "Std M-JPEG [ SD / HD-4Bands ]", hd ? VideoDataType::kMjpeg4 : VideoDataType::kMjpeg};
    case 1: return {MediaFile::kMjpeg, "M-JPEG Monoband", progressive ? VideoDataType::kMjpegFrame : VideoDataType::kMjpeg};
    case 2:
    case 3: return {MediaFile::kVrkImx, "IMX", VideoDataType::kImx50};
    case 4: return {MediaFile::kVrkDnxhd, "DNxHD", VideoDataType::kDnxhdHigh};
    case 5: return {MediaFile::kVrkProRes, "ProRes", VideoDataType::kProResHigh};
    case 6: return {MediaFile::kVrkDvcPro, "DVCPRO100_IFIELD", VideoDataType::kDvcPro720p};
    case 7: return {MediaFile::kVrkDvcPro, "DVCPRO100_IFRAME", VideoDataType::kDvcPro100};
    case 8: return {MediaFile::kVrkDvcPro, "DVCPRO50", VideoDataType::kDvcPro50};
    case 9:
    case 10: return {MediaFile::kVrkAvcIntra, "AVC-Intra 100", VideoDataType::kAvcIntra100};
    case 11:
    case 12: return {MediaFile::kVrkAvcIntra, "AVC-Intra 50", VideoDataType::kAvcIntra50_1080i};
    default: return {MediaFile::kUnknown, "Unknown", VideoDataType::kUnknown};
  }
}

// ------------------------------------------------------------------ reader

COvxFTPDataReader::COvxFTPDataReader(int32_t nDataKind, const std::string& sClipPath)
    : COvxFTPBlockReader(sClipPath), CVrkDataReader(nDataKind, 0x10000, LoggableName(sClipPath)), m_sAddress(sClipPath) {
  qvn::platform::StartLockHistory(m_readerLock);
}

COvxFTPDataReader::~COvxFTPDataReader() {
  // The preloading thread calls this class's limit tests: it ends first.
  TerminatePreloading();
  // Within a destructor this call reaches this class's Close, even if a derived class overrides
  // it.
  Close();
}

std::string COvxFTPDataReader::LoggableName(const std::string& sName) { return OvxLoggableName(sName); }

// Reads the server version from the greeting: a text with "(v) 7.07" gives 7.07. Without the mark
// the 0 set by Initialize stays, and GetInOut then takes the way for older servers.
void COvxFTPDataReader::OnWelcomeMsg() {
  const std::string& text = m_sLastReply;
  size_t at = text.find("(v) ");
  if (at == std::string::npos) {
    LOG4CXX_ERROR(m_logger, "*** Could not determine GbE Server Version in " << text);
  } else {
    m_dServerVersion = std::strtod(text.c_str() + at + 4, nullptr);
  }
  COvxFtpClient::OnWelcomeMsg();
}

int COvxFTPDataReader::OnFtpConnectionEstablished() {
  int r = OpenRpcConnection(0);
  if (r != 0) LOG4CXX_INFO(m_logger, "*** RPC Connection failed for " << LoggableName(m_sClipName) << " [" << r << "] !");
  m_bRpcLost = false;
  return r;
}

// Sorts FTP reply codes. 221 and 426 mean that a connection was closed and are handled like a
// socket error; 425 and 450 mean no data connection or a busy file and are only counted for
// FileBusyCount. Other codes are logged and otherwise ignored.
int COvxFTPDataReader::OnFtpError(int nCode) {
  LOG4CXX_INFO(m_logger, "--- OnFtpError(" << nCode << ") ---");
  if (nCode == 221 || nCode == 426) return OnFtpSocketError();
  if (nCode == 425 || nCode == 450) {
    ++m_nFileBusy;
    LOG4CXX_INFO(m_logger, "- _nFileBusy = " << m_nFileBusy);
  }
  return 0;
}

int COvxFTPDataReader::OnFtpSocketError() {
  LOG4CXX_INFO(m_logger, "*** COvxFTPDataReader::OnFtpSocketError(). ***");
  return COvxFtpClient::OnFtpSocketError();
}

int COvxFTPDataReader::OnRPCSocketError() {
  LOG4CXX_INFO(m_logger, "COvxFTPDataReader::OnRPCSocketError().");
  m_bRpcLost = true;
  return 0;
}

// The IN field itself counts as before the start: with m_nTcIn 1000 and m_nOffsetTc 400, field 600
// answers true and 601 false.
bool COvxFTPDataReader::IsBeforeStart(uint32_t field) {
  return field <= static_cast<uint32_t>(m_nTcIn - m_nOffsetTc);
}

bool COvxFTPDataReader::IsPastEnd(uint32_t field) {
  // Both values mean an open OUT: -1 is the marker itself, and -2 is what remains of it once the
  // low bit is cleared.
  if (m_nTcOut == -1 || m_nTcOut == -2) return false;
  // The end of a train or a refreshed clip still moves, so 100 further fields are let through: a
  // server OUT of 5000 ends at 5100 there, and at 5000 for a finished clip.
  const uint32_t margin = (m_bTrain || m_bRefreshLimits) ? 100 : 0;
  return field >= static_cast<uint32_t>(m_nTcOut - m_nOffsetTc) + margin;
}

uint64_t COvxFTPDataReader::GetStartDateTimecode(int kind) {
  switch (kind) {
    case 0: return m_tcUsrCurrent;
    case 1: return m_tcTodCurrent;
    case 2: return static_cast<uint32_t>(m_nTcIn);
    default: return 0;
  }
}

uint64_t COvxFTPDataReader::GetEndDateTimecode(int kind) {
  if (kind == 0 || kind == 1) {
    TcDate d(kind == 0 ? m_tcUsrCurrent : m_tcTodCurrent);
    // The end stamp is not stored but derived from the start stamp and the clip's length: IN 1000
    // and OUT 1500 add 500 fields.
    d.AddFields(static_cast<int64_t>(m_nTcOut) - m_nTcIn);
    return d.ToUInt64();
  }
  return kind == 2 ? static_cast<uint32_t>(m_nTcOut) : 0;
}

int32_t COvxFTPDataReader::Initialize(int32_t) { return Initialize(std::string()); }

// Opens the clip, or reopens it after closing what was open. The steps depend on one another:
// connecting yields the server version, the side file the limits, the limits the start field, and
// the first block the layout of the pictures. m_bOpen is set only when the whole chain has worked.
int32_t COvxFTPDataReader::Initialize(const std::string& sArguments) {
  // A file reader left here supplies only its clip name, cut to 260 characters; it is owned by
  // this object and deleted at once.
  if (m_pFileReader != nullptr) {
    std::string name = m_pFileReader->GetFileName();
    if (name.size() > 260) name.resize(260);
    if (!name.empty()) m_sClipName = name;
    delete m_pFileReader;
    m_pFileReader = nullptr;
  }
  if (m_sClipName.empty()) m_sClipName = m_sAddress;
  if (m_sClipName.empty()) return -1;
  if (m_bOpen) Close();
  const std::string shown = LoggableName(m_sClipName);
  // Needs an extension of three characters, and ".TRN" is matched in capitals only. A name without
  // such an extension leaves both flags as they were.
  if (m_sClipName.size() >= 4 && m_sClipName[m_sClipName.size() - 4] == '.') {
    if (m_sClipName.compare(m_sClipName.size() - 4, 4, ".TRN") == 0) {
      m_bTrain = true;
      m_bRefreshLimits = false;
    } else {
      m_bTrain = false;
      m_bRefreshLimits = sArguments.find("-refresh_limits") != std::string::npos;
    }
  }
  // Reset before connecting, because the greeting that sets it arrives during OpenOvxClip.
  m_dServerVersion = 0;
  m_bGrowthEnded = false;
  if (OpenOvxClip(m_sClipName, true) != 0) {
    LOG4CXX_INFO(m_logger, "*** Ovx FTP Connection failed for " << shown << " !!");
    return -5;
  }
  if (ReadClipInfo(m_sClipName) != 0) {
    LOG4CXX_INFO(m_logger, "*** ReadClipInfo() failed for " << shown << " !!");
    return -2;
  }
  uint32_t start;
  if (m_bTrain) {
    if (m_nTcIn == 0 && m_nTcOut == 0) {
      LOG4CXX_INFO(m_logger, "*** This train is not valid: " << shown << " !!");
      return -4;
    }
    // A train starts 1000 fields before its recorded OUT, and its limit is then drawn back by 600:
    // with OUT 10000 and no offset, reading starts at 9000 and the limit becomes 9400. The start
    // has to be taken before m_nTcOut changes.
    start = static_cast<uint32_t>(m_nTcOut - m_nOffsetTc - 1000);
    m_nTcOut -= 600;
  } else {
    start = static_cast<uint32_t>(m_nTcIn - m_nOffsetTc);
  }
  m_direction = kForward;
  if (OpenClipFile(kFtpTransferRetrieve, start, kFtpSeekSite) != 0) {
    LOG4CXX_INFO(m_logger, "Could not open " << shown << " !!");
    return -3;
  }
  // Position, cache and current block of an earlier clip are dropped before the first read, so
  // that nothing of the old clip is taken for the new one.
  m_nFieldsPerFrame = m_nFieldsInBlock = m_nFieldPos = m_nElement = 0;
  m_currSrcFieldIndex = start;
  Clear();
  m_pCurrent = nullptr;
  m_bHaveBlock = false;
  int r = ExtractInfoFromFirstBlock(start);
  if (r != 0) LOG4CXX_INFO(m_logger, "*** Could not read first block !!");
  LOG4CXX_INFO(m_logger, "ExtractInfoFromFirstBlock: #Fields/Frame = " << m_nFieldsPerFrame << " #video = "
                                                                      << m_nVideoPerFrame << " #audio = "
                                                                      << m_nAudioChannels);
  if (r == 0) {
    // Servers from 7.07 on can tell whether the clip is still being recorded, and their answer
    // replaces the -refresh_limits argument. If the query fails, the argument's choice stands.
    if (!m_bTrain && m_dServerVersion >= 7.07) {
      uint32_t prot = 0, in = 0, out = 0;
      bool growing = false;
      int q = RpcSeqStatus(static_cast<int16_t>(m_wSeqId), prot, in, out, growing, 1000);
      if (q == 0) m_bRefreshLimits = growing;
      else LOG4CXX_INFO(m_logger, "*** RpcSeqStatus() failed for " << shown << " ! [ " << q << " ]");
    }
    m_bOpen = true;
  }
  return r;
}

// Loads the XML file that lies beside the clip under the same name, A12.XML for A12.TRN, and sets
// limits, video system, codec and stamps from it. A non-zero result makes Initialize give up.
int COvxFTPDataReader::ReadClipInfo(const std::string& sClipPath) {
  int64_t size = 0;
  if (SetCurrentDirectory(ClipFolder(), false) != 0) return -1;
  size_t slash = sClipPath.find_last_of("/\\");
  std::string name = slash == std::string::npos ? sClipPath : sClipPath.substr(slash + 1);
  size_t dot = name.rfind('.');
  name = (dot == std::string::npos ? name : name.substr(0, dot)) + ".XML";
  int r = FtpGetFileSize(name, &size);
  if (r != 0) return r;
  if (size <= 0 || size > kSideFileLimit) {
    LOG4CXX_INFO(m_logger, "*** Abnormal file size (" << size << ") for file " << LoggableName(sClipPath));
    return -3;
  }
  r = OpenClipXml(kFtpTransferRetrieve);
  if (r != 0) return r;
  std::string text(static_cast<size_t>(size) + 16, '\0');
  uint32_t got = 0;
  r = FtpReadFile(text.data(), static_cast<uint32_t>(size), &got);
  // Closed before the result is looked at, so a failed read does not leave the transfer open.
  FtpCloseFile(false);
  if (r != 0) return r;
  text.resize(got);
  OvxClipTable t;
  if (ParseOvxClipTable(text, t) != 0) {
    LOG4CXX_INFO(m_logger, "Could not parse successfully the xml metadata for media " << LoggableName(sClipPath));
    return -4;
  }
  const char* systemName = "(default) PAL";
  // Bits 4 and 5 both mean HD, bit 4 alone decides progressive, and the low three bits choose the
  // system: 0x11 is progressive HD in PAL, 0x22 interlaced HD in NTSC.
  m_bHD = (t.videoFormat & 0x30) != 0;
  m_bProgressive = (t.videoFormat & 0x10) != 0;
  switch (t.videoFormat & 7) {
    case 1:
      systemName = "PAL";
      m_eVideoSystem = m_bProgressive ? VrkTbx::VS_FIELD_PAL : VrkTbx::VS_PAL;
      break;
    case 2:
    case 4:
      systemName = "NTSC";
      m_eVideoSystem = m_bProgressive ? VrkTbx::VS_FIELD_NTSC_DROP : VrkTbx::VS_NTSC_DROP;
      break;
    default:
      m_eVideoSystem = VrkTbx::VS_PAL;
      break;
  }
  m_tcUsrSource = t.tcUsrSource;
  m_tcTodSource = t.tcTodSource;
  m_tcUsrCurrent = t.tcUsrCurrent;
  m_tcTodCurrent = t.tcTodCurrent;
  // Limits in fields of the day: a side file whose values, with the offset,
  // lie beyond 2^30 (far past any day, and room for the sums made of them
  // later) is corrupt and refused.
  int64_t offset = t.offsetTc;
  // The offset is what turns a server field into a timecode field, so it can be checked against
  // the current LTC: an LTC at field 180000 with a server IN of 500 gives 179500, which replaces a
  // differing value from the file. Trains keep the file's offset.
  if (m_tcTodCurrent != 0 && !m_bTrain) {
    TcDate d(m_tcTodCurrent);
    const int64_t fixed = static_cast<int64_t>(d.GetFieldOfDay()) - static_cast<int64_t>(t.in);
    if (fixed != offset) {
      LOG4CXX_WARN(m_logger, "Ovx OFFSETTC=" << offset << " overwritten by LTC reprocessed one :" << fixed
                                             << " OvxIN=" << t.in << "---> NbDays=" << d.GetDays());
      offset = fixed;
    }
  }
  const auto inRange = [](int64_t v) { return v >= -(int64_t{1} << 30) && v <= (int64_t{1} << 30); };
  const auto shifted = [offset](uint32_t v) { return static_cast<int64_t>(v) + offset; };
  // An open OUT is left out of the test because its marker is not a field number.
  if (!inRange(offset) || !inRange(shifted(t.in)) || !inRange(shifted(t.shortIn)) ||
      (t.out != 0xFFFFFFFFu && !inRange(shifted(t.out))) ||
      (t.shortOut != 0xFFFFFFFFu && !inRange(shifted(t.shortOut)))) {
    LOG4CXX_INFO(m_logger, "*** Limits out of range in the xml metadata for media " << LoggableName(sClipPath)
                                                                                   << " (OFFSETTC=" << offset << ")");
    return -4;
  }
  // After the range test these values fit 32 bits with room to spare, so the narrowing loses
  // nothing.
  m_nOffsetTc = static_cast<int32_t>(offset);
  m_nTcIn = static_cast<int32_t>(shifted(t.in));
  m_nTcOut = t.out == 0xFFFFFFFFu ? -1 : static_cast<int32_t>(shifted(t.out));
  m_nShortIn = static_cast<int32_t>(shifted(t.shortIn));
  m_nShortOut = t.shortOut == 0xFFFFFFFFu ? -1 : static_cast<int32_t>(shifted(t.shortOut));
  m_nAudioChannels = t.audioMode == 0 ? 0 : t.audioMode == 4 ? 8 : t.audioMode == 5 ? 16 : 4;
  const OvxFtpCodec codec = OvxFtpCodecOf(t.compression, m_bHD, m_bProgressive);
  m_nEssenceType = codec.essenceType;
  m_nEssenceSubtype = codec.subtype;
  m_byAspect = t.aspectRatio == 2 ? 3 : 2;
  m_wSeqId = static_cast<uint16_t>(t.seq);
  m_byCamera = static_cast<uint8_t>(t.camera.empty() ? 'A' : t.camera[0]);
  LOG4CXX_INFO(m_logger, "- tcIn = " << m_nTcIn << ", tcOut = " << m_nTcOut << ", shIn = " << m_nShortIn
                                     << ", shOut = " << m_nShortOut);
  LOG4CXX_INFO(m_logger, "- #audio = " << m_nAudioChannels << ", HD = " << (m_bHD ? 1 : 0) << ", Progressive = "
                                       << (m_bProgressive ? 1 : 0) << " seqId = " << m_wSeqId);
  LOG4CXX_INFO(m_logger, "- codec = " << codec.name << ", system = " << systemName);
  // Interlaced clips are cut at whole frames, always inwards: limits 1001 to 1501 become 1002 to
  // 1500. The stamps are rounded up like IN.
  if (!m_bProgressive) {
    m_nTcIn = EvenUp(m_nTcIn);
    m_nShortIn = EvenUp(m_nShortIn);
    m_nTcOut = EvenDown(m_nTcOut);
    m_nShortOut = EvenDown(m_nShortOut);
    for (uint64_t* d : {&m_tcUsrSource, &m_tcTodSource, &m_tcUsrCurrent, &m_tcTodCurrent}) *d = (*d + 1) & ~uint64_t{1};
  }
  return 0;
}

int COvxFTPDataReader::ConfigureCache(uint32_t blockSize) {
  // Read with their defaults; nothing is written.
  const std::string program = ProgramName();
  return SetCacheSize(qvn::settings::SourceCacheSizeMB(program), blockSize, qvn::settings::SourcePreloadBlocks(program));
}

// Sets up the cache for the server's block size, reads the block with the start field and derives
// from its descriptor how pictures are laid out. GetNextData and GetPrevData depend on the counts
// set here.
int COvxFTPDataReader::ExtractInfoFromFirstBlock(uint32_t startField) {
  m_nBlockSizeBytes = BlockSize();
  if (m_nBlockSizeBytes != 0x200000 && m_nBlockSizeBytes != 0x800000) {
    LOG4CXX_INFO(m_logger, "Bad Ovx block size identification (" << m_nBlockSizeBytes << ") !!");
    return -4;
  }
  if (ConfigureCache(m_nBlockSizeBytes) != 0) return -2;
  {
    // Taken exclusively, because the count belongs to the preloading state that the preloading
    // thread shares.
    std::unique_lock<std::shared_mutex> lock(m_preloadLock);
    m_preloadCount = 0;
  }
  // Read without preloading, as the layout of the clip is not known until this block has been
  // decoded.
  if (ReadBlock(kForward, startField, true) != 0) return -1;
  const int codec = m_bavd.GetVideoFormat();
  m_nFieldsPerFrame = (mxfmeta::IsDoubleAudioVideoType(codec) || m_bavd.GetFieldsPerPicture() == 2) ? 2 : 1;
  // Long-GOP MPEG-2 (XDCAM HD): the side file names no compression type for
  // it; the blocks tell it by their codec and their records of GOPs.
  m_bGopClip = qvn::media::OvxVideoCodecOf(codec) == qvn::media::OvxVideoCodec::kXdcamHd && m_bavd.GetBlockMode() == 3;
  if (m_bGopClip) {
    m_nFieldsPerFrame = m_bavd.GetProgressive() ? 1 : 2;
    m_nEssenceType = kXdcamHdEssence;
    m_nEssenceSubtype = kXdcamHdVideoType;
    LOG4CXX_INFO(m_logger, "- codec = XDCAM HD (long GOP), " << (m_bavd.GetProgressive() ? "progressive" : "interlaced"));
    PlaceAtGopOf(startField);
  }
  m_nVideoPerFrame = m_bavd.GetPicturesPerField() * std::max<int>(1, m_bavd.GetSimultaneousCount());
  // At least 1, since the read methods use this count as a divisor.
  if (m_nVideoPerFrame <= 0) m_nVideoPerFrame = 1;
  // The block has the last word: without audio in it, the channel count from the side file is
  // dropped.
  if (m_bavd.GetAudioGroupCount() == 0 && m_bavd.GetAudioCount() == 0) m_nAudioChannels = 0;
  return 0;
}

// Makes a block current: it sets the direction, lets the base class read and decodes the
// descriptor. With kNoField the direction decides which block comes next, so it has to be set
// first. After success m_bavd describes m_pCurrent; after a failure m_bHaveBlock is false and the
// next read fetches a block again.
int COvxFTPDataReader::ReadBlock(uint32_t direction, uint32_t field, bool bNoPreload) {
  std::lock_guard<std::recursive_mutex> lock(m_readerLock);
  const bool changed = direction != m_direction;
  int r = SetPreloadDirection(direction);
  if (r < 0) {
    LOG4CXX_INFO(m_logger, "*** Could not perform SetPreloadDirection() ret = " << r);
    return -3;
  }
  r = COvxFTPBlockReader::ReadBlock(field, bNoPreload);
  if (r != 0 || m_pCurrent == nullptr) {
    m_nFieldsInBlock = 0;
    m_bHaveBlock = false;
    LOG4CXX_INFO(m_logger, "*** Could not read block ret = " << r);
    // -200 is kept apart from other failures because GetNextData passes it on for trains; the base
    // class's 2 is reported the same way.
    return r == -200 || r == 2 ? -200 : -2;
  }
  if (DecodeBlockDescriptor(m_pCurrent->buffer->data, m_pCurrent->bytesRead, m_bavd) != 0) {
    m_nFieldsInBlock = 0;
    m_bHaveBlock = false;
    return -2;
  }
  m_bHaveBlock = true;
  m_nFieldsInBlock = m_bavd.GetFieldCount();
  // Works only when this call changed the direction. GetNextData and GetPrevData turn round before
  // calling and so have DeliverCurrent restart the preloading.
  if (changed && PreloadCount() < m_preloadLimit && !bNoPreload) StartPreloading();
  return 0;
}

// Time of the current picture from IN, in seconds. With offset 400, first field 700, position 5,
// two fields per frame and IN 1000, the position is cut to 4 and the result is field 104. Several
// pictures per frame share its time in hundredths, so the second of two gets 50. Places before IN
// give 0.
double COvxFTPDataReader::GetCurrentTime() {
  const int fpf = std::max(1, m_nFieldsPerFrame);
  const int64_t field = static_cast<int64_t>(m_nOffsetTc) + m_bavd.GetFirstField() + (m_nFieldPos / fpf) * fpf - m_nTcIn;
  const int hundredths = m_nVideoPerFrame >= 2 ? m_nElement * 100 / m_nVideoPerFrame : 0;
  CTimeCode tc(static_cast<unsigned>(std::max<int64_t>(0, field)), m_eVideoSystem, hundredths);
  return TcToSeconds(tc);
}

bool COvxFTPDataReader::GetCurrentVideoData(const uint8_t** ppData, uint32_t* pnSize) {
  const int fpf = std::max(1, m_nFieldsPerFrame);
  // Records lie frame by frame: at field position 6 with two fields and two pictures per frame,
  // element 1 is record 1 + 3 * 2 = 7.
  const uint32_t rec = static_cast<uint32_t>(m_nElement + (m_nFieldPos / fpf) * m_nVideoPerFrame);
  if (rec >= m_bavd.GetRecordCount()) {
    // An index equal to the count is just the end of the block and is not logged; only one beyond
    // it is.
    if (rec > m_bavd.GetRecordCount())
      LOG4CXX_INFO(m_logger, "*** uiRec = " << rec << " > _Bavd.GetElemRecordCnt() = " << m_bavd.GetRecordCount()
                                            << "!!!");
    return false;
  }
  if (!OvxLocateRecord(m_bavd, m_pCurrent->buffer->data, m_nBlockSizeBytes, m_pCurrent->bytesRead, rec, ppData,
                       pnSize)) {
    const BavdPictureRecord* r = m_bavd.GetPictureRecord(static_cast<int>(rec));
    LOG4CXX_INFO(m_logger, "dwOffset = " << (r ? uint64_t{m_bavd.GetDataStart()} + r->m_dwOffset : 0)
                                         << ",  _Qzl_block_size = " << m_nBlockSizeBytes << " !");
    return false;
  }
  return true;
}

// Hands out the picture at the current place without moving on. A buffer from the caller is
// filled, a null buffer pointer is set to the data in the cached block, and a null ppData delivers
// only size and time. The address in the cache holds only as long as the block stays there.
int32_t COvxFTPDataReader::DeliverCurrent(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime,
                                          bool bRestart) {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  if (!GetCurrentVideoData(&data, &size)) return -4;
  if (int r = RemoveSMPTEData(&data, &size); r != 0) return r;
  // Set before the capacity test, so a caller that gets -3 learns the size it needs.
  if (pnSize != nullptr) *pnSize = size;
  if (ppData != nullptr) {
    if (*ppData != nullptr) {
      if (nCapacity < size) return -3;
      std::memcpy(*ppData, data, size);
    } else {
      *ppData = const_cast<uint8_t*>(data);
    }
  }
  if (pTime != nullptr) *pTime = GetCurrentTime();
  if (bRestart && PreloadCount() < m_preloadLimit) StartPreloading();
  return 0;
}

// Delivers the picture at the position and then moves past it. -2 marks the end of the clip, and
// -200 comes only from trains.
int32_t COvxFTPDataReader::GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  std::lock_guard<std::recursive_mutex> lock(m_readerLock);
  if (!m_bOpen) return -1;
  if (m_bGopClip) return GopNextData(ppData, nCapacity, pnSize, pTime);
  bool changed = false;
  if (m_direction == kBackward) {
    int r = SetPreloadDirection(kForward);
    if (r < 0) {
      LOG4CXX_INFO(m_logger, "*** Could not perform SetPreloadDirection() ret = " << r);
      return -5;
    }
    changed = true;
  }
  if (!m_bHaveBlock || m_nFieldPos >= m_nFieldsInBlock) {
    // The old block's count has to be saved here, as ReadBlock overwrites m_nFieldsInBlock. It
    // carries over a frame that crosses the border: 59 fields read in pairs end at position 60, so
    // reading goes on at field 1 of the next block.
    const int32_t old = m_bHaveBlock ? m_nFieldsInBlock : 0;
    int r = ReadBlock(kForward, kNoField, false);
    m_nElement = 0;
    m_nFieldPos = old != 0 ? m_nFieldPos - old : 0;
    if (r != 0) {
      LOG4CXX_INFO(m_logger, "*** ReadBlock failed (ret = " << r << ")!");
      return r == -200 && m_bTrain ? -200 : -1;
    }
  }
  // OUT is exclusive and the whole frame has to lie before it. With a server OUT of 1100, a block
  // from 1000 and two fields per frame, position 98 is still delivered and 100 returns -2. A train
  // is not stopped here, as its OUT keeps moving.
  if (!m_bTrain && m_nTcOut != -1 &&
      static_cast<int64_t>(m_nTcOut) - m_nOffsetTc <
          static_cast<int64_t>(m_bavd.GetFirstField()) + m_nFieldsPerFrame + m_nFieldPos)
    return -2;
  int32_t r = DeliverCurrent(ppData, nCapacity, pnSize, pTime, changed);
  if (r != 0) return r;
  m_nElement = (m_nElement + 1) % m_nVideoPerFrame;
  if (m_nElement == 0) m_nFieldPos += m_nFieldsPerFrame;
  return 0;
}

// The position lies behind the picture to be delivered, so this method steps back first and
// delivers afterwards.
int32_t COvxFTPDataReader::GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  std::lock_guard<std::recursive_mutex> lock(m_readerLock);
  if (!m_bOpen) return -1;
  if (m_bGopClip) return GopPrevData(ppData, nCapacity, pnSize, pTime);
  bool changed = false;
  if (m_direction == kForward) {
    int r = SetPreloadDirection(kBackward);
    if (r < 0) return -5;
    changed = true;
  }
  // The block before is needed once nothing in this one precedes the position: less than a frame
  // with one picture per frame, or exactly the first element with several.
  const bool need = !m_bHaveBlock || (m_nVideoPerFrame == 1 && m_nFieldPos < m_nFieldsPerFrame) ||
                    (m_nVideoPerFrame > 1 && m_nFieldPos == 0 && m_nElement == 0);
  if (need) {
    const bool had = m_bHaveBlock;
    int r = ReadBlock(kBackward, kNoField, false);
    if (r != 0) {
      LOG4CXX_INFO(m_logger, "*** ReadBlock failed!");
      return -1;
    }
    // Counted from the new block's end, which is known only after the read: position 0 becomes 60
    // in a block of 60 fields. The element is set one past the last, so the step below lands on
    // the last.
    m_nFieldPos = had ? m_nFieldPos + m_nFieldsInBlock : m_nFieldsInBlock;
    m_nElement = m_nVideoPerFrame;
  }
  if (static_cast<int64_t>(m_bavd.GetFirstField()) + m_nFieldPos - m_nFieldsPerFrame <
      static_cast<int64_t>(m_nTcIn) - m_nOffsetTc)
    return -3;
  // With two pictures per frame, position 60 and element 2 step to element 1 of position 58, then
  // to element 0 of 58, then to element 1 of 56. The field position moves only when a new frame is
  // entered.
  m_nElement = m_nElement == 0 ? m_nVideoPerFrame - 1 : (m_nElement - 1) % m_nVideoPerFrame;
  if (m_nElement == m_nVideoPerFrame - 1) m_nFieldPos -= m_nFieldsPerFrame;
  return DeliverCurrent(ppData, nCapacity, pnSize, pTime, changed);
}

// Moves on by a whole frame and leaves the element as it is. The clip's limits are not tested
// here; a GOP clip is skipped by reading without delivery.
int32_t COvxFTPDataReader::SkipNextData() {
  std::lock_guard<std::recursive_mutex> lock(m_readerLock);
  if (!m_bOpen) return -1;
  if (m_bGopClip) return GopNextData(nullptr, 0, nullptr, nullptr) == 0 ? 0 : -1;
  m_nFieldPos += m_nFieldsPerFrame;
  if (!m_bHaveBlock || m_nFieldPos >= m_nFieldsInBlock) {
    // Done before the read, which replaces the old block's count. Without a block the position
    // becomes 0.
    m_nFieldPos -= m_bHaveBlock ? m_nFieldsInBlock : m_nFieldPos;
    if (ReadBlock(kForward, kNoField, false) != 0) {
      LOG4CXX_INFO(m_logger, "*** ReadBlock failed!");
      return -1;
    }
  }
  return 0;
}

int32_t COvxFTPDataReader::SkipPrevData() {
  std::lock_guard<std::recursive_mutex> lock(m_readerLock);
  if (!m_bOpen) return -1;
  if (m_bGopClip) return GopPrevData(nullptr, 0, nullptr, nullptr) == 0 ? 0 : -1;
  if (!m_bHaveBlock || m_nFieldPos < m_nFieldsPerFrame) {
    if (ReadBlock(kBackward, kNoField, false) != 0) return -1;
    // Here the count of the block just read is added, unlike in SkipNextData: position 0 becomes
    // 60 and then 58 with two fields per frame.
    m_nFieldPos += m_nFieldsInBlock;
  }
  m_nFieldPos -= m_nFieldsPerFrame;
  return 0;
}

// Seeks to a field counted from IN: offset 50 with IN 1000 and m_nOffsetTc 400 is server field
// 650. A non-null pNoPreload turns preloading off for this read and, in a GOP clip, also returns
// the offset reached.
int32_t COvxFTPDataReader::GoToFieldOffset(int32_t nField, int32_t* pNoPreload) {
  std::lock_guard<std::recursive_mutex> lock(m_readerLock);
  if (!m_bOpen) return -1;
  const uint32_t target = static_cast<uint32_t>(nField + m_nTcIn - m_nOffsetTc);
  LOG4CXX_DEBUG(m_logger, "OvxFtpDataReader::GoToFieldOffset(" << target << ")");
  // The preloading is stopped and its state reset before the transfer is closed, since its thread
  // reads over the same connection. Clearing m_currSrcFieldIndex then drops the old stream
  // position.
  StopPreloading(30000);
  ResetPreloading();
  m_bHaveBlock = false;
  if (int c = FtpCloseFile(true); c < 0) LOG4CXX_INFO(m_logger, "*** FtpCloseFile return " << c);
  m_currSrcFieldIndex = kNoField;
  int r = ReadBlock(m_direction, target, pNoPreload != nullptr);
  if (r != 0) {
    LOG4CXX_INFO(m_logger, "*** ReadBlock(" << nField << ") FAILED [" << r << "] !!");
    return r;
  }
  m_nFieldPos = static_cast<int32_t>(target - m_bavd.GetFirstField());
  m_nElement = 0;
  if (m_bGopClip) {
    // Decoding starts at the GOP holding the field: the offset reached is its first field.
    if (!PlaceAtGopOf(target)) {
      LOG4CXX_INFO(m_logger, "- FieldFound(" << nField << ") FAILED !! : no GOP holds it");
      return -1;
    }
    // The seek formula turned round: a GOP starting at server field 640 gives 640 + 400 - 1000 =
    // 40.
    if (pNoPreload != nullptr) *pNoPreload = static_cast<int32_t>(m_nGopFirst) + m_nOffsetTc - m_nTcIn;
    return 0;
  }
  // The block received has to contain the field; a negative position means that it starts after
  // the target.
  if (m_nFieldPos < 0 || m_nFieldPos >= m_nFieldsInBlock) {
    LOG4CXX_INFO(m_logger, "- FieldFound(" << nField << ") FAILED !! : (current = " << m_nFieldPos
                                           << " nbFieldsInBlock = " << m_nFieldsInBlock << ") __BHA : pas reçu le bon packet");
    return -1;
  }
  return 0;
}

int32_t COvxFTPDataReader::GoToTimeOffset(double* pSeconds) {
  // A null pointer or a negative time goes to the start of the clip.
  double seconds = pSeconds != nullptr ? std::max(0.0, *pSeconds) : 0.0;
  // In the clip's own video system.
  CTimeCode tc = TcFromSeconds(seconds, m_eVideoSystem, false);
  return GoToFieldOffset(static_cast<int32_t>(tc.GetFieldCount()), nullptr);
}

// Like a seek to offset 0, but it always turns to forward reading, preloads at once and waits
// without limit for the preloading to stop.
int32_t COvxFTPDataReader::GoToDataStart() {
  std::lock_guard<std::recursive_mutex> lock(m_readerLock);
  if (!m_bOpen) return -1;
  LOG4CXX_DEBUG(m_logger, "OvxFtpDataReader::GoToDataStart");
  StopPreloading(0xFFFFFFFFu);
  ResetPreloading();
  m_bHaveBlock = false;
  FtpCloseFile(true);
  m_currSrcFieldIndex = kNoField;
  const uint32_t target = static_cast<uint32_t>(m_nTcIn - m_nOffsetTc);
  if (ReadBlock(kForward, target, false) != 0) {
    LOG4CXX_INFO(m_logger, "*** ReadBlock FAILED !!");
    return -2;
  }
  m_nFieldPos = static_cast<int32_t>(target - m_bavd.GetFirstField());
  m_nElement = 0;
  if (m_bGopClip) PlaceAtGopOf(target);
  return 0;
}

// Places the reader at OUT for backward reading; an open OUT has no such place and gives -2.
int32_t COvxFTPDataReader::GoToDataEnd() {
  std::lock_guard<std::recursive_mutex> lock(m_readerLock);
  if (!m_bOpen || m_nTcOut == -1) return -2;
  LOG4CXX_DEBUG(m_logger, "OvxFtpDataReader::GoToDataEnd");
  StopPreloading(0xFFFFFFFFu);
  ResetPreloading();
  m_bHaveBlock = false;
  FtpCloseFile(true);
  m_currSrcFieldIndex = kNoField;
  const int fpf = CTimeCode(0, m_eVideoSystem).GetFieldsPerFrame();
  const uint32_t end = static_cast<uint32_t>(m_nTcOut - m_nOffsetTc);
  // The block is looked up by the last frame before OUT, while the position is set to OUT itself.
  // With a server OUT of 1100 and two fields per frame, field 1098 is asked for; in a block from
  // 1050 the position is 50, and GetPrevData steps back to 48.
  if (ReadBlock(kBackward, end - static_cast<uint32_t>(fpf), false) != 0) return -2;
  m_nFieldPos = static_cast<int32_t>(end - m_bavd.GetFirstField());
  m_nElement = 0;
  if (m_bGopClip) {
    // After the last GOP: backward reading starts with its last picture.
    PlaceAtGopOf(end - static_cast<uint32_t>(fpf));
    ++m_nGopRecord;
  }
  return 0;
}

// Returns the limits and the video system. For a train or a refreshed clip, when both limits are
// asked for, the server is queried and the limits used by the reads and IsPastEnd change with the
// answer. Asking for only one limit returns the stored value.
int32_t COvxFTPDataReader::GetInOut(uint32_t* pIn, uint32_t* pOut, int32_t* pVideoSystem) {
  std::lock_guard<std::recursive_mutex> lock(m_readerLock);
  if (!m_bOpen) return -3;
  if ((m_bTrain || m_bRefreshLimits) && pIn != nullptr && pOut != nullptr) {
    if (m_sClipName.empty()) {
      LOG4CXX_INFO(m_logger, "*** ReadClipInOut() failed: no clip name !");
      return -2;
    }
    uint32_t in = 0, out = 0;
    bool growing = true;
    const std::string shown = LoggableName(m_sClipName);
    if (m_dServerVersion >= 7.07) {
      uint32_t prot = 0;
      int r = RpcSeqStatus(static_cast<int16_t>(m_wSeqId), prot, in, out, growing, 1000);
      if (r != 0) {
        LOG4CXX_INFO(m_logger, "*** RpcSeqStatus() failed for " << shown << " ! [" << r << "]");
        return r;
      }
      if (out < in)
        LOG4CXX_ERROR(m_logger, "debug SBL **************** RpcSeqStatus(RpcSeqStatus="
                                    << m_wSeqId << ", protectSizeInBlock=" << prot << " *pTCIn=" << in
                                    << " *pTCOut=" << out << " isStillGrowing" << growing << " ret -> 0");
    } else {
      int r = RpcSeqInOut(static_cast<int16_t>(m_wSeqId), in, out, 1000);
      if (r != 0) {
        LOG4CXX_INFO(m_logger, "*** RpcSeqInOut() failed for " << shown << " ! [" << r << "]");
        return r;
      }
      if (m_bRefreshLimits) {
        // No growing flag from these servers: an OUT unchanged for 10 s has stopped.
        const auto now = m_growthClock();
        // Each change of OUT restarts the time: an OUT first seen as 5000 counts as growing until
        // it has stayed 5000 for 10 seconds.
        if (out == m_nGrowthLastOut) {
          growing = now - m_growthSince < std::chrono::seconds(10);
        } else {
          m_growthSince = now;
        }
        m_nGrowthLastOut = out;
      }
    }
    if (m_bRefreshLimits) {
      in += static_cast<uint32_t>(m_nOffsetTc);
      out += static_cast<uint32_t>(m_nOffsetTc);
    }
    in = EvenUp(in);
    out &= ~1u;
    // The limit tests follow the refreshed limits (a train stays 600 fields behind its recording).
    m_nTcIn = static_cast<int32_t>(in);
    // The caller gets the full OUT, such as 10000, while a train's own limit becomes 9400.
    m_nTcOut = static_cast<int32_t>(out) - (m_bTrain ? 600 : 0);
    *pIn = in;
    *pOut = out;
    if (m_bRefreshLimits && !growing) {
      m_bGrowthEnded = true;
      OnGrowingStopped(true);
    }
  } else {
    if (pIn != nullptr) *pIn = static_cast<uint32_t>(m_nTcIn);
    if (pOut != nullptr) *pOut = static_cast<uint32_t>(m_nTcOut);
  }
  if (pVideoSystem != nullptr) *pVideoSystem = m_eVideoSystem;
  return 0;
}

// True as well when no block is current, for instance after a failed read. Trains and refreshed
// clips get the margin of IsPastEnd.
bool COvxFTPDataReader::IsEndOfData() {
  std::lock_guard<std::recursive_mutex> lock(m_readerLock);
  if (!m_bOpen || !m_bHaveBlock) return true;
  // Once the loaded GOP's pictures are used up, the field after the GOP decides; until then its
  // first field does.
  if (m_bGopClip)
    return m_bGopLoaded && m_nGopPos >= m_gopPictures.size() ? IsPastEnd(m_nGopEnd) : IsPastEnd(m_nGopFirst);
  // The current element's server field.
  return IsPastEnd(m_bavd.GetFirstField() + static_cast<uint32_t>(m_nFieldPos));
}

// The header is allocated here and belongs to the caller afterwards. A failed allocation returns
// -1 instead of throwing.
int32_t COvxFTPDataReader::GetEssenceHeader(void** ppHeader) {
  if (ppHeader == nullptr) return -1;
  auto* h = new (std::nothrow) OvxFtpEssenceHeader;
  if (h == nullptr) return -1;
  h->subtype = m_nEssenceSubtype;
  h->videoSystem = m_eVideoSystem;
  *ppHeader = h;
  return 0;
}

// Ends the preloading first, as its thread uses the connections closed below. The clip itself is
// closed only while there is a control connection to do it over.
int32_t COvxFTPDataReader::Close() {
  LOG4CXX_DEBUG(m_logger, "Close...");
  StopPreloading(10000);
  if (HasControlConnection()) CloseClip(true);
  CloseRpcConnection();
  CloseFtp(true, true);
  m_bOpen = false;
  m_bHaveBlock = false;
  // The block belongs to the cache, so the pointer is only dropped here and nothing is freed.
  m_pCurrent = nullptr;
  m_bGopLoaded = false;
  return 0;
}
