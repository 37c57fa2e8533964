// tarrodump: prints what a server-native (archive) MXF file says about its
// content: the read result, the footer and index summary, the clip-info XML
// and, on request, the big-block index entries.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include <log4cxx/basicconfigurator.h>
#include <log4cxx/logger.h>

#include "mxfmeta/archive/MXF_Tarro_FileReader.h"
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo.h"

namespace {

// Returns the exit status for a bad command line, so main can pass it straight back. Status 1
// means the file could not be opened or is no archive MXF file, and 3 covers the remaining
// non-zero read results.
int Usage() {
  std::fprintf(stderr,
               "usage: tarrodump [--index] [--log] <archive.mxf>\n"
               "  --index  list every block of the big-block index\n"
               "  --log    log every metadata item to stderr\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool bIndex = false, bLog = false;
  const char* pszPath = nullptr;
  for (int i = 1; i < argc; ++i) {
    // Options may stand before or after the path; an unknown dash argument or a second path ends
    // in the usage text.
    if (std::strcmp(argv[i], "--index") == 0)
      bIndex = true;
    else if (std::strcmp(argv[i], "--log") == 0)
      bLog = true;
    else if (argv[i][0] == '-' || pszPath)
      return Usage();
    else
      pszPath = argv[i];
  }
  if (!pszPath) return Usage();
  if (bLog) {
    log4cxx::BasicConfigurator::configure();
  } else {
    // Loggers without a level of their own inherit the root's, so this silences them.
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
  }

  CMXF_Tarro_FileReader reader("tarrodump");
  int r = reader.Open(pszPath);
  if (r != 0) {
    std::fprintf(stderr, "tarrodump: cannot open %s (file reader result %d)\n", pszPath, r);
    return 1;
  }
  CMXF_Tarro_ClipInfo info;
  int nFooter = 0;
  r = reader.GetHeaderData(&info, true, &nFooter, bLog ? 1 : 0);
  reader.Close();
  // The summary is printed before r is judged, so it appears for a failed read too.
  std::printf("file: %s\nresult: %d\nfooter: %s at 0x%" PRIX64 "\nclips: %u\nindexed blocks: %d\nfields: %d to %d\n",
              pszPath, r, nFooter ? "found" : "none", info.footer_position, info.GetClipCount(),
              info.GetIndexedBlockCount(), info.file_field_in, info.file_field_out);
  // Other non-zero results carry on, showing whatever was read, and end in status 3.
  if (r == 1 || r == 2) {
    std::fprintf(stderr, "tarrodump: %s is not an archive MXF file (%s)\n", pszPath,
                 r == 1 ? "shorter than its header" : "no header partition at offset 0");
    return 1;
  }
  // The XML is built in full before it is printed, so an exception leaves no partial document on
  // stdout; it does not change the exit status.
  try {
    std::string sXml;
    info.WriteXmlString(sXml, true, true);
    std::fputs(sXml.c_str(), stdout);
    if (!sXml.empty() && sXml.back() != '\n') std::fputc('\n', stdout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarrodump: clip info cannot be shown as XML: %s\n", e.what());
  }
  if (bIndex) {
    for (int32_t b = 0, n = info.GetIndexedBlockCount(); b < n; ++b) {
      uint32_t nFirst = 0;
      uint64_t qwPos = 0;
      // Entries whose lookup fails are skipped, so the listed numbers can have gaps.
      if (info.GetIndexEntry(static_cast<uint32_t>(b), &nFirst, &qwPos) == 0)
        std::printf("block %d: field %u at 0x%" PRIX64 "\n", b, nFirst, qwPos);
    }
  }
  return r == 0 ? 0 : 3;
}
