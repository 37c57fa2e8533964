/*
 * Peels an optional KLV wrapper, then private blocks, off one read unit and accepts the rest only
 * if it starts with the MPEG-2 sequence header code.
 */
#include "plugins/sources/vsrc_imx/ImxFrame.h"

#include "plugins/sources/readers/PrivateBlocks.h"

namespace qvn::sources::imx {

int LocatePicture(const uint8_t* data, uint32_t size, uint32_t reserve, uint32_t* offset, uint32_t* length) {
  uint64_t begin = 0;
  uint64_t bytes = size;
  if (bytes >= 4 && data[0] == 0x06 && data[1] == 0x0E && data[2] == 0x2B && data[3] == 0x34) {
    if (bytes < 20) return kNoPicture;
    // The length is big-endian: bytes 00 01 00 mean 256. The size test above keeps bytes - 20 from
    // wrapping.
    const uint64_t value = (static_cast<uint64_t>(data[17]) << 16) | (static_cast<uint64_t>(data[18]) << 8) | data[19];
    // The end code is written after the value: it must fit the bytes read.
    if (value + reserve > bytes - 20) return kNoPicture;
    begin = 20;
    bytes = value;
  }
  // Blocks are stripped inside the KLV value, so the picture's end stays put while its start
  // moves.
  const int64_t stripped = qvn::sources::StripPrivateBlocks(data + begin, static_cast<uint32_t>(bytes));
  if (stripped < 0) return kNoPicture;
  begin += static_cast<uint64_t>(stripped);
  bytes -= static_cast<uint64_t>(stripped);
  if (bytes < 4 || data[begin] != 0 || data[begin + 1] != 0 || data[begin + 2] != 1 || data[begin + 3] != 0xB3)
    return kNoPicture;
  *offset = static_cast<uint32_t>(begin);
  *length = static_cast<uint32_t>(bytes);
  return 0;
}

}  // namespace qvn::sources::imx
