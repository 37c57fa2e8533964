#pragma once

// QuickTime destination for XDCAM HD 422 (MPEG-2 long GOP, 50 Mbit/s): the
// only QuickTime writer whose samples depend on each other. Each picture's
// header gives its sync, partial-sync, dependency and composition entries,
// and the displayed frames are counted in display order.

#include "vrktranscoder/vrkformatwriterex/quicktime/QTCodecWriters.h"
#include "zok/core/media/display_duration_counter.h"
#include "zok/core/media/track.h"

#include <cstdint>
#include <memory>

namespace zok {
class Mpeg2VideoParameters;
}

class CQTXDCAMWriter : public CQTCodecWriter {
 public:
  explicit CQTXDCAMWriter(std::uint8_t flags);
  // Closes here, while the codec's sample description can still be built.
  ~CQTXDCAMWriter() override;
  int Initialize(const WriterInit& init) override;
  int WriteVideoFrame(const std::uint8_t* data, std::uint32_t size, float** channels,
                      std::uint32_t samplesPerChannel, std::uint32_t channelCount) override;
  bool CanWriteFragments() override { return false; }
  void QTAddVideoSampleInfo(const std::uint8_t* data, std::uint32_t size, int extra) override;
  void BuildVideoSampleDescription(CQTAtom* stsd) override;

  bool IsIntraPicture(const std::uint8_t* data, std::uint32_t size);
  // Sample information of one picture: picture type 1 I, 2 P, 3 B.
  void SetMpeg2SampleFlags(QtSampleDependency& record, std::int32_t pictureType, bool& sync, bool& partialSync,
                           std::int32_t gopType);

  const CTimeCode& StartTimecode() const { return startTimecode; }
  std::uint32_t DisplayFrames() const { return displayFrames; }

 protected:
  std::int32_t VideoCodecCode() const override { return 31; }
  // A stream cut in coded order ends in a GOP without some of the pictures
  // shown before its last ones: the pictures it has are shown one after
  // another, so none falls behind the end of the movie.
  void CompleteVideoIndex() override;
  // The frame as a parsed framework picture; LONGGOP marks it as long-GOP
  // MPEG-2 for the display counter.
  std::shared_ptr<zok::IVideoSample> ParsePicture(const std::uint8_t* data, std::uint32_t size, bool longGop);

  std::uint32_t gopAnchorFrame = 0;
  std::uint8_t progressive = 0;
  std::unique_ptr<zok::IDisplayDurationCounter> displayCounter;
  std::uint8_t firstIntra = 1;
  std::shared_ptr<const zok::ITrack> pictureTrack;
};
