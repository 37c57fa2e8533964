/*
 * Reads and writes an edit with its tracks, track information and track effects, and turns a
 * track's default transitions into real items between neighbouring media. Edit::Read drives the
 * tracks, and each track reads its items first and inserts the defaults afterwards. How they are
 * inserted depends on whether the edit is a timeline or a playlist, so an edit that names no type
 * postpones the insertion until its tracks have been counted. Media are held by the edit in a set
 * keyed by id. Strict reading throws on repeated nodes that may occur once; lenient reading
 * carries on.
 */
#include "edl/edit.h"

namespace vrkedl {

namespace {
// The position in this table is the numeric code of the effect, so the order must match the enum.
// The bound 13 is repeated in the lookups below and has to change with the table.
constexpr const char* kTrackEffects[] = {"audio_mute",          "audio_level", "video_conversion", "audio_swap",
                                         "color_correction",    "film_effect", "h_mirror",         "grey",
                                         "logo",                "dovuv",       "character_generator", "orad",
                                         "autodescribed"};
}  // namespace

const char* TrackEffectName(qvn::media::EdlTrackEffect type) {
  const int32_t code = qvn::media::Code(type);
  // A code outside the table is written as "audio_mute", the first entry.
  return code >= 0 && code < 13 ? kTrackEffects[code] : kTrackEffects[0];
}

// ---- track effect ----------------------------------------------------------

void TrackEffect::Read(xmlpp::TextReader& reader, bool strict, bool pal) {
  if (reader.get_attribute_count() != 0) {
    const std::string name = reader.get_attribute("type");
    // A name that is not in the table leaves 0, so an unknown or missing type becomes the first
    // effect as soon as the element has some attribute. "logo" gives 8.
    int32_t code = 0;
    for (int32_t i = 0; i < 13; ++i)
      if (name == kTrackEffects[i]) code = i;
    type = qvn::media::EdlTrackEffectOf(code);
  }
  if (reader.is_empty_element()) return;
  ReadChildren(reader, "trackeffect", strict, [&](uint32_t, const std::string& child) {
    if (child != "parameters") return false;
    ReadDictionaryChild(reader, strict, pal, parameters, kParametersDictionary, "trackeffect",
                        " can't contain more than one ");
    return true;
  });
}

void TrackEffect::Write(std::ostream& out, int level, const char* prefix) const {
  if (!parameters) {
    WriteEmptyElementAttr(out, level, "trackeffect", prefix, "type", TrackEffectName(type));
    return;
  }
  WriteStartTagAttr(out, level, "trackeffect", prefix, "type", TrackEffectName(type));
  parameters->Write(out, level + 1, prefix);
  WriteEndTag(out, level, "trackeffect", prefix);
}

// ---- track information -----------------------------------------------------

void TrackInfo::Read(xmlpp::TextReader& reader, bool strict, bool pal) {
  if (reader.is_empty_element()) return;
  // A repeated text or flag child overwrites the earlier value, while a repeated dictionary is
  // refused or passed over.
  ReadChildren(reader, "trackinfo", strict, [&](uint32_t nodeId, const std::string&) {
    switch (nodeId) {
      case NodeNameHash("name"): name = ReadText(reader); return true;
      case NodeNameHash("id"): id = ReadText(reader); return true;
      case NodeNameHash("varid"): varid = ReadText(reader); return true;
      case NodeNameHash("description"): description = ReadText(reader); return true;
      case NodeNameHash("guid"): guid = ReadGuid(reader); return true;
      case NodeNameHash("defaulteffect"): ReadDefaultEffect(reader, strict, pal); return true;
      case NodeNameHash("selected"): selected = ReadBoolChild(reader, strict) ? 1 : 0; return true;
      case NodeNameHash("voiceover"): voiceover = ReadBoolChild(reader, strict) ? 1 : 0; return true;
      case NodeNameHash("graphicinfo"):
        ReadDictionaryChild(reader, strict, pal, graphicInfo, kGraphicInfoDictionary, "trackinfo",
                            " can't contain more than one ");
        return true;
      case NodeNameHash("metadata"):
        ReadDictionaryChild(reader, strict, pal, metadata, kMetadataDictionary, "trackinfo",
                            " can't contain more than one ");
        return true;
      case NodeNameHash("audiolayout"): audioLayout.Read(reader, strict); return true;
      case NodeNameHash("audiooutput"): audioOutput.Read(reader, strict, "audiooutput"); return true;
      default: return false;
    }
  });
}

void TrackInfo::ReadDefaultEffect(xmlpp::TextReader& reader, bool strict, bool pal) {
  if (reader.is_empty_element()) return;
  ReadChildren(reader, "defaulteffect", strict, [&](uint32_t nodeId, const std::string& child) {
    if (nodeId == NodeNameHash("transitioneffect")) {
      // Two transitions are the limit. A further one is reported as handled without being read
      // into the list, so the first two remain.
      if (defaultTransitions.size() >= 2) {
        if (strict) throw vrkmd::Exception("node defaulteffect can't contain more than two " + child);
        return true;
      }
      defaultTransitions.push_back(std::make_unique<TransitionEffect>());
      defaultTransitions.back()->Read(reader, strict, pal);
      return true;
    }
    if (nodeId == NodeNameHash("trackeffect")) {
      // Collected here just for the time of reading: Track::Read moves these to the track's own
      // effects.
      defaultTrackEffects.push_back(std::make_unique<TrackEffect>());
      defaultTrackEffects.back()->Read(reader, strict, pal);
      return true;
    }
    return false;
  });
}

void TrackInfo::Write(std::ostream& out, int level, const char* prefix) const {
  // With nothing to write it takes the form a track without one gets, so
  // that reading the output back and writing it again changes nothing.
  if (name.empty() && id.empty() && guid.IsNull() && varid.empty() && selected == -1 && voiceover == -1 &&
      !graphicInfo && !audioLayout.HasEntries() && !audioOutput.HasEntries() && description.empty() && !metadata) {
    WriteEmptyElement(out, level, "trackinfo", prefix);
    return;
  }
  WriteStartTag(out, level, "trackinfo", prefix);
  const int l = level + 1;
  if (!name.empty()) WriteTextElement(out, l, "name", prefix, CutName(name));
  if (!id.empty()) WriteTextElement(out, l, "id", prefix, id);
  if (!guid.IsNull()) WriteGuidElement(out, l, "guid", prefix, guid);
  if (!varid.empty()) WriteTextElement(out, l, "varid", prefix, varid);
  // Covers the three states of a flag: -1 means not set and writes nothing, 0 and 1 write an
  // element that holds an empty "false" or "true" child.
  auto flag = [&](const char* element, int32_t value) {
    if (value != 0 && value != 1) return;
    WriteStartTag(out, l, element, prefix);
    WriteEmptyElement(out, l + 1, value ? "true" : "false", prefix);
    WriteEndTag(out, l, element, prefix);
  };
  flag("selected", selected);
  flag("voiceover", voiceover);
  if (graphicInfo) graphicInfo->Write(out, l, prefix);
  if (audioLayout.HasEntries()) audioLayout.Write(out, l, prefix);
  if (audioOutput.HasEntries()) audioOutput.Write(out, l, prefix, "audiooutput");
  if (!description.empty()) WriteTextElement(out, l, "description", prefix, description);
  if (metadata) metadata->Write(out, l, prefix);
  WriteEndTag(out, level, "trackinfo", prefix);
}

// ---- track -----------------------------------------------------------------

Track::~Track() {
  // Releases the parts in a fixed order, whatever the order in which the members are declared.
  trackEffects.clear();
  items.clear();
  fillers.clear();
  trackInfo.reset();
}

void Track::Read(xmlpp::TextReader& reader, bool strict, bool pal) {
  if (reader.get_attribute_count() != 0) {
    const std::string t = reader.get_attribute("type");
    // Tells a missing or empty type from an unknown word. Write gives both an empty type text,
    // since it names just video and audio.
    type = t.empty() ? kTrackEmptyName : t == "video" ? kTrackVideo : t == "audio" ? kTrackAudio : kTrackUnset;
  }
  if (reader.is_empty_element()) return;
  ReadChildren(reader, "track", strict, [&](uint32_t nodeId, const std::string& child) {
    if (nodeId == NodeNameHash("trackinfo")) {
      if (trackInfo) {
        if (strict) ThrowMoreThanOne("track", child);
        return true;
      }
      trackInfo = std::make_unique<TrackInfo>();
      trackInfo->Read(reader, strict, pal);
      return true;
    }
    if (nodeId == NodeNameHash("trackeffect")) {
      trackEffects.push_back(std::make_unique<TrackEffect>());
      trackEffects.back()->Read(reader, strict, pal);
      return true;
    }
    // The item receives this track as its owner and joins the list before it is read; the raw
    // pointer reaches it after the move.
    TrackItemPtr item = CreateTrackItem(nodeId, this);
    if (!item) return false;
    TrackItem* raw = item.get();
    items.push_back(std::move(item));
    raw->Read(reader, strict, pal);
    return true;
  });
  if (trackInfo && !trackInfo->defaultTrackEffects.empty()) {
    auto& defaults = trackInfo->defaultTrackEffects;
    // The defaults go in front of the track's own effects, in their original order.
    trackEffects.insert(trackEffects.begin(), std::make_move_iterator(defaults.begin()),
                        std::make_move_iterator(defaults.end()));
    // The move leaves null pointers behind, so the list is emptied.
    defaults.clear();
  }
  // InsertAfter asks for the edit type, and GetType would settle an unset one from the tracks read
  // so far. The first of two tracks would then turn a timeline into a playlist. Edit::Read does
  // the insertion once the count is final.
  if (edit && edit->reading_ && edit->type == kEditTypeUnset) return;
  InsertDefaultTransitions();
}

void Track::Write(std::ostream& out, int level, const char* prefix) const {
  WriteStartTagOptAttr(out, level, "track", prefix, "type",
                       type == kTrackVideo ? "video" : type == kTrackAudio ? "audio" : "");
  if (trackInfo)
    trackInfo->Write(out, level + 1, prefix);
  else
    WriteEmptyElement(out, level + 1, "trackinfo", prefix);
  for (const auto& item : items)
    if (item) item->Write(out, level + 1, prefix);
  for (const auto& e : trackEffects) e->Write(out, level + 1, prefix);
  WriteEndTag(out, level, "track", prefix);
}

// ---- default transitions ---------------------------------------------------

void Track::InsertAfter(TrackItemList& list, int64_t position) {
  // Inserts copies of the defaults behind the given index; -1 puts them at the front, where no gap
  // is looked for. The defaults themselves stay untouched because they serve many places.
  const auto& defaults = trackInfo->defaultTransitions;
  const auto at = static_cast<std::size_t>(position + 1);
  const bool gap = position >= 0 && edit && edit->GetType() == kTimeline && at < list.size() &&
                   HasGapBetween(list[static_cast<std::size_t>(position)].get(), list[at].get());
  TrackItemList copies;
  // Across a timeline gap the copies come twice, first bound as closing to the item before, then
  // as opening to the item after. With one default, [A, B] becomes [A, closing, opening, B].
  if (gap) {
    for (const auto& t : defaults) {
      auto c = t->CopyForTrack();
      c->binding = kBindingClosing;
      copies.push_back(std::move(c));
    }
  }
  for (const auto& t : defaults) {
    auto c = t->CopyForTrack();
    if (gap) c->binding = kBindingOpening;
    copies.push_back(std::move(c));
  }
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(copies.begin()),
              std::make_move_iterator(copies.end()));
}

// Finds the last timeline item that precedes the target in document order, searching the whole
// track, so the answer may lie outside the list that holds the target. Containers are entered but
// not counted themselves. Null means nothing comes before.
TrackItem* Track::TimelineItemBefore(const TrackItem* target) {
  TrackItem* last = nullptr;
  bool found = false;
  // The lambda receives itself as a parameter because it cannot call itself by name.
  auto walk = [&](auto&& self, TrackItemList& list) -> void {
    for (auto& item : list) {
      if (found || !item) continue;
      if (item.get() == target) {
        found = true;
        return;
      }
      if (TrackItemList* children = ChildList(item.get()))
        self(self, *children);
      else if (item->IsTimelineItem())
        last = item.get();
    }
  };
  walk(walk, items);
  return last;
}

TrackItem* Track::InsertDefaults(TrackItemList& list, TrackItem* next) {
  // Runs from back to front, so an insertion behind index i does not shift the items still to be
  // visited. `next` is the timeline item that follows the current one. For media [A, B, C] the
  // first insertion gives [A, B, t, C] and the second [A, t, B, t, C].
  for (int64_t i = static_cast<int64_t>(list.size()) - 1; i >= 0; --i) {
    TrackItem* item = list[static_cast<std::size_t>(i)].get();
    if (!item) continue;
    const int32_t kind = item->GetKind();
    if (kind == kGroupItem) {
      TrackItem* last = item->LastTimelineItem();
      // The transition between a group's last media and what follows goes behind the group, not
      // into it.
      if (next && next->IsMedia() && last && last->IsMedia()) InsertAfter(list, i);
      // Null is passed as the follower because the end of the group has just been dealt with;
      // passing `next` would add a second transition there.
      InsertDefaults(*ChildList(item), nullptr);
      // An empty group leaves `next` alone, so the items on its two sides are treated as
      // neighbours.
      if (TrackItem* first = item->FirstTimelineItem()) next = first;
    } else if (kind == kLoopItem) {
      TrackItemList& body = *ChildList(item);
      TrackItem* before = TimelineItemBefore(item);
      // These point at the items themselves, so they stay valid when later insertions move the
      // owning pointers within the list.
      TrackItem* first = item->FirstTimelineItem();
      TrackItem* last = item->LastTimelineItem();
      if (next && next->IsMedia() && last && last->IsMedia()) {
        // With a transition T before the loop, the new one goes to the end of the body: T, loop[A,
        // B], C becomes T, loop[A, t, B, t], C. Each pass then ends in a transition, which serves
        // both the repeat and the step to C. Otherwise it goes behind the loop.
        if (before && before->GetKind() == kTransitionEffectItem && first && first->IsMedia())
          InsertAfter(body, static_cast<int64_t>(body.size()) - 1);
        else
          InsertAfter(list, i);
      }
      InsertDefaults(body, nullptr);
      // Without an item before the loop there is no seam at its start. An empty loop makes `next`
      // null, so no transition is placed across it.
      if (!before || !first) {
        next = first;
      } else if ((before->IsMedia() && first->IsMedia() && last && last->IsMedia()) ||
                 (before->GetKind() == kTransitionEffectItem && first->IsMedia() && last && last->IsMedia() && next &&
                  next->GetKind() == kTransitionEffectItem)) {
        // Media Z before the loop puts a transition at the front of the body: Z, loop[A, B], C
        // becomes Z, loop[t, A, t, B], t, C. It serves the entry from Z as well as the repeat from
        // B to A.
        InsertAfter(body, -1);
        // The follower is now a transition, so the media before the loop does not get another one.
        next = body.front().get();
      } else {
        next = first;
      }
    } else if (item->IsTimelineItem()) {
      if (next && item->IsMedia() && next->IsMedia()) InsertAfter(list, i);
      next = item;
    }
  }
  return next;
}

void Track::InsertDefaultTransitions() {
  if (!trackInfo || trackInfo->defaultTransitions.empty()) return;
  InsertDefaults(items, nullptr);
  // Emptied after use, so a second call inserts nothing twice.
  trackInfo->defaultTransitions.clear();
}

// ---- edit ------------------------------------------------------------------

Edit::~Edit() {
  // The auxiliary element was given a pointer to the first track, so it goes before the tracks.
  // The media set is released last.
  auxiliaryElement.reset();
  tracks.clear();
  editInfo.reset();
  mediaSet.clear();
}

int32_t Edit::GetType() {
  // The result is stored: an unset type becomes a timeline with two or more tracks and a playlist
  // otherwise, and tracks added later do not change it.
  if (type == kEditTypeUnset) type = tracks.size() >= 2 ? kTimeline : kPlaylist;
  return type;
}

// Compares by id, so a different object with the same id counts as present.
bool Edit::HasMedia(const Media* media) const { return media && mediaSet.count(media->id) != 0; }

// Returns the set's own object for that id, which need not be the one passed in. The edit keeps
// ownership.
Media* Edit::FindMedia(const Media* media) const {
  if (!media) return nullptr;
  const auto it = mediaSet.find(media->id);
  return it == mediaSet.end() ? nullptr : it->second.get();
}

void Edit::AddMedia(std::unique_ptr<Media> media) {
  if (!media) return;
  // Another media under the same id is replaced and destroyed, so pointers to the old one must not
  // be used afterwards.
  auto& slot = mediaSet[media->id];
  // The set already owns this very object, so the second owner lets go of it; otherwise it would
  // be deleted while still in the set.
  if (slot.get() == media.get()) {
    (void)media.release();
    return;
  }
  slot = std::move(media);
}

void Edit::Read(xmlpp::TextReader& reader, bool strict) {
  // PAL is assumed until an editinfo says otherwise, so time codes and tracks that stand before
  // the editinfo are read as PAL.
  bool pal = true;
  if (reader.get_attribute_count() != 0) {
    id = reader.get_attribute("id");
    const std::string t = reader.get_attribute("type");
    type = t == "playlist" ? kPlaylist : t == "timeline" ? kTimeline : kEditTypeUnset;
    readonly = reader.get_attribute("readonly") == "yes";
    uint64_t v = 1;
    // An iteration that is missing, unreadable or above 65535 counts as 1, the value Write leaves
    // out.
    iteration = ExtractUnsigned(reader.get_attribute("iteration"), 0xFFFF, v) ? static_cast<uint16_t>(v) : 1;
  }
  if (reader.is_empty_element()) return;
  bool refTimeCodeRead = false;
  reading_ = true;
  // Clears the flag on the way out even when strict reading throws, so tracks read later do not
  // skip their insertion.
  struct ResetOnExit {
    bool& flag;
    ~ResetOnExit() { flag = false; }
  } resetReading{reading_};
  const bool content = ReadChildren(reader, "edit", strict, [&](uint32_t nodeId, const std::string& child) {
    switch (nodeId) {
      case NodeNameHash("editinfo"):
        if (editInfo && strict) ThrowMoreThanOne("edit", child);
        // In lenient mode the last editinfo wins, unlike trackinfo, where the first is kept.
        editInfo = std::make_unique<EditInfo>();
        editInfo->Read(reader, strict);
        pal = !editInfo->IsNtsc();
        return true;
      case NodeNameHash("reftimecode"):
        refTimeCode = ParseTimeCode(ReadText(reader), pal);
        refTimeCodeRead = true;
        return true;
      case NodeNameHash("duration"): duration = static_cast<uint32_t>(ReadInteger(reader, kDurationNotSet)); return true;
      case NodeNameHash("track"): {
        // The track is in the list before it reads itself, so it is already included when the
        // tracks are counted.
        tracks.push_back(std::make_unique<Track>(this));
        tracks.back()->Read(reader, strict, pal);
        return true;
      }
      case NodeNameHash("auxiliarytrack"): ReadAuxiliaryTrack(reader, strict, pal); return true;
      default: return false;
    }
  });
  if (!content) return;  // an empty edit, written with two tags
  // The type is stored before the loop because the insertion looks for gaps in a timeline but not
  // in a playlist.
  if (type == kEditTypeUnset) {
    type = tracks.size() >= 2 ? kTimeline : kPlaylist;
    for (auto& t : tracks) t->InsertDefaultTransitions();
  }
  if (!refTimeCodeRead) {
    if (strict) throw vrkmd::Exception("node edit must contain reftimecode node");
    // Without a time code to read, the default one still has to follow the video standard found in
    // the editinfo.
    refTimeCode.SetStandard(pal ? 0 : 2);
  }
}

void Edit::ReadAuxiliaryTrack(xmlpp::TextReader& reader, bool strict, bool pal) {
  if (reader.is_empty_element()) return;
  ReadChildren(reader, "auxiliarytrack", strict, [&](uint32_t, const std::string& child) {
    if (child != "element") return false;
    if (auxiliaryElement) {
      if (strict) ThrowMoreThanOne("edit", child);
      return true;
    }
    // The element is attached to the first track read so far, or to none if the auxiliary track
    // comes first.
    auxiliaryElement = std::make_unique<Element>(tracks.empty() ? nullptr : tracks.front().get());
    auxiliaryElement->Read(reader, strict, pal);
    return true;
  });
}

void Edit::Write(std::ostream& out, int level, const char* prefix) const {
  // The marks are left over from an earlier write; clearing them lets each write of the edit start
  // from the same state.
  for (const auto& [key, media] : mediaSet) media->written = false;
  Indent(out, level);
  out << '<' << (prefix ? std::string(prefix) + ":" : std::string()) << "edit";
  if (!id.empty()) WriteAttribute(out, "id", id);
  WriteAttribute(out, "type", GetType() == kTimeline ? "timeline" : "playlist");
  if (readonly) WriteAttribute(out, "readonly", "yes");
  // Left out at 1 because Read falls back to that value.
  if (iteration != 1) WriteAttribute(out, "iteration", std::to_string(iteration));
  out << ">\n";
  const int l = level + 1;
  if (editInfo) editInfo->Write(out, l, prefix);
  WriteTimeCodeElement(out, l, "reftimecode", prefix, refTimeCode);
  if (duration != kDurationNotSet) WriteUnsignedElement(out, l, "duration", prefix, duration);
  for (const auto& t : tracks) t->Write(out, l, prefix);
  if (auxiliaryElement) {
    WriteStartTag(out, l, "auxiliarytrack", prefix);
    auxiliaryElement->Write(out, l + 1, prefix);
    WriteEndTag(out, l, "auxiliarytrack", prefix);
  }
  WriteEndTag(out, level, "edit", prefix);
}

}  // namespace vrkedl
