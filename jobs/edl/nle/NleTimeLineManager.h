#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "jobs/edl/nle/NleElements.h"

// The tracks of an edit as an editing-system processor receives them: an
// ordered list of numbered tracks, each an ordered list of elements with a
// running length (frames). Track indexes count from 0.
class CVrkNLETimeLineManager {
 public:
  using ElementList = std::list<_sSeqElem>;

  class TimeLineTrack {
   public:
    explicit TimeLineTrack(int32_t trackNumber) : number(trackNumber) {}
    virtual ~TimeLineTrack() = default;
    // Appends a copy and grows the running length by the element's length.
    virtual void AddElement(const _sSeqElem& element, bool flag);

    ElementList elements;
    uint32_t length = 0;
    const int32_t number;
    bool muted = false;
  };

  CVrkNLETimeLineManager() = default;
  CVrkNLETimeLineManager(const CVrkNLETimeLineManager&) = delete;
  CVrkNLETimeLineManager& operator=(const CVrkNLETimeLineManager&) = delete;
  virtual ~CVrkNLETimeLineManager() = default;

  int32_t GetTracksCount() const { return static_cast<int32_t>(m_tracks.size()); }
  bool IsEmpty() const { return m_tracks.empty(); }
  void Clear() { m_tracks.clear(); }
  // Appends n empty tracks numbered on from the current count. No operation
  // makes more than 4096 tracks: those asking for more answer -1.
  int32_t AddTracks(int32_t n);
  // Creates the tracks up to `track` first; -11 for a negative track.
  int32_t AddElementToTrack(const _sSeqElem& element, int32_t track, bool flag);
  // Running length minus the offset, at least 0; -11 for a negative track.
  int32_t CompensateOffset(int32_t track, uint32_t offset);
  // Null for a track that does not exist.
  ElementList* GetTrackElements(int32_t track);
  const TimeLineTrack* GetTrack(int32_t track) const;
  bool IsTrackMuted(int32_t track) const;
  // The longest running length of the tracks first .. first + count; -1
  // count means all tracks, -1 first means 0.
  uint32_t GetMaxTrackLength(int32_t count, int32_t first) const;
  // Pads the tracks first .. first + count (created as needed) with fillers
  // to `length`, 0 meaning the longest of them; -1 for a first below -1.
  int32_t AlignTracks(int32_t count, uint32_t length, int32_t first);
  // 0 when there is no track at all, -1 for a negative index or one past
  // the count, -2 for the index of the count; else pads the track.
  int32_t AlignTrack(int32_t track, uint32_t length);
  // The length of the track's last audio or video element, joined to the
  // preceding piece of the same clip (dropping the transition between them)
  // while shorter than `limit`; -1 for a track that does not exist, 0 for an
  // empty one.
  int32_t GetLastAVElementLength(int32_t track, uint32_t limit);
  // Renumbers clip ids by the first map and group ids by the second.
  int32_t UpdateElementIDs(const std::map<int32_t, int32_t>& clipIds, const std::map<int32_t, int32_t>& groupIds);
  // Mutes the tracks numbered first .. last; 1 (with a warning) when the
  // range is not within the tracks.
  int32_t MuteTrack(int32_t first, int32_t last);

  // Timeline length of an element: length * reference / percent.
  static uint32_t TimelineLength(const _sSeqElem& element);

 protected:
  virtual std::unique_ptr<TimeLineTrack> NewTrack(int32_t number) const;

 private:
  void EnsureTracks(std::size_t count);
  static void Pad(TimeLineTrack& track, uint32_t length);

  std::vector<std::unique_ptr<TimeLineTrack>> m_tracks;
};

// The manager of the Avid target: audio is never stretched by a speed
// change, a slowed audio piece is followed by a filler instead.
class CVrkNLEAvidTimeLineManager : public CVrkNLETimeLineManager {
 public:
  class AvidTimeLineTrack : public TimeLineTrack {
   public:
    using TimeLineTrack::TimeLineTrack;
    void AddElement(const _sSeqElem& element, bool flag) override;
  };

 protected:
  std::unique_ptr<TimeLineTrack> NewTrack(int32_t number) const override;
};
