/*
 * Splits a raw stream of fixed-size IMX frames into pictures and sound. A picture is handed out
 * where it lies in the reader's buffer, while the sound behind it is converted into per-channel
 * blocks for two fields. Pictures use the reader's own position and sound a separate cursor, and a
 * refill by either side sets both to the same frame. The two must therefore be read in step, or a
 * refill skips or repeats frames on one side. InitVrkData allocates the sound buffer, so it comes
 * before the first sound call.
 */
#include <algorithm>
#include <cstring>
#include <exception>

#include <log4cxx/logger.h>

#include "formathandlers/HandlerLog.h"
#include "formathandlers/handlers/raw/RawHandlers.h"
#include "vrkdatareader/fileio/VrkFileReader.h"

namespace {

// One field's 960 frames of 8 interleaved 16-bit big-endian samples at SRC
// into the 24-bit sample runs of its channel blocks. Its branches depend on
// the counts alone: no fuzzer coverage callbacks (traced loop comparisons
// were most of a raw stream fuzz input's cost).
#if defined(__clang__)
__attribute__((no_sanitize("coverage")))
#endif
void ConvertField(const uint8_t* src, uint8_t* field, int block, int channels) {
  for (int j = 0; j < 960; ++j) {
    for (int c = 0; c < channels; ++c) {
      // Eight 2-byte samples make 16 bytes, so sample 2 of channel 3 is at byte 38. It lands 9
      // bytes into that channel's block, behind the count and two samples. A block must hold at
      // least 3 + 960 * 3 = 2883 bytes.
      const uint8_t* s = src + static_cast<size_t>(j) * 16 + 2 * c;
      // The cast restores the sign before scaling to 24 bits: FF FE becomes FF FE 00. Multiplying
      // is defined for negative values, which a left shift was not before C++20.
      const int32_t v = static_cast<int16_t>((s[0] << 8) | s[1]) * 256;
      uint8_t* d = field + static_cast<size_t>(c) * block + 3 + 3 * j;
      d[0] = static_cast<uint8_t>(v >> 16);
      d[1] = static_cast<uint8_t>(v >> 8);
      d[2] = static_cast<uint8_t>(v);
    }
  }
}

}  // namespace

// The raw IMX handler answers file type 0 whatever the file's own type.
CFormatRawIMXHandler::CFormatRawIMXHandler() : CFormatHandler(MediaFileType::kUnknown), CRawIMXDataReader(1, "FormatRawIMXHandler") {}

CFormatRawIMXHandler::~CFormatRawIMXHandler() { CloseSrc(); }

int CFormatRawIMXHandler::OpenSrc(CVrkFileReader* pReader) {
  return OpenCatching(pReader, "CFormatRawIMXHandler::OpenSrc (FormatRawIMXHandler): ", [&] { return Open(pReader, 1); });
}


void CFormatRawIMXHandler::CloseSrc() {
  if (FileReaderPtr() != nullptr) CVrkDataReader::Close();
  // Frees the memory and makes GetNextAudioData return -1 until InitVrkData runs again.
  std::vector<uint8_t>().swap(m_serverAudio);
  m_pAudioCursor = nullptr;
  m_nAudioLeft = 0;
}

int32_t CFormatRawIMXHandler::Initialize(int32_t nMode) {
  const int32_t r = CRawIMXDataReader::Initialize(nMode);
  if (r != 0) return r;
  // The payload is the picture alone, at the start of the frame. Sound is reached through
  // kAudioOffset instead.
  m_nPayloadSize = kVideoBytes;
  m_nPayloadOffset = 0;
  m_nVideoSystem = 3;
  m_pAudioCursor = ReadPointer();
  m_nAudioLeft = BytesLeft();
  return 0;
}

int CFormatRawIMXHandler::GetInOut(int* pIn, int* pOut, int* pVideoSystem) {
  uint32_t in = 0, out = 0;
  int32_t vs = 0;
  const int r = CRawIMXDataReader::GetInOut(&in, &out, &vs);
  if (pIn) *pIn = static_cast<int>(in);
  if (pOut) *pOut = static_cast<int>(out);
  if (pVideoSystem) *pVideoSystem = vs;
  return r;
}

int CFormatRawIMXHandler::InitVrkData(VrkMXFInfoEx* pInfo, int* pFieldsPerFrame, int* pMaxFrameSize, bool,
                                      const std::tm* pCreation) {
  if (pInfo == nullptr) return -1;
  pInfo->m_nAspectRatio = 2;
  pInfo->m_nProgressive = 0;
  pInfo->m_byNumberOfVideos = 1;
  pInfo->m_nVideoCodec = qvn::media::OvxVideoCodec::kImx;
  pInfo->m_nVideoStandard = 2;
  // 250,000 bytes * 8 bits * 25 frames a second = 50 Mbit/s.
  pInfo->m_nVideoBitrate = 50;
  if (pFieldsPerFrame) *pFieldsPerFrame = 2;
  if (pMaxFrameSize) *pMaxFrameSize = kVideoBytes;
  SetVideoInfos(qvn::media::OvxVideoCodec::kImx, 720, 608, 2);
  SetAudioCadence(m_nVideoSystem);
  SetAudioInfos(kChannels);
  m_serverAudio.assign(static_cast<size_t>(2) * kChannels * m_nChannelBlockBytes, 0);
  pInfo->m_byNumberOfAudioTracks = 2;
  pInfo->m_nAudioType = 4;
  // Two fields per frame: 100 frames give an out point of 200, one past the last field.
  const int out = static_cast<int>(2 * FrameCount());
  pInfo->SetVideoSystem(3);
  pInfo->m_ulMediaLimitIn = 0;
  pInfo->m_nIn = 0;
  pInfo->m_ulMediaLimitOut = static_cast<uint32_t>(out);
  pInfo->m_nOut = out;
  FillClipInfo(pInfo, 0, out, 3, pCreation);
  return 0;
}

int CFormatRawIMXHandler::GetNextVideoData(int* pCount, BlockVideoInfo** ppInfo, uint8_t** ppData, AncillarySampleList*,
                                           bool bExact) {
  if (BytesLeft() < kFrameSize) {
    FillBuffer();
    if (BytesLeft() < kFrameSize) return 2;
    // The refill changes what the buffer holds, so the sound cursor is set anew, to the frame
    // whose picture is returned now.
    m_pAudioCursor = ReadPointer();
    m_nAudioLeft = BytesLeft();
  }
  uint8_t* frame = const_cast<uint8_t*>(ReadPointer());
  int size = kVideoBytes;
  // Drops zero padding but keeps one zero after the last non-zero byte: if that is byte 199,999,
  // size ends at 200,001. A picture of zeros ends at 1, and a single trailing zero is left alone.
  if (bExact && frame[size - 1] == 0 && frame[size - 2] == 0) {
    while (size > 1 && frame[size - 2] == 0) --size;
  }
  m_videoInfo[0].nSize = size;
  if (ppInfo) *ppInfo = &m_videoInfo[0];
  if (pCount) *pCount = 1;
  // Points into the reader's buffer, so the picture must be used before a later call for either
  // side refills it.
  if (ppData) *ppData = frame;
  Consume(kFrameSize);
  return 0;
}

int CFormatRawIMXHandler::GetNextAudioData(int* pCount, BlockAudioInfo** ppInfo, uint8_t** ppData) {
  if (m_serverAudio.empty()) return -1;
  if (m_pAudioCursor == nullptr || m_nAudioLeft < kFrameSize) {
    if (m_pAudioCursor != nullptr) {
      // Hands the reader the sound side's position, so the fill continues from the next unread
      // sound and not from where the pictures stand.
      m_pRead = const_cast<uint8_t*>(m_pAudioCursor);
      m_nBytesLeft = m_nAudioLeft;
    }
    FillBuffer();
    if (BytesLeft() < kFrameSize) return 2;
    m_pAudioCursor = ReadPointer();
    m_nAudioLeft = BytesLeft();
  }
  const uint8_t* src = m_pAudioCursor + kAudioOffset;
  const int block = m_nChannelBlockBytes;
  for (int f = 0; f < 2; ++f) {
    uint8_t* field = m_serverAudio.data() + static_cast<size_t>(f) * kChannels * block;
    for (int c = 0; c < kChannels; ++c) {
      uint8_t* b = field + static_cast<size_t>(c) * block;
      std::memset(b, 0, static_cast<size_t>(block));
      // 0x0003C0 is 960, the samples of one field, in the block's big-endian count.
      b[0] = 0x00;
      b[1] = 0x03;
      b[2] = 0xC0;
    }
    // The second field's sound starts 960 * 16 = 15,360 bytes after the first.
    ConvertField(src + static_cast<size_t>(f) * 960 * 16, field, block, kChannels);
  }
  if (pCount) *pCount = 2;
  if (ppInfo) *ppInfo = &m_audioInfo[0];
  if (ppData) *ppData = m_serverAudio.data();
  m_pAudioCursor += kFrameSize;
  m_nAudioLeft -= kFrameSize;
  return 0;
}

int CFormatRawIMXHandler::GoToSrcFieldOffset(int64_t nField, int64_t* pReached) {
  if (pReached) *pReached = nField;
  const int r = CRawIMXDataReader::GoToFieldOffset(static_cast<int32_t>(nField & 0xFFFFFFFF), nullptr);
  // Sound must follow the reader to its new position, or it would go on from the old frame.
  m_pAudioCursor = ReadPointer();
  m_nAudioLeft = BytesLeft();
  return r;
}

int CFormatRawIMXHandler::GetNextAudioSamples(AudioSampleList& samples, const std::shared_ptr<const zok::ITrack>& track) {
  return CFormatHandler::GetNextAudioSamples(samples, track, std::vector<int>(kChannels, 1));
}
