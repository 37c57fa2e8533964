#pragma once

// The AAC (LC) encoder of the codec kit: interleaved integer PCM in, ADTS
// frames (7-byte headers, no CRC) out into a byte stream.

#include <cstdint>

#include "platform/codec/kit/ByteStream.h"

namespace qvn::platform::codec::kit {

// Encoder settings, 128 bytes; the fields named here are at byte offsets
// 0 (channels), 12 (bit-rate index into kAacBitRates) and 32 (bits per input
// sample, 16 or 24).
struct AacEncoderSettings {
  uint32_t channels;
  uint32_t reserved1[2];
  uint32_t bitRateIndex;
  uint32_t reserved2[4];
  uint32_t bitsPerSample;
  uint32_t reserved3[23];
};
static_assert(sizeof(AacEncoderSettings) == 128);

// Encoder rates in kbit/s by index; index 0 lets the encoder choose
// (64 kbit/s per channel).
inline constexpr uint32_t kAacBitRates[32] = {0,   6,   7,   8,   10,  12,  14,  16,  20,  24,  28,
                                              32,  40,  48,  56,  64,  80,  96,  112, 128, 160, 192,
                                              224, 256, 320, 384, 448, 512, 640, 768, 896, 1024};

struct AacEncoder;

// Defaults (preset 0): stereo, 128 kbit/s, 16-bit input.
void AacEncoderDefaults(AacEncoderSettings* settings, int32_t preset);
// 0 when the settings can encode audio for an output of sampleRate: 1 or 2
// channels, 16 or 24 bits, an index of the table and an AAC sample rate.
int32_t AacEncoderCheck(ResourceCallback resources, const AacEncoderSettings* settings, int32_t, uint32_t sampleRate,
                        uint32_t flags, int32_t);
// A new encoder for input of inputRate samples per second; null when the
// settings are refused or the encoder is not available.
AacEncoder* AacEncoderCreate(ResourceCallback resources, const AacEncoderSettings* settings, int32_t, int32_t,
                             uint32_t inputRate);
// Gives the encoder its output stream; 0 on success.
int32_t AacEncoderInit(AacEncoder* encoder, ByteStream* output);
// Encodes count bytes of interleaved little-endian PCM (a whole number of
// sample frames); complete AAC frames go to the output. 0 on success.
int32_t AacEncoderEncode(AacEncoder* encoder, const uint8_t* pcm, uint32_t count);
// Encodes what is buffered (a short last frame) and drains the encoder; the
// encoder then starts a new stream on the next Encode.
void AacEncoderDone(AacEncoder* encoder, int32_t flag);
void AacEncoderFree(AacEncoder* encoder);

}  // namespace qvn::platform::codec::kit
