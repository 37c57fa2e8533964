// The container's play and edit preparations: the title drawn into key-mix
// fields (text, background boxes) and its still picture read.

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "imaging/processors/ImageProcessor.h"
#include "plugins/effects/CG/model/CCGContainer.h"
#include "plugins/effects/CG/model/CCharGen.h"
#include "plugins/effects/CG/model/CGLog.h"
#include "plugins/effects/Keyblend/KMData.h"
#include "plugins/effects/Keyblend/KeyMixFile.h"
#include "toolbox/timecode/TimeCode.h"
#include "toolbox/timecode/VideoSystemFamily.h"
#include "toolbox/timecode/VideoSystemTable.h"

namespace {

constexpr const char* kSource = "CGContainer";
constexpr int64_t kMaxXmlFile = 100000000;
constexpr int kDeskWidth = 1920;
constexpr int kDeskHeight = 1080;

using cglog::Format;

void Fail(const char* op, const std::string& message) { cglog::Error(kSource, op, message); }

VrkTbx::VideoSystem System(int n) { return static_cast<VrkTbx::VideoSystem>(n); }

int FieldsPerFrame(int nSystem) { return TcGetFieldsPerFrame(System(nSystem)); }

// Drawing width of a frame height in an aspect ratio code; 0 for an unknown code.
int DrawingWidth(int nHeight, int nAspectRatio) {
  if (nAspectRatio == 2) return nHeight * 4 / 3;
  if (nAspectRatio == 3) return nHeight * 16 / 9;
  return 0;
}

// The desktop the layouts are made on: the engine's 96-DPI screen.
CGDC DesktopDC() { return CGDC{}; }

void Delete(KMDatas*& p) {
  if (p == nullptr) return;
  cglog::Debug(kSource, "CCGContainer::ReleaseKMDatas", Format("delete pointer = %p", static_cast<void*>(p)));
  delete p;
  p = nullptr;
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

void CCGContainer::ReleaseKMDatas() {
  Delete(m_pKMDatas);
  Delete(m_pKMDatasBack);
  Delete(m_pKMPictureDatas);
}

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

void CCGContainer::RemoveCharGenAt(int nIndex) {
  if (nIndex < 0 || nIndex >= static_cast<int>(m_CharGens.size())) return;
  CCharGen* engine = m_CharGens[static_cast<size_t>(nIndex)];
  m_CharGens.erase(m_CharGens.begin() + nIndex);
  delete engine;
}

const char* CCGContainer::LoadCharGens(int bLayout) {
  CGDC dc = DesktopDC();
  const CGRECT desk{0, 0, kDeskWidth, kDeskHeight};
  for (size_t i = 0; i < m_TextAreas.size(); ++i) {
    auto* engine = new (std::nothrow) CCharGen();
    if (engine == nullptr) return "alloc CharGen";
    if (engine->Load(m_TextAreas[i], static_cast<int>(m_ObjectFormat.ACP)) < 0) {
      delete engine;
      return "Load CharGen";
    }
    SetCharGenAt(static_cast<int>(i), engine);
    double sx = 0, sy = 0;
    if (bLayout != 0 && engine->DoPaint(&dc, &desk, &sx, &sy, 1, 1, 0) < 0) return "cannot rejustify CG Text Area";
  }
  return nullptr;
}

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
    if (size < static_cast<int64_t>(CGOBJECTFORMATSIZE) || size > kMaxXmlFile) return fail("GetFileSize");
    fileBuf.reset(new (std::nothrow) char[static_cast<size_t>(size) + 8]);
    if (!fileBuf) return fail("alloc ibuf");
    if (!keymix::ReadAll(file.get(), fileBuf.get(), static_cast<uint64_t>(size))) return fail("read file");
    fileBuf[static_cast<size_t>(size)] = '\0';
    xml = fileBuf.get();
  }

  if (m_PlayedBuf.buf != nullptr) {
    delete[] m_PlayedBuf.buf;
    m_PlayedBuf.buf = nullptr;
  }
  unsigned char* object = nullptr;
  const int nSize =
      From_XML(reinterpret_cast<const unsigned char*>(xml), static_cast<int>(std::strlen(xml)), &object);
  m_PlayedBuf.buf = object;
  m_PlayedBuf.length = nSize;
  if (nSize < static_cast<int>(CGOBJECTFORMATSIZE) || object == nullptr) return fail("From_XML failed");

  cgrec::Read(object, m_ObjectFormat);
  const int objectSystem = static_cast<int>(m_ObjectFormat.System);
  if (nSystem != objectSystem && !CVideoSystemFamily(System(nSystem)).IsCompatible(System(objectSystem)))
    return fail("system mismatch between Edit properties and CG contents");
  m_nVideoSystem = nSystem;
  m_nVideoResolution = nResolution;
  m_nWidth = nWidth;
  m_nHeight = nHeight;
  m_nAspectRatio = static_cast<int>(m_ObjectFormat.AspectRatio);
  if (SetObjectData(&m_PlayedBuf, 0) < 0) return fail("cannot initialize internal structs");

  if (const char* error = LoadCharGens(bLayout)) return fail(error);

  if (!m_TextAreas.empty()) {
    const int back = BuildAllYUVs(nWidth, nHeight, 1, nullptr, m_pKMDatasBack, bEdit, nEditedId);
    if (back < 0) return fail("Build KM for hi-res");
    m_bBackground = back > 0 ? 1 : 0;
    if (BuildAllYUVs(nWidth, nHeight, 0, nullptr, m_pKMDatas, bEdit, nEditedId) < 0)
      return fail("Build KM for hi-res");
  }

  const char* picturePath = m_ObjectFormat.PicturePath;
  const std::string path(picturePath, strnlen(picturePath, sizeof m_ObjectFormat.PicturePath));
  cglog::Info(kSource, op,
              Format("CCGContainer::PreparePlay - nPictureId=%u szPicturePath=%s", m_ObjectFormat.PictureId,
                     path.c_str()));
  if (m_ObjectFormat.PictureId != 0 && !path.empty()) {
    const std::string mapped = keymix::MapPath(path.c_str());
    struct stat st {};
    if (!mapped.empty() && ::stat(mapped.c_str(), &st) == 0) {
      const int fields = FieldsPerFrame(m_nVideoSystem);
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
      const unsigned code = mapped.empty() ? static_cast<unsigned>(ENOENT) : static_cast<unsigned>(errno);
      cglog::Info(kSource, op,
                  Format("CCGContainer::PreparePlay - nPictureId=%u szPicturePath=%s access error=%u",
                         m_ObjectFormat.PictureId, path.c_str(), code));
    }
  }
  return 1;
}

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

int CCGContainer::BuildAllYUVs(int nWidth, int nHeight, int bBackground, const char* pszDump, KMDatas* pOut,
                               int bEdit, int64_t nEditedId) {
  static constexpr const char* op = "CCGContainer::BuildAllYUVs";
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
  std::vector<unsigned char> surface;
  try {
    // White, transparent: one row made, then copied.
    surface.resize(rowBytes * static_cast<size_t>(nHeight));
  } catch (const std::bad_alloc&) {
    Fail(op, "error creating hBitmap3");
    return -1;
  }
  for (size_t i = 0; i < rowBytes; i += 4) {
    surface[i] = surface[i + 1] = surface[i + 2] = 255;
    surface[i + 3] = 0;
  }
  for (int r = 1; r < nHeight; ++r)
    std::memcpy(surface.data() + rowBytes * static_cast<size_t>(r), surface.data(), rowBytes);
  CGBITMAPINFOHEADER header;
  header.biWidth = drawWidth;
  header.biHeight = nHeight;  // bottom-up
  TOYUVPARAMS params;
  params.hDC = &dc;
  params.pBmi = &header;
  params.pBits = surface.data();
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
    if (engine->DoToYUV(&params) < 0) {
      Fail(op, "DoToYUV failed");
      return -1;
    }
    drawn = true;
  }

  std::vector<unsigned char> out;
  if (nWidth == drawWidth) {
    std::vector<unsigned char> row(rowBytes);
    for (int top = 0, bottom = nHeight - 1; top < bottom; ++top, --bottom) {
      unsigned char* a = surface.data() + rowBytes * static_cast<size_t>(top);
      unsigned char* b = surface.data() + rowBytes * static_cast<size_t>(bottom);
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
    ResampleRows(surface.data(), drawWidth, out.data(), nWidth, nHeight);
  }
  unsigned char* picture = out.empty() ? surface.data() : out.data();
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
    const double x = (i + 0.5) * nSrcWidth / nWidth;
    const int whole = static_cast<int>(x);
    const double f = x - whole;
    int j = 0;
    int w1 = 0;
    if (f >= 0.5) {
      j = whole;
      w1 = static_cast<int>((f - 0.5) * 256 + 0.5);
    } else if (whole == 0) {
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
        int v = a[c] * w0;
        if (w1 != 0) v += a[4 + c] * w1;
        dst[4 * static_cast<size_t>(i) + static_cast<size_t>(c)] = static_cast<unsigned char>(v >> 8);
      }
    }
  }
}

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
    constexpr uint32_t kNoKey = 0x1000000;
    CImageProcessor processor;
    if (processor.ConvertFromRGB_packed(pBits, 32, nWidth, nHeight, work.get(), nullptr, fourcc::YYUV, kNoKey, kNoKey,
                                        kNoKey, kNoKey, kNoKey, 5) != 0)
      throw std::runtime_error("conversion failed");
    uint8_t* alpha = key->GetBuffer();
    const size_t samples = static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight);
    for (size_t i = 0; i < samples; ++i) alpha[i] = pBits[4 * i + 3];
    if (progressive || fields < 2) {
      if (pOut->GetBitmap(0)->CopyFrom(work.get()) != 0) throw std::runtime_error("cannot copy the picture");
      VrkEdit::CVideoAlphaKeyDatas& k0 = *pOut->GetAlpha(0);
      k0.SetSize(nWidth, nHeight);
      std::memcpy(k0.GetBuffer(), alpha, samples);
    } else {
      processor.UnpackFields(work.get(), pOut->GetBitmap(0), pOut->GetBitmap(1), true);
      VrkEdit::UnpackAlphaFields(*key, *pOut->GetAlpha(0), *pOut->GetAlpha(1), true);
    }
  } catch (const std::exception& e) {
    Fail(op, Format("UnpackFields or ConvertToYUV failed: %s", e.what()));
    return -1;
  }
  if (pszDump != nullptr && *pszDump != '\0') {
    try {
      CKMWriter::Write(pszDump, *pOut);
    } catch (const std::exception& e) {
      Fail(op, Format("Write YUV failed: %s", e.what()));
      return -1;
    }
  }
  return 1;
}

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
    const uint64_t used = keymix::PlanesToPicture(buffer.data(), width, height, *data->GetBitmap(static_cast<unsigned>(f)));
    VrkEdit::CVideoAlphaKeyDatas& key = *data->GetAlpha(static_cast<unsigned>(f));
    std::memcpy(key.GetBuffer(), buffer.data() + used, static_cast<size_t>(luma));
  }
  if (width != static_cast<uint64_t>(nWidth) || height != static_cast<uint64_t>(nHeight))
    data->Resize(static_cast<unsigned>(nWidth), static_cast<unsigned>(nHeight), System(m_nVideoSystem));
  return data.release();
}

int CCGContainer::GetFades(double* pIn, double* pOut) {
  if (pIn != nullptr) *pIn = 0.0;
  if (pOut != nullptr) *pOut = 0.0;
  const CGOBJECTFORMAT& f = m_ObjectFormat;
  if (f.Size != CGOBJECTFORMATSIZE) return 0;
  if (!((f.InEffectType != 0 && f.InEffectDuration != 0) || (f.OutEffectType != 0 && f.OutEffectDuration != 0)))
    return 0;
  int bits = 0;
  CTimeCode tc;
  tc.SetVideoSystem(System(m_nVideoSystem));
  if (f.InEffectType != 0) {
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
