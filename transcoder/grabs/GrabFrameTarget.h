#pragma once

// The frame target of a grab job: one grab writer per destination over the
// frame target of the job's video type.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "transcoder/base/VideoDecoderEx.h"
#include "transcoder/grabs/SamplesReaders.h"
#include "mediavocab/vrkcommon/FrameWriter.h"
#include "mediavocab/vrkcommon/VrkCommon.h"
#include "vrktranscoder/vrkformatwriterex/target/FrameTarget.h"
#include "zok/core/media/info_container.h"

// What the grab needs of its job (QUORVANE_JOB has no grab fields yet).
struct GrabJobTarget {
  struct Destination {
    std::string outputPath;
    // The view a stereoscopic source is grabbed from; null: the source as it is.
    std::shared_ptr<zok::IInfoContainer> viewSelection;
    VrkCommon::IReportHandler* report = nullptr;
  };
  int jobId = 0;
  qvn::media::OvxVideoCodec videoType = qvn::media::OvxVideoCodec::kNotSet;  // the source record's codec
  int standardCode = 0;
  uint32_t targetPosition = 0;
  std::vector<Destination> destinations;
  // The grab decoders (one per destination); empty: none, the grab fails.
  CVideoDecoderEx::Maker makeDecoder;
};

class CGrabFrameTarget : public IGrabFrameTarget {
 public:
  explicit CGrabFrameTarget(std::shared_ptr<CFrameTarget> target) : m_pTarget(std::move(target)) {}
  int WriteFrame(const std::shared_ptr<zok::ISampleContainer>& frame) override { return m_pTarget->WriteFrame(frame); }
  void CloseWriters() override { m_pTarget->CloseWriters(); }
  CFrameTarget& Target() { return *m_pTarget; }

 private:
  std::shared_ptr<CFrameTarget> m_pTarget;
};

// Throws CQvnError 4050 when the frame target, a decoder or a grab writer
// cannot be made.
std::unique_ptr<CGrabFrameTarget> BuildGrabFrameTarget(const GrabJobTarget& job);
