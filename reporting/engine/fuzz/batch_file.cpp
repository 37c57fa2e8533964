// A cached batch file as the disk cache reads it: whatever notifications it
// yields write back to a batch that reads again with the same pairs.
#include "reporting/engine/NotificationDiskCache.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  reporting::NotificationBatch batch;
  if (!reporting::NotificationDiskCache::ReadBatch(text, batch)) return 0;
  std::ostringstream doc;
  reporting::Notification::WriteDocumentHead(doc);
  for (const auto& n : batch) n->WriteXml(doc);
  reporting::Notification::WriteDocumentTail(doc);
  reporting::NotificationBatch again;
  if (!reporting::NotificationDiskCache::ReadBatch(doc.str(), again) || again.size() != batch.size()) std::abort();
  for (std::size_t i = 0; i < batch.size(); ++i) {
    reporting::KeyValues a, b;
    batch[i]->GetKeyValues(a);
    again[i]->GetKeyValues(b);
    if (a != b) std::abort();
  }
  return 0;
}
