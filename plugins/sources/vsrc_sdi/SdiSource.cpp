/*
 * Reads stored SDI frames whole and splits each into two planar field pictures. The navigator owns
 * one block of frame memory; ReadFrame fills it and sets the frame pointer and timecode, or clears
 * the pointer on failure. DecodeFrame then unpacks from that pointer, so it depends on the last
 * read having succeeded and on the memory not having been filled again since. Close frees the
 * memory and Open allocates it anew.
 */
#include "plugins/sources/vsrc_sdi/SdiSource.h"

#include "imaging/frame/FourCC.h"
#include "vrkdatareader/dif/SDIDataReader.h"
#include "vrkdatareader/fileio/VrkFileReader.h"

namespace sdi {

// Reads 720 / 2 * 288 = 103680 groups of four bytes, 414720 bytes in all, and the caller must have
// that many behind the pointer. For the second field they end at 461312 + 414720 = 876032, exactly
// the end of the frame memory.
void UnpackField(const uint8_t* packed, CYUVFrame& picture) {
  if (picture.MemAlloc(kWidth, kFieldLines, 2, fourcc::YYUV) != 0 || picture.buffer == nullptr) return;
  picture.progressive = 0;
  uint8_t* y = picture.buffer;
  uint8_t* cb = y + picture.lumaSize;
  uint8_t* cr = cb + picture.chromaSize;
  const uint32_t groups = uint32_t{kWidth} / 2 * kFieldLines;
  // Each group holds two pixels that share one Cb and one Cr. Group 1, bytes 4 to 7, goes to
  // cb[1], y[2], cr[1] and y[3].
  for (uint32_t i = 0; i < groups; ++i, packed += 4) {
    cb[i] = packed[0];
    y[2 * i] = packed[1];
    cr[i] = packed[2];
    y[2 * i + 1] = packed[3];
  }
}

}  // namespace sdi

// ---- navigator ----

CVideoSdiNavigator::CVideoSdiNavigator(std::string creationText) : CDataReaderNavigator(std::move(creationText)) {
  m_pDecoder = &m_decoder;
  AllocateFrameMemory();
}

CVideoSdiNavigator::~CVideoSdiNavigator() = default;

void CVideoSdiNavigator::AllocateFrameMemory() {
  // Does nothing while the block exists, so both the constructor and Open can call it; after Close
  // it makes a new one.
  if (!m_memory) m_memory.reset(new uint8_t[sdi::kFrameMemory]);
}

std::shared_ptr<CVrkDataReader> CVideoSdiNavigator::CreateReader(const char* path) {
  // The factory's reader of type 17 (video), made here: the factory's server
  // readers bring message types that a plug-in cannot register a second time
  // beside the program's own.
  CVrkFileReader* file = VrkAccessHandler::CreateFileReaderWithSettings(path, 0, m_text);
  if (file == nullptr) return {};
  auto reader = std::make_shared<CSDIVideoReader>(m_text);
  reader->SetFlags(CVrkDataReader::kInitialFlags);
  if (reader->Open(file, 1) != 0) return {};  // the reader owns the file reader
  return reader;
}

// Returns 1 on success and 0 on failure, unlike the read methods, where 0 is success.
int CVideoSdiNavigator::Open(const char* path, int) {
  if (path == nullptr) return 0;
  AllocateFrameMemory();
  m_reader = CreateReader(path);
  if (!m_reader) return 0;
  RefreshInOutSys();
  return 1;
}

void CVideoSdiNavigator::Close() {
  CloseReader();
  m_videoSystem = VrkTbx::VS_NONE;
  // This points into the block released below, so it must not outlive it.
  m_frameData = nullptr;
  m_frameTc = CTimeCode();
  m_memory.reset();
}

int CVideoSdiNavigator::Goto(CTimeCode tc, CTimeCode* reached) { return GotoClamped(tc, reached); }

int CVideoSdiNavigator::ReadFrame(bool forward, CTimeCode* tc, int* info) {
  if (!m_reader || !m_memory) return -1;
  uint8_t* data = m_memory.get();
  uint32_t size = 0;
  double seconds = 0;
  const int32_t r = forward ? m_reader->GetNextData(&data, sdi::kFrameMemory, &size, &seconds)
                            : m_reader->GetPrevData(&data, sdi::kFrameMemory, &size, &seconds);
  // Only an exact size is accepted. After a shorter unit the rest of the block would still hold
  // the previous frame, and a reader may report a size above the capacity after writing only what
  // fits.
  if (r != 0 || size != sdi::kFrameMemory) {
    m_frameData = nullptr;
    return -1;
  }
  m_frameData = m_memory.get();
  CTimeCode at;
  // A time that gives no timecode leaves a default one, and the frame still counts as read. In a
  // PAL file, 0.12 s is frame 3 and gives field count 6.
  if (!TimeCodeAtSeconds(seconds, at, false)) at = CTimeCode();
  m_frameTc = at;
  if (tc != nullptr) *tc = at;
  if (info != nullptr) *info = m_decoder.IsTopFieldFirst();
  return 0;
}

int CVideoSdiNavigator::GetNextFrame(CTimeCode* tc, int* info) { return ReadFrame(true, tc, info); }

int CVideoSdiNavigator::GetPrevFrame(CTimeCode* tc, int* info) { return ReadFrame(false, tc, info); }

// Returns the seek's own code if the seek fails, but -1 for a failed read. The timecode of the
// frame is not handed out here; it is kept for FrameTimeCode.
int CVideoSdiNavigator::GetFrameAt(CTimeCode tc, int* info) {
  if (!m_reader || !m_memory || !RefreshInOutSys()) return -1;
  const int32_t seek = SeekTo(tc.GetFieldCount());
  if (seek != 0) return seek;
  return ReadFrame(true, nullptr, info);
}

int CVideoSdiNavigator::GotoFirstTc(CTimeCode* tc) { return GotoReaderEdge(false, false, tc); }

// The last position is the data's end itself.
int CVideoSdiNavigator::GotoLastTc(CTimeCode* tc) {
  const int r = GotoReaderEdge(true, false, tc);
  // The end is one past the last field: 12 for six PAL frames, whose last field is 11.
  if (r == 0 && tc != nullptr) *tc = CTimeCode(m_end, m_videoSystem);
  return r;
}

// ---- source ----

CBufferizedVideoSdiDecoder::CBufferizedVideoSdiDecoder(std::string creationText)
    : CBufferizedVideoSdiDecoder(creationText, std::make_unique<CVideoSdiNavigator>(creationText)) {}

int CBufferizedVideoSdiDecoder::GetTcIn(CTimeCode* in, CTimeCode* out, bool*) {
  if (in != nullptr) *in = CTimeCode();
  if (out != nullptr) *out = CTimeCode();
  uint32_t first = 0;
  uint32_t end = 0;
  // The lock keeps the open state, the range and the video system consistent with each other. The
  // return on failure comes only after the unlock.
  m_navigator->Lock();
  const bool known = m_navigator->IsOpen() == 1 && m_navigator->GetRange(first, end) == 0;
  const VrkTbx::VideoSystem system = static_cast<VrkTbx::VideoSystem>(GetVideoSystem());
  m_navigator->Unlock();
  if (!known) return -1;
  if (in != nullptr) *in = CTimeCode(first, system);
  if (out != nullptr) *out = CTimeCode(end, system);
  return 0;
}

int CBufferizedVideoSdiDecoder::DecodeFrame(CVideoTarget* first, CVideoTarget* second, int) {
  const uint8_t* data = m_navigator->FrameData();
  if (data == nullptr) return -1;
  const CTimeCode tc = m_navigator->FrameTimeCode();
  const VrkTbx::VideoSystem system = m_navigator->GetVideoSystem();
  // Both fields come from the same stored frame and differ in offset, timecode and picture
  // structure. Either target may be null and is then skipped.
  auto fill = [&](CVideoTarget* target, uint32_t offset, bool secondField) {
    if (target == nullptr) return;
    sdi::UnpackField(data + offset, *target->GetFrame());
    CTimeCode at = tc;
    // Marking the second field raises the field count by one, so the time set below is one field
    // later, 0.02 s in PAL.
    if (secondField) at.SetSecondField(true);
    target->timeCode = at;
    CVideoFrameInfos* infos = target->GetInfos();
    if (infos != nullptr) {
      infos->time = TcToSeconds(at);
      infos->frameRateCode = static_cast<uint8_t>(system);
      infos->pictureStructure = secondField ? 2 : 1;
    }
  };
  fill(first, sdi::kFirstFieldOffset, false);
  fill(second, sdi::kSecondFieldOffset, true);
  return 0;
}
