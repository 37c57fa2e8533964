/*
 * Builds the pipeline's decoders, encoders, thumbnail writers and grab writers behind the job
 * layer's factory interfaces. A decoder leaves CreateVideoDecoderEx wrapped in CJobVideoDecoder
 * and comes back later as a plain IVideoDecoder argument, from which Unwrap recovers the pipeline
 * decoder the writers need. Transcode destinations are first collected by a CJobEncodersInitiator,
 * and TakeFormatWriters then hands over their encoders. Where a decoder or destination cannot be
 * resolved, the thumbnail and grab factories return null, while the initiator logs the destination
 * and leaves it out.
 */
#include "transcoder/grabs/PipelineWriterFactories.h"

#include <log4cxx/logger.h>

#include "transcoder/grabs/GrabsLog.h"
#include "transcoder/grabs/GrabWriter.h"
#include "vrktranscoder/vrkformatwriterex/target/JobAdapters.h"

namespace qvn::grabs {
// PipelineThumbnail.cpp
std::unique_ptr<IFrameWriter> CreatePipelineThumbnailWriter(qvn::media::OvxVideoCodec codec, QUORVANE_DESTINATION* destination,
                                                            std::shared_ptr<CVideoDecoderEx> decoder);
// Null when the destination is not the job model's adapter. Both declarations repeat definitions
// from another unit, so a signature changed there must be changed here too.
QUORVANE_DESTINATION* JobDestinationRecord(qvn::jobio::IQvnDestination& destination);
}  // namespace qvn::grabs

namespace {

// Lets a pipeline encoder, shared with its initiator's bookkeeping, be owned
// by the frame target.
class CSharedEncoderWriter : public IFrameWriter {
 public:
  explicit CSharedEncoderWriter(std::shared_ptr<CFrameEncoder> encoder) : m_pEncoder(std::move(encoder)) {}
  bool Initialize(const std::shared_ptr<zok::ISampleContainer>& frame, std::int32_t length,
                  const CTimeCode& start) override {
    return m_pEncoder->Initialize(frame, length, start);
  }
  bool WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) override {
    return m_pEncoder->WriteFrame(frame);
  }
  void SetInOut(std::int32_t markIn, std::int32_t markOut) override { m_pEncoder->SetInOut(markIn, markOut); }
  void SetDuration(std::int32_t length) override { m_pEncoder->SetDuration(length); }
  void ReportTimeOut() override { m_pEncoder->ReportTimeOut(); }
  void ReportFailure() override { m_pEncoder->ReportFailure(); }
  bool IsFinished() override { return m_pEncoder->IsFinished(); }
  void InitDecoder(const std::shared_ptr<zok::IInfoContainer>& selection) override {
    m_pEncoder->InitDecoder(selection);
  }

 private:
  std::shared_ptr<CFrameEncoder> m_pEncoder;
};

// An automatic grab writer that the job frame target serves to the pipeline
// (as a pipeline writer) and the job plumbing configures.
class CJobAutoGrabWriter : public qvn::jobio::IAutoGrabWriter, public CJobPipelineWriter {
 public:
  // The raw pointer has to be read before the writer is moved from, yet argument order is not
  // fixed. It works because the private constructor takes an rvalue reference: nothing is moved
  // until its base is initialised, when grab already holds the address. Taking the writer by value
  // there could leave m_pGrab null.
  explicit CJobAutoGrabWriter(std::unique_ptr<CAutoGrabWriter> writer)
      : CJobAutoGrabWriter(writer.get(), std::move(writer)) {}
  void SetGrabConfiguration(std::uint32_t intervalFields, const qvn::jobio::QvnJobTimecode& start,
                            std::uint32_t startField, int superMotionFactor) override {
    AutoGrabConfiguration configuration;
    configuration.interval = intervalFields;
    configuration.date = start.date;
    configuration.startField = startField;
    // Zero and negative factors become 1.
    configuration.sslmFactor = superMotionFactor > 0 ? static_cast<std::uint32_t>(superMotionFactor) : 1u;
    m_pGrab->SetGrabConfiguration(configuration);
  }
  void SetGrabOptions(std::int32_t width, std::int32_t height) override {
    // A plain cast would turn -1 into 4294967295, so sizes that are not positive go on as 0.
    m_pGrab->SetGrabSize(width > 0 ? static_cast<std::uint32_t>(width) : 0u,
                         height > 0 ? static_cast<std::uint32_t>(height) : 0u);
  }
  void InitTracks(const qvn::jobio::ViewTrackLayout&) override {}

 private:
  CJobAutoGrabWriter(CAutoGrabWriter* grab, std::unique_ptr<CAutoGrabWriter>&& writer)
      : CJobPipelineWriter(std::move(writer)), m_pGrab(grab) {}
  // Owned by the pipeline writer base, then by the frame target.
  CAutoGrabWriter* m_pGrab;
};

}  // namespace

std::shared_ptr<CVideoDecoderEx> CJobVideoDecoder::Unwrap(const std::shared_ptr<qvn::jobio::IVideoDecoder>& decoder) {
  // A dynamic_cast of a null pointer gives null, so an empty decoder and one of another type both
  // come out as null, and callers need a single test.
  const auto* job = dynamic_cast<const CJobVideoDecoder*>(decoder.get());
  return job ? job->Decoder() : nullptr;
}

CJobEncodersInitiator::CJobEncodersInitiator(int view, Resolver resolver, CFrameEncoder::Maker makeEncoder)
    : m_initiator(view, std::move(makeEncoder)), m_resolver(std::move(resolver)) {}

void CJobEncodersInitiator::AddTrandscodeDestination(qvn::jobio::IQvnDestination& destination,
                                                     const std::string& blockWriterConfig,
                                                     const std::shared_ptr<qvn::jobio::IVideoDecoder>& decoder,
                                                     int superMotionFactor) {
  // An empty resolver is treated like a destination it does not know.
  TranscodeDestination* target = m_resolver ? m_resolver(destination) : nullptr;
  auto pipelineDecoder = CJobVideoDecoder::Unwrap(decoder);
  if (!target || !pipelineDecoder) {
    // The method returns nothing, so this log line is the sign that the destination was dropped.
    // When both parts are missing, the message names the destination.
    LOG4CXX_ERROR(qvn::grabs::Logger(), "AddTrandscodeDestination: "
                                            << (target ? "no video decoder" : "unknown destination") << ", left out");
    return;
  }
  m_initiator.AddTrandscodeDestination(*target, blockWriterConfig,
                                       superMotionFactor > 0 ? static_cast<std::uint32_t>(superMotionFactor) : 1u,
                                       pipelineDecoder);
}

std::vector<std::unique_ptr<qvn::jobio::IFrameWriter>> CJobEncodersInitiator::TakeFormatWriters() {
  std::vector<std::unique_ptr<qvn::jobio::IFrameWriter>> writers;
  // Two layers: CSharedEncoderWriter lets the shared encoder sit under unique ownership, and
  // CJobPipelineWriter gives it the job layer's interface. The order of the encoders is kept.
  for (auto& encoder : m_initiator.TakeEncoders())
    writers.push_back(std::make_unique<CJobPipelineWriter>(std::make_unique<CSharedEncoderWriter>(std::move(encoder))));
  return writers;
}

CPipelineWriterFactories::CPipelineWriterFactories(Resolvers resolvers, int standardCode, Makers makers,
                                                   std::unique_ptr<qvn::jobio::IFrameWriterFactories> formatWriters)
    : m_resolvers(std::move(resolvers)),
      m_nStandardCode(standardCode),
      m_makers(std::move(makers)),
      m_pFormatWriters(std::move(formatWriters)) {
  // This resolver and the format writers get defaults; an empty transcodeDestination stays empty
  // and makes CJobEncodersInitiator leave its destinations out.
  if (!m_resolvers.thumbnailDestination) m_resolvers.thumbnailDestination = qvn::grabs::JobDestinationRecord;
  if (!m_pFormatWriters) m_pFormatWriters = std::make_unique<CJobWriterFactories>();
}

CPipelineWriterFactories::~CPipelineWriterFactories() = default;

std::unique_ptr<qvn::jobio::IFormatWriter> CPipelineWriterFactories::CreateFrameFormatWriter(
    qvn::media::OvxVideoCodec sourceCodec, const qvn::jobio::IClipInformation* clipInfo, qvn::jobio::WriterConfig& config,
    qvn::jobio::IQvnDestination& destination) {
  return m_pFormatWriters->CreateFrameFormatWriter(sourceCodec, clipInfo, config, destination);
}

std::shared_ptr<qvn::jobio::IVideoDecoder> CPipelineWriterFactories::CreateVideoDecoderEx(qvn::media::OvxVideoCodec sourceCodec) {
  auto decoder = CVideoDecoderEx::Create(m_makers.decoder, sourceCodec);
  if (!decoder) return nullptr;
  // Unwrap looks for this wrapper type; with another IVideoDecoder the thumbnail and grab
  // factories would return null.
  return std::make_shared<CJobVideoDecoder>(std::move(decoder));
}

std::unique_ptr<qvn::jobio::IFrameEncodersInitiator> CPipelineWriterFactories::CreateEncodersInitiator(int view) {
  // Resolver and maker are copied, not moved, so that further views can be served from the same
  // members.
  return std::make_unique<CJobEncodersInitiator>(view, m_resolvers.transcodeDestination, m_makers.encoder);
}

std::unique_ptr<qvn::jobio::IFrameWriter> CPipelineWriterFactories::CreateNLEThumbnailWriter(
    qvn::media::OvxVideoCodec, qvn::media::OvxVideoCodec sourceCodec, qvn::jobio::IQvnDestination& destination,
    const std::shared_ptr<qvn::jobio::IVideoDecoder>& decoder) {
  auto pipelineDecoder = CJobVideoDecoder::Unwrap(decoder);
  QUORVANE_DESTINATION* target = m_resolvers.thumbnailDestination ? m_resolvers.thumbnailDestination(destination) : nullptr;
  // Null tells the caller that no thumbnail will be written; a destination without clip
  // information gets the same answer through the check on writer below.
  if (!pipelineDecoder || !target) return nullptr;
  auto writer = qvn::grabs::CreatePipelineThumbnailWriter(sourceCodec, target, std::move(pipelineDecoder));
  if (!writer) return nullptr;
  return std::make_unique<CJobPipelineWriter>(std::move(writer));
}

std::unique_ptr<qvn::jobio::IAutoGrabWriter> CPipelineWriterFactories::CreateAutoGrabWriter(
    qvn::media::OvxVideoCodec sourceCodec, const std::string& path,
    const std::shared_ptr<qvn::jobio::IVideoDecoder>& decoder) {
  auto pipelineDecoder = CJobVideoDecoder::Unwrap(decoder);
  if (!pipelineDecoder) return nullptr;
  // The leading :: is needed, as the member of the same name would otherwise hide the free
  // function.
  auto writer = ::CreateAutoGrabWriter(sourceCodec, path, m_nStandardCode, std::move(pipelineDecoder));
  if (!writer) return nullptr;
  return std::make_unique<CJobAutoGrabWriter>(std::move(writer));
}
