/*
 * Converts the smaller parts of an edit list element between XML and objects, from descriptive
 * data and audio channels to effects, speed and start or stop behaviour. Attribute names are kept
 * in tables whose index is the stored code: Lookup turns text into a code, and NameOf or a
 * function with its own range check turns it back. Event and Effect share the content handling of
 * EventBody. Readers pass strict on to decide whether unknown children are refused, and pal where
 * time values may occur.
 */
#include "edl/element_details.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace vrkedl {

namespace {

// The position in each of these tables is the code held by the objects, so reordering or inserting
// names changes the meaning of stored codes.
constexpr const char* kEventTypes[] = {"gpi", "gpieffect", "udp"};
// Holds 22 names, a number repeated in EffectTypeName; a new name needs both changed, and the
// codes of qvn::media::EdlClipEffect have to follow the same order.
constexpr const char* kEffectTypes[] = {
    "audio_mute_on",    "audio_mute_off",   "audio_swap",   "stereo_mix",     "audio_in_level", "audio_out_level",
    "audio_level",      "video_hide_on",    "video_hide_off", "video_conversion", "color_correction", "color_fade",
    "film_effect",      "h_mirror",         "grey",         "key_mix",        "highlight",      "pixel_mask",
    "linear_zoom",      "freeze",           "blur",         "autodescribed"};
// The closing "undefined" is also what NameOf gives for a code out of range, so it must stay last
// here and in the next three tables.
constexpr const char* kVirtualTypes[] = {"blackclip", "whiteclip", "virtualclip", "undefined"};
constexpr const char* kBoundaries[] = {"clip", "virtual", "undefined"};
constexpr const char* kStartModes[] = {"auto", "gpi", "manually", "ontime", "jumpontime", "undefined"};
constexpr const char* kStopModes[] = {"nostill", "lastframe", "firstframe", "transitiontimer", "undefined"};
// Has no "undefined" entry, so NameOf answers "5.1" for a code out of range.
constexpr const char* kAudioTypes[] = {"mono", "stereo", "5.1"};

// Compares exactly, case included: in kStopModes "lastframe" gives 1, while "LastFrame" gives the
// fallback. The array size is deduced, so a longer table needs no change here.
template <std::size_t N>
int32_t Lookup(const char* const (&names)[N], std::string_view text, int32_t fallback) {
  for (std::size_t i = 0; i < N; ++i)
    if (text == names[i]) return static_cast<int32_t>(i);
  return fallback;
}

template <std::size_t N>
const char* NameOf(const char* const (&names)[N], int32_t code) {
  // The sign is tested before the cast, since a negative code would turn into a huge index. With
  // three names, code 9 or -1 gives the third.
  return code >= 0 && static_cast<std::size_t>(code) < N ? names[code] : names[N - 1];
}

}  // namespace

// Falls back to the first name, unlike NameOf, which takes the last: code 7 is written as "gpi".
const char* EventTypeName(int32_t type) { return type >= 0 && type < 3 ? kEventTypes[type] : kEventTypes[0]; }
const char* EffectTypeName(qvn::media::EdlClipEffect type) {
  const int32_t code = qvn::media::Code(type);
  // An effect code outside the table is written under the first name, "audio_mute_on".
  return code >= 0 && code < 22 ? kEffectTypes[code] : kEffectTypes[0];
}

// ---- element information ---------------------------------------------------

void ElementInfo::Read(xmlpp::TextReader& reader, bool strict, bool pal) {
  if (reader.is_empty_element()) return;
  // The userData pointer can't serve as this flag, because an empty userdata node leaves it null
  // and would let a second node pass as the first.
  bool userDataSeen = false;
  ReadChildren(reader, "elementinfo", strict, [&](uint32_t id, const std::string& child) {
    switch (id) {
      case NodeNameHash("name"): name = ReadText(reader); return true;
      case NodeNameHash("id"): this->id = ReadText(reader); return true;
      case NodeNameHash("guid"): guid = ReadGuid(reader); return true;
      case NodeNameHash("creationdate"): creationDate.ParseDateTime(ReadText(reader)); return true;
      case NodeNameHash("transmittedtc"): {
        const std::string type = reader.get_attribute_count() ? reader.get_attribute("type") : std::string();
        // A missing or unknown type gives 2, which Write leaves out.
        transmittedTc = type == "tod" ? 0 : type == "user" ? 1 : 2;
        return true;
      }
      case NodeNameHash("link"): link = ReadText(reader); return true;
      case NodeNameHash("userkey"): userKey = ReadText(reader); return true;
      case NodeNameHash("description"): description = ReadText(reader); return true;
      case NodeNameHash("metadata"):
        ReadDictionaryChild(reader, strict, pal, metadata, kMetadataDictionary, "elementinfo",
                            " can't contain more than one ");
        return true;
      case NodeNameHash("userdata"):
        // The first userdata node wins. A repeated one is an error in strict mode; otherwise it is
        // reported as handled and its content is not stored.
        if (userDataSeen) {
          if (strict) ThrowMoreThanOne("elementinfo", child);
          return true;
        }
        userDataSeen = true;
        if (reader.is_empty_element()) return true;
        // Both kinds of content share one pointer, so when several children follow each other the
        // last one replaces those before it.
        ReadChildren(reader, "userdata", strict, [&](uint32_t, const std::string& inner) {
          if (inner == "string") userData = std::make_unique<String>(ReadText(reader));
          else if (inner == "base64") userData = std::make_unique<Base64>(ReadText(reader));
          else return false;
          return true;
        });
        return true;
      default: return false;
    }
  });
}

void ElementInfo::Write(std::ostream& out, int level, const char* prefix) const {
  WriteStartTag(out, level, "elementinfo", prefix);
  const int l = level + 1;
  if (!name.empty()) WriteTextElement(out, l, "name", prefix, CutName(name));
  if (!id.empty()) WriteTextElement(out, l, "id", prefix, id);
  if (!guid.IsNull()) WriteGuidElement(out, l, "guid", prefix, guid);
  if (creationDate.IsSet()) {
    std::ostringstream s;
    creationDate.WriteDateTime(s, 4);
    WriteRawElement(out, l, "creationdate", prefix, s.str());
  }
  // Only the two known codes are written; the undefined one has no element.
  if (transmittedTc == 0 || transmittedTc == 1)
    WriteEmptyElementAttr(out, l, "transmittedtc", prefix, "type", transmittedTc == 0 ? "tod" : "user");
  if (!link.empty()) WriteTextElement(out, l, "link", prefix, link);
  if (!userKey.empty()) WriteTextElement(out, l, "userkey", prefix, userKey);
  if (userData) {
    WriteStartTag(out, l, "userdata", prefix);
    // The stored object writes its own element, so this method needn't know whether it holds a
    // String or a Base64.
    userData->Write(out, l + 1, prefix);
    WriteEndTag(out, l, "userdata", prefix);
  }
  if (!description.empty()) WriteTextElement(out, l, "description", prefix, description);
  if (metadata) metadata->Write(out, l, prefix);
  WriteEndTag(out, level, "elementinfo", prefix);
}

// ---- audio layout ----------------------------------------------------------

void AudioLayout::Read(xmlpp::TextReader& reader, bool strict) {
  if (reader.get_attribute_count() != 0) {
    const std::string text = reader.get_attribute("outputcanals");
    int64_t v = 0;
    // An empty or unreadable number leaves outputChannels alone; a negative value there means that
    // no number was given.
    if (!text.empty() && ExtractInt64(text, v)) outputChannels = static_cast<int32_t>(v);
  }
  if (!reader.is_empty_element()) {
    ReadChildren(reader, "audiolayout", strict, [&](uint32_t id, const std::string&) {
      if (id != NodeNameHash("audiotype")) return false;
      // An audiotype without attributes is accepted but adds no entry, while one with an unknown
      // type counts as mono.
      if (reader.get_attribute_count() != 0) {
        const std::string type = reader.get_attribute("type");
        audioTypes.push_back(type == "5.1" ? kAudio51 : type == "stereo" ? kAudioStereo : kAudioMono);
      }
      return true;
    });
  }
  // Must run after the children are read, since it caps the attribute at the channels the types
  // provide. With stereo and mono the sum is 2 + 1 = 3, so a given 8 becomes 3 and a given 2
  // stays. A number without audio types becomes 0.
  int32_t sum = 0;
  for (int32_t t : audioTypes) sum += t == kAudio51 ? 6 : t == kAudioStereo ? 2 : 1;
  if (outputChannels >= 0 && outputChannels > sum) outputChannels = sum;
}

void AudioLayout::Write(std::ostream& out, int level, const char* prefix) const {
  // An explicit 0 is still written; a negative number drops the attribute, so the count is again
  // taken from the types when read back.
  if (outputChannels >= 0)
    WriteStartTagAttr(out, level, "audiolayout", prefix, "outputcanals", std::to_string(outputChannels));
  else
    WriteStartTag(out, level, "audiolayout", prefix);
  for (int32_t t : audioTypes) WriteEmptyElementAttr(out, level + 1, "audiotype", prefix, "type", NameOf(kAudioTypes, t));
  WriteEndTag(out, level, "audiolayout", prefix);
}

int32_t AudioLayout::GetChannelCount() const {
  // An explicit number wins, 0 included. Otherwise the types are summed: 5.1 and stereo give 6 + 2
  // = 8. The weights must match those in Read.
  if (outputChannels >= 0) return outputChannels;
  int32_t sum = 0;
  for (int32_t t : audioTypes) sum += t == kAudio51 ? 6 : t == kAudioStereo ? 2 : 1;
  return sum;
}

// ---- channel selections ----------------------------------------------------

std::vector<int32_t> ParseCanal(std::string_view view) {
  // strtol needs a closing zero, which a string_view doesn't promise, hence the copy.
  const std::string text(view);
  std::vector<int32_t> list;
  const char* p = text.c_str();
  const char* const end = p + text.size();
  for (;;) {
    char* after = nullptr;
    errno = 0;
    const long v = std::strtol(p, &after, 10);
    // No digits were consumed, so the list ends here. "1,2" gives 1 and 2, but "1,,2" gives only
    // 1, because the second number would have to start at a comma.
    if (after == p) break;
    list.push_back(static_cast<int32_t>(v));
    // Stops at the end of the text before the next line can step past the closing zero.
    if (after >= end) break;
    // Skips exactly one character of whatever kind, so "1;2" is read like "1,2". Blanks after the
    // separator are skipped by strtol itself.
    p = after + 1;
  }
  return list;
}

std::string FormatCanal(const std::vector<int32_t>& list) {
  std::string out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ',';
    // Written as unsigned, so a stored -1 appears as 4294967295.
    out += std::to_string(static_cast<uint32_t>(list[i]));
  }
  return out;
}

// The caller supplies the node name, which lets one class serve nodes that differ only in their
// name.
void ChannelSelection::Read(xmlpp::TextReader& reader, bool strict, std::string_view name) {
  if (reader.is_empty_element()) return;
  ReadChildren(reader, name, strict, [&](uint32_t id, const std::string&) {
    if (id != NodeNameHash("canal")) return false;
    // A canal without numbers still adds an empty list, so the position of a list equals the
    // position of its canal node.
    lists.push_back(ParseCanal(ReadText(reader)));
    return true;
  });
}

void ChannelSelection::Write(std::ostream& out, int level, const char* prefix, std::string_view name) const {
  WriteStartTag(out, level, name, prefix);
  for (const auto& list : lists) WriteRawElement(out, level, "canal", prefix, FormatCanal(list));
  WriteEndTag(out, level, name, prefix);
}

// ---- virtual media ---------------------------------------------------------

void VirtualMediaItem::Read(xmlpp::TextReader& reader, bool strict) {
  if (reader.get_attribute_count() != 0) {
    type = Lookup(kVirtualTypes, reader.get_attribute("type"), kVirtualUndefined);
    const std::string color = reader.get_attribute("color");
    if (!color.empty()) {
      uint8_t r, g, b, a;
      // The four locals are uninitialised and are copied only after ParseColor succeeds. A bad
      // colour leaves the stored one unchanged unless strict makes it an error.
      if (ParseColor(color, r, g, b, a)) {
        red = r, green = g, blue = b, alpha = a;
      } else if (strict) {
        throw vrkmd::Exception("node virtualmediaitem has a bad formatted color attribute " + color);
      }
    }
  }
  // A missing or unknown type is settled here, before the children are looked at, so the object is
  // never left undefined after reading.
  if (type == kVirtualUndefined) type = kBlackClip;
  if (reader.is_empty_element()) return;
  const bool virtualClip = type == kVirtualClip;
  ReadChildren(reader, "virtualmediaitem", strict, [&](uint32_t id, const std::string&) {
    // The other clip types accept their children without storing them, even in strict mode; a
    // varid inside a blackclip is neither kept nor refused.
    if (!virtualClip) return true;
    if (id == NodeNameHash("varid")) {
      varid = ReadText(reader);
      return true;
    }
    if (id == NodeNameHash("boundary")) {
      // Index 2 is "undefined" in kBoundaries.
      boundary = Lookup(kBoundaries, ReadText(reader), 2);
      return true;
    }
    return false;
  });
}

void VirtualMediaItem::Write(std::ostream& out, int level, const char* prefix) const {
  // Only this type has children. It is written without its colour, while the other types carry the
  // colour as an attribute and drop varid and boundary.
  if (type == kVirtualClip) {
    WriteStartTagAttr(out, level, "virtualmediaitem", prefix, "type", "virtualclip");
    WriteTextElement(out, level + 1, "varid", prefix, varid);
    WriteRawElement(out, level + 1, "boundary", prefix, NameOf(kBoundaries, boundary));
    WriteEndTag(out, level, "virtualmediaitem", prefix);
    return;
  }
  Indent(out, level);
  out << '<' << (prefix ? std::string(prefix) + ":" : std::string()) << "virtualmediaitem";
  WriteAttribute(out, "type", NameOf(kVirtualTypes, type));
  if (HasColor()) WriteAttribute(out, "color", ColorText(red, green, blue, alpha));
  out << "/>\n";
}

// ---- events and effects ----------------------------------------------------

bool EventBody::ReadContent(xmlpp::TextReader& reader, bool strict, bool pal, const char* node) {
  if (reader.is_empty_element()) return false;
  // A start tag directly followed by its end tag has no content either, also
  // where the reader reports the two tags as nodes of their own.
  bool content = false;
  // Walks the nodes itself instead of using ReadChildren, because the caller has to learn whether
  // there was anything between the tags.
  while (reader.read()) {
    const int nodeType = reader.get_node_type();
    if (nodeType == xmlpp::TextReader::kEndElement) {
      // End tags of inner nodes are passed over; only the one with the name of this node ends the
      // loop.
      if (reader.get_name() == node) break;
      continue;
    }
    // Set before the element test, so text or a comment counts as content too. Effect::Read relies
    // on this result.
    content = true;
    if (nodeType != xmlpp::TextReader::kElement) continue;
    const std::string name = reader.get_name();
    const uint32_t id = NodeNameHash(name);
    // INT32_MIN marks a missing start, which keeps 0 usable as a real value.
    if (id == NodeNameHash("start"))
      start = static_cast<int32_t>(ReadInteger(reader, INT32_MIN));
    else if (id == NodeNameHash("parameters"))
      ReadDictionaryChild(reader, strict, pal, parameters, kParametersDictionary, node, " can't contain more than one ");
    else if (strict)
      ThrowCantContain(node, name);
  }
  return content;
}

void EventBody::WriteElement(std::ostream& out, int level, const char* prefix, const char* node,
                             const char* type) const {
  // With neither a start nor parameters the element is a single empty tag, which ReadContent
  // reports as having no content.
  if (start == INT32_MIN && !parameters) {
    WriteEmptyElementAttr(out, level, node, prefix, "type", type);
    return;
  }
  WriteStartTagAttr(out, level, node, prefix, "type", type);
  if (start != INT32_MIN) WriteIntegerElement(out, level + 1, "start", prefix, start);
  if (parameters) parameters->Write(out, level + 1, prefix);
  WriteEndTag(out, level, node, prefix);
}

void Event::Read(xmlpp::TextReader& reader, bool strict, bool pal) {
  // An unknown type becomes 0, "gpi"; without attributes the type keeps its value.
  if (reader.get_attribute_count() != 0) type = Lookup(kEventTypes, reader.get_attribute("type"), 0);
  ReadContent(reader, strict, pal, "event");
}

void Event::Write(std::ostream& out, int level, const char* prefix) const {
  WriteElement(out, level, prefix, "event", EventTypeName(type));
}

void Effect::Read(xmlpp::TextReader& reader, bool strict, bool pal) {
  using qvn::media::EdlClipEffect;
  if (reader.get_attribute_count() != 0) {
    type = qvn::media::EdlClipEffectOf(Lookup(kEffectTypes, reader.get_attribute("type"), 0));
    // The input and output levels are merged into one effect, so the distinction is gone once the
    // effect has been read.
    if (type == EdlClipEffect::kAudioInLevel || type == EdlClipEffect::kAudioOutLevel) type = EdlClipEffect::kAudioLevel;
  }
  const bool content = ReadContent(reader, strict, pal, "effect");
  // A mute with content mutes (on) or restores (off) every channel.
  const bool muteOn = type == EdlClipEffect::kAudioMuteOn;
  // An empty mute element gets no matrix, so it stays distinct from one with content.
  if (content && (muteOn || type == EdlClipEffect::kAudioMuteOff)) {
    // The content may have held no parameters child, so the dictionary might not exist yet.
    if (!parameters) parameters = CreateDictionary(kParametersDictionary);
    auto matrix = std::make_unique<Array>();
    // Entry i belongs to channel i. Muting gives sixteen zeros; restoring gives 1, 2, up to 16,
    // each channel mapped to itself.
    for (int i = 1; i <= 16; ++i) matrix->values.push_back(std::make_unique<Integer>(muteOn ? 0 : i));
    parameters->Set("matrix", std::move(matrix));
  }
}

void Effect::Write(std::ostream& out, int level, const char* prefix) const {
  WriteElement(out, level, prefix, "effect", EffectTypeName(type));
}

// ---- speed, start and stop modes -------------------------------------------

void Speed::Read(xmlpp::TextReader& reader, bool strict) {
  if (reader.is_empty_element()) return;
  ReadChildren(reader, "speed", strict, [&](uint32_t id, const std::string&) {
    if (id == NodeNameHash("numerator")) numerator = static_cast<int32_t>(ReadInteger(reader, 0));
    else if (id == NodeNameHash("denominator")) denominator = static_cast<int32_t>(ReadInteger(reader, 0));
    else return false;
    return true;
  });
}

void Speed::Write(std::ostream& out, int level, const char* prefix) const {
  WriteStartTag(out, level, "speed", prefix);
  WriteIntegerElement(out, level + 1, "numerator", prefix, numerator);
  WriteIntegerElement(out, level + 1, "denominator", prefix, denominator);
  WriteEndTag(out, level, "speed", prefix);
}

uint32_t Speed::Scale(uint32_t duration) const {
  // Must come first: the division below depends on Scales() being false for a numerator of 0.
  if (!Scales()) return duration;
  // Divides rounding up, so a started unit counts in full: 101 at 2/1 gives (101 * 1 + 2 - 1) / 2
  // = 51, and 100 at 1/2 gives 200. The product is formed in 64 bits because it can exceed 32.
  const int64_t scaled = (static_cast<int64_t>(duration) * denominator + numerator - 1) / numerator;
  return static_cast<uint32_t>(scaled);
}

void StartMode::Read(xmlpp::TextReader& reader, bool strict, bool pal) {
  if (reader.get_attribute_count() != 0) type = Lookup(kStartModes, reader.get_attribute("type"), kStartUndefined);
  if (reader.is_empty_element()) return;
  ReadChildren(reader, "startmode", strict, [&](uint32_t id, const std::string&) {
    // Both children are read whatever the type is, but Write emits only the one that belongs to
    // the type.
    if (id == NodeNameHash("gpi")) gpi = static_cast<int32_t>(ReadInteger(reader, 0));
    else if (id == NodeNameHash("startmodetime")) startTime = ParseTimeCode(ReadText(reader), pal);
    else return false;
    return true;
  });
}

void StartMode::Write(std::ostream& out, int level, const char* prefix) const {
  const char* name = NameOf(kStartModes, type);
  // These three types carry a value; the others are complete with their type attribute.
  if (type != kStartGpi && type != kStartOnTime && type != kStartJumpOnTime) {
    WriteEmptyElementAttr(out, level, "startmode", prefix, "type", name);
    return;
  }
  WriteStartTagAttr(out, level, "startmode", prefix, "type", name);
  // The gpi number is cut to 16 bits on the way out, so 65537 would be written as 1.
  if (type == kStartGpi)
    WriteUnsignedElement(out, level + 1, "gpi", prefix, static_cast<uint16_t>(gpi));
  else
    WriteTimeCodeElement(out, level + 1, "startmodetime", prefix, startTime);
  WriteEndTag(out, level, "startmode", prefix);
}

void StopMode::Read(xmlpp::TextReader& reader, bool strict) {
  // Unknown text gives kStopUndefined, whereas a node without attributes keeps the present type.
  if (reader.get_attribute_count() != 0) type = Lookup(kStopModes, reader.get_attribute("type"), kStopUndefined);
  if (reader.is_empty_element()) return;
  ReadChildren(reader, "stopmode", strict, [&](uint32_t id, const std::string&) {
    if (id != NodeNameHash("transitiontimer")) return false;
    transitionTimer = static_cast<int32_t>(ReadInteger(reader, 0));
    return true;
  });
}

void StopMode::Write(std::ostream& out, int level, const char* prefix) const {
  const char* name = NameOf(kStopModes, type);
  // A timer read under another type stays in the object but isn't written.
  if (type != kStopTransitionTimer) {
    WriteEmptyElementAttr(out, level, "stopmode", prefix, "type", name);
    return;
  }
  WriteStartTagAttr(out, level, "stopmode", prefix, "type", name);
  WriteUnsignedElement(out, level + 1, "transitiontimer", prefix, static_cast<uint32_t>(transitionTimer));
  WriteEndTag(out, level, "stopmode", prefix);
}

}  // namespace vrkedl
