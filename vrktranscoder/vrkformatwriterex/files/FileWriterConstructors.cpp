#include "vrktranscoder/vrkformatwriterex/files/FileWriterConstructors.h"

#include "vrktranscoder/vrkformatwriterex/files/DVWriter.h"
#include "vrktranscoder/vrkformatwriterex/target/FrameFormatWriter.h"

void AddFileWriterConstructors(CWriterConstructorTable& table) {
  table.Add("CRawDVWriter", [](const WriterBuildContext& c) -> std::unique_ptr<CVrkFormatWriter> {
    return std::make_unique<CRawDVWriter>(c.dataWriters);
  });
}
