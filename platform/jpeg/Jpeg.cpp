/*
 * Decodes a JPEG from memory into a packed YUY2 picture, or only collects its tables. JpegRead
 * checks the record, measures the image in a first header pass, sizes the scratch rows and then
 * decodes in a second pass. Both passes run under setjmp, because libjpeg reports fatal errors
 * through a callback that must not return; the vectors stay in JpegRead's frame, so a jump skips
 * no destructor. Tables flow from the record into the decoder before the header is read and back
 * out after it, which lets a later image without tables use those of an earlier one. JpegInit must
 * come before a read, and JpegFree ends the use of the record.
 */
#include "platform/jpeg/Jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "platform/codec/CodecLock.h"

namespace qvn::platform::jpeg {
namespace {

// mgr must stay the first member: libjpeg holds only a pointer to it, and ErrorExit casts that
// pointer back to the whole trap.
struct ErrorTrap {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// libjpeg's default handler ends the process. This one returns to the setjmp of the running pass,
// which destroys the decoder and reports failure.
void ErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorTrap*>(cinfo->err)->jump, 1); }
// Warnings, such as those for damaged data, are dropped and decoding goes on.
void Quiet(j_common_ptr, int) {}
void QuietOutput(j_common_ptr) {}

// What JpegInit leaves in the record: a marker that the record was set up.
struct LayerState {
  uint32_t magic = 0x4A504721;
};

// Puts the saved tables into a decoder just created. The tables are allocated from the decoder's
// own memory, so destroying it frees them. Allocation can fail through ErrorExit, so the caller's
// setjmp must already be set.
void TablesIn(j_decompress_ptr cinfo, const JpegTables& t) {
  for (int i = 0; i < 4; ++i) {
    if (t.quant[i].present) {
      JQUANT_TBL* q = jpeg_alloc_quant_table(reinterpret_cast<j_common_ptr>(cinfo));
      for (int k = 0; k < 64; ++k) q->quantval[k] = t.quant[i].values[k];
      cinfo->quant_tbl_ptrs[i] = q;
    }
    const JpegHuffTable* sources[2] = {&t.dc[i], &t.ac[i]};
    JHUFF_TBL** slots[2] = {&cinfo->dc_huff_tbl_ptrs[i], &cinfo->ac_huff_tbl_ptrs[i]};
    for (int k = 0; k < 2; ++k) {
      if (!sources[k]->present) continue;
      JHUFF_TBL* h = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(cinfo));
      std::memcpy(h->bits, sources[k]->bits, sizeof h->bits);
      std::memcpy(h->huffval, sources[k]->values, sizeof h->huffval);
      *slots[k] = h;
    }
  }
}

// Copies out the tables the decoder holds. A slot it does not hold keeps its former content and
// present flag, so tables gather over several reads.
void TablesOut(j_decompress_ptr cinfo, JpegTables& t) {
  for (int i = 0; i < 4; ++i) {
    if (const JQUANT_TBL* q = cinfo->quant_tbl_ptrs[i]) {
      for (int k = 0; k < 64; ++k) t.quant[i].values[k] = q->quantval[k];
      t.quant[i].present = 1;
    }
    const JHUFF_TBL* sources[2] = {cinfo->dc_huff_tbl_ptrs[i], cinfo->ac_huff_tbl_ptrs[i]};
    JpegHuffTable* slots[2] = {&t.dc[i], &t.ac[i]};
    for (int k = 0; k < 2; ++k) {
      if (sources[k] == nullptr) continue;
      std::memcpy(slots[k]->bits, sources[k]->bits, sizeof slots[k]->bits);
      std::memcpy(slots[k]->values, sources[k]->huffval, sizeof slots[k]->values);
      slots[k]->present = 1;
    }
  }
}

// Scratch rows for one band of the picture, owned outside the trapped code.
struct Scratch {
  std::vector<uint8_t> planes[3];
  // Pointers into planes, one per line; resizing planes afterwards would leave them dangling.
  std::vector<JSAMPROW> rows[3];
  std::vector<uint8_t> line;
};

// Rows a band of raw data holds at most per component (4 x 8 lines).
constexpr int kBandRows = 4 * DCTSIZE;

// Chroma at half the luma's horizontal and the full vertical resolution: the
// coded samples are the 4:2:2 picture as they stand.
bool Is422(j_decompress_ptr c) {
  // Compares ratios, not fixed factors: luma 2x1 with chroma 1x1 passes, and so does 2x2 with 1x2.
  // 4:2:0, with luma 2x2 and chroma 1x1, fails on the vertical factor. The factors are known only
  // after the header is read.
  const jpeg_component_info* k = c->comp_info;
  return c->num_components == 3 && c->jpeg_color_space == JCS_YCbCr && k[0].h_samp_factor == 2 * k[1].h_samp_factor &&
         k[1].h_samp_factor == k[2].h_samp_factor && k[0].v_samp_factor == k[1].v_samp_factor &&
         k[1].v_samp_factor == k[2].v_samp_factor && k[0].v_samp_factor == c->max_v_samp_factor;
}

// The trapped part: no object with a destructor lives in this frame.
int DecodeTrapped(JpegProperties* p, int mode, j_decompress_ptr cinfo, ErrorTrap* trap, Scratch* s) {
  if (setjmp(trap->jump) != 0) {
    jpeg_destroy_decompress(cinfo);
    return -2;
  }
  jpeg_create_decompress(cinfo);
  jpeg_mem_src(cinfo, p->input, static_cast<unsigned long>(p->inputSize));
  if (mode == kJpegReadTables) {
    // FALSE accepts a stream that holds tables and no image, which TRUE would turn into an error.
    jpeg_read_header(cinfo, FALSE);
    TablesOut(cinfo, p->tables);
    jpeg_destroy_decompress(cinfo);
    return 0;
  }
  // Must come before the header read, so that tables in the stream replace the saved ones and not
  // the other way round.
  TablesIn(cinfo, p->tables);
  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(cinfo);
    return -2;
  }
  TablesOut(cinfo, p->tables);
  // The full size of the image, even when the output is smaller and the picture gets cut.
  p->imageWidth = static_cast<int>(cinfo->image_width);
  p->imageHeight = static_cast<int>(cinfo->image_height);
  const bool raw = Is422(cinfo);
  if (raw) {
    // Raw output skips libjpeg's upsampling and colour conversion, so the coded chroma samples
    // reach the picture unchanged.
    cinfo->raw_data_out = TRUE;
    cinfo->out_color_space = JCS_YCbCr;
  } else if (cinfo->num_components == 1) {
    cinfo->out_color_space = JCS_GRAYSCALE;
  } else {
    // libjpeg upsamples chroma to full width here, and the loop below halves it again. A colour
    // conversion it lacks ends in ErrorExit and so in -2.
    cinfo->out_color_space = JCS_YCbCr;
  }
  jpeg_start_decompress(cinfo);

  // YUY2 shares one chroma pair between two pixels, so the width is rounded down to even: an image
  // 101 wide fills 100 pixels. The stride follows outputWidth, not this width, so a smaller image
  // leaves the rest of each row untouched.
  const int width = std::min<int>(p->outputWidth, static_cast<int>(cinfo->output_width)) & ~1;
  const int height = std::min<int>(p->outputHeight, static_cast<int>(cinfo->output_height));
  const size_t stride = static_cast<size_t>(p->outputWidth) * 2 + static_cast<size_t>(p->rowPadding);
  int y = 0;
  if (raw) {
    // One band of max_v_samp_factor x 8 lines: Y at its full width, Cb and Cr at half.
    JSAMPARRAY bands[3];
    for (int c = 0; c < 3; ++c) bands[c] = s->rows[c].data();
    // libjpeg refuses a raw read with room for less than one band. The vertical factor is at most
    // 4, which gives 32 lines, the kBandRows allotted.
    const auto bandLines = static_cast<JDIMENSION>(cinfo->max_v_samp_factor * DCTSIZE);
    while (cinfo->output_scanline < cinfo->output_height && y < height) {
      const JDIMENSION got = jpeg_read_raw_data(cinfo, bands, bandLines);
      if (got == 0) break;
      // The last band may reach below the picture or the output, so y is checked for each line
      // too.
      for (JDIMENSION r = 0; r < got && y < height; ++r, ++y) {
        uint8_t* out = p->output + static_cast<size_t>(y) * stride;
        const uint8_t* py = bands[0][r];
        const uint8_t* pu = bands[1][r];
        const uint8_t* pv = bands[2][r];
        for (int x = 0; x < width / 2; ++x) {
          out[4 * x] = py[2 * x];
          out[4 * x + 1] = pu[x];
          out[4 * x + 2] = py[2 * x + 1];
          out[4 * x + 3] = pv[x];
        }
      }
    }
  } else {
    const bool gray = cinfo->out_color_space == JCS_GRAYSCALE;
    JSAMPROW line = s->line.data();
    // Lines below the picture are not decoded at all.
    while (cinfo->output_scanline < cinfo->output_height && y < height) {
      if (jpeg_read_scanlines(cinfo, &line, 1) != 1) break;
      uint8_t* out = p->output + static_cast<size_t>(y) * stride;
      for (int x = 0; x < width / 2; ++x) {
        if (gray) {
          // 128 is neutral chroma, so the picture stays gray.
          out[4 * x] = line[2 * x], out[4 * x + 1] = 128, out[4 * x + 2] = line[2 * x + 1], out[4 * x + 3] = 128;
        } else {
          // Two pixels of Y, Cb, Cr. Each chroma value is the mean of the two, halves rounded up:
          // 100 and 103 give 102.
          const uint8_t* a = line + 6 * x;
          out[4 * x] = a[0];
          out[4 * x + 1] = static_cast<uint8_t>((a[1] + a[4] + 1) / 2);
          out[4 * x + 2] = a[3];
          out[4 * x + 3] = static_cast<uint8_t>((a[2] + a[5] + 1) / 2);
        }
      }
      ++y;
    }
  }
  // Abort, not finish: the loop may stop above the image's last line, and jpeg_finish_decompress
  // treats unread lines as an error.
  jpeg_abort_decompress(cinfo);
  jpeg_destroy_decompress(cinfo);
  return 0;
}

// Reads the frame header without decoding to size the scratch rows.
bool MeasureTrapped(const JpegProperties* p, j_decompress_ptr cinfo, ErrorTrap* trap, int* width, int* blocksY,
                    int* blocksC) {
  if (setjmp(trap->jump) != 0) {
    jpeg_destroy_decompress(cinfo);
    return false;
  }
  jpeg_create_decompress(cinfo);
  jpeg_mem_src(cinfo, p->input, static_cast<unsigned long>(p->inputSize));
  TablesIn(cinfo, p->tables);
  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(cinfo);
    return false;
  }
  *width = static_cast<int>(cinfo->image_width);
  jpeg_calc_output_dimensions(cinfo);
  *blocksY = static_cast<int>(cinfo->comp_info[0].width_in_blocks);
  *blocksC = cinfo->num_components > 1 ? static_cast<int>(cinfo->comp_info[1].width_in_blocks) : 0;
  jpeg_destroy_decompress(cinfo);
  return true;
}

}  // namespace

// Clears the saved tables and sets the state that JpegRead requires. When it returns 1 the record
// is unchanged. Each successful call needs its own JpegFree, since a second one replaces the state
// pointer.
int JpegInit(JpegProperties* properties) {
  if (properties == nullptr) return -1;
  if (!codec::IsCodecAvailable(codec::CodecFamily::Jpeg)) return 1;
  properties->tables = JpegTables{};
  properties->state = new LayerState();
  return 0;
}

// Can be called twice, as the pointer is cleared. The tables and the caller's buffers are left
// alone.
int JpegFree(JpegProperties* properties) {
  if (properties == nullptr) return -1;
  delete static_cast<LayerState*>(properties->state);
  properties->state = nullptr;
  return 0;
}

int JpegRead(JpegProperties* p, int mode) {
  if (p == nullptr || p->state == nullptr || p->input == nullptr || p->inputSize == 0) return -1;
  if (mode != kJpegReadImage && mode != kJpegReadTables) return -3;
  if (p->inputSize > 0x7FFFFFFFu) return -1;
  jpeg_decompress_struct cinfo;
  ErrorTrap trap;
  // Fills in every handler, so the three replacements must follow it. The error manager must be
  // attached before jpeg_create_decompress, which can already report an error.
  jpeg_std_error(&trap.mgr);
  trap.mgr.error_exit = ErrorExit;
  trap.mgr.emit_message = Quiet;
  trap.mgr.output_message = QuietOutput;
  cinfo.err = &trap.mgr;
  Scratch scratch;
  if (mode == kJpegReadImage) {
    if (p->output == nullptr || p->outputWidth <= 0 || p->outputHeight <= 0 || p->rowPadding < 0) return -1;
    // The packing loops write just this one layout, two bytes per pixel.
    if (p->outputChannels != 2 || p->outputColor != kJpegColorYCbCr || p->outputSubsampling != kJpegSubsampling422) {
      return -3;
    }
    int width = 0;
    int blocksY = 0;
    int blocksC = 0;
    // Each pass creates and destroys the decoder itself, so the same cinfo can serve both; its err
    // pointer survives the creation.
    if (!MeasureTrapped(p, &cinfo, &trap, &width, &blocksY, &blocksC)) return -2;
    // Raw rows are written in whole blocks, so they need the padded width: 100 luma samples take
    // 13 blocks, or 104 bytes, and their 50 chroma samples take 7 blocks, or 56.
    const size_t lumaWidth = static_cast<size_t>(blocksY) * DCTSIZE;
    const size_t chromaWidth = static_cast<size_t>(blocksC) * DCTSIZE;
    for (int c = 0; c < 3; ++c) {
      const size_t w = c == 0 ? lumaWidth : chromaWidth;
      // A gray image has no chroma blocks; the minimum of 1 keeps its planes from being empty.
      scratch.planes[c].resize(std::max<size_t>(w, 1) * kBandRows);
      scratch.rows[c].resize(kBandRows);
      for (int r = 0; r < kBandRows; ++r) scratch.rows[c][r] = scratch.planes[c].data() + static_cast<size_t>(r) * w;
    }
    scratch.line.resize(static_cast<size_t>(width) * 3 + 16);
  }
  return DecodeTrapped(p, mode, &cinfo, &trap, &scratch);
}

}  // namespace qvn::platform::jpeg
