// The archive file reader on arbitrary files: the input, padded with zeros to
// the size of the reader's first header read, is the whole file.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "mxfmeta/archive/MXF_Tarro_FileReader.h"
#include "mxfmeta/archive/fuzz/FuzzFile.h"
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x400000) return 0;
  ScratchFileGuard guard;
  // The padding is a hole of the file.
  if (!WriteFuzzFile(data, size, std::max<uint64_t>(size, 0x20000))) return 0;

  CMXF_Tarro_FileReader reader("fuzz");
  reader.SetMinMaxRd(0x1000, 0x200000);  // smaller read-ahead: more runs a second
  if (reader.Open(FuzzScratchPath().c_str()) != 0) return 0;
  CMXF_Tarro_ClipInfo ci;
  int nFooter = 0;
  reader.GetHeaderData(&ci, true, &nFooter, 0);
  CMXF_Tarro_ClipInfo footerOnly;
  reader.GetFooterData(&footerOnly);
  uint64_t qwMain = 0, qwFooter = 0;
  reader.GetFileInfo(&qwMain, &qwFooter);
  reader.Close();
  ci.Load_Thumbnails(FuzzScratchPath(), false);
  return 0;
}
