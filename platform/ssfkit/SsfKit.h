#pragma once

// Smooth Streaming fragment kit: one fragmenting muxer per stream over
// libavformat's "ismv" muxer, each writing into a buffer of its own. A stream
// gives its header once, then one fragment (moof + mdat) per output call and
// its index (mfra) at the end. Every call answers a result code: negative is a
// failure. Records are native structs; bytes handed out stay valid until the
// next call on the same muxer.

#include <cstdint>
#include <string>

namespace ssfkit {

enum Option : std::uint32_t {
  kOptionLiveMode = 0,                      // 4 bytes (0/1): a live feed with its stream manifest box
  kOptionStreamManifestBoxForLiveMode = 1,  // 4 bytes (0/1)
  kOptionForceFragmentElement = 2,          // 4 bytes (0/1): a client-manifest choice, kept only
  kOptionTimeScale = 3,                     // 8 bytes: ticks per second of every time given
  kOptionVariableRate = 4,                  // 4 bytes (0/1)
};

enum StreamType : std::uint32_t { kStreamAudio = 1, kStreamVideo = 2 };

// Sample kinds of InputSample::kind.
inline constexpr std::uint32_t kSampleAudio = 3;
inline constexpr std::uint32_t kSampleVideo = 7;
// Flags of a video sample.
inline constexpr std::uint32_t kFlagIPicture = 1;
inline constexpr std::uint32_t kFlagPPicture = 2;
inline constexpr std::uint32_t kFlagBPicture = 4;

// Result codes.
inline constexpr std::int32_t kOk = 0;
inline constexpr std::int32_t kErrorArgument = -1;
inline constexpr std::int32_t kErrorState = -2;
inline constexpr std::int32_t kErrorFormatBlock = -3;
inline constexpr std::int32_t kErrorMemory = -4;
// Failures of the muxer underneath are -1000 + its (negative) code.
inline constexpr std::int32_t kErrorMuxerBase = -1000;

// The format block of an audio stream: a WAVEFORMATEX (format tag 0x00FF)
// followed by the AudioSpecificConfig. The format block of a video stream: a
// VIDEOINFOHEADER2 and the MPEG2VIDEOINFO fields whose sequence header holds
// the parameter sets, each with a 16-bit big-endian length. Both are read
// field by field, little-endian.
struct StreamDescription {
  std::uint32_t streamType = 0;
  std::uint32_t bitRate = 0;
  std::uint32_t reserved8 = 0;
  std::uint32_t reserved12 = 0;
  const std::uint8_t* formatBlock = nullptr;
  std::uint32_t formatBlockSize = 0;
  std::uint16_t language = 0;  // ISO 639-2 as three 5-bit letters
  const wchar_t* sourceName = nullptr;
  const wchar_t* trackName = nullptr;  // may be null
};

struct InputSample {
  const std::uint8_t* data = nullptr;  // video: 4-byte length-prefixed NAL units; audio: raw AAC
  std::uint32_t size = 0;
  std::uint32_t kind = 0;   // kSampleAudio or kSampleVideo
  std::int64_t start = 0;   // ticks
  std::int64_t duration = 0;
  std::uint32_t flags = 0;
};

// What the kit hands out. word4 names what the bytes are (OutputKind) and
// word5 the fragment's start time in milliseconds (0 for header and index).
struct OutputBuffer {
  const std::uint8_t* data = nullptr;
  std::uintptr_t size = 0;
  std::uintptr_t word2 = 0;
  std::uintptr_t word3 = 0;
  std::uintptr_t word4 = 0;
  std::uintptr_t word5 = 0;
};
enum OutputKind : std::uint32_t { kOutputHeader = 1, kOutputFragment = 2, kOutputIndex = 3 };

struct Muxer;

std::int32_t CreateMuxer(Muxer** out);
std::int32_t SetOption(Muxer* muxer, std::uint32_t option, const void* value, std::uint32_t size);
std::int32_t AddStream(Muxer* muxer, const StreamDescription* description, std::uint32_t* outIndex);
std::int32_t GetHeader(Muxer* muxer, const std::uint32_t* indexes, std::uint32_t count, OutputBuffer* out);
std::int32_t ProcessInput(Muxer* muxer, std::uint32_t index, const InputSample* sample);
std::int32_t AdjustDuration(Muxer* muxer, std::uint32_t index, std::int64_t duration);
std::int32_t ProcessOutput(Muxer* muxer, std::uint32_t index, OutputBuffer* out);
std::int32_t GetIndex(Muxer* muxer, const std::uint32_t* indexes, std::uint32_t count, OutputBuffer* out);
std::int32_t DestroyMuxer(Muxer* muxer);

// Text of a result code, for logs.
std::string ResultText(std::int32_t code);

}  // namespace ssfkit
