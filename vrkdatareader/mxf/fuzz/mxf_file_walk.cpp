// The MXF file walk over a window of its own on arbitrary bytes: the first
// byte picks the window size (32 bytes to 4 KiB) and the index parser, the
// rest is the file.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vrkdatareader/mxf/tests/MemoryWindow.h"
#include "platform/mxf/MxfWalk.h"

using namespace Vrk_Mxf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::vector<uint8_t> file(data + 1, data + size);
  mxftest::VectorWindow window(file, 32u << (data[0] % 8));
  CMXFFileWalk walk(window);
  walk.keyedIndex = (data[0] & 0x80) != 0;
  if (walk.FindHeaderPartition() != 0) return 0;
  CMXFPartition header;
  if (walk.ReadHeaderPartition(header) != 0) return 0;
  std::vector<uint64_t> rip;
  if (header.footerPartition <= header.packOffset) walk.FindFooterBack(header, rip);
  PartitionQueue partitions;
  if (walk.FindPartitions(header, rip, partitions) != 0) return 0;
  partitions.push_front(std::make_shared<CMXFPartition>(header));
  for (const auto& p : partitions) {
    if (!p->headerByteCount) continue;
    CMXFPackage material, source, second;
    walk.ReadPackage(*p, material, Keys::MaterialPackage, false);
    walk.ReadPackage(*p, source, Keys::SourcePackage, false);
    walk.ReadPackage(*p, second, Keys::SourcePackage, true);
    walk.ForEachMetadataItem(*p, [](const uint8_t* key, const uint8_t* value, uint64_t length) {
      if (KeyEquals(key, Keys::CDCIDescriptor) || KeyEquals(key, Keys::Mpeg2VideoDescriptor)) {
        CDCIVideoInfo info;
        ReadPictureDescriptor(value, length, 3, info);
      }
    });
  }
  return 0;
}
