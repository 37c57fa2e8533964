#pragma once

#include "vrktranscoder/vrkformatwriterex/base/VrkFormatWriter.h"

// The start record of a destination's writer, from the job's first frame.
class WriterInitBuilder {
 public:
  // Throws std::runtime_error when the frame has no (usable) video.
  static WriterInit BuildWriterInit(const std::shared_ptr<const zok::ISampleContainer>& frame);
  static WriterInit getWriterInit(const std::shared_ptr<const zok::ISampleContainer>& frame, int codecVariant);
};
