#pragma once

// The handler of QuickTime movies, self-contained or referencing essence
// files beside them (complete or still written): the movie parsed by the
// QuickTime reader, one track-data object per video, sound and caption
// track, and essence read through a cache of 2 MiB buffers shared by the
// tracks of an interleaved movie.

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "formathandlers/handlers/FormatHandler.h"
#include "formathandlers/handlers/quicktime/QTTrackData.h"
#include "vrkdatareader/Vrk_QuickTime/QTDataReader.h"

// Bytes held back from the end of a growing reference file.
uint32_t QTRefGuardband();
void SetQTRefGuardband(uint32_t nBytes);

namespace qvn {
struct SettingsHooks;
}
// Points the settings' QuickTime reference hooks at this handler's
// process-wide write-check flag and guard band.
void AddQTRefSettingHooks(qvn::SettingsHooks& hooks);

class CFormatQTHandler : public CFormatHandler, public CQTDataReader {
 public:
  static constexpr uint32_t kCacheBufferBytes = 2097152;
  static constexpr uint64_t kNonInterleavedDistance = 52428800;
  static constexpr uint64_t kFarRequest = 104857600;
  // Initialize: a sound or caption track's reference file cannot be read
  // (OpenFailure names it).
  static constexpr int32_t kReferenceUnreadable = 501;

  using Sleeper = std::function<void(int)>;

  CFormatQTHandler(qvn::media::MediaFile nFileType, int nOpenMode);
  ~CFormatQTHandler() override;

  int OpenSrc(CVrkFileReader* pReader) override;
  int OpenSrc(const char* pszPath) override;
  void CloseSrc() override;
  using CQTDataReader::GetInOut;
  QVN_CFORMATHANDLER_OVERRIDES
  uint8_t* GetNextVideoFrame(int* pSize) override;
  uint8_t* GetAudioBuffer(int* pSize) override;
  bool IsSrcClosed() override { return !m_bSourceGrowing; }

  int32_t Initialize(int32_t nMode) override;

  // SIZE bytes at OFFSET of the movie through the cache: 0, 100 when they
  // cannot be served, or the reader's failure.
  int ReadData(uint64_t nOffset, uint32_t nSize, uint8_t* pDest);

  const std::string& Path() const { return m_sPath; }
  bool IsNonInterleaved() const { return m_bNonInterleaved; }
  bool CheckWriteAccess() const { return m_bCheckWriteAccess; }
  void SetCheckWriteAccess(bool b) { m_bCheckWriteAccess = b; }
  int HandlerVideoSystem() const { return static_cast<int>(GetVideoSystem()); }
  int InputChannels() const { return m_nInputChannels; }
  int OutputChannels() const { return m_nOutputChannels; }
  const CQTVideoTrackData* VideoTrack() const { return m_pVideoTrack.get(); }
  size_t SoundTrackCount() const { return m_soundTracks.size(); }
  const CQTSoundTrackData* SoundTrack(size_t i) const { return i < m_soundTracks.size() ? m_soundTracks[i].get() : nullptr; }
  bool HasCaptionTrack() const { return m_pCaptionTrack != nullptr; }
  const CQTClosedCaptionsTrackData* CaptionTrack() const { return m_pCaptionTrack.get(); }
  // Bytes of the movie file now.
  uint64_t SourceSize() const;
  // File reads the cache made (for the cache's tests).
  uint64_t CacheFileReads() const { return m_nCacheFileReads; }

  // Waits of growing sources go through these (tests make them instant).
  void SetWaitHooks(Sleeper sleep, Clock clock);
  void Sleep(int ms) const { m_sleep(ms); }
  std::chrono::steady_clock::time_point Now() const { return m_now(); }
  // Re-reads a growing movie's fragments, at most once a second.
  void RefreshGrowingMovie() { RefreshFragments(); }

 private:
  struct CacheBuffer {
    // kCacheBufferBytes, left unset: only the held bytes are read.
    std::unique_ptr<uint8_t[]> data;
    uint32_t held = 0;
    uint64_t offset = 0;
    uint64_t End() const { return offset + held; }
  };

  bool OpenCacheReader(const std::string& sPath);
  void ClearCache();
  uint64_t LowestTrackOffset() const;
  int ReadDirect(uint64_t nOffset, uint32_t nSize, uint8_t* pDest);
  int Serve(uint64_t nOffset, uint32_t nSize, uint8_t* pDest) const;

  bool m_bNonInterleaved = false;
  bool m_bSourceGrowing = false;
  std::string m_sPath;
  bool m_bCheckWriteAccess;
  int32_t m_nTrackCounter = 0;
  std::unique_ptr<CQTVideoTrackData> m_pVideoTrack;
  std::vector<std::unique_ptr<CQTSoundTrackData>> m_soundTracks;
  std::unique_ptr<CQTClosedCaptionsTrackData> m_pCaptionTrack;
  int32_t m_nFieldsPerFrame = 1;
  int32_t m_nInputChannels = 0;
  std::vector<uint8_t> m_audioBuffer;
  int32_t m_nOutputChannels = 0;
  std::list<CacheBuffer> m_cache;
  std::list<CacheBuffer> m_free;
  std::unique_ptr<CVrkFileReader> m_pCacheReader;
  uint64_t m_nReadPosition = 0;
  bool m_bReadCaptions;
  uint32_t m_nFieldParity = 0;
  VrkMXFInfoEx m_clipInfo;
  uint64_t m_nCacheFileReads = 0;
  Sleeper m_sleep;
  Clock m_now;
};
