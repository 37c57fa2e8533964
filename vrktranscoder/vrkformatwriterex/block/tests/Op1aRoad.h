#pragma once

// A local block-file copy of a media file the way a job makes it: the file's
// format handler, the frame target and the writer the factory builds for
// block files.

#include "formathandlers/handlers/FormatHandlerFactory.h"
#include "formathandlers/handlers/FormatHandlerSampleReader.h"
#include "vrktranscoder/vrkformatwriterex/target/FrameFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/target/FrameTarget.h"

#include <memory>
#include <string>

namespace blockfile {

// The frames written, or minus the stage that failed: 1 handler, 2 file
// information, 3 writer, 4 writer set-up, 5 frame target, 6 its writer,
// 7 its configuration, 8 a frame, 9 a writer dropped.
inline int CopyToBlockFile(const std::string& source, const std::string& out, int fields) {
  std::unique_ptr<CFormatHandler> handler(CreateFormatHandler(source.c_str(), 3));
  if (!handler) return -1;
  VrkMXFInfoEx info;
  int perFrame = 0;
  if (handler->InitVrkDataEx(&info, &perFrame, 0, 0, nullptr) != 0) return -2;
  info.SetTarget(out, 0);
  FrameFormatWriterConfig config;
  config.wrapper = qvn::media::WrapperType::kVrkMxf;
  config.blockLayout = 8;
  auto writer = FrameFormatWriter::CreateFrameFormatWriter(info.m_nVideoCodec, &info, config, nullptr);
  if (!writer) return -3;
  if (!writer->OpenAndConfigure("")) return -4;
  auto target = CreateFrameTarget(info.m_nVideoCodec);
  if (!target) return -5;
  if (!target->AddAsyncWriter(std::move(writer))) return -6;
  if (!target->Configure(fields, CTimeCode(), 0, fields)) return -7;
  int frames = 0;
  for (;; ++frames) {
    std::shared_ptr<zok::ISampleContainer> c;
    try {
      c = handler->ReadNextSamples(
          info, CTimeCode(static_cast<unsigned>(2 * frames), static_cast<VrkTbx::VideoSystem>(info.m_nVideoSystem)));
    } catch (FormatHandlerSampleReader::ReadStatus) {
      break;
    }
    if (target->WriteFrame(c) != 0) return -8;
  }
  target->CloseWriters();
  handler->CloseSrc();
  return target->FailedCount() == 0 ? frames : -9;
}

}  // namespace blockfile
