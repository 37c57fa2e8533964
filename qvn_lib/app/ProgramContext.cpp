/*
 * Assembles the parts the program runs with: writer table, media tools, NLE export, decoders,
 * encoders and plug-in loaders. The plug-in folders come first, because the loaders and the NLE
 * options made later take them from the context.
 */
#include "qvn_lib/app/ProgramContext.h"

#include "qvn_lib/app/MediaToolWiring.h"
#include "qvn_lib/app/NleExportWiring.h"
#include "platform/plugin/Plugin.h"
#include "transcoder/frameencoder/ModuleFrameEncoder.h"
#include "transcoder/redecoders/VideoDecoderExFactory.h"
#include "vrktranscoder/vrkformatwriterex/mxf/IMXMXFWriter.h"
#include "writers/avid/AvidOPAtomWriter.h"
#include "writers/avid/common/Umid.h"

namespace quorvane_app {

ProgramContext MakeProgramContext(const std::filesystem::path& program) {
  ProgramContext context;
  // With an empty path the list stays empty and is passed on like that.
  if (!program.empty()) context.pluginFolders = qvn::platform::plugin::ProgramPluginFolders(program);
  // A copy: the default table keeps only the format writers' own classes.
  context.writers = DefaultWriterConstructors();
  // These calls extend the context's own table, so they have to follow the assignment above, which
  // would overwrite their entries.
  AddRawWriterConstructors(context.writers);
  AddAvidOPAtomWriterConstructors(context.writers);
  // The IMX writer's identifiers: version 1 UUIDs whose clock sequence goes
  // on in the state file of the data root.
  AddIMXMXFWriterConstructors(context.writers, [](std::uint8_t out[16]) { qvn::avid::GenerateTimeBasedUuid(out); });
  context.mediaTool = std::make_shared<ProgramMediaTool>();
  context.edlMediaTool = std::make_shared<ProgramEdlMediaTool>();
  context.mediaToolLibrary = std::make_shared<VrkFluxbenchLibrary>(context.pluginFolders);
  nle_export::NleProcessorOptions nle;
  nle.pluginFolders = context.pluginFolders;
  context.nleProcessors = MakeProgramNleProcessorFactory(std::move(nle));
  context.makeDecoder = VideoDecoderExUtils::MakeVideoDecoderEx;
  context.encoders = std::make_shared<CEncoderDllLoader>(context.pluginFolders);
  // The lambda holds its own shared pointer to the loader, not a reference to the local context,
  // which is returned by value. The loader therefore lives as long as any copy of the maker, and
  // frame encoders share it with the other users of context.encoders.
  context.makeEncoder = [encoders = context.encoders](const std::shared_ptr<CVideoDecoderEx>& decoder,
                                                       const TranscodeSettings& settings) {
    return MakeFrameEncoder(decoder, settings, encoders);
  };
  context.splicer = std::make_shared<CSplicerLoader>(context.pluginFolders);
  context.sourceDecoders = std::make_shared<CBitmapExtractor::CCodecLoader>(context.pluginFolders);
  context.mixerPlugins = std::make_shared<CMMECodecManager>(context.pluginFolders);
  return context;
}

}  // namespace quorvane_app
