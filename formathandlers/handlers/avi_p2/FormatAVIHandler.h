#pragma once

// The handler of AVI files with DVCPRO, IMX or HD MPEG-2 I-frame video: the
// video stream through the AVI reader (DVCPRO frames put in the servers'
// DIF layout) and the PCM streams of the file (8 to 32 bits, any channel
// count), chunk by chunk, as server audio field blocks.

#include <cstdint>
#include <memory>
#include <vector>

#include "mediavocab/codec/DVCProHelper.h"
#include "formathandlers/handlers/FormatHandler.h"
#include "vrkdatareader/riff/AVIDataReader.h"

class CFormatAVIHandler : public CFormatHandler, public CAVIDataReader {
 public:
  class CAVIVideoProcessor {
   public:
    virtual ~CAVIVideoProcessor() = default;
    // The frame to hand out (FRAME itself by default); null when it cannot be made.
    virtual uint8_t* ProcessFrame(uint8_t* pFrame, uint32_t* pSize) {
      (void)pSize;
      return pFrame;
    }
  };
  class CAVIDVCProProcessor : public CAVIVideoProcessor, public CVrkDVCProHelper {
   public:
    CAVIDVCProProcessor() : CVrkDVCProHelper(255, 0) {}
    uint8_t* ProcessFrame(uint8_t* pFrame, uint32_t* pSize) override;
  };

  CFormatAVIHandler(qvn::media::VideoDataType nVideoType, qvn::media::MediaFile nFileType, int32_t nUnused = 0);
  ~CFormatAVIHandler() override;

  int OpenSrc(CVrkFileReader* pReader) override;
  int OpenSrc(const char* pszPath) override;
  void CloseSrc() override;
  using CAVIDataReader::GetInOut;
  QVN_CFORMATHANDLER_OVERRIDES

  int32_t Initialize(int32_t nMode) override;

  int TotalAudioChannels() const { return m_nTotalChannels; }
  int ChannelSlots() const { return m_nChannelSlots; }
  qvn::media::VideoDataType VideoType() const { return m_nVideoType; }

 private:
  struct AudioStream {
    const StreamRecord* stream = nullptr;
    std::vector<uint8_t> buffer;
    uint32_t held = 0;  // sample frames
    uint32_t chunk = 0;
    uint32_t offset = 0;  // in the current chunk's payload
    uint32_t channels = 1;
    uint32_t sampleBytes = 2;  // of one channel's sample
    uint32_t frameBytes = 0;
    bool silent = false;  // not integer PCM: its channels are silence
  };
  // Sample frames a stream's buffer holds at least: a field's and as many
  // again of the chunk read beyond it.
  static constexpr uint32_t kBufferedFrames = 2 * kMostSamplesPerField + 2;
  int ReadAudioChunk(AudioStream& s, uint32_t nOffset);
  bool ChunkPayload(const AudioStream& s, uint32_t nChunk, uint64_t* pAt, uint32_t* pLength);

  qvn::media::VideoDataType m_nVideoType;
  int32_t m_nFieldsPerFrame = 2;
  std::vector<uint8_t> m_frame;
  int32_t m_nTotalChannels = 0;
  std::vector<AudioStream> m_streams;
  std::vector<uint8_t> m_audioOut;
  int32_t m_nChannelSlots = 0;
  std::unique_ptr<CAVIVideoProcessor> m_pProcessor;
  // Audio chunks are read through a reader of their own, so the video
  // reader's window and file position stay as they are.
  std::unique_ptr<CVrkFileReader> m_pAudioFile;
  std::string m_sPath;
};
