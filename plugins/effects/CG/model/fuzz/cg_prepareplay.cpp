// PreparePlay on any parameter text, given inline or as an "@" file: 1 or
// -1, and a failure keeps no key-mix set.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <unistd.h>

#include "plugins/effects/CG/model/CCGContainer.h"
#include "plugins/effects/Keyblend/KMData.h"
#include "testsupport/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 200000) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  // The first byte chooses: inline text or the same bytes as an "@" file.
  const bool asFile = size > 0 && (data[0] & 1) != 0;
  std::string param = text;
  std::string path;
  if (asFile) {
    // The run's scratch folder (in memory where the runner allows it).
    static const std::string name = qvn::testsupport::FuzzScratchFolder("cg-prepareplay") + "/param.xml";
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    if (write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
    close(fd);
    path = name;
    param = "@" + path;
  }
  CCGContainer c;
  const int r = c.PreparePlay(288, 360, 3, 2, param.c_str(), 1, data[0] & 2 ? 1 : 0, 0);
  if (r != 1 && r != -1) std::abort();
  if (r == -1 && (c.m_pKMDatas != nullptr || c.m_pKMDatasBack != nullptr || c.m_pKMPictureDatas != nullptr))
    std::abort();
  if (r == 1 && c.m_pKMDatas == nullptr) std::abort();
  if (!path.empty()) std::remove(path.c_str());
  return 0;
}
