/*
 * Serves the video and sound of an AVI file a frame at a time: video comes through the AVI reader
 * base, sound is read chunk by chunk from the reader's index through a second file reader. The
 * calls build on each other: OpenSrc stores the path, Initialize sizes the frame buffer and sets
 * up the sound streams, and InitVrkData picks the codec and lays out the output blocks. Samples
 * left over from one field stay in their stream for the next. GoToSrcFieldOffset drops them and
 * looks for the chunk that holds the new position.
 */
#include "formathandlers/handlers/avi_p2/FormatAVIHandler.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include "formathandlers/HandlerLog.h"
#include "platform/sizes/CheckedSize.h"
#include "toolbox/timecode/VideoSystemTable.h"
#include "vrkdatareader/fileio/VrkFileReader.h"

#define AVI_LOC(op) "CFormatAVIHandler::" op " (FormatAVIHandler): "

namespace {

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

// Bytes 16 to 19 of a BITMAPINFOHEADER are its compression code. The comparison is case-sensitive,
// so InitVrkData asks for both dv50 and DV50.
bool CodeIs(const CAVIDataReader::StreamRecord& s, const char* code) { return std::memcmp(s.bitmapInfo.data() + 16, code, 4) == 0; }

// A little-endian PCM sample of BYTES bytes as a 24-bit value: 8-bit
// samples are unsigned, wider ones signed, and their three most
// significant bytes are kept.
int32_t Sample24(const uint8_t* p, uint32_t bytes) {
  // The zero level is 128: 128 gives 0, 255 gives 8323072 and 0 gives -8388608.
  if (bytes == 1) return (int32_t(p[0]) - 128) * 65536;
  if (bytes == 2) return int32_t(int16_t(p[0] | (p[1] << 8))) * 256;
  const uint8_t* top = p + bytes - 3;
  const int32_t v = int32_t(top[0]) | (int32_t(top[1]) << 8) | (int32_t(top[2]) << 16);
  return (v & 0x800000) ? v - 0x1000000 : v;
}

// A sample of BYTES bytes holding V (24-bit): the inverse of Sample24, the
// bytes below its three most significant ones zero.
void PutSample(uint8_t* p, uint32_t bytes, int32_t v) {
  if (bytes == 1) {
    p[0] = static_cast<uint8_t>((v >> 16) + 128);
    return;
  }
  if (bytes == 2) {
    const int16_t h = static_cast<int16_t>(v >> 8);
    p[0] = static_cast<uint8_t>(h);
    p[1] = static_cast<uint8_t>(h >> 8);
    return;
  }
  std::memset(p, 0, bytes - 3);
  uint8_t* top = p + bytes - 3;
  top[0] = static_cast<uint8_t>(v);
  top[1] = static_cast<uint8_t>(v >> 8);
  top[2] = static_cast<uint8_t>(v >> 16);
}

// The sample count that opens a channel block, most significant byte first: 960 is written 00 03
// C0. The samples start right after it, at byte 3.
void PutCount(uint8_t* b, int n) {
  b[0] = static_cast<uint8_t>(n >> 16);
  b[1] = static_cast<uint8_t>(n >> 8);
  b[2] = static_cast<uint8_t>(n);
}

}  // namespace

// The converted frame lies in the helper's own buffer, so the result is not pFrame and must not be
// used once the processor is gone. GetNextVideoData turns a null result into -4.
uint8_t* CFormatAVIHandler::CAVIDVCProProcessor::ProcessFrame(uint8_t* pFrame, uint32_t* pSize) {
  if (!ConvertToVrkLayout(pFrame, *pSize)) return nullptr;
  *pSize = ServerFrameSize();
  return const_cast<uint8_t*>(FrameBuffer());
}

CFormatAVIHandler::CFormatAVIHandler(qvn::media::VideoDataType nVideoType, qvn::media::MediaFile nFileType, int32_t)
    : CFormatHandler(nFileType), CAVIDataReader(1, ""), m_nVideoType(nVideoType) {}

CFormatAVIHandler::~CFormatAVIHandler() { CloseSrc(); }

int CFormatAVIHandler::OpenSrc(CVrkFileReader* pReader) {
  if (pReader == nullptr) return 1;
  // Initialize opens the sound reader by path, so the name is kept here; for a reader without a
  // name it falls back on m_szSrcPath.
  m_sPath = pReader->GetFileName();
  if (!m_sPath.empty()) m_szSrcPath = m_sPath;
  return OpenCatching(pReader, AVI_LOC("OpenSrc"), [&] { return Open(pReader, 1); });
}

int CFormatAVIHandler::OpenSrc(const char* pszPath) {
  if (pszPath == nullptr) return 1;
  CVrkFileReader* reader = VrkAccessHandler::CreateFileReaderWithSettings(pszPath, 0, "");
  if (reader == nullptr) return 1;
  m_szSrcPath = m_sPath = pszPath;
  return OpenCatching(reader, AVI_LOC("OpenSrc"), [&] { return Open(reader, 1); });
}

void CFormatAVIHandler::CloseSrc() {
  if (FileReaderPtr() != nullptr) CVrkDataReader::Close();
  std::vector<uint8_t>().swap(m_frame);
  m_streams.clear();
  std::vector<uint8_t>().swap(m_audioOut);
  m_pProcessor.reset();
  m_pAudioFile.reset();
}

// Sizes the buffers from the file's index and makes an AudioStream for each sound stream. Returns
// the reader's own code when that fails, and -1 when a sound buffer would be too large or the
// second file reader cannot be created.
int32_t CFormatAVIHandler::Initialize(int32_t nMode) {
  const int32_t r = CAVIDataReader::Initialize(nMode);
  if (r != 0) return r;
  // The index's sizes are claims: no frame is larger than the file, nor than
  // the reader's own window.
  uint64_t largest = 0;
  for (const StreamRecord& s : Streams())
    if (s.Is("vids") || s.Is("iavs")) largest = std::max<uint64_t>(largest, s.largest);
  const int64_t fileSize = FileReaderPtr() != nullptr ? FileReaderPtr()->GetFileSize() : 0;
  largest = std::min({largest, static_cast<uint64_t>(std::max<int64_t>(fileSize, 0)), qvn::platform::kMaxOutsideBufferBytes});
  // Rounds up to whole 4096-byte blocks and adds one more: 10000 gives 16384, and even 0 leaves
  // 8192 bytes.
  m_frame.assign(((static_cast<size_t>(largest) + 4096) / 4096) * 4096 + 4096, 0);
  m_streams.clear();
  m_nTotalChannels = 0;
  for (const StreamRecord& s : Streams()) {
    if (!s.Is("auds")) continue;
    AudioStream a;
    // Points into the reader's own list, so the stream can be used only while that list stays as
    // it is.
    a.stream = &s;
    const uint32_t channels = std::max<uint32_t>(s.Channels(), 1);
    a.channels = channels;
    // Bits are rounded up to whole bytes, with 8 as the least: 20 bits take 3 bytes, 12 take 2. A
    // 0 in the header would otherwise make the frame size 0, by which ReadAudioChunk divides.
    a.sampleBytes = (std::max<uint32_t>(s.BitsPerSample(), 8) + 7) / 8;
    a.frameBytes = channels * a.sampleBytes;
    // The buffer holds a whole field and the chunk's part read beyond it,
    // whatever the sample size and channel count: it must fit before the
    // stream is taken.
    const auto fieldBytes =
        qvn::platform::ProductWithinAs<size_t>(qvn::platform::kMaxOutsideBufferBytes, a.frameBytes, kBufferedFrames);
    if (!fieldBytes) return -1;
    a.buffer.assign(std::max<size_t>(channels == 1 ? 192000 : 4096, *fieldBytes), 0);
    // Compressed or floating-point sound is not decoded here: its channels
    // keep their places, silent.
    if (s.SampleFormat() != 1) {
      a.silent = true;
      char tag[8];
      std::snprintf(tag, sizeof tag, "0x%04X", s.SampleFormat());
      LOG4CXX_WARN(FormatHelperLogger(), AVI_LOC("Initialize") << "sound stream " << m_streams.size() << " (format "
                                                               << tag << ") is not integer PCM: its " << channels
                                                               << " channels are silent");
    }
    m_streams.push_back(std::move(a));
    m_nTotalChannels += static_cast<int32_t>(channels);
  }
  if (!m_streams.empty()) {
    const std::string path = m_sPath.empty() ? m_szSrcPath : m_sPath;
    m_pAudioFile.reset(VrkAccessHandler::CreateFileReaderWithSettings(path.c_str(), 0, ""));
    if (!m_pAudioFile) return -1;
  }
  // Defaults until InitVrkData knows the codec; the reset keeps a processor of an earlier file
  // from converting the frames of this one.
  m_nFieldsPerFrame = 2;
  m_pProcessor.reset();
  return 0;
}

int CFormatAVIHandler::GetInOut(int* pIn, int* pOut, int* pVideoSystem) {
  uint32_t in = 0, out = 0;
  int32_t vs = 0;
  const int r = CAVIDataReader::GetInOut(&in, &out, &vs);
  if (pIn) *pIn = static_cast<int>(in);
  if (pOut) *pOut = static_cast<int>(out);
  if (pVideoSystem) *pVideoSystem = vs;
  return r;
}

// Fills in the clip description and sets up the audio output, so it must run after Initialize and
// before the first GetNextAudioData. Gives 1 when there is no video stream or its compression has
// no server format, and -1 for a null pInfo or an exception; pInfo may then be partly filled.
int CFormatAVIHandler::InitVrkData(VrkMXFInfoEx* pInfo, int* pFieldsPerFrame, int*, bool, const std::tm* pCreation) {
  if (pInfo == nullptr) return -1;
  try {
    uint32_t in = 0, out = 0;
    int32_t vs = 0;
    CAVIDataReader::GetInOut(&in, &out, &vs);
    const StreamRecord* video = nullptr;
    for (const StreamRecord& s : Streams())
      if (s.Is("vids") || s.Is("iavs")) {
        video = &s;
        break;
      }
    if (video == nullptr) return 1;
    int width = video->Width();
    const int height = video->Height();
    pInfo->m_nProgressive = 0;
    pInfo->m_nLowResolution = 0;
    pInfo->m_byNumberOfVideos = 1;
    pInfo->m_byVideosPerClip = 0;
    using qvn::media::OvxVideoCodec;
    OvxVideoCodec code = OvxVideoCodec::kNotSet;
    int standard = 0, bitrate = 0;
    if (CodeIs(*video, "M701")) {
      code = height < 1080 ? OvxVideoCodec::kMpeg2Intra : OvxVideoCodec::kImx;
      standard = height < 1080 ? 3 : 4;
      bitrate = 100;
      m_nFieldsPerFrame = height < 1080 ? 1 : 2;
      pInfo->m_nProgressive = height <= 720 ? 1 : 0;
    } else if (CodeIs(*video, "MMES")) {
      code = OvxVideoCodec::kImx;
      standard = vs == 3 ? 2 : 1;
      bitrate = 50;
      m_nFieldsPerFrame = 2;
    } else if (CodeIs(*video, "dv50") || CodeIs(*video, "DV50")) {
      code = OvxVideoCodec::kDvcPro50;
      standard = vs == 3 ? 2 : 1;
      bitrate = 50;
      m_nFieldsPerFrame = 2;
      m_pProcessor = std::make_unique<CAVIDVCProProcessor>();
    } else if (CodeIs(*video, "dvh1") || CodeIs(*video, "dvhd")) {
      const bool progressive = vs >= 6;
      code = progressive ? OvxVideoCodec::kDvcProHdP : OvxVideoCodec::kDvcProHdI;
      standard = progressive ? 3 : 4;
      bitrate = 100;
      m_nFieldsPerFrame = progressive ? 1 : 2;
      pInfo->m_nProgressive = progressive ? 1 : 0;
      // DVCPRO HD stores fewer pixels per line than it shows, so the stored width replaces the
      // header's: 960 for progressive, 1440 or 1280 for interlaced pictures.
      width = progressive ? 960 : vs == 3 ? 1440 : 1280;
      m_pProcessor = std::make_unique<CAVIDVCProProcessor>();
    } else {
      const uint32_t c = Le32(video->bitmapInfo.data() + 16);
      LOG4CXX_ERROR(FormatHelperLogger(), AVI_LOC("InitVrkData") << "video compression "
                                                                 << std::string(reinterpret_cast<const char*>(&c), 4)
                                                                 << " is no server format");
      return 1;
    }
    pInfo->m_nVideoCodec = code;
    pInfo->m_nVideoStandard = standard;
    pInfo->m_nAspectRatio = 3;
    pInfo->m_nVideoBitrate = bitrate;
    for (BlockVideoInfo& v : m_videoInfo) v = BlockVideoInfo{qvn::media::Code(code), 0, width, height, 2, 0};
    SetAudioCadence(vs);
    m_nCadenceIndex = 0;
    // Slots come in groups of four: 6 channels take 8 slots and 2 tracks, 0 take none. The blocks
    // of the added slots stay as GetNextAudioData clears them.
    m_nChannelSlots = (m_nTotalChannels + 3) / 4 * 4;
    SetAudioInfos(m_nChannelSlots);
    m_audioOut.assign(static_cast<size_t>(m_nFieldsPerFrame) * m_nChannelSlots * m_nChannelBlockBytes, 0);
    pInfo->m_byNumberOfAudioTracks = static_cast<uint8_t>(m_nChannelSlots / 4);
    pInfo->m_nAudioType = m_nChannelSlots == 0 ? 0 : m_nChannelSlots == 8 ? 4 : 3;
    pInfo->m_nAudioChannels = m_nChannelSlots;
    pInfo->SetVideoSystem(vs);
    pInfo->m_ulMediaLimitIn = in;
    pInfo->m_nIn = static_cast<int32_t>(in);
    pInfo->m_nFileFirstField = static_cast<int32_t>(in);
    pInfo->m_ulMediaLimitOut = out;
    pInfo->m_nOut = static_cast<int32_t>(out);
    pInfo->m_nFileEndField = static_cast<int32_t>(out);
    FillClipInfo(pInfo, static_cast<int>(in), static_cast<int>(out), vs, pCreation);
    if (pFieldsPerFrame) *pFieldsPerFrame = m_nFieldsPerFrame;
    return 0;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(FormatHelperLogger(), AVI_LOC("InitVrkData") << e.what());
    return -1;
  }
}

// Reads one frame into m_frame and converts it when InitVrkData has set a processor, as it does
// for DVCPRO. The data and info pointers handed out belong to the handler, and the next call
// reuses them. The ancillary list is left untouched.
int CFormatAVIHandler::GetNextVideoData(int* pCount, BlockVideoInfo** ppInfo, uint8_t** ppData, AncillarySampleList*, bool) {
  uint8_t* frame = m_frame.data();
  uint32_t size = 0;
  const int r = CAVIDataReader::GetNextData(&frame, static_cast<uint32_t>(m_frame.size()), &size, nullptr);
  if (r != 0) return r;
  if (m_pProcessor) {
    frame = m_pProcessor->ProcessFrame(frame, &size);
    if (frame == nullptr) {
      LOG4CXX_ERROR(FormatHelperLogger(), AVI_LOC("GetNextVideoData") << "Invalid frame processed !");
      return -4;
    }
  }
  m_videoInfo[0].nSize = static_cast<int32_t>(size);
  if (pCount) *pCount = 1;
  if (ppInfo) *ppInfo = m_videoInfo;
  if (ppData) *ppData = frame;
  return 0;
}

// Finds where a chunk's sound starts and how long it is. The index offset leads to the 8-byte
// chunk header (code, then length), so the payload lies 8 bytes on. For an index length of 0 the
// header is read, which moves the sound reader's position; set it again before reading. nChunk
// must be below the number of entries.
bool CFormatAVIHandler::ChunkPayload(const AudioStream& s, uint32_t nChunk, uint64_t* pAt, uint32_t* pLength) {
  const IndexEntry& e = s.stream->entries[nChunk];
  const uint64_t at = BaseOffset() + e.offset;
  uint32_t n = e.length;
  if (n == 0) {
    uint8_t header[8];
    uint64_t pos = at;
    uint32_t got = 0;
    if (m_pAudioFile->SetFilePointer(&pos) != 0 || m_pAudioFile->ReadFile(header, 8, &got) != 0 || got != 8) return false;
    n = Le32(header + 4);
  }
  *pAt = at + 8;
  *pLength = n;
  return true;
}

// Appends one part of the current chunk after the frames already held. A result of 0 may mean no
// more than a chunk passed over, 100 that no more sound can be had, and anything else is a read
// error. An nOffset of 0 means going on at s.offset, not starting the chunk again.
int CFormatAVIHandler::ReadAudioChunk(AudioStream& s, uint32_t nOffset) {
  if (s.chunk >= s.stream->entries.size()) return 100;
  if (nOffset != 0) s.offset = nOffset;
  uint64_t at = 0;
  uint32_t length = 0;
  if (!ChunkPayload(s, s.chunk, &at, &length)) return 100;
  // A chunk (or its rest) shorter than a sample frame holds no whole sample:
  // passed over, not read again for ever.
  if (s.offset >= length || length - s.offset < s.frameBytes) {
    ++s.chunk;
    s.offset = 0;
    return 0;
  }
  const size_t heldBytes = static_cast<size_t>(s.held) * s.frameBytes;
  const uint32_t room = static_cast<uint32_t>(s.buffer.size() - heldBytes);
  const uint32_t want = std::min(room, length - s.offset);
  uint64_t pos = at + s.offset;
  if (m_pAudioFile->SetFilePointer(&pos) != 0) return -1;
  uint32_t got = 0;
  const int r = m_pAudioFile->ReadFile(s.buffer.data() + heldBytes, want, &got);
  if (r != 0) return r;
  if (got == 0) return 100;
  // Whole sample frames only; a split one is read again with the next part.
  const uint32_t frames = got / s.frameBytes;
  // With 4-byte frames, 1002 bytes read give 250 frames and move the offset on by 1000.
  s.held += frames;
  s.offset += frames * s.frameBytes;
  if (s.offset >= length) {
    ++s.chunk;
    s.offset = 0;
  }
  // No whole frame read: the file ended, or the buffer has no room for one.
  return frames == 0 ? 100 : 0;
}

// Builds the sound of one video frame: for each field a run of equal blocks, one per channel slot,
// each with room for a count and 24-bit samples. The streams fill the slots in file order.
int CFormatAVIHandler::GetNextAudioData(int* pCount, BlockAudioInfo** ppInfo, uint8_t** ppData) {
  const size_t fieldBytes = static_cast<size_t>(m_nChannelBlockBytes) * m_nChannelSlots;
  if (m_audioOut.size() < fieldBytes * m_nFieldsPerFrame) m_audioOut.assign(fieldBytes * m_nFieldsPerFrame, 0);
  for (int f = 0; f < m_nFieldsPerFrame; ++f) {
    const uint32_t n = static_cast<uint32_t>(m_nSamplesPerField[m_nCadenceIndex]);
    uint8_t* field = m_audioOut.data() + fieldBytes * f;
    // Without a sound stream there is no slot and no buffer to clear.
    if (fieldBytes != 0) std::memset(field, 0, fieldBytes);
    int block = 0;
    for (AudioStream& s : m_streams) {
      if (s.silent) {
        for (uint32_t c = 0; c < s.channels && block < m_nChannelSlots; ++c, ++block)
          PutCount(field + static_cast<size_t>(block) * m_nChannelBlockBytes, static_cast<int>(n));
        continue;
      }
      while (s.held < n) {
        const uint32_t before = s.held;
        const int r = ReadAudioChunk(s, 0);
        if (r != 0 && r != 100) return r;
        // The stream's end: read to its end, or its last chunks passed over
        // (each shorter than a sample frame).
        if (r == 100 || (s.held == before && s.chunk >= s.stream->entries.size())) {
          const uint32_t missing = n - s.held;
          const size_t base = static_cast<size_t>(s.held) * s.frameBytes;
          // Needs a last frame to halve and room for two more. With one frame missing, held ends
          // at n + 1 and the zero frame opens the next field.
          if (missing <= 2 && s.held > 0 && s.buffer.size() >= base + 2 * s.frameBytes) {
            // Half the last sample frame, then a zero frame: a soft end.
            const uint8_t* last = s.buffer.data() + base - s.frameBytes;
            uint8_t* next = s.buffer.data() + base;
            for (uint32_t c = 0; c < s.channels; ++c) {
              const uint32_t at = c * s.sampleBytes;
              PutSample(next + at, s.sampleBytes, Sample24(last + at, s.sampleBytes) >> 1);
              PutSample(next + s.frameBytes + at, s.sampleBytes, 0);
            }
            s.held += 2;
          } else {
            const size_t need = static_cast<size_t>(n) * s.frameBytes;
            if (s.buffer.size() < need) s.buffer.resize(need);
            std::memset(s.buffer.data() + base, 0, need - base);
            s.held = n;
          }
          break;
        }
      }
      // Each channel of the stream fills a block of its own.
      for (uint32_t c = 0; c < s.channels; ++c, ++block) {
        if (block >= m_nChannelSlots) break;
        uint8_t* b = field + static_cast<size_t>(block) * m_nChannelBlockBytes;
        PutCount(b, static_cast<int>(n));
        for (uint32_t i = 0; i < n; ++i) {
          // Samples are interleaved by channel: in 16-bit stereo, frame 10 of the second channel
          // lies at byte 10 * 4 + 2 = 42. The output has the most significant byte first.
          const uint8_t* sp = s.buffer.data() + static_cast<size_t>(i) * s.frameBytes + c * s.sampleBytes;
          const int32_t v = Sample24(sp, s.sampleBytes);
          uint8_t* d = b + 3 + 3 * i;
          d[0] = static_cast<uint8_t>(v >> 16);
          d[1] = static_cast<uint8_t>(v >> 8);
          d[2] = static_cast<uint8_t>(v);
        }
      }
      const uint32_t used = std::min(n, s.held);
      // Frames beyond this field move to the front for the next one. The two ranges can overlap,
      // hence memmove.
      std::memmove(s.buffer.data(), s.buffer.data() + static_cast<size_t>(used) * s.frameBytes,
                   static_cast<size_t>(s.held - used) * s.frameBytes);
      s.held -= used;
    }
    // Moved on per field and kept between calls, so that fields with unequal sample counts follow
    // in sequence from frame to frame.
    m_nCadenceIndex = (m_nCadenceIndex + 1) % m_nCadenceLength;
  }
  if (pCount) *pCount = m_nFieldsPerFrame;
  if (ppInfo) *ppInfo = m_audioInfo;
  if (ppData) *ppData = m_audioOut.data();
  return 0;
}

// Moves the video first, then each sound stream that is not silent, by taking chunk lengths off
// the byte offset from the first entry on. A position beyond the last chunk leaves the stream at
// its end.
int CFormatAVIHandler::GoToSrcFieldOffset(int64_t nField, int64_t* pReached) {
  const int r = CAVIDataReader::GoToFieldOffset(static_cast<int32_t>(nField), nullptr);
  if (pReached) *pReached = nField;
  if (r != 0) return r;
  const double fd = TcGetFieldDuration(static_cast<VrkTbx::VideoSystem>(VideoSystem()));
  for (AudioStream& s : m_streams) {
    if (s.silent) continue;
    // Cut to whole sample frames before the multiplication, so the offset never falls inside one:
    // with 0.02 s fields and 4-byte frames, field 100 is frame 96000, byte 384000.
    uint64_t offset = static_cast<uint64_t>(fd * double(nField) * 48000.0) * s.frameBytes;
    s.held = 0;
    s.chunk = 0;
    s.offset = 0;
    while (s.chunk < s.stream->entries.size()) {
      uint64_t at = 0;
      uint32_t length = 0;
      if (!ChunkPayload(s, s.chunk, &at, &length)) break;
      if (offset < length) break;
      offset -= length;
      ++s.chunk;
    }
    if (s.chunk < s.stream->entries.size()) {
      // Set here because ReadAudioChunk takes 0 as no offset given. Its result is dropped;
      // GetNextAudioData reads on itself when too few frames are held.
      s.offset = static_cast<uint32_t>(offset);
      ReadAudioChunk(s, s.offset);
    }
  }
  return 0;
}

// The base class gets one entry per channel slot, the slots added by rounding included.
int CFormatAVIHandler::GetNextAudioSamples(AudioSampleList& samples, const std::shared_ptr<const zok::ITrack>& track) {
  return CFormatHandler::GetNextAudioSamples(samples, track, std::vector<int>(static_cast<size_t>(m_nChannelSlots), 1));
}
