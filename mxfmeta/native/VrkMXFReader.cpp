/*
 * Opens an MXF archive, finds its field boundaries and loads its blocks one at a time for a
 * VrkMXFBlockReader to decode. Open reads the header data first: with a footer, block positions
 * and the first field come from the clip info; without one, a second, plain handle probes blocks
 * at both ends of the file. UpdateStoredFileBoundaries repeats that look while the file grows and
 * turns to the clip info once a footer appears, which WaitForFooter polls for. Release resets the
 * shared state, so the object can be opened again.
 */
#include "mxfmeta/native/VrkMXFReader.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <new>
#include <thread>

#include "mxfmeta/archive/MXF_Tarro_FileReader.h"
#include "mxfmeta/block/BavdLayout.h"
#include "mxfmeta/block/BlockFormat.h"
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo.h"
#include "mediavocab/clipmeta/common/ByteOrder.h"
#include "mediavocab/clipmeta/common/VrkMXFErrors.h"
#include "mediavocab/clipmeta/info/VrkMXFInfo.h"
#include "mxfmeta/native/VrkMXFNativeCommon.h"
#include "toolbox/datetime/TcDate.h"
#include "toolbox/file/FileHelpers.h"

using mxfmeta::GetBE16;
using mxfmeta::GetBE32;
using mxfmeta::GetLE32;
namespace bavd = mxfmeta::bavd;

namespace {

constexpr uint32_t kMinRead = 0x80000;
constexpr uint32_t kMaxRead = 0x800000;
constexpr uint32_t kAlignment = 4096;

// Bootstrap body offsets used for the boundaries.
constexpr uint32_t kBodyHeaderVersion = 4;
constexpr uint32_t kBodyHeaderOffset = 6;
constexpr uint32_t kBodyFieldCount = 18;

}  // namespace

VrkMXFReader::VrkMXFReader() = default;

VrkMXFReader::~VrkMXFReader() {
  if (IsOpen()) Close();
  Release();
}

// The block reader exists only between Open and Release, so a log changed in between is passed on
// here; Open does the same for a new block reader.
int VrkMXFReader::SetLogFile(const char* pszPath, uint32_t dwMaxBytes) {
  const int nResult = VrkMXFLog::SetLogFile(pszPath, dwMaxBytes);
  if (m_pBlockReader != nullptr) m_pBlockReader->UseLogOf(this);
  return nResult;
}

// Release sets the value to 0, so the number alone does not show whether a boundary was found;
// pbKnown, which may be null, does.
uint32_t VrkMXFReader::GetFldIn(bool* pbKnown) const {
  if (pbKnown != nullptr) *pbKnown = m_bFldInKnown;
  return m_dwFldIn;
}

uint32_t VrkMXFReader::GetFldOut(bool* pbKnown) const {
  if (pbKnown != nullptr) *pbKnown = m_bFldOutKnown;
  return m_dwFldOut;
}

// Also runs on a partly opened object. The block reader goes first, since it keeps a pointer into
// m_block; m_pBlock is an alias of that memory and is cleared with it.
void VrkMXFReader::Release() {
  m_pBlockReader.reset();
  m_block.Free();
  m_pBlock = nullptr;
  m_pClipInfo.reset();
  m_pFileReader.reset();
  if (m_hPlain >= 0) ::close(m_hPlain);
  m_hPlain = -1;
  m_sPath.clear();
  m_dwBlockSize = 0;
  m_dwFileFirstField = 0;
  m_dwCurrentBlock = 0;
  m_n296LineFlag = 0;
  m_nFileBlockFormat = 0;
  m_bFooterFound = false;
  m_qwLastFileSize = 0;
  m_bFileSizeSeen = false;
  m_dwFldIn = m_dwFldOut = 0;
  m_bFldInKnown = m_bFldOutKnown = false;
  m_dwFirstBlockFirst = m_dwFirstBlockEnd = 0;
  m_nLastDataBlock = -1;
  m_nBoundaryKind = 0;
}

// A failed close is logged and returned, but Release still runs.
uint32_t VrkMXFReader::Close() {
  uint32_t dwResult = VRKMXFERR_SUCCESS;
  if (m_pFileReader != nullptr && m_pFileReader->IsOpen()) {
    const int nResult = m_pFileReader->Close();
    if (nResult != 0)
      dwResult = Fail(VRKMXFERR_MXF_READ, "(VrkMXFReader::Close) CMXF_Tarro_FileReader::Close failed: result=%d", nResult);
  }
  Release();
  return dwResult;
}

uint32_t VrkMXFReader::Open(const char* pszPath) {
  if (IsOpen()) Close();
  // In fail(Fail(...)) the inner call runs first, so the message is logged with its values before
  // Close resets them.
  auto fail = [this](uint32_t dwCode) {
    Close();
    return dwCode;
  };
  if (pszPath == nullptr) return VRKMXFERR_INVALID_PARAMETER;

  m_pFileReader.reset(new (std::nothrow) CMXF_Tarro_FileReader("VrkMXFReader"));
  m_pClipInfo.reset(new (std::nothrow) CMXF_Tarro_ClipInfo());
  m_pBlockReader.reset(new (std::nothrow) VrkMXFBlockReader());
  if (m_pFileReader == nullptr || m_pClipInfo == nullptr || m_pBlockReader == nullptr)
    return fail(VRKMXFERR_OUT_OF_MEMORY);
  m_pBlockReader->SetFieldNumberCheck(true);
  m_pBlockReader->UseLogOf(this);
  m_sPath = pszPath;

  m_pFileReader->SetMinMaxRd(kMinRead, kMaxRead);
  int nResult = m_pFileReader->Open(pszPath);
  if (nResult != 0)
    return fail(Fail(VRKMXFERR_MXF_READ, "(VrkMXFReader::Open) CMXF_Tarro_FileReader::Open failed: result=%d", nResult));

  int nFooter = 0;
  nResult = m_pFileReader->GetHeaderData(m_pClipInfo.get(), true, &nFooter, 0);
  if (nResult != 0)
    return fail(Fail(VRKMXFERR_MXF_READ, "(VrkMXFReader::Open) CMXF_Tarro_FileReader::GetHeaderData failed: result=%d",
                     nResult));
  m_dwBlockSize = m_pClipInfo->block_size;
  if (m_dwBlockSize != Bavd::kBlockSize2MB && m_dwBlockSize != Bavd::kBlockSize8MB)
    return fail(Fail(VRKMXFERR_INVALID_DATA, "(VrkMXFReader::Open) Invalid block size 0x%X", m_dwBlockSize));

  m_bFooterFound = nFooter != 0;
  if (m_bFooterFound) {
    Log("(VrkMXFReader::Open) CMXF_Tarro_FileReader::GetHeaderData - Valid footer found");
    m_dwFileFirstField = static_cast<uint32_t>(m_pClipInfo->file_field_in);
  } else {
    Log("(VrkMXFReader::Open) CMXF_Tarro_FileReader::GetHeaderData - Invalid footer");
    // Probing uses a handle of its own and so leaves the archive reader's position alone.
    m_hPlain = TbxCreateFile(pszPath, O_RDONLY);
    if (m_hPlain < 0) return fail(Fail(VRKMXFERR_UNSUCCESSFUL, "(VrkMXFReader::Open) ::CreateFile failed"));
    // Without a footer, a file shorter than two blocks past the essence start yields no first
    // field, and Open fails here.
    if (UpdateStoredFileBoundaries() == 0 && !m_bFooterFound)
      return fail(Fail(VRKMXFERR_UNSUCCESSFUL, "(VrkMXFReader::Open) UpdateStoredFileBoundaries failed"));
    m_dwFileFirstField = m_bFooterFound ? static_cast<uint32_t>(m_pClipInfo->file_field_in) : m_dwFldIn;
  }

  if (!m_block.Allocate(m_dwBlockSize, kAlignment)) return fail(VRKMXFERR_OUT_OF_MEMORY);
  m_pBlock = m_block.Data();
  m_dwCurrentBlock = 0;
  uint32_t dwResult = ReadCurrentBlock();
  if (dwResult != 0)
    return fail(Fail(dwResult, "(VrkMXFReader::Open) ReadCurrentBlock failed: %s", VrkMXFGetErrorText(dwResult)));
  dwResult = m_pBlockReader->SetBlockBuffer(m_pBlock, m_dwBlockSize, 0);
  if (dwResult != 0)
    return fail(Fail(dwResult, "(VrkMXFReader::Open) VrkMXFBlockReader::SetBlockBuffer failed: %s",
                     VrkMXFGetErrorText(dwResult)));

  if (!m_bFooterFound) m_pBlockReader->GetFieldRange(&m_dwFirstBlockFirst, &m_dwFirstBlockEnd);
  m_n296LineFlag = m_pBlockReader->Get296LineFlag();
  m_nFileBlockFormat = mxfmeta::native::FileBlockFormatOf(*m_pBlockReader);
  return VRKMXFERR_SUCCESS;
}

// Loads block m_dwCurrentBlock without decoding it; callers pass the buffer to SetBlockBuffer
// afterwards. The position comes from the clip info with a footer and from GetBlockPos without
// one, and 0 from either means failure.
uint32_t VrkMXFReader::ReadCurrentBlock() {
  if (!IsOpen() || m_pBlock == nullptr) return VRKMXFERR_UNSUCCESSFUL;
  uint64_t qwPos = 0;
  if (m_bFooterFound) {
    qwPos = m_pClipInfo->GetBlock_FilePos(m_dwCurrentBlock);
    if (qwPos == 0)
      return Fail(VRKMXFERR_MXF_INFO, "(VrkMXFReader::ReadCurrentBlock) CMXF_Tarro_ClipInfo::GetBlock_FilePos failed");
  } else {
    qwPos = GetBlockPos(m_dwCurrentBlock);
    if (qwPos == 0) return Fail(VRKMXFERR_UNSUCCESSFUL, "(VrkMXFReader::ReadCurrentBlock) GetBlockPos failed");
  }
  if (m_pFileReader->GetFilePos() != qwPos) {
    const int nResult = m_pFileReader->SetFilePos(qwPos);
    if (nResult != 0)
      return Fail(VRKMXFERR_MXF_READ, "(VrkMXFReader::ReadCurrentBlock) CMXF_Tarro_FileReader::SetFilePos failed: result=%d",
                  nResult);
  }
  uint32_t dwRead = 0;
  const int nResult = m_pFileReader->ReadData(m_pBlock, m_dwBlockSize, &dwRead);
  if (nResult != 0)
    return Fail(VRKMXFERR_MXF_READ, "(VrkMXFReader::ReadCurrentBlock) CMXF_Tarro_FileReader::ReadData failed: result=%d",
                nResult);
  // A short read is an error, since the decoder is told that m_dwBlockSize bytes are valid and
  // would take stale bytes for part of the block.
  if (dwRead != m_dwBlockSize)
    return Fail(VRKMXFERR_MXF_READ,
                "(VrkMXFReader::ReadCurrentBlock) CMXF_Tarro_FileReader::ReadData - dwBytesRd[0x%X] != BLOCK_SIZE[0x%X]",
                dwRead, m_dwBlockSize);
  return VRKMXFERR_SUCCESS;
}

// m_dwCurrentBlock keeps the new index even when reading or decoding fails. Decoding as buffer 0
// makes the block reader forget a next block given earlier.
uint32_t VrkMXFReader::ReadBlock(uint32_t dwIndex) {
  m_dwCurrentBlock = dwIndex;
  uint32_t dwResult = ReadCurrentBlock();
  if (dwResult == 0) dwResult = m_pBlockReader->SetBlockBuffer(m_pBlock, m_dwBlockSize, 0);
  return dwResult;
}

// Reads exactly dwSize bytes and returns 1, or returns 0 on an error or the end of the file. pread
// may deliver less than asked: after 0x180000 of 0x200000 bytes, the next call reads the remaining
// 0x80000 at qwPos + 0x180000.
int VrkMXFReader::ReadPlain(uint64_t qwPos, uint8_t* pOut, uint32_t dwSize) {
  if (m_hPlain < 0) return 0;
  uint32_t dwDone = 0;
  while (dwDone < dwSize) {
    const ssize_t n = ::pread(m_hPlain, pOut + dwDone, dwSize - dwDone, static_cast<off_t>(qwPos + dwDone));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    dwDone += static_cast<uint32_t>(n);
  }
  return 1;
}

int VrkMXFReader::ReadTBL2K(uint64_t qwBlockPos, uint8_t* pHead) {
  // The seek is a check with its own log message; ReadPlain hands its position to pread and does
  // not use the handle's offset.
  if (m_hPlain < 0 || TbxSeek(m_hPlain, qwBlockPos + Bavd::kTbl2kOffset) != 0) {
    Log("(VrkMXFReader::ReadTBL2K) ::SetFilePos failed");
    return 0;
  }
  if (ReadPlain(qwBlockPos + Bavd::kTbl2kOffset, pHead, kTbl2kHeadSize) == 0) {
    Log("(VrkMXFReader::ReadTBL2K) ::ReadFile failed");
    return 0;
  }
  return 1;
}

// Works as ReadTBL2K does, but reads from the start of the block; pHead must hold kBavdHeadSize
// bytes.
int VrkMXFReader::ReadBAVD(uint64_t qwBlockPos, uint8_t* pHead) {
  if (m_hPlain < 0 || TbxSeek(m_hPlain, qwBlockPos) != 0) {
    Log("(VrkMXFReader::ReadBAVD) ::SetFilePos failed");
    return 0;
  }
  if (ReadPlain(qwBlockPos, pHead, kBavdHeadSize) == 0) {
    Log("(VrkMXFReader::ReadBAVD) ::ReadFile failed");
    return 0;
  }
  return 1;
}

// Takes the boundaries straight from the raw bytes, without decoding a Bavd. The bootstrap body
// gives the header's offset from the start of the block, and the header begins with the first
// field. Outputs may be null and stay untouched on failure.
int VrkMXFReader::GetBavdFieldBoundaries(const uint8_t* pBuffer, uint32_t dwLength, uint32_t* pdwFirst,
                                         uint32_t* pdwEnd) {
  // Prefix and the body fields up to the field count, read in place.
  const uint32_t dwNeed = bavd::kPrefixSize + kBodyFieldCount + 2;
  bool bBootStrap = pBuffer != nullptr && dwLength >= dwNeed && std::memcmp(pBuffer, "BAVD", 4) == 0;
  uint16_t wVersion = bBootStrap ? GetBE16(pBuffer + 4) : 0;
  if (bBootStrap) {
    const uint32_t dwBody = bavd::Major(wVersion) == 1 ? bavd::kBodySizeV1 : bavd::kBodySizeV2;
    bBootStrap = bavd::BootStrapSize(wVersion) != 0 && dwLength >= bavd::kPrefixSize + dwBody;
  }
  if (!bBootStrap) {
    Log("(VrkMXFReader::GetBavdFieldBoundaries) Load bootstrap failed");
    return 0;
  }
  const uint8_t* pBody = pBuffer + bavd::kPrefixSize;
  const uint16_t wHeaderVersion = GetBE16(pBody + kBodyHeaderVersion);
  const uint32_t dwHeaderOffset = GetBE32(pBody + kBodyHeaderOffset);
  const uint16_t wFieldCount = GetBE16(pBody + kBodyFieldCount);
  const uint32_t dwHeaderSize = bavd::HeaderSize(wHeaderVersion);
  // The offset is compared first because the subtraction is unsigned: with length 0x1000 and
  // offset 0x2000 it would wrap to 0xFFFFF000 and pass. An unknown header version still needs 4
  // bytes, so truncation is reported before the version.
  if (dwHeaderOffset > dwLength || dwLength - dwHeaderOffset < (dwHeaderSize != 0 ? dwHeaderSize : 4)) {
    Log("(VrkMXFReader::GetBavdFieldBoundaries) Insufficent buffer");
    return 0;
  }
  if (dwHeaderSize == 0 || wFieldCount > Bavd::kMaxElements) {
    Log("(VrkMXFReader::GetBavdFieldBoundaries) Load header failed");
    return 0;
  }
  const uint32_t dwFirst = GetBE32(pBuffer + dwHeaderOffset);
  if (pdwFirst != nullptr) *pdwFirst = dwFirst;
  if (pdwEnd != nullptr) *pdwEnd = dwFirst + wFieldCount;
  return 1;
}

// Settles once per file whether boundaries are read from tables (1) or descriptors (2); Release
// sets the choice back to 0.
void VrkMXFReader::ChooseBoundaryKind() {
  if (m_nBoundaryKind != 0) return;
  if (m_dwBlockSize != Bavd::kBlockSize2MB) {
    m_nBoundaryKind = 2;
    return;
  }
  // 2 MB blocks carry a table or a descriptor: the probe of the first block
  // decides, the archive block type when the probe knows neither.
  VrkTbx::CAlignedBuffer first;
  // Stays 0 when the allocation or the read fails, which then leads to the clip info's block type
  // just as an unrecognised block does.
  int nType = 0;
  if (first.Allocate(Bavd::kBlockSize2MB, kAlignment) && ReadPlain(kEssenceStart, first.Data(), Bavd::kBlockSize2MB))
    nType = IdentifyBlockFormat(first.Data(), Bavd::kBlockSize2MB, nullptr);
  if (nType == 1 || nType == 2)
    m_nBoundaryKind = nType;
  else if (nType == 0)
    m_nBoundaryKind = m_pClipInfo->block_type == 1 ? 1 : 2;
  else
    m_nBoundaryKind = 2;
}

// Returns -1 for a failed read, which ends the look, 0 for a block without valid boundaries, which
// the backward search steps over, and 1 for usable values. A table's numbers are written before
// they are checked, so the outputs count only with 1.
int VrkMXFReader::BlockBoundaries(uint64_t qwPos, uint32_t* pdwFirst, uint32_t* pdwEnd, const char* pszWhat) {
  if (m_nBoundaryKind == 1) {
    uint8_t head[kTbl2kHeadSize];
    if (ReadTBL2K(qwPos, head) == 0) {
      Log("(VrkMXFReader::UpdateStoredFileBoundaries) ReadTbl2k failed / %s", pszWhat);
      return -1;
    }
    *pdwFirst = GetLE32(head);
    *pdwEnd = GetLE32(head + 4);
    return CheckTbl2kHeader(*pdwFirst, *pdwEnd) ? 1 : 0;
  }
  VrkTbx::CAlignedBuffer head;
  if (!head.Allocate(kBavdHeadSize, kAlignment) || ReadBAVD(qwPos, head.Data()) == 0) {
    Log("(VrkMXFReader::UpdateStoredFileBoundaries) ReadBavd failed / %s", pszWhat);
    return -1;
  }
  return GetBavdFieldBoundaries(head.Data(), kBavdHeadSize, pdwFirst, pdwEnd);
}

// Takes one look at the file and returns 1 when both boundaries are known. The first field is
// probed until found; after that, a new file size leads to a search for the last data block and an
// unchanged one to a test for the footer. Boundaries from earlier looks are kept when a later one
// finds nothing new.
int VrkMXFReader::UpdateStoredFileBoundaries() {
  if (!IsOpen()) return 0;
  if (m_bFooterFound) return m_bFldInKnown && m_bFldOutKnown ? 1 : 0;
  uint64_t qwSize = 0;
  if (m_hPlain < 0 || TbxGetHandleSize(m_hPlain, &qwSize) != 0) {
    Log("(VrkMXFReader::UpdateStoredFileBoundaries) ::GetFileSize failed");
    return 0;
  }
  // Room for two whole blocks ensures that the backward search starts at least one block after the
  // essence start.
  const uint64_t qwTwoBlocks = kEssenceStart + 2 * uint64_t{m_dwBlockSize};
  if (qwSize >= qwTwoBlocks) ChooseBoundaryKind();

  if (!m_bFldInKnown && qwSize >= qwTwoBlocks) {
    uint32_t dwFirst = 0, dwEnd = 0;
    const int n = BlockBoundaries(kEssenceStart, &dwFirst, &dwEnd, "FldIn");
    if (n < 0) return 0;
    if (n == 0) {
      Log(m_nBoundaryKind == 1 ? "(VrkMXFReader::UpdateStoredFileBoundaries) CheckTbl2kHeader failed / FldIn"
                               : "(VrkMXFReader::UpdateStoredFileBoundaries) GetBavdFieldBoundaries failed / FldIn");
      return 0;
    }
    m_dwFldIn = dwFirst;
    m_bFldInKnown = true;
    Log("(VrkMXFReader::UpdateStoredFileBoundaries) FileFldIn = 0x%.08X", m_dwFldIn);
  }

  if (m_bFileSizeSeen && qwSize == m_qwLastFileSize) {
    // The writer has stopped growing the file: maybe the footer is there now.
    int nFooter = 0;
    const int nResult = m_pFileReader->GetHeaderData(m_pClipInfo.get(), true, &nFooter, 0);
    if (nResult != 0) {
      Log("(VrkMXFReader::UpdateStoredFileBoundaries) CMXF_Tarro_FileReader::GetHeaderData failed: result=%d", nResult);
      return 0;
    }
    if (nFooter != 0) {
      Log("(VrkMXFReader::UpdateStoredFileBoundaries) CMXF_Tarro_FileReader::GetHeaderData - Valid footer found");
      // From here on ReadCurrentBlock takes positions from the clip info, whose fields also
      // replace the probed boundaries.
      m_bFooterFound = true;
      ::close(m_hPlain);
      m_hPlain = -1;
      m_dwFldIn = static_cast<uint32_t>(m_pClipInfo->file_field_in);
      m_dwFldOut = static_cast<uint32_t>(m_pClipInfo->file_field_out);
      m_bFldInKnown = m_bFldOutKnown = true;
    }
  } else {
    // Noted before the search, so the next look at an unchanged size goes to the footer test even
    // if this search finds nothing.
    m_qwLastFileSize = qwSize;
    m_bFileSizeSeen = true;
    if (qwSize >= qwTwoBlocks) {
      // Start of the last complete block: with a size of kEssenceStart + 5 blocks + 0x1000, the
      // remainder 0x1000 is dropped and one block subtracted, which leaves kEssenceStart + 4
      // blocks, stored below as index 4.
      uint64_t qwPos = qwSize - ((qwSize - kEssenceStart) % m_dwBlockSize) - m_dwBlockSize;
      bool bFirstMiss = true;
      for (;;) {
        if (qwPos < kEssenceStart) {
          Log("(VrkMXFReader::UpdateStoredFileBoundaries) No valid data block found");
          return 0;
        }
        uint32_t dwFirst = 0, dwEnd = 0;
        const int n = BlockBoundaries(qwPos, &dwFirst, &dwEnd, "FldOut");
        if (n < 0) return 0;
        if (n > 0) {
          Log("(VrkMXFReader::UpdateStoredFileBoundaries) Valid data block found at pos 0x%llX",
              static_cast<unsigned long long>(qwPos));
          m_dwFldOut = dwEnd;
          m_bFldOutKnown = true;
          m_nLastDataBlock = static_cast<int32_t>((qwPos - kEssenceStart) / m_dwBlockSize);
          break;
        }
        if (bFirstMiss) {
          Log(m_nBoundaryKind == 1 ? "(VrkMXFReader::UpdateStoredFileBoundaries) CheckTbl2kHeader failed / FldOut : Last "
                                     "available block is not a data block"
                                   : "(VrkMXFReader::UpdateStoredFileBoundaries) GetBavdFieldBoundaries failed / FldOut : "
                                     "Last available block is not a data block");
          bFirstMiss = false;
        }
        Log("(VrkMXFReader::UpdateStoredFileBoundaries) No valid data block found at pos 0x%llX",
            static_cast<unsigned long long>(qwPos));
        // No step back is made with less than one block between qwPos and the essence start, which
        // also keeps the unsigned position from wrapping.
        if (qwPos < kEssenceStart + m_dwBlockSize) {
          Log("(VrkMXFReader::UpdateStoredFileBoundaries) No valid data block found");
          return 0;
        }
        qwPos -= m_dwBlockSize;
      }
      Log("(VrkMXFReader::UpdateStoredFileBoundaries) FileSize = 0x%llX - FileFldOut = 0x%.08X",
          static_cast<unsigned long long>(qwSize), m_dwFldOut);
    }
  }
  return m_bFldInKnown && m_bFldOutKnown ? 1 : 0;
}

// Pauses between looks but not before the first: 5 looks at 2000 ms pause for 8000 ms at most. The
// footer is tested for only when a look sees the same size as the one before, so a growing file
// uses up looks without a test. With dwMaxLooks 0 the present state is reported.
uint32_t VrkMXFReader::WaitForFooter(uint32_t dwMaxLooks, uint32_t dwPauseMs) {
  if (!IsOpen()) return VRKMXFERR_UNSUCCESSFUL;
  for (uint32_t i = 0; i < dwMaxLooks && !m_bFooterFound; ++i) {
    if (i > 0) {
      if (m_wait)
        m_wait(dwPauseMs);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(dwPauseMs));
    }
    // The result is ignored: a look that fails just counts as one try.
    UpdateStoredFileBoundaries();
  }
  return m_bFooterFound ? VRKMXFERR_SUCCESS : VRKMXFERR_TIMEOUT;
}
