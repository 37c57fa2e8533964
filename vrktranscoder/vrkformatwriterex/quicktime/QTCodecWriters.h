#pragma once

// QuickTime destinations for DV, DVCPRO, DVCPRO 50, DVCPRO HD, DNxHD,
// AVC-Intra and IMX essence: each is a format writer and a movie writer at
// once, and adds the codec's geometry, samples and sample description.

#include "mediavocab/codec/AVCIntraHelper.h"
#include "vrktranscoder/vrkformatwriterex/base/VrkFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTFileWriter.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTWriterConstructors.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The format-writer operations every QuickTime codec writer shares.
class CQTCodecWriter : public CQTFileWriter, public CVrkFormatWriter {
 public:
  explicit CQTCodecWriter(std::uint8_t flags);
  CQTCodecWriter(std::uint8_t flags, std::shared_ptr<IVrkFormatDataWriterFactory> factory);

  void ConfigWriter(const char* writerConfig, const char* clipMetadata) override;
  std::string GetWriterInfoXml() override;
  int Open(const std::string& path) override;
  void CloseWriter() override;
  void SetInOut(std::uint32_t in, std::uint32_t out) override;
  void SetDuration(std::uint32_t length) override;

  // The 78-byte QuickTime video sample description.
  struct VideoDescription {
    std::uint16_t version = 0, revision = 0;
    const char* vendor = "\0\0\0\0";
    std::uint32_t temporalQuality = 0, spatialQuality = 0;
    std::string compressor;
  };
  std::string VideoDescriptionBytes(const VideoDescription& d) const;
  static void PutExtension(std::string& p, const char* type, const std::string& fields);
  static std::string Colr();
  static std::string Fiel(std::uint8_t count, std::uint8_t detail);
  static std::string Pasp(std::uint32_t h, std::uint32_t v);
  static std::string Clap(std::uint32_t w, std::uint32_t h);
  // Pixel aspect of a standard-definition picture.
  std::string StandardPasp() const;

 protected:
  void QTReportMasterFile(const std::string& path) override;
  std::vector<std::shared_ptr<zok::IAncillarySample>>* PendingAncillary() override { return &m_ancillaryQueue; }
  // Base initialisation, aspect code, movie initialisation, captions.
  int InitializeMovie(const WriterInit& init, std::uint32_t durationFields);
  void SetVideoChunkLength(std::uint32_t length);
  // Writer-information report of a growing reference movie.
  void ReportInfoWhileGrowing();
  int WriteTail(const std::uint8_t* sample, std::uint32_t size, float** channels, std::uint32_t samples,
                std::uint32_t channelCount, bool chunkFlag = true);
  void ReportCloseInfo();
  virtual void FreeCodecBuffers() {}
  virtual std::int32_t VideoCodecCode() const = 0;
  bool AddWriterInfo(MSXMLWrapper2::CXmlNode& root) override;
};

class CQTDVWriter : public CQTCodecWriter {
 public:
  // DV kinds: 0 DV, 1 DVCPRO, 2 DVCPRO 50, 3 DVCPRO HD.
  CQTDVWriter(std::uint8_t flags, std::int32_t dvKind);
  // Closes here, while the codec's sample description can still be built.
  ~CQTDVWriter() override { QTCloseFile(); }
  int Initialize(const WriterInit& init) override;
  int WriteVideoFrame(const std::uint8_t* picture, std::uint32_t size, float** channels,
                      std::uint32_t samplesPerChannel, std::uint32_t channelCount) override;
  int OpenAndInitialize(const std::string& path, std::uint8_t videoSystem, std::int32_t bitRate, int audioChannels,
                        bool stereo, const CTimeCode& start);
  void BuildVideoSampleDescription(CQTAtom* stsd) override;
  std::string GetPixelAspectRatioName() override;
  std::string GetFieldDominanceName() override;

 protected:
  std::int32_t VideoCodecCode() const override;
  int InitializeDV(const WriterInit& init);
  std::int32_t dvKind;
};

class CQTDVHDWriter : public CQTDVWriter {
 public:
  explicit CQTDVHDWriter(std::uint8_t flags) : CQTDVWriter(flags, 3) {}
  // Closes here, while the codec's sample description can still be built.
  ~CQTDVHDWriter() override { QTCloseFile(); }
  int Initialize(const WriterInit& init) override;
  void BuildVideoSampleDescription(CQTAtom* stsd) override;

 protected:
  std::int32_t VideoCodecCode() const override { return progressive ? 7 : 8; }
  std::uint8_t progressive = 0;
};

class CQTDNxHDWriter : public CQTCodecWriter {
 public:
  explicit CQTDNxHDWriter(std::uint8_t flags);
  // Closes here, while the codec's sample description can still be built.
  ~CQTDNxHDWriter() override { QTCloseFile(); }
  int Initialize(const WriterInit& init) override;
  int WriteVideoFrame(const std::uint8_t* picture, std::uint32_t size, float** channels,
                      std::uint32_t samplesPerChannel, std::uint32_t channelCount) override;
  void CloseWriter() override;
  void BuildVideoSampleDescription(CQTAtom* stsd) override;

 protected:
  std::int32_t VideoCodecCode() const override { return 5; }
  bool AddWriterInfo(MSXMLWrapper2::CXmlNode& root) override;
  void FreeCodecBuffers() override { std::vector<std::uint8_t>().swap(dnxFrameBuffer); }
  std::int32_t dnxFieldsPerFrame = 0;
  std::int32_t dnxCompressionId = 0;
  std::int32_t dnxPictureSize = 0;
  std::int32_t dnxPendingPictures = 0;
  std::vector<std::uint8_t> dnxFrameBuffer;
};

class CQTAVCIntraWriter : public CQTCodecWriter {
 public:
  CQTAVCIntraWriter(std::uint8_t flags, std::shared_ptr<IVrkFormatDataWriterFactory> factory);
  // Closes here, while the codec's sample description can still be built.
  ~CQTAVCIntraWriter() override { QTCloseFile(); }
  int Open(const std::string& path) override;
  int Initialize(const WriterInit& init) override;
  int WriteVideoFrame(const std::uint8_t* picture, std::uint32_t size, float** channels,
                      std::uint32_t samplesPerChannel, std::uint32_t channelCount) override;
  int OpenAndInitialize(const std::string& path, std::uint8_t videoSystem, std::int32_t bitRate, int audioChannels,
                        bool stereo, const CTimeCode& start);
  void BuildVideoSampleDescription(CQTAtom* stsd) override;
  std::string GetPixelAspectRatioName() override;

 protected:
  std::int32_t VideoCodecCode() const override { return class50 ? (progressive ? 12 : 13) : (progressive ? 10 : 11); }
  void SetGeometry(std::int32_t pictureHeight);
  std::uint8_t progressive = 0;
  std::uint8_t class50 = 0;
  bool classKnown = false;
  std::int32_t initHeight = -1;
  std::vector<std::uint8_t> headerBuffer;
  CVrkAVCIntraHelper avcHelper;
};

class CQTIMXWriter : public CQTCodecWriter {
 public:
  explicit CQTIMXWriter(std::uint8_t flags);
  // Closes here, while the codec's sample description can still be built.
  ~CQTIMXWriter() override { QTCloseFile(); }
  int Initialize(const WriterInit& init) override;
  int WriteVideoFrame(const std::uint8_t* picture, std::uint32_t size, float** channels,
                      std::uint32_t samplesPerChannel, std::uint32_t channelCount) override;
  void CloseWriter() override;
  void BuildVideoSampleDescription(CQTAtom* stsd) override;
  std::string GetPixelAspectRatioName() override { return videoSystem == 3 ? "PAL-601" : "NTSC-601"; }

  // Picture and sample sizes of a bit rate in a video system.
  static std::uint32_t PictureSizeFor(std::uint32_t bitRate, std::uint8_t videoSystem);
  static std::uint32_t SampleSizeFor(std::uint32_t pictureSize);

 protected:
  std::int32_t VideoCodecCode() const override { return 4; }
  void FreeCodecBuffers() override { std::vector<std::uint8_t>().swap(imxSample); }
  void LayOutSample();
  std::uint32_t imxBitRate = 0;
  std::uint32_t imxPictureSize = 0;
  std::uint32_t imxSampleSize = 0;
  std::vector<std::uint8_t> imxSample;
};
