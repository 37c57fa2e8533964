/*
 * Holds the fields of a transition in memory, resizes them in place and moves them to and from the
 * transition key-mix file. Reading takes the header first, then checks the records against it,
 * reserves memory and loads the records, and a failed step leaves by an exception. Writing takes
 * the picture size from field 0 and commits the new file once header and records are written. Both
 * directions go through m_Fields, where key 0 is the picture's alpha and key 1 the video alpha.
 */
#include "plugins/effects/KeyblendTr/KMTData.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "imaging/frame/FourCC.h"
#include "imaging/resizer/Resizer.h"
#include "plugins/effects/Keyblend/KeyMixFile.h"
#include "plugins/effects/Keyblend/KeyMixResize.h"
#include "toolbox/file/TBXPerfCounter.h"
#include "toolbox/timecode/VideoSystemFamily.h"

namespace {

// Ten letters and the terminating zero make the 11 bytes of the magic, and the zero is stored and
// compared too.
constexpr char kMagic[] = "VRKKMTFile";

// Builds the exception without throwing it, so callers write "throw Error(...)".
std::runtime_error Error(const std::string& text) { return std::runtime_error(text); }

using keymix::GetU32;
using keymix::PutU32;

}  // namespace

// ---- KeyblendDatas --------------------------------------------------------------

KeyblendDatas::KeyblendDatas()
    : m_pScratchAlpha(std::make_unique<VrkEdit::CVideoAlphaKeyDatas>()),
      m_pScratchBitmap(std::make_unique<CYUVFrame>()),
      m_pScratchAlpha2(std::make_unique<VrkEdit::CVideoAlphaKeyDatas>()) {}

KeyblendDatas::~KeyblendDatas() = default;

// Earlier fields are dropped first, so pointers taken from the getters before this call must not
// be used after it.
void KeyblendDatas::ReserveMemory(unsigned int count, unsigned int width, unsigned int height,
                                  unsigned long fourcc) {
  const bool single = m_bSingleFieldPerFrame;
  FreeMemory();
  m_bSingleFieldPerFrame = single;
  m_Fields.Reserve(count, width, height, fourcc);
  m_nReserved = m_nFields = count;
}

// Also empties the scratch buffers that Resize works with. The object can be filled again
// afterwards, and the single-field flag keeps its value.
void KeyblendDatas::FreeMemory() {
  m_Fields.Free();
  m_nReserved = m_nFields = 0;
  m_pScratchAlpha->Free();
  m_pScratchAlpha2->Free();
  m_pScratchBitmap->Free();
}

// The getters hand out pointers into m_Fields, which keeps ownership. They are const, yet the
// buffers behind them can be written, and Resize and the tool rely on that.
CYUVFrame* KeyblendDatas::GetBitmap(unsigned int index) const { return m_Fields.Picture(index); }
VrkEdit::CVideoAlphaKeyDatas* KeyblendDatas::GetBitmapAlpha(unsigned int index) const {
  return m_Fields.Key(0, index);
}
VrkEdit::CVideoAlphaKeyDatas* KeyblendDatas::GetVideoAlpha(unsigned int index) const {
  return m_Fields.Key(1, index);
}

bool KeyblendDatas::HasAllPictures() const { return m_Fields.HasAllPictures(); }

void KeyblendDatas::Resize(unsigned int width, unsigned int height, VrkTbx::VideoSystem videoSystem) {
  CResizer resizer;
  const CVideoSystemFamily system(videoSystem);
  const bool fieldRate = system.IsFieldRate();
  for (uint32_t i = 0; i < m_nReserved; ++i) {
    CYUVFrame& bitmap = *GetBitmap(i);
    // A field is left alone only if its size fits and its progressive flag agrees with the video
    // system. A field of the right size with the wrong flag is therefore still converted.
    if (bitmap.width == width && bitmap.height == height && (bitmap.progressive != 0) == fieldRate) continue;
    // Read before ResizeBitmap, which has the same picture as source and target. The alphas after
    // it must be scaled in the same way as the picture was, by the flag it had before.
    const bool whole = bitmap.progressive != 0;
    ResizeBitmap(bitmap, bitmap, width, height, system, resizer, whole);
    ResizeAlpha(*m_pScratchAlpha, *GetBitmapAlpha(i), width, height, system, resizer, whole);
    ResizeAlpha(*m_pScratchAlpha2, *GetVideoAlpha(i), width, height, system, resizer, whole);
  }
  m_nFields = m_nReserved;
}

// Source and target may be the same picture, as in Resize, with m_pScratchBitmap passed along as
// the working buffer.
long KeyblendDatas::ResizeBitmap(CYUVFrame& source, CYUVFrame& target, unsigned int width, unsigned int height,
                                 const CVideoSystemFamily& system, CResizer& resizer, bool wholeFrame) {
  return keymix::ResizePicture(*m_pScratchBitmap, source, target, width, height, system.IsFieldRate(), resizer,
                               wholeFrame);
}

long KeyblendDatas::ResizeAlpha(VrkEdit::CVideoAlphaKeyDatas& scratch, VrkEdit::CVideoAlphaKeyDatas& alpha,
                                unsigned int width, unsigned int height, const CVideoSystemFamily& system,
                                CResizer& resizer, bool wholeFrame) {
  return keymix::ResizeKey(scratch, alpha, alpha, width, height, system.IsFieldRate(), resizer, wholeFrame);
}

// ---- header -------------------------------------------------------------------

CKMTHeaderManager::CKMTHeaderManager() : version(3) { std::memcpy(magic, kMagic, sizeof magic); }

// Version 1 is the 11-byte magic and six 4-byte numbers, 35 bytes. Version 2 adds the single-field
// byte and version 3 the 16-byte GUID. Any other number gives 52, so Read checks the version
// before it asks.
uint32_t CKMTHeaderManager::SizeOf(uint32_t version) { return version == 1 ? 35 : version == 2 ? 36 : 52; }

void CKMTHeaderManager::Read(void* file) {
  auto* f = static_cast<std::FILE*>(file);
  uint8_t first[15];
  // The magic and the version, 11 + 4 bytes, are common to the three versions, and the version
  // tells how much more to read.
  if (std::fread(first, 1, sizeof first, f) < sizeof first)
    throw Error("CKMTHeaderManager::Read - File not of type Vrk KMT.");
  std::memcpy(magic, first, sizeof magic);
  if (std::memcmp(magic, kMagic, sizeof magic) != 0) throw Error("CKMTHeaderManager::Read - File not of type Vrk KMT.");
  std::memset(guid, 0, sizeof guid);
  const uint32_t stored = GetU32(first + 11);
  if (stored < 1 || stored > 3) throw Error("CKMTHeaderManager::Read - Unsupported version of Vrk KMT file.");
  uint8_t rest[37] = {};
  // What is left is 20, 21 or 37 bytes for versions 1, 2 and 3, so the largest case just fills
  // rest.
  const size_t wanted = SizeOf(stored) - sizeof first;
  // A short rest leaves zeros (no fields); the records are checked later.
  if (std::fread(rest, 1, wanted, f) < wanted) std::memset(rest, 0, sizeof rest);
  fourcc = GetU32(rest);
  width = GetU32(rest + 4);
  height = GetU32(rest + 8);
  fieldCount = GetU32(rest + 12);
  reserved = GetU32(rest + 16);
  // Version 1 has no single-field byte, so the flag is worked out from the size: 352 x 288 gives
  // 1, 720 x 576 gives 0.
  if (stored == 1)
    singleFieldPerFrame = width <= 352 && height <= 288 ? 1 : 0;
  else
    singleFieldPerFrame = rest[20];
  // Older versions keep the zero GUID set above, which Write replaces by a new one.
  if (stored == 3) std::memcpy(guid, rest + 21, sizeof guid);
  // The stored version is kept because the reader needs it to know where the records start.
  // version becomes 3 because Write produces that layout only.
  storedVersion = stored;
  version = 3;
}

void CKMTHeaderManager::Write(void* file) {
  static const uint8_t kNil[16] = {};
  if (std::memcmp(guid, kNil, sizeof guid) == 0) keymix::NewGuid(guid);
  // Each value is put at its own offset instead of writing the object, whose padding and extra
  // storedVersion member would not match the file.
  uint8_t bytes[52];
  std::memcpy(bytes, magic, sizeof magic);
  PutU32(bytes + 11, version);
  PutU32(bytes + 15, fourcc);
  PutU32(bytes + 19, width);
  PutU32(bytes + 23, height);
  PutU32(bytes + 27, fieldCount);
  PutU32(bytes + 31, reserved);
  bytes[35] = singleFieldPerFrame;
  std::memcpy(bytes + 36, guid, sizeof guid);
  if (std::fwrite(bytes, 1, sizeof bytes, static_cast<std::FILE*>(file)) != sizeof bytes)
    throw Error("CKMTHeaderManager::Write - Cannot write file");
}

// ---- reader and writer ------------------------------------------------------------

KeyblendDatas* CKMTReader::Read(const char* fileName, unsigned long fourcc) {
  CTBXPerfCounter counter;
  counter.Stamp(0);
  std::unique_ptr<KeyblendDatas> data;
  keymix::WithFile(fileName, "Failed to open MKT file ", [&](std::FILE* file, const std::string& name) {
    CKMTHeaderManager header;
    header.Read(file);
    // The sizes in the header come from the file, so they go through the record check before
    // ReserveMemory uses them.
    keymix::CheckRecords(file, "CKMTReader", name, header.width, header.height, header.fieldCount,
                         keymix::TKeyMixFields<2>::RecordBytes(header.width, header.height),
                         CKMTHeaderManager::SizeOf(header.storedVersion));
    data = std::make_unique<KeyblendDatas>();
    data->ReserveMemory(header.fieldCount, header.width, header.height, fourcc);
    data->SetSingleFieldPerFrame(header.singleFieldPerFrame == 1);
    // ReadRecords fills the reserved buffers, so a missing picture has to stop the read here.
    if (!data->HasAllPictures()) throw Error("CKMTReader::Read - Cannot allocate the pictures of file " + name);
    data->m_Fields.ReadRecords(file, "CKMTReader", name);
  });
  counter.Stamp(1);
  std::printf("CKMTReader::Reader - Reading %d fields took %lf seconds\n", static_cast<int>(data->GetNbFields()),
              counter.GetElapsed(0, 1));
  // The caller becomes the owner and must delete the result. If a step above throws, the
  // unique_ptr frees what was loaded so far.
  return data.release();
}

void CKMTWriter::Write(const char* fileName, const KeyblendDatas& data) {
  CTBXPerfCounter counter;
  counter.Stamp(0);
  // A null name becomes an empty string, because std::string must not be built from a null pointer
  // and the messages below need the name.
  const std::string name = fileName != nullptr ? fileName : "";
  const CYUVFrame* first = data.GetBitmap(0);
  // Checked before the file is created, so a call without fields does not touch the disk.
  if (data.GetNbFields() == 0 || first == nullptr)
    throw Error("CKMTWriter::Write - No field to write in file " + name);
  keymix::CNewFile file;
  if (!file.Create(fileName)) throw Error("Failed to open KMT file " + name);
  CKMTHeaderManager header;
  // The header names the planar layout whatever layout the data have in memory.
  header.fourcc = fourcc::YYUV;
  header.width = first->width;
  header.height = first->height;
  header.fieldCount = data.GetNbFields();
  header.singleFieldPerFrame = data.IsSingleFieldPerFrame() ? 1 : 0;
  try {
    // The header's own message has no file name, so its exception is replaced by one that has it.
    header.Write(file.Get());
  } catch (const std::exception&) {
    throw Error("CKMTWriter::Write - Cannot write file " + name);
  }
  keymix::WriteRecords(file, data.m_Fields, 2, data.GetNbFields(), "CKMTWriter", name);
  // Commit comes last. An exception from the header or the records skips it.
  if (!file.Commit()) throw Error("CKMTWriter::Write - Cannot write file " + name);
  counter.Stamp(1);
  std::printf("CKMTWriter::Write - Writing %d fields took %lf seconds\n", static_cast<int>(data.GetNbFields()),
              counter.GetElapsed(0, 1));
}
