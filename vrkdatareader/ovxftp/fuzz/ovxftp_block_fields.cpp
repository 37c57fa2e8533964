// Arbitrary bytes as the part of a server block received: the descriptor is
// decoded, every picture record located and its metadata packets removed; the
// bytes found are read, so that a record reaching outside the block shows.
#include <cstddef>
#include <cstdint>

#include "mxfmeta/block/Bavd.h"
#include "vrkdatareader/ovxftp/OvxFTPBlockReader.h"
#include "vrkdatareader/ovxftp/OvxFTPDataReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x800000) return 0;
  Bavd bavd;
  const auto n = static_cast<uint32_t>(size);
  if (DecodeBlockDescriptor(data, n, bavd) != 0) return 0;
  uint64_t sum = 0;
  for (uint32_t rec = 0; rec < bavd.GetRecordCount(); ++rec) {
    const uint8_t* p = nullptr;
    uint32_t len = 0;
    if (!OvxLocateRecord(bavd, data, 0x800000, n, rec, &p, &len)) continue;
    if (RemoveSMPTEData(&p, &len) != 0) continue;
    for (uint32_t i = 0; i < len; i += 97) sum += p[i];
    if (len > 0) sum += p[len - 1];
  }
  volatile uint64_t sink = sum;
  (void)sink;
  return 0;
}
