/*
 * Makes the input for the round-trip tests and takes their results apart again. A generated MPEG-2
 * stream can be cut into pictures, and the bytes of a picture or field are wrapped as a variant 1
 * sample, which a test puts into a container and hands to a format helper. The helper leaves its
 * result in the same container as a variant 2 sample, so results are picked out by variant and
 * copied into plain vectors. Where bytes may differ but pictures may not, streams are compared by
 * the MD5s of their decoded pictures.
 */
#pragma once

// Test frames: MPEG-2 elementary streams made with ffmpeg, cut into pictures,
// and server-layout video samples around them.

#include "testsupport/testsupport.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/params/video_parameters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace serverframes {

inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& p) {
  const std::string s = qvn::testsupport::ReadFile(p);
  return std::vector<std::uint8_t>(s.begin(), s.end());
}

// An MPEG-2 elementary stream of FRAMES 1080i25 pictures; fails the test when
// ffmpeg is missing or fails.
inline std::vector<std::uint8_t> MakeXdcamHdStream(const std::filesystem::path& out, int frames) {
  // A GOP of 6 with up to two B pictures gives the stream I, P and B pictures, and the ilme and
  // ildct flags turn on interlaced motion estimation and DCT.
  const auto r = qvn::testsupport::RunCommand(
      {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=25", "-frames:v",
       std::to_string(frames), "-c:v", "mpeg2video", "-b:v", "25M", "-g", "6", "-bf", "2", "-flags", "+ilme+ildct",
       "-top", "1", "-pix_fmt", "yuv422p", "-f", "mpeg2video", out.string()});
  // The ASSERT macros need a function returning void, so a failure is recorded here and the
  // function still goes on to read the file.
  EXPECT_TRUE(r.Ok()) << r.err;
  return ReadBytes(out);
}

// Cuts an elementary stream into access units: each starts at the sequence,
// GOP or picture header that follows the previous picture's slices.
inline std::vector<std::vector<std::uint8_t>> SplitPictures(const std::vector<std::uint8_t>& es) {
  std::vector<std::size_t> starts;
  bool inPicture = false;
  // The bound is written as i + 3 so that the code byte is inside the stream and a stream under
  // four bytes skips the loop without the unsigned size wrapping.
  for (std::size_t i = 0; i + 3 < es.size(); ++i) {
    if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1) continue;
    const std::uint8_t code = es[i + 3];
    const bool head = code == 0xB3 || code == 0xB8 || code == 0x00;
    // A run of sequence, GOP and picture headers opens one unit, at the first of them, because
    // inPicture stays false until a slice is seen. For B3 B8 00 01 02 00 01, units start at B3 and
    // at the second 00.
    if (head && (starts.empty() || inPicture)) {
      starts.push_back(i);
      inPicture = false;
    }
    // 01 to AF are the slice start codes. Others, such as the extension code B5, change nothing
    // and stay in the current unit.
    if (code >= 0x01 && code <= 0xAF) inPicture = true;
  }
  std::vector<std::vector<std::uint8_t>> units;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    // A unit runs up to the next start and the last one to the end of the stream, so nothing after
    // the first header is lost; bytes before it belong to no unit, and a stream without headers
    // gives an empty list.
    const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : es.size();
    units.emplace_back(es.begin() + static_cast<std::ptrdiff_t>(starts[k]), es.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return units;
}

// The static makes all samples built from this header in one test program share a single track
// object.
inline std::shared_ptr<const zok::ITrack> VideoTrack() {
  static auto track = zok::CreateTrack("video", 0, zok::kContentVideo, 2, zok::CreateTrackCreatorIdentifier(""));
  return track;
}

// A server-layout (variant 1) video sample of the family over BYTES.
inline std::shared_ptr<zok::IVideoSample> ServerSample(zok::VCodecFamily family, const std::vector<std::uint8_t>& bytes,
                                                       int channel = 0, zok::picture_structure ps =
                                                           static_cast<zok::picture_structure>(3),
                                                       zok::scan_mode scan = zok::scan_mode_Interlaced,
                                                       std::int64_t start = 0) {
  auto p = zok::CreateVideoParameters(family);
  p->SetCodecVariant(static_cast<zok::CodecVariant>(1));
  p->SetPictureStructure(ps);
  p->SetScanMode(scan);
  p->SetVideoSystem(static_cast<VrkTbx::VideoSystem>(3));
  p->SetVideoWidth(1920);
  p->SetVideoHeight(1080);
  return zok::CreateVideoSample(p, zok::CreateChannelInfo(VideoTrack(), {channel}),
                                zok::CreateBuffer(bytes.data(), static_cast<std::uint32_t>(bytes.size())),
                                {start, 1, 50, 2});
}

// Returns a copy, so the bytes stay valid after the container is gone. A sample without a buffer
// gives an empty vector, just like one with no bytes.
inline std::vector<std::uint8_t> DataOf(const std::shared_ptr<const zok::IVideoSample>& s) {
  const auto d = s->GetData();
  if (!d || !d->GetInnerBuffer()) return {};
  return std::vector<std::uint8_t>(d->GetInnerBuffer(), d->GetInnerBuffer() + d->GetDataSize());
}

// The filter has nothing but its variant set: 1 finds the server samples, 2 the standard ones a
// helper has added.
inline zok::ISampleContainer::VideoSamples OfVariant(const zok::ISampleContainer& frame, int variant) {
  auto f = std::make_shared<zok::VideoParameters>();
  f->SetCodecVariant(static_cast<zok::CodecVariant>(variant));
  return frame.GetVideoSampleList(f, nullptr);
}

// Needs four readable bytes. The casts come before the shifts so that a top byte of 0x80 or more
// does not shift into the sign bit of an int; 00 01 02 03 gives 66051.
inline std::uint32_t Be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// ffmpeg's MD5 of each picture of a raw stream of FORMAT, one a line.
inline std::string FrameMd5s(const char* format, const std::filesystem::path& stream) {
  const auto r = qvn::testsupport::RunCommand(
      {"ffmpeg", "-v", "error", "-f", format, "-i", stream.string(), "-map", "0:v", "-f", "framemd5", "-"});
  EXPECT_TRUE(r.Ok()) << r.err;
  std::string md5s;
  std::istringstream lines(r.out);
  // Lines with # are the framemd5 header. Of the others only the field after the last comma is
  // kept, so timestamps and packet sizes do not take part in a comparison.
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] != '#') md5s += line.substr(line.rfind(',') + 1) + "\n";
  return md5s;
}

}  // namespace serverframes
