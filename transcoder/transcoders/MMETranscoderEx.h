#pragma once

// The clock and observer a job transcoder attaches to its mixer: initialises
// the encoder modules on the first frame of a dump, pushes every frame to
// them, and releases them when the mixer stops.

#include <memory>
#include <string>
#include <vector>

#include "mmemixer/MMETranscoder.h"
#include "toolbox/threads/CriticalSection.h"
#include "transcoder/transcoders/Transcoder.h"

class CMMETranscoderEx : public CMMETranscoder {
 public:
  explicit CMMETranscoderEx(TranscoderModuleMaker maker = {});
  ~CMMETranscoderEx() override;

  // Frame operation of the worker: false stops the mixer.
  bool OnFrame(CVideoTarget* pVideo, CAudioTarget* pAudio) override;
  void OnStateChanging(int nNewState) override;
  void OnStateChanged() override;

  // The encoder-module operations, -1 without a transcoder.
  virtual int CreateModule(const char* library, const char* logName, char* error, int errorSize);
  virtual int GetModuleCount();
  virtual int ConfigModule(int id, const char* target, const char* xml, char* error, int errorSize);
  virtual int ConfigModule(int id, const char* target, const char* xml, const char* metadata, char* error,
                           int errorSize);
  virtual int SetModuleChanMatrix(int id, const std::string& matrix, char* error, int errorSize);
  virtual int SetModuleChanMatrix(int id, const std::vector<std::int32_t>& matrix, char* error, int errorSize);
  virtual int SetMixDownMatrix(int id, const std::string& matrix, char* error, int errorSize);
  virtual int DeleteModules();
  virtual void SetAbort(bool abort);
  virtual int SetModuleReportHandler(int id, VrkCommon::IReportHandler* handler);

  // Replaces the transcoder (another implementation of the interface).
  void SetTranscoder(std::shared_ptr<ITranscoder> transcoder);
  std::shared_ptr<ITranscoder> GetTranscoder();
  // Gives the transcoder the handler its module failures are reported to.
  void SetReportHandler(VrkCommon::IReportHandler* handler);

 private:
  // Hands the frame to the transcoder, setting its modules up first when
  // due: not pushed (no transcoder, or its modules failed), taken, or
  // refused (the transcoder failed the frame).
  enum class Pushed { kNotPushed, kTaken, kRefused };
  Pushed PushFrame(CVideoTarget* pVideo, CAudioTarget* pAudio);
  std::shared_ptr<ITranscoder> m_transcoder;
  VrkTbx::CCriticalSection m_transcoderLock;
  std::string m_message;
  bool m_needsInitialising = true;
};
