#pragma once

// Transition key-mix data: per field a 4:2:2 picture, its alpha (the key of
// the picture over the mixed video) and a video alpha (255 the outgoing
// input, 0 the incoming one), in memory (KeyblendDatas) and in the
// transition key-mix file: a 52-byte header ("VRKKMTFile\0", version 3,
// fourcc, width, height, field count, reserved, single-field byte, GUID;
// versions 1 and 2 are read too) then one record per field: Y, U, V, picture
// alpha and video alpha. Exported by the KeyblendTr library.

#include <cstdint>
#include <memory>
#include <vector>

#include "KeyblendTr_export.h"
#include "plugins/effects/Keyblend/KeyMixFields.h"
#include "imaging/frame/VideoDatas.h"
#include "imaging/frame/YUVFrame.h"
#include "toolbox/timecode/VideoSystem.h"

class CResizer;
class CVideoSystemFamily;

class KEYBLENDTR_API KeyblendDatas {
 public:
  KeyblendDatas();
  virtual ~KeyblendDatas();
  // The pictures are owned buffers, shared through pointers only.
  KeyblendDatas(const KeyblendDatas&) = delete;
  KeyblendDatas& operator=(const KeyblendDatas&) = delete;

  void ReserveMemory(unsigned int count, unsigned int width, unsigned int height, unsigned long fourcc);
  void FreeMemory();
  CYUVFrame* GetBitmap(unsigned int index) const;
  VrkEdit::CVideoAlphaKeyDatas* GetBitmapAlpha(unsigned int index) const;
  VrkEdit::CVideoAlphaKeyDatas* GetVideoAlpha(unsigned int index) const;
  unsigned int GetNbFields() const { return m_nFields; }
  void SetSingleFieldPerFrame(bool single) { m_bSingleFieldPerFrame = single; }
  bool IsSingleFieldPerFrame() const { return m_bSingleFieldPerFrame; }
  bool HasAllPictures() const;
  // Every field to width x height (no weaving for field-rate systems).
  void Resize(unsigned int width, unsigned int height, VrkTbx::VideoSystem videoSystem);

 private:
  friend class CKMTReader;
  friend class CKMTWriter;

  long ResizeBitmap(CYUVFrame& source, CYUVFrame& target, unsigned int width, unsigned int height,
                    const CVideoSystemFamily& system, CResizer& resizer, bool wholeFrame);
  long ResizeAlpha(VrkEdit::CVideoAlphaKeyDatas& scratch, VrkEdit::CVideoAlphaKeyDatas& alpha, unsigned int width,
                   unsigned int height, const CVideoSystemFamily& system, CResizer& resizer, bool wholeFrame);

  std::unique_ptr<VrkEdit::CVideoAlphaKeyDatas> m_pScratchAlpha;
  std::unique_ptr<CYUVFrame> m_pScratchBitmap;
  std::unique_ptr<VrkEdit::CVideoAlphaKeyDatas> m_pScratchAlpha2;
  // The pictures, their alphas (key 0) and the video alphas (key 1).
  keymix::TKeyMixFields<2> m_Fields;
  uint32_t m_nReserved = 0;
  uint32_t m_nFields = 0;
  bool m_bSingleFieldPerFrame = false;
};

// The header as stored; Read takes a std::FILE* at the start of the file.
class CKMTHeaderManager {
 public:
  CKMTHeaderManager();
  void Read(void* file);
  // Gives a nil GUID a new random one first. Throws
  // "CKMTHeaderManager::Write - Cannot write file" on a failed write.
  void Write(void* file);
  // Bytes of the header of a version (1: 35, 2: 36, 3: 52).
  static uint32_t SizeOf(uint32_t version);

  char magic[11];
  uint32_t version;
  uint32_t fourcc = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t fieldCount = 0;
  uint32_t reserved = 0;
  uint8_t singleFieldPerFrame = 0;
  uint8_t guid[16] = {};
  // The version the file said (the header itself is version 3 once read).
  uint32_t storedVersion = 3;
};

class KEYBLENDTR_API CKMTReader {
 public:
  CKMTReader() = default;
  CKMTReader(const CKMTReader&) = default;
  CKMTReader& operator=(const CKMTReader&) = default;
  virtual ~CKMTReader() = default;
  // A new KeyblendDatas in the layout asked ('YYUV' or 'YUY2').
  static KeyblendDatas* Read(const char* fileName, unsigned long fourcc);
};

class KEYBLENDTR_API CKMTWriter {
 public:
  CKMTWriter() = default;
  CKMTWriter(const CKMTWriter&) = default;
  CKMTWriter& operator=(const CKMTWriter&) = default;
  virtual ~CKMTWriter() = default;
  // A version 3 file with a new GUID; nothing stays under the name when it
  // fails.
  static void Write(const char* fileName, const KeyblendDatas& data);
};
