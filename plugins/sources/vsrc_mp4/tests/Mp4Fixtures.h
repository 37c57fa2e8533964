#pragma once

// MPEG-4 visual proxies for the navigator tests, and ffmpeg's own decode of
// them brought to CIF.
//
// ffmpeg writes no MPEG-4 in MXF. The MXF proxies are ffmpeg's MPEG-4
// pictures put into MXF layouts:
//  - the IMX proxy layout through the proxy readers' builder (each picture a
//    group-of-VOP header and its VOP, the picture header the stream's VOL);
//  - OP1a: an ffmpeg MPEG-2 OP1a file of as many frames in the same groups
//    whose picture elements get the MPEG-4 pictures in place, the rest of
//    each element's bytes a fill item, so every offset of its partitions and
//    index table still holds.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "plugins/sources/vsrc_mp4/VideoMP4Navigator.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/proxy/tests/ImxProxyBuilder.h"

namespace mp4test {

namespace ts = qvn::testsupport;
using mxftest::Bytes;

// ffmpeg's pictures (yuv420p) of the stream at PATH brought to CIF by the
// navigator's rule.
inline std::vector<std::string> Reference(const std::string& path, int width, int height) {
  const ts::CommandResult r =
      ts::RunCommand({"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
  EXPECT_TRUE(r.Ok()) << r.err;
  const size_t size = size_t(width) * height * 3 / 2;
  std::vector<std::string> out;
  for (size_t at = 0; at + size <= r.out.size(); at += size) {
    const auto* base = reinterpret_cast<const uint8_t*>(r.out.data() + at);
    qvn::platform::codec::Mpeg4Picture p{base, base + width * height, base + width * height * 5 / 4,
                                         width, height, width, width / 2};
    CYUVFrame cif;
    EXPECT_EQ(cif.MemAlloc(352, 288, 1, fourcc::YYUV), 0);
    EXPECT_TRUE(ScaleToCif(p, cif));
    out.emplace_back(reinterpret_cast<const char*>(cif.buffer), cif.TotalSize());
  }
  return out;
}

// Records every delivered frame.
class RecordingNavigator : public CVideoMP4Navigator {
 public:
  RecordingNavigator() : CVideoMP4Navigator("test") {}
  void DeliverDecodedFrame(CVideoTarget& frame) override {
    const CYUVFrame& f = *frame.GetFrame();
    pictures.emplace_back(reinterpret_cast<const char*>(f.buffer), f.TotalSize());
    counts.push_back(frame.timeCode.GetFieldCount());
  }
  void Clear() {
    pictures.clear();
    counts.clear();
  }
  std::vector<std::string> pictures;
  std::vector<uint32_t> counts;
};

inline std::vector<size_t> StartCodes(const std::string& es) {
  std::vector<size_t> at;
  for (size_t i = 0; i + 4 <= es.size(); ++i)
    if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1) at.push_back(i);
  return at;
}

// An MPEG-4 visual stream cut into pictures: a picture ends where a start
// code follows its VOP.
inline std::vector<Bytes> SplitPictures(const std::string& es) {
  const std::vector<size_t> codes = StartCodes(es);
  std::vector<size_t> cuts{0};
  for (size_t k = 1; k < codes.size(); ++k)
    if (uint8_t(es[codes[k - 1] + 3]) == 0xB6) cuts.push_back(codes[k]);
  cuts.push_back(es.size());
  std::vector<Bytes> out;
  for (size_t k = 0; k + 1 < cuts.size(); ++k)
    out.emplace_back(es.begin() + long(cuts[k]), es.begin() + long(cuts[k + 1]));
  return out;
}

struct Mpeg4Proxy {
  std::string path;
  std::string stream;  // the elementary stream file the pictures came from
  size_t pictures = 0;
};

// An IMX-layout proxy of PICTURES intra pictures, 352 x 288 at 25 Hz. ffmpeg
// is asked for its VOL once (strict mode), so that every later picture opens
// with its group-of-VOP start code as the layout's slots must.
inline Mpeg4Proxy MakeImxProxy(const ts::TempDir& dir, uint32_t pictures) {
  Mpeg4Proxy out;
  out.stream = dir.FileString("imx.m4v");
  ts::Ffmpeg("-f lavfi -i testsrc=size=352x288:rate=25 -frames:v " + std::to_string(pictures) +
             " -c:v mpeg4 -bf 0 -g 1 -strict very -flags +bitexact -f m4v '" + out.stream + "'");
  const std::string es = ts::ReadFile(out.stream);
  // The stream: VO start code, VOL, then group-of-VOP and VOP per picture.
  const std::vector<size_t> codes = StartCodes(es);
  EXPECT_GE(codes.size(), 3u);
  if (codes.size() < 3) return out;
  EXPECT_EQ(uint8_t(es[codes[1] + 3]), 0x20);
  EXPECT_EQ(uint8_t(es[codes[2] + 3]), 0xB3);
  Bytes header(es.begin() + long(codes[1]), es.begin() + long(codes[2]));
  EXPECT_LE(header.size(), 18u);
  header.resize(18, 0);  // zero bytes before the next start code
  std::vector<Bytes> list = SplitPictures(es.substr(codes[2]));
  EXPECT_EQ(list.size(), pictures);
  for (Bytes& p : list) {
    EXPECT_EQ(p[3], 0xB3);
    while (!p.empty() && p.back() == 0x7F) p.push_back(0);  // the slots' padding byte
  }
  out.pictures = list.size();
  const imxproxytest::ImxProxy x = imxproxytest::BuildImxProxyOf(dir, "25", std::move(list), std::move(header));
  out.path = dir.FileString("imxproxy.mxf");
  ts::WriteFile(out.path, std::string(x.file.begin(), x.file.end()));
  return out;
}

// An OP1a proxy of FRAMES pictures in groups of five (I P P P P), 352 x 288,
// its MXF at RATE frames a second. The OP1a reader puts its own VOL in front
// of the first unit and the essence carries none: the pictures are ffmpeg's
// with a global header at 25 Hz (the VOL's time resolution; the MXF alone
// times them), each group a group-of-VOP header and its VOPs. STREAM is
// ffmpeg's MP4 of the same pictures, VOL in its extradata.
inline Mpeg4Proxy MakeOp1aProxy(const ts::TempDir& dir, int frames, int rate) {
  Mpeg4Proxy out;
  const std::string tag = std::to_string(rate);
  const std::string mpeg2 = dir.FileString("op1a-mpeg2-" + tag + ".mxf");
  out.stream = dir.FileString("op1a-" + tag + ".mp4");
  const std::string es = dir.FileString("op1a-" + tag + ".m4v");
  const std::string groups = " -frames:v " + std::to_string(frames) + " -g 5 -bf 0 ";
  ts::Ffmpeg("-f lavfi -i testsrc=size=352x288:rate=" + tag + groups + "-c:v mpeg2video -q:v 1 -qmin 1 -f mxf '" +
             mpeg2 + "'");
  ts::Ffmpeg("-f lavfi -i testsrc=size=352x288:rate=25" + groups +
             "-c:v mpeg4 -q:v 8 -flags +bitexact+global_header -f mp4 '" + out.stream + "'");
  ts::Ffmpeg("-i '" + out.stream + "' -c copy -f m4v '" + es + "'");
  const std::vector<Bytes> pictures = SplitPictures(ts::ReadFile(es));
  EXPECT_EQ(pictures.size(), size_t(frames));
  if (!pictures.empty()) {
    EXPECT_EQ(pictures[0][3], 0xB3) << "a VOL in the essence";
  }
  const std::string raw = ts::ReadFile(mpeg2);
  Bytes file(raw.begin(), raw.end());
  // The top-level KLVs in turn; picture elements (item type 0x15) replaced.
  static constexpr uint8_t kFill[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01,
                                        0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};
  size_t at = 0;
  size_t replaced = 0;
  while (at + 17 <= file.size()) {
    const uint8_t* key = &file[at];
    const uint8_t first = file[at + 16];
    size_t lengthBytes = 1;
    uint64_t length = first;
    if (first & 0x80) {
      lengthBytes = 1 + (first & 0x7F);
      length = 0;
      for (size_t i = 1; i < lengthBytes; ++i) length = (length << 8) | file[at + 16 + i];
    }
    const size_t value = at + 16 + lengthBytes;
    const bool picture = std::memcmp(key, kFill, 4) == 0 && key[4] == 0x01 && key[8] == 0x0D && key[12] == 0x15;
    if (picture && replaced < pictures.size()) {
      const Bytes& p = pictures[replaced++];
      EXPECT_EQ(lengthBytes, 4u);
      EXPECT_GE(length, p.size() + 20) << "picture " << replaced - 1 << " does not fit";
      if (lengthBytes != 4 || length < p.size() + 20) return out;
      const uint64_t fill = length - p.size() - 20;
      imxproxytest::PutBe32At(file, at + 16, 0x83000000u | uint32_t(p.size()));
      std::copy(p.begin(), p.end(), file.begin() + long(value));
      const size_t f = value + p.size();
      std::copy(kFill, kFill + 16, file.begin() + long(f));
      imxproxytest::PutBe32At(file, f + 16, 0x83000000u | uint32_t(fill));
      std::fill(file.begin() + long(f + 20), file.begin() + long(f + 20 + fill), 0);
    }
    at = value + length;
  }
  EXPECT_EQ(replaced, pictures.size());
  out.pictures = replaced;
  out.path = dir.FileString("op1a-mpeg4-" + std::to_string(rate) + ".mxf");
  ts::WriteFile(out.path, std::string(file.begin(), file.end()));
  return out;
}

}  // namespace mp4test
