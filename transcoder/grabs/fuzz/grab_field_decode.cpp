// Arbitrary bytes as a compressed field of every source codec type through
// the field grabber: the first byte picks the type, the second the set-up
// codes, the rest is the field. The decoders read the registry once; the
// fuzzer points the data root at a folder of its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "transcoder/grabs/FieldGrabber.h"
#include "testsupport/fuzz_scratch.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QUORVANE_ROOT", qvn::testsupport::FuzzScratchFolder("qvn-grabfuzz").c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 21)) return 0;
  GrabRequest r;
  r.codecType = qvn::media::OvxVideoCodecOf(1 + data[0] % 18);
  r.setupA = (data[1] & 1) ? 6 : 3;
  r.setupB = 1 + ((data[1] >> 1) & 3);
  std::vector<uint8_t> field(data + 2, data + size);
  r.data = field.data();
  r.size = static_cast<uint32_t>(field.size());
  r.outputPath = qvn::testsupport::FuzzScratchFolder("qvn-grabfuzz") + "/grab.jpg";
  CFieldGrabber grabber;
  XStatus status;
  grabber.GrabFieldDecode(status, r);
  return 0;
}
