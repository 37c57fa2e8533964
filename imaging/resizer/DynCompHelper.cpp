/*
 * Maps memory for generated code, turns a finished block from writable to executable, and emits
 * loads and stores of 1 to 16 bytes. CKernelAllocator tracks its blocks by address while code is
 * emitted. Finish removes the block from that map, so the generator's clean-up no longer unmaps it
 * and CDynCompHelper::Release must. A block that cannot be sealed is unmapped at once, and the
 * helper stays unloaded.
 */
#include "imaging/resizer/DynCompHelper.h"

#include <sys/mman.h>
#include <unistd.h>

namespace {
size_t PageRound(size_t n) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return (n + page - 1) / page * page;
}
}  // namespace

std::atomic<CKernelMemoryFault::Kind> CKernelMemoryFault::s_kind{CKernelMemoryFault::None};

// The earlier kind is saved here and restored at the end, so nested instances must end in reverse
// order.
CKernelMemoryFault::CKernelMemoryFault(Kind kind) : m_previous(s_kind.exchange(kind)) {}

CKernelMemoryFault::~CKernelMemoryFault() { s_kind.store(m_previous); }

uint8_t* CKernelAllocator::alloc(size_t size) {
  if (CKernelMemoryFault::Current() == CKernelMemoryFault::Allocate) return nullptr;
  const size_t n = PageRound(size == 0 ? 1 : size);
  void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  m_sizes[static_cast<uint8_t*>(p)] = n;
  return static_cast<uint8_t*>(p);
}

void CKernelAllocator::free(uint8_t* p) {
  auto it = m_sizes.find(p);
  if (it == m_sizes.end()) return;  // taken over, or never ours
  munmap(p, it->second);
  m_sizes.erase(it);
}

size_t CKernelAllocator::TakeOver(uint8_t* p) {
  auto it = m_sizes.find(p);
  if (it == m_sizes.end()) return 0;
  const size_t n = it->second;
  m_sizes.erase(it);
  return n;
}

bool CKernelCode::Finish(const Xbyak::Label* pEntry, void** ppEntry, void** ppCode, size_t* pnSize) {
  // Addresses are read only after this call, because a growing buffer can move and its jumps are
  // resolved here.
  ready();
  uint8_t* top = const_cast<uint8_t*>(getCode());
  const uint8_t* entry = pEntry != nullptr ? pEntry->getAddress() : top;
  if (top == nullptr || entry == nullptr) return false;
  const size_t n = m_allocator.TakeOver(top);
  if (n == 0) return false;
  if (CKernelMemoryFault::Current() == CKernelMemoryFault::Seal ||
      mprotect(top, n, PROT_READ | PROT_EXEC) != 0) {
    munmap(top, n);
    return false;
  }
  *ppEntry = const_cast<uint8_t*>(entry);
  *ppCode = top;
  *pnSize = n;
  return true;
}

CDynCompHelper::CDynCompHelper(CKernelCode& gen, const Xbyak::Label* pEntry) {
  void* e = nullptr;
  void* c = nullptr;
  size_t n = 0;
  if (gen.Finish(pEntry, &e, &c, &n)) {
    entry = e;
    code = c;
    codeSize = n;
  }
}

// entry keeps its old value, but Run and Loaded test code.
void CDynCompHelper::Release() {
  if (code == nullptr) return;
  munmap(code, codeSize);
  code = nullptr;
  codeSize = 0;
}

void EmitPartialLoad(Xbyak::CodeGenerator& c, int bytes, const Xbyak::Xmm& x, const Xbyak::RegExp& mem, bool aligned) {
  using Xbyak::util::eax;
  if (bytes == 16) {
    if (aligned)
      c.movdqa(x, c.ptr[mem]);
    else
      c.movdqu(x, c.ptr[mem]);
    return;
  }
  if (bytes == 8) {
    c.movq(x, c.qword[mem]);
    return;
  }
  if (bytes == 4) {
    c.movd(x, c.dword[mem]);
    return;
  }
  // For 11 bytes, movq takes bytes 0 to 7, pinsrw adds word 4, and byte 10 goes through eax into
  // word 5. Nothing past the requested bytes is read, but odd sizes overwrite eax.
  c.pxor(x, x);
  int k = 0;
  if (bytes > 8) {
    c.movq(x, c.qword[mem]);
    k = 4;
  }
  for (; 2 * k + 1 < bytes; ++k) c.pinsrw(x, c.word[mem + 2 * k], k);
  if (bytes & 1) {
    c.movzx(eax, c.byte[mem + (bytes - 1)]);
    c.pinsrw(x, eax, bytes / 2);
  }
}

void EmitPartialStore(Xbyak::CodeGenerator& c, int bytes, const Xbyak::Xmm& x, const Xbyak::RegExp& mem,
                      bool aligned) {
  using Xbyak::util::al;
  using Xbyak::util::ax;
  using Xbyak::util::eax;
  if (bytes == 16) {
    if (aligned)
      c.movdqa(c.ptr[mem], x);
    else
      c.movdqu(c.ptr[mem], x);
    return;
  }
  if (bytes == 8) {
    c.movq(c.qword[mem], x);
    return;
  }
  if (bytes == 4) {
    c.movd(c.dword[mem], x);
    return;
  }
  // For 13 bytes this writes 8, then words 4 and 5, then byte 12 from the low half of word 6. eax
  // is overwritten.
  int k = 0;
  if (bytes > 8) {
    c.movq(c.qword[mem], x);
    k = 4;
  }
  for (; 2 * k + 1 < bytes; ++k) {
    c.pextrw(eax, x, k);
    c.mov(c.word[mem + 2 * k], ax);
  }
  if (bytes & 1) {
    c.pextrw(eax, x, bytes / 2);
    c.mov(c.byte[mem + (bytes - 1)], al);
  }
}
