/*
 * Keeps a set of encoder modules under numeric ids and feeds each frame to them, dropping a module
 * that fails while the rest may go on. A module is created, then configured, then initialized, and
 * only then pushed to; m_state blocks creating, configuring and deleting while encoding. The
 * routing table splits the work: raw frames skip the modules listed in it, compressed data goes
 * only to those, and sample containers go to both kinds with the video filtered for the listed
 * ones. Failures in initializing and pushing meet in HandleTranscoderModuleError, which removes
 * the module, reports the error and tells the caller whether to carry on.
 */
#include "transcoder/transcoders/Transcoder.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "imaging/frame/YUVFrame.h"
#include "transcoder/transcoders/TranscodersLog.h"
#include "vrkdatareader/targets/AudioTarget.h"
#include "vrkdatareader/targets/VideoTarget.h"
#include "mediavocab/vrkcommon/VrkCommon.h"
#include "zok/core/media/sample_container.h"

namespace {
constexpr const char* kExceptionText = "Encoder EXCEPTION Caught !";
// Caps the channel count given to the modules in InitModules and sizes the pointer table in
// PushFrame, so both must use the same value.
constexpr int kMaxChannels = 16;
}  // namespace

// Cuts the text to fit and always ends it with a zero: with errorSize 8, "Still Encoding" becomes
// "Still E" plus the terminator. A null buffer or a size below 1 means the caller wants no text.
void CopyErrorText(const std::string& text, char* error, int errorSize) {
  if (!error || errorSize <= 0) return;
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(errorSize - 1));
  std::memcpy(error, text.data(), n);
  error[n] = '\0';
}

// An empty maker is replaced here, so CreateModule can call m_maker without testing it.
CTranscoder::CTranscoder(TranscoderModuleMaker maker) : m_maker(std::move(maker)) {
  if (!m_maker) m_maker = [] { return std::make_unique<CMMETranscoderModule>(); };
}

CTranscoder::~CTranscoder() {
  m_modules.clear();
  m_moduleReports.clear();
  m_routing.clear();
}

int CTranscoder::CreateModule(const char* library, const char* logName, char* error, int errorSize) {
  if (m_state == kEncoding) {
    CopyErrorText("Still Encoding", error, errorSize);
    return -1;
  }
  std::unique_ptr<CMMETranscoderModule> module;
  try {
    module = m_maker();
  } catch (const std::exception&) {
    module.reset();
  }
  if (!module) {
    CopyErrorText("Failed to create Module", error, errorSize);
    return -1;
  }
  if (module->LoadEncoder(library, logName, error, errorSize) != 0) return -1;
  // The id is taken only after the encoder has loaded, so a failed attempt uses none up. The
  // counter is not reset by DeleteModules, which keeps a later module from getting an earlier
  // one's id.
  const int id = ++m_idCounter;
  m_modules.emplace(id, std::move(module));
  m_state = kModuleCreated;
  return id;
}

// Gate shared by both ConfigModule overloads. Its success guarantees that the id is in m_modules,
// which is why they can use at() afterwards.
int CTranscoder::ConfigChecks(int id, const char* target, const char* xml, char* error, int errorSize) {
  if (m_state == kEncoding) {
    CopyErrorText("ConfigModule: Transcoder already in DUMP Mode !!", error, errorSize);
    return -1;
  }
  if (!target) {
    CopyErrorText("ConfigModule: NULL File Specified !!", error, errorSize);
    return -1;
  }
  if (!xml) {
    CopyErrorText("ConfigModule: NULL XMLConfig Specified !!", error, errorSize);
    return -1;
  }
  if (m_modules.find(id) == m_modules.end()) {
    CopyErrorText("ConfigModule: Module NOT Found ...", error, errorSize);
    return -1;
  }
  return 0;
}

// One successful configuration is enough to set kConfigured, even if other modules have had none.
// A failure leaves the state as it was and passes the module's code on.
int CTranscoder::AfterConfig(CMMETranscoderModule& module, int result, char* error, int errorSize) {
  if (result != 0) {
    if (error && errorSize > 0) {
      std::string text;
      module.GetLastErrorMsg(&text);
      CopyErrorText(text, error, errorSize);
    }
  } else {
    m_state = kConfigured;
  }
  return result;
}

int CTranscoder::ConfigModule(int id, const char* target, const char* xml, char* error, int errorSize) {
  if (ConfigChecks(id, target, xml, error, errorSize) != 0) return -1;
  CMMETranscoderModule& module = *m_modules.at(id);
  return AfterConfig(module, module.Config(target, xml), error, errorSize);
}

int CTranscoder::ConfigModule(int id, const char* target, const char* xml, const char* metadata, char* error,
                              int errorSize) {
  if (!metadata) return ConfigModule(id, target, xml, error, errorSize);
  if (ConfigChecks(id, target, xml, error, errorSize) != 0) return -1;
  CMMETranscoderModule& module = *m_modules.at(id);
  return AfterConfig(module, module.ConfigWithMetadata(target, xml, metadata), error, errorSize);
}

// The error buffer is filled only for an unknown id; a refusal by the module itself comes back as
// its result code alone.
int CTranscoder::SetModuleChanMatrix(int id, const std::string& matrix, char* error, int errorSize) {
  auto it = m_modules.find(id);
  if (it == m_modules.end()) {
    CopyErrorText("SetModuleChanMatrix: Module NOT Found ...", error, errorSize);
    return -1;
  }
  return it->second->SetModuleChanMatrix(matrix);
}

int CTranscoder::SetModuleChanMatrix(int id, const std::vector<std::int32_t>& matrix, char* error, int errorSize) {
  auto it = m_modules.find(id);
  if (it == m_modules.end()) {
    CopyErrorText("SetModuleChanMatrix: Module NOT Found ...", error, errorSize);
    return -1;
  }
  return it->second->SetModuleChanMatrix(matrix);
}

int CTranscoder::SetMixDownMatrix(int id, const std::string& matrix, char* error, int errorSize) {
  auto it = m_modules.find(id);
  if (it == m_modules.end()) {
    CopyErrorText("SetMixDownMatrix: Module NOT Found ...", error, errorSize);
    return -1;
  }
  return it->second->SetMixDownMatrix(matrix);
}

int CTranscoder::SetModuleReportHandler(int id, VrkCommon::IReportHandler* handler) {
  auto it = m_modules.find(id);
  if (it == m_modules.end()) return -1;
  // The table keeps a plain pointer without owning it, so the handler must outlive its use here. A
  // null handler sends the module's errors to m_reportHandler.
  m_moduleReports[id] = handler;
  return it->second->SetReportHandler(handler);
}

int CTranscoder::DeleteModules() {
  if (m_state == kEncoding) return -1;
  for (auto& entry : m_modules) {
    try {
      entry.second->Close();
    } catch (const std::exception&) {
      // Destroyed all the same.
    }
  }
  m_modules.clear();
  m_moduleReports.clear();
  m_state = kIdle;
  return 0;
}

// Replaces the whole table instead of merging into it. A module listed here gets no more raw
// frames from PushFrame and depends on PushCompressed.
void CTranscoder::SetCompressedTargets(const CompressedRouting& routing) {
  if (&routing != &m_routing) m_routing = routing;
}

void CTranscoder::ReportMessage(int moduleId, int code, const std::string& text) {
  // While other modules are fed, a module's error fails its own destination
  // only; the error of the last one stops the render (the transcoder's
  // handler hears it).
  const auto own = m_moduleReports.find(moduleId);
  VrkCommon::IReportHandler* module = own != m_moduleReports.end() ? own->second : nullptr;
  // Relies on the failed module having left m_modules already. With modules 1 and 2, a failure of
  // 1 leaves one entry and goes to 1's own handler; when 2 then fails the map is empty and
  // m_reportHandler is told.
  if (module != nullptr && !m_modules.empty()) {
    module->Report(2, text, code);
  } else if (m_reportHandler) {
    m_reportHandler->Report(2, text, code);
  }
}

// Returns true if the caller may go on. The module's entry in m_moduleReports is kept, because
// ReportMessage still looks it up after the module is gone.
bool CTranscoder::HandleTranscoderModuleError(const std::string& text, int id, int code) {
  std::string moduleText;
  auto it = m_modules.find(id);
  if (it != m_modules.end()) {
    std::unique_ptr<CMMETranscoderModule> module = std::move(it->second);
    m_modules.erase(it);
    try {
      // The module's own text has to be fetched before it is closed and destroyed; it is used only
      // when the caller passed none.
      module->GetLastErrorMsg(&moduleText);
      module->Close();
    } catch (const std::exception&) {
      // A module that failed by throwing may throw again on its way out.
    }
    module.reset();
  }
  const std::string message = text.empty() ? moduleText : text;
  LOG4CXX_WARN(qvn::transcoders::Logger(),
               "CTranscoder::HandleTranscoderModuleError Encoder Module [" << id << "] encountered an error ["
                                                                            << message << "]");
  ReportMessage(id, code, message);
  return CanContinue();
}

bool CTranscoder::InitModules(int videoSystem, int firstTimeCode, int duration, int aspectRatio, int audioChannels) {
  // The ids are copied first because a failure erases from m_modules, which would invalidate an
  // iterator of a loop over the map itself.
  std::vector<int> ids;
  for (const auto& entry : m_modules) ids.push_back(entry.first);
  for (int id : ids) {
    auto it = m_modules.find(id);
    if (it == m_modules.end()) continue;
    int result = 0;
    try {
      result = it->second->Initialize(videoSystem, firstTimeCode, duration, static_cast<char>(aspectRatio),
                                      std::min(audioChannels, kMaxChannels));
    } catch (const std::exception&) {
      result = kExceptionCode;
    }
    if (result != 0 && !HandleTranscoderModuleError({}, id, result)) return false;
  }
  return true;
}

template <typename Push, typename Start>
bool CTranscoder::PushToModules(bool routed, Push push, Start start) {
  // Collected up front since error handling removes modules during the loops below. With routed
  // set, modules in the routing table are left out.
  std::vector<int> ids;
  for (const auto& entry : m_modules) {
    if (routed && m_routing.count(entry.first)) continue;
    ids.push_back(entry.first);
  }
  bool ok = true;
  // Both sizes count: one unrouted module beside a routed one gives one id but two modules, and so
  // takes the start-and-wait path below.
  if (ids.size() == 1 && m_modules.size() == 1) {
    const int id = ids.front();
    std::string text;
    int result = 0;
    try {
      result = push(id, *m_modules.at(id));
    } catch (const std::exception&) {
      result = kExceptionCode;
      text = kExceptionText;
    }
    if (result != 0 && !HandleTranscoderModuleError(text, id, result)) ok = false;
    return ok;
  }
  // Every push starts before the first wait so that the modules encode side by side.
  std::vector<std::pair<int, int>> started;  // id, result of the start (0 or -11)
  for (int id : ids) {
    int result = 0;
    try {
      result = start(id, *m_modules.at(id));
    } catch (const std::exception&) {
      result = kExceptionCode;
    }
    started.emplace_back(id, result);
  }
  // The loop does not stop at a failure, so the pushes started on the remaining modules are still
  // waited for before the caller's buffers go away.
  for (const auto& [id, startResult] : started) {
    auto it = m_modules.find(id);
    if (it == m_modules.end()) continue;
    std::string text;
    int result = startResult;
    // A push that failed to start has nothing to wait for; its start result goes straight to the
    // error handling.
    if (result == 0) {
      try {
        result = it->second->WaitPush(-1);
      } catch (const std::exception&) {
        result = kExceptionCode;
      }
    }
    if (result == kExceptionCode) text = kExceptionText;
    if (result != 0 && !HandleTranscoderModuleError(text, id, result)) ok = false;
  }
  return ok;
}

// Needs a module and at least one target. A video target without a frame is still pushed, with a
// null buffer and sizes of -1. The channel table lives on this stack frame, so PushToModules must
// finish its waits before returning.
bool CTranscoder::PushFrame(CVideoTarget* video, CAudioTarget* audio) {
  if (m_modules.empty() || (!video && !audio)) return false;
  std::uint8_t* buffer = nullptr;
  int width = -1;
  int height = -1;
  int chroma = 0;
  std::uint32_t fourCC = 0;
  if (video) {
    if (const CYUVFrame* frame = video->GetFrame()) {
      buffer = frame->buffer;
      width = frame->width;
      height = frame->height;
      chroma = frame->chromaFormat;
      fourCC = frame->fourCC;
    }
  }
  float* channels[kMaxChannels] = {};
  float** table = nullptr;
  int samples = 0;
  int channelCount = 0;
  if (audio) {
    // 20 channels in use are cut to 16; with fewer, the unused table entries stay null.
    channelCount = static_cast<int>(std::min<std::uint32_t>(audio->channelsInUse, kMaxChannels));
    for (int i = 0; i < channelCount; ++i) channels[i] = audio->Channel(static_cast<std::uint32_t>(i));
    table = channels;
    samples = static_cast<int>(audio->_nSamples);
  }
  return PushToModules(
      true,
      [&](int, CMMETranscoderModule& m) {
        return m.PushRawFrame(buffer, width, height, chroma, fourCC, table, samples, channelCount);
      },
      [&](int, CMMETranscoderModule& m) {
        return m.PushRawFrameAsync(buffer, width, height, chroma, fourCC, table, samples, channelCount);
      });
}

bool CTranscoder::PushSamples(const std::shared_ptr<zok::ISampleContainer>& samples) {
  if (m_modules.empty() || !samples) return false;
  // Builds a separate container for each module, since the video list can differ between them
  // while audio, ancillary and metadata samples go to all.
  auto containerFor = [&](int id) {
    std::shared_ptr<zok::ISampleContainer> out = zok::CreateSampleContainer();
    zok::ISampleContainer::VideoSamples video = samples->GetVideoSampleList(nullptr, nullptr);
    auto routing = m_routing.find(id);
    if (routing != m_routing.end()) {
      zok::ISampleContainer::VideoSamples selected;
      for (std::size_t index : routing->second)
        if (index < video.size()) selected.push_back(video[index]);
      video.swap(selected);
    }
    out->AddSampleList(video);
    out->AddSampleList(samples->GetAllAudioSamples());
    out->AddSampleList(samples->GetAncillarySampleList(nullptr, nullptr));
    out->AddSampleList(samples->GetMetadataSampleList());
    return out;
  };
  return PushToModules(
      false, [&](int id, CMMETranscoderModule& m) { return m.PushFrame(containerFor(id)); },
      [&](int id, CMMETranscoderModule& m) { return m.PushFrameAsync(containerFor(id)); });
}

// Feeds the routed modules one after another. A failure that still lets the transcoder continue is
// not returned; otherwise the failing code is returned at once and later modules do not get this
// data. With no routed module the result is 0.
int CTranscoder::PushCompressed(std::uint8_t* data, int size, float** audio, int samples, int channels) {
  std::vector<int> ids;
  for (const auto& entry : m_modules)
    if (m_routing.count(entry.first)) ids.push_back(entry.first);
  for (int id : ids) {
    auto it = m_modules.find(id);
    if (it == m_modules.end()) continue;
    int result = 0;
    std::string text;
    try {
      result = it->second->PushCompressedFrame(data, size, audio, samples, channels);
    } catch (const std::exception&) {
      result = kExceptionCode;
      text = kExceptionText;
    }
    if (result != 0 && !HandleTranscoderModuleError(text, id, result)) return result;
  }
  return 0;
}
