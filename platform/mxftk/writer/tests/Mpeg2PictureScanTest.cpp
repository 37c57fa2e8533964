#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/mxftk/writer/MxfWriter.h"

namespace mxftk = qvn::platform::mxftk;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes r;
  for (const auto& p : parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}

// Picture header after its start code: temporal reference 64, type I.
const Bytes kPicture = {0, 0, 1, 0x00, 0x10, 0x08};

// Start codes are found wherever their prefix stands: after a lone 00 01,
// after longer zero runs, at a buffer's very end, after much coded data.
TEST(Mpeg2PictureScan, FindsStartCodesAmongLookAlikeBytes) {
  struct Case {
    const char* name;
    Bytes data;
    bool gop;
    int type;
  } cases[] = {
      {"one zero before a 01 is no prefix", Join({{0xFF, 0, 1, 0}, kPicture}), false, 1},
      {"zeros before the prefix", Join({{0, 0, 0, 0}, {0, 0, 1, 0xB8, 0, 0, 0, 0x40}, kPicture}), true, 1},
      {"01 bytes in coded data", Join({Bytes(5000, 1), {0, 1, 1, 0, 1}, kPicture}), false, 1},
      {"picture at the end of a long buffer", Join({Bytes(100000, 0xA5), kPicture}), false, 1},
      {"group start code as the last four bytes", Bytes{0x22, 0, 0, 1, 0xB8}, true, 0},
      {"prefix cut at the end", Join({Bytes(10, 0x22), {0, 0, 1}}), false, 0},
      {"01 in the first two bytes", Bytes{1, 1, 0x00, 0x10, 0x08}, false, 0},
  };
  for (const auto& c : cases) {
    const auto s = mxftk::ScanMpeg2Picture(c.data.data(), c.data.size());
    EXPECT_EQ(c.gop, s.gopHeader) << c.name;
    EXPECT_EQ(c.type, s.pictureType) << c.name;
    EXPECT_EQ(c.type != 0 ? 64 : -1, s.temporalReference) << c.name;
  }
}

}  // namespace
