#pragma once

// The codec kit's MPEG multiplexer (transport stream, MPEG-1 and MPEG-2
// program streams, DVD program stream), a plug-in module ("mc_mux_mp2") with
// seven C entry points. Its users bind it at run time:
// the records and entry types below are the whole contract.
//
// Elementary streams come in through byte streams (the read sides of
// pipes): the multiplexer takes over each input's side channel, and every
// unit its writer puts in is announced with kUnitEnd codes whose data is a
// Mp2MuxUnit (or a single 32-bit size, which continues the last stamps).

#include <cstdint>

#include "platform/codec/kit/ByteStream.h"

namespace qvn::platform::codec::kit {

using codec::ResourceCallback;

struct MP2Muxer;

// The multiplex the output holds.
enum Mp2MuxContainer : uint32_t {
  kMuxTransportStream = 0,
  kMuxMpeg1ProgramStream = 1,
  kMuxMpeg2ProgramStream = 2,
  kMuxDvdProgramStream = 3,
};

// Multiplex settings; Defaults fills them from a preset (a transport stream).
struct mp2muxer_set_struct {
  int32_t preset;
  uint32_t muxRate;      // bits/s of a constant-rate stream; 0: variable
  uint32_t patPeriodMs;  // how often the tables repeat (transport stream)
  uint32_t container;    // Mp2MuxContainer
  uint32_t reserved[28];
};
static_assert(sizeof(mp2muxer_set_struct) == 128);

// The program of the output.
struct mp2mux_ext_set_struct {
  uint32_t programNumber;  // 0: 1
  uint32_t pmtPid;         // 0: 0x1000
  uint32_t firstPid;       // first elementary-stream PID; 0: 0x100
  uint32_t reserved[29];
};
static_assert(sizeof(mp2mux_ext_set_struct) == 128);

enum Mp2MuxStreamType : uint32_t {
  kMuxH264 = 1,        // Annex B access units
  kMuxMpeg2Video = 2,  // pictures with their headers
  kMuxAacAdts = 3,     // ADTS frames
  kMuxMpegAudio = 4,   // MPEG-1 audio frames
  kMuxMpeg1Video = 5,  // MPEG-1 pictures with their headers
};

struct mp2mux_stream_set_struct {
  uint32_t streamType;  // Mp2MuxStreamType
  uint32_t pid;         // 0: the next free one from firstPid
  uint32_t sampleRate;  // audio
  uint32_t channels;    // audio
  // Duration of one unit in 27 MHz ticks, for units announced without stamps.
  int64_t unitDuration;
  // Video: the picture size and rate (the program-stream multiplexes need
  // them; 0 leaves them unset).
  uint32_t width;
  uint32_t height;
  uint32_t rateNum;
  uint32_t rateDen;
  uint32_t reserved[22];
};
static_assert(sizeof(mp2mux_stream_set_struct) == 128);

// Side-channel codes of the inputs: video and audio unit ends.
inline constexpr uint32_t kMuxVideoUnitEnd = 0x000F0001;
inline constexpr uint32_t kMuxAudioUnitEnd = 0x000F0002;
inline constexpr uint32_t kMuxUnitKey = 1;  // flags: a random-access unit

// What a unit-end code carries: its size and its stamps, 64-bit counts of a
// 27 MHz clock.
struct Mp2MuxUnit {
  uint32_t size;
  uint32_t flags;
  int64_t pts;
  int64_t dts;
};
static_assert(sizeof(Mp2MuxUnit) == 24);

// Options of ChkSettings.
inline constexpr uint32_t kMuxCheckQuiet = 2;  // no messages for what is fine

// Entry points, by name: "mpegOutMP2MuxNew" and so on.
using Mp2MuxNewFn = MP2Muxer* (*)(ResourceCallback resources, const mp2muxer_set_struct* settings);
using Mp2MuxDefaultsFn = const char* (*)(mp2muxer_set_struct* settings, int32_t preset);
using Mp2MuxChkSettingsFn = int32_t (*)(ResourceCallback resources, const mp2muxer_set_struct* settings,
                                        uint32_t options, void* app);
using Mp2MuxInitStreamFn = int32_t (*)(MP2Muxer* muxer, mp2mux_ext_set_struct* ext, ByteStream* output);
using Mp2MuxAddStreamFn = int32_t (*)(MP2Muxer* muxer, mp2mux_stream_set_struct* stream, ByteStream* input);
using Mp2MuxDoneFn = int32_t (*)(MP2Muxer* muxer, int32_t abort);
using Mp2MuxFreeFn = void (*)(MP2Muxer* muxer);

}  // namespace qvn::platform::codec::kit
