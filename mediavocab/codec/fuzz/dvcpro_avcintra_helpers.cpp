// DIF frames and AVC-Intra frames of any bytes through the frame helpers.
// Byte 0 picks the path and the video system or mode.

#include "mediavocab/codec/AVCIntraHelper.h"
#include "mediavocab/codec/DVCProHelper.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t pick = data[0];
  const std::uint8_t* body = data + 1;
  // Server and DIF frames are hundreds of kilobytes: the input is repeated
  // up to a frame size chosen by the pick byte.
  static const std::uint32_t kSizes[] = {216000, 259200, 288000, 432000, 486000, 576000};
  const auto body32 = static_cast<std::uint32_t>(size - 1);
  if ((pick & 0x80) == 0) {
    const std::uint32_t target = kSizes[(pick >> 4) % 6] - (pick & 1);
    std::vector<std::uint8_t> frame(target, 0);
    for (std::uint32_t i = 0; body32 && i < target; ++i) frame[i] = body[i % body32];
    CVrkDVCProHelper toServer;
    std::vector<std::uint8_t> server(486000);
    std::uint32_t serverSize = 0;
    toServer.ExtractDIFSequences(frame.data(), target, server.data(), &serverSize);
    CVrkDVCProHelper toStandard;
    if (toStandard.AnalyseFrameSize(frame.data(), target, static_cast<std::uint8_t>(pick & 7), 2))
      toStandard.ReorderDIFBlocks(frame.data(), target - ((pick >> 1) & 1));
    return 0;
  }
  const int mode = (pick & 0x1F) % 23;
  DetectAVCIntraMode(body, body32);
  CVrkAVCIntraHelper helper;
  std::vector<std::uint8_t> work;
  const std::uint8_t* out = nullptr;
  std::uint32_t outSize = 0;
  helper.BuildFrameHeader(mode, body, body32, out, outSize, (pick & 0x20) ? &work : nullptr, (pick >> 6) & 1 ? 7 : 0);
  helper.ExtractSlices(body, body32, out, outSize);
  return 0;
}
