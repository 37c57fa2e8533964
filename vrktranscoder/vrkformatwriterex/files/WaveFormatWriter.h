#pragma once

// WAV and broadcast-wave files of 48 kHz integer PCM: the destination's
// audio channels in groups (from the "<ChannelsMap>" configuration, else
// pairs), one interleaved file per group; the picture is ignored.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vrktranscoder/vrkformatwriterex/base/VrkFormatWriter.h"
#include "zok/core/media/buffer.h"

class CPCMWriter {
 public:
  virtual ~CPCMWriter();
  // One data writer for the target path (COUNT below 2) or one per numbered
  // name; 0 when at least one could be made, else 1.
  // REPORT is given the master file's name; each further file made is
  // reported to HANDLER as a further file.
  int CreateWriters(const std::string& path, VrkCommon::IReportHandler* handler, std::size_t count,
                    const std::shared_ptr<IVrkFormatDataWriterFactory>& factory,
                    const std::function<void(const std::string&)>& report);
  void CloseWriters();

 protected:
  std::vector<std::unique_ptr<IVrkDataWriter>> m_writers;
};

// File I of several: "." and I (two digits at least) in front of the last
// '.' of PATH, or appended when it has none.
std::string NumberedWaveName(const std::string& path, std::size_t index);
// The channel groups of a map text ("0 1;2 3;4"): at most 8 channels a
// group, empty groups dropped.
std::vector<std::vector<std::uint32_t>> ParseChannelsMap(const std::string& map);

class CWaveFormatWriter : public CVrkFormatWriter, public CPCMWriter {
 public:
  static constexpr std::uint32_t kPlainHeader = 44;
  static constexpr std::uint32_t kBextHeader = 658;
  // The largest file the 32-bit size fields describe.
  static constexpr std::uint64_t kMaxRiffBytes = 0xFFFFFFFFull;

  CWaveFormatWriter(std::shared_ptr<IVrkFormatDataWriterFactory> factory, std::uint32_t bitsPerSample, bool broadcastWave,
                    std::string channelsMap);
  ~CWaveFormatWriter() override;

  void ConfigWriter(const char* writerConfig, const char* clipMetadata) override;
  int Open(const std::string& path) override;
  int Initialize(const WriterInit& init) override;
  void CloseWriter() override;
  int WriteVideoFrame(const std::uint8_t* picture, std::uint32_t size, float** channels, std::uint32_t samplesPerChannel,
                      std::uint32_t channelCount) override;
  void SetInOut(std::uint32_t, std::uint32_t) override {}
  void SetDuration(std::uint32_t) override {}

  const std::string& ChannelsMap() const { return m_sChannelsMap; }
  bool BroadcastWave() const { return m_bBroadcastWave; }
  std::size_t FileCount() const { return m_files.size(); }

  // A hook for tests: the file size at which writes stop (default: what the
  // size fields can describe).
  void SetSizeLimitForTests(std::uint64_t bytes) { m_nSizeLimit = bytes; }

 private:
  struct WavFile {
    std::vector<std::uint32_t> channels;
    std::uint64_t written = 0;
    std::vector<std::uint8_t> header;
    std::uint32_t headerSize = kPlainHeader;
  };
  void BuildHeader(WavFile& f, std::uint32_t dataSize) const;

  std::string m_sTargetPath;
  std::string m_sChannelsMap;
  std::shared_ptr<zok::IBuffer> m_pBuffer;
  std::vector<WavFile> m_files;
  bool m_bBroadcastWave;
  std::uint32_t m_nBitsPerSample;
  std::string m_sDate;
  std::string m_sVarId;
  CTimeCode m_start;
  std::uint64_t m_nSizeLimit = kMaxRiffBytes;
};
