// The P2 handler over a card of outside files: the clip XML, its video file
// and up to four sound files in CONTENTS/CLIP, VIDEO and AUDIO (see
// FuzzFileTree.h for the input), opened by the XML's path; then described
// and read.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "formathandlers/handlers/avi_p2/FormatP2Handler.h"
#include "formathandlers/handlers/fuzz/FuzzFileTree.h"
#include "formathandlers/handlers/fuzz/HandlerWalk.h"
#include "testsupport/fuzz_scratch.h"

using qvn::media::MediaFile;
using qvn::media::VideoDataType;

namespace {

const std::string& Card() {
  static const std::string root = [] {
    std::string r = qvn::testsupport::FuzzScratchFolder("fuzz-p2");
    for (const char* f : {"/CONTENTS", "/CONTENTS/CLIP", "/CONTENTS/VIDEO", "/CONTENTS/AUDIO"}) mkdir((r + f).c_str(), 0700);
    return r;
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& root = Card();
  if (!fuzztree::WriteTree(data, size, root,
                           {"CONTENTS/CLIP/0001AB.XML", "CONTENTS/VIDEO/0001AB.MXF", "CONTENTS/AUDIO/0001AB00.MXF",
                            "CONTENTS/AUDIO/0001AB01.MXF", "CONTENTS/AUDIO/0001AB02.MXF", "CONTENTS/AUDIO/0001AB03.MXF"}))
    return 0;
  CFormatP2Handler h(VideoDataType::kDvcPro100, MediaFile::kP2);
  if (h.OpenSrc((root + "/CONTENTS/CLIP/0001AB.XML").c_str()) != 0) return 0;
  fuzzwalk::DescribeAndRead(h, 8);
  return 0;
}
