#pragma once

// The kit's file multiplexers: MXF (XDCAM HD OP1a) and MP4 (XDCAM EX) over
// libavformat. The multiplexer reads the kit encoders' pipes: it installs
// itself on each pipe's read side and writes every unit the encoder
// announces, on the encoder's thread. MPEG-2 pictures carry their display
// time from the picture's type and temporal reference; PCM units (the
// samples of each channel one after the other) become one mono track per
// channel.
//
//   FileMuxSettings s{}; FileMuxDefaults(&s, kFileMuxMxf);  ... set the fields
//   FileMux* m = FileMuxCreate(&s);
//   FileMuxAddOutput(m, path);   or   FileMuxAddOutputStream(m, stream);
//   FileMuxAddVideo(m, &videoPipe->read);
//   FileMuxAddAudio(m, &audioPipe->read, channels);    (each stream in turn)
//   ... the encoders put and finish ...
//   FileMuxDone(m, abort); FileMuxFree(m);

#include <cstdint>

#include "platform/codec/kit/ByteStream.h"

namespace qvn::platform::codec::kit {

enum FileMuxContainer : int32_t { kFileMuxMxf = 0, kFileMuxMp4 = 1 };

struct FileMuxSettings {
  int32_t container;
  int32_t rateNum;  // frames per second as rateNum/rateDen
  int32_t rateDen;
  uint32_t width;
  uint32_t height;
  uint32_t bitRate;        // bit/s of the video
  uint32_t bitsPerSample;  // of the PCM tracks: 16 or 24
  uint32_t startFrame;     // start timecode as a frame count
  uint32_t dropFrame;      // 1: the timecode counts drop-frame
};

int32_t FileMuxDefaults(FileMuxSettings* settings, int32_t container);
// kKitOk (0) when a multiplexer can be made.
int32_t FileMuxCheck(const FileMuxSettings* settings);

struct FileMux;
FileMux* FileMuxCreate(const FileMuxSettings* settings);
// The file the multiplexer writes (opened at the first unit); 0 when taken.
int32_t FileMuxAddOutput(FileMux* mux, const char* path);
// The stream the multiplexer writes into, in place of a file of its own (MXF
// only: the MP4 writer reads its file back). Bytes the multiplexer writes
// again before the stream's end (the header partition it completes at the
// end) go to the stream as late patches (kLatePatchRequest, PatchingOutput.h),
// which the stream applies once it is done. The stream stays the caller's.
int32_t FileMuxAddOutputStream(FileMux* mux, ByteStream* out);
// 0 when the pipe's read side is taken as the video input.
int32_t FileMuxAddVideo(FileMux* mux, ByteStream* readSide);
int32_t FileMuxAddAudio(FileMux* mux, ByteStream* readSide, uint32_t channels);
// Finishes the file (its index and footer); abort leaves it as it stands. 0
// when every unit was written and the file closed.
int32_t FileMuxDone(FileMux* mux, int32_t abort);
void FileMuxFree(FileMux* mux);

}  // namespace qvn::platform::codec::kit
