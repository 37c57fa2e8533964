/*
 * Takes one clip through an AMT session from settings to closed file. ConfigWriter, Open and
 * Initialize store what they are given in m_state; the clip comes into being with the first
 * WriteFrame, where DelayedInitialize creates it, adds its tracks and reads back the file names.
 * Frames then write samples by track index, in the order the tracks were created (video, audio,
 * data), flush them, and may run a CheckIn that sends the writer info to the report handler.
 * CloseWriter closes the tracks, makes the last check-in, closes the file and removes the
 * temporary folder. Exceptions during setup, writing and closing end as an error report, with -1
 * where the method has a result.
 */
#include "writers/avid/AvidOPAtomWriterAMT.h"

#include <log4cxx/logger.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>

#include "mediavocab/codec/MediaCodes.h"
#include "platform/paths/paths.h"
#include "toolbox/timecode/VideoSystemTable.h"
#include "mediavocab/vrkcommon/AMTReport.h"
#include "writers/avid/isolation/AmtSession.h"
#include "zok/core/anc/smpte436m.h"
#include "zok/core/audio/audio_sample_list.h"
#include "zok/core/media/buffer.h"
#include "zok/core/params/audio_parameters.h"
#include "zok/core/params/video_parameters.h"

namespace {

log4cxx::LoggerPtr Log() {
  static log4cxx::LoggerPtr l = log4cxx::Logger::getLogger("quorvane.writers.avid.amt");
  return l;
}

// Guards g_program, which is shared by all writers in the process.
std::mutex g_programLock;
std::string g_program = "AMT/amthost.exe";

// Reads the program name at the moment of the call, so SetServerProgram affects writers
// constructed after it and leaves running sessions alone.
std::shared_ptr<IAMT> NewSession() {
  return CreateAmtSession(AMTFactoryConfig::AMTFactoryOutOfProcessConfig(CAvidOPAtomWriterAMT::ServerProgram(),
                                                                         CAvidOPAtomWriterAMT::kConnectTimeout));
}

// Fills the sixteen placeholders with random hex digits, giving names such as
// "3fa0-91bc-07de-5512". The generator is thread-local, so writers on different threads need no
// lock here.
std::string UniqueName() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  std::string model = "%%%%-%%%%-%%%%-%%%%";
  for (char& c : model)
    if (c == '%') c = "0123456789abcdef"[random() & 15];
  return model;
}

// Number of pictures between check-ins, rounded to the nearest whole picture by adding 0.5 before
// floor. With a frame duration of 0.04 it gives 180 / 0.04 = 4500, the same value that video
// systems outside 1 to 8 fall back to.
int32_t CheckInInterval(int vs) {
  if (vs < 1 || vs > 8) return 4500;
  return static_cast<int32_t>(std::floor(180.0 / TcGetFrameDuration(static_cast<VrkTbx::VideoSystem>(vs)) + 0.5));
}

// Full scale and beyond clamp to the largest sample rather than wrapping.
void FloatToPcm(const float* in, int64_t samples, uint16_t bits, std::vector<uint8_t>& out) {
  // Any depth other than 16 is packed as three bytes per sample.
  const uint32_t bytes = bits == 16 ? 2 : 3;
  out.resize(static_cast<size_t>(samples) * bytes);
  const float scale = bits == 16 ? 32768.0f : 8388608.0f;
  for (int64_t s = 0; s < samples; ++s) {
    float v = in[s] * scale;
    // Written as a negated comparison so that NaN enters the branch too: NaN becomes silence,
    // while values at or below the negative limit become that limit.
    if (!(v > -scale)) v = v != v ? 0.0f : -scale;
    // The positive side holds one step less than the negative: at 16 bits an input of 1.0 scales
    // to 32768 and is stored as 32767.
    if (v > scale - 1) v = scale - 1;
    const auto x = static_cast<int32_t>(v);
    uint8_t* o = out.data() + s * bytes;
    // Samples are stored low byte first, whatever the byte order of the machine. At 16 bits, 0.5
    // becomes 16384 (0x4000) and is written as 00 40.
    o[0] = static_cast<uint8_t>(x);
    o[1] = static_cast<uint8_t>(x >> 8);
    if (bytes == 3) o[2] = static_cast<uint8_t>(x >> 16);
  }
}

}  // namespace

void CAvidOPAtomWriterAMT::SetServerProgram(std::string program) {
  std::lock_guard<std::mutex> lock(g_programLock);
  g_program = std::move(program);
}

// Returns a copy, so the caller holds no reference into g_program once the lock is released.
std::string CAvidOPAtomWriterAMT::ServerProgram() {
  std::lock_guard<std::mutex> lock(g_programLock);
  return g_program;
}

CAvidOPAtomWriterAMT::CAvidOPAtomWriterAMT(qvn::media::OvxVideoCodec videoCodec, int32_t audioType, int32_t audioBits)
    : CVrkFormatWriter(VrkCommon::kFileFormatMxfOpAtomAvid), m_keepAlive(CAMTOutOfProcess::kKeepAlivePeriod) {
  m_state.session = NewSession();
  // The codec settings are kept twice: m_media feeds the media attributes XML, m_state.desc feeds
  // the writer info and the sample conversion.
  m_media.videoCodec = videoCodec;
  m_media.audioType = audioType;
  m_media.audioBits = static_cast<uint16_t>(audioBits);
  m_state.desc.videoCodec = videoCodec;
  m_state.desc.audioCodec = audioType;
  m_state.desc.audioBitsPerSample = static_cast<uint16_t>(audioBits);
  if (Log()->isInfoEnabled())
    LOG4CXX_INFO(Log(), "CAvidOPAtomWriterAMT created (AMT version:" << m_state.session->GetAmtVersion() << ")");
}

// Destruction does not run CloseWriter, so the final check-in and the removal of the temporary
// folder depend on that call having been made before.
CAvidOPAtomWriterAMT::~CAvidOPAtomWriterAMT() = default;

// Uses the injected clock when one is set, which lets the 20-second check-in delay be driven
// without waiting.
std::chrono::steady_clock::time_point CAvidOPAtomWriterAMT::Now() const {
  return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

void CAvidOPAtomWriterAMT::ConfigWriter(const char* writerConfig, const char* clipMetadata) {
  CVrkFormatWriter::ConfigWriter(writerConfig, clipMetadata);
  AvidClipDescription& d = m_state.desc;
  // Cleared before extraction so that a second ConfigWriter call does not mix comments of two
  // clips.
  d.userComments.comments.clear();
  ExtractClipMetadataComments(m_sClipMetadata.c_str(), d.userComments);
  AvidOPAtomWriterCommon::ReadWriterConfig(writerConfig, m_sClipMetadata.c_str(), d.config);
  // Needs the configuration read just above, since a configured tape name or XPath takes part in
  // the choice.
  d.tapeName = AvidOPAtomWriterCommon::computeTapeName(m_sClipMetadata.c_str(), d.config.tapeNameXPath,
                                                       d.config.tapeName);
  AvidOPAtomWriterCommon::InitProjectName(d.config.projectName);
}

std::string CAvidOPAtomWriterAMT::GetWriterInfoXml() { return AvidOPAtomWriterCommon::BuildWriterInfoXml(m_state.desc); }

// Records the target twice: as named by the destination, for reporting, and mapped to the local
// platform, for file access. No file is created yet, so a path that cannot be mapped still returns
// 0.
int CAvidOPAtomWriterAMT::Open(const std::string& path) {
  LOG4CXX_TRACE(Log(), "CAvidOPAtomWriterAMT::Open called with file '" << path << "'");
  m_state.requestedPath = path;
  try {
    m_state.targetPath = qvn::platform::MapWindowsPath(path).string();
  } catch (const std::exception&) {
    m_state.targetPath = path;  // refused when the clip is made
  }
  LOG4CXX_TRACE(Log(), "CAvidOPAtomWriterAMT::Open was successfull");
  return 0;
}

// Just keeps the parameters, because the real setup has to look at the first frame's MPEG-2
// temporal reference.
int CAvidOPAtomWriterAMT::Initialize(const WriterInit& init) {
  m_state.pending = init;
  return 0;
}

// The duration is the distance between the two points, so in 100 and out 350 give an origin of 100
// and a duration of 250 for both picture and sound.
void CAvidOPAtomWriterAMT::SetInOut(uint32_t in, uint32_t out) {
  AvidClipDescription& d = m_state.desc;
  d.audioShortOrigin = d.videoShortOrigin = static_cast<int32_t>(in);
  d.videoShortDuration = d.audioShortDuration = static_cast<int32_t>(out - in);
}

void CAvidOPAtomWriterAMT::SetDuration(uint32_t length) {
  m_state.desc.videoShortDuration = m_state.desc.audioShortDuration = static_cast<int32_t>(length);
}

// Does the whole setup inside one try block; a failure at any step is reported and returned as -1.
// The order matters: names and MobIDs are needed to create the clip, the clip before its tracks,
// and the tracks before their file names can be read.
int CAvidOPAtomWriterAMT::DelayedInitialize(const zok::ISampleContainer& frame) {
  try {
    const WriterInit& w = m_state.pending;
    AvidClipDescription& d = m_state.desc;
    int shift = 0;
    auto anyVideo = std::make_shared<zok::VideoParameters>();
    anyVideo->SetCodecVariant(static_cast<zok::CodecVariant>(2));
    const auto video = frame.GetVideoSampleList(anyVideo, nullptr);
    if (!video.empty()) {
      const auto mpeg2 = std::dynamic_pointer_cast<const zok::Mpeg2VideoParameters>(video.front()->GetParameters());
      // The temporal reference counts pictures and the shift counts fields, hence the factor: a
      // reference of 2 gives 4 for interlaced material and 2 for progressive. Video that does not
      // match leaves the shift at 0.
      if (mpeg2 && static_cast<int>(mpeg2->GetMpeg2Codec()) == 2 && static_cast<int>(mpeg2->GetGopType()) == 2)
        shift = mpeg2->GetTemporalReference() * (w.progressive ? 1 : 2);
    }
    WriterInit base = w;
    base.startTimecode.AddFields(shift);
    // Computed in 64 bits because the shift is signed and the length is not. A length of 100 with
    // offset 0 and shift 4 becomes 96.
    base.length = static_cast<uint32_t>(static_cast<int64_t>(w.length) + w.offset - shift);
    base.offset = 0;
    ReportWriterInit(base);
    LOG4CXX_TRACE(Log(), "CAvidOPAtomWriterAMT::Initialize called");
    // The description keeps the caller's parameters without the shift; the writer info is built
    // from these.
    d.init = w;
    if (m_media.audioType == 3 && w.stereo) throw CAvidOPAtomWriterException("Stereo audio channels are not yet supported");
    WriterInit attributes = w;
    attributes.startTimecode.AddFields(-shift);
    attributes.length = static_cast<uint32_t>(static_cast<int64_t>(w.length) + w.offset - shift);
    const std::string media = BuildAmtMediaAttributesXml(m_media, d.tapeName, attributes);

    IAMT& s = *m_state.session;
    const char* master = nullptr;
    const char* source = nullptr;
    s.CreateMobIDs(&master, &source);
    // The identifiers become strings of this method before the session is called again, and a null
    // pointer turns into an empty text.
    std::string masterId = master ? master : "", sourceId = source ? source : "";
    // Identifiers from the configuration or the clip metadata take precedence over the ones the
    // toolkit just made, after conversion to the toolkit's form.
    if (d.config.materialUmid) masterId = ToToolkitMobId(*d.config.materialUmid);
    if (d.config.tapeUmid) sourceId = ToToolkitMobId(*d.config.tapeUmid);

    AvidOPAtomWriterCommon::ComputeClipName(m_state.targetPath, d.clipName, d.userComments);
    // The clip name becomes part of a file path below, so characters that Windows forbids in file
    // names are replaced: "News: Day/1" becomes "News_ Day_1".
    for (char& c : d.clipName)
      if (std::strchr("<>:\"/\\|?*", c)) c = '_';

    std::error_code ec;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec) / UniqueName();
    // The first test must see the error from temp_directory_path before create_directories
    // overwrites it. create_directories also returns false when the folder already exists, so a
    // name collision is refused instead of sharing a folder.
    if (ec || !std::filesystem::create_directories(temp, ec) || ec)
      throw CAvidOPAtomWriterException("Could not create temporary directory");
    // Recorded before the session calls, so that CloseWriter can remove the folder even when
    // creating the clip or a track throws.
    m_state.temporaryFolder = temp.string();
    const std::string local = (temp / d.clipName).string();
    const std::string shared = std::filesystem::path(m_state.targetPath).parent_path().string();

    s.SetVrkFilePath(m_state.targetPath.c_str());
    s.CreateAmtInterplayClip(local.c_str(), media.c_str(), nullptr, masterId.c_str(), sourceId.c_str(), nullptr,
                             nullptr, nullptr, nullptr, shared.c_str(), nullptr);
    // Creation order fixes the indexes used for writing: video is 0, audio follows from 1, and
    // data comes last. With four audio channels the data track is index 5. The counters advance
    // after a successful creation, so they match the tracks that exist.
    s.CreateAmtTrack(0, 0);
    m_state.videoTracks = 1;
    for (int i = 1; i <= w.audioChannels; ++i) {
      s.CreateAmtTrack(1, i);
      ++m_state.audioTracks;
    }
    if (w.ancillaryEnabled) {
      s.CreateAmtTrack(2, w.audioChannels + 1);
      m_state.dataTracks = 1;
    }
    m_state.checkInInterval = CheckInInterval(w.videoSystem);
    ReadFileSpecifications();
    if (!d.videoFiles.empty()) ReportMasterFile(d.videoFiles.front().fileName, m_pReportHandler);
    LOG4CXX_TRACE(Log(), "CAvidOPAtomWriterAMT::Initialize was successfull");
    // Starts the wait for the first check-in, so time spent on setup does not count towards it.
    m_state.initializedAt = Now();
    if (m_pReportHandler) m_pReportHandler->SetValue(27, static_cast<int64_t>(1));
    return 0;
  } catch (const std::exception& e) {
    Report(VrkCommon::kError, "AvidOPAtomWriterAMT can't init writer", -1);
    LOG4CXX_ERROR(Log(), "CAvidOPAtomWriterAMT::Initialize returned an error (" << e.what() << ")");
    return -1;
  }
}

void CAvidOPAtomWriterAMT::ReadFileSpecifications() {
  AvidClipDescription& d = m_state.desc;
  IAMT& s = *m_state.session;
  // Files beside the target are reported in the form the destination named
  // the target in (its folder as given), as the in-process writer does.
  const std::string mappedFolder = std::filesystem::path(m_state.targetPath).parent_path().string();
  const size_t cut = m_state.requestedPath.find_last_of("/\\");
  const std::string requestedFolder = cut == std::string::npos ? std::string() : m_state.requestedPath.substr(0, cut + 1);
  // Stores a name at its track's position, growing the list when needed. With a target requested
  // as X:\media\clip.mxf and mapped to /mnt/media/clip.mxf, a toolkit file /mnt/media/a.mxf is
  // listed as X:\media\a.mxf. Files in other folders keep the toolkit's path.
  const auto put = [&](std::vector<AvidFileEntry>& list, size_t i, const char* name) {
    if (list.size() <= i) list.resize(i + 1);
    std::string file = name ? name : "";
    const std::filesystem::path p(file);
    if (!requestedFolder.empty() && p.parent_path().string() == mappedFolder)
      file = requestedFolder + p.filename().string();
    list[i].fileName = file;
  };
  const char* spec = nullptr;
  if (m_state.videoTracks) {
    s.GetAmtFileSpecification(0, 0, &spec);
    put(d.videoFiles, 0, spec);
  }
  for (int i = 0; i < m_state.audioTracks; ++i) {
    s.GetAmtFileSpecification(1, i + 1, &spec);
    put(d.audioFiles, static_cast<size_t>(i), spec);
  }
  for (int i = 0; i < m_state.dataTracks; ++i) {
    s.GetAmtFileSpecification(2, 0, &spec);
    put(d.dataFiles, static_cast<size_t>(i), spec);
  }
  // After this the position in a list follows the file name and no longer the track number.
  SortFileLists(d);
}

// Writes one frame's sound in one of two ways: PCM and Dolby E are converted from float planes to
// the configured depth, other families pass through as the bytes they hold. The written count is
// per channel, so 1920 samples on eight tracks add 1920.
void CAvidOPAtomWriterAMT::WriteAudio(const zok::ISampleContainer& frame) {
  // The frame's sound without the video server's own copy of it.
  const auto audio = frame.GetAudioSampleList(nullptr, std::make_shared<zok::OvxAudioParameters>());
  const size_t tracks = m_state.audioTracks;
  // A frame with fewer audio samples than tracks writes no sound at all, which keeps the tracks
  // level with one another.
  if (tracks == 0 || audio.size() < tracks) return;
  IAMT& s = *m_state.session;
  const int32_t offset = m_state.videoTracks ? 1 : 0;
  const auto params = audio.front()->GetParameters();
  const auto family = params ? params->GetAudioCodecFamily() : zok::ACodecFamily_Undefined;
  if (family == zok::ACodecFamily_PCM || family == zok::ACodecFamily_DolbyE) {
    zok::AudioSampleList list;
    for (const auto& a : audio) list.push_back(std::const_pointer_cast<zok::IAudioSample>(a));
    std::vector<float*> planes;
    int64_t samples = 0;
    int32_t channels = 0;
    if (zok::AudioSampleListToPfloatCopyPointer(list, planes, samples, channels) != 0)
      throw CAvidOPAtomWriterException("AudioFramesToPfloatCopyPointer failed");
    // The check above accepts extra samples; here the channel count must match exactly, since
    // planes are assigned to tracks by position.
    if (channels != static_cast<int32_t>(tracks))
      throw CAvidOPAtomWriterException("Number of audio channels does not match initial value");
    for (size_t i = 0; i < tracks; ++i) {
      // The conversion buffer lives in m_state and is overwritten for each track, so its memory is
      // reused from frame to frame.
      FloatToPcm(planes[i], samples, m_state.desc.audioBitsPerSample, m_state.conversion);
      s.WriteAmtTrackSample(static_cast<int32_t>(i) + offset, m_state.conversion.data(),
                            static_cast<uint32_t>(m_state.conversion.size()));
    }
    m_state.desc.writtenAudioSamples += samples;
  } else {
    for (size_t i = 0; i < tracks; ++i) {
      const auto data = audio[i]->GetData();
      s.WriteAmtTrackSample(static_cast<int32_t>(i) + offset, data ? data->GetInnerBuffer() : nullptr,
                            data ? data->GetDataSize() : 0);
    }
    // MPEG audio units: the samples they hold (their span, at 48 kHz).
    // Server audio: the first channel's bytes at the configured depth.
    const auto first = audio.front()->GetData();
    const uint32_t width = m_state.desc.audioBitsPerSample / 8;
    const int64_t span = audio.front()->GetTimeLimits().duration;
    if (family == zok::ACodecFamily_Mpeg && span > 0) m_state.desc.writtenAudioSamples += span;
    else if (first && width) m_state.desc.writtenAudioSamples += first->GetDataSize() / width;
  }
}

// Sets up on the first frame, then writes picture, sound and ancillary data, flushes, and decides
// on a check-in. A null frame is accepted and does nothing.
int CAvidOPAtomWriterAMT::WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) {
  if (!frame) return 0;
  if (!m_state.initialised) {
    // Raised before the attempt, so setup runs a single time and its failure is returned for this
    // frame.
    m_state.initialised = true;
    if (DelayedInitialize(*frame) != 0) return -1;
  }
  try {
    LOG4CXX_TRACE(Log(), "CAvidOPAtomWriterAMT::WriteVideoFrame called");
    IAMT& s = *m_state.session;
    AvidClipDescription& d = m_state.desc;
    auto anyVideo = std::make_shared<zok::VideoParameters>();
    anyVideo->SetCodecVariant(static_cast<zok::CodecVariant>(2));
    const auto video = frame->GetVideoSampleList(anyVideo, nullptr);
    if (m_state.videoTracks && video.size() >= m_state.videoTracks) {
      const auto data = video.front()->GetData();
      s.WriteAmtTrackSample(0, data ? data->GetInnerBuffer() : nullptr, data ? data->GetDataSize() : 0);
      // Counts pictures actually handed over; the check-in rhythm and the durations computed at
      // close are based on it.
      ++d.writtenVideoSamples;
    }
    WriteAudio(*frame);
    if (m_state.dataTracks) {
      const auto ancillary = frame->GetAncillarySampleList(nullptr, nullptr);
      std::vector<std::shared_ptr<zok::IAncillarySample>> list;
      for (const auto& a : ancillary) list.push_back(std::const_pointer_cast<zok::IAncillarySample>(a));
      const auto element = zok::MuxAncillarySamplesTo436m(list);
      // An element of one byte or less is not sent, though the data counter below still advances.
      if (element && element->GetDataSize() > 1)
        s.WriteAmtTrackSample(m_state.audioTracks + m_state.videoTracks, element->GetInnerBuffer(),
                              element->GetDataSize());
      ++m_state.writtenDataSamples;
    }
    // The frame fails here if the server refused any of its samples.
    s.FlushSamples();
    // The empty material UMID marks that the identifiers are still to be read. This waits for a
    // written picture, and check-ins in turn wait for the UMID.
    if (d.materialUmid.empty() && d.writtenVideoSamples > 0) ReadToolkitIdentifiers(m_state);
    if (!d.materialUmid.empty() && m_pReportHandler) {
      if (!m_state.initialCheckInDone) {
        // The first check-in goes by elapsed time and later ones by picture count. With an
        // interval of 4500 they fall on pictures 4500 and 9000, regardless of when the first one
        // happened.
        if (Now() - m_state.initializedAt > std::chrono::seconds(20)) {
          LOG4CXX_INFO(Log(), "Avid initial EWC check-in [20 seconds]...");
          CheckIn(false);
          // Set after the call, so a check-in that throws is tried again on the next frame.
          m_state.initialCheckInDone = true;
        }
      } else if (m_state.checkInInterval != 0 && d.writtenVideoSamples % m_state.checkInInterval == 0) {
        LOG4CXX_INFO(Log(), "Avid intermediate EWC check-in [frame " << d.writtenVideoSamples << "]...");
        CheckIn(false);
      }
    }
    LOG4CXX_TRACE(Log(), "CAvidOPAtomWriterAMT::WriteVideoFrame was successfull");
    return 0;
  } catch (const std::exception& e) {
    Report(VrkCommon::kError, "AvidOPAtomWriterAMT can't write frame", -1);
    LOG4CXX_ERROR(Log(), "CAvidOPAtomWriterAMT::WriteVideoFrame returned an error (" << e.what() << ")");
    return -1;
  }
}

// Runs the callable once, on the calling thread, before returning; the lambdas can therefore
// capture locals by reference.
template <typename F>
void CAvidOPAtomWriterAMT::WithHandler(F&& call) {
  // A check-in may block the handler for long (an editing-system export);
  // the server's idle watchdog is fed meanwhile.
  auto* outOfProcess = dynamic_cast<CAMTOutOfProcess*>(m_state.session.get());
  if (!outOfProcess) {
    call();
    return;
  }
  // A named local, so that the keep-alive lasts until the handler returns or throws.
  CAMTOutOfProcess::KeepAlive alive(*outOfProcess, m_keepAlive);
  call();
}

// Sends the current writer info. DNxHD clips go out as a report object with the updated AAF
// attached when the session supplies one; other codecs send the text alone.
void CAvidOPAtomWriterAMT::CheckIn(bool final) {
  if (!m_pReportHandler) return;
  const std::string text = GetWriterInfoXml();
  if (m_state.desc.videoCodec == qvn::media::OvxVideoCodec::kDnxhd) {
    auto report = std::make_shared<AMTReport>();
    report->Infos().SetDescription(text);
    uint32_t size = 0;
    const uint8_t* bytes = nullptr;
    m_state.session->GetUpdatedAaf(&size, &bytes, final);
    if (size && bytes) {
      report->Infos().GetAafBuffer()->Allocate(size);
      report->Infos().GetAafBuffer()->SetData(bytes, size);
    }
    WithHandler([&] { m_pReportHandler->ReportObject(std::shared_ptr<VrkCommon::IReportable>(report)); });
  } else {
    WithHandler([&] { m_pReportHandler->Report(VrkCommon::kInfo, text, kCheckInCode); });
  }
}

// Runs once; later calls return at the flag. Errors do not leave this method as std::exception:
// they are reported to the handler and logged.
void CAvidOPAtomWriterAMT::CloseWriter() {
  LOG4CXX_TRACE(Log(), "CAvidOPAtomWriterAMT::CloseWriter called");
  if (m_closed) return;
  m_closed = true;
  try {
    AvidClipDescription& d = m_state.desc;
    const bool progressive = d.init.progressive;
    const int64_t written = d.writtenVideoSamples;
    // Two units per picture, except for progressive material in video systems above 5, which
    // counts one. So 250 interlaced pictures give 500.
    const int64_t duration = written * ((progressive && d.init.videoSystem > 5) ? 1 : 2);
    d.init.length = static_cast<uint32_t>(duration);
    if (d.videoShortDuration > duration) d.videoShortDuration = static_cast<int32_t>(duration);
    AvidOPAtomWriterCommon::UpdateUserComments(m_sClipMetadata.c_str(), written * (progressive ? 1 : 2), duration,
                                               d.userComments);
    std::string kept;
    bool failed = false;
    // Without file names the setup did not get far enough to leave tracks worth closing, so the
    // session calls are skipped and just the temporary folder is removed.
    if (m_state.initialised && !d.videoFiles.empty()) {
      const int tracks = m_state.audioTracks + m_state.videoTracks + m_state.dataTracks;
      for (int t = 0; t < tracks; ++t) {
        // Each track has its own try block, so one failing track does not leave the rest open. The
        // last error text is kept and thrown after cleanup.
        try {
          m_state.session->CloseAmtTrack(t);
        } catch (const std::exception& e) {
          kept = e.what();
          failed = true;
        }
      }
      // The final check-in is skipped after a track failure, so the handler is not told of a
      // finished clip. It also needs a written picture, unless no video codec is set.
      if (!failed && (written > 0 || d.videoCodec == qvn::media::OvxVideoCodec::kNotSet)) {
        LOG4CXX_INFO(Log(), "Avid final EWC check-in [frame " << written << "]...");
        // A failed check-in still lets the file be closed: the media stays whole.
        try {
          CheckIn(true);
        } catch (const std::exception& e) {
          kept = e.what();
          failed = true;
        }
      }
      try {
        m_state.session->CloseAmtFile();
      } catch (const std::exception& e) {
        kept = e.what();
        failed = true;
      }
    }
    if (!m_state.temporaryFolder.empty()) {
      // The error code overload keeps a failed removal from throwing and hiding an earlier error.
      std::error_code ec;
      std::filesystem::remove_all(m_state.temporaryFolder, ec);
      m_state.temporaryFolder.clear();
    }
    m_state.initialised = true;  // closed: nothing more is written
    if (failed) throw CAvidOPAtomWriterException(kept);
    LOG4CXX_TRACE(Log(), "CAvidOPAtomWriterAMT::CloseWriter was successfull");
  } catch (const std::exception& e) {
    Report(VrkCommon::kError, "AvidOPAtomWriterAMT can't close writer", -1);
    LOG4CXX_ERROR(Log(), "CAvidOPAtomWriterAMT::CloseWriter returned an error (" << e.what() << ")");
  }
}
