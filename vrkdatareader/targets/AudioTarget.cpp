/*
 * Holds a block of audio as separate float buffers per channel and fills it by copying, silencing
 * or mixing other blocks. Allocate comes first: until it has created the channel table, the
 * appending and mixing methods add no samples. The layout caps how many channels are reserved, and
 * the channel map picks the source channel that each channel here reads. Appends write behind the
 * samples held so far, while mixing adds from sample 0 and never lengthens the block. The used
 * counts stay within the reserved ones by clamping, so oversized requests are cut, not grown.
 */
#include "vrkdatareader/targets/AudioTarget.h"

#include <log4cxx/logger.h>

#include <emmintrin.h>

#include <algorithm>
#include <string>

// The first number comes from the channel count before the group is stored, so numbers run on: a
// stereo group followed by a 5.1 group gets 0 and 1, then 2 to 7.
void CAudioLayout::AddGroup(int32_t kind) {
  uint16_t count = 0;
  switch (kind) {
    case kStereo: count = 2; break;
    case k51: count = 6; break;
    case kMono: count = 1; break;
    default: return;
  }
  Group g;
  g.kind = kind;
  g.channelCount = count;
  const uint16_t first = GetChannelCount();
  for (uint16_t i = 0; i < count; ++i) g.channels.push_back(static_cast<uint16_t>(first + i));
  m_groups.push_back(std::move(g));
}

// Groups of an unknown kind are not counted, because Assign can bring in groups that never went
// through AddGroup.
uint16_t CAudioLayout::GetChannelCount() const {
  uint32_t total = 0;
  for (const Group& g : m_groups) {
    if (g.kind == kStereo || g.kind == k51 || g.kind == kMono) total += g.channelCount;
  }
  return static_cast<uint16_t>(total);
}

// Starts with eight stereo groups, so 16 channels, and a map in which each channel reads its own
// number. No buffer exists until Allocate.
CAudioTarget::CAudioTarget() {
  layout.Clear();
  for (int i = 0; i < 8; ++i) layout.AddGroup(CAudioLayout::kStereo);
  for (int32_t i = 0; i < 16; ++i) channelMap.push_back(i);
}

CAudioTarget::~CAudioTarget() { FreeBuffers(); }

CAudioTarget::CAudioTarget(const CAudioTarget& other) : CAudioTarget() {
  // The layout has to be taken first, since Allocate limits the reserved channels to the layout's
  // count, and the map must cover those channels before Append reads it.
  layout.Assign(other.layout);
  ResetChannelMap();
  CopySamples(other);
  CopyFormat(other);
}

CAudioTarget& CAudioTarget::operator=(const CAudioTarget& other) {
  if (this == &other) return *this;
  layout.Assign(other.layout);
  ResetChannelMap();
  CopySamples(other);
  CopyFormat(other);
  return *this;
}

// SourceChannel resolves the other block's channel selection here, so the copy holds the samples
// as a reader would get them. With selection 1, each copied channel is a duplicate of channel 0.
// The selection itself is not copied.
void CAudioTarget::CopySamples(const CAudioTarget& other) {
  Allocate(other.channelsInUse, other._nSamples);
  std::vector<const float*> channels(other.channelsInUse);
  for (uint32_t i = 0; i < other.channelsInUse; ++i) channels[i] = other.SourceChannel(i);
  Append(channels.data(), other.channelsInUse, other._nSamples);
}

void CAudioTarget::CopyFormat(const CAudioTarget& other) {
  position = other.position;
  sampleRate = other.sampleRate;
  sourceValue = other.sourceValue;
  streamWords[0] = other.streamWords[0];
  streamWords[1] = other.streamWords[1];
  layout.Assign(other.layout);
  ResetChannelMap();
}

void CAudioTarget::Append(const float* const* channels, uint32_t nChannels, uint32_t nSamples) {
  if (m_ppChannels == nullptr) return;
  static const log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("quorvane.core");
  if (nChannels > _nReservedChannels) {
    LOG4CXX_WARN(logger, "audio\\AudioTarget CAudioTarget::Append nchannels (= "
                             << nChannels << ") > _nReservedChannels (= " << _nReservedChannels << ") !!!");
    nChannels = _nReservedChannels;
  }
  // The sum is made in 64 bits so that it cannot wrap. With 1125 samples reserved and 1000 held,
  // an append of 200 is cut to 125.
  if (static_cast<uint64_t>(_nSamples) + nSamples > _nReservedSamples) {
    LOG4CXX_WARN(logger, "audio\\AudioTarget CAudioTarget::Append _nSamples (= "
                             << _nSamples << ") > _nReservedSamples (= " << _nReservedSamples << ") !!!");
    nSamples = _nSamples >= _nReservedSamples ? 0 : _nReservedSamples - _nSamples;
  }
  for (uint32_t i = 0; i < nChannels; ++i) {
    float* to = m_ppChannels[i];
    if (to == nullptr) continue;
    to += _nSamples;
    // The map is indexed by the channel written and gives the input to read: entries {1, 0} swap a
    // pair. Channels past the end of the map count as muted.
    const int32_t m = i < channelMap.size() ? channelMap[i] : -1;
    const float* from = m >= 0 && static_cast<uint32_t>(m) < nChannels ? channels[m] : nullptr;
    if (from != nullptr)
      std::copy_n(from, nSamples, to);
    else
      std::fill_n(to, nSamples, 0.0f);
  }
  _nSamples += nSamples;
  channelsInUse = nChannels;
}

void CAudioTarget::SwapBuffers(CAudioTarget& other) {
  if (this == &other) return;
  std::swap(m_ppChannels, other.m_ppChannels);
  std::swap(_nReservedChannels, other._nReservedChannels);
  std::swap(_nReservedSamples, other._nReservedSamples);
  // Both blocks need the cut, since either may have received the smaller buffers.
  for (CAudioTarget* t : {this, &other}) {
    t->_nSamples = std::min(t->_nSamples, t->_nReservedSamples);
    t->channelsInUse = std::min(t->channelsInUse, t->_nReservedChannels);
  }
}

// Relies on _nReservedChannels still being the length of the table, so Allocate calls it before
// changing that count.
void CAudioTarget::FreeBuffers() {
  if (m_ppChannels != nullptr) {
    for (uint32_t i = 0; i < _nReservedChannels; ++i) delete[] m_ppChannels[i];
    delete[] m_ppChannels;
    m_ppChannels = nullptr;
  }
}

// Keeps buffers where it can and leaves their old contents in place; only the counts are reset. A
// request for 1000 samples reserves 1125, after which requests from 281 to 1125 reuse the buffers.
void CAudioTarget::Allocate(uint32_t channels, uint32_t samples) {
  channels = std::min<uint32_t>(channels, layout.GetChannelCount());
  if (m_ppChannels == nullptr || channels != _nReservedChannels) {
    FreeBuffers();
    _nReservedChannels = channels;
    _nReservedSamples = 0;
    // The slots start as null. A request for 0 samples on a new table allocates no buffers, which
    // is one reason the writers test each slot before use.
    m_ppChannels = new float*[channels == 0 ? 1 : channels]();
  }
  if (_nReservedSamples < samples || samples < _nReservedSamples / 4) {
    _nReservedSamples = samples + samples / 8;
    if (_nReservedChannels == 0) {
      _nSamples = 0;
      channelsInUse = 0;
      return;
    }
    for (uint32_t i = 0; i < _nReservedChannels; ++i) {
      delete[] m_ppChannels[i];
      // Cleared before the new allocation, so that if it throws, FreeBuffers does not delete the
      // old buffer a second time.
      m_ppChannels[i] = nullptr;
      m_ppChannels[i] = new float[_nReservedSamples == 0 ? 1 : _nReservedSamples];
    }
  }
  channelsInUse = 0;
  _nSamples = 0;
}

void CAudioTarget::AppendSilence(uint32_t channels, uint32_t samples) {
  if (m_ppChannels == nullptr) return;
  // The inner minimum keeps the unsigned subtraction from wrapping should the count held ever
  // exceed the capacity.
  samples = std::min(samples, _nReservedSamples - std::min(_nSamples, _nReservedSamples));
  channelsInUse = std::min(_nReservedChannels, channels);
  for (uint32_t c = 0; c < channelsInUse; ++c) {
    if (m_ppChannels[c] != nullptr) std::fill_n(m_ppChannels[c] + _nSamples, samples, 0.0f);
  }
  _nSamples += samples;
}

namespace {

// to[k] += from[k], four samples a step. The sums are the scalar ones, sample
// for sample (the buffers are whole channels: equal or apart, never overlapping).
void AddSamples(float* to, const float* from, uint32_t n) {
  uint32_t k = 0;
  // Eight samples a pass in two registers, the rest one by one: for 19 samples, two passes cover 0
  // to 15 and the last loop 16 to 18. The unaligned loads put no alignment demand on the buffers.
  for (; k + 8 <= n; k += 8) {
    const __m128 a = _mm_add_ps(_mm_loadu_ps(to + k), _mm_loadu_ps(from + k));
    const __m128 b = _mm_add_ps(_mm_loadu_ps(to + k + 4), _mm_loadu_ps(from + k + 4));
    _mm_storeu_ps(to + k, a);
    _mm_storeu_ps(to + k + 4, b);
  }
  for (; k < n; ++k) to[k] += from[k];
}

// to[k] = 0 + from[k] (the sum a silent channel gets: -0 becomes 0).
void AddToSilence(float* to, const float* from, uint32_t n) {
  const __m128 zero = _mm_setzero_ps();
  uint32_t k = 0;
  for (; k + 8 <= n; k += 8) {
    _mm_storeu_ps(to + k, _mm_add_ps(zero, _mm_loadu_ps(from + k)));
    _mm_storeu_ps(to + k + 4, _mm_add_ps(zero, _mm_loadu_ps(from + k + 4)));
  }
  for (; k < n; ++k) to[k] = 0.0f + from[k];
}

}  // namespace

void CAudioTarget::SilenceAndMixFrom(uint32_t channels, uint32_t samples, const CAudioTarget& source,
                                     uint32_t limit) {
  // In a block that already holds samples, silence goes behind them but mixing starts at sample 0.
  // The two ranges then differ and cannot be written in one pass.
  if (m_ppChannels == nullptr || _nSamples != 0) {
    AppendSilence(channels, samples);
    MixFrom(source, limit);
    return;
  }
  // AppendSilence's bookkeeping.
  samples = std::min(samples, _nReservedSamples);
  channelsInUse = std::min(_nReservedChannels, channels);
  _nSamples = samples;
  // MixFrom's choice of a source channel per channel, null where it adds nothing.
  if (sourceValue == 0) sourceValue = source.sourceValue;
  const bool adds = source.channelsInUse != 0 && source.m_ppChannels != nullptr;
  const uint32_t n = std::min({limit, _nSamples, source._nSamples});
  const int32_t srcChannels = source.layout.GetChannelCount();
  const uint32_t count = std::min<uint32_t>(channelsInUse, static_cast<uint32_t>(channelMap.size()));
  // Runs over the used channels, not just the mapped ones, because a channel that receives nothing
  // must still be silenced. The choice of source channel must stay the same as in
  // ForEachMixedChannel.
  for (uint32_t i = 0; i < channelsInUse; ++i) {
    float* to = m_ppChannels[i];
    if (to == nullptr) continue;
    const float* from = nullptr;
    if (adds && i < count) {
      const int32_t m = channelMap[i];
      if (m >= 0 && m < srcChannels) {
        int64_t s = source.sourceChannelSelection == 1 ? 0 : source.sourceChannelSelection == 2 ? 1 : m;
        // A layout may promise more channels than are in use. With a layout of 6 and 2 used, entry
        // 5 reads channel 1, while entry 6 fails the test above and adds nothing.
        s = std::min<int64_t>(s, static_cast<int64_t>(source.channelsInUse) - 1);
        if (s < static_cast<int64_t>(source._nReservedChannels)) from = source.m_ppChannels[s];
      }
    }
    uint32_t done = 0;
    if (from != nullptr) {
      AddToSilence(to, from, n);
      done = n;
    }
    // Only the part not yet written is zeroed: with 100 samples and a source of 60, samples 60 to
    // 99.
    std::fill(to + done, to + samples, 0.0f);
  }
}

// Unlike SourceChannel, this skips entries at or past the source layout's count instead of reading
// the last used channel for them.
template <class F>
void CAudioTarget::ForEachMixedChannel(const CAudioTarget& source, F add) const {
  if (source.channelsInUse == 0 || source.m_ppChannels == nullptr || m_ppChannels == nullptr) return;
  const int32_t srcChannels = source.layout.GetChannelCount();
  const uint32_t count = std::min<uint32_t>(channelsInUse, static_cast<uint32_t>(channelMap.size()));
  for (uint32_t i = 0; i < count && i < _nReservedChannels; ++i) {
    const int32_t m = channelMap[i];
    if (m < 0 || m >= srcChannels) continue;
    int64_t s = source.sourceChannelSelection == 1 ? 0 : source.sourceChannelSelection == 2 ? 1 : m;
    s = std::min<int64_t>(s, static_cast<int64_t>(source.channelsInUse) - 1);
    if (s >= static_cast<int64_t>(source._nReservedChannels)) continue;
    const float* from = source.m_ppChannels[s];
    float* to = m_ppChannels[i];
    if (from == nullptr || to == nullptr) continue;
    add(i, static_cast<uint32_t>(s), to, from);
  }
}

void CAudioTarget::MixFrom(const CAudioTarget& source, uint32_t limit) {
  const uint32_t n = std::min({limit, _nSamples, source._nSamples});
  // The first source with a non-zero value sets it; later ones do not replace it.
  if (sourceValue == 0) sourceValue = source.sourceValue;
  ForEachMixedChannel(source, [n](uint32_t, uint32_t, float* to, const float* from) { AddSamples(to, from, n); });
}

void CAudioTarget::MixFrom(const CAudioTarget& source, uint32_t limit, const std::vector<uint8_t>& heard) {
  const uint32_t n = std::min({limit, _nSamples, source._nSamples});
  if (sourceValue == 0) sourceValue = source.sourceValue;
  ForEachMixedChannel(source, [n, &heard](uint32_t, uint32_t s, float* to, const float* from) {
    // The flags are indexed by the source's channel, not ours. A channel beyond the end of the
    // list is mixed.
    if (s < heard.size() && heard[s] == 0) return;
    AddSamples(to, from, n);
  });
}

void CAudioTarget::ExtendUnwritten(uint32_t channels, uint32_t samples) {
  if (m_ppChannels == nullptr) return;
  samples = std::min(samples, _nReservedSamples - std::min(_nSamples, _nReservedSamples));
  channelsInUse = std::min(_nReservedChannels, channels);
  // The added samples keep whatever the buffers held, so the flags must all be zero when
  // MixIntoHeard starts on the block.
  _nSamples += samples;
}

void CAudioTarget::MixIntoHeard(const CAudioTarget& source, uint32_t limit, std::vector<uint8_t>& heard) {
  const uint32_t n = std::min({limit, _nSamples, source._nSamples});
  if (sourceValue == 0) sourceValue = source.sourceValue;
  if (heard.size() < _nReservedChannels) heard.resize(_nReservedChannels, 0);
  // Silences the whole block, not just the n samples mixed now. If a first source covers 60 of 100
  // samples and a second all 100, the second still adds to zeros from 60 on.
  const uint32_t length = _nSamples;
  ForEachMixedChannel(source, [n, length, &heard](uint32_t i, uint32_t, float* to, const float* from) {
    if (heard[i] == 0) {
      std::fill(to, to + length, 0.0f);
      heard[i] = 1;
    }
    AddSamples(to, from, n);
  });
}

// A shorter list leaves the remaining entries alone: {1, 0} on a map of 16 changes only the first
// two.
size_t CAudioTarget::SetChannelMap(const std::vector<int32_t>& map) {
  if (channelMap.size() < map.size()) channelMap.resize(map.size());
  std::copy(map.begin(), map.end(), channelMap.begin());
  return map.size();
}

void CAudioTarget::ResetChannelMap() {
  const size_t want = layout.GetChannelCount();
  if (channelMap.size() == want) return;
  const size_t had = channelMap.size();
  channelMap.resize(want);
  // Entries that already existed keep their value, muted ones included; only the added ones get
  // their own index.
  for (size_t i = had; i < want; ++i) channelMap[i] = static_cast<int32_t>(i);
}

const float* CAudioTarget::SourceChannel(int64_t number) const {
  if (channelsInUse == 0 || m_ppChannels == nullptr) return nullptr;
  int64_t s = sourceChannelSelection == 1 ? 0 : sourceChannelSelection == 2 ? 1 : number;
  // Selection 2 on a block with one used channel therefore falls back to channel 0. A negative
  // number gives null only when no selection overrides it.
  s = std::min<int64_t>(s, static_cast<int64_t>(channelsInUse) - 1);
  if (s < 0 || s >= static_cast<int64_t>(_nReservedChannels)) return nullptr;
  return m_ppChannels[s];
}

// Unlike the pointer form, this writes every reserved channel and marks them all used. A
// one-channel source is repeated in each channel whose map entry is not negative.
void CAudioTarget::Append(const CAudioTarget* source, int offset, unsigned count) {
  if (m_ppChannels == nullptr || source == nullptr || offset < 0 || count == 0) return;
  const uint32_t before = _nSamples;
  if (static_cast<uint64_t>(before) + count > _nReservedSamples) {
    static const log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("quorvane.core");
    LOG4CXX_WARN(logger, "audio\\AudioTarget CAudioTarget::Append  _nSamples (= " << before
                                                                               << ") > _nReservedSamples (= "
                                                                               << _nReservedSamples << ") !!!");
    if (before >= _nReservedSamples) return;
    count = _nReservedSamples - before;
  }
  // Samples the source does not hold read as silence rather than past its end.
  const uint64_t from = static_cast<uint64_t>(offset);
  const uint64_t available = source->_nSamples > from ? source->_nSamples - from : 0;
  // With 100 samples in the source, offset 80 and count 50, 20 are copied and 30 filled with
  // silence.
  const uint32_t copied = static_cast<uint32_t>(std::min<uint64_t>(count, available));
  for (uint32_t i = 0; i < _nReservedChannels; ++i) {
    float* to = m_ppChannels[i];
    if (to == nullptr) continue;
    to += before;
    const float* in = nullptr;
    if (i < channelMap.size() && channelMap[i] >= 0) in = source->SourceChannel(channelMap[i]);
    if (in != nullptr) {
      std::copy_n(in + from, copied, to);
      std::fill_n(to + copied, count - copied, 0.0f);
    } else {
      std::fill_n(to, count, 0.0f);
    }
  }
  if (before == 0) {
    sampleRate = source->sampleRate;
    // An offset of 4800 samples at 48000 per second moves the start time by 0.1 seconds. A rate of
    // 0 leaves it unmoved, avoiding the division.
    position = source->position + (source->sampleRate != 0 ? offset / static_cast<double>(source->sampleRate) : 0.0);
    streamWords[0] = source->streamWords[0];
    streamWords[1] = source->streamWords[1];
  }
  _nSamples += count;
  channelsInUse = _nReservedChannels;
  layout.Assign(source->layout);
  // The map is refitted after the copy, so these samples went through the map as it was before the
  // call.
  ResetChannelMap();
}

// A value of 240 stays 240 for range 8 and becomes 235 for any other.
int32_t ClampSampleLevel(int32_t value, int32_t range) {
  if (range == 8) return std::clamp(value, 0, 255);
  return std::clamp(value, 16, 235);
}
