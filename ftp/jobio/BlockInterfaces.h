#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mediavocab/codec/MediaCodes.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/params/audio_parameters.h"

// The block navigator of the transcoding pipeline and the frame target of the
// destination writers, as the backup plumbing uses them. Those live in higher
// libraries; they implement these interfaces and the program wires them.
namespace qvn::jobio {

class IBlockNavigator {
 public:
  virtual ~IBlockNavigator() = default;
  // Reads the next sample of the given essence kinds into the container with
  // the selection mode (2: whole frames); the result is a BlockReadStatus.
  virtual int32_t ReadNextSample(zok::ISampleContainer& container, const std::vector<int>& essenceKinds,
                                 int32_t nSelectionMode) = 0;
  virtual uint32_t GetPictureCountPerSample() const = 0;
  virtual bool IsProgressive() const = 0;
  virtual std::shared_ptr<const zok::IAudioParameters> GetAudioParameters() const = 0;
  virtual qvn::media::OvxVideoCodec GetBlockVideoCodec() const = 0;
};

// The frame layout a writer is given: its view (-1 all views) and the
// super-motion base count and factor of the source.
struct ViewTrackLayout {
  int nView = 0;
  int nBaseSuperMotion = 1;
  int nSuperMotionFactor = 1;
};

// A writer of one destination (format, thumbnail or grab writer).
class IFrameWriter {
 public:
  virtual ~IFrameWriter() = default;
  virtual void InitTracks(const ViewTrackLayout& layout) = 0;
};

// Where the samples of a backup go; feeds the destination writers.
class CFrameTarget {
 public:
  virtual ~CFrameTarget() = default;
  // 0 when written.
  virtual int32_t WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& container) = 0;
  // Takes ownership.
  virtual void AddAsyncWriter(std::unique_ptr<IFrameWriter> writer) = 0;
  virtual std::size_t GetWriterCount() const = 0;
};

}  // namespace qvn::jobio
