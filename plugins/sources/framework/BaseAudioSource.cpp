/*
 * Parses the layout option into channel groups and implements the state audio sources share. Parse
 * tries one group word after another and stores a group only when all its channels were read. The
 * time-range LockAudio turns its range into a sample count and passes it to the count overload,
 * which a derived class supplies. The output layout is replaced under the source lock, whereas
 * limits and layout groups are set without it.
 */
#include "plugins/sources/framework/BaseAudioSource.h"

#include <cstdlib>
#include <cstdio>

#include "plugins/sources/framework/SourceLog.h"

namespace {

// Matches when all characters of word but its last agree.
bool StartsWithWord(const std::string& text, size_t at, const std::string& word) {
  // at must not exceed text.size(), as the unsigned subtraction would wrap; Parse checks this
  // before it moves on.
  const size_t n = word.size() - 1;
  return text.size() - at >= n && text.compare(at, n, word, 0, n) == 0;
}

// Reads "_a" for `channels` channels from `at`: a one- or two-digit number or
// "m". False when the text does not hold them.
bool ReadChannels(const std::string& text, size_t& at, unsigned channels, std::vector<uint16_t>& out) {
  auto digit = [&](size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
  for (unsigned i = 0; i < channels; ++i) {
    if (at >= text.size() || text[at] != '_') return false;
    const size_t first = at + 1;
    if (first < text.size() && text[first] == 'm') {
      out.push_back(CAudioLayoutSuffixes::kMuted);
      at = first + 1;
      continue;
    }
    size_t end = first;
    while (digit(end)) ++end;
    // A third digit rejects the whole group instead of being left over for the next read.
    if (end == first || end - first > 2) return false;
    out.push_back(static_cast<uint16_t>(std::atoi(text.substr(first, end - first).c_str())));
    at = end;
  }
  return true;
}

}  // namespace

// Returns a reference to m_groups, which the next Parse clears and refills.
// "--audio_select=multitrack" also contains the option word, but "_select" is no group word, so it
// yields no groups.
const AudioLayoutGroups& CAudioLayoutSuffixes::Parse(const char* options) {
  m_groups.clear();
  if (options == nullptr) return m_groups;
  std::string text(options);
  const size_t dash = text.find('-');
  if (dash != std::string::npos) text.erase(0, dash);
  const size_t start = text.find(option);
  if (start == std::string::npos) return m_groups;
  size_t at = start + option.size();
  for (;;) {
    CAudioLayout::Group g;
    size_t wordSize = 0;
    if (StartsWithWord(text, at, stereo)) {
      g.kind = CAudioLayout::kStereo;
      g.channelCount = 2;
      wordSize = stereo.size();
    } else if (StartsWithWord(text, at, audio51)) {
      g.kind = CAudioLayout::k51;
      g.channelCount = 6;
      wordSize = audio51.size();
    } else if (StartsWithWord(text, at, mono)) {
      g.kind = CAudioLayout::kMono;
      g.channelCount = 1;
      wordSize = mono.size();
    } else {
      break;
    }
    size_t next = at + wordSize;
    // The word matches without its last character, so text ending in "_stere" puts next one past
    // the end; the size test stops there. The partly read g is dropped.
    if (next > text.size() || !ReadChannels(text, next, g.channelCount, g.channels)) break;
    m_groups.push_back(std::move(g));
    at = next;
  }
  return m_groups;
}

AudioLayoutGroups CAudioLayoutSuffixes::DefaultLayout(unsigned channels) {
  AudioLayoutGroups groups;
  if (channels == 1) {
    groups.push_back({CAudioLayout::kMono, 1, {0}});
    return groups;
  }
  // Written as c + 1 < channels so that 0 channels gives an empty list without unsigned wrap. With
  // 5 channels the pairs are 0, 1 and 2, 3, and channel 4 is in none.
  for (unsigned c = 0; c + 1 < channels; c += 2) {
    groups.push_back({CAudioLayout::kStereo, 2, {static_cast<uint16_t>(c), static_cast<uint16_t>(c + 1)}});
  }
  return groups;
}

CBaseAudioSource::CBaseAudioSource() = default;

CBaseAudioSource::~CBaseAudioSource() = default;

unsigned CBaseAudioSource::SampleCountBetween(double timeIn, double timeOut) {
  // Adding 0.5 rounds to the nearest sample: 1001/30000 s is 1601.6 samples and gives 1602.
  // timeOut must not lie before timeIn, since the result is unsigned.
  return static_cast<unsigned>((timeOut - timeIn) * kAudioSourceSampleRate + 0.5);
}

bool CBaseAudioSource::LockAudio(CAudioTarget* target, double timeIn, double timeOut, int timeoutInMs) {
  // Refused before the count form is called, so no lock is held on this return. Equal times pass
  // and ask for 0 samples.
  if (timeIn > timeOut) return false;
  return LockAudio(target, timeIn, SampleCountBetween(timeIn, timeOut), false, timeoutInMs);
}

void CBaseAudioSource::SetLimits(double in, double out) {
  m_limitIn = in;
  m_limitOut = out;
  const log4cxx::LoggerPtr log = AudioSourceLogger();
  if (log->isInfoEnabled()) {
    char line[128];
    std::snprintf(line, sizeof(line), "INFO\t CAudioSource::SetLimits - %f %f", in, out);
    LOG4CXX_INFO(log, "BaseAudioSource CBaseAudioSource::SetLimits " << line);
  }
}

void CBaseAudioSource::SetLayoutGroups(const AudioLayoutGroups* groups) {
  m_layoutGroups.clear();
  if (groups != nullptr) m_layoutGroups = *groups;
}

void CBaseAudioSource::SetOutputLayout(const AudioLayoutGroups* groups) {
  VrkTbx::CScopeCriticalSection hold(&m_lock);
  m_outputLayout.clear();
  if (groups != nullptr) m_outputLayout = *groups;
}

// Blocks while another thread holds the source lock. The pointer is to the member, not to a copy.
const AudioLayoutGroups* CBaseAudioSource::GetOutputLayout() {
  m_lock.Lock();
  m_lock.Unlock();
  return &m_outputLayout;
}
