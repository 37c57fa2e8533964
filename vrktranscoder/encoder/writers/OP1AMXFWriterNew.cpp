/*
 * Cuts the samples of each stream into edit units and feeds them to the MXF toolkit. Open stores
 * the path that Initialize then uses to build, in a fixed order, the stream description, queue,
 * file writer, material and timecode tracks. WriteFrame queues a container's samples and passes on
 * whatever edit units have become complete, and CloseWriter does so once more before it ends the
 * streams. Failed checks travel as exceptions to the public methods, where HandleException logs
 * and reports them. The methods share State, whose absence means that the writer is closed.
 */
#include "vrktranscoder/encoder/writers/OP1AMXFWriterNew.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <list>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/paths/paths.h"
#include "vrktranscoder/encoder/EncoderLog.h"
#include "vrktranscoder/encoder/writers/WriterInfo.h"
#include "vrktranscoder/vrkformatwriterex/mxf/OutputMxfStreamTask.h"
#include "zok/core/media/buffer.h"
#include "toolbox/text/Secrets.h"

namespace mxftk = qvn::platform::mxftk;

namespace {

// ---- checks ---------------------------------------------------------------

[[noreturn]] void Raise(const std::string& text) { throw std::runtime_error(text); }

// The message goes in front in brackets, so a report reads "[CConfigurator was not initialized] [
// Condition is not true ]".
void MustHold(bool condition, const std::string& message) {
  if (!condition) Raise("[" + message + "] [ Condition is not true ]");
}

void MustNotHold(bool condition, const std::string& message) {
  if (condition) Raise("[" + message + "] [ Condition is not false ]");
}

// Puts both numbers in the text, so the code a task returned survives into the report: a close()
// that answers -1 gives "value1 (-1) is not == value2 (0)".
void MustEqual(long long value, long long expected, const std::string& message) {
  if (value != expected)
    Raise("[" + message + "] [ value1 (" + std::to_string(value) + ") is not == value2 (" + std::to_string(expected) +
          ") ]");
}

constexpr const char* kClosedMessage = "You cannot use an instance that has been previously closed.";
constexpr const char* kNoSettings = "CConfigurator was not initialized";

// Edit units per second as an exact fraction, 30000/1001 instead of 29.97, which lets the queue
// compare times in integers.
struct Rate {
  std::int32_t num, den;
};

// A video system without an entry has no edit rate, and InitializeOrThrow then fails with
// "NewRationalInterface failed". A system added here also needs a look at the drop-frame test in
// AddTimecodeTrack.
std::optional<Rate> EditRate(int videoSystem) {
  switch (videoSystem) {
    case VrkTbx::VS_23_976: return Rate{24000, 1001};
    case VrkTbx::VS_24: return Rate{24, 1};
    case VrkTbx::VS_PAL: return Rate{25, 1};
    case VrkTbx::VS_NTSC_DROP: return Rate{30000, 1001};
    case VrkTbx::VS_FIELD_PAL: return Rate{50, 1};
    case VrkTbx::VS_FIELD_NTSC_DROP: return Rate{60000, 1001};
    default: return std::nullopt;
  }
}

// Seconds of one edit unit as numerator / denominator. The systems with an
// edit rate take theirs (a queue interval of one second would join many
// pictures into one edit unit); the others one second.
zok::TimeScale FrameDuration(int videoSystem) {
  // The fraction is turned over: Rate{25, 1} becomes TimeScale(1, 25), a fortieth of a thousand
  // milliseconds' worth being 40 ms a unit.
  if (const auto r = EditRate(videoSystem)) return zok::TimeScale(static_cast<std::uint32_t>(r->den), static_cast<std::uint32_t>(r->num));
  return zok::TimeScale(1, 1);
}

// With pairing an odd last channel gets no track: 5 channels make 2 tracks, and 1 channel makes 0,
// which InitializeOrThrow refuses.
int AudioTracks(const WriterInit& s) { return s.stereo ? s.audioChannels / 2 : s.audioChannels; }

// A length that is not progressive is halved, so 500 gives 250. The stream task and the timecode
// component both take the duration from here and so agree.
std::int64_t DurationOf(const WriterInit& s) {
  return s.progressive ? static_cast<std::int64_t>(s.length) : static_cast<std::int64_t>(s.length / 2);
}

// ---- the essence description ------------------------------------------------

class COP1AMXFStreamTask final : public mxftk::I_essence_stream_task {
 public:
  // Keeps the bare pointer, so the settings must live as long as this task is used; State owns
  // both. The descriptors are rebuilt from nothing on each call, and a null pointer just leaves
  // them empty.
  void SetSettings(const WriterInit* settings) {
    m_pSettings = settings;
    m_descriptors.clear();
    if (!settings) return;
    for (int i = 0; i < AudioTracks(*settings); ++i) {
      std::unique_ptr<mxftk::IMxfAes3AudioEssenceDescriptor> d;
      if (!mxftk::NewMxfAes3AudioEssenceDescriptorInterface(d) || !d) continue;
      d->SetChannelCount(settings->stereo ? 2 : 1);
      d->SetQuantizationBits(16);
      m_descriptors.push_back(std::move(d));
    }
  }

  // Matches the way Flush delivers the essence: one buffer a stream for each edit unit, not one
  // long clip.
  bool is_clip_wrapped() override { return false; }
  bool accepts_stream(std::int32_t) override { return true; }
  std::int32_t stream_count() override {
    if (!m_pSettings) Raise(kNoSettings);
    return AudioTracks(*m_pSettings) + 1;
  }
  // The numbering is shared with SampleQueue and Flush: index 0 is the video, index i the audio
  // track i - 1. Changing it in one place would send bytes to the wrong stream.
  void get_stream_info(std::int32_t index, std::int32_t& kind, bool& video, std::int32_t& extra) override {
    kind = index == 0 ? mxftk::kEssenceAvc : mxftk::kEssenceEncodedAudio;
    video = index == 0;
    extra = 0;
  }
  // The channels of each audio track, so that the file describes them.
  mxftk::IMxfAes3AudioEssenceDescriptor* get_audio_mxf_file_descriptor(std::int32_t index) override {
    // Index 0 is the video stream and has no audio descriptor, so track descriptors start at index
    // 1, found at position 0 of the vector.
    if (index < 1 || static_cast<size_t>(index) > m_descriptors.size()) return nullptr;
    return m_descriptors[static_cast<size_t>(index - 1)].get();
  }
  std::shared_ptr<mxftk::IMxfAncDataEssenceDescriptor> get_data_mxf_file_descriptor(std::int32_t) override {
    return nullptr;
  }
  std::uint32_t max_packet_size(std::int32_t) override { return 0; }
  std::int32_t reserved_query(std::int32_t, std::int32_t, std::int32_t) override { return 0; }
  std::uint32_t stream_size(std::int32_t) override { return 0; }
  std::int64_t duration() override {
    if (!m_pSettings) Raise(kNoSettings);
    return DurationOf(*m_pSettings);
  }

 private:
  const WriterInit* m_pSettings = nullptr;
  std::vector<std::unique_ptr<mxftk::IMxfAes3AudioEssenceDescriptor>> m_descriptors;
};

// ---- the sample queue -------------------------------------------------------

class SampleQueue {
 public:
  // Needs at least one stream, because Push writes to list 0 without a check. FRAME is the length
  // of one edit unit in seconds.
  SampleQueue(int streams, zok::TimeScale frame) : m_lists(static_cast<size_t>(streams)), m_frame(frame) {}

  void Push(const zok::ISampleContainer& frame) {
    size_t pending = 0;
    for (const auto& l : m_lists) pending += l.size();
    // Counts what waits in the lists of all streams before the new frame is added, so exactly 100
    // still passes and 101 raises. The count grows when one stream falls behind, since Take then
    // holds back the others as well.
    MustNotHold(pending > COP1AMXFWriterNew::kMaxPendingSamples,
                "Too many samples received, check your encoder configuration");
    const auto videos = frame.GetVideoSampleList(nullptr, nullptr);
    if (!videos.empty() && videos.front()) m_lists[0].push_back(videos.front());
    const auto audios = frame.GetAllAudioSamples();
    // Audio samples beyond the configured tracks are dropped; list 0 belongs to the video, hence
    // the shift by one.
    for (size_t i = 0; i < audios.size() && i + 1 < m_lists.size(); ++i) m_lists[i + 1].push_back(audios[i]);
  }

  // One buffer a stream for the next edit unit, or none while a stream has
  // not reached its end.
  std::vector<std::vector<std::uint8_t>> Take() {
    std::vector<std::vector<std::uint8_t>> set;
    // Edit units are counted from 1 here, so K is also the end time, in edit units, that every
    // stream has to reach.
    const std::uint64_t k = m_taken + 1;
    // Looks at the newest sample of each list only. Nothing is removed before all streams pass, so
    // a refused call leaves the queue as it was.
    for (const auto& l : m_lists)
      if (l.empty() || !Reaches(*l.back(), k)) return set;
    set.resize(m_lists.size());
    for (size_t i = 0; i < m_lists.size(); ++i) {
      auto& l = m_lists[i];
      // Joins samples until one reaches the end of the edit unit. With 1024-sample audio at 48 kHz
      // and 25 units a second, unit 1 ends at sample 1920 and takes two audio samples (end 2048),
      // while unit 8 ends at 15360 and takes just the fifteenth.
      while (!l.empty()) {
        const auto sample = l.front();
        l.pop_front();
        if (const auto data = sample->GetData())
          set[i].insert(set[i].end(), data->GetInnerBuffer(), data->GetInnerBuffer() + data->GetDataSize());
        if (Reaches(*sample, k)) break;
      }
    }
    ++m_taken;
    return set;
  }

 private:
  // Whether the sample ends at or after K edit units.
  bool Reaches(const zok::ISample& sample, std::uint64_t k) const {
    const zok::TimeLimits& t = sample.GetTimeLimits();
    // The end of the sample in its own time scale; a negative duration counts as zero.
    const std::int64_t units = t.start + std::max<std::int64_t>(t.duration, 0);
    // (units * num / den) >= k * frameNum / frameDen, exactly.
    const __int128 lhs = static_cast<__int128>(units) * t.timeScale.numerator * m_frame.denominator;
    // Both sides are multiplied out, so no division rounds. For a sample ending at 2048 in 1/48000
    // s and K = 1 at 1/25 s, 2048 * 1 * 25 = 51200 is compared with 1 * 1 * 48000 = 48000, and the
    // unit is reached. The 128 bits leave room for products of three factors.
    const __int128 rhs = static_cast<__int128>(k) * m_frame.numerator * t.timeScale.denominator;
    return lhs >= rhs;
  }

  std::vector<std::list<std::shared_ptr<const zok::ISample>>> m_lists;
  zok::TimeScale m_frame;
  std::uint64_t m_taken = 0;
};

// With a task the path is not used here, as the task has already been opened on it. Without one
// the path is mapped to the platform's form first.
bool DefaultFileFactory(std::unique_ptr<mxftk::IMxfFileWriter>& out, const std::string& path,
                        mxftk::I_output_mxf_stream_task* task) {
  if (task) return mxftk::InitOp1aStream(out, task);
  return mxftk::InitOp1aFile(out, qvn::platform::MapWindowsPath(path));
}

}  // namespace

// Everything that lives from construction to close. The material and the file refer to the stream
// and output tasks, and the stream task to the settings, so the destructor releases them in that
// direction.
struct COP1AMXFWriterNew::State {
  std::unique_ptr<mxftk::IMxfFileWriter> file;
  std::unique_ptr<mxftk::IMxfStreamMaterial> material;
  std::uint64_t ownerId = 0;
  std::unique_ptr<WriterInit> settings;
  std::string path;
  int vrkWriter = 0;
  COP1AMXFStreamTask streamTask;
  std::unique_ptr<COutputMxfStreamTask> outputTask;
  std::unique_ptr<SampleQueue> queue;

  ~State() {
    // The toolkit's objects go before the tasks they use.
    material.reset();
    file.reset();
  }
};

COP1AMXFWriterNew::COP1AMXFWriterNew(int vrkWriter, std::shared_ptr<IVrkFormatDataWriterFactory> factory,
                                     FileFactory files)
    : CContainerFormatWriter(std::move(factory), kWriterType),
      m_pState(std::make_unique<State>()),
      m_fileFactory(files ? std::move(files) : FileFactory(DefaultFileFactory)) {
  m_pState->vrkWriter = vrkWriter;
}

COP1AMXFWriterNew::~COP1AMXFWriterNew() {
  CloseWriter();
  m_pState.reset();
}

// Gives 0 both before Initialize and after close, so loops over the streams simply do not run.
int COP1AMXFWriterNew::StreamCount() const {
  return m_pState && m_pState->settings ? AudioTracks(*m_pState->settings) + 1 : 0;
}

void COP1AMXFWriterNew::HandleException(const std::exception& e) {
  LOG4CXX_ERROR(VrkEncoder::EncoderLog(), e.what());
  if (m_pReportHandler) m_pReportHandler->Report(VrkCommon::kError, e.what(), -1);
}

// The toolkit's error state is looked up by the file's owner id, so this answers false until a
// file exists. The callers test it next to the return value because a call may succeed and still
// leave an error set.
bool COP1AMXFWriterNew::ToolkitError() { return m_pState && m_pState->file && m_pLoader->IsError(m_pState->ownerId); }

int COP1AMXFWriterNew::Open(const std::string& path) {
  try {
    MustHold(m_pState != nullptr, kClosedMessage);
    m_pState->path = path;
    ReportMasterFile(path, m_pReportHandler);
    return 0;
  } catch (const std::exception& e) {
    HandleException(e);
    return -1;
  }
}

// A failure leaves State in place with whatever was built so far; CloseWriter releases it.
int COP1AMXFWriterNew::Initialize(const WriterInit& init) {
  try {
    InitializeOrThrow(init);
    return 0;
  } catch (const std::exception& e) {
    HandleException(e);
    return -1;
  }
}

void COP1AMXFWriterNew::InitializeOrThrow(const WriterInit& init) {
  MustHold(m_pState != nullptr, kClosedMessage);
  MustHold(m_pLoader->IsInitialized(), "Failed to initialize Trimlock MXFTk");
  State& s = *m_pState;
  s.settings = std::make_unique<WriterInit>(init);
  // Must come before the material is made, which receives this task and may ask it for streams and
  // duration. It is given the copy in State, not INIT, which belongs to the caller.
  s.streamTask.SetSettings(s.settings.get());
  ReportWriterInit(init);
  MustHold(AudioTracks(init) >= 1, "This format requires to have at least one audio track.");
  if (m_pReportHandler)
    m_pReportHandler->Report(VrkCommon::kInfo,
                             VrkEncoder::FormatWriterInfoXml({{"VideoFileName", VrkTbx::MaskSecrets(s.path)}}),
                             VrkCommon::kCodeWriterInfo);

  const int vs = init.startTimecode.GetVideoSystem();
  s.queue = std::make_unique<SampleQueue>(AudioTracks(init) + 1, FrameDuration(vs));
  // Here the output goes through the data writer factory: the task opens the target, and the
  // toolkit writes into the task. Otherwise the toolkit opens the file itself.
  if (s.vrkWriter == 1) {
    s.outputTask = std::make_unique<COutputMxfStreamTask>();
    MustEqual(s.outputTask->open(s.path, m_pReportHandler, m_pDataWriterFactory.get()), 0, "Could not open target file");
    if (!m_fileFactory(s.file, s.path, s.outputTask.get()) || !s.file) Raise("NewAVCProxyFileInterface failed");
  } else {
    bool made = false;
    // An exception from the factory is turned into the same error as a plain refusal, so the
    // report does not depend on how opening failed.
    try {
      made = m_fileFactory(s.file, s.path, nullptr);
    } catch (const std::exception&) {
      made = false;
    }
    if (!made || !s.file) Raise("NewAVCProxyFileInterface failed");
  }
  // ToolkitError looks up errors by this id, so it has to be set before the first check below.
  s.ownerId = s.file->OwnerId();
  // Frame-wrapped generic container with index tables.
  s.file->SetOption(8, "True");
  s.file->SetOption(7, "True");
  // The source's aspect, for an SD picture's descriptor.
  s.file->SetOption(11, init.aspectRatio == 3 ? "3" : init.aspectRatio == 2 ? "2" : "0");

  const auto rate = EditRate(vs);
  std::unique_ptr<mxftk::IMxfRational> editRate;
  if (!rate || !mxftk::NewRationalInterface(editRate, rate->num, rate->den) || !editRate || ToolkitError())
    Raise("NewRationalInterface failed");
  if (!mxftk::NewStreamMaterialInterface(s.material, &s.streamTask, mxftk::kMaterialOp1a, editRate.get(), 0) ||
      !s.material || ToolkitError())
    Raise("NewStreamMaterialInterface failed");
  // The packages fetched next come from the file, after it has been given its material.
  if (!s.file->SetMaterial(s.material.get()) || ToolkitError()) Raise("I_mxf_file::set_material failed");

  mxftk::IMxfPackage* output = s.file->Package(0);
  if (!output || ToolkitError()) Raise("generic_list::next() failed");
  AddTimecodeTrack(output);
  mxftk::IMxfPackage* embedded = s.file->Package(1);
  if (!embedded || ToolkitError()) Raise("concrete_list::next() failed");
  AddTimecodeTrack(embedded);

  // Comes last, once both packages have their timecode track.
  if (!s.file->Flush() || ToolkitError()) Raise("Could not start flushing thread");
}

// Builds the chain from the inside out: timecode, component with the duration, track with the edit
// rate, then the package. Both packages get the same start and length.
void COP1AMXFWriterNew::AddTimecodeTrack(mxftk::IMxfPackage* package) {
  const WriterInit& settings = *m_pState->settings;
  const CTimeCode& start = settings.startTimecode;
  const int vs = start.GetVideoSystem();
  // The drop flag goes to the toolkit and also selects the separator, so text and flag cannot
  // disagree: 01:00:00;00 with drop, 01:00:00:00 without.
  const bool drop = vs == VrkTbx::VS_NTSC_DROP || vs == VrkTbx::VS_FIELD_NTSC_DROP;
  int h = 0, m = 0, sec = 0, f = 0;
  // An invalid start leaves the zeros in place, and the track starts at 00:00:00.
  if (start.IsValid()) start.GetHMSF(h, m, sec, f);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d%c%02d", h, m, sec, drop ? ';' : ':', f);

  std::unique_ptr<mxftk::IMxfTimecode> timecode;
  if (!mxftk::NewTimecodeInterface(timecode, text, static_cast<std::uint16_t>(start.GetFramesPerSecond()), drop) ||
      !timecode || ToolkitError())
    Raise("Timecode failed");
  std::unique_ptr<mxftk::IMxfTimecodeComponent> component;
  if (!mxftk::NewTimecodeComponentInterface(component, timecode.get(), DurationOf(settings)) || !component ||
      ToolkitError())
    Raise("NewTimecodeComponentInterface failed");
  const auto rate = EditRate(vs);
  std::unique_ptr<mxftk::IMxfRational> editRate;
  if (!rate || !mxftk::NewRationalInterface(editRate, rate->num, rate->den) || !editRate || ToolkitError())
    Raise("NewRationalInterface failed");
  std::unique_ptr<mxftk::IMxfTimecodeTrack> track;
  if (!mxftk::NewTimecodeMaterialInterface(track, editRate.get()) || !track || ToolkitError())
    Raise("NewTimecodeMaterialInterface failed");
  track->SetName(u"Timecode");
  if (ToolkitError()) Raise("set_material_name failed");
  if (!track->SetComponent(component.get()) || ToolkitError()) Raise("append_timecode_component failed");
  if (!package->AddTimecodeTrack(track.get()) || ToolkitError()) Raise("set_timecode failed");
}

// The argument is ignored; the answer is the channel count from the settings, so Initialize has to
// come first.
int COP1AMXFWriterNew::MapAudioChannelCount(int) {
  try {
    MustHold(m_pState != nullptr, kClosedMessage);
    MustHold(m_pState->settings != nullptr, kNoSettings);
    return m_pState->settings->audioChannels;
  } catch (const std::exception& e) {
    HandleException(e);
    return -1;
  }
}

int COP1AMXFWriterNew::WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) {
  try {
    MustHold(m_pState != nullptr, kClosedMessage);
    if (!m_pState->queue) Raise("Nothing to flush");
    // A null frame is allowed and merely flushes. A result of 0 means no error, not that something
    // was written: the samples may still be waiting for another stream.
    if (frame) m_pState->queue->Push(*frame);
    Flush();
    return 0;
  } catch (const std::exception& e) {
    HandleException(e);
    return -1;
  }
}

// Writes complete edit units until Take returns an empty set. The toolkit decides the order of the
// streams inside a unit, so the loop asks which one it wants and picks the buffer by that index.
// It relies on each stream being asked for once a unit.
void COP1AMXFWriterNew::Flush() {
  State& s = *m_pState;
  if (!s.queue || !s.material || !s.file) Raise("Nothing to flush");
  const int n = StreamCount();
  for (auto set = s.queue->Take(); !set.empty(); set = s.queue->Take()) {
    for (int i = 0; i < n; ++i) {
      std::int32_t stream = -1;
      const auto start = m_clock();
      bool wanted = s.file->WaitingStream(stream);
      // Polls, giving up the rest of the time slice between tries. The 30 seconds of kStreamWait
      // start afresh for every buffer, and a toolkit error ends the wait early.
      while (!wanted && !ToolkitError() && m_clock() - start < kStreamWait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(0));
        wanted = s.file->WaitingStream(stream);
      }
      // The range check guards the index into SET below as well.
      if (!wanted || ToolkitError() || stream < 0 || stream >= n) Raise("waiting_stream failed");
      const auto& bytes = set[static_cast<size_t>(stream)];
      const auto size = static_cast<std::uint32_t>(bytes.size());
      if (s.material->Write(stream, bytes.data(), size) != size || ToolkitError()) Raise("Failed to write audio sample");
      // The output task keeps its own failure state, so it is asked after each write even when the
      // toolkit saw no error.
      MustNotHold(s.outputTask && s.outputTask->Failed(), "An error occurred while writing sample to target file");
    }
  }
}

// A second call returns at once, which lets the destructor call it after an explicit close. State
// goes even when closing failed, so later calls to Open, Initialize or WriteFrame answer -1.
void COP1AMXFWriterNew::CloseWriter() {
  if (!m_pState) return;
  try {
    CloseOrThrow();
  } catch (const std::exception& e) {
    HandleException(e);
  }
  m_pState.reset();
}

void COP1AMXFWriterNew::CloseOrThrow() {
  State& s = *m_pState;
  bool ok = true;
  // A failed flush is remembered but does not stop the close; the streams, the file and the output
  // task still have to be ended.
  try {
    Flush();
  } catch (const std::exception&) {
    ok = false;
  }
  if (s.material) {
    if (!s.settings) Raise(kNoSettings);
    // The call stands before "&& ok" so that each stream is ended even after an earlier one
    // failed. The same holds for Close below.
    for (int i = 0; i < StreamCount(); ++i) ok = s.material->EndOfStream(i) && ok;
  }
  if (s.file) ok = s.file->Close() && ok;
  // Read before the output task closes, and raised after it, so a toolkit error does not keep the
  // target from being closed.
  const bool toolkitError = ToolkitError();
  if (s.outputTask) MustEqual(s.outputTask->close(), 0, "An error occurred while closing target file");
  if (!ok || toolkitError) Raise("CloseWriter failed");
  if (m_pReportHandler)
    m_pReportHandler->Report(VrkCommon::kInfo,
                             VrkEncoder::FormatWriterInfoXml({{"VideoFileName", VrkTbx::MaskSecrets(s.path)}}),
                             VrkCommon::kCodeWriterInfo);
}
