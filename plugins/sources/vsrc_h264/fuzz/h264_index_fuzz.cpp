// Outside bytes through the access-unit index: units inside the bytes, in
// order, each entry an IDR unit at or before the unit asked.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "plugins/sources/vsrc_h264/H264StreamIndex.h"
#include "vrkdatareader/extractors/ByteSource.h"
#include "vrkdatareader/extractors/FileLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CMpegFileLoader loader(MemoryMpegByteSource(data, size));
  CH264StreamIndex index;
  if (!index.Build(loader)) {
    if (index.Count() != 0) std::abort();
    return 0;
  }
  uint64_t end = 0;
  for (size_t i = 0; i < index.Count(); ++i) {
    const CH264StreamIndex::Unit& u = index.Units()[i];
    if (u.offset < end || u.size == 0 || u.offset + u.size > size) std::abort();
    // Two field pictures share a unit only when it begins with a field.
    if (u.fields < 0 || u.fields > 2 || (u.fields != 0) != (u.picture.structure != 0)) std::abort();
    end = u.offset + u.size;
    const size_t entry = index.EntryBefore(i);
    if (entry > i || (entry != 0 && !index.Units()[entry].idr)) std::abort();
  }
  if (index.SequenceParameterSet().empty()) std::abort();
  return 0;
}
