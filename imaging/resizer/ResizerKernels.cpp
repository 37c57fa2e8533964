// Code generation of the resize kernels. Kernels follow the SysV x86-64
// convention: rdi = source plane, rsi = destination plane; they save every
// callee-saved register they touch.
#include <algorithm>
#include <limits>

#include "imaging/resizer/ResizerPrivate.h"

using namespace Xbyak;
using namespace Xbyak::util;

namespace {

// Saves the six general registers that the SysV convention makes callee-saved, whether or not a
// given kernel uses them all. No xmm register is callee-saved there, so none is stored. The
// kernels make no calls after this, so the stack pointer needs no realignment.
void Prologue(CodeGenerator& c) {
  c.push(rbx);
  c.push(rbp);
  c.push(r12);
  c.push(r13);
  c.push(r14);
  c.push(r15);
}

// Pops in the exact reverse of the push order in Prologue; the two lists must change together, or
// the caller gets its registers back swapped and ret jumps to a saved register value.
void Epilogue(CodeGenerator& c) {
  c.pop(r15);
  c.pop(r14);
  c.pop(r13);
  c.pop(r12);
  c.pop(rbp);
  c.pop(rbx);
  c.ret();
}

// x86-64 displacements and the immediates of add are signed 32-bit fields. A larger value stops
// generation with an exception instead of being cut to a wrong address.
int32_t Disp(int64_t v) {
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    throw Xbyak::Error(Xbyak::ERR_OFFSET_IS_TOO_BIG);
  return static_cast<int32_t>(v);
}

// movdqa faults on an address that is not a multiple of 16, so this decides whether an aligned
// move may be emitted.
bool Aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

// Emits one 16-bit-lane constant block of four equal 32-bit words.
void Constant(CodeGenerator& c, Label& l, uint32_t word) {
  // Alignment comes before the label is bound, so that the label names the padded address; the
  // kernels read these blocks with movdqa.
  c.align(16);
  c.L(l);
  for (int i = 0; i < 4; ++i) c.dd(word);
}

}  // namespace

namespace {

// What one vertical kernel walks over, after the choice of frame or field: T is the number of
// lines written, P the byte distance between the source lines of neighbouring taps, and dstStart
// and dstStep are the first output byte and the output line advance.
struct FieldPlane {
  int64_t T, P, dstStart, dstStep;
};

FieldPlane VerticalField(const PlaneGeometry& g, uint32_t fourCC) {
  // The source pitch counts samples, so packed layouts double it to get bytes. The target pitch
  // and first sample are used as bytes without scaling.
  const int64_t bps = IsPackedFourCC(fourCC) ? 2 : 1;
  FieldPlane f{g.targetLines, int64_t{g.pitch} * bps,
               int64_t{g.targetFirstLine} * g.targetPitch + g.targetFirstSample, g.targetPitch};
  if (!g.progressive) {
    if (g.firstField) {
      // The first field takes the odd line: of 5 lines it gets 3 (0, 2, 4) and the other field
      // gets 2 (1, 3), starting one target line lower.
      f.T = (f.T + 1) / 2;
    } else {
      f.T /= 2;
      f.dstStart += g.targetPitch;
    }
    // Doubled steps keep both the taps and the written lines within one field.
    f.P *= 2;
    f.dstStep *= 2;
  }
  return f;
}

// Vertical kernel of any tap count: r8 source plane, r9 destination line,
// r10 table entry. Tap j of a line reads source line delta[j] below the
// entry's line.
CDynCompHelper GenerateVertical(const EdgeList& top, const EdgeList& bottom, const PlaneGeometry& g,
                                uint32_t fourCC, const AlignedBuffer& table, const uint8_t* srcPlane,
                                const uint8_t* dstPlane, bool srcAlignable, bool dstAlignable) {
  const FieldPlane f = VerticalField(g, fourCC);
  const uint32_t* words = table.Words();
  // Table layout: word 0 is the tap count, entries begin at word 4. An entry has a 16-byte head
  // whose first word is the source byte offset, then 16 bytes of repeated coefficient per tap, so
  // 4 taps make 80 bytes.
  const int n = static_cast<int>(words[0]);
  const int64_t T = f.T;
  // Both edge counts are capped at T, so a very short target never indexes lines it does not have.
  const int64_t k = std::min<int64_t>(static_cast<int64_t>(top.size()), T);
  const int64_t b = std::min<int64_t>(static_cast<int64_t>(bottom.size()), T);
  const int64_t entryBytes = 16 + 16 * int64_t{n};
  const int width = static_cast<int>(g.widthBytes);
  // The test for T > 0 keeps an empty table's first entry from being read. Only that first entry
  // is tested, so the other offsets must agree with it modulo 16. The choice is fixed at
  // generation from the addresses passed in.
  const bool alignedLoads = srcAlignable && T > 0 && Aligned16(srcPlane + words[4]) && f.P % 16 == 0;
  const bool alignedStores = dstAlignable && Aligned16(dstPlane + f.dstStart) && f.dstStep % 16 == 0;

  CKernelCode c;
  Label round, start;
  Constant(c, round, 0x000F000F);
  c.align(16);
  // The rounding constant sits ahead of the code, so the entry point is this label and not the
  // start of the buffer; the holder is given it at the end.
  c.L(start);
  Prologue(c);
  c.mov(r8, rdi);
  c.mov(r9, rsi);
  // add has no 64-bit immediate, so offsets that may exceed 32 bits go through rax.
  c.mov(rax, static_cast<uint64_t>(f.dstStart));
  c.add(r9, rax);
  // The table's address is compiled into the kernel: the table must stay allocated and unmoved for
  // as long as the kernel is called.
  c.mov(r10, reinterpret_cast<uint64_t>(words + 4));
  c.pxor(xmm15, xmm15);
  c.movdqa(xmm14, c.ptr[rip + round]);

  // Filters up to 16 bytes of one line. Samples are scaled by 128, multiplied by the tap and cut
  // to the high 16 bits, so a tap of 16384 is unity: 200 gives 25600, then 6400, then (6400 + 15)
  // >> 5 = 200.
  auto block = [&](int bytes, const std::vector<int64_t>& delta) {
    for (int j = 0; j < n; ++j) {
      EmitPartialLoad(c, bytes, xmm0, rsi + Disp(delta[static_cast<size_t>(j)] * f.P), alignedLoads && bytes == 16);
      c.movdqa(xmm1, xmm0);
      c.punpcklbw(xmm0, xmm15);
      c.punpckhbw(xmm1, xmm15);
      // A shift of 7 is the largest that keeps 255 positive in a signed lane: 255 * 128 = 32640.
      c.psllw(xmm0, 7);
      c.psllw(xmm1, 7);
      // This memory operand must be 16-byte aligned. It is as long as the table is, since the
      // table head, entry heads and taps are all multiples of 16 bytes.
      c.pmulhw(xmm0, c.ptr[r10 + 16 + 16 * j]);
      c.pmulhw(xmm1, c.ptr[r10 + 16 + 16 * j]);
      if (j == 0) {
        c.movdqa(xmm2, xmm0);
        c.movdqa(xmm3, xmm1);
      } else {
        // Saturating sums depend on the order of the taps once they reach the 16-bit limits, so
        // reordering taps can change the picture.
        c.paddsw(xmm2, xmm0);
        c.paddsw(xmm3, xmm1);
      }
    }
    // Without taps the accumulators would hold leftovers; cleared, they give 0 in every byte.
    if (n == 0) {
      c.pxor(xmm2, xmm2);
      c.pxor(xmm3, xmm3);
    }
    // Adding 15, not 16, sends exact halves down: 16 becomes 31 >> 5 = 0, while 17 becomes 32 >> 5
    // = 1.
    c.paddsw(xmm2, xmm14);
    c.paddsw(xmm3, xmm14);
    c.psraw(xmm2, 5);
    c.psraw(xmm3, 5);
    c.packuswb(xmm2, xmm3);
    EmitPartialStore(c, bytes, xmm2, rdi, alignedStores && bytes == 16);
  };
  // Emits one output line and moves r10 and r9 to the next. The width is fixed at generation: 50
  // bytes become three rounds of 16 and a tail of 2. It must leave r11 alone, which counts the
  // main loop.
  auto line = [&](const std::vector<int64_t>& delta) {
    // Writing eax clears the upper half of rax, so the offset is taken as unsigned.
    c.mov(eax, c.dword[r10]);
    c.lea(rsi, c.ptr[r8 + rax]);
    c.mov(rdi, r9);
    if (width >= 16) {
      Label loop;
      c.mov(ecx, width / 16);
      c.L(loop);
      block(16, delta);
      c.add(rsi, 16);
      c.add(rdi, 16);
      c.dec(ecx);
      c.jnz(loop, CodeGenerator::T_NEAR);
    }
    if (width % 16) block(width % 16, delta);
    c.add(r10, Disp(entryBytes));
    c.mov(rax, static_cast<uint64_t>(f.dstStep));
    c.add(r9, rax);
  };

  std::vector<int64_t> plain(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) plain[static_cast<size_t>(j)] = j;
  const int64_t mainFirst = k, mainEnd = std::max<int64_t>(k, T - b);
  for (int64_t i = 0; i < T;) {
    if (i >= mainFirst && i < mainEnd) {
      Label mainLoop;
      c.mov(r11, static_cast<uint64_t>(mainEnd - mainFirst));
      c.L(mainLoop);
      line(plain);
      c.dec(r11);
      c.jnz(mainLoop, CodeGenerator::T_NEAR);
      i = mainEnd;
      continue;
    }
    // Edge line: taps outside the source repeat its first or last line.
    const int64_t up = i < k ? top[static_cast<size_t>(i)] : 0;
    const int64_t left = i >= T - b ? bottom[static_cast<size_t>(i - (T - b))] : std::numeric_limits<int32_t>::max();
    std::vector<int64_t> delta(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j)
      delta[static_cast<size_t>(j)] = std::max<int64_t>(std::min<int64_t>(std::max<int64_t>(j - up, 0), left - 1), 0);
    line(delta);
    ++i;
  }
  // Makes any weakly ordered stores, such as non-temporal ones, visible before whatever the caller
  // stores next.
  c.sfence();
  Epilogue(c);
  return CDynCompHelper(c, &start);
}

}  // namespace

// The tap count is read from the table, so this entry and the N one give the same code for the
// same arguments.
CDynCompHelper CResizerPrivate::GenerateVerticalKernel2(const EdgeList& top, const EdgeList& bottom,
                                                        const PlaneGeometry& g, uint32_t fourCC,
                                                        const AlignedBuffer& table, const uint8_t* srcPlane,
                                                        const uint8_t* dstPlane, bool srcAlignable,
                                                        bool dstAlignable) {
  return GenerateVertical(top, bottom, g, fourCC, table, srcPlane, dstPlane, srcAlignable, dstAlignable);
}

CDynCompHelper CResizerPrivate::GenerateVerticalKernelN(const EdgeList& top, const EdgeList& bottom,
                                                        const PlaneGeometry& g, uint32_t fourCC,
                                                        const AlignedBuffer& table, const uint8_t* srcPlane,
                                                        const uint8_t* dstPlane, bool srcAlignable,
                                                        bool dstAlignable) {
  return GenerateVertical(top, bottom, g, fourCC, table, srcPlane, dstPlane, srcAlignable, dstAlignable);
}

// Horizontal kernel: r8 source line, r9 destination line, r12 luma (or plane)
// temporary line, r13 chroma temporary line, r10/r11 table entries.
CDynCompHelper CResizerPrivate::GenerateHorizontalKernel(const AlignedBuffer& table, const AlignedBuffer* chroma,
                                                         bool chromaPlane, const uint8_t* srcPlane,
                                                         const HorizontalGeometry& g, bool srcAlignable) {
  const bool packed = IsPackedFourCC(g.fourCC);
  const bool yuy2 = g.fourCC == rsz::YUY2;
  const int64_t bpp = packed ? 2 : 1;
  const uint32_t* lumaWords = table.Words();
  const int pairs = static_cast<int>(lumaWords[0]);
  // A packed layout needs a chroma table, since its address is compiled in below; planar layouts
  // ignore one.
  const uint32_t* chromaWords = packed && chroma != nullptr ? chroma->Words() : nullptr;
  const int ctaps = chromaWords ? static_cast<int>(chromaWords[0]) : 0;
  // Copying starts m samples left of x, widened first so that the difference is signed. With x =
  // 8, m = 2 and a packed layout that is 12 bytes into the line.
  const int64_t srcStart = int64_t{g.firstLine} * g.inPitch + (int64_t{g.x} - g.m) * bpp;
  const int64_t dstStart = int64_t{g.outFirstLine} * g.outPitch + int64_t{g.outFirstSample} * bpp;
  const uint32_t copy = HorizontalCopyCount(g);
  const int copyBytes = static_cast<int>(copy * bpp);
  // A kernel built with aligned loads faults if it is later run on a plane of another 16-byte
  // alignment.
  const bool alignedLoads = srcAlignable && Aligned16(srcPlane + srcStart) && g.inPitch % 16 == 0;
  // The temporary lines are compiled in as addresses, so two kernels sharing them must not run at
  // the same time.
  uint8_t* temp = (chromaPlane ? g.chromaTemp : g.lumaTemp);

  CKernelCode c;
  Label maskYUYV, maskUV, round, start;
  Constant(c, maskYUYV, 0x00FF00FF);
  Constant(c, maskUV, 0xFFFF0000);
  Constant(c, round, 0x000001FF);
  c.align(16);
  c.L(start);
  Prologue(c);
  c.mov(r8, rdi);
  c.mov(rax, static_cast<uint64_t>(srcStart));
  c.add(r8, rax);
  c.mov(r9, rsi);
  c.mov(rax, static_cast<uint64_t>(dstStart));
  c.add(r9, rax);
  c.mov(r12, reinterpret_cast<uint64_t>(temp));
  c.mov(r13, reinterpret_cast<uint64_t>(g.chromaTemp));
  c.mov(r14, static_cast<uint64_t>(g.lines));
  // Touches the first 512 bytes of the first line only, once per call; a prefetch cannot fault,
  // even past the end of the picture.
  for (int off = 0; off < 512; off += 128) c.prefetchnta(c.ptr[r8 + off]);
  c.movdqa(xmm13, c.ptr[rip + maskYUYV]);
  c.movdqa(xmm12, c.ptr[rip + maskUV]);
  c.movdqa(xmm14, c.ptr[rip + round]);
  c.pxor(xmm15, xmm15);
  Label mainLoop, done;
  // A count of zero must skip the loop, because dec would wrap it round.
  c.test(r14, r14);
  c.jz(done, CodeGenerator::T_NEAR);
  c.L(mainLoop);

  // Temporary line fill.
  c.mov(rsi, r8);
  // Samples begin 128 bytes into the luma line and 512 into the chroma line. The kernel leaves the
  // margin before them unwritten, so table offsets that point there read what the buffer already
  // held.
  c.lea(rdi, c.ptr[r12 + 128]);
  if (packed) c.lea(rbx, c.ptr[r13 + 512]);
  if (copyBytes >= 16) {
    Label fill;
    c.mov(ecx, copyBytes / 16);
    c.L(fill);
    if (alignedLoads)
      c.movdqa(xmm0, c.ptr[rsi]);
    else
      c.movdqu(xmm0, c.ptr[rsi]);
    if (packed) {
      c.movdqa(xmm1, xmm0);
      if (yuy2) {
        c.pand(xmm0, xmm13);  // luma
        c.psrlw(xmm1, 8);     // chroma
      } else {
        c.psrlw(xmm0, 8);
        c.pand(xmm1, xmm13);
      }
      c.movdqu(c.ptr[rdi], xmm0);
      c.movdqa(xmm2, xmm1);
      // Each chroma sample becomes 32 bits wide, U then V, so one 8-byte load takes a whole cell
      // and pmaddwd multiplies U and V separately.
      c.punpcklwd(xmm1, xmm15);
      c.punpckhwd(xmm2, xmm15);
      c.movdqu(c.ptr[rbx], xmm1);
      c.movdqu(c.ptr[rbx + 16], xmm2);
      c.add(rdi, 16);
      c.add(rbx, 32);
    } else {
      c.movdqa(xmm1, xmm0);
      c.punpcklbw(xmm0, xmm15);
      c.punpckhbw(xmm1, xmm15);
      c.movdqu(c.ptr[rdi], xmm0);
      c.movdqu(c.ptr[rdi + 16], xmm1);
      c.add(rdi, 32);
    }
    c.add(rsi, 16);
    c.dec(ecx);
    c.jnz(fill, CodeGenerator::T_NEAR);
  }
  // Loads by byte stay within the copied range. For packed layouts the sample count is even, so
  // the tail is a multiple of 4 bytes, one U and V cell at a time.
  const int tail = copyBytes % 16;
  if (packed) {
    for (int p = 0; p + 4 <= tail; p += 4) {
      const int yo = yuy2 ? 0 : 1, co = yuy2 ? 1 : 0;
      c.movzx(eax, c.byte[rsi + p + yo]);
      c.mov(c.word[rdi + p], ax);
      c.movzx(eax, c.byte[rsi + p + 2 + yo]);
      c.mov(c.word[rdi + p + 2], ax);
      c.movzx(eax, c.byte[rsi + p + co]);
      c.mov(c.dword[rbx + 2 * p], eax);
      c.movzx(eax, c.byte[rsi + p + 2 + co]);
      c.mov(c.dword[rbx + 2 * p + 4], eax);
    }
  } else {
    for (int p = 0; p < tail; ++p) {
      c.movzx(eax, c.byte[rsi + p]);
      c.mov(c.word[rdi + 2 * p], ax);
    }
  }

  // Filtering.
  c.mov(r10, reinterpret_cast<uint64_t>(lumaWords + 1));
  if (packed) c.mov(r11, reinterpret_cast<uint64_t>(chromaWords + 1));
  c.mov(rdi, r9);
  // Sums two neighbouring outputs at once. An entry is two byte offsets into the temporary line
  // followed by 8 bytes per pair of taps, half for each output; two pairs make 24 bytes. It leaves
  // r10 at the next entry.
  auto lumaPair = [&]() {
    c.mov(eax, c.dword[r10]);
    c.mov(edx, c.dword[r10 + 4]);
    c.pxor(xmm0, xmm0);
    for (int j = 0; j < pairs; ++j) {
      c.movd(xmm1, c.dword[r12 + rax + 4 * j]);
      c.movd(xmm2, c.dword[r12 + rdx + 4 * j]);
      c.punpckldq(xmm1, xmm2);
      c.movq(xmm2, c.qword[r10 + 8 + 8 * j]);
      c.pmaddwd(xmm1, xmm2);
      c.paddd(xmm0, xmm1);
    }
    c.add(r10, 8 + 8 * pairs);
  };
  const uint32_t outputs = g.targetWidth;
  if (!packed) {
    auto planarPair = [&](int store) {
      lumaPair();
      // Here unity is 1024: 100 * 1024 + 511, shifted right by 10, is 100. Exact halves go down.
      c.paddd(xmm0, xmm14);
      c.psrad(xmm0, 10);
      c.packssdw(xmm0, xmm0);
      c.packuswb(xmm0, xmm0);
      c.movd(eax, xmm0);
      if (store == 2)
        c.mov(c.word[rdi], ax);
      else
        c.mov(c.byte[rdi], al);
      c.add(rdi, store);
    };
    if (outputs >= 2) {
      Label kernel;
      c.mov(ecx, outputs / 2);
      c.L(kernel);
      planarPair(2);
      c.dec(ecx);
      c.jnz(kernel, CodeGenerator::T_NEAR);
    }
    // An odd last sample still consumes a full table entry, but only one byte is stored, so
    // nothing past the line is written.
    if (outputs & 1) planarPair(1);
  } else if (outputs >= 2) {
    Label kernel;
    c.mov(ecx, outputs / 2);
    c.L(kernel);
    lumaPair();
    c.mov(eax, c.dword[r11]);
    c.pxor(xmm3, xmm3);
    for (int t = 0; t < ctaps; ++t) {
      c.movq(xmm1, c.qword[r13 + rax + 8 * t]);
      c.movq(xmm2, c.qword[r11 + 4 + 8 * t]);
      c.pmaddwd(xmm1, xmm2);
      c.paddd(xmm3, xmm1);
    }
    c.add(r11, 4 + 8 * ctaps);
    // The shifts by 6 and 16 equal one by 10, except that the result wraps to 16 bits where the
    // planar path saturates.
    for (const Xmm& x : {xmm0, xmm3}) {
      c.paddd(x, xmm14);
      c.pslld(x, 6);
      c.pand(x, xmm12);
      c.psrad(x, 16);
    }
    // The low halves interleave to Y0 U Y1 V for YUY2 and to U Y0 V Y1 for UYVY.
    if (yuy2) {
      c.punpckldq(xmm0, xmm3);
    } else {
      c.punpckldq(xmm3, xmm0);
      c.movdqa(xmm0, xmm3);
    }
    c.packssdw(xmm0, xmm0);
    c.packuswb(xmm0, xmm0);
    c.movd(c.dword[rdi], xmm0);
    c.add(rdi, 4);
    c.dec(ecx);
    c.jnz(kernel, CodeGenerator::T_NEAR);
  }

  c.mov(rax, static_cast<uint64_t>(g.inPitch));
  c.add(r8, rax);
  c.mov(rax, static_cast<uint64_t>(g.outPitch));
  c.add(r9, rax);
  c.dec(r14);
  c.jnz(mainLoop, CodeGenerator::T_NEAR);
  c.L(done);
  Epilogue(c);
  return CDynCompHelper(c, &start);
}
