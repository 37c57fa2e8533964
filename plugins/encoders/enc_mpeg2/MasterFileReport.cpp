/*
 * Makes the base writer's ReportMasterFile callable as a free function: the using-declaration in a
 * local derived struct makes it public.
 */
#include "plugins/encoders/enc_mpeg2/CodecEncoderParts.h"
#include "vrktranscoder/vrkformatwriterex/base/VrkFormatWriter.h"

namespace VrkEncoder {

namespace {

struct MasterFile : CVrkFormatWriter {
  using CVrkFormatWriter::ReportMasterFile;
};

}  // namespace

void ReportMasterFile(const std::string& path, VrkCommon::IReportHandler* handler) {
  MasterFile::ReportMasterFile(path, handler);
}

}  // namespace VrkEncoder
