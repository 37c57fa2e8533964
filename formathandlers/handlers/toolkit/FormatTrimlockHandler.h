#pragma once

// The handler of long-GOP MPEG-2 MXF sources read through the MXF toolkit
// (XDCAM HD files, OP-Atom HDV clips): frames in the server's XDCAM HD layout
// (one KLV element padded to 512 bytes), the PCM of every audio track in
// server audio field blocks, 436M packets, files still being written.

#include <cstdint>
#include <memory>
#include <vector>

#include "formathandlers/audio/AudioHelpers.h"
#include "formathandlers/handlers/FormatHandler.h"
#include "toolbox/file/FileIoCommon.h"
#include "vrkdatareader/toolkit/VrkTrimlockReader.h"

class CFormatTrimlockHandler : public CFormatHandler {
 public:
  CFormatTrimlockHandler(int nToolkitMode, qvn::media::MediaFile nFileType, int nOpenMode,
                         std::shared_ptr<VrkTrimlock::IClock> clock = nullptr);
  ~CFormatTrimlockHandler() override = default;

  // The toolkit opens the file itself: the byte reader is only asked its name.
  int OpenSrc(CVrkFileReader* pReader) override;
  int OpenSrc(const char* pszPath) override;
  QVN_CFORMATHANDLER_OVERRIDES
  uint8_t* GetNextVideoFrame(int* pSize) override;
  uint8_t* GetAudioBuffer(int* pSize) override {
    if (pSize) *pSize = 0;
    return nullptr;
  }
  bool IsSrcClosed() override { return !m_bGrowing; }

  // Server-layout channel slots of the handed-out audio (the converter's).
  int AudioSlots() const { return m_pConverter ? static_cast<int>(m_pConverter->slots) : 0; }
  int ClipChannelSlots() const { return m_nChannelSlots; }

 private:
  struct ToolkitError {
    int32_t code;
  };
  // Reads one element of the current edit unit, growing BUFFER on 101.
  template <typename ReadFn>
  int32_t ReadGrowing(VrkTbx::CZeroedBuffer& buffer, uint32_t& size, ReadFn read);
  // The tracks whose samples are 16 or 24 bits; the others are dropped.
  void SelectAudioTracks();

  CVrkTrimlockReader m_reader;
  std::shared_ptr<AudioPCMConverter> m_pConverter;
  // Read buffers: 1 MiB at first, as large as a read needs after.
  VrkTbx::CZeroedBuffer m_audioRead, m_videoFrame, m_ancillary;
  std::vector<uint8_t> m_serverFrame;
  BlockVideoInfo m_videoRecord;
  BlockAudioInfo m_audioRecord;
  uint32_t m_nAudioFieldsBuilt = 0;
  bool m_bGrowing = false;
  int m_nChannelSlots = 0;
  int m_nChannels = 0;
  std::vector<VrkTrimlock::AudioTrackInfo> m_tracks;
  std::vector<bool> m_trackUsed;
  std::vector<std::vector<std::int32_t>> m_codes;
  bool m_bKeepAncillary;
  int m_nBitRate = 0;
};
