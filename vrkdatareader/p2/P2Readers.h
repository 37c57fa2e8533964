#pragma once

// P2 cards: the clip XML that names a clip's essence files, and the readers
// of its clip-wrapped MXF video and audio files.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "toolbox/timecode/TimeCode.h"
#include "vrkdatareader/mxf/MXFClipReader.h"
#include "vrkdatareader/mxf/VideoPreloader.h"

class CP2XMLParser {
 public:
  static constexpr int kMaxAudio = 16;

  CP2XMLParser() = default;
  virtual ~CP2XMLParser() = default;

  // 0; -5 when the paths cannot be formed (no full path, or a clip name
  // that is not a plain file name).
  int OpenXmlFile(const std::string& sPath);
  int GetVideoFormat() const;
  int ScanP2CardFolders();

  bool structuredLayout = false;
  int32_t audioCount = 0;
  uint32_t duration = 0;
  uint16_t startHours = 0, startMinutes = 0, startSeconds = 0, startFrames = 0;
  double frameRate = 0;
  bool progressive = false;
  std::string baseFolder;
  CTimeCode startTimecode;
  std::string clipName;  // UTF-8, as Linux paths are
  std::string videoPath;
  std::vector<std::string> audioPaths;
  int32_t videoSystem = 0;
  double durationSeconds = 0;
  int32_t aspectCode = 0;
  std::string proxyPath;
  int32_t codecClass = 0;
  std::string codec;
};

class CP2DataReader : public CMXFClipReader {
 public:
  CP2DataReader(int32_t nDataKind, std::string sName);

  int32_t GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t SkipNextData() override { return -1; }
  int32_t SkipPrevData() override { return -1; }
  int32_t GetPictureFormat(int32_t*, int32_t*, uint8_t*) override { return -1; }
  // The end of the essence element (not the fill after it).
  int32_t GoToDataEnd() override;

  virtual int32_t ReadNextData() { return FillBuffer(); }

  uint32_t EditUnitSize() const { return m_nEditUnitSize; }
  // The smaller of the footer offset and the essence element's end.
  uint64_t EssenceEnd() const;
  int64_t FirstUnitExtra() const { return m_nFirstUnitExtra; }

 protected:
  void OnEssenceStart() override { m_bAtFirstUnit = true; }

  int64_t m_nFirstUnitExtra = 0;
  bool m_bAtFirstUnit = true;
};

// Reads ahead on its own thread (CVideoPreloader): every refill takes the
// bytes read meanwhile; seeks keep them only while the read buffer stays put.
class CP2VideoReader : public CP2DataReader, public CVideoPreloader {
 public:
  explicit CP2VideoReader(std::string sName = "CP2VideoReader");
  ~CP2VideoReader() override;

  int32_t Close() override;
  int32_t Initialize(int32_t nMode) override;
  int32_t GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GoToDataStart() override;
  int32_t GoToDataEnd() override;
  int32_t ReadNextData() override;
  bool GetVideoInfo(VrkDataReader::VideoInfo* pInfo) override;
  int32_t SkipNextData() override;
  int32_t SkipPrevData() override;
  int32_t GoToFieldOffset(int32_t nField, int32_t* pnReached) override;
  int32_t GoToTimeOffset(double* pSeconds) override;
  int OnPictureDescriptor(const uint8_t* pValue, uint64_t nLength) override;
  double GetTimeAtOffset(uint64_t nOffset) override;

 private:
  // After a move of the read position: the read-ahead stays when the move
  // succeeded and the read buffer still ends where it did, else it is dropped.
  void SettleReadAhead(bool bHad, uint64_t nEndBefore, bool bOk);
  void DropReadAhead();
  uint64_t BufferEnd() const;

  std::vector<uint8_t> m_descriptor;
  std::vector<uint8_t> m_skip;
};

class CP2XMLVideoReader : public CP2VideoReader {
 public:
  explicit CP2XMLVideoReader(std::string sName = "CP2XMLVideoReader") : CP2VideoReader(std::move(sName)) {}

  int32_t Initialize(int32_t nMode) override;
  int32_t GetInOut(uint32_t* pIn, uint32_t* pOut, int32_t* pVideoSystem) override;
  const CP2XMLParser& Parser() const { return m_parser; }

 private:
  CP2XMLParser m_parser;
};

class CP2AudioReader : public CP2DataReader {
 public:
  explicit CP2AudioReader(std::string sName = "CP2AudioReader");

  int32_t Initialize(int32_t nMode) override;
  int32_t GetAudioChannels(int32_t* pChannels, int32_t nCapacity) override;
  int32_t GetAudioFormats(std::vector<VrkDataReader::AudioFormat>& formats) override;
  int32_t GoToFieldOffset(int32_t nField, int32_t* pnReached) override;
  int32_t GoToTimeOffset(double* pSeconds) override;
  int32_t GetPictureFormat(int32_t* pRate, int32_t* pUnitSize, uint8_t* pAspect) override;
  void SetParameters(std::shared_ptr<zok::IGenericParameters> params) override;
  int OnSoundDescriptor(const uint8_t* pValue, uint64_t nLength) override;
  double GetTimeAtOffset(uint64_t nOffset) override;

  double DurationSeconds() const { return m_dDurationSeconds; }

 private:
  uint32_t m_nQuantisationBits = 16;
  double m_dDurationSeconds = 0;
};
