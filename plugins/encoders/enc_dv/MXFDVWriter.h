#pragma once

// DV 25 with four channels of 16-bit sound in MXF edit units of fixed size,
// written from template files: the header template patched and written
// first, one body template edit unit whose essence part is rebuilt per frame,
// a footer partition at close and the patched header written again.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "toolbox/timecode/TimeCode.h"
#include "vrktranscoder/vrkformatwriterex/base/VrkFormatWriter.h"

class IVrkDataWriter;

class CMXFDVWriter : public CVrkFormatWriter {
 public:
  static constexpr std::uint32_t kFormat = 2;  // MXF OP1a XDCAM

  // An empty folder takes "MXF Samples Path" of the registry, else the
  // templates installed with the program.
  CMXFDVWriter(std::shared_ptr<IVrkFormatDataWriterFactory> factory, const std::string& templatesFolder);
  ~CMXFDVWriter() override;

  int Open(const std::string& path) override;
  int Initialize(const WriterInit& init) override;
  int MapAudioChannelCount(int) override { return 4; }
  void CloseWriter() override;
  void ForceCloseWriter() override { CloseWriter(); }
  int WriteVideoFrame(const std::uint8_t* picture, std::uint32_t size, float** channels, std::uint32_t samplesPerChannel,
                      std::uint32_t channelCount) override;
  void SetInOut(std::uint32_t, std::uint32_t) override {}
  void SetDuration(std::uint32_t) override {}

  const std::string& TemplatesFolder() const { return m_sFolder; }
  std::uint64_t EditUnits() const { return m_nEditUnits; }
  std::size_t PendingFrames() const { return m_pending.size(); }
  // Samples of one edit unit per channel.
  std::uint32_t UnitSamples() const;
  // The folder of the templates built and installed with the program.
  static std::string InstalledTemplatesFolder();

 private:
  int WriteEditUnit(const std::uint8_t* frame, std::uint32_t size, std::uint32_t samples);
  void UpdateHeader(bool opening);
  bool Pal() const { return m_nVideoSystem == 3 || m_nVideoSystem == 6; }

  std::string m_sFolder;
  CTimeCode m_start, m_running;
  std::deque<std::vector<std::uint8_t>> m_pending;
  std::unique_ptr<IVrkDataWriter> m_pWriter;
  std::vector<std::uint8_t> m_header;
  std::vector<std::uint8_t> m_unit;
  std::uint32_t m_nUnitSize = 0;
  std::uint64_t m_nEditUnits = 0;
  std::uint64_t m_nWritten = 0;
  std::uint8_t m_nVideoSystem = 3;
  std::uint8_t m_nAspect = 2;
  std::array<std::vector<std::int16_t>, 4> m_audio;
  std::uint32_t m_nBuffered = 0;
};
