#pragma once

// Which media-file type a file is: the first 64 KB are read once and offered
// to one tester per container family; the file extension only chooses the
// order in which they are tried. A tester that opened a data reader to look
// inside the file keeps it in a context reader, which the reader factory can
// take over instead of opening the file a second time.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "vrkdatareader/base/MediaFileTypes.h"
#include "vrkdatareader/base/VrkDataReader.h"
#include "vrkdatareader/fileio/VrkFileReader.h"

namespace MSXMLWrapper2 {
class CXml;
}

namespace VrkIdentify {

// The identifier's file reader, shared with the data readers the testers
// attach to it. Cut() closes it for everyone: a data reader that outlives the
// identifier then reads nothing instead of reaching a deleted reader.
class SharedFile {
 public:
  explicit SharedFile(std::unique_ptr<CVrkFileReader> reader) : m_reader(std::move(reader)) {}
  void Cut();
  // The reader under the lock, or null once cut.
  std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock<std::recursive_mutex>(m_lock); }
  CVrkFileReader* Get() const { return m_reader.get(); }

 private:
  std::recursive_mutex m_lock;
  std::unique_ptr<CVrkFileReader> m_reader;
};

// A data reader's view of the shared file: every call goes through, or fails
// once the file was cut.
class CSharedFileReader : public CVrkFileReader {
 public:
  explicit CSharedFileReader(std::shared_ptr<SharedFile> file) : m_file(std::move(file)) {}
  int OpenFile(const char* pszPath, uint64_t nStartOffset) override;
  bool IsOpen() override;
  bool IsEndOfFile() override;
  int ReadFile(void* pBuffer, uint32_t nCount, uint32_t* pnBytesRead) override;
  int SetFilePointer(const uint64_t* pnPosition) override;
  int MoveFilePointer(int64_t nDistance) override;
  bool SeekFile(uint64_t* pnPosition, int nOrigin) override;
  int64_t GetFileSize() override;
  void GetFileName(std::string& sOut) override;
  int GetFileName(char* pBuffer, uint32_t nSize) override;
  using CVrkFileReader::GetFileName;
  void SetOption(const char* pszKey, const char* pszValue) override;
  int GetOption(const char* pszKey, char* pBuffer, int nSize) override;

 private:
  std::shared_ptr<SharedFile> m_file;
};

}  // namespace VrkIdentify

class IContextReader {
 public:
  virtual ~IContextReader() = default;
  virtual int32_t GetKind() const = 0;
  // 11 not supported; readers: 4 without a reader, 12 when it fails, else 0.
  virtual int32_t GetInOut(uint32_t* pIn, uint32_t* pOut, int32_t* pVideoSystem);
};

class DataReaderContextReader : public IContextReader {
 public:
  static constexpr int32_t kKind = 1;
  explicit DataReaderContextReader(std::shared_ptr<CVrkDataReader> reader = nullptr) : m_reader(std::move(reader)) {}
  // A context without a reader that holds video information only.
  explicit DataReaderContextReader(const VrkDataReader::VideoInfo& info) : m_info(info), m_bInfoValid(true) {}
  ~DataReaderContextReader() override;

  int32_t GetKind() const override { return kKind; }
  int32_t GetInOut(uint32_t* pIn, uint32_t* pOut, int32_t* pVideoSystem) override;
  // From the cache, filled on first use from the reader.
  bool GetVideoInfo(VrkDataReader::VideoInfo* pInfo);
  const std::shared_ptr<CVrkDataReader>& Reader() const { return m_reader; }
  // Hands the reader out, still attached to its file, and forgets it.
  std::shared_ptr<CVrkDataReader> TakeReader() { return std::move(m_reader); }

 private:
  std::shared_ptr<CVrkDataReader> m_reader;
  VrkDataReader::VideoInfo m_info;
  bool m_bInfoValid = false;
};

// The context as a data-reader context; null for any other kind.
std::shared_ptr<DataReaderContextReader> AsDataReaderContext(const std::shared_ptr<IContextReader>& c);

class MSXMLWrapper2Reader : public IContextReader {
 public:
  static constexpr int32_t kKind = 6;
  explicit MSXMLWrapper2Reader(std::shared_ptr<MSXMLWrapper2::CXml> xml) : m_xml(std::move(xml)) {}
  int32_t GetKind() const override { return kKind; }
  const std::shared_ptr<MSXMLWrapper2::CXml>& Xml() const { return m_xml; }

 private:
  std::shared_ptr<MSXMLWrapper2::CXml> m_xml;
};

// One family of containers. DoAnalyse answers 0 accepted, 2 not this kind of
// file, 3 the data reader did not initialise, 4 it could not be made.
class MediaTester {
 public:
  virtual ~MediaTester() = default;
  virtual bool WantsHead() const { return true; }
  virtual int32_t Analyse(bool* pAccepted);
  virtual int32_t DoAnalyse() = 0;

  void SetContext(CVrkFileReader* pReader, const uint8_t* pHead, uint32_t nHead,
                  std::shared_ptr<VrkIdentify::SharedFile> file = nullptr);
  void SetPath(const std::string& sPath) { m_sPath = sPath; }
  int32_t GetResult(MediaFileType* pType, VrkDataReader::_VideoDataType* pDetail);
  std::shared_ptr<IContextReader> GetContextReader() const { return m_context; }
  void ResetContext() { m_context.reset(); }

 protected:
  // A file reader for a data reader of this tester: a view of the
  // identifier's (null when the tester was given none).
  CVrkFileReader* NewDataFileReader() const;
  bool SeekFile(uint64_t nOffset);
  // Opens READER on a view of the identifier's file reader from byte 0.
  int32_t OpenOnFile(CVrkDataReader& reader, int32_t nMode);

  CVrkFileReader* m_pReader = nullptr;
  std::shared_ptr<VrkIdentify::SharedFile> m_file;
  const uint8_t* m_pHead = nullptr;
  uint32_t m_nHead = 0;
  std::string m_sPath;
  MediaFileType m_nType = MediaFileType::kUnknown;
  VrkDataReader::_VideoDataType m_nDetail = VrkDataReader::_VideoDataType::kUnknown;
  bool m_bAnalysed = false;
  int32_t m_nResult = 2;
  std::shared_ptr<IContextReader> m_context;
};

class AAFTester : public MediaTester {
 public:
  int32_t DoAnalyse() override;
};
class QTTester : public MediaTester {
 public:
  int32_t DoAnalyse() override;
};
class RiffTester : public MediaTester {
 public:
  int32_t DoAnalyse() override;
};
class DVDIFTester : public MediaTester {
 public:
  int32_t DoAnalyse() override;
};
class RawIMXTester : public MediaTester {
 public:
  int32_t DoAnalyse() override;
};
class MPEGESTester : public MediaTester {
 public:
  int32_t DoAnalyse() override;
};
class MPEGTester : public MediaTester {
 public:
  int32_t DoAnalyse() override;
};
class MxfTester : public MediaTester {
 public:
  int32_t DoAnalyse() override;
};
class TrimlockTester : public MediaTester {
 public:
  int32_t DoAnalyse() override;
};
class XMLTester : public MediaTester {
 public:
  // The whole file is parsed, up to this size.
  static constexpr uint64_t kMaxXmlSize = 16u << 20;
  int32_t DoAnalyse() override;
};
class ProxyTester : public MediaTester {
 public:
  int32_t DoAnalyse() override;
};

// A second look at an MXF file once its essence label is known.
class MxfDeepAnalyser {
 public:
  MxfDeepAnalyser(MediaFileType type, VrkDataReader::_VideoDataType detail) : m_nType(type), m_nDetail(detail) {}
  virtual ~MxfDeepAnalyser() = default;
  // LABELSLEFT counts the current label; HEAD points at the header
  // partition key, LABELOFFSET is the label's distance from it and REMAINING
  // the head bytes from the key on.
  virtual std::pair<MediaFileType, VrkDataReader::_VideoDataType> Analyse(
      uint32_t nLabelsLeft, const uint8_t* pHead, uint32_t nLabelOffset, uint32_t nRemaining,
      std::shared_ptr<IContextReader> context, CVrkFileReader* pReader,
      const std::shared_ptr<VrkIdentify::SharedFile>& file);

 protected:
  MediaFileType m_nType;
  VrkDataReader::_VideoDataType m_nDetail;
};
class NullMxfDeepAnalyser : public MxfDeepAnalyser {
 public:
  using MxfDeepAnalyser::MxfDeepAnalyser;
};
class MJPEGMxfDeepAnalyser : public MxfDeepAnalyser {
 public:
  using MxfDeepAnalyser::MxfDeepAnalyser;
  std::pair<MediaFileType, VrkDataReader::_VideoDataType> Analyse(
      uint32_t, const uint8_t*, uint32_t, uint32_t, std::shared_ptr<IContextReader>, CVrkFileReader*,
      const std::shared_ptr<VrkIdentify::SharedFile>&) override;
};
class AvcIntraMxfDeepAnalyser : public MxfDeepAnalyser {
 public:
  using MxfDeepAnalyser::MxfDeepAnalyser;
  std::pair<MediaFileType, VrkDataReader::_VideoDataType> Analyse(
      uint32_t, const uint8_t*, uint32_t, uint32_t, std::shared_ptr<IContextReader>, CVrkFileReader*,
      const std::shared_ptr<VrkIdentify::SharedFile>&) override;
};
class HDXDCAMMxfDeepAnalyser : public MxfDeepAnalyser {
 public:
  using MxfDeepAnalyser::MxfDeepAnalyser;
  std::pair<MediaFileType, VrkDataReader::_VideoDataType> Analyse(
      uint32_t, const uint8_t*, uint32_t, uint32_t, std::shared_ptr<IContextReader>, CVrkFileReader*,
      const std::shared_ptr<VrkIdentify::SharedFile>&) override;
};

std::shared_ptr<MxfDeepAnalyser> CreateMxfDeepAnalyser(MediaFileType type, VrkDataReader::_VideoDataType detail);

// The video kind of a clip link file that does not say it itself, asked of
// the gateway; 0 when unknown. The reader factory installs it: the
// identifier alone does not reach the gateway, so that the source plug-ins,
// which identify files too, carry no gateway client of their own.
using OvxLinkProbe = VrkDataReader::_VideoDataType (*)(const std::string& path);
void SetOvxLinkProbe(OvxLinkProbe probe);
OvxLinkProbe GetOvxLinkProbe();

class VrkMediaIdentifier {
 public:
  static constexpr uint32_t kHeadSize = 0x10000;

  enum TesterKind : int32_t {
    kQT = 1, kAAF = 2, kRiff = 3, kDVDIF = 4, kRawIMX = 5, kMPEGES = 6, kMPEG = 7, kMxf = 8, kTrimlock = 9,
    kXML = 10, kProxy = 11,
  };
  struct Candidate {
    int32_t kind;
    std::array<const char*, 3> extensions;
    int32_t priority;
  };

  VrkMediaIdentifier();
  // Reads the file through READER instead of one made for the path (bytes in
  // memory: the fuzzers).
  explicit VrkMediaIdentifier(std::unique_ptr<CVrkFileReader> reader);
  virtual ~VrkMediaIdentifier();
  VrkMediaIdentifier(const VrkMediaIdentifier&) = delete;
  VrkMediaIdentifier& operator=(const VrkMediaIdentifier&) = delete;

  // The priority of the tester of KIND for the next SetFileName (a higher
  // one is tried before the testers of the same naming rank).
  void SetTesterPriority(int32_t kind, int32_t priority);
  int32_t SetFileName(const std::string& sPath);
  // 0 identified; 2 no tester accepted the file; 3 no file reader for the
  // path; 10 the first read failed.
  int32_t Identify(MediaFileType* pType, VrkDataReader::_VideoDataType* pDetail);
  std::shared_ptr<IContextReader> GetContextReader() const;
  int32_t FindCorrespondingTester();
  virtual void CreateNextTester();

  // The testers in the order they will be tried (the end of the list first).
  std::vector<int32_t> TesterOrder() const;
  // Gives up the file reader: data readers attached to it keep it alive
  // instead of losing it when the identifier goes.
  void KeepFileForReaders() { m_bKeepFile = true; }

  static std::unique_ptr<MediaTester> MakeTester(int32_t kind);

 protected:
  std::vector<Candidate> m_candidates;
  std::vector<std::pair<int32_t, int32_t>> m_priorities;  // kind, priority set by the caller
  std::unique_ptr<MediaTester> m_tester;
  std::shared_ptr<VrkIdentify::SharedFile> m_file;
  std::unique_ptr<VrkIdentify::CSharedFileReader> m_view;  // what the testers read through
  std::vector<uint8_t> m_head;
  uint32_t m_nHead = 0;
  bool m_bHeadRead = false;
  bool m_bSearched = false;
  int32_t m_nSearch = 0;
  bool m_bKeepFile = false;
  std::unique_ptr<CVrkFileReader> m_pGivenReader;
  std::string m_sPath;
  std::string m_sExtension;
};
