#pragma once

// The LAME settings an MP3 configuration gives: channel mode, rate control
// and bit rate, from the common configuration values alone.

#include "vrktranscoder/encoder/CommonEncoderConfig.h"

namespace VrkEncoder {

struct MP3Settings {
  int channels = 0;        // output channels, at most 2
  bool mono = true;        // channel mode 3; else joint stereo (1)
  bool variable = false;   // LAME's default VBR mode; else constant bit rate
  int kbps = 0;            // 0: LAME's own choice
  int sampleRate = 0;      // output rate; 0: the input rate
};

// A non-zero rate kept within 8000..320000 bit/s.
long ClampMP3BitRate(long bitsPerSecond);
// Samples of one frame of a video system; unknown systems count as 25 fps.
int MP3SamplesPerFrame(int videoSystem);
// The settings for CHANNELS output channels.
MP3Settings ResolveMP3Settings(const CommonEncoderConfig& cfg, int channels);
// Bytes of the encoder's output buffer for a frame of SAMPLES per channel.
int MP3BufferBytes(int channels, int samples);

}  // namespace VrkEncoder
