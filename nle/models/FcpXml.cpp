/*
 * Holds a Final Cut Pro X document as a tree of plain objects and writes it out as fcpxml. Callers
 * fill resources and library through the Add methods, which refuse a duplicate key and copy the
 * key into the new object, since the writer takes names and ids from the objects and not from the
 * map keys. Saving or converting to text first builds a new XML tree from the model, going down
 * from resources and library to events, clips, video, audio and markers. Optional values that were
 * not set leave no attribute behind.
 */
#include "nle/models/FcpXml.h"

#include <stdexcept>
#include <type_traits>

#include "toolbox/xmlpp/document.h"
#include "toolbox/xmlpp/element.h"

namespace FcpXml {

// Writes seconds as a fraction without reducing it: value 1001 with timescale 30000 gives
// "1001/30000s", and 50 with 25 stays "50/25s". A timescale of 1 drops the denominator, so 5 gives
// "5s".
std::string Time::ToString() const {
  if (timescale == 1) return std::to_string(value) + "s";
  return std::to_string(value) + "/" + std::to_string(timescale) + "s";
}

const char* ToString(TimeCodeFormat value) {
  switch (value) {
    case TimeCodeFormat::DF: return "DF";
    case TimeCodeFormat::NDF: return "NDF";
  }
  // Reached only by a number outside the enumerators, such as one from a cast. A new enumerator
  // needs its own case above, or it ends here as well.
  throw std::runtime_error("Unknown TimeCodeFormat value");
}

const char* ToString(MetadataType value) {
  switch (value) {
    case MetadataType::String: return "string";
    case MetadataType::Boolean: return "boolean";
    case MetadataType::Integer: return "integer";
    case MetadataType::Float: return "float";
    case MetadataType::Date: return "date";
    case MetadataType::Timecode: return "timecode";
  }
  throw std::runtime_error("Unknown MetadataType value");
}

const char* ToString(FieldOrder value) {
  switch (value) {
    case FieldOrder::UpperFirst: return "upper first";
    case FieldOrder::LowerFirst: return "lower first";
    case FieldOrder::Progressive: return "progressive";
  }
  throw std::runtime_error("Unknown FieldOrder value");
}

namespace {

// try_emplace leaves an existing entry untouched, so a duplicate key throws with the first object
// still intact. A new entry is default-constructed and returned for the caller to fill.
template <typename Map>
auto& AddKeyed(Map& map, const std::string& key, const char* error) {
  auto [it, inserted] = map.try_emplace(key);
  if (!inserted) throw std::runtime_error(error);
  return it->second;
}

const char* Bool(bool on) { return on ? "1" : "0"; }

// Picks the text form by type at compile time; a type without a branch of its own must be one that
// std::to_string takes. A value that was set to 0 or false is still written, as only the unset
// state omits the attribute.
template <typename T>
void SetIf(xmlpp::Element* element, const char* name, const Optional<T>& value) {
  if (!value.IsSet()) return;
  if constexpr (std::is_same_v<T, Time>)
    element->set_attribute(name, value.Get(name).ToString());
  else if constexpr (std::is_same_v<T, bool>)
    element->set_attribute(name, Bool(value.Get(name)));
  else if constexpr (std::is_same_v<T, FieldOrder>)
    element->set_attribute(name, ToString(value.Get(name)));
  else
    element->set_attribute(name, std::to_string(value.Get(name)));
}

// For strings, empty counts as unset, so an empty text can't be written through here.
void SetIfNotEmpty(xmlpp::Element* element, const char* name, const std::string& value) {
  if (!value.empty()) element->set_attribute(name, value);
}

// Puts the separator before each value but the first: "a" and "b" give "a, b".
std::string Join(const std::vector<std::string>& values) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) out += (i == 0 ? "" : ", ") + values[i];
  return out;
}

// The id is written in any case because assets and clips refer to a format by it.
void WriteFormat(xmlpp::Element* parent, const Format& format) {
  auto* e = parent->add_child("format");
  e->set_attribute("id", format.id);
  SetIfNotEmpty(e, "name", format.name);
  SetIf(e, "frameDuration", format.frameDuration);
  SetIf(e, "fieldOrder", format.fieldOrder);
  SetIf(e, "width", format.width);
  SetIf(e, "height", format.height);
}

void WriteAsset(xmlpp::Element* parent, const Asset& asset) {
  auto* e = parent->add_child("asset");
  e->set_attribute("id", asset.id);
  e->set_attribute("name", asset.name);
  e->set_attribute("src", asset.src);
  // Holds the id of a format; nothing here checks that such a format was added.
  e->set_attribute("format", asset.format);
  SetIf(e, "start", asset.start);
  SetIf(e, "duration", asset.duration);
  SetIf(e, "hasVideo", asset.hasVideo);
  SetIf(e, "hasAudio", asset.hasAudio);
  SetIf(e, "audioSources", asset.audioSources);
  SetIf(e, "audioChannels", asset.audioChannels);
  SetIf(e, "audioRate", asset.audioRate);
  // Returns early so that an asset without metadata gets no empty metadata element.
  if (asset.metadata.empty()) return;
  auto* metadata = e->add_child("metadata");
  for (const auto& [key, md] : asset.metadata) {
    auto* m = metadata->add_child("md");
    m->set_attribute("key", md.key);
    m->set_attribute("type", ToString(md.type));
    m->set_attribute("source", md.source);
    m->set_attribute("editable", Bool(md.editable));
    SetIfNotEmpty(m, "displayName", md.displayName);
    SetIfNotEmpty(m, "description", md.description);
    if (!md.values.empty()) m->set_attribute("value", Join(md.values));
  }
}

void WriteVideo(xmlpp::Element* parent, const Video& video) {
  auto* e = parent->add_child("video");
  e->set_attribute("duration", video.duration.ToString());
  SetIf(e, "offset", video.offset);
  SetIf(e, "start", video.start);
  SetIfNotEmpty(e, "ref", video.ref);
  // Counts the audio elements from 1. The first gets lane -1 and srcID 1, the second lane -2 and
  // srcID 2; negative lanes place the sound below the picture. The order of the audio list
  // therefore decides both numbers.
  int lane = 0;
  for (const auto& audio : video.audios) {
    ++lane;
    auto* a = e->add_child("audio");
    a->set_attribute("lane", std::to_string(-lane));
    a->set_attribute("srcID", std::to_string(lane));
    a->set_attribute("ref", audio.ref);
    a->set_attribute("duration", audio.duration.ToString());
    SetIf(a, "offset", audio.offset);
    SetIf(a, "start", audio.start);
    if (!audio.srcCh.empty()) {
      std::string channels;
      // Channels 1 and 2 become "1, 2"; an empty list writes no srcCh at all.
      for (auto ch : audio.srcCh) channels += (channels.empty() ? "" : ", ") + std::to_string(ch);
      a->set_attribute("srcCh", channels);
    }
  }
  for (const auto& marker : video.markers) {
    auto* m = e->add_child("marker");
    m->set_attribute("start", marker.start.ToString());
    m->set_attribute("value", marker.value);
    m->set_attribute("duration", marker.duration.ToString());
    SetIf(m, "completed", marker.completed);
  }
}

void WriteClip(xmlpp::Element* parent, const Clip& clip) {
  auto* e = parent->add_child("clip");
  e->set_attribute("duration", clip.duration.ToString());
  SetIfNotEmpty(e, "name", clip.name);
  SetIfNotEmpty(e, "format", clip.format);
  // An unset timecode format is skipped here, whereas GetTCFormat throws for it.
  if (clip.tcFormat) e->set_attribute("tcFormat", ToString(*clip.tcFormat));
  SetIf(e, "offset", clip.offset);
  SetIf(e, "start", clip.start);
  if (clip.video) WriteVideo(e, *clip.video);
}

}  // namespace

Metadata& Asset::AddMetadata(const std::string& key) {
  auto& md = AddKeyed(metadata, key, "This metadata key already exists");
  md.key = key;
  return md;
}

// A second call replaces the earlier video and destroys it, so references from the first call must
// not be used afterwards.
Video& Clip::CreateVideo() {
  video = std::make_unique<Video>();
  return *video;
}

TimeCodeFormat Clip::GetTCFormat() const {
  if (!tcFormat) throw std::runtime_error("TCFormat null");
  return *tcFormat;
}

// Names need to be unique only within one event; another event may hold a clip of the same name.
Clip& Event::AddClip(const std::string& clipName) {
  auto& clip = AddKeyed(clips, clipName, "This clip name already exists");
  clip.name = clipName;
  return clip;
}

Event& Library::AddEvent(const std::string& eventName) {
  auto& event = AddKeyed(events, eventName, "This event name already exists");
  event.name = eventName;
  return event;
}

Format& Resources::AddFormat(const std::string& id) {
  auto& format = AddKeyed(formats, id, "This format id already exists");
  format.id = id;
  return format;
}

Asset& Resources::AddAsset(const std::string& id) {
  auto& asset = AddKeyed(assets, id, "This asset id already exists");
  asset.id = id;
  return asset;
}

FcpXmlDocument::FcpXmlDocument() = default;
FcpXmlDocument::~FcpXmlDocument() = default;

// Creates the section on first use. Merely asking for it is enough to make the writer put out a
// resources element, even an empty one.
Resources& FcpXmlDocument::GetResources() {
  if (!m_resources) m_resources = std::make_unique<Resources>();
  return *m_resources;
}

Library& FcpXmlDocument::GetLibrary() {
  if (!m_library) m_library = std::make_unique<Library>();
  return *m_library;
}

FcpXmlWriter::FcpXmlWriter(const FcpXmlDocument& document) : m_document(document) {}
// Defined here because destroying the owned XML document needs its full type, which this file
// includes.
FcpXmlWriter::~FcpXmlWriter() = default;

void FcpXmlWriter::Build() {
  // Starts a new tree on each call, so Save followed by ToString doesn't add a second root to the
  // old one.
  m_xml = std::make_unique<xmlpp::Document>("1.0");
  auto* root = m_xml->create_root_node("fcpxml");
  root->set_attribute("version", "1.4");
  // The Find methods may give null, in which case the section is left out, unlike with the
  // creating getters.
  if (const auto* resources = m_document.FindResources()) {
    auto* e = root->add_child("resources");
    // Formats come before assets, so each format precedes the assets that name it.
    for (const auto& [id, format] : resources->formats) WriteFormat(e, format);
    for (const auto& [id, asset] : resources->assets) WriteAsset(e, asset);
  }
  if (const auto* library = m_document.FindLibrary()) {
    auto* e = root->add_child("library");
    // The location is written even when empty, while an event without a name gets no name
    // attribute.
    e->set_attribute("location", library->location);
    for (const auto& [name, event] : library->events) {
      auto* ev = e->add_child("event");
      SetIfNotEmpty(ev, "name", event.name);
      for (const auto& [clipName, clip] : event.clips) WriteClip(ev, clip);
    }
  }
}

void FcpXmlWriter::Save(const std::string& fileName) {
  Build();
  m_xml->write_to_file_formatted(fileName);
}

std::string FcpXmlWriter::ToString() {
  Build();
  return m_xml->write_to_string_formatted();
}

}  // namespace FcpXml
