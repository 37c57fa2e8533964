#pragma once

// The base of every essence reader: ownership of one byte-level file reader
// with a read window in front of it, the flags word, the data kind, and the
// operations every reader answers (defaults where it has nothing to say).

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mediavocab/codec/CodecHelpers.h"
#include "mediavocab/codec/ResolutionCode.h"
#include "toolbox/timecode/TimeCode.h"
#include "vrkdatareader/base/MediaFileTypes.h"
#include "vrkdatareader/fileio/VrkFileReader.h"
#include "zok/core/media/types.h"

namespace zok {
class IGenericParameters;
class ISampleContainer;
class IVideoParameters;
class RawVideoParameters;
}  // namespace zok

namespace VrkDataReader {

struct VideoInfo {
  _VideoDataType videoDataType = _VideoDataType::kUnknown;
  qvn::media::ResolutionCode resolution = qvn::media::ResolutionCode::kUnknown;
  uint8_t aspect = 0;      // 2 4:3, 3 16:9
  uint8_t progressive = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t pixelDepth = 0;
  int32_t fieldLayout = 0;
};

struct AudioFormat {
  int32_t sampleRate = 0;
  int32_t bitsPerSample = 0;
  int32_t channels = 0;
  int32_t formatCode = 1000;  // 1000 PCM, 3 AAC
  const char* label = "";
};

struct RationalTime {
  int64_t count = 0;
  Rational rate{1, 1};
};

class IVrkAssociatedFileFinder {
 public:
  virtual ~IVrkAssociatedFileFinder() = default;
  virtual std::list<std::string> GetAssociatedFiles() = 0;
};

using FileExistsTest = std::function<bool(const std::string&)>;

class VrkAssociatedFileFinderSingleFile : public IVrkAssociatedFileFinder {
 public:
  explicit VrkAssociatedFileFinderSingleFile(std::string sPath) : m_sPath(std::move(sPath)) {}
  std::list<std::string> GetAssociatedFiles() override { return {m_sPath}; }

 private:
  std::string m_sPath;
};

class VrkAssociatedFileFinder4k : public IVrkAssociatedFileFinder {
 public:
  VrkAssociatedFileFinder4k(std::string sPath, FileExistsTest exists)
      : m_sPath(std::move(sPath)), m_exists(std::move(exists)) {}
  std::list<std::string> GetAssociatedFiles() override;

 private:
  std::string m_sPath;
  FileExistsTest m_exists;
};

class VrkAssociatedFileFinder3D : public IVrkAssociatedFileFinder {
 public:
  VrkAssociatedFileFinder3D(std::string sPath, FileExistsTest exists)
      : m_sPath(std::move(sPath)), m_exists(std::move(exists)) {}
  std::list<std::string> GetAssociatedFiles() override;

 private:
  std::string m_sPath;
  FileExistsTest m_exists;
};

// The files of PATH's clip: the four quadrants when its file name holds
// ".4kTL.", the two eyes when it holds "_3D0", else PATH alone. Only the file
// name is looked at; the companions are files of PATH's folder.
std::unique_ptr<IVrkAssociatedFileFinder> CreateAssociatedFileFinder(std::string sPath, FileExistsTest exists);

// The essence-frame helpers the readers convert frames with (DVCPRO and
// AVC-Intra).
class IVrkFrameHelpers {
 public:
  virtual ~IVrkFrameHelpers() = default;
  // 22 when not AVC-Intra; 16 to 21 the formats recognised.
  virtual int ClassifyAvcIntraFrame(const uint8_t* pFrame, uint32_t nSize) = 0;
  // The operations below fail unless the implementation gives them.
  // DVCPRO 50 and HD: the standard frame size of a clip from one of its
  // frames in the server's layout; 0 when the frame is not understood.
  virtual uint32_t AnalyseDVCProFrameSize(const uint8_t* /*field*/, uint32_t /*size*/, int /*videoSystem*/,
                                          int /*aspect*/) {
    return 0;
  }
  // A server-layout frame's DIF blocks in the standard order into FRAME
  // (frameSize bytes); false when they cannot be reordered into that size.
  virtual bool ReorderDIFBlocks(const uint8_t* /*field*/, uint32_t /*size*/, int /*videoSystem*/, int /*aspect*/,
                                uint8_t* /*frame*/, uint32_t /*frameSize*/) {
    return false;
  }
  // AVC-Intra: the standard frame of a server one (slices only), its frame
  // header rebuilt for the format index; OPTIONS as the frame-header builder
  // takes them. False when it cannot be built.
  virtual bool BuildAvcIntraFrameHeader(int /*formatIndex*/, const uint8_t* /*field*/, uint32_t /*size*/,
                                        std::vector<uint8_t>& /*frame*/, int /*options*/) {
    return false;
  }
};
// The codec vocabulary's helpers (CFormatFrameHelpers), every reader's
// default; shared, stateless.
std::shared_ptr<IVrkFrameHelpers> StandardFrameHelpers();

}  // namespace VrkDataReader

// "4kTL", "4kTR", "4kBL", "4kBR" for 0 to 3; throws std::runtime_error else.
std::string GetQuadrantPositionString(int nIndex);
std::shared_ptr<zok::RawVideoParameters> MakeRawVideoParameters();
// One unit at TC, in the phase units of the parameters' SSLM factor.
zok::TimeLimits TimeLimitsFromTimecode(const std::shared_ptr<const zok::IVideoParameters>& pParams, const CTimeCode& tc);

inline uint16_t ReadUInt16BE(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t ReadUInt32BE(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint64_t ReadUInt64BE(const uint8_t* p) { return (uint64_t(ReadUInt32BE(p)) << 32) | ReadUInt32BE(p + 4); }

// A field or millisecond count of a clip from a computed value: none for an
// unknown (negative or NaN) length, cut at 32 bits.
inline uint32_t ClipCountFromDouble(double v) {
  if (!(v > 0)) return 0;
  return v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

// Result codes shared by the readers.
enum : int32_t {
  kVrkOk = 0,
  kVrkNoMoreData = 100,
  kVrkBufferTooSmall = 101,
  kVrkNoBuffer = 102,
  kVrkNoSuchTrack = 103,
  kVrkNoActiveTrack = 104,
  // The file's bytes could not be read, or its tables claim what the file
  // cannot hold: a failure of the source's file, not its end.
  kVrkReadFailed = 105,
  kVrkNotOpen = -1,
};

class CVrkDataReader {
 public:
  static constexpr uint32_t kInitialFlags = 0x12000000;

  CVrkDataReader(int32_t nDataKind, uint32_t nBufferCapacity, std::string sName);
  virtual ~CVrkDataReader();
  CVrkDataReader(const CVrkDataReader&) = delete;
  CVrkDataReader& operator=(const CVrkDataReader&) = delete;

  // The essence-frame helpers this reader converts frames with: the
  // standard ones unless the caller gives others (null: none, no frame
  // that needs them is converted).
  void UseFrameHelpers(std::shared_ptr<VrkDataReader::IVrkFrameHelpers> helpers) {
    m_pFrameHelpers = std::move(helpers);
  }
  const std::shared_ptr<VrkDataReader::IVrkFrameHelpers>& FrameHelpers() const { return m_pFrameHelpers; }

  virtual int32_t Close();
  virtual int32_t Seek(uint64_t nOffset);
  virtual bool IsEndOfData() { return false; }
  virtual bool IsOpen();
  virtual int32_t GetAudioChannels(int32_t* pChannels, int32_t nCapacity);
  virtual int32_t GetAudioFormats(std::vector<VrkDataReader::AudioFormat>& formats);
  virtual int32_t SelectDataStream(int32_t nIndex);
  virtual int32_t GetEssenceHeader(void** ppHeader);
  virtual bool GetDataDescriptor(void** ppData, int32_t* pnSize);
  virtual bool GetVideoInfo(VrkDataReader::VideoInfo* pInfo);
  virtual int32_t GetNextSample(std::shared_ptr<zok::ISampleContainer> container);
  virtual int32_t GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime);
  virtual int32_t GetPrevSample(std::shared_ptr<zok::ISampleContainer> container);
  virtual int32_t GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime);
  virtual int32_t SkipNextData();
  virtual int32_t SkipPrevData();
  virtual int32_t GoToFieldOffset(int32_t nField, int32_t* pnReached);
  virtual int32_t GoToTimeOffset(double* pSeconds);
  virtual int32_t GetInOut(uint32_t* pIn, uint32_t* pOut, int32_t* pVideoSystem);
  virtual zok::TimeLimits GetTimeLimits();
  virtual VrkDataReader::RationalTime GetStartOffset();
  virtual void SetRange(int64_t, int64_t) {}
  virtual void GetRange(int64_t*, int64_t*) {}
  virtual int32_t GetFirstFieldIndex() { return m_nFirstFieldIndex; }
  virtual void SetParameters(std::shared_ptr<zok::IGenericParameters> params);
  virtual int32_t GetPictureFormat(int32_t* pRate, int32_t* pUnitSize, uint8_t* pAspect);
  virtual int32_t GoToDataStart();
  virtual int32_t GoToDataEnd();
  virtual void SetFlags(uint32_t nFlags) { m_nFlags = nFlags; }
  virtual void AddFlags(uint32_t nFlags) { m_nFlags |= nFlags; }
  virtual void RemoveFlags(uint32_t nFlags) { m_nFlags &= ~nFlags; }
  virtual int32_t Initialize(int32_t nMode);
  virtual void OnBufferReset() {}

  // Takes ownership of READER (deleting the one held) and initialises.
  int32_t Open(CVrkFileReader* pReader, int32_t nMode);
  int32_t AttachFileReader(CVrkFileReader* pReader);
  int32_t ReopenFile(const char* pszPath, int32_t nMode);

  uint32_t GetFlags() const { return m_nFlags; }
  int32_t GetDataKind() const { return m_nDataKind; }
  const std::string& GetName() const { return m_sName; }
  CVrkFileReader* FileReaderPtr() const { return m_pFileReader; }
  std::shared_ptr<zok::IGenericParameters> Parameters() const { return m_pParameters; }

  // Window state, for the derived readers and tests.
  const uint8_t* ReadPointer() const { return m_pRead; }
  uint32_t BytesLeft() const { return m_nBytesLeft; }
  uint32_t BufferFilled() const { return m_nBufferFilled; }
  uint32_t BufferCapacity() const { return m_nBufferCapacity; }
  uint64_t BufferOffset() const { return m_nBufferOffset; }
  // File offset of the read pointer.
  uint64_t ReadPosition() const { return m_nBufferOffset + m_nBufferFilled - m_nBytesLeft; }

  int32_t FillBuffer();
  bool EnsureBuffered(uint32_t n);
  void ResetBuffer();
  int32_t ResizeBuffer(uint32_t nCapacity);
  int32_t SkipBytes(uint32_t n);
  int32_t SeekForBackwardRead(uint64_t nOffset, uint32_t nSize);
  // Takes COUNT read-ahead bytes at PRE (the bytes that follow the window)
  // into the window: an empty window takes the read-ahead buffer itself
  // (SWAP exchanges it for the window's buffer), otherwise the bytes left
  // move to the front and as many read-ahead bytes as fit follow them; the
  // rest move to the front of PRE. Returns how many read-ahead bytes remain.
  uint32_t TakeReadAhead(uint8_t* pre, uint32_t count, const std::function<uint8_t*(uint8_t*)>& swap);
  // Consumes N bytes of the window (N <= bytes left).
  void Consume(uint32_t n) {
    m_pRead += n;
    m_nBytesLeft -= n;
  }

 protected:
  std::string m_sName;
  CVrkFileReader* m_pFileReader = nullptr;
  uint8_t* m_pBuffer = nullptr;
  uint32_t m_nBufferCapacity = 0;
  uint32_t m_nBufferFilled = 0;
  uint64_t m_nBufferOffset = 0;
  uint8_t* m_pRead = nullptr;
  uint32_t m_nBytesLeft = 0;
  int32_t m_nFirstFieldIndex = -1;
  uint8_t m_bSkipSecondField = 0;
  uint32_t m_nFlags = kInitialFlags;
  std::shared_ptr<zok::IGenericParameters> m_pParameters;
  int32_t m_nDataKind = 0;

 private:
  std::shared_ptr<VrkDataReader::IVrkFrameHelpers> m_pFrameHelpers = VrkDataReader::StandardFrameHelpers();
  int32_t FillSample(const std::shared_ptr<zok::ISampleContainer>& container, bool bNext);
};

// The declarations of the calls a reader of a file's own streams answers
// itself (streams, units in both directions, positioning, picture format,
// start-up); a new call that every such reader needs is added here.
#define QVN_VRKDATAREADER_FILE_OVERRIDES                                                               \
  int32_t GetAudioChannels(int32_t* pChannels, int32_t nCapacity) override;                            \
  int32_t GetAudioFormats(std::vector<VrkDataReader::AudioFormat>& formats) override;                  \
  int32_t SelectDataStream(int32_t nIndex) override;                                                   \
  int32_t GetEssenceHeader(void** ppHeader) override;                                                  \
  bool GetVideoInfo(VrkDataReader::VideoInfo* pInfo) override;                                         \
  int32_t GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override; \
  int32_t GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override; \
  int32_t SkipNextData() override;                                                                     \
  int32_t SkipPrevData() override;                                                                     \
  int32_t GoToFieldOffset(int32_t nField, int32_t* pnReached) override;                                \
  int32_t GoToTimeOffset(double* pSeconds) override;                                                   \
  int32_t GetInOut(uint32_t* pIn, uint32_t* pOut, int32_t* pVideoSystem) override;                     \
  int32_t GetPictureFormat(int32_t* pRate, int32_t* pUnitSize, uint8_t* pAspect) override;             \
  int32_t GoToDataStart() override;                                                                    \
  int32_t GoToDataEnd() override;                                                                      \
  int32_t Initialize(int32_t nMode) override;
