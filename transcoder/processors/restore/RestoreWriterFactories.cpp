/*
 * Builds a destination's format writer from a private copy of its full clip record and wraps it
 * for the job, leaving the work to the base class when only the smaller record is there.
 */
#include "transcoder/processors/restore/RestoreWriterFactories.h"

#include "mediavocab/clipinfo/VrkMXFInfoEx.h"

// The target path and wrapper go into the copy, so the destination's own record is unchanged.
std::unique_ptr<qvn::jobio::IFormatWriter> CRestoreWriterFactories::CreateFrameFormatWriter(
    qvn::media::OvxVideoCodec codec, const qvn::jobio::IClipInformation* clipInfo, qvn::jobio::WriterConfig& config,
    qvn::jobio::IQvnDestination& destination) {
  const auto* whole = clipInfo == nullptr ? nullptr : dynamic_cast<const VrkMXFInfoEx*>(&clipInfo->GetInfo());
  if (whole == nullptr) return CJobWriterFactories::CreateFrameFormatWriter(codec, clipInfo, config, destination);
  VrkMXFInfoEx info = *whole;
  if (info.m_byNumberOfVideos == 0) info.m_byNumberOfVideos = 1;
  info.SetTarget(config.sTargetPath, qvn::media::Code(config.nWrapperType));
  FrameFormatWriterConfig ffc = ToFrameFormatWriterConfig(config);
  auto writer = FrameFormatWriter::CreateFrameFormatWriter(codec, &info, ffc, ReportHandlerFor(destination), m_table);
  // Hands the writer's choice back through config, as ffc is local.
  config.bAllFrames = ffc.allFrames;
  if (!writer) return nullptr;
  return std::make_unique<CJobFormatWriter>(std::move(writer), info.m_byNumberOfVideos);
}
