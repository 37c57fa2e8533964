/*
 * Turns a P2 clip, opened by the path of its XML, into video frames and audio blocks. OpenSrc
 * parses the XML, then opens the video essence through the inherited reader and a separate reader
 * per audio channel. InitVrkData picks the codec figures and sizes the audio output from what was
 * opened, so it belongs after OpenSrc and before the reads. GetNextVideoData and GetNextAudioData
 * then advance independently, one frame per call, and sound bytes not yet needed wait in the
 * channel's buffer. GoToSrcFieldOffset moves both sides together and drops those bytes.
 */
#include "formathandlers/handlers/avi_p2/FormatP2Handler.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

#include "formathandlers/HandlerLog.h"
#include "mediavocab/codec/CodecTraits.h"
#include "vrkdatareader/fileio/VrkFileReader.h"

using qvn::media::VideoDataType;

// The pieces join as adjacent string literals, so op has to be a literal, not a variable.
#define P2_LOC(op) "CFormatP2Handler::" op " (FormatP2Handler): "

namespace {

// Essence named by a clip XML must lie in the clip's own folder tree: the
// card's CONTENTS folder for a card layout, the XML's folder otherwise.
bool InsideTree(const std::filesystem::path& root, const std::string& sPath) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Links and ".." are resolved before comparing; otherwise CONTENTS/../other would count as lying
  // below CONTENTS. A path that cannot be resolved is refused.
  const fs::path base = fs::weakly_canonical(root, ec);
  if (ec) return false;
  const fs::path p = fs::weakly_canonical(fs::path(sPath), ec);
  if (ec) return false;
  // Comparing component by component keeps a sibling such as /card/CONTENTS2 from matching
  // /card/CONTENTS, which a plain string prefix test would let through.
  auto b = base.begin(), m = p.begin();
  for (; b != base.end(); ++b, ++m)
    if (m == p.end() || *b != *m) return false;
  // Something must remain after the root's components, so the root folder itself does not pass.
  return m != p.end();
}

}  // namespace

CFormatP2Handler::CFormatP2Handler(qvn::media::VideoDataType nVideoType, qvn::media::MediaFile nFileType)
    : CFormatHandler(nFileType), CP2VideoReader(""), m_nVideoType(nVideoType) {}

CFormatP2Handler::~CFormatP2Handler() { CloseSrc(); }

// The path is copied before the reader is deleted, since the second overload still needs it. A
// null reader gives -1.
int CFormatP2Handler::OpenSrc(CVrkFileReader* pReader) {
  if (pReader == nullptr) return -1;
  const std::string path = pReader->GetFileName();
  delete pReader;
  return OpenSrc(path.c_str());
}

int CFormatP2Handler::OpenSrc(const char* pszPath) {
  if (pszPath == nullptr) return -1;
  try {
    if (m_parser.OpenXmlFile(pszPath) != 0) return -1;
    // The parser gives the essence files as the card names them, in any case.
    namespace fs = std::filesystem;
    const fs::path xml = fs::path(pszPath);
    // In the card layout the XML sits one folder below the root: CONTENTS/CLIP/0001AB.XML gives
    // CONTENTS, so CONTENTS/VIDEO/0001AB.MXF is accepted. In the flat layout the essence must be
    // in the XML's own folder or below it.
    const fs::path root = m_parser.structuredLayout ? xml.parent_path().parent_path() : xml.parent_path();
    if (!InsideTree(root, m_parser.videoPath)) {
      LOG4CXX_ERROR(FormatHelperLogger(), P2_LOC("OpenSrc") << "video essence outside the clip's folders [" << m_parser.videoPath << "]");
      return -1;
    }
    m_szSrcPath = m_parser.videoPath;
    CVrkFileReader* reader = VrkAccessHandler::CreateFileReaderWithSettings(m_parser.videoPath.c_str(), 0, "");
    if (reader == nullptr) return 1;
    const int r = Open(reader, 1);
    if (r != 0) {
      LOG4CXX_ERROR(FormatHelperLogger(), P2_LOC("OpenSrc") << "video essence not readable [" << m_parser.videoPath << "] " << r);
      return r;
    }
    // Channels of an earlier open are dropped, or the new ones would be appended behind them.
    m_channels.clear();
    // Both bounds matter: a count of 4 with two listed paths opens two channels.
    for (int i = 0; i < m_parser.audioCount && i < static_cast<int>(m_parser.audioPaths.size()); ++i) {
      const std::string& a = m_parser.audioPaths[static_cast<size_t>(i)];
      if (!InsideTree(root, a)) return -1;
      Channel c;
      c.reader = std::make_unique<CP2AudioReader>("");
      CVrkFileReader* ar = VrkAccessHandler::CreateFileReaderWithSettings(a.c_str(), 0, "");
      if (ar == nullptr) return 1;
      const int ra = c.reader->Open(ar, 1);
      if (ra != 0) {
        LOG4CXX_ERROR(FormatHelperLogger(), P2_LOC("OpenSrc") << "audio essence not readable [" << a << "] " << ra);
        return ra;
      }
      std::vector<VrkDataReader::AudioFormat> formats;
      // 24 bits give 3 bytes per sample; without a usable format the default of 2 stays. Depths
      // below 8 are ignored because they would give 0 bytes, and Refill would then report success
      // without reading anything.
      if (c.reader->GetAudioFormats(formats) > 0 && !formats.empty() && formats[0].bitsPerSample >= 8)
        c.bytesPerSample = static_cast<uint32_t>(formats[0].bitsPerSample / 8);
      c.buffer.assign(kChannelBufferBytes, 0);
      m_channels.push_back(std::move(c));
    }
    return 0;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(FormatHelperLogger(), P2_LOC("OpenSrc") << e.what());
    return -1;
  }
}

// Works with nothing open as well, because Close is skipped when there is no file reader; the
// destructor relies on this.
void CFormatP2Handler::CloseSrc() {
  if (FileReaderPtr() != nullptr) Close();
  m_channels.clear();
  // Swapping with an empty temporary releases the memory, which clear() would keep.
  std::vector<uint8_t>().swap(m_audioOut);
}

// Positions are in fields: a start at field 1000 with a duration of 250 gives 1000 and 1250. Any
// of the pointers may be null.
int CFormatP2Handler::GetInOut(int* pIn, int* pOut, int* pVideoSystem) {
  const int in = static_cast<int>(m_parser.startTimecode.GetFieldCount());
  if (pIn) *pIn = in;
  if (pOut) *pOut = in + static_cast<int>(m_parser.duration);
  if (pVideoSystem) *pVideoSystem = m_parser.videoSystem;
  return 0;
}

int CFormatP2Handler::InitVrkData(VrkMXFInfoEx* pInfo, int* pFieldsPerFrame, int*, bool, const std::tm* pCreation) {
  if (pInfo == nullptr) return -1;
  try {
    pInfo->m_nLowResolution = 0;
    pInfo->m_byNumberOfVideos = 1;
    pInfo->m_byVideosPerClip = 0;
    pInfo->m_nProgressive = 0;
    // The system from the clip XML wins; 0 there means it gave none, and the video reader's own is
    // taken.
    const int vs = m_parser.videoSystem != 0 ? m_parser.videoSystem : VideoSystem();
    m_nVideoSystemUsed = vs;
    using qvn::media::OvxVideoCodec;
    OvxVideoCodec code = OvxVideoCodec::kNotSet;
    int standard = 0, aspect = 3, bitrate = 0, width = 0, height = 0;
    // Two fields per frame is the default; the progressive cases below set 1. The audio output is
    // sized by this value, so it must be settled before m_audioOut is allocated.
    m_nFieldsPerFrame = 2;
    switch (m_nVideoType) {
      case VideoDataType::kDvcPro50:
        code = OvxVideoCodec::kDvcPro50;
        standard = vs == 3 ? 2 : 1;
        aspect = m_parser.aspectCode == 2 ? 2 : 3;
        bitrate = 50;
        width = 720;
        height = vs == 3 ? 576 : 480;
        break;
      case VideoDataType::kDvcPro100:
        code = OvxVideoCodec::kDvcProHdI;
        standard = 4;
        bitrate = 100;
        width = vs == 3 ? 1440 : 1280;
        height = 1080;
        break;
      case VideoDataType::kDvcPro720p:
        code = OvxVideoCodec::kDvcProHdP;
        standard = 3;
        bitrate = 100;
        m_nFieldsPerFrame = 1;
        pInfo->m_nProgressive = 1;
        width = 960;
        height = 720;
        break;
      case VideoDataType::kAvcIntra100:
        if (vs > 5) {
          code = OvxVideoCodec::kAvcIntra100P;
          // The codec name decides first, and the frame rate only when it holds neither mark. The
          // rate is tested as a range because it is a floating-point value; 24.9 to 25.1 keeps out
          // 24 and 29.97.
          standard = m_parser.codec.find("_720") != std::string::npos    ? 3
                     : m_parser.codec.find("_1080") != std::string::npos ? 4
                     : (m_parser.frameRate > 24.9 && m_parser.frameRate < 25.1) ? 2
                                                                                 : 1;
          // Needs standard from the step above: with vs 6, standard 4 looks up 14 and the others
          // look up 8.
          bitrate = GetAVCIntraBitRateMbps(standard == 4 ? (vs == 6 ? 14 : 15) : (vs == 6 ? 8 : 9));
          m_nFieldsPerFrame = 1;
          pInfo->m_nProgressive = 1;
          width = standard == 4 ? 1920 : 1280;
          height = standard == 4 ? 1080 : 720;
        } else {
          code = OvxVideoCodec::kAvcIntra100I;
          standard = 4;
          bitrate = GetAVCIntraBitRateMbps(vs == 3 ? 10 : 11);
          width = 1920;
          height = 1080;
        }
        break;
      case VideoDataType::kAvcIntra50_1080i:
        if (vs > 5) {
          code = OvxVideoCodec::kAvcIntra50P;
          standard = 3;
          m_nFieldsPerFrame = 1;
          pInfo->m_nProgressive = 1;
          width = 960;
          height = 720;
        } else {
          code = OvxVideoCodec::kAvcIntra50I;
          standard = 4;
          width = 1440;
          height = 1080;
        }
        bitrate = 50;
        break;
      // Other video types are refused before any codec field of pInfo is written.
      default:
        return -1;
    }
    pInfo->m_nVideoCodec = code;
    pInfo->m_nVideoStandard = standard;
    pInfo->m_nAspectRatio = aspect;
    pInfo->m_nVideoBitrate = bitrate;
    // The format stored here is what GetNextVideoData later tests to choose between slice
    // extraction and the DIF conversion.
    for (BlockVideoInfo& v : m_videoInfo) v = BlockVideoInfo{qvn::media::Code(code), 0, width, height, 2, 0};
    SetAudioCadence(vs);
    m_nCadenceIndex = 0;
    // Rounds up to whole groups of four: 5 channels take 8 slots, 4 take 4 and none takes 0.
    m_nChannelSlots = (static_cast<int32_t>(m_channels.size()) + 3) / 4 * 4;
    SetAudioInfos(m_nChannelSlots);
    // One block per slot and field, so 2 fields of 8 slots make 16 blocks. The zero fill matters:
    // slots without a channel are not written later and so keep a sample count of 0.
    m_audioOut.assign(static_cast<size_t>(m_nFieldsPerFrame) * m_nChannelSlots * m_nChannelBlockBytes, 0);
    pInfo->m_byNumberOfAudioTracks = static_cast<uint8_t>(m_nChannelSlots / 4);
    pInfo->m_nAudioType = m_nChannelSlots == 0 ? 0 : m_nChannelSlots == 8 ? 4 : 3;
    pInfo->m_nAudioChannels = m_nChannelSlots;
    if (pFieldsPerFrame) *pFieldsPerFrame = m_nFieldsPerFrame;
    int in = 0, out = 0, sys = 0;
    GetInOut(&in, &out, &sys);
    pInfo->SetVideoSystem(vs);
    pInfo->m_ulMediaLimitIn = static_cast<uint32_t>(in);
    pInfo->m_nIn = in;
    pInfo->m_nFileFirstField = in;
    pInfo->m_ulMediaLimitOut = static_cast<uint32_t>(out);
    pInfo->m_nOut = out;
    pInfo->m_nFileEndField = out;
    FillClipInfo(pInfo, in, out, vs, pCreation);
    // DV needs its header analysed from the first buffered data. The length is capped at one edit
    // unit, or is all that is buffered when the unit size is 0: 300 bytes left with a unit of 200
    // analyses 200.
    if (qvn::media::IsDvcProHdOr50(code)) {
      if (BytesLeft() < EditUnitSize()) FillBuffer();
      if (BytesLeft() == 0 || !m_dv.AnalyseDIFHeader(ReadPointer(), std::min(BytesLeft(), EditUnitSize() ? EditUnitSize() : BytesLeft()), 255))
        return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(FormatHelperLogger(), P2_LOC("InitVrkData") << e.what());
    return -1;
  }
}

// Takes one edit unit from the inherited reader and hands out a converted frame. Codes from the
// reader are passed on unchanged; -2 means the unit was read but could not be converted.
int CFormatP2Handler::GetNextVideoData(int* pCount, BlockVideoInfo** ppInfo, uint8_t** ppData, AncillarySampleList*, bool) {
  uint8_t* frame = nullptr;
  uint32_t size = 0;
  const int r = GetNextData(&frame, 0, &size, nullptr);
  if (r != 0) return r;
  if (qvn::media::IsAvcIntra(qvn::media::OvxVideoCodecOf(m_videoInfo[0].nFormat))) {
    const uint8_t* out = nullptr;
    uint32_t n = 0;
    // Only a card's first unit carries the parameter sets; the others start
    // with their SEI, so the slices are taken from the first slice on.
    uint32_t first = 0;
    // Looks for 00 00 00 01 followed by a byte whose low five bits are 1 or 5, the H.264 slice
    // types. 0x65 gives 5 and stops the search; 0x06 gives 6, an SEI, and is passed over.
    while (first + 5 <= size && !(frame[first] == 0 && frame[first + 1] == 0 && frame[first + 2] == 0 &&
                                  frame[first + 3] == 1 && ((frame[first + 4] & 0x1F) == 1 || (frame[first + 4] & 0x1F) == 5)))
      ++first;
    // The loop also ends when fewer than five bytes remain, which means no slice was found.
    if (first + 5 > size) return -2;
    if (!m_avc.ExtractSlices(frame + first, size - first, out, n)) return -2;
    frame = const_cast<uint8_t*>(out);
    size = n;
  } else {
    if (!m_dv.ConvertToVrkLayout(frame, size)) return -2;
    // The frame lives in the buffer of m_dv, so the caller must not free it.
    frame = const_cast<uint8_t*>(m_dv.FrameBuffer());
    size = m_dv.ServerFrameSize();
  }
  m_videoInfo[0].nSize = static_cast<int32_t>(size);
  if (pCount) *pCount = 1;
  if (ppInfo) *ppInfo = m_videoInfo;
  if (ppData) *ppData = frame;
  return 0;
}

// Reads until the channel holds nWanted samples; surplus bytes stay for the next field. Code 100
// is taken as the end of the channel, and a shortage of one or two samples is then filled with
// silence. With 960 wanted at 2 bytes, 1916 held bytes are 958 samples, so 4 zero bytes are added;
// 957 samples would return 100.
int CFormatP2Handler::Refill(Channel& c, uint32_t nWanted) {
  while (c.held < nWanted * c.bytesPerSample) {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    const int r = c.reader->GetNextData(&data, 0, &size, nullptr);
    if (r == 100) {
      const uint32_t missing = nWanted - c.held / c.bytesPerSample;
      if (missing > 2) return 100;
      std::memset(c.buffer.data() + c.held, 0, static_cast<size_t>(missing) * c.bytesPerSample);
      c.held += missing * c.bytesPerSample;
      return 0;
    }
    if (r != 0) return r;
    // A unit may be larger than the space left; resizing keeps the bytes already held.
    if (c.held + size > c.buffer.size()) c.buffer.resize(c.held + size);
    std::memcpy(c.buffer.data() + c.held, data, size);
    c.held += size;
  }
  return 0;
}

// Builds one frame of sound, field by field: a block starts with a 3-byte big-endian sample count,
// followed by 24-bit big-endian samples. 960 samples are written as 00 03 C0.
int CFormatP2Handler::GetNextAudioData(int* pCount, BlockAudioInfo** ppInfo, uint8_t** ppData) {
  const size_t block = static_cast<size_t>(m_nChannelBlockBytes);
  if (m_audioOut.size() < static_cast<size_t>(m_nFieldsPerFrame) * m_nChannelSlots * block)
    m_audioOut.assign(static_cast<size_t>(m_nFieldsPerFrame) * m_nChannelSlots * block, 0);
  for (int f = 0; f < m_nFieldsPerFrame; ++f) {
    // The count follows the cadence, as the samples of a field need not be the same number from
    // field to field.
    const uint32_t n = static_cast<uint32_t>(m_nSamplesPerField[m_nCadenceIndex]);
    for (size_t i = 0; i < m_channels.size(); ++i) {
      Channel& c = m_channels[i];
      const int r = Refill(c, n);
      if (r != 0) return r;
      // Blocks lie field after field, with all slots of a field together: with 8 slots, channel 2
      // of the second field is block 10.
      uint8_t* b = m_audioOut.data() + (i + static_cast<size_t>(m_nChannelSlots) * f) * block;
      std::memset(b, 0, block);
      b[0] = static_cast<uint8_t>(n >> 16);
      b[1] = static_cast<uint8_t>(n >> 8);
      b[2] = static_cast<uint8_t>(n);
      for (uint32_t k = 0; k < n; ++k) {
        const uint8_t* s = c.buffer.data() + static_cast<size_t>(k) * c.bytesPerSample;
        int32_t v = 0;
        if (c.bytesPerSample == 3) {
          // The source is little-endian. The sign need not be extended, since only the low 24 bits
          // are written out.
          v = (int32_t(s[2]) << 16) | (s[1] << 8) | s[0];
        } else {
          // The cast to int16_t keeps the sign, and multiplying by 256 moves the sample to the top
          // of 24 bits: FE FF is -2, becomes -512 and is written as FF FE 00.
          v = int32_t(int16_t(s[0] | (s[1] << 8))) * 256;
        }
        uint8_t* d = b + 3 + 3 * k;
        d[0] = static_cast<uint8_t>(v >> 16);
        d[1] = static_cast<uint8_t>(v >> 8);
        d[2] = static_cast<uint8_t>(v);
      }
      const uint32_t used = n * c.bytesPerSample;
      // The rest moves to the front, where the next field starts reading; the ranges can overlap,
      // hence memmove.
      std::memmove(c.buffer.data(), c.buffer.data() + used, c.held - used);
      c.held -= used;
    }
    m_nCadenceIndex = (m_nCadenceIndex + 1) % m_nCadenceLength;
  }
  if (pCount) *pCount = m_nFieldsPerFrame;
  if (ppInfo) *ppInfo = m_audioInfo;
  if (ppData) *ppData = m_audioOut.data();
  return 0;
}

int CFormatP2Handler::GoToSrcFieldOffset(int64_t nField, int64_t* pReached) {
  const int r = GoToFieldOffset(static_cast<int32_t>(nField), nullptr);
  if (pReached) *pReached = nField;
  for (Channel& c : m_channels) {
    c.reader->GoToFieldOffset(static_cast<int32_t>(nField), nullptr);
    // Held bytes belong to the old position and would otherwise be played ahead of the new one.
    c.held = 0;
  }
  m_nCadenceIndex = 0;
  return r;
}

int CFormatP2Handler::GetNextAudioSamples(AudioSampleList& samples, const std::shared_ptr<const zok::ITrack>& track) {
  return CFormatHandler::GetNextAudioSamples(samples, track, std::vector<int>(static_cast<size_t>(m_nChannelSlots), 1));
}
