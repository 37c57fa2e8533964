/*
 * Builds the frame target of a grab job by giving every destination its own decoder and writer and
 * adding the writer to the target of the job's video type; a part that cannot be made throws, so
 * the caller never gets a half-filled target.
 */
#include "transcoder/grabs/GrabFrameTarget.h"

#include "ftp/jobio/QvnError.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "transcoder/base/VideoDecoderEx.h"
#include "transcoder/grabs/GrabWriter.h"

std::unique_ptr<CGrabFrameTarget> BuildGrabFrameTarget(const GrabJobTarget& job) {
  const std::string fatal = "[" + std::to_string(job.jobId) + "] FATAL ERROR - could not allocate memory!";
  std::shared_ptr<CFrameTarget> target = CreateFrameTarget(job.videoType);
  if (!target) throw CQvnError(XStatus_FormatNotSupported, fatal + ".");
  for (const auto& destination : job.destinations) {
    std::shared_ptr<CVideoDecoderEx> decoder = CVideoDecoderEx::Create(job.makeDecoder, job.videoType);
    if (!decoder) throw CQvnError(XStatus_FormatNotSupported, fatal);
    std::unique_ptr<CGrabWriter> writer =
        CreateGrabWriter(job.videoType, destination.outputPath, job.standardCode, decoder, job.targetPosition);
    if (!writer) throw CQvnError(XStatus_FormatNotSupported, fatal);
    // InitDecoder throws on a null layout, so a destination without a view skips it.
    if (destination.viewSelection) writer->InitDecoder(destination.viewSelection);
    writer->SetReportHandler(destination.report);
    target->AddAsyncWriter(std::move(writer));
  }
  return std::make_unique<CGrabFrameTarget>(std::move(target));
}
