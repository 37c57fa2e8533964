/*
 * Generates audio by calculation, either a sine tone or a numbered ramp, so that its consumers can
 * be tested without a media file. Open takes the frequency, length, ramp and channel layout from
 * option text, and the other methods work on that state. Samples depend only on their index from
 * the start of the clip, so LockAudio gives the same values for the same time whatever was read
 * before. A successful LockAudio keeps m_lock held until UnlockAudio.
 */
#include "plugins/sources/testdoubles/ToneAudioSource.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace {

// The number after the first NAME in TEXT. A missing, unreadable, zero or negative value gives the
// fallback, so "--seconds=0" means 10 seconds in Open.
double OptionValue(const std::string& text, const std::string& name, double fallback) {
  const size_t at = text.find(name);
  if (at == std::string::npos) return fallback;
  const double v = std::strtod(text.c_str() + at + name.size(), nullptr);
  return v > 0 ? v : fallback;
}

int64_t Milliseconds(double seconds) { return static_cast<int64_t>(seconds * 1000.0); }

}  // namespace

CToneAudioSource::CToneAudioSource(const char* options) { m_options = options != nullptr ? options : ""; }

CToneAudioSource::~CToneAudioSource() = default;

float CToneAudioSource::Sample(double hz, int64_t index) {
  return static_cast<float>(
      std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(index) / kAudioSourceSampleRate));
}

// PATH must not be null but is otherwise unused. The constructor's options stand before ARGS in
// the text and the first match counts, so "--tone=440" given there wins over a "--tone=" in ARGS.
bool CToneAudioSource::Open(const char* path, const char* args) {
  if (path == nullptr) return false;
  const std::string text = m_options + " " + (args != nullptr ? args : "");
  m_hz = OptionValue(text, "--tone=", 1000.0);
  m_seconds = OptionValue(text, "--seconds=", 10.0);
  const size_t ramp = text.find("--ramp_clip=");
  // 12 is the length of "--ramp_clip="; -1 selects the tone, while clip 0 is a valid ramp.
  m_rampClip = ramp == std::string::npos ? -1 : std::atoi(text.c_str() + ramp + 12);
  CAudioLayoutSuffixes layout;
  AudioLayoutGroups groups = layout.Parse(text.c_str());
  if (groups.empty()) groups = CAudioLayoutSuffixes::DefaultLayout(2);
  SetLayoutGroups(&groups);
  SetOutputLayout(&groups);
  m_position = 0.0;
  m_open = true;
  return true;
}

void CToneAudioSource::Close() {
  m_open = false;
  m_limitIn = m_limitOut = -1;
}

int CToneAudioSource::GotoStart(double* first) {
  if (!m_open) return -1;
  m_position = 0.0;
  if (first != nullptr) *first = m_position;
  return 0;
}

int CToneAudioSource::GotoEnd(double* last) {
  if (!m_open) return -1;
  m_position = m_seconds;
  if (last != nullptr) *last = m_position;
  return 0;
}

// The end itself is a valid position here, though LockAudio refuses to start a block there.
int CToneAudioSource::GotoTS(double time, double* found) {
  if (!m_open || time < 0 || time > m_seconds) return -1;
  m_position = time;
  if (found != nullptr) *found = time;
  return 0;
}

// Compares whole milliseconds, cut off and not rounded: with a length of 10 s, 9.9995 becomes 9999
// and is not yet the end.
bool CToneAudioSource::IsEof(double time) { return Milliseconds(time) >= Milliseconds(m_seconds); }

bool CToneAudioSource::IsBof(double time) { return Milliseconds(time) <= 0; }

// A false answer comes before the lock is taken, so UnlockAudio belongs only after a true one.
// Only the start is checked against the length; a block that begins before the end is filled in
// full.
bool CToneAudioSource::LockAudio(CAudioTarget* target, double timeIn, unsigned count, bool, int) {
  if (!m_open || target == nullptr || timeIn < 0 || timeIn >= m_seconds) return false;
  m_lock.Lock();
  CAudioLayout layout;
  layout.Assign(m_outputLayout);
  target->layout.Assign(layout);
  target->ResetChannelMap();
  const uint32_t channels = layout.GetChannelCount();
  target->Allocate(channels, count);
  target->AppendSilence(channels, count);
  // Rounds to the nearest sample, since a time computed from a sample index may fall just below it
  // and truncation would then repeat a sample.
  const int64_t first = std::llround(timeIn * kAudioSourceSampleRate);
  for (uint32_t c = 0; c < target->_nReservedChannels; ++c) {
    float* out = target->Channel(c);
    for (unsigned k = 0; k < target->_nSamples; ++k) {
      // Every channel gets the same values. With clip 2 at time 0 the ramp runs 2000, 2001, 2002,
      // so a sample tells both its clip and its place.
      out[k] = m_rampClip >= 0 ? static_cast<float>(m_rampClip * 1000 + first + k) : Sample(m_hz, first + k);
    }
  }
  target->position = timeIn;
  target->sampleRate = kAudioSourceSampleRate;
  return true;
}

void CToneAudioSource::UnlockAudio(double) { m_lock.Unlock(); }

bool CToneAudioSource::GetBufferState(double* first, double* last, char* map, double) {
  m_lock.Lock();
  if (first != nullptr) *first = m_open ? 0.0 : -1.0;
  if (last != nullptr) *last = m_open ? m_seconds : -1.0;
  if (map != nullptr) map[0] = '\0';
  return true;
}

double CToneAudioSource::Preload(double preloadDurationMs, int direction) {
  SetDirection(direction);
  if (!m_open) return 0.0;
  // Measured from m_position, which LockAudio does not move: at 9.5 s of 10, a request for 2000 ms
  // answers 500.
  return std::min(preloadDurationMs, (m_seconds - m_position) * 1000.0);
}
