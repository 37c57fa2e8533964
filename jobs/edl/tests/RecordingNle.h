/*
 * Stands in for what an EDL parse talks to: the editing system's processor with its timeline, the
 * source of media information and the id generator. RecordingNle turns timeline and clip calls
 * into text lines in one ordered list, using the Describe overloads for elements and effects,
 * while its track lengths let later queries give answers that fit the earlier calls. FakeMediaInfo
 * answers from tables that a test fills before the parse, and CountingIds gives predictable ids.
 * File names and clip record XML are kept in separate members, outside the list of calls.
 */
#pragma once

// A stand-in for the editing-system processor of the first destination: it
// keeps track lengths the way the processor lays elements out and writes one
// line per call, so a parse can be compared with an expected list.
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "jobs/edl/EDLHandler.h"
#include "jobs/edl/nle/NleTimelineTarget.h"
#include "jobs/model/NleProcessor.h"

namespace qvn::jobedl::testing {

// Leaves out properties at their default so expected lines stay short. A transition of type 3 with
// duration 25 and alignment 0 gives "fx3(d=25 a=0)"; an effect of neither class below gives just
// "fx" and its type.
inline std::string Describe(const CVrkNLEEffect* effect) {
  if (effect == nullptr) return "-";
  std::ostringstream out;
  out << "fx" << effect->type;
  if (const auto* t = dynamic_cast<const CVrkNLETransitionEffect*>(effect)) {
    out << "(d=" << t->duration << " a=" << t->alignment;
    if (t->firstPart != 0 || t->secondPart != 0) out << " p=" << t->firstPart << "/" << t->secondPart;
    if (t->mixStill) out << " still";
    // Line width and mode appear only together with a direction, so with direction 0 a difference
    // in them does not show.
    if (t->direction != 0) out << " dir=" << t->direction << " w=" << t->lineWidth << " mode=" << t->mode;
    // Black is 0, so a dip to colour prints its colour even then; for other transitions 0 counts
    // as no colour.
    if (t->colour != 0 || t->type == kFxDipToColour) {
      char c[16];
      std::snprintf(c, sizeof c, "%06x", t->colour);
      out << " c=" << c;
    }
    out << ")";
  } else if (const auto* f = dynamic_cast<const CVrkNLEEffect_VideoTintFade*>(effect)) {
    char c[40];
    std::snprintf(c, sizeof c, "%06x>%06x", f->colourIn, f->colourOut);
    out << "(in=" << f->fadeInLength << " out=" << f->fadeOutLength << " " << c << ")";
  }
  return out.str();
}

// An element of kind 1 at start 0 with length 100, media 0 and speed 1/2 gives "k1 s=0 l=100 m=0
// speed=1/2". Group -1 means no group and is not printed.
inline std::string Describe(const _sSeqElem& e) {
  std::ostringstream out;
  out << "k" << e.kind << " s=" << e.start << " l=" << e.length << " m=" << e.mediaId;
  if (e.groupId != -1) out << " g=" << e.groupId;
  // A generated element shows its colour and never "hidden", even when colourMode is set as well.
  if (e.isGenerated) {
    char c[16];
    std::snprintf(c, sizeof c, "%06x", e.colour);
    out << " gen=" << c;
  } else if (e.colourMode) {
    out << " hidden";
  }
  if (e.freezeMode != 0) out << " freeze=" << e.freezeMode;
  // The two numbers are compared, not reduced: 2/2 is normal speed and prints nothing, while 2/4
  // prints as 2/4.
  if (e.speedNumerator != e.speedDenominator) out << " speed=" << e.speedNumerator << "/" << e.speedDenominator;
  if (!e.levelPoints.empty()) {
    out << " lv=";
    bool first = true;
    for (const auto& [p, l] : e.levelPoints) {
      out << (first ? "" : ",") << p << ":" << l;
      first = false;
    }
  }
  if (e.effect) out << " " << Describe(e.effect.get());
  // The plus sign separates effects on the clip from the element's own effect above. A null entry
  // prints as "+-".
  for (const auto& c : e.clipEffects) out << " +" << Describe(c.get());
  for (const auto& l : *e.locators.GetLocatorsList()) out << " loc@" << l.dwPosition;
  return out.str();
}

// One object implements all three interfaces, so processor and timeline calls land in the same
// list and their relative order can be checked.
class RecordingNle : public CVrkNLEProcessor, public IVrkNLETimeline, public IAvidClipRecordBuilder {
 public:
  explicit RecordingNle(NleKind type = NleKind::kVrkEdl) : m_type(type) {}

  std::vector<std::string> calls;
  // The metadata XML handed for the timeline's clip record, one per parse.
  std::vector<std::string> clipRecords;
  int BuildAmtInfos(const std::string& clipMetadataXml, sTimeLineInfo&) override {
    clipRecords.push_back(clipMetadataXml);
    return 0;
  }
  // Answers the test can change.
  bool backupNeeded = true;
  bool targetFormatValid = true;
  std::string selectiveProfile;
  // Ids count up from here in AddUnfinishedClip. RemoveClip does not give an id back, so ids in
  // the recorded lines stay unique within a run.
  int nextClipId = 0;
  std::map<int32_t, std::string> clipFileNames;
  // The video bitrate of each clip record added, in order.
  std::vector<int32_t> unfinishedBitrates;

  void Note(const std::string& line) { calls.push_back(line); }
  // Ends each call with a newline, so a failed comparison is readable and a search can include the
  // line end to match a whole call.
  std::string Joined() const {
    std::string all;
    for (const auto& c : calls) all += c + "\n";
    return all;
  }

  // CVrkNLEProcessor
  std::string GetEDLTargetPath() const override { return m_edlPath; }
  void SetEDLTargetPath(const std::string& path) override { m_edlPath = path; }
  bool GetEDLFileNameOverwrite() const override { return true; }
  void GetNLEFileExtension(std::string& extension) const override { extension = "xml"; }
  NleKind GetNLEType() const override { return m_type; }
  // Adds nothing and leaves no line in the list; the clips that get an id here come through
  // AddUnfinishedClip.
  int32_t AddClip(const VrkMXFInfoEx*, const std::string&, int32_t, const std::string&, const std::string&) override {
    return kNothingDone;
  }
  int32_t AddUnfinishedClip(const VrkMXFInfoEx* clip, const std::string& fileName, const std::string& mediaPath,
                            const std::string&, qvn::media::WrapperType targetFormat) override {
    const int32_t id = nextClipId++;
    // A null clip still gets an id but no bitrate entry, so positions in this list match ids only
    // while clips are non-null.
    if (clip != nullptr) unfinishedBitrates.push_back(clip->m_nVideoBitrate);
    std::ostringstream out;
    // The path goes through MaskedMediaPath because a server clip's path can carry a login. A null
    // clip is shown as in=-1.
    out << "AddUnfinishedClip " << fileName << " " << qvn::jobedl::MaskedMediaPath(mediaPath) << " fmt=" << targetFormat
        << " in=" << (clip != nullptr ? clip->m_nIn : -1) << " -> " << id;
    Note(out.str());
    return id;
  }
  int32_t AddThumbnailToExistingClip(const std::string&, const uint8_t*, uint32_t) override { return 0; }
  int32_t RemoveClip(int32_t index) override {
    Note("RemoveClip " + std::to_string(index));
    return 0;
  }
  bool IsCheckInNeeded(int32_t, int32_t) override { return false; }
  bool IsTargetFormatValid(qvn::media::WrapperType format) override {
    Note("IsTargetFormatValid " + std::to_string(qvn::media::Code(format)));
    return targetFormatValid;
  }
  // Gives the same answer as the overload above; the second number in the line shows which of the
  // two was called.
  bool IsTargetFormatValid(qvn::media::WrapperType format, qvn::media::OvxVideoCodec picture) override {
    Note("IsTargetFormatValid " + std::to_string(qvn::media::Code(format)) + " " + std::to_string(qvn::media::Code(picture)));
    return targetFormatValid;
  }
  std::string GetReferenceId(int32_t index) override { return std::to_string(index); }

  // IVrkNLETimeline
  int32_t AlignAllTracks(int32_t trackCount, int32_t position) override {
    Note("AlignAllTracks " + std::to_string(trackCount) + " " + std::to_string(position));
    if (trackCount > static_cast<int32_t>(m_lengths.size())) Grow(trackCount - 1);
    int32_t to = position;
    for (const int32_t l : m_lengths) to = std::max(to, l);
    for (auto& l : m_lengths) l = to;
    return 0;
  }
  // Both ends of the range are included, and tracks outside it do not count. With lengths 100, 40
  // and 0, aligning tracks 1 to 2 at 60 gives 100, 60 and 60. A negative first or an empty range
  // is noted but changes nothing.
  int32_t AlignTracks(int32_t first, int32_t last, int32_t position) override {
    Note("AlignTracks " + std::to_string(first) + " " + std::to_string(last) + " " + std::to_string(position));
    if (first < 0 || last < first) return 0;
    Grow(last);
    int32_t to = position;
    for (int32_t t = first; t <= last; ++t) to = std::max(to, m_lengths[t]);
    for (int32_t t = first; t <= last; ++t) m_lengths[t] = to;
    return 0;
  }
  int32_t AlignTrack(int32_t track, int32_t position) override {
    Note("AlignTrack " + std::to_string(track) + " " + std::to_string(position));
    Grow(track);
    m_lengths[track] = std::max(m_lengths[track], position);
    return 0;
  }
  int32_t AddElementToTrack(const _sSeqElem& element, int32_t track, bool fromClip) override {
    // Noted before the track is checked, so a refused element still shows up in the list.
    Note("AddElementToTrack t=" + std::to_string(track) + (fromClip ? " clip " : " fx ") + Describe(element));
    if (track < 0) return -1;
    Grow(track);
    // Only pictures and sound take up room on the track. Other kinds leave both the length and the
    // last element's length as they were.
    if (element.kind == _sSeqElem::kVideo || element.kind == _sSeqElem::kAudio) {
      m_lengths[track] += element.length;
      m_lastAv[track] = element.length;
    }
    return 0;
  }
  int32_t CompensateOffset(int32_t track, const _sSeqElem& element) override {
    Note("CompensateOffset t=" + std::to_string(track) + " l=" + std::to_string(element.length));
    return 0;
  }
  int32_t GetTracksCount() override { return static_cast<int32_t>(m_lengths.size()); }
  int32_t GetMaxTrackLength() override {
    int32_t longest = 0;
    for (const int32_t l : m_lengths) longest = std::max(longest, l);
    return longest;
  }
  int32_t MuteTrack(int32_t first, int32_t last) override {
    Note("MuteTrack " + std::to_string(first) + " " + std::to_string(last));
    return 0;
  }
  // Gives -1 for an unknown track or one without a video or audio element yet. A wanted length of
  // -1 asks for the whole element; otherwise the element caps it: with a last element of 50,
  // wanted 80 gives 50 and wanted 30 gives 30.
  int32_t GetLastAVElementLength(int32_t track, int32_t wanted) override {
    if (track < 0 || track >= static_cast<int32_t>(m_lastAv.size()) || m_lastAv[track] < 0) return -1;
    return wanted == -1 ? m_lastAv[track] : std::min(wanted, m_lastAv[track]);
  }
  std::shared_ptr<CVrkNLEEffect> CreateEffect(int32_t kind) override {
    switch (kind) {
      case kFxVideoWipe: case kFxVideoMix: case kFxDipToColour: case kFxAudioMix: case kFxAudioFade: case kFxHardCut:
        return std::make_shared<CVrkNLETransitionEffect>(kind);
      case kFxColourFade:
        return std::make_shared<CVrkNLEEffect_VideoTintFade>();
      // A kind not listed above yields no effect, so callers get a null pointer for it.
      default:
        return nullptr;
    }
  }
  int32_t SetClipInOut(int32_t id, int32_t in, int32_t out) override {
    Note("SetClipInOut " + std::to_string(id) + " " + std::to_string(in) + " " + std::to_string(out));
    return 0;
  }
  int32_t UpdateEDLInternalIDs(const std::map<int32_t, int32_t>& mapping) override {
    std::string line = "UpdateEDLInternalIDs";
    // The map iterates by ascending old id, so the line is the same for the same mapping, for
    // example "UpdateEDLInternalIDs 1->0".
    for (const auto& [from, to] : mapping) line += " " + std::to_string(from) + "->" + std::to_string(to);
    Note(line);
    return 0;
  }
  bool IsBackupNeeded(int32_t id, const std::string&, const VrkMXFInfoEx&, int32_t writerFormat) override {
    Note("IsBackupNeeded " + std::to_string(id) + " wf=" + std::to_string(writerFormat));
    return backupNeeded;
  }
  int32_t UseExistingMedia(int32_t id) override {
    Note("UseExistingMedia " + std::to_string(id));
    return 0;
  }
  int32_t AddGroup(const std::vector<int32_t>& ids) override {
    std::string line = "AddGroup";
    for (const int32_t id : ids) line += " " + std::to_string(id);
    Note(line);
    // Group ids run 100, 101 and so on, which keeps them apart from the small clip ids in the
    // recorded lines.
    return 100 + m_groups++;
  }
  int32_t SetClipTrackNames(int32_t id, const std::vector<std::string>& names) override {
    std::string line = "SetClipTrackNames " + std::to_string(id);
    for (const auto& n : names) line += " " + n;
    Note(line);
    return 0;
  }
  // Not added to the calls, so naming files does not change a list compared after the parse. A
  // later name for the same id replaces the earlier one.
  int32_t UpdateClipFileNames(int32_t id, const std::string& fileName) override {
    clipFileNames[id] = fileName;
    return 0;
  }
  std::string GetSelectiveTargetProfile(qvn::media::OvxVideoCodec) override { return selectiveProfile; }

 private:
  // Resizes both vectors together, so an index valid in one is valid in the other. New tracks have
  // length 0 and -1 for "no element yet"; tracks are never removed. The signed cast keeps a
  // negative index from comparing as a huge one.
  void Grow(int32_t track) {
    if (track >= static_cast<int32_t>(m_lengths.size())) {
      m_lengths.resize(track + 1, 0);
      m_lastAv.resize(track + 1, -1);
    }
  }
  NleKind m_type;
  int m_groups = 0;
  std::string m_edlPath;
  std::vector<int32_t> m_lengths;
  std::vector<int32_t> m_lastAv;
};

// Clip information of media files and server clips by path; counts fetches.
class FakeMediaInfo : public IEDLMediaInfoSource {
 public:
  struct Entry {
    VrkMXFInfoEx info;
    qvn::media::OvxVideoCodec codec = qvn::media::OvxVideoCodec::kNotSet;
    int result = kOk;
  };
  std::map<std::string, Entry> entries;
  std::optional<Entry> anyServerClip;  // answers every server clip
  std::optional<Entry> anyFile;        // answers files not in `entries`
  // Failed lookups are counted too, so a test can see that a path was asked for even when nothing
  // answered.
  std::map<std::string, int> fetches;

  // The two counts are narrowed to bytes, and members not set here keep the defaults of
  // VrkMXFInfoEx.
  static VrkMXFInfoEx Info(int32_t videoSystem, int videos, int audios, int32_t in, int32_t out) {
    VrkMXFInfoEx info;
    info.m_nVideoSystem = videoSystem;
    info.m_byNumberOfVideos = static_cast<uint8_t>(videos);
    info.m_byNumberOfAudioTracks = static_cast<uint8_t>(audios);
    info.m_nIn = in;
    info.m_nOut = out;
    return info;
  }

  // A set anyServerClip wins over the table, and its information is filled in even when its result
  // is a failure. Without it the clip is looked up by path like a file, but its codec is not
  // passed on.
  int FetchOvxClip(const SourceMedia& media, VrkMXFInfoEx& info) override {
    if (anyServerClip) {
      ++fetches[media.path];
      info = anyServerClip->info;
      return anyServerClip->result;
    }
    return Fetch(media.path, info, nullptr);
  }
  int FetchFile(const std::string& path, VrkMXFInfoEx& info, qvn::media::OvxVideoCodec& codec) override {
    return Fetch(path, info, &codec);
  }

 private:
  int Fetch(const std::string& path, VrkMXFInfoEx& info, qvn::media::OvxVideoCodec* codec) {
    ++fetches[path];
    const auto it = entries.find(path);
    // An exact path comes first, then the catch-all entry. With neither the fetch fails, so a test
    // must register its media before it parses.
    const Entry* entry = it != entries.end() ? &it->second : anyFile ? &*anyFile : nullptr;
    if (entry == nullptr) return kFailed;
    // A failing entry leaves the caller's information and codec untouched.
    if (entry->result != kOk) return entry->result;
    info = entry->info;
    if (codec != nullptr) *codec = entry->codec;
    return kOk;
  }
};

class CountingIds : public QvnJobHelpers::IClipIdGenerator {
 public:
  // The counter is raised before use, so the first id is ID000001.
  std::string GenerateId() override {
    char id[16];
    std::snprintf(id, sizeof id, "ID%06d", ++m_next);
    return id;
  }

 private:
  int m_next = 0;
};

}  // namespace qvn::jobedl::testing
