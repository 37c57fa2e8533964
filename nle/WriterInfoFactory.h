#pragma once

// The writer information of a written clip as the NLE processors read it:
// the writer's record when there is one, else what the clip information
// tells of the media.

#include <memory>
#include <string>

#include "jobs/metadata/clipinfo/VrkMXFInfoEx.h"
#include "nle_export_export.h"
#include "writers/avid/common/FormatWriterInfo.h"

namespace nle_export {

// A non-empty text is the writer's "FormatWriterInfo" record (the Final Cut
// reading for NLE kind 2); throws std::runtime_error when it does not parse.
// An empty text gives the media file (the clip's target name), its video
// file and its audio channels from the clip information.
NLE_EXPORT_API std::unique_ptr<IFormatWriterInfo> CreateFormatWriterInfo(const VrkMXFInfoEx& clip, int nleKind,
                                                                         const std::string& writerInfoXml);

}  // namespace nle_export
