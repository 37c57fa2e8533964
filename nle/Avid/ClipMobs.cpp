// The mob chain of one clip: the tape source mob with its track and
// timecode slots, a file source mob per track with its essence descriptor
// and network locator, and the master mob over the file mobs.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include <log4cxx/logger.h>

#include "nle/Avid/AvidGeneratorImpl.h"
#include "mediavocab/codec/MediaCodes.h"
#include "nle/Avid/ClipInfo.h"
#include "nle/Avid/ComponentsAppender.h"
#include "nle/Avid/DescriptorProperties.h"
#include "nle/Avid/FileUrls.h"
#include "nle/Avid/MobParts.h"
#include "nle/Avid/PictureFormat.h"
#include "toolbox/log/CodePage.h"
#include "toolbox/text/Utf16.h"
#include "toolbox/timecode/VideoSystemTable.h"

namespace nle::avid {
namespace {

using G = CVrkNLEAvidGeneratorImpl;
using qvn::avid::Umid;

// Tape slots stand for the whole recording, whatever the clip's length.
constexpr int64_t kTapeSlotLength = 10800000;
// Cap in UTF-16 units on names taken from the clip's track list; generated names such as "A16"
// stay far below it.
constexpr size_t kSlotNameChars = 49;
// Applied only where the mob name is written, so the record's tapeName keeps its full length.
constexpr size_t kTapeNameChars = 50;
// Both limits protect the record's id storage: video has the single videoUmid, and audioUmids is
// indexed by audio track with no further check, so CreateClipMobs refuses larger counts before any
// mob is made.
constexpr int kMaxVideoTracks = 1;
constexpr int kMaxAudioTracks = 16;

// Property ids for SetData, SetStrong and AppendStrong. SetData stores raw bytes without asking
// the dictionary, so the width and layout given at each call have to fit the property.
constexpr uint16_t kEssenceDescription = 0x4701;
constexpr uint16_t kLocators = 0x2F01;
constexpr uint16_t kUrlString = 0x4001;
constexpr uint16_t kSampleRate = 0x3001;
constexpr uint16_t kDescriptorLength = 0x3002;
constexpr uint16_t kFrameLayout = 0x320C;
constexpr uint16_t kImageAspectRatio = 0x320E;
constexpr uint16_t kComponentWidth = 0x3301;
constexpr uint16_t kHorizontalSubsampling = 0x3302;
constexpr uint16_t kQuantizationBits = 0x3D01;
constexpr uint16_t kAudioSamplingRate = 0x3D03;
constexpr uint16_t kSoundCompression = 0x3D06;
constexpr uint16_t kChannels = 0x3D07;
constexpr uint16_t kAverageBps = 0x3D09;
constexpr uint16_t kBlockAlign = 0x3D0A;
constexpr uint8_t kFullFrame = 0, kSeparateFields = 1;

log4cxx::LoggerPtr Log() { return log4cxx::Logger::getLogger("vrknles.avid.generation"); }

// Guards g_sources. Readers copy the function they need under the lock and call it after release,
// so a source may itself call SetGeneratorSources without blocking on this non-recursive mutex.
std::mutex g_sourcesMutex;
GeneratorSources g_sources;

int64_t Now() {
  std::function<int64_t()> clock;
  {
    std::lock_guard lock(g_sourcesMutex);
    clock = g_sources.secondsSinceEpoch;
  }
  // An unset source falls back to the system clock, so generation works without
  // SetGeneratorSources having been called.
  return clock ? clock() : static_cast<int64_t>(std::time(nullptr));
}

// Widens byte by byte and decodes nothing, so it suits plain ASCII only; text from the clip goes
// through Utf8ToUtf16 instead.
std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The track index runs over video and then audio tracks, while number counts within one kind. With
// one video track, two audio tracks and only two names listed, track 2 lies past the list and is
// called "A2". A listed name is used even when it is empty.
std::u16string SlotName(const AvidNLEInfos& clip, int track, char kind, int number) {
  if (track >= 0 && static_cast<size_t>(track) < clip.trackNames.size())
    return VrkTbx::Text::Utf8ToUtf16(clip.trackNames[static_cast<size_t>(track)], kSlotNameChars);
  char buf[24];
  std::snprintf(buf, sizeof buf, "%c%d", kind, number);
  return Ascii(buf);
}

std::u16string Wide(const std::wstring& text, size_t maxUnits = std::u16string::npos) {
  return VrkTbx::Text::Utf8ToUtf16(WideToUtf8(text), maxUnits);
}

// The "\i" prefix makes MakeTaggedValue store a 32-bit integer instead of a string: 250 becomes
// "\i250". Parsing clamps to the int32 range, so callers that want wrapping cast to int32_t first.
std::u16string TaggedInt(int64_t value) { return u"\\i" + Ascii(std::to_string(value)); }

// Class ids differ from the header's only in data3, which carries the number in its high byte:
// 0x48 gives 0x4800.
aaf::Auid ClassId(uint8_t number) {
  aaf::Auid a = aaf::cls::Header();
  a.data3 = static_cast<uint16_t>(number << 8);
  return a;
}

void SetData(aaf::Object& o, uint16_t pid, std::vector<uint8_t> value) { o.At(pid, aaf::sf::kData).data = std::move(value); }

// Written-sample count of a clip still being written, nothing once complete or unknown.
bool StillGrowing(const AvidNLEInfos& clip) {
  // True only for a known count below the duration: 100 of 250 samples is growing, 250 of 250 is
  // not, and -1 means that no count is kept.
  return clip.writtenVideoSamples != -1 && static_cast<uint32_t>(clip.writtenVideoSamples) < clip.duration;
}

}  // namespace

int64_t GeneratorNow() { return Now(); }

Umid NewUmid() {
  std::function<Umid()> make;
  {
    std::lock_guard lock(g_sourcesMutex);
    make = g_sources.newUmid;
  }
  return make ? make() : qvn::avid::GetUniqueUmid();
}

// Makes the id on first need and keeps it in the record. Whichever mob asks first, later
// references get the same id, which is what ties tape, file and master mobs together. The
// reference returned lives as long as the slot's current Umid.
const Umid& Ensure(std::unique_ptr<Umid>& slot) {
  if (!slot) slot = std::make_unique<Umid>(NewUmid());
  return *slot;
}

// Replaces both sources together; an empty function brings back the default for that source. A
// call that has already copied the old function still finishes with it.
void SetGeneratorSources(GeneratorSources sources) {
  std::lock_guard lock(g_sourcesMutex);
  g_sources = std::move(sources);
}

// Builds the chain from the tape upwards and stops at the first step that returns non-zero,
// passing that code on. Failures reported as standard exceptions are logged and become -1.
int G::CreateClipMobs(AvidNLEInfos* clip) {
  try {
    if (!clip) return -1;
    // The record holds one video and sixteen audio file mob ids.
    if (clip->videoTrackCount < 0 || clip->videoTrackCount > kMaxVideoTracks || clip->audioTrackCount < 0 ||
        clip->audioTrackCount > kMaxAudioTracks) {
      LOG4CXX_ERROR(Log(), "CVrkNLEAvidGeneratorImpl::CreateClipMobs: a clip of "
                               << clip->videoTrackCount << " video and " << clip->audioTrackCount
                               << " audio tracks cannot be described (at most " << kMaxVideoTracks << " and "
                               << kMaxAudioTracks << ")");
      return -1;
    }
    if (int r = CreateTapeMob(clip)) return r;
    if (int r = CreateFileSourceMobs(clip)) return r;
    return CreateMasterMob(clip);
  } catch (const GeneratorMisuse&) {
    // Handlers are tried in order, so this one has to stay ahead of the general one for misuse to
    // reach the caller instead of turning into -1.
    throw;
  } catch (const std::exception& e) {
    // Also the empty reference of a creation that gave nothing.
    LOG4CXX_ERROR(Log(), e.what() << " (CVrkNLEAvidGeneratorImpl::CreateClipMobs)");
    return -1;
  }
}

// Gives the tape mob one slot per track, numbered from 1 with video first, and then the timecode
// slot. The descriptors point at these numbers with track + 1, so the order of tracks must be the
// same in both places.
int G::CreateTapeMob(AvidNLEInfos* clip) {
  if (!clip) return -1;
  const aafRational_t rate = GetEditRateFromVideoSystem(clip->videoSystem);
  aaf::Ptr<aaf::Object> mob = CreateObject(*this, kSourceMob, __LINE__);
  SetStrong(*mob, kEssenceDescription, "EssenceDescription", CreateObject(*this, kTapeDescriptor, __LINE__));
  const int tracks = clip->videoTrackCount + clip->audioTrackCount;
  for (int i = 0; i < tracks; ++i) {
    // The current source reference is shared by all the mob builders, and a clip handled earlier
    // leaves its file mob's id in it. Without this reset a tape track would point at that mob
    // instead of ending the chain.
    CurrentSourceRef() = aafSourceRef_t{};
    const int r = i < clip->videoTrackCount ? AddTapeVideoSlot(i, *mob, *clip, rate)
                                            : AddTapeAudioSlot(i, *mob, *clip, rate);
    if (r) return r;
  }
  if (int r = AddTapeTimecodeSlot(*mob, *clip, rate)) return r;
  // The default is written back to the record, so the caller sees the name that was used.
  if (clip->tapeName.empty()) clip->tapeName = L"Tape";
  SetMobName(*mob, Wide(clip->tapeName, kTapeNameChars));
  // A second clip of the same tape keeps the first one's tape mob.
  aaf::Result r = SetMobID(*this, *mob, MobIdOf(Ensure(clip->tapeUmid)));
  // The mob just built is dropped here without AddMob and the step still succeeds; the clip's file
  // mobs refer to the tape by id and so reach the mob already in the file.
  if (r == aaf::res::kDuplicateMobId) return 0;
  CheckAAFResult(r, kGeneratorModule, __LINE__);
  r = File().AddMob(mob);
  // A duplicate reported only at this point is accepted for the same reason; any other result is
  // checked.
  if (r != aaf::res::kDuplicateMobId) CheckAAFResult(r, kGeneratorModule, __LINE__);
  return 0;
}

namespace {

// A tape track: one source clip over the whole recording, ending the chain
// of references (the current source reference is clear).
void AddTapeTrack(G& g, int index, aaf::Object& tapeMob, AvidNLEInfos& clip, const aafRational_t& rate,
                  G::DataDef kind, char letter, int number) {
  // With one video and two audio tracks the slots are numbered 1, 2 and 3, while their physical
  // numbers are 1 for V1, 1 for A1 and 2 for A2.
  aaf::Ptr<aaf::Object> sequence = NewSequence(g, kind, __LINE__);
  AppendComponent(*sequence, NewSourceClip(g, kind, kTapeSlotLength, g.CurrentSourceRef(), __LINE__));
  aaf::Ptr<aaf::Object> slot = AppendNewTimelineSlot(g, tapeMob, rate, sequence, static_cast<uint32_t>(index + 1),
                                                     SlotName(clip, index, letter, number), 0, __LINE__);
  SetPhysicalNum(*slot, static_cast<uint32_t>(number));
}

// A master track: one source clip of the clip's length from the start of
// slot 1 of the track's file mob.
void AddMasterTrack(G& g, aaf::Object& masterMob, AvidNLEInfos& clip, int track, const aafRational_t& rate,
                    G::DataDef kind, const Umid& fileMob, char letter, int number) {
  aaf::Ptr<aaf::Object> sequence = NewSequence(g, kind, __LINE__);
  // All three fields are set, so nothing from the previous track's reference survives. Slot 1 is
  // the number under which the descriptor functions append a file mob's single track.
  aafSourceRef_t& ref = g.CurrentSourceRef();
  ref.sourceID = MobIdOf(fileMob);
  ref.sourceSlotID = 1;
  ref.startTime = 0;
  // The length is the clip's duration for sound as well, even where the audio file mob's own
  // source clip was made longer.
  AppendComponent(*sequence, NewSourceClip(g, kind, clip.duration, ref, __LINE__));
  aaf::Ptr<aaf::Object> slot = AppendNewTimelineSlot(g, masterMob, rate, sequence, static_cast<uint32_t>(track + 1),
                                                     SlotName(clip, track, letter, number), 0, __LINE__);
  SetPhysicalNum(*slot, static_cast<uint32_t>(number));
}

}  // namespace

int G::AddTapeVideoSlot(int index, aaf::Object& tapeMob, AvidNLEInfos& clip, const aafRational_t& rate) {
  AddTapeTrack(*this, index, tapeMob, clip, rate, kPicture, 'V', index + 1);
  return 0;
}

int G::AddTapeAudioSlot(int index, aaf::Object& tapeMob, AvidNLEInfos& clip, const aafRational_t& rate) {
  // Audio numbering restarts after the video tracks: index 3 with one video track gives 3 - 1 + 1
  // = 3, hence "A3".
  AddTapeTrack(*this, index, tapeMob, clip, rate, kSound, 'A', index - clip.videoTrackCount + 1);
  return 0;
}

// Adds a timecode track that starts at frame 0 and is as long as the tape tracks, so a start time
// in a file mob's reference is also the frame count on the tape.
int G::AddTapeTimecodeSlot(aaf::Object& tapeMob, AvidNLEInfos& clip, const aafRational_t& rate) {
  aaf::Ptr<aaf::Object> sequence = NewSequence(*this, kTimecode, __LINE__);
  CurrentSourceRef() = aafSourceRef_t{};
  // These values stand for every numerator the switch doesn't list, 25 among them.
  uint16_t fps = 25;
  bool drop = false;
  // Only the numerator is looked at, so 30000/1001 and 2997/100 both count 30 frames with
  // drop-frame, while 30/1 counts 30 without it.
  switch (rate.numerator) {
    case 24: fps = 24; break;
    case 30: fps = 30; break;
    case 50: fps = 50; break;
    case 60: fps = 60; break;
    case 2997: case 30000: fps = 30, drop = true; break;
    case 5994: case 60000: fps = 60, drop = true; break;
    case 27000000: fps = 24; break;  // 23.976 and 24 frames per second count 24 frames, non-drop
    default: break;
  }
  AppendComponent(*sequence, NewTimecode(*this, kTapeSlotLength, 0, fps, drop, __LINE__));
  const auto tracks = static_cast<uint32_t>(clip.videoTrackCount + clip.audioTrackCount);
  aaf::Ptr<aaf::Object> slot = AppendNewTimelineSlot(*this, tapeMob, rate, sequence, tracks, u"TC1", 0, __LINE__);
  // Takes the first id after the tracks: three tracks use 1 to 3 and timecode gets 4, leaving the
  // numbers that file mobs refer to untouched.
  SetSlotID(*slot, tracks + 1);
  SetPhysicalNum(*slot, 1);
  return 0;
}

int G::CreateFileSourceMobs(AvidNLEInfos* clip) {
  if (!clip) return -1;
  std::vector<std::string> videoUrls, audioUrls;
  // Both lists are converted before the first mob is made, so a failed conversion ends the step
  // with no file mob in the file.
  if (PathsToFileURLs(clip->videoFileNames, clip->videoTrackCount, videoUrls) != 0 ||
      PathsToFileURLs(clip->audioFileNames, clip->audioTrackCount, audioUrls) != 0) {
    LOG4CXX_ERROR(Log(), "CVrkNLEAvidGeneratorImpl::CreateFileSourceMobs: the clip names "
                             << clip->videoFileNames.size() << " video and " << clip->audioFileNames.size()
                             << " audio files for " << clip->videoTrackCount << " video and "
                             << clip->audioTrackCount << " audio tracks");
    return -1;
  }
  for (int i = 0; i < clip->videoTrackCount + clip->audioTrackCount; ++i) {
    // Tracks run video first; audio URLs are found by taking off the video count, so with one
    // video track, track 2 uses audioUrls[1].
    const std::string& url = i < clip->videoTrackCount ? videoUrls[static_cast<size_t>(i)]
                                                        : audioUrls[static_cast<size_t>(i - clip->videoTrackCount)];
    if (int r = CreateFileSourceMob(*clip, url, i)) return r;
  }
  return 0;
}

// Builds one file mob. The descriptor functions also append its only slot and set its mob id; this
// function then adds the locator, the growing flag and the name, and hands the mob to the file
// last.
int G::CreateFileSourceMob(AvidNLEInfos& clip, const std::string& url, int track) {
  const aafRational_t rate = GetEditRateFromVideoSystem(clip.videoSystem);
  aaf::Ptr<aaf::Object> mob = CreateObject(*this, kSourceMob, __LINE__);
  aaf::Ptr<aaf::Object> descriptor;
  const bool video = track < clip.videoTrackCount;
  const int r = video ? CreateVideoDescriptor(descriptor, clip, *mob, rate, track)
                      : CreateAudioDescriptor(descriptor, *mob, clip, rate, track);
  if (r) return r;
  aaf::Ptr<aaf::Object> locator = CreateObject(*this, kNetworkLocator, __LINE__);
  SetData(*locator, kUrlString, aaf::StringValue(VrkTbx::Text::Utf8ToUtf16(url)));
  AppendStrong(*descriptor, kLocators, "Locator", locator);
  // CreateVideoDescriptor attaches its descriptor to the mob itself, so only the sound descriptor
  // is attached here.
  if (!video) SetStrong(*mob, kEssenceDescription, "EssenceDescription", descriptor);
  // The flag is optional: when the attribute lists can't be registered, the mob is added without
  // it.
  if (RegisterAttributeLists(Dictionary(), AttributeDefinitionsRegistered()) == 0) {
    std::vector<aaf::Ptr<aaf::Object>> created;
    // The flag is 1 while the clip is still being written and 0 otherwise. AppendAttributeList
    // refuses a null result vector, so one is passed although its content isn't used.
    AppendAttributeList({u"_EWC_FILE_MOB"}, {StillGrowing(clip) ? u"\\i1" : u"\\i0"}, Dictionary(), *mob, &created);
  }
  SetMobName(*mob, u"");
  // A duplicate id isn't tolerated here as it is for the tape, since each file mob belongs to one
  // track of one clip.
  CheckAAFResult(File().AddMob(mob), kGeneratorModule, __LINE__);
  return 0;
}

int G::CreateVideoDescriptor(aaf::Ptr<aaf::Object>& descriptor, AvidNLEInfos& clip, aaf::Object& sourceMob,
                             const aafRational_t& rate, int track) {
  aaf::Dictionary& dict = Dictionary();
  descriptor = CreateObject(*this, kCDCIDescriptor, __LINE__);
  aaf::Object& d = *descriptor;
  aaf::Ptr<aaf::Object> sequence = NewSequence(*this, kPicture, __LINE__);
  const bool progressive = clip.frameCounted;
  // Interlaced pictures are described per field, so the height is halved: 1080 lines become 540,
  // matching the separate-fields layout written below.
  const int32_t height = progressive ? clip.pictureHeight : clip.pictureHeight / 2;
  const int32_t width = clip.pictureWidth;
  SetData(d, kSampleRate, RationalValue(rate));
  SetData(d, kDescriptorLength, LeValue(clip.duration, 8));
  EnsureMxfContainerDefs(*this);
  PictureClip picture{clip.codec, rate, height, width, width, clip.videoSystem, clip.compressionId,
                      static_cast<uint32_t>(clip.bitrate)};
  SetVideoContainerFormat(picture, *this, rate, d);
  // -1 means "no value". The calls below may fill these in, and each property is written only when
  // its variable has changed.
  int32_t resolutionId = -1, frameSampleSize = -1;
  SetPictureFormatProperties(dict, d, picture, height, width, rate, resolutionId, frameSampleSize);
  // The format step may settle on another bit rate, and the record takes that value over.
  clip.bitrate = static_cast<int>(picture.videoBitRate);
  SetData(d, aaf::pid::kStoredHeight, LeValue(static_cast<uint32_t>(height), 4));
  SetData(d, aaf::pid::kStoredWidth, LeValue(static_cast<uint32_t>(width), 4));
  // Code 3 selects 16:9; every other value is written as 4:3.
  SetData(d, kImageAspectRatio, RationalValue(clip.aspectRatio == 3 ? aafRational_t{16, 9} : aafRational_t{4, 3}));
  ApplyVideoLineMap(dict, d, picture, resolutionId, rate);
  SetData(d, kFrameLayout, {progressive ? kFullFrame : kSeparateFields});
  SetFrameIndexOffsets(*this, d, clip.codec, clip.offsetsToFrameIndexes, static_cast<size_t>(track));
  const aaf::Ptr<aaf::Object>& cdci = GetClassDef(kCDCIDescriptor);
  if (resolutionId != -1) {
    // ResolutionID normally belongs to the CDCI descriptor class; for these two codecs it is set
    // through the digital image descriptor class instead.
    aaf::Ptr<aaf::Object> owner = cdci;
    if (clip.codec == qvn::media::OvxVideoCodec::kXdcamHd ||
        clip.codec == qvn::media::OvxVideoCodec::kH264)
      CheckAAFResult(dict.LookupClassDef(aaf::cls::DigitalImageDescriptor(), owner), kGeneratorModule, __LINE__);
    SetAvidIntegerProperty(dict, owner, d, ResolutionIdProperty(), u"ResolutionID", TypeIdInt32(), &resolutionId);
  }
  if (frameSampleSize != -1)
    SetAvidIntegerProperty(dict, cdci, d, FrameSampleSizeProperty(), u"FrameSampleSize", TypeIdInt32(),
                           &frameSampleSize);
  // For DNxHD a non-zero compression id is written as the ResolutionID, after whatever the format
  // step supplied.
  if (clip.codec == qvn::media::OvxVideoCodec::kDnxhd && clip.compressionId != 0) {
    const int32_t cid = clip.compressionId;
    SetAvidIntegerProperty(dict, cdci, d, ResolutionIdProperty(), u"ResolutionID", TypeIdInt32(), &cid);
  }
  // Two means one chroma sample for every two luma samples along a line.
  SetData(d, kHorizontalSubsampling, LeValue(2, 4));
  if (clip.codec == qvn::media::OvxVideoCodec::kDnxhd &&
      (clip.compressionId == 1241 || clip.compressionId == 1250))
    SetData(d, kComponentWidth, LeValue(10, 4));
  SetStrong(sourceMob, kEssenceDescription, "EssenceDescription", descriptor);

  aafSourceRef_t& ref = CurrentSourceRef();
  // Ensure returns the id CreateTapeMob used, or makes it now if no tape mob has been built yet.
  ref.sourceID = MobIdOf(Ensure(clip.tapeUmid));
  ref.sourceSlotID = track + 1;
  // The tape slots start at 0, so the clip's in point serves directly as the offset into the
  // recording.
  ref.startTime = static_cast<uint32_t>(clip.inPoint);
  AppendComponent(*sequence, NewSourceClip(*this, kPicture, clip.duration, ref, __LINE__));
  aaf::Ptr<aaf::Object> slot =
      AppendNewTimelineSlot(*this, sourceMob, rate, sequence, 1, SlotName(clip, track, 'V', track + 1), 0, __LINE__);
  // Only the id is set here; CreateFileSourceMob adds the mob to the file afterwards.
  CheckAAFResult(SetMobID(*this, sourceMob, MobIdOf(Ensure(clip.videoUmid))), kGeneratorModule, __LINE__);
  SetPhysicalNum(*slot, static_cast<uint32_t>(track + 1));
  return 0;
}

// Describes one mono audio file and links it to its tape slot. The codec picks the descriptor
// class first, and an unsupported codec throws before any descriptor exists.
int G::CreateAudioDescriptor(aaf::Ptr<aaf::Object>& descriptor, aaf::Object& sourceMob, AvidNLEInfos& clip,
                             const aafRational_t& rate, int track) {
  aaf::Dictionary& dict = Dictionary();
  const int audio = track - clip.videoTrackCount;
  aaf::Ptr<aaf::Object> soundClass;
  using qvn::media::WriterAudioCodec;
  if (clip.audioCodec == WriterAudioCodec::kMpegAudio) {
    EnsureMpeg2SoundDescriptor(*this, soundClass);
  } else if (clip.audioCodec == WriterAudioCodec::kPcm || clip.audioCodec == WriterAudioCodec::kPcmDefault) {
    CheckAAFResult(dict.LookupClassDef(ClassId(0x48), soundClass), kGeneratorModule, __LINE__);
  } else {
    // Neither PCM nor MPEG audio: nothing would describe the media.
    throw std::runtime_error("CVrkNLEAvidGeneratorImpl::CreateAudioDescriptor: audio kind " +
                             std::to_string(qvn::media::Code(clip.audioCodec)) + " is neither PCM (0, 1) nor MPEG audio (3)");
  }
  descriptor = CreateObject(*this, soundClass, __LINE__);
  aaf::Object& d = *descriptor;
  aaf::Ptr<aaf::Object> sequence = NewSequence(*this, kSound, __LINE__);
  const aafRational_t sampleRate{clip.audioSampleRate, 1};
  SetData(d, kSampleRate, RationalValue(sampleRate));
  // The length counts units of the sample rate set just above, not edit units of the video.
  SetData(d, kDescriptorLength, LeValue(clip.audioLength, 8));
  SetData(d, kQuantizationBits, LeValue(static_cast<uint32_t>(clip.audioBitsPerSample), 4));
  SetData(d, kAudioSamplingRate, RationalValue(sampleRate));
  SetData(d, kChannels, LeValue(1, 4));
  if (clip.audioCodec == WriterAudioCodec::kMpegAudio) {
    aaf::Auid compression;
    aaf::ParseAuid("{04020202-0302-0500-060E-2B3404010101}", compression);
    SetData(d, kSoundCompression, aaf::AuidBytes(compression));
    const int32_t bitRate = 96000;
    SetAvidIntegerProperty(dict, soundClass, d, BitRateProperty(), u"BitRate", TypeIdInt32(), &bitRate);
  } else {
    // One channel per file, so a block is a single sample: 16 bits give 2 bytes, and at 48000 Hz
    // that makes 96000 bytes per second.
    const auto blockAlign = static_cast<uint32_t>(clip.audioBitsPerSample / 8);
    SetData(d, kBlockAlign, LeValue(blockAlign, 2));
    SetData(d, kAverageBps, LeValue(blockAlign * static_cast<uint32_t>(clip.audioSampleRate), 4));
  }

  aafSourceRef_t& ref = CurrentSourceRef();
  ref.sourceID = MobIdOf(Ensure(clip.tapeUmid));
  ref.sourceSlotID = track + 1;
  ref.startTime = static_cast<uint32_t>(clip.audioIn);
  // Edit units of the audio at 48 kHz, whatever the sample rate.
  const double perEditUnit = 48000.0 * TcGetFrameDuration(static_cast<VrkTbx::VideoSystem>(clip.videoSystem));
  // Rounds up so that a partly filled last edit unit still counts. With a frame duration of 0.04 s
  // there are 1920 samples per unit, and 480001 samples give 251 units instead of 250.
  const auto audioUnits = static_cast<uint32_t>(static_cast<uint64_t>(std::ceil(clip.audioLength / perEditUnit)));
  // Audio shorter than the clip still spans its whole duration, so the master track, which uses
  // the clip's duration, never runs past this source clip.
  const uint32_t length = std::max(clip.duration, audioUnits);
  AppendComponent(*sequence, NewSourceClip(*this, kSound, length, ref, __LINE__));
  aaf::Ptr<aaf::Object> slot =
      AppendNewTimelineSlot(*this, sourceMob, rate, sequence, 1, SlotName(clip, track, 'A', audio + 1), 0, __LINE__);
  // The index stays below 16 because CreateClipMobs has checked the track count.
  CheckAAFResult(SetMobID(*this, sourceMob, MobIdOf(Ensure(clip.audioUmids[audio]))), kGeneratorModule, __LINE__);
  SetPhysicalNum(*slot, static_cast<uint32_t>(audio + 1));
  return 0;
}

int G::CreateMasterMob(AvidNLEInfos* clip) {
  if (!clip) return -1;
  const aafRational_t rate = GetEditRateFromVideoSystem(clip->videoSystem);
  aaf::Dictionary& dict = Dictionary();
  aaf::Ptr<aaf::Object> mob = CreateObject(*this, kMasterMob, __LINE__);
  for (int i = 0; i < clip->videoTrackCount + clip->audioTrackCount; ++i) {
    const int r = i < clip->videoTrackCount ? AddMasterVideoTrack(*mob, *clip, i, rate)
                                            : AddMasterAudioTrack(*mob, *clip, i, rate);
    if (r) return r;
  }
  std::vector<std::pair<std::u16string, std::u16string>> comments;
  for (const auto& [name, value] : clip->comments.comments) comments.emplace_back(Wide(name), Wide(value));
  // Adds nothing for an empty list, and cuts names and values to the length a comment may have.
  AppendMobComments(*mob, comments);
  if (RegisterAttributeLists(dict, AttributeDefinitionsRegistered()) == 0) {
    std::vector<aaf::Ptr<aaf::Object>> bundles;
    // The results come back in the order of the names, so bundles[0] is _EWC_BUNDLE and bundles[1]
    // is _OMM_BUNDLE. The string value is only carried along; the real content is the nested list
    // that SetBundleAttributes attaches.
    if (AppendAttributeList({u"_EWC_BUNDLE", u"_OMM_BUNDLE"}, {u"__AttributeList", u"__AttributeList"}, dict, *mob,
                            &bundles) == 0) {
      const bool counted = clip->writtenVideoSamples != -1;
      const auto written = static_cast<uint32_t>(clip->writtenVideoSamples);
      // With a duration of 250 and 100 samples written, the expected duration is 250, the known
      // one 100 and the complete flag 0. Without a count, both durations are 250 and the flag is
      // 1.
      SetBundleAttributes(dict, *bundles[0], {u"_EWC_EXPECTED_DUR", u"_EWC_KNOWN_MEDIA_DUR", u"_EWC_MOD_TIME"},
                          {TaggedInt(static_cast<int32_t>(clip->duration)),
                           TaggedInt(static_cast<int32_t>(counted ? written : clip->duration)),
                           TaggedInt(static_cast<int32_t>(static_cast<uint32_t>(Now())))});
      SetBundleAttributes(dict, *bundles[1], {u"_OMM_MOB_COMPLETE", u"_OMM_VERSION"},
                          {TaggedInt(!counted || written >= clip->duration ? 1 : 0), u"\\i3"});
    }
  }
  AddInOutAttributes(dict, *mob, *clip, AttributeDefinitionsRegistered());
  SetMobName(*mob, Wide(clip->clipName));
  CheckAAFResult(SetMobID(*this, *mob, MobIdOf(Ensure(clip->materialUmid))), kGeneratorModule, __LINE__);
  // The mob is handed over last, once its tracks, attributes, name and id are in place.
  CheckAAFResult(File().AddMob(mob), kGeneratorModule, __LINE__);
  return 0;
}

int G::AddMasterVideoTrack(aaf::Object& masterMob, AvidNLEInfos& clip, int track, const aafRational_t& rate) {
  // Ensure gives the same id the file mob received, which makes the master track resolve to that
  // mob.
  AddMasterTrack(*this, masterMob, clip, track, rate, kPicture, Ensure(clip.videoUmid), 'V', track + 1);
  // The clip's markers, once for the mob: they describe its first track.
  if (track == 0 && clip.locators.CountLocators() > 0)
    AddLocatorsToMob(Dictionary(), &masterMob, clip.locators, clip.videoSystem, 1, 1, Now());
  return 0;
}

int G::AddMasterAudioTrack(aaf::Object& masterMob, AvidNLEInfos& clip, int track, const aafRational_t& rate) {
  const int audio = track - clip.videoTrackCount;
  AddMasterTrack(*this, masterMob, clip, track, rate, kSound, Ensure(clip.audioUmids[audio]), 'A', audio + 1);
  return 0;
}

}  // namespace nle::avid
