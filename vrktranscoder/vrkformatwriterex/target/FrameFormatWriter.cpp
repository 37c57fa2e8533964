/*
 * Chooses the format writer for a codec and wrapper from the registry, builds it through a
 * constructor table and wraps it in CFrameFormatWriter, which feeds it frames. After
 * CreateFrameFormatWriter the calls go OpenAndConfigure, Initialize with the first frame, then
 * WriteFrame for each frame; the destructor reports the field count and closes the file.
 * Initialize and WriteFrame turn standard exceptions into a false result. The all-frames setting
 * and the view number in the config decide which samples count towards the video channels.
 */
#include "vrktranscoder/vrkformatwriterex/target/FrameFormatWriter.h"

#include "mediavocab/codec/CodecHelpers.h"
#include "mediavocab/codec/MediaRegistry.h"
#include "toolbox/timecode/VideoSystemTable.h"
#include "vrkdatareader/base/WriterFlags.h"
#include "vrktranscoder/vrkformatwriterex/base/MultiViewWriter.h"
#include "vrktranscoder/vrkformatwriterex/base/WriterInitBuilder.h"
#include "vrktranscoder/vrkformatwriterex/base/WriterLog.h"
#include "vrktranscoder/vrkformatwriterex/block/BlockWriterConstructors.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"
#include "vrktranscoder/vrkformatwriterex/files/FileWriterConstructors.h"
#include "vrktranscoder/vrkformatwriterex/mxf/IMXMXFWriter.h"
#include "vrktranscoder/vrkformatwriterex/mxf/OP1AMXFWriter.h"
#include "vrktranscoder/vrkformatwriterex/mxf/P2WriterTrimlock.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTWriterConstructors.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/time_utils.h"
#include "zok/core/parsers/one_day_limiter.h"

#include <algorithm>
#include <stdexcept>

// An unknown class name is only a warning and a null result, which the callers treat as an
// unsupported combination.
std::unique_ptr<CVrkFormatWriter> CWriterConstructorTable::Build(const std::string& className,
                                                                 const WriterBuildContext& context) const {
  const auto it = m_table.find(className);
  if (it == m_table.end()) {
    LOG4CXX_WARN(WriterLogger(), "CWriterConstructorTable::Build: no writer linked for " << className);
    return nullptr;
  }
  return it->second(context);
}

// The table fills itself on the first call. Each static bool runs its Add function once, even when
// several threads arrive together, and the comma expression is there because those functions' own
// results aren't used. The table must stay declared before them.
CWriterConstructorTable& DefaultWriterConstructors() {
  static CWriterConstructorTable table;
  [[maybe_unused]] static const bool op1aMxf = (AddOP1AMXFWriterConstructors(table), true);
  [[maybe_unused]] static const bool imxMxf = (AddIMXMXFWriterConstructors(table), true);
  [[maybe_unused]] static const bool p2 = (AddP2WriterConstructors(table), true);
  [[maybe_unused]] static const bool quickTime = (AddQuickTimeWriterConstructors(table), true);
  [[maybe_unused]] static const bool files = (AddFileWriterConstructors(table), true);
  [[maybe_unused]] static const bool block = (AddBlockWriterConstructors(table), true);
  return table;
}

namespace {

using Family = qvn::media::WriterFamily;

Family FamilyOf(qvn::media::OvxVideoCodec codec) {
  const qvn::media::OvxVideoCodecRow* row = qvn::media::FindOvxVideoCodec(codec);
  return row != nullptr ? row->writerFamily : Family::kNone;
}

// Views of the clip (a record that counts none has one).
unsigned ViewCountOf(const VrkMXFInfoEx* clipInfo) {
  // Never 0, so CreateWriterByCodec can divide by it.
  return clipInfo && clipInfo->m_byNumberOfVideos ? clipInfo->m_byNumberOfVideos : 1;
}

}  // namespace

std::string WriterClassFor(qvn::media::OvxVideoCodec codec, qvn::media::WrapperType wrapper) {
  const qvn::media::WriterClassRow* row = qvn::media::FindWriterClass(codec, wrapper);
  return row != nullptr ? row->writerClass : std::string();
}

std::uint32_t QuickTimeWriterFlags(const FrameFormatWriterConfig& c) {
  return static_cast<std::uint32_t>(GetQTWriterFlags(CFrameFormatWriterConfigView(c)));
}

namespace FrameFormatWriter {

// Takes config by non-const reference because it may switch allFrames off. The caller sees that
// change, and CreateFrameFormatWriter relies on it when it copies the config into the new object
// afterwards.
std::unique_ptr<CVrkFormatWriter> CreateWriterByCodec(qvn::media::OvxVideoCodec codec, FrameFormatWriterConfig& config,
                                                      const VrkMXFInfoEx* clipInfo, const CWriterConstructorTable& table) {
  const Family family = FamilyOf(codec);
  if (family == Family::kNone) return nullptr;
  // ProRes writers can't be built without the clip's record.
  if (family == Family::kProRes && !clipInfo) return nullptr;
  // The registry's writer class for the codec and the wrapper.
  const qvn::media::WriterClassRow* row = qvn::media::FindWriterClass(codec, config.wrapper);
  if (row == nullptr) return nullptr;
  const std::string name = row->writerClass;
  WriterBuildContext context;
  context.codec = codec;
  context.config = &config;
  context.clipInfo = clipInfo;
  // Each call makes its own data writer factory, so with several views each view's writer has a
  // separate one.
  context.dataWriters = std::make_shared<VrkFormatDataWriterFactoryImpl>(config.asynchronous);
  context.quickTimeFlags = QuickTimeWriterFlags(config);
  context.bavd = config.blockLayout == 8;
  auto writer = table.Build(name, context);
  if (!writer) return nullptr;
  if (row->allFramesChecked) {
    const unsigned views = ViewCountOf(clipInfo);
    // The SuperMotion count covers all views together: a count of 6 with 2 views is 3 phases for
    // each view. Without a clip record there is one phase.
    const unsigned phases = clipInfo ? clipInfo->m_bySuperMotionCount / views : 1;
    // All frames can't be honoured here when there is more than one phase, so the request is
    // refused instead of quietly losing phases. With a single phase nothing is lost, and the
    // setting is just cleared.
    if (config.allFrames && phases > 1)
      throw VrkCommon::FormatWriterError(
          14, "An encoder profile is required to work in AllFrame (SuperMotion) for this wrapper/codec configuration");
    config.allFrames = false;
  }
  return writer;
}

std::unique_ptr<CVrkFormatWriter> CreateWriterForViews(qvn::media::OvxVideoCodec codec, FrameFormatWriterConfig& config,
                                                       const VrkMXFInfoEx* clipInfo, const CWriterConstructorTable& table) {
  const unsigned n = ViewCountOf(clipInfo);
  // Several writers are needed only when the clip has more than one view, the config asks for all
  // of them (-1 or -2) and the wrapper isn't one of the Vrk types. A view number of 0 or 1 takes
  // the single writer below.
  if (n != 1 && (config.view == -1 || config.view == -2) && !IsVrkWriterType(qvn::media::Code(config.wrapper))) {
    auto multi = std::make_unique<CMultiViewWriter>();
    for (unsigned i = 0; i < n; ++i) multi->AddView(CreateWriterByCodec(codec, config, clipInfo, table));
    return multi;
  }
  return CreateWriterByCodec(codec, config, clipInfo, table);
}

std::unique_ptr<CFrameFormatWriter> CreateFrameFormatWriter(qvn::media::OvxVideoCodec codec, const VrkMXFInfoEx* clipInfo,
                                                            FrameFormatWriterConfig& config,
                                                            VrkCommon::IReportHandler* handler,
                                                            const CWriterConstructorTable& table) {
  try {
    // The writer is built with a pointer to this copy, not to the caller's record, which may go
    // away sooner. Moving the unique_ptr into CFrameFormatWriter later keeps the address, so that
    // pointer stays valid.
    auto copy = clipInfo ? std::make_unique<VrkMXFInfoEx>(*clipInfo) : nullptr;
    auto writer = CreateWriterForViews(codec, config, copy.get(), table);
    if (!writer) {
      LOG4CXX_ERROR(WriterLogger(), "FrameFormatWriter::CreateFrameFormatWriter: Failed to build FormatWriter, check if "
                                    "video codec is compliant with file format");
      return nullptr;
    }
    // Must come before the writer's Initialize, since writers such as CRawWriter hand the handler
    // to the data writers they create there.
    writer->SetReportHandler(handler);
    return std::make_unique<CFrameFormatWriter>(std::move(writer), config, std::move(copy));
  } catch (const VrkCommon::IErrors& e) {
    if (handler) handler->ReportError(e);
    LOG4CXX_ERROR(WriterLogger(), "FrameFormatWriter::CreateFrameFormatWriter: " << e.GetText());
    return nullptr;
  }
}

// The factor ends up as the upper bound on phases in Select: 1 keeps phase 0 only, and 3 keeps
// phases 0 to 2.
std::shared_ptr<zok::IInfoContainer> BuildTrackLayout(const std::vector<std::int32_t>& channels, std::uint32_t sslmFactor) {
  auto params = std::make_shared<zok::VideoParameters>();
  params->SetNsslm(sslmFactor);
  auto track = zok::CreateTrack("", 0, zok::kContentVideo, static_cast<std::uint32_t>(channels.size()),
                                zok::CreateTrackCreatorIdentifier(""));
  auto container = zok::CreateInfoContainer();
  container->AddInfo(zok::CreateVideoInfo(params, zok::CreateChannelInfo(track, channels)));
  return container;
}

std::shared_ptr<zok::IInfoContainer> BuildViewTrackLayout(std::int32_t view, std::int32_t viewCount, std::uint32_t sslmFactor) {
  std::vector<std::int32_t> channels;
  // View 1 gives the list {1}, and -1 or -2 with three views gives {0, 1, 2}. Other values throw.
  if (view == 0 || view == 1) channels.push_back(view);
  else if (view == -1 || view == -2)
    for (std::int32_t i = 0; i < viewCount; ++i) channels.push_back(i);
  else throw std::runtime_error("unsupported view");
  return BuildTrackLayout(channels, sslmFactor);
}

}  // namespace FrameFormatWriter

// The counter and the close mode are set from the start, so the destructor can use both even if
// Initialize was never called. Initialize later swaps in a counter that fits the wrapper.
CFrameFormatWriter::CFrameFormatWriter(std::unique_ptr<CVrkFormatWriter> writer, const FrameFormatWriterConfig& config,
                                       std::unique_ptr<VrkMXFInfoEx> clipInfo)
    : m_pWriter(std::move(writer)),
      m_config(config),
      m_pClipInfo(std::move(clipInfo)),
      m_pFrameCounter(std::make_unique<CFrameCounter>()),
      m_pCloseMode(&m_defaultCloseMode) {}

CFrameFormatWriter::~CFrameFormatWriter() {
  // The values are reported before the file is closed. Reporting and closing each have a try block
  // of their own, so an exception from the handler neither skips the close nor leaves the
  // destructor.
  if (m_pWriter) {
    if (auto* handler = m_pWriter->GetReportHandler()) {
      try {
        handler->SetValue(VrkCommon::kValueWritingEnded, 0);
        handler->SetValue(VrkCommon::kValueFieldsWritten, static_cast<std::int64_t>(m_pFrameCounter->GetFieldCount()));
      } catch (const std::exception& e) {
        LOG4CXX_WARN(WriterLogger(), "CFrameFormatWriter::~CFrameFormatWriter: An error occured during writer metadata reporting " << e.what());
      }
    }
    try {
      // An abandoned job uses the forced close in place of the normal one.
      if (m_pCloseMode->IsAbandon()) m_pWriter->ForceCloseWriter();
      else m_pWriter->CloseWriter();
    } catch (const std::exception& e) {
      LOG4CXX_WARN(WriterLogger(), "CFrameFormatWriter::~CFrameFormatWriter: An error occured during writer closing " << e.what());
    }
  }
  m_pFrameCounter.reset();
  m_pClipInfo.reset();
  m_pWriter.reset();
}

bool CFrameFormatWriter::OpenAndConfigure(const std::string& writerConfigXml) {
  if (!m_pWriter) return false;
  // Without a clip record the path is empty, and it is left to the writer whether Open accepts
  // that.
  const std::string path = m_pClipInfo ? m_pClipInfo->m_szTargetName : std::string();
  if (m_pWriter->Open(path) != 0) {
    LOG4CXX_ERROR(WriterLogger(), "CFrameFormatWriter::OpenAndConfigure: Failed to open target file : " << path);
    return false;
  }
  // The clip metadata document of the destination (its own device name, the
  // item mode kept or derived).
  const std::string metadata = m_pClipInfo ? VrkMXFInfoEx::GetMetadataXmlString(*m_pClipInfo, "", -1) : std::string();
  m_pWriter->ConfigWriter(writerConfigXml.c_str(), metadata.c_str());
  return true;
}

bool CFrameFormatWriter::Initialize(const std::shared_ptr<zok::ISampleContainer>& frame, std::int32_t length,
                                    const CTimeCode& start) {
  if (!m_pWriter || !frame) return false;
  try {
    // Fills in missing parameters on the frame's own samples, hence the const cast. It must run
    // before BuildWriterInit, which reads the same frame.
    for (const auto& v : frame->GetVideoSampleList(nullptr, nullptr))
      CompleteFrameParameters(std::const_pointer_cast<zok::IVideoSample>(v));
    WriterInit init = WriterInitBuilder::BuildWriterInit(frame);
    // Layout 4 doubles both sides, so 1920x1080 becomes 3840x2160.
    if (m_pClipInfo && m_pClipInfo->m_nVideoLayout == 4) {
      init.width *= 2;
      init.height *= 2;
    }
    init.maxAudioOutputs = m_config.maxAudiosOut.Get();
    // The record holds the bit rate in millions: 50 becomes 50000000. Without a record it is 0.
    init.bitRate = (m_pClipInfo ? m_pClipInfo->m_nVideoBitrate : 0) * 1000000;
    init.videoChannels = 0;
    auto server = std::make_shared<zok::VideoParameters>();
    server->SetCodecVariant(static_cast<zok::CodecVariant>(1));
    // Collects the server samples that count as video channels of the output. A frame with two
    // views of three phases gives 6 when all frames and all views are wanted, and 2 when only
    // phase 0 is.
    std::vector<std::shared_ptr<const zok::IVideoSample>> taken;
    for (const auto& v : frame->GetVideoSampleList(server, nullptr)) {
      const auto p = v->GetParameters();
      // A picture that comes as two samples, structures 1 and 2, must count once, so structure 2
      // is left out.
      if (p && p->GetPictureStructure() == static_cast<zok::picture_structure>(2)) continue;
      if (!m_config.allFrames && zok::GetSslmNumber(v) != 0) continue;
      if (m_config.view != -1 && m_config.view != -2) {
        const auto info = v->GetChannelInfo();
        const auto ch = info ? info->GetChannels() : std::vector<std::int32_t>{};
        // Only a sample's first channel is compared with the wanted view, and a sample without
        // channel information is dropped.
        if (ch.empty() || ch.front() != m_config.view) continue;
      }
      taken.push_back(v);
    }
    init.videoChannels = static_cast<std::int32_t>(taken.size());
    // For Vrk wrapper types this stays false whatever the config says, which affects both the
    // counter and the audio rule below.
    const bool allFrames = m_config.allFrames && !IsVrkWriterType(qvn::media::Code(m_config.wrapper));
    // With no matching sample the counter is created without parameters, so an empty selection
    // doesn't fail here.
    m_pFrameCounter = CreateFrameCounter(taken.empty() ? nullptr : taken.front()->GetParameters(), m_config.wrapper, allFrames);
    m_pFrameCounter->Initialize(frame);
    init.stereo = m_config.stereo;
    init.ancillaryEnabled = m_config.keepAncillary;
    init.length = static_cast<std::uint32_t>(length);
    const auto system = static_cast<VrkTbx::VideoSystem>(init.videoSystem);
    // The pre-roll: fields from the first frame up to the given start, within
    // one day; a first frame after the start has none.
    const std::uint32_t firstField = init.startTimecode.GetFieldCount();
    // Both counts are brought into the day that begins at the first field, so a start after
    // midnight still comes out later. At 50 fields a second, a first frame at 23:59:59:24 is field
    // 4319998 and a start at 00:00:00:04 is field 8; the latter becomes 4320008, which leaves 10
    // fields of pre-roll.
    const auto limiter = zok::CreateFieldOneDayLimiterAccurateToLimitLow(system, firstField);
    const std::int64_t preroll = static_cast<std::int64_t>(limiter->Limit(start.GetFieldCount())) -
                                 static_cast<std::int64_t>(limiter->Limit(firstField));
    const std::int64_t perDay = TcGetFieldsPerDay(system);
    // A start slightly before the first frame wraps to almost a full day. Two fields early gives
    // 4319998, which is over half of 4320000, so the pre-roll becomes 0. If the fields per day
    // aren't known, the difference is used as it is.
    init.offset = static_cast<std::int32_t>(perDay > 0 && preroll > perDay / 2 ? 0 : preroll);
    bool anyPhase = false;
    for (const auto& v : taken)
      if (zok::GetSslmNumber(v) != 0) anyPhase = true;
    // When all phases are written, a frame with any phase other than 0 turns the audio off for the
    // whole output.
    if (anyPhase && allFrames) init.audioChannels = 0;
    return m_pWriter->Initialize(init) == 0;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(WriterLogger(), "CFrameFormatWriter::Initialize: " << e.what());
    return false;
  }
}

std::shared_ptr<const zok::ISampleContainer> CFrameFormatWriter::Select(
    const std::shared_ptr<const zok::ISampleContainer>& frame) const {
  // With no selection set, the frame itself is passed on and no new container is built.
  if (!m_selection.selection || !frame) return frame;
  const auto infos = m_selection.selection->GetVideoInfoList();
  auto out = zok::CreateSampleContainer();
  // A selection that names no video means all video, not none.
  if (infos.empty()) {
    out->AddSampleList(frame->GetVideoSampleList(nullptr, nullptr));
  } else {
    // This reaches WriteFrame as an exception and comes out there as a failed write.
    if (infos.size() > 1) throw std::runtime_error("Multiple samples selections isn't valid");
    const auto& info = infos.front();
    const auto ci = info->GetChannelInfo();
    const auto wanted = ci ? ci->GetChannels() : std::vector<std::int32_t>{};
    // If the selection has no parameters the bound is 1, so only phase 0 gets through.
    const std::uint32_t m = info->GetParameters() ? info->GetParameters()->GetNsslm() : 1;
    for (const auto& v : frame->GetVideoSampleList(nullptr, nullptr)) {
      if (zok::GetSslmNumber(v) >= m) continue;
      // An empty channel list accepts every channel. Otherwise a sample passes if its first
      // channel is listed, and one without channel information is dropped.
      if (!wanted.empty()) {
        const auto vi = v->GetChannelInfo();
        const auto ch = vi ? vi->GetChannels() : std::vector<std::int32_t>{};
        if (ch.empty() || std::find(wanted.begin(), wanted.end(), ch.front()) == wanted.end()) continue;
      }
      out->AddSample(v);
    }
  }
  // Audio and ancillary data pass unfiltered, which fits InitDecoder's refusal of selections that
  // name them.
  out->AddSampleList(frame->GetAudioSampleList(nullptr, nullptr));
  out->AddSampleList(frame->GetAncillarySampleList(nullptr, nullptr));
  return out;
}

bool CFrameFormatWriter::WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) {
  if (!m_pWriter) return false;
  try {
    const auto selected = Select(frame);
    // Counted after the selection and before the write: a frame whose selection throws isn't
    // counted, but one whose write fails is, and it shows in the total the destructor reports.
    m_pFrameCounter->Count();
    return m_pWriter->WriteFrame(selected) == 0;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(WriterLogger(), "CFrameFormatWriter::WriteFrame: " << e.what());
    return false;
  }
}

void CFrameFormatWriter::SetInOut(std::int32_t markIn, std::int32_t markOut) {
  // The marks are converted to unsigned, so -1 reaches the writer as 4294967295.
  if (m_pWriter) m_pWriter->SetInOut(static_cast<std::uint32_t>(markIn), static_cast<std::uint32_t>(markOut));
}

void CFrameFormatWriter::SetDuration(std::int32_t length) {
  if (m_pWriter) m_pWriter->SetDuration(static_cast<std::uint32_t>(length));
}

// Only tells the report handler, if there is one. The writer is neither stopped nor closed here.
void CFrameFormatWriter::ReportTimeOut() {
  if (!m_pWriter) return;
  if (auto* h = m_pWriter->GetReportHandler())
    h->ReportError(VrkCommon::FrameWriterError(1, "Format writer is too slow, set to time out state"));
}

void CFrameFormatWriter::ReportFailure() {
  if (!m_pWriter) return;
  if (auto* h = m_pWriter->GetReportHandler()) h->ReportError(VrkCommon::FrameWriterError(3, "Can't write"));
}

// Sets the selection that Select applies to the frames from the next WriteFrame on. Only video can
// be selected: a null pointer throws, and so does a selection that lists audio or ancillary
// tracks.
void CFrameFormatWriter::InitDecoder(const std::shared_ptr<zok::IInfoContainer>& selection) {
  if (!selection) throw std::runtime_error("[FrameFormatWriter initialize failed] [ Pointer is null ]\n");
  m_selection.selection = selection;
  if (!selection->GetAudioInfoList().empty()) throw std::runtime_error("Audio selection isn't implemented");
  if (!selection->GetAncillaryInfoList().empty()) throw std::runtime_error("Anc selection isn't implemented");
}
