// Random small resize requests (sizes, crops, layouts, modes, colour codes,
// fields). Pictures sit against inaccessible pages, so any kernel access
// outside them faults; results are checked against the scalar model, and
// those of a worker pool against one thread's.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/resizer/ResizerPrivate.h"
#include "imaging/resizer/tests/ResizerModel.h"

namespace {

// A picture whose first or last byte touches a PROT_NONE page.
class FencedPicture {
 public:
  FencedPicture(size_t bytes, bool fenceAfter) : m_bytes(bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t body = (bytes + page - 1) / page * page;
    m_total = body + 2 * page;
    m_base = static_cast<uint8_t*>(mmap(nullptr, m_total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (m_base == MAP_FAILED) std::abort();
    mprotect(m_base, page, PROT_NONE);
    mprotect(m_base + page + body, page, PROT_NONE);
    m_data = fenceAfter ? m_base + page + body - bytes : m_base + page;
  }
  ~FencedPicture() { munmap(m_base, m_total); }
  uint8_t* Data() const { return m_data; }
  size_t Size() const { return m_bytes; }

 private:
  size_t m_bytes, m_total;
  uint8_t* m_base;
  uint8_t* m_data;
};

const uint32_t kLayouts[] = {rsz::I420, rsz::YV12, rsz::YV16, rsz::ALPH, rsz::YUY2, rsz::UYVY};

struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t Next() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
};

void ReadSide(Reader& r, ResizeImage& s) {
  s.fourCC = kLayouts[r.Next() % 6];
  s.width = 1 + r.Next() % 72;
  s.height = 1 + r.Next() % 72;
  s.cropX = r.Next() % 80;
  s.cropY = r.Next() % 80;
  s.cropWidth = r.Next() % 80;
  s.cropHeight = r.Next() % 80;
  const uint8_t flags = r.Next();
  s.progressive = flags & 1;
  s.firstField = (flags >> 1) & 1;
  s.colorCode = static_cast<int>((flags >> 2) % 4);  // 3 is out of range on purpose
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 17) return 0;
  Reader r{data, size};
  ResizeImage s{}, t{};
  ReadSide(r, s);
  ReadSide(r, t);
  const uint8_t ctl = r.Next();
  const int mode = ctl % 6;  // 0 and 5 are refused
  const bool fenceAfter = (ctl >> 3) & 1;
  const int threads = (ctl >> 4) & 1 ? 1 + ((ctl >> 5) & 3) : 1;
  FencedPicture src(PictureBytes(s.fourCC, s.width, s.height), fenceAfter);
  FencedPicture dst(PictureBytes(t.fourCC, t.width, t.height), !fenceAfter);
  for (size_t i = 0; i < src.Size(); ++i) src.Data()[i] = static_cast<uint8_t>(r.Next() * 37 + i);
  std::memset(dst.Data(), 0x5A, dst.Size());
  s.data = src.Data();
  t.data = dst.Data();
  if (threads == 1) {
    CResizerPrivate priv;
    std::vector<uint8_t> expected(dst.Data(), dst.Data() + dst.Size());
    const int rc = priv.ResizeBand(&s, &t, mode);
    if (rc != 0) {
      for (size_t i = 0; i < dst.Size(); ++i)
        if (dst.Data()[i] != 0x5A && rc != 1) std::abort();  // refused requests write nothing
      return 0;
    }
    ResizeImage mt = t;
    mt.data = expected.data();
    model::Resize(priv, s, mt);
    if (std::memcmp(expected.data(), dst.Data(), dst.Size()) != 0) std::abort();
  } else {
    CResizer resizer;
    if (resizer.Resize(&s, &t, mode, threads) == 0) {
      // Bands on workers give the picture of one thread.
      const std::vector<uint8_t> pooled(dst.Data(), dst.Data() + dst.Size());
      std::memset(dst.Data(), 0x5A, dst.Size());
      CResizerPrivate priv;
      if (priv.ResizeBand(&s, &t, mode) == 0 && std::memcmp(pooled.data(), dst.Data(), dst.Size()) != 0)
        std::abort();
    }
  }
  return 0;
}
