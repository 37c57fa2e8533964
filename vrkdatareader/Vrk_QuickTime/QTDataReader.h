#pragma once

// The reader of QuickTime and MP4 movies: walks the movie (and the fragments
// of a fragmented file), selects a track of the wanted kind and hands out its
// samples one data unit at a time (a group of pictures for long-GOP video).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/walk/FileWalk.h"
#include "toolbox/timecode/VideoSystem.h"
#include "vrkdatareader/Vrk_QuickTime/QTMediaTrack.h"
#include "vrkdatareader/base/VrkDataReader.h"

class CQTDataReader : public CVrkDataReader {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  CQTDataReader(int32_t nDataKind, std::string sName);
  ~CQTDataReader() override;

  QVN_VRKDATAREADER_FILE_OVERRIDES
  VrkDataReader::RationalTime GetStartOffset() override;
  // Writes the header that goes before the next unit (nothing when DEST is
  // null) and returns its length.
  virtual int32_t GetFrameHeader(uint8_t*) { return 0; }
  virtual int32_t GetSyncData(uint8_t* pDest, uint32_t nCapacity, uint32_t* pnSize);
  virtual bool SetActiveTrack(const std::shared_ptr<CQTMediaTrack>& track);
  virtual bool IsProgressive() { return m_nVideoSystem > 5; }

  bool SelectMediaTrack(uint32_t handler);
  bool SelectTrack(const std::shared_ptr<CQTMediaTrack>& track);
  bool ReadTCTrack();
  int32_t GoToNextSyncData();
  int32_t ReadBytesAt(uint8_t* pDest, uint32_t nCapacity, uint64_t nOffset, uint32_t nCount, uint32_t* pnWritten);
  bool CutToFileEnd(uint64_t nOffset, uint64_t* pnCount) const;
  bool CheckGrowingReference();
  bool SetReferenceFileSize(uint64_t nSize);
  VrkDataReader::_VideoDataType GetVideoDataType() const;
  int32_t GetStreamCount(int32_t nDataKind) const;
  bool GetTrackDataReference(int32_t nDataKind, int32_t nIndex, std::string* pName) const;
  bool IsFragmented() const;
  // The active track's duration in fields: its header's, or the sample
  // tables' when the header's is the "unknown" all-ones value or more than a
  // clip's signed field count holds; false when neither fits.
  bool GetDurationFields(uint32_t* pFields) const;

  // The movie walk.
  bool FindMovieAtom();
  qvn::platform::WalkBudget TopLevelBudget() const;
  bool ParseMovie();
  int32_t ParseTrack(uint32_t nSize);
  bool ParseMovieExtends(uint32_t nSize);
  bool ScanFragments();
  bool ParseMovieFragment(uint64_t nOffset, uint32_t nSize);
  void RefreshFragments();
  void RefreshAllFragments();
  std::shared_ptr<CQTMediaTrack> FindTrackById(uint32_t nId) const;
  void ClearTrackExtends();
  void ParseAllSampleTables();

  void SetClock(Clock clock) {
    m_clock = std::move(clock);
    m_lastRefresh = m_clock();
  }
  const std::vector<std::shared_ptr<CQTMediaTrack>>& Tracks() const { return m_tracks; }
  std::shared_ptr<CQTMediaTrack> ActiveTrack() const { return m_pActiveTrack; }
  uint32_t MovieTimescale() const { return m_nMovieTimescale; }
  int64_t MovieDuration() const { return m_nMovieDuration; }
  uint64_t MovieCreationTime() const { return m_nCreationTime; }
  uint32_t StartTimecode() const { return m_nStartTimecode; }
  VrkTbx::VideoSystem GetVideoSystem() const { return m_nVideoSystem; }
  bool IsGrowing() const { return m_bGrowing; }
  uint32_t CompleteChunks() const { return m_nCompleteChunks; }
  bool IsLongGop() const { return m_bLongGop; }
  void SetLongGop(bool b) { m_bLongGop = b; }
  // Why the active track's reference file could not be opened (empty when
  // it was, or when the track has no reference).
  const std::string& ReferenceError() const { return m_sReferenceError; }

 protected:
  // The path to open for the data reference SNAME of the movie SMOVIEPATH
  // (ResolveQTReference); empty, with the reason kept, when it is not read.
  std::string ReferencedPath(const std::string& sMoviePath, const std::string& sName);
  // Opens the active track's reference in the file reader; false, with the
  // reason kept, when it cannot be.
  bool OpenActiveReference();
  bool MakeAvailable(uint32_t n);
  bool StepOver(uint64_t nSize);
  bool BeforeLowerBound(uint32_t chunk, uint32_t sample) const;
  void AdvancePosition();
  bool StepBack(uint32_t* chunk, uint32_t* sample) const;

  uint32_t m_nWantedHandler;
  uint64_t m_nCreationTime = 0;
  uint32_t m_nStartTimecode = 0;
  uint32_t m_nMovieTimescale = 0;
  int64_t m_nMovieDuration = 0;
  VrkTbx::VideoSystem m_nVideoSystem = VrkTbx::VS_PAL;
  double m_dFieldDuration = 0.02;
  bool m_bHeaderPending = false;
  double m_dLastTime = 0.0;
  uint32_t m_nChunk = 0, m_nSample = 0;
  uint32_t m_nLowerChunk = 0, m_nLowerSample = 0;
  bool m_bLongGop = false;
  std::vector<std::shared_ptr<CQTMediaTrack>> m_tracks;
  std::shared_ptr<CQTMediaTrack> m_pActiveTrack;
  std::string m_sFileName;
  bool m_bGrowing = false;
  uint32_t m_nCompleteChunks = 0;
  bool m_bUnreadable = false;  // the active track's media cannot be opened
  std::string m_sReferenceError;
  Clock m_clock;
  std::chrono::steady_clock::time_point m_lastRefresh;
  bool m_bResumeSet = false;
  uint64_t m_nResumePosition = 0;
};

// IMX in QuickTime: the value of a KLV-wrapped sample without its key and
// length; other samples as they are. One sample per unit, no header.
class CQTIMXDataReader : public CQTDataReader {
 public:
  explicit CQTIMXDataReader(std::string sName) : CQTDataReader(1, std::move(sName)) {}
  int32_t GetSyncData(uint8_t* pDest, uint32_t nCapacity, uint32_t* pnSize) override;
};
