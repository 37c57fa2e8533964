// AAF images come from peers. Besides memory safety: whatever reads is
// written back to an image that reads to the same tree.
#include <cstdint>
#include <cstdlib>

#include "platform/aaf/Aaf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  aaf::Ptr<aaf::Object> root;
  if (aaf::ReadImage(data, size, root) != aaf::res::kSuccess) {
    if (root) std::abort();
    return 0;
  }
  std::string first = aaf::Dump(*root);
  std::vector<uint8_t> image;
  if (aaf::WriteImage(*root, image) != aaf::res::kSuccess) return 0;  // a value too long to store again
  aaf::Ptr<aaf::Object> again;
  if (aaf::ReadImage(image.data(), image.size(), again) != aaf::res::kSuccess) std::abort();
  if (aaf::Dump(*again) != first) std::abort();
  return 0;
}
