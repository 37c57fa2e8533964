/*
 * Builds the golden AAF images from fixed inputs, so that repeated runs can be compared.
 * BuildGoldens installs a constant clock and a counting UMID source, runs the builders in a fixed
 * order and then installs empty sources again. ClipFile assembles its mobs by hand through the
 * dictionary, while ClipMobsFile and TimelineFile feed prepared records to the generator, and
 * AmendedClipFile works on the image ClipFile made. The counter is shared by all the builds of one
 * BuildGoldens call, so the order of the builds is part of the result.
 */
#include "GoldenFiles.h"

#include <atomic>

#include "jobs/edl/nle/NleTimeLineManager.h"
#include "nle/Avid/AvidEffect.h"
#include "nle/Avid/ClipAaf.h"
#include "nle/Avid/AvidGenerator.h"
#include "nle/Avid/ComponentsAppender.h"
#include "nle/Avid/DescriptorProperties.h"
#include "nle/Avid/PictureFormat.h"

namespace nle::avid::goldens {
namespace {

using G = CVrkNLEAvidGeneratorImpl;

// Least significant byte first, so Le(250, 4) gives FA 00 00 00. n may be at most 8, as a larger
// one would shift a 64-bit value by its full width.
std::vector<uint8_t> Le(uint64_t v, size_t n) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return out;
}

aaf::Ptr<aaf::Object> Create(G& g, G::ClassDef which) {
  aaf::Ptr<aaf::Object> o;
  CheckAAFResult(g.Dictionary().CreateInstance(g.GetClassDef(which), o), "goldens", __LINE__);
  return o;
}

// Elements and local keys run in parallel, one key for each element. The key is the high water
// mark before it is raised: with a mark of 2 the new element gets key 2 and the mark becomes 3.
void Append(aaf::Property& vector, const aaf::Ptr<aaf::Object>& element) {
  vector.elements.push_back(element);
  vector.localKeys.push_back(vector.highWaterMark++);
}

// Refers to a slot of another mob, from its position 0 on. An all-zero source with slot 0 refers
// to no mob and so ends the chain, which is how the two source mobs in ClipFile use it.
aaf::Ptr<aaf::Object> SourceClip(G& g, G::DataDef kind, int64_t length, const aafMobID_t& source, uint32_t slot) {
  aaf::Ptr<aaf::Object> clip = Create(g, G::kSourceClip);
  aaf::Dictionary& dict = g.Dictionary();
  const aaf::Ptr<aaf::Object>& def = g.GetDataDef(kind);
  // The definition is stored in the file first, because the weak reference made next has to point
  // at a stored definition.
  CheckAAFResult(dict.EnsureStored(def), "goldens", __LINE__);
  clip->At(0x0201, aaf::sf::kWeakRef).data = dict.WeakRefToDataDef(aaf::DefinitionId(*def));
  clip->At(0x0202, aaf::sf::kData).data = Le(static_cast<uint64_t>(length), 8);
  clip->At(0x1101, aaf::sf::kData).data.assign(source.begin(), source.end());
  clip->At(0x1102, aaf::sf::kData).data = Le(slot, 4);
  clip->At(0x1201, aaf::sf::kData).data = Le(0, 8);
  return clip;
}

// The edit rate is one property of eight bytes, numerator then denominator, so 25/1 is stored as
// 19 00 00 00 01 00 00 00. The slot takes shared ownership of the segment and the mob that of the
// slot.
void AddSlot(G& g, aaf::Object& mob, uint32_t id, uint32_t physical, const aafRational_t& rate,
             const aaf::Ptr<aaf::Object>& segment) {
  aaf::Ptr<aaf::Object> slot;
  CheckAAFResult(g.Dictionary().CreateInstance(aaf::cls::TimelineMobSlot(), slot), "goldens", __LINE__);
  slot->At(aaf::pid::kSlotId, aaf::sf::kData).data = Le(id, 4);
  slot->At(aaf::pid::kEditRate, aaf::sf::kData).data = Le(static_cast<uint32_t>(rate.numerator), 4);
  auto den = Le(static_cast<uint32_t>(rate.denominator), 4);
  slot->Find(aaf::pid::kEditRate)->data.insert(slot->Find(aaf::pid::kEditRate)->data.end(), den.begin(), den.end());
  slot->At(aaf::pid::kOrigin, aaf::sf::kData).data = Le(0, 8);
  slot->At(aaf::pid::kPhysicalTrackNumber, aaf::sf::kData).data = Le(physical, 4);
  aaf::Property& seg = slot->At(aaf::pid::kSegment, aaf::sf::kStrongRef);
  // The name ends in the property's pid in hex, as with the descriptors at 0x4701 and the
  // components at 0x1001; name and pid have to change together.
  seg.name = u"Segment-4803";
  seg.object = segment;
  aaf::Property& slots = mob.At(aaf::pid::kSlots, aaf::sf::kStrongRefVector);
  slots.name = u"Slots-4403";
  Append(slots, slot);
}

// The second half of the mob ID is counted up from number * 16, so mob 2 ends in 20 to 2F. Numbers
// from 0 to 15 give distinct IDs; 16 would wrap round to those of 0.
aaf::Ptr<aaf::Object> NewMob(G& g, G::ClassDef which, uint8_t number, std::u16string_view name) {
  aaf::Ptr<aaf::Object> mob = Create(g, which);
  std::vector<uint8_t> id = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x0F, 0x00, 0x13, 0, 0, 0};
  for (uint8_t i = 0; i < 16; ++i) id.push_back(static_cast<uint8_t>(number * 16 + i));
  mob->At(aaf::pid::kMobId, aaf::sf::kData).data = id;
  mob->At(aaf::pid::kMobName, aaf::sf::kData).data = aaf::StringValue(name);
  return mob;
}

// The mob must already have its ID, and one no longer than aafMobID_t, since the copy goes by the
// length of the property. NewMob writes 32 bytes.
aafMobID_t IdOf(const aaf::Object& mob) {
  aafMobID_t id{};
  const auto& v = mob.Find(aaf::pid::kMobId)->data;
  std::copy(v.begin(), v.end(), id.begin());
  return id;
}

std::vector<uint8_t> Saved(G& g) {
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t size = 0;
  g.SaveToBuffer(bytes, size);
  return std::vector<uint8_t>(bytes.get(), bytes.get() + size);
}

}  // namespace

// Two source mobs, picture and sound, and a master mob whose clips refer to them. The source mobs
// come first because the master's clips copy their IDs.
std::vector<uint8_t> ClipFile() {
  G g;
  g.Initialize();
  aaf::Dictionary& dict = g.Dictionary();
  const aafRational_t rate = GetEditRateFromVideoSystem(3);
  EnsureMxfContainerDefs(g);

  aaf::Ptr<aaf::Object> video = NewMob(g, G::kSourceMob, 1, u"clip V1");
  aaf::Ptr<aaf::Object> picture = Create(g, G::kCDCIDescriptor);
  PictureClip clip{qvn::media::OvxVideoCodec::kXdcamHd, rate, 540, 1920, 1920, 3, 0, 0};
  SetVideoContainerFormat(clip, g, rate, *picture);
  // -1 means that no value was chosen. Either property is written only if
  // SetPictureFormatProperties has put something else here, though the line map is given resId in
  // both cases.
  int32_t resId = -1, fss = -1;
  SetPictureFormatProperties(dict, *picture, clip, 540, 1920, rate, resId, fss);
  const auto& cdci = g.GetClassDef(G::kCDCIDescriptor);
  if (resId != -1)
    SetAvidIntegerProperty(dict, cdci, *picture, ResolutionIdProperty(), u"ResolutionID", TypeIdInt32(), &resId);
  if (fss != -1)
    SetAvidIntegerProperty(dict, cdci, *picture, FrameSampleSizeProperty(), u"FrameSampleSize", TypeIdInt32(), &fss);
  ApplyVideoLineMap(dict, *picture, clip, resId, rate);
  // The offset lies just above 32 bits, at 4294967312. Code that cut it down to 32 bits would
  // write 16, and the golden image would show the difference.
  SetFrameIndexOffsets(g, *picture, clip.format, {(int64_t{1} << 32) + 16}, 0);
  aaf::Property& pd = video->At(0x4701, aaf::sf::kStrongRef);
  pd.name = u"EssenceDescription-4701";
  pd.object = picture;
  AddSlot(g, *video, 1, 1, rate, SourceClip(g, G::kPicture, 250, aafMobID_t{}, 0));

  aaf::Ptr<aaf::Object> audio = NewMob(g, G::kSourceMob, 2, u"clip A1");
  aaf::Ptr<aaf::Object> mpegClass, sound;
  // Fills in mpegClass, which the instance and its bit rate property below are both made from, so
  // it has to run before them.
  EnsureMpeg2SoundDescriptor(g, mpegClass);
  CheckAAFResult(dict.CreateInstance(mpegClass, sound), "goldens", __LINE__);
  const int32_t bitRate = 384000;
  SetAvidIntegerProperty(dict, mpegClass, *sound, BitRateProperty(), u"BitRate", TypeIdInt32(), &bitRate);
  aaf::Property& sd = audio->At(0x4701, aaf::sf::kStrongRef);
  sd.name = u"EssenceDescription-4701";
  sd.object = sound;
  AddSlot(g, *audio, 1, 1, rate, SourceClip(g, G::kSound, 250, aafMobID_t{}, 0));

  aaf::Ptr<aaf::Object> master = NewMob(g, G::kMasterMob, 3, u"clip");
  aaf::Ptr<aaf::Object> sequence = Create(g, G::kSequence);
  // A sequence is as long as its components together, here the single clip of 250. The sound slot
  // further down holds its source clip directly, without a sequence, so the image covers both
  // shapes.
  sequence->At(0x0202, aaf::sf::kData).data = Le(250, 8);
  aaf::Property& components = sequence->At(0x1001, aaf::sf::kStrongRefVector);
  components.name = u"Components-1001";
  Append(components, SourceClip(g, G::kPicture, 250, IdOf(*video), 1));
  AddSlot(g, *master, 1, 1, rate, sequence);
  AddSlot(g, *master, 2, 1, rate, SourceClip(g, G::kSound, 250, IdOf(*audio), 1));
  for (const auto& mob : {video, audio, master}) CheckAAFResult(g.File().AddMob(mob), "goldens", __LINE__);
  return Saved(g);
}

namespace {

std::vector<uint8_t> EmptyFile() {
  G g;
  g.Initialize();
  return Saved(g);
}

// The last sixteen bytes count up from 0x10 * n, so 5 gives 50 to 5F. Only 0 to 15 are distinct,
// as the cast to a byte makes 16 the same as 0.
qvn::avid::Umid NumberedUmid(uint8_t n) {
  qvn::avid::Umid u = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0D, 0x20, 0x13, 0x00, 0x00, 0x00};
  for (size_t i = 16; i < 32; ++i) u[i] = static_cast<uint8_t>(0x10 * n + i - 16);
  return u;
}

}  // namespace

GeneratorSources FixedSources() {
  // The counter is held by shared pointer, so copies of the sources go on with one count instead
  // of each starting again and handing out the same UMIDs.
  auto counter = std::make_shared<std::atomic<int>>(0);
  return {[] { return int64_t{1767225600}; }, [counter] {
            qvn::avid::Umid u = NumberedUmid(0);
            const int n = ++*counter;
            // NumberedUmid leaves 00 in this byte, so EE keeps counted UMIDs apart from the
            // numbered ones. The count follows in two bytes, high one first: the first UMID has EE
            // 00 01, the 300th EE 01 2C. It repeats after 65536 calls.
            u[13] = 0xEE;
            u[14] = static_cast<uint8_t>(n >> 8);
            u[15] = static_cast<uint8_t>(n);
            return u;
          }};
}

// The base record that the other records are copied from or compared with. Its track counts must
// agree with the lists below: one video file, two audio files and a UMID for each of them.
AvidNLEInfos DnxhdClipRecord() {
  AvidNLEInfos clip;
  clip.videoTrackCount = 1;
  clip.audioTrackCount = 2;
  clip.videoSystem = 3;
  clip.codec = qvn::media::OvxVideoCodec::kDnxhd;
  clip.compressionId = 1241;
  clip.pictureWidth = 1920;
  clip.pictureHeight = 1080;
  clip.aspectRatio = 3;
  clip.bitrate = 185000000;
  clip.duration = 250;
  clip.inPoint = clip.audioIn = 45000;
  // The marked part lies wholly within the clip: it begins 10 frames in and ends at 45210, before
  // the clip's end at 45250.
  clip.markIn = 45010;
  clip.markLength = 200;
  clip.audioCodec = qvn::media::WriterAudioCodec::kPcmDefault;
  clip.audioSampleRate = 48000;
  clip.audioBitsPerSample = 24;
  // Counted in samples: 1920 for each of the 250 frames makes 480000, or ten seconds at 48000 a
  // second.
  clip.audioLength = 250 * 1920;
  clip.clipName = L"Interview take 3";
  clip.tapeName = L"TAPE 0042";
  clip.comments.comments = {{L"Vrk_Operator", L"mk"}};
  clip.videoFileNames = {"\\\\mediasrv\\Avid MediaFiles\\MXF\\1\\X_V01.mxf"};
  clip.audioFileNames = {"\\\\mediasrv\\Avid MediaFiles\\MXF\\1\\X_A01.mxf",
                         "\\\\mediasrv\\Avid MediaFiles\\MXF\\1\\X_A02.mxf"};
  clip.offsetsToFrameIndexes = {0};
  clip.videoUmid = std::make_unique<qvn::avid::Umid>(NumberedUmid(1));
  clip.audioUmids[0] = std::make_unique<qvn::avid::Umid>(NumberedUmid(2));
  clip.audioUmids[1] = std::make_unique<qvn::avid::Umid>(NumberedUmid(3));
  clip.tapeUmid = std::make_unique<qvn::avid::Umid>(NumberedUmid(4));
  clip.materialUmid = std::make_unique<qvn::avid::Umid>(NumberedUmid(5));
  return clip;
}

// Varies the base record towards the awkward cases: long comment names and values, locators with
// and without details, and locator IDs of 32, 31 and 33 characters.
AvidNLEInfos AmendingClipRecord() {
  AvidNLEInfos clip = DnxhdClipRecord();
  clip.comments.comments = {{std::wstring(40, L'n'), std::wstring(40, L'v')}, {L"Vrk_Operator", L"mk"}};
  const struct {
    const wchar_t* name;
    const wchar_t* details;
    std::wstring id;
    uint32_t colour, position;
  } locators[] = {{L"Goal", L" from the left", std::wstring(L"0123456789abcdef0123456789abcdef"), 0x00FF00, 25},
                  {L"Replay", L"", std::wstring(31, L'1'), 0x0000FF, 100},
                  {L"End", L" of half", std::wstring(33, L'3'), 0xFFFFFF, 240}};
  for (const auto& l : locators) {
    _sLocatorItem item;
    item.wsComment = l.name;
    item.wsDetails = l.details;
    item.wsGuid = l.id;
    item.wsUser = L"logger";
    item.wsDate = L"2026-12-29";
    item.wsTime = L"10:00:01:00";
    item.dwColor = l.colour;
    item.dwPosition = l.position;
    clip.locators.AddLocator(item);
  }
  clip.markIn = clip.inPoint + 10;
  // Runs past the end of the clip on purpose of the case: 10 frames in plus 300 is 310, while the
  // clip has 250.
  clip.markLength = 300;
  clip.writtenVideoSamples = static_cast<int>(clip.duration);
  return clip;
}

std::vector<uint8_t> AmendedClipFile(const std::vector<uint8_t>& image, const AvidNLEInfos& clip, bool& marks) {
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t size = 0;
  AmendClipAaf(image.data(), static_cast<uint32_t>(image.size()), clip, bytes, size, marks);
  return std::vector<uint8_t>(bytes.get(), bytes.get() + size);
}

// A failure comes back as an empty image, not as an exception from here. The clip is not const
// because CreateClipMobs takes a pointer to a changeable record.
std::vector<uint8_t> ClipMobsFile(AvidNLEInfos& clip) {
  CVrkNLEAvidGenerator g;
  g.Initialize();
  if (g.CreateClipMobs(&clip) != 0) return {};
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t size = 0;
  g.SaveToBuffer(bytes, size);
  return std::vector<uint8_t>(bytes.get(), bytes.get() + size);
}

namespace {

// One of the timeline's clips: the DNxHD record under its own name, paths and UMIDs.
std::unique_ptr<AvidNLEInfos> TimelineClip(uint8_t n, uint32_t position) {
  auto clip = std::make_unique<AvidNLEInfos>(DnxhdClipRecord());
  // Clip 0 keeps the base record's names, paths, UMIDs and position; the position passed in is
  // used from clip 1 on.
  if (n == 0) return clip;
  clip->clipName = L"Camera " + std::to_wstring(n);
  // The number goes in before the four characters of ".mxf", so clip 2 gets X_V01_2.mxf.
  for (auto* path : {&clip->videoFileNames[0], &clip->audioFileNames[0], &clip->audioFileNames[1]})
    path->insert(path->size() - 4, "_" + std::to_string(n));
  // Each clip takes five numbers in a row: the base record has 1 to 5, clip 1 has 6 to 10 and clip
  // 2 has 11 to 15. A clip 3 would start at 16, which wraps round to the bytes of number 0, the
  // group's UMID.
  clip->videoUmid = std::make_unique<qvn::avid::Umid>(NumberedUmid(static_cast<uint8_t>(5 * n + 1)));
  clip->audioUmids[0] = std::make_unique<qvn::avid::Umid>(NumberedUmid(static_cast<uint8_t>(5 * n + 2)));
  clip->audioUmids[1] = std::make_unique<qvn::avid::Umid>(NumberedUmid(static_cast<uint8_t>(5 * n + 3)));
  clip->tapeUmid = std::make_unique<qvn::avid::Umid>(NumberedUmid(static_cast<uint8_t>(5 * n + 4)));
  clip->materialUmid = std::make_unique<qvn::avid::Umid>(NumberedUmid(static_cast<uint8_t>(5 * n + 5)));
  clip->position = position;
  clip->trackNames = {"Cam", "Mic L", "Mic R"};
  return clip;
}

// In this timeline kinds 0 and 1 are picture and sound elements, and 2 and 3 the transitions
// between them. A clip of -1 names no clip.
_sSeqElem Element(int32_t kind, int32_t length, int32_t clip, int32_t track, int32_t start) {
  _sSeqElem e;
  e.kind = kind;
  e.length = length;
  e.mediaId = clip;
  e.trackIndex = track;
  e.start = start;
  return e;
}

// setUp changes the same effect object that the element was given. The cast is to a reference, so
// an effect that is not a transition throws std::bad_cast instead of being skipped.
template <typename Effect>
_sSeqElem Transition(int32_t kind, int32_t length, const std::shared_ptr<CVrkNLEEffect>& keep, Effect setUp) {
  _sSeqElem e = Element(kind, length, -1, 0, 0);
  e.effect = keep;
  setUp(dynamic_cast<CVrkNLETransitionEffect&>(*keep));
  return e;
}

}  // namespace

// Lays out five tracks, 0 and 1 for picture and 2 to 4 for sound. Elements are added in playing
// order, each transition between the two elements it joins.
std::vector<uint8_t> TimelineFile() {
  std::vector<std::unique_ptr<AvidNLEInfos>> records;
  records.push_back(TimelineClip(0, 0));
  records.push_back(TimelineClip(1, 0));
  records.push_back(TimelineClip(2, 50));
  // These pointers do not own the clips; records does, and must outlive every use of them below.
  std::vector<AvidNLEInfos*> clips;
  for (auto& r : records) clips.push_back(r.get());
  AvidGroupRecord group;
  group.umid = NumberedUmid(0);  // 1 to 15 are the clips'
  group.AddMember(1, 0, 250);
  // The second member starts at 50, the position its clip record was given, and 300 is that start
  // plus its 250 frames.
  group.AddMember(2, 50, 300);
  std::vector<AvidGroupRecord*> groups{&group};

  // Fields of system 3 (two per frame); the clips start at 45000 frames.
  constexpr int32_t in = 90000;
  CVrkNLEAvidTimeLineManager timeline;
  std::vector<std::shared_ptr<CVrkNLEEffect>> effects;
  // Returns a copy of the pointer just stored, so it stays valid when the vector grows with later
  // effects.
  auto effect = [&](int32_t kind) { return effects.emplace_back(CreateAvidEffect(kind)); };
  _sSeqElem first = Element(0, 100, 0, 0, in);
  first.insertion = 0;
  _sLocatorItem marker;
  marker.wsComment = L"Look here";
  marker.dwPosition = 10;
  first.locators.AddLocator(marker);
  first.name = "Opening";
  timeline.AddElementToTrack(first, 0, false);
  timeline.AddElementToTrack(Transition(2, 20, effect(kFxVideoWipe), [](auto& t) { t.direction = 4; }), 0, false);
  timeline.AddElementToTrack(Element(0, 100, 1, 0, in + 20), 0, false);
  timeline.AddElementToTrack(Transition(2, 20, effect(kFxVideoMix), [](auto&) {}), 0, false);
  // Names both a clip and the group, by its index in groups. The grouped sound element further
  // down has the group only, with -1 for the clip.
  _sSeqElem grouped = Element(0, 100, 2, 0, in + 120);
  grouped.groupId = 0;
  timeline.AddElementToTrack(grouped, 0, false);
  timeline.AddElementToTrack(Transition(2, 50, effect(kFxDipToColour), [](auto& t) {
                               // The two parts add up to the transition's length of 50. The audio
                               // fade on track 2 puts its whole length of 16 in the first part.
                               t.firstPart = t.secondPart = 25;
                               t.colour = 0x0000FF;
                             }),
                             0, false);
  _sSeqElem fast = Element(0, 100, 0, 0, in + 200);
  fast.speedNumerator = 2;
  fast.speedDenominator = 1;
  fast.colourMode = 1;
  fast.colour = 0x00FF00;
  timeline.AddElementToTrack(fast, 0, false);

  // Not made by Element, as it has no clip or source position; those fields keep their defaults.
  _sSeqElem colourGap;
  colourGap.kind = 0;
  colourGap.length = 60;
  colourGap.isGenerated = 1;
  colourGap.colourMode = 1;
  colourGap.colour = 0x804020;
  timeline.AddElementToTrack(colourGap, 1, false);
  _sSeqElem speed = Element(0, 100, 1, 0, in);
  speed.speedNumerator = 2;
  speed.speedDenominator = 1;
  timeline.AddElementToTrack(speed, 1, false);

  _sSeqElem gained = Element(1, 200, 0, 1, in);
  // Positions count from the same origin as the element's start. The first point lies 20 fields
  // before the element begins and the last 20 before it ends, so neither edge has a point of its
  // own.
  gained.levelPoints = {{in - 20, 3}, {in + 20, 18}, {in + 100, 0}, {in + 180, -6}};
  timeline.AddElementToTrack(gained, 2, false);
  timeline.AddElementToTrack(Transition(3, 20, effect(kFxAudioMix), [](auto&) {}), 2, false);
  timeline.AddElementToTrack(Element(1, 100, 1, 1, in), 2, false);
  // Ends the track: no element follows this transition, unlike the others in the timeline.
  timeline.AddElementToTrack(Transition(3, 16, effect(kFxAudioFade), [](auto& t) { t.firstPart = 16; }), 2, false);
  _sSeqElem groupedAudio = Element(1, 100, -1, 1, in + 120);
  groupedAudio.groupId = 0;
  timeline.AddElementToTrack(groupedAudio, 3, false);
  timeline.AddElementToTrack(Element(1, 100, 0, 2, in), 4, false);

  sTimeLineInfo info;
  info.name = "Evening news";
  info.start = 1800000;
  // One entry for each of the five tracks, in track order.
  info.trackNames = {"", "", "", "", std::string("Commentary and ambience of the studio floor, second half ..")};
  info.comments = {{L"Producer", L"Kim"}};
  info.keywords = {"news", "studio"};
  _sLocatorItem timelineMarker;
  timelineMarker.wsComment = L"Break";
  timelineMarker.dwPosition = 120;
  info.locators.AddLocator(timelineMarker);

  CVrkNLEAvidGenerator g;
  g.Initialize();
  // Clip mobs come first, then the group, then the composition that uses both. Any result but 0
  // stops the build and gives an empty image.
  for (AvidNLEInfos* clip : clips)
    if (g.CreateClipMobs(clip) != 0) return {};
  if (g.CreateGroupMobs(&group, &clips) != 0 || g.CreateCompositionMob(&clips, &groups, &timeline, &info) != 0)
    return {};
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t size = 0;
  g.SaveToBuffer(bytes, size);
  return std::vector<uint8_t>(bytes.get(), bytes.get() + size);
}

std::vector<Golden> BuildGoldens() {
  // Must come before the first build, so that every image gets the fixed clock and UMIDs.
  SetGeneratorSources(FixedSources());
  AvidNLEInfos clip = DnxhdClipRecord();
  // Built once and used twice, as a golden itself and as the input of the amended one, so both
  // rest on the same bytes.
  const std::vector<uint8_t> toolkitClip = ClipFile();
  bool marks = false;
  // A braced list is evaluated from left to right, so the builds run in the order written. Moving
  // an entry, or adding one in between, can change the counted UMIDs in those after it.
  std::vector<Golden> out = {{"generator_empty", EmptyFile()},
                             {"generator_clip", toolkitClip},
                             {"generator_clip_mobs", ClipMobsFile(clip)},
                             {"generator_timeline", TimelineFile()},
                             {"clip_amended", AmendedClipFile(toolkitClip, AmendingClipRecord(), marks)}};
  // Takes the fixed sources out again, so that later code in the same process does not run with
  // them.
  SetGeneratorSources({});
  return out;
}

}  // namespace nle::avid::goldens
