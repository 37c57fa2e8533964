// The container's play and edit preparations: the title drawn into key-mix
// fields (text, background boxes) and its still picture read.

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "imaging/frame/StreamCopy.h"
#include "imaging/processors/ImageProcessor.h"
#include "plugins/effects/CG/model/CCGContainer.h"
#include "plugins/effects/CG/model/CCharGen.h"
#include "plugins/effects/CG/model/CGLog.h"
#include "plugins/effects/CG/model/CGMemo.h"
#include "plugins/effects/Keyblend/KMData.h"
#include "plugins/effects/Keyblend/KeyMixFile.h"
#include "toolbox/timecode/TimeCode.h"
#include "toolbox/timecode/VideoSystemFamily.h"
#include "toolbox/timecode/VideoSystemTable.h"

namespace {

constexpr const char* kSource = "CGContainer";
// PreparePlay reads an "@" file whole into memory, so this bounds the allocation and keeps the
// text length, later handed to From_XML as an int, far inside that type's range.
constexpr int64_t kMaxXmlFile = 100000000;
constexpr int kDeskWidth = 1920;
constexpr int kDeskHeight = 1080;

using cglog::Format;

// Object buffers of the parameter texts parsed last, by their text.
constexpr size_t kMaxRememberedXml = 256 * 1024;
// The function-local static is built on first use and shared by all containers of the process. The
// key is the complete XML text, so changing one character means a new parse. Each value is the
// object buffer together with its 8 trailing zero bytes.
cgmemo::CMemo<std::vector<unsigned char>>& ParsedObjects() {
  static cgmemo::CMemo<std::vector<unsigned char>> memo(8);
  return memo;
}

void Fail(const char* op, const std::string& message) { cglog::Error(kSource, op, message); }

VrkTbx::VideoSystem System(int n) { return static_cast<VrkTbx::VideoSystem>(n); }

int FieldsPerFrame(int nSystem) { return TcGetFieldsPerFrame(System(nSystem)); }

// Drawing width of a frame height in an aspect ratio code; 0 for an unknown code.
int DrawingWidth(int nHeight, int nAspectRatio) {
  // Multiplying before dividing keeps the integer result exact where it can be: a height of 576
  // gives 768 for code 2 and 1024 for code 3. The areas are drawn at this width and only then
  // brought to the video width, for example from 768 to 720 columns.
  if (nAspectRatio == 2) return nHeight * 4 / 3;
  if (nAspectRatio == 3) return nHeight * 16 / 9;
  return 0;
}

// The desktop the layouts are made on: the engine's 96-DPI screen.
CGDC DesktopDC() { return CGDC{}; }

// The pointer is taken by reference and nulled, so releasing the same member twice does nothing
// the second time.
void Delete(KMDatas*& p) {
  if (p == nullptr) return;
  cglog::Debug(kSource, "CCGContainer::ReleaseKMDatas", Format("delete pointer = %p", static_cast<void*>(p)));
  delete p;
  p = nullptr;
}

// Drawing surfaces of anonymous pages, which read as zero until written and
// are given memory only where written. A surface goes back with what was
// drawn on it cleared, so that the next build of that size finds its pages
// ready instead of faulting fresh ones in; the two used last are kept.
class SurfacePool {
 public:
  // A plain pair without ownership: whoever takes pages has to give them back. The size is both
  // the key a later request must match and the length munmap needs.
  struct Pages {
    unsigned char* data = nullptr;
    size_t size = 0;
  };
  static SurfacePool& Instance() {
    static SurfacePool pool;
    return pool;
  }
  // Only idle surfaces are in the list, so one still lent out when the pool is destroyed is not
  // unmapped here.
  ~SurfacePool() {
    for (const Pages& p : m_Free) Unmap(p);
  }
  // All zero; data null when the pages cannot be had.
  Pages Take(size_t nSize) {
    {
      // The lock covers just the search of the list; a fresh mapping is made after it is released,
      // so other threads do not wait for the system call.
      std::lock_guard<std::mutex> guard(m_Lock);
      // Searched from the back, so the surface returned last is reused first. The size must match
      // exactly, because Give records the pages under the same size again.
      for (size_t i = m_Free.size(); i-- > 0;) {
        if (m_Free[i].size != nSize) continue;
        const Pages p = m_Free[i];
        m_Free.erase(m_Free.begin() + static_cast<std::ptrdiff_t>(i));
        return p;
      }
    }
    // Anonymous private pages start as zero, the same state in which a reused surface comes back,
    // so callers need not tell the two apart. A size of zero takes the failure branch, since mmap
    // refuses an empty mapping.
    void* p = nSize > 0 ? ::mmap(nullptr, nSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                        : MAP_FAILED;
    return p == MAP_FAILED ? Pages{} : Pages{static_cast<unsigned char*>(p), nSize};
  }
  // Pages all zero again.
  void Give(Pages pages) {
    // A surface whose Take failed has nothing to return.
    if (pages.data == nullptr) return;
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Free.push_back(pages);
    // New pages go to the back, so the front is the oldest. With two kept, giving back A, B and
    // then C unmaps A.
    if (m_Free.size() > kKept) {
      Unmap(m_Free.front());
      m_Free.erase(m_Free.begin());
    }
  }
  SurfacePool(const SurfacePool&) = delete;
  SurfacePool& operator=(const SurfacePool&) = delete;

 private:
  SurfacePool() = default;
  static void Unmap(const Pages& p) { ::munmap(p.data, p.size); }
  // This counts idle surfaces only; those in use are extra. PreparePlay builds the backgrounds and
  // then the text at one size, so the second build can take up the surface the first gave back.
  static constexpr size_t kKept = 2;
  std::mutex m_Lock;
  std::vector<Pages> m_Free;
};

// A pooled bottom-up surface of width x height pixels; the rectangles drawn
// on (rows from the top) are cleared before it goes back.
class PooledSurface {
 public:
  // The members are initialised in their order of declaration, and m_Pages needs m_nRowBytes, so
  // the row size must stay declared ahead of the pages. Widening before multiplying keeps the byte
  // count out of int arithmetic.
  PooledSurface(int nWidth, int nHeight)
      : m_nRowBytes(static_cast<size_t>(nWidth) * 4),
        m_nHeight(nHeight),
        m_Pages(SurfacePool::Instance().Take(m_nRowBytes * static_cast<size_t>(nHeight))) {}
  // Keeps the pool's rule that idle pages are all zero while touching only what was drawn on. This
  // relies on the recorded rectangles: they must lie within the surface and enclose every pixel
  // written, or the next user of the pages would see leftovers.
  ~PooledSurface() {
    if (m_Pages.data == nullptr) return;
    for (const qvntext::Extent& r : m_Touched) {
      if (r.Empty()) continue;
      // Rectangles count rows from the top but the surface is stored bottom-up, so at a height of
      // 576 row 0 lies in stored row 575.
      for (int y = r.y0; y < r.y1; ++y)
        std::memset(m_Pages.data + m_nRowBytes * static_cast<size_t>(m_nHeight - 1 - y) + 4 * static_cast<size_t>(r.x0),
                    0, 4 * static_cast<size_t>(r.x1 - r.x0));
    }
    SurfacePool::Instance().Give(m_Pages);
  }
  PooledSurface(const PooledSurface&) = delete;
  PooledSurface& operator=(const PooledSurface&) = delete;
  unsigned char* data() const { return m_Pages.data; }
  // Where each drawing wrote.
  std::vector<qvntext::Extent>& Touched() { return m_Touched; }

 private:
  size_t m_nRowBytes;
  int m_nHeight;
  SurfacePool::Pages m_Pages;
  std::vector<qvntext::Extent> m_Touched;
};

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

// Both preparations call this at their start and from their failure paths, so a failed one leaves
// no key-mix set behind. The object buffer, text areas and engines are not touched here;
// ReleasePlay deals with those.
void CCGContainer::ReleaseKMDatas() {
  Delete(m_pKMDatas);
  Delete(m_pKMDatasBack);
  Delete(m_pKMPictureDatas);
}

// The engines go before the text areas because each was loaded from a pointer to its area. Nulling
// the buffer pointer at the end allows repeated calls.
int CCGContainer::ReleasePlay() {
  RemoveAllCharGens();
  FreeTextAreas();
  ReleaseKMDatas();
  if (m_PlayedBuf.buf != nullptr) {
    cglog::Debug(kSource, "CCGContainer::ReleasePlay",
                 Format("delete pointer = %p", static_cast<const void*>(m_PlayedBuf.buf)));
    delete[] m_PlayedBuf.buf;
    m_PlayedBuf.buf = nullptr;
  }
  return 1;
}

// An index outside the list is ignored. Later engines move down one place, and BuildAllYUVs pairs
// engine i with text area i, so a caller that removes one has to keep the two lists in step.
void CCGContainer::RemoveCharGenAt(int nIndex) {
  if (nIndex < 0 || nIndex >= static_cast<int>(m_CharGens.size())) return;
  CCharGen* engine = m_CharGens[static_cast<size_t>(nIndex)];
  // The entry leaves the list before the engine is deleted, so the list holds no dangling pointer
  // while the destructor runs.
  m_CharGens.erase(m_CharGens.begin() + nIndex);
  delete engine;
}

// Stops at the first failure and leaves the engines already installed in the container, to be
// released with it. The messages are string literals, so the caller must not free them.
const char* CCGContainer::LoadCharGens(int bLayout) {
  CGDC dc = DesktopDC();
  const CGRECT desk{0, 0, kDeskWidth, kDeskHeight};
  for (size_t i = 0; i < m_TextAreas.size(); ++i) {
    auto* engine = new (std::nothrow) CCharGen();
    if (engine == nullptr) return "alloc CharGen";
    // Until SetCharGenAt is called the engine belongs to this loop alone, which is why a failed
    // load deletes it here while a failed layout below does not.
    if (engine->Load(m_TextAreas[i], static_cast<int>(m_ObjectFormat.ACP)) < 0) {
      delete engine;
      return "Load CharGen";
    }
    SetCharGenAt(static_cast<int>(i), engine);
    double sx = 0, sy = 0;
    // Painting on the desktop context is done for the layout it leaves in the engine; the two
    // returned values are dropped. The rectangle is the fixed desktop, so this step does not
    // depend on the video size.
    if (bLayout != 0 && engine->DoPaint(&dc, &desk, &sx, &sy, 1, 1, 0) < 0) return "cannot rejustify CG Text Area";
  }
  return nullptr;
}

// The stages build on each other: text, object buffer, records, engines, then the drawn fields. A
// failure in any of these drops the sets and returns -1. The picture comes last and is optional:
// when it is missing or unreadable that is logged and the title still succeeds.
int CCGContainer::PreparePlay(int nHeight, int nWidth, int nSystem, int nResolution, const char* pszXml, int bLayout,
                              int bEdit, int64_t nEditedId) {
  static constexpr const char* op = "CCGContainer::PreparePlay";
  std::unique_ptr<char[]> fileBuf;
  const auto fail = [&](const std::string& message) {
    Fail(op, message);
    ReleaseKMDatas();
    return -1;
  };
  ReleaseKMDatas();
  // Both sets are made up front, so an object without text areas still succeeds with two sets
  // present, merely unfilled.
  m_pKMDatas = new (std::nothrow) KMDatas();
  m_pKMDatasBack = new (std::nothrow) KMDatas();
  if (m_pKMDatas == nullptr || m_pKMDatasBack == nullptr) return fail("alloc kmdatas");
  m_bBackground = 0;
  if (pszXml == nullptr || *pszXml == '\0') return fail("no valid XML input");

  const char* xml = pszXml;
  if (*pszXml == '@') {
    cglog::Info(kSource, op, Format("try to load XML config string from '%s'", pszXml + 1));
    FilePtr file(keymix::OpenForRead(pszXml + 1));
    if (!file) return fail("open @file file");
    const int64_t size = keymix::FileSize(file.get());
    // The lower limit is the size of a binary object format record, applied here to the XML text
    // as well; a shorter file is refused before anything is allocated.
    if (size < static_cast<int64_t>(CGOBJECTFORMATSIZE) || size > kMaxXmlFile) return fail("GetFileSize");
    fileBuf.reset(new (std::nothrow) char[static_cast<size_t>(size) + 8]);
    if (!fileBuf) return fail("alloc ibuf");
    if (!keymix::ReadAll(file.get(), fileBuf.get(), static_cast<uint64_t>(size))) return fail("read file");
    // ReadAll fills exactly the file's size, so the terminator that strlen below depends on has to
    // be added by hand, in the first of the 8 spare bytes.
    fileBuf[static_cast<size_t>(size)] = '\0';
    xml = fileBuf.get();
  }

  // The pointer is nulled at once because the steps up to its next assignment may allocate and
  // throw; a stale value would then be deleted a second time.
  if (m_PlayedBuf.buf != nullptr) {
    delete[] m_PlayedBuf.buf;
    m_PlayedBuf.buf = nullptr;
  }
  unsigned char* object = nullptr;
  const size_t xmlLength = std::strlen(xml);
  int nSize = -1;
  // A text met lately is not parsed again: its object buffer is copied.
  std::string key;
  // A longer text leaves the key empty, and the empty key is also what keeps its result out of the
  // memo below.
  if (xmlLength <= kMaxRememberedXml) {
    key.assign(xml, xmlLength);
    if (const std::optional<std::vector<unsigned char>> known = ParsedObjects().Find(key)) {
      object = new unsigned char[known->size()];
      std::memcpy(object, known->data(), known->size());
      // The remembered vector includes the 8 trailing bytes, while the length does not: when
      // From_XML returned 1000, 1008 bytes were stored, and a hit gives 1000 again.
      nSize = static_cast<int>(known->size()) - 8;
    }
  }
  if (object == nullptr) {
    nSize = From_XML(reinterpret_cast<const unsigned char*>(xml), static_cast<int>(xmlLength), &object);
    // The buffer with its 8 zero bytes after the records.
    if (!key.empty() && object != nullptr && nSize >= static_cast<int>(CGOBJECTFORMATSIZE))
      ParsedObjects().Put(std::move(key), std::vector<unsigned char>(object, object + nSize + 8));
  }
  // The member takes the buffer over before the check, so even when parsing is judged a failure
  // the next preparation or ReleasePlay frees it.
  m_PlayedBuf.buf = object;
  m_PlayedBuf.length = nSize;
  if (nSize < static_cast<int>(CGOBJECTFORMATSIZE) || object == nullptr) return fail("From_XML failed");

  // The format is read ahead of SetObjectData so that a system mismatch is refused before the text
  // areas are replaced.
  cgrec::Read(object, m_ObjectFormat);
  const int objectSystem = static_cast<int>(m_ObjectFormat.System);
  // Play accepts a different system as long as its family is compatible with the object's;
  // PrepareEdit insists on the same one.
  if (nSystem != objectSystem && !CVideoSystemFamily(System(nSystem)).IsCompatible(System(objectSystem)))
    return fail("system mismatch between Edit properties and CG contents");
  // From here field counts and field rate follow the requested system, not the one stored in the
  // object. The aspect ratio still comes from the object, and with it the drawing width.
  m_nVideoSystem = nSystem;
  m_nVideoResolution = nResolution;
  m_nWidth = nWidth;
  m_nHeight = nHeight;
  m_nAspectRatio = static_cast<int>(m_ObjectFormat.AspectRatio);
  // Identifiers are kept, not renewed, because nEditedId is compared with the areas' identifiers
  // when the fields are built.
  if (SetObjectData(&m_PlayedBuf, 0) < 0) return fail("cannot initialize internal structs");

  if (const char* error = LoadCharGens(bLayout)) return fail(error);

  if (!m_TextAreas.empty()) {
    // The result does more than report failure: 0 means no area drew a background box, so the flag
    // stays off although the set was filled with fully transparent fields.
    const int back = BuildAllYUVs(nWidth, nHeight, 1, nullptr, m_pKMDatasBack, bEdit, nEditedId);
    if (back < 0) return fail("Build KM for hi-res");
    m_bBackground = back > 0 ? 1 : 0;
    // Here 0 is accepted, as happens when the only text area is the one being edited and is
    // therefore left out.
    if (BuildAllYUVs(nWidth, nHeight, 0, nullptr, m_pKMDatas, bEdit, nEditedId) < 0)
      return fail("Build KM for hi-res");
  }

  const char* picturePath = m_ObjectFormat.PicturePath;
  // The path sits in a fixed array that it may fill without a terminator, so its length is bounded
  // by the array's size.
  const std::string path(picturePath, strnlen(picturePath, sizeof m_ObjectFormat.PicturePath));
  cglog::Info(kSource, op,
              Format("CCGContainer::PreparePlay - nPictureId=%u szPicturePath=%s", m_ObjectFormat.PictureId,
                     path.c_str()));
  if (m_ObjectFormat.PictureId != 0 && !path.empty()) {
    // The mapped path serves only to test that the file exists; ReadKM and the log are given the
    // path as the object stores it.
    const std::string mapped = keymix::MapPath(path.c_str());
    struct stat st {};
    if (!mapped.empty() && ::stat(mapped.c_str(), &st) == 0) {
      const int fields = FieldsPerFrame(m_nVideoSystem);
      // A key-mix set holds one picture per field, so the height asked for is that of a field: 576
      // rows in two fields make 288.
      const int fieldHeight = fields > 1 ? nHeight / fields : nHeight;
      CString error;
      Delete(m_pKMPictureDatas);
      m_pKMPictureDatas = ReadKM(path.c_str(), fourcc::YYUV, nWidth, fieldHeight, error);
      if (m_pKMPictureDatas != nullptr) {
        m_bPicture = 1;
        cglog::Info(kSource, op,
                    Format("CCGContainer::PreparePlay - nPictureId=%u width=%d height=%d msg='%s'",
                           m_ObjectFormat.PictureId, nWidth, fieldHeight, error.str().c_str()));
      } else {
        cglog::Info(kSource, op,
                    Format("CCGContainer::PreparePlay - Failed to read KM: nPictureId=%u szPicturePath=%s strError=%s",
                           m_ObjectFormat.PictureId, path.c_str(), error.str().c_str()));
      }
    } else {
      // With an empty mapped path stat was not called, and errno would hold some unrelated value,
      // so "no such file" is reported instead.
      const unsigned code = mapped.empty() ? static_cast<unsigned>(ENOENT) : static_cast<unsigned>(errno);
      cglog::Info(kSource, op,
                  Format("CCGContainer::PreparePlay - nPictureId=%u szPicturePath=%s access error=%u",
                         m_ObjectFormat.PictureId, path.c_str(), code));
    }
  }
  return 1;
}

// Works on its own copy of pBuf, so the caller keeps ownership of the original. The layout is
// always made, since an editor needs it, and the key-mix sets stay null.
int CCGContainer::PrepareEdit(int nHeight, int nWidth, int nSystem, int nResolution, unsigned char* pBuf, int nSize) {
  static constexpr const char* op = "CCGContainer::PrepareEdit";
  const auto fail = [&](const std::string& message) {
    Fail(op, message);
    ReleaseKMDatas();
    return -1;
  };
  ReleaseKMDatas();
  m_bBackground = 0;
  m_bPicture = 0;
  if (m_PlayedBuf.buf != nullptr) {
    delete[] m_PlayedBuf.buf;
    m_PlayedBuf.buf = nullptr;
  }
  m_PlayedBuf.length = nSize;
  // Tested before the size is cast to size_t, so a negative size is refused here and does not turn
  // into a huge allocation.
  if (nSize < static_cast<int>(CGOBJECTFORMATSIZE) || pBuf == nullptr) return fail("nSize < CGOBJECTFORMATSIZE");
  auto* copy = new (std::nothrow) unsigned char[static_cast<size_t>(nSize)];
  if (copy == nullptr) return fail("alloc for PlayedCGBuf");
  std::memcpy(copy, pBuf, static_cast<size_t>(nSize));
  m_PlayedBuf.buf = copy;
  cgrec::Read(copy, m_ObjectFormat);
  if (nSystem != static_cast<int>(m_ObjectFormat.System))
    return fail("system mismatch between Edit properties and CG contents");
  m_nVideoSystem = nSystem;
  m_nVideoResolution = nResolution;
  m_nHeight = nHeight;
  m_nWidth = nWidth;
  m_nAspectRatio = static_cast<int>(m_ObjectFormat.AspectRatio);
  if (SetObjectData(&m_PlayedBuf, 0) < 0) return fail("cannot initialize internal structs");
  if (const char* error = LoadCharGens(1)) return fail(error);
  return 1;
}

namespace {

// The set written as a key-mix file when a dump file is named: 1, or -1.
int WriteDump(const char* pszDump, const KMDatas& set) {
  // Having no dump file is the normal case and counts as success.
  if (pszDump == nullptr || *pszDump == '\0') return 1;
  try {
    // The writer reports trouble by exception; it is turned into -1 here, like the other failures
    // of the conversion.
    CKMWriter::Write(pszDump, set);
  } catch (const std::exception& e) {
    Fail("CCGContainer::Convert2YUV", Format("Write YUV failed: %s", e.what()));
    return -1;
  }
  return 1;
}

// One above 0xFFFFFF, the largest value 24 bits of colour can take, so keying is in effect
// switched off.
constexpr uint32_t kNoKey = 0x1000000;  // a key colour that matches no pixel
// Pixels are read as words: B, G, R, A from the low byte.
static_assert(std::endian::native == std::endian::little);

// Rows [y0, y1) of a picture drawn on only within columns [x0, x1).
struct Band {
  int y0, y1, x0, x1;
};

// The rows the rectangles cover, as bands of rows covered by the same
// rectangles, each with the columns those cover (from the leftmost to the
// rightmost), from the top.
std::vector<Band> BandsOf(const std::vector<qvntext::Extent>& rects) {
  // Rows 10-30 with columns 100-200 and rows 20-40 with columns 50-120 give the edges 10, 20, 30,
  // 40 and three bands: 10-20 with columns 100-200, 20-30 with 50-200 and 30-40 with 50-120. No
  // row falls into two bands, so overlapping areas are converted once.
  std::vector<int> edges;
  for (const qvntext::Extent& r : rects) {
    if (r.Empty()) continue;
    edges.push_back(r.y0);
    edges.push_back(r.y1);
  }
  std::sort(edges.begin(), edges.end());
  // Without this, rectangles sharing an edge would produce bands of no rows.
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::vector<Band> bands;
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    Band b{edges[i], edges[i + 1], 0, 0};
    bool any = false;
    for (const qvntext::Extent& r : rects) {
      // Every top and bottom is a cut, so a rectangle either covers a band completely or misses
      // it; partial overlap cannot occur.
      if (r.Empty() || r.y0 > b.y0 || r.y1 < b.y1) continue;
      b.x0 = any ? std::min(b.x0, r.x0) : r.x0;
      // A gap between two rectangles side by side falls inside the span. That costs some
      // conversion but not correctness, as undrawn pixels there come out white and transparent.
      b.x1 = any ? std::max(b.x1, r.x1) : r.x1;
      any = true;
    }
    // Rows lying between two separate rectangles are covered by none and yield no band.
    if (any) bands.push_back(b);
  }
  return bands;
}

// The fields Convert2YUV makes of a surface once flipped (or resampled to
// nWidth), for a bottom-up surface of zero pages drawn on only within
// `touched` (rows from the top): every other pixel is the empty surface's
// white, transparent one, and only what was drawn on is converted.
int ConvertTouchedRows(const unsigned char* pSurface, int nDrawWidth, const std::vector<qvntext::Extent>& touched,
                       int nWidth, int nHeight, int nSystem, KMDatas* pOut, const char* pszDump) {
  static constexpr const char* op = "CCGContainer::Convert2YUV";
  if (pOut == nullptr) return -1;
  const size_t rowBytes = static_cast<size_t>(nDrawWidth) * 4;
  const bool resampled = nWidth != nDrawWidth;
  // Each chroma plane has half the luma's columns and all of its rows, hence cw as the chroma row
  // length below.
  const size_t w = static_cast<size_t>(nWidth), cw = w / 2;
  // A surface row from the top, what was not drawn on (it still reads as
  // zero) taking the white of the empty surface: a pixel drawn on is never
  // left transparent.
  const auto copyRow = [&](int y, int x0, int x1, unsigned char* out) {
    const unsigned char* p = pSurface + rowBytes * static_cast<size_t>(nHeight - 1 - y) + 4 * static_cast<size_t>(x0);
    for (size_t i = 0, n = static_cast<size_t>(x1 - x0); i < n; ++i) {
      uint32_t bgra;
      std::memcpy(&bgra, p + 4 * i, 4);
      // Resampling blends neighbouring columns, so undrawn pixels need the same white that
      // BuildAllYUVs paints on an unpooled surface. Left at zero they would pull the colour at the
      // edges of the text towards black.
      if (bgra < 0x01000000u) bgra = 0x00FFFFFFu;  // alpha 0 (little-endian)
      std::memcpy(out + 4 * i, &bgra, 4);
    }
  };
  try {
    const int fields = FieldsPerFrame(nSystem);
    const bool progressive = CVideoSystemFamily(System(nSystem)).IsFieldRate();
    const int fieldHeight = progressive ? nHeight : nHeight / 2;
    pOut->ReserveMemory(static_cast<unsigned>(fields), static_cast<unsigned>(nWidth),
                        static_cast<unsigned>(fieldHeight), fourcc::YYUV);
    if (!pOut->HasAllPictures()) throw std::runtime_error("cannot allocate the fields");
    CImageProcessor processor;
    // The samples of the empty surface's pixels.
    const unsigned char white[8] = {255, 255, 255, 0, 255, 255, 255, 0};
    CYUVFrame pair;
    // The fill values come from the converter itself, with the same settings as the bands below,
    // so filled and converted areas match exactly. Two pixels are the smallest input because a
    // pair shares its chroma samples.
    if (processor.ConvertFromRGB_packed(white, 32, 2, 1, &pair, nullptr, fourcc::YYUV, kNoKey, kNoKey, kNoKey, kNoKey,
                                        kNoKey, 5) != 0 ||
        pair.buffer == nullptr)
      throw std::runtime_error("conversion failed");
    const uint8_t whiteY = pair.buffer[0], whiteU = pair.buffer[pair.lumaSize],
                  whiteV = pair.buffer[pair.lumaSize + pair.chromaSize];
    // Every field is first made completely empty; the bands then overwrite only their own part.
    // This order also gives valid transparent fields when nothing was drawn.
    for (int f = 0; f < fields; ++f) {
      CYUVFrame& field = *pOut->GetBitmap(static_cast<unsigned>(f));
      const size_t luma = static_cast<size_t>(field.lumaSize), chroma = static_cast<size_t>(field.chromaSize);
      // The fields are read only when played: their bytes bypass the caches.
      StreamFill(field.buffer, whiteY, luma);
      StreamFill(field.buffer + luma, whiteU, chroma);
      StreamFill(field.buffer + luma + chroma, whiteV, chroma);
      field.progressive = progressive ? 1 : 0;
      VrkEdit::CVideoAlphaKeyDatas& key = *pOut->GetAlpha(static_cast<unsigned>(f));
      key.SetSize(nWidth, fieldHeight);
      StreamFill(key.GetBuffer(), 0, key.GetSize());
    }
    std::vector<unsigned char> rgba, source;
    CYUVFrame work;
    for (Band b : BandsOf(touched)) {
      // A drawing may reach past the top or bottom of the picture; the band is cut to it and
      // dropped if nothing remains.
      b.y0 = std::max(b.y0, 0);
      b.y1 = std::min(b.y1, nHeight);
      if (b.y1 <= b.y0) continue;
      const int rows = b.y1 - b.y0;
      // Columns of the picture to convert, from an even one (a pair's
      // chroma is its first pixel's); resampling reads the whole row.
      int x0 = 0, x1 = nWidth;
      if (!resampled) {
        // The start is rounded down and the end up to even columns: 101 to 201 becomes 100 to 202.
        // The caller only comes here with an even nWidth, so the limit keeps the end even.
        x0 = std::clamp(b.x0, 0, nWidth) & ~1;
        x1 = std::min(nWidth, (std::clamp(b.x1, 0, nWidth) + 1) & ~1);
        if (x1 <= x0) continue;
      }
      const size_t span = static_cast<size_t>(x1 - x0);
      rgba.resize(span * 4 * static_cast<size_t>(rows));
      if (resampled) {
        // Bottom-up rows in, top-down rows out.
        source.resize(rowBytes * static_cast<size_t>(rows));
        // ResampleRows turns its input upside down, so the band is fed last row first: for rows 10
        // to 19 the first one copied is 19, and row 10 ends up on top of rgba.
        for (int k = 0; k < rows; ++k) copyRow(b.y1 - 1 - k, 0, nDrawWidth, source.data() + rowBytes * static_cast<size_t>(k));
        CCGContainer::ResampleRows(source.data(), nDrawWidth, rgba.data(), nWidth, rows);
      } else {
        for (int k = 0; k < rows; ++k) copyRow(b.y0 + k, x0, x1, rgba.data() + span * 4 * static_cast<size_t>(k));
      }
      if (work.MemAlloc(static_cast<uint16_t>(span), static_cast<uint16_t>(rows), 2, fourcc::YYUV) != 0)
        throw std::runtime_error("cannot allocate the picture");
      if (processor.ConvertFromRGB_packed(rgba.data(), 32, static_cast<int>(span), rows, &work, nullptr, fourcc::YYUV,
                                          kNoKey, kNoKey, kNoKey, kNoKey, kNoKey, 5) != 0)
        throw std::runtime_error("conversion failed");
      const size_t workLuma = static_cast<size_t>(work.lumaSize), workChroma = static_cast<size_t>(work.chromaSize);
      const size_t cx = static_cast<size_t>(x0) / 2, cspan = span / 2;
      for (int k = 0; k < rows; ++k) {
        const int y = b.y0 + k;
        // In an interlaced system even rows belong to field 0 and odd ones to field 1, at half the
        // row number: row 5 becomes row 2 of field 1. A progressive picture goes unsplit into
        // field 0.
        const unsigned f = progressive ? 0u : static_cast<unsigned>(y & 1);
        const size_t r = static_cast<size_t>(progressive ? y : y / 2);
        const size_t kk = static_cast<size_t>(k);
        CYUVFrame& field = *pOut->GetBitmap(f);
        const size_t luma = static_cast<size_t>(field.lumaSize), chroma = static_cast<size_t>(field.chromaSize);
        // The band's planes are packed at its own width while the field's rows are nWidth long.
        // With 720 columns, row 2 and x0 = 100, the luma goes to offset 1540 and each chroma to 2
        // * 360 + 50 = 770 within its plane.
        std::memcpy(field.buffer + r * w + static_cast<size_t>(x0), work.buffer + kk * span, span);
        std::memcpy(field.buffer + luma + r * cw + cx, work.buffer + workLuma + kk * cspan, cspan);
        std::memcpy(field.buffer + luma + chroma + r * cw + cx, work.buffer + workLuma + workChroma + kk * cspan,
                    cspan);
        // The key is taken from the same pixels that were converted, after any resampling, so
        // picture and transparency stay aligned.
        uint8_t* alpha = pOut->GetAlpha(f)->GetBuffer() + r * w + static_cast<size_t>(x0);
        const unsigned char* px = rgba.data() + kk * span * 4;
        for (size_t x = 0; x < span; ++x) {
          uint32_t bgra;
          std::memcpy(&bgra, px + 4 * x, 4);
          alpha[x] = static_cast<uint8_t>(bgra >> 24);
        }
      }
    }
  } catch (const std::exception& e) {
    Fail(op, Format("UnpackFields or ConvertToYUV failed: %s", e.what()));
    return -1;
  }
  return WriteDump(pszDump, *pOut);
}

}  // namespace

int CCGContainer::BuildAllYUVs(int nWidth, int nHeight, int bBackground, const char* pszDump, KMDatas* pOut,
                               int bEdit, int64_t nEditedId) {
  static constexpr const char* op = "CCGContainer::BuildAllYUVs";
  // An object without text areas is an error here, which is why PreparePlay tests for that before
  // calling.
  if (m_TextAreas.empty()) {
    Fail(op, "no area to save");
    return -1;
  }
  CGDC dc = DesktopDC();
  const int drawWidth = DrawingWidth(nHeight, m_nAspectRatio);
  if (drawWidth <= 0 || nHeight <= 0 || nWidth <= 0) {
    Fail(op, "error creating hBitmap3");
    return -1;
  }
  const size_t rowBytes = static_cast<size_t>(drawWidth) * 4;
  const size_t surfaceBytes = rowBytes * static_cast<size_t>(nHeight);
  // Sizes whose fields take whole rows of the picture are built from the
  // rows the areas drew on; the rest of every field is the empty surface's
  // colour. Other sizes convert the whole picture.
  const int fields = FieldsPerFrame(m_nVideoSystem);
  const bool progressive = CVideoSystemFamily(System(m_nVideoSystem)).IsFieldRate();
  // An odd width would split a pair of pixels sharing chroma, and an odd height would give the two
  // fields unequal rows. So 720 x 576 in two fields goes by rows, while 721 x 576 is converted
  // whole.
  const bool byRows =
      nWidth % 2 == 0 && ((progressive && fields == 1) || (!progressive && fields == 2 && nHeight % 2 == 0));
  // Lives until the function returns, on error paths too. The pages may be cleared and returned
  // only after the conversion has read them, so its scope must not be narrowed.
  std::optional<PooledSurface> pooled;
  std::vector<unsigned char> whole;
  unsigned char* surface = nullptr;
  if (byRows) surface = pooled.emplace(drawWidth, nHeight).data();
  if (byRows) {
    if (surface == nullptr) {
      Fail(op, "error creating hBitmap3");
      return -1;
    }
  } else {
    try {
      whole.resize(surfaceBytes);
    } catch (const std::bad_alloc&) {
      Fail(op, "error creating hBitmap3");
      return -1;
    }
    surface = whole.data();
    // White, transparent: one row made, then copied.
    for (size_t i = 0; i < rowBytes; i += 4) {
      surface[i] = surface[i + 1] = surface[i + 2] = 255;
      surface[i + 3] = 0;
    }
    for (int r = 1; r < nHeight; ++r) std::memcpy(surface + rowBytes * static_cast<size_t>(r), surface, rowBytes);
  }
  CGBITMAPINFOHEADER header;
  header.biWidth = drawWidth;
  header.biHeight = nHeight;  // bottom-up
  std::vector<qvntext::Extent> wholeTouched;
  // With a pooled surface the rectangles go straight into its own list, which its destructor uses
  // for clearing. Otherwise they land in a local list that nothing reads.
  std::vector<qvntext::Extent>& touched = pooled ? pooled->Touched() : wholeTouched;  // by each area
  TOYUVPARAMS params;
  params.hDC = &dc;
  params.pBmi = &header;
  params.pBits = surface;
  params.nVideoWidth = nWidth;
  params.nVideoHeight = nHeight;
  params.bBackground = bBackground;
  params.bEdit = bEdit;
  bool drawn = false;
  for (size_t i = 0; i < m_TextAreas.size(); ++i) {
    CCharGen* engine = i < m_CharGens.size() ? m_CharGens[i] : nullptr;
    if (engine == nullptr) continue;
    const CGTEXTAREAFORMAT& format = m_TextAreas[i]->Format;
    // Only the area being edited is left out, and only while editing.
    if (bEdit != 0 && format.TextAreaId == nEditedId) continue;
    if (bBackground != 0 && format.UseBackground == 0) continue;
    // The entry is added before drawing so that it is already in the surface's list if the engine
    // fails. Growing the list can move its elements, so the pointer is good for this turn only and
    // is set anew for each area.
    touched.emplace_back();
    params.pTouched = &touched.back();
    if (engine->DoToYUV(&params) < 0) {
      Fail(op, "DoToYUV failed");
      return -1;
    }
    drawn = true;
  }

  if (byRows) {
    // Called even when no area was drawn: the output must still receive its empty fields.
    if (ConvertTouchedRows(surface, drawWidth, touched, nWidth, nHeight, m_nVideoSystem, pOut, pszDump) < 0) {
      Fail(op, "Convert2YUV");
      return -1;
    }
    return drawn ? 1 : 0;
  }
  std::vector<unsigned char> out;
  // At equal widths the rows are swapped in place from both ends, and the middle row of an odd
  // height stays put. The vector out remains empty, which below tells that the surface itself is
  // the picture.
  if (nWidth == drawWidth) {
    std::vector<unsigned char> row(rowBytes);
    for (int top = 0, bottom = nHeight - 1; top < bottom; ++top, --bottom) {
      unsigned char* a = surface + rowBytes * static_cast<size_t>(top);
      unsigned char* b = surface + rowBytes * static_cast<size_t>(bottom);
      std::memcpy(row.data(), a, rowBytes);
      std::memcpy(a, b, rowBytes);
      std::memcpy(b, row.data(), rowBytes);
    }
  } else {
    const size_t outRow = static_cast<size_t>(nWidth) * 4;
    try {
      out.assign(outRow * static_cast<size_t>(nHeight), 0);
    } catch (const std::bad_alloc&) {
      Fail(op, "cannot create section for bitmap4");
      return -1;
    }
    ResampleRows(surface, drawWidth, out.data(), nWidth, nHeight);
  }
  unsigned char* picture = out.empty() ? surface : out.data();
  if (Convert2YUV(picture, nWidth, nHeight, m_nVideoSystem, m_nAspectRatio, pOut, pszDump) < 0) {
    Fail(op, "Convert2YUV");
    return -1;
  }
  return drawn ? 1 : 0;
}

void CCGContainer::ResampleRows(const unsigned char* pSrc, int nSrcWidth, unsigned char* pDst, int nWidth,
                                int nHeight) {
  const size_t rowBytes = static_cast<size_t>(nSrcWidth) * 4;
  const size_t outRow = static_cast<size_t>(nWidth) * 4;
  std::vector<int> left(static_cast<size_t>(nWidth));
  std::vector<int> w1s(static_cast<size_t>(nWidth));
  for (int i = 0; i < nWidth; ++i) {
    // The centre of output column i in source columns. From 768 to 720, i = 100 gives 107.2, which
    // lies between the centres 106.5 and 107.5, so columns 106 and 107 are blended with weights 77
    // and 179 of 256.
    const double x = (i + 0.5) * nSrcWidth / nWidth;
    const int whole = static_cast<int>(x);
    const double f = x - whole;
    int j = 0;
    int w1 = 0;
    if (f >= 0.5) {
      j = whole;
      w1 = static_cast<int>((f - 0.5) * 256 + 0.5);
    } else if (whole == 0) {
      // The centre lies left of the first source column's centre, where there is no neighbour to
      // blend with, so column 0 is taken alone. From 4 to 8 columns this happens for i = 0, at
      // 0.25.
      j = 0;
      w1 = 0;
    } else {
      j = whole - 1;
      w1 = static_cast<int>((f + 0.5) * 256 + 0.5);
    }
    if (w1 > 256) w1 = 256;
    // The right column never lies past the surface.
    if (j + 1 >= nSrcWidth) w1 = 0;
    left[static_cast<size_t>(i)] = j;
    w1s[static_cast<size_t>(i)] = w1;
  }
  // The last output column takes its left source column unblended. This also requires nWidth to be
  // at least 1.
  w1s.back() = 0;
  for (int r = 0; r < nHeight; ++r) {
    const unsigned char* src = pSrc + rowBytes * static_cast<size_t>(r);
    unsigned char* dst = pDst + outRow * static_cast<size_t>(nHeight - 1 - r);
    for (int i = 0; i < nWidth; ++i) {
      const int j = left[static_cast<size_t>(i)];
      const int w1 = w1s[static_cast<size_t>(i)];
      const int w0 = 256 - w1;
      const unsigned char* a = src + 4 * static_cast<size_t>(j);
      for (int c = 0; c < 4; ++c) {
        // The weights add up to 256, so an even colour passes through unchanged and the sum is at
        // most 255 * 256, which the shift brings back to 255.
        int v = a[c] * w0;
        // The right neighbour is read only when it carries weight; at the last source column that
        // read would go past the row.
        if (w1 != 0) v += a[4 + c] * w1;
        dst[4 * static_cast<size_t>(i) + static_cast<size_t>(c)] = static_cast<unsigned char>(v >> 8);
      }
    }
  }
}

// Converts the complete frame first and splits it into fields afterwards, unlike
// ConvertTouchedRows, which writes the rows directly into their fields. The input must already be
// top-down.
int CCGContainer::Convert2YUV(unsigned char* pBits, int nWidth, int nHeight, int nSystem, int /*nAspectRatio*/,
                              KMDatas* pOut, const char* pszDump) {
  static constexpr const char* op = "CCGContainer::Convert2YUV";
  if (pOut == nullptr || pBits == nullptr || nWidth <= 0 || nHeight <= 0) return -1;
  std::unique_ptr<CYUVFrame> work(new (std::nothrow) CYUVFrame());
  if (!work) {
    Fail(op, "alloc YUVFrame");
    return -1;
  }
  std::unique_ptr<VrkEdit::CVideoAlphaKeyDatas> key(new (std::nothrow) VrkEdit::CVideoAlphaKeyDatas());
  if (!key) {
    Fail(op, "alloc YUVAlpha");
    return -1;
  }
  try {
    const int fields = FieldsPerFrame(nSystem);
    const bool progressive = CVideoSystemFamily(System(nSystem)).IsFieldRate();
    const int fieldHeight = progressive ? nHeight : nHeight / 2;
    pOut->ReserveMemory(static_cast<unsigned>(fields), static_cast<unsigned>(nWidth),
                        static_cast<unsigned>(fieldHeight), fourcc::YYUV);
    if (!pOut->HasAllPictures()) throw std::runtime_error("cannot allocate the fields");
    if (work->MemAlloc(static_cast<uint16_t>(nWidth), static_cast<uint16_t>(nHeight), 2, fourcc::YYUV) != 0)
      throw std::runtime_error("cannot allocate the picture");
    work->progressive = progressive ? 1 : 0;
    key->SetSize(nWidth, nHeight);
    CImageProcessor processor;
    if (processor.ConvertFromRGB_packed(pBits, 32, nWidth, nHeight, work.get(), nullptr, fourcc::YYUV, kNoKey, kNoKey,
                                        kNoKey, kNoKey, kNoKey, 5) != 0)
      throw std::runtime_error("conversion failed");
    uint8_t* alpha = key->GetBuffer();
    const size_t samples = static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight);
    // The fourth byte of every pixel becomes one key sample, at full frame size, to be divided
    // below just like the picture.
    for (size_t i = 0; i < samples; ++i) alpha[i] = pBits[4 * i + 3];
    if (progressive || fields < 2) {
      if (pOut->GetBitmap(0)->CopyFrom(work.get()) != 0) throw std::runtime_error("cannot copy the picture");
      VrkEdit::CVideoAlphaKeyDatas& k0 = *pOut->GetAlpha(0);
      k0.SetSize(nWidth, nHeight);
      std::memcpy(k0.GetBuffer(), alpha, samples);
    } else {
      // Picture and key are split with the same flag, so each field's key rows belong to its
      // picture rows.
      processor.UnpackFields(work.get(), pOut->GetBitmap(0), pOut->GetBitmap(1), true);
      VrkEdit::UnpackAlphaFields(*key, *pOut->GetAlpha(0), *pOut->GetAlpha(1), true);
    }
  } catch (const std::exception& e) {
    Fail(op, Format("UnpackFields or ConvertToYUV failed: %s", e.what()));
    return -1;
  }
  return WriteDump(pszDump, *pOut);
}

// On failure the reason is left in strError and null is returned; nothing is logged here, so that
// is up to the caller. On success the caller owns the set.
KMDatas* CCGContainer::ReadKM(const char* pszPath, unsigned long nFourCC, int nWidth, int nHeight,
                              CString& strError) {
  if (nFourCC != fourcc::YYUV) {
    strError = Format("Invalid yuvFormat in CCGContainer::ReadKM: %s", pszPath != nullptr ? pszPath : "(null)").c_str();
    return nullptr;
  }
  FilePtr file(keymix::OpenForRead(pszPath));
  if (!file) {
    strError = Format("Failed to open KM file %s", pszPath != nullptr ? pszPath : "(null)").c_str();
    return nullptr;
  }
  uint8_t head[30];
  const size_t got = std::fread(head, 1, sizeof head, file.get());
  // A genuine read error is told apart from a file that is merely too short, which the next test
  // reports as a bad format.
  if (got != sizeof head && std::ferror(file.get()) != 0) {
    strError = Format("Error %u reading header for KM file %s", static_cast<unsigned>(errno), pszPath).c_str();
    return nullptr;
  }
  if (got != sizeof head || std::memcmp(head, "DOVOZIved", 10) != 0) {
    strError = Format("bad format for KM file %s", pszPath).c_str();
    return nullptr;
  }
  if (keymix::GetU32(head + 10) != 1) {
    strError = Format("unsupported format for KM file %s", pszPath).c_str();
    return nullptr;
  }
  const uint64_t width = keymix::GetU32(head + 18);
  const uint64_t height = keymix::GetU32(head + 22);
  const uint64_t count = keymix::GetU32(head + 26);
  const int64_t fileSize = keymix::FileSize(file.get());
  const uint64_t luma = width * height;
  const uint64_t chroma = (width / 2) * height;
  // Sizes in 64 bits against the file: a header that announces more than
  // the file holds is refused before anything is allocated.
  const uint64_t record = 2 * luma + 2 * chroma;
  // The order of the tests matters: zero dimensions are excluded before record serves as divisor,
  // and a file under 30 bytes before the unsigned subtraction. Dividing the remaining bytes,
  // instead of multiplying count by record, cannot overflow. Extra bytes after the last picture
  // are accepted.
  if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF || luma > CYUVFrame::kMaxSamples ||
      count == 0 || fileSize < 30 || count > (static_cast<uint64_t>(fileSize) - 30) / record) {
    const uint64_t ask = record * count;
    const uint64_t have = fileSize > 30 ? static_cast<uint64_t>(fileSize) - 30 : 0;
    strError = Format("Error %u reading km size_to_read=%u read_size=%u", 0u, static_cast<unsigned>(ask),
                      static_cast<unsigned>(ask < have ? ask : have))
                   .c_str();
    return nullptr;
  }
  auto data = std::make_unique<KMDatas>();
  try {
    data->ReserveMemory(static_cast<unsigned>(count), static_cast<unsigned>(width), static_cast<unsigned>(height),
                        fourcc::YYUV);
  } catch (const std::exception&) {
    strError = Format("bad format for KM file %s", pszPath).c_str();
    return nullptr;
  }
  if (!data->HasAllPictures()) {
    strError = Format("bad format for KM file %s", pszPath).c_str();
    return nullptr;
  }
  std::vector<uint8_t> buffer(static_cast<size_t>(record));
  for (uint64_t f = 0; f < count; ++f) {
    const size_t read = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (read != buffer.size()) {
      strError = Format("Error %u reading km size_to_read=%u read_size=%u", static_cast<unsigned>(errno),
                        static_cast<unsigned>(buffer.size()), static_cast<unsigned>(read))
                     .c_str();
      return nullptr;
    }
    // The return value tells how many bytes the three planes took up; the key samples follow
    // directly after them.
    const uint64_t used = keymix::PlanesToPicture(buffer.data(), width, height, *data->GetBitmap(static_cast<unsigned>(f)));
    VrkEdit::CVideoAlphaKeyDatas& key = *data->GetAlpha(static_cast<unsigned>(f));
    std::memcpy(key.GetBuffer(), buffer.data() + used, static_cast<size_t>(luma));
  }
  // The resize uses the container's current video system, so PreparePlay has to set it before
  // reading the picture.
  if (width != static_cast<uint64_t>(nWidth) || height != static_cast<uint64_t>(nHeight))
    data->Resize(static_cast<unsigned>(nWidth), static_cast<unsigned>(nHeight), System(m_nVideoSystem));
  return data.release();
}

int CCGContainer::GetFades(double* pIn, double* pOut) {
  // Zeroed ahead of every return, so a caller may use the values even when the result is 0. Either
  // pointer may be null.
  if (pIn != nullptr) *pIn = 0.0;
  if (pOut != nullptr) *pOut = 0.0;
  const CGOBJECTFORMAT& f = m_ObjectFormat;
  // A format record whose own size field does not match is treated as having no fades.
  if (f.Size != CGOBJECTFORMATSIZE) return 0;
  // A fade needs both an effect type and a duration; unless at least one of the two is complete
  // there is nothing to report.
  if (!((f.InEffectType != 0 && f.InEffectDuration != 0) || (f.OutEffectType != 0 && f.OutEffectDuration != 0)))
    return 0;
  int bits = 0;
  CTimeCode tc;
  tc.SetVideoSystem(System(m_nVideoSystem));
  if (f.InEffectType != 0) {
    // Durations are stored as field counts and so depend on the video system: 25 fields last 500
    // ms at 50 fields per second.
    tc.SetFieldCount(f.InEffectDuration);
    if (pIn != nullptr) *pIn = TcToMilliseconds(tc);
    bits |= 1;
  }
  if (f.OutEffectType != 0) {
    tc.SetFieldCount(f.OutEffectDuration);
    if (pOut != nullptr) *pOut = TcToMilliseconds(tc);
    bits |= 2;
  }
  return bits;
}
