/*
 * Opens an archive file and finds the block that holds a given field, for the readers derived from
 * it. Initialize reads the clip information; with a usable index, positions come from there,
 * otherwise block descriptors are read on demand and their field ranges collected in m_known.
 * GoToFieldOffset picks the block and records its number, and SetBlockIndex moves the file to a
 * block's start. Descriptor reads share m_info and m_pBlock, so each one replaces the descriptor
 * decoded before it. A file without an index may still be growing, so its end is measured again
 * when needed.
 */
#include "vrkdatareader/tarro/TarroDataReader.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo_Louth.h"
#include "mediavocab/clipmeta/idgen/VrkMXFIdWord.h"
#include "mediavocab/settings/MachineSettings.h"
#include "toolbox/datetime/TcDate.h"
#include "toolbox/timecode/TimeCode.h"
#include "vrkdatareader/base/ReaderLog.h"

namespace {

// A failure of the opening, with its result code.
struct OpenError : std::runtime_error {
  OpenError(const std::string& text, int code) : std::runtime_error(text), code(code) {}
  int code;
};

// All bits set stands for no date; zero cannot be handed on as a date either, as a stored value
// that decodes to it is passed over.
constexpr uint64_t kNoDate = ~uint64_t{0};

// The clip's day at midnight in the timecode standard, with its field of day set.
uint64_t DayWithField(int standard, int year, int month, int day, uint32_t fieldOfDay) {
  TcDate d(standard, static_cast<uint16_t>(year), static_cast<uint8_t>(month), static_cast<uint8_t>(day), 0, 0, 0, 0,
           0);
  d.SetFieldOfDay(fieldOfDay);
  return d.ToUInt64();
}

// The servers' blocks are of 2 or 8 MiB.
constexpr uint64_t kMaxBlockBytes = 64u << 20;

// In a type 1 block the information fills the last 2048 bytes, 0x1FF800 up to 0x200000; in others
// it is the first 0x8000 bytes.
uint32_t BlockInfoOffset(uint32_t type) { return type == 1 ? 0x1FF800u : 0u; }
uint32_t BlockInfoLength(uint32_t type) { return type == 1 ? 2048u : 0x8000u; }

}  // namespace

CTarroDataReader::CTarroDataReader(int32_t nDataKind, const std::string& sPath)
    : CVrkDataReader(nDataKind, 0x200000, sPath),
      m_sPath(sPath),
      m_pMxfReader(std::make_unique<CMXF_Tarro_FileReader>("", VrkReaderLogger())) {
  // Initialize replaces these read limits with smaller ones before it opens the file.
  m_pMxfReader->SetMinMaxRd(0x80000, 0x800000);
}

// Called from a destructor, this runs the Close of this class and not an override in a derived
// one.
CTarroDataReader::~CTarroDataReader() { Close(); }

// Can be called again or before any opening, then returning 0. m_known has to go with the file,
// since its block numbers and field ranges hold for that file alone.
int32_t CTarroDataReader::Close() {
  int32_t r = 0;
  if (m_pMxfReader && m_pMxfReader->IsOpen()) r = m_pMxfReader->Close();
  m_bOpen = false;
  m_pClipInfo.reset();
  m_pBlock.reset();
  m_known.clear();
  m_nCurrentBlock = -1;
  return r;
}

int CTarroDataReader::ReadBlockInfo(int32_t nBlock, CMXF_Tarro_FileReader& reader) {
  const uint32_t type = static_cast<uint32_t>(m_pClipInfo->block_type);
  // For block 3 of a type 1 file with 0x200000-byte blocks this is 0x7FF800 bytes past the start
  // of the data. The product is made in 64 bits, as files exceed 4 GB.
  const uint64_t pos = m_nDataStart + uint64_t(nBlock) * m_pClipInfo->block_size + BlockInfoOffset(type);
  // Zeroed first, so that a short read leaves no bytes of an earlier block behind.
  m_info.assign(BlockInfoLength(type), 0);
  if (int r = reader.SetFilePos(pos); r != 0) return r;
  uint32_t got = 0;
  int r = reader.ReadData(m_info.data(), static_cast<uint32_t>(m_info.size()), &got);
  if (r != 0) return r;
  // A descriptor cut off by the end of the file counts as a failure, even though the read itself
  // succeeded.
  return got < m_info.size() ? 4 : 0;
}

int32_t CTarroDataReader::Initialize(int32_t nMode) {
  Close();
  if (m_pFileReader != nullptr) {
    // The inherited reader serves here for its file name. With a non-zero mode it is then deleted
    // and the pointer cleared, so nothing may hold on to it across this call.
    std::string name = m_pFileReader->GetFileName();
    if (name.size() > 260) name.resize(260);
    if (!name.empty()) m_sFileName = name;
    if (nMode != 0) {
      delete m_pFileReader;
      m_pFileReader = nullptr;
    }
  }
  if (m_sFileName.empty()) m_sFileName = m_sPath;
  int code = 0;
  try {
    m_pMxfReader->SetMinMaxRd(2048, 0x200000);
    if ((code = m_pMxfReader->Open(m_sFileName.c_str())) != 0)
      throw OpenError("CMXF_Tarro_AudioDataReader::Open - _mxfFileReader.Open Failed", code);
    m_pClipInfo = std::make_unique<CMXF_Tarro_ClipInfo>();
    int footer = 0;
    if ((code = m_pMxfReader->GetHeaderData(m_pClipInfo.get(), true, &footer, 0)) != 0)
      throw OpenError("CMXF_Tarro_DataReader::Open - _mxfFileReader.GetHeaderData Failed", code);
    // Both are needed: a footer without indexed blocks is treated like a file with no index, and
    // its blocks are searched instead.
    m_bIndexed = footer != 0 && m_pClipInfo->GetIndexedBlockCount() > 0;
    m_nDataStart = kDataStart;
    // A block holds its block information and is no larger than the servers
    // write them: its size divides positions and sizes the buffers.
    const uint32_t type = static_cast<uint32_t>(m_pClipInfo->block_type);
    const uint64_t blockSize = m_pClipInfo->block_size;
    // Type 1 needs at least 0x200000 bytes, other types 0x8000. This also rules out a size of 0
    // before ReadLastBlock and Seek divide by it.
    if (blockSize < uint64_t(BlockInfoOffset(type)) + BlockInfoLength(type) || blockSize > kMaxBlockBytes)
      throw OpenError("Unknown Ovx Block Size !!!", 3);
    if (ResizeBuffer(m_pClipInfo->block_size) != 0) throw OpenError("no memory for a block", -1);
    m_pBlock = TarroDataReader::CreateBlock(static_cast<uint32_t>(m_pClipInfo->block_type), m_pClipInfo->block_size);
    if (!m_pBlock) throw OpenError("Unknown Ovx Block Size !!!", 3);
    m_nBlockCount = m_bIndexed ? m_pClipInfo->GetIndexedBlockCount() : 0;
    if (!m_bIndexed) {
      if (ReadBlockInfo(0, *m_pMxfReader) != 0) throw OpenError("*** Read Block Buffer's Info FAILED", 4);
      if (m_pBlock->SetBlockInfo(m_info.data()) != 0) throw OpenError("*** Block's SetBlockInfo FAILED !", 5);
      // Block 0 is entered first, as the searches take it as their lower end and expect m_known
      // not to be empty.
      m_known[0] = {m_pBlock->GetFirstField(), m_pBlock->GetEndField() - m_pBlock->GetFirstField()};
      if (!ReadLastBlock()) throw OpenError("*** FAILED to Load LAST Valid Block !", 6);
    }
    CMXF_Tarro_ClipInfo& ci = *m_pClipInfo;
    // An in point of 0 counts as not given, and the first field of block 0 takes its place when
    // that block has been read.
    if (ci.file_field_in == 0) ci.file_field_in = m_known.count(0) ? static_cast<int32_t>(m_known[0].first) : 0;
    // Below system 6 the limits are moved inwards to even fields: an in of 101 becomes 102 and an
    // out of 205 becomes 204, so the range does not begin or end in the middle of a field pair.
    if (ci.video_system < 6) {
      ci.IN = (ci.IN + 1) & ~1;
      ci.file_field_in = (ci.file_field_in + 1) & ~1;
      ci.OUT &= ~1;
      ci.file_field_out &= ~1;
    }
    // The rounding can make the limits cross: in and out both at 101 become 102 and 100. The out
    // is then raised to 102, an empty range instead of a negative one.
    if (ci.file_field_out < ci.file_field_in) ci.file_field_out = ci.file_field_in;
    if (m_nBlockCount == 0) m_nBlockCount = ci.GetIndexedBlockCount();
    m_nFirstFieldIndex = ci.offset_tc;
    // The dates must be worked out before ApplyPrimaryTimecode, which chooses between them;
    // m_nTcOffset gets the plain offset in between, and that stays when no choice is made.
    WorkOutDateTimecodes();
    m_nTcOffset = ci.offset_tc;
    ApplyPrimaryTimecode();
    m_bOpen = true;
    return 0;
  } catch (const OpenError& e) {
    // Drops what was opened so far, so that after a failure m_pClipInfo is null and the
    // positioning methods return -1.
    Close();
    LOG4CXX_ERROR(VrkReaderLogger(), "ERROR " << e.what() << " ( " << e.code << " )");
    return e.code != 0 ? e.code : -1;
  } catch (const std::exception& e) {
    Close();
    LOG4CXX_INFO(VrkReaderLogger(), "INFO " << e.what() << " ( 0 )");
    return -1;
  }
}

// Finds a date for each of the two stored timecodes. With a timecode version the stored bytes are
// decoded; without one, the fifth keyword is tried. Whichever of these fails, the day taken from
// the clip's identifier follows, and kNoDate when that gives none.
void CTarroDataReader::WorkOutDateTimecodes() {
  m_tcUserBits = m_tcTimeOfDay = kNoDate;
  const CMXF_Tarro_ClipInfo_Louth* session = m_pClipInfo->GetFirstClipInfo();
  if (session == nullptr) return;
  const int standard = m_pClipInfo->tc_system;
  // The dates built from a keyword or an identifier have no time of their own, so the clip's first
  // field plus its offset becomes their field of day.
  const uint32_t fieldOfDay = static_cast<uint32_t>(m_pClipInfo->file_field_in + m_pClipInfo->offset_tc);
  auto pick = [&](const uint8_t* stored) -> uint64_t {
    if (session->m_nTcVersion != CMXF_Tarro_ClipInfo_Louth::kNoTcVersion) {
      TcDate d;
      if (d.Decode8(false, stored) > 0 && d.ToUInt64() != 0) return d.ToUInt64();
    }
    if (session->m_nTcVersion == CMXF_Tarro_ClipInfo_Louth::kNoTcVersion) {
      // The fifth keyword as DDMMYY.
      std::string k = session->m_szKeyword[4].GetString();
      k.erase(0, k.find_first_not_of(" \t"));
      // On a keyword of blanks the line above has already emptied the string; the search then
      // gives npos, which wraps to 0 with the + 1, and the string stays empty.
      k.erase(k.find_last_not_of(" \t") + 1);
      if (k.size() > 5) {
        try {
          // The keyword 250319 gives 25 March 2019. Text that is not a number makes stoi throw,
          // and the date is then taken from the identifier.
          const int day = std::stoi(k.substr(0, 2)), month = std::stoi(k.substr(2, 2)), year = std::stoi(k.substr(4, 2));
          if (year >= 1 && year <= 200 && month >= 1 && month <= 12 && day >= 1 && day <= 31)
            return DayWithField(standard, 2000 + year, month, day, fieldOfDay);
        } catch (const std::exception&) {
          LOG4CXX_ERROR(VrkReaderLogger(), "*** EXCEPTION ! Failed to convert keyword5 to a date.");
        }
      }
    }
    // The time at which the clip's identifier was generated.
    const std::string id = m_pClipInfo->Id_Louth.GetString();
    const int64_t t = GetGeneratedIdTime(id.c_str());
    std::tm tm{};
    const time_t tt = static_cast<time_t>(t);
    // A time of 0 or less means no usable identifier. gmtime_r splits the time in UTC, so the day
    // does not depend on the zone of the machine.
    if (t > 0 && gmtime_r(&tt, &tm) != nullptr && tm.tm_year + 1900 >= 1901 && tm.tm_year + 1900 <= 2200)
      return DayWithField(standard, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, fieldOfDay);
    return kNoDate;
  };
  m_tcUserBits = pick(session->m_abUserTc);
  m_tcTimeOfDay = pick(session->m_abLtc);
  // Moves the dates from the session's first field to the clip's: with 500 for the session and 480
  // for the clip, they go back 20 fields.
  const int64_t d = int64_t{session->m_nFileFieldIn} - m_pClipInfo->file_field_in;
  for (uint64_t* v : {&m_tcUserBits, &m_tcTimeOfDay}) {
    if (*v == kNoDate || d == 0) continue;
    TcDate date(*v);
    date.SubtractFields(d);
    *v = date.ToUInt64();
  }
}

void CTarroDataReader::ApplyPrimaryTimecode() {
  const CMXF_Tarro_ClipInfo_Louth* session = m_pClipInfo->GetFirstClipInfo();
  // Any of these leaves the offset as Initialize set it; a primary timecode of 255 means that none
  // was chosen. Both dates must exist, even though one is used.
  if ((m_nFlags & 0x1000000) || session == nullptr || m_tcUserBits == kNoDate || m_tcTimeOfDay == kNoDate ||
      session->m_nPrimaryTc == 255)
    return;
  if (!qvn::settings::UsePrimaryTimecode()) return;
  uint64_t picked;
  if (session->m_nPrimaryTc != 0) {
    LOG4CXX_INFO(VrkReaderLogger(), "--- Using USER 64bits TimeCode.");
    picked = m_tcUserBits;
  } else {
    LOG4CXX_INFO(VrkReaderLogger(), "--- Using TOD 64bits TimeCode.");
    picked = m_tcTimeOfDay;
  }
  // Chosen so that file_field_in plus the offset gives the picked field of day: with an in of 1000
  // and field of day 180000 the offset is 179000, and GetInOut reports an in of 180000.
  m_nTcOffset = static_cast<int32_t>(TcDate(picked).GetFieldOfDay()) - m_pClipInfo->file_field_in;
}

// Looks for the last block with a recognisable descriptor and takes the end of the clip from it.
// Returns true as well when that block is already in m_known, and then changes nothing. Since
// m_pBlock may be given the new descriptor, callers cannot count on the old one afterwards.
bool CTarroDataReader::ReadLastBlock() {
  std::error_code ec;
  const uint64_t fileSize = std::filesystem::file_size(m_sFileName, ec);
  if (ec || fileSize < m_nDataStart) return false;
  const uint64_t blockSize = m_pClipInfo->block_size;
  const uint64_t data = fileSize - m_nDataStart;
  // The last complete block; a file of whole blocks may still be writing its last one.
  uint64_t position = data / blockSize * blockSize;
  // With 10.5 blocks of data, block 9 is the last complete one and the search starts there. With
  // exactly 10, block 9 may be unfinished, so it starts at 8. The min keeps the unsigned
  // subtraction from wrapping in short files.
  position = data % blockSize != 0 ? position - std::min(position, blockSize) : position - std::min(position, 2 * blockSize);
  // Under two blocks there is no block that is surely finished: the clip is made empty and the
  // call fails.
  if (data < 2 * blockSize) {
    m_nBlockCount = 0;
    m_pClipInfo->file_field_out = m_pClipInfo->file_field_in;
    return false;
  }
  int32_t n = static_cast<int32_t>(position / blockSize);
  LOG4CXX_INFO(VrkReaderLogger(), "Measured File Size: " << position << " [" << n << " Blocks]");
  if (m_known.count(n)) {
    LOG4CXX_INFO(VrkReaderLogger(), "-> UNCHANGED FILE END !!");
    return true;
  }
  // A reader of its own leaves the file position of m_pMxfReader, set by SetBlockIndex, where it
  // is.
  CMXF_Tarro_FileReader reader("last block", VrkReaderLogger());
  if (reader.Open(m_sFileName.c_str()) != 0) {
    LOG4CXX_ERROR(VrkReaderLogger(), "*** FAILED to allocate File Reader !!!");
    return false;
  }
  int32_t found = -1;
  // Goes back over at most 15 blocks, from 40 down to 26 for example, so a damaged end costs a
  // limited number of reads.
  for (int32_t b = n, tries = 0; b >= 0 && tries < 15; --b, ++tries) {
    if (ReadBlockInfo(b, reader) == 0 && m_pBlock->IsValidBuffer(m_info.data())) {
      found = b;
      break;
    }
  }
  reader.Close();
  if (found < 0) {
    LOG4CXX_INFO(VrkReaderLogger(), "-> NO Valid Block found !!!");
    return false;
  }
  LOG4CXX_INFO(VrkReaderLogger(), "Last Valid Block found location: " << uint64_t(found) * blockSize << " [" << found
                                                                      << " Blocks]");
  if (m_known.count(found)) {
    LOG4CXX_INFO(VrkReaderLogger(), "-> LAST BLOCK UNCHANGED !!");
    return true;
  }
  if (m_pBlock->SetBlockInfo(m_info.data()) != 0) return false;
  m_known[found] = {m_pBlock->GetFirstField(), m_pBlock->GetEndField() - m_pBlock->GetFirstField()};
  m_nBlockCount = found + 1;
  // The end of the clip follows the file, so a later call on a longer file moves it on.
  m_pClipInfo->file_field_out = static_cast<int32_t>(m_pBlock->GetEndField());
  LOG4CXX_INFO(VrkReaderLogger(), "-> New File End: " << m_pClipInfo->file_field_out);
  return true;
}

// Records the block and reports the field relative to the clip's in point. The file itself is not
// moved.
int CTarroDataReader::Answer(int32_t nBlock, uint32_t target, int32_t* pnReached) {
  m_nCurrentBlock = nBlock;
  if (pnReached != nullptr) *pnReached = static_cast<int32_t>(target) - m_pClipInfo->file_field_in;
  return 0;
}

// Goes to a field counted from the clip's in point. An index answers directly; otherwise the known
// blocks are tried first, then the gap around the field is narrowed by reading descriptors. On
// failure after that, m_nCurrentBlock is -1.
int32_t CTarroDataReader::GoToFieldOffset(int32_t nField, int32_t* pnReached) {
  if (!m_pClipInfo) return -1;
  CMXF_Tarro_ClipInfo& ci = *m_pClipInfo;
  uint32_t target = static_cast<uint32_t>(nField + ci.file_field_in);
  if (m_bIndexed) {
    // A field at or past the end is pulled back to the start of the last frame: with an out of
    // 1000 and two fields per frame, to 998. Without an index such a field ends in code 1 instead.
    if (target >= static_cast<uint32_t>(ci.file_field_out))
      target = static_cast<uint32_t>(ci.file_field_out) -
               CTimeCode(0, VrkTbx::ClampVideoSystem(ci.video_system)).GetFieldsPerFrame();
    int32_t block = -1, entry = -1;
    uint64_t pos = 0;
    int r = ci.GetBlockFromField(target, &block, &entry, &pos);
    if (r == 0) return Answer(block, target, pnReached);
    m_nCurrentBlock = -1;
    return r;
  }
  auto holds = [](const std::pair<uint32_t, uint32_t>& k, uint32_t f) { return f >= k.first && f - k.first < k.second; };
  int32_t lower = 0;
  bool past = true;
  // The blocks come in ascending order, so LOWER ends as the last known block before the field.
  // PAST stays true if no known block starts beyond it.
  for (const auto& [block, k] : m_known) {
    if (holds(k, target)) return Answer(block, target, pnReached);
    if (k.first > target) {
      past = false;
      break;
    }
    lower = block;
  }
  int32_t upper = m_known.rbegin()->first;
  if (past) {
    // The file may have grown since the last look. The result is not needed, as the last entry of
    // m_known is examined again either way.
    ReadLastBlock();
    const auto& [lastBlock, last] = *m_known.rbegin();
    // The last block that was only just found may hold it.
    if (holds(last, target)) return Answer(lastBlock, target, pnReached);
    if (target >= last.first + last.second) {
      m_nCurrentBlock = -1;
      return 1;
    }
    upper = lastBlock;
  } else {
    upper = m_known.upper_bound(lower)->first;
  }
  int result = -1;
  while (lower < upper - 1) {
    const auto& L = m_known.at(lower);
    const auto& U = m_known.at(upper);
    // Estimates the block from the average number of fields in the unread blocks. If block 0 ends
    // before field 100 and block 10 starts at 1000, the nine between hold 100 each, and field 550
    // leads to 1 + 4, block 5.
    const double perBlock = (double(U.first) - double(L.first + L.second)) / double(upper - lower - 1);
    int32_t candidate = lower + 1;
    if (perBlock > 0) candidate += static_cast<int32_t>((double(target) - double(L.first + L.second)) / perBlock);
    // Keeps the candidate strictly between the two ends, so each pass shrinks the gap and the loop
    // must finish even when the estimate is poor.
    candidate = std::clamp(candidate, lower + 1, upper - 1);
    if (int r = ReadBlockInfo(candidate, *m_pMxfReader); r != 0) {
      result = r;
      break;
    }
    // A candidate that does not decode ends the search.
    if (m_pBlock->SetBlockInfo(m_info.data()) != 0) {
      result = -1;
      break;
    }
    const std::pair<uint32_t, uint32_t> k{m_pBlock->GetFirstField(),
                                          m_pBlock->GetEndField() - m_pBlock->GetFirstField()};
    // Every block read is remembered, hit or not, so later searches nearby start with a narrower
    // gap.
    m_known.emplace(candidate, k);
    if (target < k.first) upper = candidate;
    else if (holds(k, target)) return Answer(candidate, target, pnReached);
    else lower = candidate;
  }
  m_nCurrentBlock = -1;
  return result;
}

// Moves the file to the start of a block, by the index or by multiplying the block size. Just the
// indexed case has an upper bound, with code 2 beyond it, which readers take as the end of the
// data.
int CTarroDataReader::SetBlockIndex(int32_t nBlock) {
  if (!m_pClipInfo || nBlock < 0) return -1;
  uint64_t pos = 0;
  if (m_bIndexed) {
    if (nBlock >= m_nBlockCount) return 2;
    uint32_t first = 0;
    if (m_pClipInfo->GetIndexEntry(static_cast<uint32_t>(nBlock), &first, &pos) != 0) {
      LOG4CXX_INFO(VrkReaderLogger(), "*** Pos " << pos << " out of file. Resetting block number");
      return -1;
    }
  } else {
    pos = m_nDataStart + uint64_t(nBlock) * m_pClipInfo->block_size;
  }
  int r = m_pMxfReader->SetFilePos(pos);
  // Changed only after the seek succeeded, so a failure keeps the previous number.
  if (r == 0) m_nCurrentBlock = nBlock;
  return r;
}

int32_t CTarroDataReader::Seek(uint64_t nOffset) {
  if (!m_pClipInfo) return -1;
  // Rounds down to the block that contains the offset: 0x500000 bytes into the data with
  // 0x200000-byte blocks is block 2. Offsets inside the file header lead to block 0.
  const int32_t block =
      nOffset > m_nDataStart ? static_cast<int32_t>((nOffset - m_nDataStart) / m_pClipInfo->block_size) : 0;
  return SetBlockIndex(block);
}

int32_t CTarroDataReader::GoToTimeOffset(double* pSeconds) {
  if (!m_pClipInfo || pSeconds == nullptr) return -1;
  const VrkTbx::VideoSystem vs = VrkTbx::ClampVideoSystem(m_pClipInfo->video_system);
  const double seconds = std::max(0.0, *pSeconds);
  int32_t reached = 0;
  int32_t r = GoToFieldOffset(static_cast<int32_t>(TcFromSeconds(seconds, vs, false).GetFieldCount()), &reached);
  // The caller gets back the time actually reached, which differs from the request when the field
  // was pulled back to the last frame. On failure the value stays as given.
  if (r == 0) *pSeconds = TcToSeconds(CTimeCode(static_cast<unsigned>(reached), vs));
  return r;
}

int32_t CTarroDataReader::GetInOut(uint32_t* pIn, uint32_t* pOut, int32_t* pVideoSystem) {
  if (!m_pClipInfo) return -1;
  if (!m_bIndexed) {
    LOG4CXX_WARN(VrkReaderLogger(), "Invalid footer, reading last block !");
    // Brings the out point up to date while the file grows. A failure here is not reported to the
    // caller.
    ReadLastBlock();
  }
  if (pIn != nullptr) *pIn = static_cast<uint32_t>(m_pClipInfo->file_field_in + m_nTcOffset);
  if (pOut != nullptr) *pOut = static_cast<uint32_t>(m_pClipInfo->file_field_out + m_nTcOffset);
  if (pVideoSystem != nullptr) *pVideoSystem = m_pClipInfo->video_system;
  return 0;
}

// Once the clip information is gone, the value remembered by the last successful Initialize is
// given.
int32_t CTarroDataReader::GetFirstFieldIndex() { return m_pClipInfo ? m_pClipInfo->offset_tc : m_nFirstFieldIndex; }
