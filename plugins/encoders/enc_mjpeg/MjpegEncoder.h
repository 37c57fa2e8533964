#pragma once

// The M-JPEG encoder: every raw picture coded as one JPEG per field (one per
// frame for a progressive target) by the JPEG field coder, written with its
// share of the audio through one writer: block MXF, QuickTime, Avid OP-Atom
// or a server clip over FTP. Compressed M-JPEG pictures go to the same writer
// unchanged.

#include <cstdint>
#include <memory>
#include <string>

#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "toolbox/threads/CriticalSection.h"
#include "plugins/encoders/enc_mjpeg/VrkJpegEncoder.h"
#include "vrktranscoder/encoder/VrkEncoder.h"

class CVrkFormatWriter;
class IVrkFormatDataWriterFactory;

namespace VrkEncoder {

// Target formats of FType.
enum MjpegTarget : int { kMjpegVrkMxf = 0, kMjpegQuickTime = 1, kMjpegOPAtom = 2 };

// The own tags, after the common ones; names match by their leading
// characters, without case.
struct MjpegTagValues {
  int targetFormat = kMjpegVrkMxf;
  bool multiBand = false;
  bool externalRef = false;
  std::string externalPath;  // kept across resets
  bool blocks8MB = false;
  int audioBits = 24;
  bool asyncWriterSet = false;
  bool asyncWriter = false;
};
// False when the tag is none of them. Half and VWidth change the common values.
bool ParseMjpegTag(const CXMLEncoderConfig::XmlTag& tag, MjpegTagValues& values, CommonEncoderConfig& common);

class CMXF_Mjpeg_Encoder : public CVrkEncoder {
 public:
  static constexpr std::int32_t kInitialOutput = 262144;
  static constexpr std::int32_t kMaxOutput = 1048576;

  explicit CMXF_Mjpeg_Encoder(const VrkJpeg::JpegLibrary& library = VrkJpeg::PlatformJpegLibrary());
  ~CMXF_Mjpeg_Encoder() override;

  QVN_VRKENCODER_VIDEO_OVERRIDES

  // Read access for tests.
  const MjpegTagValues& Tags() const { return m_tags; }
  std::shared_ptr<zok::IVideoParameters> NewSourceVideoParameters() const override;
  int CodecVariant() const { return m_nCodecVariant; }
  int DisplayHeight() const { return m_nDisplayHeight; }
  int AvidExtraLines() const { return m_nAvidExtraLines; }
  int TopOffset() const { return m_nAvidExtraLines != 0 ? m_nAvidExtraLines : m_nDisplayHeight - m_nTargetHeight; }
  bool KeepFlag() const { return !m_bTargetProgressive && m_nTargetVideoSystem == 4; }
  std::uint32_t TargetFourCC() const { return m_nTargetFourCC; }
  int PictureBudget() const { return m_nBudget; }
  int FieldCounter() const { return m_nFieldCounter; }
  int OutputSize() const { return m_nOutputSize; }
  int VideoRate() const { return m_cfg.videoRate; }
  bool HasWriter() const { return m_pWriter != nullptr; }
  VrkJpeg::VrkJpegEncoder& Coder() { return m_coder; }

 private:
  int InitWriter();
  // Grows the output buffer by one step; false at the limit.
  bool GrowOutput();

  VrkJpeg::VrkJpegEncoder m_coder;
  MjpegTagValues m_tags;
  VrkTbx::CCriticalSectionLock m_lock;  // re-entrant: PushFrame's raw path already holds it around AddFrame
  std::shared_ptr<IVrkFormatDataWriterFactory> m_pDataWriters;
  VrkMXFInfoEx m_clipInfo;
  std::unique_ptr<CVrkFormatWriter> m_pWriter;
  std::unique_ptr<std::uint8_t[]> m_outputStore;
  std::uint8_t* m_pOutput = nullptr;  // 128-byte aligned inside the store
  std::int32_t m_nOutputSize = 0;
  std::int32_t m_nBudget = -1;
  int m_nCodecVariant = 1;
  int m_nAvidExtraLines = 0;
  int m_nDisplayHeight = 0;
  int m_nFieldCounter = 0;
  int m_nWriterChannels = 0;
  std::vector<std::uint8_t> m_fieldCopy;
};

}  // namespace VrkEncoder
