/*
 * Opens an archive file on demand and fills a clip info with its index or its thumbnail pixels,
 * through two functions handed out as pointers. Each load uses its own CMXF_Tarro_FileReader and
 * reports failure only in the log, as the functions return nothing. Loading thumbnails relies on
 * sizes and file positions already in the clip info, which the footer walk of an index load
 * records.
 */
#include "mxfmeta/archive/MXF_Tarro_ArchiveLoaders.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "mxfmeta/archive/MXF_Tarro_FileReader.h"
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo.h"
#include "mediavocab/clipmeta/clipinfo/MxfMetaLogger.h"
#include "toolbox/file/FileHelpers.h"

namespace {

constexpr const char* kLocation = "MXF_Tarro_ClipInfo";

void LoadIndex(CMXF_Tarro_ClipInfo& info, const std::string& sPath, bool bHeader) {
  constexpr const char* F = "CMXF_Tarro_ClipInfo::Load_Index";
  CMXF_Tarro_FileReader reader("Load_Index");
  int r = reader.Open(sPath.c_str());
  if (MxfMetaLogEnabled(nullptr, log4cxx::Level::getInfo())) {
    uint64_t qwSize = 0;
    TbxGetFileSize(sPath.c_str(), &qwSize);
    char line[64];
    std::snprintf(line, sizeof line, "Load_Index: filesize=0x%" PRIX64 "  filename=", qwSize);
    MxfMetaLog(nullptr, log4cxx::Level::getInfo(), kLocation, F, line + sPath);
  }
  if (r != 0) {
    MxfMetaLog(nullptr, log4cxx::Level::getError(), kLocation, F,
               "Load_Index: FAILED to Open File ---> unable to LoadIndex");
    return;
  }
  // Header mode reads the footer as well. Footer mode reads the header only when footer_position
  // is still 0. Neither result code is passed on.
  if (bHeader)
    reader.GetHeaderData(&info, true, nullptr, 0);
  else
    reader.GetFooterData(&info);
  reader.Close();
}

void LoadThumbnails(CMXF_Tarro_ClipInfo& info, const std::string& sPath) {
  constexpr const char* F = "CMXF_Tarro_ClipInfo::Load_Thumbnails";
  CMXF_Tarro_FileReader reader("Load_Thumbnails");
  if (reader.Open(sPath.c_str()) != 0) {
    MxfMetaLog(nullptr, log4cxx::Level::getError(), kLocation, F, "FAILED to Open File !!! ---> abort");
    return;
  }
  for (int i = CMXF_Tarro_ClipInfo::eThumbShortIn; i <= CMXF_Tarro_ClipInfo::eThumbShortOut; ++i) {
    CMXF_Tarro_ClipInfo::Thumbnail& t = info.thumbnails[i];
    // A file position of 0 marks a thumbnail that no footer item has described.
    if (t.filepos == 0) continue;
    uint8_t* p = info.AllocateThumbnail(i, t.width, t.height);
    if (!p) continue;
    // Three bytes per pixel: 80 x 60 takes 14400 bytes.
    uint32_t nSize = static_cast<uint32_t>(t.width) * static_cast<uint32_t>(t.height) * 3;
    uint32_t nRead = 0;
    int r = reader.SetFilePos(t.filepos);
    if (r == 0) r = reader.ReadData(p, nSize, &nRead);
    // A thumbnail that cannot be read in full is dropped rather than shown
    // with bytes the file never held.
    if (r != 0 || nRead != nSize) {
      char line[128];
      std::snprintf(line, sizeof line, "thumbnail %d: read 0x%X bytes at 0x%" PRIX64 " return 0x%X ---> dropped", i,
                    nSize, t.filepos, nRead);
      MxfMetaLog(nullptr, log4cxx::Level::getError(), kLocation, F, line);
      t.pixels.reset();
    }
  }
  reader.Close();
}

}  // namespace

CMXF_Tarro_ArchiveLoaders TarroArchiveLoaders() {
  CMXF_Tarro_ArchiveLoaders loaders;
  // Both functions are local to this file, so these pointers are the way to reach them.
  loaders.pfnLoadIndex = &LoadIndex;
  loaders.pfnLoadThumbnails = &LoadThumbnails;
  return loaders;
}
