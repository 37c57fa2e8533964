/*
 * Registers, under a name for each file writer, a lambda that builds it from a WriterBuildContext.
 * The raw DV and WAV writers receive the context's data writer factory, while the AVI ones are
 * built without it.
 */
#include "vrktranscoder/vrkformatwriterex/files/FileWriterConstructors.h"

#include "mediavocab/codec/MediaCodes.h"
#include "vrktranscoder/vrkformatwriterex/files/AVIFileWriter.h"
#include "vrktranscoder/vrkformatwriterex/files/DVWriter.h"
#include "vrktranscoder/vrkformatwriterex/files/WaveFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/target/FrameFormatWriter.h"

void AddFileWriterConstructors(CWriterConstructorTable& table) {
  table.Add("CRawDVWriter", [](const WriterBuildContext& c) -> std::unique_ptr<CVrkFormatWriter> {
    return std::make_unique<CRawDVWriter>(c.dataWriters);
  });
  table.Add("CIMXAviWriter", [](const WriterBuildContext&) -> std::unique_ptr<CVrkFormatWriter> {
    return std::make_unique<CIMXAviWriter>();
  });
  table.Add("CAVIDVWriter", [](const WriterBuildContext& c) -> std::unique_ptr<CVrkFormatWriter> {
    using qvn::media::OvxVideoCodec;
    const bool hd = c.codec == OvxVideoCodec::kDvcProHdP || c.codec == OvxVideoCodec::kDvcProHdI;
    // Only the DVCPRO 50 and DVCPRO HD codecs choose a value here; any other codec gets 0.
    return std::make_unique<CAVIDVWriter>(c.codec == OvxVideoCodec::kDvcPro50 ? 2 : hd ? 3 : 0);
  });
  table.Add("CWaveFormatWriter", [](const WriterBuildContext& c) -> std::unique_ptr<CVrkFormatWriter> {
    // Without a configuration the depth is 16 bits. The broadcast header starts off and the
    // channel map empty, and ConfigWriter may change both later.
    const std::uint32_t bits = c.config != nullptr ? static_cast<std::uint32_t>(c.config->audioBits.Get()) : 16;
    return std::make_unique<CWaveFormatWriter>(c.dataWriters, bits, false, std::string());
  });
}
