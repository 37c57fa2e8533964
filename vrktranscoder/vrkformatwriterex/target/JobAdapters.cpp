/*
 * Carries the job's writer calls over to the frame format writer and the frame target. The factory
 * builds a writer for one destination and wraps it; the job gives the wrapper its tracks and opens
 * it, and AddAsyncWriter then takes the inner writer out and hands it to the target. From then on
 * the wrapper is empty: InitTracks does nothing and OpenAndConfigure returns false, so both belong
 * before the hand-over.
 */
#include "vrktranscoder/vrkformatwriterex/target/JobAdapters.h"

#include "ftp/jobio/JobRecords.h"
#include "vrktranscoder/vrkformatwriterex/base/WriterLog.h"

FrameFormatWriterConfig ToFrameFormatWriterConfig(const qvn::jobio::WriterConfig& c) {
  FrameFormatWriterConfig f;
  f.asynchronous = c.bAsyncWriter;
  f.singleAudioFile = c.bSingleAudioFile;
  f.allFrames = c.bAllFrames;
  f.stereo = c.bStereo;
  f.keepAncillary = c.bKeepCaptions;
  f.bigEndianAudio = c.bBigEndianAudio;
  // Only 24 stays 24; 0, 16, 20 or 32 all become 16.
  f.audioBits.value = static_cast<std::uint8_t>(c.nAudioBits == 24 ? 24 : 16);
  f.maxAudiosOut.value = static_cast<std::uint8_t>(c.nMaxAudiosOut);
  f.blockLayout = static_cast<std::uint8_t>(c.nBlockSize);
  f.writerType = c.nWriterType;
  f.wrapper = c.nWrapperType;
  return f;
}

CJobFormatWriter::CJobFormatWriter(std::unique_ptr<CFrameFormatWriter> writer, int viewCount)
    : m_pWriter(std::move(writer)), m_nViewCount(viewCount), m_pCloseMode(std::make_shared<VrkCommon::DestinationCloseMode>()) {
  // The close mode is shared with the writer, so a failure marked through the wrapper still
  // reaches it after Take().
  if (m_pWriter) m_pWriter->SetCloseMode(std::shared_ptr<VrkCommon::ICloseMode>(m_pCloseMode));
}

void CJobFormatWriter::InitTracks(const qvn::jobio::ViewTrackLayout& layout) {
  if (!m_pWriter) return;
  // Clamped before the cast to unsigned: -1 would otherwise become 4294967295 phases.
  const auto factor = static_cast<std::uint32_t>(layout.nSuperMotionFactor < 1 ? 1 : layout.nSuperMotionFactor);
  m_pWriter->InitDecoder(FrameFormatWriter::BuildViewTrackLayout(layout.nView, m_nViewCount, factor));
}

bool CJobFormatWriter::OpenAndConfigure(const std::string& blockWriterConfig) {
  return m_pWriter && m_pWriter->OpenAndConfigure(blockWriterConfig);
}

std::int32_t CJobFrameTarget::WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& container) {
  return m_pTarget->WriteFrame(std::const_pointer_cast<zok::ISampleContainer>(container));
}

void CJobFrameTarget::AddAsyncWriter(std::unique_ptr<qvn::jobio::IFrameWriter> writer) {
  if (auto* pipeline = dynamic_cast<CJobPipelineWriter*>(writer.get())) {
    // A wrapper already emptied by Take() adds nothing and logs nothing.
    if (auto inner = pipeline->Take()) m_pTarget->AddAsyncWriter(std::move(inner));
    return;
  }
  auto* format = dynamic_cast<CJobFormatWriter*>(writer.get());
  if (!format) {
    LOG4CXX_ERROR(WriterLogger(), "CJobFrameTarget::AddAsyncWriter: writer of an unknown kind refused");
    return;
  }
  auto inner = format->Take();
  if (!inner) return;
  m_pTarget->AddAsyncWriter(std::move(inner));
}

VrkCommon::IReportHandler* CJobWriterFactories::ReportHandlerFor(qvn::jobio::IQvnDestination& destination) const {
  if (m_pHandler) return m_pHandler;
  auto* source = dynamic_cast<VrkCommon::IReportHandlerSource*>(&destination);
  return source ? source->GetReportHandler() : nullptr;
}

std::unique_ptr<qvn::jobio::IFormatWriter> CJobWriterFactories::CreateFrameFormatWriter(
    qvn::media::OvxVideoCodec codec, const qvn::jobio::IClipInformation* clipInfo, qvn::jobio::WriterConfig& config,
    qvn::jobio::IQvnDestination& destination) {
  VrkMXFInfoEx info;
  if (clipInfo) {
    // Assigns the base part only; what VrkMXFInfoEx adds keeps its defaults until SetTarget.
    static_cast<VrkMXFInfo&>(info) = clipInfo->GetInfo();
    // A clip naming no views counts as one, since this number becomes the view count of
    // InitTracks.
    if (info.m_byNumberOfVideos == 0) info.m_byNumberOfVideos = 1;
  }
  info.SetTarget(config.sTargetPath, qvn::media::Code(config.nWrapperType));
  FrameFormatWriterConfig ffc = ToFrameFormatWriterConfig(config);
  auto writer = FrameFormatWriter::CreateFrameFormatWriter(codec, &info, ffc, ReportHandlerFor(destination), m_table);
  // The factory may change allFrames, so the result goes back to the job, also when no writer was
  // built.
  config.bAllFrames = ffc.allFrames;
  if (!writer) return nullptr;
  return std::make_unique<CJobFormatWriter>(std::move(writer), info.m_byNumberOfVideos);
}
