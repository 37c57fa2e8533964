#pragma once

// A video source without media: one picture of a single colour for every
// timecode. The colour is the last word group of the "path" ("RGB_r_g_b" or
// "YUV_y_cb_cr"), the picture format comes from the option text.

#include <cstdint>
#include <string>

#include "plugins/sources/framework/BaseVideoSource.h"
#include "vrkdatareader/targets/VideoTarget.h"

// The picture settings of an option text: separate-token values for
// "--width", "--height", "--videosys", "--duration" and "--TCIn"; "--outputwidth=",
// "--outputheight=", "--progressive" and "--outputScantype=p". Names are
// case-sensitive, tokens separated by single spaces; a missing or unusable
// value leaves the setting.
struct ColorPictureSettings {
  uint16_t width = 720;
  uint16_t height = 576;
  bool progressive = false;
  VrkTbx::VideoSystem videoSystem = VrkTbx::VS_PAL;
  uint32_t duration = 0;  // fields; 0 endless
  uint32_t inPoint = 0;   // fields

  // False when a value was unusable (the others are still read).
  bool Read(const char* options);
};

// The colour of a path: its words after the last '/' or '\', '_' read as a
// blank. kNone for anything but "RGB" or "YUV" and three values of 0 to 255.
struct ColorSpec {
  enum Kind { kNone, kRgb, kYuv } kind = kNone;
  uint8_t v[3] = {0, 0, 0};
  static ColorSpec FromPath(const char* path);
};

class CVideoColorInserter : public CBaseVideoSource {
 public:
  explicit CVideoColorInserter(std::string creationText);
  ~CVideoColorInserter() override;

  void Configure(int, const char*) override {}
  void SetPriority(int) override {}
  // Always true.
  bool Open(const char* path, const char* options) override;
  void Close() override;
  bool IsOpen() override { return m_ready; }
  bool IsEof(const CTimeCode* tc) override;
  bool IsBof(const CTimeCode* tc) override;
  int GotoStart(CTimeCode* reached) override;
  int GotoEnd(CTimeCode* reached) override;
  int GotoTC(const CTimeCode* wanted, CTimeCode* reached) override;
  int FetchTC(const CTimeCode* wanted, CTimeCode* reached) override { return GotoTC(wanted, reached); }
  int GetVideoSystem() override;
  double GetDuration() override;
  CVideoTarget* LockVideoTarget(const CTimeCode* tc, int waitMs) override;
  void UnlockVideoTargetsBefore(const CTimeCode*) override { m_lock.Unlock(); }
  bool LockRange(CTimeCode* first, CTimeCode* last, char* map, const CTimeCode* current) override;
  void UnlockRange() override { m_lock.Unlock(); }
  int Preload(int, int) override { return 0; }
  int GetTcIn(CTimeCode*, CTimeCode*, bool*) override { return -1; }
  int GetFormatValue() override { return -1; }
  bool IsProgressiveSource() override { return false; }
  int GetFramesPerStep() override { return 1; }
  int Wait4SourceReady(int) override { return 0; }

 private:
  VrkTbx::VideoSystem System() const;
  // The in point plus the duration, or half a day of fields when endless.
  uint32_t EndField() const;
  CTimeCode At(uint32_t fields) const { return CTimeCode(fields, System()); }

  CVideoTarget m_first;
  CVideoTarget m_second;
  bool m_ready = false;
  uint32_t m_inPoint = 0;
  uint32_t m_duration = 0;
  bool m_fields = true;  // the targets hold fields, not whole frames
};
