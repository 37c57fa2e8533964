#pragma once

// How a file-based source plug-in identifies its media and opens a video
// reader on it. File readers come from the one reader table the data-reader
// factory reads too; the factory itself is not used: it also makes the
// gateway readers, whose message types a plug-in cannot register a second
// time beside the program's own: a plug-in loaded into the program reaches
// those through the entry the program exports (GatewayReaderEntry.h). Every
// request carries its own flags word, so a source's "-NoSM" or
// "-ForceLegacy" reaches only its own readers.

#include <cstdint>
#include <memory>
#include <string>

#include "plugins/sources/readers/GatewayReaderEntry.h"
#include "vrkdatareader/base/MediaFileTypes.h"
#include "vrkdatareader/base/VrkDataReader.h"
#include "vrkdatareader/fileio/VrkFileReader.h"

namespace qvn::sources {

// Reader flag bits a source sets per request.
inline constexpr uint32_t kReaderSuperMotion = 0x10000000;
inline constexpr uint32_t kReaderForceLegacy = 0x01000000;
inline constexpr uint32_t kReaderZeroBasedTc = 0x00000100;

// The readers' flags word for an option text: super motion on unless "-NoSM"
// is present, legacy reading with "-ForceLegacy" (case-sensitive substrings).
uint32_t ReaderFlagsForOptions(const char* options);

// The program's gateway entry when this process exports one, else null.
OpenGatewayReaderFn FindGatewayReaderEntry();

// The media-file type of PATH (0 when not identified) and its video kind;
// 41 for the FTP URL of a server clip. A clip address is 37, its video kind
// asked of the gateway, when the process has the gateway entry; without it a
// clip address carrying the server's FTP login is read over FTP (41).
MediaFileType IdentifySourceFile(const std::string& path, qvn::media::VideoDataType* videoKind);

// The reader of a local file for the request (path, type, kind and flags),
// not yet opened: the class the reader factory makes for the same request
// (one table serves both). FILE is the request's file reader, which a P2
// clip XML (13) reopens on its essence; null to look at the class only.
// Null for gateway and server clips, which are no files.
std::shared_ptr<CVrkDataReader> NewSourceReader(const VrkDataReader::MediaInfo& info, int32_t kind,
                                                CVrkFileReader* file, const std::string& name);

// An opened video reader for the request (path, type, kind and flags):
// empty when no reader serves the type or the file does not open. KIND is 1
// for video as stored, 2 for the codec's frame form. Type 41 (a server clip
// over FTP) opens the clip of the URL; types 37 and 38 go through the gateway
// entry and are refused, with an error logged, without it.
std::shared_ptr<CVrkDataReader> OpenSourceReader(const VrkDataReader::MediaInfo& info, int32_t kind,
                                                 const std::string& name);

}  // namespace qvn::sources
