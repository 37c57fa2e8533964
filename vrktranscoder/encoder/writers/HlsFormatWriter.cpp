/*
 * Splits one stream of sample containers into numbered transport-stream files and keeps two
 * playlists in step with them. Open prepares the playlists, Initialize makes the first segment,
 * WriteFrame feeds the current one and CloseWriter lists the last, in that order. The list of
 * finished elements ties the parts together: its size numbers the next file, and its total
 * duration sets that file's start timecode and audio offset, so a segment is closed and listed
 * before its successor is made. Segment writers report through a filter, while the event playlist
 * is announced to the host's handler directly.
 */
#include "vrktranscoder/encoder/writers/HlsFormatWriter.h"

#include <filesystem>
#include <list>
#include <mutex>
#include <regex>
#include <shared_mutex>

#include "toolbox/timecode/VideoSystemTable.h"
#include "vrktranscoder/encoder/EncoderLog.h"
#include "vrktranscoder/encoder/streams/StagedTarget.h"
#include "vrktranscoder/encoder/writers/TSFormatWriter.h"
#include "zok/core/params/video_parameters.h"
#include "zok/core/muxerutils/M3u8PlayList.h"

namespace fs = std::filesystem;

// ---- report filter ------------------------------------------------------

void HlsReportHandlerFilter::Report(std::int32_t level, const std::string& text, std::int32_t code) {
  // Only a prefix match at this one level is dropped; the same text at another level still reaches
  // the host.
  if (level == VrkCommon::kInfo && text.rfind("Master file:", 0) == 0) return;
  if (m_pNext) m_pNext->Report(level, text, code);
}

void HlsReportHandlerFilter::ReportObject(const std::shared_ptr<VrkCommon::IReportable>& reportable) {
  if (m_pNext) m_pNext->ReportObject(reportable);
}

void HlsReportHandlerFilter::SetValue(std::int32_t key, std::int64_t value) {
  if (m_pNext) m_pNext->SetValue(key, value);
}

void HlsReportHandlerFilter::SetValue(std::int32_t key, const std::string& value) {
  if (key == VrkCommon::kValueMasterFile) return;
  if (m_pNext) m_pNext->SetValue(key, value);
}

void HlsReportHandlerFilter::ReportError(const VrkCommon::IErrors& error) {
  if (m_pNext) m_pNext->ReportError(error);
}

// With no next handler an error counts as not handled, whereas Query below answers true.
bool HlsReportHandlerFilter::HandleManageableError(const std::string& name, std::int32_t attemptsLeft) {
  return m_pNext ? m_pNext->HandleManageableError(name, attemptsLeft) : false;
}

bool HlsReportHandlerFilter::Query(std::int32_t first, std::int32_t second) {
  return m_pNext ? m_pNext->Query(first, second) : true;
}

// ---- names --------------------------------------------------------------

std::string HlsFormatWriter::EventPlaylistPath(const std::string& base) {
  return fs::path(base).replace_extension("m3u8").string();
}

std::string HlsFormatWriter::LivePlaylistPath(const std::string& base) {
  return fs::path(EventPlaylistPath(base)).replace_extension(".live.m3u8").string();
}

// Blanks are replaced in the file name only, not in the folder: "/my out/my show.mp4" with k = 3
// gives "/my out/my_show3.ts". The playlist names keep their blanks.
std::string HlsFormatWriter::SegmentPath(const std::string& base, std::uint32_t k) {
  const fs::path b(base);
  static const std::regex kBlank("\\s");
  const std::string name = std::regex_replace(b.stem().string() + std::to_string(k) + ".ts", kBlank, "_");
  return (b.parent_path() / name).string();
}

// Positive when more audio than video has been written. Example: 10 s of video gives -270000000
// and 469 audio frames give -270144000, so the offset is 144000, about 5.3 ms.
std::int64_t HlsFormatWriter::AudioOffset(double videoSeconds, std::uint32_t audioFrames) {
  const auto video = static_cast<std::int64_t>(-27000000.0 * videoSeconds);
  const auto audio = static_cast<std::int64_t>(-27000000.0 * audioFrames * 1024 / 48000.0);
  return video - audio;
}

// ---- state --------------------------------------------------------------

class HlsFormatWriter::Pimpl {
 public:
  Pimpl(int variableRate, int vrkWriter, int bufferSize, int segmentDuration,
        std::shared_ptr<IVrkFormatDataWriterFactory> factory)
      : variableRate(variableRate),
        vrkWriter(vrkWriter),
        bufferSize(bufferSize),
        factory(std::move(factory)),
        segmentDuration(segmentDuration),
        eventPlaylist(zok::CreateM3u8PlayList_Event()),
        livePlaylist(zok::CreateM3u8PlayList_Live()) {}

  double FrameDuration() const { return TcGetFrameDuration(static_cast<VrkTbx::VideoSystem>(videoSystem)); }
  // Uses the count of video containers written, not timestamps: 250 of them at 25 per second make
  // 10 s.
  double SegmentSeconds() const { return framesInSegment * FrameDuration(); }

  bool ClosePreviousWriter();
  bool CreateNextWriter();
  WriterInit MakeSegmentWriterInit() const;
  CTimeCode MakeSegmentStartTimecode(const WriterInit& segment) const;
  // -1 when a needed switch failed, else 0.
  int SwitchSegmentIfNeeded(const zok::ISampleContainer& frame);

  // Declared before the writer, which holds its address, so that it is destroyed after it.
  HlsReportHandlerFilter filter;
  int variableRate, vrkWriter, bufferSize;
  std::shared_ptr<IVrkFormatDataWriterFactory> factory;
  std::string basePath;
  // Finished segments only. The open segment is not in here, so size() is also its number.
  zok::M3u8PlayListElements elements;
  WriterInit settings;
  std::unique_ptr<CTSFormatWriter> writer;
  int videoSystem = 0;
  // Must keep its value until the old segment has been listed, because the listed duration is
  // computed from it.
  std::uint32_t framesInSegment = 0;
  unsigned targetDuration = 0;
  std::shared_mutex lock;
  int segmentDuration;
  // Runs over the whole stream and is not reset at a switch, since AudioOffset compares it with
  // the video time of all finished segments.
  std::uint32_t audioFrames = 0;
  std::unique_ptr<zok::IM3u8PlayListFile> eventPlaylist;
  std::unique_ptr<zok::IM3u8PlayListFile> livePlaylist;
  bool closed = false;
  // An FTP base: the playlists are kept in a private folder and stored
  // whole on the server after every change.
  VrkEncoder::CStagedTarget mirror;
  VrkCommon::IReportHandler* handler = nullptr;

  std::string LocalOrRemote(const std::string& remote) const {
    return mirror.Active() ? (fs::path(mirror.Folder()) / fs::path(remote).filename()).string() : remote;
  }
  bool PublishPlaylists();
};

// Tries both playlists even if the first copy fails. Without a mirror the playlists were written
// in place and there is nothing to do. A false result also fails the segment switch that asked for
// it.
bool HlsFormatWriter::Pimpl::PublishPlaylists() {
  if (!mirror.Active()) return true;
  bool ok = true;
  for (const std::string& remote : {EventPlaylistPath(basePath), LivePlaylistPath(basePath)}) {
    const auto size = static_cast<std::uint32_t>(bufferSize > 0 ? bufferSize : 65536);
    if (!VrkEncoder::CopyThroughDataWriters(LocalOrRemote(remote), remote, size, handler, factory)) {
      LOG4CXX_ERROR(VrkEncoder::EncoderLog(), "Failed to store the playlist " << remote);
      ok = false;
    }
  }
  return ok;
}

bool HlsFormatWriter::Pimpl::ClosePreviousWriter() {
  if (!writer) return true;
  // Read before the push below, so this is the number under which the open segment was created.
  const auto k = static_cast<std::uint32_t>(elements.size());
  const auto element =
      zok::CreateM3u8PlayListElement(SegmentSeconds(), fs::path(SegmentPath(basePath, k)).filename().string());
  elements.push_back(element);
  // The file is finished before either playlist names it, so a player is not sent to a segment
  // still being written.
  writer->CloseWriter();
  if (!livePlaylist->AddElement(element)) {
    LOG4CXX_ERROR(VrkEncoder::EncoderLog(), "Failed to append element to live playlist");
    return false;
  }
  if (!eventPlaylist->AddElement(element)) {
    LOG4CXX_ERROR(VrkEncoder::EncoderLog(), "Failed to append element to event playlist");
    return false;
  }
  return PublishPlaylists();
}

// Moves the start timecode on by the length of the finished segments; all other settings are the
// same for each segment. With 20 s already listed, a start of 10:00:00:00 becomes 10:00:20:00.
WriterInit HlsFormatWriter::Pimpl::MakeSegmentWriterInit() const {
  WriterInit segment = settings;
  segment.startTimecode += TcFromSeconds(zok::GetWholeM3u8ElementsDuration(elements),
                                         settings.startTimecode.GetVideoSystem(), false);
  return segment;
}

// Position within the stream plus two seconds, independent of the programme's own start timecode:
// the first segment gets 2 s, and one that follows 10 s of segments gets 12 s.
CTimeCode HlsFormatWriter::Pimpl::MakeSegmentStartTimecode(const WriterInit& segment) const {
  const VrkTbx::VideoSystem vs = settings.startTimecode.GetVideoSystem();
  return (segment.startTimecode - settings.startTimecode) + CTimeCode(0, 0, 2, 0, false, vs);
}

bool HlsFormatWriter::Pimpl::CreateNextWriter() {
  // Has to come first: the number, timecode and audio offset below all depend on the old segment
  // being in the list.
  if (!ClosePreviousWriter()) {
    LOG4CXX_ERROR(VrkEncoder::EncoderLog(), "Failed to ClosePreviousWriter: ");
    return false;
  }
  const WriterInit segment = MakeSegmentWriterInit();
  writer = std::make_unique<CTSFormatWriter>(variableRate, vrkWriter, bufferSize, factory);
  // Set before Open, so that a master-file report made while opening already meets the filter.
  writer->SetReportHandler(&filter);
  const auto k = static_cast<std::uint32_t>(elements.size());
  const std::string path = SegmentPath(basePath, k);
  // A segment that could not be made is dropped: the playlists never list
  // a file that was not written.
  if (writer->Open(path) != 0) {
    LOG4CXX_ERROR(VrkEncoder::EncoderLog(), "Failed to open hls ts segment file : " << path);
    writer.reset();
    return false;
  }
  // Both values are handed over before Initialize. On the first segment the list is empty and no
  // audio has been counted, so the offset is 0.
  writer->SetAudioTimeOffset(AudioOffset(zok::GetWholeM3u8ElementsDuration(elements), audioFrames));
  writer->SetStreamStartTimecode(MakeSegmentStartTimecode(segment));
  if (writer->Initialize(segment) != 0) {
    LOG4CXX_ERROR(VrkEncoder::EncoderLog(), "Failed to initialized hls ts segment file : " << path);
    writer.reset();
    return false;
  }
  return true;
}

int HlsFormatWriter::Pimpl::SwitchSegmentIfNeeded(const zok::ISampleContainer& frame) {
  const auto videos = frame.GetVideoSampleList(nullptr, nullptr);
  if (videos.empty() || !videos.front()) return 0;
  const auto h264 = std::dynamic_pointer_cast<const zok::H264VideoParameters>(videos.front()->GetParameters());
  if (!h264) return 0;
  if (SegmentSeconds() >= targetDuration && h264->GetVideoFrameType() == zok::video_frame_type_I) {
    // WriteFrame takes its shared lock only after this method has returned; holding it across this
    // call would deadlock.
    std::unique_lock<std::shared_mutex> exclusive(lock);
    if (!CreateNextWriter()) return -1;
    framesInSegment = 0;
  }
  return 0;
}

// ---- writer -------------------------------------------------------------

HlsFormatWriter::HlsFormatWriter(int variableRate, int vrkWriter, int outputBufferSize, int segmentDurationSeconds,
                                 std::shared_ptr<IVrkFormatDataWriterFactory> factory)
    : CContainerFormatWriter(factory, kWriterType),
      m_pImpl(std::make_unique<Pimpl>(variableRate, vrkWriter, outputBufferSize, segmentDurationSeconds, factory)) {}

// A segment still open here is not listed: CloseWriter lists it.
HlsFormatWriter::~HlsFormatWriter() = default;

// The handler is kept twice: behind the filter for the segment writers, and unfiltered for copying
// the playlists.
void HlsFormatWriter::SetReportHandler(VrkCommon::IReportHandler* handler) {
  CVrkFormatWriter::SetReportHandler(handler);
  m_pImpl->filter.SetNext(handler);
  m_pImpl->handler = handler;
}

int HlsFormatWriter::Open(const std::string& path) {
  Pimpl& p = *m_pImpl;
  p.basePath = path;
  p.handler = m_pReportHandler;
  // Ends a mirror left from an earlier Open; a new one is begun only for an FTP path with a
  // data-writer factory and vrkWriter set.
  p.mirror.Drop();
  if (p.vrkWriter && p.factory && VrkEncoder::IsFtpTarget(path) && !p.mirror.Begin(path)) {
    LOG4CXX_ERROR(VrkEncoder::EncoderLog(), "Faild to make the playlists' folder");
    return -1;
  }
  const auto duration = static_cast<std::uint32_t>(p.segmentDuration);
  if (!p.eventPlaylist->Open(p.LocalOrRemote(EventPlaylistPath(path)), duration)) {
    LOG4CXX_ERROR(VrkEncoder::EncoderLog(), "Faild to open event plst file");
    return -1;
  }
  if (!p.livePlaylist->Open(p.LocalOrRemote(LivePlaylistPath(path)), duration)) {
    LOG4CXX_ERROR(VrkEncoder::EncoderLog(), "Faild to open live plst file");
    return -1;
  }
  // Names the final path, not the private folder's, and bypasses the filter, which would swallow
  // it.
  ReportMasterFile(EventPlaylistPath(path), m_pReportHandler);
  return 0;
}

// Needs the path stored by Open, and stores the settings before making the first segment from
// them.
int HlsFormatWriter::Initialize(const WriterInit& init) {
  Pimpl& p = *m_pImpl;
  p.settings = init;
  p.videoSystem = init.startTimecode.GetVideoSystem();
  p.targetDuration = static_cast<unsigned>(p.segmentDuration);
  return p.CreateNextWriter() ? 0 : -1;
}

void HlsFormatWriter::CloseWriter() {
  Pimpl& p = *m_pImpl;
  if (p.closed) return;
  // Makes a second call, or a ForceCloseWriter after this, do nothing, so the last segment is
  // listed once.
  p.closed = true;
  p.ClosePreviousWriter();
  p.writer.reset();
  p.eventPlaylist->Close();
  p.livePlaylist->Close();
  // Stored once more because the playlists have been closed since the last copy; the mirror folder
  // is the source and may be dropped only afterwards.
  p.PublishPlaylists();
  p.mirror.Drop();
}

int HlsFormatWriter::WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) {
  Pimpl& p = *m_pImpl;
  if (!frame) return -1;
  if (p.SwitchSegmentIfNeeded(*frame) != 0) return -1;
  int result;
  {
    std::shared_lock<std::shared_mutex> shared(p.lock);
    if (!p.writer) return -1;
    result = p.writer->WriteFrame(frame);
  }
  if (result == 0) {
    // Counts containers, not samples, and only those the segment writer accepted. One container
    // with both video and audio raises both counters.
    if (!frame->GetVideoSampleList(nullptr, nullptr).empty()) ++p.framesInSegment;
    if (!frame->GetAllAudioSamples().empty()) ++p.audioFrames;
  }
  return result;
}

std::uint32_t HlsFormatWriter::FinishedSegments() const { return static_cast<std::uint32_t>(m_pImpl->elements.size()); }

// A default timecode when no segment is open, as before Initialize or after CloseWriter.
CTimeCode HlsFormatWriter::CurrentSegmentStreamStart() const {
  return m_pImpl->writer ? m_pImpl->writer->StreamStartTimecode() : CTimeCode();
}

std::int64_t HlsFormatWriter::CurrentSegmentAudioOffset() const {
  return m_pImpl->writer ? m_pImpl->writer->AudioTimeOffset() : 0;
}
