#pragma once

// Frame writers that watch a transfer for the clip's in point, decode that
// frame, and hand the destination a 720 x 480 JPEG of it for the editing
// system; every further frame is ignored.

#include <cstdint>
#include <memory>

#include "jobs/model/QvnDestination.h"
#include "transcoder/base/FrameDecoderStage.h"
#include "mediavocab/codec/MediaCodes.h"
#include "transcoder/grabs/GrabWriter.h"
#include "transcoder/grabs/ThumbnailGenerator.h"
#include "mediavocab/vrkcommon/FrameWriter.h"

class CNLEThumbnailWriter : public IFrameWriter {
 public:
  static constexpr uint32_t kJpegCapacity = 1048576;

  // Throws std::runtime_error when the destination has no clip information.
  CNLEThumbnailWriter(std::shared_ptr<CVideoDecoderEx> decoder, QUORVANE_DESTINATION* destination);

  bool Initialize(const std::shared_ptr<zok::ISampleContainer>& frame, std::int32_t length,
                  const CTimeCode& start) override;
  bool WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) override;
  void SetInOut(std::int32_t, std::int32_t) override {}
  void SetDuration(std::int32_t) override {}
  void ReportTimeOut() override;
  void ReportFailure() override;
  bool IsFinished() override { return m_bDone; }
  // Throws std::runtime_error("Thumbnails initialize failed") for an empty layout.
  void InitDecoder(const std::shared_ptr<zok::IInfoContainer>& layout) override;

  bool WriteFrameToJpegBuffer(const std::shared_ptr<const zok::ISampleContainer>& frame);

  uint64_t TargetPosition() const { return m_nTarget; }
  uint64_t StartPosition() const { return m_nStart; }

 protected:
  // Scales and encodes a decoded picture for the destination; done after it.
  bool SaveSampleToDestination(const std::shared_ptr<const zok::IVideoSample>& sample);
  static bool Matches(uint64_t position, uint64_t target) { return position == target || position == target + 1; }

  CFrameDecoderStage m_stage;
  uint64_t m_nTarget = 0;
  uint64_t m_nStart = 0;
  QUORVANE_DESTINATION* m_pDestination;
  bool m_bDone = false;
  CThumbnailGenerator m_generator;
  CBorrowedFrame m_source;
};

// Long-GOP sources: every frame is decoded, and the decoded pictures are
// searched for the target.
class CNLEThumbnailXDCamWriter : public CNLEThumbnailWriter {
 public:
  using CNLEThumbnailWriter::CNLEThumbnailWriter;
  bool WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) override;
};

// The XDCAM writer for XDCAM HD, else the plain one; null for a destination
// without clip information.
std::unique_ptr<CNLEThumbnailWriter> CreateNLEThumbnailWriter(qvn::media::OvxVideoCodec codec, QUORVANE_DESTINATION* destination,
                                                              std::shared_ptr<CVideoDecoderEx> decoder);
