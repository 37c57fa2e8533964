#pragma once

// Sources of grab and restore jobs read as one sample container per step,
// the generic grab that feeds them to grab writers, and the helpers that
// follow the temporal references of long-GOP MPEG-2 samples.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "formathandlers/handlers/FormatHandler.h"
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "toolbox/timecode/TimeCode.h"
#include "zok/core/media/display_duration_counter.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/params/video_parameters.h"

class iSamplesReader {
 public:
  virtual ~iSamplesReader() = default;
  // 0 read, 1 end of the source, 2 failure, or a read status code.
  virtual int ReadNextSamples() = 0;
  // The container read last; empty before the first read.
  virtual std::shared_ptr<zok::ISampleContainer> GetSamples() = 0;
};

class CFileSamplesReader : public iSamplesReader {
 public:
  CFileSamplesReader(std::unique_ptr<CFormatHandler> handler, const CTimeCode& start, const VrkMXFInfoEx& info);
  int ReadNextSamples() override;
  std::shared_ptr<zok::ISampleContainer> GetSamples() override { return m_last; }
  // Fields read so far: the restore processor's progress count.
  uint32_t FieldCount() const { return m_nFieldCount; }
  const CTimeCode& Position() const { return m_position; }

 private:
  std::unique_ptr<CFormatHandler> m_pHandler;
  VrkMXFInfoEx m_info;
  CTimeCode m_position;
  std::shared_ptr<zok::ISampleContainer> m_last;
  uint32_t m_nFieldCount = 0;
};

// What the generic grab writes into: the job's frame target.
class IGrabFrameTarget {
 public:
  virtual ~IGrabFrameTarget() = default;
  // 0 written, 1 no writer left, 2 frame refused.
  virtual int WriteFrame(const std::shared_ptr<zok::ISampleContainer>& frame) = 0;
  virtual void CloseWriters() = 0;
};

class CProcGrabGeneric {
 public:
  // Feeds the reader into the frame target until its writers are done; a
  // refused frame throws CQvnError 6005. The frame target comes from build.
  static void GrabFromReader(const std::function<std::unique_ptr<IGrabFrameTarget>()>& build,
                             iSamplesReader& reader);
};

// The MPEG-2 display state the restore processor keeps.
struct Mpeg2DisplayState {
  int lastTemporalReference = -1;
  std::unique_ptr<zok::IDisplayDurationCounter> counter;
  int displayDuration = 0;
  uint8_t continuous = 0;
};

// The first sample's long-GOP MPEG-2 parameters, or null.
std::shared_ptr<const zok::Mpeg2VideoParameters> GetMpeg2Parameters(const zok::ISampleContainer::VideoSamples& samples);
bool IsTemporalReferenceContinuous(int& lastTemporalReference, const zok::ISampleContainer::VideoSamples& samples);
int UpdateDisplayState(Mpeg2DisplayState& state, const zok::ISampleContainer::VideoSamples& samples);
// The pictures shown once the reading has ended: the decoder then gives out
// every picture it holds, also those behind a temporal reference the source
// never stored (a stream cut in coded order lacks the last B pictures).
int DisplayedAtEnd(const Mpeg2DisplayState& state);
