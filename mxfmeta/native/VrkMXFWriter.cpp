/*
 * Writes a server-native MXF file as fixed-size blocks from kEssenceStart on, with a header before
 * them and a footer after them. Open picks the block layout and prepares one block buffer;
 * AddPicture fills it and, when it is full, has it written and starts the next. Each written block
 * is entered in the clip info, which Close turns into the footer and the final header. The count
 * of written blocks ties the steps together: block positions, the data size in the header and the
 * footer place of a new file derive from it. Update mode changes metadata only and refuses
 * pictures.
 */
#include "mxfmeta/native/VrkMXFWriter.h"

#include <cstring>
#include <new>

#include "mxfmeta/archive/MXF_Tarro_FileReader.h"
#include "mxfmeta/archive/MXF_Tarro_FileWriter.h"
#include "mxfmeta/block/VrkMXFBlockWriter.h"
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo.h"
#include "mediavocab/clipmeta/common/VrkMXFErrors.h"

namespace {

// Write size limits handed to the file writer before it opens the file. The upper one equals the
// largest block size in kFormats.
constexpr uint32_t kMinWrite = 0x80000;
constexpr uint32_t kMaxWrite = 0x800000;
constexpr uint32_t kAlignment = 4096;

// One output block format. The block writer and the clip info number block types separately:
// formats 2 and 4 share archive type 2 but use block types 3 and 2.
struct OutputFormat {
  int nBlockType;
  uint32_t dwBlockSize;
  int nArchiveBlockType;
  // Section versions; 0 keeps the descriptor's defaults.
  uint16_t wBootStrap, wHeader, wField, wRecord;
  bool bBlockMode1;
};

// The row is the format number less one, so the order is fixed and the range check in Open must
// match the row count. Format 4, for example, is row 3: block type 2 in blocks of 0x200000.
constexpr OutputFormat kFormats[] = {
    {1, 0x200000, 1, 0, 0, 0, 0, false},
    {3, 0x800000, 2, 0x101, 0x101, 0x101, 0x101, false},
    {3, 0x800000, 2, 0x101, 0x102, 0x102, 0x101, false},
    {2, 0x200000, 2, 0x101, 0x102, 0x102, 0x101, false},
    {3, 0x800000, 2, 0, 0, 0, 0, true},
};

}  // namespace

VrkMXFWriter::VrkMXFWriter() = default;

// Destroying an open writer still finishes the file, but the result of Close is lost; call Close
// directly to learn of errors.
VrkMXFWriter::~VrkMXFWriter() {
  if (IsOpen()) Close();
}

// The block writer exists only while a file is open, so the log may be set before Open, which then
// connects the block writer itself.
int VrkMXFWriter::SetLogFile(const char* pszPath, uint32_t dwMaxBytes) {
  const int nResult = VrkMXFLog::SetLogFile(pszPath, dwMaxBytes);
  if (m_pBlockWriter != nullptr) m_pBlockWriter->UseLogOf(this);
  return nResult;
}

// Drops all state without writing anything. The block writer goes first because it was given a
// pointer into the block buffer.
void VrkMXFWriter::Release() {
  m_pBlockWriter.reset();
  m_block.Free();
  m_pClipInfo.reset();
  m_pFileWriter.reset();
  m_dwBlockSize = 0;
  m_dwBlocksWritten = 0;
  m_nMode = kCreate;
  m_nOutputBlockFormat = 0;
}

// A file still open is finished before the arguments are checked, so even a call that then fails
// ends the previous one. Format 0 means format 1.
uint32_t VrkMXFWriter::Open(const char* pszPath, int nMode, int nOutputBlockFormat) {
  if (IsOpen()) Close();
  if (nOutputBlockFormat == 0) nOutputBlockFormat = 1;
  if (nOutputBlockFormat < 1 || nOutputBlockFormat > 5)
    return Fail(VRKMXFERR_UNSUCCESSFUL, "(VrkMXFWriter::Open) Unknown output block format (%d)", nOutputBlockFormat);
  if (pszPath == nullptr) return VRKMXFERR_INVALID_PARAMETER;
  const OutputFormat& f = kFormats[nOutputBlockFormat - 1];
  // A failed open writes no metadata: an update target stays as it was.
  auto fail = [this](uint32_t dwCode) {
    // Closes the file writer directly, since VrkMXFWriter::Close would write a footer and a
    // header.
    if (m_pFileWriter != nullptr && m_pFileWriter->IsOpen()) m_pFileWriter->Close();
    Release();
    return dwCode;
  };

  m_pFileWriter.reset(new (std::nothrow) CMXF_Tarro_FileWriter());
  m_pClipInfo.reset(new (std::nothrow) CMXF_Tarro_ClipInfo());
  m_pBlockWriter.reset(new (std::nothrow) VrkMXFBlockWriter());
  if (m_pFileWriter == nullptr || m_pClipInfo == nullptr || m_pBlockWriter == nullptr ||
      !m_block.Allocate(f.dwBlockSize, kAlignment))
    return fail(VRKMXFERR_OUT_OF_MEMORY);
  // Blocks are written whole, so bytes the block writer leaves unused reach the file as zeros.
  std::memset(m_block.Data(), 0, f.dwBlockSize);
  m_pBlockWriter->UseLogOf(this);
  m_nMode = nMode;
  m_nOutputBlockFormat = nOutputBlockFormat;
  m_dwBlockSize = f.dwBlockSize;
  m_pClipInfo->block_size = f.dwBlockSize;
  m_pClipInfo->block_type = f.nArchiveBlockType;

  // Each step runs only if those before it succeeded, and the first error is what Open returns.
  // The buffer is attached last, once type, versions and mode are settled.
  uint32_t dwResult = m_pBlockWriter->SetBlockType(f.nBlockType);
  if (dwResult == 0 && f.wBootStrap != 0) dwResult = m_pBlockWriter->SetBavdBootStrapVersion(f.wBootStrap);
  if (dwResult == 0 && f.wHeader != 0) dwResult = m_pBlockWriter->SetBavdHeaderVersion(f.wHeader);
  if (dwResult == 0 && f.wField != 0) dwResult = m_pBlockWriter->SetBavdElemFieldVersion(f.wField);
  if (dwResult == 0 && f.wRecord != 0) dwResult = m_pBlockWriter->SetBavdElemRecordVersion(f.wRecord);
  if (dwResult == 0 && f.bBlockMode1) dwResult = m_pBlockWriter->SetBlockMode(1);
  if (dwResult == 0) dwResult = m_pBlockWriter->SetBlockBuffer(m_block.Data(), m_dwBlockSize, 0);
  if (dwResult != 0) return fail(dwResult);

  m_pFileWriter->SetMinMaxWr(kMinWrite, kMaxWrite);
  int nResult = m_pFileWriter->Open(pszPath);
  if (nResult != 0)
    return fail(Fail(VRKMXFERR_MXF_WRITE, "(VrkMXFWriter::Open) CMXF_Tarro_FileWriter::Open failed: result=%d", nResult));

  m_dwBlocksWritten = 0;
  // A new file is cut to length 0 and needs no seek here, because WriteCurrentBlock moves to the
  // block's position itself.
  if (nMode == kCreate) {
    nResult = m_pFileWriter->SetFileSize(0);
    if (nResult != 0)
      return fail(
          Fail(VRKMXFERR_MXF_WRITE, "(VrkMXFWriter::Open) CMXF_Tarro_FileWriter::SetFileSize failed: result=%d", nResult));
  } else if (nMode == kUpdate) {
    dwResult = OpenUpdate(pszPath);
    if (dwResult != 0) return fail(dwResult);
  }
  return VRKMXFERR_SUCCESS;
}

// Reads the existing metadata through a second handle into m_pClipInfo, replacing what Open put
// there. A file without a valid footer cannot be updated.
uint32_t VrkMXFWriter::OpenUpdate(const char* pszPath) {
  CMXF_Tarro_FileReader reader("VrkMXFWriter");
  int nResult = reader.Open(pszPath);
  if (nResult != 0)
    return Fail(VRKMXFERR_MXF_READ, "(VrkMXFWriter::Open) CMXF_Tarro_FileReader::Open failed: result=%d", nResult);
  int nFooter = 0;
  nResult = reader.GetHeaderData(m_pClipInfo.get(), true, &nFooter, 0);
  if (nResult != 0)
    return Fail(VRKMXFERR_MXF_READ, "(VrkMXFWriter::Open) CMXF_Tarro_FileReader::GetHeaderData failed: result=%d",
                nResult);
  if (nFooter == 0) return Fail(VRKMXFERR_MXF_INFO, "(VrkMXFWriter::Open) CMXF_Tarro_FileReader::GetHeaderData - Invalid footer");
  m_pClipInfo->Load_Thumbnails(pszPath, true);
  uint64_t qwMainData = 0, qwFooter = 0;
  nResult = reader.GetFileInfo(&qwMainData, &qwFooter);
  if (nResult != 0 || qwFooter < kEssenceStart)
    return Fail(VRKMXFERR_MXF_INFO, "(VrkMXFWriter::Open) CMXF_Tarro_FileReader::GetFileInfo failed: result=%d", nResult);
  // The header read back must describe blocks of the size being written.
  if (m_pClipInfo->block_size != m_dwBlockSize)
    return Fail(VRKMXFERR_MXF_INFO, "(VrkMXFWriter::Open) Block size of the file (0x%X) is not 0x%X",
                m_pClipInfo->block_size, m_dwBlockSize);
  // Recovers the block count from the data size: 0x600000 bytes in blocks of 0x200000 give 3.
  // SetInfo and Close multiply it back into the header's data size.
  m_dwBlocksWritten = static_cast<uint32_t>(qwMainData / m_dwBlockSize);
  nResult = m_pFileWriter->SetFilePos(qwFooter);
  if (nResult != 0)
    return Fail(VRKMXFERR_MXF_WRITE, "(VrkMXFWriter::Open) CMXF_Tarro_FileWriter::SetFilePos failed: result=%d",
                nResult);
  nResult = reader.Close();
  if (nResult != 0)
    return Fail(VRKMXFERR_MXF_READ, "(VrkMXFWriter::Open) CMXF_Tarro_FileReader::Close failed: result=%d", nResult);
  return VRKMXFERR_SUCCESS;
}

// Can be called before or between pictures, as the header gets the data size written so far. The
// footer position is passed as 0 until Close knows it.
uint32_t VrkMXFWriter::SetInfo(const VrkMXFInfo& info) {
  if (!IsOpen()) return VRKMXFERR_UNSUCCESSFUL;
  const uint32_t dwResult = FillClipInfo(info);
  if (dwResult != 0) return dwResult;
  m_pClipInfo->SyncFromMainClip();
  if (m_pFileWriter->SetHeaderData(m_pClipInfo.get(), uint64_t{m_dwBlocksWritten} * m_dwBlockSize, 0) != 0)
    return Fail(VRKMXFERR_MXF_INFO, "(VrkMXFWriter::SetInfo) CMXF_Tarro_FileWriter::SetHeaderData failed");
  if (m_pFileWriter->WriteHeader() != 0)
    return Fail(VRKMXFERR_MXF_WRITE, "(VrkMXFWriter::SetInfo) CMXF_Tarro_FileWriter::WriteHeader failed");
  return VRKMXFERR_SUCCESS;
}

uint32_t VrkMXFWriter::SetFirstField(uint32_t dwField) {
  if (!IsOpen()) return VRKMXFERR_UNSUCCESSFUL;
  return m_pBlockWriter->SetFirstField(dwField);
}

// Without the clearing, data of the previous block would remain wherever the new one writes
// nothing.
uint32_t VrkMXFWriter::StartBlock() {
  std::memset(m_block.Data(), 0, m_dwBlockSize);
  return m_pBlockWriter->SetBlockBuffer(m_block.Data(), m_dwBlockSize, 0);
}

uint32_t VrkMXFWriter::AddPicture(uint32_t nPictures, const uint32_t* pVideoInfo, const uint8_t* pVideoData,
                                  size_t nVideoData, uint32_t nAudio, const uint32_t* pAudioInfo,
                                  const uint8_t* pAudioData, size_t nAudioData, uint32_t nFieldData,
                                  const uint32_t* pFieldDataSizes, const uint8_t* pFieldData, size_t nFieldDataBytes) {
  if (!IsOpen()) return VRKMXFERR_UNSUCCESSFUL;
  if (m_nMode == kUpdate)
    return Fail(VRKMXFERR_NOT_IMPLEMENTED, "(VrkMXFWriter::AddPicture) Not implemented in UPDATE mode");
  // The same arguments may be used twice, the second time on a fresh block.
  auto add = [&] {
    return m_pBlockWriter->AddPicture(nPictures, pVideoInfo, pVideoData, nVideoData, nAudio, pAudioInfo, pAudioData,
                                      nAudioData, nFieldData, pFieldDataSizes, pFieldData, nFieldDataBytes);
  };
  uint32_t dwResult = add();
  // With no field in the block, a new one would offer no more room, so the error goes to the
  // caller and no empty block is written. The retry happens once; its result is returned as it is.
  if ((dwResult == VRKMXFERR_INSUFFICIENT_BUFFER || dwResult == VRKMXFERR_EXT_BLOCK_NEEDED) &&
      m_pBlockWriter->GetFieldCount() > 0) {
    dwResult = WriteCurrentBlock();
    if (dwResult != 0)
      return Fail(dwResult, "(VrkMXFWriter::AddPicture) WriteCurrentBlock failed: %s", VrkMXFGetErrorText(dwResult));
    dwResult = StartBlock();
    if (dwResult == 0) dwResult = add();
  }
  return dwResult;
}

// Leaves the buffer as it is: StartBlock must follow before more pictures are added.
uint32_t VrkMXFWriter::WriteCurrentBlock() {
  if (!IsOpen()) return VRKMXFERR_UNSUCCESSFUL;
  // The product is formed in 64 bits, as 512 blocks of 0x800000 already exceed 32. Block 3 of that
  // size lies at 0x1A00000.
  const uint64_t qwPos = kEssenceStart + uint64_t{m_dwBlocksWritten} * m_dwBlockSize;
  // A header written by SetInfo between two blocks may have moved the file position.
  if (m_pFileWriter->GetFilePos() != qwPos) {
    const int nResult = m_pFileWriter->SetFilePos(qwPos);
    if (nResult != 0)
      return Fail(VRKMXFERR_MXF_WRITE,
                  "(VrkMXFWriter::WriteCurrentBlock) CMXF_Tarro_FileWriter::SetFilePos failed: result=%d", nResult);
  }
  uint32_t dwWritten = 0;
  const int nResult = m_pFileWriter->WriteData(m_block.Data(), m_dwBlockSize, &dwWritten);
  if (nResult != 0)
    return Fail(VRKMXFERR_MXF_WRITE, "(VrkMXFWriter::WriteCurrentBlock) CMXF_Tarro_FileWriter::WriteData failed: result=%d",
                nResult);
  if (dwWritten != m_dwBlockSize)
    return Fail(VRKMXFERR_MXF_WRITE,
                "(VrkMXFWriter::WriteCurrentBlock) CMXF_Tarro_FileWriter::WriteData - dwBytesWr[0x%X] != BLOCK_SIZE[0x%X]",
                dwWritten, m_dwBlockSize);
  // Entered only after a complete write, so a failed block neither appears in the index nor raises
  // the count.
  m_pClipInfo->AppendBlock(m_pBlockWriter->GetFirstField(), m_pBlockWriter->GetCurrentField(), qwPos);
  ++m_dwBlocksWritten;
  return VRKMXFERR_SUCCESS;
}

// Goes on after an error so that the file is still closed and the state released; the first error
// is returned. Without an open file it succeeds.
uint32_t VrkMXFWriter::Close() {
  if (!IsOpen()) {
    Release();
    return VRKMXFERR_SUCCESS;
  }
  uint32_t dwResult = VRKMXFERR_SUCCESS;
  auto keep = [&dwResult](uint32_t r) {
    if (dwResult == 0) dwResult = r;
  };
  if (m_pFileWriter->IsOpen()) {
    // The last, partly filled block is still in memory here. Update mode has none, since
    // AddPicture refuses it.
    if (m_nMode != kUpdate && m_pBlockWriter->GetFieldCount() > 0) {
      const uint32_t r = WriteCurrentBlock();
      if (r != 0) keep(Fail(r, "(VrkMXFWriter::Close) WriteCurrentBlock failed: %s", VrkMXFGetErrorText(r)));
    }
    // The footer follows the last block, wherever the header write left
    // the file position.
    const uint64_t qwEnd = kEssenceStart + uint64_t{m_dwBlocksWritten} * m_dwBlockSize;
    // An update puts the footer back where the clip info says it was. A new file with three blocks
    // of 0x200000 gets it at 0x800000.
    const uint64_t qwFooterAt = m_nMode == kUpdate && m_pClipInfo->footer_position >= kEssenceStart
                                    ? m_pClipInfo->footer_position
                                    : qwEnd;
    if (m_pFileWriter->GetFilePos() != qwFooterAt && m_pFileWriter->SetFilePos(qwFooterAt) != 0)
      keep(Fail(VRKMXFERR_MXF_WRITE, "(VrkMXFWriter::Close) CMXF_Tarro_FileWriter::SetFilePos failed"));
    int nOk = 0;
    // The footer has to be written before the header, which records the position returned here.
    const uint64_t qwFooter = m_pFileWriter->Set_And_Write_FooterData(m_pClipInfo.get(), true, &nOk);
    if (nOk == 0) keep(Fail(VRKMXFERR_MXF_WRITE, "(VrkMXFWriter::Close) CMXF_Tarro_FileWriter::Set_And_Write_FooterData failed"));
    if (m_pFileWriter->SetHeaderData(m_pClipInfo.get(), qwEnd - kEssenceStart, qwFooter) != 0)
      keep(Fail(VRKMXFERR_MXF_WRITE, "(VrkMXFWriter::Close) CMXF_Tarro_FileWriter::SetHeaderData failed"));
    else if (m_pFileWriter->WriteHeader() != 0)
      keep(Fail(VRKMXFERR_MXF_WRITE, "(VrkMXFWriter::Close) CMXF_Tarro_FileWriter::WriteHeader failed"));
    const int nResult = m_pFileWriter->Close();
    if (nResult != 0)
      keep(Fail(VRKMXFERR_MXF_WRITE, "(VrkMXFWriter::Close) CMXF_Tarro_FileWriter::Close failed: result=%d", nResult));
  }
  Release();
  return dwResult;
}
