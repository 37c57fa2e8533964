#pragma once

// Long-GOP (XDCAM HD) server clips for the simulator to serve: an MPEG-2
// stream's pictures grouped at each I picture and laid by the block writer
// into 8 MB blocks as the server's long-GOP writer leaves them: each GOP one
// record, its header slot holding the GOP map, its pictures in the server's
// KLV form, a GOP that does not fit its block going on in the next.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ovxftp {

struct GopClipLayout {
  uint32_t firstField = 1000;
  int videoSystem = 3;  // 3 PAL 1080i
  bool progressive = false;
};

// The pictures of an MPEG-2 video elementary stream, in coded order, each
// with the sequence and GOP headers before it.
std::vector<std::string> SplitMpeg2Pictures(const std::string& stream);

// Writes the blocks of PICTURES (coded order, the first an I picture) to
// FOLDER ("b0000.blk", ...) and answers each block's fields [first, end):
// empty for a last block holding only the end of the GOP before it.
std::vector<std::pair<uint32_t, uint32_t>> WriteGopClipBlocks(const std::string& folder, const GopClipLayout& layout,
                                                              const std::vector<std::string>& pictures);

}  // namespace ovxftp
