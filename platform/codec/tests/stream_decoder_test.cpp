/*
 * Encodes test streams with ffmpeg, feeds them picture by picture to a StreamDecoder and compares
 * the planes it copies out with ffmpeg's own raw decode or with guard bytes. MpegPictures and
 * AccessUnits cut a stream into units; Opened opens the decoder, feeds a unit and reads the
 * status, after which a ready picture is copied or held through an information call. The family
 * switch and the decoder thread count outlive a single decoder, so the tests that change them set
 * them back.
 */
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codec/FourCC.h"
#include "platform/codec/StreamDecoder.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

using namespace qvn::platform::codec;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes Load(const std::string& path) {
  const std::string s = qvn::testsupport::ReadFile(path);
  return Bytes(s.begin(), s.end());
}

// Matches the prefix 00 00 01 followed by the given code. The length is checked first, so an index
// near or past the end gives false instead of reading outside the buffer.
bool At(const Bytes& b, size_t i, uint8_t code) {
  return i + 4 <= b.size() && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == code;
}

// Pictures of an MPEG elementary stream, each with the headers in front of it.
std::vector<Bytes> MpegPictures(const Bytes& es) {
  std::vector<size_t> starts;
  // Starts true so that the very first header opens a picture. After that only the first header
  // following a picture start code opens one: B3 B8 00 ... 00 ... gives two pictures, the first
  // beginning at B3 and the second at the second 00. Slices and other codes in between stay with
  // the current picture.
  bool afterPicture = true;
  for (size_t i = 0; i + 4 <= es.size(); ++i) {
    if (At(es, i, 0xB3) || At(es, i, 0xB8) || At(es, i, 0x00)) {
      if (afterPicture) starts.push_back(i);
      afterPicture = es[i + 3] == 0x00;
    }
  }
  std::vector<Bytes> out;
  for (size_t k = 0; k < starts.size(); ++k)
    out.emplace_back(es.begin() + static_cast<long>(starts[k]),
                     es.begin() + static_cast<long>(k + 1 < starts.size() ? starts[k + 1] : es.size()));
  return out;
}

// Access units of an H.264 Annex B stream: a new one at each delimiter.
std::vector<Bytes> AccessUnits(const Bytes& es) {
  // The low five bits of the byte after the prefix are the NAL type, and 9 is the delimiter. If a
  // zero precedes the prefix, the unit starts there: in 00 00 00 01 09 the match is at index 1 and
  // the unit begins at 0, so the previous unit does not end in a stray zero. Bytes before the
  // first delimiter are dropped.
  std::vector<size_t> starts;
  for (size_t i = 0; i + 4 <= es.size(); ++i)
    if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && (es[i + 3] & 0x1F) == 9) starts.push_back(i > 0 && es[i - 1] == 0 ? i - 1 : i);
  std::vector<Bytes> out;
  for (size_t k = 0; k < starts.size(); ++k)
    out.emplace_back(es.begin() + static_cast<long>(starts[k]),
                     es.begin() + static_cast<long>(k + 1 < starts.size() ? starts[k + 1] : es.size()));
  return out;
}

// A YUYV picture of WIDTH x HEIGHT copied into OUT.
PictureDescription Yuyv(Bytes& out, int width, int height) {
  PictureDescription d;
  d.width = width;
  d.height = height;
  d.fourCC = MakeFourCC("YUYV");
  // The description only points into the buffer, which must hold 2 * width * height bytes and
  // outlive every use of the description.
  d.planes[0] = out.data();
  d.rowSize[0] = 2 * width;
  return d;
}

// Owns one decoder for the length of a scope. The pointer stays null when the family has no module
// or open refuses, and Info and Feed use it unchecked, so a test must check it first.
struct Opened {
  explicit Opened(CodecFamily family) {
    const StreamCodecModule* module = LoadStreamCodec(family);
    if (module != nullptr) decoder = module->open(nullptr, 0, 0);
  }
  ~Opened() {
    if (decoder != nullptr) {
      // done closes the decoder and free releases it, in that order. A test may already have
      // called done itself, so a second call has to be harmless.
      decoder->done(decoder, 0);
      decoder->free(decoder);
    }
  }
  // The second argument of information is fixed at 0 here. Requests that need another value, such
  // as a number of frame threads, call the function pointer directly.
  int32_t Info(uint32_t id, void* p = nullptr, uint32_t size = 0) { return decoder->information(decoder, 0, id, p, size); }
  // Feeds one picture in two chunks and closes it; the status afterwards.
  uint32_t Feed(const Bytes& picture) {
    Info(stream_info::kStartPicture);
    // The cut falls wherever half the size lands, often inside a slice, so the decoder has to join
    // the chunks. An odd size works too: 5 bytes go in as 2 and 3.
    const size_t half = picture.size() / 2;
    EXPECT_EQ(decoder->copyBytes(decoder, picture.data(), half), half);
    EXPECT_EQ(decoder->copyBytes(decoder, picture.data() + half, picture.size() - half), picture.size() - half);
    // A null pointer with length 0 carries no data but marks the end of the picture; the status is
    // read only after it.
    decoder->copyBytes(decoder, nullptr, 0);
    return static_cast<uint32_t>(Info(stream_info::kStatus));
  }
  StreamDecoder* decoder = nullptr;
};

}  // namespace

// Pictures are copied out in bands when the decoder has several threads: the
// same planes, 4:2:2 and 4:2:0 (whose chroma bands are half as tall).
TEST(StreamDecoder, MpegPicturesLeaveInDecodeOrderAsPlanes) {
  struct Case {
    const char* pixFmt;
    uint32_t fourCC;
    int chromaShift;
  };
  for (const Case& c : {Case{"yuv422p", MakeFourCC("I422"), 0}, Case{"yuv420p", MakeFourCC("I420"), 1}}) {
    qvn::testsupport::TempDir dir;
    const std::string es = dir.File("ibp.m2v");
    // Closed groups of 7 with two B-pictures, and a scene-cut threshold too high to trigger, make
    // the picture types predictable: 14 frames give two groups of I P B B P B B in decode order.
    qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=352x288:rate=25 -frames:v 14 -c:v mpeg2video -pix_fmt " +
                             std::string(c.pixFmt) + " -g 7 -bf 2 -sc_threshold 1000000000 -flags +cgop -f mpeg2video " + es);
    qvn::testsupport::Ffmpeg("-i " + es + " -f rawvideo -pix_fmt " + c.pixFmt + " " + dir.File("ref.yuv").string());
    const Bytes ref = Load(dir.File("ref.yuv"));
    const size_t lumaSize = 352 * 288;
    // Chroma is 176 bytes wide in both layouts; the shift halves the rows. 4:2:2 gives 50688 bytes
    // a plane and 4:2:0 gives 25344.
    const size_t chromaSize = (176 * 288) >> c.chromaShift;
    const size_t frameSize = lumaSize + 2 * chromaSize;
    ASSERT_EQ(ref.size(), 14 * frameSize);

    for (const int threads : {1, 3}) {
      SCOPED_TRACE(testing::Message() << c.pixFmt << ", " << threads << " threads");
      // The count is set before the decoder opens and goes back to 1 straight after, so decoders
      // opened later do not inherit it.
      SetStreamDecoderThreads(threads);
      Opened o(CodecFamily::Mpeg2);
      SetStreamDecoderThreads(1);
      ASSERT_NE(o.decoder, nullptr);
      for (uint32_t id : {stream_info::kOpenSetup1, stream_info::kOpenSetup2, stream_info::kOpenSetup3})
        EXPECT_EQ(o.Info(id), 0);
      // Nothing has been decoded yet, so a copy must be refused with -1 whatever the description
      // holds.
      PictureDescription nothing;
      EXPECT_EQ(o.Info(stream_info::kCopyPicture, &nothing, sizeof(nothing)), -1);

      std::string types;
      // The temporal reference in a picture header restarts with each group, so the display index
      // needs the number of pictures in all earlier groups added to it.
      size_t gopBase = 0;
      size_t gopCount = 0;
      for (const Bytes& picture : MpegPictures(Load(es))) {
        // Finds the picture start code behind any sequence or group headers. The search has no
        // bound of its own and relies on MpegPictures giving slices that contain one.
        size_t p = 0;
        while (!At(picture, p, 0x00)) ++p;
        if (At(picture, 0, 0xB3) || At(picture, 0, 0xB8)) {
          gopBase += gopCount;
          gopCount = 0;
        }
        ++gopCount;
        // The temporal reference is the ten bits after the start code: eight from the first byte,
        // two from the top of the second. Bytes 00 C0 give 3, and in the second group, where
        // gopBase is 7, that is display picture 10.
        const size_t display = gopBase + ((picture[p + 4] << 2) | (picture[p + 5] >> 6));
        const uint32_t status = o.Feed(picture);
        ASSERT_EQ(status & (kMpegPictureReady | kMpegFrameReady), kMpegPictureReady | kMpegFrameReady);
        EXPECT_EQ(status & kMpegBitstreamError, 0u);
        const uint8_t* record = nullptr;
        ASSERT_EQ(o.Info(stream_info::kPictureRecord, &record, sizeof(record)), 0);
        uint32_t type = 0;
        // The type is a 32-bit value at byte 4 of the record; memcpy reads it without assuming
        // alignment. The values 1, 2 and 3 are I, P and B.
        std::memcpy(&type, record + 4, 4);
        types += static_cast<char>('0' + type);
        // Guard bytes after each plane show a band copied past its plane.
        Bytes out(frameSize + 3 * 64, 0xA5);
        PictureDescription d;
        d.width = 352;
        d.height = 288;
        d.fourCC = c.fourCC;
        d.planes[0] = out.data();
        d.planes[1] = out.data() + lumaSize + 64;
        d.planes[2] = out.data() + lumaSize + chromaSize + 128;
        d.rowSize[0] = 352;
        d.rowSize[1] = d.rowSize[2] = 176;
        ASSERT_EQ(o.Info(stream_info::kCopyPicture, &d, sizeof(d)), 0);
        ASSERT_LT(display, 14u);
        const auto at = ref.begin() + static_cast<long>(display * frameSize);
        // Builds the whole expected buffer, each plane followed by its 64 guard bytes, so that a
        // single comparison checks both the picture and the gaps between planes.
        Bytes want(at, at + static_cast<long>(lumaSize));
        want.insert(want.end(), 64, 0xA5);
        want.insert(want.end(), at + static_cast<long>(lumaSize), at + static_cast<long>(lumaSize + chromaSize));
        want.insert(want.end(), 64, 0xA5);
        want.insert(want.end(), at + static_cast<long>(lumaSize + chromaSize), at + static_cast<long>(frameSize));
        want.insert(want.end(), 64, 0xA5);
        EXPECT_TRUE(out == want) << "picture " << types.size() - 1 << " (display " << display << ")";
        EXPECT_EQ(o.Info(stream_info::kStatus) & kMpegPictureReady, 0) << "a copied picture is no longer ready";
      }
      EXPECT_EQ(types, "12332331233233");
      const uint32_t* seq = nullptr;
      ASSERT_EQ(o.Info(stream_info::kSequenceInfo, &seq, sizeof(seq)), 0);
      EXPECT_EQ(seq[0], 352u);
      EXPECT_EQ(seq[1], 288u);
      // These are the MPEG-2 chroma format codes: 1 for 4:2:0 and 2 for 4:2:2.
      EXPECT_EQ(seq[2], c.chromaShift == 0 ? 2u : 1u);
    }
  }
}

TEST(StreamDecoder, H264PicturesArePackedAndBadBytesReportErrors) {
  qvn::testsupport::TempDir dir;
  const std::string es = dir.File("p.h264");
  // aud=1 writes the delimiters that AccessUnits cuts at, and -bf 0 keeps decode order equal to
  // display order, so unit i yields reference frame i. Going from planar 4:2:2 to YUYV only
  // rearranges samples, which allows an exact comparison.
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 6 -c:v libx264 -preset ultrafast -bf 0 -pix_fmt yuv422p "
                           "-x264-params aud=1 -f h264 " + es);
  qvn::testsupport::Ffmpeg("-i " + es + " -f rawvideo -pix_fmt yuyv422 " + dir.File("ref.yuv").string());
  const Bytes ref = Load(dir.File("ref.yuv"));
  const size_t frameSize = 320 * 240 * 2;
  ASSERT_EQ(ref.size(), 6 * frameSize);
  const auto units = AccessUnits(Load(es));
  ASSERT_EQ(units.size(), 6u);

  Opened o(CodecFamily::H264);
  ASSERT_NE(o.decoder, nullptr);
  Bytes out(frameSize);
  for (size_t i = 0; i < units.size(); ++i) {
    const uint32_t status = o.Feed(units[i]);
    ASSERT_EQ(status & kAvcPictureReady, kAvcPictureReady) << i;
    EXPECT_EQ(status & kAvcErrorMask, 0u);
    EXPECT_EQ(static_cast<uint32_t>(o.Info(stream_info::kCompletion)), kPictureComplete);
    PictureDescription d = Yuyv(out, 320, 240);
    ASSERT_EQ(o.Info(stream_info::kCopyPicture, &d, sizeof(d)), 0);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), ref.begin() + static_cast<long>(i * frameSize))) << "frame " << i;
  }
  const uint32_t* seq = nullptr;
  ASSERT_EQ(o.Info(stream_info::kSequenceInfo, &seq, sizeof(seq)), 0);
  EXPECT_EQ(seq[7], 4u);
  EXPECT_EQ(seq[8], 3u);
  // Starts as a non-null value so that finding null afterwards proves the call stored it.
  const uint8_t* matrix = reinterpret_cast<const uint8_t*>(1);
  ASSERT_EQ(o.Info(stream_info::kMatrixRecord, &matrix, sizeof(matrix)), 0);
  EXPECT_EQ(matrix, nullptr) << "the encoder wrote no colour description";

  // A slice of noise after the sequence: an error, no picture.
  Bytes noise = {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x65};
  // The bytes follow a delimiter and the header of an IDR slice (0x65, type 5). Neighbours differ
  // by 37 modulo 256, so two zeros never meet and no further start code appears by chance.
  for (int i = 0; i < 200; ++i) noise.push_back(static_cast<uint8_t>(i * 37 + 11));
  const uint32_t status = o.Feed(noise);
  EXPECT_NE(status & kAvcErrorMask, 0u);
}

TEST(StreamDecoder, SwitchedOffFamilyHasNoModuleAndOpensNothing) {
  const StreamCodecModule* module = LoadStreamCodec(CodecFamily::H264);
  ASSERT_NE(module, nullptr);
  SetCodecAvailable(CodecFamily::H264, false);
  EXPECT_EQ(LoadStreamCodec(CodecFamily::H264), nullptr);
  // The module was fetched while the family was on. open has to look at the switch again, or a
  // pointer kept from earlier would get round it.
  EXPECT_EQ(module->open(nullptr, 0, 0), nullptr);
  EXPECT_NE(LoadStreamCodec(CodecFamily::Mpeg2), nullptr);
  SetCodecAvailable(CodecFamily::H264, true);
  // Dv has no stream module even though its family was not switched off here, so null does not
  // always mean disabled.
  EXPECT_EQ(LoadStreamCodec(CodecFamily::Dv), nullptr);
  Opened again(CodecFamily::H264);
  EXPECT_NE(again.decoder, nullptr);
}

// A decoder opens its library context when it is first fed: before that it
// answers as an empty one, and once closed it stays closed, fed or not.
TEST(StreamDecoder, ClosedBeforeItWasFedRefusesAndOpensNothing) {
  for (CodecFamily family : {CodecFamily::H264, CodecFamily::Mpeg2}) {
    Opened fresh(family);
    ASSERT_NE(fresh.decoder, nullptr);
    EXPECT_EQ(fresh.Info(stream_info::kStatus), 0);
    EXPECT_EQ(fresh.Info(stream_info::kDrain), 0) << "nothing to drain";
    Opened closed(family);
    ASSERT_NE(closed.decoder, nullptr);
    // Closes the decoder before any byte has reached it; the destructor of Opened will call done
    // once more.
    closed.decoder->done(closed.decoder, 0);
    // Begins with a sequence header start code, so the refusal comes from the closed state and not
    // from bytes that look like no stream at all.
    const uint8_t bytes[8] = {0, 0, 1, 0xB3, 1, 2, 3, 4};
    EXPECT_EQ(closed.decoder->copyBytes(closed.decoder, bytes, sizeof bytes), 0u);
    EXPECT_EQ(closed.Info(stream_info::kStatus), -1);
    EXPECT_EQ(closed.Info(stream_info::kDrain), -1);
    EXPECT_EQ(closed.decoder->information(closed.decoder, 2, stream_info::kFrameThreads, nullptr, 0), -1);
  }
}

// A picture copied to another size or layout writes its planes as described
// (chroma rows width / 2 wide, height / 2 or height rows) and nothing past
// them, odd sizes included: the bytes after each plane are left as they were.
TEST(StreamDecoder, ScaledPictureStaysWithinItsPlanes) {
  qvn::testsupport::TempDir dir;
  const std::string es = dir.File("one.m2v");
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=352x288:rate=25 -frames:v 1 -c:v mpeg2video -pix_fmt yuv420p -f mpeg2video " + es);
  // The file holds one picture with its headers, so it can be fed whole without being cut up.
  const Bytes picture = Load(es);
  struct Case {
    uint32_t width, height;
    const char* fourCC;
  };
  // Halves round down: 351x287 in I420 has chroma planes of 175 by 143. The two cases at 352x288
  // keep the source size and change only the layout, from 4:2:0 to 4:2:2 or YUYV.
  const Case cases[] = {{351, 287, "I420"}, {351, 287, "I422"}, {353, 289, "I420"}, {175, 143, "I422"},
                        {351, 287, "YUYV"}, {352, 288, "I422"}, {352, 288, "YUYV"}};
  constexpr uint8_t kGuard = 0xA5;
  constexpr size_t kSlack = 4096;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.fourCC);
    Opened o(CodecFamily::Mpeg2);
    ASSERT_NE(o.decoder, nullptr);
    const uint32_t status = o.Feed(picture);
    ASSERT_EQ(status & (kMpegPictureReady | kMpegFrameReady), kMpegPictureReady | kMpegFrameReady);
    const bool packed = std::string(c.fourCC) == "YUYV";
    const size_t chromaRows = std::string(c.fourCC) == "I420" ? c.height / 2 : c.height;
    const size_t sizes[3] = {packed ? 2 * c.width * c.height : c.width * c.height,
                             packed ? 0 : (c.width / 2) * chromaRows, packed ? 0 : (c.width / 2) * chromaRows};
    std::vector<Bytes> planes;
    PictureDescription d;
    d.width = c.width;
    d.height = c.height;
    // MakeFourCC takes an array of five chars, four letters and the terminator, while the table
    // stores a plain pointer. The cast holds only as long as every entry is a four-letter literal.
    d.fourCC = MakeFourCC(*reinterpret_cast<const char(*)[5]>(c.fourCC));
    for (int p = 0; p < (packed ? 1 : 3); ++p) {
      planes.emplace_back(sizes[p] + kSlack, kGuard);
      // Later additions to planes may move the Bytes objects but not the storage they own, so this
      // pointer stays valid.
      d.planes[p] = planes.back().data();
      d.rowSize[p] = p == 0 ? (packed ? 2 * c.width : c.width) : c.width / 2;
    }
    ASSERT_EQ(o.Info(stream_info::kCopyPicture, &d, sizeof(d)), 0);
    for (size_t p = 0; p < planes.size(); ++p) {
      // Searches backwards from the end of the slack down to the end of the plane. With every
      // guard byte intact the search stops at its limit and the difference is 0; a stray write to
      // the first byte past the plane gives 1.
      const auto last = std::find_if(planes[p].rbegin(), planes[p].rend() - static_cast<long>(sizes[p]),
                                     [](uint8_t b) { return b != kGuard; });
      EXPECT_EQ(planes[p].rend() - static_cast<long>(sizes[p]) - last, 0) << "bytes written past plane " << p;
      // The plane itself was written: the test picture has no run of guard bytes.
      EXPECT_NE(planes[p][sizes[p] - 1], kGuard) << "plane " << p;
    }
  }
}

// On frame threads pictures leave some units late, the rest at the drain,
// all of them ffmpeg's in display order (4:2:0 converted on threads as ffmpeg
// converts it); the switch is taken only before the first bytes.
TEST(StreamDecoder, H264OnFrameThreadsGivesEveryPictureLateThenDrains) {
  qvn::testsupport::TempDir dir;
  const std::string es = dir.File("b.h264");
  constexpr size_t kPictures = 12;
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 12 -c:v libx264 -preset ultrafast -bf 2 "
                           "-pix_fmt yuv420p -x264-params aud=1:b-adapt=0 -f h264 " + es);
  qvn::testsupport::Ffmpeg("-i " + es + " -f rawvideo -pix_fmt yuyv422 " + dir.File("ref.yuv").string());
  const Bytes ref = Load(dir.File("ref.yuv"));
  const size_t frameSize = 320 * 240 * 2;
  ASSERT_EQ(ref.size(), kPictures * frameSize);
  const auto units = AccessUnits(Load(es));
  ASSERT_EQ(units.size(), kPictures);

  Opened o(CodecFamily::H264);
  ASSERT_NE(o.decoder, nullptr);
  // Asks for 4 frame threads while the decoder is still unfed, the only time the request is
  // accepted; the same call at the end of the test returns -1.
  ASSERT_EQ(o.decoder->information(o.decoder, 4, stream_info::kFrameThreads, nullptr, 0), 0);
  Bytes out(frameSize);
  size_t taken = 0;
  // Takes the ready picture and compares it with the next one in display order. A failed ASSERT
  // leaves only this lambda, but taken then stays behind and the final count fails as well.
  auto take = [&] {
    PictureDescription d = Yuyv(out, 320, 240);
    ASSERT_EQ(o.Info(stream_info::kCopyPicture, &d, sizeof(d)), 0);
    ASSERT_LT(taken, kPictures);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), ref.begin() + static_cast<long>(taken * frameSize))) << "picture " << taken;
    ++taken;
  };
  // Counts units that returned no picture. Each unit gives at most one here, so the pictures still
  // owed at the end equal this count: with 5 late, 7 come while feeding and 5 from the drain.
  size_t late = 0;
  for (const Bytes& unit : units) {
    const uint32_t status = o.Feed(unit);
    EXPECT_EQ(status & kAvcErrorMask, 0u);
    if ((status & kAvcPictureReady) != 0) take();
    else ++late;
  }
  EXPECT_GT(late, 2u) << "frame threads hold pictures back";
  while (static_cast<uint32_t>(o.Info(stream_info::kDrain)) == kPictureComplete) take();
  EXPECT_EQ(taken, kPictures);
  EXPECT_EQ(o.decoder->information(o.decoder, 4, stream_info::kFrameThreads, nullptr, 0), -1) << "pictures were decoded";
}

// Frame threads of one per core, on one core: a picture copied at another
// size goes through the threaded scaler, which then gives what the single
// scaler gives and keeps nothing once the decoder is gone (the sanitizer
// build checks for leaks: swscale counting one core itself leaked two frames).
TEST(StreamDecoder, FrameThreadsOnOneCoreScaleAsTheSingleScaler) {
  qvn::testsupport::TempDir dir;
  const std::string es = dir.File("small.h264");
  constexpr size_t kPictures = 3;
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=64x48:rate=25 -frames:v 3 -c:v libx264 -preset ultrafast -g 1 "
                           "-pix_fmt yuv420p -x264-params aud=1 -f h264 " + es);
  const auto units = AccessUnits(Load(es));
  ASSERT_EQ(units.size(), kPictures);

  // The library counts the cores of the calling thread's set.
  cpu_set_t was;
  ASSERT_EQ(sched_getaffinity(0, sizeof was, &was), 0);
  // Core 0 may be outside the set the thread is allowed to use, so the first permitted core is
  // looked up.
  int cpu = 0;
  while (!CPU_ISSET(cpu, &was)) ++cpu;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  // Puts the old core set back on every way out, a failed ASSERT included; otherwise later tests
  // on this thread would stay on one core.
  struct Restore {
    cpu_set_t set;
    ~Restore() { sched_setaffinity(0, sizeof set, &set); }
  } restore{was};

  std::vector<Bytes> copies[2];
  for (const bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "frame threads" : "single");
    Opened o(CodecFamily::H264);
    ASSERT_NE(o.decoder, nullptr);
    if (threaded) {
      // A count of 0 asks for one thread per core, which is a single one under the set chosen
      // above.
      ASSERT_EQ(o.decoder->information(o.decoder, 0, stream_info::kFrameThreads, nullptr, 0), 0);
    }
    std::vector<Bytes>& out = copies[threaded ? 1 : 0];
    auto take = [&] {
      // The 64x48 source is copied at 48x32, so the scaler cannot be bypassed.
      Bytes picture(48 * 32 * 2, 0xA5);
      PictureDescription d = Yuyv(picture, 48, 32);
      ASSERT_EQ(o.Info(stream_info::kCopyPicture, &d, sizeof(d)), 0);
      out.push_back(picture);
    };
    for (const Bytes& unit : units) {
      if ((o.Feed(unit) & kAvcPictureReady) != 0) take();
    }
    while (static_cast<uint32_t>(o.Info(stream_info::kDrain)) == kPictureComplete) take();
    ASSERT_EQ(out.size(), kPictures);
  }
  for (size_t i = 0; i < kPictures; ++i) {
    EXPECT_TRUE(copies[1][i] == copies[0][i]) << "picture " << i;
    // Two buffers that were never written would compare equal, so this checks that the copy left
    // something other than the fill value.
    EXPECT_FALSE(std::all_of(copies[1][i].begin(), copies[1][i].end(), [](uint8_t b) { return b == 0xA5; })) << i;
  }
}

namespace {

constexpr uint32_t kW = 352;
constexpr uint32_t kH = 288;

// Planes rows apart by rowPad more than their width, filled with guard bytes.
struct GuardedPlanes {
  // One buffer holds all three planes back to back. Width, height and padding must be even for the
  // halves to add up: 352x288 with padding 32 needs 384 * 288 = 110592 bytes for luma and 192 *
  // 144 = 27648 for each chroma plane, 165888 in all.
  explicit GuardedPlanes(uint32_t rowPad, uint32_t width = kW, uint32_t height = kH)
      : pad(rowPad), bytes((width + pad) * height * 3 / 2, 0xA5) {
    d.width = width;
    d.height = height;
    d.fourCC = MakeFourCC("I420");
    d.rowSize[0] = width + pad;
    d.rowSize[1] = d.rowSize[2] = width / 2 + pad / 2;
    d.planes[0] = bytes.data();
    d.planes[1] = d.planes[0] + d.rowSize[0] * height;
    d.planes[2] = d.planes[1] + d.rowSize[1] * height / 2;
  }
  // The picture as it is in ref at frame `display`, padding untouched.
  bool Shows(const Bytes& all, size_t display) const {
    // The reference has no padding, so src advances by the visible width while row advances by the
    // row size. The picture must have the same dimensions as the frames in the reference, since
    // the frame offset is computed from them.
    const uint8_t* src = all.data() + display * frameSizeOf();
    for (int p = 0; p < 3; ++p) {
      const uint32_t w = p == 0 ? d.width : d.width / 2;
      const uint32_t h = p == 0 ? d.height : d.height / 2;
      for (uint32_t y = 0; y < h; ++y, src += w) {
        const uint8_t* row = d.planes[p] + static_cast<size_t>(y) * d.rowSize[p];
        if (!std::equal(row, row + w, src)) return false;
        if (std::any_of(row + w, row + d.rowSize[p], [](uint8_t b) { return b != 0xA5; })) return false;
      }
    }
    return true;
  }
  size_t frameSizeOf() const { return static_cast<size_t>(d.width) * d.height * 3 / 2; }
  // Declared before bytes because members are initialised in this order and the buffer size uses
  // pad.
  uint32_t pad;
  Bytes bytes;
  // Points into bytes of this same object, so a copied GuardedPlanes would still describe the
  // buffer of the one it was copied from.
  PictureDescription d;
};

}  // namespace

// A kept picture is a reference to the decoder's own: it survives the
// pictures decoded after it (those that predict from it included) and copies
// out whole each time, into planes with or without row padding. Only a
// picture that goes into the planes as it is can be kept.
TEST(StreamDecoder, KeptPictureOutlivesLaterDecodesAndCopiesAgain) {
  qvn::testsupport::TempDir dir;
  const std::string es = dir.File("ibp.m2v");
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=352x288:rate=25 -frames:v 7 -c:v mpeg2video -pix_fmt yuv420p "
                           "-g 12 -bf 2 -sc_threshold 1000000000 -flags +cgop -f mpeg2video " + es);
  qvn::testsupport::Ffmpeg("-i " + es + " -f rawvideo -pix_fmt yuv420p " + dir.File("ref.yuv").string());
  const Bytes ref = Load(dir.File("ref.yuv"));
  const size_t frameSize = kW * kH * 3 / 2;
  ASSERT_EQ(ref.size(), 7 * frameSize);
  const auto pictures = MpegPictures(Load(es));
  ASSERT_EQ(pictures.size(), 7u);  // I0 P3 B1 B2 P6 B4 B5

  Opened o(CodecFamily::Mpeg2);
  ASSERT_NE(o.decoder, nullptr);
  PictureDescription none;
  EXPECT_EQ(o.Info(stream_info::kCopyHeldPicture, &none, sizeof(none)), -1) << "nothing kept yet";
  EXPECT_EQ(o.Info(stream_info::kHoldPicture, &none, sizeof(none)), -1) << "nothing ready";

  GuardedPlanes wrongSize(0, kW / 2, kH / 2);
  GuardedPlanes plain(0);
  GuardedPlanes padded(32);
  ASSERT_TRUE(o.Feed(pictures[0]) & kMpegPictureReady);
  // The description tells the decoder which size and layout the picture must fit. The results seen
  // here are 0 for held, 1 for a picture that would need converting and -1 when none is ready.
  ASSERT_EQ(o.Info(stream_info::kHoldPicture, &plain.d, sizeof(plain.d)), 0);
  EXPECT_EQ(o.Info(stream_info::kStatus) & kMpegPictureReady, 0) << "a kept picture is no longer ready";
  ASSERT_TRUE(o.Feed(pictures[1]) & kMpegPictureReady);
  EXPECT_EQ(o.Info(stream_info::kHoldPicture, &wrongSize.d, sizeof(wrongSize.d)), 1) << "needs scaling";
  EXPECT_NE(o.Info(stream_info::kStatus) & kMpegPictureReady, 0) << "still ready after a refused hold";
  ASSERT_EQ(o.Info(stream_info::kHoldPicture, &plain.d, sizeof(plain.d)), 0) << "P3 replaces I0";
  // Decode order puts B1 and B2 after P3, so index 2 is display picture 1 and index 3 is display
  // picture 2.
  for (size_t i = 2; i < 4; ++i) {
    ASSERT_TRUE(o.Feed(pictures[i]) & kMpegPictureReady);
    GuardedPlanes b(0);
    ASSERT_EQ(o.Info(stream_info::kCopyPicture, &b.d, sizeof(b.d)), 0);
    EXPECT_TRUE(b.Shows(ref, i - 1)) << "B" << i - 1 << " predicted from the kept P3";
  }
  ASSERT_TRUE(o.Feed(pictures[4]) & kMpegPictureReady);  // P6, not kept
  // P6 is ready by now, yet the held copy must still give P3, display picture 3. Going through
  // different row sizes shows that the copy follows the description passed now and not the one
  // given at the hold.
  for (GuardedPlanes* planes : {&plain, &padded, &plain}) {
    ASSERT_EQ(o.Info(stream_info::kCopyHeldPicture, &planes->d, sizeof(planes->d)), 0);
    EXPECT_TRUE(planes->Shows(ref, 3)) << "row padding " << planes->pad;
  }
  // Copying the held picture must not use up the ready one, so P6 can still be taken.
  GuardedPlanes p6(0);
  ASSERT_EQ(o.Info(stream_info::kCopyPicture, &p6.d, sizeof(p6.d)), 0);
  EXPECT_TRUE(p6.Shows(ref, 6));
}

// Picture-sized planes (copied with streaming stores) land exactly where
// described whatever their alignment, on one thread or in two bands: the
// bytes around each plane stay as they were.
TEST(StreamDecoder, LargePlanesCopyExactlyAtAnyAlignment) {
  qvn::testsupport::TempDir dir;
  const std::string es = dir.File("hd.m2v");
  // Hides the 352x288 constants of the same names at file level for the rest of this test.
  constexpr uint32_t kW = 1920;
  constexpr uint32_t kH = 1080;
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 1 -c:v mpeg2video -pix_fmt yuv422p "
                           "-f mpeg2video " + es);
  qvn::testsupport::Ffmpeg("-i " + es + " -f rawvideo -pix_fmt yuv422p " + dir.File("ref.yuv").string());
  const Bytes ref = Load(dir.File("ref.yuv"));
  const size_t sizes[3] = {kW * kH, kW / 2 * kH, kW / 2 * kH};
  ASSERT_EQ(ref.size(), sizes[0] + sizes[1] + sizes[2]);
  const Bytes picture = Load(es);
  constexpr uint8_t kGuard = 0x5A;
  constexpr size_t kSlack = 128;
  for (const int threads : {1, 2}) {
    for (const size_t misalign : {size_t{0}, size_t{1}, size_t{15}, size_t{33}}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, planes " << misalign << " bytes past 64");
      SetStreamDecoderThreads(threads);
      Opened o(CodecFamily::Mpeg2);
      SetStreamDecoderThreads(1);
      ASSERT_NE(o.decoder, nullptr);
      ASSERT_TRUE(o.Feed(picture) & kMpegPictureReady);
      std::vector<Bytes> planes;
      PictureDescription d;
      d.width = kW;
      d.height = kH;
      d.fourCC = MakeFourCC("I422");
      for (int p = 0; p < 3; ++p) {
        planes.emplace_back(sizes[p] + 2 * kSlack, kGuard);
        const auto base = reinterpret_cast<uintptr_t>(planes.back().data() + kSlack);
        // Steps back to a multiple of 64 and then adds the wanted offset. If base is 16 past a
        // multiple and misalign is 33, the plane starts 128 - 16 + 33 = 145 bytes in, at an
        // address 33 past one. The start is between 65 and 161 bytes in, so guard bytes remain on
        // both sides of the plane.
        d.planes[p] = planes.back().data() + kSlack - (base & 63) + misalign;
        d.rowSize[p] = p == 0 ? kW : kW / 2;
      }
      ASSERT_EQ(o.Info(stream_info::kCopyPicture, &d, sizeof(d)), 0);
      // Runs through the reference plane by plane: luma at 0, then chroma at 2073600 and 3110400.
      size_t at = 0;
      for (int p = 0; p < 3; ++p) {
        const uint8_t* begin = planes[p].data();
        const uint8_t* first = d.planes[p];
        const uint8_t* end = first + sizes[p];
        EXPECT_TRUE(std::equal(first, end, ref.begin() + static_cast<long>(at))) << "plane " << p;
        EXPECT_TRUE(std::all_of(begin, first, [](uint8_t b) { return b == kGuard; })) << "before plane " << p;
        EXPECT_TRUE(std::all_of(end, begin + planes[p].size(), [](uint8_t b) { return b == kGuard; })) << "after plane " << p;
        at += sizes[p];
      }
    }
  }
}
