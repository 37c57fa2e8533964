// The OP-Atom handler over a clip of outside files: the video file and up
// to four sound files beside it (see FuzzFileTree.h for the input), opened by
// the video file's path as a job does; then described and read.

#include <cstddef>
#include <cstdint>
#include <string>

#include "formathandlers/handlers/fuzz/FuzzFileTree.h"
#include "formathandlers/handlers/fuzz/HandlerWalk.h"
#include "formathandlers/handlers/opatom/FormatOPAtomHandler.h"
#include "testsupport/fuzz_scratch.h"

using qvn::media::MediaFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string root = qvn::testsupport::FuzzScratchFolder("fuzz-opatom");
  if (!fuzztree::WriteTree(data, size, root, {"ClipV01.mxf", "ClipA01.mxf", "ClipA02.mxf", "ClipA03.mxf", "ClipA04.mxf"}))
    return 0;
  CFormatOPAtomHandler h(MediaFile::kOpAtom);
  // Growing files are waited for without sleeping, and every file is closed.
  h.SetWaitHooks([](int) {}, [](const std::string&) { return true; });
  if (h.OpenSrc((root + "/ClipV01.mxf").c_str()) != 0) return 0;
  fuzzwalk::DescribeAndRead(h, 8);
  return 0;
}
