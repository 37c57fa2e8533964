// Frame converter routines: SysV x86-64 calling form, rdi = source picture,
// rsi = target picture.
#include "imaging/resizer/FrameConverter.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "imaging/processors/ImagingLog.h"
#include "imaging/resizer/DynCompHelper.h"
#include "imaging/resizer/ResizerFourCC.h"

using namespace Xbyak;
using namespace Xbyak::util;

namespace {

#define IDENTITY {{128, 0, 0, 0}, {0, 128, 0, 0}, {0, 0, 128, 0}}
// Indexed by source colour, then target colour. An entry holds the shift, one row per output with
// weights for Y, U, V and a constant K, the input limits, and the order of summing. In entry
// [2][0], Y = 0 gives 1056 >> 6 = 16 and Y = 255 gives 15081 >> 6 = 235. The limits keep products
// inside signed 16 bits: in [0][1], 130 * 252 = 32760 fits, but 130 * 253 does not.
const ColourConversion kConversions[3][3] = {
    {{7, IDENTITY, {255, 255, 255}, {"YUVK", "YUVK", "YUVK"}},
     {7, {{128, -15, -27, 5364}, {0, 130, 15, -2119}, {0, 10, 131, -1581}}, {255, 252, 250}, {"YUVK", "YUKV", "YVKU"}},
     {6, {{75, 0, 0, -1192}, {0, 73, 0, -1166}, {0, 0, 73, -1166}}, {255, 255, 255}, {"YUVK", "YUVK", "YUVK"}}},
    {{7, {{128, 13, 25, -4768}, {0, 127, -14, 1979}, {0, -9, 126, 1459}}, {255, 255, 255}, {"YKUV", "YUVK", "YUVK"}},
     {7, IDENTITY, {255, 255, 255}, {"YUVK", "YUVK", "YUVK"}},
     {6, {{75, 7, 14, -3936}, {0, 72, -8, -7}, {0, -5, 72, -303}}, {255, 255, 255}, {"YUVK", "YUVK", "YUVK"}}},
    {{6, {{55, 0, 0, 1056}, {0, 56, 0, 1056}, {0, 0, 56, 1056}}, {255, 255, 255}, {"YUVK", "YUVK", "YUVK"}},
     {7, {{110, -13, -23, 6686}, {0, 115, 13, 138}, {0, 8, 115, 609}}, {255, 255, 255}, {"YUVK", "YUVK", "YUVK"}},
     {7, IDENTITY, {255, 255, 255}, {"YUVK", "YUVK", "YUVK"}}},
};
#undef IDENTITY

#define CONV_LOG(text) ImagingLog(LogLevel::Error, __FILE__, __func__, __LINE__, text)

// Compares the requests as given, before clamping, and leaves out the picture pointers, because a
// routine takes those as arguments. A field that changes the generated code must be added here, or
// a stale routine would be reused.
bool SameGeometry(const FrameConversionRequest& a, const FrameConversionRequest& b) {
  return a.sourceWidth == b.sourceWidth && a.sourceHeight == b.sourceHeight && a.targetWidth == b.targetWidth &&
         a.targetHeight == b.targetHeight && a.sourceFourCC == b.sourceFourCC &&
         a.targetFourCC == b.targetFourCC && a.regionX == b.regionX && a.regionY == b.regionY &&
         a.regionWidth == b.regionWidth && a.regionHeight == b.regionHeight && a.targetX == b.targetX &&
         a.targetY == b.targetY && a.sourceColour == b.sourceColour && a.targetColour == b.targetColour &&
         a.sourceProgressive == b.sourceProgressive && a.targetProgressive == b.targetProgressive;
}

bool Aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

// Byte offsets of the rectangle's planes: luma (or packed), then U and V.
struct PlaneOffsets {
  uint64_t y, u, v;
  uint64_t pitchY, pitchC;
};

PlaneOffsets RectPlanes(uint32_t f, uint64_t W, uint64_t H, uint64_t x, uint64_t y) {
  // I420 with W = 16, H = 8, x = 4, y = 2 gives luma offset 4 + 32 = 36, U at 128 + 8 + 2 = 138
  // and V at 128 + 40 + 2 = 170. YV12 has the same layout with the two chroma planes swapped.
  PlaneOffsets p{x + y * W, 0, 0, W, W / 2};
  if (f == rsz::I420 || f == rsz::YV12) {
    uint64_t first = W * H + (y / 2) * (W / 2) + x / 2;
    uint64_t second = W * H + (H / 2 + y / 2) * (W / 2) + x / 2;
    if (f == rsz::YV12) std::swap(first, second);
    p.u = first;
    p.v = second;
  } else if (f == rsz::YV16) {
    p.u = W * H + y * (W / 2) + x / 2;
    p.v = W * H + (H + y) * (W / 2) + x / 2;
  } else if (IsPackedFourCC(f)) {
    p.y = 2 * (x + y * W);
    p.pitchY = 2 * W;
  }
  return p;
}

// An x86 address holds a signed 32-bit displacement. A larger one throws, and Convert turns that
// into -30.
int32_t Disp(int64_t v) {
  if (v < INT32_MIN || v > INT32_MAX) throw Xbyak::Error(Xbyak::ERR_OFFSET_IS_TOO_BIG);
  return static_cast<int32_t>(v);
}

// Partial access of 1 to 32 bytes through two registers.
void Load(CodeGenerator& c, int bytes, const Xmm& a, const Xmm& b, const RegExp& mem, bool aligned);
void Store(CodeGenerator& c, int bytes, const Xmm& a, const Xmm& b, const RegExp& mem, bool aligned);

void Load(CodeGenerator& c, int bytes, const Xmm& a, const Xmm& b, const RegExp& mem, bool aligned) {
  if (bytes > 16) {
    EmitPartialLoad(c, 16, a, mem, aligned);
    EmitPartialLoad(c, bytes - 16, b, mem + 16, aligned);
  } else {
    EmitPartialLoad(c, bytes, a, mem, aligned);
    // b is cleared because the unpacking that follows reads both registers, even for a narrow
    // block.
    c.pxor(b, b);
  }
}

void Store(CodeGenerator& c, int bytes, const Xmm& a, const Xmm& b, const RegExp& mem, bool aligned) {
  if (bytes > 16) {
    EmitPartialStore(c, 16, a, mem, aligned);
    EmitPartialStore(c, bytes - 16, b, mem + 16, aligned);
  } else {
    EmitPartialStore(c, bytes, a, mem, aligned);
  }
}

struct RoutinePlan {
  FrameConversionRequest req;  // clamped rectangle
  uint32_t width, height;
  const ColourConversion* conv;
  bool srcAligned, dstAligned;
};

// Registers: r8/r9/r10 source Y/U/V line group bases, r11/r12/r13 target
// Y/U/V group bases, rbx/rcx/rdx source working pointers, rsi/rdi/rbp target
// working pointers, r14 block counter, r15 group counter.
CDynCompHelper Generate(const RoutinePlan& rp) {
  // Emits one routine specialised for the formats, offsets, size and alignment of the plan. The
  // emitted code walks groups of four lines, and the lambdas below run at generation time, so
  // their if statements choose instructions and leave no branches in the routine.
  const FrameConversionRequest& q = rp.req;
  const uint32_t sf = q.sourceFourCC, tf = q.targetFourCC;
  const bool alpha = sf == rsz::ALPH;
  const PlaneOffsets sp = RectPlanes(sf, q.sourceWidth, q.sourceHeight, q.regionX, q.regionY);
  const PlaneOffsets tp = RectPlanes(tf, q.targetWidth, q.targetHeight, q.targetX, q.targetY);
  const bool sPacked = IsPackedFourCC(sf), tPacked = IsPackedFourCC(tf);
  const bool s420 = Is420FourCC(sf), t420 = Is420FourCC(tf);
  const bool sPlanarC = IsPlanarChromaFourCC(sf), tPlanarC = IsPlanarChromaFourCC(tf);
  const int64_t sPitch = static_cast<int64_t>(sp.pitchY), tPitch = static_cast<int64_t>(tp.pitchY);
  const int64_t sPitchC = static_cast<int64_t>(sp.pitchC), tPitchC = static_cast<int64_t>(tp.pitchC);
  // Aligned 16-byte forms only when every line start of a plane stays aligned.
  const bool sAl = rp.srcAligned && sp.y % 16 == 0 && sPitch % 16 == 0;
  const bool tAl = rp.dstAligned && tp.y % 16 == 0 && tPitch % 16 == 0;
  const ColourConversion& cv = *rp.conv;

  CKernelCode c;
  Label coeff[3][4], sat[3], start;
  // The constants come before the code and are addressed relative to rip. They must lie on 16-byte
  // boundaries, since pmullw, paddsw and the like fault on unaligned memory operands; each table
  // is 16 bytes long, so the ones after it stay aligned.
  c.align(16);
  for (int row = 0; row < 3; ++row)
    for (int t = 0; t < 4; ++t) {
      c.L(coeff[row][t]);
      // Multiplying by 65537 copies the 16-bit weight into both halves: -15 is 0xFFF1 and becomes
      // 0xFFF1FFF1.
      const uint32_t w = static_cast<uint16_t>(cv.matrix[row][t]) * 65537u;
      for (int i = 0; i < 4; ++i) c.dd(w);
    }
  for (int k = 0; k < 3; ++k) {
    c.L(sat[k]);
    for (int i = 0; i < 4; ++i) c.dd(cv.limits[k] * 0x01010101u);
  }
  Label mask, two;
  c.L(mask);
  for (int i = 0; i < 4; ++i) c.dd(0x00FF00FF);
  c.L(two);
  for (int i = 0; i < 4; ++i) c.dd(0x00020002);
  c.align(16);
  c.L(start);
  // These six registers belong to the caller under the SysV convention and are popped in reverse
  // order at the end. The xmm registers need no saving there.
  c.push(rbx);
  c.push(rbp);
  c.push(r12);
  c.push(r13);
  c.push(r14);
  c.push(r15);
  // The offset goes through a 64-bit move, so it is not bound by the displacement limit. All bases
  // must be set before the first line, because rsi and rdi are reused as working pointers.
  auto setBase = [&](const Reg64& r, const Reg64& pic, uint64_t off) {
    c.mov(r, static_cast<uint64_t>(off));
    c.add(r, pic);
  };
  setBase(r8, rdi, sp.y);
  if (sPlanarC) {
    setBase(r9, rdi, sp.u);
    setBase(r10, rdi, sp.v);
  }
  setBase(r11, rsi, tp.y);
  if (tPlanarC) {
    setBase(r12, rsi, tp.u);
    setBase(r13, rsi, tp.v);
  }
  // xmm15 (zero) and xmm14 (low-byte mask) hold for the whole routine, so no block may overwrite
  // them.
  c.pxor(xmm15, xmm15);
  c.movdqa(xmm14, c.ptr[rip + mask]);

  const int width = static_cast<int>(rp.width);
  // 4:2:2 to 4:2:0: each chroma line of the target filters two source lines
  // of its own picture (progressive) or field (interlaced) at the target's
  // siting: progressive halfway, a first field's line a quarter of the way
  // down, a second field's three quarters.
  const bool decimate = t420 && !s420 && !alpha;
  // In an interlaced picture the next line of the same field is two lines down.
  const int64_t nextLine = q.targetProgressive ? 1 : 2;
  // Chroma of the source line `lines` below the working pointers into
  // xmm8 (U) and xmm9 (V), bytes doubled like xmm1 and xmm2.
  auto loadBelow = [&](int n, int64_t lines) {
    if (sPacked) {
      Load(c, 2 * n, xmm10, xmm11, rbx + Disp(lines * sPitch), false);
      if (sf == rsz::YUY2) {
        c.psrlw(xmm10, 8);
        c.psrlw(xmm11, 8);
      } else {
        c.pand(xmm10, xmm14);
        c.pand(xmm11, xmm14);
      }
      c.packuswb(xmm10, xmm11);  // U0 V0 U1 V1 ...
      c.movdqa(xmm8, xmm10);
      c.pand(xmm8, xmm14);
      c.psrlw(xmm10, 8);
      c.packuswb(xmm8, xmm8);
      c.packuswb(xmm10, xmm10);
      c.punpcklbw(xmm8, xmm8);
      c.punpcklbw(xmm10, xmm10);
      c.movdqa(xmm9, xmm10);
    } else {
      EmitPartialLoad(c, n / 2, xmm8, rcx + Disp(lines * sPitchC), false);
      EmitPartialLoad(c, n / 2, xmm9, rdx + Disp(lines * sPitchC), false);
      c.punpcklbw(xmm8, xmm8);
      c.punpcklbw(xmm9, xmm9);
    }
  };
  // a = (3 a + b + 2) >> 2 (heavy 0), (a + 3 b + 2) >> 2 (heavy 1), bytes.
  auto quarter = [&](const Xmm& a, const Xmm& b, int heavy) {
    // Both inputs are widened to 16 bits, and the heavier one is added three times to the other.
    // With a = 100 and b = 200, heavy 0 gives (300 + 200 + 2) >> 2 = 125 and heavy 1 gives (100 +
    // 600 + 2) >> 2 = 175. The result replaces a.
    c.movdqa(xmm10, a);
    c.punpcklbw(xmm10, xmm15);
    c.movdqa(xmm11, a);
    c.punpckhbw(xmm11, xmm15);
    c.movdqa(xmm12, b);
    c.punpcklbw(xmm12, xmm15);
    c.movdqa(xmm13, b);
    c.punpckhbw(xmm13, xmm15);
    const Xmm lo = heavy == 0 ? xmm12 : xmm10, hi = heavy == 0 ? xmm13 : xmm11;
    const Xmm wlo = heavy == 0 ? xmm10 : xmm12, whi = heavy == 0 ? xmm11 : xmm13;
    for (int i = 0; i < 3; ++i) {
      c.paddw(lo, wlo);
      c.paddw(hi, whi);
    }
    c.paddw(lo, c.ptr[rip + two]);
    c.paddw(hi, c.ptr[rip + two]);
    c.psrlw(lo, 2);
    c.psrlw(hi, 2);
    c.packuswb(lo, hi);
    c.movdqa(a, lo);
  };
  // One block of n pixels (even, 2..16) from the working pointers; filter:
  // -1 none, 0 halfway, 1 first field, 2 second field.
  auto block = [&](int n, bool writeChroma, int filter) {
    // Unpack into xmm0 Y, xmm1 U, xmm2 V (bytes, chroma doubled).
    if (sPacked) {
      Load(c, 2 * n, xmm3, xmm4, rbx, sAl && n == 16);
      c.movdqa(xmm5, xmm3);
      c.movdqa(xmm6, xmm4);
      if (sf == rsz::YUY2) {
        c.pand(xmm3, xmm14);
        c.pand(xmm4, xmm14);
        c.psrlw(xmm5, 8);
        c.psrlw(xmm6, 8);
      } else {
        c.psrlw(xmm3, 8);
        c.psrlw(xmm4, 8);
        c.pand(xmm5, xmm14);
        c.pand(xmm6, xmm14);
      }
      c.packuswb(xmm3, xmm4);
      c.movdqa(xmm0, xmm3);           // Y
      c.packuswb(xmm5, xmm6);         // U0 V0 U1 V1 ...
      c.movdqa(xmm1, xmm5);
      c.pand(xmm1, xmm14);
      c.psrlw(xmm5, 8);
      c.packuswb(xmm1, xmm1);
      c.packuswb(xmm5, xmm5);
      c.punpcklbw(xmm1, xmm1);
      c.punpcklbw(xmm5, xmm5);
      c.movdqa(xmm2, xmm5);
    } else {
      // The alignment flag counts only for full blocks of 16, as narrower ones use partial moves.
      // Chroma is loaded as n / 2 samples and each is doubled, so that every pixel lane has its
      // own U and V for the matrix.
      EmitPartialLoad(c, n, xmm0, rbx, sAl && n == 16);
      if (!alpha) {
        EmitPartialLoad(c, n / 2, xmm1, rcx, false);
        EmitPartialLoad(c, n / 2, xmm2, rdx, false);
        c.punpcklbw(xmm1, xmm1);
        c.punpcklbw(xmm2, xmm2);
      }
    }
    // Filtering comes before the colour matrix, on source samples, and only on lines that write
    // chroma. pavgb rounds up: 10 and 11 give 11.
    if (writeChroma && filter >= 0) {
      loadBelow(n, nextLine);
      if (filter == 0) {
        c.pavgb(xmm1, xmm8);
        c.pavgb(xmm2, xmm9);
      } else {
        quarter(xmm1, xmm8, filter - 1);
        quarter(xmm2, xmm9, filter - 1);
      }
    }
    // Clamp the inputs to the admitted range.
    for (int k = 0; k < (alpha ? 1 : 3); ++k)
      if (cv.limits[k] < 255) c.pminub(Xmm(k), c.ptr[rip + sat[k]]);
    // Outputs into xmm3 (Y), xmm4 (U), xmm5 (V).
    const int rows = alpha ? 1 : 3;
    // Each output is computed as 16-bit lanes in two halves, pixels 0 to 7 in out and 8 to 15 in
    // xmm6. An alpha plane uses only row 0, which is the identity there because Convert refuses
    // differing colours for it; xmm1 and xmm2 are not loaded in that case.
    for (int row = 0; row < rows; ++row) {
      const Xmm out(3 + row);
      for (int half = 0; half < 2; ++half) {
        const Xmm acc = half == 0 ? out : xmm6;
        bool first = true;
        // The order matters because paddsw saturates. In entry [0][1], row U with U = 252 and V =
        // 250, "YUKV" sums 32760 - 2119 + 3750, saturates at 32767 and gives 255. Adding V before
        // K would saturate first and then subtract, giving 30648 >> 7 = 239.
        for (const char* o = cv.order[row]; *o; ++o) {
          const int term = *o == 'Y' ? 0 : *o == 'U' ? 1 : *o == 'V' ? 2 : 3;
          // Zero weights emit nothing, so an identity row costs one multiply and a shift: 200 *
          // 128 >> 7 = 200.
          if (cv.matrix[row][term] == 0) continue;
          if (term == 3) {
            if (first)
              c.movdqa(acc, c.ptr[rip + coeff[row][3]]);
            else
              c.paddsw(acc, c.ptr[rip + coeff[row][3]]);
          } else {
            c.movdqa(xmm7, Xmm(term));
            half == 0 ? c.punpcklbw(xmm7, xmm15) : c.punpckhbw(xmm7, xmm15);
            c.pmullw(xmm7, c.ptr[rip + coeff[row][term]]);
            if (first)
              c.movdqa(acc, xmm7);
            else
              c.paddsw(acc, xmm7);
          }
          first = false;
        }
        if (first) c.pxor(acc, acc);
        // The shift is arithmetic, so negative sums stay negative and packuswb turns them into 0;
        // sums above 255 become 255.
        c.psraw(acc, static_cast<uint8_t>(cv.shift));
      }
      c.packuswb(out, xmm6);
    }
    // Pack into the target.
    if (tPacked) {
      // even-pixel chroma as bytes, interleaved U V
      c.pand(xmm4, xmm14);
      // Keeping only the even pixel's chroma loses nothing: the U and V rows of the matrices have
      // a Y weight of 0, so both pixels of a pair give the same value.
      c.pand(xmm5, xmm14);
      c.packuswb(xmm4, xmm4);
      c.packuswb(xmm5, xmm5);
      c.punpcklbw(xmm4, xmm5);  // U0 V0 U1 V1 ...
      if (tf == rsz::YUY2) {
        c.movdqa(xmm6, xmm3);
        c.punpcklbw(xmm3, xmm4);
        c.punpckhbw(xmm6, xmm4);
        Store(c, 2 * n, xmm3, xmm6, rsi, tAl && n == 16);
      } else {
        c.movdqa(xmm6, xmm4);
        c.punpcklbw(xmm4, xmm3);
        c.punpckhbw(xmm6, xmm3);
        Store(c, 2 * n, xmm4, xmm6, rsi, tAl && n == 16);
      }
    } else {
      EmitPartialStore(c, n, xmm3, rsi, tAl && n == 16);
      // Lines without chroma of their own skip this store, so a 4:2:0 target gets each chroma line
      // once.
      if (tPlanarC && writeChroma) {
        c.pand(xmm4, xmm14);
        c.pand(xmm5, xmm14);
        c.packuswb(xmm4, xmm4);
        c.packuswb(xmm5, xmm5);
        EmitPartialStore(c, n / 2, xmm4, rdi, false);
        EmitPartialStore(c, n / 2, xmm5, rbp, false);
      }
    }
  };
  // Line k (0..3) of a four-line group.
  auto lineBody = [&](int k) {
    const int srcC = s420 ? (q.sourceProgressive ? k / 2 : k % 2) : k;
    bool writeChroma = true;
    int dstC = k;
    if (t420) {
      if (q.targetProgressive) {
        writeChroma = k % 2 == 0;
        dstC = k / 2;
      } else {
        writeChroma = k < 2;
        dstC = k;
      }
    }
    // The working pointers are rebuilt from the group bases for each line, so the steps made
    // within a line need no undoing.
    c.lea(rbx, c.ptr[r8 + Disp(k * sPitch)]);
    if (sPlanarC) {
      c.lea(rcx, c.ptr[r9 + Disp(srcC * sPitchC)]);
      c.lea(rdx, c.ptr[r10 + Disp(srcC * sPitchC)]);
    }
    c.lea(rsi, c.ptr[r11 + Disp(k * tPitch)]);
    if (tPlanarC) {
      c.lea(rdi, c.ptr[r12 + Disp(dstC * tPitchC)]);
      c.lea(rbp, c.ptr[r13 + Disp(dstC * tPitchC)]);
    }
    const int filter = decimate && writeChroma ? (q.targetProgressive ? 0 : 1 + k % 2) : -1;
    const int sBytes = sPacked ? 32 : 16, tBytes = tPacked ? 32 : 16;
    // Width 38 runs the loop twice and then emits one block of 6 pixels. Convert admits only even
    // widths, so the rest is 2 to 14 pixels and n / 2 chroma samples is exact.
    if (width >= 16) {
      Label loop;
      c.mov(r14, width / 16);
      c.L(loop);
      block(16, writeChroma, filter);
      c.add(rbx, sBytes);
      if (sPlanarC) {
        c.add(rcx, 8);
        c.add(rdx, 8);
      }
      c.add(rsi, tBytes);
      if (tPlanarC) {
        c.add(rdi, 8);
        c.add(rbp, 8);
      }
      c.dec(r14);
      // The near form is requested because a block's code is longer than a short jump can span.
      c.jnz(loop, CodeGenerator::T_NEAR);
    }
    if (width % 16) block(width % 16, writeChroma, filter);
  };
  auto advance = [&](const Reg64& r, int64_t bytes) {
    c.mov(rax, static_cast<uint64_t>(bytes));
    c.add(r, rax);
  };
  const uint32_t pairs = rp.height / 2;
  Label groupLoop, done;
  if (pairs > 0) {
    c.mov(r15, static_cast<uint64_t>(pairs));
    c.L(groupLoop);
    lineBody(0);
    lineBody(1);
    c.dec(r15);
    c.jz(done, CodeGenerator::T_NEAR);
    lineBody(2);
    lineBody(3);
    advance(r8, 4 * sPitch);
    if (sPlanarC) {
      // Four picture lines hold two chroma lines in 4:2:0 and four in 4:2:2.
      const int64_t cl = s420 ? 2 : 4;
      advance(r9, cl * sPitchC);
      advance(r10, cl * sPitchC);
    }
    advance(r11, 4 * tPitch);
    if (tPlanarC) {
      const int64_t cl = t420 ? 2 : 4;
      advance(r12, cl * tPitchC);
      advance(r13, cl * tPitchC);
    }
    c.dec(r15);
    c.jnz(groupLoop, CodeGenerator::T_NEAR);
  }
  c.L(done);
  c.pop(r15);
  c.pop(r14);
  c.pop(r13);
  c.pop(r12);
  c.pop(rbp);
  c.pop(rbx);
  c.ret();
  // start is passed as the entry because the block begins with constants. The helper takes over
  // the memory before c is destroyed.
  return CDynCompHelper(c, &start);
}

// An origin beyond the picture becomes its size, which leaves a rectangle of width or height 0.
uint32_t ClampOrigin(uint32_t o, uint32_t size) { return std::min(o, size); }

}  // namespace

// s and t must be 0 to 2, as they index the table directly.
const ColourConversion& ColourConversionFor(int s, int t) { return kConversions[s][t]; }

class CFrameConverterPrivate {
 public:
  // Holds the last routine with the request and alignments it was built for. Convert locks the
  // mutex throughout, so a routine cannot be replaced while it runs there.
  std::unique_ptr<CDynCompHelper> held;
  FrameConversionRequest heldRequest{};
  bool heldSrcAligned = false, heldDstAligned = false;
  std::recursive_mutex lock;
  uint64_t generations = 0;
};

CFrameConverter::CFrameConverter() : m_pPrivate(new CFrameConverterPrivate) {}

CFrameConverter::~CFrameConverter() {
  // CDynCompHelper does not unmap its code when destroyed, so Release has to come first.
  if (m_pPrivate->held) m_pPrivate->held->Release();
  delete m_pPrivate;
}

uint64_t CFrameConverter::Generations() const { return m_pPrivate->generations; }

int CFrameConverter::Convert(const FrameConversionRequest* request) {
  std::lock_guard<std::recursive_mutex> guard(m_pPrivate->lock);
  if (request == nullptr) return -108;
  const FrameConversionRequest& q = *request;
  if (!IsResizerFourCC(q.sourceFourCC)) return -109;
  if (!IsResizerFourCC(q.targetFourCC)) return -110;
  const bool sa = q.sourceFourCC == rsz::ALPH, ta = q.targetFourCC == rsz::ALPH;
  // An alpha plane converts only to another alpha plane, and with equal colour codes on both
  // sides.
  if (sa != ta) return -100;
  if (sa && q.sourceColour != q.targetColour) return -101;
  if (q.sourceColour < 0 || q.sourceColour > 2) return -102;
  if (q.targetColour < 0 || q.targetColour > 2) return -103;
  if (q.source == nullptr || q.target == nullptr) return -104;
  if (PictureBytes(q.sourceFourCC, q.sourceWidth, q.sourceHeight) == 0 ||
      PictureBytes(q.targetFourCC, q.targetWidth, q.targetHeight) == 0)
    return -104;

  const bool srcAligned = Aligned16(q.source), dstAligned = Aligned16(q.target);
  CFrameConverterPrivate& p = *m_pPrivate;
  // A routine built for aligned pictures may use movdqa and would fault on others, so it is reused
  // only while the pointers are aligned. One built for unaligned pointers runs with either.
  if (p.held && SameGeometry(p.heldRequest, q) && (!p.heldSrcAligned || srcAligned) &&
      (!p.heldDstAligned || dstAligned)) {
    p.held->Run(q.source, q.target);
    return 0;
  }

  // Generation.
  RoutinePlan rp{q, 0, 0, nullptr, srcAligned, dstAligned};
  FrameConversionRequest& r = rp.req;
  // A region size of 0 means the whole source. The size is then cut to what remains in both
  // pictures: source width 720, regionX 700 and regionWidth 64 leave 20.
  uint32_t w = q.regionWidth == 0 ? q.sourceWidth : q.regionWidth;
  uint32_t h = q.regionHeight == 0 ? q.sourceHeight : q.regionHeight;
  r.regionX = ClampOrigin(q.regionX, q.sourceWidth);
  r.regionY = ClampOrigin(q.regionY, q.sourceHeight);
  w = std::min(w, q.sourceWidth - r.regionX);
  h = std::min(h, q.sourceHeight - r.regionY);
  r.targetX = ClampOrigin(q.targetX, q.targetWidth);
  r.targetY = ClampOrigin(q.targetY, q.targetHeight);
  w = std::min(w, q.targetWidth - r.targetX);
  h = std::min(h, q.targetHeight - r.targetY);
  // One chroma sample covers two pixels, so odd origins and sizes are refused instead of rounded.
  if ((w | h | r.regionX | r.regionY | r.targetX | r.targetY) & 1) return -106;
  // Interlaced 4:2:0 chroma goes in line quartets on either side.
  if ((!q.sourceProgressive && Is420FourCC(q.sourceFourCC) && h % 4 != 0) ||
      (!q.targetProgressive && Is420FourCC(q.targetFourCC) && h % 4 != 0))
    return -108;
  if (w == 0 || h == 0) return -107;
  rp.width = w;
  rp.height = h;
  rp.conv = &kConversions[q.sourceColour][q.targetColour];

  CDynCompHelper routine;
  try {
    routine = Generate(rp);
  } catch (const Xbyak::Error& e) {
    CONV_LOG(std::string("code generation failed: ") + e.what());
    return -30;
  } catch (const std::bad_alloc&) {
    CONV_LOG("code generation failed: out of memory");
    return -30;
  }
  // A failure to map or seal memory shows up here as an unloaded routine. The held routine is
  // untouched on this path and still serves requests that match it.
  if (!routine.Loaded()) {
    CONV_LOG("no executable memory for the conversion routine");
    return -30;
  }
  if (p.held) p.held->Release();
  p.held = std::make_unique<CDynCompHelper>(routine);
  // The request is kept unclamped, because SameGeometry compares it with the next caller's raw
  // values.
  p.heldRequest = q;
  p.heldSrcAligned = srcAligned;
  p.heldDstAligned = dstAligned;
  ++p.generations;
  p.held->Run(q.source, q.target);
  return 0;
}
