/*
 * Reads and writes the XML form of elements and of the media, media items and locations below
 * them, and gives elements their timeline interval. Element::Read builds a Media, which reads its
 * MediaItems, each with at most one Location; Element::SetMedia then hands the media to the edit,
 * so elements with the same media id share one object. Writing follows the same path down and uses
 * the media's `written` flag to put out the full content once and references after that. In the
 * readers, a repeated single child throws in strict mode and is otherwise ignored in favour of the
 * first, with a few exceptions noted below.
 */
#include "edl/track_item.h"

#include <atomic>
#include <sstream>

#include "edl/edit.h"
#include "edl/track_items.h"

namespace vrkedl {

namespace {

// Ids of media read without one; only compared within one edit.
std::atomic<uint32_t> g_generatedMediaIds{0};

// Indexed by MediaItem::resolution and MediaItem::variant. MediaItem::Read maps the same names to
// the same numbers by hand, so a change to the order here needs the same change there.
constexpr const char* kResolutions[] = {"none", "high", "low", "low2", "low3"};
constexpr const char* kVariants[] = {"main", "backup", "backup2", "backup3"};

}  // namespace

// ---- track item ------------------------------------------------------------

uint32_t TrackItem::CountTimeline(bool& startsWithMedia, bool& endsWithMedia, const TrackItem*& previousMedia,
                                  int mode) const {
  startsWithMedia = endsWithMedia = IsMedia();
  // Transitions leave previousMedia alone, so a gap is measured between the media items on both
  // sides of them.
  if (!IsMedia()) return kind == kTransitionEffectItem ? 1 : 0;
  // Bit 2 is set in modes 2 and 3, where a gap before this item counts as one more entry for its
  // filler: 2 instead of 1.
  const uint32_t count = ((mode & 2) != 0 && HasGapBetween(previousMedia, this)) ? 2 : 1;
  previousMedia = this;
  return count;
}

// Starts with no previous media, so the result doesn't depend on the item's neighbours.
uint32_t TrackItem::CountTimelineAlone(int mode) const {
  bool starts = false, ends = false;
  const TrackItem* previous = nullptr;
  return CountTimeline(starts, ends, previous, mode);
}

// ---- locations -------------------------------------------------------------

void FileLocation::Read(xmlpp::TextReader& reader, bool, bool) { path = ReadText(reader); }
void FileLocation::Write(std::ostream& out, int level, const char* prefix) const {
  WriteTextElement(out, level, "file", prefix, path);
}

void ClipLocation::Read(xmlpp::TextReader& reader, bool, bool) { Parse(ReadText(reader)); }
void ClipLocation::Write(std::ostream& out, int level, const char* prefix) const {
  // Format leaves the password empty, and Parse accepts that, so a clip written and read back
  // keeps its other fields but has no password.
  WriteTextElement(out, level, "clip", prefix, Format());
}

// Leaves umid as it is. Parse sets it on success and empties it on failure, so no old value
// outlives a call to Parse.
void ClipLocation::Clear() {
  user.clear();
  password.clear();
  tail.clear();
  address1 = address2 = address3 = vrkmd::IPAddress{};
  serial = 0xFFFFFFFF;
  numId = 0xFFFF;
  essences.clear();
}

// Cuts the text from left to right into views and fills the fields once the whole form has
// matched, so a text that breaks off midway leaves them cleared, not half filled. Since Clear runs
// first, `text` must not point into this object's own strings.
void ClipLocation::Parse(std::string_view text) {
  Clear();
  static constexpr std::string_view kScheme = "vrkftp://";
  auto fail = [this] {
    Clear();
    umid.clear();
  };
  if (text.substr(0, kScheme.size()) != kScheme) return fail();
  std::size_t pos = kScheme.size();
  // The piece from pos up to the first of `stops`; false when none follows.
  auto piece = [&](std::string_view stops, std::string_view& out, char& stop) {
    // pos is at most one past the last stop character, so it can't exceed the text size and the
    // substr calls here and in `key` can't throw.
    const std::size_t end = text.find_first_of(stops, pos);
    if (end == std::string_view::npos) return false;
    out = text.substr(pos, end - pos);
    stop = text[end];
    pos = end + 1;
    return true;
  };
  // Moves pos only on a match, so an optional key that is absent leaves the text in place for the
  // next key to be tried.
  auto key = [&](std::string_view name) {
    if (text.substr(pos, name.size()) != name) return false;
    pos += name.size();
    return true;
  };
  std::string_view u, p, a1, a2, a3, sn, num;
  char stop = 0;
  // The user ends at the first ':' and the password at the first '@' after it, so a password may
  // hold ':' but not '@'. The character that ends the second address tells whether a third
  // follows.
  if (!piece(":", u, stop) || !piece("@", p, stop) || !piece(",", a1, stop) || !piece(",;", a2, stop)) return fail();
  if (stop == ',' && !piece(";", a3, stop)) return fail();
  if (!key("sn=") || !piece(";", sn, stop)) return fail();
  if (!key("numid=") || !piece(";/", num, stop)) return fail();
  uint64_t serialValue = 0xFFFFFFFF, numValue = 0xFFFF;
  ExtractUnsigned(sn, 0xFFFFFFFF, serialValue);
  ExtractUnsigned(num, 0xFFFF, numValue);
  std::vector<int32_t> kinds;
  // For "essences=Intra,Low;" this collects kinds 0 and 2 and leaves `stop` at ';', which makes a
  // umid mandatory next. With '/' as the last stop the tail follows at once. Names not listed here
  // are dropped without failing the parse.
  if (stop == ';' && key("essences=")) {
    bool closed = false;
    while (!closed) {
      std::string_view name;
      if (!piece(",;/", name, stop)) return fail();
      if (name == "Intra") kinds.push_back(kEssenceIntra);
      else if (name == "LongGOP") kinds.push_back(kEssenceLongGop);
      else if (name == "Low") kinds.push_back(kEssenceLow);
      closed = stop != ',';
    }
  }
  std::string umidText;
  if (stop == ';') {
    std::string_view m;
    // A ';' at this point can only introduce the umid; any other key fails the whole address.
    if (!key("umid=") || !piece("/", m, stop)) return fail();
    umidText = m;
  }
  // pos stands just after the '/' that starts the tail.
  user = u;
  password = p;
  address1 = vrkmd::ParseIPAddress(a1);
  address2 = vrkmd::ParseIPAddress(a2);
  address3 = a3.empty() ? vrkmd::IPAddress{} : vrkmd::ParseIPAddress(a3);
  serial = static_cast<uint32_t>(serialValue);
  numId = static_cast<uint16_t>(numValue);
  essences = std::move(kinds);
  umid = std::move(umidText);
  // Steps back by one to keep the '/', because FormatWith appends the tail without a separator of
  // its own. For "numid=3/a/b" the tail is "/a/b".
  tail = std::string(text.substr(pos - 1));
}

std::string ClipLocation::FormatWith(std::string_view shownPassword) const {
  std::ostringstream s;
  s << "vrkftp://" << user << ':' << shownPassword << '@' << address1 << ',' << address2;
  // Address 0 means that there is no third address, matching what Parse stores when the text has
  // two.
  if (address3.address != 0) s << ',' << address3;
  s << ";sn=" << serial << ";numid=" << numId;
  if (!essences.empty()) {
    s << ";essences=";
    for (std::size_t i = 0; i < essences.size(); ++i) {
      static constexpr const char* kNames[] = {"Intra", "LongGOP", "Low"};
      // A kind outside 0 to 2 is written as an empty name, which keeps the array access in range;
      // Parse skips such a name when it reads the text back.
      s << (i ? "," : "") << (essences[i] >= 0 && essences[i] <= 2 ? kNames[essences[i]] : "");
    }
  }
  if (!umid.empty()) s << ";umid=" << umid;
  s << tail;
  return s.str();
}

std::string ClipLocation::Format() const { return FormatWith({}); }
// The mask has a fixed length, so it doesn't show how long the password is.
std::string ClipLocation::FormatForLog() const { return FormatWith(password.empty() ? "" : "*****"); }

// ---- media item ------------------------------------------------------------

void MediaItem::Read(xmlpp::TextReader& reader, bool strict, bool pal) {
  // Attributes are read before ReadChildren moves the reader on to the child nodes. A name that
  // isn't listed gives 0, that is "main" or "none", in strict mode too.
  if (reader.get_attribute_count() != 0) {
    const std::string version = reader.get_attribute("version");
    variant = version == "backup" ? 1 : version == "backup2" ? 2 : version == "backup3" ? 3 : 0;
    const std::string proxy = reader.get_attribute("proxy");
    resolution = proxy == "high" ? 1 : proxy == "low" ? 2 : proxy == "low2" ? 3 : proxy == "low3" ? 4 : 0;
  }
  if (reader.is_empty_element()) return;
  // The callback returns true for a child it has dealt with, including a duplicate it ignores, and
  // false for a name it doesn't know. The names are hashed at compile time for the case labels, so
  // two listed names with the same hash would not compile.
  ReadChildren(reader, "mediaitem", strict, [&](uint32_t nodeId, const std::string& child) {
    switch (nodeId) {
      case NodeNameHash("id"): id = ReadText(reader); return true;
      case NodeNameHash("name"): name = ReadText(reader); return true;
      case NodeNameHash("cameraid"): cameraId = ReadText(reader); return true;
      case NodeNameHash("guid"): guid = ReadGuid(reader); return true;
      case NodeNameHash("file"):
      case NodeNameHash("clip"):
        // File and clip share this one slot, so a clip after a file counts as a duplicate just as
        // a second file does.
        if (location) {
          if (strict) throw vrkmd::Exception("node mediaitem can only contain one location (file or clip)");
          return true;
        }
        if (nodeId == NodeNameHash("file"))
          location = std::make_unique<FileLocation>();
        else
          location = std::make_unique<ClipLocation>();
        location->Read(reader, strict, pal);
        return true;
      case NodeNameHash("synctimecode"): syncTimeCode = ParseTimeCode(ReadText(reader), pal); return true;
      case NodeNameHash("Vrk_Metadatas"):
        if (clipMetadata) {
          if (strict) ThrowCanOnlyContainOne("mediaitem", "Vrk_Metadatas");
          return true;
        }
        clipMetadata = std::make_unique<VrkMetaData>();
        clipMetadata->Read(reader, strict);
        return true;
      case NodeNameHash("metadata"):
        ReadDictionaryChild(reader, strict, pal, metadata, kMetadataDictionary, "mediaitem", " can only contain one ");
        return true;
      default: (void)child; return false;
    }
  });
}

void MediaItem::Write(std::ostream& out, int level, const char* prefix) const {
  Indent(out, level);
  out << '<' << (prefix ? std::string(prefix) + ":" : std::string()) << "mediaitem";
  // An index outside the table is written as its first name, "none" here and "main" below.
  WriteAttribute(out, "proxy", kResolutions[resolution >= 0 && resolution <= 4 ? resolution : 0]);
  WriteAttribute(out, "version", kVariants[variant >= 0 && variant <= 3 ? variant : 0]);
  out << ">\n";
  const int l = level + 1;
  if (!id.empty()) WriteTextElement(out, l, "id", prefix, id);
  if (!guid.IsNull()) WriteGuidElement(out, l, "guid", prefix, guid);
  if (!name.empty()) WriteTextElement(out, l, "name", prefix, CutName(name));
  if (location) location->Write(out, l, prefix);
  if (!cameraId.empty()) WriteTextElement(out, l, "cameraid", prefix, cameraId);
  if (!syncTimeCode.IsNull()) WriteTimeCodeElement(out, l, "synctimecode", prefix, syncTimeCode);
  if (clipMetadata) clipMetadata->Write(out, l, false);
  if (metadata) metadata->Write(out, l, prefix);
  WriteEndTag(out, level, "mediaitem", prefix);
}

// ---- media -----------------------------------------------------------------

Media::Media(Edit* edit) : edit(edit) {}
Media::~Media() = default;

void Media::Read(xmlpp::TextReader& reader, bool strict, bool pal) {
  id.clear();
  if (reader.get_attribute_count() != 0) {
    id = reader.get_attribute("id");
    if (id.empty()) {
      id = reader.get_attribute("ref");
      fromReference = !id.empty();
    }
  }
  // The leading '-' marks the id as generated, for example "-0" for the first one; Write
  // recognises it and leaves the id out. Relaxed order is enough, since the numbers need to be
  // distinct and nothing else hangs on them.
  if (id.empty()) id = "-" + std::to_string(g_generatedMediaIds.fetch_add(1, std::memory_order_relaxed));
  if (reader.is_empty_element()) return;
  // mediaKind alone can't tell that a virtual item was read if the type it carried is kMediaItems.
  bool virtualRead = false;
  ReadChildren(reader, "media", strict, [&](uint32_t nodeId, const std::string& child) {
    switch (nodeId) {
      case NodeNameHash("virtualmediaitem"):
        if (!mediaItems.empty()) {
          if (strict) throw vrkmd::Exception("node media can only contain one of virtualmediaitem and mediaitem");
          return true;
        }
        // Unlike most single children, a second virtualmediaitem replaces the first; the reset
        // keeps nothing of the earlier one.
        virtualItem = VirtualMediaItem{};
        virtualItem.Read(reader, strict);
        mediaKind = virtualItem.type;
        virtualRead = true;
        return true;
      case NodeNameHash("mediaitem"):
        if (mediaKind != kMediaItems || virtualRead) {
          if (strict) throw vrkmd::Exception("node media can only contain one of virtualmediaitem and mediaitem");
          return true;
        }
        mediaItems.push_back(std::make_unique<MediaItem>());
        mediaItems.back()->Read(reader, strict, pal);
        return true;
      case NodeNameHash("marker"):
        markers.push_back(std::make_unique<Marker>());
        markers.back()->Read(reader, strict, pal);
        return true;
      case NodeNameHash("log"):
        logs.push_back(std::make_unique<Log>());
        logs.back()->Read(reader, strict, pal);
        return true;
      case NodeNameHash("audiolayout"):
        // Tests for entries, not for an earlier node, so an empty audiolayout doesn't keep a later
        // one from being read.
        if (audioLayout.HasEntries()) {
          if (strict) ThrowCanOnlyContainOne("media", child);
          return true;
        }
        audioLayout.Read(reader, strict);
        return true;
      case NodeNameHash("metadata"):
        ReadDictionaryChild(reader, strict, pal, metadata, kMetadataDictionary, "media", " can only contain one ");
        return true;
      default: return false;
    }
  });
}

// Fills this object in place, so elements already pointing to it see the new content. Clearing
// fromReference keeps a further definition of the same id from replacing it. `other` is left with
// its lists moved out.
void Media::TakeContent(Media& other) {
  mediaKind = other.mediaKind;
  mediaItems = std::move(other.mediaItems);
  virtualItem = other.virtualItem;
  markers = std::move(other.markers);
  logs = std::move(other.logs);
  audioLayout = other.audioLayout;
  metadata = std::move(other.metadata);
  fromReference = false;
}

// The first call writes the content with its id, later ones an empty element with "ref". The flag
// stays set afterwards, so a new output needs it cleared first. A media with a generated id has
// nothing to refer to and is written in full each time.
void Media::Write(std::ostream& out, int level, const char* prefix) const {
  const std::string writtenId = !id.empty() && id[0] == '-' ? std::string() : id;
  if (written && !writtenId.empty()) {
    WriteEmptyElementAttr(out, level, "media", prefix, "ref", writtenId);
    return;
  }
  WriteStartTagOptAttr(out, level, "media", prefix, "id", writtenId);
  const int l = level + 1;
  if (mediaKind == kMediaItems) {
    for (const auto& item : mediaItems) item->Write(out, l, prefix);
  } else {
    // Works on a copy because this method is const and mediaKind, not the stored type, decides
    // what is written.
    VirtualMediaItem v = virtualItem;
    v.type = mediaKind;
    v.Write(out, l, prefix);
  }
  for (const auto& m : markers) m->Write(out, l, prefix);
  for (const auto& g : logs) g->Write(out, l, prefix);
  if (audioLayout.HasEntries()) audioLayout.Write(out, l, prefix);
  if (metadata) metadata->Write(out, l, prefix);
  WriteEndTag(out, level, "media", prefix);
  written = true;
}

// ---- element ---------------------------------------------------------------

Element::Element(Track* track) : TrackItem(kElementItem), track(track) {}
Element::~Element() = default;

Edit* Element::GetEdit() const { return track ? track->edit : nullptr; }

void Element::SetGuid(const vrkmd::Guid& value) {
  if (elementInfo) elementInfo->guid = value;
}

const vrkmd::Guid& Element::GetGuid() const { return elementInfo ? elementInfo->guid : guid; }

// Afterwards media_ points either into ownedMedia_, when there is no edit, or to a media in the
// edit's set, which this element doesn't own. The object passed in may be gone, so callers should
// go on with GetMedia.
void Element::SetMedia(std::unique_ptr<Media> m) {
  Edit* e = GetEdit();
  if (!m) {
    media_ = nullptr;
    ownedMedia_.reset();
    return;
  }
  if (!e) {
    ownedMedia_ = std::move(m);
    media_ = ownedMedia_.get();
    return;
  }
  ownedMedia_.reset();
  if (Media* held = e->FindMedia(m.get())) {
    // A reference read before its definition made the held media; the
    // definition fills it instead of being dropped.
    if (held->fromReference && !m->fromReference) held->TakeContent(*m);
    media_ = held;
    return;
  }
  // Taken before the move, which leaves `m` null.
  media_ = m.get();
  e->AddMedia(std::move(m));
}

void Element::GetInOut(int32_t& start, int32_t& end) const {
  start = insertion;
  // Without a duration the end is -1. Otherwise, with an insertion of 100 and a scaled duration of
  // 50, the interval is 100 to 150. The sum is done unsigned because signed overflow would be
  // undefined.
  if (insertion != -1 && duration != kDurationNotSet)
    end = static_cast<int32_t>(static_cast<uint32_t>(insertion) + speed.Scale(duration));
  else
    end = -1;
}

// An unset duration is scaled as 0, so the marker value 0xFFFFFFFF isn't taken for a real length.
uint32_t Element::GetScaledDuration() const { return speed.Scale(duration == kDurationNotSet ? 0 : duration); }

void Element::Read(xmlpp::TextReader& reader, bool strict, bool pal) {
  if (reader.is_empty_element()) return;
  // Counts media nodes within this call only, so a media the element had before is replaced by the
  // one read.
  bool mediaRead = false;
  ReadChildren(reader, "element", strict, [&](uint32_t nodeId, const std::string& child) {
    switch (nodeId) {
      case NodeNameHash("elementinfo"):
        if (elementInfo) {
          if (strict) ThrowMoreThanOne("element", child);
          return true;
        }
        elementInfo = std::make_unique<ElementInfo>();
        elementInfo->Read(reader, strict, pal);
        return true;
      case NodeNameHash("media"): {
        if (mediaRead) {
          if (strict) ThrowMoreThanOne("element", child);
          return true;
        }
        mediaRead = true;
        auto m = std::make_unique<Media>(GetEdit());
        // Must come before SetMedia, which looks the media up in the edit's set and needs what
        // Read fills in.
        m->Read(reader, strict, pal);
        SetMedia(std::move(m));
        return true;
      }
      case NodeNameHash("insertion"): insertion = static_cast<int32_t>(ReadInteger(reader, kNotSet)); return true;
      case NodeNameHash("in"): in = static_cast<int32_t>(ReadInteger(reader, kNotSet)); return true;
      case NodeNameHash("duration"):
        duration = static_cast<uint32_t>(ReadInteger(reader, kDurationNotSet));
        return true;
      case NodeNameHash("startmode"): startMode.Read(reader, strict, pal); return true;
      case NodeNameHash("stopmode"): stopMode.Read(reader, strict); return true;
      case NodeNameHash("speed"): speed.Read(reader, strict); return true;
      case NodeNameHash("audioselection"): audioSelection.Read(reader, strict, "audioselection"); return true;
      case NodeNameHash("effect"):
        effects.push_back(std::make_unique<Effect>());
        effects.back()->Read(reader, strict, pal);
        return true;
      case NodeNameHash("marker"):
        markers.push_back(std::make_unique<Marker>());
        markers.back()->Read(reader, strict, pal);
        return true;
      case NodeNameHash("event"):
        events.push_back(std::make_unique<Event>());
        events.back()->Read(reader, strict, pal);
        return true;
      case NodeNameHash("selectedcamera"): selectedCamera = ReadText(reader); return true;
      default: return false;
    }
  });
}

void Element::Write(std::ostream& out, int level, const char* prefix) const {
  WriteStartTag(out, level, "element", prefix);
  const int l = level + 1;
  if (elementInfo) elementInfo->Write(out, l, prefix);
  if (media_) {
    // A media of no edit is this element's alone: always written in full.
    if (ownedMedia_) ownedMedia_->written = false;
    media_->Write(out, l, prefix);
  }
  // Each field is left out while it holds its unset value, so 0 is still written and an absent
  // child stays absent after reading and writing.
  if (insertion != kNotSet) WriteIntegerElement(out, l, "insertion", prefix, insertion);
  if (in != kNotSet) WriteIntegerElement(out, l, "in", prefix, in);
  if (duration != kDurationNotSet) WriteUnsignedElement(out, l, "duration", prefix, duration);
  if (startMode.type != kStartUndefined) startMode.Write(out, l, prefix);
  if (stopMode.type != kStopUndefined) stopMode.Write(out, l, prefix);
  if (speed.IsWritten()) speed.Write(out, l, prefix);
  if (audioSelection.HasEntries()) audioSelection.Write(out, l, prefix, "audioselection");
  for (const auto& e : effects) e->Write(out, l, prefix);
  for (const auto& m : markers) m->Write(out, l, prefix);
  for (const auto& e : events) e->Write(out, l, prefix);
  if (!selectedCamera.empty()) WriteTextElement(out, l, "selectedcamera", prefix, selectedCamera);
  WriteEndTag(out, level, "element", prefix);
}

}  // namespace vrkedl
