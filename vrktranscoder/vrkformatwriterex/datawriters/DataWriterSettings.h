#pragma once

// The data writers' registry values, read once by their creator and handed
// to the constructors.

#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatAsyncFileWriter.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"

struct DataWriterSettings {
  AsyncWriterSettings async;
  FileWriterSizes fileSizes;
};

// Windows thread priorities (-15 idle .. 15 time critical) as nice values.
int PriorityToNice(std::int32_t priority);

// HKEY_LOCAL_MACHINE "SOFTWARE\Vrk Systems\Common" and "...\VrkEdit Framework".
DataWriterSettings ReadDataWriterSettings();
