#pragma once

#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo.h"

// The archive reader's loaders for CMXF_Tarro_ClipInfo::Load_Index and
// Load_Thumbnails. Clip infos that the reader fills get them already; give
// them to any other clip info (one loaded from clip XML) with
// SetArchiveLoaders.
CMXF_Tarro_ArchiveLoaders TarroArchiveLoaders();
