/*
 * Turns a BGRA picture held in memory into picture files for tests. BMP and TGA are put together
 * byte by byte in a string, while the other formats go through a raw temporary file that ffmpeg,
 * or cjpeg after it, encodes. Pixels are taken top line first, and the writers reverse the line
 * order where the format wants it. The reference conversion works the other way, from a file to
 * planar YUV. The functions share no state, so they can be called in any order.
 */
#include "plugins/sources/vsrc_bitmap/tests/StillFixtures.h"

#include "testsupport/testsupport.h"

namespace ts = qvn::testsupport;

namespace stillfx {
namespace {

// Low byte first, whatever the host's byte order; bits above the sixteenth are dropped.
void Put16(std::string& s, unsigned v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

std::string Raw(const Bgra& p) { return std::string(p.px.begin(), p.px.end()); }

}  // namespace

// The divisions keep each channel inside a byte without clamping: blue stays in 40 to 199, green
// in 30 to 209, red in 51 to 200 and alpha in 20 to 219.
Bgra Gradient(int width, int height) {
  Bgra p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* q = p.At(x, y);
      q[0] = static_cast<uint8_t>(40 + (x * 160) / width);
      q[1] = static_cast<uint8_t>(30 + (y * 180) / height);
      q[2] = static_cast<uint8_t>(200 - ((x + y) * 150) / (width + height));
      q[3] = static_cast<uint8_t>(20 + (x * 200) / width);
    }
  return p;
}

Bgra Flat(int width, int height, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  Bgra p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
  for (size_t i = 0; i < p.px.size(); i += 4) {
    p.px[i] = b;
    p.px[i + 1] = g;
    p.px[i + 2] = r;
    p.px[i + 3] = a;
  }
  return p;
}

std::string Bmp(const Bgra& p, int bits) {
  const int bpp = bits / 8;
  // Lines are padded to a multiple of four bytes. Five pixels of 24 bits take 15 bytes: (120 + 31)
  // / 32 * 4 gives 16.
  const uint32_t stride = (static_cast<uint32_t>(p.width) * bits + 31) / 32 * 4;
  std::string s = "BM";
  // 54 is the 14-byte file header plus the 40-byte info header, and so also the offset of the
  // pixels.
  Put32(s, 54 + stride * p.height);
  Put32(s, 0);
  Put32(s, 54);
  Put32(s, 40);
  Put32(s, static_cast<uint32_t>(p.width));
  Put32(s, static_cast<uint32_t>(p.height));  // bottom-up
  Put16(s, 1);
  Put16(s, static_cast<unsigned>(bits));
  Put32(s, 0);
  Put32(s, stride * p.height);
  Put32(s, 2835);
  Put32(s, 2835);
  Put32(s, 0);
  Put32(s, 0);
  for (int y = p.height - 1; y >= 0; --y) {
    std::string line;
    // Copies the first bpp bytes of a BGRA pixel; at 24 bits this drops alpha, which comes last.
    for (int x = 0; x < p.width; ++x) line.append(reinterpret_cast<const char*>(p.At(x, y)), bpp);
    line.resize(stride, '\0');
    s += line;
  }
  return s;
}

std::string Tga(const Bgra& p, int bits, bool rle, bool topDown) {
  const int bpp = bits / 8;
  std::string s(18, '\0');
  s[2] = static_cast<char>(rle ? 10 : 2);
  s[12] = static_cast<char>(p.width & 0xFF);
  s[13] = static_cast<char>(p.width >> 8);
  s[14] = static_cast<char>(p.height & 0xFF);
  s[15] = static_cast<char>(p.height >> 8);
  s[16] = static_cast<char>(bits);
  s[17] = static_cast<char>(topDown ? 0x20 : 0);
  std::vector<std::string> pixels;
  for (int i = 0; i < p.height; ++i) {
    const int y = topDown ? i : p.height - 1 - i;
    for (int x = 0; x < p.width; ++x) pixels.emplace_back(reinterpret_cast<const char*>(p.At(x, y)), bpp);
  }
  // Uncompressed files end with the last pixel; just the run-length form gets the footer below.
  if (!rle) {
    for (const auto& px : pixels) s += px;
    return s;
  }
  // Runs of equal pixels as repeat packets, the rest as literal packets.
  size_t i = 0;
  // Packets are cut from one flat pixel list, so they may run across line ends. The low seven bits
  // hold the length minus one, hence the limit of 128; a run of 5 is written as 0x84 and one
  // pixel.
  while (i < pixels.size()) {
    size_t run = 1;
    while (i + run < pixels.size() && run < 128 && pixels[i + run] == pixels[i]) ++run;
    if (run > 1) {
      s.push_back(static_cast<char>(0x80 | (run - 1)));
      s += pixels[i];
      i += run;
      continue;
    }
    // A literal stops before a pixel equal to its predecessor. A B C C C becomes a literal of
    // three (0x02, A, B, C) and then a run of two C.
    size_t lit = 1;
    while (i + lit < pixels.size() && lit < 128 && pixels[i + lit] != pixels[i + lit - 1]) ++lit;
    s.push_back(static_cast<char>(lit - 1));
    for (size_t k = 0; k < lit; ++k) s += pixels[i + k];
    i += lit;
  }
  // The 2.0 footer without extension area.
  Put32(s, 0);
  Put32(s, 0);
  // The signature takes 17 characters and a closing zero, which with the two offsets makes 26
  // bytes.
  s += std::string("TRUEVISION-XFILE.", 17);
  s.push_back('\0');
  return s;
}

bool Encode(const Bgra& p, const std::string& kind, const std::filesystem::path& out) {
  ts::TempDir dir;
  const auto raw = dir.WriteFile("in.bgra", Raw(p));
  const std::string size = std::to_string(p.width) + "x" + std::to_string(p.height);
  std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra",
                                   "-s", size, "-i", raw.string()};
  if (kind == "png") argv.insert(argv.end(), {"-pix_fmt", "rgba"});
  if (kind == "png24" || kind == "tiff") argv.insert(argv.end(), {"-pix_fmt", "rgb24"});
  if (kind == "jpeg") argv.insert(argv.end(), {"-pix_fmt", "yuvj444p", "-q:v", "2"});
  // cjpeg reads PPM, so ffmpeg only converts here. Sampling 1x1 keeps chroma at full resolution,
  // as yuvj444p does for the baseline JPEG.
  if (kind == "progressive") {
    const auto ppm = dir.File("in.ppm");
    argv.insert(argv.end(), {"-pix_fmt", "rgb24", ppm.string()});
    if (!ts::RunCommand(argv).Ok()) return false;
    const ts::CommandResult r = ts::RunCommand({"cjpeg", "-progressive", "-quality", "95", "-sample", "1x1",
                                                "-outfile", out.string(), ppm.string()});
    return r.Ok();
  }
  argv.insert(argv.end(), {"-frames:v", "1", "-update", "1"});
  // Naming the muxer keeps the extension of the output path from choosing the format.
  if (kind == "jpeg") argv.insert(argv.end(), {"-f", "mjpeg"});
  if (kind == "png" || kind == "png24") argv.insert(argv.end(), {"-f", "image2", "-c:v", "png"});
  if (kind == "tiff") argv.insert(argv.end(), {"-f", "image2", "-c:v", "tiff"});
  argv.push_back(out.string());
  return ts::RunCommand(argv).Ok();
}

std::vector<uint8_t> FfmpegYuv422(const std::filesystem::path& picture) {
  // The exit status is not passed on; callers have to compare the size with width * height * 2.
  const ts::CommandResult r = ts::RunCommand({"ffmpeg", "-v", "error", "-i", picture.string(), "-pix_fmt", "yuv422p",
                                              "-f", "rawvideo", "-"});
  return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

}  // namespace stillfx
