#pragma once

// The elementary-stream encoders of the codec kit: AVC, MPEG-2, MPEG-1 and MPEG-4 Visual video,
// PCM, MPEG-1 Layer II and AAC audio. Each one is driven the same way:
// defaults(preset) -> check -> create -> start on a byte stream -> put ->
// flush -> done(abort) -> free. An encoder writes only through its byte
// stream: every unit's bytes are copied in and then announced on the
// stream's side channel (codes below), so a pipe's consumer can take whole
// units.

#include <cstdint>

#include "platform/codec/kit/ByteStream.h"

namespace qvn::platform::codec::kit {

// Side-channel codes an encoder sends; data points to 32-bit words.
namespace unit_aux {
// {picture type (1 I, 2 P, 3 B), temporal reference}; sent before the
// picture's bytes are written.
inline constexpr uint32_t kPicture = 0x100;
// {0, frame-rate code (1 23.976, 2 24, 3 25, 4 29.97, 5 30, 6 50, 7 59.94,
// 8 60 frames/s)}; sent once before the first picture.
inline constexpr uint32_t kSequence = 0x1B3;
// No data; sent by done after the last picture.
inline constexpr uint32_t kSequenceEnd = 0x1B7;
// {size}: the picture's bytes are in the stream.
inline constexpr uint32_t kPictureEnd = 0x000F0001;
// {size}: an audio unit's bytes are in the stream.
inline constexpr uint32_t kAudioUnitEnd = 0x000F0002;
}  // namespace unit_aux

// Copies a unit into the stream and announces it with endCode; false when
// the stream took fewer bytes.
bool WriteUnit(ByteStream* stream, const uint8_t* data, uint32_t size, uint32_t endCode);

// The MPEG frame-rate code of rateNum/rateDen frames per second; 0 when
// there is none.
uint32_t FrameRateCode(int32_t rateNum, int32_t rateDen);

// Results of the check and put calls.
enum KitResult : int32_t {
  kKitOk = 0,
  kKitBadSettings = 1,  // a value out of the encoder's range
  kKitNoCodec = 2,      // the codec library lacks the encoder
  kKitNotStarted = 3,   // put or flush before start, or after done
  kKitBadInput = 4,     // a picture or sample block the encoder cannot take
  kKitEncodeFailed = 5,
  kKitStreamFull = 6,  // the byte stream took fewer bytes than a unit has
};

// ---- video ----

enum KitVideoCodec : int32_t { kKitAvc = 0, kKitMpeg2Video = 1, kKitMpeg1Video = 2, kKitMpeg4Visual = 3 };

struct VideoEncoderSettings {
  int32_t codec;
  uint32_t width;
  uint32_t height;
  int32_t rateNum;  // frames per second as rateNum/rateDen
  int32_t rateDen;
  uint32_t bitRate;     // kbit/s
  uint32_t maxBitRate;  // kbit/s; 0: no cap
  uint32_t gopLength;   // pictures from one I picture to the next; 1: intra only
  uint32_t bFrames;     // B pictures between reference pictures
  uint32_t chroma422;   // 1: 4:2:2 sampling, else 4:2:0
  uint32_t interlaced;  // 1: field pictures, top field first
  uint32_t displayAspect = 0;  // 2: 4:3, 3: 16:9; anything else: square pixels
  uint32_t openGop = 0;        // MPEG-1/2: 1 lets B pictures lead a GOP (I every gopLength exactly)
  uint32_t avcIntraClass = 0;  // AVC only: 50 or 100 code 10-bit AVC-Intra pictures of that class; 0: none
  uint32_t avcIntraSony = 0;   // 1: the class in its XAVC Intra form
  // AVC: 1 gives every access unit a picture timing message with the
  // picture's timecode; long GOP with a delimiter, the AVC-Intra classes in
  // the padding of their fixed-size headers (the frame size and every header
  // position stay).
  uint32_t timecodeEmbed = 0;
  uint32_t timecodeStart = 0;  // frames since midnight of the first picture in display order
  uint32_t timecodeDrop = 0;   // 1: drop-frame numbering (30000/1001 and 60000/1001)
  // Coding-effort choices; -1 on each leaves the encoder's own.
  int32_t performance = -1;     // speed/quality level, 0 (fastest) to 15 (best)
  int32_t sceneDetection = -1;  // 1: an I picture at each scene cut; 0: the GOP stays fixed
  int32_t halfPelSearch = -1;   // 1: sub-pixel refinement up to half a pixel; 0: whole pixels (AVC)
  int32_t minimizeVbv = -1;     // 1: a half-second VBV buffer, so the rate stays near constant
  // AVC long GOP: 0 Baseline, 1 Main, 2 Extended, 3 High, 4 High 10, 5 High 4:2:2; -1: the
  // smallest that carries the stream. The AVC-Intra classes fix their own.
  int32_t profile = -1;
  int32_t level = -1;  // AVC level_idc (30 for 3.0, 42 for 4.2); -1: from the picture size and rate
};

namespace avc_profile {
inline constexpr int32_t kBaseline = 0, kMain = 1, kExtended = 2, kHigh = 3, kHigh10 = 4, kHigh422 = 5;
}  // namespace avc_profile

// Number of presets of a codec (0 for an unknown codec) and their names.
int32_t VideoPresetCount(int32_t codec);
const char* VideoPresetName(int32_t codec, int32_t preset);
// Fills the settings from the codec's preset table; kKitBadSettings for an
// unknown codec or preset (the settings are left alone).
int32_t VideoEncoderDefaults(VideoEncoderSettings* settings, int32_t codec, int32_t preset);
// kKitOk when an encoder can be made; otherwise the reason, also printed
// through the resources' "err_printf".
int32_t VideoEncoderCheck(ResourceCallback resources, const VideoEncoderSettings* settings);
// Whether the codec library codes 10-bit AVC pictures of that sampling
// (what the AVC-Intra classes need); asked of the library at run time.
bool AvcTenBitAvailable(bool chroma422);

struct VideoEncoder;
// Null when the settings fail the check or the codec cannot be opened.
VideoEncoder* VideoEncoderCreate(ResourceCallback resources, const VideoEncoderSettings* settings);
// Begins a stream into output (a started encoder restarts).
int32_t VideoEncoderStart(VideoEncoder* encoder, ByteStream* output);
// Encodes one picture: 'YUY2' (pitch bytes a line) or 'I420' (planar, luma
// pitch bytes a line, chroma half of it, planes back to back) of the
// settings' size. Pictures that come out are written and announced.
int32_t VideoEncoderPut(VideoEncoder* encoder, const uint8_t* picture, uint32_t pitch, uint32_t fourCC);
// Writes every picture the encoder still holds; put may follow and begins a
// new run of pictures in the same stream.
int32_t VideoEncoderFlush(VideoEncoder* encoder);
// Ends the stream: flushes unless abort, then sends the sequence end. The
// encoder can be started again.
int32_t VideoEncoderDone(VideoEncoder* encoder, int32_t abort);
void VideoEncoderFree(VideoEncoder* encoder);

// ---- audio ----

enum KitAudioCodec : int32_t { kKitPcm = 0, kKitMpegLayer2 = 1, kKitAac = 2 };

struct AudioEncoderSettings {
  int32_t codec;
  uint32_t channels;
  uint32_t sampleRate;
  uint32_t bitsPerSample;  // of the input (and of PCM output): 16 or 24
  uint32_t bitRate;        // kbit/s of the compressed codecs
};

int32_t AudioPresetCount(int32_t codec);
const char* AudioPresetName(int32_t codec, int32_t preset);
int32_t AudioEncoderDefaults(AudioEncoderSettings* settings, int32_t codec, int32_t preset);
int32_t AudioEncoderCheck(ResourceCallback resources, const AudioEncoderSettings* settings);

struct AudioEncoder;
AudioEncoder* AudioEncoderCreate(ResourceCallback resources, const AudioEncoderSettings* settings);
int32_t AudioEncoderStart(AudioEncoder* encoder, ByteStream* output);
// Encodes count bytes of interleaved little-endian PCM, a whole number of
// sample frames. PCM makes one unit of each put: the samples of channel 0,
// then those of channel 1 and so on, each at the input's width. Layer II
// units are 1152 samples a channel, AAC units 1024 (ADTS frames).
int32_t AudioEncoderPut(AudioEncoder* encoder, const uint8_t* pcm, uint32_t count);
// Writes the buffered samples as a last (padded) unit.
int32_t AudioEncoderFlush(AudioEncoder* encoder);
// Ends the stream (abort drops the buffered samples).
int32_t AudioEncoderDone(AudioEncoder* encoder, int32_t abort);
void AudioEncoderFree(AudioEncoder* encoder);

}  // namespace qvn::platform::codec::kit
