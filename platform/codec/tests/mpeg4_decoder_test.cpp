// The MPEG-4 visual layer against ffmpeg's own decode of the same stream.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/codec/Mpeg4Decoder.h"
#include "testsupport/testsupport.h"

namespace ts = qvn::testsupport;
using qvn::platform::codec::Mpeg4Decoder;
using qvn::platform::codec::Mpeg4Picture;

namespace {

// The picture as packed planes (luma, cb, cr) without line padding.
std::string Packed(const Mpeg4Picture& p) {
  // Rows are stepped by the stride but only the visible width is kept, so the result compares
  // directly with ffmpeg's unpadded rawvideo. Chroma is halved both ways, as in 4:2:0.
  std::string out;
  for (int y = 0; y < p.height; ++y) out.append(reinterpret_cast<const char*>(p.luma + y * p.stride), p.width);
  for (const uint8_t* plane : {p.cb, p.cr})
    for (int y = 0; y < p.height / 2; ++y)
      out.append(reinterpret_cast<const char*>(plane + y * p.chromaStride), p.width / 2);
  return out;
}

TEST(Mpeg4Decoder, PicturesMatchFfmpegWhateverTheChunking) {
  ts::TempDir dir;
  const std::string m4v = dir.FileString("s.m4v");
  // With -bf 0 there are no B-pictures: decode order is display order, and picture i can be
  // compared with reference frame i.
  ASSERT_TRUE(ts::RunShell("ffmpeg -v error -y -f lavfi -i testsrc=size=176x144:rate=25 -frames:v 8 -c:v mpeg4 "
                           "-g 4 -bf 0 -f m4v " + m4v).Ok());
  const std::string stream = ts::ReadFile(m4v);
  const ts::CommandResult ref =
      ts::RunCommand({"ffmpeg", "-v", "error", "-i", m4v, "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"});
  ASSERT_TRUE(ref.Ok());
  const size_t pictureSize = 176 * 144 * 3 / 2;
  ASSERT_EQ(ref.out.size(), 8 * pictureSize);
  // Single bytes split every start code across calls, 700 cuts at arbitrary places, and the last
  // size offers the whole stream at once.
  for (size_t chunk : {size_t{1}, size_t{700}, stream.size()}) {
    SCOPED_TRACE(chunk);
    auto decoder = Mpeg4Decoder::Create();
    ASSERT_NE(decoder, nullptr);
    std::vector<std::string> pictures;
    auto take = [&] {
      Mpeg4Picture p;
      while (decoder->TakePicture(&p)) {
        EXPECT_EQ(p.width, 176);
        EXPECT_EQ(p.height, 144);
        pictures.push_back(Packed(p));
      }
    };
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
    size_t at = 0;
    while (at < stream.size()) {
      const size_t n = std::min(chunk, stream.size() - at);
      // Decode may use less than it is offered, so the loop advances by the count used and offers
      // the rest again.
      const size_t used = decoder->Decode(bytes + at, n);
      ASSERT_LE(used, n);
      at += used;
      take();
    }
    // A picture still held when the bytes run out is released by Flush, hence the second take.
    decoder->Flush();
    take();
    ASSERT_EQ(pictures.size(), 8u);
    for (size_t i = 0; i < pictures.size(); ++i)
      EXPECT_TRUE(pictures[i] == ref.out.substr(i * pictureSize, pictureSize)) << "picture " << i;
  }
}

TEST(Mpeg4Decoder, NoiseGivesNoPicture) {
  auto decoder = Mpeg4Decoder::Create();
  ASSERT_NE(decoder, nullptr);
  std::vector<uint8_t> noise(5000);
  // Neighbouring bytes differ by 131 modulo 256, so two zeros never meet and the start code
  // planted below is the only one.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 131 + 7);
  noise[0] = 0, noise[1] = 0, noise[2] = 1, noise[3] = 0xB6;  // a picture start code over garbage
  size_t at = 0;
  while (at < noise.size()) {
    const size_t used = decoder->Decode(noise.data() + at, noise.size() - at);
    // Without this exit a decoder that uses nothing would keep the loop running forever.
    if (used == 0) break;
    at += used;
  }
  decoder->Flush();
  Mpeg4Picture p;
  EXPECT_FALSE(decoder->TakePicture(&p));
  EXPECT_EQ(decoder->Decode(nullptr, 10), 0u);
}

}  // namespace
