#pragma once

// The Final Cut Pro X interchange document ("fcpxml" version 1.4): a tree of
// plain value records (formats and assets; a library of events holding
// clips) and its writer. Optional attributes stay absent until set; reading
// an absent one throws "<Name> isn't defined".

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace xmlpp {
class Document;
}

namespace FcpXml {

// Rational seconds, never reduced: 25/25s stays 25/25s.
struct Time {
  uint64_t value = 0;
  uint32_t timescale = 1;
  std::string ToString() const;
};

enum class TimeCodeFormat : int { DF = 0, NDF = 1 };
enum class MetadataType : int { String = 0, Boolean, Integer, Float, Date, Timecode };
enum class FieldOrder : int { UpperFirst = 0, LowerFirst, Progressive };

const char* ToString(TimeCodeFormat value);
const char* ToString(MetadataType value);
const char* ToString(FieldOrder value);

// An optional attribute whose getter names it when absent.
template <typename T>
class Optional {
 public:
  void Set(const T& value) { m_value = value; }
  bool IsSet() const { return m_value.has_value(); }
  const T& Get(const char* what) const;

 private:
  std::optional<T> m_value;
};

template <typename T>
const T& Optional<T>::Get(const char* what) const {
  if (!m_value) throw std::runtime_error(std::string(what) + " isn't defined");
  return *m_value;
}

struct Format {
  std::string id;
  std::string name;
  Optional<Time> frameDuration;
  Optional<FieldOrder> fieldOrder;
  Optional<uint32_t> width;
  Optional<uint32_t> height;

  void SetName(const std::string& v) { name = v; }
  void SetFrameDuration(const Time& v) { frameDuration.Set(v); }
  void SetFieldOrder(FieldOrder v) { fieldOrder.Set(v); }
  void SetWidth(uint32_t v) { width.Set(v); }
  void SetHeight(uint32_t v) { height.Set(v); }
  const Time& GetFrameDuration() const { return frameDuration.Get("FrameDuration"); }
  FieldOrder GetFieldOrder() const { return fieldOrder.Get("FieldOrder"); }
  uint32_t GetWidth() const { return width.Get("Width"); }
  uint32_t GetHeight() const { return height.Get("Height"); }
};

struct Metadata {
  std::string key;
  std::vector<std::string> values;
  bool editable = false;
  MetadataType type = MetadataType::String;
  std::string displayName;
  std::string source = "Vrk Systems";
  std::string description;

  void AddValue(const std::string& v) { values.push_back(v); }
};

struct Asset {
  std::string id;
  std::string name;
  std::string src;
  std::string format;
  Optional<Time> start;
  Optional<Time> duration;
  Optional<bool> hasVideo;
  Optional<bool> hasAudio;
  Optional<uint16_t> audioSources;
  Optional<uint16_t> audioChannels;
  Optional<uint32_t> audioRate;
  std::map<std::string, Metadata> metadata;

  // Throws when the key is present.
  Metadata& AddMetadata(const std::string& key);
  void SetStart(const Time& v) { start.Set(v); }
  void SetDuration(const Time& v) { duration.Set(v); }
  void SetHasVideo(bool v) { hasVideo.Set(v); }
  void SetHasAudio(bool v) { hasAudio.Set(v); }
  void SetAudioSources(uint16_t v) { audioSources.Set(v); }
  void SetAudioChannels(uint16_t v) { audioChannels.Set(v); }
  void SetAudioRate(uint32_t v) { audioRate.Set(v); }
  const Time& GetStart() const { return start.Get("Start"); }
  const Time& GetDuration() const { return duration.Get("Duration"); }
  bool GetHasVideo() const { return hasVideo.Get("HasVideo"); }
  bool GetHasAudio() const { return hasAudio.Get("HasAudio"); }
  uint16_t GetAudioSources() const { return audioSources.Get("AudioSources"); }
  uint16_t GetAudioChannels() const { return audioChannels.Get("AudioChannels"); }
  uint32_t GetAudioRate() const { return audioRate.Get("AudioRate"); }
};

struct Audio {
  std::string ref;
  Optional<Time> offset;
  Optional<Time> start;
  Time duration;
  std::vector<uint16_t> srcCh;

  const Time& GetOffset() const { return offset.Get("Offset"); }
  const Time& GetStart() const { return start.Get("Start"); }
};

struct Marker {
  Time start;
  Time duration{100, 2500};
  std::string value;
  Optional<bool> completed;
};

struct Video {
  Optional<Time> offset;
  Optional<Time> start;
  std::string ref;
  Time duration;
  std::vector<Audio> audios;
  std::vector<Marker> markers;

  const Time& GetOffset() const { return offset.Get("Offset"); }
  const Time& GetStart() const { return start.Get("Start"); }
  Audio& AddAudio() { return audios.emplace_back(); }
  Marker& AddMarker() { return markers.emplace_back(); }
};

struct Clip {
  std::string name;
  Time duration;
  std::string format;
  std::optional<TimeCodeFormat> tcFormat;
  Optional<Time> offset;
  Optional<Time> start;
  std::unique_ptr<Video> video;

  // Replaces the clip's video with a default one.
  Video& CreateVideo();
  void SetTCFormat(TimeCodeFormat v) { tcFormat = v; }
  TimeCodeFormat GetTCFormat() const;
  const Time& GetOffset() const { return offset.Get("Offset"); }
  const Time& GetStart() const { return start.Get("Start"); }
};

struct Event {
  std::string name;
  std::unordered_map<std::string, Clip> clips;

  // Throws when the name is present; the event is then unchanged.
  Clip& AddClip(const std::string& name);
};

struct Library {
  std::string location;
  std::map<std::string, Event> events;

  Event& AddEvent(const std::string& name);
};

struct Resources {
  std::map<std::string, Format> formats;
  std::map<std::string, Asset> assets;

  Format& AddFormat(const std::string& id);
  Asset& AddAsset(const std::string& id);
};

class FcpXmlDocument {
 public:
  FcpXmlDocument();
  virtual ~FcpXmlDocument();

  // Made empty on first use.
  Resources& GetResources();
  Library& GetLibrary();
  const Resources* FindResources() const { return m_resources.get(); }
  const Library* FindLibrary() const { return m_library.get(); }

 private:
  std::unique_ptr<Resources> m_resources;
  std::unique_ptr<Library> m_library;
};

class FcpXmlWriter {
 public:
  explicit FcpXmlWriter(const FcpXmlDocument& document);
  ~FcpXmlWriter();
  FcpXmlWriter(const FcpXmlWriter&) = delete;
  FcpXmlWriter& operator=(const FcpXmlWriter&) = delete;

  // Builds the XML tree and writes it formatted; the XML library's
  // exception propagates when the file cannot be written.
  void Save(const std::string& fileName);
  // The same tree as text, for callers that write it themselves.
  std::string ToString();

 private:
  void Build();

  const FcpXmlDocument& m_document;
  std::unique_ptr<xmlpp::Document> m_xml;
};

}  // namespace FcpXml
