/*
 * Turns the bytes of a still picture, already in memory, into one BGRA layout that the frame code
 * can convert without knowing the source format. A caller finds the type by name or, failing that,
 * by signature, loads the bytes with ReadWholeFile and passes both to DecodeStill, which picks the
 * decoder. BMP and TGA are parsed by hand here, while PNG, TIFF and JPEG go through libraries, the
 * first two fed by small memory readers. A failing decoder leaves its text in the picture's error
 * field through Fail and returns a nonzero code. The picture may then be partly filled, so its
 * pixels count only after a 0.
 */
#include "plugins/sources/vsrc_bitmap/StillLoaders.h"

#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstring>
#include <fstream>

#include "platform/jpeg/JpegRgb.h"
#include "platform/paths/below_root.h"

namespace qvn::stills {
namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened to uint32_t before its shift, because a promoted int would overflow for
// p[3] of 0x80 or more. The bytes 36 04 00 00 give 0x436, which is 1078.
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Refuses a side outside 1 to kMaxStillSide before touching the picture, so the product below is
// at most 8192 * 8192 * 4 = 268435456 bytes. The pixels start at zero, also when the vector held
// an earlier picture.
bool Allocate(StillPicture& out, int width, int height) {
  if (width <= 0 || height <= 0 || width > kMaxStillSide || height > kMaxStillSide) return false;
  out.width = width;
  out.height = height;
  out.bgra.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
  return true;
}

// Hands the code straight back so that a decoder can store the text and leave in one return
// statement. It does not clear pixels or sides already written.
int Fail(StillPicture& out, int code, std::string text) {
  out.error = std::move(text);
  return code;
}

// One line of pixels stored blue, green, red (and alpha with 4 bytes a
// pixel) as BGRA; a line without alpha gets 0.
void CopyToBgra(const uint8_t* line, uint8_t* dst, int32_t width, size_t bpp) {
  for (int32_t x = 0; x < width; ++x) {
    const uint8_t* p = line + static_cast<size_t>(x) * bpp;
    dst[4 * x] = p[0];
    dst[4 * x + 1] = p[1];
    dst[4 * x + 2] = p[2];
    dst[4 * x + 3] = bpp == 4 ? p[3] : 0;
  }
}

}  // namespace

// The extension may stand anywhere in the path, folders included, and the first row that matches
// wins. Only all-lower or all-upper spellings match, so ".Tga" answers kStillUnknown. TGA and the
// raw types are recognised here alone, as StillTypeBySignature has no test for them.
StillType StillTypeByName(const std::string& path) {
  struct Row {
    const char* lower;
    const char* upper;
    StillType type;
  };
  static constexpr Row kRows[] = {{".tga", ".TGA", kStillTga},       {".yuv8", ".YUV8", kStillRawYuv8},
                                  {".uvy16", ".UVY16", kStillRawUvy16}, {".yyuv", ".YYUV", kStillRawYyuv},
                                  {".yy2f", ".YY2F", kStillRawYy2f},  {".yu2f", ".YU2F", kStillRawYu2f}};
  for (const Row& r : kRows)
    if (path.find(r.lower) != std::string::npos || path.find(r.upper) != std::string::npos) return r.type;
  return kStillUnknown;
}

// Each test checks the length before it indexes, so a short or empty head falls through to
// kStillUnknown. The longest signature takes 8 bytes.
StillType StillTypeBySignature(std::span<const uint8_t> h) {
  static constexpr uint8_t kPng[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  if (h.size() >= 2 && h[0] == 'B' && h[1] == 'M') return kStillBmp;
  if (h.size() >= 2 && h[0] == 0xFF && h[1] == 0xD8) return kStillJpeg;
  if (h.size() >= 4 && ((h[0] == 'I' && h[1] == 'I' && h[2] == 42 && h[3] == 0) ||
                        (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && h[3] == 42))) {
    return kStillTiff;
  }
  if (h.size() >= 8 && std::memcmp(h.data(), kPng, 8) == 0) return kStillPng;
  return kStillUnknown;
}

// Reads at most limit bytes from the start, which lets a caller fetch just a signature. A file
// shorter than limit is a success with bytes cut to the file's size, and an empty file is a
// success with no bytes. A read that stops early answers false.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, size_t limit) {
  qvn::platform::InFileBelowRoot in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0) return false;
  in.seekg(0);
  bytes.resize(std::min<size_t>(static_cast<size_t>(size), limit));
  if (!bytes.empty()) in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<size_t>(in.gcount()) == bytes.size() || bytes.empty();
}

// --- BMP -------------------------------------------------------------------

int DecodeBmp(std::span<const uint8_t> d, StillPicture& out) {
  // The fixed fields read below end at byte 34, well inside the 54 bytes demanded here, so none of
  // them needs its own length test.
  if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') return Fail(out, 2, "not a bitmap");
  const uint32_t offset = Le32(&d[10]);
  const uint32_t headerSize = Le32(&d[14]);
  if (headerSize < 40) return Fail(out, 2, "unsupported bitmap header");
  const int32_t width = static_cast<int32_t>(Le32(&d[18]));
  const int32_t rawHeight = static_cast<int32_t>(Le32(&d[22]));
  const int bits = Le16(&d[28]);
  const uint32_t compression = Le32(&d[30]);
  const bool topDown = rawHeight < 0;
  // The height is widened before it is negated, because the negative of the lowest int32_t does
  // not fit in 32 bits.
  const int64_t height = topDown ? -int64_t{rawHeight} : rawHeight;
  const bool layoutOk = (bits == 24 && compression == 0) || (bits == 32 && (compression == 0 || compression == 3));
  if (!layoutOk || width <= 0 || height <= 0 || width > kMaxStillSide || height > kMaxStillSide) {
    return Fail(out, 2,
                "Wrong Bitmap format : Width = " + std::to_string(width) + " Height = " + std::to_string(height) +
                    " BitPerPixel = " + std::to_string(bits) +
                    " or wrong vga settings (should be 24 or 32 bits color)");
  }
  const size_t bpp = static_cast<size_t>(bits / 8);
  // Lines are padded to a multiple of 4 bytes. A width of 5 at 24 bits is 120 bits, (120 + 31) /
  // 32 = 4 words, so 16 bytes hold 15 bytes of pixels and one of padding.
  const size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
  // The offset is tested first so that d.size() - offset cannot wrap. The sides are already
  // limited, so the product cannot overflow either.
  if (offset > d.size() || stride * static_cast<size_t>(height) > d.size() - offset) {
    return Fail(out, 3,
                "GetBitmapBits FAILED : Non standard frame size ? [" + std::to_string(width) + " x " +
                    std::to_string(height) + "]");
  }
  Allocate(out, width, static_cast<int>(height));
  out.fourChannels = bits == 32;
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* line = d.data() + offset + static_cast<size_t>(topDown ? y : height - 1 - y) * stride;
    uint8_t* dst = out.bgra.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
    CopyToBgra(line, dst, width, bpp);
  }
  return 0;
}

// --- TGA -------------------------------------------------------------------

int DecodeTga(std::span<const uint8_t> d, StillPicture& out) {
  if (d.size() < 18) return Fail(out, -2, "short TGA header");
  const int type = d[2];
  const int width = Le16(&d[12]);
  const int height = Le16(&d[14]);
  const int bits = d[16];
  const bool topDown = (d[17] & 0x20) != 0;
  if ((type != 2 && type != 10) || (bits != 24 && bits != 32)) {
    return Fail(out, 1, "unsupported TGA type " + std::to_string(type) + ", " + std::to_string(bits) + " bits");
  }
  // The pixels follow the 18-byte header, an identification field of d[0] bytes and a colour map,
  // which is skipped even though these types do not use it. Entry sizes round up to whole bytes:
  // 256 entries of 15 bits skip 512 bytes.
  size_t start = 18 + size_t{d[0]};
  if (d[1] != 0) start += size_t{Le16(&d[5])} * ((size_t{d[7]} + 7) / 8);
  size_t end = d.size();
  static constexpr char kSignature[] = "TRUEVISION-XFILE.";  // with its nul: 18 bytes
  // The optional footer is the last 26 bytes: two 4-byte offsets, then the signature. Asking for
  // 26 + 18 bytes keeps it from overlapping the header.
  if (d.size() >= 26 + 18 && std::memcmp(&d[d.size() - 18], kSignature, 18) == 0) {
    const uint32_t extension = Le32(&d[d.size() - 26]);
    end = d.size() - 26;
    // The pixel data stop at the extension area when there is one ahead of the footer, so its
    // bytes are not taken for packets.
    if (extension != 0 && extension < end) end = extension;
  }
  // Everything below subtracts start from end in unsigned arithmetic and relies on this order.
  if (start > end) return Fail(out, 2, "TGA data outside the file");
  // The output width is rounded down to even, 641 to 640, while the stored lines keep their full
  // width. A width of 1 becomes 0 and is refused.
  const int keptWidth = width & ~1;
  if (keptWidth <= 0 || height <= 0 || width > kMaxStillSide || height > kMaxStillSide) {
    return Fail(out, 1, "TGA picture of " + std::to_string(width) + " x " + std::to_string(height) + " refused");
  }
  const size_t bpp = static_cast<size_t>(bits / 8);
  // A run-length picture of 1920 x 1080 at 24 bits has 2073600 pixels and needs 16200 packets of 4
  // bytes, so the test below lets it through from 64796 bytes on.
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  // A run packet of 1 + bpp bytes gives at most 128 pixels: a picture the data
  // cannot hold is refused before its buffers are made.
  if (type == 2 ? end - start < pixels * bpp : pixels / 128 > (end - start) / (1 + bpp) + 1)
    return Fail(out, 2, "short TGA data");
  // The stored pixels, bottom line first unless top-down, full width.
  std::vector<uint8_t> stored(pixels * bpp, 0);
  const uint8_t* src = d.data() + start;
  const size_t available = end - start;
  if (type == 2) {
    std::memcpy(stored.data(), src, stored.size());
  } else {
    size_t in = 0;
    size_t filled = 0;
    // Packets may run across line ends, as only the total pixel count matters. Data that end early
    // still give a picture with result 0, and the pixels not reached stay zero.
    while (in < available && filled < pixels) {
      const uint8_t header = src[in++];
      // The low 7 bits hold the count less one, and the top bit marks a run: 0x83 repeats one
      // pixel 4 times, 0x02 is followed by 3 separate pixels. The count is cut to the pixels still
      // missing, so a last packet that is too long cannot write past stored.
      const size_t count = std::min<size_t>((header & 0x7F) + 1, pixels - filled);
      if (header & 0x80) {
        if (available - in < bpp) break;
        for (size_t i = 0; i < count; ++i) std::memcpy(&stored[(filled + i) * bpp], src + in, bpp);
        in += bpp;
      } else {
        // Only whole pixels that are present get copied. When they are fewer than the packet
        // promised, the data are used up and the loop ends.
        const size_t literal = std::min(count, (available - in) / bpp);
        std::memcpy(&stored[filled * bpp], src + in, literal * bpp);
        in += literal * bpp;
        if (literal < count) {
          filled += literal;
          break;
        }
      }
      filled += count;
    }
  }
  Allocate(out, keptWidth, height);
  out.fourChannels = bits == 32;
  for (int y = 0; y < height; ++y) {
    // The source steps by the full width and the destination by keptWidth, which is what drops the
    // odd last column.
    const uint8_t* line = stored.data() + static_cast<size_t>(topDown ? y : height - 1 - y) * width * bpp;
    uint8_t* dst = out.bgra.data() + static_cast<size_t>(y) * keptWidth * 4;
    CopyToBgra(line, dst, keptWidth, bpp);
  }
  return 0;
}

// --- PNG -------------------------------------------------------------------

namespace {

// A read cursor over the caller's bytes. It never passes the end, and the subtraction in PngRead
// depends on that.
struct PngInput {
  std::span<const uint8_t> data;
  size_t at = 0;
};

void PngRead(png_structp png, png_bytep to, png_size_t n) {
  auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
  // libpng wants exactly n bytes or an error. png_error does not return, so the copy below runs
  // only when they are all there.
  if (in->data.size() - in->at < n) png_error(png, "short data");
  std::memcpy(to, in->data.data() + in->at, n);
  in->at += n;
}

// libpng requires that an error handler never returns. The jump lands in PngTrapped, and the
// message is dropped.
void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

// No object with a destructor lives in this frame: libpng leaves it by
// longjmp on every error.
int PngTrapped(png_structp png, png_infop info, PngInput* input, StillPicture* out, std::vector<png_bytep>* rows) {
  // The jump target has to be set before the first libpng call that can fail.
  if (setjmp(png_jmpbuf(png))) return -1;
  png_set_read_fn(png, input, PngRead);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int colour = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  if (width == 0 || height == 0 || width > 1920 || height > 1080) return -2;
  if ((colour != PNG_COLOR_TYPE_RGB && colour != PNG_COLOR_TYPE_RGBA) || depth != 8) return -3;
  png_set_bgr(png);
  // RGB pixels get a fourth byte of 255, so both colour types leave libpng with 4 bytes a pixel.
  if (colour == PNG_COLOR_TYPE_RGB) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  // The transformations and the interlace handling must be requested before png_read_update_info,
  // which works out the row size that results from them.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // The row pointers below are spaced width * 4 bytes apart, so any other row size would make
  // libpng write across neighbouring lines.
  if (png_get_rowbytes(png, info) != width * 4) return -3;
  out->width = static_cast<int>(width);
  out->height = static_cast<int>(height);
  out->fourChannels = colour == PNG_COLOR_TYPE_RGBA;
  out->bgra.assign(size_t{width} * height * 4, 0);
  rows->resize(height);
  // These pointers go straight into bgra, which must not be resized until the image is read. An
  // interlaced file is written in several passes over the same rows.
  for (png_uint_32 y = 0; y < height; ++y) (*rows)[y] = out->bgra.data() + size_t{y} * width * 4;
  png_read_image(png, rows->data());
  png_read_end(png, nullptr);
  return 0;
}

}  // namespace

int DecodePng(std::span<const uint8_t> d, StillPicture& out) {
  if (d.size() < 8 || png_sig_cmp(d.data(), 0, 8) != 0) return Fail(out, -1, "not a PNG");
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (png == nullptr) return Fail(out, -1, "PNG reader unavailable");
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return Fail(out, -1, "PNG reader unavailable");
  }
  // libpng then refuses a larger picture while it checks the header, before any pixel memory is
  // made.
  png_set_user_limits(png, 1920, 1080);
  PngInput input{d, 0};
  std::vector<png_bytep> rows;
  const int rc = PngTrapped(png, info, &input, &out, &rows);
  // PngTrapped comes back here after success and after a jump alike, so this one call frees both
  // structures on every path.
  png_destroy_read_struct(&png, &info, nullptr);
  if (rc == -2) return Fail(out, -1, "PNG picture larger than 1920 x 1080");
  if (rc == -3) return Fail(out, -1, "PNG neither 8-bit RGB nor RGBA");
  if (rc != 0) return Fail(out, -1, "PNG decoding failed");
  return 0;
}

// --- TIFF ------------------------------------------------------------------

namespace {

// The position may lie beyond the end after a seek; TiffRead then answers 0 bytes.
struct TiffInput {
  std::span<const uint8_t> data;
  toff_t at = 0;
};

tsize_t TiffRead(thandle_t h, tdata_t to, tsize_t n) {
  auto* in = static_cast<TiffInput*>(h);
  if (n <= 0 || in->at >= in->data.size()) return 0;
  const size_t count = std::min<size_t>(static_cast<size_t>(n), in->data.size() - in->at);
  std::memcpy(to, in->data.data() + in->at, count);
  in->at += count;
  return static_cast<tsize_t>(count);
}
tsize_t TiffWrite(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t TiffSeek(thandle_t h, toff_t off, int whence) {
  auto* in = static_cast<TiffInput*>(h);
  toff_t base = whence == SEEK_CUR ? in->at : whence == SEEK_END ? in->data.size() : 0;
  // Refuses a position that would wrap around and leaves the current one unchanged.
  if (off > UINT64_MAX - base) return static_cast<toff_t>(-1);
  in->at = base + off;
  return in->at;
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return static_cast<TiffInput*>(h)->data.size(); }
// Answering 0 tells libtiff that no mapping is available, so it goes through TiffRead.
int TiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void TiffUnmap(thandle_t, tdata_t, toff_t) {}

// The two handlers are global to libtiff, so making one object silences its messages for the whole
// process. DecodeTiff holds it as a static local, which is built once even when threads arrive
// together.
struct TiffQuiet {
  TiffQuiet() {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  }
};

}  // namespace

int DecodeTiff(std::span<const uint8_t> d, StillPicture& out) {
  static const TiffQuiet quiet;
  TiffInput input{d, 0};
  TIFF* tif = TIFFClientOpen("memory", "rm", &input, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap,
                             TiffUnmap);
  if (tif == nullptr) return Fail(out, -1, "CTIFFReader::LoadFromFile - cannot open");
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t planar = PLANARCONFIG_CONTIG;
  const bool found = TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) == 1 &&
                     TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) == 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  // From here every outcome is kept in rc instead of returned, so that the handle is closed at one
  // place. A side too large for int turns negative in the cast and is refused by Allocate.
  int rc = 0;
  if (!found) {
    rc = Fail(out, -1, "CTIFFReader::LoadFromFile - At least one of the required info field was not found");
  } else if (planar != PLANARCONFIG_CONTIG) {
    rc = Fail(out, -1, "CTIFFReader::read_rgb_lines - Only contiguous datas supported");
  } else if (!Allocate(out, static_cast<int>(width), static_cast<int>(height))) {
    rc = Fail(out, -1, "CTIFFReader::GetFrameDatas - Failed to alloc rgb buffer");
  } else {
    char message[1024] = {};
    if (TIFFRGBAImageOK(tif, message) != 1) {
      rc = Fail(out, -1, std::string("CTIFFReader::GetFrameDatas - ") + message);
    } else {
      // libtiff writes its 32-bit words directly into the output buffer, which has exactly width *
      // height of them, so no second buffer is needed.
      auto* raster = reinterpret_cast<uint32_t*>(out.bgra.data());
      if (TIFFReadRGBAImageOriented(tif, width, height, raster, ORIENTATION_TOPLEFT, 0) != 1) {
        rc = Fail(out, -1, "CTIFFReader::GetFrameDatas - read failed");
      } else {
        uint16_t extra = 0;
        uint16_t* kinds = nullptr;
        TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &kinds);
        uint16_t samples = 3;
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
        out.fourChannels = extra != 0 || samples >= 4;
        // Each raster word (A B G R from its high byte) becomes the bytes
        // blue, green, red, alpha: on a little-endian machine a swap of its
        // low and third bytes, word by word (the loop vectorises).
        const size_t words = out.bgra.size() / 4;
        if constexpr (std::endian::native == std::endian::little) {
          for (size_t i = 0; i < words; ++i) {
            const uint32_t v = raster[i];
            // Alpha and green stay where they are. The word 0xFF332211 (red 11, green 22, blue 33)
            // becomes 0xFF112233, stored in memory as 33 22 11 FF.
            raster[i] = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
          }
        } else {
          for (size_t i = 0; i < words; ++i) {
            // The word is read whole before its bytes are written, because p points at the same
            // four bytes.
            const uint32_t v = raster[i];
            uint8_t* p = out.bgra.data() + 4 * i;
            p[0] = static_cast<uint8_t>(TIFFGetB(v));
            p[1] = static_cast<uint8_t>(TIFFGetG(v));
            p[2] = static_cast<uint8_t>(TIFFGetR(v));
            p[3] = static_cast<uint8_t>(TIFFGetA(v));
          }
        }
      }
    }
  }
  TIFFClose(tif);
  // Allocate may already have made a full buffer; it is emptied so that a failed read leaves no
  // half-written picture.
  if (rc != 0) out.bgra.clear();
  return rc;
}

// --- JPEG ------------------------------------------------------------------

int DecodeJpeg(std::span<const uint8_t> d, StillPicture& out) {
  int width = 0;
  int height = 0;
  // Reading the size first tells data that are no JPEG at all (1) from a JPEG that fails to decode
  // (2).
  if (platform::jpeg::JpegReadSize(d.data(), d.size(), &width, &height) != 0) return Fail(out, 1, "no JPEG header");
  const int rc = platform::jpeg::JpegDecodeBgrx(d.data(), d.size(), kMaxStillSide, out.bgra, &width, &height);
  if (rc != 0) return Fail(out, 2, "JPEG decoding failed (" + std::to_string(rc) + ")");
  out.width = width;
  out.height = height;
  out.fourChannels = false;
  return 0;
}

int DecodeStill(StillType type, std::span<const uint8_t> data, StillPicture& out) {
  switch (type) {
    case kStillBmp: return DecodeBmp(data, out);
    case kStillJpeg: return DecodeJpeg(data, out);
    case kStillTiff: return DecodeTiff(data, out);
    case kStillTga: return DecodeTga(data, out);
    case kStillPng: return DecodePng(data, out);
    // Raw and movie types also end here, since they have no decoder in this switch; the video
    // source loads them by its own routes.
    default: return Fail(out, 1, "not a still picture");
  }
}

// Alpha itself stays as it was. A pixel with alpha 0 turns black and one with 255 turns white, so
// pictures whose alpha was only filled in become one flat colour.
void AlphaToGrey(StillPicture& picture) {
  for (size_t i = 0; i + 3 < picture.bgra.size(); i += 4)
    picture.bgra[i] = picture.bgra[i + 1] = picture.bgra[i + 2] = picture.bgra[i + 3];
}

}  // namespace qvn::stills
