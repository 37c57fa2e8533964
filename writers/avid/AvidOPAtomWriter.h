#pragma once

// The format writer of every Avid OP-Atom target: it picks the toolkit
// writer (XDCAM HD, the H.264 proxy, DNxHD when asked) or the in-process
// writer and forwards the writer operations to it.

#include <cstdint>
#include <memory>
#include <string>

#include "mediavocab/codec/MediaCodes.h"
#include "vrktranscoder/vrkformatwriterex/base/VrkFormatWriter.h"

class CWriterConstructorTable;

class CAvidOPAtomWriter : public CVrkFormatWriter {
 public:
  CAvidOPAtomWriter(qvn::media::OvxVideoCodec videoCodec, std::int32_t audioType, std::int32_t audioBits, bool toolkitForDnxhd);
  ~CAvidOPAtomWriter() override;

  // Which implementation a codec type and flag get.
  static bool UsesToolkit(qvn::media::OvxVideoCodec videoCodec, bool toolkitForDnxhd);

  void SetReportHandler(VrkCommon::IReportHandler* handler) override;
  void ConfigWriter(const char* writerConfig, const char* clipMetadata) override;
  std::string GetWriterInfoXml() override;
  int Open(const std::string& path) override;
  int Initialize(const WriterInit& init) override;
  void CloseWriter() override;
  int WriteVideoFrame(const std::uint8_t* picture, std::uint32_t size, float** channels,
                      std::uint32_t samplesPerChannel, std::uint32_t channelCount) override;
  int WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) override;
  void SetInOut(std::uint32_t in, std::uint32_t out) override;
  void SetDuration(std::uint32_t length) override;

  CVrkFormatWriter* Implementation() const { return m_impl.get(); }

 private:
  std::unique_ptr<CVrkFormatWriter> m_impl;
};

// "CAvidOPAtomWriter" for the factory's codec types (M-JPEG, IMX, DNxHD,
// DVCPRO, AVC-Intra, DV; XDCAM HD).
void AddAvidOPAtomWriterConstructors(CWriterConstructorTable& table);
