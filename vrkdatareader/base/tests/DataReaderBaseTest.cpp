// The reader base over the in-memory file reader: window operations, time
// limits, samples, file finders and the media-file type vocabulary.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <stdexcept>
#include <vector>

#include "vrkdatareader/base/VrkDataReader.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/track.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/video_sample.h"
#include "zok/core/params/video_parameters.h"

using qvn::media::MediaFile;

namespace {

// Since 13 is odd, the 256 bytes of a block all differ, and adding i >> 8 shifts the next block by
// one: index 0 gives 0, index 256 gives 1, index 1024 gives 4. A window that is wrong by a whole
// multiple of 256 bytes therefore still shows up in a comparison.
std::vector<uint8_t> Bytes(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
  return v;
}

// The creator identifier is static, so the channels made by separate calls share one creator.
std::shared_ptr<zok::IChannelInfo> VideoChannel() {
  static const auto creator = zok::CreateTrackCreatorIdentifier("tests");
  return zok::CreateChannelInfo(zok::CreateTrack("video", 1, zok::kContentVideo, 1, creator), {});
}

// Answers the stream calls from plain fields, so a test can set what the base class will be told
// and count how often it asked. The window operations are left to the base.
class TestReader : public CVrkDataReader {
 public:
  TestReader(int32_t kind, uint32_t capacity) : CVrkDataReader(kind, capacity, "test") {}
  int32_t Initialize(int32_t mode) override {
    lastMode = mode;
    return 0;
  }
  // A non-zero inOutResult is returned before the outputs are written, which lets a test play a
  // reader that fails.
  int32_t GetInOut(uint32_t* in, uint32_t* out, int32_t* system) override {
    if (inOutResult != 0) return inOutResult;
    *in = inPoint;
    *out = outPoint;
    *system = videoSystem;
    return 0;
  }
  // Success is a positive number here, not 0: the 44100 Hz case of TimeLimitsByDataKind passes
  // only if the base takes the rate from a call that answered 2.
  int32_t GetAudioFormats(std::vector<VrkDataReader::AudioFormat>& formats) override {
    formats = audio;
    return audio.empty() ? -1 : 2;
  }
  // Needs memory supplied by the caller. The call is counted before that check, so an unchanged
  // dataCalls proves that the base never came here at all. At most 6 bytes are copied, stamped at
  // 2.0 seconds.
  int32_t GetNextData(uint8_t** data, uint32_t capacity, uint32_t* size, double* time) override {
    ++dataCalls;
    if (!data || !*data) return 102;
    const uint32_t n = std::min<uint32_t>(capacity, 6);
    std::memcpy(*data, "frame!", n);
    *size = n;
    *time = 2.0;
    return 0;
  }
  void OnBufferReset() override { ++resets; }

  int32_t lastMode = -99;
  int32_t inOutResult = 0;
  uint32_t inPoint = 0, outPoint = 0;
  int32_t videoSystem = 0;
  std::vector<VrkDataReader::AudioFormat> audio;
  int dataCalls = 0;
  int resets = 0;
};

// An open reader over known bytes. Open takes ownership of the file reader, so mem is only a
// pointer for looking at its counters and position, and must not be deleted here.
struct Fixture {
  explicit Fixture(uint32_t capacity, size_t fileSize = 10000) : data(Bytes(fileSize)), reader(1, capacity) {
    mem = new CMemoryFileReader(data);
    EXPECT_EQ(reader.Open(mem, 5), 0);
  }
  // Needs at least one unread byte in the window; tests fill it first or check that bytes are
  // left.
  uint8_t At() const { return *reader.ReadPointer(); }
  std::vector<uint8_t> data;
  TestReader reader;
  CMemoryFileReader* mem;
};

TEST(DataReaderBase, NewReaderState) {
  TestReader r(1, 4096);
  EXPECT_EQ(r.GetFirstFieldIndex(), -1);
  EXPECT_FALSE(r.IsOpen());
  // With no file attached, closing, seeking, filling and skipping all answer -1 (kVrkNotOpen)
  // instead of touching a null file reader.
  EXPECT_EQ(r.Close(), -1);
  EXPECT_EQ(r.GetFlags(), 0x12000000u);
  EXPECT_EQ(r.Seek(0), -1);
  EXPECT_EQ(r.FillBuffer(), -1);
  EXPECT_EQ(r.SkipBytes(1), -1);
  EXPECT_EQ(r.SeekForBackwardRead(0, 1), -1);
  EXPECT_NE(r.Parameters(), nullptr);
  r.AddFlags(0x100);
  // 0x12000000 with 0x100 added is 0x12000100; taking out 0x02000000 leaves 0x10000100, so the
  // other bits survive both calls.
  r.RemoveFlags(0x02000000);
  EXPECT_EQ(r.GetFlags(), 0x10000100u);
  EXPECT_EQ(r.GetStartOffset().count, 0);
  EXPECT_EQ(r.GetStartOffset().rate.denominator, 1u);
}

// The fixture opens with mode 5, and finding 5 in lastMode shows that Open passes the mode on to
// the overridden Initialize.
TEST(DataReaderBase, OpenTakesTheReaderAndInitialises) {
  Fixture f(1024);
  EXPECT_EQ(f.reader.lastMode, 5);
  EXPECT_TRUE(f.reader.IsOpen());
  EXPECT_EQ(f.reader.Close(), 0);
  EXPECT_FALSE(f.reader.IsOpen());
}

TEST(DataReaderBase, SeekInsideTheWindowTouchesNoFile) {
  Fixture f(1024);
  ASSERT_EQ(f.reader.FillBuffer(), 0);
  EXPECT_EQ(f.reader.BytesLeft(), 1024u);
  // The counters are taken after the fill, so any file access made by the next seek would change
  // them. Offset 1000 in a window of 1024 leaves 24 bytes.
  const int reads = f.mem->Reads(), seeks = f.mem->Seeks();
  ASSERT_EQ(f.reader.Seek(1000), 0);
  EXPECT_EQ(f.At(), f.data[1000]);
  EXPECT_EQ(f.reader.BytesLeft(), 24u);
  EXPECT_EQ(f.mem->Reads(), reads);
  EXPECT_EQ(f.mem->Seeks(), seeks);
  // The first byte after the window goes to the file and empties the window.
  ASSERT_EQ(f.reader.Seek(1024), 0);
  EXPECT_EQ(f.mem->Seeks(), seeks + 1);
  EXPECT_EQ(f.reader.BytesLeft(), 0u);
  EXPECT_EQ(f.reader.BufferOffset(), 1024u);
  // One reset in total: neither opening, filling nor the seek inside the window called the hook,
  // only the seek that dropped the window's contents. A derived reader can rely on it to discard
  // state tied to those bytes.
  EXPECT_EQ(f.reader.resets, 1);
  // The seek only moved the file and left the window empty; the bytes are read when they are first
  // asked for.
  ASSERT_TRUE(f.reader.EnsureBuffered(10));
  EXPECT_EQ(f.At(), f.data[1024]);
}

TEST(DataReaderBase, FillKeepsUnreadBytesAndAFullWindowReadsNothing) {
  Fixture f(1000);
  ASSERT_EQ(f.reader.FillBuffer(), 0);
  EXPECT_EQ(f.reader.FillBuffer(), 1);  // full: nothing added
  f.reader.Consume(900);
  // The 100 unread bytes (900 to 999) move to the front and 900 new ones follow them. The window's
  // offset must become 900 with them, or ReadPosition, which is offset plus filled minus left,
  // would no longer give 900.
  ASSERT_EQ(f.reader.FillBuffer(), 0);
  EXPECT_EQ(f.reader.BufferOffset(), 900u);
  EXPECT_EQ(f.reader.BytesLeft(), 1000u);
  EXPECT_EQ(f.At(), f.data[900]);
  EXPECT_EQ(f.reader.ReadPosition(), 900u);
  // Near the end the window holds what is left; that is no error.
  ASSERT_EQ(f.reader.Seek(9500), 0);
  ASSERT_EQ(f.reader.FillBuffer(), 0);
  EXPECT_EQ(f.reader.BytesLeft(), 500u);
  // Only bytes 9500 to 9999 exist, so 501 can't be had however often the window is filled.
  EXPECT_FALSE(f.reader.EnsureBuffered(501));
  f.mem->SetFailReads(true);
  f.reader.Consume(500);
  // The window is used up at the end of the file and reads are set to fail; a fill that adds
  // nothing here answers 1, as it does for a full window.
  EXPECT_EQ(f.reader.FillBuffer(), 1);
}

TEST(DataReaderBase, SkipBytesInsideAndBeyondTheWindow) {
  Fixture f(1000);
  ASSERT_EQ(f.reader.FillBuffer(), 0);
  f.reader.Consume(400);
  const int seeks = f.mem->Seeks();
  // Skipping exactly what is left is still a move inside the window, the boundary case where a
  // seek would be wasted.
  ASSERT_EQ(f.reader.SkipBytes(600), 0);  // exactly the bytes left
  EXPECT_EQ(f.reader.BytesLeft(), 0u);
  EXPECT_EQ(f.mem->Seeks(), seeks);
  ASSERT_TRUE(f.reader.EnsureBuffered(1));
  // The window was refilled from offset 1000, so the target is 1000 + 1500 = 2500. It lies beyond
  // the buffered bytes and costs one seek.
  ASSERT_EQ(f.reader.SkipBytes(1500), 0);  // 500 past the window
  EXPECT_EQ(f.mem->Seeks(), seeks + 1);
  EXPECT_EQ(f.reader.BufferOffset(), 2500u);
  ASSERT_TRUE(f.reader.EnsureBuffered(1));
  EXPECT_EQ(f.At(), f.data[2500]);
}

TEST(DataReaderBase, ResizeSmallerThanUnreadMovesTheFileBack) {
  Fixture f(1000);
  ASSERT_EQ(f.reader.FillBuffer(), 0);
  f.reader.Consume(100);  // 900 unread, file at 1000
  // Only 300 of the 900 unread bytes fit, so bytes 400 to 999 are given up although the file has
  // already been read past them. The file must go back from 1000 to 100 + 300 = 400; otherwise the
  // next fill would put byte 1000 straight after byte 399.
  ASSERT_EQ(f.reader.ResizeBuffer(300), 0);
  EXPECT_EQ(f.reader.BufferCapacity(), 300u);
  EXPECT_EQ(f.reader.BytesLeft(), 300u);
  EXPECT_EQ(f.reader.BufferOffset(), 100u);
  EXPECT_EQ(f.At(), f.data[100]);
  EXPECT_EQ(f.mem->Position(), 400u);
  f.reader.Consume(300);
  ASSERT_TRUE(f.reader.EnsureBuffered(1));
  EXPECT_EQ(f.At(), f.data[400]);
  // Growing keeps everything unread.
  ASSERT_EQ(f.reader.ResizeBuffer(5000), 0);
  EXPECT_EQ(f.At(), f.data[400]);
  ASSERT_TRUE(f.reader.EnsureBuffered(4000));
  // The read pointer stands at file offset 400, so index 3999 is byte 4399.
  EXPECT_EQ(f.reader.ReadPointer()[3999], f.data[4399]);
}

TEST(DataReaderBase, GrowingKeepsTheUnreadBytesWhereverTheyStand) {
  // Unread bytes at the window's start, inside it and none at all; grown by
  // a few bytes, to a page's edge and by many pages.
  for (uint32_t consumed : {0u, 1u, 999u, 1000u}) {
    for (uint32_t capacity : {1001u, 4096u, 4097u, 300000u}) {
      Fixture f(1000);
      ASSERT_EQ(f.reader.FillBuffer(), 0);
      f.reader.Consume(consumed);
      ASSERT_EQ(f.reader.ResizeBuffer(capacity), 0);
      EXPECT_EQ(f.reader.BufferCapacity(), capacity);
      EXPECT_EQ(f.reader.BytesLeft(), 1000u - consumed);
      EXPECT_EQ(f.reader.ReadPosition(), consumed);
      // With all 1000 bytes consumed nothing is unread, and the read pointer may not be
      // dereferenced until the next fill.
      if (consumed < 1000) {
        EXPECT_EQ(f.At(), f.data[consumed]);
      }
      // The next fill follows the kept bytes to the window's end.
      ASSERT_EQ(f.reader.FillBuffer(), 0);
      // The fill stops at the window's end or the file's end, whichever comes first: capacity 4096
      // gives 4096 bytes, while capacity 300000 with 1 byte consumed gives 10000 - 1 = 9999.
      const uint32_t want = std::min<uint32_t>(capacity, static_cast<uint32_t>(f.data.size()) - consumed);
      ASSERT_EQ(f.reader.BytesLeft(), want) << consumed << " " << capacity;
      // Steps of 97 sample the whole window cheaply, across the seam between kept and newly read
      // bytes; the last byte is checked separately because the steps may miss it.
      for (uint32_t i = 0; i < want; i += 97) {
        ASSERT_EQ(f.reader.ReadPointer()[i], f.data[consumed + i]) << consumed << " " << capacity << " " << i;
      }
      EXPECT_EQ(f.reader.ReadPointer()[want - 1], f.data[consumed + want - 1]);
    }
  }
}

TEST(DataReaderBase, BackwardReadKeepsEarlierDataInTheWindow) {
  Fixture f(1000);
  // The window is placed to end where the wanted unit ends: 5000 + 200 - 1000 = 4200. The 800
  // bytes before the unit are then already buffered for the next steps backwards.
  ASSERT_EQ(f.reader.SeekForBackwardRead(5000, 200), 0);
  EXPECT_EQ(f.reader.BufferOffset(), 4200u);
  EXPECT_EQ(f.At(), f.data[5000]);
  EXPECT_EQ(f.reader.BytesLeft(), 200u);
  // Inside the window: no file access.
  const int seeks = f.mem->Seeks();
  ASSERT_EQ(f.reader.SeekForBackwardRead(4300, 200), 0);
  EXPECT_EQ(f.mem->Seeks(), seeks);
  EXPECT_EQ(f.At(), f.data[4300]);
  // Near the file start the window starts at 0.
  ASSERT_EQ(f.reader.SeekForBackwardRead(300, 200), 0);
  // Here 300 + 200 - 1000 would be negative, so the start is held at 0. The window covers bytes 0
  // to 999, and 700 remain from offset 300.
  EXPECT_EQ(f.reader.BufferOffset(), 0u);
  EXPECT_EQ(f.At(), f.data[300]);
  EXPECT_EQ(f.reader.BytesLeft(), 700u);
}

TEST(DataReaderBase, BigEndianReaders) {
  // All bytes differ, so a swapped pair changes the result, and the last one has its top bit set
  // to show that it isn't sign-extended.
  const uint8_t b[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
  EXPECT_EQ(ReadUInt16BE(b), 0x0102u);
  EXPECT_EQ(ReadUInt32BE(b), 0x01020304u);
  EXPECT_EQ(ReadUInt64BE(b), 0x0102030405060788ull);
}

TEST(DataReaderBase, TimeLimitsByDataKind) {
  // Kind 1 and 2 keep the points as fields of the video system. Kind 3 converts them to audio
  // samples and the others to microseconds. With system 0 the points are milliseconds, so 1000 ms
  // at 48000 Hz is sample 48000; with a system they are fields, so 25 at 50 per second is 500000
  // microseconds.
  struct Case {
    int32_t kind;
    uint32_t in, out;
    int32_t system;
    int32_t rate;  // 0: no format records
    int64_t start, duration;
    uint32_t num, den;
  } cases[] = {
      {1, 100, 350, 3, 0, 100, 250, 1, 50},
      {2, 0, 60, 4, 0, 0, 60, 100, 5994},
      {3, 1000, 3000, 0, 48000, 48000, 96000, 1, 48000},
      {3, 1000, 3000, 0, 0, 48000, 96000, 1, 48000},      // no records: 48000 Hz
      {3, 50, 100, 3, 44100, 44100, 44100, 1, 44100},     // fields of PAL: 1 s to 2 s
      {0, 500, 1500, 0, 0, 500000, 1000000, 1, 1000000},  // microseconds
      {4, 25, 75, 6, 0, 500000, 1000000, 1, 1000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " in " << c.in << " system " << c.system);
    // No file is opened: time limits are worked out only from GetInOut and GetAudioFormats.
    TestReader r(c.kind, 0);
    r.inPoint = c.in;
    r.outPoint = c.out;
    r.videoSystem = c.system;
    if (c.rate) r.audio.push_back({c.rate, 24, 2, 1000, ""});
    const zok::TimeLimits t = r.GetTimeLimits();
    EXPECT_EQ(t.start, c.start);
    EXPECT_EQ(t.duration, c.duration);
    EXPECT_EQ(t.timeScale.numerator, c.num);
    EXPECT_EQ(t.timeScale.denominator, c.den);
  }
  TestReader failing(1, 0);
  failing.inOutResult = -1;
  // Caught by hand because the message itself is compared, including its trailing space and line
  // break.
  try {
    failing.GetTimeLimits();
    ADD_FAILURE() << "no throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "[Failed to get in out from datareader] \n");
  }
}

TEST(DataReaderBase, NextSampleFillsTheCallersRawSample) {
  TestReader r(1, 0);
  auto empty = zok::CreateSampleContainer();
  // A container without samples gives the reader nothing to fill; that counts as success and no
  // data is read.
  EXPECT_EQ(r.GetNextSample(empty), 0);
  EXPECT_EQ(r.dataCalls, 0);

  auto params = std::make_shared<zok::RawVideoParameters>();
  params->SetVideoSystem(VrkTbx::VS_PAL);
  auto buffer = zok::CreateBuffer();
  // More room than the 6 bytes the stub delivers, so the size check below proves that the data
  // size is set to what was read, not to what was allocated.
  buffer->Allocate(64);
  auto sample = zok::CreateVideoSample(params, VideoChannel(), buffer, zok::TimeLimits());
  auto container = zok::CreateSampleContainer();
  container->AddSample(sample);
  ASSERT_EQ(r.GetNextSample(container), 0);
  auto filled = container->GetVideoSampleList(nullptr, nullptr).front();
  ASSERT_EQ(filled->GetData()->GetDataSize(), 6u);
  EXPECT_EQ(std::memcmp(filled->GetData()->GetInnerBuffer(), "frame!", 6), 0);
  // Two seconds of PAL: field 100, one unit at 1/50.
  EXPECT_EQ(filled->GetTimeLimits().start, 100);
  EXPECT_EQ(filled->GetTimeLimits().duration, 1);
  EXPECT_EQ(filled->GetTimeLimits().timeScale.denominator, 50u);
  // A sample whose buffer has no memory: -1, nothing read.
  auto bare = zok::CreateSampleContainer();
  bare->AddSample(zok::CreateVideoSample(std::make_shared<zok::RawVideoParameters>(), VideoChannel(), zok::CreateBuffer(),
                                         zok::TimeLimits()));
  // An unchanged count shows that the missing memory is noticed before GetNextData is called.
  const int calls = r.dataCalls;
  EXPECT_EQ(r.GetNextSample(bare), -1);
  EXPECT_EQ(r.dataCalls, calls);
  // A reader without GetPrevData still stamps the sample and passes on -1.
  EXPECT_EQ(r.GetPrevSample(container), -1);
}

TEST(DataReaderBase, HelpersOfOtherSubsystems) {
  EXPECT_EQ(GetQuadrantPositionString(0), "4kTL");
  EXPECT_EQ(GetQuadrantPositionString(3), "4kBR");
  // Both sides of the range 0 to 3 are refused with an exception rather than an empty string.
  EXPECT_THROW(GetQuadrantPositionString(4), std::runtime_error);
  EXPECT_THROW(GetQuadrantPositionString(-1), std::runtime_error);
  auto params = std::make_shared<zok::RawVideoParameters>();
  params->SetNsslm(3);
  const zok::TimeLimits t = TimeLimitsFromTimecode(params, CTimeCode(10, VrkTbx::VS_PAL, 66));
  // The product 31.98 is cut to 31, not rounded to 32. The scale is PAL's 50 fields times the
  // factor 3, hence 150.
  EXPECT_EQ(t.start, 31);  // 3 x 10.66
  EXPECT_EQ(t.timeScale.denominator, 150u);
  EXPECT_EQ(t.duration, 1);
  EXPECT_EQ(MakeRawVideoParameters()->GetVideoCodecFamily(), zok::VCodecFamily_Raw);
}

TEST(AssociatedFiles, FindersByPath) {
  std::set<std::string> present = {"/m/clip.4kTL.mxf", "/m/clip.4kTR.mxf", "/m/clip.4kBL.mxf", "/m/clip.4kBR.mxf",
                                   "/m/two_3D0.mxf", "/m/two_3D1.mxf"};
  // Captures the set by reference, so the erasures further down change what the finders see.
  auto exists = [&](const std::string& p) { return present.count(p) > 0; };
  using L = std::list<std::string>;
  struct Case {
    std::string path;
    L files;
  } cases[] = {
      {"/m/clip.4kTL.mxf", {"/m/clip.4kTL.mxf", "/m/clip.4kTR.mxf", "/m/clip.4kBL.mxf", "/m/clip.4kBR.mxf"}},
      {"/m/clip_3D0.mxf", {"/m/clip_3D0.mxf"}},
      {"/m/two_3D0.mxf", {"/m/two_3D0.mxf", "/m/two_3D1.mxf"}},
      {"/m/clip.mxf", {"/m/clip.mxf"}},
      {"/m/clip4kTL.mxf", {"/m/clip4kTL.mxf"}},  // no dots around the marker
      {"/m/clip.4ktl.mxf", {"/m/clip.4ktl.mxf"}},  // the markers are matched as written
      {"/m/clip_3d0.mxf", {"/m/clip_3d0.mxf"}},
  };
  // Neither clip_3D0.mxf nor clip.mxf is in the set, yet each is returned: when no companion is
  // found, the path itself is still the answer.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(VrkDataReader::CreateAssociatedFileFinder(c.path, exists)->GetAssociatedFiles(), c.files);
  }
  // Once some quadrants exist, only those are listed, in the order TL, TR, BL, BR. The path that
  // was asked for gets no exception and drops out when it is missing.
  present.erase("/m/clip.4kTL.mxf");
  present.erase("/m/clip.4kBL.mxf");
  EXPECT_EQ(VrkDataReader::CreateAssociatedFileFinder("/m/clip.4kTL.mxf", exists)->GetAssociatedFiles(),
            (L{"/m/clip.4kTR.mxf", "/m/clip.4kBR.mxf"}));
  // An empty std::function throws when called, so a quadrant path can't be resolved without an
  // existence test.
  EXPECT_THROW(VrkDataReader::CreateAssociatedFileFinder("/m/a.4kTL.mxf", {})->GetAssociatedFiles(),
               std::bad_function_call);
}

// Only the file name carries the markers: a folder named like a quadrant or
// an eye holds ordinary clips, whose namesakes in the sibling folders are
// other clips.
TEST(AssociatedFiles, MarkersAreLookedForInTheFileNameOnly) {
  // The namesakes in the sibling folders are really in the set. A finder that replaced the marker
  // in the folder part would find them and return extra files, instead of passing by luck because
  // they don't exist.
  const std::set<std::string> present = {
      "/s/show.4kTL.day/clip.mxf",         "/s/show.4kTR.day/clip.mxf",         "/s/show.4kBL.day/clip.mxf",
      "/s/show.4kBR.day/clip.mxf",         "/s/take_3D0/clip.mxf",              "/s/take_3D1/clip.mxf",
      "/s/show.4kTL.day/clip.4kTL.mxf",    "/s/show.4kTL.day/clip.4kTR.mxf",    "/s/show.4kTR.day/clip.4kTL.mxf",
      "/s/take_3D0/two_3D0.mov",           "/s/take_3D0/two_3D1.mov",           "/s/take_3D1/two_3D0.mov",
      "C:\\s\\show.4kTL.day\\clip.mxf",  "C:\\s\\show.4kTR.day\\clip.mxf",  "/s/take_3D0/x.4kTL.mov",
      "/s/take_3D0/x.4kTR.mov",            "/s/take_3D1/x.4kTL.mov",            "/s/show.4kTL.day/y_3D0.mov",
      "/s/show.4kTL.day/y_3D1.mov",        "/s/show.4kTR.day/y_3D0.mov"};
  auto exists = [&](const std::string& p) { return present.count(p) > 0; };
  using L = std::list<std::string>;
  // Where both parts carry a marker, only the name's is exchanged: show.4kTL.day/clip.4kTL.mxf
  // leads to clip.4kTR.mxf in the same folder, and the bottom quadrants are left out because that
  // folder has none.
  const struct {
    const char* what;
    std::string path;
    L files;
  } cases[] = {
      {"4k marker in a folder only", "/s/show.4kTL.day/clip.mxf", {"/s/show.4kTL.day/clip.mxf"}},
      {"3D marker in a folder only", "/s/take_3D0/clip.mxf", {"/s/take_3D0/clip.mxf"}},
      {"Windows separators", "C:\\s\\show.4kTL.day\\clip.mxf", {"C:\\s\\show.4kTL.day\\clip.mxf"}},
      {"4k marker in both", "/s/show.4kTL.day/clip.4kTL.mxf",
       {"/s/show.4kTL.day/clip.4kTL.mxf", "/s/show.4kTL.day/clip.4kTR.mxf"}},
      {"3D marker in both", "/s/take_3D0/two_3D0.mov", {"/s/take_3D0/two_3D0.mov", "/s/take_3D0/two_3D1.mov"}},
      {"3D folder, 4k name", "/s/take_3D0/x.4kTL.mov", {"/s/take_3D0/x.4kTL.mov", "/s/take_3D0/x.4kTR.mov"}},
      {"4k folder, 3D name", "/s/show.4kTL.day/y_3D0.mov", {"/s/show.4kTL.day/y_3D0.mov", "/s/show.4kTL.day/y_3D1.mov"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(VrkDataReader::CreateAssociatedFileFinder(c.path, exists)->GetAssociatedFiles(), c.files);
  }
}

TEST(MediaFileTypes, NamesAndClassifications) {
  struct Name {
    int code;
    const char* name;
  };
  // Codes beyond the table, 77 and -1, give an empty name, which differs from code 0 with its own
  // "Unknown_File".
  for (const Name& n : {Name{0, "Unknown_File"}, Name{37, "Ovx_Link"}, Name{59, "QuickTime Graphical File"},
                        Name{61, "MXF OP1A DNxHD File"}, Name{76, "Mp4 File"}, Name{77, ""}, Name{-1, ""}}) {
    EXPECT_EQ(GetMediaFileTypeName(qvn::media::MediaFileOf(n.code)), n.name) << n.code;
  }
  for (const Name& n : {Name{29, "TGA Video"}, Name{26, "ProRes LT Video"}, Name{25, "RLE Graphical"},
                        Name{43, "Sony XAVC-Intra class 100"}, Name{0, "Unknown_Video"}, Name{44, ""}}) {
    EXPECT_EQ(VrkDataReader::GetVideoDataTypeName(qvn::media::VideoDataTypeOf(n.code)), n.name) << n.code;
  }
  const std::set<int> dv = {3, 4, 5};
  const std::set<int> intra = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 14, 15, 17, 18, 19, 20, 21, 23, 24, 25,
                               26, 27, 29, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41};
  // Runs past both ends of the codes, so the sets state the false answers too: every code not
  // listed, negative ones included, must be refused by both tests. The DV codes 3 to 5 are also in
  // the intra set.
  for (int code = -2; code <= 45; ++code) {
    EXPECT_EQ(VrkDataReader::IsDVVideoDataType(qvn::media::VideoDataTypeOf(code)), dv.count(code) > 0) << code;
    EXPECT_EQ(VrkDataReader::IsIntraVideoDataType(qvn::media::VideoDataTypeOf(code)), intra.count(code) > 0) << code;
  }
  VrkDataReader::MediaInfo info;
  EXPECT_EQ(info.mediaFileType, MediaFile::kUnknown);
  // The same value as CVrkDataReader::kInitialFlags, so a fresh record and a fresh reader start
  // with equal flags.
  EXPECT_EQ(info.flags, 0x12000000u);
}

}  // namespace
