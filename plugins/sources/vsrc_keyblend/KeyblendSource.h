#pragma once

// A video source of a key-mix file: each field of the file keyed by the
// key-mix effect over a grey checkerboard (so that the transparent parts
// show), converted to the output options once at Open, then served for every
// timecode in a loop (field count modulo the number of pictures).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugins/sources/framework/BaseVideoSource.h"
#include "vrkdatareader/targets/VideoTarget.h"

class Cvsrc_keyblendSource : public CBaseVideoSource {
 public:
  explicit Cvsrc_keyblendSource(std::string creationText);
  ~Cvsrc_keyblendSource() override;

  void Configure(int, const char*) override {}
  void SetPriority(int) override {}
  bool Open(const char* path, const char* options) override;
  void Close() override;
  bool IsOpen() override { return !m_Outputs.empty(); }
  bool IsEof(const CTimeCode*) override { return false; }
  bool IsBof(const CTimeCode*) override { return false; }
  int GotoStart(CTimeCode* reached) override;
  int GotoEnd(CTimeCode* reached) override;
  int GotoTC(const CTimeCode* wanted, CTimeCode* reached) override;
  int FetchTC(const CTimeCode* wanted, CTimeCode* reached) override { return GotoTC(wanted, reached); }
  int GetVideoSystem() override;
  double GetDuration() override;
  CVideoTarget* LockVideoTarget(const CTimeCode* tc, int waitMs) override;
  void UnlockVideoTargetsBefore(const CTimeCode*) override { m_lock.Unlock(); }
  bool LockRange(CTimeCode*, CTimeCode*, char*, const CTimeCode*) override { return false; }
  void UnlockRange() override {}
  int Preload(int, int) override { return 0; }
  int GetTcIn(CTimeCode*, CTimeCode*, bool*) override { return -1; }
  int GetFormatValue() override { return -1; }
  bool IsProgressiveSource() override { return false; }
  int GetFramesPerStep() override { return 1; }
  int Wait4SourceReady(int) override { return 0; }

  // The grey checkerboard: cells of 8 samples by 4 lines of 0x88 and 0x66
  // (0x88 first on lines 0 to 3), chroma 128.
  static void FillCheckerboard(CYUVFrame& picture);
  // The video system of a key-mix file's line count: 3 for 288 or 576
  // lines, else 4.
  static VrkTbx::VideoSystem SystemOfHeight(uint32_t height);

 private:
  VrkTbx::VideoSystem OutputSystem();

  std::vector<std::shared_ptr<CVideoTarget>> m_Outputs;
  std::vector<std::shared_ptr<CVideoTarget>> m_Work;
  int32_t m_nVideoSystem = 0;
};
