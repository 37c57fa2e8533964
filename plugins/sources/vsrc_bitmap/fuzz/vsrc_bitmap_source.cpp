// A still picture or an Animation movie through the source as a host plays
// it (loading, conversion, key, lead-in and lead-out, any field asked).
//
// Input: one byte that picks how the file is named and opened (a still told
// by its signature, a TGA, a movie, a raw 16 x 8 YUV frame, the first file of
// a numbered sequence; bit 3 asks for the key, bit 4 for a progressive
// picture), then the file's bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "plugins/sources/framework/fuzz/DriveSource.h"
#include "plugins/sources/vsrc_bitmap/VideoBitmapSource.h"

namespace {

struct Way {
  const char* name;
  const char* options;
};

constexpr Way kWays[] = {
    {"still.img", "--duration 3"},
    {"still.tga", "--duration 2 --GBIn 1 --GBOut 1"},
    {"movie.mov", ""},
    {"still.yuv8", "--width 16 --height 8 --duration 2"},
    {"still000.img", "--sequence --duration 2 --TCIn 90000"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const uint8_t choice = data[0];
  const Way& way = kWays[(choice & 7) % (sizeof kWays / sizeof kWays[0])];
  const std::string path = sourcefuzz::AsFile("vsrc-bitmap", way.name, data + 1, size - 1);
  std::string options = way.options;
  if ((choice & 8) != 0) options += " --key";
  if ((choice & 16) != 0) options += " --progressive";
  sourcefuzz::DriveVideoSource(new CVideoBitmapSource("fuzz"), path, options.c_str());
  return 0;
}
