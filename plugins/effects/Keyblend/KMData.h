#pragma once

// Key-mix data: per field a 4:2:2 picture and an alpha key, in memory
// (KMDatas) and in the key-mix file (".km"): a 30-byte header ("DOVOZIved\0",
// version 1, fourcc, width, height, field count; 32-bit little-endian) then
// one record per field: Y, U, V planes and the key, width x height bytes
// each plane of luma or key and width / 2 x height each chroma plane.
// Exported by the Keyblend library for the plug-ins that link it.

#include <cstdint>
#include <memory>
#include <vector>

#include "Keyblend_export.h"
#include "plugins/effects/Keyblend/KeyMixFields.h"
#include "imaging/frame/VideoDatas.h"
#include "imaging/frame/YUVFrame.h"
#include "toolbox/timecode/VideoSystem.h"

class CResizer;
class CVideoSystemFamily;

class KEYBLEND_API KMDatas {
 public:
  KMDatas();
  virtual ~KMDatas();
  // The pictures are owned buffers, shared through pointers only.
  KMDatas(const KMDatas&) = delete;
  KMDatas& operator=(const KMDatas&) = delete;

  // `count` pictures (4:2:2, that fourcc) and keys of width x height. A
  // picture CYUVFrame refuses keeps no buffer (see HasAllPictures); a key
  // that cannot be had throws VrkEdit::memory_exception.
  void ReserveMemory(unsigned int count, unsigned int width, unsigned int height, unsigned long fourcc);
  void FreeMemory();
  // Null when the index is not below the reserved count.
  CYUVFrame* GetBitmap(unsigned int index) const;
  VrkEdit::CVideoAlphaKeyDatas* GetAlpha(unsigned int index) const;
  unsigned int GetNbFields() const { return m_nFields; }
  // True when every reserved picture holds its buffer.
  bool HasAllPictures() const;
  // To width x height for that video system. Into a field-rate system two
  // fields are woven into one frame and scaled; any other count keeps its
  // first field unchanged; either way one field remains.
  void Resize(unsigned int width, unsigned int height, VrkTbx::VideoSystem videoSystem);

 private:
  friend class CKMReader;
  friend class CKMWriter;

  long ResizeBitmap(CYUVFrame& source, CYUVFrame& target, unsigned int width, unsigned int height,
                    const CVideoSystemFamily& system, CResizer& resizer, bool wholeFrame);
  long ResizeAlpha(VrkEdit::CVideoAlphaKeyDatas& source, VrkEdit::CVideoAlphaKeyDatas& target, unsigned int width,
                   unsigned int height, const CVideoSystemFamily& system, CResizer& resizer, bool wholeFrame);

  std::unique_ptr<VrkEdit::CVideoAlphaKeyDatas> m_pScratchAlpha;
  std::unique_ptr<CYUVFrame> m_pScratchBitmap;
  std::unique_ptr<CYUVFrame> m_pScratchBitmap2;
  std::unique_ptr<VrkEdit::CVideoAlphaKeyDatas> m_pScratchAlpha2;
  // The pictures and their keys.
  keymix::TKeyMixFields<1> m_Fields;
  uint32_t m_nReserved = 0;
  uint32_t m_nFields = 0;
};

class KEYBLEND_API CKMHeaderManagement {
 public:
  static constexpr uint32_t kHeaderSize = 30;
  CKMHeaderManagement();
  CKMHeaderManagement(const CKMHeaderManagement&) = default;
  CKMHeaderManagement& operator=(const CKMHeaderManagement&) = default;
  virtual ~CKMHeaderManagement() = default;

  // file: a std::FILE* positioned at the start of the file.
  void Read(void* file);
  // Throws "CKMHeaderManagement::Write - Cannot write file" when the 30
  // bytes could not be written.
  void Write(void* file);

  char magic[10];
  uint32_t version;
  uint32_t fourcc;
  uint32_t width;
  uint32_t height;
  uint32_t fieldCount;
};

class KEYBLEND_API CKMReader {
 public:
  CKMReader() = default;
  CKMReader(const CKMReader&) = default;
  CKMReader& operator=(const CKMReader&) = default;
  virtual ~CKMReader() = default;

  // A new KMDatas in the layout asked ('YYUV' planar or 'YUY2' packed),
  // owned by the caller. Windows-form names are mapped onto the data root.
  static KMDatas* Read(const char* fileName, unsigned long fourcc);
};

class KEYBLEND_API CKMWriter {
 public:
  CKMWriter() = default;
  CKMWriter(const CKMWriter&) = default;
  CKMWriter& operator=(const CKMWriter&) = default;
  virtual ~CKMWriter() = default;

  // The 'YYUV' pictures and keys of `data` (at least one field) into a new
  // file; on any failure nothing stays under that name.
  static void Write(const char* fileName, const KMDatas& data);
};
