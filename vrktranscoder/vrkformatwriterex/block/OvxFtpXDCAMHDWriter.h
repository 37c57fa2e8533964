#pragma once

// XDCAM HD (MPEG-2 long GOP) streamed to video servers over FTP: pictures
// are collected per GOP with their audio fields and ancillary packets and
// handed to the block writer as one GOP when the next I picture arrives or
// the clip is closed.

#include "vrktranscoder/vrkformatwriterex/block/OvxFtpFormatWriter.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/track.h"
#include "zok/core/media/video_sample.h"

#include <memory>
#include <vector>

class COvxFtpXDCAMHDWriter : public COvxFtpFormatWriter {
 public:
  static constexpr std::uint32_t kPrivateDataBytes = 65536;

  explicit COvxFtpXDCAMHDWriter(VrkMXFInfoEx* info, const VrkWriterSettings* settings = nullptr,
                                ClientFactory factory = {});
  ~COvxFtpXDCAMHDWriter() override;

  int Initialize(const WriterInit& init) override;
  void CloseWriter() override;
  int WriteVideoFrame(const std::uint8_t* picture, std::uint32_t size, float** channels, std::uint32_t samples,
                      std::uint32_t channelCount) override;
  int WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) override;
  int SetBlockTypeFromSize() override;

  int WriteGop();
  // What the GOP written by the last CloseWriter gave (0 when none was
  // written); a failure is also reported to the report handler.
  int GetCloseResult() const { return m_nCloseResult; }
  std::uint32_t GetFieldsWritten() const { return m_nFieldsWritten; }

 protected:
  std::uint32_t RequiredBlockSize() const override { return 0x800000; }

 private:
  void ResetGop();

  std::shared_ptr<const zok::ITrack> m_videoTrack;
  std::shared_ptr<const zok::ITrack> m_audioTrack;
  std::shared_ptr<const zok::ITrack> m_ancillaryTrack;
  std::shared_ptr<zok::IGOPSample> m_gop;
  std::vector<std::shared_ptr<zok::IAudioSample>> m_audioFields;
  std::vector<std::shared_ptr<const zok::IBuffer>> m_ancillary;
  bool m_bProgressive = false;
  std::vector<std::uint8_t> m_privateData;
  int m_nCloseResult = 0;
};
