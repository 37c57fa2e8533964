#pragma once

// The Final Cut Pro 7 interchange document ("xmeml" version 5) as a thin
// typed layer over an xmlpp document. Every wrapper stands for one element;
// writing a child finds the first child element of that name (appending it
// when there is none) and replaces its text, so a second write keeps the
// element where it was first made. The model only writes.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "toolbox/xmlpp/document.h"
#include "toolbox/xmlpp/element.h"

namespace Xmeml {

namespace Effects {
class Effect;
// Text of a transition item's "alignment".
enum Alignment : int { kStart = 0, kCenter = 1, kEnd = 2, kEndBlack = 3, kStartBlack = 4 };
// What CreateEffect makes.
enum EffectKind : int {
  kDissolution = 0,
  kWipe = 1,
  kSpeed = 2,
  kXBlend = 3,
  kChanLevel = 4,
  kVideoLevel = 5,
  kTintDip = 6,
  kColorize = 7,
};
const char* AlignmentText(int alignment);
}  // namespace Effects

enum Timebase : int { k60 = 0, k5994 = 1, k50 = 2, k30 = 3, k2997 = 4, k25 = 5, k24 = 6, k2398 = 7 };
enum CommentKind : int { kMaster1 = 0, kMaster2, kMaster3, kMaster4, kClipA, kClipB };
enum PixelAspectRatio : int { kSquare = 0, kNtsc601, kPal601, kHd960x720, kHd1280x1080, kHd1440x1080 };
enum FieldDominance : int { kNone = 0, kUpper, kLower };
enum SampleDepth : int { kDepth8 = 0, kDepth16, kDepth24 };
// The editor's sequence codec entries (Sequence::SetVideoCodec); the
// AVC-Intra entries are written as ProRes 422 (HQ).
enum SequenceCodec : int {
  kCodecDvcPro50 = 0,
  kCodecImx30 = 1,
  kCodecImx40 = 2,
  kCodecImx50 = 3,
  kCodecDvcProHd1080 = 4,
  kCodecDvcProHd720 = 5,
  kCodecProRes422 = 6,
  kCodecProRes422Hq = 7,
  kCodecProRes422Lt = 8,
  kCodecMjpegA = 9,
  kCodecAvcIntra100I = 10,
  kCodecAvcIntra100P720 = 11,
  kCodecAvcIntra100P1080 = 12,
  kCodecAvcIntra50I = 13,
  kCodecAvcIntra50P720 = 14,
  kCodecAvcIntra50P1080 = 15,
  kCodecXdcamHd1080 = 16,
  kCodecXdcamHd720 = 17,
};

const char* TimebaseText(int timebase);
const char* CommentElementName(int kind);
const char* PixelAspectText(int ratio);
const char* FieldDominanceText(int dominance);
const char* SampleDepthText(int depth);

// Text forms of the document: whole reals without a point or exponent,
// other reals in the shortest form that reads back.
std::string FormatReal(double value);
inline const char* Bool(bool on) { return on ? "TRUE" : "FALSE"; }

// The first direct child element of that name; null when none.
xmlpp::Element* FindChild(const xmlpp::Element* parent, const std::string& name);
// FindChild, else a new child appended.
xmlpp::Element* Child(xmlpp::Element* parent, const std::string& name);
// Child(parent, name) holding `text`.
xmlpp::Element* SetChildText(xmlpp::Element* parent, const std::string& name, const std::string& text);

class XmlElem {
 public:
  explicit XmlElem(xmlpp::Element* element) : m_element(element) {}
  XmlElem(const XmlElem&) = delete;
  XmlElem& operator=(const XmlElem&) = delete;
  virtual ~XmlElem() = default;

  xmlpp::Element* Element() const { return m_element; }

  void SetId(const std::string& id);
  void SetName(const std::string& text);
  void SetUuid(const std::string& text);
  void SetMasterClip(const std::string& id, bool isMaster);
  void SetMasterClipId(const std::string& id);
  void SetDuration(uint32_t frames);
  void SetDuration(double frames);
  void SetIn(uint32_t frames);
  void SetOut(uint32_t frames);
  void SetRate(bool ntsc, int timebase);
  void SetRateFromVideoSystem(int videoSystem);
  void SetComment(int kind, const std::string& text);
  void AddMarker(const std::string& name, const std::string& comment, double in, double out, int red, int green,
                 int blue);
  void Disable();

 protected:
  xmlpp::Element* SetText(const std::string& name, const std::string& text) {
    return SetChildText(m_element, name, text);
  }

 private:
  xmlpp::Element* m_element;
};

// "ntsc" then "timebase" in the "rate" child of `element`.
void SetRateOn(xmlpp::Element* element, bool ntsc, int timebase);

class File : public XmlElem {
 public:
  using XmlElem::XmlElem;
  void SetPathUrl(const std::string& url);
  void SetMediaSource(const std::string& text);
  void SetTimecode(uint32_t frame, bool ntsc, int timebase, const std::string& text, bool dropFrame);
  void SetVideoSize(uint32_t width, uint32_t height);
  void AddAudioChannels(int depth, int count);
};

class Angle : public XmlElem {
 public:
  using XmlElem::XmlElem;
  void SetClipRef(const std::string& clipId);
  void SetActive();
};

class Multiclip : public XmlElem {
 public:
  using XmlElem::XmlElem;
  ~Multiclip() override;
  void SetNotCollapsed();
  void SetSyncType();
  Angle* AddAngle(const std::string& clipId, bool active);

 private:
  std::vector<std::unique_ptr<Angle>> m_angles;
};

class TrackItem : public XmlElem {
 public:
  using XmlElem::XmlElem;
  void SetStart(double position);
  void SetEnd(double position);
  // refs: the video item's id, then one per audio item.
  void AddLinks(const std::vector<std::string>& refs, int audioCount);
  void SetFileRef(const std::string& id);
  void LockStart() { m_startLocked = true; }
  bool StartLocked() const { return m_startLocked; }

 private:
  bool m_startLocked = false;
};

class ClipItem : public TrackItem {
 public:
  using TrackItem::TrackItem;
  ~ClipItem() override;
  void SetIn(double position);
  void SetOut(double position);
  double GetIn() const { return m_in; }
  double GetOut() const { return m_out; }
  void SetSourceTrack(bool isVideo);
  void SetSourceTrackIndex(int index);
  File* AddFile(const std::string& id);
  Multiclip* AddMulticlip(const std::string& id);
  // Null for a kind without an effect (the "filter" and "effect" stay).
  Effects::Effect* AddFilter(int kind);
  File* GetFile() const { return m_file.get(); }

 private:
  std::vector<std::unique_ptr<Effects::Effect>> m_filters;
  std::unique_ptr<File> m_file;
  std::unique_ptr<Multiclip> m_multiclip;
  double m_in = 0;
  double m_out = 0;
};

class TransitionItem : public TrackItem {
 public:
  using TrackItem::TrackItem;
  ~TransitionItem() override;
  void SetAlignment(int alignment);
  int GetAlignment() const { return m_alignment; }
  // Replaces an earlier effect (its element is removed).
  Effects::Effect* SetEffect(int kind);

 private:
  std::unique_ptr<Effects::Effect> m_effect;
  int m_alignment = Effects::kCenter;
};

class Track : public XmlElem {
 public:
  using XmlElem::XmlElem;
  ~Track() override;
  virtual bool IsVideo() const = 0;
  ClipItem* AddClipItem(const std::string& id, double duration);
  ClipItem* AddClipItem(double duration) { return AddClipItem(std::string(), duration); }
  TransitionItem* AddTransitionItem(int alignment, double duration);
  double Position() const { return m_position; }
  const std::vector<std::unique_ptr<TrackItem>>& Items() const { return m_items; }

 private:
  std::vector<std::unique_ptr<TrackItem>> m_items;
  double m_position = 0;
};

class VideoTrack : public Track {
 public:
  using Track::Track;
  bool IsVideo() const override { return true; }
};

class AudioTrack : public Track {
 public:
  using Track::Track;
  bool IsVideo() const override { return false; }
  void SetOutputChannelIndex(int index);
};

// What a clip and a sequence share: their media tracks.
class TrackHolder : public XmlElem {
 public:
  using XmlElem::XmlElem;
  ~TrackHolder() override;
  // Each call appends a new "track" under media/video.
  VideoTrack* AddVideoTrack();
  // Each call appends a new "track" under media/audio.
  AudioTrack* AddAudioTrack();

 private:
  std::vector<std::unique_ptr<Track>> m_tracks;
};

class Clip : public TrackHolder {
 public:
  using TrackHolder::TrackHolder;
};

class Sequence : public TrackHolder {
 public:
  using TrackHolder::TrackHolder;
  void SetTimecode(uint32_t frame, bool ntsc, int timebase, const std::string& text, bool dropFrame);
  void SetVideoFormat(uint32_t width, uint32_t height, bool anamorphic, int pixelAspect, int fieldDominance,
                      bool ntsc, int timebase);
  // A SequenceCodec entry; any other throws std::runtime_error("Unknown codec").
  void SetVideoCodec(SequenceCodec codec, bool ntsc);
  void SetAudioFormat(uint32_t sampleRate, int depth);
  static void AddOutputGroup(int index, xmlpp::Element* outputs, int channels);
};

class XmemlDocument {
 public:
  XmemlDocument();
  XmemlDocument(const XmemlDocument&) = delete;
  XmemlDocument& operator=(const XmemlDocument&) = delete;
  ~XmemlDocument();

  Clip* AddClip(const std::string& id);
  Sequence* AddSequence(const std::string& id);
  xmlpp::Document& Document() { return m_document; }
  const xmlpp::Document& Document() const { return m_document; }

 private:
  xmlpp::Document m_document;
  xmlpp::Element* m_root;
  std::vector<std::unique_ptr<Clip>> m_clips;
  std::vector<std::unique_ptr<Sequence>> m_sequences;
};

}  // namespace Xmeml
