#pragma once

// The video source of MPEG-4 visual proxies: decoded frames kept in an
// ordered map by timecode, filled ahead of the reader in the play direction
// by a buffering thread of its own and trimmed behind the play position.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "plugins/sources/framework/BaseVideoSource.h"
#include "plugins/sources/vsrc_mp4/VideoMP4Navigator.h"
#include "platform/win32/Thread.h"

// Buffer size and back guard in frames.
struct CVmp4Parameters {
  int bufferSize = 72;
  int backGuard = 24;
  // The "video_defaults" then "vmp4" elements of a configuration text
  // ("ubuffersize", "ubackguardsize"); a back guard below 2 or above the
  // buffer size becomes 2 with flag, else a third of the buffer size.
  void Load(bool flag, const char* xml);
};

class CVideoBufferizedMP4Decoder : public CVideoMP4Navigator, public CBaseVideoSource {
 public:
  explicit CVideoBufferizedMP4Decoder(std::string creationText);
  ~CVideoBufferizedMP4Decoder() override;

  void DeliverDecodedFrame(CVideoTarget& frame) override;

  QVN_IVIDEOSOURCE_OVERRIDES
  void UnlockRange() override { m_lock.Unlock(); }
  int GetTcIn(CTimeCode* in, CTimeCode* out, bool* flag) override;
  int GetFormatValue() override { return GetFirstFieldIndex(); }
  bool IsProgressiveSource() override { return false; }
  int GetFramesPerStep() override { return 1; }

  const CVmp4Parameters& Parameters() const { return m_params; }
  size_t MapCount();

 private:
  struct Events {
    bool quit = false, fill = false, pause = false, ready = false, done = false;
  };
  void PopulateBuffer();
  void ForwardStep();
  void BackwardStep();
  void Trim(const CTimeCode& position, int direction);
  // Pauses the thread, takes the navigator's lock (kept) and empties the map.
  void Flush();
  void Resume();
  void SetEvent(bool Events::*which, bool on);
  CTimeCode Frame(const CTimeCode& tc, int frames) const;
  // Host timecodes are in the output system, the navigator's in the media's:
  // both count alike, only the system differs.
  CTimeCode ToOutput(const CTimeCode& tc) const { return m_helper.ConvertTimeCode(tc, false); }
  CTimeCode ToMedia(const CTimeCode& tc) const;
  // Field-rate media played interlaced, frame-rate media played progressive.
  bool InterlacedOnFieldRate() const;
  bool ProgressiveOnFrameRate() const;

  CVmp4Parameters m_params;
  std::map<CTimeCode, CVideoTarget*> m_map;
  std::mutex m_poolLock;
  std::mutex m_eventLock;
  std::condition_variable m_changed;
  Events m_events;
  qvn::platform::Thread m_thread;
  int m_priority = 15;
  bool m_directionChanged = false;
  bool m_endReached = false;
  CTimeCode m_lastUnlock;
  CTimeCode m_lastRequested;
};
