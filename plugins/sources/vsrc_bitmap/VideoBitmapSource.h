#pragma once

// The video source of still pictures: one BMP, JPEG, TIFF, TGA, PNG or raw
// YUV frame file, or a numbered sequence of them. Pictures are loaded on the
// host thread when a timecode asks for them; no buffering thread.

#include <cstdint>
#include <string>
#include <vector>

#include <memory>

#include "plugins/sources/framework/BaseVideoSource.h"
#include "plugins/sources/vsrc_bitmap/QTRLEVideoReader.h"
#include "plugins/sources/vsrc_bitmap/StillLoaders.h"
#include "vrkdatareader/targets/VideoTarget.h"

// The values of the plug-in's own tokens (see CVideoBitmapSource::Open).
struct BitmapOptions {
  int width = 0;
  int height = 0;
  bool progressive = false;
  bool sequence = false;
  int system = 3;
  bool key = false;
  uint32_t tcIn = 0;  // a timecode count
  int leadIn = 0;     // frames
  int duration = 0;   // frames; 0 none
  int leadOut = 0;    // frames
  void Read(const char* text);
};

// A numbered sequence named by one of its files: the digits (at most six)
// just before the last '.'.
struct StillSequence {
  std::string folder;  // with its trailing separator, may be empty
  std::string prefix;  // of the file name, before the digits
  std::string suffix;  // from the last '.'
  int digits = 0;
  uint32_t first = 0;
  // False when the name carries no number.
  bool Parse(const std::string& path);
  // The file of a number: plain concatenation, the number zero-padded.
  std::string NameOf(uint32_t number) const;
  // Files of the folder named like the sequence with a number >= first.
  uint32_t Count() const;
};

class CVideoBitmapSource : public CBaseVideoSource {
 public:
  explicit CVideoBitmapSource(std::string creationText);
  ~CVideoBitmapSource() override;

  void Configure(int, const char*) override {}
  void SetPriority(int) override {}
  bool Open(const char* path, const char* options) override;
  void Close() override;
  bool IsOpen() override { return m_loaded; }
  bool IsEof(const CTimeCode* tc) override;
  bool IsBof(const CTimeCode* tc) override;
  int GotoStart(CTimeCode* reached) override;
  int GotoEnd(CTimeCode* reached) override;
  int GotoTC(const CTimeCode* wanted, CTimeCode* reached) override;
  int FetchTC(const CTimeCode* wanted, CTimeCode* reached) override { return GotoTC(wanted, reached); }
  int GetVideoSystem() override { return m_options.system; }
  double GetDuration() override;
  CVideoTarget* LockVideoTarget(const CTimeCode* tc, int waitMs) override;
  void UnlockVideoTargetsBefore(const CTimeCode*) override { m_lock.Unlock(); }
  bool LockRange(CTimeCode* first, CTimeCode* last, char* map, const CTimeCode* current) override;
  void UnlockRange() override { m_lock.Unlock(); }
  int Preload(int, int) override { return 0; }
  int GetTcIn(CTimeCode* in, CTimeCode* out, bool*) override;
  int GetFormatValue() override { return -1; }
  bool IsProgressiveSource() override { return m_options.progressive; }
  int GetFramesPerStep() override { return 1; }
  int Wait4SourceReady(int) override { return 0; }

  const BitmapOptions& Options() const { return m_options; }
  // The result of the last load (0 success).
  int LastLoadResult() const { return m_lastResult; }

 private:
  VrkTbx::VideoSystem System() const { return VrkTbx::ClampVideoSystem(m_options.system); }
  int FieldsPerFrame() const;
  // Output fields (or frames) from TC in to the end; 0 without a duration.
  uint32_t EndCount() const;
  bool TwoFields() const;
  int Load(qvn::stills::StillType type, const std::string& path);
  int LoadRgb(qvn::stills::StillType type, const std::string& path);
  int LoadRaw(qvn::stills::StillType type, const std::string& path);
  int LoadMovieFrame();
  bool OpenMovie(const std::string& path);
  int ConvertRgb(qvn::stills::StillPicture& picture, int matrix);
  // 32-bit pixels of an even width, read in place.
  int ConvertPixels(const uint8_t* bgra, int width, int height, int matrix);
  int Deliver(CVideoTarget& work);

  CVideoTarget m_first;
  CVideoTarget m_second;
  CVideoTarget m_work;
  BitmapOptions m_options;
  qvn::stills::StillType m_type = qvn::stills::kStillUnknown;
  StillSequence m_sequence;
  std::unique_ptr<CQTRLEVideoReader> m_movie;
  uint32_t m_count = 0;
  uint32_t m_loadedNumber = 0;
  size_t m_workBytes = 0;  // the picture size of this Open, 0 before its first load
  bool m_loaded = false;
  bool m_lastLoadOk = true;
  int m_lastResult = 0;
};
