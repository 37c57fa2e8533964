#pragma once

// The source side of a file job: one media file opened through the media
// readers, described in the job's file information, sought by field and
// read frame by frame in the servers' layout (compressed video, server audio
// field blocks, ancillary samples).

#include <cstdint>
#include <ctime>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "formathandlers/handlers/BlockInfo.h"
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "mediavocab/codec/MediaCodes.h"
#include "toolbox/timecode/TimeCode.h"
#include "vrkdatareader/base/MediaFileTypes.h"
#include "zok/core/anc/ancillary_sample.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/track.h"

class CVrkFileReader;

using AncillarySampleList = std::vector<std::shared_ptr<zok::IAncillarySample>>;
using AudioSampleList = std::list<std::shared_ptr<zok::IAudioSample>>;

class CFormatHandler {
 public:
  static constexpr int kVideoInfoCount = 10;

  explicit CFormatHandler(MediaFileType nFileType) : m_nFileType(nFileType) {}
  virtual ~CFormatHandler() = default;
  CFormatHandler(const CFormatHandler&) = delete;
  CFormatHandler& operator=(const CFormatHandler&) = delete;

  // Takes ownership of READER (also on failure).
  virtual int OpenSrc(CVrkFileReader* pReader) = 0;
  // By default through a file reader made for the path with the settings.
  virtual int OpenSrc(const char* pszPath);
  virtual void CloseSrc() {}
  virtual int GetInOut(int* /*pIn*/, int* /*pOut*/, int* /*pVideoSystem*/) { return -1; }
  virtual int GoToSrcFieldOffset(int64_t /*nField*/, int64_t* /*pReached*/) { return -1; }
  // COUNT descriptors at *INFO for the frame at *DATA; the ancillary samples
  // the handler has for the frame replace LIST's content (LIST may be null
  // for handlers that keep none).
  virtual int GetNextVideoData(int* /*pCount*/, BlockVideoInfo** /*ppInfo*/, uint8_t** /*ppData*/,
                               AncillarySampleList* /*pList*/, bool /*bExact*/) {
    return -1;
  }
  virtual uint8_t* GetNextVideoFrame(int* /*pSize*/) { return nullptr; }
  virtual int GetNextAudioData(int* /*pCount*/, BlockAudioInfo** /*ppInfo*/, uint8_t** /*ppData*/) { return -1; }
  virtual uint8_t* GetAudioBuffer(int* /*pSize*/) { return nullptr; }
  virtual int InitVrkData(VrkMXFInfoEx* pInfo, int* pFieldsPerFrame, int* pMaxFrameSize, bool bKeepTcOffset,
                          const std::tm* pCreation) = 0;
  int InitVrkDataEx(VrkMXFInfoEx* pInfo, int* pFieldsPerFrame, int nUnused1, int nUnused2, const std::tm* pCreation);
  bool GetVideoSize(int* pWidth, int* pHeight) const;
  int GetVideoWidth() const { return m_videoInfo[0].nWidth; }
  // One sample per field handed out, appended to SAMPLES.
  int GetNextAudioSamples(AudioSampleList& samples, const std::shared_ptr<const zok::ITrack>& track,
                          const std::vector<int>& codecs);
  virtual int GetNextAudioSamples(AudioSampleList& samples, const std::shared_ptr<const zok::ITrack>& track) = 0;
  virtual bool IsSrcClosed() { return true; }
  MediaFileType GetFileType() const { return m_nFileType; }

  // The next frame's samples; throws FormatHandlerSampleReader::ReadStatus.
  std::shared_ptr<zok::ISampleContainer> ReadNextSamples(const VrkMXFInfoEx& info, CTimeCode timecode);

  const std::string& GetSourcePath() const { return m_szSrcPath; }
  // What made OpenSrc refuse the file, when the handler can say more than
  // its code (a file the source names that cannot be read); else empty.
  const std::string& OpenFailure() const { return m_sOpenFailure; }

 protected:
  void FillClipInfo(VrkMXFInfoEx* pInfo, int nIn, int nOut, int nVideoSystem, const std::tm* pCreation);
  // Cadence and block size of a video system (960 / 2944 at 50 Hz, else the
  // 801 x 4 + 800 cadence in 2432-byte blocks).
  void SetAudioCadence(int nVideoSystem);
  // The most sound samples of one field in any cadence.
  static constexpr uint32_t kMostSamplesPerField = 960;
  // CODEC: the record codec the handler reads the file as.
  void SetVideoInfos(qvn::media::OvxVideoCodec codec, int nWidth, int nHeight, int nFieldCount);
  void AppendAudioFieldSamples(AudioSampleList& samples, const std::shared_ptr<const zok::ITrack>& track,
                               const std::vector<int>& codecs, int count, const BlockAudioInfo* info, const uint8_t* data);
  void SetAudioInfos(int nSlots);

  BlockVideoInfo m_videoInfo[kVideoInfoCount];
  BlockAudioInfo m_audioInfo[2];
  int32_t m_nCadenceLength = 1;
  int32_t m_nSamplesPerField[5] = {960, 960, 960, 960, 960};
  int32_t m_nChannelBlockBytes = 2944;
  int32_t m_nCadenceIndex = 0;
  MediaFileType m_nFileType = MediaFileType::kUnknown;
  // Opens through OPEN after noting READER's file name; an exception is
  // logged with WHERE in front and gives -1.
  int OpenCatching(CVrkFileReader* pReader, const char* pszWhere, const std::function<int()>& open);

  std::string m_szSrcPath;
  std::string m_sOpenFailure;
};

// The declarations of the calls every handler answers itself, so that a new
// one is added in one place; a handler adds the optional calls it answers.
#define QVN_CFORMATHANDLER_OVERRIDES                                                                           \
  int GetInOut(int* pIn, int* pOut, int* pVideoSystem) override;                                               \
  int GoToSrcFieldOffset(int64_t nField, int64_t* pReached) override;                                          \
  int GetNextVideoData(int* pCount, BlockVideoInfo** ppInfo, uint8_t** ppData, AncillarySampleList* pList,     \
                       bool bExact) override;                                                                  \
  int GetNextAudioData(int* pCount, BlockAudioInfo** ppInfo, uint8_t** ppData) override;                       \
  int InitVrkData(VrkMXFInfoEx* pInfo, int* pFieldsPerFrame, int* pMaxFrameSize, bool bKeepTcOffset,           \
                  const std::tm* pCreation) override;                                                          \
  using CFormatHandler::GetNextAudioSamples;                                                                   \
  int GetNextAudioSamples(AudioSampleList& samples, const std::shared_ptr<const zok::ITrack>& track) override;

// The file's clip name, as the clip information stores it: a plain name
// without its extension (24 bytes at most) in ANSI form; any other in UTF-16
// form, at most 12 code units, never splitting a surrogate pair.
void SetClipNameFromPath(VrkMXFClipInfo& clip, const std::string& sPath);
// The date a file came to be: its birth time where the file system keeps
// one, else its modification time (UTC, time of day 0); false when neither.
bool GetFileCreationDate(const std::string& sPath, std::tm& date);
