/*
 * Writes encoded pictures, PCM sound and optional ancillary data as MXF through the toolkit.
 * Initialize settles channels, timecode, streams and material; WriteVideoFrame then converts the
 * sound, shapes the picture for its codec and gives Pull one buffer per stream, served in the
 * order the toolkit asks for. Sound is kept between calls and cut by a repeating sample pattern,
 * so m_nPatternPos and m_nBuffered have to advance together. Failures are thrown inside and become
 * result codes in the calling methods. CloseWriter ends the streams and releases the toolkit
 * objects in a fixed order.
 */
#include "vrktranscoder/vrkformatwriterex/mxf/OP1AMXFWriter.h"

#include "formathandlers/audio/PcmKernels.h"
#include "mediavocab/codec/MediaCodes.h"
#include "platform/paths/paths.h"
#include "toolbox/timecode/VideoSystemTable.h"
#include "vrktranscoder/vrkformatwriterex/base/WriterLog.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"
#include "zok/core/anc/smpte436m.h"
#include "zok/core/media/buffer.h"
#include "zok/core/parsers/one_day_limiter.h"
#include "toolbox/text/Secrets.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <thread>

namespace mxftk = qvn::platform::mxftk;

// ---- PCM --------------------------------------------------------------------

namespace MxfPcmSamples {

// Fills a channel up to the needed count by repeating its last sample, or with silence when it has
// none. With 1600 samples of 2 bytes and 1602 needed, bytes 3198 and 3199 are copied twice, to
// 3200 and 3202. A buffer that already has enough is left alone.
void AdjustPCMSamplesInBuffer(std::uint32_t needed, std::vector<std::uint8_t>& buffer, std::uint32_t have,
                              std::uint32_t width) {
  if (have >= needed) return;
  // The product is formed in 64 bits so that a large count cannot wrap and pass the check.
  if (std::uint64_t{needed} * width > kPcmBufferBytes) {
    LOG4CXX_ERROR(WriterLogger(), "PCM Buffer too small !");
    throw std::runtime_error("PCM Buffer too small");
  }
  if (buffer.size() < std::size_t{needed} * width) buffer.resize(std::size_t{needed} * width, 0);
  for (std::uint32_t i = have; i < needed; ++i) {
    if (have == 0) std::memset(buffer.data() + std::size_t{i} * width, 0, width);
    else std::memcpy(buffer.data() + std::size_t{i} * width, buffer.data() + std::size_t{have - 1} * width, width);
  }
}

// The stride is the distance in bytes between two output samples: the sample width for a channel
// of its own, width times channel count for interleaved D-10 sound.
void ConvertSamples(const float* in, std::uint32_t n, std::uint32_t width, std::uint8_t* out, std::size_t stride) {
  // 16-bit writes -32767 for -32768; 24-bit keeps its full range; silence
  // stays 0.
  qvn::pcm::FloatToInteger(in, n, width == 2 ? 2 : 3, true, out, stride, qvn::pcm::Low16::kSymmetric);
}

void ConvertSample(float x, std::uint32_t width, std::uint8_t* out) { ConvertSamples(&x, 1, width, out, width); }

}  // namespace MxfPcmSamples

// ---- tables -------------------------------------------------------------------

namespace Op1aMxf {

// Gives the samples at 48 kHz that successive entries take, repeating at the end. At 30000/1001 a
// frame lasts 1601.6 samples, so five frames take 1602 + 1601 + 1602 + 1601 + 1602 = 8008. For
// DNxHD an entry spans half a frame where DnxhdEntriesPerFrame gives 2.
std::vector<std::uint32_t> SamplesPattern(qvn::media::OvxVideoCodec codec, std::uint8_t vs) {
  const bool dnxhd = codec == qvn::media::OvxVideoCodec::kDnxhd, xdcam = codec == qvn::media::OvxVideoCodec::kXdcamHd;
  switch (vs) {
    case 1: return {dnxhd ? 1001u : 2002u};
    case 2: return {dnxhd ? 1000u : 2000u};
    case 6: return {960};
    case 4:
    case 5:
      // Five half frames sum to 4004. A frame takes two entries, so the pattern is back at its
      // start after five frames and 8008 samples.
      if (dnxhd) return {801, 801, 801, 801, 800};
      if (xdcam || codec == qvn::media::OvxVideoCodec::kImx) return {1602, 1601, 1602, 1601, 1602};
      return {1602, 1602, 1601, 1602, 1601};
    case 7:
    case 8:
      if (xdcam) return {801, 801, 800, 801, 801};
      return {801, 801, 801, 801, 800};
    default:  // 25 frames per second (systems 0, 3, 9)
      return {dnxhd ? 960u : 1920u};
  }
}

// Must agree with SamplesPattern: in systems 6 to 8 a DNxHD entry spans a whole frame, in the
// others half of one.
std::uint32_t DnxhdEntriesPerFrame(std::uint8_t vs) { return vs >= 6 && vs <= 8 ? 1 : 2; }

// The last member is the drop-frame flag: systems 4 and 5 share a rate and differ only in it, as
// do 7 and 8.
EditRate EditRateOf(std::uint8_t vs) {
  switch (vs) {
    case 1: return {24000, 1001, false};
    case 2: return {24, 1, false};
    case 4: return {30000, 1001, true};
    case 5: return {30000, 1001, false};
    case 6: return {50, 1, false};
    case 7: return {60000, 1001, true};
    case 8: return {60000, 1001, false};
    default: return {25, 1, false};
  }
}

// Bytes of one constant-size D-10 frame: 30000000 / 8 / 25 = 150000 for system 3. Other bit rates
// give -1, which the writer turns into an error at the first picture rather than in Initialize.
std::int32_t ImxFrameSize(std::int32_t bitRate, std::uint8_t vs) {
  const bool pal = vs == 3 || vs == 6;
  switch (bitRate) {
    case 30000000: return pal ? 150000 : 125125;
    case 40000000: return pal ? 200000 : 166834;
    case 50000000: return pal ? 250000 : 208541;
    default: return -1;
  }
}

}  // namespace Op1aMxf

// ---- audio contexts -----------------------------------------------------------

namespace {

// More than 16 channels is an error even when a lower limit is set, because the check comes before
// the limit is applied. A negative request ends up as 0.
int Common(int requested, const WriterParameter& maxAudiosOut) {
  if (requested > 16) throw std::runtime_error("Invalid audio channels count, currently:" + std::to_string(requested));
  if (maxAudiosOut.value) requested = std::min<int>(requested, *maxAudiosOut.value);
  return std::max(requested, 0);
}

class GenericAudioContext : public COP1AMXFWriter::IAudioContext {
 public:
  int Decide(int requested, const WriterParameter& max, std::string*) override { return Common(requested, max); }
};

// Never answers 0: a recording without sound gets 8 channels, which WriteVideoFrame fills with
// silence. Counts from 1 to 7 are kept as they are.
class ImxD10AudioContext : public COP1AMXFWriter::IAudioContext {
 public:
  int Decide(int requested, const WriterParameter& max, std::string* warning) override {
    const int n = Common(requested, max);
    if (n == 0) {
      if (warning) *warning = "NO audio channels provided. 8 blank channels will be used (D10).";
      return 8;
    }
    if (n > 8) {
      if (warning)
        *warning = "D10 is limited to 8 audio output but " + std::to_string(n) + " provided !! Only 8 channels will be used !";
      return 8;
    }
    return n;
  }
};

class XDCamHdAudioContext : public COP1AMXFWriter::IAudioContext {
 public:
  int Decide(int requested, const WriterParameter& max, std::string* warning) override {
    const int n = Common(requested, max);
    // Fewer than 8 channels are kept only under an explicit limit below 8. With 2 requested, no
    // limit gives 8 and a limit of 4 gives 2; with 12 requested, a limit of 16 gives 12.
    if (!max.value || (n < 8 && max.Get() >= 8)) {
      if (n != 8 && warning)
        *warning = "Force to 8 audio channels" + std::to_string(n) + " provided !! Only 8 channels will be used !";
      return 8;
    }
    return n;
  }
};

// Works character by character on the input, so the ampersand of an inserted entity is not escaped
// again.
std::string XmlEscape(const std::string& s) {
  std::string o;
  for (const char c : s) {
    switch (c) {
      case '&': o += "&amp;"; break;
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '"': o += "&quot;"; break;
      case '\'': o += "&apos;"; break;
      default: o += c;
    }
  }
  return o;
}

}  // namespace

std::unique_ptr<COP1AMXFWriter::IAudioContext> COP1AMXFWriter::MakeAudioContext(qvn::media::OvxVideoCodec codec) {
  if (codec == qvn::media::OvxVideoCodec::kImx) return std::make_unique<ImxD10AudioContext>();
  if (codec == qvn::media::OvxVideoCodec::kXdcamHd) return std::make_unique<XDCamHdAudioContext>();
  return std::make_unique<GenericAudioContext>();
}

// ---- the writer ------------------------------------------------------------------

COP1AMXFWriter::COP1AMXFWriter(qvn::media::OvxVideoCodec codecType, const WriterParameter& audioBits,
                               std::shared_ptr<IVrkFormatDataWriterFactory> factory, std::int32_t outputMode)
    : CVrkFormatWriter(factory ? std::move(factory) : std::make_shared<VrkFormatDataWriterFactoryImpl>(false), 14),
      m_nOutputMode(outputMode), m_nCodec(codecType), m_audioBits(audioBits),
      m_pLoader(nullptr) {
  // Bytes per sample: 16 bits give 2 and 24 give 3. The final check turns other results into 3,
  // for example 32 bits, which would give 4.
  m_nWidth = m_audioBits.Get() / 8;
  if (IsXdcam() && !m_audioBits.value) m_nWidth = 3;
  if (m_nWidth != 2 && m_nWidth != 3) m_nWidth = 3;
}

// Closes a recording that the owner left open; after an explicit CloseWriter this does nothing.
COP1AMXFWriter::~COP1AMXFWriter() { CloseWriter(); }

// Only records and reports the path. The output itself is opened in Initialize, which therefore
// has to come after this call.
int COP1AMXFWriter::Open(const std::string& path) {
  m_sPath = path;
  ReportMasterFile(path, m_pReportHandler);
  return 0;
}

int COP1AMXFWriter::MapAudioChannelCount(int channels) { return IsImx() && channels > 7 ? 8 : channels; }

std::string COP1AMXFWriter::GetWriterInfoXml() {
  std::ostringstream x;
  const auto item = [&](const char* name, const std::string& value) {
    x << "  <" << name << ">" << value << "</" << name << ">\n";
  };
  x << "<?xml version=\"1.0\"?>\n<FormatWriterInfo>\n";
  item("VideoCodec", std::to_string(qvn::media::Code(m_nCodec)));
  item("VideoBitRate", std::to_string(m_nBitRate));
  // Masking comes before escaping so that it sees the path as it was given, without XML entities
  // in it.
  item("VideoFileName", XmlEscape(VrkTbx::MaskSecrets(m_sPath)));
  item("AudioTracks", std::to_string(m_nChannels));
  item("IsStereo", "0");
  const std::string origin = std::to_string(m_startTimecode.IsValid() ? m_startTimecode.GetFieldCount() : 0);
  item("AudioOrigin", origin);
  item("VideoOrigin", origin);
  item("VideoSystem", std::to_string(m_nVideoSystem));
  item("VideoDuration", std::to_string(m_nVideoDuration));
  item("VideoWidth", std::to_string(m_nWidthPx));
  item("VideoHeight", std::to_string(m_nHeight));
  item("AudioBitsPerSample", std::to_string(m_nWidth * 8));
  item("PrerollFields", std::to_string(m_nPreroll));
  x << "</FormatWriterInfo>\n";
  m_sWriterInfo = x.str();
  return m_sWriterInfo;
}

int COP1AMXFWriter::Initialize(const WriterInit& init) {
  // The loader is fetched here and not in the constructor, so creating a writer does not start the
  // toolkit. One that is already set is kept.
  if (!m_pLoader) m_pLoader = &CMXFTKSDKLoader::Instance();
  int result = 0;
  try {
    // The inner block reports other exceptions and rethrows them as CError, so the outer handler
    // has one type to turn into a result code. CError is caught first there so that it passes
    // through with its own code.
    try {
      InitializeOrThrow(init);
    } catch (const CError&) {
      throw;
    } catch (const std::exception& e) {
      Report(VrkCommon::kError, e.what(), -1);
      throw CError(e.what());
    }
  } catch (const CError& e) {
    LOG4CXX_ERROR(WriterLogger(), "COP1AMXFWriter::Initialize: " << e.what());
    Report(VrkCommon::kError, e.what(), e.Code());
    result = e.Code();
  }
  // A toolkit step can leave an entry in the error log without anything being thrown, so success
  // also requires a clean answer here.
  if (result == 0 && ToolkitError()) result = -1;
  m_bInitialized = result == 0;
  if (m_pReportHandler) m_pReportHandler->SetValue(kStatusInitialized, std::int64_t{1});
  return result;
}

void COP1AMXFWriter::InitializeOrThrow(const WriterInit& init) {
  // 1. channels
  const WriterParameter max = m_bMaxAudiosKnown
                                  ? m_maxAudiosOut
                                  : WriterParameter{"MaxAudiosOut", 16,
                                                    init.maxAudioOutputs != 16 ? std::optional<std::uint8_t>(init.maxAudioOutputs)
                                                                               : std::nullopt};
  std::string warning;
  // When m_bMaxAudiosKnown is not set, a maxAudioOutputs of 16 counts as no limit and leaves the
  // value empty. XDCAM HD depends on the difference, because an empty limit forces 8 channels.
  m_nChannels = MakeAudioContext(m_nCodec)->Decide(init.audioChannels, max, &warning);
  if (!warning.empty()) Report(VrkCommon::kWarning, warning, 0);
  // The report carries the channel count decided above, not the one requested.
  WriterInit copy = init;
  copy.audioChannels = m_nChannels;
  ReportWriterInit(copy);

  // 2. codec
  if (!qvn::media::IsOp1aWritable(m_nCodec)) {
    LOG4CXX_ERROR(WriterLogger(), "*** Bad codec ! - " << m_nCodec);
    throw CError("Bad video codec !");
  }
  // 3. picture
  m_nWidthPx = init.width;
  m_nHeight = init.height;
  m_nBitRate = init.bitRate;
  m_nVideoSystem = init.videoSystem;
  m_bProgressive = init.progressive;
  m_pattern = Op1aMxf::SamplesPattern(m_nCodec, m_nVideoSystem);
  // The pattern was just replaced, and an old position could lie beyond its end.
  m_nPatternPos = 0;
  const auto vs = static_cast<VrkTbx::VideoSystem>(m_nVideoSystem);

  // 4. start timecode
  m_startTimecode = init.startTimecode.IsValid() ? init.startTimecode : CTimeCode(0u, vs, -1);
  if (!m_startTimecode.HasVideoSystem()) m_startTimecode.SetVideoSystem(vs);
  if (IsXdcam()) {
    const auto limiter = zok::CreateFieldOneDayLimiter(vs);
    // The sum is signed 64-bit and raised to 0 before the cast, as a negative offset would
    // otherwise become a huge unsigned count. The limiter then keeps the result within one day.
    const std::int64_t fields = std::int64_t{m_startTimecode.GetFieldCount()} + init.offset;
    m_startTimecode.SetFieldCount(limiter->Limit(static_cast<std::uint32_t>(std::max<std::int64_t>(fields, 0))));
  }
  // 5. durations
  const int fieldsPerFrame = std::max(1, TcGetFieldsPerFrame(vs));
  // A negative offset counts as no preroll. Length and offset are in fields: 500 and 10 at two
  // fields per frame give a duration of 255 frames.
  m_nPreroll = std::max(init.offset, 0);
  m_nVideoDuration = (std::int64_t{init.length} + m_nPreroll) / fieldsPerFrame;

  // 6. toolkit
  if (!m_pLoader->IsInitialized()) {
    Report(VrkCommon::kError, "OP1AMXFWriter::Initialize : Failed to initialize Trimlock MXFTk !", -1);
    throw CError("*** Failed to initialize Trimlock MXFTk !");
  }
  // 7. file writer
  TrimlockMxfInitializerFunc init7(m_pFile);
  // In mode 1 the toolkit writes through m_pOutputTask, which has to be open before it is passed
  // on; in other modes it writes a local file at the mapped path. Either call fills m_pFile
  // through the reference that init7 holds.
  if (m_nOutputMode == 1) {
    m_pOutputTask = std::make_unique<COutputMxfStreamTask>();
    if (m_pOutputTask->open(m_sPath, m_pReportHandler, m_pDataWriterFactory.get()) != 0)
      throw CError("MxfStreamTask - open failed.");
    if (IsXdcam() ? !init7.InitXDcamHDStream(m_pOutputTask.get()) : !init7.InitOp1aStream(m_pOutputTask.get()))
      throw CError(IsXdcam() ? "Failed to InitXDcamHDStream" : "Failed to InitOp1aStream");
  } else {
    std::filesystem::path local;
    try {
      local = qvn::platform::MapWindowsPath(m_sPath);
    } catch (const std::exception& e) {
      throw CError(std::string("Cannot map the output path: ") + e.what());
    }
    if (IsXdcam() ? !init7.InitXDcamHDFile(local) : !init7.InitOp1aFile(local))
      throw CError(IsXdcam() ? "Failed to InitXDcamHDFile" : "Failed to InitOp1aFile");
  }
  m_nOwnerId = m_pFile->OwnerId();
  // 8. options
  m_pFile->SetOption(9, "False");
  m_pFile->SetOption(8, "False");
  // Options 8 and 9 were both cleared above, so just one of them ends up set: 9 for D-10, 8 for
  // the other codecs.
  if (IsImx()) m_pFile->SetOption(9, "True");
  else m_pFile->SetOption(8, "True");
  if (IsDnxhd()) m_pFile->SetOption(2, "True");
  if (IsImx()) m_pFile->SetOption(5, "True");
  m_pFile->SetOption(7, "True");
  // The source's aspect, for an SD picture's descriptor (the QuickTime
  // writer's pixel aspect comes from the same code).
  m_pFile->SetOption(11, init.aspectRatio == 3 ? "3" : init.aspectRatio == 2 ? "2" : "0");
  if (IsAvcIntra()) m_pFile->SetOption(0, "1024");

  // 9.-10. streams
  const int f = m_nVideoSystem >= 6 && m_nVideoSystem <= 8 ? 1 : 2;
  const std::int64_t frames = (std::int64_t{init.length} + m_nPreroll) / f;
  // Counts one stream per channel for D-10 too; the stream task's constructor does the folding.
  const int streams = m_nChannels + 1 + (IsAncillaryEnabled() ? 1 : 0);
  const std::int32_t kind = IsImx() ? mxftk::kEssenceD10
                            : IsDnxhd() ? mxftk::kEssenceDnxhd
                            : IsDv() ? mxftk::kEssenceDv
                            : IsAvcIntra() ? mxftk::kEssenceAvcIntra
                                           : mxftk::kEssenceMpeg2LongGop;
  m_pStreamTask = std::make_unique<COP1AMXFStreamTask>(kind, IsAncillaryEnabled(), streams, m_nWidth, frames);

  // 11.-12. material
  const Op1aMxf::EditRate er = Op1aMxf::EditRateOf(m_nVideoSystem);
  std::unique_ptr<mxftk::IMxfRational> rate;
  if (!mxftk::NewRationalInterface(rate, er.num, er.den)) throw CError("*** NewRationalInterface fails !");
  // The material gets a raw pointer to the stream task, which is why ReleaseToolkit destroys the
  // material first.
  if (!mxftk::NewStreamMaterialInterface(m_pMaterial, m_pStreamTask.get(),
                                         IsXdcam() ? mxftk::kMaterialXdcamHd : mxftk::kMaterialOp1a, rate.get(), 0))
    throw CError("*** Failed to build new stream material interface !");
  if (!m_pFile->SetMaterial(m_pMaterial.get()) || ToolkitError()) throw CError("*** Failed to set material !");

  // 13. packages
  mxftk::IMxfPackage* a = m_pFile->Package(0);
  mxftk::IMxfPackage* b = m_pFile->Package(1);
  std::unique_ptr<mxftk::IMxfRational> essenceRate;
  if (!a || !b || !b->EssenceEditRate(essenceRate)) throw CError("*** Failed to set material !");

  // 14. timecode text and rate
  CTimeCode tc = m_startTimecode;
  // Rounds to the nearest whole rate, so 30000/1001 gives 30 and 24000/1001 gives 24; the drop
  // flag is passed separately.
  std::uint16_t tcRate = static_cast<std::uint16_t>(rate->Value() + 0.5);
  // At system 6 this codec takes its timecode rate from the essence, and the start is converted to
  // PAL counting by halving the field count: 100 becomes 50.
  if (m_nCodec == qvn::media::OvxVideoCodec::kDvcProHdP && m_nVideoSystem == 6) {
    tcRate = static_cast<std::uint16_t>(essenceRate->Value() + 0.5);
    tc = CTimeCode(m_startTimecode.GetFieldCount() / 2, VrkTbx::VS_PAL, -1);
  }
  char text[64] = {};
  tc.Format(text, 7);
  // 15. timecode tracks: package B, then A
  for (int i = 0; i < 2; ++i) {
    std::unique_ptr<mxftk::IMxfTimecode> t;
    if (!mxftk::NewTimecodeInterface(t, text, tcRate, er.drop)) throw CError("*** NewTimecodeInterface Fails !");
    std::unique_ptr<mxftk::IMxfTimecodeComponent> c;
    if (!mxftk::NewTimecodeComponentInterface(c, t.get(), frames)) throw CError("*** NewTimecodeComponentInterface Fails !");
    std::unique_ptr<mxftk::IMxfTimecodeTrack> track;
    if (!mxftk::NewTimecodeMaterialInterface(track, essenceRate.get()))
      throw CError("*** NewTimecodeMaterialInterface Fails !");
    track->SetName(u"Timecode");
    // A refused track is fatal at once for package B. For package A the return value alone does
    // not stop the loop; an error in the toolkit's log does.
    if (!track->SetComponent(c.get()) || !(i == 0 ? b : a)->AddTimecodeTrack(track.get())) {
      if (i == 0) throw CError("*** Failed to add timecode track (1) !");
    }
    if (i == 1 && ToolkitError()) {
      LOG4CXX_ERROR(WriterLogger(), "*** Failed to add timecode track (2) !");
      throw CError("");
    }
  }
  // 16. XDCAM HD duration and origin
  if (IsXdcam()) {
    // Fields become frames, and the preroll goes into the origin instead of the duration. An
    // interlaced length of 500 with 10 preroll fields gives duration 250 and origin 5.
    const int k = init.progressive ? 1 : 2;
    m_pMaterial->SetDuration(std::int64_t{init.length} / k);
    m_pMaterial->SetOrigin(std::int64_t{m_nPreroll} / k);
  }
  // 17. flush
  if (!m_pFile->Flush() || ToolkitError()) throw CError("*** Failed to flush MXFTk !");
  m_nOwnerId = m_pFile->OwnerId();
  // 18. buffers
  m_video.reserve(2097152);
  // One buffer per channel, used by all codecs but D-10, which keeps its channels interleaved in
  // m_d10.
  m_pcm.assign(static_cast<std::size_t>(m_nChannels), {});
  for (auto& p : m_pcm) p.reserve(MxfPcmSamples::kPcmBufferBytes);
  if (IsImx()) m_d10.reserve(128192);
  m_nBuffered = 0;
  // 19.
  m_avc.SetTimeCode(m_startTimecode);
  // Sent last, so the report carries the settled channel count, timecode and durations.
  Report(VrkCommon::kInfo, GetWriterInfoXml(), VrkCommon::kCodeWriterInfo);
}

int COP1AMXFWriter::WriteOneFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) {
  if (!frame) return -1;
  const auto video = frame->GetVideoSampleList(nullptr, nullptr);
  std::vector<std::shared_ptr<zok::IVideoSample>> samples;
  for (const auto& v : video) samples.push_back(std::const_pointer_cast<zok::IVideoSample>(v));
  // The counter is created from the first frame's samples and then kept, so its count runs over
  // the whole recording.
  if (!m_pDisplayCounter) m_pDisplayCounter = zok::CreateDisplayDurationCounter(samples);
  m_pDisplayCounter->Count(samples);
  // Read when the file is closed: every picture written is shown then.
  m_nDisplayFrames = m_pDisplayCounter->CountAtEnd();
  if (IsAncillaryEnabled()) MuxQueuedAncillary();
  int result = 0;
  // While this flag is set, WriteVideoFrame leaves ancillary data alone: it was muxed just above,
  // and the queue is cleared below once the frame is done.
  m_bFramePath = true;
  try {
    result = CVrkFormatWriter::WriteOneFrame(frame);
  } catch (const CError& e) {
    result = e.Code();
  }
  m_bFramePath = false;
  m_ancillaryQueue.clear();
  if (result == 0 && m_pLoader && ToolkitError()) result = -1;
  return result;
}

// Rebuilds m_d10 as one full frame followed by the surplus samples, all channels interleaved. With
// 10 carried, 1600 new and 1602 needed, the frame takes the 10 and 1592 of the new ones, and 8 are
// carried on. With none carried and 1600 new, two samples of silence come first.
void COP1AMXFWriter::AppendD10Audio(float** channels, std::uint32_t n, std::uint32_t frameSamples) {
  const std::size_t stride = std::size_t{m_nWidth} * static_cast<std::size_t>(m_nChannels);
  const std::uint32_t carried = m_nBuffered;
  // The frame: leading silence when short, the carried samples, the new ones.
  std::vector<std::uint8_t> frame(std::size_t{frameSamples} * stride, 0);
  std::uint32_t pos = 0;
  if (carried + n < frameSamples) {
    pos = frameSamples - carried - n;  // leading silence (zero bytes)
  }
  // If more than a frame is carried, the excess goes into rest ahead of the new samples, which
  // keeps the sound in order.
  const std::uint32_t fromCarry = std::min(carried, frameSamples - pos);
  std::memcpy(frame.data() + pos * stride, m_d10.data(), fromCarry * stride);
  pos += fromCarry;
  std::vector<std::uint8_t> rest(m_d10.begin() + static_cast<std::ptrdiff_t>(fromCarry * stride),
                                 m_d10.begin() + static_cast<std::ptrdiff_t>(carried * stride));
  // The new samples fill the frame first; the others are carried.
  const std::uint32_t intoFrame = std::min(n, frameSamples - pos);
  const std::size_t restCarried = rest.size();
  // Checked before anything is converted or stored, so a refused call leaves m_d10 and m_nBuffered
  // unchanged.
  if (frame.size() + restCarried + std::size_t{n - intoFrame} * stride > 128192)
    throw CError("D-10 audio buffer too small");
  rest.resize(restCarried + std::size_t{n - intoFrame} * stride);
  for (int c = 0; c < m_nChannels; ++c) {
    // Byte offset of this channel inside one interleaved sample group. Stepping by stride from
    // there leaves the other channels' bytes untouched: with 3-byte samples, channel 2 starts at
    // byte 6.
    const std::size_t at = std::size_t{static_cast<std::uint32_t>(c)} * m_nWidth;
    if (intoFrame > 0)
      MxfPcmSamples::ConvertSamples(channels[c], intoFrame, m_nWidth, frame.data() + std::size_t{pos} * stride + at,
                                    stride);
    if (n > intoFrame)
      MxfPcmSamples::ConvertSamples(channels[c] + intoFrame, n - intoFrame, m_nWidth, rest.data() + restCarried + at,
                                    stride);
  }
  m_d10 = std::move(frame);
  m_d10.insert(m_d10.end(), rest.begin(), rest.end());
  // Counts real samples only, not the silence put in front. The caller's subtraction therefore
  // stops at 0 instead of going below it.
  m_nBuffered = carried + n;
}

// Appends the same number of samples to all channels. They share m_nBuffered, so it is raised
// once, after the loop; raising it inside would shift the write position of the next channel.
void COP1AMXFWriter::AppendPcm(float** channels, std::uint32_t n) {
  for (int c = 0; c < m_nChannels; ++c) {
    auto& buf = m_pcm[static_cast<std::size_t>(c)];
    const std::size_t have = std::size_t{m_nBuffered} * m_nWidth;
    if (have + std::size_t{n} * m_nWidth > MxfPcmSamples::kPcmBufferBytes) throw CError("PCM Buffer too small");
    buf.resize(have + std::size_t{n} * m_nWidth);
    if (n > 0) MxfPcmSamples::ConvertSamples(channels[c], n, m_nWidth, buf.data() + have, m_nWidth);
  }
  m_nBuffered += n;
}

// Ancillary data is optional for a picture: when muxing fails, m_ancillary is left null and the
// picture goes out with an empty unit instead of being lost.
void COP1AMXFWriter::MuxQueuedAncillary() {
  try {
    m_ancillary = zok::MuxAncillarySamplesTo436mTrimlock(m_ancillaryQueue);
  } catch (const std::exception& e) {
    LOG4CXX_WARN(WriterLogger(), "COP1AMXFWriter: ancillary data left out: " << e.what());
    m_ancillary.reset();
  }
}

int COP1AMXFWriter::WriteVideoFrame(const std::uint8_t* picture, std::uint32_t size, float** channels,
                                    std::uint32_t samples, std::uint32_t channelCount) {
  // Encoders queue a frame's ancillary data and then write its picture here.
  const bool direct = !m_bFramePath && IsAncillaryEnabled();
  // The queue is emptied even if muxing failed, so its entries cannot end up on a later picture.
  if (direct) {
    MuxQueuedAncillary();
    m_ancillaryQueue.clear();
  }
  int result = 0;
  try {
    result = WriteVideoFrameOrThrow(picture, size, channels, samples, channelCount);
  } catch (const CError& e) {
    if (e.what()[0]) LOG4CXX_ERROR(WriterLogger(), "COP1AMXFWriter::WriteVideoFrame: " << e.what());
    result = e.Code();
  } catch (const std::runtime_error& e) {
    LOG4CXX_ERROR(WriterLogger(), "writer error " << e.what());
    result = -1;
  }
  // What was muxed for this picture is dropped here, whether or not the write succeeded.
  if (direct) m_ancillary.reset();
  // Also asked after a successful write, because toolkit errors show up in its log and not
  // necessarily as a return value.
  if (result == 0 && m_pLoader && ToolkitError()) result = -1;
  return result;
}

// Takes in the sound first, then shapes the picture, then lets the toolkit pull one edit unit. A
// lone DNxHD field is held and the call returns early; its sound is already buffered, and the next
// call writes both fields together.
int COP1AMXFWriter::WriteVideoFrameOrThrow(const std::uint8_t* picture, std::uint32_t size, float** channels,
                                           std::uint32_t n, std::uint32_t m) {
  if (!m_bInitialized || !m_pFile || !m_pMaterial) throw CError("writer not initialised");
  if (!picture && size) throw CError("no picture bytes");

  // DNxHD unit layout from the first frame.
  const bool dnxPerField = IsDnxhd() && Op1aMxf::DnxhdEntriesPerFrame(m_nVideoSystem) == 2;
  // The unit layout is read once, from the first picture, and kept for the whole recording. The id
  // is the big-endian number in bytes 40 to 43, hence the minimum of 44 bytes: 00 00 04 D3 is
  // 1235, one unit per frame.
  if (IsDnxhd() && m_nDnxUnits == 0) {
    if (size < 44) throw CError("*** DNxHD frame too short for its header.");
    const std::uint32_t id = (std::uint32_t(picture[40]) << 24) | (std::uint32_t(picture[41]) << 16) |
                             (std::uint32_t(picture[42]) << 8) | picture[43];
    switch (id) {
      case 1235: case 1238: m_nDnxUnits = 1; m_nDnxUnitSize = 0xE0000; break;
      case 1237: m_nDnxUnits = 1; m_nDnxUnitSize = 0x94000; break;
      case 1241: case 1243: m_nDnxUnits = 2; m_nDnxUnitSize = 0x70000; break;
      case 1250: case 1251: m_nDnxUnits = 1; m_nDnxUnitSize = 0x70000; break;
      case 1252: m_nDnxUnits = 1; m_nDnxUnitSize = 0x4A000; break;
      default: m_nDnxUnits = 2; m_nDnxUnitSize = 0x4A000; break;
    }
  }
  // Pattern entries this call covers.
  std::uint32_t entries = 1;
  // Tells a single field from a whole frame by size: with units of 0x70000 bytes, 458752 bytes
  // hold one field and 917504 hold two.
  const bool dnxOneUnitIn = IsDnxhd() && m_nDnxUnits == 2 && m_nDnxUnitSize && size / m_nDnxUnitSize == 1;
  if (dnxPerField && !dnxOneUnitIn) entries = 2;
  std::uint32_t expected = 0;
  {
    // Holding a field does not move the pattern, so the second field looks one entry further on.
    // In 801, 801, 801, 801, 800 at position 4, the first field expects 800 and the second wraps
    // round to 801.
    const std::size_t base = m_nPatternPos + (m_bDnxHolding ? 1 : 0);
    for (std::uint32_t e = 0; e < entries; ++e) expected += m_pattern[(base + e) % m_pattern.size()];
  }
  // Remembers whether sound was given before n is replaced. With none, the pattern's count of
  // silent samples is used and the caller's channel pointers are not read.
  const std::uint32_t given = n;
  if (n == 0) n = expected;

  // 1. channel pointers, silence for the missing ones
  if (m_nChannels > 0) {
    // The block has to grow before its address is taken below, since assign may move it. All
    // channels without input share it.
    if (m_silence.size() < n) m_silence.assign(n, 0.0f);
    m_channelPointers.assign(static_cast<std::size_t>(m_nChannels), m_silence.data());
    if (channels && given > 0)
      for (std::uint32_t c = 0; c < std::min<std::uint32_t>(m, static_cast<std::uint32_t>(m_nChannels)); ++c)
        if (channels[c]) m_channelPointers[c] = channels[c];
  }
  float** in = m_channelPointers.empty() ? nullptr : m_channelPointers.data();

  // 2. audio in
  if (m_nChannels > 0) {
    if (IsImx()) AppendD10Audio(in, n, m_pattern[m_nPatternPos % m_pattern.size()]);
    else AppendPcm(in, n);
  }

  // 3. video
  const std::uint8_t* out = picture;
  std::uint32_t outSize = size;
  bool haveVideo = true;
  if (IsImx()) {
    if (m_nImxFrameSize < 0) {
      m_nImxFrameSize = Op1aMxf::ImxFrameSize(m_nBitRate, m_nVideoSystem);
      if (m_nImxFrameSize < 0) {
        LOG4CXX_ERROR(WriterLogger(), "*** Failed to Init IMX Frame Size.");
        throw CError("*** Failed to Init IMX Frame Size.");
      }
    }
    const auto fs = static_cast<std::uint32_t>(m_nImxFrameSize);
    // A short picture is copied and filled with zero bytes, because the edit unit has a constant
    // size: 240000 bytes become 250000 at 50 Mbit/s in system 3.
    if (size < fs) {
      m_video.assign(picture, picture + size);
      m_video.resize(fs, 0);
      out = m_video.data();
      outSize = fs;
    } else if (size > fs) {
      // The edit unit stays constant: a longer frame is cut to its size.
      LOG4CXX_WARN(WriterLogger(), "COP1AMXFWriter: D-10 frame of " << size << " bytes cut to " << fs);
      outSize = fs;
    }
  } else if (IsDnxhd() && m_nDnxUnits == 2 && dnxOneUnitIn) {
    if (!m_bDnxHolding) {
      // The first field is copied, since the caller's bytes need not outlive this call; the second
      // is appended to it so that both go out as one buffer.
      m_video.assign(picture, picture + size);
      m_bDnxHolding = true;
      haveVideo = false;
    } else {
      m_video.insert(m_video.end(), picture, picture + size);
      m_bDnxHolding = false;
      out = m_video.data();
      outSize = static_cast<std::uint32_t>(m_video.size());
    }
  } else if (IsAvcIntra()) {
    const std::uint8_t* built = nullptr;
    std::uint32_t builtSize = size;
    if (!m_avc.BuildFrameHeaderForWriter(kAVCIntraUnknownMode, picture, size, built, builtSize, &m_avcScratch, 0) ||
        !built) {
      LOG4CXX_ERROR(WriterLogger(), "*** Failed to add AVC-Intra sequence header.");
      throw CError("*** Failed to add AVC-Intra sequence header.");
    }
    out = built;
    outSize = builtSize;
  }
  // Returning before the pattern moves matters: the held field's sound stays buffered, and the
  // call that completes the frame takes both entries.
  if (!haveVideo) return 0;

  // 4.-5. the frame's buffers by stream index
  std::vector<std::pair<std::int32_t, std::pair<const std::uint8_t*, std::uint32_t>>> buffers;
  // Indices have to match the order COP1AMXFStreamTask reports: ancillary, picture, sound.
  std::int32_t index = 0;
  static const std::uint8_t kEmptyTlanc[7] = {'T', 'L', 'A', 'N', 'C', 0, 0};
  if (IsAncillaryEnabled()) {
    // A frame without ancillary data still sends an empty unit, because Pull fails when the
    // toolkit asks for a stream that has no buffer.
    if (m_ancillary && m_ancillary->GetDataSize() > 6)
      buffers.push_back({index, {m_ancillary->GetInnerBuffer(), m_ancillary->GetDataSize()}});
    else
      buffers.push_back({index, {kEmptyTlanc, sizeof kEmptyTlanc}});
    ++index;
  }
  buffers.push_back({index++, {out, outSize}});

  // Owns the bytes that buffers points to, so it has to live until Pull returns.
  std::vector<std::vector<std::uint8_t>> audioOut;
  if (m_nChannels > 0) {
    std::uint32_t s = 0;
    if (IsDnxhd() && dnxPerField) {
      // A DNxHD frame made of two fields takes two entries at once: position 3 of 801, 801, 801,
      // 801, 800 gives 801 + 800 = 1601 samples, and the position then wraps to 0.
      s = m_pattern[m_nPatternPos % m_pattern.size()] + m_pattern[(m_nPatternPos + 1) % m_pattern.size()];
      m_nPatternPos = (m_nPatternPos + 2) % m_pattern.size();
    } else {
      s = m_pattern[m_nPatternPos];
      m_nPatternPos = (m_nPatternPos + 1) % m_pattern.size();
    }
    if (IsImx()) {
      const std::size_t bytes = std::size_t{m_nWidth} * static_cast<std::size_t>(m_nChannels) * s;
      // AppendD10Audio has put at least one full frame in front, using the same pattern entry, so
      // this many bytes are present.
      audioOut.emplace_back(m_d10.begin(), m_d10.begin() + static_cast<std::ptrdiff_t>(bytes));
      m_d10.erase(m_d10.begin(), m_d10.begin() + static_cast<std::ptrdiff_t>(bytes));
    } else {
      // A shortage of up to two samples is accepted and padded: 1600 pass for 1602, while 1599
      // fail with code -2.
      if (m_nBuffered + 2 < s) {
        LOG4CXX_ERROR(WriterLogger(), "*** Not enough audio samples !!");
        throw CError("*** Not enough audio samples !!", -2);
      }
      for (int c = 0; c < m_nChannels; ++c) {
        auto& buf = m_pcm[static_cast<std::size_t>(c)];
        MxfPcmSamples::AdjustPCMSamplesInBuffer(s, buf, m_nBuffered, m_nWidth);
        const std::size_t bytes = std::size_t{s} * m_nWidth;
        audioOut.emplace_back(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(bytes));
        buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(bytes));
      }
    }
    // Padding can make s larger than the count of real samples, so the result stops at 0 instead
    // of wrapping.
    m_nBuffered = m_nBuffered > s ? m_nBuffered - s : 0;
    for (const auto& a : audioOut) buffers.push_back({index++, {a.data(), static_cast<std::uint32_t>(a.size())}});
  }
  // 6. the toolkit pulls them
  Pull(buffers);
  ++m_nFramesWritten;
  return 0;
}

// Hands over one buffer per stream, in the order the toolkit asks for them. A buffer is removed
// once taken, so a second request for the same stream within an edit unit is an error, as is a
// partial write.
void COP1AMXFWriter::Pull(std::vector<std::pair<std::int32_t, std::pair<const std::uint8_t*, std::uint32_t>>>& buffers) {
  while (!buffers.empty()) {
    std::int32_t stream = -1;
    // The start time is taken anew for each buffer, so the limit applies to a single wait and not
    // to the whole edit unit.
    const auto start = m_clock();
    while (!m_pFile->WaitingStream(stream)) {
      // A toolkit that reported a failure asks for nothing more: no 30 s stall.
      if ((m_pOutputTask && m_pOutputTask->Failed()) || ToolkitError()) throw CError("Error writing data packets");
      if (m_clock() - start >= kStreamWait) {
        LOG4CXX_ERROR(WriterLogger(), "waiting_stream failure");
        throw CError("waiting_stream failure");
      }
      // A zero sleep gives up the rest of the time slice, so polling leaves room for other
      // threads.
      std::this_thread::sleep_for(std::chrono::milliseconds(0));
    }
    const auto it = std::find_if(buffers.begin(), buffers.end(), [&](const auto& b) { return b.first == stream; });
    if (it == buffers.end() || it->second.second == 0) throw CError("Error writing data packets, no data not found");
    const std::uint32_t taken = m_pMaterial->Write(stream, it->second.first, it->second.second);
    if (taken != it->second.second) throw CError("Error writing data packets");
    buffers.erase(it);
    if ((m_pOutputTask && m_pOutputTask->Failed()) || ToolkitError()) throw CError("Error writing data packets");
  }
}

// The order matters. The file is closed while the material, stream task and output task still
// exist, the material goes before the stream task it points to, and the output task is closed last
// because closing the file may still write through it. A failed close is logged and the release
// goes on.
void COP1AMXFWriter::ReleaseToolkit() {
  if (m_pFile) {
    if (!m_pFile->Close()) LOG4CXX_ERROR(WriterLogger(), "COP1AMXFWriter::CloseWriter: the toolkit could not close the file");
  }
  m_pFile.reset();
  m_pMaterial.reset();
  m_pStreamTask.reset();
  if (m_pOutputTask) m_pOutputTask->close();
  m_pOutputTask.reset();
}

void COP1AMXFWriter::CloseWriter() {
  if (m_bClosed) return;
  // Set before any work, so the destructor does not run the sequence again after an explicit
  // close.
  m_bClosed = true;
  if (!m_pFile) {
    ReleaseToolkit();
    return;
  }
  // The planned XDCAM HD duration stands if the displayed count is equal to it or up to 2 above.
  // With 255 planned and origin 5, a count of 257 changes nothing, while 258 sets the duration to
  // 258 - 5 = 253.
  if (IsXdcam() && m_pMaterial && m_pDisplayCounter &&
      (m_nDisplayFrames < m_nVideoDuration || m_nDisplayFrames > m_nVideoDuration + 2))
    m_pMaterial->SetDuration(m_nDisplayFrames - m_pMaterial->Origin());
  if (m_bDnxHolding)
    LOG4CXX_WARN(WriterLogger(), "COP1AMXFWriter::CloseWriter: a lone DNxHD field at the end is not written");
  Report(VrkCommon::kInfo, GetWriterInfoXml(), VrkCommon::kCodeWriterInfo);
  if (m_pMaterial) {
    // Follows the stream task's layout, in which D-10 has one sound stream for all channels. With
    // ancillary data and 8 channels that makes 3 streams for D-10 and 10 for the other codecs.
    const int count = (IsAncillaryEnabled() ? 1 : 0) + 1 + (IsImx() ? (m_nChannels > 0 ? 1 : 0) : m_nChannels);
    for (int i = 0; i < count; ++i) m_pMaterial->EndOfStream(i);
  }
  ReleaseToolkit();
  if (m_pLoader) ToolkitError();
}

// Writers made through this table use output mode 1, so their output goes through a stream task.
// Without a config, the audio bits have a default of 24 and no explicit value, and no channel
// limit is set.
void AddOP1AMXFWriterConstructors(CWriterConstructorTable& table) {
  table.Add("COP1AMXFWriter", [](const WriterBuildContext& c) -> std::unique_ptr<CVrkFormatWriter> {
    const WriterParameter bits = c.config ? c.config->audioBits : WriterParameter{"AudioBits", 24, std::nullopt};
    auto w = std::make_unique<COP1AMXFWriter>(c.codec, bits, c.dataWriters, 1);
    if (c.config) w->SetMaxAudiosOut(c.config->maxAudiosOut);
    return w;
  });
}
