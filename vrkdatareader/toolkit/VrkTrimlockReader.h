#pragma once

// One MXF file opened through the MXF toolkit stand-in: tracks by kind, an
// edit-unit position in the toolkit's numbering (the first stored unit is
// -origin), files still being written, and one edit unit of a track read
// into the caller's buffer. Errors inside travel as CError and leave each
// public operation as its code.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mediavocab/codec/MediaCodes.h"
#include "platform/mxftk/mxftk.h"
#include "vrkdatareader/base/VrkDataReader.h"

namespace VrkTrimlock {

// The clock of the growing wait, the duration refresh and the timings.
class IClock {
 public:
  virtual ~IClock() = default;
  virtual uint32_t NowMs() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
};
std::shared_ptr<IClock> SystemClock();

// Offset of the payload of a RIFF/RF64 "data" chunk in BYTES, or 0 when the
// bytes are not a WAVE header. The RF64 walk may end past LENGTH.
uint64_t FindWaveDataOffset(const uint8_t* bytes, uint64_t length);

// Track kinds of the reader.
inline constexpr int kTrackVideo = 0;
inline constexpr int kTrackAudio = 1;
inline constexpr int kTrackData = 2;

struct Track {
  int kind = kTrackVideo;
  size_t stream = 0;  // ordinal among the tracks of its kind
};

struct AudioTrackInfo {
  int32_t sampleRate = 0;
  int32_t bitsPerSample = 0;
  int32_t channels = 0;
  float reserved = 0;
};

struct InOut {
  uint32_t in = 0;
  uint32_t out = 0;
  int32_t videoSystem = 0;
};

}  // namespace VrkTrimlock

class CMediaInformer {
 public:
  virtual ~CMediaInformer() = default;
  virtual qvn::media::MediaFile GetMediaFileType() const = 0;
  virtual qvn::media::VideoDataType GetVideoDataType() const = 0;
};

// Names the media-file and video data type of an MPEG-2 MXF file.
class CMPEG2MediaInformer : public CMediaInformer {
 public:
  CMPEG2MediaInformer(const qvn::platform::mxftk::PictureInfo& picture, const std::string& sOperationalPattern,
                      const std::vector<qvn::platform::mxftk::Identification>& identifications);
  qvn::media::MediaFile GetMediaFileType() const override { return m_nMediaFileType; }
  qvn::media::VideoDataType GetVideoDataType() const override { return m_nVideoDataType; }

 private:
  qvn::media::MediaFile m_nMediaFileType = qvn::media::MediaFile::kUnknown;
  qvn::media::VideoDataType m_nVideoDataType = qvn::media::VideoDataType::kUnknown;
};

// A CMPEG2MediaInformer for MPEG-2 video that is not SD intra-only; null
// otherwise.
std::unique_ptr<CMediaInformer> CreateMediaInformer(const qvn::platform::mxftk::PictureInfo& picture,
                                                    const std::string& sOperationalPattern,
                                                    const std::vector<qvn::platform::mxftk::Identification>& ids);

class CVrkTrimlockReader {
 public:
  // OPENMODE 2 (OP-Atom video) lets the toolkit use its own threads.
  explicit CVrkTrimlockReader(int32_t nOpenMode = 0,
                              std::shared_ptr<qvn::platform::mxftk::IMxfToolkit> toolkit = nullptr,
                              std::shared_ptr<VrkTrimlock::IClock> clock = nullptr);
  virtual ~CVrkTrimlockReader();
  CVrkTrimlockReader(const CVrkTrimlockReader&) = delete;
  CVrkTrimlockReader& operator=(const CVrkTrimlockReader&) = delete;

  bool Initialize(const std::string& sPath);
  virtual int32_t GoToFieldOffset(int64_t* pnField, bool bExact, int32_t nMode);
  virtual int32_t GoToTimeOffset(double* pSeconds);
  int32_t GoToDataStart();
  int32_t GoToDataEnd();
  int32_t SkipNextData();
  int32_t SkipPrevData();
  int64_t GetDuration(int32_t nUsable);
  int32_t GetInOut(VrkTrimlock::InOut& inOut);
  // 0 when data is there or the file no longer grows; 2 after about 31 s.
  int32_t WaitForGrowingStream();
  int32_t GetTrackDataAtEU(const VrkTrimlock::Track* pTrack, int64_t nUnit, uint8_t* pBuffer, uint32_t nSize,
                           uint32_t* pnOutSize, double* pTime);
  int32_t ReadVideoData(uint8_t* pBuffer, uint32_t nSize, uint32_t* pnOutSize, double* pTime);
  int32_t ReadDataTrackData(uint8_t* pBuffer, uint32_t nSize, uint32_t* pnOutSize, double* pTime);
  // PAIR -1 reads every audio track, n the tracks 2n and 2n+1.
  int32_t GetAudioSamples(uint8_t* pBuffer, uint32_t nSize, uint32_t* pnOutSize, double* pTime, int32_t nPair);
  int32_t GetAudioTrackInfos(std::vector<VrkTrimlock::AudioTrackInfo>& infos);
  bool GetVideoInfo(VrkDataReader::VideoInfo* pInfo);
  int32_t GetPictureDescriptorCode();
  bool HasData() const { return m_file != nullptr || !m_audioTracks.empty(); }
  void UpdateDurationFromTk();

  qvn::media::MediaFile GetMediaFileType() const { return m_nMediaFileType; }
  qvn::media::VideoDataType GetVideoDataType() const { return m_nVideoDataType; }
  int64_t Position() const { return m_nPosition; }
  int64_t Origin() const { return m_nOrigin; }
  uint32_t FieldsPerEditUnit() const { return m_nFieldsPerEditUnit; }
  double EditRate() const { return m_dEditRate; }
  int32_t VideoSystem() const { return m_nVideoSystem; }
  bool IsGrowing() const { return m_bGrowing; }
  bool IsOpAtom() const { return m_bOpAtom; }
  const qvn::platform::mxftk::PictureInfo* VideoDescriptor() const;
  size_t AudioTrackCount() const { return m_audioTracks.size(); }
  // Members of the OP-Atom set kept besides the opened file.
  size_t OpAtomMemberCount() const { return m_opAtomMembers.size(); }

 private:
  struct CError {
    std::string message;
    int32_t code;
  };
  void InitMembers();
  void CreateMxfInterfaces();
  int32_t SynchronizeOpAtomFiles();
  void IdentifyMediaType();
  void SetEditRate(double rate);
  int64_t UsableLength() const;
  void RefreshWhenDue();
  bool IsSdIntraOnly() const;
  // Essence of a track at a unit; false when the file holds no such unit.
  int ReadTrackUnit(const VrkTrimlock::Track& track, int64_t nIndex, std::vector<uint8_t>& bytes, bool& found);
  void DrainToolkitErrors(const char* pszWhere);
  bool ToolkitError() const;

  std::string m_sPath;
  std::shared_ptr<qvn::platform::mxftk::IMxfToolkit> m_toolkit;
  std::shared_ptr<VrkTrimlock::IClock> m_clock;
  std::unique_ptr<qvn::platform::mxftk::IMxfFile> m_file;
  std::unique_ptr<qvn::platform::mxftk::IMxfOpAtomSet> m_opAtomSet;
  std::vector<std::unique_ptr<qvn::platform::mxftk::IMxfFile>> m_opAtomMembers;
  bool m_bOpAtom = false;
  bool m_bGrowing = true;
  qvn::media::MediaFile m_nMediaFileType = qvn::media::MediaFile::kUnknown;
  qvn::media::VideoDataType m_nVideoDataType = qvn::media::VideoDataType::kUnknown;
  std::vector<VrkTrimlock::Track> m_videoTracks;
  std::vector<VrkTrimlock::Track> m_audioTracks;
  // Copies: a refresh of a growing file replaces the toolkit's descriptors.
  std::vector<std::optional<qvn::platform::mxftk::SoundInfo>> m_audioDescriptors;
  std::vector<VrkTrimlock::Track> m_dataTracks;
  int64_t m_nStartTimecode = 0;
  int64_t m_nPosition = 0;
  int64_t m_nOrigin = 0;
  int64_t m_nDuration = -1;
  int32_t m_nVideoSystem = 0;
  uint32_t m_nFieldsPerEditUnit = 2;
  double m_dEditRate = 1.0;
  int32_t m_nPictureDescriptorCode = 0;
  uint32_t m_nLastDurationCheck = 0;
  int64_t m_nLastIFrameUnit = 0;
  int32_t m_nOpenMode = 0;
  std::vector<uint8_t> m_unit;
};
