#pragma once

// Data readers of MPEG-2 MXF files through the MXF toolkit stand-in: the
// video reader gives units as stored with their display-order times and
// seeks to the start of the GOP that holds the asked frame; the audio reader
// gives every audio track (or one pair) of an edit unit, one after the other,
// without WAVE headers.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vrkdatareader/base/VrkDataReader.h"
#include "vrkdatareader/toolkit/VrkTrimlockReader.h"

class CMXFDataReaderTrimlock : public CVrkDataReader {
 public:
  CMXFDataReaderTrimlock(int32_t nDataKind, int32_t nOpenMode, std::string sName,
                         std::shared_ptr<qvn::platform::mxftk::IMxfToolkit> toolkit = nullptr,
                         std::shared_ptr<VrkTrimlock::IClock> clock = nullptr);

  // Opens PATH through the toolkit: 0, or -1.
  int32_t InitializePath(const std::string& sPath);
  // Takes the path of the file reader; a non-zero MODE drops the file reader
  // (the toolkit opens the file itself).
  int32_t Initialize(int32_t nMode) override;
  bool IsOpen() override;
  bool GetVideoInfo(VrkDataReader::VideoInfo* pInfo) override;
  int32_t SkipNextData() override { return m_trimlock.SkipNextData(); }
  int32_t SkipPrevData() override { return m_trimlock.SkipPrevData(); }
  int32_t GoToFieldOffset(int32_t nField, int32_t* pnReached) override;
  int32_t GoToTimeOffset(double* pSeconds) override { return m_trimlock.GoToTimeOffset(pSeconds); }
  int32_t GetInOut(uint32_t* pIn, uint32_t* pOut, int32_t* pVideoSystem) override;
  int32_t GoToDataStart() override { return m_trimlock.GoToDataStart(); }
  int32_t GoToDataEnd() override { return m_trimlock.GoToDataEnd(); }

  qvn::media::MediaFile GetMediaFileType() const { return m_trimlock.GetMediaFileType(); }
  CVrkTrimlockReader& Trimlock() { return m_trimlock; }

 protected:
  CVrkTrimlockReader m_trimlock;
};

class CMXFVideoReaderTrimlock : public CMXFDataReaderTrimlock {
 public:
  explicit CMXFVideoReaderTrimlock(int32_t nOpenMode = 0, std::string sName = "CMXFVideoReaderTrimlock",
                                   std::shared_ptr<qvn::platform::mxftk::IMxfToolkit> toolkit = nullptr,
                                   std::shared_ptr<VrkTrimlock::IClock> clock = nullptr);
  int32_t GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  // Snaps to the index (the start of the GOP).
  int32_t GoToFieldOffset(int32_t nField, int32_t* pnReached) override;
  int32_t GetPictureFormat(int32_t* pRate, int32_t* pUnitSize, uint8_t* pAspect) override;
};

class CMXFAudioReaderTrimlock : public CMXFDataReaderTrimlock {
 public:
  explicit CMXFAudioReaderTrimlock(std::string sName = "CMXFAudioReaderTrimlock",
                                   std::shared_ptr<qvn::platform::mxftk::IMxfToolkit> toolkit = nullptr,
                                   std::shared_ptr<VrkTrimlock::IClock> clock = nullptr);
  int32_t GetAudioChannels(int32_t* pChannels, int32_t nCapacity) override;
  int32_t GetAudioFormats(std::vector<VrkDataReader::AudioFormat>& formats) override;
  // n >= 0 the pair n, -1 all tracks; other negative values only return the
  // current selection.
  int32_t SelectDataStream(int32_t nIndex) override;
  int32_t GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  // Sample rate and bits of the first track.
  int32_t GetPictureFormat(int32_t* pRate, int32_t* pUnitSize, uint8_t* pAspect) override;

 private:
  int32_t m_nSelectedPair = -1;
};
