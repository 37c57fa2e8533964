#pragma once

// Turns a path and what the caller wants of it (a data kind) into an opened
// reader of the right class: server-clip addresses and server FTP URLs by
// their form, files by their content. The outcome is reported in the
// request's MediaInfo record.

#include <cstdint>
#include <memory>
#include <string>

#include "vrkdatareader/base/MediaFileTypes.h"
#include "vrkdatareader/base/VrkDataReader.h"
#include "vrkdatareader/fileio/VrkFileReader.h"
#include "vrkdatareader/ovxftp/OvxFtpClipUrl.h"

class VrkMediaIdentifier;

namespace VrkDataReader {

std::shared_ptr<CVrkDataReader> CreateDataReader(MediaInfo& info, int32_t nDataKind, std::string sName);

// The error code reads 1 after a successful call too: success is the reader.
std::shared_ptr<CVrkDataReader> CreateDataReaderFromPath(const char* pszPath, MediaFileType nMediaFileType,
                                                         _VideoDataType nVideoDataType, int32_t nDataKind,
                                                         std::string sName, int32_t* pnErrorCode);

MediaFileType IdentifyMediaFileType(const char* pszPath, _VideoDataType* pnVideoDataType);

std::shared_ptr<CVrkDataReader> CreateOvxGwDataReader(MediaInfo& info, int32_t nDataKind, std::string sName);
// The same reader, owned by the caller alone.
std::unique_ptr<CVrkDataReader> OpenOvxGwDataReader(MediaInfo& info, int32_t nDataKind);

// Not yet opened; null when no reader class serves the type and kind.
std::shared_ptr<CVrkDataReader> CreateFileDataReader(MediaInfo& info, int32_t nDataKind, CVrkFileReader* pFileReader,
                                                     std::string sName);

// Finishes a request whose path IDENTIFIER has identified: the reader one of
// its testers opened is taken over when it is the one the request asks for
// (same class, data kind, default flags, no name), else a reader is made and
// opened as CreateDataReader does.
std::shared_ptr<CVrkDataReader> CreateDataReaderFromIdentifier(VrkMediaIdentifier& identifier, MediaInfo& info,
                                                               int32_t nDataKind, std::string sName);

}  // namespace VrkDataReader
