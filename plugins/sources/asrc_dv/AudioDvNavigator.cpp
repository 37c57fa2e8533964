/*
 * Reads audio from a zok source as 48 kHz single-channel float samples and keeps them as 32-bit
 * integers, one vector per delivered channel. Open creates the source, chooses what it delivers
 * and reads its time limits; the Goto methods clamp to those limits and move the source. A read
 * replaces the current samples, and GetDestBuffer then hands out pointers into them. The zok
 * checks throw, and the public methods that use them turn exceptions into a log line and a failure
 * value.
 */
#include "plugins/sources/asrc_dv/AudioDvNavigator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "plugins/sources/framework/SourceLog.h"
#include "zok/core/media/audio_info.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/check.h"
#include "zok/core/media/info_container.h"
#include "zokservices/factory/FactoryExports.h"

namespace {

// For log lines only: 12.3456 becomes 12.346.
std::string Seconds3(double t) {
  char text[64];
  std::snprintf(text, sizeof text, "%.03f", t);
  return text;
}

// Rounds half away from zero, saturating; NaN is silence. Inline arithmetic
// only (no library call): this runs once per sample.
int32_t ToInt32(float v) {
  const double scaled = static_cast<double>(v) * 2147483648.0;
  // Written as a negated comparison so that NaN, which compares false with everything, also lands
  // here. Full scale 1.0 becomes 2147483648, one more than an int32_t holds, and is held at
  // INT32_MAX.
  if (!(scaled < 2147483646.5)) return std::isnan(scaled) ? 0 : INT32_MAX;
  if (scaled <= -2147483648.5) return INT32_MIN;
  // The cast cuts toward zero, so half a unit is added with the sign of the value: 2.5 becomes 3
  // and -2.5 becomes -3.
  return static_cast<int32_t>(static_cast<int64_t>(scaled + std::copysign(0.5, scaled)));
}

// Each channel read gets its own converter to 48 kHz (megabytes of filter
// for an odd rate): a media claiming more channels than a source delivers is
// refused before any is made.
bool WithinChannelLimit(const zok::IInfoContainer& output) {
  size_t channels = 0;
  for (const auto& info : output.GetAudioInfoList()) {
    if (info && info->GetChannelInfo()) channels += info->GetChannelInfo()->GetNumberChannels();
  }
  if (channels <= static_cast<size_t>(kMaxSourceAudioChannels)) return true;
  LOG4CXX_ERROR(AudioSourceLogger(), "*** ASRC_DV : the media gives " << channels
                                         << " audio channels to read, more than the " << kMaxSourceAudioChannels
                                         << " an audio source carries: refused.");
  return false;
}

}  // namespace

// Close catches standard exceptions itself, so they do not leave the destructor.
CAudioDvNavigator::~CAudioDvNavigator() { Close(); }

// Throws when there is no source, so callers run it inside their try block.
void CAudioDvNavigator::CheckSource() const { zok::CheckNotNull("audio source ", m_source); }

bool CAudioDvNavigator::Open(const std::string& path, qvn::media::MediaFile fileType, std::shared_ptr<const zok::IAudioSelection> selection,
                             std::shared_ptr<const zok::IGenericParameters> parameters) {
  try {
    // The old state goes first, so an open that fails while creating the source does not leave the
    // previous media in place.
    m_source.reset();
    m_current.reset();
    m_outputDefined = false;
    m_limitsValid = false;
    m_source = zok::CreateAudioInput(path, qvn::media::Code(fileType), selection, m_options, std::move(parameters));
    CheckSource();
    const std::shared_ptr<zok::IInfoContainer> defaults = m_source->GetDefaultOutput();
    zok::CheckNotNull("No infoContainer from source", defaults);
    std::shared_ptr<const zok::IInfoContainer> output;
    if (selection && selection->IsUsed()) {
      m_channelMap.clear();
      // Besides the output, this fills the stream channel list and the map from source channel to
      // delivered position that GetDestBuffer uses.
      output = zok::GetSelectedContentdAndInitializeStreamMatrix(defaults, selection, m_streamChannels, m_channelMap);
    } else {
      const auto audio = defaults->GetAudioInfoList();
      // A layout was asked for, but the first audio info holds a single channel, so the sound is
      // spread over mono tracks. Reading m_track alone would deliver just one of them; with
      // multitrack on, the whole default output is read.
      if (!m_multitrack && m_layoutGiven == 1 && !audio.empty() && audio.front()->GetChannelInfo() &&
          audio.front()->GetChannelInfo()->GetChannels().size() == 1) {
        LOG4CXX_INFO(AudioSourceLogger(), "Reading 'monos' QT File in tolvo mode, enabling MultiTrack.");
        m_multitrack = true;
      }
      if (m_multitrack) {
        output = defaults;
      } else {
        // Without multitrack, only the infos defined on m_track go into the output.
        auto own = zok::CreateInfoContainer();
        for (const auto& info : zok::GetAudioInfoListDefinedOnThisTrack(defaults, m_track)) own->AddInfo(info);
        output = own;
      }
    }
    // Has to come before DefineOutput, and drops the source so that a refused media does not count
    // as open.
    if (output && !WithinChannelLimit(*output)) {
      m_source.reset();
      return false;
    }
    // Splits the output into one info per channel, which lets GetChannelCount simply count infos.
    m_source->DefineOutput(zok::CreatePCM48KSingleChannelInfoContainer(output));
    m_outputDefined = true;
    return RefreshInOut();
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(AudioSourceLogger(), "*** ASRC_DV : unexpected error : open failed." << e.what());
    m_source.reset();
    m_outputDefined = false;
    return false;
  }
}

// The current sample is released before the source it came from. A second call finds nothing left
// to release.
void CAudioDvNavigator::Close() {
  try {
    m_current.reset();
    m_samples.clear();
    m_source.reset();
    m_outputDefined = false;
    m_limitsValid = false;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(AudioSourceLogger(), "*** ASRC_DV : unexpected error : close failed." << e.what());
  }
}

// A navigator without a source takes the exception path: it logs and answers false.
bool CAudioDvNavigator::IsOpen() {
  try {
    CheckSource();
    return m_source->IsOpen();
  } catch (const std::exception& e) {
    LOG4CXX_INFO(AudioSourceLogger(), "*** ASRC_DV : unexpected : IsOpen failed." << e.what());
    return false;
  }
}

bool CAudioDvNavigator::RefreshInOut() {
  try {
    CheckSource();
    const zok::TimeLimits limits = m_source->GetTimeLimits();
    // Seconds per tick. With a scale of 1/48000, a start of 96000 and a duration of 48000 give
    // limits of 2.0 and 3.0 seconds, or 2000 and 3000 ms; fractions of a millisecond are cut off.
    const double unit = double(limits.timeScale.numerator) / double(limits.timeScale.denominator);
    m_in = double(limits.start) * unit;
    m_out = m_in + double(limits.duration) * unit;
    m_inMs = static_cast<int64_t>(m_in * 1000);
    m_outMs = static_cast<int64_t>(m_out * 1000);
    m_limitsValid = true;
    LOG4CXX_DEBUG(AudioSourceLogger(), ">> RefreshInOut [" << m_inMs << " - " << m_outMs << "]");
    return true;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(AudioSourceLogger(), "*** ASRC_DV : unexpected error : refresh limits failed." << e.what());
    return false;
  }
}

int CAudioDvNavigator::GotoFirstTs(double* in) {
  try {
    CheckSource();
    m_source->GotoStart();
    // The limits are read only if they are not known yet. The check on false serves as a throw,
    // taking a failed refresh to the common error path.
    if (!m_limitsValid && !RefreshInOut()) zok::CheckTrue(false, "refresh inout sys failed");
    if (in != nullptr) *in = m_in;
    return 0;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(AudioSourceLogger(), "*** ASRC_DV : unexpected error, GotoFirstTs failed !! " << e.what());
    return -1;
  }
}

int CAudioDvNavigator::GotoLastTs(double* out) {
  try {
    CheckSource();
    m_source->GotoEnd();
    // The media may have grown.
    m_limitsValid = false;
    // The valid flag was cleared first, so if this refresh fails the next seek reads the limits
    // again instead of using old ones. The caller then gets -1 as time.
    if (!RefreshInOut()) {
      if (out != nullptr) *out = -1;
      zok::CheckTrue(false, "refresh sys inout failed");
    }
    if (out != nullptr) *out = m_out;
    LOG4CXX_INFO(AudioSourceLogger(), ">> ... Last TS [" << Seconds3(m_out) << "]");
    return 0;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(AudioSourceLogger(), "*** ASRC_DV : unexpected error, GotoLastTs failed !! " << e.what());
    return -1;
  }
}

// Clamps the time to the media's limits and writes the clamped value back to the caller. With
// limits of 2.0 to 3.0, a request for 1.5 moves to 2.0; one for 3.4 first reads the limits again
// and moves to 3.0 only if the end is still there.
int CAudioDvNavigator::GotoTs(double& time) {
  try {
    CheckSource();
    if (!m_limitsValid && !RefreshInOut()) zok::CheckTrue(false, "refresh sys in out failed");
    // Past the end: the media may have grown since the limits were read.
    if (time > m_out && !RefreshInOut()) zok::CheckTrue(false, "refresh sys in out failed");
    if (time < m_in) {
      LOG4CXX_WARN(AudioSourceLogger(), "--- GotoTs: TS [" << Seconds3(time) << "] < TCIn [" << Seconds3(m_in) << "]");
      time = m_in;
    } else if (time > m_out) {
      LOG4CXX_WARN(AudioSourceLogger(), "--- GotoTs: TS [" << Seconds3(time) << "] > TCOut [" << Seconds3(m_out) << "]");
      time = m_out;
    }
    m_source->GotoTimeOffset(time);
    return 0;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(AudioSourceLogger(), "*** ASRC_DV : unexpected error, GotoTs " << time << " failed !! " << e.what());
    return -1;
  }
}

// Keeps one vector per delivered channel, in the same order. A channel without data stays as an
// empty vector instead of being left out, so the positions of the others do not shift.
void CAudioDvNavigator::Convert() {
  const auto audio = m_current->GetAllAudioSamples();
  m_samples.resize(audio.size());
  for (size_t i = 0; i < audio.size(); ++i) {
    std::vector<int32_t>& out = m_samples[i];
    out.clear();
    const auto data = audio[i] ? audio[i]->GetData() : nullptr;
    if (!data || data->GetInnerBuffer() == nullptr) continue;
    // Takes the smaller of the stated duration and what the buffer holds, so the loop cannot read
    // past the data: a duration of 1920 with 4000 bytes gives 1000 samples. A negative duration
    // counts as 0.
    const size_t n = std::min<size_t>(static_cast<size_t>(std::max<int64_t>(audio[i]->GetTimeLimits().duration, 0)),
                                      data->GetDataSize() / sizeof(float));
    const auto* in = reinterpret_cast<const float*>(data->GetInnerBuffer());
    out.resize(n);
    for (size_t s = 0; s < n; ++s) out[s] = ToInt32(in[s]);
  }
}

// Answers 0 for samples, 100 at the end of the stream and -1 for a set of zero length. At the end
// of the stream time and count are left untouched. Exceptions pass through to the two callers,
// which handle them.
int CAudioDvNavigator::Read(bool forward, double* time, int* count) {
  m_current = forward ? m_source->GetNextSample() : m_source->GetPrevSample();
  m_samples.clear();
  if (!m_current) {
    LOG4CXX_INFO(AudioSourceLogger(), "No sample from source, end of stream");
    return 100;
  }
  const auto audio = m_current->GetAllAudioSamples();
  if (audio.empty()) zok::CheckGreater(audio.size(), "", size_t(0));
  zok::CheckNotNull("empty audio sample", audio.front());
  // The first channel gives the time and count for the whole set.
  const zok::TimeLimits& limits = audio.front()->GetTimeLimits();
  Convert();
  const int n = static_cast<int>(std::clamp<int64_t>(limits.duration, 0, INT32_MAX));
  if (count != nullptr) *count = n;
  if (time != nullptr)
    *time = double(limits.start) * limits.timeScale.numerator / double(limits.timeScale.denominator);
  return n == 0 ? -1 : 0;
}

int CAudioDvNavigator::GetNextSamples(double* time, int* count) {
  try {
    CheckSource();
    return Read(true, time, count);
  } catch (const std::exception& e) {
    if (count != nullptr) *count = 0;
    LOG4CXX_ERROR(AudioSourceLogger(), "*** ASRC_DV : unexpected error: GetNextSamples failed at "
                                           << (time != nullptr ? *time : 0.0) << e.what());
    return -1;
  }
}

// Answers 1 on an exception where GetNextSamples answers -1, so compare the result with 0 and not
// just its sign.
int CAudioDvNavigator::GetPrevSamples(double* time, int* count) {
  try {
    CheckSource();
    return Read(false, time, count);
  } catch (const std::exception& e) {
    if (count != nullptr) *count = 0;
    LOG4CXX_ERROR(AudioSourceLogger(), "*** ASRC_DV : unexpected error: GetPrevSamples failed at "
                                           << (time != nullptr ? *time : 0.0) << e.what());
    return 1;
  }
}

// Seeks and then reads forward. The time is a copy, so the caller does not see it being clamped;
// the start of the samples actually read comes back in found.
int CAudioDvNavigator::GetSamplesAt(double time, int* count, double* found) {
  try {
    const int r = GotoTs(time);
    if (r != 0) return r;
    return GetNextSamples(found, count);
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(AudioSourceLogger(), "*** ASRC_DV : unexpected : GetSamplesAt failed." << e.what());
    return -1;
  }
}

bool CAudioDvNavigator::SelectAudio(std::shared_ptr<const zok::IAudioSelection> selection) {
  try {
    CheckSource();
    // The new map and stream list are built in locals and moved into the members only after
    // DefineOutput has gone through, so a refused selection leaves the earlier ones in place.
    std::map<int32_t, uint32_t> map;
    std::vector<int32_t> streams;
    const auto output =
        zok::GetSelectedContentdAndInitializeStreamMatrix(m_source->GetDefaultOutput(), selection, streams, map);
    if (output && !WithinChannelLimit(*output)) return false;
    const auto pcm = zok::CreatePCM48KSingleChannelInfoContainer(output);
    // A selection that matches no audio is refused here, before the source's output is touched.
    if (!pcm || pcm->GetAudioInfoList().empty()) {
      LOG4CXX_ERROR(AudioSourceLogger(), "*** ASRC_DV : SelectAudio failed. ");
      return false;
    }
    m_source->DefineOutput(pcm);
    m_outputDefined = true;
    m_channelMap = std::move(map);
    m_streamChannels = std::move(streams);
    // The samples held belong to the old output. After this GetDestBuffer answers null until the
    // next read.
    m_current.reset();
    m_samples.clear();
    return true;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(AudioSourceLogger(), "*** ASRC_DV : unexpected error : SelectAudio failed. " << e.what());
    return false;
  }
}

// The pointer leads into m_samples and holds only until the next read, SelectAudio or Close.
const int32_t* CAudioDvNavigator::GetDestBuffer(int channel) {
  try {
    if (!m_current || channel < 0) return nullptr;
    // The decoder asks by position in the delivered samples (its selection
    // map says which); a channel beyond them is a source channel number.
    size_t index = static_cast<size_t>(channel);
    // With two delivered channels and a map entry from 5 to 1, channel 5 is answered with the
    // second vector.
    if (index >= m_samples.size()) {
      const auto it = m_channelMap.find(channel);
      if (it == m_channelMap.end()) return nullptr;
      index = it->second;
    }
    // Checked again because a mapped position may also lie beyond what was delivered. An empty
    // vector gives null, like an unknown channel.
    if (index >= m_samples.size() || m_samples[index].empty()) return nullptr;
    return m_samples[index].data();
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(AudioSourceLogger(), "*** ASRC_DV : unexpected : GetDestBuffer failed! " << e.what());
    return nullptr;
  }
}

// Answers 0 until an output is defined, and also on any standard exception, which is not logged
// here.
int CAudioDvNavigator::GetChannelCount() {
  try {
    if (!m_source || !m_outputDefined) return 0;
    const auto selected = m_source->GetSelectedMedia();
    return selected ? static_cast<int>(selected->GetAudioInfoList().size()) : 0;
  } catch (const std::exception&) {
    return 0;
  }
}
