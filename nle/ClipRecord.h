#pragma once

// The per-clip record of the NLE targets and the pieces that fill it from a
// clip's metadata and the format writer information of its media.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nle/Avid/ClipInfo.h"
#include "nle_export_export.h"
#include "writers/avid/common/FormatWriterInfo.h"
#include "writers/avid/common/Umid.h"

namespace nle_export {

// The most audio tracks a clip of the editing systems carries.
inline constexpr int kMaxClipAudioTracks = 16;
// An audio track count taken from a writer information, held to 0 to
// kMaxClipAudioTracks (the record sizes lanes and file lists by it).
NLE_EXPORT_API int AudioTracksWithin(int tracks);

// The DNxHD compression id of a DNxHD clip (codec 5) of 720 progressive or
// 1080 interlaced lines; other clips keep theirs.
NLE_EXPORT_API void SetCompressionId(_sNLEInfos& record, const VrkMXFInfoEx& info);
// Width and height from the record's picture format, codec and video system;
// other formats keep theirs.
NLE_EXPORT_API void SetPictureSize(_sNLEInfos& record);
// Compression id, picture size (the writer's, else from the format), codec,
// bit rate, audio layout, aspect ratio, format and scan.
NLE_EXPORT_API void SetPictureAndAudioDescription(_sNLEInfos& record, const VrkMXFInfoEx& info,
                                                  const IFormatWriterInfo& writer);
// Clip name from the metadata, tape name from the writer (else kept).
NLE_EXPORT_API void SetNames(_sNLEInfos& record, const VrkMXFInfoEx& info, const IFormatWriterInfo& writer);
NLE_EXPORT_API void SetComments(_sNLEInfos& record, const IFormatWriterInfo& writer);
// In point, mark and duration from the metadata's field counts and the
// writer's preroll; halved to frames unless the clip is progressive in a
// field-rate video system.
NLE_EXPORT_API void SetTiming(_sNLEInfos& record, const VrkMXFInfoEx& info, const IFormatWriterInfo& writer);

}  // namespace nle_export
