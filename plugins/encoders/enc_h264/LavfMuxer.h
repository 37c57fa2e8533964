#pragma once

// The container multiplexers of the H.264 encoder (MP4, 3GP, ISMV, MPEG-2
// transport and BD/AVCHD m2ts, MXF) over libavformat. Each input is the
// read side of an encoder's pipe: the multiplexer takes over its side
// channel and writes every unit the encoder announces, on the encoder's
// thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/codec/kit/ByteStream.h"
#include "platform/codec/kit/MuxFile.h"
#include "platform/codec/kit/PatchingOutput.h"

struct AVFormatContext;
struct AVStream;
struct AVPacket;

namespace VrkEncoder {

class CLavfMuxer {
 public:
  struct Options {
    std::string format;       // libavformat short name: "mp4", "3gp", "ismv", "mpegts", "mxf"
    bool moovFirst = false;   // MP4: the movie header at the front
    bool m2ts = false;        // transport stream with the 4-byte BD time stamps
    std::string timecode;      // start timecode "HH:MM:SS:FF" (";" before the frames: drop frame); empty: none
    // With a sink: the container may go back into what it wrote (MXF
    // completes its header at the end); those bytes go to the sink as late
    // patches (kit::PatchingOutput), which the sink applies once it is done.
    bool latePatches = false;
  };
  enum Codec { kH264, kAac, kMpegAudio, kPcm16, kPcm24 };

  CLavfMuxer();
  ~CLavfMuxer();
  CLavfMuxer(const CLavfMuxer&) = delete;
  CLavfMuxer& operator=(const CLavfMuxer&) = delete;

  // False when the format is unknown or the file cannot be made. With a
  // sink the container goes into that byte stream instead (written in order,
  // never read back; going back only with latePatches).
  bool Open(const std::string& path, const Options& options,
            qvn::platform::codec::kit::ByteStream* sink = nullptr);
  // The encoder's pictures in decode order with up to reorderDelay pictures
  // of reordering.
  bool AddVideo(qvn::platform::codec::kit::ByteStream* readSide, int width, int height, int rateNum, int rateDen,
                int aspectNum, int aspectDen, int reorderDelay);
  bool AddAudio(qvn::platform::codec::kit::ByteStream* readSide, Codec codec, int channels, int bitRate);
  // Ready for units; the header follows with the first picture (its
  // parameter sets become the stream's), so a refused stream shows as Failed.
  bool Start();
  // Writes the trailer (unless abort) and closes the file; false on any
  // failure since Start.
  bool Finish(bool abort);
  bool Failed() const { return m_failed; }
  int64_t VideoUnits() const;

 private:
  struct Input;
  static uint32_t OnControl(qvn::platform::codec::kit::ByteStream* stream, uint32_t offset, uint32_t code,
                            void* data, uint32_t size);
  void TakeUnit(Input& input, uint32_t size);
  bool WriteHeader(const uint8_t* firstPicture, uint32_t size);

  AVFormatContext* m_ctx = nullptr;
  AVPacket* m_packet = nullptr;
  qvn::platform::codec::kit::ByteStream* m_sink = nullptr;
  uint8_t* m_ioBuffer = nullptr;
  qvn::platform::codec::kit::MuxFile m_file;  // the file m_ctx->pb writes, without a sink
  qvn::platform::codec::kit::PatchingOutput m_patching;  // a sink taking late patches
  bool m_patched = false;
  std::vector<std::unique_ptr<Input>> m_inputs;
  std::vector<std::pair<Input*, std::vector<uint8_t>>> m_pending;  // audio units before the header
  bool m_isoMedia = false;  // an MP4-family container
  bool m_started = false;
  bool m_headerWritten = false;
  bool m_failed = false;
};

}  // namespace VrkEncoder
