#pragma once

// The Avid target's clip record filled from a clip's metadata and the
// format writer information of its OP-Atom media.

#include "nle/ClipRecord.h"
#include "nle_export_export.h"

// The file names and frame-index offsets, the UMIDs, names, picture and
// audio description, comments, locators, timing and the written sample
// count. Throws std::invalid_argument for a clip of more than one video or
// sixteen audio files, or a UMID text that is not 32 hexadecimal pairs; a
// missing element or list entry throws the writer information's error.
NLE_EXPORT_API void FillAvidNLEInfos(AvidNLEInfos& infos, const VrkMXFInfoEx& mxfInfo,
                                     const IFormatWriterInfo& writerInfo);
NLE_EXPORT_API void FillAvidNLEInfosFileNames(AvidNLEInfos& infos, const IFormatWriterInfo& writerInfo,
                                              int videoCount, int audioCount);
NLE_EXPORT_API void FillAvidNLEInfosUmids(const IFormatWriterInfo& writerInfo, AvidNLEInfos& infos, int videoCount,
                                          int audioCount);
