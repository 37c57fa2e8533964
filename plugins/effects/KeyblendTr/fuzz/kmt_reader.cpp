// The transition key-mix reader on arbitrary files: it gives data in both layouts or
// throws std::exception; the data it gives hold whole pictures and keys.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "imaging/frame/FourCC.h"
#include "plugins/effects/KeyblendTr/KMTData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char path[] = "/tmp/fuzz_kmt_XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return 0;
  if (::write(fd, data, size) != static_cast<ssize_t>(size)) {
    ::close(fd);
    ::unlink(path);
    return 0;
  }
  ::close(fd);
  for (const uint32_t layout : {fourcc::YYUV, fourcc::YUY2}) {
    try {
      std::unique_ptr<KeyblendDatas> km(CKMTReader::Read(path, layout));
      for (unsigned i = 0; i < km->GetNbFields(); ++i)
        if (km->GetBitmap(i)->buffer == nullptr || km->GetBitmapAlpha(i)->GetSize() !=
                                                       static_cast<size_t>(km->GetBitmap(i)->width) *
                                                           km->GetBitmap(i)->height)
          std::abort();
    } catch (const std::exception&) {
    }
  }
  ::unlink(path);
  return 0;
}
