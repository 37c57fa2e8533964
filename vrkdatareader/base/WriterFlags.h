#pragma once

#include <cstdint>

// The fields of a destination's writer configuration that the writer flag
// helpers read. The writers' configuration record implements it; the readers
// stay below the writers.
class IFormatWriterConfigView {
 public:
  virtual ~IFormatWriterConfigView() = default;
  // -1 none, 1 MXF OP1a XDCAM, 2 QuickTime movie, 3 own MXF, 5 server clip over
  // FTP, 6 QuickTime reference movie, 7 OP-Atom, 12 DV, 13 P2, 14 OP1a SMPTE,
  // 20 WAV, 1000 raw stream.
  virtual int32_t GetWriterType() const = 0;
  // The "AudioBits" value in force: its default while at default, else the set one.
  virtual int32_t GetEffectiveAudioBits() const = 0;
  virtual bool IsBigEndianAudio() const = 0;
  virtual bool IsSingleAudioFile() const = 0;
  virtual bool IsAsyncWrite() const = 0;
};

// The value of a parameter that keeps a default: the default while the
// at-default flag is set, else the set value.
constexpr int32_t EffectiveParameterValue(int32_t setValue, int32_t defaultValue, bool atDefault) {
  return atDefault ? defaultValue : setValue;
}

// A plain configuration for callers that do not hold the writers' record.
struct FormatWriterConfigFields : IFormatWriterConfigView {
  int32_t writerType = -1;
  uint8_t audioBits = 16;
  uint8_t audioBitsDefault = 16;
  bool audioBitsAtDefault = true;
  uint8_t bigEndianAudio = 0;
  uint8_t singleAudioFile = 0;
  uint8_t asyncWrite = 0;

  void SetAudioBits(uint8_t bits) {
    audioBits = bits;
    audioBitsAtDefault = false;
  }
  int32_t GetWriterType() const override { return writerType; }
  int32_t GetEffectiveAudioBits() const override {
    return EffectiveParameterValue(audioBits, audioBitsDefault, audioBitsAtDefault);
  }
  bool IsBigEndianAudio() const override { return bigEndianAudio != 0; }
  bool IsSingleAudioFile() const override { return singleAudioFile != 0; }
  bool IsAsyncWrite() const override { return asyncWrite != 0; }
};

// True for the own MXF wrapper group (3, 4 and 5): such writers get neither
// the multi-view writer nor the super-motion frame counter.
bool IsVrkWriterType(int32_t writerType);

// The QuickTime writer's option mask: 0x01 self-contained movie (type 2),
// 0x02 24-bit audio, 0x04 little-endian audio, 0x08 single audio file,
// 0x10 asynchronous write.
int32_t GetQTWriterFlags(const IFormatWriterConfigView& config);
