/*
 * Walks a track's nested items as one flat sequence, forward or backward, and derives durations,
 * gap fillers and item counts. A walk keeps matching stacks of containers and positions, a counter
 * for each open loop, and a queue whose front is the current item. Step and MoveOn do the raw
 * movement; Advance adds fillers where a timeline has gaps. Filling needs the track end, the first
 * media item and the edit duration, and these walk in mode 0, which adds no fillers, so the calls
 * can't recurse without end.
 */
#include "edl/edit.h"

namespace vrkedl {

namespace {

// The cast is unchecked, so the container must be a Loop. An iteration of 0 still gives one pass.
uint32_t PassCount(const TrackItem* container, bool loopsOnce) {
  const auto* loop = static_cast<const Loop*>(container);
  return loopsOnce || loop->iteration == 0 ? 1 : loop->iteration;
}

bool IsOpening(const TrackItem* item) {
  return item && item->GetKind() == kTransitionEffectItem &&
         static_cast<const TransitionEffect*>(item)->binding == kBindingOpening;
}

uint32_t StartOf(const TrackItem* item) {
  int32_t s, e;
  item->GetInOut(s, e);
  return static_cast<uint32_t>(s);
}

uint32_t EndOf(const TrackItem* item) {
  int32_t s, e;
  item->GetInOut(s, e);
  return static_cast<uint32_t>(e);
}

}  // namespace

// ---- raw stepping ----------------------------------------------------------

TrackItemList& Track::TimelineIterator::ListOf(TrackItem* container) const {
  // A null container stands for the track itself, which is why the stack starts with one null
  // entry.
  return container ? *ChildList(container) : track_->items;
}

// Moves the top position one slot on in the walking direction, leaving
// exhausted groups and finished loops; false once the track's own list is done.
bool Track::TimelineIterator::MoveOn() {
  for (;;) {
    TrackItemList& list = ListOf(containers_.back());
    const auto size = static_cast<int64_t>(list.size());
    int64_t& pos = positions_.back();
    // A walk that has ended stays pinned there, so it keeps comparing equal to End or REnd.
    if (containers_.size() == 1 && (pos >= size || pos < 0)) {
      pos = reverse_ ? -1 : size;
      return false;
    }
    pos += reverse_ ? -1 : 1;
    if (pos >= 0 && pos < size) return true;
    if (containers_.size() == 1) {
      pos = reverse_ ? -1 : size;
      return false;
    }
    TrackItem* container = containers_.back();
    if (container->GetKind() == kLoopItem) {
      // With an iteration of 3 the counter reaches 1 and 2, each starting another pass, and at 3
      // the loop is left.
      if (++loopCounters_.back() < PassCount(container, loopsOnce_)) {
        // One slot outside the list, so the step in the next turn lands on the loop's first item
        // in walking direction.
        pos = reverse_ ? size : -1;
        continue;
      }
      loopCounters_.pop_back();
    }
    // The parent's position still points at this container, so the next turn steps past it.
    containers_.pop_back();
    positions_.pop_back();
  }
}

// The item at (or, with `move`, after) the current position, entering groups
// and loops and passing over empty ones; null at the end of the walk.
TrackItem* Track::TimelineIterator::Step(bool move) {
  for (;;) {
    // With `move` false the current slot is examined before moving, as needed at the start of a
    // walk and after entering a container.
    if (move && !MoveOn()) return nullptr;
    move = true;
    TrackItemList& list = ListOf(containers_.back());
    const int64_t pos = positions_.back();
    if (pos < 0 || pos >= static_cast<int64_t>(list.size())) return nullptr;
    TrackItem* item = list[static_cast<std::size_t>(pos)].get();
    if (!item) continue;
    if (TrackItemList* children = ChildList(item)) {
      if (children->empty()) continue;
      // Both stacks grow and shrink together, but only loops add a counter, so the last counter
      // belongs to the innermost open loop.
      containers_.push_back(item);
      positions_.push_back(reverse_ ? static_cast<int64_t>(children->size()) - 1 : 0);
      if (item->GetKind() == kLoopItem) loopCounters_.push_back(0);
      move = false;
      continue;
    }
    return item;
  }
}

TrackItem* Track::TimelineIterator::NextTimelineItem() {
  for (;;) {
    TrackItem* item = Step(true);
    if (!item || item->IsTimelineItem()) return item;
  }
}

// ---- iterators -------------------------------------------------------------

void Track::Prepare(TimelineIterator& it, int mode, bool reverse) {
  it.track_ = this;
  it.reverse_ = reverse;
  const int32_t t = edit ? edit->GetType() : kEditTypeUnset;
  if (mode == 1) {
    it.loopsOnce_ = true;
    it.fill_ = false;
  } else if (mode == 2) {
    it.loopsOnce_ = t == kTimeline;
    it.fill_ = t == kTimeline;
  } else {
    it.loopsOnce_ = !edit || t != kPlaylist;
    it.fill_ = false;
  }
  it.containers_.assign(1, nullptr);
  it.positions_.assign(1, reverse ? static_cast<int64_t>(items.size()) - 1 : 0);
}

Track::TimelineIterator Track::Begin(int mode) {
  TimelineIterator it;
  Prepare(it, mode, false);
  if (items.empty()) return it;
  TrackItem* first = it.Step(false);
  if (it.fill_) {
    if (TrackItem* m = FirstMediaItem()) {
      const uint32_t start = StartOf(m);
      if (start != 0) it.queue_.push_back(GetFiller(0, start));
    } else {
      // One filler covers the whole edit; the trailing one would repeat it.
      it.queue_.push_back(GetFiller(0, edit->GetDuration()));
      it.fill_ = false;
    }
  }
  if (first) it.queue_.push_back(first);
  return it;
}

// Equals the state in which MoveOn leaves an exhausted forward walk: one null container, the
// position at the list size, no counters and an empty queue.
Track::TimelineIterator Track::End() {
  TimelineIterator it;
  it.track_ = this;
  it.containers_.assign(1, nullptr);
  it.positions_.assign(1, static_cast<int64_t>(items.size()));
  return it;
}

Track::ReverseTimelineIterator Track::RBegin(int mode) {
  ReverseTimelineIterator it;
  Prepare(it, mode, true);
  if (items.empty()) {
    it.positions_.back() = -1;
    return it;
  }
  TrackItem* last = it.Step(false);
  if (it.fill_) {
    const uint32_t end = GetTimelineEnd(true);
    const uint32_t total = edit->GetDuration();
    if (end < total) it.queue_.push_back(GetFiller(static_cast<int32_t>(end), total - end));
  }
  if (last) it.queue_.push_back(last);
  return it;
}

Track::ReverseTimelineIterator Track::REnd() {
  ReverseTimelineIterator it;
  it.track_ = this;
  it.reverse_ = true;
  it.containers_.assign(1, nullptr);
  it.positions_.assign(1, -1);
  return it;
}

Track::TimelineIterator& Track::TimelineIterator::operator++() {
  Advance();
  return *this;
}

void Track::TimelineIterator::Advance() {
  if (!track_ || queue_.empty()) return;
  TrackItem* previous = queue_.front();
  const bool wasMedia = previous->IsMedia();
  queue_.pop_front();
  // Items still queued were read ahead; the raw position already stands at the last of them.
  if (!queue_.empty()) return;
  for (;;) {
    TrackItem* item = NextTimelineItem();
    if (!item) {
      if (fill_) {
        if (!reverse_) {
          const uint32_t end = track_->GetTimelineEnd(true);
          const uint32_t total = track_->edit->GetDuration();
          if (end < total) queue_.push_back(track_->GetFiller(static_cast<int32_t>(end), total - end));
        } else if (TrackItem* m = track_->FirstMediaItem()) {
          const uint32_t start = StartOf(m);
          if (start != 0) queue_.push_back(track_->GetFiller(0, start));
        }
        // Cleared so that the next call ends the walk instead of adding this filler again.
        fill_ = false;
      }
      return;
    }
    if (item->IsMedia() && wasMedia && fill_ && HasGapBetween(previous, item)) {
      // Forward the gap runs from the end of the previous item to the start
      // of this one, backwards the other way round.
      const TrackItem* early = reverse_ ? item : previous;
      const TrackItem* late = reverse_ ? previous : item;
      Element* filler = track_->GetFiller(static_cast<int32_t>(EndOf(early)), StartOf(late) - EndOf(early));
      // The transition that belongs to the next item stays next to it.
      TrackItem* moved = nullptr;
      // If A ends at 100, B starts at 150 and an opening transition lies between, the order
      // becomes filler (100, length 50), transition, B. Backwards it is B, transition, filler, A,
      // so there a transition that isn't opening is the one moved.
      if (!queue_.empty() && queue_.back()->GetKind() == kTransitionEffectItem &&
          (reverse_ ? !IsOpening(queue_.back()) : IsOpening(queue_.back()))) {
        moved = queue_.back();
        queue_.pop_back();
      }
      queue_.push_back(filler);
      if (moved) queue_.push_back(moved);
    }
    queue_.push_back(item);
    // A transition after media can't be handed out yet, as a filler may have to go before it; the
    // loop reads on to the next media item or the end.
    if (!(fill_ && wasMedia && item->GetKind() == kTransitionEffectItem)) return;
  }
}

bool Track::TimelineIterator::operator==(const TimelineIterator& other) const {
  if (!track_) return true;
  // The counters tell apart two passes over the same loop item, and the queue tells a filler from
  // the item behind it.
  return track_ == other.track_ && containers_ == other.containers_ && positions_ == other.positions_ &&
         loopCounters_ == other.loopCounters_ && queue_ == other.queue_;
}

// ---- durations, fillers, counts --------------------------------------------

uint32_t Track::GetDuration() {
  if (edit && edit->type == kTimeline) return GetTimelineEnd(false);
  return GetPlaylistDuration();
}

// Walks backwards to the last media item. A start of 100, a scaled duration of 50 and a tail of 10
// give 160, or 150 with `withoutTail`. A track without media gives 0.
uint32_t Track::GetTimelineEnd(bool withoutTail) {
  const TransitionEffect* tail = nullptr;
  for (auto it = RBegin(0), end = REnd(); it != end; ++it) {
    TrackItem* item = *it;
    if (!item) break;
    if (item->GetKind() == kTransitionEffectItem) {
      if (!tail) tail = static_cast<const TransitionEffect*>(item);
      continue;
    }
    if (!item->IsMedia()) continue;
    int32_t start, stop;
    item->GetInOut(start, stop);
    uint32_t result = static_cast<uint32_t>(start);
    if (start != -1) {
      const uint32_t scaled = item->GetKind() == kElementItem ? static_cast<Element*>(item)->GetScaledDuration()
                                                              : static_cast<EditReference*>(item)->GetScaledDuration();
      result += scaled;
    }
    if (!withoutTail && tail) result += tail->GetTailLength();
    return result;
  }
  return 0;
}

uint32_t Track::GetPlaylistDuration() {
  uint32_t sum = 0;
  for (auto it = Begin(0), end = End(); it != end; ++it) {
    TrackItem* item = *it;
    if (!item) break;
    if (!item->IsMedia()) continue;
    const uint32_t scaled = item->GetKind() == kElementItem ? static_cast<Element*>(item)->GetScaledDuration()
                                                            : static_cast<EditReference*>(item)->GetScaledDuration();
    // One unset length makes the whole sum unset.
    if (scaled == kDurationNotSet) return kDurationNotSet;
    sum += scaled;
  }
  return sum;
}

TrackItem* Track::FirstMediaItem() {
  for (auto it = Begin(0), end = End(); it != end; ++it) {
    TrackItem* item = *it;
    if (!item) break;
    if (item->IsMedia()) return item;
  }
  return nullptr;
}

// Reuses the filler made for the same start and length, so repeated walks queue the same pointer
// and can compare equal. The track owns the fillers.
Element* Track::GetFiller(int32_t start, uint32_t length) {
  for (const auto& f : fillers)
    if (f->insertion == start && f->duration == length) return f.get();
  auto filler = std::make_unique<Element>(this);
  filler->insertion = start;
  filler->duration = length;
  auto black = std::make_unique<Media>(edit);
  black->mediaKind = kMediaBlackClip;
  black->virtualItem.type = kBlackClip;
  filler->SetMedia(std::move(black));
  // Set through GetMedia because SetMedia may have taken a media the edit already holds instead of
  // `black`.
  filler->GetMedia()->fillerMark = true;
  fillers.push_back(std::move(filler));
  return fillers.back().get();
}

uint32_t Track::CountTimelineItems(int mode) {
  const int32_t t = edit ? edit->GetType() : kEditTypeUnset;
  // Mode 2 holds for a timeline and modes other than 1 and 2 for a playlist; the rest count as
  // mode 1, such as mode 3 on a timeline.
  if (!(mode == 1 || (mode == 2 && t == kTimeline) || (mode != 1 && mode != 2 && t == kPlaylist))) mode = 1;
  uint32_t sum = 0;
  const TrackItem* previous = nullptr;
  for (const auto& item : items) {
    if (!item) continue;
    bool starts = false, ends = false;
    sum += item->CountTimeline(starts, ends, previous, mode);
  }
  if ((mode == 2 || mode == 3) && edit && GetTimelineEnd(false) < edit->GetDuration()) ++sum;
  return sum;
}

uint32_t Edit::GetDuration() {
  uint32_t longest = 0;
  // kDurationNotSet is the largest uint32_t, so one track of unset duration makes the edit's
  // duration unset too.
  for (const auto& t : tracks) longest = std::max(longest, t->GetDuration());
  return longest;
}

}  // namespace vrkedl
