#pragma once

// Reads an Ovx clip over the server's FTP interface, without the gateway:
// limits, timecodes and formats from the clip's TVCLIPTABLE side file, the
// blocks through the block reader, and the video elements one by one,
// forward or backward, with leading metadata packets removed. Growing clips
// and record trains (".TRN") refresh their limits over the RPC connection.
//
// GetInOut speaks in fields of the day, GoToFieldOffset in fields from the
// clip's IN; the block reader works in server fields (day field - OFFSETTC).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mediavocab/codec/MediaCodes.h"
#include "mxfmeta/block/Bavd.h"
#include "toolbox/timecode/VideoSystem.h"
#include "vrkdatareader/base/VrkDataReader.h"
#include "vrkdatareader/ovxftp/OvxFTPBlockReader.h"

// The values of a clip's side file, as stored.
struct OvxClipTable {
  int videoFormat = 0;
  uint64_t tcUsrSource = 0, tcTodSource = 0, tcUsrCurrent = 0, tcTodCurrent = 0;
  int32_t offsetTc = 0;
  uint32_t in = 0, out = 0, shortIn = 0, shortOut = 0;
  int audioMode = 0;
  int compression = 0;
  int aspectRatio = 0;
  int seq = 0xFFFF;
  std::string camera;
};

// The side file read as a server clip table (CMXF_Tarro_ClipInfo_Louth::
// LoadLouthXml): 0, or -4 when the text is not one that parses.
int ParseOvxClipTable(const std::string& sText, OvxClipTable& table);
// Skips the metadata packets that open field data: 0, or -10 for a packet
// longer than the data or of no length.
int RemoveSMPTEData(const uint8_t** ppData, uint32_t* pnSize);

// Where picture record `record` of a block lies: false when the descriptor has
// no such record or the record does not lie inside the block bytes received.
bool OvxLocateRecord(const Bavd& bavd, const uint8_t* pBlock, uint32_t nBlockSize, uint32_t nReceived, uint32_t record,
                     const uint8_t** ppData, uint32_t* pnSize);

// Essence type, logged name and subtype of a side file's compression type.
struct OvxFtpCodec {
  qvn::media::MediaFile essenceType;  // the server file reader that reads it
  const char* name;
  qvn::media::VideoDataType subtype;
};
OvxFtpCodec OvxFtpCodecOf(int compression, bool hd, bool progressive);

// One picture of a long-GOP record: its MPEG-2 bytes (the stored KLV wrapping
// removed) at OFFSET in the record's byte stream, in coded order.
struct OvxGopPicture {
  uint32_t offset = 0;
  uint32_t size = 0;
  int codingType = 0;          // 1 I, 2 P, 3 B
  int temporalReference = -1;  // display rank within the GOP
};
// Splits the byte stream of a GOP record (header slot, then the pictures as
// stored) into its pictures by the GOP map of the header: false when the
// stream is malformed or a picture is no MPEG-2 picture.
bool OvxSplitGopRecord(const uint8_t* pStream, size_t nSize, uint32_t nHeaderPadding,
                       std::vector<OvxGopPicture>& pictures);

struct OvxFtpEssenceHeader {
  qvn::media::VideoDataType subtype = qvn::media::VideoDataType::kUnknown;
  int32_t videoSystem = 0;
  uint32_t reserved[2] = {0, 0};
};

class COvxFTPDataReader : public COvxFTPBlockReader, public CVrkDataReader {
 public:
  COvxFTPDataReader(int32_t nDataKind, const std::string& sClipPath);
  ~COvxFTPDataReader() override;

  // FTP side.
  void OnWelcomeMsg() override;
  int OnFtpConnectionEstablished() override;
  int OnFtpError(int nCode) override;
  int OnFtpSocketError() override;
  int OnRPCSocketError() override;
  bool IsBeforeStart(uint32_t field) override;
  bool IsPastEnd(uint32_t field) override;
  virtual uint32_t GetBlockSize() { return m_nBlockSizeBytes; }
  virtual uint64_t GetStartDateTimecode(int kind);
  virtual uint64_t GetEndDateTimecode(int kind);
  virtual int32_t Initialize(const std::string& sArguments);
  virtual void OnGrowingStopped(bool) {}

  // Reader side.
  int32_t Initialize(int32_t nMode) override;
  int32_t Close() override;
  bool IsEndOfData() override;
  bool IsOpen() override { return m_bOpen; }
  int32_t GetEssenceHeader(void** ppHeader) override;
  int32_t GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t SkipNextData() override;
  int32_t SkipPrevData() override;
  int32_t GoToFieldOffset(int32_t nField, int32_t* pNoPreload) override;
  int32_t GoToTimeOffset(double* pSeconds) override;
  int32_t GetInOut(uint32_t* pIn, uint32_t* pOut, int32_t* pVideoSystem) override;
  int32_t GetFirstFieldIndex() override { return m_nOffsetTc; }
  int32_t GoToDataStart() override;
  int32_t GoToDataEnd() override;

  // State, for the callers and tests.
  bool IsTrain() const { return m_bTrain; }
  bool RefreshesLimits() const { return m_bRefreshLimits; }
  double ServerVersion() const { return m_dServerVersion; }
  int32_t FieldsPerFrame() const { return m_nFieldsPerFrame; }
  int32_t ElementsPerFrame() const { return m_nVideoPerFrame; }
  int32_t AudioChannels() const { return m_nAudioChannels; }
  qvn::media::MediaFile EssenceType() const { return m_nEssenceType; }
  qvn::media::VideoDataType EssenceSubtype() const { return m_nEssenceSubtype; }
  VrkTbx::VideoSystem GetVideoSystem() const { return m_eVideoSystem; }
  int32_t TcIn() const { return m_nTcIn; }
  int32_t TcOut() const { return m_nTcOut; }
  int32_t ShortIn() const { return m_nShortIn; }
  int32_t ShortOut() const { return m_nShortOut; }
  uint8_t AspectCode() const { return m_byAspect; }
  char Camera() const { return static_cast<char>(m_byCamera); }
  uint16_t SequenceId() const { return m_wSeqId; }
  // A long-GOP clip (XDCAM HD): its blocks hold groups of pictures, handed
  // out one picture at a time in coded order, each timed at its display field.
  bool IsGopClip() const { return m_bGopClip; }
  // The growing-clip timer of older servers (each reader its own); tests replace the clock.
  void SetGrowthClock(std::function<std::chrono::steady_clock::time_point()> clock) { m_growthClock = std::move(clock); }

 protected:
  int ReadClipInfo(const std::string& sClipPath);
  int ExtractInfoFromFirstBlock(uint32_t startField);
  int ConfigureCache(uint32_t blockSize);
  int ReadBlock(uint32_t direction, uint32_t field, bool bNoPreload);
  double GetCurrentTime();
  bool GetCurrentVideoData(const uint8_t** ppData, uint32_t* pnSize);
  int32_t DeliverCurrent(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime, bool bRestart);
  static std::string LoggableName(const std::string& sName);

  // Long-GOP reading. The loaded GOP's pictures are handed out from
  // m_gopBytes; m_gopPos is the next picture forward.
  int32_t GopNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime);
  int32_t GopPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime);
  int32_t GopDeliver(size_t index, uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime);
  int32_t LoadNextGop();
  int32_t LoadPrevGop();
  // Loads record RECORD of the current block; its continuation comes from the
  // next block (read forward, or taken from the cache going backward).
  int32_t LoadGopRecord(int record, bool bForward);
  // Places the reader before the GOP holding server field FIELD of the current block.
  bool PlaceAtGopOf(uint32_t field);

  bool m_bGopClip = false;
  std::vector<uint8_t> m_gopBytes;
  std::vector<OvxGopPicture> m_gopPictures;
  bool m_bGopLoaded = false;
  int m_nGopRecord = 0;          // record of the loaded GOP, or of the GOP to load next
  uint32_t m_nGopRecordBlock = 0;  // first field of the block holding that record
  uint32_t m_nGopFirst = 0, m_nGopEnd = 0;
  size_t m_nGopPos = 0;

  bool m_bOpen = false;
  bool m_bTrain = false;
  bool m_bRefreshLimits = false;
  double m_dServerVersion = 0;
  std::string m_sClipName;
  std::string m_sAddress;  // given at construction, the clip name when no file reader names one
  int32_t m_nFieldsPerFrame = 0;
  int32_t m_nFieldsInBlock = 0;
  int32_t m_nFieldPos = 0;  // field of the current frame within the block
  int32_t m_nElement = 0;
  int32_t m_nOffsetTc = -1;
  Bavd m_bavd;
  bool m_bHaveBlock = false;
  uint32_t m_nBlockSizeBytes = 0x800000;
  uint64_t m_tcUsrSource = 0, m_tcTodSource = 0, m_tcUsrCurrent = 0, m_tcTodCurrent = 0;
  // The preloading thread tests positions against these while GetInOut
  // refreshes them for a growing clip.
  std::atomic<int32_t> m_nTcIn{0}, m_nTcOut{-1};
  int32_t m_nShortIn = 0, m_nShortOut = -1;
  VrkTbx::VideoSystem m_eVideoSystem = VrkTbx::VS_PAL;
  int32_t m_nAudioChannels = 0;
  bool m_bHD = false, m_bProgressive = false;
  qvn::media::MediaFile m_nEssenceType = qvn::media::MediaFile::kUnknown;
  qvn::media::VideoDataType m_nEssenceSubtype = qvn::media::VideoDataType::kUnknown;
  uint8_t m_byAspect = 0, m_byCamera = 0;
  uint16_t m_wSeqId = 0xFFFF;
  int32_t m_nVideoPerFrame = 0;
  std::recursive_mutex m_readerLock;
  std::function<std::chrono::steady_clock::time_point()> m_growthClock = [] { return std::chrono::steady_clock::now(); };
  std::chrono::steady_clock::time_point m_growthSince{};
  uint32_t m_nGrowthLastOut = 0xFFFFFFFFu;
  bool m_bGrowthEnded = false;  // a clip refreshing its limits was told it no longer grows
};
