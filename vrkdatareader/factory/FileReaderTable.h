#pragma once

// The one table of the reader class that reads a local media file: by the
// file's media-file type, its video data type and the data kind asked. The
// reader factory and the source plug-ins both make their file readers here.
// Gateway clips and server clips over FTP (types 37, 38 and 41) are no
// files: their readers are made by those who speak to the servers.

#include <cstdint>
#include <memory>
#include <string>

#include "vrkdatareader/base/MediaFileTypes.h"
#include "vrkdatareader/base/VrkDataReader.h"
#include "vrkdatareader/fileio/VrkFileReader.h"

namespace VrkDataReader {

// The reader of INFO's file as KIND, not yet opened; null when the type has
// no reader of that kind. *UNSUPPORTED is set for a type no reader serves
// at all (the MPEG stream files, 2 to 10, are read elsewhere and are not).
// A P2 clip XML (13) read as stored video reopens FILE on the clip's essence;
// with a null FILE (a look at which class would be made) it gives none.
// LOG prints the class of the toolkit's readers as the factory does.
std::shared_ptr<CVrkDataReader> FileReaderOfType(const MediaInfo& info, int32_t kind, CVrkFileReader* file,
                                                 const std::string& name, bool log, bool* unsupported);

}  // namespace VrkDataReader
