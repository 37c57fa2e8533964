#pragma once

// Server audio field blocks <-> PCM. A field block per channel slot: byte 0
// zero, bytes 1-2 the sample count (big-endian), then 24-bit big-endian
// samples, zeros to the end of the block.

#include "zok/core/media/audio_sample.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/track.h"

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

class AudioPCMConverter {
 public:
  static constexpr std::uint32_t kMaxChannels = 16;
  static constexpr std::uint32_t kStoreSamples = 5760;
  static constexpr std::uint32_t kBlockSize50Hz = 2944;
  static constexpr std::uint32_t kBlockSizeOther = 2432;

  // Channels above 16 are dropped.
  static std::shared_ptr<AudioPCMConverter> Create(int channels, int videoSystem);
  // Whether the sound of VIDEOSYSTEM has a cadence here: 960 samples a field
  // at 25 and 50 pictures a second, 801 801 801 801 800 at the 29.97 and
  // 59.94 ones. 23.976 and 24 have none; their sound cannot be carried.
  static bool HasCadence(int videoSystem);
  // Rounded up to a multiple of 4; 9 to 12 give 16.
  static int GetChannelSlots(int channels);

  virtual ~AudioPCMConverter() = default;

  // 0, or -1 (nothing stored) when the store cannot take N more samples. A
  // channel without a run (null) is silence.
  int AddSamples(const float* const* values, std::uint32_t count, std::uint32_t n);
  // The same with 24-bit codes (qvn::pcm), which reach the blocks as they are.
  int AddCodes(const std::int32_t* const* codes, std::uint32_t count, std::uint32_t n);
  // The frame's PCM / Dolby E float samples; -1 when there are none usable.
  int AddFrameAudio(const std::shared_ptr<const zok::ISampleContainer>& frame);
  // Fills FIELDS (1 or 2) fields of the output buffer from the cadence at
  // CADENCEINDEX; a field short of samples is padded with silence. -1 for
  // more than 2 fields.
  int BuildFields(std::uint32_t fields, std::uint32_t cadenceIndex);
  // One field as a server audio sample, at the converter's own field count.
  void BuildFieldSample(std::shared_ptr<zok::IAudioSample>& out);

  std::uint32_t channels = 0;
  std::uint32_t slots = 0;
  std::uint32_t blockSize = 0;
  std::vector<std::uint8_t> outputBuffer;
  std::uint32_t outputSize = 0;
  std::uint32_t cadence[5] = {0, 0, 0, 0, 0};
  std::uint32_t cadenceLength = 0;
  std::uint32_t pending = 0;
  // The samples not yet in a field, as 24-bit codes, per channel slot.
  std::vector<std::vector<std::int32_t>> codeStore;
  std::uint32_t converted = 0;
  std::uint32_t fieldCounter = 0;
  std::shared_ptr<const zok::ITrack> track;

 private:
  AudioPCMConverter() = default;
  template <class Sample, class Store>
  int Append(const Sample* const* runs, std::uint32_t count, std::uint32_t n, Store store);
};

// One 24-bit big-endian sample from a float, clamped to the 24-bit range.
void FloatTo24BitBE(float value, std::uint8_t* out);
// The inverse: the full range maps to -1.0 .. 1 - 2^-23.
float Read24BitBEAsFloat(const std::uint8_t* in);

class IAudioHelperEx {
 public:
  virtual ~IAudioHelperEx() = default;
  // Adds one standard sample per server channel to the frame. KEEP 0 removes
  // the server samples after a successful conversion. 0 done, 1 failure.
  virtual int VrkToStandardFormat(const std::shared_ptr<zok::ISampleContainer>& frame, int keep) = 0;
  virtual std::list<std::shared_ptr<zok::IAudioSample>> ConvertSampleList(
      const std::list<std::shared_ptr<zok::IAudioSample>>& samples, std::int32_t argument, int mode) = 0;
  virtual int GetSampleWidth(int family) = 0;

  // 0 the 24-bit helper, 1 the float helper, else empty.
  static std::shared_ptr<IAudioHelperEx> Create(int kind);
};

class COvxFloatReader;

class FloatAudioHelperEx : public IAudioHelperEx {
 public:
  FloatAudioHelperEx();
  ~FloatAudioHelperEx() override;
  int VrkToStandardFormat(const std::shared_ptr<zok::ISampleContainer>& frame, int keep) override;
  std::list<std::shared_ptr<zok::IAudioSample>> ConvertSampleList(const std::list<std::shared_ptr<zok::IAudioSample>>&,
                                                                  std::int32_t, int) override {
    return {};
  }
  int GetSampleWidth(int family) override { return (family == 1 || family == 3) ? 3 : 4; }

 private:
  std::unique_ptr<COvxFloatReader> m_pReader;
};

class PCM24AudioHelperEx : public IAudioHelperEx {
 public:
  int VrkToStandardFormat(const std::shared_ptr<zok::ISampleContainer>& frame, int keep) override;
  std::list<std::shared_ptr<zok::IAudioSample>> ConvertSampleList(const std::list<std::shared_ptr<zok::IAudioSample>>&,
                                                                  std::int32_t, int) override {
    return {};
  }
  int GetSampleWidth(int) override { return 3; }
};

class COvxFloatReader {
 public:
  // Reads N samples of the block at BLOCK (AVAILABLE bytes from the block to
  // the end of the server buffer). Throws std::runtime_error
  // "ovx audio buffer over reading" before reading past it.
  void ReadFieldSamples(float* destination, const std::uint8_t* block, std::uint32_t n, std::int64_t available);
};
