#pragma once

// What a buffered source reads and decodes through: the navigator over the
// media's compressed frames, the decoder it owns, and the buffer settings.

#include <cstdint>
#include <ostream>
#include <string>

#include "formathandlers/decoders/VideoDecoder.h"
#include "toolbox/threads/CriticalSection.h"
#include "toolbox/timecode/TimeCode.h"
#include "vrkdatareader/targets/VideoTarget.h"

namespace MSXMLWrapper2 {
class CXml;
}

// Field positions are counts in the media's video system; the end is exclusive.
class IVideoNavigator {
 public:
  explicit IVideoNavigator(std::string creationText);
  virtual ~IVideoNavigator();
  IVideoNavigator(const IVideoNavigator&) = delete;
  IVideoNavigator& operator=(const IVideoNavigator&) = delete;

  // 1 when the media is open.
  virtual int Open(const char* path, int flags) = 0;
  virtual int IsOpen() = 0;
  // Closes the media and forgets the limits.
  virtual void Close() = 0;
  // 0 on success; tc gets the frame's timecode, info the decoder's value.
  virtual int GetNextFrame(CTimeCode* tc, int* info) = 0;
  virtual int GetFrameAt(CTimeCode tc, int* info) = 0;
  virtual int GetPrevFrame(CTimeCode* tc, int* info) = 0;
  // The next GetNextFrame reads tc, clamped to [first, end].
  virtual int Goto(CTimeCode tc, CTimeCode* reached) = 0;
  virtual int GotoFirstTc(CTimeCode* tc) = 0;
  virtual int GotoLastTc(CTimeCode* tc) = 0;
  // Reads and caches first, end and video system; true when known.
  virtual bool RefreshInOutSys() = 0;
  // 0: one target per frame.
  virtual int HasTwoFields() { return 1; }
  virtual int GetFramesPerStep() { return 1; }
  virtual int GetTargetsPerStep() { return 2; }
  virtual bool IsSkipField() { return false; }
  // Decodes a frame kept compressed in a target; 1: nothing done.
  virtual int DecodeStored(CVideoTarget* target, const CTimeCode* tc, int* info);
  // Limits known and tc at or after the end.
  virtual bool IsAtEnd(const CTimeCode* tc);

  void Lock() { m_lock.Lock(); }
  void Unlock() { m_lock.Unlock(); }
  // The cached system, asking RefreshInOutSys first; 0 when unknown.
  VrkTbx::VideoSystem GetVideoSystem();
  // -1 unless the limits are known.
  int GetRange(uint32_t& first, uint32_t& end);
  // (end - first) fields in milliseconds; 0 when unknown or not positive.
  double GetDurationMs();
  // end - first, or -1.
  int64_t GetFieldCount();
  // The timecode seconds after the first position (before it when negative);
  // invalid before zero or when nothing is known.
  bool TimeCodeAtSeconds(double seconds, CTimeCode& out, bool withHundredths);

  std::string m_text;
  CVideoTarget m_frame;
  IVideoDecoder* m_pDecoder = nullptr;
  VrkTbx::VideoSystem m_videoSystem = VrkTbx::VS_NONE;
  uint32_t m_first = 0;
  uint32_t m_end = 0;
  bool m_limitsKnown = false;

 protected:
  VrkTbx::CCriticalSection m_lock;
};

// The reading and positioning calls of a navigator over media, declared as
// overrides in one line of the navigator's class.
#define QVN_VIDEO_NAVIGATOR_CALLS                         \
  int Open(const char* path, int fileType) override;      \
  void Close() override;                                  \
  int GetNextFrame(CTimeCode* tc, int* token) override;   \
  int GetFrameAt(CTimeCode tc, int* token) override;      \
  int GetPrevFrame(CTimeCode* tc, int* token) override;   \
  int Goto(CTimeCode tc, CTimeCode* reached) override;    \
  int GotoFirstTc(CTimeCode* tc) override;                \
  int GotoLastTc(CTimeCode* tc) override

// Every call a navigator answers, for one that answers them all out of line;
// a new call of the interface is added to one of the two lists.
#define QVN_IVIDEONAVIGATOR_OVERRIDES \
  QVN_VIDEO_NAVIGATOR_CALLS;          \
  int IsOpen() override;              \
  bool RefreshInOutSys() override;

namespace qvn::sources {

// A source's GetTcIn range: under the navigator's lock, the limits read
// again when FORGET, then first and end in the navigator's video system.
// -1 when the limits cannot be had.
int NavigatorRange(IVideoNavigator& navigator, bool forget, CTimeCode* first, CTimeCode* end);

}  // namespace qvn::sources

// Buffer size and back guard in entries (one field target in two-field
// decoding), read from the source configuration XML.
class IVideoBufferizedDecoder_Parameters {
 public:
  IVideoBufferizedDecoder_Parameters() { SetDefaults(); }
  virtual ~IVideoBufferizedDecoder_Parameters() = default;

  virtual void SetDefaults();
  // Each plug-in's class calls Load with its node name.
  virtual void ParseOptions(int minimalBackGuard, const char* xml) = 0;

  // Defaults, then "video_defaults" and nodeName in that order; a back guard
  // missing, negative or above the buffer becomes 2 (minimal flag) or a third
  // of the buffer; at least 2.
  void Load(int minimalBackGuard, const char* xml, const char* nodeName);
  void Dump(std::ostream& out) const;

  int m_bufferSize = 50;
  int m_backGuard = 16;

 private:
  bool ReadFromXML(MSXMLWrapper2::CXml& xml, const std::string& node);
};
