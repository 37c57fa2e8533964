#pragma once

// The interface through which a transcode drives the encoder modules of its
// destinations. Error texts go to a caller buffer (pointer and size in
// characters, both may be 0): copied only when both exist and the size is
// above 0, cut to size - 1 characters and terminated.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CVideoTarget;
class CAudioTarget;
namespace zok {
class ISampleContainer;
}
namespace VrkCommon {
class IReportHandler;
}

// Module id -> indexes of the video samples that module takes; a module with
// an entry takes compressed frames and no raw pictures.
using CompressedRouting = std::map<int, std::vector<std::size_t>>;

class ITranscoder {
 public:
  // States of a transcoder.
  static constexpr int kIdle = 0;
  static constexpr int kModuleCreated = 1;
  static constexpr int kConfigured = 2;
  static constexpr int kEncoding = 3;

  virtual int CreateModule(const char* library, const char* logName, char* error, int errorSize) = 0;
  virtual int GetModuleCount() = 0;
  virtual int ConfigModule(int id, const char* target, const char* xml, char* error, int errorSize) = 0;
  virtual int ConfigModule(int id, const char* target, const char* xml, const char* metadata, char* error,
                           int errorSize) = 0;
  virtual int SetModuleChanMatrix(int id, const std::string& matrix, char* error, int errorSize) = 0;
  virtual int SetModuleChanMatrix(int id, const std::vector<std::int32_t>& matrix, char* error, int errorSize) = 0;
  virtual int SetMixDownMatrix(int id, const std::string& matrix, char* error, int errorSize) = 0;
  virtual int GetMaxModules() = 0;
  virtual int DeleteModules() = 0;
  virtual void SetAbort(bool abort) = 0;
  virtual int SetModuleReportHandler(int id, VrkCommon::IReportHandler* handler) = 0;
  virtual void SetReportHandler(VrkCommon::IReportHandler* handler) = 0;
  virtual bool PushFrame(CVideoTarget* video, CAudioTarget* audio) = 0;
  virtual bool PushSamples(const std::shared_ptr<zok::ISampleContainer>& samples) = 0;
  virtual int PushCompressed(std::uint8_t* data, int size, float** audio, int samples, int channels) = 0;
  virtual bool InitModules(int videoSystem, int firstTimeCode, int duration, int aspectRatio, int audioChannels) = 0;
  virtual int GetState() = 0;
  virtual void SetState(int state) = 0;
  virtual void ReportMessage(int moduleId, int code, const std::string& text) = 0;
  virtual bool CanContinue() = 0;
  virtual void SetCompressedTargets(const CompressedRouting& routing) = 0;
  virtual ~ITranscoder() = default;
};

// Copies text into a caller buffer by the rule above.
void CopyErrorText(const std::string& text, char* error, int errorSize);
