#pragma once

// The contract of a video source plug-in: a MODULE library exporting
// CreateVideoSource, GetCodecVersion and GetCodecVersionString (C linkage),
// whose source objects implement IVideoSource with its 32 operations in this
// slot order. Timecodes cross as caller-owned pointers; targets stay the
// source's (taken from the process-wide frame pool) and are never freed by a
// caller. No operation throws across the interface.

#include <cstddef>
#include <cstdint>
#include <string>

#include "toolbox/timecode/TimeCode.h"
#include "vrkdatareader/targets/VideoTarget.h"

namespace AVSource {
// Play direction; -1 in a call keeps the current one.
enum Direction : int32_t { Forward = 0, Backward = 1 };
inline constexpr int32_t kKeepDirection = -1;
}  // namespace AVSource

// The size of the map buffer a host hands to LockRange: at most
// kVideoSourceMapSize - 1 characters and the terminating zero are written.
inline constexpr size_t kVideoSourceMapSize = 1024;

class IVideoSource {
 public:
  // Buffer settings from the configuration XML; a non-zero flag makes the
  // fallback back guard 2 entries instead of a third of the buffer.
  virtual void Configure(int minimalBackGuard, const char* xml) = 0;
  // Windows thread priority of the buffering thread (default 1).
  virtual void SetPriority(int priority) = 0;
  virtual bool Open(const char* path, const char* options) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() = 0;
  virtual bool IsEof(const CTimeCode* tc) = 0;
  virtual bool IsBof(const CTimeCode* tc) = 0;
  virtual int GotoStart(CTimeCode* reached) = 0;
  virtual int GotoEnd(CTimeCode* reached) = 0;
  virtual int GotoTC(const CTimeCode* wanted, CTimeCode* reached) = 0;
  virtual int FetchTC(const CTimeCode* wanted, CTimeCode* reached) = 0;
  // A VrkTbx::VideoSystem; 3 when nothing is open.
  virtual int GetVideoSystem() = 0;
  // Milliseconds; 0 when unknown.
  virtual double GetDuration() = 0;
  // With the buffer lock held on success; null (lock free) otherwise.
  virtual CVideoTarget* LockVideoTarget(const CTimeCode* tc, int waitMs) = 0;
  virtual void LockBuffer() = 0;
  virtual void UnlockVideoTargetsBefore(const CTimeCode* tc) = 0;
  virtual void UnlockVideoTarget() = 0;
  // True with the buffer lock held; map (kVideoSourceMapSize characters, may
  // be null) gets '<', '|' or '>' per buffered entry against current.
  virtual bool LockRange(CTimeCode* first, CTimeCode* last, char* map, const CTimeCode* current) = 0;
  virtual void UnlockRange() = 0;
  virtual void SetDirection(AVSource::Direction direction) = 0;
  virtual AVSource::Direction GetDirection() = 0;
  virtual int Preload(int frames, int direction) = 0;
  virtual void SetLimits(const CTimeCode* in, const CTimeCode* out) = 0;
  virtual CTimeCode* GetLimitIn() = 0;
  virtual CTimeCode* GetLimitOut() = 0;
  virtual int GetTcIn(CTimeCode* in, CTimeCode* out, bool* flag) = 0;
  virtual int GetFormatValue() = 0;
  virtual bool IsProgressiveSource() = 0;
  virtual int GetFramesPerStep() = 0;
  // 0 when ready, 258 after the time-out (-1 waits without limit).
  virtual int Wait4SourceReady(int timeoutMs) = 0;
  // The only way a host frees a source.
  virtual void SelfDelete() = 0;
  // True once a read since Open failed on the file itself (its bytes could
  // not be read, or it claims what it cannot hold), as against its end or a
  // peer that stopped answering: the host reports the source unreadable.
  virtual bool ReadFailed() { return false; }

  // The creation text given to CreateVideoSource.
  std::string m_text;

 protected:
  // Implementations declare their virtual destructor after these slots.
  ~IVideoSource() = default;
};

// The declarations of the calls a buffered source answers itself, over what
// the shared base answers (direction, limits, buffer lock, release), so that
// a new call is added in one place; a source adds the rest it answers.
#define QVN_IVIDEOSOURCE_OVERRIDES                                                                 \
  void Configure(int minimalBackGuard, const char* xml) override;                                  \
  void SetPriority(int priority) override;                                                         \
  bool Open(const char* path, const char* options) override;                                       \
  void Close() override;                                                                           \
  bool IsOpen() override;                                                                          \
  bool IsEof(const CTimeCode* tc) override;                                                        \
  bool IsBof(const CTimeCode* tc) override;                                                        \
  int GotoStart(CTimeCode* reached) override;                                                      \
  int GotoEnd(CTimeCode* reached) override;                                                        \
  int GotoTC(const CTimeCode* wanted, CTimeCode* reached) override;                                \
  int FetchTC(const CTimeCode* wanted, CTimeCode* reached) override;                               \
  int GetVideoSystem() override;                                                                   \
  double GetDuration() override;                                                                   \
  CVideoTarget* LockVideoTarget(const CTimeCode* tc, int waitMs) override;                         \
  void UnlockVideoTargetsBefore(const CTimeCode* tc) override;                                     \
  bool LockRange(CTimeCode* first, CTimeCode* last, char* map, const CTimeCode* current) override; \
  void SetDirection(AVSource::Direction direction) override;                                       \
  int Preload(int frames, int direction) override;                                                 \
  int Wait4SourceReady(int timeoutMs) override;

// The exports.
using CreateVideoSourceFn = IVideoSource* (*)(const char* logPath, const char* creationText);
using GetCodecVersionFn = uint32_t (*)();
using GetCodecVersionStringFn = const char* (*)(char* buffer, unsigned size);
inline constexpr const char* kCreateVideoSourceExport = "CreateVideoSource";
inline constexpr const char* kGetCodecVersionExport = "GetCodecVersion";
inline constexpr const char* kGetCodecVersionStringExport = "GetCodecVersionString";
inline constexpr uint32_t kSourceCodecVersion = 0x05020787u;
inline constexpr const char kSourceCodecVersionText[] = "5.2.7.135";

// The body of a plug-in's GetCodecVersionString: null (nothing written) for a
// buffer of 9 bytes or less, else the text copied with its zero and the
// plug-in's own constant returned.
inline const char* CopySourceCodecVersionString(char* buffer, unsigned size) {
  if (buffer == nullptr || size <= sizeof(kSourceCodecVersionText) - 1) return nullptr;
  for (size_t i = 0; i < sizeof(kSourceCodecVersionText); ++i) buffer[i] = kSourceCodecVersionText[i];
  return kSourceCodecVersionText;
}
// WAIT_TIMEOUT of Wait4SourceReady.
inline constexpr int kSourceWaitTimeout = 258;
