// The MXF reader base's parse of a whole file held in memory, with a small
// read window so that partitions, metadata and index items cross refills.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vrkdatareader/mxf/MXFDataReader.h"

namespace {

class Reader : public CMXFDataReader {
 public:
  Reader() : CMXFDataReader(1, 4096, "fuzz") {}
  int OnPictureDescriptor(const uint8_t* v, uint64_t n) override {
    Vrk_Mxf::CDCIVideoInfo info;
    GetCDCIVideoInfo(v, n, info);
    return 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader r;
  if (r.Open(new CMemoryFileReader(std::vector<uint8_t>(data, data + size)), 1) != 0) return 0;
  uint32_t in = 0, out = 0;
  int32_t system = 0;
  r.GetInOut(&in, &out, &system);
  r.GoToDataEnd();
  r.GoToDataStart();
  return 0;
}
