#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <map>

#include <xbyak/xbyak.h>

// Executable memory for generated kernels: pages are mapped writable while
// the code is emitted and turned read-and-execute before the first run, never
// both at once.
class CKernelAllocator : public Xbyak::Allocator {
 public:
  uint8_t* alloc(size_t size) override;
  void free(uint8_t* p) override;
  bool useProtect() const override { return false; }
  // Stops the block at p from being freed by the generator; its mapped size.
  size_t TakeOver(uint8_t* p);

 private:
  std::map<uint8_t*, size_t> m_sizes;
};

// Test seam: while one lives, code memory fails as chosen, for every
// generator of the process. Without one nothing changes.
class CKernelMemoryFault {
 public:
  enum Kind { None, Allocate, Seal };
  explicit CKernelMemoryFault(Kind kind);
  ~CKernelMemoryFault();
  CKernelMemoryFault(const CKernelMemoryFault&) = delete;
  CKernelMemoryFault& operator=(const CKernelMemoryFault&) = delete;
  static Kind Current() { return s_kind.load(); }

 private:
  static std::atomic<Kind> s_kind;
  Kind m_previous;
};

struct CKernelAllocatorHolder {
  CKernelAllocator m_allocator;
};

// One code-generator instance per kernel (the allocator outlives the
// generator's own clean-up).
class CKernelCode : private CKernelAllocatorHolder, public Xbyak::CodeGenerator {
 public:
  CKernelCode() : Xbyak::CodeGenerator(4096, Xbyak::AutoGrow, &m_allocator) {}
  // Links the code, seals it and hands the block over; false when it cannot.
  bool Finish(const Xbyak::Label* pEntry, void** ppEntry, void** ppCode, size_t* pnSize);
};

using KernelFn = void (*)(const uint8_t* source, uint8_t* destination);

// One compiled routine. Shallow copies share the code block; the owner calls
// Release once.
class CDynCompHelper {
 public:
  CDynCompHelper() = default;
  // Takes over everything emitted into gen; pEntry null means its start.
  CDynCompHelper(CKernelCode& gen, const Xbyak::Label* pEntry);
  virtual ~CDynCompHelper() = default;
  CDynCompHelper(const CDynCompHelper&) = default;
  CDynCompHelper& operator=(const CDynCompHelper&) = default;

  void Run(const uint8_t* pSource, uint8_t* pDestination) const {
    if (code != nullptr) reinterpret_cast<KernelFn>(entry)(pSource, pDestination);
  }
  void Release();
  bool Loaded() const { return code != nullptr; }

  void* entry = nullptr;
  void* code = nullptr;
  size_t codeSize = 0;
};

// Emits a load of the first 1 to 16 bytes at mem into x (the rest of x
// zero), or a store of the first 1 to 16 bytes of x to mem; aligned with 16
// bytes uses the aligned move.
void EmitPartialLoad(Xbyak::CodeGenerator& c, int bytes, const Xbyak::Xmm& x, const Xbyak::RegExp& mem, bool aligned);
void EmitPartialStore(Xbyak::CodeGenerator& c, int bytes, const Xbyak::Xmm& x, const Xbyak::RegExp& mem,
                      bool aligned);
