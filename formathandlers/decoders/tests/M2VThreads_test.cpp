/*
 * Eight threads decode the same two four-picture 4:2:2 streams, one MPEG-2 and one H.264, and
 * compare each decoded picture byte for byte with ffmpeg's own decode. The streams, their pictures
 * and the reference frames are made before the first thread starts and are only read afterwards. A
 * decoder and its target live for one round inside one thread, so the atomic mismatch counter is
 * the one object of the test that the threads write in common.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "formathandlers/decoders/H264Decoder.h"
#include "formathandlers/decoders/IMXDecoder.h"
#include "formathandlers/decoders/tests/M2VTestSupport.h"

using m2vtest::Bytes;

// Decoders are made, used and freed on eight threads at once; each thread
// checks its own pictures.
TEST(StreamDecodersOnThreads, MadeUsedAndFreedConcurrently) {
  qvn::testsupport::TempDir dir;
  const std::string m2v = dir.File("s.m2v").string();
  const std::string avc = dir.File("s.h264").string();
  // With -g 1 every picture is intra coded, so none needs another one to decode.
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=176x144:rate=25 -frames:v 4 -c:v mpeg2video -pix_fmt yuv422p -g 1 -f mpeg2video " + m2v);
  // aud=1 puts an access unit delimiter in front of each picture, which the split below looks for;
  // -bf 0 keeps coded order equal to display order, so unit i matches frame i.
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=176x144:rate=25 -frames:v 4 -c:v libx264 -preset ultrafast -bf 0 "
                           "-pix_fmt yuv422p -x264-params aud=1 -f h264 " + avc);
  const auto mpegPictures = m2vtest::SplitMpegPictures(m2vtest::ReadBytes(m2v));
  const auto mpegFrames = m2vtest::FfmpegRawFrames(m2v, "yuv422p", 176 * 144 * 2, m2v + ".yuv");
  const Bytes avcStream = m2vtest::ReadBytes(avc);
  const auto avcFrames = m2vtest::FfmpegRawFrames(avc, "yuyv422", 176 * 144 * 2, avc + ".yuv");
  std::vector<Bytes> units;
  {
    std::vector<size_t> starts;
    // The scan starts at 1 because it looks back one byte: for a stream opening 00 00 00 01 the
    // three-byte code is found at 1 and the unit starts at 0. NAL type 9 is the access unit
    // delimiter.
    for (size_t i = 1; i + 4 <= avcStream.size(); ++i)
      if (avcStream[i] == 0 && avcStream[i + 1] == 0 && avcStream[i + 2] == 1 && (avcStream[i + 3] & 0x1F) == 9)
        starts.push_back(avcStream[i - 1] == 0 ? i - 1 : i);
    // The end of the stream closes the last unit, so four delimiters give five entries and four
    // units.
    starts.push_back(avcStream.size());
    for (size_t k = 0; k + 1 < starts.size(); ++k)
      units.emplace_back(avcStream.begin() + static_cast<long>(starts[k]), avcStream.begin() + static_cast<long>(starts[k + 1]));
  }
  ASSERT_EQ(mpegPictures.size(), 4u);
  ASSERT_EQ(units.size(), 4u);

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        // Thread 0 goes IMX, H.264, IMX while thread 1 goes the other way round, so both kinds are
        // in use side by side.
        if ((t + round) % 2 == 0) {
          CVsrc_imxDecoder decoder;
          CVideoTarget target(new CM2VFrameInfo());
          decoder.m_pTarget = &target;
          decoder.SetTarget(&target);
          for (size_t i = 0; i < mpegPictures.size(); ++i) {
            const Bytes& p = mpegPictures[i];
            // The buffer is read only after Decode returned 0; a failed call counts as one wrong
            // picture.
            if (decoder.Decode(p.data(), static_cast<uint32_t>(p.size()), CTimeCode()) != 0 ||
                !std::equal(mpegFrames[i].begin(), mpegFrames[i].end(), target.GetFrame()->buffer))
              ++wrong;
          }
        } else {
          CH264Decoder decoder;
          CVideoTarget target(new CM2VFrameInfo());
          decoder.m_pTarget = &target;
          for (size_t i = 0; i < units.size(); ++i) {
            if (decoder.Decode(units[i].data(), static_cast<uint32_t>(units[i].size()), CTimeCode()) != 0 ||
                !std::equal(avcFrames[i].begin(), avcFrames[i].end(), target.GetFrame()->buffer))
              ++wrong;
          }
        }
      }
    });
  }
  // The lambdas hold references to locals of this test, so the threads have to end before the
  // counter is read and the locals go.
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}
