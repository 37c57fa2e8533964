// The metadata set walk in both modes: the input is the value of a metadata
// set, placed once as the header set and once as the footer set of a small
// file; the clip info read from it is then laid out again by the writer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mxfmeta/archive/MXF_Tarro_FileReader.h"
#include "mxfmeta/archive/MXF_Tarro_FileWriter.h"
#include "mxfmeta/archive/MXF_Tarro_Layout.h"
#include "mxfmeta/archive/fuzz/FuzzFile.h"
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo.h"

using namespace mxfmeta::tarro;

namespace {

void Key(std::vector<uint8_t>& b, const uint8_t* k) { b.insert(b.end(), k, k + kKeySize); }
void Be(std::vector<uint8_t>& b, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Pack(std::vector<uint8_t>& b, bool bFooter, uint64_t qwFooter) {
  Key(b, bFooter ? kFooterPartitionKey : kHeaderPartitionKey);
  Be(b, 0x8400000068, 5);
  size_t at = b.size();
  b.resize(at + kPartitionValueSize, 0);
  for (int i = 0; i < 8; ++i) b[at + kPpFooterPartition + i] = static_cast<uint8_t>(qwFooter >> (8 * (7 - i)));
  Key(b, kPrimerPackKey);
  Be(b, 0x83000008, 4);
  Be(b, 0, 4);
  Be(b, 18, 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x180000) return 0;
  const uint64_t qwFooter = std::max<uint64_t>(0x20000, (size + 0x1000 + 0xFFF) & ~uint64_t{0xFFF});
  // The two parts of the file, their memory kept from input to input; the
  // zeros between them are a hole of the file.
  static std::vector<uint8_t> head, tail;
  head.clear();
  Pack(head, false, qwFooter);
  Key(head, kVrkMetaDataKey);
  Be(head, 0x83000000 | size, 4);
  head.insert(head.end(), data, data + size);
  tail.clear();
  Pack(tail, true, qwFooter);
  Key(tail, kVrkMetaDataKey);
  Be(tail, 0x8400000000 | size, 5);
  tail.insert(tail.end(), data, data + size);
  ScratchFileGuard guard;
  if (!WriteFuzzFile(head.data(), head.size(), qwFooter + tail.size(), tail.data(), tail.size(), qwFooter)) return 0;

  CMXF_Tarro_ClipInfo ci;
  {
    CMXF_Tarro_FileReader reader("fuzz");
    reader.SetMinMaxRd(0x1000, 0x200000);  // smaller read-ahead: more runs a second
    if (reader.Open(FuzzScratchPath().c_str()) != 0) return 0;
    int nFooter = 0;
    reader.GetHeaderData(&ci, true, &nFooter, size > 0 && (data[0] & 1));
    reader.Close();
  }
  int32_t nBlock = 0, nEntry = 0;
  uint64_t qwPos = 0;
  if (ci.GetBigBlock(0)) ci.GetBlockFromField(static_cast<uint32_t>(ci.file_field_in) + 1, &nBlock, &nEntry, &qwPos);

  // One writer for the process: its 2 MB header block, cleared when made, is
  // written whole by each layout, so an input finds nothing of the last one.
  static CMXF_Tarro_FileWriter writer;
  writer.SetHeaderData(&ci, 0, 0);
  return 0;
}
