#include "zok/services/prores/WPRDecoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/codec/CodecLock.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace {

using qvn::testsupport::Ffmpeg;

// One interlaced (top field first) standard frame and ffmpeg's UYVY picture of it.
struct Interlaced {
  std::string frame;
  std::string picture;
};

Interlaced MakeFrame() {
  qvn::testsupport::TempDir dir("qvn-wpr-");
  const std::string mov = dir.FileString("i.mov");
  Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 1 -vf setfield=tff -flags +ildct "
         "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le " + mov);
  Ffmpeg("-i " + mov + " -c:v copy -f rawvideo " + dir.FileString("i.prores"));
  Ffmpeg("-i " + mov + " -f rawvideo -pix_fmt uyvy422 " + dir.FileString("i.yuv"));
  return {qvn::testsupport::ReadFile(dir.File("i.prores")), qvn::testsupport::ReadFile(dir.File("i.yuv"))};
}

int Decode(WPRDecoderHandle h, const std::string& frame, std::vector<uint8_t>& out, int height, int mode) {
  WPRFrameDescription desc;
  desc.buffer = out.data();
  desc.rowBytes = 640;
  desc.fourCC = 0x32767579;  // 'yuv2'
  desc.width = 320;
  desc.height = height;
  return WPRDecodeFrame(h, reinterpret_cast<const uint8_t*>(frame.data()), static_cast<uint32_t>(frame.size()),
                        &desc, mode);
}

TEST(WPRDecoderTest, FieldModesGiveTheFrameOrOneFieldInTime) {
  const Interlaced in = MakeFrame();
  ASSERT_EQ(in.picture.size(), 640u * 240);
  WPRDecoderHandle h = WPROpenDecoder(0, 0);
  ASSERT_NE(h, nullptr);
  std::vector<uint8_t> whole(640 * 240);
  ASSERT_EQ(Decode(h, in.frame, whole, 240, 0), 0);
  for (int mode : {1, 2}) {
    std::vector<uint8_t> field(640 * 120);
    ASSERT_EQ(Decode(h, in.frame, field, 120, mode), 0);
    const int firstLine = mode == 1 ? 0 : 1;
    for (int y = 0; y < 120; ++y) {
      ASSERT_EQ(0, std::memcmp(field.data() + y * 640, whole.data() + (2 * y + firstLine) * 640, 640))
          << "mode " << mode << " line " << y;
    }
  }
  // A field target larger than a field is refused, not overrun.
  std::vector<uint8_t> big(640 * 240);
  EXPECT_LT(Decode(h, in.frame, big, 240, 1), 0);
  WPRCloseDecoder(h);
}

TEST(WPRDecoderTest, NullArgumentsAndMissingCodec) {
  WPRDecoderHandle h = WPROpenDecoder(0, 0);
  ASSERT_NE(h, nullptr);
  const uint8_t byte = 0;
  WPRFrameDescription desc;
  EXPECT_EQ(WPRDecodeFrame(nullptr, &byte, 1, &desc, 0), kWPRNullArgument);
  EXPECT_EQ(WPRDecodeFrame(h, nullptr, 1, &desc, 0), kWPRNullArgument);
  EXPECT_EQ(WPRDecodeFrame(h, &byte, 1, nullptr, 0), kWPRNullArgument);
  EXPECT_LT(WPRDecodeFrame(h, &byte, 1, &desc, 0), 0);
  WPRCloseDecoder(h);
  WPRCloseDecoder(nullptr);

  qvn::platform::codec::SetCodecAvailable(qvn::platform::codec::CodecFamily::ProRes, false);
  WPRDecoderHandle missing = WPROpenDecoder(0, 0);
  qvn::platform::codec::SetCodecAvailable(qvn::platform::codec::CodecFamily::ProRes, true);
  EXPECT_EQ(missing, nullptr);
  WPRCloseDecoder(missing);
}

}  // namespace
