// blockdump: prints the block descriptors (BAVD descriptors or TBL2K tables)
// of a file of server blocks, for people inspecting server files.
//
//   blockdump [--offset BYTES] [--brief] FILE
//
// A block file the writers make (MXF header, essence blocks, footer) is read
// through the native reader: the file's header, then every block it indexes
// with its layout, pictures and audio fields and their sizes. --offset (or a
// file the native reader does not take) scans raw blocks from that offset;
// --brief leaves out the per-element lines.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "mxfmeta/block/Bavd.h"
#include "mxfmeta/block/BlockFormat.h"
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo.h"
#include "mediavocab/clipmeta/info/VrkMXFInfo.h"
#include "mxfmeta/native/VrkMXFReader.h"

namespace {

// Status 2 keeps a wrong command line apart from the 1 that reports a problem with the file.
int Usage() {
  std::fprintf(stderr, "usage: blockdump [--offset BYTES] [--brief] FILE\n");
  return 2;
}

// Prints the header values, then walks the element lists. No count is needed for the walk: each
// accessor returns null past its last element, and that ends the loop.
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
  // The lines above are the part that --brief keeps.
  if (brief) return;
  for (int i = 0; const BavdFieldElement* e = d.GetFieldElement(i); ++i)
    std::printf("    field %3d: number %u selector %u tc 0x%08X 0x%08X 0x%08X dates %u %u\n", i, e->m_dwFieldNumber,
                e->m_bySelector, e->m_Tc[0].dwValue, e->m_Tc[1].dwValue, e->m_Tc[2].dwValue, e->m_wDate,
                e->m_wDateTc2);
  // In mode 3 the pictures are held as GOP records with two separately placed parts, so they need
  // their own loop and line format.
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

// Sums of a block's elements, for the block's summary line and the totals.
struct Totals {
  // 64 bits wide because the byte sums run over the blocks of a whole file and can pass 4 GB.
  uint64_t pictures = 0, pictureBytes = 0, audio = 0, audioBytes = 0;
};

// Adds up one block by the same walk that PrintDescriptor uses. In mode 3 a GOP counts as one
// picture, and its size is the sum of both parts.
Totals Count(const Bavd& d) {
  Totals t;
  if (d.GetBlockMode() == 3) {
    // The first part is widened before the addition, so two large 32-bit sizes cannot wrap around.
    for (int i = 0; const BavdGopRecord* g = d.GetGopRecord(i); ++i)
      ++t.pictures, t.pictureBytes += uint64_t{g->m_dwPart1Size} + g->m_dwPart2Size;
  } else {
    for (int i = 0; const BavdPictureRecord* r = d.GetPictureRecord(i); ++i) ++t.pictures, t.pictureBytes += r->m_dwSize;
  }
  for (int i = 0; const BavdAudioElement* a = d.GetAudioElement(i); ++i) ++t.audio, t.audioBytes += a->m_dwSize;
  return t;
}

// The descriptor of a block in memory: table blocks keep it at their end.
int Decode(Bavd& d, const uint8_t* block, uint32_t size, int type) {
  // The size is tested before the fixed table offset is applied, since a shorter block would be
  // read past its end. Other block types keep their descriptor at the front.
  if (type == 1) return size < Bavd::kBlockSize2MB ? -1 : d.LoadFromBuffer(block + Bavd::kTbl2kOffset, Bavd::kTbl2kSize);
  return d.LoadFromBuffer(block, size);
}

// 0 when the native reader took the file and every block decoded, 1 when a
// block did not, -1 when the reader does not take the file at all.
int DumpNative(const char* path, bool brief) {
  // Nothing is printed until both Open and GetInfo have succeeded. A return of -1 therefore leaves
  // the output empty, and the caller can start over with the raw scan.
  VrkMXFReader reader;
  if (reader.Open(path) != 0) return -1;
  VrkMXFInfo info;
  if (reader.GetInfo(info) != 0) return -1;
  const CMXF_Tarro_ClipInfo* clip = reader.GetClipInfo();
  std::printf("file %s\n", path);
  // The clip record may be null, in which case the number of indexed blocks is shown as 0.
  std::printf("header: block size 0x%X, block format %d, footer %s, fields %d-%d, indexed blocks %d\n",
              reader.GetBlockSize(), reader.GetFileBlockFormat(), reader.IsFooterFound() ? "yes" : "no",
              info.m_nFileFirstField, info.m_nFileEndField, clip ? clip->indexed_block_count : 0);
  std::printf("clip: compression %d system %d standard %d progressive %d aspect %d, videos %u, audio tracks %u, "
              "bitrate %d, stored %dx%d, in %d out %d\n",
              info.m_nCompressionType, info.m_nVideoSystem, info.m_nVideoStandard, info.m_nProgressive, info.m_nAspectRatio,
              info.m_byNumberOfVideos, info.m_byNumberOfAudioTracks, info.m_nVideoBitrate, info.m_nStoredWidth,
              info.m_nStoredHeight, info.m_nIn, info.m_nOut);
  Totals all;
  uint32_t blocks = 0;
  int bad = 0;
  // The first block that cannot be read ends the loop. The count is raised in the loop header, so
  // a block skipped by continue is still included in the total.
  for (uint32_t b = 0; reader.ReadBlock(b) == 0; ++b, ++blocks) {
    const VrkMXFBlockReader* br = reader.GetBlockReader();
    // With a footer the position comes from the clip's index; without one, or without a clip
    // record, the reader's own block position is used.
    const uint64_t at = reader.IsFooterFound() && clip ? clip->GetBlock_FilePos(b) : reader.GetBlockPos(b);
    uint32_t first = 0, end = 0;
    br->GetFieldRange(&first, &end);
    Bavd d;
    if (Decode(d, reader.GetBlockBuffer(), reader.GetBlockSize(), br->GetBlockType()) != 0) {
      std::printf("block %u at 0x%" PRIX64 ": type %d, descriptor does not decode\n", b, at, br->GetBlockType());
      // The result becomes 1, but the remaining blocks are still printed, so one damaged block
      // does not hide the others.
      bad = 1;
      continue;
    }
    const Totals t = Count(d);
    std::printf("block %u at 0x%" PRIX64 ": type %d mode %d, fields %u-%u, pictures %" PRIu64 " (%" PRIu64
                " bytes), audio fields %" PRIu64 " (%" PRIu64 " bytes)\n",
                b, at, br->GetBlockType(), br->GetBlockMode(), first, end, t.pictures, t.pictureBytes, t.audio,
                t.audioBytes);
    PrintDescriptor(d, brief);
    all.pictures += t.pictures, all.pictureBytes += t.pictureBytes;
    all.audio += t.audio, all.audioBytes += t.audioBytes;
  }
  std::printf("total: blocks %u, pictures %" PRIu64 " (%" PRIu64 " bytes), audio fields %" PRIu64 " (%" PRIu64
              " bytes)\n",
              blocks, all.pictures, all.pictureBytes, all.audio, all.audioBytes);
  // A file that opens but yields no block counts as a failure with 1, not -1, so the raw scan is
  // not tried for it.
  if (blocks == 0) bad = 1;
  return bad;
}

}  // namespace

// Reads the options, tries the native reader unless an offset was given, and otherwise scans raw
// blocks one after another from the offset.
int main(int argc, char** argv) {
  uint64_t offset = 0;
  bool haveOffset = false;
  bool brief = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    // When --offset is the last argument it has no value; the test on argc then fails and the
    // option ends in the usage branch below.
    if (std::strcmp(argv[i], "--offset") == 0 && i + 1 < argc) {
      char* end = nullptr;
      // Base 0 accepts both notations: 0x1000 and 4096 are the same offset. Trailing characters,
      // as in 12x, leave end before the terminator and are refused.
      offset = std::strtoull(argv[++i], &end, 0);
      haveOffset = true;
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
  if (!haveOffset) {
    const int native = DumpNative(path, brief);
    // Only -1 falls through to the raw scan, which then starts at offset 0. A file the reader took
    // but found faulty keeps its status 1.
    if (native >= 0) return native;
  }

  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "blockdump: cannot open %s\n", path);
    return 1;
  }
  // Room for the largest block. Smaller blocks are read with whatever follows them, because the
  // size is not known before the probe.
  std::vector<uint8_t> block(Bavd::kBlockSize8MB);
  int index = 0;
  int bad = 0;
  for (uint64_t at = offset;; ++index) {
    // A read that reaches the end of the file sets the fail bit, and later seeks would then do
    // nothing. In a 4 MB file with two 2 MB blocks this already happens on the first read, so
    // without the reset the second block would be missed.
    in.clear();
    in.seekg(static_cast<std::streamoff>(at));
    in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(block.size()));
    const uint32_t got = static_cast<uint32_t>(in.gcount());
    // Nothing left at this position is the normal end of the scan.
    if (got == 0) break;
    uint32_t size = 0;
    const int type = IdentifyBlockFormat(block.data(), got, &size);
    std::printf("block %d at 0x%" PRIX64 ": type %d size 0x%X\n", index, at, type, size);
    // Without a type and size the start of the next block is unknown, so the scan cannot go on.
    if (type == 0 || size == 0) {
      std::printf("  no block descriptor; stopping\n");
      bad = 1;
      break;
    }
    Bavd d;
    // Passes the number of bytes read, which may include the start of the next block, rather than
    // the probed size.
    const int rc = Decode(d, block.data(), got, type);
    if (rc != 0)
      std::printf("  descriptor does not decode (%d)\n", rc);
    else
      PrintDescriptor(d, brief);
    // Advances by the probed size and not by the bytes read: a 2 MB block at 0x1000 puts the next
    // one at 0x201000, even though the buffer already held more.
    at += size;
  }
  return bad;
}
