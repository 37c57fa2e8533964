#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "edl/edit_info.h"
#include "edl/track_items.h"
#include "mediavocab/codec/MediaCodes.h"
#include "toolbox/datetime/TcDate.h"

namespace vrkedl {

class Edit;
class Track;

const char* TrackEffectName(qvn::media::EdlTrackEffect type);

struct TrackEffect {
  void Read(xmlpp::TextReader& reader, bool strict, bool pal);
  void Write(std::ostream& out, int level, const char* prefix) const;

  qvn::media::EdlTrackEffect type = qvn::media::EdlTrackEffect::kAudioMute;
  std::unique_ptr<Dictionary> parameters;
};

class TrackInfo {
 public:
  void Read(xmlpp::TextReader& reader, bool strict, bool pal);
  void Write(std::ostream& out, int level, const char* prefix) const;

  std::string name;
  std::string id;
  vrkmd::Guid guid;
  std::string varid;
  std::vector<std::unique_ptr<TransitionEffect>> defaultTransitions;
  std::vector<std::unique_ptr<TrackEffect>> defaultTrackEffects;
  int32_t selected = -1;
  int32_t voiceover = -1;
  std::unique_ptr<Dictionary> graphicInfo;
  AudioLayout audioLayout;
  ChannelSelection audioOutput;
  std::string description;
  std::unique_ptr<Dictionary> metadata;

 private:
  void ReadDefaultEffect(xmlpp::TextReader& reader, bool strict, bool pal);
};

enum TrackType : int32_t { kTrackEmptyName = 0, kTrackVideo = 1, kTrackAudio = 2, kTrackUnset = 3 };

class Track {
 public:
  // Walks a track in timeline order (see Begin for the modes).
  class TimelineIterator {
   public:
    TimelineIterator() = default;
    TrackItem* operator*() const { return queue_.empty() ? nullptr : queue_.front(); }
    TimelineIterator& operator++();
    bool operator==(const TimelineIterator& other) const;
    bool operator!=(const TimelineIterator& other) const { return !(*this == other); }

   private:
    friend class Track;
    friend class ReverseTimelineIterator;
    Track* track_ = nullptr;
    std::vector<TrackItem*> containers_;
    std::vector<int64_t> positions_;
    std::vector<uint32_t> loopCounters_;
    bool loopsOnce_ = true;
    bool fill_ = false;
    bool reverse_ = false;
    std::deque<TrackItem*> queue_;

    TrackItemList& ListOf(TrackItem* container) const;
    bool MoveOn();
    TrackItem* Step(bool move);
    TrackItem* NextTimelineItem();
    void Advance();
  };

  class ReverseTimelineIterator : public TimelineIterator {};

  explicit Track(Edit* edit) : edit(edit) {}
  ~Track();
  Track(const Track&) = delete;
  Track& operator=(const Track&) = delete;

  void Read(xmlpp::TextReader& reader, bool strict, bool pal);
  void Write(std::ostream& out, int level, const char* prefix) const;

  // Mode 1: every loop once, no fillers. Mode 2: in a timeline, loops once
  // and fillers in the gaps; in a playlist, loops repeated. Mode 0 and the
  // rest: loops repeated in a playlist, once otherwise; no fillers.
  TimelineIterator Begin(int mode);
  TimelineIterator End();
  ReverseTimelineIterator RBegin(int mode);
  ReverseTimelineIterator REnd();

  uint32_t GetDuration();
  uint32_t GetTimelineEnd(bool withoutTail);
  uint32_t GetPlaylistDuration();
  TrackItem* FirstMediaItem();
  Element* GetFiller(int32_t start, uint32_t length);
  uint32_t CountTimelineItems(int mode);

  int32_t type = kTrackUnset;
  std::unique_ptr<TrackInfo> trackInfo;
  TrackItemList items;
  std::vector<std::unique_ptr<TrackEffect>> trackEffects;
  std::vector<std::unique_ptr<Element>> fillers;
  Edit* edit;

 private:
  friend class Edit;
  void InsertDefaultTransitions();
  TrackItem* InsertDefaults(TrackItemList& list, TrackItem* next);
  void InsertAfter(TrackItemList& list, int64_t position);
  TrackItem* TimelineItemBefore(const TrackItem* target);
  void Prepare(TimelineIterator& it, int mode, bool reverse);
};

enum EditType : int32_t { kEditTypeUnset = 0, kPlaylist = 1, kTimeline = 2 };

class Edit {
 public:
  Edit() = default;
  ~Edit();
  Edit(const Edit&) = delete;
  Edit& operator=(const Edit&) = delete;

  void Read(xmlpp::TextReader& reader, bool strict);
  void Write(std::ostream& out, int level, const char* prefix) const;
  // The stored type; when unset, decided (and stored) by the track count.
  int32_t GetType();
  int32_t GetType() const { return const_cast<Edit*>(this)->GetType(); }
  bool HasMedia(const Media* media) const;
  Media* FindMedia(const Media* media) const;
  void AddMedia(std::unique_ptr<Media> media);
  uint32_t GetDuration();

  std::string id;
  int32_t type = kEditTypeUnset;
  bool readonly = false;
  uint16_t iteration = 1;
  std::unique_ptr<EditInfo> editInfo;
  TcDate refTimeCode;
  uint32_t duration = kDurationNotSet;
  std::vector<std::unique_ptr<Track>> tracks;
  std::unique_ptr<Element> auxiliaryElement;
  // The distinct media of the edit by id; the edit owns them.
  std::map<std::string, std::unique_ptr<Media>> mediaSet;

 private:
  friend class Track;
  void ReadAuxiliaryTrack(xmlpp::TextReader& reader, bool strict, bool pal);
  // While the edit is read its type may still be open; the tracks then leave
  // their default transitions until the type is known.
  bool reading_ = false;
};

}  // namespace vrkedl
