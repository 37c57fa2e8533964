#pragma once

#include <memory>

#include "jobs/handler/JobHandler.h"

// The transcode re-typing's questions answered by the media readers: Ovx
// clips over FTP by their URL, the source's video essence type by
// identifying the file, HDV by a reader's video information. The program
// gives it to the handler's options.
std::shared_ptr<ITranscodeSourceProbe> MakeReaderTranscodeProbe();
