// blockdump: prints the block descriptors (BAVD descriptors or TBL2K tables)
// of a file of server blocks, for people inspecting server files.
//
//   blockdump [--offset BYTES] [--brief] FILE
//
// --offset skips a header before the first block (archive MXF files keep
// their essence blocks from 0x200000); --brief prints one line per block.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "mxfmeta/block/Bavd.h"
#include "mxfmeta/block/BlockFormat.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: blockdump [--offset BYTES] [--brief] FILE\n");
  return 2;
}

void PrintDescriptor(const Bavd& d, bool brief) {
  std::printf("  versions bootstrap 0x%03X header 0x%03X field 0x%03X record 0x%03X audio 0x%03X, mode %d, layout %u\n",
              d.GetBootStrapVersion(), d.GetHeaderVersion(), d.GetElemFieldVersion(), d.GetElemRecordVersion(),
              d.GetElemAudioVersion(), d.GetBlockMode(), d.GetLayout());
  std::printf("  fields %u records %u audio %u, first field %u, data start 0x%X\n", d.GetFieldCount(),
              d.GetRecordCount(), d.GetAudioCount(), d.GetFirstField(), d.GetDataStart());
  std::printf("  video format %u standard %u system %u aspect %u progressive %d quality %u, pictures/field %u "
              "fields/picture %u simultaneous %u dual link %d, audio groups %u format 0x%X, format word 0x%08X\n",
              d.GetVideoFormat(), d.GetVideoStandard(), d.GetVideoSystem(), d.GetAspectRatio(), d.GetProgressive(),
              d.GetQuality(), d.GetPicturesPerField(), d.GetFieldsPerPicture(), d.GetSimultaneousCount(),
              d.GetDualLink(), d.GetAudioGroupCount(), d.GetAudioFormat(0), FormatWordFromDescriptor(d));
  if (brief) return;
  for (int i = 0; const BavdFieldElement* e = d.GetFieldElement(i); ++i)
    std::printf("    field %3d: number %u selector %u tc 0x%08X 0x%08X 0x%08X dates %u %u\n", i, e->m_dwFieldNumber,
                e->m_bySelector, e->m_Tc[0].dwValue, e->m_Tc[1].dwValue, e->m_Tc[2].dwValue, e->m_wDate,
                e->m_wDateTc2);
  if (d.GetBlockMode() == 3) {
    for (int i = 0; const BavdGopRecord* g = d.GetGopRecord(i); ++i)
      std::printf("    gop %3d: part1 %u:0x%X+%u part2 %u:0x%X+%u fields %u-%u header slot %u padding %u tc 0x%08X\n", i,
                  g->m_byPart1Index, g->m_dwPart1Offset, g->m_dwPart1Size, g->m_byPart2Index, g->m_dwPart2Offset,
                  g->m_dwPart2Size, g->m_dwFirstField, g->m_dwEndField, g->m_dwHeaderSlot, g->m_dwHeaderPadding,
                  g->m_dwTimecode);
  } else {
    for (int i = 0; const BavdPictureRecord* r = d.GetPictureRecord(i); ++i)
      std::printf("    picture %3d: block %u offset 0x%X size %u %ux%u flags %d/%d byte %u audio %u+%u (%u)\n", i,
                  r->m_byBlockIndex, r->m_dwOffset, r->m_dwSize, r->GetWidth(), r->GetHeight(), r->m_bFlagA,
                  r->m_bFlagB, r->m_byPicture, r->m_dwAudioFrameCounter, r->m_wAudioSampleRemainder,
                  r->m_wAudioSamples);
  }
  for (int i = 0; const BavdAudioElement* a = d.GetAudioElement(i); ++i)
    std::printf("    audio %3d: block %u offset 0x%X size %u\n", i, a->m_byBlockIndex, a->m_dwOffset, a->m_dwSize);
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t offset = 0;
  bool brief = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--offset") == 0 && i + 1 < argc) {
      char* end = nullptr;
      offset = std::strtoull(argv[++i], &end, 0);
      if (end == nullptr || *end != '\0') return Usage();
    } else if (std::strcmp(argv[i], "--brief") == 0) {
      brief = true;
    } else if (argv[i][0] == '-' || path != nullptr) {
      return Usage();
    } else {
      path = argv[i];
    }
  }
  if (path == nullptr) return Usage();

  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "blockdump: cannot open %s\n", path);
    return 1;
  }
  std::vector<uint8_t> block(Bavd::kBlockSize8MB);
  int index = 0;
  int bad = 0;
  for (uint64_t at = offset;; ++index) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(at));
    in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(block.size()));
    const uint32_t got = static_cast<uint32_t>(in.gcount());
    if (got == 0) break;
    uint32_t size = 0;
    const int type = IdentifyBlockFormat(block.data(), got, &size);
    std::printf("block %d at 0x%" PRIX64 ": type %d size 0x%X\n", index, at, type, size);
    if (type == 0 || size == 0) {
      std::printf("  no block descriptor; stopping\n");
      bad = 1;
      break;
    }
    Bavd d;
    const int rc = type == 1 ? d.LoadFromBuffer(block.data() + Bavd::kTbl2kOffset, Bavd::kTbl2kSize)
                             : d.LoadFromBuffer(block.data(), got);
    if (rc != 0)
      std::printf("  descriptor does not decode (%d)\n", rc);
    else
      PrintDescriptor(d, brief);
    at += size;
  }
  return bad;
}
