/*
 * Encodes pictures as DV or DVCPRO frames and hands them, with their audio, to a writer chosen by
 * target and file type. Config fills the settings; InitFrameFormat, run by the first frame if
 * nothing else did, then fixes size, kind and flags, makes the codecs and opens the writer.
 * AddFrame converts its input and passes it to EncodeAndWrite, which encodes in the calling thread
 * or queues a copy on a Worker. Workers move between m_free and m_busy, and DrainWorkers writes
 * their results in submission order. Close drains and stops them before closing the writer and
 * freeing the codecs.
 */
#include "plugins/encoders/enc_dv/DVEncoder.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <strings.h>

#include "platform/codec/kit/DvEncoder.h"
#include "platform/codec/kit/lock/EncoderGlobalLock.h"
#include "mediavocab/settings/MachineSettings.h"
#include "plugins/encoders/enc_dv/MXFDVWriter.h"
#include "vrktranscoder/encoder/EncoderLog.h"
#include "vrktranscoder/vrkformatwriterex/base/VrkFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"
#include "vrktranscoder/vrkformatwriterex/files/AVIFileWriter.h"
#include "vrktranscoder/vrkformatwriterex/block/OvxFtpFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/block/VrkCodecWriters.h"
#include "vrktranscoder/vrkformatwriterex/block/VrkMxfFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/files/DVWriter.h"
#include "vrktranscoder/vrkformatwriterex/mxf/OP1AMXFWriter.h"
#include "vrktranscoder/vrkformatwriterex/mxf/P2WriterTrimlock.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTCodecWriters.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTFileWriter.h"
#include "writers/avid/AvidOPAtomWriter.h"

namespace kit = qvn::platform::codec::kit;

namespace VrkEncoder {

namespace {

constexpr std::uint32_t kYUY2 = 0x32595559u;

struct CodecRate {
  int num, den;
};

// Systems 3 and 6 are the 50 Hz ones. A height of 720 doubles the rate: system 6 gives 50/1 at 720
// lines, while system 3 gives 25/1 at 576 or 1080 lines.
CodecRate RateOf(int system, int height) {
  const bool fifty = system == 3 || system == 6;
  if (height == 720) return fifty ? CodecRate{50, 1} : CodecRate{60000, 1001};
  return fifty ? CodecRate{25, 1} : CodecRate{30000, 1001};
}

std::string Hex(const void* p) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%08lX", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(p)));
  return b;
}

}  // namespace

// One encoding thread with its own kit encoder and copies of its frame.
struct CDVEncoder::Worker {
  kit::DvEncoder* codec = nullptr;
  std::vector<std::uint8_t> out = std::vector<std::uint8_t>(kit::kDvMaxFrameBytes);
  std::vector<std::uint8_t> picture;
  std::uint32_t width = 0, height = 0, flags = 0, size = 0;
  std::vector<std::vector<float>> audio;
  std::vector<float*> audioPointers;
  int samples = 0, channels = 0;
  std::mutex lock;
  std::condition_variable signal;
  // Submit sets work and clears done; Run clears work when it picks the job up and sets done once
  // size and out hold the result. All three flags are guarded by lock.
  bool work = false, done = false, quit = false;
  qvn::platform::Thread thread;

  void Run() {
    for (;;) {
      std::unique_lock<std::mutex> guard(lock);
      // The predicate also covers a job submitted before the thread first waits, so an early
      // notification is not lost. A quit request wins over a job that has not been started.
      signal.wait(guard, [this] { return work || quit; });
      if (quit) return;
      work = false;
      // The encode runs without the lock, so IsDone and WaitDone can look at the flags meanwhile
      // instead of blocking for a whole frame.
      guard.unlock();
      const std::uint32_t n = kit::DvEncoderEncode(codec, picture.data(), width * 2, out.data(),
                                                   static_cast<std::uint32_t>(out.size()), width, height, flags, kYUY2);
      guard.lock();
      size = n;
      done = true;
      signal.notify_all();
    }
  }
  // Returns false if the frame is still being encoded when the time is up. A result finished
  // before the call returns true at once, since done stays set until the next Submit.
  bool WaitDone(int milliseconds) {
    std::unique_lock<std::mutex> guard(lock);
    return signal.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return done; });
  }
  bool IsDone() {
    std::lock_guard<std::mutex> guard(lock);
    return done;
  }
  // Copies the picture and audio so that the caller can reuse its buffers at once. The worker must
  // be idle: these fields are written without the lock, and only setting work under it hands them
  // to the thread.
  void Submit(const std::uint8_t* pic, std::uint32_t w, std::uint32_t h, std::uint32_t f, const AudioChunk& a) {
    // Packed 4:2:2 takes two bytes a pixel with no padding between lines: 1440 x 1080 gives
    // 3,110,400 bytes.
    picture.assign(pic, pic + std::size_t{w} * h * 2);
    width = w;
    height = h;
    flags = f;
    channels = static_cast<int>(a.channels.size());
    samples = a.samples;
    audio.resize(static_cast<std::size_t>(channels));
    audioPointers.assign(static_cast<std::size_t>(channels), nullptr);
    for (int c = 0; c < channels; ++c) {
      auto& buf = audio[static_cast<std::size_t>(c)];
      // Zero filling first means that a null channel pointer becomes silence of the same length as
      // the other channels.
      buf.assign(static_cast<std::size_t>(std::max(samples, 0)), 0.0f);
      if (a.channels[static_cast<std::size_t>(c)] && samples > 0)
        std::memcpy(buf.data(), a.channels[static_cast<std::size_t>(c)], sizeof(float) * static_cast<std::size_t>(samples));
      audioPointers[static_cast<std::size_t>(c)] = buf.data();
    }
    {
      std::lock_guard<std::mutex> guard(lock);
      done = false;
      work = true;
    }
    // The thread starts with the first job, so a worker that never gets a frame costs no thread.
    if (!thread.joinable()) thread = qvn::platform::Thread(qvn::platform::Thread::Options{"dv-encode"}, [this] { Run(); });
    signal.notify_all();
  }
  // Asks the thread to end; one still busy after 10 s is logged and left to finish.
  void Stop() {
    {
      std::lock_guard<std::mutex> guard(lock);
      quit = true;
    }
    signal.notify_all();
    if (thread.joinable() && thread.Join(10000) != qvn::platform::WaitStatus::Signaled) {
      LOG4CXX_ERROR(EncoderLog(), "DV encoding thread did not end within 10000 ms; detached");
      thread.detach();
    }
  }
};

CDVEncoder::CDVEncoder() : m_output(kit::kDvMaxFrameBytes) {
  m_nWorkers = static_cast<int>(qvn::settings::DvHdThreads());
  // With 0 or 1 no worker is created and m_pCodec encodes in the calling thread; from 2 up each
  // worker gets a codec of its own.
  m_nWorkers = std::clamp(m_nWorkers, 0, 64);
  m_pDataWriters = std::make_shared<VrkFormatDataWriterFactoryImpl>(false);
  ResetConfig();
  LOG4CXX_INFO(EncoderLog(), "This=" << Hex(this) << ", --- Using " << m_nWorkers << " encoding threads");
}

CDVEncoder::~CDVEncoder() {
  LOG4CXX_INFO(EncoderLog(), "This=" << Hex(this) << ", DVEncoder destructor called ...");
  Close(0);
}

// The base resets first, because the DV defaults below replace some of its values.
void CDVEncoder::ResetConfig() {
  CVrkEncoder::ResetConfig();
  m_cfg.maxAudiosOut = 16;
  m_cfg.videoRate = 25000000;
  m_bVRateSet = false;
  m_nFlags = 8;
  m_cfg.stereo = true;
  m_tags = DVTagValues{};
}

// The base class and the DV parser both see each tag. The result of ParseDVTag is dropped, so an
// unknown name is not an error here.
void CDVEncoder::ParseConfigTag(const CXMLEncoderConfig::XmlTag& tag) {
  CVrkEncoder::ParseConfigTag(tag);
  ParseDVTag(tag, m_tags);
}

int CDVEncoder::Config(const char* target, const char* xml) {
  LOG4CXX_INFO(EncoderLog(), "This=" << Hex(this) << ", Config [ " << (target ? target : "")
                                     << " ] - " << (xml ? xml : ""));
  // A document that fails to load returns before the target path and the settings are reset.
  if (const int rc = LoadConfigDocument(xml); rc != 0) return rc;
  std::lock_guard<std::mutex> guard(m_encoderLock);
  m_sTargetPath = target ? target : "";
  ResetConfig();
  const std::uint32_t before = static_cast<std::uint32_t>(m_cfg.videoRate);
  if (const int rc = WalkConfigDocument(); rc != 0) return rc;
  // The rate counts as set only if the document changed it from the default. With 50000000 the
  // flag becomes true; a document that names 25000000 leaves it false. SetupTargetFormat uses this
  // to let a rate choose the kind.
  m_bVRateSet = static_cast<std::uint32_t>(m_cfg.videoRate) != before;
  if (m_bAsyncWriter) m_pDataWriters = std::make_shared<VrkFormatDataWriterFactoryImpl>(true);
  ApplyConfig();
  LOG4CXX_INFO(EncoderLog(), "This=" << Hex(this) << ", Config: DVFileType " << m_nFileType << " - DVVideoType "
                                     << m_nDVKind << " - Rate " << m_cfg.videoRate << " - "
                                     << (m_cfg.stereo ? "Stereo" : "Mono"));
  return 0;
}

// Goes by the source system alone and ignores its arguments. With GetSrcHeight it gives 1440 x
// 1080 for system 3, 1280 x 1080 for the others below 6, and 960 x 720 from 6 up.
int CDVEncoder::GetSrcWidth(const void*, int) {
  return m_nSrcVideoSystem >= 6 ? 960 : (m_nSrcVideoSystem == 3 ? 1440 : 1280);
}
int CDVEncoder::GetSrcHeight(const void*, int) { return m_nSrcVideoSystem > 5 ? 720 : 1080; }

// Gives -1 while no writer exists, that is before InitializeWriter has succeeded or after Close.
int CDVEncoder::SetAncillaryData(const zok::ISampleContainer::AncillarySamples& samples) {
  return m_pWriter ? m_pWriter->QueueAncillaryData(samples) : -1;
}

// Chooses the stored picture size first, since the base call and the codec creation come after it,
// then settles kind, rate, flags and file type together. InitializeWriter relies on these final
// values, so it must run later. Returns 0, the base's error, or 120 when a codec cannot be made.
int CDVEncoder::SetupTargetFormat(int srcWidth, int srcHeight, int channels) {
  const int V = m_nSrcVideoSystem;
  if (m_nDVKind == 3) {
    // An explicit class decides; otherwise the source scan does. With no class set, a progressive
    // source becomes 960 x 720, and an interlaced one of system 3 becomes 1440 x 1080.
    const bool lines1080 = m_cfg.resolutionClass == kRes1080i || (m_cfg.resolutionClass != kRes720p && !m_bSrcProgressive);
    if (lines1080) {
      m_nTargetWidth = (V == 3 || V == 6) ? 1440 : 1280;
      m_nTargetHeight = 1080;
      if (m_cfg.resolutionClass == 0) m_nTargetResClass = kRes1080i;
    } else {
      m_nTargetWidth = 960;
      m_nTargetHeight = 720;
      if (m_cfg.resolutionClass == 0) m_nTargetResClass = kRes720p;
    }
  } else {
    m_nTargetWidth = 720;
    m_nTargetHeight = (V == 3 || V == 6) ? 576 : 480;
    if (m_cfg.resolutionClass == 0) m_nTargetResClass = kResSD;
  }
  if (int rc = CVrkEncoder::SetupTargetFormat(srcWidth, srcHeight, channels)) return rc;
  m_nTargetFourCC = kYUY2;
  m_nTargetChroma = 2;
  const int rate = m_cfg.videoRate;
  // This case comes first so that XDCam, and MXF with kind 0 or 1, stay at 25 Mb/s whatever rate
  // was configured. For the other types a set rate can raise the kind: kind 0 with 50000000
  // becomes kind 2.
  if (m_nFileType == kDVXDCam || (m_nFileType == kDVMxf && m_nDVKind <= 1)) {
    m_nFlags = 0, m_nVideoRate = 25000000, m_nDVKind = 0;
  } else if (m_nDVKind == 3 || (m_bVRateSet && rate == 100000000)) {
    m_nFlags = 0x400, m_nDVKind = 3, m_nVideoRate = 100000000;
    // HD frames go only into the types listed here; raw and AVI requests are turned into
    // QuickTime.
    if (m_nFileType != kDVMxf && m_nFileType != kDVP2 && m_nFileType != kDVQuickTimeRef && m_nFileType != kDVVrk &&
        m_nFileType != kDVOPAtom && m_nFileType != kDVMxfOP1a)
      m_nFileType = kDVQuickTime;
  } else if (m_nDVKind == 2 || (m_bVRateSet && rate == 50000000)) {
    m_nFlags = 0x108, m_nVideoRate = 50000000, m_nDVKind = 2;
  } else {
    m_nVideoRate = 25000000;
    if (m_nDVKind == 1) m_nFlags = 8;
    else m_nDVKind = 0, m_nFlags = 0;
  }
  // For these types an unset offset of -1 becomes 0, so the first frame supplies the thumbnail.
  // The other types get one only if the configuration names a frame.
  if ((m_nFileType == kDVMxf || m_nFileType == kDVP2 || m_nFileType == kDVXDCam) && m_nGrabOffset == -1) m_nGrabOffset = 0;
  // These bits are added after the branches above, which assign m_nFlags outright and would erase
  // them.
  if (m_nDVKind == 3 && (m_nTargetVideoSystem == 3 || m_nTargetVideoSystem == 6)) m_nFlags |= kit::kDvFlag50Hz;
  if (m_nTargetAspect == 3 && m_nDVKind != 3) m_nFlags |= kit::kDvFlagWide;

  const CodecRate r = RateOf(m_nTargetVideoSystem, m_nTargetHeight);
  // One encoder splits each frame over the processors; encoding threads of
  // their own each take whole frames on one.
  const auto make = [&] {
    // Held for the creation call only and released when the lambda returns. ReleaseCodec frees the
    // codecs under the same kind of lock.
    kit::EncoderGlobalLock lock;
    return kit::DvEncoderCreate(m_nDVKind, static_cast<std::uint32_t>(m_nTargetWidth),
                                static_cast<std::uint32_t>(m_nTargetHeight), r.num, r.den, m_nWorkers <= 1 ? 0 : 1);
  };
  if (m_nWorkers <= 1) {
    m_pCodec = make();
    if (!m_pCodec) return 120;
  } else {
    for (int i = 0; i < m_nWorkers; ++i) {
      auto w = std::make_unique<Worker>();
      w->codec = make();
      if (!w->codec) return 120;
      // m_workers owns the workers, while m_free and m_busy hold plain pointers to them. Close
      // therefore empties both queues before ReleaseCodec destroys the owners.
      m_free.push_back(w.get());
      m_workers.push_back(std::move(w));
    }
  }
  return 0;
}

// Creates, configures and opens the writer. Errors are reported here before they are returned: -1
// for a server clip of a 25 Mb/s kind, 120 when no writer was made, and 118 when it would not
// open.
int CDVEncoder::InitializeWriter() {
  const std::string& target = m_sTargetPath;
  m_pWriter.reset();
  m_clipInfo = VrkMXFInfoEx();
  const bool withMetadata = !m_sClipMetadataXml.empty();
  if (withMetadata && !m_clipInfo.LoadFromVrkMetadatasXMLString(m_sClipMetadataXml))
    LOG4CXX_WARN(EncoderLog(), "This=" << Hex(this) << ", the clip metadata could not be read; the clip information starts empty");
  const bool serverClip = target.rfind("ftp://", 0) == 0 && target.size() >= 4 &&
                          strcasecmp(target.c_str() + target.size() - 4, ".CLP") == 0;
  if (serverClip) {
    if (m_nDVKind <= 1) {
      ReportError(VrkCommon::EncodersError(107, "Ovx DOES NOT SUPPORT DV / DVCPro-25 format !!"));
      LOG4CXX_ERROR(EncoderLog(), "This=" << Hex(this) << ", *** Ovx DOES NOT SUPPORT DV / DVCPro-25 format !!");
      return -1;
    }
    // The writer is given the address of m_clipInfo, whose fields are filled in further down, so
    // the member has to outlive it.
    m_pWriter = std::make_unique<BaseDVCProVrkWriter<COvxFtpFormatWriter>>(&m_clipInfo, nullptr,
                                                                          COvxFtpFormatWriter::ClientFactory{});
  } else {
    std::uint8_t qt = 0;
    switch (m_nFileType) {
      case kDVQuickTime:
        qt = kQTSelfContained;
        // Both QuickTime types share the audio flags and writer choice below; only the plain type
        // is marked self-contained.
        [[fallthrough]];
      case kDVQuickTimeRef:
        if (m_nAudioBits == 24) qt |= kQT24BitAudio;
        if (m_cfg.audioEndianness == 0) qt |= kQTLittleEndianAudio;
        if (m_nFileType == kDVQuickTimeRef && m_cfg.singleAudioFile) qt |= kQTAssociatedAudio;
        if (m_nDVKind == 3) m_pWriter = std::make_unique<CQTDVHDWriter>(qt);
        else m_pWriter = std::make_unique<CQTDVWriter>(qt, m_nDVKind);
        break;
      case kDVAvi:
        m_pWriter = std::make_unique<CAVIDVWriter>(m_nDVKind);
        break;
      case kDVP2:
        m_pWriter = std::make_unique<CP2DVCProWriterTrimlock>(m_nAudioBits == 24, m_pDataWriters);
        break;
      case kDVRaw:
        m_pWriter = std::make_unique<CRawDVWriter>(m_pDataWriters);
        break;
      case kDVMxf:
      case kDVMxfOP1a:
      case kDVXDCam:
        if (m_nDVKind >= 2 && m_nFileType != kDVXDCam) {
          // Kind 2 maps to 9; kind 3 maps to 7 when the target is progressive and to 8 when
          // interlaced. The same numbers are used for OPAtom and the clip information below, so
          // the three must change together.
          const int codec = m_nDVKind == 2 ? 9 : (m_bTargetProgressive ? 7 : 8);
          // An audio depth other than 16 is passed as 24 here.
          m_pWriter = std::make_unique<COP1AMXFWriter>(qvn::media::OvxVideoCodecOf(codec), WriterParameter{"AudioBits", static_cast<std::uint8_t>(m_nAudioBits == 16 ? 16 : 24), std::nullopt},
                                                       m_pDataWriters, 1);
        } else {
          // 25 Mb/s kinds: the DVCAM template writer.
          m_pWriter = std::make_unique<CMXFDVWriter>(m_pDataWriters, m_sMxfSamplesPath);
        }
        break;
      case kDVVrk:
        // The block format holds DVCPRO 50 and HD frames only, as the servers
        // do: it has no video format for 25 Mb/s DV, and the writer's DIF
        // analysis would refuse the first frame after the file was opened.
        if (m_nDVKind >= 2)
          m_pWriter = std::make_unique<BaseDVCProVrkWriter<CVrkMxfFormatWriter>>(&m_clipInfo, nullptr, false);
        else
          LOG4CXX_ERROR(EncoderLog(), "This=" << Hex(this)
                                              << ", the Vrk MXF block file holds DVCPRO 50 and DVCPRO HD only: choose "
                                                 "VType DVCPro50 or DVCProHD, or another FType for DV 25");
        break;
      case kDVOPAtom: {
        const int codec = m_nDVKind == 0 ? 20 : m_nDVKind == 1 ? 21 : m_nDVKind == 2 ? 9 : (m_bTargetProgressive ? 7 : 8);
        m_pWriter = std::make_unique<CAvidOPAtomWriter>(qvn::media::OvxVideoCodecOf(codec), 1, m_nAudioBits == 24 ? 24 : 16, false);
        break;
      }
      // A code without a case leaves m_pWriter null, which the check after the switch turns into
      // error 120.
      default:
        break;
    }
  }
  if (!m_pWriter) {
    ReportError(VrkCommon::EncodersError(120, "FAILED to Create Writer !"));
    LOG4CXX_ERROR(EncoderLog(), "This=" << Hex(this) << ", FAILED to Create Writer for type " << m_nFileType << " !");
    return 120;
  }
  // Installed before ConfigWriter and Open, so the handler is already in place while they run.
  m_pWriter->SetReportHandler(m_pReportHandler);
  const std::string writerCfg = BuildWriterConfig(m_sExternalPath, m_bExternalRef);
  m_clipInfo.m_nVideoBitrate = m_nVideoRate / 1000000;
  ReportStatus(24, m_clipInfo.m_nVideoBitrate);
  m_clipInfo.m_nAspectRatio = m_nTargetAspect == 3 ? 3 : 2;
  const int codec = m_nDVKind == 0 ? 20 : m_nDVKind == 1 ? 21 : m_nDVKind == 2 ? 9 : (m_bTargetProgressive ? 7 : 8);
  m_clipInfo.m_nVideoCodec = qvn::media::OvxVideoCodecOf(codec);
  ReportStatus(23, codec);
  // Height decides first: 1080 gives 4 and 720 gives 3. SD is split by system, so 576 lines of
  // system 3 give 2 and 480 lines give 1.
  m_clipInfo.m_nVideoStandard =
      m_nTargetHeight == 1080 ? 4 : m_nTargetHeight == 720 ? 3 : (m_nTargetVideoSystem == 3 ? 2 : 1);
  ReportStatus(12, m_clipInfo.m_nVideoStandard);
  m_clipInfo.m_nProgressive = m_bTargetProgressive ? 1 : 0;
  m_clipInfo.SetVideoSystem(m_nTargetVideoSystem);
  ReportStatus(5, m_nTargetVideoSystem);
  ReportStatus(14, 0);
  // The writer may change the channel count to one it can store. The cap of 16 matches the pointer
  // array in WriteEncoded.
  m_nWriterChannels = std::min(m_pWriter->MapAudioChannelCount(m_nTargetAudioChannels), 16);
  // Four-channel groups, rounded up; more than four become four (16 channels).
  m_clipInfo.SetAudioChannels(m_nWriterChannels, true);
  // The name the job gives the clip (its file as the request names it), else the target.
  if (m_clipInfo.m_szName.empty()) m_clipInfo.m_szName = target;
  ReportStatus(3, 1);
  // The writers read the clip information back from the metadata text they are given.
  const std::string metadata = withMetadata ? VrkMXFInfoEx::GetMetadataXmlString(m_clipInfo, "", 0) : std::string();
  // Must follow the assignments to m_clipInfo, because the metadata text is built from it. A job
  // without clip metadata passes null instead.
  m_pWriter->ConfigWriter(writerCfg.c_str(), withMetadata ? metadata.c_str() : nullptr);
  if (m_pWriter->Open(target) != 0) {
    // Dropping the writer makes later AddFrame and WriteFrame calls return 120 instead of using
    // one that never opened.
    m_pWriter.reset();
    ReportError(VrkCommon::EncodersError(118, "Writer FAILED to OpenDV !"));
    return 118;
  }
  LOG4CXX_INFO(EncoderLog(), "[" << Hex(this) << "] Writer Created ...");
  return 0;
}

// The steps depend on each other: the target format needs the source format, and the writer needs
// the final kind, flags and channel count. Result 118 from the writer step is returned as 120,
// while -1 is passed on unchanged.
int CDVEncoder::InitFrameFormat(int channels, int width, int height, int scanMode) {
  if (int rc = SetupSrcFormat(scanMode, width, height)) return rc;
  if (int rc = SetupTargetFormat(width, height, channels)) return rc;
  if (int rc = InitializeWriter(); rc != 0) {
    if (rc == -1) return -1;
    if (!m_pWriter && rc != 118) {
      ReportError(VrkCommon::EncodersError(120, "Failed to Create Writer !!"));
      LOG4CXX_ERROR(EncoderLog(), "This=" << Hex(this) << ", Failed to Create Writer !!");
    }
    return 120;
  }
  WriterInit init = TargetWriterInit(m_nWriterChannels);
  // A lone channel has no partner to pair with: it is written mono.
  init.stereo = m_cfg.stereo && m_nWriterChannels != 1;
  init.progressive = m_bTargetProgressive;
  init.codecFlags = m_nFlags;
  init.keepClosedCaptions = m_bKeepClosedCaptions;
  init.maxAudioOutputs = 16;
  // Starts as a failure, so an exception caught below ends in the same error 4 as a refusal by the
  // writer.
  int initialized = -1;
  try {
    initialized = m_pWriter->Initialize(init);
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(EncoderLog(), "This=" << Hex(this) << ", writer initialisation: " << e.what());
  }
  if (initialized != 0) {
    ReportError(VrkCommon::EncodersError(4, "DVEncoder: FAILED to Initialize Writer !"));
    return 4;
  }
  ReportStatus(27, 1);
  m_bInitialized = true;
  return 0;
}

// At 720 lines frames 0, 2 and 4 get m_nFlags as it is, and frames 1, 3 and 5 get it with the pair
// bit flipped. The value must be read before m_nFramesEncoded is raised.
std::uint32_t CDVEncoder::FrameFlags() const {
  // 720-line frames alternate by their index, whichever thread encodes them.
  return m_nTargetHeight == 720 && (m_nFramesEncoded & 1) ? m_nFlags ^ kit::kDvFlagSecondOfPair : m_nFlags;
}

// Shared by both encoding paths and by WriteFrame. A size of 0 means that no encoded frame was
// produced and gives 105, as does any error of the writer.
int CDVEncoder::WriteEncoded(const std::uint8_t* bytes, std::uint32_t size, float** audio, int samples, int channels) {
  if (size == 0) return 105;
  AudioChannelList list = MakeAudioChannelList(audio, channels, samples);
  const AudioChannelList mapped = MapAudioChannels(m_nFramesEncoded, list, m_nWriterChannels, m_nTargetVideoSystem);
  float* pointers[16];
  // The mapped list is const, so its pointers are copied to an array that can be passed as
  // float**. The copy takes the whole list, which therefore must not exceed 16 entries.
  std::copy(std::begin(mapped.channels), std::end(mapped.channels), pointers);
  const int rc = m_pWriter->WriteVideoFrame(bytes, size, mapped.count ? pointers : nullptr,
                                            static_cast<std::uint32_t>(mapped.samples),
                                            static_cast<std::uint32_t>(mapped.count));
  return rc == 0 ? 0 : 105;
}

// Looks only at the oldest busy worker, which keeps frames in order: if the second finishes before
// the first, its frame waits. With all false it stops at the first unfinished job; with all true
// it waits for each. After a write error, a full drain writes nothing more but still empties the
// queue.
int CDVEncoder::DrainWorkers(bool all) {
  int rc = 0;
  while (!m_busy.empty()) {
    Worker* w = m_busy.front();
    if (!all && !w->IsDone()) break;
    if (all) w->WaitDone(10000);
    if (rc == 0) rc = WriteEncoded(w->out.data(), w->size, w->audioPointers.data(), w->samples, w->channels);
    m_busy.pop_front();
    m_free.push_back(w);
    if (rc != 0 && !all) break;
  }
  return rc;
}

// Expects the caller to hold the encoder lock. With workers, the result can belong to an earlier
// frame, because write errors show up only when that frame is drained.
int CDVEncoder::EncodeAndWrite(std::uint8_t* picture, const AudioChunk& audio) {
  const auto w = static_cast<std::uint32_t>(m_nTargetWidth), h = static_cast<std::uint32_t>(m_nTargetHeight);
  const std::uint32_t flags = FrameFlags();
  if (m_pCodec) {
    const std::uint32_t n = kit::DvEncoderEncode(m_pCodec, picture, w * 2, m_output.data(),
                                                 static_cast<std::uint32_t>(m_output.size()), w, h, flags, kYUY2);
    const int rc = WriteEncoded(m_output.data(), n, const_cast<float**>(audio.channels.data()), audio.samples,
                                static_cast<int>(audio.channels.size()));
    ++m_nFramesEncoded;
    return rc;
  }
  if (m_free.empty()) {
    // When every worker is busy, the oldest gets one second to finish. If it does not, 1 tells the
    // caller that this frame was not taken.
    if (m_busy.empty() || !m_busy.front()->WaitDone(1000)) return 1;
  }
  if (int rc = DrainWorkers(false)) return rc;
  if (m_free.empty()) return 1;
  Worker* worker = m_free.front();
  m_free.pop_front();
  // Submit copies the picture, so AddFrame can reuse m_sdPicture for the next frame while this one
  // is still being encoded.
  worker->Submit(picture, w, h, flags, audio);
  m_busy.push_back(worker);
  ++m_nFramesEncoded;
  return 0;
}

// For callers that do not hold the encoder lock. The lock is a plain std::mutex, so calling this
// with it already held by the same thread would deadlock.
int CDVEncoder::AddFrameLocked(std::uint8_t* data, int width, int height, int chroma, std::uint32_t fourCC,
                               float** audio, int samples, int channels) {
  std::lock_guard<std::mutex> guard(m_encoderLock);
  return AddFrame(data, width, height, chroma, fourCC, audio, samples, channels);
}

int CDVEncoder::AddFrame(std::uint8_t* data, int width, int height, int chroma, std::uint32_t fourCC, float** audio,
                         int samples, int channels) {
  // The base's PushFrame holds the encoder lock around this call.
  if (!data || width <= 0 || height <= 0) {
    ReportError(VrkCommon::EncodersError(117, "DVEncoder: NO Video Data IN !"));
    return 117;
  }
  // A host that gives frames without a format first: the first frame's
  // size sets it up and opens the writer, as the other encoders do.
  if (m_nTargetWidth == 0 || m_nTargetHeight == 0) {
    if (const int rc = InitFrameFormat(channels, width, height, 0); rc != 0) return rc;
  }
  if (!m_pWriter) return 120;
  std::uint8_t* pictures[2] = {};
  std::vector<AudioChunk> chunks;
  // One input frame can yield up to two pictures, with unused slots left null. Audio chunks are
  // matched to pictures by index.
  int rc = ConvertInputFrame(data, width, height, fourCC, chroma, audio, samples, channels, pictures, chunks);
  // A held frame counts as received, though nothing is encoded for it in this call.
  if (rc == kFrameHeld) {
    ++m_nSrcFrameCount;
    ++m_nFramesPushed;
    return 0;
  }
  if (rc != 0) {
    ReportError(VrkCommon::EncodersError(rc, "FAILED to convert frame !"));
    return rc;
  }
  for (int i = 0; i < 2 && rc == 0; ++i) {
    std::uint8_t* pic = pictures[i];
    if (!pic) continue;
    if (m_nDVKind != 3) {
      // DV stores the lower field first: the picture goes one line down, the top line stays.
      const std::size_t line = static_cast<std::size_t>(m_nTargetWidth) * 2;
      const std::size_t bytes = line * static_cast<std::size_t>(m_nTargetHeight);
      // Moved in a copy: the picture may be the host's or a held one.
      m_sdPicture.resize(bytes);
      std::memcpy(m_sdPicture.data() + line, pic, bytes - line);
      std::memcpy(m_sdPicture.data(), pic, line);
      pic = m_sdPicture.data();
    }
    // The frame the configuration names becomes the clip's thumbnail, once.
    if (m_nGrabOffset >= 0 && static_cast<unsigned>(m_nFramesEncoded) >= static_cast<unsigned>(m_nGrabOffset)) {
      const auto thumbnail = MakeThumbnail(kYUY2, m_nTargetHeight, pic, m_nTargetWidth, 2);
      if (!thumbnail.empty()) m_pWriter->SetThumbnail(thumbnail.data(), 80, 60, 24);
      m_nGrabOffset = -1;
    }
    const AudioChunk none;
    rc = EncodeAndWrite(pic, i < static_cast<int>(chunks.size()) ? chunks[static_cast<std::size_t>(i)] : none);
    ++m_nTargetFrameCount;
  }
  ++m_nSrcFrameCount;
  ++m_nFramesPushed;
  // Code 1 only says that no worker was free, so it is returned without an error report.
  if (rc != 0 && rc != 1) ReportError(VrkCommon::EncodersError(rc, "DVEncoder: FAILED to Write DV Frame !"));
  return rc;
}

// Takes a frame that is already encoded, so it bypasses conversion, codecs and workers and goes
// straight to the writer. It takes no lock itself, and it turns any write failure into 107.
int CDVEncoder::WriteFrame(const std::uint8_t* data, int size, float** audio, int samples, int channels) {
  if (!m_pWriter) {
    ReportError(VrkCommon::EncodersError(120, "CDVEncoder::WriteFrame - Writer NOT Created !!"));
    return 120;
  }
  if (!data || size <= 0) return 117;
  if (WriteEncoded(data, static_cast<std::uint32_t>(size), audio, samples, channels) != 0) {
    ReportError(VrkCommon::EncodersError(107, "*** DVEncoder - WriteFrame failure"));
    return 107;
  }
  ++m_nFramesPushed;
  ++m_nFramesEncoded;
  return 0;
}

// The worker threads must have been stopped first, since Run uses both the codec and the Worker
// that are destroyed here.
void CDVEncoder::ReleaseCodec() {
  kit::EncoderGlobalLock lock;
  kit::DvEncoderFree(m_pCodec);
  m_pCodec = nullptr;
  for (auto& w : m_workers) {
    kit::DvEncoderFree(w->codec);
    w->codec = nullptr;
  }
  m_workers.clear();
}

// Can be called again, as the destructor does after an explicit Close: with no workers and no
// writer left it does nothing more than release empty codec pointers, and it returns 0. Mode 1
// forces the writer closed; other modes close it normally.
int CDVEncoder::Close(int mode) {
  LOG4CXX_INFO(EncoderLog(), "This=" << Hex(this) << ", DVEncoder Close");
  int rc = 0;
  if (!m_workers.empty()) {
    // Pending frames are written while the writer is still open, and only then are the threads
    // told to quit, because a quit request would discard a job not yet started.
    if (m_pWriter) rc = DrainWorkers(true);
    for (auto& w : m_workers) w->Stop();
    m_busy.clear();
    m_free.clear();
  }
  {
    std::lock_guard<std::mutex> guard(m_encoderLock);
    if (m_pWriter) {
      // Systems below 6 report two for each frame, the others one: 100 frames give 200 for system
      // 3 and 100 for system 6.
      ReportStatus(25, m_nTargetVideoSystem < 6 ? 2 * m_nFramesEncoded : m_nFramesEncoded);
      ReportStatus(8, 0);
      if (mode == 1) m_pWriter->ForceCloseWriter();
      else m_pWriter->CloseWriter();
      m_pWriter.reset();
    }
    ReleaseCodec();
  }
  // An error from the last drained frames is returned only now, so the writer is closed and the
  // codecs are freed in that case too.
  if (rc != 0) {
    ReportError(VrkCommon::EncodersError(116, "FAILED to close DVEncoder !"));
    return 116;
  }
  return 0;
}

}  // namespace VrkEncoder
