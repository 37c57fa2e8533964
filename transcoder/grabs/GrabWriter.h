#pragma once

// Frame writers that save pictures of a source as JPEG files: one field
// (CGrabWriter) or a picture every N fields named by date (CAutoGrabWriter),
// each with a variant that decodes long-GOP sources frame by frame.

#include <cstdint>
#include <memory>
#include <string>

#include "imaging/frame/YUVFrame.h"
#include "mediavocab/codec/MediaCodes.h"
#include "imaging/processors/ImageProcessor.h"
#include "toolbox/datetime/TcDate.h"
#include "transcoder/base/FrameDecoderStage.h"
#include "transcoder/grabs/ThumbnailGenerator.h"
#include "mediavocab/vrkcommon/FrameWriter.h"
#include "mediavocab/vrkcommon/VrkCommon.h"
#include "zok/core/media/video_sample.h"

// A picture description over a buffer it does not own.
class CBorrowedFrame : public CYUVFrame {
 public:
  ~CBorrowedFrame() override { buffer = nullptr; }
};

// The geometry, chroma, scan flag and FourCC of a decoded sample as a
// picture description (no buffer); false, logged, without raw parameters.
bool DescribeRawPicture(const std::shared_ptr<const zok::IVideoSample>& sample, CYUVFrame& picture);

struct AutoGrabConfiguration {
  uint32_t interval = 10;   // fields
  TcDate date;              // date and time of the start field
  uint32_t startField = 0;  // field count
  uint32_t sslmFactor = 1;
};

class CGrabWriter : public IFrameWriter {
 public:
  CGrabWriter(std::shared_ptr<CVideoDecoderEx> decoder, std::string outputPath, int standardCode,
              uint32_t targetPosition);
  ~CGrabWriter() override;

  bool Initialize(const std::shared_ptr<zok::ISampleContainer>& frame, std::int32_t length,
                  const CTimeCode& start) override;
  bool WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) override;
  void SetInOut(std::int32_t, std::int32_t) override {}
  void SetDuration(std::int32_t) override {}
  void ReportTimeOut() override;
  void ReportFailure() override;
  bool IsFinished() override { return m_bDone; }
  // Configures the decoder stage for the writer's view; throws
  // std::runtime_error("CrabWriter initialize failed") for an empty layout.
  void InitDecoder(const std::shared_ptr<zok::IInfoContainer>& layout) override;

  virtual bool InitFrames(const std::shared_ptr<const zok::ISampleContainer>& frame);
  virtual void SetReportHandler(VrkCommon::IReportHandler* handler) { m_pReport = handler; }

  uint32_t GrabWidth() const { return m_nWidth; }
  uint32_t GrabHeight() const { return m_nHeight; }
  uint32_t TargetPosition() const { return m_nTarget; }

 protected:
  // Decode through the stage; a failure is logged and reported (6005).
  bool DecodeOrReport(const std::shared_ptr<const zok::ISampleContainer>& frame);
  bool SaveFieldToJpeg(const std::shared_ptr<const zok::IVideoSample>& sample, const std::string& path);
  bool WriteFrameToJpeg(const std::shared_ptr<const zok::ISampleContainer>& frame, const std::string& path);
  // Geometry of the source picture from a decoded sample; false without raw parameters.
  bool DescribeSource(const std::shared_ptr<const zok::IVideoSample>& sample);

  CFrameDecoderStage m_stage;
  uint32_t m_nTarget;
  uint32_t m_nWidth = 0;
  uint32_t m_nHeight = 0;
  std::string m_sOutputPath;
  CThumbnailGenerator m_generator;
  CBorrowedFrame m_source;
  CYUVFrame m_unpacked;
  CYUVFrame m_unpackedSecond;
  CImageProcessor m_processor;
  bool m_bDone = false;
  bool m_bFramesInitialised = false;
  VrkCommon::IReportHandler* m_pReport = nullptr;
  // Single grabs report a field that never came; automatic ones do not.
  bool m_bReportMissing = true;
};

class CGrabXDCamWriter : public CGrabWriter {
 public:
  CGrabXDCamWriter(std::shared_ptr<CVideoDecoderEx> decoder, std::string outputPath, int standardCode,
                   uint32_t targetPosition);
  // Saves the target still held by the decoder.
  ~CGrabXDCamWriter() override;
  bool Initialize(const std::shared_ptr<zok::ISampleContainer>&, std::int32_t, const CTimeCode&) override {
    return true;
  }
  bool WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) override;

 private:
  bool SaveTargetSamples(const std::shared_ptr<zok::ISampleContainer>& decoded);
};

class CAutoGrabWriter : public CGrabWriter {
 public:
  CAutoGrabWriter(std::shared_ptr<CVideoDecoderEx> decoder, std::string outputPrefix, int standardCode);
  bool WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) override;
  bool IsFinished() override { return false; }
  virtual void SetGrabConfiguration(const AutoGrabConfiguration& configuration);
  virtual void SetGrabSize(uint32_t width, uint32_t height);

  std::string BuildAutoGrabFileName(uint64_t position) const;
  uint32_t Interval() const { return m_nInterval; }
  uint32_t NextGrabPosition() const { return m_nTarget; }

 protected:
  uint32_t m_nInterval = 10;
  TcDate m_date;
  uint32_t m_nStartField = 0;
  uint32_t m_nSslm = 1;
};

class CNewAutoGrabXdcamWriter : public CAutoGrabWriter {
 public:
  using CAutoGrabWriter::CAutoGrabWriter;
  bool Initialize(const std::shared_ptr<zok::ISampleContainer>&, std::int32_t, const CTimeCode&) override {
    return true;
  }
  bool WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) override;

 private:
  bool HasReachedFirstGrab(const std::shared_ptr<const zok::ISampleContainer>& frame) const;
};

// CGrabXDCamWriter for XDCAM HD (its odd target rounded down), else CGrabWriter.
std::unique_ptr<CGrabWriter> CreateGrabWriter(qvn::media::OvxVideoCodec codec, const std::string& outputPath, int standardCode,
                                              std::shared_ptr<CVideoDecoderEx> decoder, uint32_t targetPosition);
// CNewAutoGrabXdcamWriter for XDCAM HD, else CAutoGrabWriter.
std::unique_ptr<CAutoGrabWriter> CreateAutoGrabWriter(qvn::media::OvxVideoCodec codec, const std::string& outputPrefix, int standardCode,
                                                      std::shared_ptr<CVideoDecoderEx> decoder);
