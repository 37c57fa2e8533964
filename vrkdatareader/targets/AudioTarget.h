#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The channel groups of a block of audio. Channel numbers run on from group
// to group.
class CAudioLayout {
 public:
  enum GroupKind : int32_t { kStereo = 0, k51 = 1, kMono = 2 };
  struct Group {
    int32_t kind = kStereo;
    uint16_t channelCount = 0;
    std::vector<uint16_t> channels;
  };

  CAudioLayout() = default;
  // Unknown kinds add nothing.
  void AddGroup(int32_t kind);
  uint16_t GetChannelCount() const;
  void Clear() { m_groups.clear(); }
  bool IsEmpty() const { return m_groups.empty(); }
  const std::vector<Group>& GetGroups() const { return m_groups; }
  // Copies the groups, not the texts.
  void Assign(const CAudioLayout& other) { m_groups = other.m_groups; }
  void Assign(const std::vector<Group>& groups) { m_groups = groups; }

  std::string optionName = "--audio";
  std::string stereoSuffix = "_stereo";
  std::string monoSuffix = "_mono";
  std::string audio51Suffix = "_audio51";

 private:
  std::vector<Group> m_groups;
};

// A block of decoded audio: one float buffer per channel.
class CAudioTarget {
 public:
  CAudioTarget();
  virtual ~CAudioTarget();
  // A copy of other's used channels (as other's channel selection reads
  // them), samples, layout and format.
  CAudioTarget(const CAudioTarget& other);
  CAudioTarget& operator=(const CAudioTarget& other);
  // Takes other's format (start time, rate, stream words, source value) and
  // layout, then fits the channel map; buffers and samples stay.
  void CopyFormat(const CAudioTarget& other);

  // Empties the block and makes room for samples per channel. A buffer big
  // enough and at most four times too big is kept.
  void Allocate(uint32_t channels, uint32_t samples);
  // Appends silence, never beyond the capacity.
  void AppendSilence(uint32_t channels, uint32_t samples);
  // Adds the first samples of source's channels to ours through the map.
  void MixFrom(const CAudioTarget& source, uint32_t limit);
  // The same, leaving out each source channel s with s < heard.size() and
  // heard[s] == 0 (nothing was added into it: see MixIntoHeard).
  void MixFrom(const CAudioTarget& source, uint32_t limit, const std::vector<uint8_t>& heard);
  // AppendSilence's bookkeeping on an empty block (Allocate's state) without
  // writing a sample, for a block filled by MixIntoHeard alone.
  void ExtendUnwritten(uint32_t channels, uint32_t samples);
  // MixFrom(source, limit), where a channel not yet flagged in heard is first
  // silenced over the block's samples and then flagged. Channels never
  // flagged stay unwritten: such a block is read through its flags only
  // (MixFrom with heard). Its flagged channels hold, bit for bit, what
  // silence and then MixFrom of the same sources would give.
  void MixIntoHeard(const CAudioTarget& source, uint32_t limit, std::vector<uint8_t>& heard);
  // AppendSilence(channels, samples) then MixFrom(source, limit), the same
  // samples bit for bit, in one pass over an empty block (Allocate's state).
  void SilenceAndMixFrom(uint32_t channels, uint32_t samples, const CAudioTarget& source, uint32_t limit);
  void SetAudio51Mode(int32_t mode) { audio51Mode = mode; }
  // Grows the map to the list's length and copies the indexes; the count.
  size_t SetChannelMap(const std::vector<int32_t>& map);
  // Fits the map to the layout's channel count: cut, or extended with entries
  // holding their own index.
  void ResetChannelMap();
  // The buffer a reader of channel `number` takes: null without used
  // channels; channel 0 or 1 in selection modes 1 and 2; a number at or past
  // the used channels reads the last used one.
  const float* SourceChannel(int64_t number) const;
  // Appends count samples of source from sample offset, through our channel
  // map (silence for a negative entry, no source channel or samples past the
  // source's), clamped to the
  // capacity with a warning. An empty target takes the source's rate, start
  // time (moved by offset) and stream words; the layout is the source's.
  void Append(const CAudioTarget* source, int offset, unsigned count);

  // Appends nSamples of nChannels buffers through our channel map (silence
  // for an entry outside 0..nChannels - 1), warning and clamping to the
  // reserved channels and the capacity; the used channel count becomes
  // nChannels.
  void Append(const float* const* channels, uint32_t nChannels, uint32_t nSamples);

  float* Channel(uint32_t i) const { return i < _nReservedChannels ? m_ppChannels[i] : nullptr; }
  // Exchanges the channel buffers, with their capacity (reserved channels
  // and samples), with other's: a block's new samples can be written into a
  // spare block's buffers and then taken over without a copy. Sample counts,
  // used channels, format, layout and map stay with each; where they exceed
  // the new capacity they are cut to it.
  void SwapBuffers(CAudioTarget& other);

  double position = 0.0;
  uint32_t _nSamples = 0;
  uint32_t sourceValue = 0;
  uint32_t channelsInUse = 0;
  uint32_t _nReservedSamples = 0;
  uint32_t _nReservedChannels = 0;
  int64_t spare = 0;
  uint32_t sampleRate = 48000;
  uint32_t streamWords[2] = {0, 0};
  int32_t tag = 0;
  int32_t sourceChannelSelection = 0;  // 1 all read channel 0, 2 all read channel 1
  int32_t audio51Mode = 0;
  CAudioLayout layout;
  std::vector<int32_t> channelMap;  // negative entry: muted

 private:
  void FreeBuffers();
  // Calls add(i, s, to, from) for each of our channels i that MixFrom(source)
  // adds into: s is the source channel it reads, to and from the buffers.
  template <class F>
  void ForEachMixedChannel(const CAudioTarget& source, F add) const;
  // Allocates for other's used channels and samples and appends them as
  // other's channel selection reads them.
  void CopySamples(const CAudioTarget& other);
  float** m_ppChannels = nullptr;
};

// Clamps an 8-bit sample: range 8 to 0..255, any other to studio 16..235.
int32_t ClampSampleLevel(int32_t value, int32_t range);
