// cgtool toxml <object.bin> <out.xml>
// cgtool fromxml <title.xml> <out.bin>
// cgtool render <title.xml> --size <W>x<H> <out.png>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <png.h>

#include "plugins/effects/CG/model/CCGContainer.h"
#include "plugins/effects/CG/model/CCharGen.h"

namespace {

int Usage() {
  std::cerr << "usage: cgtool toxml <object.bin> <out.xml>\n"
               "       cgtool fromxml <title.xml> <out.bin>\n"
               "       cgtool render <title.xml> --size <W>x<H> <out.png>\n";
  return 2;
}

bool ReadFile(const std::string& path, std::vector<unsigned char>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteFile(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // A failed open needs no test of its own: writing to such a stream leaves it failed, and the
  // result says so.
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

// Top-down B, G, R, A rows to an RGBA PNG.
bool WritePng(const std::string& path, const std::vector<unsigned char>& bgra, int width, int height) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  std::vector<unsigned char> row(static_cast<size_t>(width) * 4);
  // libpng reports an error by jumping back here with a nonzero value, which skips the block with
  // ok still false and goes on to the cleanup. The row buffer is created before this point, so the
  // jump passes over no destructor.
  if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
      // Rows lie without padding, width * 4 bytes apart: at width 720, row 2 starts at byte 5760.
      const unsigned char* src = bgra.data() + static_cast<size_t>(y) * row.size();
      for (int x = 0; x < width; ++x) {
        row[x * 4 + 0] = src[x * 4 + 2];
        row[x * 4 + 1] = src[x * 4 + 1];
        row[x * 4 + 2] = src[x * 4 + 0];
        row[x * 4 + 3] = src[x * 4 + 3];
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  // The file is closed first whatever ok says; a close that fails, as when the last buffered bytes
  // cannot be written, also makes the result false.
  return std::fclose(file) == 0 && ok;
}

int Render(const std::vector<unsigned char>& xml, int width, int height, const std::string& outPath) {
  unsigned char* raw = nullptr;
  const int size = CCGContainer::From_XML(xml.data(), static_cast<int>(xml.size()), &raw);
  // Owns the buffer before the size is tested, so the early return frees it too. Declared ahead of
  // the container, it is also destroyed after it.
  std::unique_ptr<unsigned char[]> buffer(raw);
  // The comma operator prints the message and then yields 1 as the exit status.
  if (size < 0) return std::cerr << "cgtool: not a title object\n", 1;
  CCGContainer container;
  const CGBUF buf{buffer.get(), size};
  if (container.SetObjectData(&buf, 0) < 0) return std::cerr << "cgtool: the object does not load\n", 1;
  std::vector<std::unique_ptr<CCharGen>> engines;
  for (const CGTEXTAREA* area : container.TextAreas()) {
    auto engine = std::make_unique<CCharGen>();
    if (engine->Load(area, static_cast<int>(container.ObjectFormat().ACP)) < 0) {
      return std::cerr << "cgtool: a text area does not load\n", 1;
    }
    engines.push_back(std::move(engine));
  }
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
  CGBITMAPINFOHEADER header;
  header.biWidth = width;
  // A negative height marks the rows as running top down, the order WritePng expects.
  header.biHeight = -height;
  CGDC dc;
  // Two passes over the areas, backgrounds first, so that the box of a later area does not cover
  // the text of an earlier one.
  for (int background : {1, 0}) {
    for (const auto& engine : engines) {
      if (background != 0 && engine->Format().UseBackground == 0) continue;
      TOYUVPARAMS params{&dc, &header, pixels.data(), width, height, background, 0};
      // An area without elements may return -1 and is passed over; with elements the same result
      // ends the run before a PNG is written.
      if (engine->DoToYUV(&params) == -1 && !engine->Elements().empty()) {
        return std::cerr << "cgtool: a text area has no aspect ratio\n", 1;
      }
    }
  }
  if (!WritePng(outPath, pixels, width, height)) return std::cerr << "cgtool: cannot write " << outPath << "\n", 1;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  const std::string command = argv[1];
  std::vector<unsigned char> input;
  if (!ReadFile(argv[2], input)) return std::cerr << "cgtool: cannot read " << argv[2] << "\n", 1;
  if (command == "toxml" && argc == 4) {
    char* xml = nullptr;
    const int n = CCGContainer::To_XML(input.data(), static_cast<int>(input.size()), &xml);
    std::unique_ptr<char[]> owned(xml);
    if (n < 0) return std::cerr << "cgtool: not a title object buffer\n", 1;
    return WriteFile(argv[3], xml, static_cast<size_t>(n)) ? 0 : 1;
  }
  // The XML gets a closing zero, which the size passed on counts. It is added after the toxml
  // branch, so a binary object keeps its exact length.
  input.push_back(0);
  if (command == "fromxml" && argc == 4) {
    unsigned char* buf = nullptr;
    const int n = CCGContainer::From_XML(input.data(), static_cast<int>(input.size()), &buf);
    std::unique_ptr<unsigned char[]> owned(buf);
    if (n < 0) return std::cerr << "cgtool: not a title object\n", 1;
    return WriteFile(argv[3], buf, static_cast<size_t>(n)) ? 0 : 1;
  }
  if (command == "render" && argc == 6 && std::strcmp(argv[3], "--size") == 0) {
    int width = 0, height = 0;
    char tail = 0;
    // The extra %c catches trailing text: 720x576 fills two values, 720x576p fills three and is
    // refused. The upper bounds keep the pixel buffer at 8192 * 8192 * 4 bytes, 256 MiB, at most.
    if (std::sscanf(argv[4], "%dx%d%c", &width, &height, &tail) != 2 || width <= 0 || height <= 0 ||
        width > 8192 || height > 8192) {
      return Usage();
    }
    return Render(input, width, height, argv[5]);
  }
  return Usage();
}
