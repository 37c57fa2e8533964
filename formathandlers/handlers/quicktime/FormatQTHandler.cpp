/*
 * Opens a QuickTime movie, chooses a track reader from the handler type and codec tag, and hands
 * out frames, audio blocks and caption packets for Vrk clips. OpenSrc opens a reader for parsing
 * and a second one, on the same path, for the sample cache. Initialize then builds the track
 * objects, and InitVrkData fixes the channel count, cadence and fields per frame that
 * GetNextAudioData works from, so it has to come first. Seeking lets the video track decide the
 * time and moves the others to it. ReadData serves byte ranges from a sliding window of
 * consecutive buffers, or directly; seeks and reads share m_nReadPosition.
 */
#include "formathandlers/handlers/quicktime/FormatQTHandler.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <exception>
#include <thread>

#include "formathandlers/HandlerLog.h"
#include "mediavocab/settings/SettingsHooks.h"
#include "vrkdatareader/Vrk_QuickTime/QTSettings.h"
#include "vrkdatareader/fileio/VrkFileReader.h"

// Joins adjacent string literals, so op has to be a literal itself, not a variable.
#define QT_LOC(op) "CFormatQTHandler::" op " (FormatQTHandler): "

namespace {

// The value lives inside the function so that it is initialised on first use, whatever the order
// in which other static objects start. It is atomic because it is shared by the whole process.
std::atomic<uint32_t>& Guardband() {
  static std::atomic<uint32_t> bytes{262144};
  return bytes;
}

// Searches the whole description, not a fixed position. The string is built with an explicit
// length, so zero bytes in the binary description do not end the search early.
bool Contains(const std::string& s, const char* what) { return s.find(what) != std::string::npos; }

// Rounds up to whole groups of four, except that 9 to 12 go to 16, so the results are only 0, 4, 8
// or 16 for the up to 16 inputs Initialize admits. For example 6 gives (6 + 3) / 4 * 4 = 8, while
// 10 gives 16 and not 12. InitVrkData relies on there being no 12 when it maps groups to an audio
// type.
int OutputChannelsFor(int nInput) {
  if (nInput <= 0) return 0;
  if (nInput >= 9 && nInput <= 12) return 16;
  return (nInput + 3) / 4 * 4;
}

}  // namespace

// Initialize reads this once and passes the same value to the tracks it sets up, so a change takes
// effect with the next Initialize and not on tracks already running.
uint32_t QTRefGuardband() { return Guardband().load(); }
void SetQTRefGuardband(uint32_t nBytes) { Guardband().store(nBytes); }

void AddQTRefSettingHooks(qvn::SettingsHooks& hooks) {
  hooks.SetQTRefCheckFileWrite = [](bool bCheck) { SetCheckQTRefWrite(bCheck); };
  hooks.SetQTRefGuardband = [](uint32_t nBytes) { SetQTRefGuardband(nBytes); };
}

// The write-access setting is copied here, so a later change of it does not reach an existing
// handler. Captions are switched on by the bit of value 2 in nOpenMode: mode 3 reads them, mode 1
// does not.
CFormatQTHandler::CFormatQTHandler(qvn::media::MediaFile nFileType, int nOpenMode)
    : CFormatHandler(nFileType),
      CQTDataReader(1, ""),
      m_bCheckWriteAccess(CheckQTRefWrite()),
      m_bReadCaptions((nOpenMode & 2) != 0),
      m_sleep([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }),
      m_now([] { return std::chrono::steady_clock::now(); }) {}

CFormatQTHandler::~CFormatQTHandler() {
  if (m_pCacheReader) m_pCacheReader->Close();
  if (FileReaderPtr() != nullptr) CloseSrc();
}

// An empty function leaves the current hook in place. The clock goes both to this handler and to
// SetClock, so the two measure time alike; it is copied first and moved last because it is needed
// twice.
void CFormatQTHandler::SetWaitHooks(Sleeper sleep, Clock clock) {
  if (sleep) m_sleep = std::move(sleep);
  if (clock) {
    m_now = clock;
    SetClock(std::move(clock));
  }
}

// The cache has a reader of its own, so its file pointer is independent of the one the movie is
// parsed with. The read position starts at 0 to match the new reader.
bool CFormatQTHandler::OpenCacheReader(const std::string& sPath) {
  m_pCacheReader.reset(VrkAccessHandler::CreateFileReader(sPath.c_str(), true, 131072, kCacheBufferBytes, 0, ""));
  m_nReadPosition = 0;
  return m_pCacheReader != nullptr;
}

// Takes ownership of pReader at once, so the early return after a failed cache open deletes it.
// The path is copied into a string before the reader is given up to OpenCatching.
int CFormatQTHandler::OpenSrc(CVrkFileReader* pReader) {
  if (pReader == nullptr) return -1;
  std::unique_ptr<CVrkFileReader> reader(pReader);
  const std::string path = reader->GetFileName();
  m_szSrcPath = path;
  if (!OpenCacheReader(path)) return -1;
  m_sPath = path;
  return OpenCatching(reader.release(), QT_LOC("OpenSrc"), [&] { return Open(pReader, 1); });
}

int CFormatQTHandler::OpenSrc(const char* pszPath) {
  if (pszPath == nullptr) return 1;
  std::unique_ptr<CVrkFileReader> reader(VrkAccessHandler::CreateFileReaderWithSettings(pszPath, 0, ""));
  if (!reader) return 1;
  if (!OpenCacheReader(pszPath)) return -1;
  m_szSrcPath = pszPath;
  m_sPath = pszPath;
  CVrkFileReader* raw = reader.release();
  return OpenCatching(raw, QT_LOC("OpenSrc"), [&] { return Open(raw, 1); });
}

// Returns 0 alike for no cache reader, a negative size and an empty file; a caller cannot tell
// them apart.
uint64_t CFormatQTHandler::SourceSize() const {
  const int64_t size = m_pCacheReader ? m_pCacheReader->GetFileSize() : -1;
  return size > 0 ? static_cast<uint64_t>(size) : 0;
}

void CFormatQTHandler::ClearCache() {
  m_cache.clear();
  m_free.clear();
}

void CFormatQTHandler::CloseSrc() {
  if (FileReaderPtr() != nullptr) CVrkDataReader::Close();
  m_pVideoTrack.reset();
  m_pCaptionTrack.reset();
  while (!m_soundTracks.empty()) m_soundTracks.pop_back();
  ClearCache();
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
  std::vector<uint8_t>().swap(m_audioBuffer);
}

// Reads into locals of the base class's types first, so that any of the three pointers may be
// null.
int CFormatQTHandler::GetInOut(int* pIn, int* pOut, int* pVideoSystem) {
  uint32_t in = 0, out = 0;
  int32_t vs = 0;
  const int r = CQTDataReader::GetInOut(&in, &out, &vs);
  if (pIn) *pIn = static_cast<int>(in);
  if (pOut) *pOut = static_cast<int>(out);
  if (pVideoSystem) *pVideoSystem = vs;
  return r;
}

// Returns 0 on success, 499 when a video track of unknown codec comes before any usable one, 500
// when no video track is left at the end, and kReferenceUnreadable when a sound or caption track
// cannot be opened. m_sOpenFailure carries the text for unreadable references. The per-file state
// is reset first, so a handler can be initialised again.
int32_t CFormatQTHandler::Initialize(int32_t nMode) {
  m_sOpenFailure.clear();
  const int32_t r = CQTDataReader::Initialize(nMode);
  if (r != 0) {
    m_sOpenFailure = ReferenceError();
    return r;
  }
  ResizeBuffer(kCacheBufferBytes);
  m_bNonInterleaved = false;
  m_bSourceGrowing = false;
  m_nInputChannels = 0;
  m_nTrackCounter = 0;
  m_pVideoTrack.reset();
  m_soundTracks.clear();
  m_pCaptionTrack.reset();
  try {
    // Compares where the first sample of each track lies in the file, leaving out timecode tracks
    // and tracks without chunks. If the starts are at least kNonInterleavedDistance apart, one
    // sliding window cannot cover the tracks together and ReadData goes to the file directly.
    uint64_t lowest = UINT64_MAX, highest = 0;
    for (const auto& t : Tracks()) {
      if (t->GetChunkCount() == 0) t->ParseSampleTable();
      if (!t->IsHandler("tmcd") && t->GetChunkCount() > 0) {
        const uint64_t o = t->GetSampleOffset(0, 0);
        lowest = std::min(lowest, o);
        highest = std::max(highest, o);
      }
    }
    // The test for UINT64_MAX covers a movie where no track had chunks; without it the addition
    // would wrap around and could yield a false match.
    m_bNonInterleaved = lowest != UINT64_MAX && highest >= lowest + kNonInterleavedDistance;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(FormatHelperLogger(), "QTFormatHandler::Initialize Exception: " << e.what());
    return -1;
  }
  const uint32_t guard = QTRefGuardband();
  std::string videoFailure;
  for (const auto& t : Tracks()) {
    if (t->IsHandler("vide")) {
      const void* d = nullptr;
      uint32_t n = 0;
      std::string desc;
      if (t->GetSampleDescriptionData(&d, &n) && d != nullptr) desc.assign(static_cast<const char*>(d), n);
      std::unique_ptr<CQTVideoTrackData> video;
      // The first matching tag wins, so the order of these tests matters when a description
      // contains more than one of the strings.
      if (Contains(desc, "jpeg") || Contains(desc, "mjpa")) {
        video = std::make_unique<CQTJPEGTrackData>(this, t);
      } else if (Contains(desc, "AVdn")) {
        video = std::make_unique<CQTDNxHDTrackData>(this, t);
      } else if (Contains(desc, "mx") || Contains(desc, "AVmp")) {
        video = std::make_unique<CQTIMXTrackData>(this, t);
      } else if (Contains(desc, "apch") || Contains(desc, "apcn") || Contains(desc, "apcs")) {
        video = std::make_unique<CQTProResTrackData>(this, t);
      } else if (Contains(desc, "dv5")) {
        video = std::make_unique<CQTDVCProTrackData>(this, t, false);
      } else if (Contains(desc, "dvh")) {
        video = std::make_unique<CQTDVCProTrackData>(this, t, true);
      } else if (Contains(desc, "xd5a") || Contains(desc, "xd5b") || Contains(desc, "xd5c") || Contains(desc, "xd59")) {
        video = std::make_unique<CQTXDCAMHDTrackData>(this, t);
      } else {
        static const char* const kAvcIntra[] = {"ai12", "ai13", "ai15", "ai16", "ai1p", "AVin",
                                                "ai1q", "ai55", "ai56", "ai5p", "ai5q"};
        for (const char* tag : kAvcIntra)
          if (Contains(desc, tag)) {
            video = std::make_unique<CQTAVCIntraTrackData>(this, t);
            break;
          }
      }
      // An unknown codec is fatal only while no video track has been accepted; after that the
      // extra track is skipped.
      if (!video) {
        if (!m_pVideoTrack) return 499;
        continue;
      }
      m_pVideoTrack = std::move(video);
      if (!m_pVideoTrack->InitializeTrackReader(guard)) {
        // Kept aside, since another video track may still succeed. It becomes the open failure
        // only if the loop ends without a video track.
        if (!m_pVideoTrack->ReferenceFailure().empty()) videoFailure = "video " + m_pVideoTrack->ReferenceFailure();
        m_pVideoTrack.reset();
        continue;
      }
      m_bSourceGrowing = m_pVideoTrack->IsGrowing();
    } else if (t->IsHandler("soun")) {
      // A track whose channels would pass the 16 blocks is left out.
      if (m_nInputChannels >= 16) continue;
      auto sound = std::make_unique<CQTSoundTrackData>(this, t, ++m_nTrackCounter);
      if (!sound->InitializeTrackReader(guard)) {
        LOG4CXX_WARN(FormatHelperLogger(), QT_LOC("Initialize") << "AudioTrack file NOT AVAILABLE !!");
        // Its sound would be lost from what the job writes.
        m_sOpenFailure = "sound " + sound->ReferenceFailure();
        return kReferenceUnreadable;
      }
      // Tested after the track is set up, using its own channel count. With 14 channels taken, a
      // track of 4 is left out, but a later one of 2 still fits and makes 16.
      if (m_nInputChannels + sound->Channels() > 16) continue;
      m_nInputChannels += sound->Channels();
      m_soundTracks.push_back(std::move(sound));
    } else if (t->IsHandler("clcp") && m_bReadCaptions) {
      m_pCaptionTrack = std::make_unique<CQTClosedCaptionsTrackData>(this, t, ++m_nTrackCounter);
      if (!m_pCaptionTrack->InitializeTrackReader(guard)) {
        LOG4CXX_WARN(FormatHelperLogger(), QT_LOC("Initialize") << "Closed Caption Track file NOT AVAILABLE !!");
        m_sOpenFailure = "caption " + m_pCaptionTrack->ReferenceFailure();
        m_pCaptionTrack.reset();
        return kReferenceUnreadable;
      }
    }
  }
  m_nCadenceIndex = 0;
  m_nFieldsPerFrame = 1;
  // Done after the loop, so that the sound and caption tracks found after the video track are
  // positioned as well.
  if (m_pVideoTrack) GoToSrcFieldOffset(0, nullptr);
  if (!m_pVideoTrack) m_sOpenFailure = videoFailure;
  return m_pVideoTrack ? 0 : 500;
}

// Returns 0 on success, 1 when the movie cannot become a clip (unsuitable video format or too long
// a duration) and -1 without a video track or info, or after an exception. The values set before
// GetVideoFormat are defaults; the codec and dimensions are used only after that call, which can
// replace them.
int CFormatQTHandler::InitVrkData(VrkMXFInfoEx* pInfo, int* pFieldsPerFrame, int* pMaxFrameSize, bool,
                                  const std::tm* pCreation) {
  if (!m_pVideoTrack || pInfo == nullptr) return -1;
  try {
    VrkDataReader::VideoInfo vi;
    GetVideoInfo(&vi);
    const int vs = HandlerVideoSystem();
    int width = 720;
    int height = vs == 3 ? 608 : 512;
    const uint32_t lines = vi.height;
    // Chosen by line count: 486 lines give 1, 576 give 2, 720 give 3 and 1080 give 4.
    pInfo->m_nVideoStandard = lines < 576 ? 1 : lines < 720 ? 2 : lines < 1080 ? 3 : 4;
    pInfo->m_nAspectRatio = vi.aspect == 2 ? 2 : 3;
    pInfo->m_nProgressive = vi.progressive;
    pInfo->m_nVideoCodec = qvn::media::OvxVideoCodec::kImx;
    pInfo->m_nLowResolution = 0;
    pInfo->m_byNumberOfVideos = 1;
    pInfo->m_byVideosPerClip = 0;
    if (!m_pVideoTrack->GetVideoFormat(pInfo, &width, &height, pMaxFrameSize)) {
      LOG4CXX_ERROR(FormatHelperLogger(), QT_LOC("InitVrkData") << "QuickTime Video Format NOT COMPATIBLE with Vrk Targets !!");
      return 1;
    }
    m_nFieldsPerFrame = m_pVideoTrack->GetFieldsPerFrame();
    if (pFieldsPerFrame) *pFieldsPerFrame = m_nFieldsPerFrame;
    SetVideoInfos(pInfo->m_nVideoCodec, width, height, 2);
    SetAudioCadence(vs);
    m_nOutputChannels = OutputChannelsFor(m_nInputChannels);
    SetAudioInfos(m_nOutputChannels);
    // Room for one block per output channel and field, so the channel count and the fields per
    // frame have to be settled before this line.
    m_audioBuffer.assign(static_cast<size_t>(m_nChannelBlockBytes) * m_nOutputChannels * m_nFieldsPerFrame, 0);
    const int groups = m_nOutputChannels / 4;
    pInfo->m_byNumberOfAudioTracks = static_cast<uint8_t>(groups);
    pInfo->m_nAudioType = groups == 0 ? 0 : groups == 1 ? 3 : groups == 2 ? 4 : 5;
    pInfo->m_nAudioChannels = m_nOutputChannels;

    uint32_t in = 0;
    int32_t sys = 0;
    CQTDataReader::GetInOut(&in, nullptr, &sys);
    uint32_t fields = 0;
    // The sum is formed in 64 bits so that it cannot wrap; the end has to fit the signed 32-bit
    // fields below.
    if (!GetDurationFields(&fields) || int64_t(in) + fields > INT32_MAX) {
      LOG4CXX_ERROR(FormatHelperLogger(), QT_LOC("InitVrkData") << "the movie's duration is beyond a clip's field count");
      return 1;
    }
    int end = static_cast<int>(in + fields);
    if (IsGrowing()) {
      // A file still growing has no known end. The -1 is stored as it is in the signed fields and
      // becomes the largest 32-bit value in m_ulMediaLimitOut.
      end = -1;
      m_bSourceGrowing = true;
    }
    pInfo->SetVideoSystem(vs);
    pInfo->m_ulMediaLimitIn = in;
    pInfo->m_nIn = static_cast<int32_t>(in);
    pInfo->m_nFileFirstField = static_cast<int32_t>(in);
    pInfo->m_ulMediaLimitOut = static_cast<uint32_t>(end);
    pInfo->m_nOut = end;
    pInfo->m_nFileEndField = end;
    FillClipInfo(pInfo, static_cast<int>(in), end, vs, pCreation);
    // GetNextVideoData reads the progressive flag from this copy to decide whether to alternate
    // fields.
    m_clipInfo = *pInfo;
    return 0;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(FormatHelperLogger(), QT_LOC("InitVrkData") << e.what());
    return -1;
  }
}

// The video track seeks first and may change t to a time it can start at; the other tracks then
// get that time, which keeps them in step. With 0.02 s per field, field 101 asks for 2.02 s; if
// the video settles on 2.00 s, pReached receives 100.
int CFormatQTHandler::GoToSrcFieldOffset(int64_t nField, int64_t* pReached) {
  if (!m_pVideoTrack) return -1;
  const double fd = m_dFieldDuration > 0 ? m_dFieldDuration : 0.02;
  double t = std::max(0.0, double(nField) * fd);
  const int r = m_pVideoTrack->SeekToTime(&t);
  if (r != 0) {
    LOG4CXX_ERROR(FormatHelperLogger(), QT_LOC("GoToSrcFieldOffset") << "Go to field offset failed on video track");
    return r;
  }
  const int64_t actual = std::llround(t / fd);
  if (m_pCaptionTrack) m_pCaptionTrack->SeekToTime(&t);
  uint64_t lowest = m_pVideoTrack->CurrentSampleOffset();
  for (auto& s : m_soundTracks) {
    s->SeekToTime(&t);
    lowest = std::min(lowest, s->CurrentSampleOffset());
  }
  // The next picture counts as a first field again, so captions are read with it.
  m_nFieldParity = 0;
  // When the lowest track offset still lies in the cached range, the window is kept and a short
  // seek costs no reading. Otherwise the buffers move to the free list and filling resumes at that
  // offset, so that the track furthest behind is covered too.
  const bool inside = !m_cache.empty() && lowest >= m_cache.front().offset && lowest <= m_cache.back().End();
  if (!inside) {
    m_free.splice(m_free.end(), m_cache);
    if (m_pCacheReader) m_pCacheReader->SetFilePointer(&lowest);
    m_nReadPosition = lowest;
  }
  if (pReached) *pReached = actual;
  return 0;
}

// Returns the video track's code unchanged when there is no frame; pCount and ppInfo are then left
// untouched, though ppData has been written. With interlaced video handed out field by field,
// captions are read only on every second call, so that a frame gets its packets once.
int CFormatQTHandler::GetNextVideoData(int* pCount, BlockVideoInfo** ppInfo, uint8_t** ppData,
                                       AncillarySampleList* pList, bool bExact) {
  if (!m_pVideoTrack) return -1;
  uint8_t* data = nullptr;
  uint32_t size = 0;
  const int r = m_pVideoTrack->GetNextVrkFrame(&data, &size, bExact);
  if (ppData) *ppData = data;
  m_videoInfo[0].nSize = static_cast<int32_t>(size);
  if (r != 0) return r;
  int result = 0;
  if (m_bReadCaptions && m_pCaptionTrack && m_nFieldParity == 0 && pList != nullptr) {
    result = m_pCaptionTrack->ReadAncillaryData(pList);
    // Captions that end before the picture leave the frames without
    // packets; they do not end the video.
    if (result == 100) result = 0;
  }
  if (pCount) *pCount = 1;
  if (ppInfo) *ppInfo = m_videoInfo;
  if (m_clipInfo.m_nProgressive == 0 && m_nFieldsPerFrame == 1) m_nFieldParity ^= 1;
  return result;
}

uint8_t* CFormatQTHandler::GetNextVideoFrame(int* pSize) {
  void* header = nullptr;
  if (!m_pVideoTrack || m_pVideoTrack->GetEssenceHeader(&header) != 0) return nullptr;
  if (pSize) *pSize = 0;
  return static_cast<uint8_t*>(header);
}

uint8_t* CFormatQTHandler::GetAudioBuffer(int* pSize) {
  // Only for a call before any buffer exists: 3840 bytes per input channel, so 2 channels give
  // 7680. The handler keeps ownership, and the pointer is invalid once the buffer is reallocated
  // or the source closed.
  if (m_audioBuffer.empty()) m_audioBuffer.assign(static_cast<size_t>(m_nInputChannels) * 3840, 0);
  if (pSize) *pSize = static_cast<int>(m_audioBuffer.size());
  return m_audioBuffer.data();
}

// Fills one block per output channel for each field of a frame. Fields follow one another at
// fieldBytes apart, and inside a field the tracks' channels come in track order, then the silent
// ones. A movie without sound succeeds with a count of 0 and null pointers.
int CFormatQTHandler::GetNextAudioData(int* pCount, BlockAudioInfo** ppInfo, uint8_t** ppData) {
  if (m_nInputChannels == 0) {
    if (pCount) *pCount = 0;
    if (ppInfo) *ppInfo = nullptr;
    if (ppData) *ppData = nullptr;
    return 0;
  }
  const size_t fieldBytes = static_cast<size_t>(m_nChannelBlockBytes) * m_nOutputChannels;
  if (m_audioBuffer.size() < fieldBytes * m_nFieldsPerFrame) m_audioBuffer.assign(fieldBytes * m_nFieldsPerFrame, 0);
  for (int f = 0; f < m_nFieldsPerFrame; ++f) {
    // The sample count can differ from field to field. The cadence index is kept between calls, so
    // the pattern runs on across frames instead of restarting with each.
    const int n = m_nSamplesPerField[m_nCadenceIndex];
    uint8_t* p = m_audioBuffer.data() + fieldBytes * f;
    int blocks = 0;
    for (auto& s : m_soundTracks) {
      const int r = s->GetNextAudioBlock(p + static_cast<size_t>(blocks) * m_nChannelBlockBytes, n, m_nChannelBlockBytes);
      if (r != 0) return r;
      blocks += s->Channels();
    }
    // Output channels without a source get silent blocks that still state their sample count, high
    // byte first: 960 samples are written as 03 C0.
    for (; blocks < m_nOutputChannels; ++blocks) {
      uint8_t* b = p + static_cast<size_t>(blocks) * m_nChannelBlockBytes;
      std::memset(b, 0, static_cast<size_t>(m_nChannelBlockBytes));
      b[1] = static_cast<uint8_t>(n >> 8);
      b[2] = static_cast<uint8_t>(n);
    }
    m_nCadenceIndex = (m_nCadenceIndex + 1) % m_nCadenceLength;
  }
  if (pCount) *pCount = m_nFieldsPerFrame;
  if (ppInfo) *ppInfo = m_audioInfo;
  if (ppData) *ppData = m_audioBuffer.data();
  return 0;
}

int CFormatQTHandler::GetNextAudioSamples(AudioSampleList& samples, const std::shared_ptr<const zok::ITrack>& track) {
  return CFormatHandler::GetNextAudioSamples(samples, track, std::vector<int>(static_cast<size_t>(m_nOutputChannels), 1));
}

// No track still needs bytes below this offset, which is what lets ReadData recycle older buffers.
// The slowest track therefore determines how long the window stays.
uint64_t CFormatQTHandler::LowestTrackOffset() const {
  uint64_t m = m_pVideoTrack ? m_pVideoTrack->CurrentSampleOffset() : UINT64_MAX;
  for (const auto& s : m_soundTracks) m = std::min(m, s->CurrentSampleOffset());
  if (m_pCaptionTrack) m = std::min(m, m_pCaptionTrack->CurrentSampleOffset());
  return m;
}

// Reads past the cache straight into pDest. A failed seek and a short read both give 100, the code
// for no more data; after a short read pDest may hold part of the bytes. m_nReadPosition follows
// the file pointer.
int CFormatQTHandler::ReadDirect(uint64_t nOffset, uint32_t nSize, uint8_t* pDest) {
  if (!m_pCacheReader) return -1;
  if (m_pCacheReader->SetFilePointer(&nOffset) != 0) return 100;
  uint32_t got = 0;
  ++m_nCacheFileReads;
  const int r = m_pCacheReader->ReadFile(pDest, nSize, &got);
  m_nReadPosition = nOffset + got;
  if (r == 0 && got < nSize) return 100;
  return r;
}

// Copies a range that may span several buffers, without touching the file. With buffers covering 0
// to 100 and 100 to 200, a request for 20 bytes at 90 takes 10 from each. Any gap or missing tail
// gives 100.
int CFormatQTHandler::Serve(uint64_t nOffset, uint32_t nSize, uint8_t* pDest) const {
  auto it = std::find_if(m_cache.begin(), m_cache.end(), [&](const CacheBuffer& b) { return b.End() > nOffset; });
  if (it == m_cache.end() || it->offset > nOffset) return 100;
  uint32_t done = 0;
  uint64_t at = nOffset;
  for (; it != m_cache.end() && done < nSize; ++it) {
    if (it->offset > at) return 100;
    const uint64_t from = at - it->offset;
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(it->held - from, nSize - done));
    std::memcpy(pDest + done, it->data.get() + from, n);
    done += n;
    at += n;
  }
  return done == nSize ? 0 : 100;
}

// Tries the window first, then drops buffers no track needs, then either reads a far request
// directly or extends the window until it covers the request. The tracks' current offsets have to
// be up to date, since they decide what is dropped.
int CFormatQTHandler::ReadData(uint64_t nOffset, uint32_t nSize, uint8_t* pDest) {
  if (m_bNonInterleaved) return ReadDirect(nOffset, nSize, pDest);
  if (!m_cache.empty() && nOffset + nSize <= m_cache.back().End() && nOffset >= m_cache.front().offset)
    return Serve(nOffset, nSize, pDest);
  if (!m_cache.empty()) {
    const uint64_t m = LowestTrackOffset();
    while (!m_cache.empty() && m_cache.front().End() < m) m_free.splice(m_free.end(), m_cache, m_cache.begin());
  }
  // Far means beyond kFarRequest from the read position or from the start of the window, or before
  // the window. Extending the window to such a request would mean buffering everything in between,
  // and going backwards is impossible because it only grows at its end.
  const bool far = nOffset > m_nReadPosition + kFarRequest || nOffset < (m_cache.empty() ? m_nReadPosition : m_cache.front().offset) ||
                   (!m_cache.empty() && nOffset > m_cache.front().offset + kFarRequest);
  if (far) {
    const int r = ReadDirect(nOffset, nSize, pDest);
    // The stream of the cache restarts here.
    m_free.splice(m_free.end(), m_cache);
    // ReadDirect has moved the position past the request. Setting it back to nOffset lets the next
    // nearby request fill the window from here, including the bytes just read.
    m_pCacheReader->SetFilePointer(&nOffset);
    m_nReadPosition = nOffset;
    return r;
  }
  const uint64_t want = nOffset + nSize;
  while (m_cache.empty() || m_cache.back().End() < want) {
    CacheBuffer b;
    // Recycled buffers keep their allocation, so memory is allocated only while the window grows
    // beyond its earlier size.
    if (!m_free.empty()) {
      b = std::move(m_free.front());
      m_free.pop_front();
    }
    if (!b.data) b.data.reset(new uint8_t[kCacheBufferBytes]);
    // Each buffer starts where the last read ended, even after a short read, so the window has no
    // gaps; Serve depends on that.
    b.offset = m_nReadPosition;
    b.held = 0;
    if (m_pCacheReader->SetFilePointer(&m_nReadPosition) != 0) return 100;
    ++m_nCacheFileReads;
    const int r = m_pCacheReader->ReadFile(b.data.get(), kCacheBufferBytes, &b.held);
    m_nReadPosition += b.held;
    // A read without bytes is the end of the file: no progress possible.
    if (r != 0 || b.held == 0) {
      // The buffer goes back to the free list, and those already in the window stay, so a later
      // request can carry on from the same place.
      m_free.push_back(std::move(b));
      return 100;
    }
    m_cache.push_back(std::move(b));
  }
  return Serve(nOffset, nSize, pDest);
}
