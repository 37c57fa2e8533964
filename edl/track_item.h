#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "edl/dictionary.h"
#include "edl/element_details.h"
#include "edl/guid.h"
#include "edl/metadata/clip_metadata.h"
#include "toolbox/datetime/TcDate.h"

namespace vrkedl {

class Edit;
class Track;
class Marker;
class Log;

enum TrackItemKind : int32_t {
  kGroupItem = 0,
  kCommentaryItem = 1,
  kEditReferenceItem = 2,
  kElementItem = 3,
  kLoopItem = 4,
  kMarkerItem = 5,
  kTransitionEffectItem = 6,
};

inline constexpr int32_t kNotSet = INT32_MIN;
inline constexpr uint32_t kDurationNotSet = 0xFFFFFFFF;

// One entry of a track, group or loop.
class TrackItem {
 public:
  explicit TrackItem(int32_t kind) : kind(kind) {}
  TrackItem(const TrackItem&) = delete;
  TrackItem& operator=(const TrackItem&) = delete;
  virtual ~TrackItem() = default;

  virtual void Read(xmlpp::TextReader& reader, bool strict, bool pal) = 0;
  virtual void Write(std::ostream& out, int level, const char* prefix) const = 0;
  int32_t GetKind() const { return kind; }
  virtual std::string_view GetNodeName() const = 0;
  uint32_t GetNodeId() const { return NodeNameHash(GetNodeName()); }
  // This item's share of the timeline count in `mode` (see the track).
  virtual uint32_t CountTimeline(bool& startsWithMedia, bool& endsWithMedia, const TrackItem*& previousMedia,
                                 int mode) const;
  uint32_t CountTimelineAlone(int mode) const;
  virtual void SetGuid(const vrkmd::Guid& value) { guid = value; }
  virtual const vrkmd::Guid& GetGuid() const { return guid; }
  // Elements and edit references: the items that play.
  bool IsMedia() const { return kind == kEditReferenceItem || kind == kElementItem; }
  // Elements, edit references and transitions: the items that take time.
  bool IsTimelineItem() const { return IsMedia() || kind == kTransitionEffectItem; }
  virtual TrackItem* FirstTimelineItem() { return nullptr; }
  virtual TrackItem* LastTimelineItem() { return nullptr; }
  // Timeline interval [start, end); -1 where the item has none.
  virtual void GetInOut(int32_t& start, int32_t& end) const {
    start = -1;
    end = -1;
  }

  vrkmd::Guid guid;

 protected:
  int32_t kind;
};

using TrackItemPtr = std::unique_ptr<TrackItem>;
using TrackItemList = std::vector<TrackItemPtr>;

// Where the material of a media item is.
class Location {
 public:
  virtual ~Location() = default;
  virtual void Read(xmlpp::TextReader& reader, bool strict, bool pal) = 0;
  virtual void Write(std::ostream& out, int level, const char* prefix) const = 0;
  virtual std::unique_ptr<Location> Clone() const = 0;
};

class FileLocation : public Location {
 public:
  void Read(xmlpp::TextReader& reader, bool strict, bool pal) override;
  void Write(std::ostream& out, int level, const char* prefix) const override;
  std::unique_ptr<Location> Clone() const override { return std::make_unique<FileLocation>(*this); }
  std::string path;
};

enum EssenceKind : int32_t { kEssenceIntra = 0, kEssenceLongGop = 1, kEssenceLow = 2 };

// A clip on a video server, from an address of the form
// "vrkftp://user:password@a1,a2[,a3];sn=S;numid=N[;essences=..][;umid=U]/tail".
// The password is kept in memory for the consumers but never written out.
class ClipLocation : public Location {
 public:
  void Read(xmlpp::TextReader& reader, bool strict, bool pal) override;
  void Write(std::ostream& out, int level, const char* prefix) const override;
  std::unique_ptr<Location> Clone() const override { return std::make_unique<ClipLocation>(*this); }
  // Fills the fields, or clears them when the text does not follow the form.
  void Parse(std::string_view text);
  // The address with an empty password.
  std::string Format() const;
  // The address for logs: the password, when there is one, as "*****".
  std::string FormatForLog() const;

  std::string user;
  std::string password;
  vrkmd::IPAddress address1, address2, address3;
  uint32_t serial = 0xFFFFFFFF;
  uint16_t numId = 0xFFFF;
  std::vector<int32_t> essences;
  std::string umid;
  std::string tail;

 private:
  std::string FormatWith(std::string_view shownPassword) const;
  void Clear();
};

class MediaItem {
 public:
  void Read(xmlpp::TextReader& reader, bool strict, bool pal);
  void Write(std::ostream& out, int level, const char* prefix) const;

  int32_t resolution = 0;  // "none", "high", "low", "low2", "low3"
  int32_t variant = 0;     // "main", "backup", "backup2", "backup3"
  std::string id;
  vrkmd::Guid guid;
  std::string name;
  std::unique_ptr<Location> location;
  std::string cameraId;
  TcDate syncTimeCode;
  std::unique_ptr<VrkMetaData> clipMetadata;  // child "Vrk_Metadatas"
  std::unique_ptr<Dictionary> metadata;
};

enum MediaKind : int32_t { kMediaBlackClip = 0, kMediaWhiteClip = 1, kMediaVirtualClip = 2, kMediaItems = 3 };

// What an element plays: media items (resolutions and copies of one
// material) or one virtual media. Shared by id within an edit.
class Media {
 public:
  explicit Media(Edit* edit = nullptr);
  ~Media();
  Media(const Media&) = delete;
  Media& operator=(const Media&) = delete;

  void Read(xmlpp::TextReader& reader, bool strict, bool pal);
  void Write(std::ostream& out, int level, const char* prefix) const;
  // Takes over the content of `other` (its id stays).
  void TakeContent(Media& other);

  int32_t mediaKind = kMediaItems;
  std::vector<std::unique_ptr<MediaItem>> mediaItems;
  VirtualMediaItem virtualItem;  // for kinds 0 to 2
  std::vector<std::unique_ptr<Marker>> markers;
  std::vector<std::unique_ptr<Log>> logs;
  AudioLayout audioLayout;
  std::unique_ptr<Dictionary> metadata;
  std::string id;
  mutable bool written = false;
  bool fillerMark = false;
  // Named by a "ref" attribute: stands for a definition that may follow.
  bool fromReference = false;
  Edit* edit;
};

class Element : public TrackItem {
 public:
  explicit Element(Track* track = nullptr);
  ~Element() override;

  void Read(xmlpp::TextReader& reader, bool strict, bool pal) override;
  void Write(std::ostream& out, int level, const char* prefix) const override;
  std::string_view GetNodeName() const override { return "element"; }
  void SetGuid(const vrkmd::Guid& value) override;
  const vrkmd::Guid& GetGuid() const override;
  TrackItem* FirstTimelineItem() override { return this; }
  TrackItem* LastTimelineItem() override { return this; }
  void GetInOut(int32_t& start, int32_t& end) const override;
  uint32_t GetScaledDuration() const;

  // Assigns the media through the edit's media set: a media of the same id
  // already held there is taken instead (and `media` is destroyed).
  void SetMedia(std::unique_ptr<Media> media);
  Media* GetMedia() const { return media_; }
  Edit* GetEdit() const;

  std::unique_ptr<ElementInfo> elementInfo;
  int32_t insertion = kNotSet;
  int32_t in = kNotSet;
  uint32_t duration = kDurationNotSet;
  StartMode startMode;
  StopMode stopMode;
  Speed speed;
  ChannelSelection audioSelection;
  std::vector<std::unique_ptr<Effect>> effects;
  std::vector<std::unique_ptr<Marker>> markers;
  std::vector<std::unique_ptr<Event>> events;
  std::string selectedCamera;
  Track* track;

 private:
  Media* media_ = nullptr;
  std::unique_ptr<Media> ownedMedia_;  // when no edit holds it
};

}  // namespace vrkedl
