/*
 * Turns a clip into one sample container per step and passes the containers to a job's frame
 * target until the source or the writers end. GrabFromReader works with any iSamplesReader, not
 * just the file reader here. The MPEG-2 helpers keep their memory in the caller's state:
 * UpdateDisplayState must see the containers in reading order, and DisplayedAtEnd is asked after
 * the last one.
 */
#include "transcoder/grabs/SamplesReaders.h"

#include "formathandlers/handlers/FormatHandlerSampleReader.h"
#include "ftp/jobio/QvnError.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "transcoder/grabs/GrabsLog.h"
#include "zok/core/media/video_sample.h"

CFileSamplesReader::CFileSamplesReader(std::unique_ptr<CFormatHandler> handler, const CTimeCode& start,
                                       const VrkMXFInfoEx& info)
    : m_pHandler(std::move(handler)), m_info(info), m_position(start) {}

int CFileSamplesReader::ReadNextSamples() {
  if (!m_pHandler) return 2;
  try {
    // The handler reports end or failure by throwing its status. The previous container and the
    // field count then stay as they were.
    m_last = m_pHandler->ReadNextSamples(m_info, m_position);
  } catch (FormatHandlerSampleReader::ReadStatus status) {
    return static_cast<int>(status);
  }
  m_position.NextFrame();
  if (m_info.m_nProgressive == 0) {
    m_nFieldCount += 2;
  } else {
    // Progressive reads add one field when the video flag is 0, otherwise two; interlaced reads
    // add two, so 25 of them count 50.
    m_nFieldCount += m_info.m_nVideoFlag == 0 ? 1 : 2;
  }
  return 0;
}

void CProcGrabGeneric::GrabFromReader(const std::function<std::unique_ptr<IGrabFrameTarget>()>& build,
                                      iSamplesReader& reader) {
  std::unique_ptr<IGrabFrameTarget> target = build();
  while (true) {
    // End of source, failure and status codes are treated alike: the writers are closed and the
    // call returns normally.
    if (reader.ReadNextSamples() != 0) {
      LOG4CXX_WARN(qvn::grabs::Logger(), " FAILED to read next samples !!");
      target->CloseWriters();
      return;
    }
    const int r = target->WriteFrame(reader.GetSamples());
    if (r == 0) continue;
    if (r == 2) throw CQvnError(XStatus_GrabFailed, " Failed to grab");
    return;
  }
}

std::shared_ptr<const zok::Mpeg2VideoParameters> GetMpeg2Parameters(const zok::ISampleContainer::VideoSamples& samples) {
  if (samples.empty() || !samples.front()) return nullptr;
  auto params = samples.front()->GetParameters();
  if (!params || params->GetVideoCodecFamily() != zok::VCodecFamily_Mpeg2) return nullptr;
  auto mpeg2 = std::dynamic_pointer_cast<const zok::Mpeg2VideoParameters>(params);
  if (!mpeg2 || mpeg2->GetMpeg2Codec() != zok::Mpeg2VideoParameters::Mpeg2Codec_LongGop) return nullptr;
  return mpeg2;
}

bool IsTemporalReferenceContinuous(int& last, const zok::ISampleContainer::VideoSamples& samples) {
  const auto p = GetMpeg2Parameters(samples);
  if (!p) return true;
  const int reference = p->GetTemporalReference();
  // A B picture does not move last: after reference 2, B picture 1 is continuous and 0 is not.
  // Other pictures continue at last + 1 or restart at 0.
  if (p->GetVideoFrameType() == zok::video_frame_type_B) return last == reference + 1;
  const bool continuous = reference == 0 || reference == last + 1;
  last = reference;
  return continuous;
}

int UpdateDisplayState(Mpeg2DisplayState& state, const zok::ISampleContainer::VideoSamples& samples) {
  state.continuous = IsTemporalReferenceContinuous(state.lastTemporalReference, samples) ? 1 : 0;
  std::vector<std::shared_ptr<zok::IVideoSample>> list;
  for (const auto& s : samples) list.push_back(std::const_pointer_cast<zok::IVideoSample>(s));
  // Made from the first container and kept, so one state follows one stream.
  if (!state.counter) state.counter = zok::CreateDisplayDurationCounter(list);
  state.displayDuration = state.counter->Count(list);
  return state.displayDuration;
}

int DisplayedAtEnd(const Mpeg2DisplayState& state) { return state.counter ? state.counter->CountAtEnd() : 0; }
