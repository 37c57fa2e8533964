#pragma once

// Choosing and opening the format handler of a media file.

#include <functional>
#include <string>

#include "formathandlers/handlers/FormatHandler.h"
#include "vrkdatareader/base/MediaFileTypes.h"

struct MediaIdentification {
  MediaFileType mediaFileType = MediaFileType::kUnknown;
  VrkDataReader::_VideoDataType videoDataType = VrkDataReader::_VideoDataType::kUnknown;
};

// Identifies a path (media-file type and video essence type); false when
// the file cannot be identified. The readers' media identifier serves unless
// another is installed (null puts it back).
using MediaIdentifierFn = std::function<bool(const std::string& path, MediaIdentification& out)>;
void SetFormatHandlerIdentifier(MediaIdentifierFn identify);

// OPENMODE bit 0: every element of a multi-element frame together; bit 1:
// the server's private data kept in front of each frame. Null when the file
// cannot be opened, identified or has no handler. The caller owns the result.
CFormatHandler* CreateFormatHandler(const char* pszPath, int nOpenMode);
// The same; when it gives null, REASON says why (the file unreadable, not
// identified, of a type no handler takes, or refused by its handler).
CFormatHandler* CreateFormatHandler(const char* pszPath, int nOpenMode, std::string& reason);
CFormatHandler* CreateFormatHandlerFromPath(const char* pszPath, bool bAllElements);

// The handler class the factory makes for a type (for the callers that log
// it); empty when there is none.
std::string FormatHandlerClassFor(MediaFileType type, VrkDataReader::_VideoDataType videoType);
