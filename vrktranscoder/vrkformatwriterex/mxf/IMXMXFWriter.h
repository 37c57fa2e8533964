#pragma once

// IMX (SMPTE 386M D-10) MXF files written without the MXF toolkit: the three
// template files are copied and patched, the header metadata rewritten in
// place, and every frame becomes one content package of the variant's fixed
// size, written through the data writer (so FTP destinations work too). At
// close the footer is appended and the header rewritten with the duration.

#include "vrktranscoder/vrkformatwriterex/base/VrkFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/mxf/MXFMetaDataUpdater.h"
#include "vrktranscoder/vrkformatwriterex/target/FrameFormatWriter.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The source of the set identifiers: 16 bytes of a new RFC 4122 version 1
// UUID, called from the writing thread; empty: libuuid's time-based one.
using ImxUuidSource = std::function<void(std::uint8_t out[16])>;

// The clock the pacing waits on.
class IImxPacingClock {
 public:
  virtual ~IImxPacingClock() = default;
  virtual std::chrono::steady_clock::time_point Now() = 0;
  virtual void SleepUntil(std::chrono::steady_clock::time_point when) = 0;
};

namespace ImxMxf {
struct Variant {
  std::uint32_t packageBytes;
  std::uint32_t soundOffset;
  std::uint8_t labelByte;
};
// By variant index 0 to 5 (30, 40, 50 Mb/s 625-line, then 525-line).
const Variant& VariantOf(int index);
// The variant index of a bit rate and video system, or -1 when refused.
int VariantIndex(std::int32_t bitRate, std::uint8_t videoSystem);
std::uint32_t PictureBytes(std::int32_t bitRate, std::uint8_t videoSystem);
// The AES3 word of one sample of channel CH (little-endian in the file);
// samples beyond +-1 are clamped, NaN is silence.
std::uint32_t Aes3Word(float sample, std::uint32_t bits, std::uint32_t channel);
}  // namespace ImxMxf

class CIMXMXFWriter : public CVrkFormatWriter, public CMXFMetaDataUpdater {
 public:
  static constexpr std::uint32_t kDataWriterSize = 2097152;
  static constexpr std::chrono::milliseconds kPacingWaitLimit{2500};

  CIMXMXFWriter(int audioBits, std::shared_ptr<IVrkFormatDataWriterFactory> factory, std::string templateFolder,
                std::uint32_t audioBufferBytes);
  ~CIMXMXFWriter() override;

  std::string GetWriterInfoXml() override;
  int Open(const std::string& path) override;
  int Initialize(const WriterInit& init) override;
  int MapAudioChannelCount(int) override { return m_nChannels; }
  void CloseWriter() override;
  int WriteVideoFrame(const std::uint8_t* picture, std::uint32_t size, float** channels,
                      std::uint32_t samplesPerChannel, std::uint32_t channelCount) override;
  int SetMaxTransferRate(std::uint32_t rate) override;
  void SetInOut(std::uint32_t, std::uint32_t) override {}
  void SetDuration(std::uint32_t) override {}
  virtual int WriteContentPackage(const std::uint8_t* picture, std::uint32_t size, std::uint32_t samples);

  // The folder the templates are read from (after Open).
  const std::string& TemplateFolder() const { return m_sTemplateFolder; }
  std::int64_t FramesWritten() const { return m_nFramesWritten; }
  std::uint32_t BufferedSamples() const { return m_nBuffered; }
  // Test seam: the clock of the pacing wait (null: the steady clock).
  void SetPacingClock(IImxPacingClock* clock);
  // Where the identifiers of the next Open come from.
  void SetUuidSource(ImxUuidSource source) { m_uuids = std::move(source); }

  // The templates of the running program: its share/quorvane/mxf-templates
  // (in the build as installed, beside bin/), else the installed folder.
  static std::string InstalledTemplateFolder();
  // PROGRAMFOLDER/../share/quorvane/mxf-templates/ when it holds the header
  // template, else "".
  static std::string TemplateFolderBeside(const std::string& programFolder);

 protected:
  void OnSet(const std::uint8_t* key, std::uint8_t* value, std::size_t length) override;

 private:
  int InitializeTemplates();
  void NewUuid(std::uint8_t out[16]);
  void HeaderTags(bool closing);
  // Patches the index segment at the cursor the walk left; false when the
  // segment is cut short.
  bool PatchIndexSegment(std::size_t at);
  int RewriteHeader();
  void WriteFooter();
  void AddAudio(float** channels, std::uint32_t n, std::uint32_t channelCount, std::uint32_t needed);
  void PutWord(std::size_t slot, std::uint32_t channel, std::uint32_t word);
  void ArmTimer(std::uint64_t units);
  void Pace();
  const std::array<std::uint8_t, 16>& NewId();
  void ReleaseAll();

  std::string m_sTemplateFolder;
  std::string m_sPath;
  std::unique_ptr<IVrkDataWriter> m_pWriter;
  std::uint32_t m_nBits;
  int m_nChannels;
  std::vector<std::uint8_t> m_header;
  std::vector<std::uint8_t> m_package;
  std::vector<std::uint8_t> m_audio;  // 32-byte sample slots
  std::uint32_t m_nAudioSlots;
  std::uint32_t m_nBuffered = 0;

  int m_nVariant = -1;
  std::uint32_t m_nPictureBytes = 0;
  std::uint8_t m_nAspect = 2;
  std::int32_t m_nBitRate = 0;
  std::int32_t m_nAudioChannels = 0;
  std::int32_t m_nWidth = -1, m_nHeight = -1;
  std::uint32_t m_nDuration = 0;
  std::uint8_t m_nVideoSystem = 3;
  std::vector<std::uint32_t> m_pattern{1920};
  std::size_t m_nPatternPos = 0;
  CTimeCode m_timecode;
  CTimeCode m_startTimecode;
  std::int64_t m_nFramesWritten = 0;
  std::uint16_t m_nContinuity = 0;
  std::uint64_t m_nBytesWritten = 0;

  std::uint32_t m_nPacingRate = 0;
  std::optional<std::chrono::steady_clock::time_point> m_timerDue;
  IImxPacingClock* m_pClock;

  bool m_bRenewIds = false;
  std::vector<std::array<std::uint8_t, 16>> m_ids;
  std::size_t m_nTrackCursor = 0, m_nTrackEnd = 0, m_nDescriptor = 0;
  std::array<std::uint8_t, 32> m_materialUmid{}, m_fileUmid{};
  ImxUuidSource m_uuids;
};

// Adds CIMXMXFWriter to a writer constructor table; its writers take their
// identifiers from UUIDS.
void AddIMXMXFWriterConstructors(CWriterConstructorTable& table, ImxUuidSource uuids = {});
