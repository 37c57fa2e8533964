/*
 * Resolves a grab request to one field of a media file, then decodes, converts, scales and saves
 * it. ProcessBitmapExtract drives the run: GetGrabPosition works out the position, the codec
 * loader supplies the source plug-in, and StandardSize picks the output size. The work and output
 * frames are members reused from one call to the next without a lock, so an extractor handles one
 * grab at a time. The codec loader has its own mutex and must outlive the extractors that point at
 * it.
 */
#include "transcoder/grabs/BitmapExtractor.h"

#include <utility>

#include "ftp/jobio/QvnError.h"
#include "imaging/frame/FourCC.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "toolbox/timecode/VideoSystemTable.h"
#include "transcoder/grabs/GrabsLog.h"

namespace {

std::string Id(const BitmapGrabJob& job) { return "[" + std::to_string(job.jobId) + "]"; }

[[noreturn]] void Fail(int32_t code, const std::string& text) { throw CQvnError(code, text); }

// Throws on a zero day, so callers can add the result in a loop and be sure the loop advances.
uint32_t FieldsPerDay(const BitmapGrabJob& job, VrkTbx::VideoSystem s) {
  const uint32_t day = TcGetFieldsPerDay(s);
  // Without fields per day nothing wraps: the position cannot be resolved.
  if (day == 0) Fail(XStatus_GrabPositionInvalid, Id(job) + " ERROR : Invalid field to grab, outside Clip In-Out.");
  return day;
}

// Reads the value as a field count in one video system and returns the count for the same timecode
// in another.
uint32_t AsFieldsOf(int64_t value, VrkTbx::VideoSystem from, VrkTbx::VideoSystem to) {
  CTimeCode tc(static_cast<unsigned>(value), from);
  tc.ConvertVideoSystem(to);
  return tc.GetFieldCount();
}

}  // namespace

CBitmapExtractor::CCodecLoader::CCodecLoader(std::vector<std::filesystem::path> folders)
    : m_folders(std::move(folders)) {}

CBitmapExtractor::CCodecLoader::~CCodecLoader() = default;

size_t CBitmapExtractor::CCodecLoader::LoadedCount() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_modules.size();
}

// The lock covers the lookup, the load and the plug-in's create call, so two threads cannot load
// the same name twice. A failed load is not remembered, so the next call for that name tries
// again.
IVideoSource* CBitmapExtractor::CCodecLoader::CreateVideoSource(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_modules.find(name);
  if (it == m_modules.end()) {
    qvn::platform::plugin::LoadError error;
    // Only a bare name among the installed plug-ins: a path fails as a missing library.
    auto module = qvn::platform::plugin::LoadedModule::Open({name, "grab decoder", {}, {kCreateVideoSourceExport}, {}},
                                                            m_folders, error);
    if (module == nullptr) {
      LOG4CXX_ERROR(qvn::grabs::Logger(), "Failed to load codec DLL [" << name << "] " << error.text);
      return nullptr;
    }
    it = m_modules.emplace(name, std::move(module)).first;
  }
  auto create = it->second->EntryAs<CreateVideoSourceFn>(kCreateVideoSourceExport);
  if (create == nullptr) return nullptr;
  return create("QuorvaneOvxGbProcGrabFld.log", "OvxGbProcGrabFld");
}

// The height alone decides, except for the proxy case. An interlaced height counts one field's
// lines: 720 x 288 gives 720 x 576, 720 x 240 gives 720 x 480, and 1920 x 540 gives 1920 x 1080.
// Progressive heights are whole pictures, so 1920 x 1088 gives 1920 x 1080.
void CBitmapExtractor::StandardSize(uint32_t w, uint32_t h, int scanFlag, uint32_t& width, uint32_t& height) {
  if (scanFlag == 0) {
    // An interlaced picture comes as one field.
    if (h < 540) {
      width = 720;
      height = h > 256 ? 576 : 480;
    } else {
      width = 1920;
      height = 1080;
    }
  } else if (h < 540 && w <= 352) {
    // Only a proxy's picture (MPEG-4, at most 352 wide) stays at the CIF size.
    width = 352;
    height = h > 240 ? 288 : 240;
  } else if (h < 720) {
    width = 720;
    height = h > 480 ? 576 : 480;
  } else if (h < 1000) {
    width = 1280;
    height = 720;
  } else {
    width = 1920;
    height = 1080;
  }
}

uint32_t CBitmapExtractor::GetGrabPosition(uint32_t i, uint32_t o, BitmapGrabJob& job, VrkTbx::VideoSystem s,
                                           uint32_t c) {
  // An out point below the in point means the clip runs past midnight. With a day of 4320000
  // fields, in 4319900 and out 100 become 4319900 and 4320100.
  if (o < i) o += FieldsPerDay(job, s);
  uint32_t p = 0;
  const int64_t r = job.request;
  // A zero shortRef switches off all three clip marks: the in and out requests then fall back to
  // the file's own bounds.
  const bool clipRef = job.clip && job.clip->shortRef != 0;
  if (job.requestDate) {
    if (job.clip && job.sourceIn[0] != -1) {
      const TcDate& start = job.clip->startDate[job.dateMode == 1 ? 1 : 0];
      // Tested before the subtraction, because a negative difference cast to unsigned would become
      // a huge offset.
      if (*job.requestDate < start) Fail(XStatus_GrabPositionInvalid, Id(job) + "Requested TC < TCIn !");
      p = i + static_cast<uint32_t>(job.requestDate->DiffFields(start));
      if (p > o) {
        Fail(XStatus_GrabPositionInvalid,
             Id(job) + "Requested field offset [" + std::to_string(p) + "] out of file ! [" + std::to_string(o) + "]");
      }
    } else {
      // With no clip start to measure from, the date is not used and the numeric request is read
      // as a timecode.
      p = AsFieldsOf(r, job.grabTcSystem != 0 ? static_cast<VrkTbx::VideoSystem>(job.grabTcSystem) : s, s);
    }
  } else if (r == kGrabNone || r == kGrabShortRef) {
    if (job.clipMarks && clipRef) {
      p = job.clip->shortRef + job.clip->offset - c;
    } else {
      // The middle of the file: 1000 and 2000 give 1500. The sum is taken in 64 bits because two
      // large field counts can overflow 32.
      p = i >= o ? i : static_cast<uint32_t>((uint64_t{i} + o) / 2);
    }
  } else if (r == kGrabShortIn) {
    p = clipRef ? job.clip->shortIn + job.clip->offset - c : i;
  } else if (r == kGrabShortOut) {
    // The out point is exclusive, so two fields are taken off to land inside the clip: out 2000
    // gives 1998.
    p = clipRef ? job.clip->shortOut + job.clip->offset - c - 2 : o - 2;
  } else if (job.grabTcSystem != 0) {
    p = AsFieldsOf(r, static_cast<VrkTbx::VideoSystem>(job.grabTcSystem), s);
  } else {
    // The offset c shifts the clip's count to the file's: request 1500 with c = 400 gives 1100,
    // and 1500 is stored again as the resolved position below.
    p = static_cast<uint32_t>(r) - c;
  }
  // A position before the in point belongs to a later day. With in 4319900 and a day of 4320000
  // fields, 50 becomes 4320050.
  if (p < i) {
    const uint32_t day = FieldsPerDay(job, s);
    while (p < i) p += day;
  }
  // A position equal to the out point passes here; the caller tests against an exclusive out point
  // after aligning to a frame.
  if (p > o) {
    Fail(XStatus_GrabPositionInvalid, Id(job) + "Requested GrabTC [" + std::to_string(p) + "] outside source clip [" +
                                          std::to_string(i) + " - " + std::to_string(o) + "]");
  }
  job.resolvedGrabPosition = static_cast<int64_t>(c) + p;
  return p;
}

void CBitmapExtractor::ProcessBitmapExtract(BitmapGrabJob& job, const BitmapMediaInfoProvider& getInfos,
                                            const std::function<void()>& started) {
  // The position in the clip's count that matches the start of the source; -1 means there are no
  // marks to compare with.
  const int64_t requested =
      job.clipMarks && job.clip ? static_cast<int64_t>(job.clip->offset) + job.sourceIn[1] : int64_t{-1};
  BitmapMediaInfo info;
  if (!getInfos || !getInfos(job.sourcePath, info)) Fail(XStatus_NoGrabDecoder, Id(job) + "TimeCodeExtract FAILED !!");
  if (info.videoCodec.empty()) {
    Fail(XStatus_NoGrabDecoder,
         Id(job) + "Failed to get codec for " + job.sourcePath + "Input file is not recognized as a compatible media.");
  }
  uint32_t position = 0xFFFFFFFFu;
  if (info.tcIn != 0xFFFFFFFFu && info.tcOut != 0xFFFFFFFFu && info.system != VrkTbx::VS_NONE) {
    // The distance between the clip's count and the file's: requested 1200 with tcIn 800 gives
    // 400. Without the side file or the marks it is 0, and a request is taken directly in the
    // file's own count.
    const uint32_t offset =
        job.metadataFound && requested != -1 ? static_cast<uint32_t>(requested - info.tcIn) : 0u;
    position = GetGrabPosition(info.tcIn, info.tcOut, job, info.system, offset);
  }
  const int perFrame = TcGetFieldsPerFrame(info.system);
  // Steps back to the first field of the frame: with two fields per frame, 1501 becomes 1500.
  if (perFrame > 0 && position % static_cast<uint32_t>(perFrame) != 0) position -= 1;
  if (position < info.tcIn || position >= info.tcOut) {
    Fail(XStatus_GrabPositionInvalid, Id(job) + " ERROR : Invalid field to grab, outside Clip In-Out.");
  }
  // Set before the callback so that it can already read the extension. The callback must be
  // callable, and it runs before the decoder is loaded, so decoder failures come after the start
  // was announced.
  job.destinationExtension = ".jpg";
  started();

  IVideoSource* source = m_decoders != nullptr ? m_decoders->CreateVideoSource(info.videoCodec) : nullptr;
  if (source == nullptr) Fail(XStatus_NoGrabDecoder, Id(job) + "Failed to create Video Source from codec.");
  // Hands the source back through its own SelfDelete on every way out, including the throws below.
  struct Deleter {
    IVideoSource* s;
    ~Deleter() { s->SelfDelete(); }
  } owner{source};
  if (!source->Open(job.sourcePath.c_str(), nullptr)) Fail(XStatus_GrabSourceUnreadable, Id(job) + "can't open file");
  const CTimeCode tc(position, info.system);
  CTimeCode actual;
  // A timecode equal to a default-built one is not used for seeking; the source goes to its start
  // instead.
  if (tc != CTimeCode()) {
    source->GotoTC(&tc, &actual);
  } else {
    source->GotoStart(&actual);
  }
  CVideoTarget* target = source->LockVideoTarget(&actual, 0);
  if (target == nullptr || target->GetFrame() == nullptr || target->GetFrame()->buffer == nullptr) {
    // A target that came back holds the buffer lock: leave it before failing.
    if (target != nullptr) source->UnlockVideoTarget();
    char text[CTimeCode::kTextSize];
    actual.Format(text, 2);
    Fail(XStatus_GrabSourceUnreadable,
         Id(job) + "[" + info.videoCodec + "].LockVideoTarget(" + text +
             ") FAILED ! This might be due to invalid requested TimeCode and/or decoder failure");
  }
  // The colour code and the pixels are both taken from the target while it is still locked; after
  // the unlock only m_work is used.
  const int colorCode = target->GetInfos() != nullptr ? target->GetInfos()->matrixCoefficients : 0;
  m_processor.PrepareTargetAndConvert(target->GetFrame(), &m_work, fourcc::YUY2, 0x33);
  source->UnlockVideoTargetsBefore(&actual);
  if (m_work.buffer == nullptr) Fail(XStatus_GrabSourceUnreadable, Id(job) + "can't convert the decoded picture");

  uint32_t w = 0;
  uint32_t h = 0;
  StandardSize(m_work.width, m_work.height, m_work.progressive, w, h);
  CYUVFrame* picture = &m_work;
  // A picture already at the standard size still goes through the resizer when its matrix code is
  // not 8, since the resizer also changes the colour code.
  if (m_work.width != w || m_work.height != h || colorCode != 8) {
    if (m_output.MemAlloc(static_cast<uint16_t>(w), static_cast<uint16_t>(h), 2, fourcc::YYUV) != 0) {
      Fail(XStatus_JpegNotWritten, Id(job) + "Can't create jpeg");
    }
    ResizeImage src;
    src.data = m_work.buffer;
    src.width = m_work.width;
    src.height = m_work.height;
    src.fourCC = fourcc::YUY2;
    src.colorCode = ResizerColorValue(colorCode, m_work.width);
    ResizeImage dst;
    dst.data = m_output.buffer;
    dst.width = w;
    dst.height = h;
    dst.fourCC = fourcc::YUY2;
    dst.colorCode = ResizerColorValue(8, w);
    EvenCrop(src);
    if (m_resizer.Resize(&src, &dst, 2, 1) != 0) Fail(XStatus_JpegNotWritten, Id(job) + "Can't create jpeg");
    picture = &m_output;
  }
  LOG4CXX_INFO(qvn::grabs::Logger(), Id(job) << " ProcessBitmapExtract: must save to (*job_dest).szDestinationOutput=["
                                             << job.destinationOutput << "]");
  if (!SaveThumbnailImage(picture, job.destinationOutput)) {
    // Unlike the failures above, this one sets the job's status as well as throwing.
    if (job.status != nullptr) job.status->SetCode(XStatus_JpegNotWritten);
    Fail(XStatus_JpegNotWritten, Id(job) + "Can't create jpeg");
  }
}
