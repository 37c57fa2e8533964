#pragma once

// The host side of one encoder plug-in: loads the library, checks its
// interface version, creates one encoder and drives it; pushes run on the
// caller's thread or on the module's worker.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mmemixer/MMERunnerThread.h"
#include "transcoder/module/AudioMatrix.h"
#include "mediavocab/vrkcommon/EncoderExports.h"

namespace zok {
class ISampleContainer;
}
namespace VrkCommon {
class IReportHandler;
}
class CEncoderDllLoader;

class CMMETranscoderModule : public IMMERunnable {
 public:
  // Extra codes of the host.
  static constexpr int kNotOffered = -2;
  static constexpr int kPluginException = -11;
  static constexpr int kNotCreated = -789;
  static constexpr int kVersionTooOld = 45;
  static constexpr int kLibraryNotLoaded = 126;
  static constexpr int kExportMissing = 127;

  // ENCODERS: where LoadEncoder finds the library, kept while the module
  // lives; null: the process's loader (CEncoderDllLoader::Instance).
  explicit CMMETranscoderModule(std::shared_ptr<CEncoderDllLoader> encoders = nullptr);
  ~CMMETranscoderModule() override;
  CMMETranscoderModule(const CMMETranscoderModule&) = delete;
  CMMETranscoderModule& operator=(const CMMETranscoderModule&) = delete;

  // The worker's job: the pending asynchronous push.
  void Run() override;

  virtual int Config(const char* target, const char* xml);
  virtual int ConfigWithMetadata(const char* target, const char* xml, const char* metadata);
  virtual int AppendTarget(const char* target, std::intptr_t option);
  virtual int SetModuleChanMatrix(const std::vector<std::int32_t>& matrix);
  virtual int SetModuleChanMatrix(const std::string& text);
  virtual const std::vector<std::int32_t>& GetModuleChanMatrix() const { return m_matrix; }
  // 0 when the encoder exists; else an error code, its message copied into
  // `error` (at most size - 1 characters and a terminating zero).
  virtual int LoadEncoder(const char* library, const char* creation, char* error, int errorSize);
  virtual void Unload();
  virtual int Close();
  virtual int Abort();
  virtual int Initialize(int videoSystem, int startFields, int duration, char aspectRatio, int audioChannels);
  virtual int PushRawFrame(std::uint8_t* video, int width, int height, int chroma, std::uint32_t fourCC,
                           float** audio, int samples, int channels);
  virtual int PushFrame(std::shared_ptr<zok::ISampleContainer> frame);
  virtual int PushCompressedFrame(std::uint8_t* data, int size, float** audio, int samples, int channels);
  virtual int GetLastErrorMsg(std::string* message);
  virtual int SetReportHandler(VrkCommon::IReportHandler* handler);
  virtual int PushRawFrameAsync(std::uint8_t* video, int width, int height, int chroma, std::uint32_t fourCC,
                                float** audio, int samples, int channels);
  virtual int PushFrameAsync(std::shared_ptr<zok::ISampleContainer> frame);
  // The asynchronous push's result. Throws run_exception on time-out or
  // when the push failed on the worker (the worker goes on).
  virtual int WaitPush(int milliseconds);

  int SetMixDownMatrix(const std::string& xml);
  std::shared_ptr<zok::ISampleContainer> MakeFrameForEncoder(const std::shared_ptr<zok::ISampleContainer>& frame);

  bool IsConfigured() const { return m_configured; }
  int CodecFamily() const { return m_codecFamily; }
  const std::shared_ptr<MixDownProcessor>& MixDown() const { return m_mixDown; }

  // The bytes of a raw picture (packed 4:2:2 FourCCs force chroma 2; 1 for
  // an unknown chroma).
  static std::uint32_t RawFrameSize(int chroma, int height, std::uint32_t fourCC, int width);
  // The codec family a library's file name implies.
  static int CodecFamilyOf(const std::string& library);
  // Removes namespace declarations in double quotes with their blanks.
  static std::string StripNamespaces(const std::string& xml);

 private:
  struct RawArgs {
    std::uint8_t* video = nullptr;
    int width = 0;
    int height = 0;
    int chroma = 0;
    std::uint32_t fourCC = 0;
    float** audio = nullptr;
    int samples = 0;
    int channels = 0;
  };
  int Fail(int code, const std::string& message, char* error, int errorSize);
  int CallClose(int mode);

  std::shared_ptr<CEncoderDllLoader> m_encoders;
  std::shared_ptr<zok::ISampleContainer> m_pending;
  int m_runResult = 0;
  std::unique_ptr<CMMERunnerThread> m_worker;
  std::vector<std::int32_t> m_matrix;
  std::shared_ptr<MixDownProcessor> m_mixDown;
  VrkEncoderExports::EncoderHandle m_handle = nullptr;
  VrkEncoderExports::ConfigFn m_config = nullptr;
  VrkEncoderExports::ConfigWithMetadataFn m_configWithMetadata = nullptr;
  VrkEncoderExports::CloseFn m_close = nullptr;
  VrkEncoderExports::InitFn m_init = nullptr;
  VrkEncoderExports::AppendTargetFn m_appendTarget = nullptr;
  VrkEncoderExports::FreeEncoderFn m_free = nullptr;
  VrkEncoderExports::PushFrameFn m_push = nullptr;
  VrkEncoderExports::GetLastErrorMsgFn m_lastError = nullptr;
  VrkEncoderExports::SetReportHandlerFn m_setReport = nullptr;
  bool m_configured = false;
  std::string m_library;
  int m_codecFamily = 0;
  int m_videoSystem = 0;
  RawArgs m_raw;
};
