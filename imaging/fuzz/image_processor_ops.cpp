// Drives the image processor facade with random layouts, geometry, field
// words, offsets and key planes. Every buffer handed over is exactly as large
// as the contract says, so the sanitizers catch any access outside a frame.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "imaging/frame/YUVFrame.h"
#include "imaging/processors/FrameGeometry.h"
#include "imaging/processors/ImageProcessor.h"

namespace {

// Hands out the fuzz data byte by byte. Once the data is used up Byte returns 0, so a step that
// has begun can still finish with defined values.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
  bool Empty() const { return m_pos >= m_size; }
  // The index is mixed in so that a buffer filled from exhausted input still varies: bytes 0, 1
  // and 2 become 0, 131 and 6.
  void Fill(uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(Byte() ^ (i * 131));
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

constexpr uint32_t kCodes[] = {fourcc::YYUV, fourcc::I420, fourcc::YY2F, fourcc::YUY2, fourcc::YUYV, fourcc::UYVY,
                               fourcc::YU2F, fourcc::UY16, fourcc::YVYU, fourcc::YUNV, fourcc::V422, fourcc::UYNV,
                               fourcc::YV12, MakeFourCC("NV12")};
constexpr EImageProcessorCaps kCaps[] = {EImageProcessorCaps::Plain, EImageProcessorCaps::MMX,
                                         EImageProcessorCaps::SSE2};

uint32_t Code(Input& in) { return kCodes[in.Byte() % (sizeof kCodes / sizeof kCodes[0])]; }

// A frame of random layout and geometry; sometimes with size fields that lie.
void MakeFrame(Input& in, CYUVFrame& f) {
  // Widths run from 0 to 96 and heights from 0 to 66, odd and empty ones included. Of the chroma
  // formats 0 to 4, MemAlloc refuses 0 and 4 unless the layout forces 4:2:2.
  const uint16_t w = in.Byte() % 97;
  const uint16_t h = in.Byte() % 67;
  const int cf = in.Byte() % 5;
  if (f.MemAlloc(w, h, cf, Code(in)) != 0 || f.buffer == nullptr) return;
  in.Fill(f.buffer, f.TotalSize());
  // One value makes the height disagree with the luma size, another makes the chroma size one too
  // large. FrameProblem has to catch both before a processor trusts the fields.
  const uint8_t tamper = in.Byte();
  if (tamper == 1) f.height = static_cast<uint16_t>(f.height + 1);
  if (tamper == 2) f.chromaSize += 1;
}

}  // namespace

// The first byte picks the instruction set, then two frames are built and up to six operations run
// on them. Both frames live across the steps, so what an in-place operation leaves behind is input
// for the next one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  ImageProcessorOverrideCaps(kCaps[in.Byte() % 3]);
  CImageProcessor ip;
  CYUVFrame src, other;
  MakeFrame(in, src);
  MakeFrame(in, other);
  // A step starts with two bytes, the field word and the operation; the loop ends early when the
  // data runs out.
  for (int step = 0; step < 6 && !in.Empty(); ++step) {
    const int word = in.Byte();
    switch (in.Byte() % 12) {
      case 0: {
        CYUVFrame dst;
        ip.PrepareTargetAndConvert(&src, &dst, Code(in), word);
        break;
      }
      case 1: {
        // A caller buffer sized as PrepareTargetAndConvert sizes its target.
        const uint32_t code = Code(in);
        const uint16_t h = TargetHeight(src, code, word);
        CYUVFrame probe;
        if (probe.MemAlloc(src.width, h, code == fourcc::YUYV ? 2 : src.chromaFormat, code) == 0) {
          // Same pitch rule as PrepareTargetAndConvert: a width of 64 gives 64, 128 or 256 bytes
          // for 4:2:0, 4:2:2 and 4:4:4.
          int pitch = src.width;
          if (probe.chromaFormat == 2) pitch = 2 * src.width;
          if (probe.chromaFormat == 3) pitch = 4 * src.width;
          std::vector<uint8_t> out(probe.TotalSize());
          ip.ConvertToYUV(&src, out.data(), code, pitch, word);
        }
        break;
      }
      case 2: {
        const int field = in.Byte() % 5;
        std::vector<uint8_t> rgb(static_cast<size_t>(src.width) * src.height * 4);
        // The matrix code lands between -11 and 11; negative ones must be refused and those above
        // 8 count as 8.
        ip.ConvertToRGB32(&src, rgb.data(), in.Byte() & 1, field, static_cast<int8_t>(in.Byte()) % 12);
        break;
      }
      case 3: {
        CYUVFrame dst;
        // Shifts reach 17, beyond the facade's limit of 15, so the refusal is exercised too.
        ip.Shrink_pow2(&src, &dst, in.Byte() % 18, in.Byte() % 18, in.Byte() % 4);
        break;
      }
      case 4: {
        CYUVFrame dst;
        ip.Stretch_int(&src, &dst, in.Byte() % 5, in.Byte() % 5);
        break;
      }
      case 5: {
        CYUVFrame dst;
        // Offsets can be negative, and the target is sometimes the source itself.
        ip.ApplyYUVBitmapOverlay(&src, (in.Byte() & 1) ? &src : &dst, &other, static_cast<int8_t>(in.Byte()),
                                 static_cast<int8_t>(in.Byte()));
        break;
      }
      case 6: {
        const int kw = in.Byte() % 100, kh = in.Byte() % 70;
        // The plane may hold up to two bytes more than its width times height, so its size and its
        // geometry do not always agree.
        std::vector<uint8_t> key(static_cast<size_t>(kw) * kh + in.Byte() % 3);
        in.Fill(key.data(), key.size());
        const CAlphaKeyPlaneView plane(key.data(), key.size(), kw, kh);
        ip.ApplyKey(&src, &other, &plane, in.Byte(), static_cast<int>(in.Byte() % 4) - 1);
        break;
      }
      case 7:
        // The line count can be negative or exceed the frame height; PrepareShiftTarget has to
        // refuse both.
        ip.UpperField(&src, (in.Byte() & 1) ? &src : &other, static_cast<int8_t>(in.Byte()));
        break;
      case 8:
        ip.LowerField(&src, (in.Byte() & 1) ? &src : &other, static_cast<int8_t>(in.Byte()));
        break;
      case 9:
        ip.FillWithRGBColor(&src, in.Byte(), in.Byte(), in.Byte(), in.Byte() % 10);
        break;
      case 10: {
        const int w = in.Byte() % 65, h = in.Byte() % 33, bpp = (in.Byte() & 1) ? 32 : 24;
        std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * (bpp / 8));
        in.Fill(rgb.data(), rgb.size());
        CYUVFrame dst;
        ip.ConvertFromRGB_packed(rgb.data(), bpp, w, h, &dst, nullptr, Code(in), 0, 1, 2, 3, in.Byte(), in.Byte() % 10);
        break;
      }
      case 11: {
        CYUVFrame a, b, joined;
        // Split and join take their field order from different bits of the word, so the fields may
        // be joined in swapped order. When the source is refused, a and b stay without buffers and
        // the join is refused as well.
        ip.UnpackFields(&src, &a, &b, word & 1);
        ip.PackFields(&a, &b, &joined, Code(in), word & 2);
        break;
      }
    }
  }
  // The override is process-wide, so it is put back to the system's own answer before the next
  // input.
  ImageProcessorOverrideCaps(EImageProcessorCaps::System);
  return 0;
}
