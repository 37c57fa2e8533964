/*
 * Drives one encoder plug-in from loading to release. LoadEncoder binds the entry points and
 * creates the handle, a successful Config marks it configured, Initialize passes the format,
 * pushes feed frames, and Close or Abort, then Unload, end it. The push forms all end in
 * PushFrame, which rebuilds the frame with its audio mixed down, routed or unchanged. The
 * asynchronous forms leave their arguments in members for the worker, which calls Run; WaitPush
 * collects the result. Set a channel matrix or mix-down before Initialize, because the channel
 * count given to the encoder comes from it.
 */
#include "transcoder/module/MMETranscoderModule.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <regex>
#include <utility>

#include "mediavocab/codec/MediaRegistry.h"
#include "platform/plugin/Plugin.h"
#include "toolbox/log/Loggers.h"
#include "toolbox/timecode/VideoSystemTable.h"
#include "transcoder/module/EncoderDllLoader.h"
#include "zok/core/audio/audio_sample_list.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/track.h"
#include "zok/core/params/video_parameters.h"

namespace ex = VrkEncoderExports;

namespace {

const log4cxx::LoggerPtr& Log() { return VrkTbx::Log::MainLog(); }

// Null stands for an entry point the library does not offer; LoadEncoder decides which of those
// are fatal.
template <typename Fn>
Fn Bind(const qvn::platform::plugin::LoadedModule* module, const char* name) {
  return module ? module->EntryAs<Fn>(name) : nullptr;
}

// The first character lands in the lowest byte, so "YUY2" gives 0x32595559. Going through unsigned
// char keeps a character above 127 from spreading its sign into the higher bytes.
constexpr std::uint32_t FourCCOf(const char (&s)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[3])) << 24;
}

// One field of the video system as a time unit.
zok::TimeScale FieldScale(int videoSystem) {
  const double rate = TcGetRealFieldsPerSecond(static_cast<VrkTbx::VideoSystem>(videoSystem));
  // Written as a negation so that NaN falls back to 1/50 as well, not only zero and negative
  // rates.
  if (!(rate > 0)) return zok::TimeScale(1, 50);
  const double rounded = std::round(rate);
  if (std::fabs(rate - rounded) < 1e-6) return zok::TimeScale(1, static_cast<std::uint32_t>(rounded));
  // Fractional rates keep two decimals: 59.94 fields a second become 100/5994, whereas a whole 50
  // took the branch above as 1/50.
  return zok::TimeScale(100, static_cast<std::uint32_t>(std::lround(rate * 100)));
}

// Turns whatever the plug-in throws into kPluginException, so callers get a plain code. PushFrame
// does without it; on the worker thread Run catches its exceptions instead.
template <typename F>
int Guarded(F&& call) {
  try {
    return call();
  } catch (...) {
    return CMMETranscoderModule::kPluginException;
  }
}

}  // namespace

CMMETranscoderModule::CMMETranscoderModule(std::shared_ptr<CEncoderDllLoader> encoders)
    : m_encoders(std::move(encoders)), m_worker(std::make_unique<CMMERunnerThread>()) {}

CMMETranscoderModule::~CMMETranscoderModule() {
  if (m_handle) Unload();
  m_matrix.clear();
  m_mixDown.reset();
  m_worker.reset();
  m_pending.reset();
}

void CMMETranscoderModule::Run() {
  try {
    // m_pending selects the form: PushFrameAsync fills it, PushRawFrameAsync empties it so that
    // m_raw is used. It is passed as a copy, so the frame lives on until WaitPush drops it.
    if (m_pending) {
      m_runResult = PushFrame(m_pending);
    } else {
      m_runResult = PushRawFrame(m_raw.video, m_raw.width, m_raw.height, m_raw.chroma, m_raw.fourCC, m_raw.audio,
                                 m_raw.samples, m_raw.channels);
    }
  } catch (const run_exception&) {
    // Whatever goes wrong leaves as a run_exception: one already of that type passes unchanged,
    // the rest are wrapped with their text where they have one.
    throw;
  } catch (const std::exception& e) {
    throw run_exception(e.what());
  } catch (...) {
    throw run_exception("CMMETranscoderModule::Run - unknown exception");
  }
}

int CMMETranscoderModule::Fail(int code, const std::string& message, char* error, int errorSize) {
  LOG4CXX_ERROR(Log(), "CMMETranscoderModule::LoadEncoder - " << message);
  if (error && errorSize > 0) {
    // Cuts the message to fit and leaves room for the terminating zero: an errorSize of 10 keeps 9
    // characters. A null buffer or a size of 0 gets nothing, but the log line above is still
    // written.
    const std::size_t n = std::min<std::size_t>({message.size(), static_cast<std::size_t>(errorSize - 1), 4095});
    std::memcpy(error, message.data(), n);
    error[n] = '\0';
  }
  return code;
}

// Binds the entry points one by one and returns at the first required one that is absent, so the
// order here decides which error a library lacking several will report.
int CMMETranscoderModule::LoadEncoder(const char* library, const char* creation, char* error, int errorSize) {
  const std::string name = library ? library : "";
  char text[4096];
  std::string loadError;
  CEncoderDllLoader& encoders = m_encoders ? *m_encoders : CEncoderDllLoader::Instance();
  // A name that is not bare never reaches the loader; loadError then stays empty and only the
  // general message is logged.
  const auto* module = qvn::platform::plugin::IsBareName(name) ? encoders.Get(name, loadError) : nullptr;
  if (!module) {
    if (!loadError.empty()) LOG4CXX_INFO(Log(), "CMMETranscoderModule::LoadEncoder - " << loadError);
    std::snprintf(text, sizeof text, "Load library %s error %d", name.c_str(), kLibraryNotLoaded);
    return Fail(kLibraryNotLoaded, text, error, errorSize);
  }
  m_library = name;
  auto missing = [&](const char* function) {
    std::snprintf(text, sizeof text, "Load library [%s]: %s function error %d", name.c_str(), function, kExportMissing);
    return Fail(kExportMissing, text, error, errorSize);
  };
  auto getVersion = Bind<ex::GetVersionFn>(module, ex::kGetVersion);
  if (!getVersion) return missing(ex::kGetVersion);
  const auto version = static_cast<std::uint32_t>(getVersion());
  // Tested before anything else is bound, so a library with a refused version has nothing called
  // but its version function.
  if (!ex::IsAcceptedVersion(version)) {
    std::snprintf(text, sizeof text, "%s : Version check error ! [Transcoder: %08lx - Dll: %08lx]", name.c_str(),
                  static_cast<unsigned long>(ex::kInterfaceVersion), static_cast<unsigned long>(version));
    return Fail(kVersionTooOld, text, error, errorSize);
  }
  m_config = Bind<ex::ConfigFn>(module, ex::kConfig);
  if (!m_config) return missing(ex::kConfig);
  // Optional, like AppendTarget, GetLastErrorMsg and SetReportHandler: a null pointer is no error
  // here, and the methods using it test for it.
  m_configWithMetadata = Bind<ex::ConfigWithMetadataFn>(module, ex::kConfigWithMetadata);
  m_close = Bind<ex::CloseFn>(module, ex::kClose);
  if (!m_close) return missing(ex::kClose);
  m_init = Bind<ex::InitFn>(module, ex::kInit);
  if (!m_init) return missing(ex::kInit);
  m_appendTarget = Bind<ex::AppendTargetFn>(module, ex::kAppendTarget);
  auto create = Bind<ex::CreateEncoderFn>(module, ex::kCreateEncoder);
  if (!create) return missing(ex::kCreateEncoder);
  m_handle = create(creation ? creation : "");
  if (!m_handle) return Fail(kNotCreated, "Failed to Create ENCODER !!", error, errorSize);
  m_free = Bind<ex::FreeEncoderFn>(module, ex::kFreeEncoder);
  if (!m_free) return missing(ex::kFreeEncoder);
  m_push = Bind<ex::PushFrameFn>(module, ex::kPushFrame);
  if (!m_push) return missing(ex::kPushFrame);
  m_lastError = Bind<ex::GetLastErrorMsgFn>(module, ex::kGetLastErrorMsg);
  m_setReport = Bind<ex::SetReportHandlerFn>(module, ex::kSetReportHandler);
  // Kept for PushCompressedFrame, which has no other source for the codec of its data.
  m_codecFamily = CodecFamilyOf(name);
  return 0;
}

std::string CMMETranscoderModule::StripNamespaces(const std::string& xml) {
  // Matches only the default declaration: xmlns="..." goes, while a prefixed one such as
  // xmlns:a="..." stays, because "=" must follow xmlns directly. Being static, the expression is
  // compiled once.
  static const std::regex ns(" *xmlns=\"[^\"]*\" *");
  return std::regex_replace(xml, ns, "");
}

int CMMETranscoderModule::Config(const char* target, const char* xml) { return ConfigWithMetadata(target, xml, nullptr); }

int CMMETranscoderModule::ConfigWithMetadata(const char* target, const char* xml, const char* metadata) {
  const std::string stripped = StripNamespaces(xml ? xml : "");
  if (!m_handle || !m_config) return -1;
  const char* t = target ? target : "";
  const int result = Guarded([&] {
    // Metadata reaches the encoder only if it was given and the library has the entry point for
    // it; otherwise the plain call is made without it.
    if (metadata && m_configWithMetadata) return m_configWithMetadata(m_handle, t, stripped.c_str(), metadata);
    return m_config(m_handle, t, stripped.c_str());
  });
  // Only a result of 0 counts as configured. After an exception the flag keeps its former value,
  // so an encoder configured earlier still gets its close call.
  if (result != kPluginException) m_configured = (result == 0);
  return result;
}

int CMMETranscoderModule::AppendTarget(const char* target, std::intptr_t option) {
  if (!m_configured) {
    LOG4CXX_ERROR(Log(), "CMMETranscoderModule::AppendTarget - AppendTarget may only be called on already configured encoders");
    return -1;
  }
  if (!m_appendTarget || !m_handle) {
    LOG4CXX_INFO(Log(), "CMMETranscoderModule::AppendTarget - Append Target not implemented for current encoder");
    return kNotOffered;
  }
  return Guarded([&] { return m_appendTarget(m_handle, target ? target : "", option); });
}

int CMMETranscoderModule::SetModuleChanMatrix(const std::vector<std::int32_t>& matrix) {
  m_matrix = matrix;
  if (m_matrix.size() > 16) {
    LOG4CXX_INFO(Log(), "+ MMETranscoderModule::SetModuleChanMatrix - Audio Matrix TOO LARGE [ " << m_matrix.size()
                                                                                                << " / 16 ]!");
    // Keeps the first 16 outputs: a matrix of 20 loses entries 16 to 19, and the call still
    // returns 0.
    m_matrix.resize(16);
  }
  return 0;
}

int CMMETranscoderModule::SetModuleChanMatrix(const std::string& text) {
  if (text.empty()) return 0;
  const auto values = ParseChannelMatrix(text);
  // A text without numbers leaves the matrix set before in place and reports success.
  return values.empty() ? 0 : SetModuleChanMatrix(values);
}

int CMMETranscoderModule::SetMixDownMatrix(const std::string& xml) {
  // Once set, the mix-down takes precedence over a channel matrix, both for the count in
  // Initialize and for the audio of each frame.
  m_mixDown = MakeMixDownProcessor(xml);
  LOG4CXX_INFO(Log(), "CMMETranscoderModule::SetMixDownMatrix - Using Audio Mix Down Matrix : " << xml);
  return 0;
}

int CMMETranscoderModule::SetReportHandler(VrkCommon::IReportHandler* handler) {
  if (!m_setReport || !m_handle) return 1;
  m_setReport(m_handle, handler);
  return 0;
}

int CMMETranscoderModule::Initialize(int videoSystem, int startFields, int duration, char aspectRatio,
                                     int audioChannels) {
  if (!m_handle || !m_init) return -1;
  int count = audioChannels;
  if (!m_matrix.empty()) {
    if (audioChannels < 1) {
      LOG4CXX_INFO(Log(), "CMMETranscoderModule::Initialize - Audio Matrix DISCARDED because of the lack of audio channels !");
      // Cleared for good, so frames pushed later are not routed through it either.
      m_matrix.clear();
    } else {
      count = static_cast<int>(m_matrix.size());
    }
  }
  // Comes last so that it overrides both counts above: a mix-down with 2 outputs announces 2
  // channels, whatever audioChannels or the matrix say.
  if (m_mixDown) count = static_cast<int>(m_mixDown->OutputCount());
  // Later frames use just the low byte, so 0x103 is kept as 3, while the encoder receives the full
  // value below.
  m_videoSystem = videoSystem & 0xFF;
  return m_init(m_handle, videoSystem, startFields, duration, aspectRatio, count);
}

std::shared_ptr<zok::ISampleContainer> CMMETranscoderModule::MakeFrameForEncoder(
    const std::shared_ptr<zok::ISampleContainer>& frame) {
  auto out = zok::CreateSampleContainer();
  // Video, and ancillary data further down, are handed over as they are; only the audio may be
  // replaced.
  out->AddSampleList(frame->GetVideoSampleList(nullptr, nullptr));
  const auto audio = frame->GetAllAudioSamples();
  if (!audio.empty()) {
    if (m_mixDown) {
      out->AddSampleList(m_mixDown->Process(frame)->GetAllAudioSamples());
    } else if (m_matrix.empty()) {
      out->AddSampleList(audio);
    } else {
      RouteChannelMatrix(frame, m_matrix, *out);
    }
  }
  out->AddSampleList(frame->GetAncillarySampleList(nullptr, nullptr));
  return out;
}

int CMMETranscoderModule::PushFrame(std::shared_ptr<zok::ISampleContainer> frame) {
  if (!m_handle || !m_push || !frame) return -1;
  auto encoderFrame = MakeFrameForEncoder(frame);
  // Gives up this reference before the encoder starts, so a frame nobody else holds is released
  // early. Buffers shared with the new container live on through it.
  frame.reset();
  return m_push(m_handle, std::move(encoderFrame));
}

std::uint32_t CMMETranscoderModule::RawFrameSize(int chroma, int height, std::uint32_t fourCC, int width) {
  static constexpr std::uint32_t packed[] = {FourCCOf("V422"), FourCCOf("YUY2"), FourCCOf("UY16"), FourCCOf("YU2F"),
                                             FourCCOf("YVYU"), FourCCOf("YUNV"), FourCCOf("UYNV"), FourCCOf("UYVY")};
  // Only the low 16 bits count, after conversion to unsigned: a height of -1080 is taken as 64456.
  const std::uint64_t w = static_cast<std::uint32_t>(width) % 65536;
  const std::uint64_t h = static_cast<std::uint32_t>(height) % 65536;
  // These codes are sized as chroma 2, whatever chroma the caller passed.
  for (auto p : packed)
    if (p == fourCC) chroma = 2;
  // Size of one of the two chroma planes. For 1920 x 1080, chroma 1 gives 540 * 960 = 518400 and a
  // frame of 2073600 + 2 * 518400 = 3110400 bytes; chroma 2 gives 4147200.
  std::uint64_t plane = 0;
  switch (chroma) {
    case 1: plane = (h / 2) * (w / 2); break;
    case 2: plane = h * (w / 2); break;
    case 3: plane = h * w; break;
    // An unknown chroma yields 1 and not 0, so AddVideo still attaches the caller's data.
    default: return 1;
  }
  std::uint64_t size = w * h + 2 * plane;
  // UY16 takes twice the room: 8294400 bytes at 1920 x 1080.
  if (fourCC == FourCCOf("UY16")) size *= 2;
  return static_cast<std::uint32_t>(size);
}

int CMMETranscoderModule::CodecFamilyOf(const std::string& library) {
  // The file name exactly as the registry spells it: the module takes no other spelling.
  for (const qvn::media::EncoderRow& row : qvn::media::kEncoders)
    if (library == row.plugin) return row.moduleFamily;
  return zok::VCodecFamily_Undefined;
}

namespace {

void AddAudio(zok::ISampleContainer& c, float** audio, int samples, int channels) {
  // Without audio the container simply gets no audio sample, and the frame goes on with video
  // alone.
  if (!audio || channels <= 0) return;
  auto list = zok::CreateAudioSampleListCopyPointer(audio, samples, channels, 48000, 0.0);
  c.AddSampleList(zok::ISampleContainer::AudioSamples(list.begin(), list.end()));
}

void AddVideo(zok::ISampleContainer& c, std::shared_ptr<zok::IVideoParameters> params, std::uint8_t* data,
              std::uint32_t size, int videoSystem) {
  const auto track = zok::CreateTrack("Track Video", 1, zok::kContentVideo, 1, zok::CreateTrackCreatorIdentifier(""));
  auto buffer = zok::CreateBuffer();
  // With null data or a size of 0 the video sample is still added, with nothing attached to its
  // buffer.
  if (data && size > 0) buffer->Attach(data, size, size);
  c.AddSample(zok::CreateVideoSample(std::move(params), zok::CreateChannelInfo(track, {}), buffer,
                                     zok::TimeLimits(0, FieldScale(videoSystem), 0)));
}

}  // namespace

int CMMETranscoderModule::PushRawFrame(std::uint8_t* video, int width, int height, int chroma, std::uint32_t fourCC,
                                       float** audio, int samples, int channels) {
  auto c = zok::CreateSampleContainer();
  AddAudio(*c, audio, samples, channels);
  auto params = std::make_shared<zok::RawVideoParameters>();
  params->SetVideoChroma(static_cast<zok::VideoChroma>(chroma));
  params->SetVideoHeight(static_cast<std::uint32_t>(height));
  params->SetVideoWidth(static_cast<std::uint32_t>(width));
  params->SetCodecVariant(zok::CodecVariant_NotSet);
  params->SetFourCC(static_cast<zok::FourCC>(fourCC));
  // The caller passes no scan mode, so it is inferred from the video system and height: with
  // system 3, a height of 576 counts as interlaced, 540 or 288 as progressive. Initialize must
  // have run, since it sets m_videoSystem.
  const bool progressive = m_videoSystem > 5 || height <= 360 || height == 540;
  params->SetScanMode(progressive ? zok::scan_mode_Progressive : zok::scan_mode_Interlaced);
  params->SetVideoSystem(static_cast<VrkTbx::VideoSystem>(m_videoSystem));
  AddVideo(*c, params, video, RawFrameSize(chroma, height, fourCC, width), m_videoSystem);
  return PushFrame(std::move(c));
}

int CMMETranscoderModule::PushCompressedFrame(std::uint8_t* data, int size, float** audio, int samples, int channels) {
  auto c = zok::CreateSampleContainer();
  AddAudio(*c, audio, samples, channels);
  // The family was derived from the library's name in LoadEncoder, so the data is described as
  // what this encoder is registered for.
  auto params = zok::CreateVideoParameters(static_cast<zok::VCodecFamily>(m_codecFamily));
  params->SetVideoSystem(static_cast<VrkTbx::VideoSystem>(m_videoSystem));
  // A negative size becomes 0 here, as the bare cast would turn it into a huge unsigned one.
  AddVideo(*c, params, data, size > 0 ? static_cast<std::uint32_t>(size) : 0, m_videoSystem);
  return PushFrame(std::move(c));
}

int CMMETranscoderModule::PushFrameAsync(std::shared_ptr<zok::ISampleContainer> frame) {
  // Both members are set before Execute, because the worker reads the frame and writes the result
  // once it runs.
  m_pending = std::move(frame);
  m_runResult = 0;
  m_worker->Execute(this);
  return 0;
}

int CMMETranscoderModule::PushRawFrameAsync(std::uint8_t* video, int width, int height, int chroma,
                                            std::uint32_t fourCC, float** audio, int samples, int channels) {
  m_pending.reset();
  // Only the pointers are stored, so the video and audio memory must stay valid until the push has
  // ended.
  m_raw = RawArgs{video, width, height, chroma, fourCC, audio, samples, channels};
  m_runResult = 0;
  m_worker->Execute(this);
  return 0;
}

int CMMETranscoderModule::WaitPush(int milliseconds) {
  // Joining comes first: the worker uses m_pending and writes m_runResult, so both are touched
  // only afterwards.
  m_worker->Join(milliseconds);
  m_pending.reset();
  return m_runResult;
}

int CMMETranscoderModule::CallClose(int mode) {
  if (!m_configured) return 0;
  // Cleared before the call, so even if the encoder throws, a second Close or Abort returns 0
  // without reaching it again.
  m_configured = false;
  if (!m_handle || !m_close) return -1;
  return Guarded([&] { return m_close(m_handle, mode); });
}

int CMMETranscoderModule::Close() { return CallClose(0); }
int CMMETranscoderModule::Abort() { return CallClose(1); }

int CMMETranscoderModule::GetLastErrorMsg(std::string* message) {
  if (!m_lastError || !m_handle || !message) return -1;
  return m_lastError(m_handle, message);
}

void CMMETranscoderModule::Unload() {
  if (m_handle) {
    // Has to come before the free call and before the pointers below are cleared, because Close
    // needs both the handle and m_close. The library itself stays loaded in the loader, and the
    // channel matrix and mix-down stay set.
    if (m_configured) Close();
    if (m_free) m_free(m_handle);
    m_handle = nullptr;
  }
  m_config = nullptr;
  m_configWithMetadata = nullptr;
  m_close = nullptr;
  m_lastError = nullptr;
  m_init = nullptr;
  m_runResult = 0;
  m_pending.reset();
}
