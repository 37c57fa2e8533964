/*
 * Reads MXF files laid out as equal blocks after a header area and hands out their video elements
 * and audio fields frame by frame. OpenSrc parses the header, decides whether the file is
 * finished, still growing or left incomplete, and loads the first block; ReadNextBlock parses each
 * block's Bavd descriptor, which the getters and the seek then consult. Video and audio keep
 * separate cursors into one shared block buffer, and loading a block resets both. InitVrkData
 * belongs after OpenSrc: besides filling the caller's info it sets the audio fields per frame and
 * the padded frame size that later reads use. Pointers handed out lead into the handler's own
 * buffers and last until the next read or close.
 */
#include "formathandlers/handlers/vrk/FormatVrkHandler.h"

#include "formathandlers/HandlerLog.h"
#include "mediavocab/codec/AVCIntraHelper.h"
#include "mediavocab/codec/MediaCodes.h"
#include "mxfmeta/archive/MXF_Tarro_FileReader.h"
#include "mxfmeta/block/Bavd.h"
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo.h"
#include "mediavocab/clipmeta/common/ByteOrder.h"
#include "mediavocab/clipmeta/idgen/VrkMXFIdWord.h"
#include "mediavocab/clipmeta/info/VrkMXFInfo.h"
#include "mxfmeta/native/VrkMXFReader.h"
#include "platform/win32/WriterProbe.h"
#include "toolbox/file/FileHelpers.h"
#include "toolbox/timecode/VideoSystemTable.h"
#include "vrkdatareader/fileio/VrkFileReader.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace {

constexpr const char* kWhere = " (FormatVrkHandler)";

// Eight bytes are required, not four, because PrivateLength goes on to read the length word at
// bytes 6 and 7.
bool IsPrivateBlock(const std::uint8_t* p, std::uint32_t size) {
  return size >= 8 && p[0] == 0xFF && p[1] == 0xFE && p[2] == 0xFD && p[3] == 0xFC;
}

// Bytes of the private data blocks at the start of an element.
std::uint32_t PrivateLength(const std::uint8_t* p, std::uint32_t size) {
  std::uint32_t at = 0;
  while (IsPrivateBlock(p + at, size - at)) {
    // The length word counts units of 128 bytes, so 4 means 512. A zero length would loop forever
    // and one past the element would make size - at wrap, so either ends the scan and leaves the
    // rest as essence.
    const std::uint32_t len = std::uint32_t{mxfmeta::GetBE16(p + at + 6)} * 128;
    if (len == 0 || len > size - at) break;
    at += len;
  }
  return at;
}

// Reverses the bytes of each 32-bit word in place. A tail shorter than four bytes stays as it is:
// with n = 10, eight bytes are swapped. The memcpy calls allow p to be unaligned.
void SwapWords(std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i + 4 <= n; i += 4) {
    std::uint32_t w;
    std::memcpy(&w, p + i, 4);
    w = __builtin_bswap32(w);
    std::memcpy(p + i, &w, 4);
  }
}

// A JPEG that opens with FF D8 FF DB looks like this once its words are reversed. After SwapWords
// has restored the data the test fails, so an element read twice from the same block is not
// swapped back.
bool IsSwappedJpeg(const std::uint8_t* p, std::uint32_t size) {
  return size >= 4 && p[0] == 0xDB && p[1] == 0xFF && p[2] == 0xD8 && p[3] == 0xFF;
}

bool Is50Hz(int vs) { return vs == 3 || vs == 6; }

// The tm fields count years from 1900 and months from 0. A zeroed tm therefore reads as 1900 and
// is refused, which lets InitVrkData move on to its next date source.
bool ValidDate(const std::tm& t) {
  const int year = t.tm_year + 1900;
  return year >= 2001 && year <= 2200 && t.tm_mon >= 0 && t.tm_mon <= 11 && t.tm_mday >= 0 && t.tm_mday <= 31;
}

}  // namespace

// Bit 0 of nOpenMode asks for every element of a frame instead of the first one, bit 1 keeps the
// private data blocks in front of the essence; 3 sets both. The clip and descriptor objects exist
// from here on, so getters that dereference them work before a file is open.
CFormatVrkHandler::CFormatVrkHandler(qvn::media::MediaFile nFileType, int nOpenMode)
    : CFormatHandler(nFileType),
      m_pClip(std::make_unique<CMXF_Tarro_ClipInfo>()),
      m_pBavd(std::make_unique<Bavd>()),
      m_bAllElements((nOpenMode & 1) != 0),
      m_bKeepPrivate((nOpenMode & 2) != 0) {}

CFormatVrkHandler::~CFormatVrkHandler() { CloseSrc(); }

qvn::media::ClipCodec CFormatVrkHandler::GetClipDataType() const { return m_pClip->video_codec; }

// Frees the block and both gather buffers, so pointers returned earlier by the video and audio
// getters are dead after this call.
void CFormatVrkHandler::Release() {
  m_block.reset();
  m_videoGather.clear();
  m_videoGather.shrink_to_fit();
  m_audioGather.clear();
  m_audioGather.shrink_to_fit();
}

// Also runs with no reader open: OpenSrc calls it first to drop an earlier file, and the
// destructor calls it last.
void CFormatVrkHandler::CloseSrc() {
  if (m_pReader) m_pReader->Close();
  m_pReader.reset();
  Release();
}

// Takes ownership of pReader and destroys it before the file is opened again by path. The name is
// copied first because it comes from the object being destroyed, and it is cut to 260 characters.
int CFormatVrkHandler::OpenSrc(CVrkFileReader* pReader) {
  std::unique_ptr<CVrkFileReader> owned(pReader);
  if (!owned) return -1;
  std::string name = owned->GetFileName();
  if (name.size() > 260) name.resize(260);
  owned.reset();
  return OpenSrc(name.c_str());
}

// Asks for the size by path on each call, so the polling in CheckGrowingFileInfo sees the length
// the writer has reached by then.
bool CFormatVrkHandler::FileSize(std::uint64_t& size) const {
  return TbxGetFileSize(m_sPath.c_str(), &size) == 0;
}

// Moves the end of the readable area to the last whole block. While the file grows, up to
// kMarginBlocks blocks are held back, but no more than were already known. With a margin of 2 and
// 10 known blocks, growth to 11 gives 9 and changes nothing, growth to 13 gives 11.
void CFormatVrkHandler::UpdateUsableEnd(std::uint64_t qwFileSize) {
  // Without this a file shorter than the header area would wrap the unsigned subtraction, and an
  // unset block size would divide by zero.
  if (qwFileSize < kHeaderArea || m_dwBlockSize == 0) return;
  const std::uint64_t e = kHeaderArea + (qwFileSize - kHeaderArea) / m_dwBlockSize * m_dwBlockSize;
  std::uint64_t end = e;
  if (m_bGrowing) {
    const std::uint64_t margin = std::uint64_t{kMarginBlocks} * m_dwBlockSize;
    // Zero on the first call after opening, so that call holds nothing back and exposes all whole
    // blocks present.
    const std::uint64_t known = m_qwUsableEnd > kHeaderArea ? m_qwUsableEnd - kHeaderArea : 0;
    const std::uint64_t keep = std::min(known, margin);
    end = e > kHeaderArea + keep ? e - keep : kHeaderArea;
  }
  // The usable end only moves forward.
  if (end > m_qwUsableEnd) m_qwUsableEnd = end;
}

// Returns 0, the reader's own codes, -1 for a null path or a bad block size, -2 when the file size
// cannot be read, or what the first block read returns. Any file opened before is closed first,
// even if the new one then fails.
int CFormatVrkHandler::OpenSrc(const char* pszPath) {
  if (pszPath == nullptr) return -1;
  CloseSrc();
  m_pReader = std::make_unique<CMXF_Tarro_FileReader>("FormatVrkHandler");
  const int r = m_pReader->Open(pszPath);
  if (r != 0) {
    m_pReader.reset();
    return r;
  }
  m_sPath = pszPath;
  m_szSrcPath = pszPath;
  m_bGrowing = false;
  // The place of the descriptor inside a block is found out again for each file, by its first
  // block read.
  m_bPlaceKnown = false;
  // Has to be cleared by hand: UpdateUsableEnd refuses to move backwards, so the end of a longer
  // earlier file would otherwise stay in force.
  m_qwUsableEnd = 0;
  m_pClip = std::make_unique<CMXF_Tarro_ClipInfo>();
  int footer = 0;
  const int h = m_pReader->GetHeaderData(m_pClip.get(), true, &footer, 0);
  if (h != 0) {
    CloseSrc();
    return h;
  }
  m_bClosed = footer != 0;
  m_dwBlockSize = m_pClip->block_size;
  // Everything below divides by the block size or subtracts kTrailer from it, so a header with any
  // other size stops the opening here.
  if (m_dwBlockSize != Bavd::kBlockSize2MB && m_dwBlockSize != Bavd::kBlockSize8MB) {
    LOG4CXX_ERROR(FormatHelperLogger(), "CFormatVrkHandler::OpenSrc: invalid block size " << m_dwBlockSize << kWhere);
    CloseSrc();
    return -1;
  }
  if (!m_bClosed) {
    LOG4CXX_INFO(FormatHelperLogger(), "CFormatVrkHandler::OpenSrc: *** Vrk Mxf File doesn't have a valid footer !!"
                                           << kWhere);
    std::uint64_t size = 0;
    if (!FileSize(size)) {
      LOG4CXX_ERROR(FormatHelperLogger(), "CFormatVrkHandler::OpenSrc: GetFileSize returned and error ..." << kWhere);
      CloseSrc();
      return -2;
    }
    // Growing is assumed until the writer check below says otherwise. With m_bClosed this gives
    // three states: closed, growing, or neither, which is an incomplete file nobody writes to any
    // more and which is read up to its last whole block.
    m_bGrowing = true;
    std::uint64_t mainData = 0, footerPos = 0;
    // This lookup serves the log message alone; a footer position announced here does not make the
    // file count as closed.
    if (m_pReader->GetFileInfo(&mainData, &footerPos) == 0 && footerPos != 0) {
      LOG4CXX_INFO(FormatHelperLogger(), "CFormatVrkHandler::OpenSrc: Footer position: "
                                             << footerPos << " / file size: " << size
                                             << " -> trying to access live [truncated file !?]" << kWhere);
    }
    // An installed m_probe takes the place of the platform's check for a writer.
    const bool held = m_probe ? m_probe(m_sPath) : qvn::platform::IsFileHeldByWriter(m_sPath);
    if (!held) {
      LOG4CXX_INFO(FormatHelperLogger(),
                   "CFormatVrkHandler::OpenSrc: Write File access granted -> closed uncomplete file ?" << kWhere);
      m_bGrowing = false;
    }
    // Needs m_dwBlockSize and the final value of m_bGrowing, hence its place after both are
    // settled.
    UpdateUsableEnd(size);
    if (m_bGrowing)
      LOG4CXX_INFO(FormatHelperLogger(), "CFormatVrkHandler::OpenSrc: Processing growing file, last valid block index: "
                                             << m_qwUsableEnd << kWhere);
  }
  // Not cleared: a block is used only once a read has filled all of it.
  m_block.reset(new std::uint8_t[m_dwBlockSize]);
  SetAudioCadence(m_pClip->video_system);
  // Each audio track stands for four channels, so 2 tracks give 8; a negative count is taken as
  // none.
  m_nAudioChannels = 4 * static_cast<std::uint32_t>(std::max(m_pClip->nb_audio_tracks, 0));
  m_nAudioBytesPerField = m_nAudioChannels * static_cast<std::uint32_t>(m_nChannelBlockBytes);
  // At least one view is assumed, as a zero would make the fields-per-picture quotient in
  // ReadNextBlock meaningless.
  m_nViews = static_cast<std::uint32_t>(std::clamp(m_pClip->nb_videos, 1, kVideoInfoCount));
  m_nVideoIndex = m_nAudioIndex = m_nFieldsInBlock = 0;
  const int b = SeekAndRead(kHeaderArea);
  // Unlike the failures above, this one leaves the reader open and m_qwBlockPos on the first
  // block, so a later ReadNextBlock tries the same block again.
  if (b != 0) return b;
  // A header without a first field takes it from the first block, which is why this has to wait
  // for the read.
  if (m_pClip->file_field_in == 0) m_pClip->file_field_in = static_cast<std::int32_t>(BlockFirstField());
  // For video systems below 6 the clip starts on an even field: a first field of 7 becomes 8, and
  // the audio cursor skips the odd field. This must follow the block read, which sets both cursors
  // to zero.
  if (m_pClip->video_system < 6 && (m_pClip->file_field_in & 1) != 0) {
    m_pClip->file_field_in += 1;
    m_nAudioIndex = 1;
    m_nVideoIndex = ElementsPerFrame() / std::max<std::uint32_t>(m_nFieldsPerPicture, 1);
  }
  return 0;
}

std::uint32_t CFormatVrkHandler::BlockFirstField() const { return m_pBavd->GetFirstField(); }

// Views times fields per frame, divided by the fields one picture covers. Two views with 2 audio
// fields per frame make 4 elements when each picture is a field and 2 when it is a whole frame.
// The floor of 1 keeps the video cursor moving.
std::uint32_t CFormatVrkHandler::ElementsPerFrame() const {
  const std::uint32_t perFrame = m_nViews * m_nAudioFieldsPerFrame / std::max<std::uint32_t>(m_nFieldsPerPicture, 1);
  return std::max<std::uint32_t>(perFrame, 1);
}

// After a successful read m_qwBlockPos already points at the block behind the loaded one;
// GoToSrcFieldOffset subtracts 1 for that reason.
int CFormatVrkHandler::SeekAndRead(std::uint64_t qwPos) {
  m_qwBlockPos = qwPos;
  return ReadNextBlock();
}

bool CFormatVrkHandler::FooterAppeared(std::uint64_t& footerPos) {
  // The header is read afresh; a footer position counts once the file
  // reaches it (a truncated copy of a finished file announces one too).
  std::uint64_t mainData = 0, size = 0;
  footerPos = 0;
  if (m_pReader->GetFileInfo(&mainData, &footerPos) != 0 || footerPos == 0) return false;
  // The size has to exceed the position: a file that ends exactly there does not hold any of the
  // footer yet.
  if (!FileSize(size) || size <= footerPos) {
    footerPos = 0;
    return false;
  }
  return true;
}

// Tells whether the block at m_qwBlockPos may be read. For a growing file it can block the caller
// through kGrowthTries pauses. It throws when the size cannot be read, which ReadNextBlock turns
// into -2.
bool CFormatVrkHandler::CheckGrowingFileInfo() {
  const std::uint64_t needed = m_qwBlockPos + m_dwBlockSize;
  if (m_bClosed) return true;
  // Blocks inside the known area need no access to the file system.
  if (needed <= m_qwUsableEnd) return true;
  if (m_bGrowing) {
    const std::uint64_t before = m_qwUsableEnd;
    std::uint64_t footerPos = 0;
    if (FooterAppeared(footerPos)) {
      LOG4CXX_INFO(FormatHelperLogger(),
                   "CFormatVrkHandler::CheckGrowingFileInfo: Closed Growing File ! -> Last block index: " << footerPos
                                                                                                         << kWhere);
      // The flag is cleared before UpdateUsableEnd, so that no margin is held back any more. The
      // new end comes from the footer position and not from the file size, because the blocks stop
      // where the footer starts.
      m_bGrowing = false;
      m_bClosed = true;
      UpdateUsableEnd(footerPos);
      return needed <= m_qwUsableEnd || m_qwUsableEnd > before;
    }
    // Each round first measures the file, then looks for a footer, then pauses. False after the
    // last round means no growth within that time; m_bGrowing stays set, so a later call polls
    // anew.
    for (int i = 0; i < kGrowthTries; ++i) {
      std::uint64_t size = 0;
      if (!FileSize(size)) throw std::runtime_error("GetFileSize returned an error !!");
      UpdateUsableEnd(size);
      if (needed <= m_qwUsableEnd) return true;
      // The writer may have finished meanwhile.
      if (FooterAppeared(footerPos)) {
        m_bGrowing = false;
        m_bClosed = true;
        UpdateUsableEnd(footerPos);
        return needed <= m_qwUsableEnd;
      }
      // An installed m_sleep replaces the real pause.
      if (m_sleep) m_sleep(kGrowthPauseMs);
      else std::this_thread::sleep_for(std::chrono::milliseconds(kGrowthPauseMs));
    }
    LOG4CXX_WARN(FormatHelperLogger(),
                 "CFormatVrkHandler::CheckGrowingFileInfo: Growing file has NOT grown ! -> file end ?" << kWhere);
    return false;
  }
  LOG4CXX_INFO(FormatHelperLogger(), "CFormatVrkHandler::CheckGrowingFileInfo: Closed incomplete file end reached. ["
                                         << m_qwUsableEnd << "]" << kWhere);
  return false;
}

// Loads the block at m_qwBlockPos into m_block, overwriting what earlier pointers lead to. Returns
// 0, kNoBlockYet, kStrangeBlock, -1 without a reader, -2 when the size query throws, or the
// descriptor's own error for a closed file. The position advances on success alone, so a failed
// block is tried again by the next call.
int CFormatVrkHandler::ReadNextBlock() {
  if (!m_pReader) return -1;
  try {
    if (!CheckGrowingFileInfo()) return kNoBlockYet;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(FormatHelperLogger(), "CFormatVrkHandler::ReadNextBlock: UpdateGrowingFileSize EXCEPTION: " << e.what()
                                                                                                            << kWhere);
    return -2;
  }
  std::uint32_t got = 0;
  // A short read counts the same as a failed one: the tail of a block may not be written yet.
  if (m_pReader->SetFilePos(m_qwBlockPos) != 0 || m_pReader->ReadData(m_block.get(), m_dwBlockSize, &got) != 0 ||
      got != m_dwBlockSize)
    return kNoBlockYet;
  // Decided once per file and then taken for all its blocks: either the descriptor opens the
  // block, marked by its four letters, or it fills the last kTrailer bytes.
  if (!m_bPlaceKnown) {
    if (std::memcmp(m_block.get(), "BAVD", 4) == 0) {
      m_dwBavdOffset = 0;
      m_dwBavdSize = m_dwBlockSize;
    } else {
      m_dwBavdOffset = m_dwBlockSize - kTrailer;
      m_dwBavdSize = kTrailer;
    }
    m_bPlaceKnown = true;
  }
  // A new object for each block, so no records of the previous one can survive a partial load.
  m_pBavd = std::make_unique<Bavd>();
  const int rc = m_pBavd->LoadFromBuffer(m_block.get() + m_dwBavdOffset, m_dwBavdSize);
  if (rc != 0) {
    LOG4CXX_INFO(FormatHelperLogger(), "CFormatVrkHandler::ReadNextBlock: *** Bavd.LoadFromBuffers FAILED - " << rc
                                                                                                           << kWhere);
    // With both counts at zero the getters find the block used up and read again instead of
    // walking stale records.
    m_nFieldsInBlock = 0;
    m_nVideoInBlock = 0;
    // In a file not closed an unreadable descriptor may just be unwritten, so the caller is told
    // to come back; in a closed one the error is final.
    return m_bClosed ? rc : kNoBlockYet;
  }
  m_nFieldsInBlock = m_pBavd->GetFieldCount();
  m_nVideoInBlock = m_pBavd->GetRecordCount();
  m_nVideoIndex = m_nAudioIndex = 0;
  if (m_nFieldsInBlock == 0 || m_nFieldsInBlock > kMaxBlockFields) {
    LOG4CXX_INFO(FormatHelperLogger(), "CFormatVrkHandler::ReadNextBlock: *** Strange Block Read ["
                                           << m_nFieldsInBlock << " Fields - " << m_nVideoInBlock
                                           << " Rec.] !?!? -> STOP" << kWhere);
    // Zero fields also makes the in-block test of GoToSrcFieldOffset fail, so a seek cannot land
    // in this block.
    m_nFieldsInBlock = 0;
    return kStrangeBlock;
  }
  // Fields per picture from the block's own counts: pictures of every view
  // cover one or two field positions.
  if (m_nVideoInBlock != 0) {
    // With one view, 50 fields and 25 records give 2 fields per picture, 50 records give 1. With
    // two views, 50 fields and 50 records give 2 again. A block without records keeps the value of
    // the one before.
    const std::uint32_t f = m_nFieldsInBlock * m_nViews / m_nVideoInBlock;
    m_nFieldsPerPicture = std::clamp<std::uint32_t>(f, 1, 2);
  }
  if (m_pBavd->GetBlockType() == 1) {
    const std::uint64_t area = std::uint64_t{m_nAudioBytesPerField} * m_nFieldsInBlock;
    // Keeps the start of the audio area, computed below by subtraction, from falling before the
    // block.
    if (area > m_dwBlockSize - kTrailer) {
      LOG4CXX_INFO(FormatHelperLogger(), "CFormatVrkHandler::ReadNextBlock: audio area of "
                                             << area << " bytes does not fit the block" << kWhere);
      m_nFieldsInBlock = 0;
      return kStrangeBlock;
    }
    // In blocks of type 1 the audio lies directly in front of the trailer with its words reversed.
    // Swapping the whole area once at load time lets AudioField return plain pointers.
    SwapWords(m_block.get() + (m_dwBlockSize - kTrailer - area), static_cast<std::size_t>(area));
  }
  m_qwBlockPos += m_dwBlockSize;
  return 0;
}

// These positions include the timecode offset of the first clip record, whereas GoToSrcFieldOffset
// counts from file_field_in. With a first field of 100 and an offset of 1000, pIn receives 1100,
// while a seek to 0 looks for field 100.
int CFormatVrkHandler::GetInOut(int* pIn, int* pOut, int* pVideoSystem) {
  if (!m_pReader) return -1;
  const CMXF_Tarro_ClipInfo_Louth* clip = m_pClip->GetFirstClipInfo();
  const std::int32_t offset = clip ? clip->m_nOffsetTc : 0;
  if (pIn) *pIn = m_pClip->file_field_in + offset;
  if (pOut) *pOut = m_pClip->file_field_out + offset;
  if (pVideoSystem) *pVideoSystem = m_pClip->video_system;
  return 0;
}

// Finds element i inside the loaded block. False means no such record, a nonzero block index, or a
// span leaving the block; the outputs are then untouched.
bool CFormatVrkHandler::ElementSpan(std::uint32_t i, const std::uint8_t** ppData, std::uint32_t* pSize) const {
  const BavdPictureRecord* r = m_pBavd->GetPictureRecord(static_cast<int>(i));
  if (r == nullptr || i >= m_nVideoInBlock || r->m_byBlockIndex != 0) return false;
  // The sum is formed in 64 bits so that a large offset cannot wrap, and the size is compared with
  // what remains after start for the same reason.
  const std::uint64_t start = std::uint64_t{m_pBavd->GetDataStart()} + r->m_dwOffset;
  if (start > m_dwBlockSize || r->m_dwSize > m_dwBlockSize - start) return false;
  *ppData = m_block.get() + start;
  *pSize = r->m_dwSize;
  return true;
}

// Like ElementSpan, but the length checked is m_nAudioBytesPerField, the amount the callers go on
// to use. Null when the field is not wholly in this block.
const std::uint8_t* CFormatVrkHandler::AudioField(std::uint32_t k) const {
  const BavdAudioElement* a = m_pBavd->GetAudioElement(static_cast<int>(k));
  if (a == nullptr || k >= m_pBavd->GetAudioCount() || a->m_byBlockIndex != 0) return nullptr;
  const std::uint64_t start = std::uint64_t{m_pBavd->GetDataStart()} + a->m_dwOffset;
  if (start > m_dwBlockSize || m_nAudioBytesPerField > m_dwBlockSize - start) return nullptr;
  return m_block.get() + start;
}

// Returns 0 with the data, 1 when an element is missing or does not fit, or the result of
// ReadNextBlock. Unless bExact is set, elements are padded with zeros or cut to m_nFixedFrameSize,
// if InitVrkData found one.
int CFormatVrkHandler::GetNextVideoData(int* pCount, BlockVideoInfo** ppInfo, uint8_t** ppData,
                                        AncillarySampleList*, bool bExact) {
  if (pCount == nullptr || ppInfo == nullptr || ppData == nullptr) return -1;
  if (m_nVideoIndex >= m_nVideoInBlock) {
    const int r = ReadNextBlock();
    if (r != 0) return r;
  }
  // Video format 2 is the one whose elements may be stored with reversed words; each element is
  // still tested before it is swapped.
  const bool swapJpeg = m_pBavd->GetVideoFormat() == 2;
  const std::uint32_t perFrame = ElementsPerFrame();
  if (m_bAllElements && perFrame > 1) {
    // Room for one element: the fixed size plus 4608 bytes, or 512 KiB when no size is fixed. Two
    // elements of 250000 bytes reserve 509216. The slots are pooled, so one element may exceed its
    // share as long as the sum fits.
    const std::size_t slot = m_nFixedFrameSize ? m_nFixedFrameSize + 512 + 4096 : 512 * 1024;
    const std::size_t capacity = perFrame * slot;
    if (m_videoGather.size() < capacity) m_videoGather.assign(capacity, 0);
    std::size_t used = 0;
    for (std::uint32_t k = 0; k < perFrame; ++k) {
      const std::uint8_t* p = nullptr;
      std::uint32_t size = 0;
      if (!ElementSpan(m_nVideoIndex, &p, &size)) return 1;
      const std::uint32_t priv = PrivateLength(p, size);
      // Private blocks are either carried along or stepped over, and they do not count towards the
      // fixed size. With 512 private bytes kept, 100000 of essence and a fixed size of 150000, the
      // output is 150512 bytes, the last 50000 of them zeros.
      const std::uint8_t* from = m_bKeepPrivate ? p : p + priv;
      const std::uint32_t privOut = m_bKeepPrivate ? priv : 0;
      const std::uint32_t essence = size - priv;
      std::uint32_t outSize = privOut + essence;
      if (!bExact && m_nFixedFrameSize) outSize = privOut + m_nFixedFrameSize;
      if (outSize > m_videoGather.size() - used) {
        LOG4CXX_ERROR(FormatHelperLogger(),
                      "CFormatVrkHandler::GetNextVideoData: element of " << outSize << " bytes exceeds the buffer" << kWhere);
        return 1;
      }
      std::uint8_t* to = m_videoGather.data() + used;
      const std::uint32_t copied = std::min(outSize, privOut + essence);
      std::memcpy(to, from, copied);
      if (outSize > copied) std::memset(to + copied, 0, outSize - copied);
      // The swap works on the copy, so m_block keeps its stored order on this path. The length is
      // limited to what was copied when the element has been cut.
      if (swapJpeg && IsSwappedJpeg(to + privOut, essence)) SwapWords(to + privOut, std::min(essence, outSize - privOut));
      m_videoInfo[k].nSize = static_cast<std::int32_t>(outSize);
      used += outSize;
      ++m_nVideoIndex;
    }
    *pCount = static_cast<int>(perFrame);
    *ppData = m_videoGather.data();
    *ppInfo = m_videoInfo;
    return 0;
  }
  const std::uint8_t* p = nullptr;
  std::uint32_t size = 0;
  if (!ElementSpan(m_nVideoIndex, &p, &size)) return 1;
  // Steps over the whole frame although one element is returned, so further fields or views are
  // passed by. It comes after the span check, which leaves the cursor in place on failure.
  m_nVideoIndex += perFrame;
  const std::uint32_t priv = PrivateLength(p, size);
  // The cast is needed because a reversed JPEG is put right inside m_block itself, which this
  // class owns.
  std::uint8_t* data = const_cast<std::uint8_t*>(m_bKeepPrivate ? p : p + priv);
  const std::uint32_t privOut = m_bKeepPrivate ? priv : 0;
  const std::uint32_t essence = size - priv;
  if (swapJpeg && IsSwappedJpeg(data + privOut, essence)) SwapWords(data + privOut, essence);
  std::uint32_t outSize = privOut + essence;
  // Without a fixed size the caller gets a pointer straight into the block and nothing is copied.
  if (!bExact && m_nFixedFrameSize) {
    const std::uint32_t want = privOut + m_nFixedFrameSize;
    // The buffer is replaced when it is too small and otherwise reused; bytes left from an earlier
    // frame are covered by the zero fill below.
    if (m_videoGather.size() < std::size_t{m_nFixedFrameSize} + 4096 + privOut)
      m_videoGather.assign(std::size_t{m_nFixedFrameSize} + 4096 + privOut, 0);
    const std::uint32_t copied = std::min(want, outSize);
    std::memcpy(m_videoGather.data(), data, copied);
    if (want > copied) std::memset(m_videoGather.data() + copied, 0, want - copied);
    data = m_videoGather.data();
    outSize = want;
  }
  m_videoInfo[0].nSize = static_cast<std::int32_t>(outSize);
  *pCount = 1;
  *ppData = data;
  *ppInfo = m_videoInfo;
  return 0;
}

// A simpler way to the same elements: no padding, no info records, and null for whatever goes
// wrong. When all elements are wanted it returns one per call, so a frame takes ElementsPerFrame()
// calls.
uint8_t* CFormatVrkHandler::GetNextVideoFrame(int* pSize) {
  if (m_nVideoIndex >= m_nVideoInBlock && ReadNextBlock() != 0) return nullptr;
  const std::uint8_t* p = nullptr;
  std::uint32_t size = 0;
  if (!ElementSpan(m_nVideoIndex, &p, &size)) return nullptr;
  m_nVideoIndex += m_bAllElements ? 1 : ElementsPerFrame();
  const std::uint32_t priv = PrivateLength(p, size);
  std::uint8_t* data = const_cast<std::uint8_t*>(m_bKeepPrivate ? p : p + priv);
  const std::uint32_t out = m_bKeepPrivate ? size : size - priv;
  const std::uint32_t privOut = m_bKeepPrivate ? priv : 0;
  if (m_pBavd->GetVideoFormat() == 2 && IsSwappedJpeg(data + privOut, out - privOut)) SwapWords(data + privOut, out - privOut);
  if (pSize) *pSize = static_cast<int>(out);
  return data;
}

int CFormatVrkHandler::GetNextAudioData(int* pCount, BlockAudioInfo** ppInfo, uint8_t** ppData) {
  if (pCount == nullptr || ppInfo == nullptr || ppData == nullptr) return -1;
  // A clip without audio is a success with a count of 0 and null pointers, so callers must look at
  // the count before using the data.
  if (m_nAudioChannels == 0) {
    *pCount = 0;
    *ppInfo = nullptr;
    *ppData = nullptr;
    return 0;
  }
  // Audio loads a block just when none is usable. Past the last field of a block it returns 1
  // until a video read or a seek brings in the next, so the audio of a block has to be taken
  // before video moves on.
  if (m_nFieldsInBlock == 0) {
    const int r = ReadNextBlock();
    if (r != 0) return r;
  }
  const std::uint32_t count = m_nAudioFieldsPerFrame;
  *pCount = static_cast<int>(count);
  *ppInfo = m_audioInfo;
  // A single field is returned in place. Several are copied one behind the other: with a count of
  // 2 and the cursor at 4, fields 4 and 5 are joined and the cursor goes to 6.
  if (count == 1) {
    const std::uint8_t* a = AudioField(m_nAudioIndex);
    if (a == nullptr) return 1;
    *ppData = const_cast<std::uint8_t*>(a);
  } else {
    if (m_audioGather.size() < std::size_t{m_nAudioBytesPerField} * count)
      m_audioGather.assign(std::size_t{m_nAudioBytesPerField} * count, 0);
    for (std::uint32_t k = 0; k < count; ++k) {
      const std::uint8_t* a = AudioField(m_nAudioIndex + k);
      if (a == nullptr) return 1;
      std::memcpy(m_audioGather.data() + std::size_t{k} * m_nAudioBytesPerField, a, m_nAudioBytesPerField);
    }
    *ppData = m_audioGather.data();
  }
  m_nAudioIndex += count;
  return 0;
}

int CFormatVrkHandler::GetNextAudioSamples(AudioSampleList& samples, const std::shared_ptr<const zok::ITrack>& track) {
  std::vector<int> codecs(m_nAudioChannels);
  // Format 1 is passed on as 1 and everything else as 2, read from the descriptor of the block
  // loaded now, one entry per channel as the base class call takes them.
  for (std::uint32_t c = 0; c < m_nAudioChannels; ++c) codecs[c] = m_pBavd->GetAudioFormat(static_cast<int>(c)) == 1 ? 1 : 2;
  return CFormatHandler::GetNextAudioSamples(samples, track, codecs);
}

// Seeks to a field counted from the clip's first one. A closed file with an index looks the block
// up; otherwise blocks are read at estimated places until one holds the field. Nothing is read if
// the loaded block already does.
int CFormatVrkHandler::GoToSrcFieldOffset(int64_t nField, int64_t* pReached) {
  if (!m_pReader) return -1;
  std::uint32_t field = static_cast<std::uint32_t>(nField + m_pClip->file_field_in);
  // The end field is exclusive, and a block cleared after an error has no fields and so matches
  // nothing.
  const auto inBlock = [&] { return m_nFieldsInBlock != 0 && field >= BlockFirstField() && field < BlockEndField(); };
  if (m_bClosed && m_pClip->GetIndexedBlockCount() > 0) {
    const std::uint32_t end = static_cast<std::uint32_t>(m_pClip->file_field_out);
    const int perFrame = TcGetFieldsPerFrame(static_cast<VrkTbx::VideoSystem>(m_pClip->video_system));
    // A target at or past the end goes to the last frame: with an end of 500 and 2 fields per
    // frame it becomes 498.
    if (field >= end) field = end - static_cast<std::uint32_t>(perFrame);
    if (!inBlock()) {
      std::int32_t block = -1;
      std::uint64_t pos = 0;
      const int r = m_pClip->GetBlockFromField(field, &block, nullptr, &pos);
      if (r != 0) return r;
      const int b = SeekAndRead(pos);
      if (b != 0) return b;
    }
  } else {
    // m_qwBlockPos lies one block past the loaded one, so three blocks behind the header area
    // means index 2. With nothing loaded the search starts at block 0.
    std::int64_t index = m_nFieldsInBlock ? (static_cast<std::int64_t>(m_qwBlockPos) - static_cast<std::int64_t>(kHeaderArea)) /
                                                    m_dwBlockSize -
                                                1
                                          : 0;
    std::int64_t previous = index;
    std::uint32_t previousFirst = m_nFieldsInBlock ? BlockFirstField() : 0;
    std::int64_t previousIndex = index;
    double estimate = m_nFieldsInBlock ? m_nFieldsInBlock : 1;
    // The first guess takes all blocks to be as long as this one: from block 4, starting at field
    // 100 with 25 fields, field 190 is sought 90 / 25 = 3 blocks on, in block 7.
    if (m_nFieldsInBlock) index += (static_cast<std::int64_t>(field) - BlockFirstField()) / static_cast<std::int64_t>(estimate);
    int guard = 0;
    while (!inBlock()) {
      // Ends a search that keeps wandering through irregular blocks.
      if (++guard > 1000) return -1;
      LOG4CXX_INFO(FormatHelperLogger(), "CFormatVrkHandler::GoToSrcFieldOffset: Current Block "
                                             << previous << "[" << BlockFirstField() << ", " << BlockEndField()
                                             << "[ - Trying Block Nr." << index << kWhere);
      // The guess leads back to the block tried before the last one, so the search would swing
      // between the two. It goes to the middle instead: after 5 and 9, a new 5 becomes 7.
      if (index == previousIndex && guard > 1) {
        const std::int64_t mean = (index + previous) / 2;
        LOG4CXX_WARN(FormatHelperLogger(), "CFormatVrkHandler::GoToSrcFieldOffset: FieldOffset loop with block "
                                               << previous << " - using mean block " << mean << kWhere);
        index = mean;
      }
      if (index < 0) index = 0;
      std::uint64_t pos = kHeaderArea + static_cast<std::uint64_t>(index) * m_dwBlockSize;
      // In a file not closed, a guess past the usable end is pulled back to the last whole block.
      // The second condition makes sure there is at least one, so last cannot be negative.
      if (!m_bClosed && pos >= m_qwUsableEnd && m_qwUsableEnd >= kHeaderArea + m_dwBlockSize) {
        const std::int64_t last = static_cast<std::int64_t>((m_qwUsableEnd - kHeaderArea) / m_dwBlockSize) - 1;
        LOG4CXX_WARN(FormatHelperLogger(), "CFormatVrkHandler::GoToSrcFieldOffset: *** BlockIndex too high ! [looking for field "
                                               << field << "] - Last valid block: " << last << kWhere);
        index = last;
        pos = kHeaderArea + static_cast<std::uint64_t>(index) * m_dwBlockSize;
      }
      previousIndex = previous;
      previous = index;
      const int r = SeekAndRead(pos);
      // After the first pass, a block that starts on the same field as the one before means no
      // progress. The search then fails unless the block holds the target after all.
      if (r != 0 || (guard > 1 && BlockFirstField() == previousFirst)) {
        if (inBlock()) break;
        LOG4CXX_ERROR(FormatHelperLogger(),
                      "CFormatVrkHandler::GoToSrcFieldOffset: *** Returned Block contains same field !?!?" << kWhere);
        return -1;
      }
      // Measures the real fields per block between the last two blocks read: block 4 at field 100
      // and block 8 at 220 give 30. Without an earlier first field the length of this block has to
      // do.
      if (index != previousIndex && previousFirst != 0)
        estimate = std::max(1.0, std::fabs(static_cast<double>(BlockFirstField()) - previousFirst) /
                                     std::fabs(static_cast<double>(index - previousIndex)));
      else
        estimate = m_nFieldsInBlock;
      previousFirst = BlockFirstField();
      // A target less than about one block away moves the search by a single block, a farther one
      // by 1 plus the rounded estimate. With blocks of 30 fields, a target 90 fields before this
      // block steps back 4. Subtracting the smaller value from the larger keeps the unsigned
      // difference from wrapping.
      if (field < BlockFirstField()) {
        const double d = BlockFirstField() - field;
        index -= d <= m_nFieldsInBlock ? 1 : 1 + static_cast<std::int64_t>(std::lround(d / estimate));
      } else if (field >= BlockEndField()) {
        const double d = field - BlockEndField();
        index += d < m_nFieldsInBlock ? 1 : 1 + static_cast<std::int64_t>(std::lround(d / estimate));
      }
    }
  }
  const std::uint32_t r = field - BlockFirstField();
  // Scales fields to elements: field 7 of a block with 2 audio fields and 1 element per frame
  // gives element 3, the frame that contains it, while audio starts at field 7 itself.
  m_nVideoIndex = r * ElementsPerFrame() / std::max<std::uint32_t>(m_nAudioFieldsPerFrame, 1);
  m_nAudioIndex = r;
  // The value reported is the field's place within its block, not within the clip.
  if (pReached) *pReached = r;
  return 0;
}

namespace {

// What an essence type changes in the handler and the info. The defaults leave the audio fields
// and the bit rate as they were found.
struct EssenceRow {
  std::uint32_t audioFields = 0;  // 0: unchanged
  // Always taken over, unlike the other two: zero switches off padding and cutting in
  // GetNextVideoData.
  std::uint32_t fixedSize = 0;
  std::int32_t bitRate = -1;      // -1: unchanged
};

// DNxHD by the compression id at byte 40 of the essence.
void DnxhdRow(std::uint32_t id, bool is50, bool quad, EssenceRow& row, int& variant, int& depth) {
  // The ids with half the fixed size of another row have pictures stored as half as much data.
  // Unlisted ids take the last row, as does the 0 passed when the element is missing or too short.
  switch (id) {
    case 1235: variant = 3, depth = 2, row.fixedSize = 917504; break;
    case 1237: variant = 1, depth = 1, row.fixedSize = 606208; break;
    case 1238: variant = 2, depth = 1, row.fixedSize = 917504; break;
    case 1241: case 1250: variant = 3, depth = 2, row.fixedSize = 458752; break;
    case 1243: case 1251: variant = 2, depth = 1, row.fixedSize = 458752; break;
    default: variant = 1, depth = 1, row.fixedSize = 303104; break;
  }
  // Variant 1 is the lower rate, 120 or 145 Mbit/s; the other two share 185 or 220. Quad link
  // multiplies this by four, so 120 becomes 480, but leaves the fixed size alone.
  row.bitRate = variant == 1 ? (is50 ? 120 : 145) : (is50 ? 185 : 220);
  if (quad) row.bitRate *= 4;
}

// The 18-bit bit-rate value of the first MPEG-2 sequence header of an IMX
// element: 75000 is 30 Mbit/s, 100000 is 40, anything else 50.
int ImxBitRate(const std::uint8_t* p, std::uint32_t size) {
  // The bound keeps p[i + 10], the last byte needed, inside the element. The scan starts at the
  // element's first byte, so private blocks ahead of the header are simply passed over.
  for (std::uint32_t i = 0; i + 11 <= size; ++i) {
    if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1 || p[i + 3] != 0xB3) continue;
    // The value is spread over two whole bytes and the top two bits of a third. Bytes 49 3E 00
    // give 73 * 1024 + 62 * 4 + 0 = 75000, hence 30.
    const std::uint32_t value = (std::uint32_t{p[i + 8]} << 10) | (std::uint32_t{p[i + 9]} << 2) | (p[i + 10] >> 6);
    return value == 75000 ? 30 : value == 100000 ? 40 : 50;
  }
  return 50;
}

// IMX rows: fixed frame size from the bit rate (one frame of 25 or 29.97 Hz).
EssenceRow ImxRow(int bitRate, bool is50) {
  const double bits = bitRate * 1000000.0;
  // Divides by 8 bits times the frame rate. At 50 Mbit/s that is 250000 bytes for 25 Hz and,
  // rounded, 208542 for 29.97 Hz, the sizes the clip-codec rows of InitVrkData hold as constants.
  return {2, static_cast<std::uint32_t>(is50 ? bits / 200 : std::lround(bits / 239.76)), bitRate};
}

// AVC-Intra rows from the mode table; a mode the table lacks leaves the row.
EssenceRow AvcIntraRow(int mode, std::uint32_t audioFields, bool fixedSize) {
  EssenceRow row;
  if (!IsAVCIntraModeValid(mode)) return row;
  row.audioFields = audioFields;
  row.bitRate = GetAVCIntraBitRateMbps(mode);
  if (fixedSize) row.fixedSize = GetAVCIntraFrameSize(mode);
  return row;
}

}  // namespace

// Fills pInfo from the header, the native reader and the loaded block, and at the same time
// settles handler state: fields per frame, fixed frame size, the info records and, if the header
// names none, the clip codec. Returns -1 without pInfo or an open reader, or the error of a block
// read it had to make.
int CFormatVrkHandler::InitVrkData(VrkMXFInfoEx* pInfo, int* pFieldsPerFrame, int* pMaxFrameSize, bool bKeepTcOffset,
                                   const std::tm* pCreation) {
  if (pInfo == nullptr || !m_pReader) return -1;
  if (m_nFieldsInBlock == 0) {
    const int r = ReadNextBlock();
    if (r != 0) return r;
  }
  const Bavd& d = *m_pBavd;
  const CMXF_Tarro_ClipInfo& ci = *m_pClip;
  // The clip records and the essence description as the native reader
  // converts them; a file it cannot open yet (growing) keeps the defaults.
  VrkMXFInfo native;
  {
    VrkMXFReader reader;
    if (reader.Open(m_sPath.c_str()) != 0 || reader.GetInfo(native) != 0) native = VrkMXFInfo();
    reader.Close();
  }
  // Replaces the whole base part of *pInfo, so anything the caller had put there is gone; the
  // fields set below build on these values.
  static_cast<VrkMXFInfo&>(*pInfo) = native;

  const BavdPictureRecord* first = d.GetPictureRecord(0);
  const std::uint32_t width = first ? first->GetWidth() : 0;
  const std::uint32_t height = first ? first->GetHeight() : 0;
  using qvn::media::ClipCodec;
  using qvn::media::OvxVideoCodec;
  const OvxVideoCodec codec = qvn::media::OvxVideoCodecOf(d.GetVideoFormat());
  pInfo->m_nVideoCodec = codec;
  SetVideoInfos(codec, static_cast<int>(width), static_cast<int>(height), 2);
  for (BlockVideoInfo& v : m_videoInfo) v.nSize = 0, v.nReserved = 0;

  const int vs = ci.video_system;
  const bool is50 = Is50Hz(vs);
  pInfo->m_nVideoSystem = vs;
  const int standard = d.GetVideoStandard();
  // Standards 1 to 4 pass unchanged and 5 becomes 6. Any other value falls back on the top four
  // bits of the header's format word: 3 there gives 4, and a number beyond the table gives 2.
  if (standard >= 1 && standard <= 5) {
    pInfo->m_nVideoStandard = standard == 5 ? 6 : standard;
  } else {
    static const int kByWord[] = {1, 2, 3, 4, 4, 6};
    const std::uint32_t top = ci.video_format >> 28;
    pInfo->m_nVideoStandard = top < 6 ? kByWord[top] : 2;
  }
  if (pInfo->m_nAspectRatio == 0) pInfo->m_nAspectRatio = d.GetAspectRatio();
  // Motion JPEG whose pictures each cover two fields is flagged and reported as progressive,
  // whatever the descriptor's own progressive mark says.
  const bool decimation = codec == OvxVideoCodec::kMjpeg && d.GetFieldsPerPicture() == 2;
  pInfo->m_nVideoFlag = decimation ? 1 : 0;
  pInfo->m_nProgressive = decimation ? 1 : (d.GetProgressive() ? 1 : 0);
  pInfo->m_nStoredWidth = static_cast<std::int32_t>(width);
  pInfo->m_nStoredHeight = static_cast<std::int32_t>(height);

  // Audio fields per frame and the frame size of padded reads, by essence.
  m_nAudioFieldsPerFrame = m_nFieldsPerPicture;
  EssenceRow row;
  const bool progressive = pInfo->m_nProgressive != 0;
  const std::uint32_t lines = height;
  const bool fullWidth = (lines <= 720 && width == 1280) || (lines > 720 && width == 1920);
  // An interlaced 1080-line element may be stored by its field height, or
  // with a height code the format lacks (0): the standard tells.
  const bool lines1080 = lines > 720 || pInfo->m_nVideoStandard == 4;
  // Taken from the block descriptor, while is50 comes from the clip header; the AVC-Intra modes
  // follow this one.
  const bool bavd50 = Is50Hz(d.GetVideoSystem());
  // Reads the compression id behind any private blocks and fills row and pInfo from it. At least
  // 44 bytes are needed for the four at offset 40; otherwise the id stays 0 and the default row
  // applies.
  const auto dnxhd = [&] {
    const std::uint8_t* p = nullptr;
    std::uint32_t size = 0;
    int variant = 1, depth = 1;
    std::uint32_t id = 0;
    if (ElementSpan(0, &p, &size)) {
      const std::uint32_t priv = PrivateLength(p, size);
      if (size - priv >= 44) id = mxfmeta::GetBE32(p + priv + 40);
    }
    DnxhdRow(id, is50, d.GetQuadLinkMode() != 0, row, variant, depth);
    pInfo->m_nDnxHdKind = variant;
    pInfo->m_nEncodingDepth = depth;
    return variant;
  };
  ClipCodec clipType = ci.video_codec;
  // When the header names the essence, its row is used directly. The braces hold audio fields,
  // fixed size and bit rate, in that order.
  switch (clipType) {
    case ClipCodec::kImx30: row = {2, is50 ? 150000u : 125125u, 30}; break;
    case ClipCodec::kImx40: row = {2, is50 ? 200000u : 166834u, 40}; break;
    case ClipCodec::kImx50: row = {2, is50 ? 250000u : 208542u, 50}; break;
    case ClipCodec::kHdMpeg2IntraB: row.audioFields = 2; break;
    case ClipCodec::kHdMpeg2Intra: row.audioFields = 1; break;
    case ClipCodec::kDnxhd8Low: case ClipCodec::kDnxhd8High: case ClipCodec::kDnxhd10High: dnxhd(); break;
    // The ProRes rows fix a size by raster width, with the smaller one for pictures narrower than
    // 1280 or 1920, and leave audio fields and bit rate alone.
    case ClipCodec::kProRes422: row.fixedSize = fullWidth ? 344064 : 294912, pInfo->m_nProResKind = 1; break;
    case ClipCodec::kProRes422Hq: row.fixedSize = fullWidth ? 516096 : 442368, pInfo->m_nProResKind = 2; break;
    case ClipCodec::kProRes422Lt:
      row.fixedSize = lines <= 720 ? (fullWidth ? 237568 : 204800) : (fullWidth ? 239616 : 204800);
      pInfo->m_nProResKind = 3;
      break;
    case ClipCodec::kDvcPro50: row = {2, vs == 3 ? 288000u : 240000u, 50}; break;
    case ClipCodec::kDvcProHd:
      // Progressive pictures carry one audio field and interlaced ones two, with different sizes:
      // 288000 bytes for progressive at system 6, 576000 for interlaced at system 3.
      row = {progressive ? 1u : 2u, progressive ? (vs == 6 ? 288000u : 240000u) : (vs == 3 ? 576000u : 480000u), 100};
      break;
    case ClipCodec::kAvcIntra50:
      row = {progressive ? 1u : 2u, progressive ? (vs == 6 ? 140800u : 116736u) : (vs == 3 ? 281088u : 232960u), 50};
      break;
    case ClipCodec::kAvcIntra100:
      // The mode is a base for the raster plus 1 when the block is not 50 Hz: 1080 lines
      // interlaced without 50 Hz is 10 + 1 = 11.
      row = AvcIntraRow((lines1080 ? (progressive ? 14 : 10) : 8) + (bavd50 ? 0 : 1), progressive ? 1u : 2u, true);
      break;
    case ClipCodec::kUndefined:
      // Files that name no essence: the descriptor's codec decides.
      switch (codec) {
        case OvxVideoCodec::kMjpeg:
          clipType = pInfo->m_nVideoStandard == 1 || pInfo->m_nVideoStandard == 2 ? ClipCodec::kSdMjpeg : ClipCodec::kHdMjpeg;
          break;
        case OvxVideoCodec::kMjpegHd: clipType = ClipCodec::kHdMjpegVrk; break;
        case OvxVideoCodec::kImx: {
          const std::uint8_t* p = nullptr;
          std::uint32_t size = 0;
          const int rate = ElementSpan(0, &p, &size) ? ImxBitRate(p, size) : 50;
          row = ImxRow(rate, is50);
          clipType = rate == 30 ? ClipCodec::kImx30 : rate == 40 ? ClipCodec::kImx40 : ClipCodec::kImx50;
          break;
        }
        case OvxVideoCodec::kDnxhd: {
          const int variant = dnxhd();
          clipType = variant == 1 ? ClipCodec::kDnxhd8Low : variant == 3 ? ClipCodec::kDnxhd10High : ClipCodec::kDnxhd8High;
          break;
        }
        case OvxVideoCodec::kProRes: clipType = ClipCodec::kProRes422Hq, pInfo->m_nProResKind = 2; break;
        case OvxVideoCodec::kDvcProHdP:
        case OvxVideoCodec::kDvcProHdI:
          row.bitRate = 100, clipType = ClipCodec::kDvcProHd;
          row.audioFields = codec == OvxVideoCodec::kDvcProHdI ? 2 : 0;
          break;
        case OvxVideoCodec::kDvcPro50: row = {2, 0, 50}, clipType = ClipCodec::kDvcPro50; break;
        case OvxVideoCodec::kAvcIntra100P: case OvxVideoCodec::kAvcIntra100I:
          row = AvcIntraRow((lines1080 ? 14 : 8) + (bavd50 ? 0 : 1), codec == OvxVideoCodec::kAvcIntra100I ? 2 : 0, false);
          clipType = ClipCodec::kAvcIntra100;
          break;
        case OvxVideoCodec::kAvcIntra50P: case OvxVideoCodec::kAvcIntra50I:
          row = AvcIntraRow((lines1080 ? 6 : 0) + (bavd50 ? 0 : 1), codec == OvxVideoCodec::kAvcIntra50I ? 2 : 0, false);
          clipType = ClipCodec::kAvcIntra50;
          break;
        default: break;
      }
      // Stored so that GetClipDataType reports the codec found here from now on.
      m_pClip->video_codec = clipType;
      break;
    default: break;
  }
  // Changes the result of ElementsPerFrame, and with it how far the getters step, so frames should
  // be read after this call.
  if (row.audioFields) m_nAudioFieldsPerFrame = row.audioFields;
  if (row.bitRate >= 0) pInfo->m_nVideoBitrate = row.bitRate;
  m_nFixedFrameSize = row.fixedSize;
  if (pFieldsPerFrame) *pFieldsPerFrame = static_cast<int>(m_nAudioFieldsPerFrame);
  if (m_nAudioFieldsPerFrame == 2) m_audioGather.assign(std::size_t{m_nAudioBytesPerField} * 2, 0);

  // Audio groups and the layout code.
  const int groups = std::max(ci.nb_audio_tracks, 0);
  pInfo->m_byNumberOfAudioTracks = static_cast<std::uint8_t>(groups);
  const int code = ci.audio_type;
  // No group gives 0, two give 4, four or more give 5, and three keep the header's code. A single
  // group keeps a code from 1 to 3 and otherwise becomes 3.
  pInfo->m_nAudioType = groups == 0 ? 0 : groups == 1 ? (code >= 1 && code <= 3 ? code : 3) : groups == 2 ? 4 : groups >= 4 ? 5 : code;
  const bool dolbyE = ci.audio_codec == qvn::media::MaterialAudioCodec::kDolbyE;
  int audioFormat = dolbyE ? 2 : 1;
  // The block describes the audio actually delivered, so its format wins over the header's unless
  // it is 0.
  if (groups > 0 && d.GetAudioFormat(0) != audioFormat && d.GetAudioFormat(0) != 0) {
    LOG4CXX_WARN(FormatHelperLogger(), "CFormatVrkHandler::InitVrkData: Vrk.MXF audio codec "
                                           << audioFormat << " different from BAVD " << int(d.GetAudioFormat(0))
                                           << " ! -> using BAVD ..." << kWhere);
    audioFormat = d.GetAudioFormat(0);
  }
  for (int i = 0; i < 16; ++i) pInfo->m_AudioSignalTypes[i] = audioFormat;
  for (BlockAudioInfo& a : m_audioInfo) {
    for (int& f : a.nChannelFormats) f = audioFormat;
    a.nChannelSlots = static_cast<std::int32_t>(m_nAudioChannels);
    a.nSize = static_cast<std::int32_t>(m_nAudioBytesPerField);
  }

  // Positions.
  const std::uint32_t kOpen = 0xFFFFFFFFu;
  // The limits bound the material in the file, in and out are the clip's marks inside it. A file
  // not closed has no end yet; its all-ones value turns into -1 in the signed fields.
  std::uint32_t limitIn = ci.file_field_in != 0 ? static_cast<std::uint32_t>(ci.file_field_in) : BlockFirstField();
  std::uint32_t limitOut = m_bClosed ? static_cast<std::uint32_t>(ci.file_field_out) : kOpen;
  std::uint32_t in = static_cast<std::uint32_t>(ci.IN);
  std::uint32_t out = m_bClosed ? static_cast<std::uint32_t>(ci.OUT) : kOpen;
  // Interlaced material has to begin and end on whole frames, so the start is rounded up and the
  // end down: 7 and 501 become 8 and 500. The open end is odd too and is exempt.
  if (!progressive) {
    if (limitIn & 1) {
      ++limitIn;
      m_nAudioIndex = 1;
      m_nVideoIndex = ElementsPerFrame() / std::max<std::uint32_t>(m_nAudioFieldsPerFrame, 1);
    }
    if (limitOut != kOpen && (limitOut & 1)) --limitOut;
  }
  in = std::max(in, limitIn);
  // Runs after the rounding, which could have put the end before the start, and before out is
  // limited by it.
  limitOut = std::max(limitOut, limitIn);
  out = std::min(out, limitOut);

  // Guarantees a clip record, as the code below uses the pointer without further tests.
  if (pInfo->GetClipInfo() == nullptr) pInfo->AddClipInfo(VrkMXFClipInfo());
  VrkMXFClipInfo* clip = pInfo->GetClipInfo();
  const std::int32_t offset = clip->m_nOffsetTc;
  // Folds the systems above 5 onto lower codes, 6 becoming 3, before the timecodes below are built
  // with them.
  if (clip->m_nTcSystem > 5) clip->m_nTcSystem -= 3;
  // Either the positions stay plain file fields and the record keeps its offset, or the offset is
  // added to them and then cleared so that it is not applied twice. A start of 100 with an offset
  // of 1000 becomes 1100.
  if (bKeepTcOffset) {
    pInfo->m_ulMediaLimitIn = limitIn;
    pInfo->m_ulMediaLimitOut = limitOut;
    pInfo->m_nIn = static_cast<std::int32_t>(in);
    pInfo->m_nOut = static_cast<std::int32_t>(out);
  } else {
    pInfo->m_ulMediaLimitIn = limitIn + static_cast<std::uint32_t>(offset);
    pInfo->m_nIn = static_cast<std::int32_t>(in + static_cast<std::uint32_t>(offset));
    clip->m_nShortIn += offset;
    // An open end is not shifted: adding the offset to all ones would wrap into a small, seemingly
    // real position.
    if (m_bClosed) {
      pInfo->m_ulMediaLimitOut = limitOut + static_cast<std::uint32_t>(offset);
      pInfo->m_nOut = static_cast<std::int32_t>(out + static_cast<std::uint32_t>(offset));
      clip->m_nShortOut += offset;
    } else {
      pInfo->m_ulMediaLimitOut = limitOut;
      pInfo->m_nOut = static_cast<std::int32_t>(out);
    }
    clip->m_nOffsetTc = 0;
  }
  if (!m_bClosed) clip->m_nShortOut = -1;

  // Short-IN date-timecodes of a clip that stores none.
  if (!clip->m_ShortInLtc.bPresent) {
    std::tm date{};
    // Sources are tried in order and the first valid date wins: the caller's, the fifth keyword,
    // the time in the material id, the file's creation date. If none fits, the timecodes stay
    // absent.
    bool have = pCreation != nullptr && pCreation->tm_year != 0 && ValidDate(*pCreation);
    if (have) date = *pCreation;
    const std::string k5 = clip->m_szKeywords[4];
    if (!have && k5.size() >= 6) {
      try {
        std::tm t{};
        // The keyword is read as two digits each of day, month and year, with the year taken from
        // 2000 on. Text that is no number makes stoi throw, which is logged and leaves the next
        // source to try.
        t.tm_mday = std::stoi(k5.substr(0, 2));
        t.tm_mon = std::stoi(k5.substr(2, 2)) - 1;
        t.tm_year = 2000 + std::stoi(k5.substr(4, 2)) - 1900;
        if (ValidDate(t)) date = t, have = true;
      } catch (const std::exception&) {
        LOG4CXX_ERROR(FormatHelperLogger(),
                      "CFormatVrkHandler::InitVrkData: *** EXCEPTION ! Failed to convert keyword5 to a date." << kWhere);
      }
    }
    if (!have) {
      // The id generator codes the local wall clock of the clip's creation.
      const std::time_t t = static_cast<std::time_t>(GetGeneratedIdTime(pInfo->m_szMaterialId));
      std::tm idDate{};
      // gmtime_r breaks the value down without a zone shift, which is right for a time that is
      // already local.
      if (t != 0 && gmtime_r(&t, &idDate) != nullptr && ValidDate(idDate)) date = idDate, have = true;
    }
    if (!have && GetFileCreationDate(m_sPath, date) && ValidDate(date)) have = true;
    if (have) {
      // Uses the offset saved earlier, since the record's own may have been cleared by now, so the
      // field is the same with and without bKeepTcOffset.
      const std::int32_t field = static_cast<std::int32_t>(in) + offset;
      clip->SetShortInLtcOriginal(clip->m_nTcSystem, &date, field);
      clip->SetShortInLtc(clip->m_nTcSystem, &date, field);
      clip->SetShortInUserTcOriginal(clip->m_nTcSystem, &date, field, 0);
      clip->SetShortInUserTc(clip->m_nTcSystem, &date, field, 0);
      clip->m_byPrimaryTc = 0;
      clip->m_byOriginalPrimaryTc = 0;
    }
  }
  // Zero tells the caller that frames have no fixed size and come at their stored length.
  if (pMaxFrameSize) *pMaxFrameSize = static_cast<int>(m_nFixedFrameSize);
  return 0;
}
