#pragma once

// The frame target, the destination writers and the writer factory as the
// job plumbing (qvn_jobio) sees them.

#include "ftp/jobio/FrameTargetInitiator.h"
#include "vrktranscoder/vrkformatwriterex/target/FrameFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/target/FrameTarget.h"

#include <memory>

// The job's writer configuration as the frame format writer takes it.
FrameFormatWriterConfig ToFrameFormatWriterConfig(const qvn::jobio::WriterConfig& config);

// One destination's frame format writer.
class CJobFormatWriter : public qvn::jobio::IFormatWriter {
 public:
  CJobFormatWriter(std::unique_ptr<CFrameFormatWriter> writer, int viewCount);
  void InitTracks(const qvn::jobio::ViewTrackLayout& layout) override;
  // The job's close-mode code is kept; the destination marks a failure on
  // CloseMode(), which abandons the writer at its end.
  void SetCloseMode(std::int32_t mode) override { m_nCloseMode = mode; }
  bool OpenAndConfigure(const std::string& blockWriterConfig) override;

  std::int32_t CloseModeCode() const { return m_nCloseMode; }
  const std::shared_ptr<VrkCommon::DestinationCloseMode>& CloseMode() const { return m_pCloseMode; }
  // Hands the writer over to a frame target.
  std::unique_ptr<CFrameFormatWriter> Take() { return std::move(m_pWriter); }

 private:
  std::unique_ptr<CFrameFormatWriter> m_pWriter;
  int m_nViewCount;
  std::int32_t m_nCloseMode = 0;
  std::shared_ptr<VrkCommon::DestinationCloseMode> m_pCloseMode;
};

// A writer of the transcoding pipeline (grab, thumbnail, encoder) handed
// to the job plumbing; it takes its view through InitDecoder, so the
// job's track layout is not used.
class CJobPipelineWriter : public qvn::jobio::IFrameWriter {
 public:
  explicit CJobPipelineWriter(std::unique_ptr<::IFrameWriter> writer) : m_pWriter(std::move(writer)) {}
  void InitTracks(const qvn::jobio::ViewTrackLayout&) override {}
  std::unique_ptr<::IFrameWriter> Take() { return std::move(m_pWriter); }

 private:
  std::unique_ptr<::IFrameWriter> m_pWriter;
};

class CJobFrameTarget : public qvn::jobio::CFrameTarget {
 public:
  explicit CJobFrameTarget(std::shared_ptr<::CFrameTarget> target) : m_pTarget(std::move(target)) {}
  // The frame is converted in place before the writers see it.
  std::int32_t WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& container) override;
  // Takes the writers of CJobFormatWriter and CJobPipelineWriter; any other
  // kind is refused (logged).
  void AddAsyncWriter(std::unique_ptr<qvn::jobio::IFrameWriter> writer) override;
  std::size_t GetWriterCount() const override { return m_pTarget->WorkingCount(); }
  ::CFrameTarget& Target() { return *m_pTarget; }

 private:
  std::shared_ptr<::CFrameTarget> m_pTarget;
};

// The format-writer part of the pipeline's factories; the decoder, encoder,
// thumbnail and grab writers belong to the transcoding pipeline and are
// none here.
class CJobWriterFactories : public qvn::jobio::IFrameWriterFactories {
 public:
  explicit CJobWriterFactories(const CWriterConstructorTable& table = DefaultWriterConstructors(),
                               VrkCommon::IReportHandler* handler = nullptr)
      : m_table(table), m_pHandler(handler) {}
  std::shared_ptr<qvn::jobio::IVideoDecoder> CreateVideoDecoderEx(qvn::media::OvxVideoCodec) override { return nullptr; }
  std::unique_ptr<qvn::jobio::IFrameEncodersInitiator> CreateEncodersInitiator(int) override { return nullptr; }
  std::unique_ptr<qvn::jobio::IFormatWriter> CreateFrameFormatWriter(qvn::media::OvxVideoCodec codec,
                                                                     const qvn::jobio::IClipInformation* clipInfo,
                                                                     qvn::jobio::WriterConfig& config,
                                                                     qvn::jobio::IQvnDestination& destination) override;
  std::unique_ptr<qvn::jobio::IFrameWriter> CreateNLEThumbnailWriter(qvn::media::OvxVideoCodec, qvn::media::OvxVideoCodec,
                                                                     qvn::jobio::IQvnDestination&,
                                                                     const std::shared_ptr<qvn::jobio::IVideoDecoder>&) override {
    return nullptr;
  }
  std::unique_ptr<qvn::jobio::IAutoGrabWriter> CreateAutoGrabWriter(qvn::media::OvxVideoCodec, const std::string&,
                                                                    const std::shared_ptr<qvn::jobio::IVideoDecoder>&) override {
    return nullptr;
  }

 protected:
  // The handler given at construction, else the destination's own (a
  // destination that names none gets its writers' reports nowhere).
  VrkCommon::IReportHandler* ReportHandlerFor(qvn::jobio::IQvnDestination& destination) const;

 private:
  const CWriterConstructorTable& m_table;
  VrkCommon::IReportHandler* m_pHandler;
};
