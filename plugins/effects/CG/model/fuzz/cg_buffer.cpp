// Any bytes as an object buffer: SetObjectData, GetObjetDisplayText and
// To_XML read nothing beyond them, and agree on what they accept.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "plugins/effects/CG/model/CCGContainer.h"
#include "plugins/effects/CG/model/CCharGen.h"

// The input is copied to a heap block of exactly its size, so a memory checker can catch a read
// even one byte past the end. The size cap also keeps the cast to int exact.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::unique_ptr<unsigned char[]> exact(new unsigned char[size]);
  if (size > 0) std::memcpy(exact.get(), data, size);
  const int n = static_cast<int>(size);
  const CGBUF buf{exact.get(), n};
  CCGContainer container;
  const int loaded = container.SetObjectData(&buf, 1);
  CString text;
  const int shown = CCGContainer::GetObjetDisplayText(&buf, text);
  char* xml = nullptr;
  const int written = CCGContainer::To_XML(exact.get(), n, &xml);
  delete[] xml;
  if (loaded == 1 && written < 0) std::abort();
  // The display text is demanded for version 101 only, since SetObjectData also loads version 100,
  // which GetObjetDisplayText refuses.
  if (loaded == 1 && container.ObjectFormat().Version == 101 && shown != 1) std::abort();
  for (const CGTEXTAREA* area : container.TextAreas()) {
    CCharGen gen;
    gen.Load(area, static_cast<int>(container.ObjectFormat().ACP));
  }
  return 0;
}
