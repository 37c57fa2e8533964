#pragma once

// The PCM encoder's own writers: headerless interleaved integer PCM in one
// file, and headerless float or 16-bit files per channel or stereo pair.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "vrktranscoder/vrkformatwriterex/base/VrkFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/files/WaveFormatWriter.h"

namespace VrkEncoder {

// Float sample to a two's complement value of BYTES bytes: scaled by
// 2^(8 x bytes - 1) - 1, truncated toward zero and saturated; NaN gives 0.
std::int32_t RawPcmValue(float sample, int bytes);
// Float sample to 16 bits: scaled by 32768, truncated toward zero and
// saturated to -32768..32767; NaN gives 0.
std::int16_t ShortPcmValue(float sample);

// Headerless interleaved little-endian PCM of the writer's channel count.
class CPCMRawWriter : public CVrkFormatWriter {
 public:
  explicit CPCMRawWriter(int bytesPerSample);
  ~CPCMRawWriter() override;

  int Open(const std::string& path) override;
  // 0 channels closes and removes the file.
  int Initialize(const WriterInit& init) override;
  void CloseWriter() override;
  // 0 when every byte was written, 1 otherwise.
  int WriteVideoFrame(const std::uint8_t* picture, std::uint32_t size, float** channels, std::uint32_t samples,
                      std::uint32_t channelCount) override;
  void SetInOut(std::uint32_t, std::uint32_t) override {}
  void SetDuration(std::uint32_t) override {}

  int BytesPerSample() const { return m_nBytes; }

 private:
  std::string m_sPath;
  std::FILE* m_pFile = nullptr;
  int m_nBytes;
  int m_nChannels = 0;
  std::vector<std::uint8_t> m_block;
};

// Headerless 32-bit float (type 0) or 16-bit (any other type) files, one per
// channel or per stereo pair, through the data-writer factory.
class CPCMFormatWriter : public CVrkFormatWriter, public CPCMWriter {
 public:
  CPCMFormatWriter(std::shared_ptr<IVrkFormatDataWriterFactory> factory, int type);
  ~CPCMFormatWriter() override;

  int Open(const std::string& path) override;
  int Initialize(const WriterInit& init) override;
  void CloseWriter() override;
  int WriteVideoFrame(const std::uint8_t* picture, std::uint32_t size, float** channels, std::uint32_t samples,
                      std::uint32_t channelCount) override;
  void SetInOut(std::uint32_t, std::uint32_t) override {}
  void SetDuration(std::uint32_t) override {}

  std::size_t FileCount() const { return m_writers.size(); }

 private:
  int WriteBlock(std::size_t file, const void* data, std::uint32_t length);

  std::string m_sTargetPath;
  int m_nType;
  bool m_bStereo = false;
  bool m_bReady = false;
  std::vector<std::uint8_t> m_block;
};

}  // namespace VrkEncoder
