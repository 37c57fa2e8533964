#pragma once

// The entry through which a source plug-in loaded into the program opens an
// Ovx clip through the gateway (types 37 and 38). The gateway readers need
// the gateway client and its protobuf messages, which a plug-in must not
// carry beside the program's own registration of them; the program exports
// this one C-linkage function instead and the plug-ins look it up in the
// process at run time. A host without it cannot read gateway clips.
//
// The reader crosses as the common base class of the same build: the caller
// owns it and deletes it through its virtual destructor.

#include <cstdint>

#include "vrkdatareader/base/MediaFileTypes.h"
#include "vrkdatareader/base/VrkDataReader.h"

// The symbol's name, for dlsym.
inline constexpr const char kOpenGatewayReaderSymbol[] = "QvnOpenGatewayReader";

extern "C" {
// An initialised gateway reader for INFO (path, type 37 or 38, video kind,
// reader flags) of data kind KIND (1 video as stored, 2 through the codec
// helper, 3 audio); null when none can be made or initialised, with
// INFO->errorCode telling why.
CVrkDataReader* QvnOpenGatewayReader(VrkDataReader::MediaInfo* info, int32_t kind);
}

using OpenGatewayReaderFn = decltype(&QvnOpenGatewayReader);
