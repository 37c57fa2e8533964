// Archive files of outside origin through the DVCPRO and AVC-Intra archive
// readers, with the format handlers' frame helpers installed as the program
// has them: open, read forward and backward a little, seek. "QVNRUN", a byte
// and a 32-bit big-endian count in the input stand for COUNT copies of the
// byte (stored pictures are large; see ../../handlers/fuzz/FuzzFileTree.h).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "formathandlers/handlers/fuzz/FuzzFileTree.h"
#include "testsupport/fuzz_scratch.h"
#include "vrkdatareader/tarro/TarroCodecReaders.h"

namespace {

void ReadSome(CTarroVideoReader& video) {
  // One buffer for the process: a fresh megabyte per read costs more than
  // the read under the fuzzer's allocator.
  static std::vector<uint8_t> buffer(1 << 20);
  for (int i = 0; i < 4; ++i) {
    uint8_t* p = (i & 1) ? nullptr : buffer.data();
    uint32_t n = 0;
    if (video.GetNextData(&p, (i & 1) ? 0 : static_cast<uint32_t>(buffer.size()), &n, nullptr) != 0) break;
  }
  uint8_t small[1000];
  uint8_t* p = small;
  uint32_t n = 0;
  video.GetNextData(&p, sizeof small, &n, nullptr);
  video.GoToFieldOffset(3, nullptr);
  video.GoToDataEnd();
  p = nullptr;
  video.GetPrevData(&p, 0, &n, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = qvn::testsupport::FuzzScratchFolder("fuzz-archive") + "/in.mxf";
  if (!fuzztree::WriteExpanded(path, data, size, 8u << 20)) return 0;
  {
    CTarroDVCProVideoReader dv(0, path);
    if (dv.Initialize(0) == 0) ReadSome(dv);
  }
  {
    CTarroAVCIntraVideoReader avc(0, path);
    if (avc.Initialize(0) == 0) ReadSome(avc);
  }
  return 0;
}
