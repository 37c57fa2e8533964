// The raw IMX and DIF handlers over arbitrary bytes held in memory: open,
// describe, seek, then every frame's video and sound.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "formathandlers/handlers/raw/RawHandlers.h"
#include "vrkdatareader/fileio/VrkFileReader.h"

using qvn::media::MediaFile;

namespace {

// The input read in place, as the memory file reader reads its copy: an
// input is a frame of a few hundred KB, and a copy for each handler was a
// sixth of a run.
class InputReader : public CVrkFileReader {
 public:
  // The reader counts as open from construction, so a handler can read without calling OpenFile
  // first.
  InputReader(const uint8_t* data, size_t size, std::string name) : m_data(data), m_size(size), m_name(std::move(name)) {
    m_bOpen = true;
  }
  int OpenFile(const char* pszPath, uint64_t nStartOffset) override {
    if (pszPath) m_name = pszPath;
    m_bOpen = true;
    m_position = 0;
    // Rewinds first, then applies a nonzero start offset, so a reopened reader does not keep its
    // old position.
    return nStartOffset != 0 ? SetFilePointer(&nStartOffset) : 0;
  }
  void Close() override { m_bOpen = false; }
  bool IsEndOfFile() override { return m_position >= m_size; }
  int ReadFile(void* pBuffer, uint32_t nCount, uint32_t* pnBytesRead) override {
    if (!m_bOpen || !pnBytesRead) return -1;
    *pnBytesRead = 0;
    // A read at or past the end succeeds with zero bytes; only a closed reader or a null count
    // pointer gives -1.
    if (m_position >= m_size) return 0;
    const uint64_t n = std::min<uint64_t>(nCount, m_size - m_position);
    if (n) std::memcpy(pBuffer, m_data + m_position, n);
    m_position += n;
    *pnBytesRead = static_cast<uint32_t>(n);
    return 0;
  }
  int SetFilePointer(const uint64_t* pnPosition) override {
    if (!m_bOpen || !pnPosition) return -1;
    // Any position is accepted, even one past the end; ReadFile and IsEndOfFile compare with the
    // size later.
    m_position = *pnPosition;
    return 0;
  }
  int MoveFilePointer(int64_t nDistance) override {
    if (!m_bOpen) return -1;
    // A move to before the first byte is refused with 1 and leaves the position as it was.
    if (nDistance < 0 && static_cast<uint64_t>(-nDistance) > m_position) return 1;
    // A negative distance works through unsigned wraparound: from 10, a move of -4 lands on 6.
    m_position += static_cast<uint64_t>(nDistance);
    return 0;
  }
  // Origin 0 is absolute and 1 relative. On success the resulting absolute position is written
  // back to the caller; other origins go to the base class.
  bool SeekFile(uint64_t* pnPosition, int nOrigin) override {
    if (!pnPosition || !m_bOpen) return false;
    if (nOrigin == 0 || nOrigin == 1) {
      const bool ok = nOrigin == 0 ? SetFilePointer(pnPosition) == 0 : MoveFilePointer(static_cast<int64_t>(*pnPosition)) == 0;
      if (ok) *pnPosition = m_position;
      return ok;
    }
    return CVrkFileReader::SeekFile(pnPosition, nOrigin);
  }
  int64_t GetFileSize() override { return m_bOpen ? static_cast<int64_t>(m_size) : -1; }
  void GetFileName(std::string& sOut) override { sOut = m_name; }
  int GetFileName(char* pBuffer, uint32_t nSize) override { return CopyName(m_name, pBuffer, nSize); }
  using CVrkFileReader::GetFileName;

 private:
  // Borrowed, not copied: the input bytes must outlive the reader.
  const uint8_t* m_data;
  size_t m_size;
  std::string m_name;
  uint64_t m_position = 0;
};

// Runs one opened handler through its calls. Nothing is read unless the describing call succeeds.
// The two seeks may fail without ending the run, and at most 12 frames are read.
void ReadAll(CFormatHandler& h) {
  VrkMXFInfoEx info;
  if (h.InitVrkDataEx(&info, nullptr, 0, 0, nullptr) != 0) return;
  h.GoToSrcFieldOffset(3, nullptr);
  h.GoToSrcFieldOffset(0, nullptr);
  for (int frame = 0; frame < 12; ++frame) {
    int count = 0, n = 0;
    BlockVideoInfo* vi = nullptr;
    BlockAudioInfo* ai = nullptr;
    uint8_t *video = nullptr, *audio = nullptr;
    if (h.GetNextVideoData(&count, &vi, &video, nullptr, true) != 0) break;
    if (video != nullptr && vi->nSize > 0) {
      // The volatile read of the last byte makes a size larger than its buffer show up as a bad
      // access, and the compiler cannot drop it.
      volatile uint8_t sink = video[vi->nSize - 1];
      (void)sink;
    }
    if (h.GetNextAudioData(&n, &ai, &audio) != 0) break;
    if (n > 0 && audio != nullptr) {
      // The size is per field block, so 2 blocks of 100 bytes touch index 199.
      volatile uint8_t sink = audio[static_cast<size_t>(n) * ai->nSize - 1];
      (void)sink;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    // Each handler lives in its own scope, so the first is destroyed before the second reads the
    // same bytes.
    CFormatRawIMXHandler imx;
    if (imx.OpenSrc(new InputReader(data, size, "fuzz.imx")) == 0) ReadAll(imx);
  }
  {
    CFormatDIFHandler dif(MediaFile::kRawDv);
    if (dif.OpenSrc(new InputReader(data, size, "fuzz.dif")) == 0) ReadAll(dif);
  }
  return 0;
}
