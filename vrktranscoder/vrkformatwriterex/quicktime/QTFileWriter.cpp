/*
 * Writes a QuickTime movie, either with its media inside or as a reference movie whose picture and
 * sound lie in side files. Calls run in order: configure, open, initialise, then picture,
 * ancillary data and sound frame by frame, then close. The completed video chunk sets the pace:
 * queued timecodes and captions, and the sound of a self-contained movie, are flushed at its
 * boundary so that media stays interleaved. The tracks collect the sample index from which the
 * movie atom is built, at close, at the first fragment, or repeatedly while a reference movie
 * grows.
 */
#include "vrktranscoder/vrkformatwriterex/quicktime/QTFileWriter.h"

#include "formathandlers/audio/PcmKernels.h"

#include "platform/paths/below_root.h"
#include "platform/paths/paths.h"
#include "toolbox/timecode/VideoSystemTable.h"
#include "toolbox/xmlpp/xmlwrapper.h"
#include "vrktranscoder/vrkformatwriterex/base/WriterLog.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTFragments.h"
#include "zok/core/anc/ancillary_parameters.h"
#include "zok/core/anc/ancillary_sample.h"
#include "zok/core/media/buffer.h"
#include "toolbox/text/Secrets.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

using namespace qtbytes;

namespace {

// A plain text search, not an XML parse: it takes the first opening tag without attributes and
// returns the text up to its closing tag with entities undecoded. The found flag separates an
// empty value, which is a valid setting, from an absent one.
std::string TagValue(const std::string& text, const std::string& key, bool* found) {
  const std::string open = "<" + key + ">", close = "</" + key + ">";
  const auto a = text.find(open);
  *found = false;
  if (a == std::string::npos) return {};
  const auto b = text.find(close, a + open.size());
  if (b == std::string::npos) return {};
  *found = true;
  return text.substr(a + open.size(), b - a - open.size());
}

// Channels beyond those given are silence, so every track keeps step.
inline const float* Channel(float* const* ch, std::uint32_t count, std::uint32_t c) {
  return c < count ? ch[c] : nullptr;
}

// Writes the samples behind those already pending in each track's buffer, without checking room or
// advancing the count; QTAddAudio does both. In stereo, track t takes channels 2t and 2t+1,
// interleaved by using the whole frame as stride. For 24-bit stereo a frame is 6 bytes, so with
// 100 samples pending the output starts at byte 600 and the second channel 3 bytes later.
template <int Bytes, bool Little, bool Stereo>
void Convert(float* const* ch, std::uint32_t samples, std::uint32_t count,
             std::vector<std::unique_ptr<std::uint8_t[]>>& buffers,
             const std::vector<std::uint32_t>& pending, std::uint32_t tracks) {
  constexpr std::uint32_t frame = Bytes * (Stereo ? 2 : 1);
  for (std::uint32_t t = 0; t < tracks && t < buffers.size(); ++t) {
    std::uint8_t* out = buffers[t].get() + static_cast<std::size_t>(pending[t]) * frame;
    if (Stereo) {
      qvn::pcm::FloatToInteger(Channel(ch, count, 2 * t), samples, Bytes, Little, out, frame);
      qvn::pcm::FloatToInteger(Channel(ch, count, 2 * t + 1), samples, Bytes, Little, out + Bytes, frame);
    } else {
      qvn::pcm::FloatToInteger(Channel(ch, count, t), samples, Bytes, Little, out, frame);
    }
  }
}

}  // namespace

CQTFileWriter::CQTFileWriter(std::uint8_t flags) {
  // Type 0 is self-contained, 1 a reference movie with one sound file per track, 2 a reference
  // movie whose tracks share one sound file. The self-contained flag wins if both are given.
  fileType = (flags & kQTSelfContained) ? 0 : ((flags & kQTAssociatedAudio) ? 2 : 1);
  audio24Bit = (flags & kQT24BitAudio) ? 1 : 0;
  audioLittleEndian = (flags & kQTLittleEndianAudio) ? 1 : 0;
  asyncDataWriter = (flags & kQTAsyncDataWriter) ? 1 : 0;
  LOG4CXX_INFO(WriterLogger(), "QTfiletype : " << fileType);
}

// The codec writers close in their own destructors, because virtual calls made from here no longer
// reach them; this close then finds no data writer and returns. The packet file goes last, since
// building the movie atom during the close still reads it.
CQTFileWriter::~CQTFileWriter() {
  QTCloseFile();
  RemoveXmpPacketFile();
}

// Secrets are masked before the text leaves the writer. Without a handler the report is dropped,
// so callers log the message themselves as well.
void CQTFileWriter::QTReport(std::int32_t level, const std::string& text, std::int32_t code) {
  if (reportHandler) reportHandler->Report(level, VrkTbx::MaskSecrets(text), code);
}

namespace {

// The packet file is handed over by the caller as a temporary file of this
// program: a regular file directly in the runtime folder (links resolved).
// Empty for anything else.
std::filesystem::path OwnPacketFile(const std::string& name) {
  std::error_code ec;
  try {
    const auto folder = std::filesystem::canonical(qvn::platform::RuntimeDir(), ec);
    if (ec || folder.empty()) return {};
    const auto target = std::filesystem::canonical(std::filesystem::path(name), ec);
    // Both sides are canonical paths, so a link is judged by where it leads and a file in a
    // subfolder is refused. A file that does not exist already fails in canonical.
    if (ec || target.parent_path() != folder || !std::filesystem::is_regular_file(target, ec)) return {};
    return target;
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

// Anything but the program's own packet file is left alone.
void CQTFileWriter::RemoveXmpPacketFile() {
  if (xmpPacketFile.empty()) return;
  std::error_code ec;
  const auto target = OwnPacketFile(xmpPacketFile);
  const bool ours = !target.empty() && qvn::platform::RemoveBelowRoot(target, ec);
  if (!ours)
    LOG4CXX_WARN(WriterLogger(), "CQTFileWriter::~CQTFileWriter: Can't remove xmp packet temporary file "
                                     << xmpPacketFile);
}

// Used for the interchange file. System 4 is lower field first, the others up to 5 are upper, and
// those above 5 are reported as having no dominance.
std::string CQTFileWriter::GetFieldDominanceName() {
  if (videoSystem == 4) return "lower";
  if (videoSystem <= 5) return "upper";
  return "none";
}

// Records the frame under its number before the count goes up, so the first frame is 0. The final
// movie duration comes from displayFrames, not from framesWritten, so an override has to keep this
// count right.
void CQTFileWriter::QTAddVideoSampleInfo(const std::uint8_t*, std::uint32_t, int extra) {
  if (videoTrack) videoTrack->AddSyncInfo(displayFrames, extra != 0, true);
  ++displayFrames;
}

// Hook for codec writers to add elements to the writer information. The base adds none.
bool CQTFileWriter::AddWriterInfo(MSXMLWrapper2::CXmlNode&) { return false; }

// Only createXml, clipName and externalPath are cleared by each call. The other settings keep
// their earlier value unless their tag appears again, and a null clipMetadata leaves the stored
// metadata as it was.
void CQTFileWriter::QTConfig(const char* config, const char* clipMetadata) {
  createXml = 0;
  clipName.clear();
  externalPath.clear();
  if (config) {
    const std::string text(config);
    bool found = false;
    std::string v = TagValue(text, "CreateXml", &found);
    // The value is read as a number: "1" switches the interchange file on, while a word such as
    // "true" reads as 0.
    if (found) createXml = std::atoi(v.c_str()) != 0 ? 1 : 0;
    const struct {
      const char* key;
      std::string* field;
    } keys[] = {{"ExternalPath", &externalPath},   {"ClipName", &clipName},       {"LoggingInfo", &loggingInfo},
                {"FCPClipID", &fcpClipId},         {"FCPClipUUID", &fcpClipUuid}, {"FCPFileID", &fcpFileId},
                {"FCPInternalPath", &fcpInternalPath}, {"FCPXmemlTargetPath", &fcpXmemlTargetPath},
                {"XMPPacketFile", &xmpPacketFile}};
    for (const auto& k : keys) {
      v = TagValue(text, k.key, &found);
      if (found) *k.field = v;
    }
    if (!xmpPacketFile.empty())
      LOG4CXX_DEBUG(WriterLogger(), "CQTFileWriter::QTConfig: Using xmp packet from " << xmpPacketFile);
    fieldsToMapXml.clear();
    MSXMLWrapper2::CXml xml;
    // The FieldsToMap element is kept as XML text, because AddComments later loads it as a
    // document of its own with this element as root.
    if (xml.LoadXml(config)) {
      const auto node = xml.SelectSingleNode("//FieldsToMap");
      if (node && !node->IsNull()) fieldsToMapXml = node->GetXml();
    }
  }
  if (clipMetadata) clipMetadataXml = clipMetadata;
}

int CQTFileWriter::QTOpenFile(VrkCommon::IReportHandler* handler, const std::string& path) {
  return OpenWith(handler, path, nullptr);
}

int CQTFileWriter::QTOpenFile(VrkCommon::IReportHandler* handler, const std::string& path,
                              const std::shared_ptr<IVrkFormatDataWriterFactory>& factory) {
  return OpenWith(handler, path, &factory);
}

// The factory is passed as a pointer so that null can mean the built-in data writer. The counters
// and positions are reset only once both the data writer and the media data atom exist.
int CQTFileWriter::OpenWith(VrkCommon::IReportHandler* handler, const std::string& path,
                            const std::shared_ptr<IVrkFormatDataWriterFactory>* factory) {
  reportHandler = handler;
  if (fileType != 0) {
    const auto sep = path.rfind('/');
    std::string base = sep == std::string::npos ? path : path.substr(sep + 1);
    const auto dot = base.find_last_of('.');
    if (dot != std::string::npos) base.resize(dot);
    // The first 55 characters are enough: SplitMoviePath uses a base name up to that length whole,
    // and of a longer one keeps 48 characters plus an ASCII suffix. Side file names built there
    // are therefore ASCII whenever this check passes.
    base = base.substr(0, 55);
    for (unsigned char c : base) {
      if (c >= 0x80) {
        const char* text = "QuickTime Reference may not be created if filename is not ASCII compliant !";
        LOG4CXX_ERROR(WriterLogger(), "CQTFileWriter::QTOpenFile: " << text);
        QTReport(VrkCommon::kError, text, VrkCommon::kCodeFileOpenFailed);
        return -1;
      }
    }
  }
  try {
    QTReportMasterFile(path);
    dataWriter = factory ? CQTFileDataWriter::CreateWithFactory(path, *factory, handler)
                         : CQTFileDataWriter::Create(path, 0x80000, asyncDataWriter != 0, handler);
    mdat = CQTMdat::Create(dataWriter);
  } catch (const std::exception& e) {
    const std::string text = "Failed to allocate CVrkFormatDataWriter, path= " + VrkTbx::MaskSecrets(path) +
                             "[" + e.what() + "]";
    LOG4CXX_ERROR(WriterLogger(), "CQTFileWriter::QTOpenFile: " << text);
    QTReport(VrkCommon::kError, text, -1);
    // Clearing both leaves the writer in its unopened state, in which QTInitialize returns -1 and
    // QTCloseFile returns 0.
    dataWriter.reset();
    mdat.reset();
    return -1;
  }
  moviePath = path;
  audioTrackCount = 0;
  framesWritten = displayFrames = 0;
  videoSystem = 0;
  // Marks that no place for the movie atom has been fixed yet; SaveMoovToFile or
  // UpdateReferenceMovie chooses it.
  moovPosition = kNoMoov;
  moovExtent = 0;
  fragmentIndex = fragmentFirstChunk = 0;
  return 0;
}

// Needs an open file and returns -1 without one. A reference movie longer than a day gives 5.
// Tracks must exist before writers are attached to them, and the media data atom is begun after
// that.
int CQTFileWriter::QTInitialize(int audioChannels, std::uint8_t system, bool stereo, const CTimeCode& start,
                                const std::uint8_t*, std::uint32_t, std::uint32_t durationFields,
                                std::uint32_t prerollFields) {
  if (!dataWriter) return -1;
  const auto vs = static_cast<VrkTbx::VideoSystem>(system);
  const std::uint32_t fpf = static_cast<std::uint32_t>(std::max(1, TcGetFieldsPerFrame(vs)));
  // The announced length includes the preroll: 500 fields plus 50 of preroll at two fields per
  // frame give 275 frames. With no duration a fixed length is assumed, and UpdateReferenceMovie
  // raises it if the recording runs longer. The lower limit of 1 on fpf keeps these divisions from
  // dividing by zero.
  announcedFrames = durationFields ? (durationFields + prerollFields) / fpf : (system == 3 ? 180000 : 215784);
  announceStep = announcedFrames / 2;
  stereoTracks = stereo ? 1 : 0;
  prerollFrames = prerollFields / fpf;
  int tracks = std::clamp(audioChannels, 0, 16);
  // Integer division: five channels in stereo make two tracks, and the fifth channel is not
  // written.
  if (stereo) tracks /= 2;
  audioTrackCount = tracks;
  videoSystem = system;
  fieldsPerFrame = static_cast<std::int32_t>(fpf);
  timeBase = QTTimeBaseOf(system);

  CreateQTTracks();
  if (const int r = InitQTTracks(durationFields, system); r != 0) return r;
  CreateQTHeader();
  // An invalid start is replaced by a zero timecode in the same video system, so that the timecode
  // track has a value to count from.
  startTimecode = start.IsValid() ? start : CTimeCode(0u, vs, -1);
  framesWritten = displayFrames = 0;
  // Standard-definition defaults. They overwrite whatever was set earlier, so a codec writer with
  // another geometry has to set it after this call.
  width = 720;
  height = system == 3 ? 576 : 480;
  audioConverter = ChooseAudioConverter(audio24Bit != 0, audioLittleEndian != 0, stereoTracks != 0);
  return 0;
}

// Opens without a report handler, so failures show up in the log and the return code only.
int CQTFileWriter::QTOpenAndInitialize(const std::string& path, std::uint8_t system, int audioChannels, bool stereo,
                                       const CTimeCode& start, std::uint32_t durationFields,
                                       std::uint32_t prerollFields) {
  if (const int r = QTOpenFile(nullptr, path); r != 0) return r;
  return QTInitialize(audioChannels, system, stereo, start, nullptr, 0, durationFields, prerollFields);
}

// Track ids start at 1 and follow creation order. With two sound tracks the video is 1, sound 2
// and 3, timecode 4, and captions added later get 5. The value left in nextTrackId goes into the
// movie header as the next free id.
void CQTFileWriter::CreateQTTracks() {
  nextTrackId = 1;
  videoTrack = CreateVideoTrack(static_cast<std::uint32_t>(nextTrackId++));
  videoTrack->SetFrameDuration(timeBase.frameDuration);
  videoTrack->SetChunkSize(videoChunkLength);
  audioTracks.clear();
  for (int i = 0; i < audioTrackCount; ++i) audioTracks.push_back(CreateSoundTrack(static_cast<std::uint32_t>(nextTrackId++)));
  timecodeTrack.reset();
  if (timecodeEnabled) {
    if (fileType == 0)
      timecodeTrack = CreateFullTimecodeTrack(static_cast<std::uint32_t>(nextTrackId++));
    else
      timecodeTrack = CreateSingleTimecodeTrack(static_cast<std::uint32_t>(nextTrackId++));
    timecodeTrack->SetFrameDuration(timeBase.frameDuration);
  }
}

int CQTFileWriter::InitQTTracks(std::uint32_t durationFields, std::uint8_t system) {
  // The timecode is written into the movie file's own media data in both kinds of movie, even when
  // picture and sound go to side files.
  if (timecodeTrack) timecodeTrack->SetWriter(mdat);
  pendingTimecodeTrack = timecodeTrack;
  if (fileType != 0) {
    // Checked for reference movies only, and before any side file is created.
    if (durationFields > TcGetFieldsPerDay(static_cast<VrkTbx::VideoSystem>(system))) {
      const char* text = "Trying to create QTRef containing more than 24 hours of video !!";
      LOG4CXX_ERROR(WriterLogger(), "CQTFileWriter::InitQTTracks: " << text);
      QTReport(VrkCommon::kError, text, VrkCommon::kCodeTooLong);
      return 5;
    }
    if (!CreateReferenceTrackWriters()) return -1;
    // Sound goes to its side files in blocks of 96000 samples.
    for (auto& t : audioTracks) t->SetChunkSize(kReferenceAudioBlock);
  } else {
    videoTrack->SetWriter(mdat);
    for (auto& t : audioTracks) t->SetWriter(mdat);
  }
  // Bytes of one sample across the channels of a track: 2 for 16-bit mono, 6 for 24-bit stereo. It
  // must be set before the buffers are allocated, and the tracks need the same value in their
  // records.
  audioFrameBytes = (audio24Bit ? 3 : 2) * (stereoTracks ? 2 : 1);
  for (auto& t : audioTracks) t->GetRecord().bytesPerSample = static_cast<std::uint32_t>(audioFrameBytes);
  AllocateAudioBuffers(static_cast<std::uint32_t>(audioFrameBytes));
  return 0;
}

void CQTFileWriter::CreateQTHeader() {
  // No writer hands a header block over: the media data starts the file.
  if (!mdat->Begin()) LOG4CXX_WARN(WriterLogger(), "CQTFileWriter::CreateQTHeader: QuickTime Header write FAILED ");
}

// The common signal for flushing timecodes, captions and sound, starting a fragment and updating a
// reference movie. It describes the frames written so far, so its answer can change with the next
// WriteSamples.
bool CQTFileWriter::VideoAtChunkBoundary() const { return videoTrack && videoTrack->IsChunkComplete(); }

// Runs before the frame is written, so framesWritten is the index of the coming frame and a
// completed chunk is the previous one, whose timecodes are flushed first. Starting at 10:00:00:00
// with 25 frames per second and two fields per frame, index 50 adds 100 fields and queues the
// frame count of 10:00:02:00.
void CQTFileWriter::QueueTimecodeSample() {
  if (!timecodeEnabled || !startTimecode.IsValid()) return;
  if (VideoAtChunkBoundary()) FlushPendingTimecodes(pendingTimecodes, pendingTimecodeTrack);
  CTimeCode tc = startTimecode;
  tc.AddFields(static_cast<int>(framesWritten) * fieldsPerFrame);
  pendingTimecodes.push_back(static_cast<std::int32_t>(tc.GetFrameCount()));
}

// The fragment check comes before the write because it must see the boundary left by the previous
// frame; once this frame is in, a new chunk has begun. Returns -1 without tracks and 1 if the
// track refuses the data, in which case the frame is not counted.
int CQTFileWriter::QTWriteVideoFrame(const std::uint8_t* data, std::uint32_t size, int extra) {
  if (!videoTrack) return -1;
  QueueTimecodeSample();
  CheckMovieFragment();
  if (!videoTrack->WriteSamples(data, size, 1)) {
    LOG4CXX_WARN(WriterLogger(), "CQTFileWriter::QTWriteVideoFrame: Write video frame FAILED ");
    return 1;
  }
  QTAddVideoSampleInfo(data, size, extra);
  ++framesWritten;
  // Placed after the count so that the update compares the announced length with a total that
  // includes this frame.
  if (fileType != 0 && VideoAtChunkBoundary()) UpdateReferenceMovie();
  return 0;
}

// ---------------------------------------------------------------------------
// Reference movies

void CQTFileWriter::SplitMoviePath(const std::string& path, std::string& folder, std::string& base) {
  // The folder keeps its trailing slash and the base loses its extension: "/m/clip.mov" gives
  // "/m/" and "clip". Callers can join the parts directly.
  const auto sep = path.rfind('/');
  folder = sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
  base = sep == std::string::npos ? path : path.substr(sep + 1);
  const auto dot = base.rfind('.');
  if (dot != std::string::npos) base.resize(dot);
  // A long name is cut to 48 characters plus "~" and six hex digits, 55 in all. The hash covers
  // the full name, so long names with the same beginning still get different side files in nearly
  // all cases. The mask keeps the suffix to 7 characters, which with the terminator fills tail
  // exactly.
  if (base.size() > 55) {
    // FNV-1a over the whole base name.
    std::uint32_t h = 2166136261u;
    for (unsigned char c : base) h = (h ^ c) * 16777619u;
    char tail[8];
    std::snprintf(tail, sizeof tail, "~%06x", h & 0xFFFFFFu);
    base = base.substr(0, 48) + tail;
  }
}

bool CQTFileWriter::CreateReferenceWriter(const std::string& path, const std::shared_ptr<CQTTrack>& track) {
  try {
    auto writer = CQTFileDataWriter::Create(path, 0x80000, asyncDataWriter != 0, reportHandler);
    const auto sep = path.rfind('/');
    // The track stores the bare file name, so the movie refers to a file in its own folder and the
    // two have to be moved together. The last two arguments say that the file holds one track and
    // this is the first.
    track->SetExternalWriter(writer, sep == std::string::npos ? path : path.substr(sep + 1), 1, 1);
    return true;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(WriterLogger(), "CQTFileWriter::CreateReferenceWriter: Exception: " << e.what());
    return false;
  }
}

// Side files take the movie's base name: the picture gets videoSideExtension, the sound
// ".000.pcm", ".001.pcm" and so on, one per track. For type 2 a single sound file serves them all.
bool CQTFileWriter::CreateReferenceTrackWriters() {
  std::string folder, base;
  SplitMoviePath(moviePath, folder, base);
  const char* failed = "Failed to create target video writer !";
  if (!CreateReferenceWriter(folder + base + videoSideExtension, videoTrack)) {
    LOG4CXX_ERROR(WriterLogger(), "CQTFileWriter::CreateReferenceTrackWriters: " << failed);
    QTReport(VrkCommon::kError, failed, -1);
    return false;
  }
  if (audioTracks.empty()) return true;
  if (fileType == 2) return CreateAssociatedAudioTrackWriters(folder + base);
  for (std::size_t i = 0; i < audioTracks.size(); ++i) {
    char number[16];
    std::snprintf(number, sizeof number, ".%03u.pcm", static_cast<unsigned>(i));
    if (!CreateReferenceWriter(folder + base + number, audioTracks[i])) {
      LOG4CXX_ERROR(WriterLogger(), "CQTFileWriter::CreateIndependantAudioTrackWriters: " << failed);
      QTReport(VrkCommon::kError, failed, -1);
      // Without a video track QTCloseFile treats the movie as never initialised: it closes the
      // file and writes no movie atom.
      videoTrack.reset();
      audioTracks.clear();
      return false;
    }
  }
  return true;
}

// The tracks share one writer and one file name. Each is told how many tracks share the file and
// its own position from 1, so the third of four gets 4 and 3.
bool CQTFileWriter::CreateAssociatedAudioTrackWriters(const std::string& basePath) {
  const std::string path = basePath + ".001.pcm";
  try {
    auto writer = CQTFileDataWriter::Create(path, 0x80000, asyncDataWriter != 0, reportHandler);
    const auto sep = path.rfind('/');
    const std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
    for (std::size_t i = 0; i < audioTracks.size(); ++i)
      audioTracks[i]->SetExternalWriter(writer, name, static_cast<std::uint32_t>(audioTracks.size()),
                                        static_cast<std::uint32_t>(i + 1));
    return true;
  } catch (const std::exception& e) {
    const std::string text =
        "Failed to CreateQTDataWriter, path= " + VrkTbx::MaskSecrets(path) + "[" + e.what() + "]";
    LOG4CXX_ERROR(WriterLogger(), "CQTFileWriter::CreateAssociatedAudioTrackWriters: " << text);
    QTReport(VrkCommon::kError, text, -1);
    return false;
  }
}

void CQTFileWriter::UpdateReferenceMovie() {
  if (!videoTrack || !dataWriter) return;
  const QtTrackRecord& video = videoTrack->GetRecord();
  // The atom is written once early, after two full chunks, and then whenever the announced length
  // is reached. With chunks of 25, 1000 frames announced and a step of 500, that is at frames 50,
  // 1000, 1500 and so on. In between, the file already announces more than has been written, so
  // nothing needs changing.
  if (video.samplesWritten != 2 * video.chunkSize && video.samplesWritten < announcedFrames) return;
  // Raised before the atom is built, so that the new atom runs ahead of the recording again.
  if (framesWritten >= announcedFrames) announcedFrames += announceStep;
  if (mdat) {
    // The movie file's media data (the timecode sample) ends here.
    const std::uint64_t end = dataWriter->GetPosition();
    if (!mdat->Finish()) LOG4CXX_WARN(WriterLogger(), "CQTFileWriter::UpdateReferenceMovie: media data header FAILED ");
    // Done on the first update only. The movie atom's place is fixed right behind the media data,
    // and later updates rewrite it there.
    mdat.reset();
    if (moovPosition == kNoMoov) moovPosition = end;
  }
  auto moov = BuildMoovAtom(false);
  if (SaveMoovToFile(*moov) != 0)
    LOG4CXX_WARN(WriterLogger(), "CQTFileWriter::UpdateReferenceMovie: movie atom rewrite FAILED ");
  // The writer object is kept although the file is closed. QTCloseFile uses IsClosed to recognise
  // that the movie atom on disk may already be the final one.
  dataWriter->Close();
  if (createXml) QTCreateXML(announcedFrames);
}

// Moves the packets handed over by the caller into this writer's own list and, at a chunk
// boundary, writes one caption sample per frame of the chunk. Without a caption track the queue is
// still emptied, otherwise it would grow for the whole recording.
int CQTFileWriter::QTAddAncillaryData(bool chunkFlush) {
  auto* given = PendingAncillary();
  if (!ccTrack) {
    if (given) given->clear();
    return 0;
  }
  if (given) {
    ancillaryPackets.insert(ancillaryPackets.end(), given->begin(), given->end());
    given->clear();
  }
  if (chunkFlush && VideoAtChunkBoundary()) return WriteClosedCaptionSamples(videoChunkLength);
  return 0;
}

std::string CQTFileWriter::CaptionSidePath(const std::string& path) {
  const auto sep = path.rfind('/');
  if (sep == std::string::npos) return path + ".scc";
  const auto dot = path.rfind('.');
  // The dot counts as an extension only after the last slash: "/a.b/clip" gives "/a.b/clip.scc",
  // not a cut inside the folder name.
  const std::string name = path.substr(sep + 1, dot != std::string::npos && dot > sep ? dot - sep - 1 : std::string::npos);
  return path.substr(0, sep + 1) + name + ".scc";
}

// Call it after the other tracks are created, since it takes the next id and the time base from
// them. Captions are optional: if no output can be made, the id is given back and the result is
// still 0.
int CQTFileWriter::InitClosedCaptions() {
  ccTrack = CreateCaptionTrack(static_cast<std::uint32_t>(nextTrackId++));
  ccTrack->SetFrameDuration(timeBase.frameDuration);
  if (!CreateClosedCaptionWriter()) {
    LOG4CXX_ERROR(WriterLogger(), "CQTFileWriter::InitClosedCaptions: no caption output: the movie has no captions");
    ccTrack.reset();
    --nextTrackId;
  }
  return 0;
}

bool CQTFileWriter::CreateClosedCaptionWriter() {
  if (fileType != 0) {
    if (!CreateReferenceWriter(CaptionSidePath(moviePath), ccTrack)) return false;
    ccTrack->SetChunkSize(10);
    return true;
  }
  if (!mdat) return false;
  ccTrack->SetWriter(mdat);
  return true;
}

// Writes exactly n samples to keep captions in step with the picture. Null packets, those under 8
// bytes and those of a family other than 2 are passed over. With n of 12 and ten usable packets,
// two empty ones are added at the end; packets beyond n are discarded.
int CQTFileWriter::WriteClosedCaptionSamples(std::uint32_t n) {
  std::vector<std::shared_ptr<const zok::IBuffer>> kept;
  for (const auto& s : ancillaryPackets) {
    if (kept.size() >= n) break;
    const auto data = s ? s->GetData() : nullptr;
    const auto params = s ? s->GetParameters() : nullptr;
    if (!data || data->GetDataSize() < 8 || !params || static_cast<int>(params->GetAncillaryFamily()) != 2) continue;
    kept.push_back(data);
  }
  ancillaryPackets.clear();
  if (kept.size() < n) {
    const auto empty = zok::CreateEmptyCC_708_334M();
    while (kept.size() < n) kept.push_back(empty->GetData());
  }
  int result = 0;
  for (const auto& data : kept) {
    const std::uint32_t length = data->GetDataSize();
    std::string head;
    // Each sample is a small atom: a length that counts its own 8 header bytes, the type, then the
    // packet. An 80-byte packet is stored with length 88. The last argument is true for the final
    // piece alone, which completes the sample.
    Put32(head, length + 8);
    PutType(head, "ccdp");
    if (!ccTrack->WriteSamplePiece(head.data(), 4, false) || !ccTrack->WriteSamplePiece(head.data() + 4, 4, false) ||
        !ccTrack->WriteSamplePiece(data->GetInnerBuffer(), length, true)) {
      LOG4CXX_WARN(WriterLogger(), "CQTFileWriter::WriteClosedCaptionSamples: Close Caption write FAILED ");
      result = -1;
    }
  }
  return result;
}

// ---------------------------------------------------------------------------
// Sound

CQTFileWriter::AudioConverter CQTFileWriter::ChooseAudioConverter(bool bits24, bool little, bool stereo) {
  // Sample size, byte order and layout are fixed for a movie, so the choice is made once at
  // initialisation and the conversion loop need not test them.
  if (bits24) {
    if (stereo) return little ? &Convert<3, true, true> : &Convert<3, false, true>;
    return little ? &Convert<3, true, false> : &Convert<3, false, false>;
  }
  if (stereo) return little ? &Convert<2, true, true> : &Convert<2, false, true>;
  return little ? &Convert<2, true, false> : &Convert<2, false, false>;
}

void CQTFileWriter::AllocateAudioBuffers(std::uint32_t frameBytes) {
  audioSamplesWritten.assign(static_cast<std::size_t>(audioTrackCount), 0);
  // Room for one full block plus a reserve for the call that completes it. The memory is left
  // uninitialised; only the first audioPending samples of a buffer hold data.
  audioCapacity = (fileType != 0 ? 96000u : 48000u) + kAudioCallReserve;
  audioBuffers.clear();
  for (int t = 0; t < audioTrackCount; ++t)
    audioBuffers.push_back(
        std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(audioCapacity) * frameBytes));
  audioPending.assign(static_cast<std::size_t>(audioTrackCount), 0);
}

void CQTFileWriter::FreeAudioBuffers() {
  audioBuffers.clear();
  audioPending.clear();
  audioSamplesWritten.clear();
}

// Here samples counts per channel, and the tracks all advance by the same amount. If the new
// samples do not fit, nothing is converted and -1 is returned. A call without samples still
// reaches the flush, so it can be used to write what is pending.
int CQTFileWriter::QTAddAudio(std::uint32_t samples, float* const* channels, std::uint32_t channelCount,
                              bool chunkFlush) {
  if (samples > 0 && channelCount > 0 && channels && audioTrackCount > 0 && !audioBuffers.empty() && audioConverter) {
    // A failed write can leave the tracks with different amounts pending, so the fullest one
    // decides. The sum is made in 64 bits to avoid wrapping.
    const std::uint32_t most = *std::max_element(audioPending.begin(), audioPending.end());
    if (static_cast<std::uint64_t>(most) + samples > audioCapacity) {
      const std::string text = "Audio buffer full: " + std::to_string(samples) + " samples do not fit behind " +
                               std::to_string(most) + " pending (capacity " + std::to_string(audioCapacity) + ")";
      LOG4CXX_ERROR(WriterLogger(), "CQTFileWriter::QTAddAudio: " << text);
      QTReport(VrkCommon::kError, text, -1);
      return -1;
    }
    audioConverter(channels, samples, channelCount, audioBuffers, audioPending,
                   static_cast<std::uint32_t>(audioTrackCount));
    for (auto& p : audioPending) p += samples;
  }
  // Reference movies write sound in fixed blocks whatever the picture does. A self-contained movie
  // writes it at a video chunk boundary, so that picture and sound alternate in the file.
  if (fileType != 0) return FlushAudioBlock(kReferenceAudioBlock);
  if (chunkFlush && VideoAtChunkBoundary()) return FlushAudio();
  return 0;
}

// Writes at most one block of n samples per track and call. With 100000 pending and n of 96000,
// the remaining 4000 move to the front of the buffer. A track with less than a block waits, and
// the final part is written by FlushAudio at close.
int CQTFileWriter::FlushAudioBlock(std::uint32_t n) {
  // Missing buffers are an error only if there are sound tracks to write.
  if (audioBuffers.empty()) return audioTrackCount > 0 ? -1 : 0;
  for (std::uint32_t t = 0; t < audioPending.size(); ++t) {
    const std::uint32_t pending = audioPending[t];
    if (pending < n) continue;
    const std::size_t bytes = static_cast<std::size_t>(n) * static_cast<std::uint32_t>(audioFrameBytes);
    const int r = QTWriteAudioSamples(audioBuffers[t].get(), n, t);
    // Written or refused, the block leaves the buffer; the rest moves up.
    std::memmove(audioBuffers[t].get(), audioBuffers[t].get() + bytes,
                 static_cast<std::size_t>(pending - n) * static_cast<std::uint32_t>(audioFrameBytes));
    audioPending[t] = pending - n;
    // Returned after the buffer has been tidied, so the next call does not offer the refused block
    // again.
    if (r != 0) return r;
  }
  return 0;
}

// Writes whatever is pending, in any amount: a chunk's worth of sound at a boundary, or the last
// incomplete block at close.
int CQTFileWriter::FlushAudio() {
  if (audioBuffers.empty()) return audioTrackCount > 0 ? -1 : 0;
  for (std::uint32_t t = 0; t < audioPending.size(); ++t) {
    const std::uint32_t n = audioPending[t];
    if (n == 0) continue;
    // A refused write drops this track's samples; the later tracks keep
    // theirs for the next flush.
    audioPending[t] = 0;
    if (const int r = QTWriteAudioSamples(audioBuffers[t].get(), n, t); r != 0) return r;
  }
  return 0;
}

// A sample here covers all channels of the track, so a stereo pair counts once and n of 1000 in
// 24-bit stereo is 6000 bytes. Returns -1 for an unknown track and 1 if the track refuses the
// data.
int CQTFileWriter::QTWriteAudioSamples(const std::uint8_t* data, std::uint32_t n, std::uint32_t track) {
  if (track >= audioTracks.size()) return -1;
  if (!audioTracks[track]->WriteSamples(data, n * static_cast<std::uint32_t>(audioFrameBytes), n)) {
    LOG4CXX_WARN(WriterLogger(), "CQTFileWriter::QTWriteAudioSamples: Audio samples write FAILED ");
    return 1;
  }
  audioSamplesWritten[track] += static_cast<std::int32_t>(n);
  return 0;
}

std::unique_ptr<CQTAtom> CQTFileWriter::NewSoundSampleDescriptionAtom() const {
  std::string p;
  Put32(p, 0);
  // The number of entries that follow. Exactly one is added below, for either sample size.
  Put32(p, 1);
  auto stsd = std::make_unique<CQTAtom>("stsd", std::move(p));
  const std::uint32_t channels = stereoTracks ? 2 : 1;
  std::string e;
  PutZeros(e, 6);
  Put16(e, 1);
  // Version 1 of the sound description is used for 24 bits, because it adds the four packet and
  // frame size fields written further down. Version 0 ends after the sample rate.
  Put16(e, audio24Bit ? 1 : 0);
  Put16(e, 0);
  Put32(e, 0);
  Put16(e, channels);
  Put16(e, 16);
  Put16(e, audio24Bit ? 0xFFFF : 0);
  Put16(e, 0);
  // The rate is 16.16 fixed point, with 48000 in the upper half. The unsigned suffix is needed
  // because the shifted value exceeds a signed 32-bit integer.
  Put32(e, 48000u << 16);
  if (!audio24Bit) {
    // For 16 bits the format code itself gives the byte order: "sowt" is little-endian, "twos"
    // big-endian.
    stsd->AddChild(audioLittleEndian ? "sowt" : "twos", std::move(e));
    return stsd;
  }
  Put32(e, 1);
  Put32(e, 3);
  Put32(e, 3 * channels);
  Put32(e, 2);
  CQTAtom* entry = stsd->AddChild("in24", std::move(e));
  // The code "in24" does not state a byte order, so the enda atom inside wave does, with 1 for
  // little-endian. The atom with the all-zero type closes the list.
  CQTAtom* wave = entry->AddChild("wave", std::string());
  wave->AddChild("frma", std::string("in24"));
  std::string enda;
  Put16(enda, audioLittleEndian ? 1 : 0);
  wave->AddChild("enda", std::move(enda));
  wave->AddChild(std::string(4, '\0').c_str(), std::string());
  return stsd;
}

// ---------------------------------------------------------------------------
// Movie atom and fragments

QTMovieInfo CQTFileWriter::FillMovieInfo(bool final) const {
  QTMovieInfo i;
  i.videoSystem = videoSystem;
  i.timeScale = timeBase.timeScale;
  i.frameDuration = timeBase.frameDuration;
  // A growing movie states its announced length, a finished one the frames actually recorded.
  std::uint32_t frames = final ? displayFrames : announcedFrames;
  // An overrun of one or two frames is trimmed: with 1000 announced, 1001 and 1002 become 1000,
  // while 1003 stays.
  if (frames == announcedFrames + 1 || frames == announcedFrames + 2) frames = announcedFrames;
  // Preroll frames stay in the media but are not shown. With 1000 frames, 25 of preroll and a
  // frame duration of 100, the duration is 97500 and the media start 2500. A recording shorter
  // than its preroll gives 0 instead of wrapping.
  const std::uint32_t shown = frames > prerollFrames ? frames - prerollFrames : 0;
  i.duration = static_cast<std::int32_t>(shown * timeBase.frameDuration);
  i.mediaStart = static_cast<std::int32_t>(prerollFrames * timeBase.frameDuration);
  i.partial = final ? 0 : 1;
  i.timecodeTrackId = timecodeTrack ? static_cast<std::int32_t>(timecodeTrack->TrackId()) : 0;
  i.width = static_cast<std::uint16_t>(width);
  i.height = static_cast<std::uint16_t>(height);
  i.displayWidth = static_cast<std::uint16_t>(displayWidth);
  i.displayHeight = static_cast<std::uint16_t>(displayHeight);
  return i;
}

void CQTFileWriter::AddMovieHeader(CQTAtom* moov, const QTMovieInfo& i) const {
  // The fields have fixed widths and order and add up to 100 bytes; adding or dropping one shifts
  // all that follow.
  std::string p;
  Put32(p, 0);
  Put32(p, 0);
  Put32(p, 0);
  Put32(p, i.timeScale);
  Put32(p, static_cast<std::uint32_t>(i.duration));
  // Playback rate 1.0 in 16.16 fixed point, followed by volume 1.0 in 8.8 and the identity matrix,
  // whose last element is 2.30 and therefore 0x40000000.
  Put32(p, 0x00010000);
  Put16(p, 0x0100);
  PutZeros(p, 10);
  Put32(p, 0x00010000);
  PutZeros(p, 12);
  Put32(p, 0x00010000);
  PutZeros(p, 12);
  Put32(p, 0x40000000);
  Put32(p, 0);
  Put32(p, 0);
  Put32(p, 0);
  // The selection is held in frames but stored in movie time units, hence the multiplication.
  Put32(p, selectionStart * i.frameDuration);
  Put32(p, selectionLength * i.frameDuration);
  Put32(p, 0);
  Put32(p, static_cast<std::uint32_t>(nextTrackId));
  moov->AddChild("mvhd", std::move(p));
}

// Builds the whole atom anew from the tracks' current indexes, so it can be called repeatedly as a
// movie grows. The codec writer supplies the single entry that the prepared video sample
// description already announces. Embedded metadata comes after the tracks.
std::unique_ptr<CQTAtom> CQTFileWriter::BuildMoovAtom(bool final) {
  const QTMovieInfo i = FillMovieInfo(final);
  auto moov = std::make_unique<CQTAtom>("moov");
  AddMovieHeader(moov.get(), i);
  // This user-data atom is reused by WriteXMPMetadata, which adds a second one only if none
  // exists.
  if (i.partial) {
    CQTAtom* udta = moov->AddChild("udta", std::string());
    std::string g;
    Put32(g, 0x0A);
    udta->AddChild("ffgf", std::move(g));
  }
  const auto emptyStsd = [] {
    std::string p;
    Put32(p, 0);
    Put32(p, 1);
    return std::make_unique<CQTAtom>("stsd", std::move(p));
  };
  if (videoTrack) {
    auto stsd = emptyStsd();
    BuildVideoSampleDescription(stsd.get());
    videoTrack->BuildTrak(moov.get(), i, std::move(stsd));
  }
  for (auto& t : audioTracks) t->BuildTrak(moov.get(), i, NewSoundSampleDescriptionAtom());
  if (ccTrack) ccTrack->BuildTrak(moov.get(), i, nullptr);
  if (timecodeTrack) timecodeTrack->BuildTrak(moov.get(), i, nullptr);
  if (!xmpPacketFile.empty()) WriteXMPMetadata(moov.get(), xmpPacketFile);
  if (!clipMetadataXml.empty()) WriteMetadataMap(moov.get());
  return moov;
}

void CQTFileWriter::WriteXMPMetadata(CQTAtom* moov, const std::string& packetFile) {
  const auto own = OwnPacketFile(packetFile);
  if (own.empty()) {
    LOG4CXX_WARN(WriterLogger(), "CQTFileWriter::WriteXMPMetadata: xmp packet " << packetFile
                                                                               << " is no temporary file of this program: ignored");
    return;
  }
  std::string content;
  qvn::platform::InFileBelowRoot in(own, std::ios::binary);
  if (in) {
    // If the file cannot be opened, content stays empty and an empty packet atom is still added
    // below.
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else {
    LOG4CXX_ERROR(WriterLogger(), "CQTFileWriter::WriteXMPMetadata: Can't read xmp packet");
  }
  // One user-data atom per movie: readers look for the packet in the first.
  CQTAtom* udta = nullptr;
  for (const auto& child : moov->Children())
    if (std::strcmp(child->Type(), "udta") == 0) udta = child.get();
  if (udta == nullptr) udta = moov->AddChild("udta", std::string());
  udta->AddChild("XMP_", std::move(content));
}

std::filesystem::path CQTFileWriter::MetadataMapPath() {
  // Beside the program's configuration file.
  return qvn::platform::ProgramConfigFolder() / "VrkQTMetaDic.xml";
}

// The dictionary pairs an XPath into the clip metadata with a QuickTime key. Without a readable
// dictionary or clip metadata no meta atom is written. Paths that find nothing are left out, so
// keys and values come from the same list and stay in step.
void CQTFileWriter::WriteMetadataMap(CQTAtom* moov) {
  MSXMLWrapper2::CXml map;
  if (!map.Load(MetadataMapPath().string())) return;
  MSXMLWrapper2::CXml clip;
  if (!clip.LoadXml(clipMetadataXml.c_str())) return;
  std::vector<std::pair<std::string, std::string>> pairs;
  try {
    const auto mappings = map.SelectNodes("//MetaValue");
    for (std::size_t k = 0; mappings && k < mappings->GetLength(); ++k) {
      const auto m = mappings->GetItem(k);
      if (!m || m->IsNull()) continue;
      const std::string xpath = m->GetAttribute("VrkMeta");
      if (xpath.empty()) continue;
      MSXMLWrapper2::CXmlNodePtr found;
      // Caught per mapping, so one path that cannot be evaluated costs only its own entry.
      try {
        found = clip.SelectSingleNode(xpath);
      } catch (const std::exception& e) {
        LOG4CXX_WARN(WriterLogger(), "CQTFileWriter::WriteMetadataMap: " << xpath << ": " << e.what());
        continue;
      }
      if (!found || found->IsNull()) continue;
      pairs.emplace_back(m->GetAttribute("QTMeta"), found->GetTextContent());
    }
  } catch (const std::exception& e) {
    LOG4CXX_WARN(WriterLogger(), "CQTFileWriter::WriteMetadataMap: " << e.what());
    return;
  }
  CQTAtom* meta = moov->AddChild("meta", std::string());
  std::string hdlr;
  Put32(hdlr, 0);
  Put32(hdlr, 0);
  PutType(hdlr, "mdta");
  PutZeros(hdlr, 12);
  meta->AddChild("hdlr", std::move(hdlr));
  std::string keys;
  Put32(keys, 0);
  Put32(keys, static_cast<std::uint32_t>(pairs.size()));
  for (const auto& [key, value] : pairs) {
    // The size includes its own 4 bytes and the 4-byte namespace: a key of 5 characters is stored
    // as 13.
    Put32(keys, static_cast<std::uint32_t>(key.size() + 8));
    PutType(keys, "mdta");
    keys += key;
  }
  meta->AddChild("keys", std::move(keys));
  std::string ilst;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const std::string& value = pairs[k].second;
    // An item is a header, a data atom header and the text. For a 5-byte value the outer size is
    // 29 and the inner 21. In place of a type the item carries the key's position counted from 1,
    // and the data type 1 marks UTF-8 text.
    Put32(ilst, static_cast<std::uint32_t>(value.size() + 24));
    Put32(ilst, static_cast<std::uint32_t>(k + 1));
    Put32(ilst, static_cast<std::uint32_t>(value.size() + 16));
    PutType(ilst, "data");
    Put32(ilst, 1);
    Put32(ilst, 0);
    ilst += value;
  }
  meta->AddChild("ilst", std::move(ilst));
}

// Returns 0 or 2. A self-contained movie gets its atom at the current end of the file, a reference
// movie at the place fixed by the first update.
int CQTFileWriter::SaveMoovToFile(const CQTAtom& moov) {
  if (!dataWriter) return 2;
  if (moovPosition == kNoMoov || fileType == 0) moovPosition = dataWriter->GetPosition();
  std::string bytes = moov.Serialize();
  const auto size = static_cast<std::uint32_t>(bytes.size());
  std::uint64_t freeSize = 0;
  // With the atom at 1000, an old end at 6000 and a new size of 4000, a free atom of 1000 bytes
  // covers the rest. Only its 8-byte header is written and the old bytes stay beneath it. A header
  // cannot be smaller than 8, hence the minimum.
  if (fileType != 0 && moovPosition + size < moovExtent) {
    // A shorter movie atom in place of a longer one: the rest of the old one
    // becomes a free atom (which may reach a little past it).
    freeSize = std::max<std::uint64_t>(8, moovExtent - moovPosition - size);
    Put32(bytes, static_cast<std::uint32_t>(freeSize));
    PutType(bytes, "free");
  }
  if (dataWriter->Seek(moovPosition) &&
      dataWriter->WriteRaw(bytes.data(), static_cast<std::uint32_t>(bytes.size()))) {
    moovExtent = std::max(moovExtent, moovPosition + size + freeSize);
    return 0;
  }
  LOG4CXX_WARN(WriterLogger(), "CQTFileWriter::SaveMoovToFile: FIRST QuickTime Atom dump FAILED ");
  // A second try just in front only makes sense where the movie atom is
  // rewritten in place; at the end of a self-contained movie it would
  // overwrite media data.
  if (fileType == 0 || moovPosition < size) return 2;
  // The atom then ends where it should have begun, and later rewrites use the new position. The
  // retry writes size bytes, which leaves out the free header.
  moovPosition -= size;
  if (dataWriter->Seek(moovPosition) && dataWriter->WriteRaw(bytes.data(), size)) return 0;
  LOG4CXX_WARN(WriterLogger(), "CQTFileWriter::SaveMoovToFile: QuickTime Atom dump FAILED ");
  return 2;
}

// Writes an index into a self-contained movie about every ten seconds, so that the media recorded
// up to then is described before the file is closed. It runs between chunks, when no chunk is
// partly filled.
void CQTFileWriter::CheckMovieFragment() {
  if (fileType != 0 || !VideoAtChunkBoundary() || !CanWriteFragments() || !dataWriter || !mdat) return;
  const double frameDuration = TcGetFrameDuration(static_cast<VrkTbx::VideoSystem>(videoSystem));
  const auto perPeriod = static_cast<std::uint32_t>(10.0 / frameDuration);
  if (perPeriod == 0) return;
  // At 0.04 seconds per frame a period is 250 frames, so 500 frames written give period 2. If that
  // one is already written, nothing happens until the next.
  const std::uint32_t period = framesWritten / perPeriod;
  if (period <= fragmentIndex) return;
  fragmentIndex = period;
  dataWriter->EndChunk();
  // The media data must end here, so that the movie atom or fragment written next is not counted
  // as part of it.
  mdat->SetEnd(dataWriter->GetPosition());
  // The first period writes a full movie atom, with an mvex entry for each track to announce that
  // fragments follow. Later ones write a moof, numbered from 1 at the second period.
  if (fragmentIndex == 1) {
    auto moov = BuildMoovAtom(true);
    CQTAtom* mvex = moov->AddChild("mvex", std::string());
    if (videoTrack) mvex->AddChild(CreateTrexAtom(*videoTrack));
    for (auto& t : audioTracks) mvex->AddChild(CreateTrexAtom(*t));
    if (ccTrack) mvex->AddChild(CreateTrexAtom(*ccTrack));
    if (timecodeTrack) mvex->AddChild(CreateTrexAtom(*timecodeTrack));
    SaveMoovToFile(*moov);
  } else {
    CQTAtom moof("moof");
    moof.AddChild(CreateMfhdAtom(fragmentIndex - 1));
    const auto addTraf = [&](IQTTrack& t) {
      // No atom is returned for a track with nothing to describe, and that track is left out of
      // the fragment.
      if (auto traf = CreateTrafAtom(t, fragmentFirstChunk)) moof.AddChild(std::move(traf));
    };
    if (videoTrack) addTraf(*videoTrack);
    for (auto& t : audioTracks) addTraf(*t);
    if (ccTrack) addTraf(*ccTrack);
    if (timecodeTrack) addTraf(*timecodeTrack);
    const std::string bytes = moof.Serialize();
    if (!dataWriter->WriteRaw(bytes.data(), static_cast<std::uint32_t>(bytes.size())))
      LOG4CXX_WARN(WriterLogger(), "CQTFileWriter::CheckMovieFragment: movie fragment write FAILED ");
  }
  // Remembers how many video chunks are already described, so that the next fragment starts behind
  // them.
  fragmentFirstChunk = videoTrack ? static_cast<std::uint32_t>(videoTrack->GetIndex()->GetChunkOffsets().offsets.size()) : 0;
  mdat->Finish();
  mdat = CQTMdat::Create(dataWriter);
  mdat->Begin();
  // The tracks write through the media-data atom being filled.
  if (videoTrack) videoTrack->SetWriter(mdat);
  for (auto& t : audioTracks) t->SetWriter(mdat);
  if (ccTrack) ccTrack->SetWriter(mdat);
  if (timecodeTrack) timecodeTrack->SetWriter(mdat);
}

// ---------------------------------------------------------------------------

int CQTFileWriter::QTCloseFile() {
  // The data writer is released at the end of a close, so a second call, such as the one from the
  // destructor, returns here with 0.
  if (!dataWriter) return 0;
  if (!videoTrack) {
    // Opened but never initialised: no media data, no movie to describe.
    const bool closed = dataWriter->Close();
    dataWriter.reset();
    mdat.reset();
    return closed ? 0 : 2;
  }
  // An error does not stop the close. The first one is kept in result while the remaining steps
  // still run, so the movie atom is written even if the last sound was refused.
  int result = FlushAudio();
  if (ccTrack && videoChunkLength) {
    auto* given = PendingAncillary();
    if (given) {
      ancillaryPackets.insert(ancillaryPackets.end(), given->begin(), given->end());
      given->clear();
    }
    // Captions for the last, incomplete chunk: 103 frames in chunks of 25 leave 3 samples to
    // write.
    if (const std::uint32_t rest = framesWritten % videoChunkLength; rest != 0) {
      const int r = WriteClosedCaptionSamples(rest);
      if (result == 0) result = r;
    }
  }
  // Everything queued has to be written before the media data atom is finished and the tracks let
  // go of it.
  FlushPendingTimecodes(pendingTimecodes, pendingTimecodeTrack);
  if (mdat) mdat->Finish();
  if (videoTrack) videoTrack->ResetWriter();
  for (auto& t : audioTracks) t->ResetWriter();
  if (ccTrack) ccTrack->ResetWriter();
  if (timecodeTrack) timecodeTrack->ResetWriter();
  if (timecodeTrack) timecodeTrack = CreateSingleTimecodeTrackFrom(timecodeTrack);
  pendingTimecodeTrack.reset();
  // Read before the movie atom is appended, so that the media data header rewritten below does not
  // cover that atom.
  const std::uint64_t end = dataWriter->GetPosition();
  // The atom on disk is kept if it already states the right length. With 110 frames announced and
  // chunks of 25, the update at frame 50 wrote 110, and a recording that stops at exactly 110
  // needs no other. Captions rule this out, since their last samples were just added.
  const bool skipFinal = fileType != 0 && dataWriter->IsClosed() && framesWritten == announcedFrames && !ccTrack;
  if (!skipFinal) {
    CompleteVideoIndex();
    auto moov = BuildMoovAtom(true);
    const int saved = SaveMoovToFile(*moov);
    if (result == 0) result = saved;
  }
  if (createXml) QTCreateXML(framesWritten);
  // Done after the movie atom, because SaveMoovToFile takes the writer's current position as the
  // place to append.
  if (fileType == 0 && !CQTMdat::WriteHeader(end, 0, dataWriter)) {
    LOG4CXX_WARN(WriterLogger(), "CQTFileWriter::QTCloseFile: media data header rewrite FAILED ");
    if (result == 0) result = 2;
  }
  if (!dataWriter->Close() && result == 0) result = 2;
  FreeAudioBuffers();
  dataWriter.reset();
  mdat.reset();
  videoTrack.reset();
  audioTracks.clear();
  timecodeTrack.reset();
  ccTrack.reset();
  return result;
}

// Can be called during recording: WrittenVideoSamples is the count so far, VideoDuration the
// announced length. The origins are field counts of the start timecode. If serialising throws, the
// result is empty.
std::string CQTFileWriter::GetQTWriterInfoXml() {
  MSXMLWrapper2::CXml xml;
  xml.CreateDocument();
  auto root = xml.CreateRootNode("FormatWriterInfo");
  if (!root) return {};
  const auto add = [&](const char* name, const std::string& value) { root->AddChild(name)->SetText(value.c_str()); };
  const auto num = [&](const char* name, long long value) { add(name, std::to_string(value)); };
  add("VideoFileName", VrkTbx::MaskSecrets(moviePath));
  num("AudioTracks", audioTrackCount);
  num("IsStereo", stereoTracks ? 1 : 0);
  add("ClipName", clipName);
  num("AudioOrigin", startTimecode.GetFieldCount());
  num("VideoOrigin", startTimecode.GetFieldCount());
  num("VideoSystem", startTimecode.GetVideoSystem());
  num("WrittenVideoSamples", framesWritten);
  num("VideoDuration", announcedFrames);
  num("VideoWidth", width);
  num("VideoHeight", height);
  num("AudioBitsPerSample", audio24Bit ? 24 : 16);
  // Converted back from whole frames, so an odd number is rounded down: 51 fields at two per frame
  // are reported as 50.
  num("PrerollFields", static_cast<long long>(prerollFrames) * fieldsPerFrame);
  // Called before the document is serialised, so that the codec writer's additions are part of the
  // text. Its result is not used.
  AddWriterInfo(*root);
  try {
    return xml.parser->document ? xml.parser->document->write_to_string_formatted() : std::string();
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(WriterLogger(), "CQTFileWriter::GetQTWriterInfoXml: " << e.what());
    return {};
  }
}
