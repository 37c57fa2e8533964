/*
 * Builds an xmeml document for Final Cut in m_document: master clips, multiclips and a sequence
 * made from a timeline. AddClip describes each media file under its file id, and multiclips and
 * sequence items then refer to that id, so they rely on the clip having been added.
 * CreateSequenceXML walks the tracks and hands each element to WriteElement, which converts
 * timeline units to frames and writes a filler, a transition or a clip item. Two member counters
 * number the slugs and multiclips to keep their ids distinct within the document. SaveToFile
 * writes out what has been collected.
 */
#include "nle/FCP/FcpGenerator.h"

#include <log4cxx/logger.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "jobs/model/NLEStatus.h"
#include "mediavocab/codec/MediaCodes.h"
#include "nle/FCP/FcpEffects.h"
#include "nle/models/XmemlEffects.h"
#include "platform/paths/paths.h"
#include "toolbox/log/CodePage.h"
#include "toolbox/timecode/TimeCode.h"
#include "toolbox/timecode/VideoSystemTable.h"

namespace {

log4cxx::LoggerPtr Log() { return log4cxx::Logger::getLogger("vrknles.fcp"); }

// An xmeml rate is a whole timebase plus a flag: with ntsc set, the real rate is the timebase
// times 1000/1001, so 30 stands for 29.97.
struct Rate {
  bool ntsc;
  int timebase;
};

// The rate of items, as SetRateFromVideoSystem writes it.
Rate ItemRate(int videoSystem) {
  switch (videoSystem) {
    case 1: return {true, Xmeml::k24};
    case 2: return {false, Xmeml::k24};
    case 4:
    case 5: return {true, Xmeml::k30};
    case 6: return {false, Xmeml::k50};
    case 7:
    case 8: return {true, Xmeml::k60};
    default: return {false, Xmeml::k25};
  }
}

Rate TimecodeRate(int videoSystem) {
  // Finer than ItemRate: systems 4 and 5 share an item rate but get k2997 and k30 here, and 7 and
  // 8 likewise get k5994 and k60. Unlisted systems fall back to 25.
  switch (videoSystem) {
    case 1: return {true, Xmeml::k2398};
    case 2: return {true, Xmeml::k24};
    case 4: return {true, Xmeml::k2997};
    case 5: return {true, Xmeml::k30};
    case 6: return {false, Xmeml::k50};
    case 7: return {true, Xmeml::k5994};
    case 8: return {true, Xmeml::k60};
    default: return {false, Xmeml::k25};
  }
}

struct Timecode {
  uint32_t frame;
  std::string text;
  bool dropFrame;
};

Timecode TimecodeOf(uint32_t fields, int videoSystem) {
  const auto vs = static_cast<VrkTbx::VideoSystem>(videoSystem);
  // Takes a field count, not frames. An invalid count gives frame 0 and an empty text, while the
  // drop-frame flag still follows the video system. The text becomes a std::string before the
  // local buffer goes away.
  CTimeCode tc(fields, vs);
  char text[CTimeCode::kTextSize];
  return {tc.IsValid() ? tc.GetFrameCount() : 0, tc.IsValid() ? tc.Format(text, CTimeCode::FMT_HMSF) : "",
          TcIsDropFrame(vs)};
}

// Takes 64 bits so that callers can subtract or double 32-bit values without overflow before the
// floor at zero is applied.
uint32_t NonNegative(int64_t value) { return value > 0 ? static_cast<uint32_t>(value) : 0; }

// The number of timeline units in a frame. A length of 50 is 25 frames in system 3 but stays 50 in
// system 6.
int FrameDivisor(int videoSystem) { return videoSystem >= 6 && videoSystem <= 8 ? 1 : 2; }

void MarkerColour(uint32_t code, int& red, int& green, int& blue) {
  switch (code) {
    // Some codes unpack directly, lowest byte red: 0x7FFF is 255, 127, 0. Others are given a
    // different shade, such as 0xFF00, which becomes 48, 191, 72 instead of pure green, so the
    // table cannot be replaced by shifting bytes. Unknown codes turn red.
    case 0x7FFF: red = 255, green = 127, blue = 0; break;
    case 0xFF00: red = 48, green = 191, blue = 72; break;
    case 0xFFFF: red = 255, green = 255, blue = 0; break;
    case 0x7F00FF: red = 255, green = 0, blue = 127; break;
    case 0xFF0000: red = 0, green = 128, blue = 255; break;
    case 0xFF00FF: red = 127, green = 0, blue = 255; break;
    case 0xFFFF00: red = 48, green = 191, blue = 191; break;
    default: red = 255, green = 0, blue = 0; break;
  }
}

void AddMarkers(Xmeml::XmlElem& element, const CVrkNLELocators& locators, double offset) {
  for (const _sLocatorItem& locator : *locators.GetLocatorsList()) {
    int red, green, blue;
    MarkerColour(locator.dwColor, red, green, blue);
    // The offset moves a locator into the element's own time: 0 for a master clip, the source in
    // point for a sequence item. Position 10 in an item starting at source frame 200 is written as
    // 210.
    element.AddMarker(WideToUtf8(locator.wsComment), WideToUtf8(locator.wsDetails), locator.dwPosition + offset, -1,
                      red, green, blue);
  }
}

int CommentKindOf(const std::string& name) {
  // Counts through the enumerators, so kMaster1 to kClipB have to stay consecutive. Callers skip
  // the comment when the answer is -1.
  for (int kind = Xmeml::kMaster1; kind <= Xmeml::kClipB; ++kind)
    if (name == Xmeml::CommentElementName(kind)) return kind;
  return -1;
}

// The timeline's named values that become the sequence's comments.
int SequenceCommentKindOf(const std::string& name) {
  // The match is exact, including case; a timeline value under another name is dropped by the
  // caller.
  static constexpr std::pair<const char*, int> kNames[] = {
      {"Vrk_Keyword_1", Xmeml::kMaster1}, {"Vrk_Keyword_2", Xmeml::kMaster2}, {"Vrk_Keyword_3", Xmeml::kMaster3},
      {"Vrk_TapeID", Xmeml::kMaster4},    {"Vrk_VarID", Xmeml::kClipA},       {"Vrk_Owner", Xmeml::kClipB}};
  for (const auto& [text, kind] : kNames)
    if (name == text) return kind;
  return -1;
}

void Colorize(Xmeml::ClipItem* item, uint32_t colour) {
  auto* effect = static_cast<Xmeml::Effects::Colorize*>(item->AddFilter(Xmeml::Effects::kColorize));
  const int red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
  effect->SetRemapBlack(red, green, blue);
  effect->SetRemapWhite(red, green, blue);
}

// What a master clip and its items share.
struct ClipTimes {
  // Frame counts relative to the start of the media: duration is the whole media, clipDuration the
  // marked part, and in and out its limits.
  uint32_t duration, clipDuration, in, out;
};

ClipTimes TimesOf(const _sFCPNLEInfos& r) {
  // With inPoint 510, markIn 550 and markLength 200, in is 40 and out is 240. A mark before the
  // media's start is held at 0.
  return {r.duration, NonNegative(r.markLength), NonNegative(int64_t{r.markIn} - r.inPoint),
          NonNegative(int64_t{r.markIn} + r.markLength - r.inPoint)};
}

Xmeml::ClipItem* AddMasterItem(Xmeml::Track* track, const std::string& id, const _sFCPNLEInfos& r,
                               const std::string& name) {
  const ClipTimes t = TimesOf(r);
  Xmeml::ClipItem* item = track->AddClipItem(id, 0);
  item->SetMasterClipId(r.clipId);
  item->SetName(name);
  item->SetRateFromVideoSystem(r.videoSystem);
  // The item's duration is the marked length, whereas its start and end cover the whole media. A
  // media of 490 frames with 200 marked gets duration 200, start 0 and end 490.
  item->SetDuration(t.clipDuration);
  // The qualified calls go to the XmlElem setters, past anything ClipItem declares under the same
  // names.
  item->XmlElem::SetIn(t.in);
  item->XmlElem::SetOut(t.out);
  item->SetStart(0);
  item->SetEnd(t.duration);
  return item;
}

void DescribeFile(Xmeml::File* file, const _sFCPNLEInfos& r, const std::string& url, bool withVideo) {
  file->SetName(WideToUtf8(r.clipName) + "_Path");
  file->SetPathUrl(url);
  file->SetDuration(r.duration);
  if (withVideo) file->SetVideoSize(NonNegative(r.pictureWidth), NonNegative(r.pictureHeight));
  // Bit depths other than 16 are described as 24.
  file->AddAudioChannels(r.audioBitsPerSample == 16 ? Xmeml::kDepth16 : Xmeml::kDepth24, r.audioTrackCount);
  const Rate rate = TimecodeRate(r.videoSystem);
  // TimecodeOf wants fields, so the in point of a record that is not frame-counted is doubled: 510
  // becomes 1020. The widening to 64 bits comes before the doubling.
  const uint32_t fields = NonNegative(r.frameCounted ? int64_t{r.inPoint} : int64_t{r.inPoint} * 2);
  const Timecode tc = TimecodeOf(fields, r.videoSystem);
  file->SetTimecode(tc.frame, rate.ntsc, rate.timebase, tc.text, tc.dropFrame);
}

// The rounding of scaled source ranges.
double RoundScaled(double x) {
  // Rounds to whole or half frames with uneven steps: 10.45 gives 10, 10.55 gives 10.5 and 10.7
  // gives 11.
  const double whole = std::floor(x);
  const double fraction = x - whole;
  if (fraction >= 0.6) return whole + 1;
  if (fraction >= 0.5) return whole + 0.5;
  return whole;
}

}  // namespace

namespace nle_fcp {

std::vector<std::string> TrackNames(const std::string& base, int videoTracks, int audioTracks) {
  std::vector<std::string> names;
  // Video names come first and audio numbering restarts at 1, so one video and two audio tracks on
  // base "A" give A_VideoTrack1, A_AudioTrack1, A_AudioTrack2. The track loops of AddClip and
  // AddMultiClip index the list in this same order.
  for (int i = 0; i < videoTracks + audioTracks; ++i)
    names.push_back(i < videoTracks ? base + "_VideoTrack" + std::to_string(i + 1)
                                    : base + "_AudioTrack" + std::to_string(i + 1 - videoTracks));
  return names;
}

Xmeml::SequenceCodec SequenceCodecEntry(qvn::media::OvxVideoCodec codec, int64_t bitrate, int height, int videoSystem) {
  // Bit rates arrive either in Mb/s or in bits per second. Here values from 1000 up are taken as
  // bits per second, so 30000000 and 30 both select the 30 Mb/s entry.
  const auto mbps = [](int64_t rate) { return rate >= 1000 ? rate / 1000000 : rate; };
  using qvn::media::OvxVideoCodec;
  using namespace Xmeml;
  switch (codec) {
    case OvxVideoCodec::kMjpeg: return kCodecMjpegA;
    case OvxVideoCodec::kImx: {
      const int64_t m = mbps(bitrate);
      // Other rates: the nearest IMX entry the editor accepts, 50 Mb/s.
      return m == 30 ? kCodecImx30 : m == 40 ? kCodecImx40 : kCodecImx50;
    }
    case OvxVideoCodec::kDnxhd:
      // Rates up to 220 are read as Mb/s and larger ones as bits per second, with the same limit
      // of 145 Mb/s in both: 185 and 185000000 both give the HQ entry.
      if (bitrate <= 220) return bitrate > 145 ? kCodecProRes422Hq : kCodecProRes422;
      return bitrate > 145000000 ? kCodecProRes422Hq : kCodecProRes422;
    case OvxVideoCodec::kProRes: {
      const int64_t bps = bitrate < 1000 ? bitrate * 1000000 : bitrate;
      // The limits are lower for systems 3 and 6. At 100 Mb/s, system 3 passes 95000000 and gets
      // kCodecProRes422, while system 4 stays under 112000000 and gets kCodecProRes422Lt.
      const bool fifty = videoSystem == 3 || videoSystem == 6;
      if (bps > (fifty ? 138000000 : 165000000)) return kCodecProRes422Hq;
      if (bps > (fifty ? 95000000 : 112000000)) return kCodecProRes422;
      return kCodecProRes422Lt;
    }
    case OvxVideoCodec::kDvcProHdP: return kCodecDvcProHd720;
    case OvxVideoCodec::kDvcProHdI: return kCodecDvcProHd1080;
    case OvxVideoCodec::kDvcPro50: return kCodecDvcPro50;
    case OvxVideoCodec::kAvcIntra100P: return height >= 1080 ? kCodecAvcIntra100P1080 : kCodecAvcIntra100P720;
    case OvxVideoCodec::kAvcIntra100I: return kCodecAvcIntra100I;
    case OvxVideoCodec::kAvcIntra50P: return height >= 1080 ? kCodecAvcIntra50P1080 : kCodecAvcIntra50P720;
    case OvxVideoCodec::kAvcIntra50I: return kCodecAvcIntra50I;
    case OvxVideoCodec::kXdcamHd: return height >= 1080 ? kCodecXdcamHd1080 : kCodecXdcamHd720;
    // Codecs without an entry of their own are chosen by picture height alone.
    default: return height < 720 ? kCodecDvcPro50 : height < 1080 ? kCodecDvcProHd720 : kCodecDvcProHd1080;
  }
}

}  // namespace nle_fcp

std::string CVrkNLEFCPGenerator::MakePathUrl(const std::string& path) { return nle_fcp::EncodePathUrl(path); }

void CVrkNLEFCPGenerator::SaveToFile(const std::string& path) {
  // The callback writes to the name it is handed, not to path, which leaves WriteReplacing in
  // charge of which file is written when.
  nle_fcp::WriteReplacing(path, [this](const std::string& file) { m_document.Document().write_to_file_formatted(file); });
}

int CVrkNLEFCPGenerator::AddClip(const _sFCPNLEInfos& r) {
  const std::string url = MakePathUrl(r.mappedPath);
  const std::string name = WideToUtf8(r.clipName);
  const ClipTimes t = TimesOf(r);
  Xmeml::Clip* clip = m_document.AddClip(r.clipId);
  clip->SetMasterClip(r.clipId, true);
  clip->SetUuid(r.idText);
  clip->SetName(name);
  clip->SetDuration(t.duration);
  clip->SetRateFromVideoSystem(r.videoSystem);
  clip->SetIn(t.in);
  clip->SetOut(t.out);
  for (const auto& [commentName, value] : r.comments.comments) {
    // Comments whose name matches no comment element are left out silently.
    const int kind = CommentKindOf(WideToUtf8(commentName));
    if (kind >= 0) clip->SetComment(kind, WideToUtf8(value));
  }
  AddMarkers(*clip, r.locators, 0);
  // However many video tracks the record counts, the master clip gets at most one; a negative
  // audio count is taken as none.
  const int video = r.videoTrackCount > 0 ? 1 : 0;
  const int audio = std::max(0, r.audioTrackCount);
  const std::vector<std::string> names = nle_fcp::TrackNames(name, video, audio);
  for (int i = 0; i < video + audio; ++i) {
    if (i < video) {
      Xmeml::ClipItem* item = AddMasterItem(clip->AddVideoTrack(), names[i], r, name);
      // The file is described in full once, on the first track, and the remaining tracks refer to
      // it by id. In a clip without video the first audio track takes over that task, without a
      // picture size.
      DescribeFile(item->AddFile(r.fileId), r, url, true);
      item->AddLinks(names, audio);
    } else {
      Xmeml::ClipItem* item = AddMasterItem(clip->AddAudioTrack(), names[i], r, name);
      if (video == 0 && i == 0)
        DescribeFile(item->AddFile(r.fileId), r, url, false);
      else
        item->SetFileRef(r.fileId);
      // Source tracks count from 1 within the audio: behind one video track, i = 1 gives index 1.
      item->SetSourceTrackIndex(i - video + 1);
    }
  }
  return 0;
}

int CVrkNLEFCPGenerator::AddMultiClip(const _sFCPGroup& group, const FcpClipList& clips) {
  std::vector<int32_t> members;
  for (int32_t id : group.members) {
    // Members are checked before the document is touched, so a bad or empty group returns -1
    // without leaving half a clip behind.
    if (id < 0 || static_cast<std::size_t>(id) >= clips.size() || !clips[id]) return -1;
    members.push_back(id);
  }
  if (members.empty()) return -1;
  // The first member stands for the group: its times, rate, track counts and file are used for the
  // whole multiclip, and the others appear just as angles.
  const _sFCPNLEInfos& ref = *clips[members.front()];
  const ClipTimes t = TimesOf(ref);
  Xmeml::Clip* clip = m_document.AddClip(group.idText);
  clip->SetMasterClip(ref.clipId, false);
  clip->SetName(group.idText);
  clip->SetDuration(t.duration);
  clip->SetRateFromVideoSystem(ref.videoSystem);
  clip->SetIn(t.in);
  clip->SetOut(t.out);
  const int video = ref.videoTrackCount > 0 ? 1 : 0;
  const int audio = std::max(0, ref.audioTrackCount);
  const std::vector<std::string> names = nle_fcp::TrackNames(group.idText, video, audio);
  const std::string refName = WideToUtf8(ref.clipName);
  for (int i = 0; i < video + audio; ++i) {
    if (i < video) {
      Xmeml::ClipItem* item = AddMasterItem(clip->AddVideoTrack(), names[i], ref, refName);
      item->SetFileRef(ref.fileId);
      Xmeml::Multiclip* multiclip = item->AddMulticlip(names[i] + "_MULTICLIP");
      multiclip->SetName(names[i]);
      multiclip->SetNotCollapsed();
      multiclip->SetSyncType();
      multiclip->SetMasterClipId(ref.clipId);
      // No angle is marked as active here; WriteElement marks the one in use.
      for (int32_t id : members) multiclip->AddAngle(clips[id]->clipId, false);
    } else {
      AddMasterItem(clip->AddAudioTrack(), names[i], ref, refName)->SetFileRef(ref.fileId);
    }
  }
  return 0;
}

void CVrkNLEFCPGenerator::GetElementSourceRange(double& duration, double& sourceIn, const _sSeqElem& element,
                                                int64_t offset, int videoSystem) {
  // The start and the offset are times of day, so media running over midnight gives a negative
  // difference. With a day of 4320000 units, start 100 and offset 4319900 give -4319800, corrected
  // to 200. One day is added or removed at most.
  const auto day = static_cast<int64_t>(TcGetFieldsPerDay(static_cast<VrkTbx::VideoSystem>(videoSystem)));
  int64_t in = int64_t{element.start} - offset;
  if (day > 0) {
    if (in < 0) in += day;
    if (in >= day) in -= day;
  }
  duration = element.length;
  sourceIn = static_cast<double>(in);
  const int64_t num = element.speedNumerator, den = element.speedDenominator;
  // Both values are scaled by denominator over numerator: at 50/100, length 100 and in 30 become
  // 200 and 60. A zero numerator is excluded because it is the divisor.
  if (num != 0 && num != den) {
    duration = RoundScaled(duration * static_cast<double>(den) / static_cast<double>(num));
    sourceIn = RoundScaled(static_cast<double>(den) * sourceIn / static_cast<double>(num));
  }
}

void CVrkNLEFCPGenerator::WriteFiller(const FcpClipList& clips, Xmeml::Track* track, bool video, bool firstTrack,
                                      const _sSeqElem& element, int k, int videoSystem) {
  // The division is in whole numbers, so an odd field is dropped before the speed scaling: 51 with
  // k = 2 gives 25.
  double length = static_cast<double>(element.length / k);
  if (element.speedNumerator != 0 && element.speedNumerator != element.speedDenominator)
    length = length * element.speedDenominator / element.speedNumerator;
  Xmeml::ClipItem* item = track->AddClipItem(length);
  item->SetName("Slug");
  item->SetRateFromVideoSystem(videoSystem);
  item->SetIn(0);
  item->SetOut(length + 1);
  // Each filler describes a slug file of its own, and the counter keeps the file ids apart.
  Xmeml::File* file = item->AddFile("Slug" + std::to_string(++m_slugs));
  file->SetName("Slug");
  file->SetDuration(length);
  file->SetMediaSource("Slug");
  if (firstTrack && !clips.empty() && clips.front())
    file->SetVideoSize(NonNegative(clips.front()->pictureWidth), NonNegative(clips.front()->pictureHeight));
  item->SetSourceTrackIndex(1);
  // Colour 0 adds no filter to a filler, unlike a clip item, where the mode alone decides.
  if (video && element.colourMode != 0 && element.colour != 0) Colorize(item, element.colour);
}

int CVrkNLEFCPGenerator::WriteElement(const FcpClipList& clips, const FcpGroupList& groups, Xmeml::Track* track,
                                      bool video, bool firstTrack, const _sSeqElem& element, int k,
                                      int videoSystem) {
  // Generated elements are handled first, whatever their kind, since they need neither an effect
  // nor a media id. A nonzero result from this method makes CreateSequenceXML stop.
  if (element.isGenerated != 0) {
    WriteFiller(clips, track, video, firstTrack, element, k, videoSystem);
    return 0;
  }
  if (element.kind == _sSeqElem::kVideoTransition || element.kind == _sSeqElem::kAudioTransition) {
    // The cast also fails on an empty effect, so the type can be read below without another null
    // test.
    if (dynamic_cast<const CVrkNLETransitionEffect*>(element.effect.get()) == nullptr) return -10;
    switch (element.effect->type) {
      case kFxVideoWipe:
      case kFxVideoMix:
      case kFxDipToColour:
      case kFxAudioMix:
      case kFxAudioFade:
      case kFxHardCut: break;
      // A colour fade ends up here too: it is written as a filter on a clip item and has no
      // transition form.
      default: return -11;
    }
    CVrkNLEFCPEffect* fcp = nle_fcp::FcpSide(element.effect.get());
    if (fcp == nullptr) return -11;
    // The timeline's effect keeps its lengths: the frames go to a copy.
    std::unique_ptr<CVrkNLEEffect> copy = fcp->Clone();
    // The unchecked cast holds because the original passed the dynamic_cast above and Clone keeps
    // its class.
    auto* transition = static_cast<CVrkNLETransitionEffect*>(copy.get());
    if (transition->alignment == CVrkNLETransitionEffect::kInParts) {
      // The total is summed again from the divided parts so that it agrees with them: parts of 25
      // and 25 with k = 2 become 12 and 12, a total of 24, where halving 50 would give 25.
      transition->firstPart /= k;
      transition->secondPart /= k;
      transition->duration = transition->firstPart + transition->secondPart;
    } else {
      transition->duration = element.length / k;
    }
    // A transition that shrinks to nothing, such as length 1 with k = 2, is skipped and still
    // counts as success.
    if (transition->duration != 0 && nle_fcp::FcpSide(copy.get())->GenerateXmeml(track, videoSystem) != 0)
      return -11;
    return 0;
  }
  if (element.mediaId == -1) {
    LOG4CXX_ERROR(Log(), "CVrkNLEFCPGenerator::CreateSequenceXML Invalid internal ID for clip [" << element.name
                                                                                                   << "]");
    return -1;
  }
  if (element.mediaId < 0 || static_cast<std::size_t>(element.mediaId) >= clips.size() || !clips[element.mediaId])
    return -1;
  const _sFCPNLEInfos& r = *clips[element.mediaId];
  double duration = 0, in = 0;
  // The in point is raised to timeline units for the subtraction, and the results come back to
  // frames afterwards. With k = 2, in point 510, start 1220 and length 100, the range is 200 and
  // 100 units, written as in 100 and duration 50.
  GetElementSourceRange(duration, in, element, int64_t{r.inPoint} * k, videoSystem);
  duration /= k;
  in /= k;
  Xmeml::ClipItem* item = track->AddClipItem(duration);
  item->SetMasterClipId(r.clipId);
  item->SetName(WideToUtf8(r.clipName));
  item->SetRateFromVideoSystem(videoSystem);
  // In and out have to be set before the clip effects are written below, because the colour fade
  // places its keyframes from them.
  item->SetIn(in);
  item->SetOut(in + duration);
  item->SetFileRef(r.fileId);
  item->SetSourceTrackIndex(element.trackIndex + 1);
  if (!video && !element.levelPoints.empty()) {
    auto* levels = dynamic_cast<Xmeml::Effects::ChanLevel*>(item->AddFilter(Xmeml::Effects::kChanLevel));
    if (levels == nullptr) return -20;
    for (const auto& [position, decibels] : element.levelPoints) {
      // Field positions round up to frames, so 1221 becomes 611, and are then counted from the
      // media's in point: with 510 that is keyframe 101.
      const int64_t frames = k == 2 ? (int64_t{position} + 1) / 2 : position;
      // Decibels become a linear factor: 0 gives 1, -20 gives 0.1, and -100 or less is written as
      // full silence.
      const double level = decibels <= -100 ? 0.0 : std::pow(10.0, decibels / 20.0);
      levels->AddLevelKeyframe(NonNegative(frames - r.inPoint), level);
    }
  }
  // The element's speed mode is its speed-curve flag: a frozen picture is a
  // curve that holds one source frame over the item.
  const bool frozen = element.freezeMode != 0;
  if (frozen || element.speedNumerator != element.speedDenominator) {
    auto* speed = static_cast<Xmeml::Effects::Speed*>(item->AddFilter(Xmeml::Effects::kSpeed));
    speed->SetMediaType(video);
    // The percentage is cut to a whole number, so 1/3 gives 33. A zero denominator gives 0 instead
    // of a division by zero.
    const int percent = element.speedDenominator != 0 ? element.speedNumerator * 100 / element.speedDenominator : 0;
    speed->SetSpeed(frozen ? 0 : percent);
    if (frozen) speed->SetTimeGraph(static_cast<int>(in), static_cast<int>(in + duration));
  }
  if (video && element.colourMode != 0) Colorize(item, element.colour);
  if (element.groupId != -1) {
    if (element.groupId < 0 || static_cast<std::size_t>(element.groupId) >= groups.size()) return -11;
    const _sFCPGroup& group = *groups[element.groupId];
    // The same group can appear in several elements, so the counter makes each multiclip id
    // distinct while the name and master clip id stay those of the group.
    Xmeml::Multiclip* multiclip = item->AddMulticlip(group.idText + "MultiClip" + std::to_string(++m_multiclips));
    multiclip->SetName(group.idText);
    multiclip->SetNotCollapsed();
    multiclip->SetSyncType();
    multiclip->SetMasterClipId(group.idText);
    for (int32_t member : group.members) {
      if (member < 0 || static_cast<std::size_t>(member) >= clips.size()) return -11;
      // The angle that matches the element's own media is the one marked as active.
      multiclip->AddAngle(clips[member]->clipId, member == element.mediaId);
    }
  }
  for (const auto& effect : element.clipEffects) {
    // Colour fades are the one kind accepted on a clip; an empty entry or another kind fails the
    // element.
    CVrkNLEFCPEffect* fcp = effect && effect->type == kFxColourFade ? nle_fcp::FcpSide(effect.get()) : nullptr;
    if (fcp == nullptr || fcp->GenerateXmeml(item, videoSystem) != 0) return -11;
  }
  if (element.insertion != -1 && element.locators.CountLocators() > 0) AddMarkers(*item, element.locators, in);
  return 0;
}

int CVrkNLEFCPGenerator::CreateSequenceXML(const FcpClipList& clips, const FcpGroupList& groups,
                                           CVrkNLETimeLineManager& timeline, const sTimeLineInfo& info) {
  const int vs = info.videoSystem;
  const int k = FrameDivisor(vs);
  // One fresh id serves as both the sequence's uuid and, with a prefix, its element id.
  const std::string id = nle_fcp::NewIdText(m_idClock);
  Xmeml::Sequence* sequence = m_document.AddSequence("SEQ_ID_" + id);
  sequence->SetUuid(id);
  sequence->SetName(info.name);
  // The track length is in timeline units and is divided by k like the elements are.
  sequence->SetDuration(static_cast<uint32_t>(timeline.GetMaxTrackLength(-1, -1) / static_cast<uint32_t>(k)));
  for (const auto& [commentName, value] : info.comments) {
    const int kind = SequenceCommentKindOf(WideToUtf8(commentName));
    if (kind >= 0) sequence->SetComment(kind, WideToUtf8(value));
  }
  sequence->SetRateFromVideoSystem(vs);
  const Rate tcRate = TimecodeRate(vs);
  const Timecode tc = TimecodeOf(NonNegative(info.start), vs);
  sequence->SetTimecode(tc.frame, tcRate.ntsc, tcRate.timebase, tc.text, tc.dropFrame);
  // The format is taken from the first clip alone. Without one, the sequence is written with no
  // video or audio format.
  if (!clips.empty() && clips.front()) {
    const _sFCPNLEInfos& first = *clips.front();
    const int height = first.pictureHeight;
    const Xmeml::SequenceCodec entry = nle_fcp::SequenceCodecEntry(first.codec, first.bitrate, height, vs);
    const bool ntsc = tcRate.ntsc;
    int aspect;
    // The order of the tests matters: 1080-line DVCPRO HD comes first, then the 720-line kind, and
    // the rest goes by height. A kDvcProHdI clip in system 3 gets kHd1440x1080, in system 4
    // kHd1280x1080.
    if (first.codec == qvn::media::OvxVideoCodec::kDvcProHdI || (entry == Xmeml::kCodecDvcProHd1080 && height > 720))
      aspect = ntsc ? Xmeml::kHd1280x1080 : Xmeml::kHd1440x1080;
    else if (first.codec == qvn::media::OvxVideoCodec::kDvcProHdP || (entry == Xmeml::kCodecDvcProHd720 && height <= 720))
      aspect = Xmeml::kHd960x720;
    else
      aspect = height >= 720 ? Xmeml::kSquare : ntsc ? Xmeml::kNtsc601 : Xmeml::kPal601;
    int dominance;
    // Systems from 6 up have no field dominance. Below that the DVCPRO entries fix it by codec,
    // kCodecMjpegA is lower for small pictures in system 4, and the others follow the system
    // alone.
    if (vs >= 6)
      dominance = Xmeml::kNone;
    else if (entry == Xmeml::kCodecDvcPro50 || entry == Xmeml::kCodecDvcProHd1080 || entry == Xmeml::kCodecDvcProHd720)
      dominance = entry == Xmeml::kCodecDvcPro50 ? Xmeml::kLower : Xmeml::kUpper;
    else if (entry == Xmeml::kCodecMjpegA)
      dominance = height < 720 && vs == 4 ? Xmeml::kLower : Xmeml::kUpper;
    else
      dominance = vs == 4 ? Xmeml::kLower : Xmeml::kUpper;
    // The picture format uses the item rate, matching the clip items on the tracks, and not the
    // finer timecode rate used above.
    const Rate rate = ItemRate(vs);
    sequence->SetVideoFormat(NonNegative(first.pictureWidth), NonNegative(height),
                             height < 720 && first.aspectRatio == 3, aspect, dominance, rate.ntsc, rate.timebase);
    sequence->SetVideoCodec(entry, ntsc);
    const int bits = first.audioBitsPerSample;
    sequence->SetAudioFormat(NonNegative(first.audioSampleRate),
                             bits < 16 ? Xmeml::kDepth8 : bits == 16 ? Xmeml::kDepth16 : Xmeml::kDepth24);
  }
  for (int t = 0; t < timeline.GetTracksCount(); ++t) {
    const CVrkNLETimeLineManager::ElementList* elements = timeline.GetTrackElements(t);
    // The first element decides the kind of the whole track. An empty track is still created, as
    // video in first place and as audio elsewhere.
    bool video = t == 0;
    if (elements != nullptr && !elements->empty()) {
      const int kind = elements->front().kind;
      video = kind == _sSeqElem::kVideo || kind == _sSeqElem::kVideoTransition;
    }
    Xmeml::Track* track;
    if (video) {
      track = sequence->AddVideoTrack();
    } else {
      Xmeml::AudioTrack* audio = sequence->AddAudioTrack();
      // The channel index is the track's place in the timeline, so with one video track in front
      // the first audio track gets 1.
      audio->SetOutputChannelIndex(t);
      if (timeline.IsTrackMuted(t)) audio->Disable();
      track = audio;
    }
    if (elements == nullptr) continue;
    for (const _sSeqElem& element : *elements) {
      // Just track 0 counts as the first track, which is where fillers receive a picture size.
      const int result = WriteElement(clips, groups, track, video, t == 0, element, k, vs);
      // The first failing element ends the export with its code; what was written before it stays
      // in m_document.
      if (result != 0) return result;
    }
  }
  return 0;
}
