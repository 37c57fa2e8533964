// yuvresize --src WxH:FOURCC --dst WxH:FOURCC [--mode N] [--threads N]
//           [--src-colour N] [--dst-colour N] [--interlaced] IN OUT
// Reads one whole raw picture, resizes it and writes the result.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "imaging/resizer/Resizer.h"
#include "imaging/resizer/ResizerFourCC.h"

namespace {

// Command-line front end that runs one raw picture through the resizer. The options fill two
// picture descriptions, whose layout and size fix how many bytes are read and written; the buffers
// are attached to them just before the resize. Bad arguments end with status 2 and the usage text,
// while file and resize failures end with status 1 and a message.
int Usage() {
  std::cerr << "usage: yuvresize --src WxH:FOURCC --dst WxH:FOURCC [--mode 1-4] [--threads N]\n"
               "                 [--src-colour 0-2] [--dst-colour 0-2] [--interlaced] IN OUT\n"
               "  FOURCC: I420 YV12 YV16 ALPH YUY2 UYVY\n";
  return 2;
}

bool ParseInt(const char* s, int& v) {
  char* end = nullptr;
  const long n = std::strtol(s, &end, 10);
  // Refuses empty text, trailing characters and large values; strtol clamps on overflow, so such
  // numbers fail the range test too. Whether a mode or thread count makes sense is left to the
  // resizer.
  if (end == s || *end != '\0' || n < -1000000 || n > 1000000) return false;
  v = static_cast<int>(n);
  return true;
}

bool ParseGeometry(const std::string& s, ResizeImage& r) {
  unsigned w = 0, h = 0;
  char f[5] = {};
  char extra = 0;
  // The fourth conversion exists only to catch surplus text: "720x576:I4200" yields 4 conversions
  // and is refused.
  if (std::sscanf(s.c_str(), "%ux%u:%4c%c", &w, &h, f, &extra) != 3) return false;
  if (w == 0 || h == 0 || w > 16384 || h > 16384) return false;
  // The first character goes into the lowest byte, so "I420" becomes 0x30323449. The uint8_t casts
  // keep characters above 127 from sign-extending over the other bytes.
  const uint32_t code = static_cast<uint32_t>(static_cast<uint8_t>(f[0])) |
                        (static_cast<uint32_t>(static_cast<uint8_t>(f[1])) << 8) |
                        (static_cast<uint32_t>(static_cast<uint8_t>(f[2])) << 16) |
                        (static_cast<uint32_t>(static_cast<uint8_t>(f[3])) << 24);
  if (!IsResizerFourCC(code)) return false;
  r.width = w;
  r.height = h;
  r.fourCC = code;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  ResizeImage src, dst;
  int mode = 2, threads = 1;
  bool haveSrc = false, haveDst = false, interlaced = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Steps i past the value, so the loop does not take it for an option or a file name; a value
    // may therefore start with '-'.
    auto value = [&](const char*& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    const char* v = nullptr;
    if (a == "--src") {
      if (!value(v) || !ParseGeometry(v, src)) return Usage();
      haveSrc = true;
    } else if (a == "--dst") {
      if (!value(v) || !ParseGeometry(v, dst)) return Usage();
      haveDst = true;
    } else if (a == "--mode") {
      if (!value(v) || !ParseInt(v, mode)) return Usage();
    } else if (a == "--threads") {
      if (!value(v) || !ParseInt(v, threads)) return Usage();
    } else if (a == "--src-colour") {
      if (!value(v) || !ParseInt(v, src.colorCode)) return Usage();
    } else if (a == "--dst-colour") {
      if (!value(v) || !ParseInt(v, dst.colorCode)) return Usage();
    } else if (a == "--interlaced") {
      interlaced = true;
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else {
      files.push_back(a);
    }
  }
  if (!haveSrc || !haveDst || files.size() != 2) return Usage();
  src.progressive = dst.progressive = interlaced ? 0 : 1;

  const uint64_t inBytes = PictureBytes(src.fourCC, src.width, src.height);
  const uint64_t outBytes = PictureBytes(dst.fourCC, dst.width, dst.height);
  std::ifstream in(files[0], std::ios::binary);
  if (!in) {
    std::cerr << "yuvresize: cannot open " << files[0] << "\n";
    return 1;
  }
  std::vector<uint8_t> input(inBytes), output(outBytes, 0);
  in.read(reinterpret_cast<char*>(input.data()), static_cast<std::streamsize>(inBytes));
  // A longer file is accepted and only its first picture used; 1920x1080 YUY2 needs 4147200 bytes.
  if (static_cast<uint64_t>(in.gcount()) != inBytes) {
    std::cerr << "yuvresize: " << files[0] << " holds fewer than the " << inBytes << " bytes of one picture\n";
    return 1;
  }
  src.data = input.data();
  dst.data = output.data();
  CResizer resizer;
  const int rc = resizer.Resize(&src, &dst, mode, threads);
  if (rc != 0) {
    std::cerr << "yuvresize: resize failed with code " << rc << "\n";
    return 1;
  }
  // Opened only after the resize succeeded, because truncation would otherwise destroy an existing
  // output file on failure.
  std::ofstream out(files[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(output.data()), static_cast<std::streamsize>(outBytes));
  // Closing flushes the buffered bytes, so the check has to follow it: a full disk may show up
  // only here.
  out.close();
  if (!out) {
    std::cerr << "yuvresize: cannot write " << files[1] << "\n";
    return 1;
  }
  return 0;
}
