#pragma once

// Gives CMXF_Tarro_ClipInfo::Load_Index and Load_Thumbnails their reader.
// Linking the archive reader installs them at start-up; calling this again
// is harmless.
void InstallTarroArchiveLoaders();
