/*
 * Holds key-mix data in memory, scales it to another video system and moves it to and from the
 * key-mix file. Reading goes from the header through a check of the records to reserving memory
 * and filling the fields; writing goes from the header through the records to a final commit.
 * KMDatas keeps two counts, the fields reserved and the fields in use, which differ after a resize
 * into a field-rate system. Its scratch buffers are shared by all resizing on one object, so two
 * threads must not resize the same object at once.
 */
#include "plugins/effects/Keyblend/KMData.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <log4cxx/logger.h>

#include "imaging/frame/FourCC.h"
#include "imaging/processors/ImageProcessor.h"
#include "imaging/resizer/Resizer.h"
#include "plugins/effects/Keyblend/KeyMixFile.h"
#include "plugins/effects/Keyblend/KeyMixResize.h"
#include "plugins/effects/Keyblend/KeyblendLog.h"
#include "toolbox/file/TBXPerfCounter.h"
#include "toolbox/timecode/VideoSystemFamily.h"

namespace {

// Nine letters and the terminating zero make the 10 bytes of `magic`, so the copy and the compare
// both include the zero.
constexpr char kMagic[] = "DOVOZIved";

std::runtime_error Error(const std::string& text) { return std::runtime_error(text); }

using keymix::GetU32;
using keymix::PutU32;

}  // namespace

// ---- KMDatas ------------------------------------------------------------------

KMDatas::KMDatas()
    : m_pScratchAlpha(std::make_unique<VrkEdit::CVideoAlphaKeyDatas>()),
      m_pScratchBitmap(std::make_unique<CYUVFrame>()),
      m_pScratchBitmap2(std::make_unique<CYUVFrame>()),
      m_pScratchAlpha2(std::make_unique<VrkEdit::CVideoAlphaKeyDatas>()) {}

KMDatas::~KMDatas() = default;

// Drops the former contents first. The counts are set last, so if Reserve throws they stay at the
// 0 that FreeMemory left.
void KMDatas::ReserveMemory(unsigned int count, unsigned int width, unsigned int height, unsigned long fourcc) {
  FreeMemory();
  m_Fields.Reserve(count, width, height, fourcc);
  m_nReserved = m_nFields = count;
}

void KMDatas::FreeMemory() {
  m_Fields.Free();
  m_nReserved = m_nFields = 0;
  m_pScratchAlpha->Free();
  m_pScratchAlpha2->Free();
  m_pScratchBitmap->Free();
  m_pScratchBitmap2->Free();
}

CYUVFrame* KMDatas::GetBitmap(unsigned int index) const { return m_Fields.Picture(index); }

// There is one key per field, hence the fixed key number 0.
VrkEdit::CVideoAlphaKeyDatas* KMDatas::GetAlpha(unsigned int index) const { return m_Fields.Key(0, index); }

bool KMDatas::HasAllPictures() const { return m_Fields.HasAllPictures(); }

// Field-rate systems take the early branch and end with one field; for all others each reserved
// field is scaled in place.
void KMDatas::Resize(unsigned int width, unsigned int height, VrkTbx::VideoSystem videoSystem) {
  CResizer resizer;
  const CVideoSystemFamily system(videoSystem);
  const bool fieldRate = system.IsFieldRate();
  if (fieldRate) {
    if (m_nReserved == 2) {
      CYUVFrame& first = *GetBitmap(0);
      CImageProcessor processor;
      // The woven frame holds the lines of both fields, so it is twice as high: two fields of 288
      // lines give 576.
      m_pScratchBitmap2->MemAlloc(first.width, static_cast<uint16_t>(2 * first.height), first.chromaFormat,
                                  first.fourCC);
      processor.PackFields(&first, GetBitmap(1), m_pScratchBitmap2.get(), first.fourCC, true);
      m_pScratchBitmap2->progressive = 1;
      m_pScratchAlpha2->Weave(*GetAlpha(0), *GetAlpha(1));
      // The woven pair lives in the second scratch buffers, because field 0 is the target here and
      // m_pScratchBitmap and m_pScratchAlpha are handed to the resize helpers as work space.
      ResizeBitmap(*m_pScratchBitmap2, first, width, height, system, resizer, true);
      ResizeAlpha(*m_pScratchAlpha2, *GetAlpha(0), width, height, system, resizer, true);
    }
    // Only the count in use drops to 1; m_nReserved stays, so GetBitmap(1) still answers while
    // GetNbFields and the writer see one field.
    m_nFields = m_nReserved > 0 ? 1 : 0;
    return;
  }
  for (uint32_t i = 0; i < m_nReserved; ++i) {
    CYUVFrame& bitmap = *GetBitmap(i);
    // fieldRate is false at this point, so a field is skipped only if it has the right size and is
    // not progressive. A progressive picture of the right size is still processed.
    if (bitmap.width == width && bitmap.height == height && (bitmap.progressive != 0) == fieldRate) continue;
    // Read before ResizeBitmap, which gets the same picture as source and target, so that picture
    // and key are scaled in the same mode.
    const bool whole = bitmap.progressive != 0;
    ResizeBitmap(bitmap, bitmap, width, height, system, resizer, whole);
    ResizeAlpha(*GetAlpha(i), *GetAlpha(i), width, height, system, resizer, whole);
  }
  m_nFields = m_nReserved;
}

long KMDatas::ResizeBitmap(CYUVFrame& source, CYUVFrame& target, unsigned int width, unsigned int height,
                           const CVideoSystemFamily& system, CResizer& resizer, bool wholeFrame) {
  return keymix::ResizePicture(*m_pScratchBitmap, source, target, width, height, system.IsFieldRate(), resizer,
                               wholeFrame);
}

long KMDatas::ResizeAlpha(VrkEdit::CVideoAlphaKeyDatas& source, VrkEdit::CVideoAlphaKeyDatas& target,
                          unsigned int width, unsigned int height, const CVideoSystemFamily& system,
                          CResizer& resizer, bool wholeFrame) {
  return keymix::ResizeKey(*m_pScratchAlpha, source, target, width, height, system.IsFieldRate(), resizer,
                           wholeFrame);
}

// ---- header -------------------------------------------------------------------

CKMHeaderManagement::CKMHeaderManagement() : version(1), fourcc(0), width(0), height(0), fieldCount(0) {
  std::memcpy(magic, kMagic, sizeof magic);
}

// Reads in two steps: 14 bytes of magic and version, which must be complete and valid, then the 16
// bytes of the four remaining values.
void CKMHeaderManagement::Read(void* file) {
  auto* f = static_cast<std::FILE*>(file);
  uint8_t first[14];
  const size_t got = std::fread(first, 1, sizeof first, f);
  if (got == 0 && std::ferror(f)) throw Error("CKMHeaderManagement::Read - Cannot read file");
  // A file shorter than 14 bytes, even an empty one, is reported as the wrong type and not as a
  // read error.
  if (got < sizeof first) throw Error("CKMHeaderManagement::Read - File not of type Vrk KM.");
  std::memcpy(magic, first, sizeof magic);
  if (std::memcmp(magic, kMagic, sizeof magic) != 0)
    throw Error("CKMHeaderManagement::Read - File not of type Vrk KM.");
  version = GetU32(first + 10);
  if (version != 1) throw Error("CKMHeaderManagement::Read - Unsupported version of Vrk KM file.");
  // Zeroed because a file that ends here without a read error is let through: the missing bytes
  // then count as 0, and CKMReader::Read passes the values on to CheckRecords.
  uint8_t rest[16] = {};
  if (std::fread(rest, 1, sizeof rest, f) < sizeof rest && std::ferror(f))
    throw Error("CKMHeaderManagement::Read - Cannot read file");
  fourcc = GetU32(rest);
  width = GetU32(rest + 4);
  height = GetU32(rest + 8);
  fieldCount = GetU32(rest + 12);
}

// Builds the bytes one by one instead of writing the object, whose memory also holds a virtual
// table pointer and padding after the 10-byte magic. The fields lie at 0, 10, 14, 18, 22 and 26
// and end at 30.
void CKMHeaderManagement::Write(void* file) {
  uint8_t bytes[kHeaderSize];
  std::memcpy(bytes, magic, sizeof magic);
  PutU32(bytes + 10, version);
  PutU32(bytes + 14, fourcc);
  PutU32(bytes + 18, width);
  PutU32(bytes + 22, height);
  PutU32(bytes + 26, fieldCount);
  if (std::fwrite(bytes, 1, sizeof bytes, static_cast<std::FILE*>(file)) != sizeof bytes)
    throw Error("CKMHeaderManagement::Write - Cannot write file");
}

// ---- reader -------------------------------------------------------------------

KMDatas* CKMReader::Read(const char* fileName, unsigned long fourcc) {
  CTBXPerfCounter counter;
  counter.Stamp(0);
  std::unique_ptr<KMDatas> data;
  keymix::WithFile(fileName, "Failed to open KM file ", [&](std::FILE* file, const std::string& name) {
    CKMHeaderManagement header;
    header.Read(file);
    // Must stay ahead of ReserveMemory, which takes size and count straight from the file. A 720 x
    // 576 record has 414720 bytes each of luma and key and 207360 per chroma plane, 1244160 in
    // all.
    keymix::CheckRecords(file, "CKMReader", name, header.width, header.height, header.fieldCount,
                         keymix::TKeyMixFields<1>::RecordBytes(header.width, header.height),
                         CKMHeaderManagement::kHeaderSize);
    data = std::make_unique<KMDatas>();
    // The layout is the one the caller asked for; the fourcc in the header is not consulted.
    data->ReserveMemory(header.fieldCount, header.width, header.height, fourcc);
    // ReserveMemory does not throw for a refused picture, so this has to be asked before records
    // are read into the buffers.
    if (!data->HasAllPictures()) throw Error("CKMReader::Read - Cannot allocate the pictures of file " + name);
    data->m_Fields.ReadRecords(file, "CKMReader", name);
  });
  counter.Stamp(1);
  const log4cxx::LoggerPtr& logger = keyblend::kModule.Logger();
  if (logger->isDebugEnabled()) {
    std::ostringstream text;
    text << "CKMReader::Reader - Reading " << data->GetNbFields() << " fields took " << counter.GetElapsed(0, 1)
         << " seconds\n";
    LOG4CXX_DEBUG(logger, text.str());
  }
  // Until here the unique_ptr frees the data if anything throws; from here the caller must delete
  // it.
  return data.release();
}

// ---- writer -------------------------------------------------------------------

void CKMWriter::Write(const char* fileName, const KMDatas& data) {
  CTBXPerfCounter counter;
  counter.Stamp(0);
  const std::string name = fileName != nullptr ? fileName : "";
  const CYUVFrame* first = data.GetBitmap(0);
  // Tested before the file is created, so empty data leaves no trace on disk and `first` can be
  // used for the header below.
  if (data.GetNbFields() == 0 || first == nullptr)
    throw Error("CKMWriter::Write - No field to write in file " + name);
  keymix::CNewFile file;
  if (!file.Create(fileName)) throw Error("Failed to create KM file " + name);
  CKMHeaderManagement header;
  header.fourcc = fourcc::YYUV;
  header.width = first->width;
  header.height = first->height;
  header.fieldCount = data.GetNbFields();
  // The header's own message has no file name, so it is replaced by one that does.
  try {
    header.Write(file.Get());
  } catch (const std::exception&) {
    throw Error("CKMWriter::Write - Cannot write file " + name);
  }
  keymix::WriteRecords(file, data.m_Fields, 1, data.GetNbFields(), "CKMWriter", name);
  // The file counts as written only after Commit, so each throw above leaves nothing under the
  // name.
  if (!file.Commit()) throw Error("CKMWriter::Write - Cannot write file " + name);
  counter.Stamp(1);
  std::printf("CKMWriter::Write - Writing %d fields took %lf seconds\n", static_cast<int>(data.GetNbFields()),
              counter.GetElapsed(0, 1));
}
