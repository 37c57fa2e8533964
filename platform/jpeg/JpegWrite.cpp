#include "platform/jpeg/JpegWrite.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/codec/CodecLock.h"
#include "platform/codec/Yuy2Split.h"
#include "platform/fdio/fd_io.h"

namespace qvn::platform::jpeg {
namespace {

struct WriteTrap {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void TrapExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<WriteTrap*>(cinfo->err)->jump, 1); }
void TrapQuiet(j_common_ptr, int) {}
void TrapQuietOutput(j_common_ptr) {}

struct WriterState {
  uint32_t magic = 0x4A505721;
};

// Where the compressed bytes go: the caller's buffer (a fixed capacity; more
// is an overflow) or a growing block written to the file afterwards.
struct Destination {
  jpeg_destination_mgr mgr;
  WriteTrap* trap = nullptr;
  std::vector<uint8_t>* grow = nullptr;
  uint8_t* fixed = nullptr;
  size_t capacity = 0;
  size_t written = 0;
  bool overflow = false;
};

constexpr size_t kGrowStep = 64 * 1024;

void InitDestination(j_compress_ptr) {}

boolean EmptyDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<Destination*>(cinfo->dest);
  if (d->grow == nullptr) {
    d->overflow = true;
    std::longjmp(d->trap->jump, 1);
  }
  const size_t used = d->grow->size();
  d->grow->resize(used + kGrowStep);
  d->mgr.next_output_byte = d->grow->data() + used;
  d->mgr.free_in_buffer = kGrowStep;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<Destination*>(cinfo->dest);
  if (d->grow != nullptr) {
    d->grow->resize(d->grow->size() - d->mgr.free_in_buffer);
    d->written = d->grow->size();
  } else {
    d->written = d->capacity - d->mgr.free_in_buffer;
  }
}

// Planes of one band of eight lines, rows padded to whole MCUs.
struct Band {
  std::vector<uint8_t> planes[3];
  std::vector<JSAMPROW> rows[3];
  size_t lumaWidth = 0;
  size_t chromaWidth = 0;
};

// Splits a picture line into the band's row `r`, repeating the last sample
// pair into the padding.
void SplitLine(const uint8_t* src, int width, Band& band, int r) {
  uint8_t* y = band.rows[0][r];
  uint8_t* u = band.rows[1][r];
  uint8_t* v = band.rows[2][r];
  const int pairs = width / 2;
  qvn::codec::SplitYuy2Line(src, static_cast<uint32_t>(width), y, u, v);
  for (size_t k = static_cast<size_t>(width); k < band.lumaWidth; ++k) y[k] = y[width - 1];
  for (size_t k = static_cast<size_t>(pairs); k < band.chromaWidth; ++k) {
    u[k] = u[pairs - 1];
    v[k] = v[pairs - 1];
  }
}

// Code lengths (1..16) of every symbol of a table; 0 for a symbol without code.
void CodeLengths(const JHUFF_TBL& t, int length[256]) {
  std::fill(length, length + 256, 0);
  int k = 0;
  for (int l = 1; l <= 16; ++l)
    for (int n = 0; n < t.bits[l] && k < 256; ++n, ++k) length[t.huffval[k]] = l;
}

// A length-limited Huffman table for the frequencies (T.81 Annex K.2),
// with the all-ones code kept free.
void OptimalTable(const long frequency[256], JpegHuffmanTable* out) {
  constexpr int kMaxLength = 64;
  long freq[257];
  std::copy(frequency, frequency + 256, freq);
  freq[256] = 1;
  int size[257] = {};
  int next[257];
  std::fill(next, next + 257, -1);
  for (;;) {
    int c1 = -1, c2 = -1;
    for (int i = 0; i <= 256; ++i)
      if (freq[i] != 0 && (c1 < 0 || freq[i] <= freq[c1])) c1 = i;
    for (int i = 0; i <= 256; ++i)
      if (freq[i] != 0 && i != c1 && (c2 < 0 || freq[i] <= freq[c2])) c2 = i;
    if (c2 < 0) break;
    freq[c1] += freq[c2];
    freq[c2] = 0;
    ++size[c1];
    while (next[c1] >= 0) ++size[c1 = next[c1]];
    next[c1] = c2;
    ++size[c2];
    while (next[c2] >= 0) ++size[c2 = next[c2]];
  }
  int count[kMaxLength + 1] = {};
  for (int i = 0; i <= 256; ++i)
    if (size[i] != 0) ++count[std::min(size[i], kMaxLength)];
  for (int i = kMaxLength; i > 16; --i)
    while (count[i] > 0) {
      int j = i - 2;
      while (count[j] == 0) --j;
      count[i] -= 2;
      ++count[i - 1];
      count[j + 1] += 2;
      --count[j];
    }
  int longest = 16;
  while (count[longest] == 0) --longest;
  --count[longest];  // the reserved symbol's code
  *out = JpegHuffmanTable{};
  for (int l = 1; l <= 16; ++l) out->bits[l] = static_cast<uint8_t>(count[l]);
  int k = 0;
  for (int l = 1; l <= kMaxLength; ++l)
    for (int i = 0; i < 256; ++i)
      if (size[i] == l && k < 256) out->values[k++] = static_cast<uint8_t>(i);
}

// The image's optimal table widened to every symbol of `valid`: the symbols
// it codes keep about their lengths, the others get long codes.
void CompleteTable(const JHUFF_TBL& t, bool ac, JpegHuffmanTable* out) {
  int length[256];
  CodeLengths(t, length);
  long freq[256] = {};
  for (int s = 0; s < 256; ++s) {
    const int bits = s & 15;
    const bool valid = ac ? (bits >= 1 && bits <= 10) || s == 0x00 || s == 0xF0 : s <= 11;
    if (valid) freq[s] = length[s] != 0 ? 1L << (17 - length[s]) : 1;
  }
  OptimalTable(freq, out);
}

void UseTable(const JpegHuffmanTable& in, JHUFF_TBL* t) {
  std::memcpy(t->bits, in.bits, sizeof in.bits);
  std::memcpy(t->huffval, in.values, sizeof in.values);
  t->sent_table = FALSE;
}

int EncodeTrapped(const JpegWriteProperties* p, j_compress_ptr cinfo, WriteTrap* trap, Destination* dest,
                  Band* band) {
  if (setjmp(trap->jump) != 0) {
    jpeg_destroy_compress(cinfo);
    return dest->overflow ? kJpegWriteBufferTooSmall : kJpegWriteLibraryError;
  }
  jpeg_create_compress(cinfo);
  cinfo->dest = &dest->mgr;
  cinfo->image_width = static_cast<JDIMENSION>(p->width);
  cinfo->image_height = static_cast<JDIMENSION>(p->height);
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_YCbCr;
  jpeg_set_defaults(cinfo);
  jpeg_set_colorspace(cinfo, JCS_YCbCr);
  jpeg_set_quality(cinfo, std::clamp(p->quality, 1, 100), TRUE);
  if (p->tables == kJpegTablesVideo) {
    // The intra matrix of the video coders for luma and chroma alike, at the
    // quality's scale (quality 50: the matrix itself).
    static const unsigned int kVideoMatrix[64] = {
        8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
        34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
        35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};
    const int scale = jpeg_quality_scaling(std::clamp(p->quality, 1, 100));
    jpeg_add_quant_table(cinfo, 0, kVideoMatrix, scale, TRUE);
    jpeg_add_quant_table(cinfo, 1, kVideoMatrix, scale, TRUE);
  }
  cinfo->optimize_coding = p->optimizeHuffman ? TRUE : FALSE;
  if (!p->optimizeHuffman && p->huffman != nullptr)
    for (int i = 0; i < 2; ++i) {
      UseTable(p->huffman->dc[i], cinfo->dc_huff_tbl_ptrs[i]);
      UseTable(p->huffman->ac[i], cinfo->ac_huff_tbl_ptrs[i]);
    }
  cinfo->raw_data_in = TRUE;
  cinfo->comp_info[0].h_samp_factor = 2;
  cinfo->comp_info[0].v_samp_factor = 1;
  for (int c = 1; c < 3; ++c) {
    cinfo->comp_info[c].h_samp_factor = 1;
    cinfo->comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(cinfo, TRUE);
  const size_t stride = static_cast<size_t>(p->width) * 2 + static_cast<size_t>(p->rowPadding);
  JSAMPARRAY planes[3] = {band->rows[0].data(), band->rows[1].data(), band->rows[2].data()};
  while (cinfo->next_scanline < cinfo->image_height) {
    const int first = static_cast<int>(cinfo->next_scanline);
    for (int r = 0; r < DCTSIZE; ++r) {
      const int line = std::min(first + r, p->height - 1);
      SplitLine(p->picture + static_cast<size_t>(line) * stride, p->width, *band, r);
    }
    jpeg_write_raw_data(cinfo, planes, DCTSIZE);
  }
  jpeg_finish_compress(cinfo);
  if (p->optimizeHuffman && p->learntHuffman != nullptr)
    for (int i = 0; i < 2; ++i) {
      CompleteTable(*cinfo->dc_huff_tbl_ptrs[i], false, &p->learntHuffman->dc[i]);
      CompleteTable(*cinfo->ac_huff_tbl_ptrs[i], true, &p->learntHuffman->ac[i]);
    }
  jpeg_destroy_compress(cinfo);
  return kJpegWriteOk;
}

bool WriteWholeFile(const char* name, const std::vector<uint8_t>& bytes) {
  std::FILE* f = qvn::platform::CreateForWriting(name);
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// The entropy-coded segment of a whole stream: after the first SOS header up
// to the end-of-image marker. False when the stream has no scan.
bool EntropySpan(const std::vector<uint8_t>& s, size_t* begin, size_t* end) {
  size_t at = 2;
  while (at + 4 <= s.size()) {
    if (s[at] != 0xFF) return false;
    const size_t length = static_cast<size_t>(s[at + 2]) << 8 | s[at + 3];
    if (s[at + 1] == 0xDA) {
      *begin = at + 2 + length;
      *end = s.size() >= 2 && s[s.size() - 2] == 0xFF && s[s.size() - 1] == 0xD9 ? s.size() - 2 : s.size();
      return *begin <= *end;
    }
    at += 2 + length;
  }
  return false;
}

}  // namespace

JpegWriteVersion JpegWriteGetVersion() { return kJpegWriteInterfaceVersion; }

int JpegWriteInit(JpegWriteProperties* properties) {
  if (properties == nullptr) return kJpegWriteBadArguments;
  if (!codec::IsCodecAvailable(codec::CodecFamily::Jpeg)) return kJpegWriteUnavailable;
  properties->state = new WriterState();
  return kJpegWriteOk;
}

int JpegWriteFree(JpegWriteProperties* properties) {
  if (properties == nullptr) return kJpegWriteBadArguments;
  delete static_cast<WriterState*>(properties->state);
  properties->state = nullptr;
  return kJpegWriteOk;
}

int JpegWrite(JpegWriteProperties* p, int kind) {
  if (p == nullptr || p->state == nullptr || p->picture == nullptr) return kJpegWriteBadArguments;
  if (p->width <= 0 || p->height <= 0 || p->width > JPEG_MAX_DIMENSION || p->height > JPEG_MAX_DIMENSION ||
      p->rowPadding < 0) {
    return kJpegWriteBadArguments;
  }
  if (kind != kJpegWriteFile && kind != kJpegWriteBuffer && kind != kJpegWriteEntropyBuffer) return kJpegWriteUnsupported;
  // Packed 4:2:2 has whole sample pairs only; the image is the picture as it is.
  if ((p->width & 1) != 0 || p->channels != 3 || p->color != 3 || p->subsampling != 2 || p->jpegChannels != 3 ||
      p->jpegColor != 3 || p->jpegSubsampling != 2 || p->jpegWidth != p->width || p->jpegHeight != p->height) {
    return kJpegWriteUnsupported;
  }
  if (kind == kJpegWriteFile && (p->fileName == nullptr || *p->fileName == '\0')) return kJpegWriteBadArguments;
  if (kind != kJpegWriteFile && (p->output == nullptr || p->outputSize == 0)) return kJpegWriteBadArguments;

  Band band;
  band.lumaWidth = (static_cast<size_t>(p->width) + 15) / 16 * 16;
  band.chromaWidth = band.lumaWidth / 2;
  for (int c = 0; c < 3; ++c) {
    const size_t w = c == 0 ? band.lumaWidth : band.chromaWidth;
    band.planes[c].resize(w * DCTSIZE);
    band.rows[c].resize(DCTSIZE);
    for (int r = 0; r < DCTSIZE; ++r) band.rows[c][r] = band.planes[c].data() + static_cast<size_t>(r) * w;
  }

  std::vector<uint8_t> grown;
  Destination dest;
  WriteTrap trap;
  dest.trap = &trap;
  dest.mgr.init_destination = InitDestination;
  dest.mgr.empty_output_buffer = EmptyDestination;
  dest.mgr.term_destination = TermDestination;
  if (kind != kJpegWriteBuffer) {
    grown.resize(kGrowStep);
    dest.grow = &grown;
    dest.mgr.next_output_byte = grown.data();
    dest.mgr.free_in_buffer = grown.size();
  } else {
    dest.fixed = p->output;
    dest.capacity = p->outputSize;
    dest.mgr.next_output_byte = p->output;
    dest.mgr.free_in_buffer = p->outputSize;
  }

  jpeg_compress_struct cinfo;
  jpeg_std_error(&trap.mgr);
  trap.mgr.error_exit = TrapExit;
  trap.mgr.emit_message = TrapQuiet;
  trap.mgr.output_message = TrapQuietOutput;
  cinfo.err = &trap.mgr;
  const int status = EncodeTrapped(p, &cinfo, &trap, &dest, &band);
  if (status != kJpegWriteOk) return status;
  if (kind == kJpegWriteFile) return WriteWholeFile(p->fileName, grown) ? kJpegWriteOk : kJpegWriteFileError;
  if (kind == kJpegWriteEntropyBuffer) {
    size_t begin = 0, end = 0;
    if (!EntropySpan(grown, &begin, &end)) return kJpegWriteLibraryError;
    if (end - begin > p->outputSize) return kJpegWriteBufferTooSmall;
    std::memcpy(p->output, grown.data() + begin, end - begin);
    p->outputSize = end - begin;
    return kJpegWriteOk;
  }
  p->outputSize = dest.written;
  return kJpegWriteOk;
}

const char* JpegWriteStatusText(int status) {
  switch (status) {
    case kJpegWriteOk:
      return "OK";
    case kJpegWriteBadArguments:
      return "Invalid picture or output";
    case kJpegWriteLibraryError:
      return "JPEG encoder error";
    case kJpegWriteUnsupported:
      return "Unsupported picture layout or output kind";
    case kJpegWriteFileError:
      return "Cannot write the JPEG file";
    case kJpegWriteBufferTooSmall:
      return "Output buffer too small";
    case kJpegWriteUnavailable:
      return "JPEG coding unavailable";
    default:
      return "Unknown JPEG status";
  }
}

}  // namespace qvn::platform::jpeg
