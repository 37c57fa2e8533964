/*
 * Turns configuration values into LAME settings, frame lengths and buffer sizes by plain
 * calculation, without any state.
 */
#include "plugins/encoders/enc_mp3/MP3Settings.h"

#include <algorithm>

namespace VrkEncoder {

long ClampMP3BitRate(long bitsPerSecond) {
  if (bitsPerSecond == 0) return 0;
  return std::clamp(bitsPerSecond, 8000L, 320000L);
}

int MP3SamplesPerFrame(int videoSystem) {
  switch (videoSystem) {
    case 1: return 2002;
    case 2: return 2000;
    case 4:
    case 5: return 1600;
    case 6: return 960;
    case 7:
    case 8: return 800;
    default: return 1920;
  }
}

MP3Settings ResolveMP3Settings(const CommonEncoderConfig& cfg, int channels) {
  MP3Settings s;
  s.channels = std::clamp(channels, 0, 2);
  // A single channel is mono whatever the stereo flag says.
  s.mono = !cfg.stereo || s.channels == 1;
  s.variable = cfg.audioVbr == 1;
  // Clamped first, then rounded down: 192999 becomes 192.
  s.kbps = static_cast<int>(ClampMP3BitRate(cfg.audioRate) / 1000);
  s.sampleRate = static_cast<int>(std::max(cfg.audioSampleRate, 0L));
  return s;
}

int MP3BufferBytes(int channels, int samples) {
  // Covers LAME's worst case: 2 channels of 1920 samples give 2 * 1.25 * 1920 + 7200 = 12000.
  return static_cast<int>(static_cast<double>(std::max(channels, 1)) * 1.25 * std::max(samples, 0) + 7200);
}

}  // namespace VrkEncoder
