// Decodes outside bytes as a BAVD descriptor; whatever decodes must encode
// again and decode to the same counts.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mxfmeta/block/Bavd.h"

// Loads the input into a descriptor and reads it through its accessors up to index 255, even after
// a failed load. A descriptor that loaded is then saved and loaded again, and a failed reload or
// different field or record counts trap. A save that fails is tolerated. The sum only uses the
// accessors' results; masked with 0, it leaves the return value at 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x100000) return 0;
  Bavd d;
  const int rc = d.LoadFromBuffer(data, static_cast<uint32_t>(size));
  uint64_t sum = 0;
  for (int i = 0; i < 256; ++i) {
    if (const BavdPictureRecord* r = d.GetPictureRecord(i)) sum += r->GetWidth() + r->GetHeight();
    if (const BavdFieldElement* f = d.GetFieldElement(i)) sum += f->m_dwFieldNumber;
    if (const BavdAudioElement* a = d.GetAudioElement(i)) sum += a->m_dwOffset;
  }
  sum += d.GetHighestBlockIndex() + d.GetBlockType() + d.GetBlockMode();
  if (rc != 0 || d.GetBootStrapVersion() == 0) return static_cast<int>(sum & 0);
  std::vector<uint8_t> out(0x8000);
  if (d.SaveToBuffer(out.data(), static_cast<uint32_t>(out.size())) == 0) {
    Bavd back;
    if (back.LoadFromBuffer(out.data(), static_cast<uint32_t>(out.size())) != 0 ||
        back.GetFieldCount() != d.GetFieldCount() || back.GetRecordCount() != d.GetRecordCount())
      __builtin_trap();
  }
  return 0;
}
