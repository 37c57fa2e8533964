/*
 * Holds the work that concrete handlers share: audio cadence and element records, cutting audio
 * into samples, clip information and the request for the sample reader. The virtual calls
 * InitVrkData and GetNextAudioData supply the file's own data, and the methods here wrap them. The
 * cadence has to be set before the audio records, whose sizes come from its block size. The source
 * path noted while opening later gives the clip its name and, when no date is passed in, its date.
 */
#include "formathandlers/handlers/FormatHandler.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <exception>

#include "formathandlers/HandlerLog.h"
#include "mediavocab/codec/CodecHelpers.h"
#include "formathandlers/handlers/DataAdapters.h"
#include "formathandlers/handlers/FormatHandlerSampleReader.h"
#include "toolbox/log/CodePage.h"
#include "vrkdatareader/fileio/VrkFileReader.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"

#include <log4cxx/logger.h>

int CFormatHandler::InitVrkDataEx(VrkMXFInfoEx* pInfo, int* pFieldsPerFrame, int, int, const std::tm* pCreation) {
  if (pInfo == nullptr) return -1;
  // Cleared first because the channel count below is derived from whatever InitVrkData leaves
  // here: 2 tracks give 8 channels. It is computed even when that call fails, and the failure code
  // is still returned.
  pInfo->m_byNumberOfAudioTracks = 0;
  std::fill(std::begin(pInfo->m_AudioSignalTypes), std::end(pInfo->m_AudioSignalTypes), 1);
  const int r = InitVrkData(pInfo, pFieldsPerFrame, nullptr, true, pCreation);
  pInfo->m_nAudioChannels = 4 * pInfo->m_byNumberOfAudioTracks;
  return r;
}

bool CFormatHandler::GetVideoSize(int* pWidth, int* pHeight) const {
  // Record 0 can speak for all of them, as SetVideoInfos writes the same size to each. Before that
  // call the size is 0 x 0, and the result is still true.
  if (pWidth) *pWidth = m_videoInfo[0].nWidth;
  if (pHeight) *pHeight = m_videoInfo[0].nHeight;
  return true;
}

void CFormatHandler::SetAudioCadence(int nVideoSystem) {
  if (nVideoSystem == 3 || nVideoSystem == 6) {
    m_nCadenceLength = 1;
    std::fill(std::begin(m_nSamplesPerField), std::end(m_nSamplesPerField), 960);
    m_nChannelBlockBytes = 2944;
  } else {
    // 48000 samples a second at 59.94 fields is 800.8 a field, so whole counts need a five-field
    // cycle: 4 x 801 + 800 = 4004. At 50 fields it is exactly 960, hence the cadence length of 1
    // above.
    m_nCadenceLength = 5;
    const int32_t cadence[5] = {801, 801, 801, 801, 800};
    std::copy(std::begin(cadence), std::end(cadence), std::begin(m_nSamplesPerField));
    m_nChannelBlockBytes = 2432;
  }
  m_nCadenceIndex = 0;
}

void CFormatHandler::SetVideoInfos(qvn::media::OvxVideoCodec codec, int nWidth, int nHeight, int nFieldCount) {
  // Replaces each record whole, so a compressed size stored earlier goes back to 0.
  for (BlockVideoInfo& v : m_videoInfo) v = BlockVideoInfo{qvn::media::Code(codec), 0, nWidth, nHeight, nFieldCount, 0};
}

void CFormatHandler::SetAudioInfos(int nSlots) {
  for (BlockAudioInfo& a : m_audioInfo) {
    std::fill(std::begin(a.nChannelFormats), std::end(a.nChannelFormats), 1);
    a.nChannelSlots = nSlots;
    // Uses the block size left by SetAudioCadence, so that must run first: 8 slots of 2432 bytes
    // make 19456. All 16 channel formats are set, however many slots are in use.
    a.nSize = nSlots * m_nChannelBlockBytes;
  }
}

int CFormatHandler::GetNextAudioSamples(AudioSampleList& samples, const std::shared_ptr<const zok::ITrack>& track,
                                        const std::vector<int>& codecs) {
  int count = 0;
  BlockAudioInfo* info = nullptr;
  uint8_t* data = nullptr;
  const int r = GetNextAudioData(&count, &info, &data);
  if (r != 0) {
    LOG4CXX_ERROR(FormatHelperLogger(), "CFormatHandler::GetNextAudioSamples (FormatHandler):  GetNextAudioData FAILED ["
                                            << r << "] !!");
    return r;
  }
  // Nothing handed out still counts as success, so a caller must look at the list to see whether
  // it grew.
  if (count <= 0 || info == nullptr || data == nullptr) return 0;
  try {
    AppendAudioFieldSamples(samples, track, codecs, count, info, data);
  } catch (const std::exception& e) {
    // Samples appended before the exception stay in the list.
    LOG4CXX_ERROR(FormatHelperLogger(), "CFormatHandler::GetNextAudioSamples (FormatHandler): " << e.what());
    return -1;
  }
  return 0;
}

void CFormatHandler::AppendAudioFieldSamples(AudioSampleList& samples, const std::shared_ptr<const zok::ITrack>& track,
                                             const std::vector<int>& codecs, int count, const BlockAudioInfo* info,
                                             const uint8_t* data) {
  const auto params = MakeOvxAudioParametersWithCodecs(codecs);
  std::vector<int32_t> channels(codecs.size());
  for (size_t i = 0; i < channels.size(); ++i) channels[i] = static_cast<int32_t>(i);
  // Every field takes its size from the first record, and a negative size counts as 0. Fields lie
  // back to back, so with 19456 bytes each, field 1 starts at byte 19456.
  const uint32_t size = static_cast<uint32_t>(std::max(info->nSize, 0));
  for (int f = 0; f < count; ++f) {
    auto buffer = zok::CreateBuffer();
    if (buffer->GetCapacity() < size) buffer->Allocate(size);
    buffer->SetData(data + static_cast<size_t>(f) * size, size);
    auto channelInfo = zok::CreateChannelInfo(track, channels);
    // Each sample gets its own copy of the parameters, so changing one sample's does not alter
    // another's.
    auto p = std::make_shared<zok::OvxAudioParameters>(*params);
    const zok::TimeLimits limits(0, 1, 48000, 0);
    samples.push_back(zok::CreateAudioSample(p, channelInfo, buffer, limits));
  }
}

namespace {

// UTF-16 of a UTF-32 text, at most MAXUNITS units, a pair never split.
std::u16string ToUtf16Cut(const std::wstring& w, size_t nMaxUnits) {
  std::u16string out;
  for (wchar_t wc : w) {
    const uint32_t c = static_cast<uint32_t>(wc);
    if (c >= 0x10000) {
      // Stops rather than skips, so no later, shorter character slips in after a gap. With 11 of
      // 12 units used, a pair ends the text at 11. U+1F600 gives v = 0xF600 and the pair D83D
      // DE00.
      if (out.size() + 2 > nMaxUnits) break;
      const uint32_t v = c - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      if (out.size() + 1 > nMaxUnits) break;
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

}  // namespace

void SetClipNameFromPath(VrkMXFClipInfo& clip, const std::string& sPath) {
  const size_t slash = sPath.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? sPath : sPath.substr(slash + 1);
  const size_t dot = name.rfind('.');
  // Only the last extension goes: "take.01.mxf" gives "take.01", and ".mxf" gives an empty stem.
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  // Tests the whole name, extension included, so a non-ASCII extension sends even a plain stem
  // down the UTF-16 path.
  const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
  if (ascii) {
    clip.SetClipName(stem.c_str());
    return;
  }
  // File names here are UTF-8; a name that is not is read in the ANSI page.
  std::wstring wide = Utf8ToWide(stem);
  if (wide.empty() && !stem.empty()) wide = ToWide(stem, CP_ACP);
  const std::u16string u16 = ToUtf16Cut(wide, 12);
  clip.SetClipNameW(u16.c_str());
}

bool GetFileCreationDate(const std::string& sPath, std::tm& date) {
  struct statx sx {};
  std::time_t t = 0;
  if (statx(AT_FDCWD, sPath.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) == 0) {
    // statx can succeed without a birth time; the returned mask tells whether the field was
    // filled.
    t = (sx.stx_mask & STATX_BTIME) ? static_cast<std::time_t>(sx.stx_btime.tv_sec)
                                    : static_cast<std::time_t>(sx.stx_mtime.tv_sec);
  } else {
    struct stat st {};
    if (stat(sPath.c_str(), &st) != 0) return false;
    t = st.st_mtime;
  }
  std::tm tm{};
  if (gmtime_r(&t, &tm) == nullptr) return false;
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  // Written only once everything has worked, so a false result leaves the caller's date untouched.
  date = tm;
  return true;
}

void CFormatHandler::FillClipInfo(VrkMXFInfoEx* pInfo, int nIn, int nOut, int nVideoSystem, const std::tm* pCreation) {
  if (pInfo == nullptr) return;
  if (pInfo->GetClipInfo() == nullptr) pInfo->AddClipInfo(VrkMXFClipInfo());
  VrkMXFClipInfo* clip = pInfo->GetClipInfo();
  if (clip == nullptr) return;
  // Systems 6 to 8 share the timecode systems of 3 to 5, so 6 becomes 3 and 8 becomes 5.
  const int tcSystem = nVideoSystem > 5 ? nVideoSystem - 3 : nVideoSystem;
  clip->m_nTcSystem = tcSystem;
  clip->m_nShortIn = nIn;
  clip->m_nShortOut = nOut;
  // The midpoint, rounded down: 100 and 201 give 150. Adding as unsigned keeps two large positions
  // from overflowing a signed int.
  clip->m_nShortRef = static_cast<int32_t>((static_cast<uint32_t>(nIn) + static_cast<uint32_t>(nOut)) >> 1);

  std::tm date{};
  // A tm_year of 0 marks the passed date as not set. Next comes the file's own date, and last the
  // current local time, which unlike the file's date keeps its time of day.
  if (pCreation != nullptr && pCreation->tm_year != 0) {
    date = *pCreation;
  } else if (m_szSrcPath.empty() || !GetFileCreationDate(m_szSrcPath, date)) {
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &date);
  }
  clip->SetShortInLtcOriginal(tcSystem, &date, nIn);
  clip->SetShortInLtc(tcSystem, &date, nIn);
  clip->SetShortInUserTcOriginal(tcSystem, &date, nIn, 0);
  clip->SetShortInUserTc(tcSystem, &date, nIn, 0);
  clip->m_byPrimaryTc = 0;
  clip->m_byOriginalPrimaryTc = 0;
  if (!m_szSrcPath.empty()) SetClipNameFromPath(*clip, m_szSrcPath);
  clip->SetUmId("");
  clip->SetVarId(nullptr, 0, false);
}

std::shared_ptr<zok::ISampleContainer> CFormatHandler::ReadNextSamples(const VrkMXFInfoEx& info, CTimeCode timecode) {
  static const auto adapters = zok::CreateDataAdaptersVrkMxf();
  SampleReadRequest request;
  request.codec = info.m_nVideoCodec;
  request.dnxVariant = info.m_nDnxHdKind;
  request.proResVariant = info.m_nProResKind;
  request.aspectRatio = static_cast<int32_t>(adapters->ToAspectRatio(info.m_nAspectRatio));
  int width = 0, height = 0;
  GetVideoSize(&width, &height);
  request.height = height;
  request.width = width;
  request.recordingMode = info.m_nProgressive != 0 ? 2 : 1;
  request.bitRate = info.m_nVideoBitrate;
  request.decimated = info.m_nLowResolution != 0;
  // Counting 0 as one view also keeps the division below from dividing by zero.
  request.viewCount = info.m_byVideosPerClip == 0 ? 1 : info.m_byVideosPerClip;
  const int elements = info.m_byNumberOfVideos == 0 ? 1 : info.m_byNumberOfVideos;
  // Elements per view: 4 elements in 2 views give 2. The lower bound of 1 covers fewer elements
  // than views.
  request.sslmFactor = static_cast<uint8_t>(std::max(1, elements / request.viewCount));
  request.videoSystem = static_cast<int32_t>(adapters->ToVideoSystem(info.m_nVideoSystem));
  request.audioChannels = info.m_nAudioChannels;
  return FormatHandlerSampleReader::ReadNextSamples(this, request, timecode);
}

int CFormatHandler::OpenSrc(const char* pszPath) {
  if (pszPath == nullptr) return 1;
  CVrkFileReader* reader = VrkAccessHandler::CreateFileReaderWithSettings(pszPath, 0, "");
  if (reader == nullptr) return 1;
  const int r = OpenSrc(reader);
  // Set after the open and even when it fails, so the path as given replaces any name OpenCatching
  // took from the reader.
  m_szSrcPath = pszPath;
  return r;
}

int CFormatHandler::OpenCatching(CVrkFileReader* pReader, const char* pszWhere, const std::function<int()>& open) {
  // Noted before OPEN runs, so code inside it can already use the path, as FillClipInfo does.
  if (pReader != nullptr) m_szSrcPath = pReader->GetFileName();
  try {
    return open();
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(FormatHelperLogger(), pszWhere << e.what());
    return -1;
  }
}
