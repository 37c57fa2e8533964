/*
 * Turns a VrkMXF result code into fixed English text. The returned strings are static, so callers
 * neither free nor copy them.
 */
#include "mediavocab/clipmeta/common/VrkMXFErrors.h"

namespace {

// The position is the error number minus one, so an entry inserted in the middle would shift the
// texts of the codes after it.
constexpr const char* kTexts[] = {
    "Unsuccessful",
    "Not implemented",
    "No more data available",
    "Out of memory",
    "Insufficient buffer size",
    "Invalid index",
    "Not supported",
    "Invalid parameter",
    "Inconsistent data",
    "Invalid data",
    "Aborted",
    "Timeout",
    "Incomplete config",
    "Invalid buffer",
    "Field number out of bounds",
    "Invalid IJL version",
    "Maximum picture size exceeded",
    "No data available (wait)",
    "Invalid field number",
    "IJL error",
    "Read block index failed",
    "Write block index failed",
    "MXF file read error",
    "MXF file write error",
    "MXF info error",
    "TcDate error",
    "Registry access failed",
    "Mutex access failed",
    "Serial number not found",
    "Invalid serial number",
    "Invalid field parity",
    "Incomplete frame",
    "Security access failed",
    "File mapping access failed",
    "Ext block needed",
    "Maximum GOP size exceeded",
    "Invalid config",
};

}  // namespace

const char* VrkMXFGetErrorText(uint32_t dwCode) {
  if (dwCode == 0) return "Successful";
  // The upper twelve bits must match exactly; the error number sits in the lower twenty.
  if ((dwCode & 0xFFF00000u) != 0x84000000u) return "Unknown VrkMXF error";
  const uint32_t n = dwCode & ~(0x80000000u | 0x04000000u);
  // 0x84000001 gives the first text and 0x84000025 the 37th and last.
  if (n < 1 || n > sizeof(kTexts) / sizeof(kTexts[0])) return "Unknown VrkMXF error";
  return kTexts[n - 1];
}
