#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "edl/date_texts.h"
#include "edl/dictionary.h"
#include "edl/guid.h"
#include "mediavocab/codec/MediaCodes.h"
#include "toolbox/datetime/TcDate.h"

namespace vrkedl {

class ElementInfo {
 public:
  void Read(xmlpp::TextReader& reader, bool strict, bool pal);
  void Write(std::ostream& out, int level, const char* prefix) const;

  std::string name;
  std::string id;
  vrkmd::Guid guid;
  vrkmd::DateTime creationDate;
  int32_t transmittedTc = 2;  // 0 "tod", 1 "user", 2 "undefined"
  std::string link;
  std::string userKey;
  ValuePtr userData;  // a String or a Base64 value
  std::string description;
  std::unique_ptr<Dictionary> metadata;
};

enum AudioType : int32_t { kAudioMono = 0, kAudioStereo = 1, kAudio51 = 2 };

class AudioLayout {
 public:
  void Read(xmlpp::TextReader& reader, bool strict);
  void Write(std::ostream& out, int level, const char* prefix) const;
  int32_t GetChannelCount() const;
  bool HasEntries() const { return !audioTypes.empty(); }

  std::vector<int32_t> audioTypes;
  int32_t outputChannels = -1;
};

// Lists of channel numbers; read from and written as "canal" children.
class ChannelSelection {
 public:
  // `name` is "audioselection" or "audiooutput".
  void Read(xmlpp::TextReader& reader, bool strict, std::string_view name);
  void Write(std::ostream& out, int level, const char* prefix, std::string_view name) const;
  bool HasEntries() const { return !lists.empty(); }

  std::vector<std::vector<int32_t>> lists;
};
std::vector<int32_t> ParseCanal(std::string_view text);
std::string FormatCanal(const std::vector<int32_t>& list);

enum VirtualMediaType : int32_t { kBlackClip = 0, kWhiteClip = 1, kVirtualClip = 2, kVirtualUndefined = 3 };

class VirtualMediaItem {
 public:
  void Read(xmlpp::TextReader& reader, bool strict);
  void Write(std::ostream& out, int level, const char* prefix) const;
  bool HasColor() const { return red || green || blue || alpha; }

  int32_t type = kVirtualUndefined;
  int32_t boundary = 2;  // 0 "clip", 1 "virtual", 2 "undefined"
  std::string varid;
  uint8_t red = 0, green = 0, blue = 0, alpha = 0;
};

// What the "event" and the "effect" elements share: a start and parameters.
class EventBody {
 public:
  int32_t start = INT32_MIN;
  std::unique_ptr<Dictionary> parameters;

 protected:
  // Reads the children of NODE after its start tag; true when it had any
  // content.
  bool ReadContent(xmlpp::TextReader& reader, bool strict, bool pal, const char* node);
  void WriteElement(std::ostream& out, int level, const char* prefix, const char* node, const char* type) const;
};

// An "event" element: "gpi" 0, "gpieffect" 1, "udp" 2.
class Event : public EventBody {
 public:
  void Read(xmlpp::TextReader& reader, bool strict, bool pal);
  void Write(std::ostream& out, int level, const char* prefix) const;

  int32_t type = 0;
};

// An "effect" element of a media element.
class Effect : public EventBody {
 public:
  void Read(xmlpp::TextReader& reader, bool strict, bool pal);
  void Write(std::ostream& out, int level, const char* prefix) const;

  qvn::media::EdlClipEffect type = qvn::media::EdlClipEffect::kAudioMuteOn;
};
const char* EventTypeName(int32_t type);
const char* EffectTypeName(qvn::media::EdlClipEffect type);

class Speed {
 public:
  void Read(xmlpp::TextReader& reader, bool strict);
  void Write(std::ostream& out, int level, const char* prefix) const;
  bool IsWritten() const { return denominator != 0; }
  // A numerator of 0 gives no usable factor: such a speed counts as none.
  bool Scales() const { return denominator != 0 && numerator != 0; }
  // duration * denominator / numerator rounded up (as is without a speed).
  uint32_t Scale(uint32_t duration) const;

  int32_t numerator = 0;
  int32_t denominator = 0;
};

enum StartModeType : int32_t { kStartAuto = 0, kStartGpi, kStartManually, kStartOnTime, kStartJumpOnTime, kStartUndefined };

class StartMode {
 public:
  void Read(xmlpp::TextReader& reader, bool strict, bool pal);
  void Write(std::ostream& out, int level, const char* prefix) const;

  int32_t type = kStartUndefined;
  int32_t gpi = 0;
  TcDate startTime;
};

enum StopModeType : int32_t { kStopNoStill = 0, kStopLastFrame, kStopFirstFrame, kStopTransitionTimer, kStopUndefined };

class StopMode {
 public:
  void Read(xmlpp::TextReader& reader, bool strict);
  void Write(std::ostream& out, int level, const char* prefix) const;

  int32_t type = kStopUndefined;
  int32_t transitionTimer = 0;
};

}  // namespace vrkedl
