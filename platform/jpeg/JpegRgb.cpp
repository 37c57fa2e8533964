/*
 * Decodes a whole JPEG into 32-bit BGRx rows without padding. JpegDecodeBgrx first reads the size
 * through JpegReadSize, checks it against maxSide, allocates the picture and then decodes with a
 * fresh decoder. Arm attaches the error handlers to each decoder, and a fatal libjpeg error jumps
 * back into the trapped function that runs it, which cleans up and returns -2.
 */
#include "platform/jpeg/JpegRgb.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace qvn::platform::jpeg {
namespace {

// mgr has to be first, because Exit casts libjpeg's pointer to it back to Trap.
struct Trap {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void Exit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<Trap*>(cinfo->err)->jump, 1); }
void Silent(j_common_ptr, int) {}
void SilentOutput(j_common_ptr) {}

void Arm(jpeg_decompress_struct& cinfo, Trap& trap) {
  jpeg_std_error(&trap.mgr);
  trap.mgr.error_exit = Exit;
  trap.mgr.emit_message = Silent;
  trap.mgr.output_message = SilentOutput;
  cinfo.err = &trap.mgr;
}

// Everything between setjmp and the last library call lives in this frame:
// no object with a destructor is skipped by the jump.
int HeaderTrapped(jpeg_decompress_struct* cinfo, Trap* trap, const uint8_t* data, size_t size, int* w, int* h) {
  if (setjmp(trap->jump) != 0) {
    jpeg_destroy_decompress(cinfo);
    return -2;
  }
  jpeg_create_decompress(cinfo);
  jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(cinfo);
    return -2;
  }
  *w = static_cast<int>(cinfo->image_width);
  *h = static_cast<int>(cinfo->image_height);
  jpeg_destroy_decompress(cinfo);
  return 0;
}

int DecodeTrapped(jpeg_decompress_struct* cinfo, Trap* trap, const uint8_t* data, size_t size, uint8_t* out,
                  int w, int h) {
  if (setjmp(trap->jump) != 0) {
    jpeg_destroy_decompress(cinfo);
    return -2;
  }
  jpeg_create_decompress(cinfo);
  jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
  // The buffer was sized from the first header read, so a different size here must stop before a
  // row is written.
  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK || static_cast<int>(cinfo->image_width) != w ||
      static_cast<int>(cinfo->image_height) != h) {
    jpeg_destroy_decompress(cinfo);
    return -2;
  }
  // A libjpeg-turbo colour space; it takes effect only if set between the header read and the
  // start.
  cinfo->out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(cinfo);
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = out + static_cast<size_t>(cinfo->output_scanline) * static_cast<size_t>(w) * 4;
    jpeg_read_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_decompress(cinfo);
  jpeg_destroy_decompress(cinfo);
  return 0;
}

}  // namespace

int JpegReadSize(const uint8_t* data, size_t size, int* width, int* height) {
  if (data == nullptr || size == 0 || size > 0x7FFFFFFFu || width == nullptr || height == nullptr) return -1;
  jpeg_decompress_struct cinfo;
  Trap trap;
  Arm(cinfo, trap);
  return HeaderTrapped(&cinfo, &trap, data, size, width, height);
}

int JpegDecodeBgrx(const uint8_t* data, size_t size, int maxSide, std::vector<uint8_t>& out, int* width,
                   int* height) {
  int w = 0;
  int h = 0;
  const int rc = JpegReadSize(data, size, &w, &h);
  if (rc != 0) return rc;
  // Checked before the allocation, so a header claiming a huge image costs no memory.
  if (w <= 0 || h <= 0 || w > maxSide || h > maxSide) return -3;
  // From here on out is overwritten even if decoding fails; width and height are set only on
  // success.
  out.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
  jpeg_decompress_struct cinfo;
  Trap trap;
  Arm(cinfo, trap);
  const int decoded = DecodeTrapped(&cinfo, &trap, data, size, out.data(), w, h);
  if (decoded != 0) return decoded;
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return 0;
}

}  // namespace qvn::platform::jpeg
