#pragma once

// Writers of DV, DVCPRO 50 and DVCPRO HD frames: the base puts the frame's
// sound, as 16-bit samples with their AAUX packs, into the audio DIF blocks
// of each frame; the raw writer stores bare DIF frames whose subcode
// carries the start timecode.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "toolbox/timecode/TimeCode.h"
#include "vrktranscoder/vrkformatwriterex/base/VrkFormatWriter.h"

// A float sample as a 16-bit one: clamped to the 16-bit range, and never
// 0x8000 (the DV error code), which becomes 0x8001.
std::int16_t DVSampleFromFloat(float value);

class CDVWriter : public CVrkFormatWriter {
 public:
  static constexpr std::uint32_t kMaxSamples = 1920;
  static constexpr std::uint32_t kMaxChannels = 8;

  CDVWriter(std::shared_ptr<IVrkFormatDataWriterFactory> factory, std::int32_t fileFormat);
  explicit CDVWriter(std::int32_t fileFormat);

  virtual int WriteDVFrame(std::uint8_t* frame, std::uint32_t size, const std::int16_t* samples,
                           std::uint32_t samplesPerChannel, std::uint32_t channelCount);
  virtual void SetDVOption(std::uint8_t option) { m_nOption = option; }

  void SetStreamType(std::uint8_t videoSystem, std::int32_t bitRate);
  int WriteVideoFrame(const std::uint8_t* picture, std::uint32_t size, float** channels, std::uint32_t samplesPerChannel,
                      std::uint32_t channelCount) override;
  // Shuffles SAMPLES (channel after channel) into the audio blocks of FRAME
  // (SIZE bytes; the blocks beyond it are left alone).
  void ShuffleAudio(std::uint8_t* frame, std::uint32_t size, const std::int16_t* samples, std::uint32_t samplesPerChannel,
                    std::uint32_t channelCount);

  int DVRate() const { return m_nDVRate; }
  int Units() const { return m_nDVRate == 2 ? 4 : m_nDVRate == 1 ? 2 : 1; }
  bool Is625() const { return m_nVideoSystem == 3 || m_nVideoSystem == 6; }
  const std::array<std::uint8_t, 5>& SourcePack() const { return m_as; }
  const std::array<std::uint8_t, 5>& SourceControlPack() const { return m_asc; }

 protected:
  std::uint8_t m_nVideoSystem = 3;
  std::array<std::uint8_t, 5> m_as{0x50, 0x58, 0x10, 0xC2, 0xC0};
  std::array<std::uint8_t, 5> m_asc{0x51, 0x3D, 0xCF, 0xE4, 0xFF};
  std::uint32_t m_nSamplesPerChannel = 0;
  std::uint32_t m_nChannelCount = 0;
  std::vector<std::int16_t> m_samples;
  std::uint8_t m_nOption = 0;
  int m_nDVRate = 0;
  std::vector<std::uint8_t> m_frame;
};

class CRawDVWriter : public CDVWriter {
 public:
  explicit CRawDVWriter(std::shared_ptr<IVrkFormatDataWriterFactory> factory);
  ~CRawDVWriter() override;

  int Open(const std::string& path) override;
  int Initialize(const WriterInit& init) override;
  int MapAudioChannelCount(int) override { return 2 * Units(); }
  void CloseWriter() override;
  int WriteDVFrame(std::uint8_t* frame, std::uint32_t size, const std::int16_t* samples, std::uint32_t samplesPerChannel,
                   std::uint32_t channelCount) override;
  void SetInOut(std::uint32_t, std::uint32_t) override {}
  void SetDuration(std::uint32_t) override {}

  // Writes the timecode pack and the subcode sync-block ids into FRAME.
  void WriteSubcode(std::uint8_t* frame, std::uint32_t size) const;

 private:
  std::unique_ptr<IVrkDataWriter> m_pWriter;
  CTimeCode m_timecode;
};
