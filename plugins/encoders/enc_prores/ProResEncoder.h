#pragma once

// The ProRes 422 encoder: pictures converted to the target's UYVY layout,
// compressed by the ProRes library and written with their audio to a
// QuickTime movie, the maker's MXF block files or a server clip.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "plugins/encoders/enc_prores/ProResConfigTags.h"
#include "vrktranscoder/encoder/VrkEncoder.h"

class CVrkFormatWriter;
class IVrkFormatDataWriterFactory;
typedef struct WPREncoder* WPREncoderHandle;

namespace VrkEncoder {

class CProResEncoder : public CVrkEncoder {
 public:
  // The plug-in keeps its report handler when handed a null one.
  static constexpr bool kKeepsReportHandlerOnNull = true;

  CProResEncoder();
  ~CProResEncoder() override;

  void ParseConfigTag(const CXMLEncoderConfig::XmlTag& tag) override;
  void ResetConfig() override;
  int ApplyConfig() override;
  int InitFrameFormat(int channels, int width, int height, int scanMode) override;
  int SetAncillaryData(const zok::ISampleContainer::AncillarySamples& samples) override;
  int SetupTargetFormat(int srcWidth, int srcHeight, int channels) override;
  int AddFrame(std::uint8_t* data, int width, int height, int chroma, std::uint32_t fourCC, float** audio,
               int samples, int channels) override;
  int WriteFrame(const std::uint8_t* data, int size, float** audio, int samples, int channels) override;
  int Config(const char* target, const char* xml) override;
  int Close(int mode) override;

  const ProResTagValues& Tags() const { return m_tags; }
  std::uint32_t CodecFourCC() const { return m_nCodecFourCC; }
  int InterlaceMode() const { return m_nInterlace; }
  int TargetBitRate() const { return m_nVideoRate; }
  int FramesWritten() const { return m_nFramesWritten; }

 protected:
  // One picture of the target size into OUT; 0 and its size in *written.
  virtual int EncodePicture(std::uint8_t* picture, std::uint8_t* out, int capacity, int* written);

 private:
  int InitVideo();
  int InitMux();
  int CloseLocked(int mode);
  int WritePicture(std::uint8_t* picture, const AudioChunk& audio);

  ProResTagValues m_tags;
  std::shared_ptr<IVrkFormatDataWriterFactory> m_pDataWriters;
  WPREncoderHandle m_pCodec = nullptr;
  std::uint32_t m_nCodecFourCC = 0;
  int m_nInterlace = 0;
  std::vector<std::uint8_t> m_output;
  // The clip information of the target; declared before the writer, which
  // may point at it.
  VrkMXFInfoEx m_clipInfo;
  std::unique_ptr<CVrkFormatWriter> m_pWriter;
  int m_nWriterChannels = 0;
  int m_nFramesWritten = 0;
  int m_nFramesPushed = 0;
};

}  // namespace VrkEncoder
