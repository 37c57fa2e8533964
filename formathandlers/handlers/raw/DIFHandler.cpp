/*
 * Turns a raw DV DIF stream into server pictures and sound, one frame per call. Initialize checks
 * the first frame and works out where each sound sample lies in it. InitVrkData describes the clip
 * and allocates the sound buffer, so it must run before sound is read. Pictures and sound have
 * their own cursors into the reader's single buffer, and either may run ahead. When one runs
 * short, RefillFor loads more data while holding on to what the other has not read yet; a seek
 * puts both back on the same frame.
 */
#include <algorithm>
#include <cstring>
#include <exception>

#include <log4cxx/logger.h>

#include "formathandlers/HandlerLog.h"
#include "formathandlers/audio/AudioHelpers.h"
#include "formathandlers/handlers/raw/RawHandlers.h"
#include "vrkdatareader/fileio/VrkFileReader.h"

CFormatDIFHandler::CFormatDIFHandler(qvn::media::MediaFile nFileType)
    : CFormatHandler(nFileType), CDVDataReader(1, "FormatDIFHandler"), CVrkDVCProHelper() {}

CFormatDIFHandler::~CFormatDIFHandler() { CloseSrc(); }

int CFormatDIFHandler::OpenSrc(CVrkFileReader* pReader) {
  return OpenCatching(pReader, "CFormatDIFHandler::OpenSrc (FormatDIFHandler): ", [&] { return Open(pReader, 1); });
}


void CFormatDIFHandler::CloseSrc() {
  if (FileReaderPtr() != nullptr) CVrkDataReader::Close();
  // Swapping with an empty vector gives the memory back, which clear() would not. The empty buffer
  // also makes GetNextAudioData return -1 until InitVrkData allocates it again.
  std::vector<uint8_t>().swap(m_serverAudio);
  m_pVideoCursor = m_pAudioCursor = nullptr;
  m_nVideoLeft = m_nAudioLeft = 0;
}

int32_t CFormatDIFHandler::Initialize(int32_t nMode) {
  const int32_t r = CDVDataReader::Initialize(nMode);
  if (r != 0) return r;
  if (Seek(0) != 0) return 1;
  // The result is not checked here: a short read leaves less than one frame, which the size test
  // below turns into -2.
  FillBuffer();
  m_nAudioChannels = BitRate() == 100 ? 8 : 4;
  const uint32_t frameSize = FrameSize();
  if (BytesLeft() < frameSize || !AnalyseDIFHeader(ReadPointer(), frameSize, static_cast<uint8_t>(VideoSystem()))) return -2;
  // Plain 25 Mbit/s DV is not a server format.
  if (GetFrameKind() < 3 || GetFrameKind() > 6) return -2;
  const int vs = VideoSystem();
  // Samples per channel in a frame, two fields of 960 or of 801. Both totals fit the kMaxSamples
  // entries of an offset row.
  const uint32_t n = (vs == 3 || vs == 6) ? 1920 : 1602;
  // DIF sequences that one channel spans, half of 12 or 10. Channel c owns sequences c * e to c *
  // e + e - 1.
  const uint32_t e = ((vs == 3 || vs == 6) ? 12u : 10u) / 2;
  m_sampleOffsets.assign(static_cast<size_t>(m_nAudioChannels), {});
  for (int c = 0; c < m_nAudioChannels; ++c) {
    for (uint32_t j = 0; j < n; ++j) {
      // Undoes the DV sound shuffle. Offsets count 16-bit words: 6000 per sequence of 150 blocks
      // of 80 bytes, 640 from one sound block to the next, and 244 to pass six blocks and 8 more
      // bytes. With e = 6, c = 1 and j = 4 the sequence is (1 + 2) % 6 + 6 = 9 and the sound block
      // 3, so the word is 54000 + 1920 + 0 + 244 = 56164, at byte 112328.
      m_sampleOffsets[static_cast<size_t>(c)][j] = ((j / 3 + 2 * (j % 3)) % e + static_cast<uint32_t>(c) * e) * 6000 +
                                                   (3 * (j % 3) + (j % (9 * e)) / (3 * e)) * 640 + j / (9 * e) + 244;
    }
  }
  m_pVideoCursor = m_pAudioCursor = ReadPointer();
  m_nVideoLeft = m_nAudioLeft = BytesLeft();
  return 0;
}

int CFormatDIFHandler::GetInOut(int* pIn, int* pOut, int* pVideoSystem) {
  uint32_t in = 0, out = 0;
  int32_t vs = 0;
  // Reads into locals first, so a caller may pass null for a value it does not want.
  const int r = CDVDataReader::GetInOut(&in, &out, &vs);
  if (pIn) *pIn = static_cast<int>(in);
  if (pOut) *pOut = static_cast<int>(out);
  if (pVideoSystem) *pVideoSystem = vs;
  return r;
}

int CFormatDIFHandler::InitVrkData(VrkMXFInfoEx* pInfo, int* pFieldsPerFrame, int* pMaxFrameSize, bool,
                                   const std::tm* pCreation) {
  if (pInfo == nullptr) return -1;
  const int vs = VideoSystem();
  pInfo->m_nProgressive = 0;
  pInfo->m_byNumberOfVideos = 1;
  pInfo->m_nAspectRatio = AspectCode() == 3 ? 3 : 2;
  using qvn::media::OvxVideoCodec;
  OvxVideoCodec codec = OvxVideoCodec::kNotSet;
  int standard = 0, width = 0, height = 0;
  bool progressive = false;
  // Covers kinds 3 to 6, the range Initialize accepts. Any other kind leaves with -2 after pInfo
  // has been partly filled.
  switch (GetFrameKind()) {
    case 3:
      codec = OvxVideoCodec::kDvcPro50;
      standard = vs == 3 ? 2 : 1;
      width = 720;
      height = vs == 3 ? 576 : 480;
      break;
    case 4:
    case 5:
      codec = OvxVideoCodec::kDvcProHdI;
      standard = 4;
      width = vs == 3 ? 1440 : 1280;
      height = 1080;
      break;
    case 6:
      codec = OvxVideoCodec::kDvcProHdP;
      standard = 3;
      width = 960;
      height = 720;
      progressive = true;
      break;
    default:
      return -2;
  }
  pInfo->m_nVideoCodec = codec;
  pInfo->m_nVideoStandard = standard;
  pInfo->m_nProgressive = progressive ? 1 : 0;
  pInfo->m_nVideoBitrate = BitRate();
  m_nFieldsPerFrame = progressive ? 1 : 2;
  if (pFieldsPerFrame) *pFieldsPerFrame = m_nFieldsPerFrame;
  if (pMaxFrameSize) *pMaxFrameSize = static_cast<int>(FrameSize());
  SetVideoInfos(codec, width, height, 2);
  SetAudioCadence(vs);
  m_nChannelSlots = AudioPCMConverter::GetChannelSlots(m_nAudioChannels);
  SetAudioInfos(m_nChannelSlots);
  // Room for two fields of every slot, although a progressive frame fills only the first.
  m_serverAudio.assign(static_cast<size_t>(2) * m_nChannelSlots * m_nChannelBlockBytes, 0);
  const int groups = m_nChannelSlots / 4;
  pInfo->m_byNumberOfAudioTracks = static_cast<uint8_t>(groups);
  // Sound is counted in groups of four slots: 8 slots make 2 tracks and type 4.
  pInfo->m_nAudioType = groups == 0 ? 0 : groups == 1 ? 3 : groups == 2 ? 4 : 5;
  const int in = static_cast<int>(StartField());
  // Limits count fields, so 250 interlaced frames from field 0 end at 500 and 250 progressive ones
  // at 250. The out point is one past the last field.
  const int n = static_cast<int>(FrameCount()) * (progressive ? 1 : 2);
  pInfo->SetVideoSystem(vs);
  pInfo->m_ulMediaLimitIn = static_cast<uint32_t>(in);
  pInfo->m_nIn = in;
  pInfo->m_ulMediaLimitOut = static_cast<uint32_t>(in + n);
  pInfo->m_nOut = in + n;
  FillClipInfo(pInfo, in, in + n, vs, pCreation);
  return 0;
}

int CFormatDIFHandler::RefillFor(bool bVideo) {
  const uint32_t f = FrameSize();
  // References let one body serve both sides: self is the cursor that ran short, other the one
  // whose unread frames must survive.
  const uint8_t*& other = bVideo ? m_pAudioCursor : m_pVideoCursor;
  uint32_t& otherLeft = bVideo ? m_nAudioLeft : m_nVideoLeft;
  const uint8_t*& self = bVideo ? m_pVideoCursor : m_pAudioCursor;
  uint32_t& selfLeft = bVideo ? m_nVideoLeft : m_nAudioLeft;
  // A side that lags by nearly the whole buffer (never read) is dropped.
  uint32_t r = otherLeft;
  // Bytes held for the other side take room from the new frame. Once dropped, that side resumes
  // with the newly read data and its unread frames are skipped.
  if (r + f >= BufferCapacity()) r = 0;
  if (r >= f && other != nullptr) {
    // Moves the reader back to the other side's position, relying on FillBuffer to keep these r
    // bytes and add new data behind them.
    m_pRead = const_cast<uint8_t*>(other);
    m_nBytesLeft = r;
  } else {
    r = 0;
    otherLeft = 0;
    m_nBytesLeft = 0;
  }
  const int32_t res = FillBuffer();
  if (res != 0) return res;
  other = ReadPointer();
  otherLeft = BytesLeft();
  // self resumes behind the held bytes: with 576000 held and 864000 in the buffer after the fill,
  // it gets the last 288000. The guards keep the unsigned counts from wrapping if the buffer holds
  // less than r.
  self = ReadPointer() + std::min(r, BytesLeft());
  selfLeft = BytesLeft() > r ? BytesLeft() - r : 0;
  return 0;
}

int CFormatDIFHandler::GetNextVideoData(int* pCount, BlockVideoInfo** ppInfo, uint8_t** ppData, AncillarySampleList*,
                                        bool) {
  const uint32_t f = FrameSize();
  if (m_nVideoLeft < f) {
    const int r = RefillFor(true);
    if (r != 0) return r;
    // The refill worked but brought no whole frame, so this is the end; a partial last frame is
    // not delivered.
    if (m_nVideoLeft < f) return 100;
  }
  // A failed conversion leaves the cursor in place, so the next call meets the same frame.
  if (!ConvertToVrkLayout(m_pVideoCursor, f)) return 1;
  if (ppData) {
    *ppData = const_cast<uint8_t*>(FrameBuffer());
    m_videoInfo[0].nSize = static_cast<int32_t>(ServerFrameSize());
  }
  if (ppInfo) *ppInfo = &m_videoInfo[0];
  if (pCount) *pCount = 1;
  m_pVideoCursor += f;
  m_nVideoLeft -= f;
  return 0;
}

int CFormatDIFHandler::GetNextAudioData(int* pCount, BlockAudioInfo** ppInfo, uint8_t** ppData) {
  if (m_nAudioChannels == 0) {
    if (pCount) *pCount = 0;
    if (ppInfo) *ppInfo = nullptr;
    if (ppData) *ppData = nullptr;
    return 0;
  }
  if (m_serverAudio.empty()) return -1;
  const uint32_t f = FrameSize();
  if (m_nAudioLeft < f) {
    const int r = RefillFor(false);
    if (r != 0) return r;
    if (m_nAudioLeft < f) return 100;
  }
  const int vs = VideoSystem();
  uint32_t first[2] = {0, 960}, count[2] = {960, 960};
  if (!(vs == 3 || vs == 6)) {
    // The low six bits give the frame's sample count: 20 means 800 per field, 24 is refused, and
    // other values are taken as 801. first + count thus stays within the 1602 entries that
    // Initialize computed.
    const int afs = f > 4324 ? (m_pAudioCursor[4324] & 0x3F) : 0;
    if (afs == 20) {
      first[1] = 800;
      count[0] = count[1] = 800;
    } else if (afs == 24) {
      LOG4CXX_ERROR(FormatHelperLogger(), "CFormatDIFHandler::GetNextAudioData (FormatDIFHandler): "
                                              << "*** Audio Samples handling failure [ Wrong Audio samples / Video system ] !");
      return -1;
    } else {
      first[1] = 801;
      count[0] = 801;
      count[1] = 801;
    }
  }
  const int block = m_nChannelBlockBytes;
  uint8_t* out = m_serverAudio.data();
  for (int fld = 0; fld < m_nFieldsPerFrame; ++fld) {
    for (int c = 0; c < m_nChannelSlots; ++c) {
      // Blocks run field by field, then slot by slot: with 4 slots, slot 2 of field 1 is block 6.
      // Each holds a 3-byte big-endian sample count, then 3-byte samples.
      uint8_t* b = out + (static_cast<size_t>(fld) * m_nChannelSlots + c) * block;
      std::memset(b, 0, static_cast<size_t>(block));
      // A slot without a channel keeps a count of zero, so it reads as empty rather than as
      // silence.
      if (c >= m_nAudioChannels) continue;
      b[0] = static_cast<uint8_t>(count[fld] >> 16);
      b[1] = static_cast<uint8_t>(count[fld] >> 8);
      b[2] = static_cast<uint8_t>(count[fld]);
      for (uint32_t j = 0; j < count[fld]; ++j) {
        const uint32_t word = m_sampleOffsets[static_cast<size_t>(c)][first[fld] + j];
        // A sample place outside the frame (a layout this stream lacks) stays silent.
        const int32_t v = 2 * static_cast<size_t>(word) + 1 < f
                              ? static_cast<int16_t>((m_pAudioCursor[2 * word] << 8) | m_pAudioCursor[2 * word + 1]) * 256
                              : 0;
        // The 16-bit sample fills the upper two bytes: 80 01 becomes 80 01 00.
        uint8_t* d = b + 3 + 3 * j;
        d[0] = static_cast<uint8_t>(v >> 16);
        d[1] = static_cast<uint8_t>(v >> 8);
        d[2] = static_cast<uint8_t>(v);
      }
    }
  }
  if (pCount) *pCount = m_nFieldsPerFrame;
  if (ppInfo) *ppInfo = &m_audioInfo[0];
  if (ppData) *ppData = m_serverAudio.data();
  m_pAudioCursor += f;
  m_nAudioLeft -= f;
  return 0;
}

int CFormatDIFHandler::GoToSrcFieldOffset(int64_t nField, int64_t* pReached) {
  const int r = CDVDataReader::GoToFieldOffset(static_cast<int32_t>(nField & 0xFFFFFFFF), nullptr);
  // Reports the field asked for, whatever the seek returns.
  if (pReached) *pReached = nField;
  // The seek moves the reader, so both cursors are taken anew and picture and sound restart on the
  // same frame.
  m_pVideoCursor = m_pAudioCursor = ReadPointer();
  m_nVideoLeft = m_nAudioLeft = BytesLeft();
  return r;
}

int CFormatDIFHandler::GetNextAudioSamples(AudioSampleList& samples, const std::shared_ptr<const zok::ITrack>& track) {
  // One entry per slot, silent ones included. The list is empty until InitVrkData sets
  // m_nChannelSlots.
  return CFormatHandler::GetNextAudioSamples(samples, track, std::vector<int>(static_cast<size_t>(m_nChannelSlots), 1));
}
