// The container's key-mix reader on any file: a set of the size asked, or
// null with an error text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "imaging/frame/FourCC.h"
#include "plugins/effects/CG/model/CCGContainer.h"
#include "plugins/effects/Keyblend/KMData.h"
#include "testsupport/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The run's scratch folder (in memory where the runner allows it).
  static const std::string name = qvn::testsupport::FuzzScratchFolder("cg-readkm") + "/in.km";
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  if (write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
  close(fd);
  CCGContainer c;
  CString error;
  std::unique_ptr<KMDatas> set(c.ReadKM(name.c_str(), fourcc::YYUV, 16, 8, error));
  if (!set) {
    if (error.IsEmpty()) std::abort();
    return 0;
  }
  if (set->GetNbFields() == 0) std::abort();
  const CYUVFrame* first = set->GetBitmap(0);
  if (first == nullptr || first->width != 16) std::abort();
  return 0;
}
