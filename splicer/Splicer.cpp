// The smart-rendering library: a transcoder that re-encodes every frame and
// an edit handler that hands the edit to the edit mixer. Copying compressed
// frames is never offered, so smart rendering never becomes active.
#include <log4cxx/logger.h>

#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "mmemixer/playlist/MMEEditMixer.h"
#include "platform/plugin/Plugin.h"
#include "transcoder/module/EncoderDllLoader.h"
#include "transcoder/transcoders/Transcoder.h"
#include "transcoder/transcoders/edit/SmartTranscoder.h"

// Exports a function under its plain C name, so that a host can look it up in the library by that
// name.
#define SPLICER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

log4cxx::LoggerPtr Log() { return log4cxx::Logger::getLogger("Splicer"); }

// Passes every element to the edit mixer with the same values.
class CSmartPlstHandler : public IEditHandler {
 public:
  // MIXER is borrowed, not owned, and must outlive the handler. It may be null: the calls that add
  // video, audio or effects then return -1, and the setters do nothing.
  explicit CSmartPlstHandler(IMMEEditMixer* mixer) : m_mixer(mixer) {}

  // The first and the last parameter have no counterpart in the mixer's call and are dropped.
  int AddVideo(int, const char* path, const char* source, double in, double duration, const CTimeCode* tcIn,
               const CTimeCode* tcDuration, int playMode, int fieldParam, int) override {
    return m_mixer ? m_mixer->AddVideo(path, source, in, duration, tcIn, tcDuration, playMode, fieldParam) : -1;
  }
  int AddVideoFx(const char* dll, double in, double duration, int layer, const char* config) override {
    return m_mixer ? m_mixer->AddVideoFx(dll, in, duration, layer, config) : -1;
  }
  int AddVideoTransitionFx(const char* dll, double in, double duration, const char* config) override {
    return m_mixer ? m_mixer->AddVideoTransitionFx(dll, in, duration, config) : -1;
  }
  int AddVideoClipFx(int video, const char* dll, double in, double duration, int layer, const char* config) override {
    return m_mixer ? m_mixer->AddVideoClipFx(video, dll, in, duration, layer, config) : -1;
  }
  // The last parameter is dropped here too; the mixer takes the other eight in the same order.
  int AddAudio(int track, const char* path, const char* source, double in, double duration, double sourceIn,
               double sourceDuration, int channelParam, int) override {
    return m_mixer ? m_mixer->AddAudio(track, path, source, in, duration, sourceIn, sourceDuration, channelParam) : -1;
  }
  int AddAudioClipFx(int audio, const char* dll, double in, double duration, int layer, const char* config) override {
    return m_mixer ? m_mixer->AddAudioClipFx(audio, dll, in, duration, layer, config) : -1;
  }
  int AddAudioTrackFx(int track, const char* dll, double in, double duration, int layer, const char* config) override {
    return m_mixer ? m_mixer->AddAudioTrackFx(track, dll, in, duration, layer, config) : -1;
  }
  int AddMixerEvent(const char*, double, const char*) override { return 0; }
  // The two levels choose the effect: -6 to -6 is a constant gain and uses "GainStatic", 0 to -6
  // is a ramp and uses "GainLinear". The levels go along unchanged in both cases.
  int AddAudioEffect(int audio, double start, double duration, int dbStart, int dbStop) override {
    if (!m_mixer) return -1;
    const CMMEAudioLevels levels{start, duration, dbStart, dbStop};
    return m_mixer->AddAudioEffect(audio, dbStart == dbStop ? "GainStatic" : "GainLinear", levels);
  }
  void SetVideoAspectRatio(int ratio) override {
    if (m_mixer) static_cast<IMMEMixer*>(m_mixer)->SetVideoAspectRatio(ratio);
  }
  void SetVideoSystem(int system) override {
    if (m_mixer) m_mixer->SetVideoSystem(system);
  }
  void SetVideoResolution(int resolution) override {
    LOG4CXX_INFO(Log(), "+ CSmartPlstHandler::SetVideoResolution to " << resolution);
    if (m_mixer) static_cast<IMMEMixer*>(m_mixer)->SetVideoResolution(resolution);
  }
  void SetInitialTC(int fields) override {
    if (m_mixer) static_cast<IMMEMixer*>(m_mixer)->SetStartTimeCode(static_cast<unsigned>(fields));
  }
  void SetAudioType(const std::vector<int>* types) override {
    // A null list leaves the mixer's audio type as it was.
    if (m_mixer && types) m_mixer->SetAudioType(*types);
  }
  void SetAudioConversionID(int) override {}
  int GetAppMode() override { return 1; }

 private:
  IMMEEditMixer* m_mixer;
};

// One object behind three interfaces: it is its own control face, while the transcoder and the
// edit handler are members. The pointers it hands out point into it, so they end with it and must
// not be deleted on their own.
class CSplicerTranscoder : public ISmartTranscoder, public ISmartTranscoder_ctrl {
 public:
  // The lambda holds its own reference to ENCODERS, so the loader lives as long as the transcoder
  // can ask for modules. Each call makes a new module, and all of them share that loader.
  CSplicerTranscoder(IMMEEditMixer* mixer, VrkCommon::IReportHandler* report,
                     std::shared_ptr<CEncoderDllLoader> encoders)
      : m_transcoder([encoders] { return std::make_unique<CMMETranscoderModule>(encoders); }), m_handler(mixer) {
    m_transcoder.SetReportHandler(report);
  }
  ~CSplicerTranscoder() override = default;

  ITranscoder* TranscoderFace() override { return &m_transcoder; }
  IEditHandler* EditHandlerFace() override { return &m_handler; }
  ISmartTranscoder_ctrl* ControlFace() override { return this; }

  // No target ever takes copied frames.
  void EnableSmartTarget(int moduleId, bool enable) override {
    LOG4CXX_DEBUG(Log(), "CSplicerTranscoder::EnableSmartTarget " << moduleId << " " << enable << ": re-encoded");
  }
  // Nothing is prepared whatever the argument, which matches a smart duration of zero below.
  int PrepareSmart(int) override { return 0; }
  void ResetSmart() override {}
  double GetSmartDuration() override { return 0.0; }

 private:
  CTranscoder m_transcoder;
  CSmartPlstHandler m_handler;
};

// The encoder libraries of the running program's plug-in folders (the host
// hands this library only its mixer and report handler).
std::shared_ptr<CEncoderDllLoader> ProgramEncoders() {
  // With an error code passed in, a failed read of the link does not throw; the folder search then
  // starts from an empty path. Otherwise it starts from the program's folder: for
  // /opt/app/bin/prog that is /opt/app/bin.
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return std::make_shared<CEncoderDllLoader>(
      qvn::platform::plugin::ProgramPluginFolders(ec ? std::filesystem::path() : exe.parent_path()));
}

}  // namespace

// MIXER and REPORT arrive without a type, so the caller must have converted them to exactly
// IMMEEditMixer* and IReportHandler* beforehand: a cast from void* adjusts no address. The caller
// owns the result and gives it back through DeleteSmartTranscoder.
SPLICER_EXPORT void* CreateSmartTranscoder(void* mixer, void* report) {
  try {
    // Converted to ISmartTranscoder* before it becomes void*. The class has two bases, whose
    // addresses differ, so the host and DeleteSmartTranscoder must agree on which one the pointer
    // means.
    ISmartTranscoder* made = new CSplicerTranscoder(
        static_cast<IMMEEditMixer*>(mixer), static_cast<VrkCommon::IReportHandler*>(report), ProgramEncoders());
    return made;
  } catch (const std::exception& e) {
    // A standard exception is logged and becomes a null result rather than crossing the C
    // interface.
    LOG4CXX_ERROR(Log(), "CreateSmartTranscoder failed: " << e.what());
    return nullptr;
  }
}

// Returns 1 when an object was deleted and 0 for null. TRANSCODER must come from
// CreateSmartTranscoder, because the casts check nothing.
SPLICER_EXPORT int DeleteSmartTranscoder(void* transcoder) {
  if (!transcoder) return 0;
  // Undoes the conversions of the creation in reverse order: first to the interface, then down to
  // the class itself.
  delete static_cast<CSplicerTranscoder*>(static_cast<ISmartTranscoder*>(transcoder));
  return 1;
}
