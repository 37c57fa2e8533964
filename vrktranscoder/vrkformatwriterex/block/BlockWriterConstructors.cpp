/*
 * Fills a table that maps writer names to functions building them, so that a writer can be chosen
 * by text. Each function creates the writer without outside clip information or settings, then
 * copies in the clip information of the context if there is any. Local MXF writers receive
 * context.bavd, and the FTP server writers receive context.serverClients.
 */
#include "vrktranscoder/vrkformatwriterex/block/BlockWriterConstructors.h"

#include "vrktranscoder/vrkformatwriterex/block/OvxFtpFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/block/OvxFtpXDCAMHDWriter.h"
#include "vrktranscoder/vrkformatwriterex/block/VrkCodecWriters.h"

namespace {

// The writer keeps its own copy of the clip information: the one it is given
// belongs to the frame format writer.
template <class Writer>
std::unique_ptr<CVrkFormatWriter> BuildLocal(const WriterBuildContext& context) {
  auto writer = std::make_unique<Writer>(nullptr, nullptr, context.bavd);
  // Without clip information in the context the writer keeps what it was constructed with.
  if (context.clipInfo) writer->Info() = *context.clipInfo;
  return writer;
}

// Differs from BuildLocal in the third constructor argument. COvxFtpFormatWriter calls that
// factory in Open for every server address, and makes its own clients when it is empty.
template <class Writer>
std::unique_ptr<CVrkFormatWriter> BuildServer(const WriterBuildContext& context) {
  auto writer = std::make_unique<Writer>(nullptr, nullptr, context.serverClients);
  if (context.clipInfo) writer->Info() = *context.clipInfo;
  return writer;
}

}  // namespace

// The text is the lookup key and nothing ties it to the template argument beside it, so change
// both together.
void AddBlockWriterConstructors(CWriterConstructorTable& table) {
  table.Add("BaseIMXVrkWriter<CVrkMxfFormatWriter>", BuildLocal<BaseIMXVrkWriter<CVrkMxfFormatWriter>>);
  table.Add("BaseMjpegVrkWriter<CVrkMxfFormatWriter>", BuildLocal<BaseMjpegVrkWriter<CVrkMxfFormatWriter>>);
  table.Add("BaseDNxHDVrkWriter<CVrkMxfFormatWriter>", BuildLocal<BaseDNxHDVrkWriter<CVrkMxfFormatWriter>>);
  table.Add("BaseDNxHDVrkWriter<COvxFtpFormatWriter>", BuildServer<BaseDNxHDVrkWriter<COvxFtpFormatWriter>>);
  table.Add("BaseAVCIntraVrkWriter<CVrkMxfFormatWriter>", BuildLocal<BaseAVCIntraVrkWriter<CVrkMxfFormatWriter>>);
  table.Add("BaseAVCIntraVrkWriter<COvxFtpFormatWriter>", BuildServer<BaseAVCIntraVrkWriter<COvxFtpFormatWriter>>);
  table.Add("BaseDVCProVrkWriter<CVrkMxfFormatWriter>", BuildLocal<BaseDVCProVrkWriter<CVrkMxfFormatWriter>>);
  table.Add("BaseDVCProVrkWriter<COvxFtpFormatWriter>", BuildServer<BaseDVCProVrkWriter<COvxFtpFormatWriter>>);
  table.Add("BaseProResVrkWriter<CVrkMxfFormatWriter>", BuildLocal<BaseProResVrkWriter<CVrkMxfFormatWriter>>);
  table.Add("BaseProResVrkWriter<COvxFtpFormatWriter>", BuildServer<BaseProResVrkWriter<COvxFtpFormatWriter>>);
  table.Add("BaseIMXVrkWriter<COvxFtpFormatWriter>", BuildServer<BaseIMXVrkWriter<COvxFtpFormatWriter>>);
  table.Add("BaseMjpegVrkWriter<COvxFtpFormatWriter>", BuildServer<BaseMjpegVrkWriter<COvxFtpFormatWriter>>);
  table.Add("COvxFtpXDCAMHDWriter", BuildServer<COvxFtpXDCAMHDWriter>);
}
