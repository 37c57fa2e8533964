#pragma once

// Server clips as an Ovx server files them, for the simulator to serve: the
// pictures laid into server blocks by the block writer (each behind one
// metadata packet, as the server's recorder leaves them) and the clip's
// TVCLIPTABLE side file. A unit is what the server stores per picture record:
// one field for the field-coded essences (DNxHD, M-JPEG), one frame for the
// frame-coded ones (IMX, DVCPRO 50).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ovxftp {

struct ClipLayout {
  int blockType = 2;       // 2: 2 MB blocks, 3: 8 MB
  int videoStandard = 4;   // 2 SD 625, 4 HD 1080
  int videoSystem = 3;     // 3 PAL
  int videoFormat = 5;     // the block's video type: 4 IMX 50, 5 DNxHD, 9 DVCPRO 50, ...
  uint32_t width = 1920;
  uint32_t height = 540;   // of one unit
  uint32_t firstField = 1000;
  int quality = 1;         // DNxHD (VC-3) and ProRes kind: 1 to 3
  int aspectRatio = 2;     // the blocks' aspect code: 2 4:3, 3 16:9
};

// Writes the blocks of UNITS to FOLDER ("b0000.blk", ...) and answers each
// block's fields [first, end).
std::vector<std::pair<uint32_t, uint32_t>> WriteClipBlocks(const std::string& folder, const ClipLayout& layout,
                                                           const std::vector<std::string>& units);

// The values of a clip's side file.
struct ClipTable {
  int videoFormat = 0x21;  // 1 PAL, 0x20 HD, 0x10 progressive
  uint32_t in = 0, out = 0;
  int compression = 4;     // 2 IMX, 4 DNxHD, 8 DVCPRO 50, ...
  int seq = 5;
  std::string camera = "A";
  int essenceId = 0;       // the clip record's ESSENCE_ID: 1 for long GOPs (no compression type), 0 not written
};
std::string ClipTableText(const ClipTable& table);
// The same values as the clip's record of the server's clip table
// ("DADEVIVAVOD"), the side file its job-side clients read: clip NUMBER,
// one video stream at RATE Mb/s.
std::string ClipRecordText(const ClipTable& table, int number, int rate);

}  // namespace ovxftp
