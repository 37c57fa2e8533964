#pragma once

// A key-mix reader on arbitrary bytes written to a file: it gives data in
// both layouts or throws std::exception; the data it gives hold whole
// pictures and keys of their size (aborts otherwise).

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>

#include "imaging/frame/FourCC.h"
#include "imaging/frame/YUVFrame.h"

template <class Data, class Read, class KeyOf>
int FuzzKeyMixReader(const uint8_t* bytes, size_t size, Read read, KeyOf keyOf) {
  char path[] = "/tmp/fuzz_keymix_XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return 0;
  const bool written = ::write(fd, bytes, size) == static_cast<ssize_t>(size);
  ::close(fd);
  for (const uint32_t layout : {fourcc::YYUV, fourcc::YUY2}) {
    if (!written) break;
    try {
      std::unique_ptr<Data> data(read(path, layout));
      for (unsigned i = 0; i < data->GetNbFields(); ++i) {
        const CYUVFrame* picture = data->GetBitmap(i);
        if (picture == nullptr || picture->buffer == nullptr ||
            keyOf(*data, i)->GetSize() != static_cast<size_t>(picture->width) * picture->height)
          std::abort();
      }
    } catch (const std::exception&) {
    }
  }
  ::unlink(path);
  return 0;
}
