// Server blocks of outside origin through the block reader and the
// descriptor boundary decoder of the growing-file reader.
//
// Input: one flag byte (bit 0: an 8 MB block, else 2 MB; bit 1: decode the
// descriptor boundaries; bit 2: the last 2048 bytes are the table at the
// block end), then the bytes laid at the block start.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mxfmeta/block/Bavd.h"
#include "mxfmeta/native/VrkMXFBlockReader.h"
#include "mxfmeta/native/VrkMXFReader.h"

namespace {

constexpr size_t kHeadMax = VrkMXFReader::kBavdHeadSize;

std::vector<uint8_t>& Block() {
  static std::vector<uint8_t> block(Bavd::kBlockSize8MB, 0);
  return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  ++data;
  --size;
  std::vector<uint8_t>& block = Block();
  size_t nTable = 0;
  if ((flags & 4) != 0) {
    nTable = size < Bavd::kTbl2kSize ? size : Bavd::kTbl2kSize;
    std::memcpy(block.data() + Bavd::kTbl2kOffset, data + size - nTable, nTable);
    size -= nTable;
  }
  const size_t nHead = size < kHeadMax ? size : kHeadMax;
  std::memcpy(block.data(), data, nHead);
  const uint32_t dwLength = (flags & 1) != 0 ? Bavd::kBlockSize8MB : Bavd::kBlockSize2MB;

  static VrkMXFBlockReader reader;
  reader.SetLogFile(nullptr, 0);
  if (reader.SetBlockBuffer(block.data(), dwLength, 0) == 0) {
    uint32_t dwFirst = 0, dwEnd = 0;
    reader.GetFieldRange(&dwFirst, &dwEnd);
    reader.GetFieldRange(nullptr, nullptr);
    (void)reader.Get296LineFlag();
    (void)reader.GetBlockMode();
    (void)reader.GetBootStrapVersion();
    (void)reader.GetHeaderVersion();
    (void)reader.GetElemFieldVersion();
    (void)reader.GetElemRecordVersion();
  }
  if ((flags & 2) != 0) {
    static VrkMXFReader file;
    file.SetLogFile(nullptr, 0);
    uint32_t dwFirst = 0, dwEnd = 0;
    (void)file.GetBavdFieldBoundaries(data, static_cast<uint32_t>(nHead), &dwFirst, &dwEnd);
  }

  // The next input starts from a zeroed block again.
  std::memset(block.data(), 0, nHead);
  if (nTable != 0) std::memset(block.data() + Bavd::kTbl2kOffset, 0, nTable);
  return 0;
}
