/*
 * Writes the xmeml tree through wrappers that each hold a raw pointer to one element and put
 * values straight into it, so there is no separate save step here. The document makes clips and
 * sequences, these make tracks, tracks make clip and transition items, and items make files,
 * multiclips and effects. The maker owns the wrapper and hands back a plain pointer that the
 * caller must not delete. Track does the timeline arithmetic: its running position and its last
 * item decide where the next one goes, so items must be added in timeline order.
 */
#include "nle/models/Xmeml.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "nle/models/XmemlEffects.h"
#include "toolbox/xmlpp/textnode.h"

namespace Xmeml {
namespace {

// N is deduced from the table, so a lookup can't run past the end when a table changes. Negative
// indexes are rejected before the cast to size_t, which would turn them into huge values.
// TimebaseText(8), one past the last entry, gives "unknown".
template <std::size_t N>
const char* Pick(const char* const (&table)[N], int index) {
  return index >= 0 && static_cast<std::size_t>(index) < N ? table[index] : "unknown";
}

std::string Whole(long long value) { return std::to_string(value); }

}  // namespace

// Entries are looked up by Timebase value, so both lists must keep the same order: k24 is 6 and
// finds "24".
const char* TimebaseText(int timebase) {
  static const char* const kTexts[] = {"60", "59.94", "50", "30", "29.97", "25", "24", "23.98"};
  return Pick(kTexts, timebase);
}

const char* CommentElementName(int kind) {
  static const char* const kNames[] = {"mastercomment1", "mastercomment2", "mastercomment3",
                                       "mastercomment4", "clipcommenta",   "clipcommentb"};
  return Pick(kNames, kind);
}

const char* PixelAspectText(int ratio) {
  static const char* const kTexts[] = {"Square",       "NTSC-601",       "PAL-601",
                                       "HD-(960x720)", "HD-(1280x1080)", "HD-(1440x1080)"};
  return Pick(kTexts, ratio);
}

const char* FieldDominanceText(int dominance) {
  static const char* const kTexts[] = {"none", "upper", "lower"};
  return Pick(kTexts, dominance);
}

const char* SampleDepthText(int depth) {
  static const char* const kTexts[] = {"8", "16", "24"};
  return Pick(kTexts, depth);
}

namespace Effects {
const char* AlignmentText(int alignment) {
  static const char* const kTexts[] = {"start", "center", "end", "end-black", "start-black"};
  return Pick(kTexts, alignment);
}
}  // namespace Effects

// Whole values take the integer path because to_chars picks the shortest form and would write
// 100000 as "1e+05". The bound keeps the cast within long long; larger values, infinities and NaN
// go to to_chars. 100.0 gives "100" and 2.5 gives "2.5".
std::string FormatReal(double value) {
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.0e15)
    return Whole(static_cast<long long>(value));
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  // to_chars writes no terminating zero, so the string is built from the end pointer.
  return std::string(buffer, result.ptr);
}

xmlpp::Element* FindChild(const xmlpp::Element* parent, const std::string& name) {
  for (xmlpp::Node* node : parent->children) {
    // Children can also be text nodes, so the kind is checked before the downcast.
    if (node->kind() == xmlpp::detail::NodeKind::element && node->name == name)
      return static_cast<xmlpp::Element*>(node);
  }
  return nullptr;
}

// Suits elements that occur once under their parent. Repeated ones, such as "marker", "track" or
// "angle", must use add_child, or the second would overwrite the first.
xmlpp::Element* Child(xmlpp::Element* parent, const std::string& name) {
  xmlpp::Element* child = FindChild(parent, name);
  return child != nullptr ? child : parent->add_child(name);
}

xmlpp::Element* SetChildText(xmlpp::Element* parent, const std::string& name, const std::string& text) {
  xmlpp::Element* child = Child(parent, name);
  child->set_child_text(text);
  return child;
}

void SetRateOn(xmlpp::Element* element, bool ntsc, int timebase) {
  xmlpp::Element* rate = Child(element, "rate");
  SetChildText(rate, "ntsc", Bool(ntsc));
  SetChildText(rate, "timebase", TimebaseText(timebase));
}

// XmlElem

void XmlElem::SetId(const std::string& id) { m_element->set_attribute("id", id); }
void XmlElem::SetName(const std::string& text) { SetText("name", text); }
void XmlElem::SetUuid(const std::string& text) { SetText("uuid", text); }

void XmlElem::SetMasterClip(const std::string& id, bool isMaster) {
  SetText("masterclipid", id);
  SetText("ismasterclip", Bool(isMaster));
}

void XmlElem::SetMasterClipId(const std::string& id) { SetText("masterclipid", id); }
void XmlElem::SetDuration(uint32_t frames) { SetText("duration", Whole(frames)); }
// With two overloads, a plain int argument is ambiguous; pass a uint32_t or a double.
void XmlElem::SetDuration(double frames) { SetText("duration", FormatReal(frames)); }
void XmlElem::SetIn(uint32_t frames) { SetText("in", Whole(frames)); }
void XmlElem::SetOut(uint32_t frames) { SetText("out", Whole(frames)); }
void XmlElem::SetRate(bool ntsc, int timebase) { SetRateOn(m_element, ntsc, timebase); }

// The timebase is the nominal whole rate and the NTSC flag stands for the 1000/1001 slowdown: TRUE
// with 30 means 29.97 frames per second. Values without a case, 3 among them, get 25 without the
// flag.
void XmlElem::SetRateFromVideoSystem(int videoSystem) {
  switch (videoSystem) {
    case 1: SetRate(true, k24); break;  // 23.976
    case 2: SetRate(false, k24); break;
    case 4:
    case 5: SetRate(true, k30); break;
    case 6: SetRate(false, k50); break;
    case 7:
    case 8: SetRate(true, k60); break;
    default: SetRate(false, k25); break;
  }
}

void XmlElem::SetComment(int kind, const std::string& text) {
  SetChildText(Child(m_element, "comments"), CommentElementName(kind), text);
}

// Appends a new marker on each call, even for the same name and position. The colour's alpha is
// fixed at 0.
void XmlElem::AddMarker(const std::string& name, const std::string& comment, double in, double out, int red,
                        int green, int blue) {
  xmlpp::Element* marker = m_element->add_child("marker");
  SetChildText(marker, "in", FormatReal(in));
  SetChildText(marker, "out", FormatReal(out));
  SetChildText(marker, "name", name);
  SetChildText(marker, "comment", comment);
  xmlpp::Element* color = Child(marker, "color");
  SetChildText(color, "alpha", "0");
  SetChildText(color, "red", Whole(red));
  SetChildText(color, "green", Whole(green));
  SetChildText(color, "blue", Whole(blue));
}

void XmlElem::Disable() { SetText("enabled", "FALSE"); }

// Multiclip and angles

void Angle::SetClipRef(const std::string& clipId) { Child(Element(), "clip")->set_attribute("id", clipId); }

void Angle::SetActive() {
  SetText("activevideoangle", "TRUE");
  SetText("activeaudioangle", "TRUE");
}

Multiclip::~Multiclip() = default;
void Multiclip::SetNotCollapsed() { SetText("collapsed", "FALSE"); }
void Multiclip::SetSyncType() { SetText("synctype", "3"); }

// The angles are held by unique_ptr, so returned pointers stay valid when the vector grows.
Angle* Multiclip::AddAngle(const std::string& clipId, bool active) {
  auto angle = std::make_unique<Angle>(Element()->add_child("angle"));
  angle->SetClipRef(clipId);
  if (active) angle->SetActive();
  m_angles.push_back(std::move(angle));
  return m_angles.back().get();
}

// Track items

void TrackItem::SetStart(double position) {
  // Once AddClipItem has locked the start, later calls are silently ignored, so a caller setting
  // positions itself can't overwrite the value chosen next to a transition.
  if (!m_startLocked) SetText("start", FormatReal(position));
}

void TrackItem::SetEnd(double position) { SetText("end", FormatReal(position)); }

void TrackItem::AddLinks(const std::vector<std::string>& refs, int audioCount) {
  if (refs.empty()) return;
  xmlpp::Element* link = Child(Element(), "link");
  SetChildText(link, "linkclipref", refs[0]);
  SetChildText(link, "mediatype", "video");
  // Bounded by both the count and the list: with three refs and an audioCount of 5, two audio
  // links are written. Index 0 is the video item, so audio starts at 1.
  for (int i = 1; i <= audioCount && static_cast<std::size_t>(i) < refs.size(); ++i) {
    xmlpp::Element* audio = Element()->add_child("link");
    SetChildText(audio, "linkclipref", refs[i]);
    SetChildText(audio, "mediatype", "audio");
    SetChildText(audio, "groupindex", "1");
  }
}

void TrackItem::SetFileRef(const std::string& id) { Child(Element(), "file")->set_attribute("id", id); }

// Defined here because the header only forward-declares Effects::Effect, and destroying the
// unique_ptr members needs the complete type.
ClipItem::~ClipItem() = default;

// Keeps the number as well, since GetIn doesn't read it back from the XML. This hides the
// non-virtual XmlElem::SetIn; a call through an XmlElem pointer would leave m_in unchanged.
void ClipItem::SetIn(double position) {
  m_in = position;
  SetText("in", FormatReal(position));
}

void ClipItem::SetOut(double position) {
  m_out = position;
  SetText("out", FormatReal(position));
}

void ClipItem::SetSourceTrack(bool isVideo) {
  SetChildText(Child(Element(), "sourcetrack"), "mediatype", isVideo ? "video" : "audio");
}

void ClipItem::SetSourceTrackIndex(int index) {
  SetChildText(Child(Element(), "sourcetrack"), "trackindex", Whole(index));
}

// A second call reuses the "file" element but replaces its wrapper, so the pointer returned
// earlier becomes invalid. SetFileRef writes to the same element.
File* ClipItem::AddFile(const std::string& id) {
  m_file = std::make_unique<File>(Child(Element(), "file"));
  m_file->SetId(id);
  return m_file.get();
}

Multiclip* ClipItem::AddMulticlip(const std::string& id) {
  m_multiclip = std::make_unique<Multiclip>(Child(Element(), "multiclip"));
  m_multiclip->SetId(id);
  return m_multiclip.get();
}

Effects::Effect* ClipItem::AddFilter(int kind) {
  xmlpp::Element* effect = Element()->add_child("filter")->add_child("effect");
  std::unique_ptr<Effects::Effect> made = Effects::CreateEffect(effect, kind);
  if (!made) return nullptr;
  m_filters.push_back(std::move(made));
  return m_filters.back().get();
}

TransitionItem::~TransitionItem() = default;

// The stored number matters to Track::AddClipItem, which reads it when placing the following clip.
// AddTransitionItem doesn't pass its own alignment on, so call this before adding that clip; until
// then the item reports kCenter.
void TransitionItem::SetAlignment(int alignment) {
  SetText("alignment", Effects::AlignmentText(alignment));
  m_alignment = alignment;
}

Effects::Effect* TransitionItem::SetEffect(int kind) {
  xmlpp::Element* element;
  if (m_effect) {
    // The element must be removed before the reset, because the old wrapper is what knows the
    // element.
    Element()->remove_child(m_effect->Element());
    m_effect.reset();
    element = Element()->add_child("effect");
  } else {
    // No effect is held, either on the first call or after an unsupported kind. Child then reuses
    // any "effect" element left behind.
    element = Child(Element(), "effect");
  }
  m_effect = Effects::CreateEffect(element, kind);
  return m_effect.get();
}

// Tracks

Track::~Track() = default;

// Places the item at the running position, which marks where the next clip begins. With a duration
// of zero or less no times are written and the position stays, but the item still counts as the
// last one. Example: a clip of 100 takes 0 to 100; a centred transition of 20 takes 80 to 100 and
// moves the position back to 80; a following clip of 50 gets start -1 and end 130.
ClipItem* Track::AddClipItem(const std::string& id, double duration) {
  auto item = std::make_unique<ClipItem>(Element()->add_child("clipitem"));
  item->SetSourceTrack(IsVideo());
  if (!id.empty()) item->SetId(id);
  if (duration > 0) {
    item->SetDuration(duration);
    if (m_items.empty()) {
      item->SetStart(0);
      item->SetEnd(duration);
      m_position += duration;
    } else if (const auto* transition = dynamic_cast<const TransitionItem*>(m_items.back().get())) {
      const double previous = m_position;
      m_position = previous + duration;
      // A start of -1 leaves the edge to the transition before it. After an end-black transition
      // nothing overlaps, so the clip gets its real start.
      item->SetStart(transition->GetAlignment() == Effects::kEndBlack ? previous : -1);
      // The lock has to follow SetStart, which does nothing once it is set.
      item->LockStart();
      item->SetEnd(m_position);
    } else {
      item->SetStart(m_position);
      m_position += duration;
      item->SetEnd(m_position);
    }
  }
  m_items.push_back(std::move(item));
  return static_cast<ClipItem*>(m_items.back().get());
}

// Takes the position as the end of the previous clip and the duration as the length of the
// overlap.
TransitionItem* Track::AddTransitionItem(int alignment, double duration) {
  auto item = std::make_unique<TransitionItem>(Element()->add_child("transitionitem"));
  if (m_items.empty()) {
    item->SetStart(m_position);
    item->SetEnd(m_position + duration);
  } else if (auto* clip = dynamic_cast<ClipItem*>(m_items.back().get())) {
    // A fade from black lies over the start of the next clip, so it begins at the position and
    // leaves the previous clip's end alone.
    if (alignment == Effects::kStartBlack) {
      item->SetStart(m_position);
      item->SetEnd(m_position + duration);
    } else {
      // The transition covers the tail of the previous clip, whose end becomes -1 to hand that
      // edge over. After a clip ending at 100, a transition of 20 runs from 80 to 100.
      clip->SetEnd(-1);
      item->SetStart(m_position - duration);
      item->SetEnd(m_position);
    }
  } else {
    item->SetStart(m_position);
    item->SetEnd(m_position + duration);
  }
  // Pulls the next clip back so that both clips run under the transition. Fades to or from black
  // involve one clip only and leave the position as it is.
  if (alignment != Effects::kEndBlack && alignment != Effects::kStartBlack) m_position -= duration;
  m_items.push_back(std::move(item));
  return static_cast<TransitionItem*>(m_items.back().get());
}

void AudioTrack::SetOutputChannelIndex(int index) { SetText("outputchannelindex", Whole(index)); }

TrackHolder::~TrackHolder() = default;

// "media" and "video" are shared by all video tracks; only "track" is new. Video and audio tracks
// sit together in m_tracks, in order of creation.
VideoTrack* TrackHolder::AddVideoTrack() {
  xmlpp::Element* video = Child(Child(Element(), "media"), "video");
  auto track = std::make_unique<VideoTrack>(video->add_child("track"));
  VideoTrack* result = track.get();
  m_tracks.push_back(std::move(track));
  return result;
}

AudioTrack* TrackHolder::AddAudioTrack() {
  xmlpp::Element* audio = Child(Child(Element(), "media"), "audio");
  auto track = std::make_unique<AudioTrack>(audio->add_child("track"));
  AudioTrack* result = track.get();
  m_tracks.push_back(std::move(track));
  return result;
}

// Document

XmemlDocument::XmemlDocument() : m_document("1.0") {
  m_document.set_internal_subset("xmeml", "", "");
  m_root = m_document.create_root_node("xmeml");
  m_root->set_attribute("version", "5");
}

// The wrappers point into m_document's tree, so they are released while it still exists.
XmemlDocument::~XmemlDocument() {
  m_clips.clear();
  m_sequences.clear();
}

// An empty id leaves the attribute out instead of writing an empty one.
Clip* XmemlDocument::AddClip(const std::string& id) {
  auto clip = std::make_unique<Clip>(m_root->add_child("clip"));
  if (!id.empty()) clip->SetId(id);
  m_clips.push_back(std::move(clip));
  return m_clips.back().get();
}

Sequence* XmemlDocument::AddSequence(const std::string& id) {
  auto sequence = std::make_unique<Sequence>(m_root->add_child("sequence"));
  if (!id.empty()) sequence->SetId(id);
  m_sequences.push_back(std::move(sequence));
  return m_sequences.back().get();
}

}  // namespace Xmeml
