#pragma once

// Enters a clip written into an SxS card's clip structure into the card: the
// clip's non-real-time metadata file beside it and its entry in the card's
// media profile (MEDIAPRO.XML). The layout: a card root with MEDIAPRO.XML
// and no INDEX.XML, a Clip folder (any case) holding the clip.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "toolbox/timecode/TimeCode.h"

class CSxsStructUpdator {
 public:
  CSxsStructUpdator(std::string targetPath, std::uint32_t presetId, std::uint32_t pictures, int videoSystem,
                    int audioChannels, bool audio24, const CTimeCode& start, std::uint8_t aspectCode, int width,
                    int height);

  // Detection; fills the media profile path, the clip name, the UMID and the
  // frame rate. Throws std::runtime_error for a card clip without a UMID.
  bool IsSxsStructure();
  // Writes the clip's M01 file.
  void WriteNonRealTimeMeta();
  // Replaces the clip's entry of MEDIAPRO.XML; five attempts, one second
  // apart. The file is written beside and renamed over the old one, so a
  // failure leaves the old one whole. Throws the last failure.
  void UpdateMediaProfile();

  std::uint32_t TimecodeToLtcValue(const CTimeCode& tc) const;

  // Waits between attempts (the test clock in tests).
  std::function<void(std::chrono::milliseconds)> sleep;
  // Runs between writing the new MEDIAPRO.XML beside the old one and the
  // rename; a throw fails the attempt (tests inject write failures).
  std::function<void(const std::string& written)> beforeReplace;
  // UTC seconds since 1970 for the time stamps.
  std::function<std::int64_t()> now;

  const std::string& MediaProfilePath() const { return m_mediaProfile; }
  const std::string& ClipName() const { return m_clipName; }
  const std::string& Umid() const { return m_umid; }
  std::string NonRealTimeMetaPath() const;

 private:
  void UpdateOnce();
  std::string TimeStamp() const;

  std::string m_target;
  std::uint32_t m_pictures;
  int m_videoSystem;
  int m_audioChannels;
  std::string m_umid;
  CTimeCode m_start;
  int m_height;
  int m_width;
  std::string m_normalised;
  std::string m_mediaProfile;
  std::string m_clipName;
  std::string m_videoType;
  std::string m_frameRate;
  std::string m_aspect;
  std::string m_audioType;
};

// Where in a clip's first bytes its basic UMID label begins (06 0A 2B 34 01
// 01 01 xx 01 01 at 0 to size - 12 and at most 4084); -1 when there is none.
long FindUmidLabel(const std::uint8_t* data, std::size_t size);
