#include "vrktranscoder/vrkformatwriterex/quicktime/QTXDCAMWriter.h"

#include "mediavocab/codec/CodecHelpers.h"
#include "vrktranscoder/vrkformatwriterex/base/WriterLog.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/video_sample.h"
#include "zok/core/parsers/one_day_limiter.h"
#include "zok/core/params/video_parameters.h"

#include <algorithm>
#include <utility>
#include <vector>

using namespace qtbytes;

// The self-contained flag is added whatever the caller passes, so flags of 0 are enough.
CQTXDCAMWriter::CQTXDCAMWriter(std::uint8_t flags) : CQTCodecWriter(static_cast<std::uint8_t>(flags | kQTSelfContained)) {}

CQTXDCAMWriter::~CQTXDCAMWriter() { QTCloseFile(); }

// Renumbers the last GOP so that its display positions have no gaps. With the anchor at 10 and
// offsets 2, -1, -1, 2, the pictures are shown at 12, 10, 11 and 15; nothing fills 13 and 14, so
// the last one moves to 13 and its offset becomes 0. The other three keep theirs.
void CQTXDCAMWriter::CompleteVideoIndex() {
  if (!videoTrack || !videoTrack->GetIndex()) return;
  std::vector<std::int32_t>& offsets = videoTrack->GetIndex()->GetCompositionOffsets().offsets;
  // Also ensures that the list below has at least one element when front() is called.
  if (gopAnchorFrame >= offsets.size()) return;
  // Display positions of the last GOP's pictures, in display order.
  std::vector<std::pair<std::int64_t, std::size_t>> shown;
  for (std::size_t i = gopAnchorFrame; i < offsets.size(); ++i)
    shown.emplace_back(static_cast<std::int64_t>(i) + offsets[i], i);
  // Equal display positions fall back to coded order, the second member of the pair.
  std::sort(shown.begin(), shown.end());
  // The earliest position stays where it is; only the spacing after it changes.
  const std::int64_t first = shown.front().first;
  for (std::size_t rank = 0; rank < shown.size(); ++rank) {
    const std::size_t i = shown[rank].second;
    offsets[i] = static_cast<std::int32_t>(first + static_cast<std::int64_t>(rank) - static_cast<std::int64_t>(i));
  }
}

int CQTXDCAMWriter::Initialize(const WriterInit& init) {
  ReportWriterInit(init);
  aspectCode = init.aspectRatio;
  displayWidth = init.width;
  displayHeight = init.height;

  // The movie starts after the pre-roll, within one day.
  CTimeCode start = init.startTimecode;
  if (start.HasVideoSystem()) {
    const auto vs = start.GetVideoSystem();
    const auto limiter = zok::CreateFieldOneDayLimiter(vs);
    // A negative offset counts as zero. The sum is made in 64 bits and in fields: field 90000 with
    // an offset of 250 starts the movie at field 90250.
    const std::int64_t fields = std::int64_t{start.GetFieldCount()} + std::max(init.offset, 0);
    start = CTimeCode(limiter->Limit(static_cast<std::uint32_t>(fields)), vs);
  }
  if (const int r = QTInitialize(init.audioChannels, init.videoSystem, init.stereo, start, nullptr, 0, init.length,
                                 static_cast<std::uint32_t>(std::max(init.offset, 0)));
      r != 0)
    return r;
  if (IsAncillaryEnabled()) {
    if (const int r = InitClosedCaptions(); r != 0) return r;
  }
  // The picture size follows from the video system, not from the width and height in init: systems
  // above 5 are 1280x720 progressive, the others 1920x1080 interlaced.
  if (init.videoSystem > 5) {
    width = displayWidth = 1280;
    height = 720;
    progressive = 1;
    SetVideoChunkLength(12);
  } else {
    width = displayWidth = 1920;
    height = 1080;
    progressive = 0;
    SetVideoChunkLength(init.videoSystem == 3 ? 12 : 15);
  }
  if (m_pReportHandler) m_pReportHandler->SetValue(27, std::int64_t{1});
  return 0;
}

std::shared_ptr<zok::IVideoSample> CQTXDCAMWriter::ParsePicture(const std::uint8_t* data, std::uint32_t size,
                                                                bool longGop) {
  // Created on the first picture and shared by all later samples.
  if (!pictureTrack)
    pictureTrack = zok::CreateTrack("video", 0, zok::kContentVideo, 1, zok::CreateTrackCreatorIdentifier("CQTXDCAMWriter"));
  auto parameters = zok::CreateVideoParameters(zok::VCodecFamily_Mpeg2);
  // If the cast fails, the sample is still returned, with its parameters unread.
  if (auto* mpeg2 = dynamic_cast<zok::Mpeg2VideoParameters*>(parameters.get())) {
    if (longGop) mpeg2->SetMpeg2Codec(zok::Mpeg2VideoParameters::Mpeg2Codec_LongGop);
    // Read where the picture lies: only its parameters are asked for, so the
    // sample carries no copy of its bytes.
    CompleteMpeg2Parameters(*mpeg2, data, size);
  }
  return zok::CreateVideoSample(parameters, zok::CreateChannelInfo(pictureTrack, {0}), zok::CreateBuffer(),
                                zok::TimeLimits());
}

namespace {
// The parameters outlive the sample they came with.
std::shared_ptr<const zok::Mpeg2VideoParameters> Mpeg2Of(const std::shared_ptr<zok::IVideoSample>& sample) {
  // A missing sample or parameters of another type give null, which the callers treat as not intra
  // or as picture type 0.
  return sample ? std::dynamic_pointer_cast<const zok::Mpeg2VideoParameters>(sample->GetParameters()) : nullptr;
}
}  // namespace

bool CQTXDCAMWriter::IsIntraPicture(const std::uint8_t* data, std::uint32_t size) {
  const auto mpeg2 = Mpeg2Of(ParsePicture(data, size, false));
  return mpeg2 && static_cast<std::int32_t>(mpeg2->GetVideoFrameType()) == 1;
}

int CQTXDCAMWriter::WriteVideoFrame(const std::uint8_t* data, std::uint32_t size, float** channels,
                                    std::uint32_t samples, std::uint32_t channelCount) {
  if (!data || size == 0) return -1;
  // Video goes first, then sound, then ancillary data; the first non-zero result ends the call, so
  // the later parts of that frame are not written.
  if (const int r = QTWriteVideoFrame(data, size, IsIntraPicture(data, size) ? 1 : 0); r != 0) return r;
  if (const int r = QTAddAudio(samples, channels, channelCount, true); r != 0) return r;
  return QTAddAncillaryData(true);
}

// Besides filling its reference arguments, this updates firstIntra and gopAnchorFrame, so it must
// run once per picture, in coded order. Unknown picture types leave the record empty and both
// flags false.
void CQTXDCAMWriter::SetMpeg2SampleFlags(QtSampleDependency& record, std::int32_t pictureType, bool& sync,
                                         bool& partialSync, std::int32_t gopType) {
  record = QtSampleDependency{};
  sync = partialSync = false;
  switch (pictureType) {
    case 1:
      record.dependsOnNothing = 1;
      record.isDependedOn = 1;
      if (gopType == 1 || firstIntra) {
        firstIntra = 0;
        sync = true;
        record.isLeading = 1;
      } else {
        partialSync = true;
      }
      gopAnchorFrame = framesWritten;
      break;
    case 2:
      record.dependsOnOthers = 1;
      record.isDependedOn = 1;
      break;
    case 3:
      record.dependsOnOthers = 1;
      record.isNotDependedOn = 1;
      break;
    default:
      break;
  }
}

void CQTXDCAMWriter::QTAddVideoSampleInfo(const std::uint8_t* data, std::uint32_t size, int) {
  const auto sample = ParsePicture(data, size, true);
  const auto mpeg2 = Mpeg2Of(sample);
  const std::int32_t type = mpeg2 ? static_cast<std::int32_t>(mpeg2->GetVideoFrameType()) : 0;
  if (type == 0) {
    // Still a sample: its empty entries keep the per-sample tables in step.
    if (videoTrack) {
      videoTrack->AddSyncInfo(framesWritten, false, false);
      const QtSampleDependency none;
      videoTrack->AddDependency(&none, 0);
    }
    // Returns before the display counter, so an unreadable picture adds nothing to displayFrames.
    return;
  }
  QtSampleDependency record;
  bool sync = false, partialSync = false;
  SetMpeg2SampleFlags(record, type, sync, partialSync, static_cast<std::int32_t>(mpeg2->GetGopType()));
  if (videoTrack) {
    videoTrack->AddSyncInfo(framesWritten, sync, partialSync);
    // Temporal reference counts from the start of the GOP in display order. With the anchor at 10,
    // the 0-based frame 13 and reference 5 give 5 + 10 - 13 = 2 frames. B pictures can go
    // negative, hence the signed casts.
    const std::int32_t offset = std::int32_t{mpeg2->GetTemporalReference()} + static_cast<std::int32_t>(gopAnchorFrame) -
                                static_cast<std::int32_t>(framesWritten);
    videoTrack->AddDependency(&record, offset);
  }
  const std::vector<std::shared_ptr<zok::IVideoSample>> parsed{sample};
  // The first picture both creates the counter and is counted by the call below.
  if (!displayCounter) displayCounter = zok::CreateDisplayDurationCounter(parsed);
  displayCounter->Count(parsed);
  // Read when the movie is closed: every picture written is shown then.
  displayFrames = static_cast<std::uint32_t>(std::max(0, displayCounter->CountAtEnd()));
}

void CQTXDCAMWriter::BuildVideoSampleDescription(CQTAtom* stsd) {
  // Video system 3 keeps this code; an unlisted system also keeps it, with an empty compressor
  // name.
  const char* code = "xd5c";
  const char* name = "";
  switch (videoSystem) {
    case 3: name = "XDCAM HD422 1080i50 (50 Mb/s)"; break;
    case 4: case 5: code = "xd5b"; name = "XDCAM HD422 1080i60 (50 Mb/s)"; break;
    case 6: code = "xd5a"; name = "XDCAM HD422 720p50 (50 Mb/s)"; break;
    case 7: case 8: code = "xd59"; name = "XDCAM HD422 720p60 (50 Mb/s)"; break;
    default: break;
  }
  VideoDescription d;
  d.version = 1;
  d.vendor = "vrk ";
  d.temporalQuality = 512;
  d.spatialQuality = 512;
  d.compressor = name;
  std::string p = VideoDescriptionBytes(d);
  PutExtension(p, "colr", Colr());
  PutExtension(p, "fiel", progressive ? Fiel(1, 0) : Fiel(2, 9));
  PutExtension(p, "pasp", Pasp(1, 1));
  PutExtension(p, "clap", progressive ? Clap(1248, 702) : Clap(1888, 1062));
  // A 32-bit zero ends the list of extensions.
  Put32(p, 0);
  stsd->AddChild(code, std::move(p));
}
