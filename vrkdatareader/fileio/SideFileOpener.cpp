/*
 * Adapts the readers' file reader to the metadata file interface, so the clip metadata code can
 * size and read a side file without knowing which reader serves it.
 */
#include "vrkdatareader/fileio/SideFileOpener.h"

#include <memory>

#include "mediavocab/clipinfo/MetadataFileOpener.h"
#include "vrkdatareader/fileio/VrkFileReader.h"

namespace {

class ReaderFile : public qvn::clipinfo::IMetadataFile {
 public:
  // Takes ownership: the reader is deleted along with this object.
  explicit ReaderFile(CVrkFileReader* reader) : m_reader(reader) {}
  int64_t Size() override { return static_cast<int64_t>(m_reader->GetFileSize()); }
  int64_t Read(void* pBuffer, std::size_t nBytes) override {
    uint32_t got = 0;
    // The reader counts in 32 bits, so a larger request is cut to 0x7fffffff bytes and the return
    // value tells how many arrived.
    const uint32_t want = nBytes > 0x7fffffffu ? 0x7fffffffu : static_cast<uint32_t>(nBytes);
    if (m_reader->ReadFile(pBuffer, want, &got) != 0) return -1;
    return got;
  }

 private:
  std::unique_ptr<CVrkFileReader> m_reader;
};

class ReaderOpener : public qvn::clipinfo::IMetadataFileOpener {
 public:
  std::unique_ptr<qvn::clipinfo::IMetadataFile> Open(const std::string& sUrl) override {
    CVrkFileReader* reader = VrkAccessHandler::CreateFileReaderWithSettings(sUrl.c_str(), 0, "side-file");
    if (reader == nullptr) return nullptr;
    return std::make_unique<ReaderFile>(reader);
  }
};

}  // namespace

std::shared_ptr<qvn::clipinfo::IMetadataFileOpener> MakeMetadataFtpOpener() { return std::make_shared<ReaderOpener>(); }
