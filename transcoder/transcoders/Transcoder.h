#pragma once

// The encoder modules of one transcode, one per destination: frames go to
// every module (in parallel when there are several); a failing module is
// removed and reported while the others go on.

#include <functional>
#include <map>
#include <memory>

#include "transcoder/module/MMETranscoderModule.h"
#include "transcoder/transcoders/ITranscoder.h"

// Makes an unloaded module; tests give their own.
using TranscoderModuleMaker = std::function<std::unique_ptr<CMMETranscoderModule>()>;

class CTranscoder : public ITranscoder {
 public:
  static constexpr int kMaxModules = 16;
  static constexpr int kFirstIdBase = 0xF0000;
  static constexpr int kExceptionCode = -11;

  explicit CTranscoder(TranscoderModuleMaker maker = {});
  ~CTranscoder() override;
  CTranscoder(const CTranscoder&) = delete;
  CTranscoder& operator=(const CTranscoder&) = delete;

  int CreateModule(const char* library, const char* logName, char* error, int errorSize) override;
  int GetModuleCount() override { return static_cast<int>(m_modules.size()); }
  int ConfigModule(int id, const char* target, const char* xml, char* error, int errorSize) override;
  int ConfigModule(int id, const char* target, const char* xml, const char* metadata, char* error,
                   int errorSize) override;
  int SetModuleChanMatrix(int id, const std::string& matrix, char* error, int errorSize) override;
  int SetModuleChanMatrix(int id, const std::vector<std::int32_t>& matrix, char* error, int errorSize) override;
  int SetMixDownMatrix(int id, const std::string& matrix, char* error, int errorSize) override;
  int GetMaxModules() override { return kMaxModules; }
  int DeleteModules() override;
  void SetAbort(bool abort) override { m_abort = abort; }
  int SetModuleReportHandler(int id, VrkCommon::IReportHandler* handler) override;
  void SetReportHandler(VrkCommon::IReportHandler* handler) override { m_reportHandler = handler; }
  bool PushFrame(CVideoTarget* video, CAudioTarget* audio) override;
  bool PushSamples(const std::shared_ptr<zok::ISampleContainer>& samples) override;
  int PushCompressed(std::uint8_t* data, int size, float** audio, int samples, int channels) override;
  bool InitModules(int videoSystem, int firstTimeCode, int duration, int aspectRatio, int audioChannels) override;
  int GetState() override { return m_state; }
  void SetState(int state) override { m_state = state; }
  void ReportMessage(int moduleId, int code, const std::string& text) override;
  bool CanContinue() override { return !m_modules.empty() && !m_abort; }
  void SetCompressedTargets(const CompressedRouting& routing) override;

 private:
  int ConfigChecks(int id, const char* target, const char* xml, char* error, int errorSize);
  int AfterConfig(CMMETranscoderModule& module, int result, char* error, int errorSize);
  // Removes, closes and reports the module; true while the transcode may go on.
  bool HandleTranscoderModuleError(const std::string& text, int id, int code);
  // Runs one push on every selected module, in parallel when several.
  template <typename Push, typename Start>
  bool PushToModules(bool routed, Push push, Start start);

  TranscoderModuleMaker m_maker;
  std::map<int, std::unique_ptr<CMMETranscoderModule>> m_modules;
  int m_idCounter = kFirstIdBase;
  int m_state = kIdle;
  VrkCommon::IReportHandler* m_reportHandler = nullptr;
  // The handlers modules were given (their destinations' reports), kept
  // past the module so that its last error reaches its own destination.
  std::map<int, VrkCommon::IReportHandler*> m_moduleReports;
  bool m_abort = false;
  CompressedRouting m_routing;
};
