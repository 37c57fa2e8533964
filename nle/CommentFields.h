#pragma once

// Comment columns of the editing systems filled from the clip metadata by
// the configured "FieldsToMap" (a "FieldToMap" per column: attribute "name"
// the column, text an XPath into the metadata).

#include <string>

#include "nle_export_export.h"
#include "toolbox/xmlpp/xmlwrapper.h"

struct _sNLEInfos;

namespace nle_export {

// Appends "comments" to `root` with one child per column ("mastercomment1"
// to "mastercomment4", "clipcommenta", "clipcommentb") whose XPath finds a
// non-empty text in the metadata. Nothing for an empty text; -1 when the
// text does not parse. 0 otherwise.
NLE_EXPORT_API int MapFieldsToComments(MSXMLWrapper2::CXml& metadata, const std::string& fieldsToMap,
                                       const MSXMLWrapper2::CXmlNode& root);

// The media file's name without its folder (either separator) and without
// its last four characters when it is longer than four.
NLE_EXPORT_API std::string GetMediaFileBaseName(const _sNLEInfos& record);

}  // namespace nle_export
