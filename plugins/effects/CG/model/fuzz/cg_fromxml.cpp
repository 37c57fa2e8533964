// From_XML on any text: a buffer or -1, and a buffer that loads is one
// To_XML can walk.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "plugins/effects/CG/model/CCGContainer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  unsigned char* raw = nullptr;
  const int n = CCGContainer::From_XML(reinterpret_cast<const unsigned char*>(text.c_str()), 0, &raw);
  std::unique_ptr<unsigned char[]> buf(raw);
  if (n < 0) {
    if (raw != nullptr) std::abort();
    return 0;
  }
  if (n < 842 || raw == nullptr) std::abort();
  CCGContainer container;
  const CGBUF cg{buf.get(), n};
  if (container.SetObjectData(&cg, 0) == 1) {
    char* xml = nullptr;
    if (CCGContainer::To_XML(buf.get(), n, &xml) < 0) std::abort();
    delete[] xml;
  }
  return 0;
}
