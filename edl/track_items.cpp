/*
 * Turns track items to and from XML and works out where they lie on the timeline. A Read walks the
 * child elements through ReadChildren, whose callback picks a field by name hash and returns false
 * for a name it does not take. Group and Loop pass such names on to CreateTrackItem, so items can
 * nest to any depth through the same path. Write puts the children out in a fixed order, whatever
 * order they were read in, and leaves out optional fields that are not set. CountTimeline runs
 * through siblings in list order and carries the media flags from one to the next, so the order of
 * the list affects the result.
 */
#include "edl/track_items.h"

#include <sstream>

#include "edl/edit.h"

namespace vrkedl {

namespace {

// Indexed by the TransitionType value, so the order here must follow the enum: "audio_fade" sits
// at 5 as kAudioFade does, "dip_to_color" at 13 as kDipToColor. Entry 0 is empty because
// kTransitionNone has no name in the XML.
constexpr const char* kTransitionTypes[] = {
    "",          "audio_cut",     "audio_mix",     "audio_hard_cut", "audio_micro_mix", "audio_fade",
    "video_cut", "video_mix",     "video_wipe_lr", "video_wipe_rl",  "video_wipe_ud",   "video_wipe_du",
    "video_rtd", "dip_to_color",  "key_mix",       "autodescribed"};

// An unset date writes no element at all. The date is first formatted into a stream of its own
// because WriteRawElement takes the finished text.
void WriteCreationDate(std::ostream& out, int level, const char* prefix, const vrkmd::DateTime& date) {
  if (!date.IsSet()) return;
  std::ostringstream s;
  date.WriteDateTime(s, 4);
  WriteRawElement(out, level, "creationdate", prefix, s.str());
}

// Brings a read value into 0 to 3, so reading cannot produce 255, the value by which the Write
// methods know that no interest was given. For example 2 stays 2 and 5 becomes 3.
uint8_t Interest(int64_t value) {
  const auto low = static_cast<uint8_t>(value);
  return low > 3 ? 3 : low;
}

// Reads the children of a group or loop that are track items into `items`.
bool ReadItemChild(xmlpp::TextReader& reader, bool strict, bool pal, uint32_t nodeId, Track* track,
                   TrackItemList& items) {
  // A null item means the node is no track item. The callback then returns false and leaves the
  // unknown name to ReadChildren.
  TrackItemPtr item = CreateTrackItem(nodeId, track);
  if (!item) return false;
  // The plain pointer is taken before the move, because `item` is empty afterwards. The object
  // itself does not move, so `raw` stays good once the list owns it.
  TrackItem* raw = item.get();
  items.push_back(std::move(item));
  raw->Read(reader, strict, pal);
  return true;
}

// Sums the counts of the children and adds the track's default transitions at each place where one
// item ends with media and the next starts with it. With three media items that count 1 each and
// two default transitions the sum is 3 + 2 * 2 = 7. An empty list gives 0 and leaves both flags as
// the caller set them.
uint32_t CountChildren(const TrackItemList& items, const Track* track, bool& startsWithMedia, bool& endsWithMedia,
                       const TrackItem*& previousMedia, int& mode) {
  const Edit* edit = track ? track->edit : nullptr;
  // Mode 1 stays as it is. Mode 2 is kept just for an edit of type kTimeline and other modes just
  // for a kPlaylist edit; otherwise, or without an edit, mode falls back to 1. It is a reference,
  // so the caller sees the mode that was really used.
  if (mode != 1) {
    if (!edit) mode = 1;
    else if (mode == 2 && edit->GetType() != kTimeline) mode = 1;
    else if (mode != 2 && edit->GetType() != kPlaylist) mode = 1;
  }
  // Without a track or its track info there are no default transitions, and neighbouring media
  // then add nothing.
  const uint32_t joins =
      track && track->trackInfo ? static_cast<uint32_t>(track->trackInfo->defaultTransitions.size()) : 0;
  uint32_t sum = 0;
  bool first = true;
  for (const auto& item : items) {
    if (!item) continue;
    // The first item that is not null gets the caller's own startsWithMedia, so a group or loop
    // starts with media exactly when its first child reports so. No join is added here, since the
    // join to whatever precedes the group is the business of the list above.
    if (first) {
      sum += item->CountTimeline(startsWithMedia, endsWithMedia, previousMedia, mode);
      first = false;
      continue;
    }
    // Must be saved before the call, because the same flag is handed to the next item by reference
    // and then describes that item's end.
    const bool previousEnded = endsWithMedia;
    // Starts as false, so an item that leaves the flag alone causes no join.
    bool starts = false;
    sum += item->CountTimeline(starts, endsWithMedia, previousMedia, mode);
    if (previousEnded && starts) sum += joins;
  }
  return sum;
}

// Searches depth first: a nested group answers with its own first item. An item that returns null,
// such as an empty group, is passed over and the search goes on with its next sibling.
TrackItem* FirstOf(const TrackItemList& items) {
  for (const auto& item : items)
    if (item)
      if (TrackItem* t = item->FirstTimelineItem()) return t;
  return nullptr;
}

// The mirror image of FirstOf, walking from the back so that the last item is found without
// visiting the earlier ones.
TrackItem* LastOf(const TrackItemList& items) {
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (*it)
      if (TrackItem* t = (*it)->LastTimelineItem()) return t;
  return nullptr;
}

}  // namespace

// A number outside 0 to 15 gives the empty string and not null, so the result can be used as text
// without a check.
const char* TransitionTypeName(int32_t type) { return type >= 0 && type <= 15 ? kTransitionTypes[type] : ""; }

// The text "audio_hard_cut" is read as kAudioCut, ahead of the table search that would give
// kAudioHardCut. A type of kAudioHardCut that is written and read again therefore comes back as
// kAudioCut. Empty and unknown names give kTransitionNone.
int32_t TransitionTypeFromName(std::string_view name) {
  if (name.empty()) return kTransitionNone;
  if (name == "audio_hard_cut") return kAudioCut;
  for (int32_t i = 1; i <= 15; ++i)
    if (name == kTransitionTypes[i]) return i;
  return kTransitionNone;
}

// ---- transition effect -----------------------------------------------------

void TransitionEffect::Read(xmlpp::TextReader& reader, bool strict, bool pal) {
  // Without attributes, type and binding keep the values they had. With attributes both are set
  // anew, and a binding other than "opening" or "closing" counts as none.
  if (reader.get_attribute_count() != 0) {
    type = TransitionTypeFromName(reader.get_attribute("type"));
    const std::string b = reader.get_attribute("binding");
    binding = b == "opening" ? kBindingOpening : b == "closing" ? kBindingClosing : kBindingNone;
  }
  // A self-closing element has no end tag, so ReadChildren must not be started to look for one.
  // The attributes have to be read before this return, as they can be there without children.
  if (reader.is_empty_element()) return;
  ReadChildren(reader, "transitioneffect", strict, [&](uint32_t nodeId, const std::string&) {
    if (nodeId == NodeNameHash("guid")) {
      guid = ReadGuid(reader);
      return true;
    }
    if (nodeId == NodeNameHash("parameters")) {
      ReadDictionaryChild(reader, strict, pal, parameters, kParametersDictionary, "transitioneffect",
                          " can't contain more than one ");
      return true;
    }
    return false;
  });
}

// The start tag is put together by hand because both attributes are optional and the element may
// close itself. With neither GUID nor parameters it becomes a single "/>" tag; otherwise the
// children and an end tag follow.
void TransitionEffect::Write(std::ostream& out, int level, const char* prefix) const {
  Indent(out, level);
  out << '<' << (prefix ? std::string(prefix) + ":" : std::string()) << "transitioneffect";
  if (type != kTransitionNone) WriteAttribute(out, "type", TransitionTypeName(type));
  if (binding == kBindingOpening || binding == kBindingClosing)
    WriteAttribute(out, "binding", binding == kBindingOpening ? "opening" : "closing");
  if (guid.IsNull() && !parameters) {
    out << "/>\n";
    return;
  }
  out << ">\n";
  if (!guid.IsNull()) WriteGuidElement(out, level + 1, "guid", prefix, guid);
  if (parameters) parameters->Write(out, level + 1, prefix);
  WriteEndTag(out, level, "transitioneffect", prefix);
}

// The dictionary is cloned and not shared, so a change to the copy's parameters does not reach
// this effect. Binding stays at kBindingNone, and a written copy thus has no binding attribute.
std::unique_ptr<TransitionEffect> TransitionEffect::CopyForTrack() const {
  auto copy = std::make_unique<TransitionEffect>();
  copy->guid = guid;
  copy->type = type;
  if (parameters) copy->parameters = std::make_unique<Dictionary>(*parameters);
  return copy;
}

// An effect without a dictionary answers -1, which GetTailLength treats as "not given".
int32_t TransitionEffect::Parameter(const char* name) const { return parameters ? parameters->GetInteger(name) : -1; }
int TransitionEffect::GetPosition() const { return parameters ? parameters->GetPosition() : 0; }
int32_t TransitionEffect::GetDelay() const { return Parameter("delay"); }
int32_t TransitionEffect::GetAdvance() const { return Parameter("advance"); }
int32_t TransitionEffect::GetPartIn() const { return Parameter("part_in"); }
int32_t TransitionEffect::GetPartOut() const { return Parameter("part_out"); }
int32_t TransitionEffect::GetDuration() const { return Parameter("duration"); }

// Finds a base length first, then shifts it. Fades and dips take it from "part_out", the other
// types from "duration" and the position. A mix of duration 25 at position 0 has a base of 25 / 2
// = 12; a delay of 5 makes it 17, while an advance of 5 without a delay makes it 7.
uint32_t TransitionEffect::GetTailLength() const {
  int32_t length = 0;
  if (type == kAudioFade || type == kDipToColor) {
    length = parameters ? GetPartOut() : 0;
  } else {
    const int32_t d = GetDuration();
    if (d == -1) {
      length = 0;
    } else {
      // The position decides how much of the duration counts: none at 1, the whole at 3, and half,
      // rounded down, elsewhere. An effect without parameters never gets here, since its duration
      // is -1.
      switch (GetPosition()) {
        case 1: length = 0; break;
        case 3: length = d; break;
        default: length = d / 2; break;
      }
    }
  }
  // "part_out" may come back as -1 in the first branch. It has to be 0 before the cast below,
  // which would turn it into 4294967295.
  if (length == -1) length = 0;
  const uint32_t len = static_cast<uint32_t>(length);
  const int32_t delay = GetDelay();
  // A delay takes precedence: when it is given, the advance is not looked at.
  if (delay != -1) return static_cast<uint32_t>(delay) + len;
  const int32_t advance = GetAdvance();
  if (advance == -1) return len;
  // The comparison comes first because the subtraction is unsigned. An advance of 20 against a
  // length of 12 gives 0 and does not wrap round to a huge number.
  return static_cast<uint32_t>(advance) < len ? len - static_cast<uint32_t>(advance) : 0;
}

// ---- edit reference --------------------------------------------------------

void EditReference::Read(xmlpp::TextReader& reader, bool strict, bool pal) {
  // The GUID of the placed edit comes from the "ref" attribute, not from a child element, so a
  // self-closing reference still knows its edit.
  if (reader.get_attribute_count() != 0) guid = vrkmd::Guid(reader.get_attribute("ref"));
  if (reader.is_empty_element()) return;
  ReadChildren(reader, "editreference", strict, [&](uint32_t nodeId, const std::string& child) {
    switch (nodeId) {
      case NodeNameHash("insertion"): insertion = static_cast<int32_t>(ReadInteger(reader, kNotSet)); return true;
      case NodeNameHash("in"): in = static_cast<int32_t>(ReadInteger(reader, 0)); return true;
      case NodeNameHash("duration"): duration = static_cast<int32_t>(ReadInteger(reader, -1)); return true;
      case NodeNameHash("startmode"): startMode.Read(reader, strict, pal); return true;
      case NodeNameHash("stopmode"): stopMode.Read(reader, strict); return true;
      case NodeNameHash("speed"): speed.Read(reader, strict); return true;
      case NodeNameHash("audioselection"): audioSelection.Read(reader, strict, "audioselection"); return true;
      case NodeNameHash("metadata"):
        ReadDictionaryChild(reader, strict, pal, metadata, kMetadataDictionary, "editreference",
                            " can only contain one ");
        return true;
      default: (void)child; return false;
    }
  });
}

void EditReference::Write(std::ostream& out, int level, const char* prefix) const {
  WriteStartTagAttr(out, level, "editreference", prefix, "ref", guid.ToString());
  const int l = level + 1;
  if (insertion != kNotSet) WriteIntegerElement(out, l, "insertion", prefix, insertion);
  // Written even when it is 0, unlike the optional fields around it, so a written reference states
  // its in point.
  WriteIntegerElement(out, l, "in", prefix, in);
  // Only -1 stands for "no duration". Other values go out as unsigned, so a stored -2 is written
  // as 4294967294.
  if (duration != -1) WriteUnsignedElement(out, l, "duration", prefix, static_cast<uint32_t>(duration));
  if (startMode.type != kStartUndefined) startMode.Write(out, l, prefix);
  if (stopMode.type != kStopUndefined) stopMode.Write(out, l, prefix);
  if (speed.IsWritten()) speed.Write(out, l, prefix);
  if (audioSelection.HasEntries()) audioSelection.Write(out, l, prefix, "audioselection");
  if (metadata) metadata->Write(out, l, prefix);
  WriteEndTag(out, level, "editreference", prefix);
}

// The end is the first position after the reference: insertion 100 and a scaled duration of 50
// give 100 and 150. If either value is -1 the end is -1, and HasGapBetween then makes no
// statement. The start is set in both cases.
void EditReference::GetInOut(int32_t& start, int32_t& end) const {
  start = insertion;
  if (insertion == -1 || duration == -1)
    end = -1;
  else
    end = static_cast<int32_t>(static_cast<uint32_t>(insertion) + speed.Scale(static_cast<uint32_t>(duration)));
}

// A missing duration counts as 0. Passed on as it is, -1 would be scaled as 4294967295.
uint32_t EditReference::GetScaledDuration() const {
  return speed.Scale(duration == -1 ? 0 : static_cast<uint32_t>(duration));
}

// ---- marker, log, commentary -----------------------------------------------

void Marker::Read(xmlpp::TextReader& reader, bool strict, bool pal) {
  // A self-closing marker leaves the fields at their initial values, and Write later skips those
  // that are unset.
  if (reader.is_empty_element()) return;
  ReadChildren(reader, "marker", strict, [&](uint32_t nodeId, const std::string&) {
    switch (nodeId) {
      case NodeNameHash("name"): name = ReadText(reader); return true;
      case NodeNameHash("id"): id = ReadText(reader); return true;
      case NodeNameHash("guid"): guid = ReadGuid(reader); return true;
      case NodeNameHash("insertion"): insertion = static_cast<int32_t>(ReadInteger(reader, kNotSet)); return true;
      // The value passes through Interest, so it ends up between 0 and 3 whatever the file says.
      case NodeNameHash("interest"): interest = Interest(ReadInteger(reader, 0)); return true;
      case NodeNameHash("creationdate"): creationDate.ParseDateTime(ReadText(reader)); return true;
      case NodeNameHash("description"): description = ReadText(reader); return true;
      case NodeNameHash("metadata"):
        ReadDictionaryChild(reader, strict, pal, metadata, kMetadataDictionary, "marker", " can only contain one ");
        return true;
      default: return false;
    }
  });
}

// Start and end tag are written even if no field is set, so an empty marker stays in the track as
// an empty element.
void Marker::Write(std::ostream& out, int level, const char* prefix) const {
  WriteStartTag(out, level, "marker", prefix);
  const int l = level + 1;
  // CutName is applied on output alone; the field keeps the name as it was read.
  if (!name.empty()) WriteTextElement(out, l, "name", prefix, CutName(name));
  if (!id.empty()) WriteTextElement(out, l, "id", prefix, id);
  if (!guid.IsNull()) WriteGuidElement(out, l, "guid", prefix, guid);
  if (insertion != kNotSet) WriteIntegerElement(out, l, "insertion", prefix, insertion);
  // The test is against 255 and not 0, because 0 is a real interest and has to be written.
  if (interest != 255) WriteUnsignedElement(out, l, "interest", prefix, interest);
  WriteCreationDate(out, l, prefix, creationDate);
  if (!description.empty()) WriteTextElement(out, l, "description", prefix, description);
  if (metadata) metadata->Write(out, l, prefix);
  WriteEndTag(out, level, "marker", prefix);
}

// Works like Marker::Read but has "content" in place of name, id and description. A "name" child
// is thus not taken here and falls to ReadChildren.
void Log::Read(xmlpp::TextReader& reader, bool strict, bool pal) {
  if (reader.is_empty_element()) return;
  ReadChildren(reader, "log", strict, [&](uint32_t nodeId, const std::string&) {
    switch (nodeId) {
      case NodeNameHash("guid"): guid = ReadGuid(reader); return true;
      case NodeNameHash("insertion"): insertion = static_cast<int32_t>(ReadInteger(reader, kNotSet)); return true;
      case NodeNameHash("content"): content = ReadText(reader); return true;
      case NodeNameHash("interest"): interest = Interest(ReadInteger(reader, 0)); return true;
      case NodeNameHash("creationdate"): creationDate.ParseDateTime(ReadText(reader)); return true;
      case NodeNameHash("metadata"):
        ReadDictionaryChild(reader, strict, pal, metadata, kMetadataDictionary, "log", " can only contain one ");
        return true;
      default: return false;
    }
  });
}

// Interest and insertion follow the same "not set" rules as in Marker, so reading a log and
// writing it again adds no elements for fields that were missing.
void Log::Write(std::ostream& out, int level, const char* prefix) const {
  WriteStartTag(out, level, "log", prefix);
  const int l = level + 1;
  if (!guid.IsNull()) WriteGuidElement(out, l, "guid", prefix, guid);
  if (insertion != kNotSet) WriteIntegerElement(out, l, "insertion", prefix, insertion);
  if (!content.empty()) WriteTextElement(out, l, "content", prefix, content);
  if (interest != 255) WriteUnsignedElement(out, l, "interest", prefix, interest);
  WriteCreationDate(out, l, prefix, creationDate);
  if (metadata) metadata->Write(out, l, prefix);
  WriteEndTag(out, level, "log", prefix);
}

// A commentary has no position of its own: an "insertion" child is not accepted here.
void Commentary::Read(xmlpp::TextReader& reader, bool strict, bool pal) {
  if (reader.is_empty_element()) return;
  ReadChildren(reader, "commentary", strict, [&](uint32_t nodeId, const std::string&) {
    switch (nodeId) {
      case NodeNameHash("guid"): guid = ReadGuid(reader); return true;
      case NodeNameHash("content"): content = ReadText(reader); return true;
      case NodeNameHash("description"): description = ReadText(reader); return true;
      case NodeNameHash("metadata"):
        ReadDictionaryChild(reader, strict, pal, metadata, kMetadataDictionary, "commentary", " can only contain one ");
        return true;
      default: return false;
    }
  });
}

void Commentary::Write(std::ostream& out, int level, const char* prefix) const {
  WriteStartTag(out, level, "commentary", prefix);
  const int l = level + 1;
  if (!guid.IsNull()) WriteGuidElement(out, l, "guid", prefix, guid);
  if (!content.empty()) WriteTextElement(out, l, "content", prefix, content);
  if (!description.empty()) WriteTextElement(out, l, "description", prefix, description);
  if (metadata) metadata->Write(out, l, prefix);
  WriteEndTag(out, level, "commentary", prefix);
}

// ---- group and loop --------------------------------------------------------

void Group::Read(xmlpp::TextReader& reader, bool strict, bool pal) {
  // The group's own fields are tried first and other names go to ReadItemChild. Children get the
  // group's track, so nested groups and loops look up the same default transitions.
  if (reader.is_empty_element()) return;
  ReadChildren(reader, "group", strict, [&](uint32_t nodeId, const std::string&) {
    switch (nodeId) {
      case NodeNameHash("guid"): guid = ReadGuid(reader); return true;
      case NodeNameHash("description"): description = ReadText(reader); return true;
      case NodeNameHash("metadata"):
        ReadDictionaryChild(reader, strict, pal, metadata, kMetadataDictionary, "group", " can only contain one ");
        return true;
      default: return ReadItemChild(reader, strict, pal, nodeId, track, items);
    }
  });
}

void Group::Write(std::ostream& out, int level, const char* prefix) const {
  WriteStartTag(out, level, "group", prefix);
  const int l = level + 1;
  if (!guid.IsNull()) WriteGuidElement(out, l, "guid", prefix, guid);
  // Items come before description and metadata in the output, even if the source had them the
  // other way round. Null entries are skipped, so a released item leaves no trace in the XML.
  for (const auto& item : items)
    if (item) item->Write(out, l, prefix);
  if (!description.empty()) WriteTextElement(out, l, "description", prefix, description);
  if (metadata) metadata->Write(out, l, prefix);
  WriteEndTag(out, level, "group", prefix);
}

// `mode` is a copy here, so a fallback to 1 made by CountChildren holds for this group's children
// and does not reach its siblings.
uint32_t Group::CountTimeline(bool& startsWithMedia, bool& endsWithMedia, const TrackItem*& previousMedia,
                              int mode) const {
  return CountChildren(items, track, startsWithMedia, endsWithMedia, previousMedia, mode);
}

TrackItem* Group::FirstTimelineItem() { return FirstOf(items); }
TrackItem* Group::LastTimelineItem() { return LastOf(items); }

void Loop::Read(xmlpp::TextReader& reader, bool strict, bool pal) {
  if (reader.get_attribute_count() != 0) {
    uint64_t v = 0;
    // Text that ExtractUnsigned turns down gives 0, which the rest of the class treats as no
    // iteration given. The limit passed in is the largest value the 32-bit field can hold.
    iteration = ExtractUnsigned(reader.get_attribute("iteration"), 0xFFFFFFFF, v) ? static_cast<uint32_t>(v) : 0;
  }
  if (reader.is_empty_element()) return;
  ReadChildren(reader, "loop", strict, [&](uint32_t nodeId, const std::string&) {
    if (nodeId == NodeNameHash("guid")) {
      guid = ReadGuid(reader);
      return true;
    }
    // A loop takes no description or metadata as a group does; besides its GUID it accepts track
    // items alone.
    return ReadItemChild(reader, strict, pal, nodeId, track, items);
  });
}

void Loop::Write(std::ostream& out, int level, const char* prefix) const {
  // An iteration of 0 is left out of the tag, so a loop read without the attribute is written
  // without it.
  if (iteration != 0)
    WriteStartTagAttr(out, level, "loop", prefix, "iteration", std::to_string(iteration));
  else
    WriteStartTag(out, level, "loop", prefix);
  if (!guid.IsNull()) WriteGuidElement(out, level + 1, "guid", prefix, guid);
  for (const auto& item : items)
    if (item) item->Write(out, level + 1, prefix);
  WriteEndTag(out, level, "loop", prefix);
}

// Counts one pass and multiplies it. With two media items that count 1 each and two default
// transitions, a pass is 2 + 2 = 4. Three iterations give 12, plus 2 for each of the two seams
// between passes, which makes 16.
uint32_t Loop::CountTimeline(bool& startsWithMedia, bool& endsWithMedia, const TrackItem*& previousMedia,
                             int mode) const {
  const uint32_t n = CountChildren(items, track, startsWithMedia, endsWithMedia, previousMedia, mode);
  // Has to follow CountChildren, which may have changed mode to 1. With an odd mode, or no
  // iteration, the content counts once.
  if ((mode & 1) != 0 || iteration == 0) return n;
  const uint32_t joins =
      track && track->trackInfo ? static_cast<uint32_t>(track->trackInfo->defaultTransitions.size()) : 0;
  uint32_t result = n * iteration;
  // A seam joins the end of one pass to the start of the next, so it needs media on both sides.
  // There is one seam fewer than there are passes.
  if (startsWithMedia && endsWithMedia) result += joins * (iteration - 1);
  return result;
}

TrackItem* Loop::FirstTimelineItem() { return FirstOf(items); }
TrackItem* Loop::LastTimelineItem() { return LastOf(items); }

// ---- dispatch --------------------------------------------------------------

TrackItemPtr CreateTrackItem(uint32_t nodeId, Track* track) {
  // The hashes are case labels, so two names with the same hash would not compile. Commentary,
  // marker and transition effect take no track. A null result tells the caller that the name is
  // not a track item.
  switch (nodeId) {
    case NodeNameHash("element"): return std::make_unique<Element>(track);
    case NodeNameHash("editreference"): return std::make_unique<EditReference>(track);
    case NodeNameHash("commentary"): return std::make_unique<Commentary>();
    case NodeNameHash("marker"): return std::make_unique<Marker>();
    case NodeNameHash("loop"): return std::make_unique<Loop>(track);
    case NodeNameHash("transitioneffect"): return std::make_unique<TransitionEffect>();
    case NodeNameHash("group"): return std::make_unique<Group>(track);
    default: return nullptr;
  }
}

// Tells whether CreateTrackItem would build something, without building it. The two lists of names
// must be kept the same when a kind of item is added.
bool IsTrackItemNode(uint32_t nodeId) {
  switch (nodeId) {
    case NodeNameHash("element"):
    case NodeNameHash("editreference"):
    case NodeNameHash("commentary"):
    case NodeNameHash("marker"):
    case NodeNameHash("loop"):
    case NodeNameHash("transitioneffect"):
    case NodeNameHash("group"): return true;
    default: return false;
  }
}

// Deletes the item but leaves its slot in the list as null. That is why the loops over items here
// test the pointer before using it.
void ReleaseTrackItem(TrackItemPtr& item) { item.reset(); }

// Works for both orders of the arguments. Items at 0 to 100 and 120 to 150 have a gap; if the
// second starts at 100 they touch and there is none. Overlapping items and a null argument give
// false as well.
bool HasGapBetween(const TrackItem* a, const TrackItem* b) {
  if (!a || !b) return false;
  int32_t as, ae, bs, be;
  a->GetInOut(as, ae);
  b->GetInOut(bs, be);
  // Without a known end nothing can be said, and two items with the same start cannot have a gap
  // between them.
  if (ae == -1 || be == -1 || as == bs) return false;
  if (static_cast<uint32_t>(as) < static_cast<uint32_t>(bs)) return static_cast<uint32_t>(ae) < static_cast<uint32_t>(bs);
  return static_cast<uint32_t>(be) < static_cast<uint32_t>(as);
}

TrackItemList* ChildList(TrackItem* item) {
  if (!item) return nullptr;
  // The cast relies on the kind that the constructor handed to TrackItem. The result points into
  // the item itself and is good for as long as the item lives.
  if (item->GetKind() == kGroupItem) return &static_cast<Group*>(item)->items;
  if (item->GetKind() == kLoopItem) return &static_cast<Loop*>(item)->items;
  return nullptr;
}

}  // namespace vrkedl
