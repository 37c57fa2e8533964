/*
 * Gives each cache reader its own position over a file that is opened once and shared. OpenFile
 * asks the shared readers for the path and passes a FactoryOpener, which picks an FTP, toolbox or
 * local reader and wraps it in a PositionedFileReader. ReadFile then reads at the kept position
 * and moves it on, and Close hands the shared reader back.
 */
#include "vrktranscoder/vrkformatwriterex/datawriters/CacheFileReader.h"

#include <cstring>

namespace {

// A byte reader of the media readers, read at explicit positions.
class PositionedFileReader : public zok::ISharedFileReader {
 public:
  PositionedFileReader(std::unique_ptr<CVrkFileReader> reader, std::string name)
      : m_pReader(std::move(reader)), m_sName(std::move(name)) {}
  ~PositionedFileReader() override { m_pReader->Close(); }
  // Seek and read are two calls on one file pointer, so calls to this method must not overlap. A
  // failed seek reports 0 bytes read.
  int Read(void* buffer, std::uint64_t position, std::uint32_t length, std::uint32_t& read) override {
    read = 0;
    if (m_pReader->SetFilePointer(&position) != 0) return -1;
    return m_pReader->ReadFile(buffer, length, &read);
  }
  std::uint64_t Size() override { return static_cast<std::uint64_t>(m_pReader->GetFileSize()); }
  std::string Name() const override { return m_sName; }

 private:
  std::unique_ptr<CVrkFileReader> m_pReader;
  std::string m_sName;
};

// Opens a path with the reader the factory chooses for it; the shared
// readers keep it to open the path again after a failed open.
class FactoryOpener : public zok::ISharedFileOpener {
 public:
  explicit FactoryOpener(std::shared_ptr<FileReaderFactory> factory) : m_factory(std::move(factory)) {}
  std::unique_ptr<zok::ISharedFileReader> Open(const std::string& path) override {
    bool useTbx = false;
    std::uint32_t minRead = 0, maxRead = 0;
    std::unique_ptr<CVrkFileReader> reader;
    // The choice also fills in the read sizes, which matter to the toolbox reader alone; a kind
    // not named here gets the local reader.
    switch (m_factory->ChooseReaderKind(path, useTbx, minRead, maxRead)) {
      case kFileReaderFtp:
        reader.reset(m_factory->CreateFTPFileReader(kFtpReadBuffer, path));
        break;
      case kFileReaderToolbox:
        reader.reset(m_factory->CreateTbxFileReader(minRead, maxRead));
        break;
      default:
        reader.reset(m_factory->CreateLocalFileReader());
        break;
    }
    if (!reader || reader->OpenFile(path.c_str(), 0) != 0) return nullptr;
    return std::make_unique<PositionedFileReader>(std::move(reader), path);
  }

 private:
  static constexpr std::uint32_t kFtpReadBuffer = 0x400000;
  const std::shared_ptr<FileReaderFactory> m_factory;
};

}  // namespace

CCacheFileReader::CCacheFileReader(std::shared_ptr<FileReaderFactory> factory) : m_pFactory(std::move(factory)) {}

CCacheFileReader::~CCacheFileReader() {
  // The qualified call names the Close that runs, since virtual dispatch no longer reaches a
  // derived class from a destructor.
  if (m_bOpen) CCacheFileReader::Close();
}

std::unique_ptr<CCacheFileReader> CCacheFileReader::Create() {
  return std::make_unique<CCacheFileReader>(std::make_shared<FileReaderFactory>(VrkAccessHandler::FileReaderMaker()));
}

// A null path or missing factory returns before anything changes. After that the old reader is
// given up even when the new open fails. The start offset is not checked: one past the end just
// reads as end of file.
int CCacheFileReader::OpenFile(const char* pszPath, std::uint64_t nStartOffset) {
  if (!pszPath || !m_pFactory) return -1;
  auto reader = zok::GetSharedFileReaders()->GetFileReader(pszPath, std::make_shared<FactoryOpener>(m_pFactory));
  Close();
  m_pReader = std::move(reader);
  m_bOpen = m_pReader != nullptr;
  if (!m_bOpen) return -1;
  m_nPosition = nStartOffset;
  return 0;
}

void CCacheFileReader::Close() {
  // One release for each reader obtained.
  if (m_pReader) zok::GetSharedFileReaders()->ReleaseFileReader(std::move(m_pReader));
  // Leaves the pointer null whatever the release did with it, so a second Close releases nothing.
  m_pReader.reset();
  m_bOpen = false;
}

bool CCacheFileReader::IsEndOfFile() { return !m_pReader || m_nPosition >= m_pReader->GetFileSize(); }

int CCacheFileReader::ReadFile(void* pBuffer, std::uint32_t nCount, std::uint32_t* pnBytesRead) {
  if (pnBytesRead) *pnBytesRead = 0;
  if (!m_pReader || (!pBuffer && nCount != 0)) return -1;
  std::uint32_t read = 0;
  if (m_pReader->Read(static_cast<unsigned char*>(pBuffer), m_nPosition, nCount, &read) != 0) return -1;
  // Moves by what was read, not by what was asked: at 90, a request for 50 that yields 10 leaves
  // the position at 100.
  m_nPosition += read;
  if (pnBytesRead) *pnBytesRead = read;
  return 0;
}

// Only notes the position; no file is touched until the next read.
int CCacheFileReader::SetFilePointer(const std::uint64_t* pnPosition) {
  if (!pnPosition) return -1;
  m_nPosition = *pnPosition;
  return 0;
}

std::int64_t CCacheFileReader::GetFileSize() {
  return m_pReader ? static_cast<std::int64_t>(m_pReader->GetFileSize()) : -1;
}

std::string CCacheFileReader::GetFileName() {
  std::string name;
  if (m_pReader) m_pReader->GetFileName(name);
  return name;
}

int CCacheFileReader::GetFileName(char* pBuffer, std::uint32_t nSize) {
  const std::string name = GetFileName();
  // The terminator counts: a name of 8 characters needs a buffer of 9. Without an open file the
  // name is empty, and the result is an empty string and 0.
  if (!pBuffer || name.size() + 1 > nSize) return -1;
  std::memcpy(pBuffer, name.c_str(), name.size() + 1);
  return 0;
}
