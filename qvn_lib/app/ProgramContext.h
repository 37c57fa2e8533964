#pragma once

// What the program is made of, built once by main and handed by reference to
// whatever needs a part of it; tests build their own in place of setting
// process-wide defaults.

#include <filesystem>
#include <memory>
#include <vector>

#include "jobs/edl/EDLHandler.h"
#include "mmemixer/CodecManager.h"
#include "jobs/processors/generic/GenericProcessor.h"
#include "services/NleProcessorFactory.h"
#include "transcoder/base/FrameEncoder.h"
#include "transcoder/base/VideoDecoderEx.h"
#include "transcoder/grabs/BitmapExtractor.h"
#include "transcoder/module/EncoderDllLoader.h"
#include "transcoder/splicerloader/SplicerLoader.h"
#include "transcoder/mediatool/VrkFluxbench.h"
#include "vrktranscoder/vrkformatwriterex/target/FrameFormatWriter.h"

namespace quorvane_app {

struct ProgramContext {
  // The folders the program's plug-in searches go through, in order; empty:
  // the process's.
  std::vector<std::filesystem::path> pluginFolders;
  // The writer classes the program links: the format writers' own (the IMX
  // writer with the program's identifiers), the raw writer and the Avid
  // OP-Atom writers.
  CWriterConstructorTable writers;
  // The media tool program as the metadata jobs and the EDL backups ask it
  // about files no format handler opens.
  std::shared_ptr<QvnGeneric::IMediaTool> mediaTool;
  std::shared_ptr<qvn::jobedl::IMediaTool> edlMediaTool;
  // The media tool's library for the transcodes' growing-file checks,
  // loaded afresh as the job handler starts.
  std::shared_ptr<VrkFluxbenchLibrary> mediaToolLibrary;
  // The processors of the NLE export, for the job service's referencings
  // and the drop target.
  std::shared_ptr<jobsv2::INLEProcessorFactory> nleProcessors;
  // The transcoding pipeline's re-decoders (grabs, thumbnails, encoder
  // input) and frame encoders; a destination with an encoder profile is
  // refused at the door without the encoder maker.
  CVideoDecoderEx::Maker makeDecoder;
  CFrameEncoder::Maker makeEncoder;
  // The encoder libraries of the frame encoders and the transcodes'
  // modules, from the plug-in folders.
  std::shared_ptr<CEncoderDllLoader> encoders;
  // The smart-rendering library of the edit renders, from the plug-in
  // folders as the context is made.
  std::shared_ptr<CSplicerLoader> splicer;
  // The source plug-ins that decode the grabs and describe the transcodes of
  // files no format handler opens, from the plug-in folders.
  std::shared_ptr<CBitmapExtractor::CCodecLoader> sourceDecoders;
  // The mixers' source plug-ins, from the plug-in folders, which hold their
  // effect plug-ins too.
  std::shared_ptr<CMMECodecManager> mixerPlugins;
};

// PROGRAM: the program's own folder, whose plug-ins come before the data
// root's; empty: the searches use the process's folders.
ProgramContext MakeProgramContext(const std::filesystem::path& program = {});

}  // namespace quorvane_app
