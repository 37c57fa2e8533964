#pragma once

// Turns what a format handler hands out for one frame into a sample
// container: video samples on a video track, ancillary samples on an
// ancillary track, server audio field samples on an audio track.

#include <cstdint>
#include <memory>

#include "mediavocab/codec/MediaCodes.h"
#include "toolbox/timecode/TimeCode.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/params/video_parameters.h"

class CFormatHandler;

struct SampleReadRequest {
  qvn::media::OvxVideoCodec codec = qvn::media::OvxVideoCodec::kNotSet;  // the clip record's
  int32_t dnxVariant = 0;
  int32_t proResVariant = 0;
  int32_t aspectRatio = 0;
  int32_t height = 0;
  int32_t width = 0;
  int32_t recordingMode = 1;  // 1 field recording, 2 frame recording
  int32_t bitRate = 0;
  bool decimated = false;
  uint8_t viewCount = 1;
  uint8_t sslmFactor = 1;
  int32_t videoSystem = 0;
  int32_t audioChannels = 0;
};

class FormatHandlerSampleReader {
 public:
  enum ReadStatus : int32_t { ReadStatusNotReady = 1, ReadStatusEnd = 2 };

  // Throws a ReadStatus when the handler fails.
  static std::shared_ptr<zok::ISampleContainer> ReadNextSamples(CFormatHandler* pHandler,
                                                                const SampleReadRequest& request, CTimeCode timecode);
  // The request's video parameters (exposed for the tests of the table).
  static std::shared_ptr<zok::IVideoParameters> MakeVideoParameters(const SampleReadRequest& request);
  // 2 for field-recorded server frames of codecs read one field at a time.
  static int ReadsPerCall(const SampleReadRequest& request);

 private:
  static std::shared_ptr<zok::ISampleContainer> Read(CFormatHandler* pHandler, const SampleReadRequest& request,
                                                     CTimeCode timecode);
};
