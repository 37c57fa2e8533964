#pragma once

#include "vrktranscoder/vrkformatwriterex/target/FrameFormatWriter.h"

// Adds the block-format codec writers (local block files) to the table.
void AddBlockWriterConstructors(CWriterConstructorTable& table);
