/*
 * Declares the transition effect, edit reference, marker, commentary, group and loop as kinds of
 * TrackItem, along with the Log note and the functions that create and examine items. Code that
 * holds a list of items works through the virtual Read, Write and CountTimeline and need not know
 * the kind. Group and Loop own their children in a TrackItemList, which makes a track a tree. The
 * Track pointers are plain back references that lead to the edit type and the default transitions.
 * Several fields use a marked value such as kNotSet, -1 or 255 for "not given", and the writer
 * depends on these.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "edl/track_item.h"

namespace vrkedl {

// The values run from 0 to 15 without a hole, and both name functions depend on that bound. A new
// type needs an entry at the same place in the name table and a higher limit there.
enum TransitionType : int32_t {
  kTransitionNone = 0,
  kAudioCut, kAudioMix, kAudioHardCut, kAudioMicroMix, kAudioFade,
  kVideoCut, kVideoMix, kVideoWipeLR, kVideoWipeRL, kVideoWipeUD, kVideoWipeDU, kVideoRtd,
  kDipToColor, kKeyMix, kAutodescribed,
};
// A missing or unknown binding text ends up as kBindingNone, which is not written back.
enum TransitionBinding : int32_t { kBindingNone = 0, kBindingOpening = 1, kBindingClosing = 2 };
const char* TransitionTypeName(int32_t type);
int32_t TransitionTypeFromName(std::string_view name);

// Keeps its timing in a dictionary of named parameters and not in fields. It is its own first and
// last timeline item, so a search through a group can end on a transition.
class TransitionEffect : public TrackItem {
 public:
  TransitionEffect() : TrackItem(kTransitionEffectItem) {}
  void Read(xmlpp::TextReader& reader, bool strict, bool pal) override;
  void Write(std::ostream& out, int level, const char* prefix) const override;
  std::string_view GetNodeName() const override { return "transitioneffect"; }
  TrackItem* FirstTimelineItem() override { return this; }
  TrackItem* LastTimelineItem() override { return this; }
  // Same GUID, type and (deep-copied) parameters; no binding.
  std::unique_ptr<TransitionEffect> CopyForTrack() const;

  // Without parameters the position is 0, while the getters below it give -1. Callers must test
  // for -1 before calculating with them.
  int GetPosition() const;
  int32_t GetDelay() const;
  int32_t GetAdvance() const;
  int32_t GetPartIn() const;
  int32_t GetPartOut() const;
  int32_t GetDuration() const;
  // How far the transition reaches past its cut point.
  uint32_t GetTailLength() const;

  int32_t type = kTransitionNone;
  int32_t binding = kBindingNone;
  // Null until a "parameters" child is read. The effect owns it, which is why CopyForTrack has to
  // clone it.
  std::unique_ptr<Dictionary> parameters;

 private:
  int32_t Parameter(const char* name) const;
};

// Places another edit, named by its GUID, on a track.
class EditReference : public TrackItem {
 public:
  explicit EditReference(Track* track = nullptr) : TrackItem(kEditReferenceItem), track(track) {}
  void Read(xmlpp::TextReader& reader, bool strict, bool pal) override;
  void Write(std::ostream& out, int level, const char* prefix) const override;
  std::string_view GetNodeName() const override { return "editreference"; }
  TrackItem* FirstTimelineItem() override { return this; }
  TrackItem* LastTimelineItem() override { return this; }
  // Sets `end` to -1 when insertion or duration is missing, so check it before using the range.
  void GetInOut(int32_t& start, int32_t& end) const override;
  uint32_t GetScaledDuration() const;

  // At kNotSet no insertion element is written.
  int32_t insertion = kNotSet;
  int32_t in = 0;
  // Length before the speed is applied; -1 means none was given. GetScaledDuration gives the
  // length on the track.
  int32_t duration = -1;
  StartMode startMode;
  StopMode stopMode;
  Speed speed;
  ChannelSelection audioSelection;
  std::unique_ptr<Dictionary> metadata;
  // Not owned, and may be null.
  Track* track;
};

// Has an insertion point but no length. It does not override the count or the first and last
// lookups, so those keep the behaviour of TrackItem.
class Marker : public TrackItem {
 public:
  Marker() : TrackItem(kMarkerItem) {}
  void Read(xmlpp::TextReader& reader, bool strict, bool pal) override;
  void Write(std::ostream& out, int level, const char* prefix) const override;
  std::string_view GetNodeName() const override { return "marker"; }

  std::string name;
  std::string id;
  int32_t insertion = kNotSet;
  // 255 means no interest was given; values that were read lie between 0 and 3.
  uint8_t interest = 255;
  vrkmd::DateTime creationDate;
  std::string description;
  std::unique_ptr<Dictionary> metadata;
};

// A timed note of a media; not a track item.
class Log {
 public:
  void Read(xmlpp::TextReader& reader, bool strict, bool pal);
  void Write(std::ostream& out, int level, const char* prefix) const;

  // Declared here because Log does not derive from TrackItem and so has no GUID from there.
  vrkmd::Guid guid;
  int32_t insertion = kNotSet;
  std::string content;
  uint8_t interest = 255;
  vrkmd::DateTime creationDate;
  std::unique_ptr<Dictionary> metadata;
};

// Holds items that belong together and counts them once, as if they stood directly in the track.
class Group : public TrackItem {
 public:
  explicit Group(Track* track = nullptr) : TrackItem(kGroupItem), track(track) {}
  void Read(xmlpp::TextReader& reader, bool strict, bool pal) override;
  void Write(std::ostream& out, int level, const char* prefix) const override;
  std::string_view GetNodeName() const override { return "group"; }
  uint32_t CountTimeline(bool& startsWithMedia, bool& endsWithMedia, const TrackItem*& previousMedia,
                         int mode) const override;
  TrackItem* FirstTimelineItem() override;
  TrackItem* LastTimelineItem() override;

  // Kept in timeline order, which the counting and the first and last lookups depend on. Entries
  // may be null.
  TrackItemList items;
  std::string description;
  std::unique_ptr<Dictionary> metadata;
  // Gives access to the edit type and the default transitions. When null, counting falls back to
  // mode 1 and adds no transitions between items.
  Track* track;
};

// Like a group, but its content is counted once for each iteration unless the counting mode is
// odd.
class Loop : public TrackItem {
 public:
  explicit Loop(Track* track = nullptr) : TrackItem(kLoopItem), track(track) {}
  void Read(xmlpp::TextReader& reader, bool strict, bool pal) override;
  void Write(std::ostream& out, int level, const char* prefix) const override;
  std::string_view GetNodeName() const override { return "loop"; }
  uint32_t CountTimeline(bool& startsWithMedia, bool& endsWithMedia, const TrackItem*& previousMedia,
                         int mode) const override;
  TrackItem* FirstTimelineItem() override;
  TrackItem* LastTimelineItem() override;

  // 0 means not given: it is counted as a single pass and not written.
  uint32_t iteration = 0;
  TrackItemList items;
  Track* track;
};

// Carries text alone, without insertion or duration, so it has no place of its own on the
// timeline.
class Commentary : public TrackItem {
 public:
  Commentary() : TrackItem(kCommentaryItem) {}
  void Read(xmlpp::TextReader& reader, bool strict, bool pal) override;
  void Write(std::ostream& out, int level, const char* prefix) const override;
  std::string_view GetNodeName() const override { return "commentary"; }

  std::string content;
  std::string description;
  std::unique_ptr<Dictionary> metadata;
};

// Returns null for a name that is not a track item. Loop, Group, EditReference and Element receive
// the track.
TrackItemPtr CreateTrackItem(uint32_t nodeId, Track* track);
bool IsTrackItemNode(uint32_t nodeId);
void ReleaseTrackItem(TrackItemPtr& item);
// False when either item is null or has no known end, so false does not prove that the items
// touch.
bool HasGapBetween(const TrackItem* a, const TrackItem* b);

// The list of a group or loop; null for other items.
TrackItemList* ChildList(TrackItem* item);

}  // namespace vrkedl
