// The video and audio block readers over written clips and over blocks
// whose descriptors were edited to be wrong.

#include <gtest/gtest.h>

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <mutex>

#include "transcoder/editblockreader/AudioBlockReader.h"
#include "transcoder/editblockreader/BlockManager.h"
#include "transcoder/editblockreader/VideoBlockReader.h"
#include "transcoder/editblockreader/tests/BlockClip.h"
#include "mediavocab/vrkcommon/EditBlockReader.h"
#include "zok/core/media/buffer.h"

namespace {

using namespace blockclip;
using namespace VrkEditBlockReader;

// Collects what the block readers log while the object lives, so that a test can look for a
// message. Declare it before the read under test, because earlier messages are not seen.
class LogLines {
 public:
  LogLines() : m_appender(std::make_shared<Appender>()) {
    log4cxx::Logger::getLogger("vrkedit.editblockreader")->addAppender(m_appender);
  }
  // Without the removal the logger would go on feeding this appender after the test case has
  // ended.
  ~LogLines() { log4cxx::Logger::getLogger("vrkedit.editblockreader")->removeAppender(m_appender); }
  bool Has(const std::string& text) const {
    // The same mutex guards append(), so the list cannot grow while it is being searched.
    std::lock_guard<std::mutex> lock(m_appender->mutex);
    for (const auto& l : m_appender->lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  struct Appender : log4cxx::AppenderSkeleton {
    void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
      std::lock_guard<std::mutex> lock(mutex);
      std::string text;
      // The log4cxx string type depends on how the library was built; encode() turns it into a
      // plain std::string that Has() can search.
      log4cxx::helpers::Transcoder::encode(e->getMessage(), text);
      lines.push_back(text);
    }
    void close() override {}
    // The bare message is stored, so no layout is needed to format it.
    bool requiresLayout() const override { return false; }
    mutable std::mutex mutex;
    std::vector<std::string> lines;
  };
  std::shared_ptr<Appender> m_appender;
};

// Manager over the clip's blocks (shared bytes: the pool keeps them).
void Hold(CBlockManager& m, const PooledBlocks& blocks, std::size_t count = SIZE_MAX) {
  // A failed ASSERT leaves only this helper, not the calling test, which then goes on with fewer
  // blocks. A count below the number of blocks leaves the later ones out.
  for (std::size_t i = 0; i < blocks.Count() && i < count; ++i) ASSERT_EQ(m.ProcessBlock(blocks.Wrap(i).release()), 0);
}

// --- intra --------------------------------------------------------------------

TEST(IntraVideoReader, EveryFieldIsItsPictureInBlockMemory) {
  IntraClip clip(8);
  CBlockManager m;
  Hold(m, clip.blocks);
  IntraBlockVideoReader r;
  for (std::uint32_t i = 0; i < 8; ++i) {
    auto picture = zok::CreateBuffer(), priv = zok::CreateBuffer();
    // Channel 0 and record 0 are the plain case; the test with two channels below covers the other
    // values.
    ASSERT_EQ(r.GetVideoSample(m, 1000 + i, *picture, *priv, 0, 0), kSuccess) << i;
    const Bytes got = Contents(*picture);
    ASSERT_EQ(got.size(), Round(600000, 8));
    // Only the picture's own length is compared, because the stored element may be rounded up in
    // size.
    EXPECT_TRUE(std::equal(clip.pictures[i].begin(), clip.pictures[i].end(), got.begin())) << i;
    EXPECT_TRUE(clip.blocks.Holds(picture->GetInnerBuffer(), got.size())) << "attached, not copied";
    EXPECT_EQ(priv->GetDataSize(), 0u);
  }
  // An intra picture needs no other picture, so the reference field is the field asked for.
  EXPECT_EQ(r.GetReferenceField(m, 1005), 1005u);
  // The pair is height first, then width.
  EXPECT_EQ(r.GetPictureSize(m), (std::pair<std::uint32_t, std::uint32_t>{288, 720}));
  EXPECT_EQ(r.GetEssenceType(m), qvn::media::OvxVideoCodec::kMjpeg);
  EXPECT_EQ(r.GetFieldsPerPicture(m), 1u);
  EXPECT_EQ(r.IsFrameCoded(m), 0);
  EXPECT_FALSE(r.IsFrameAccessible(m));
}

// With side by side channels the element index is (field - 1000 + record) * channels + channel.
// Field 1002 on channel 1 gives 2 * 2 + 1 = 5, and field 1000 with record 1 gives the same element
// as field 1001 with record 0.
TEST(IntraVideoReader, SideBySideChannelsInterleaveRecords) {
  IntraClip clip(3, 100000, 2);
  CBlockManager m;
  Hold(m, clip.blocks);
  IntraBlockVideoReader r;
  EXPECT_TRUE(r.IsMultiChannel(m));
  const struct {
    std::uint32_t field;
    int channel;
    std::uint8_t record;
    std::size_t element;
  } cases[] = {{1000, 0, 0, 0}, {1000, 1, 0, 1}, {1000, 0, 1, 2}, {1001, 0, 0, 2}, {1002, 1, 0, 5}};
  for (const auto& c : cases) {
    auto picture = zok::CreateBuffer(), priv = zok::CreateBuffer();
    ASSERT_EQ(r.GetVideoSample(m, c.field, *picture, *priv, c.channel, c.record), kSuccess);
    EXPECT_TRUE(std::equal(clip.pictures[c.element].begin(), clip.pictures[c.element].end(), picture->GetInnerBuffer()))
        << c.field << " " << c.channel << " " << int(c.record);
  }
  // Three fields of two channels make elements 0 to 5. Field 1002 with record 1 asks for (2 + 1) *
  // 2 = 6, one past the last.
  auto picture = zok::CreateBuffer(), priv = zok::CreateBuffer();
  EXPECT_EQ(r.GetVideoSample(m, 1002, *picture, *priv, 0, 1), kFailure) << "element 6 of 6";
}

TEST(IntraVideoReader, MalformedAndMissingElements) {
  IntraClip clip(3, 600000);
  const Bytes block = clip.blocks.Copy(0);
  struct Case {
    const char* name;
    Bytes bytes;
    std::int32_t result;
  };
  // The first four cases damage picture record 1, which is the one field 1001 reads. An offset of
  // 0x1F0000 plus 600000 bytes passes the block's 0x200000. With offset 0xFFFFFF00 a sum cut to 32
  // bits would come to 0x926C0 and look as if it were inside, so the bounds check must not wrap.
  const Case cases[] = {
      {"element larger than the block", Edit(block, [](Bavd& d) { d.GetPictureRecord(1)->m_dwSize = 0x300000; }), kFailure},
      {"element beyond the block's bytes", Edit(block, [](Bavd& d) { d.GetPictureRecord(1)->m_dwOffset = 0x1F0000; }), kFailure},
      {"offset wrapping 32 bits", Edit(block, [](Bavd& d) { d.GetPictureRecord(1)->m_dwOffset = 0xFFFFFF00u; }), kFailure},
      {"element in a block not held", Edit(block, [](Bavd& d) { d.GetPictureRecord(1)->m_byBlockIndex = 1; }), kBlockMissing},
      {"no element, no field", Edit(block, [](Bavd& d) { d.ClearCounts(); }), kNothingHere},
      {"fields without elements", Edit(block, [](Bavd& d) {
         // The field count is put back after the clear, so field 1001 counts as present but has no
         // picture. That is a failure, while a block without fields merely has nothing here.
         d.ClearCounts();
         d.AddFieldCount(3);
       }), kFailure},
  };
  for (const Case& c : cases) {
    // A new manager for each case keeps one damaged block from answering for another.
    CBlockManager m;
    ASSERT_EQ(m.ProcessBlock(MakeBlock(c.bytes).release()), 0) << c.name;
    IntraBlockVideoReader r;
    auto picture = zok::CreateBuffer(), priv = zok::CreateBuffer();
    EXPECT_EQ(r.GetVideoSample(m, 1001, *picture, *priv, 0, 0), c.result) << c.name;
  }
  // With no block at all, reading a sample reports a missing block, so the caller can supply one
  // and try again, while asking for a property of the essence throws.
  CBlockManager empty;
  IntraBlockVideoReader r;
  auto picture = zok::CreateBuffer(), priv = zok::CreateBuffer();
  EXPECT_EQ(r.GetVideoSample(empty, 1000, *picture, *priv, 0, 0), kBlockMissing);
  EXPECT_THROW(r.GetEssenceType(empty), empty_block_list_exception);
}

TEST(IntraVideoReader, HeightsOfPaddedHdPicturesAreReportedAsTheirVisibleLines) {
  IntraClip clip(1, 1000);
  // Pictures are coded in whole macroblocks of 16 lines, so 1080 lines are stored as 1088 and a
  // 540 line field as 544. 720 is already a multiple of 16 and comes back unchanged.
  for (std::uint16_t stored : {544, 1088, 720}) {
    CBlockManager m;
    ASSERT_EQ(m.ProcessBlock(MakeBlock(Edit(clip.blocks.Copy(0), [&](Bavd& d) {
                d.GetPictureRecord(0)->m_wHeight = stored;
                d.GetPictureRecord(0)->m_wWidth = 1920;
              })).release()), 0);
    const std::uint32_t expected = stored == 544 ? 540 : stored == 1088 ? 1080 : stored;
    EXPECT_EQ(IntraBlockVideoReader().GetPictureSize(m), (std::pair<std::uint32_t, std::uint32_t>{expected, 1920}));
  }
}

// --- long GOP -------------------------------------------------------------------

GopClip ThreeGops(std::uint32_t pictureSize = 300 * 1024) {
  // Three GOPs of twelve 300 KB pictures take about 10.5 MB, more than one 8 MB block. The first
  // two GOPs fit in the first block and the third runs over into the next.
  GopClip clip;
  // A different seed for each picture makes a wrongly chosen picture compare unequal.
  std::uint32_t seed = 0;
  for (int g = 0; g < 3; ++g) {
    std::vector<GopPicture> gop;
    for (int k = 0; k < 12; ++k) {
      // Picture 0 is I, pictures 3, 6 and 9 are P and the rest are B.
      const auto type = k == 0 ? zok::video_frame_type_I : k % 3 == 0 ? zok::video_frame_type_P : zok::video_frame_type_B;
      gop.push_back({type, blocktest::Pattern(pictureSize, seed++)});
    }
    clip.gops.push_back(gop);
  }
  // The blocks are made from the GOP list, so the list must be complete before this call.
  clip.Write();
  return clip;
}

TEST(GopVideoReader, PicturesPrivateDataAndReferenceFieldsAcrossASplitGop) {
  GopClip clip = ThreeGops();
  ASSERT_GE(clip.blocks.Count(), 2u);
  CBlockManager m;
  Hold(m, clip.blocks);
  GopBlockVideoReader r;
  EXPECT_EQ(r.GetFieldsPerPicture(m), 2u);
  EXPECT_EQ(r.GetPictureSize(m), (std::pair<std::uint32_t, std::uint32_t>{1080, 1920}));
  int straddled = 0;
  // 3 GOPs * 12 pictures * 2 fields = 72 fields, and both fields of a picture return the same
  // bytes.
  for (std::uint32_t f = 0; f < 72; ++f) {
    auto picture = zok::CreateBuffer(), priv = zok::CreateBuffer();
    ASSERT_EQ(r.GetVideoSample(m, 1000 + f, *picture, *priv, 0, 0), kSuccess) << f;
    EXPECT_EQ(Contents(*picture), clip.PictureOfField(f).bytes) << f;
    // A picture cut by a block boundary is not contiguous in block memory, so it has to be joined
    // in a buffer of its own and lies outside the pool.
    if (!clip.blocks.Holds(picture->GetInnerBuffer(), picture->GetDataSize())) ++straddled;
    EXPECT_EQ(Contents(*priv), clip.fieldPrivate[f]) << f;
    // Integer division finds the GOP's first field: f = 30 gives 30 / 24 * 24 = 24, so the
    // reference field is 1024.
    EXPECT_EQ(r.GetReferenceField(m, 1000 + f), 1000 + f / 24 * 24) << f;
  }
  EXPECT_EQ(straddled, 2) << "the straddled picture, once per field";
}

TEST(GopVideoReader, BrokenGopElements) {
  GopClip clip = ThreeGops();
  // The cases below rely on this layout: block 0 with all three GOP records, and block 1 with the
  // rest of the third GOP.
  ASSERT_EQ(clip.blocks.Count(), 2u);
  const Bytes first = clip.blocks.Copy(0);
  Bavd d;
  ASSERT_EQ(d.LoadFromBuffer(first.data(), 0x800000), 0);
  ASSERT_EQ(d.GetRecordCount(), 3);
  // A second part with a size shows that GOP 2 really continues in the next block; otherwise the
  // continuation cases would test nothing.
  ASSERT_GT(d.GetGopRecord(2)->m_dwPart2Size, 0u);

  // The straddled picture of the split GOP, found by its field.
  std::uint32_t straddledField = 0;
  {
    CBlockManager m;
    Hold(m, clip.blocks);
    GopBlockVideoReader r;
    // Fields 1048 to 1071 belong to the third GOP. Steps of two are enough, as both fields share
    // one picture.
    for (std::uint32_t f = 48; f < 72; f += 2) {
      auto picture = zok::CreateBuffer(), priv = zok::CreateBuffer();
      ASSERT_EQ(r.GetVideoSample(m, 1000 + f, *picture, *priv, 0, 0), kSuccess);
      if (!clip.blocks.Holds(picture->GetInnerBuffer(), picture->GetDataSize())) straddledField = 1000 + f;
    }
    // Zero means that no straddled picture was found, and the cases that use this field would then
    // read the wrong place.
    ASSERT_NE(straddledField, 0u);
  }
  struct Case {
    const char* name;
    Bytes bytes;
    std::uint32_t field;
    std::int32_t result;
    // Null where no particular message is expected.
    const char* log;
  };
  // Each case changes one thing in block 0 and reads a field that depends on it. Record 1 covers
  // fields 1024 to 1047, which is why the corrupted case reads 1030 and its message names 1024.
  // The header case goes one byte past the size of the element's first part, the smallest excess
  // possible.
  const Case cases[] = {
      {"short continuation", Edit(first, [](Bavd& b) { b.GetGopRecord(2)->m_dwPart2Size = 256; }), straddledField, kFailure,
       "Unable to retrieve straddled frame (GOP) from Ovx stream"},
      {"corrupted", Edit(first, [](Bavd& b) { b.GetGopRecord(1)->m_byFlagC = 1; }), 1030, kFailure,
       "Corrupted flag is set in current block fldIn:1024, for record:1"},
      {"header beyond the element", Edit(first, [](Bavd& b) {
         b.GetGopRecord(0)->m_dwHeaderPadding = b.GetGopRecord(0)->m_dwPart1Size + 1;
       }), 1000, kFailure, nullptr},
      {"element beyond the block", Edit(first, [](Bavd& b) { b.GetGopRecord(0)->m_dwPart1Size = 0x800000; }), 1000,
       kFailure, nullptr},
      {"continuation not held", first, straddledField, kBlockMissing, nullptr},
      {"no element", Edit(first, [](Bavd& b) { b.ClearCounts(); }), 1000, kNothingHere, nullptr},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so a message logged by an earlier case cannot satisfy this one.
    LogLines log;
    CBlockManager m;
    ASSERT_EQ(m.ProcessBlock(MakeBlock(c.bytes).release()), 0) << c.name;
    // The continuation block is left out only for the case that expects it to be missing. The
    // short continuation case needs it, since there the second part must be found and then prove
    // too small.
    if (c.result != kBlockMissing) {
      ASSERT_EQ(m.ProcessBlock(clip.blocks.Wrap(1).release()), 0);
    }
    GopBlockVideoReader r;
    auto picture = zok::CreateBuffer(), priv = zok::CreateBuffer();
    EXPECT_EQ(r.GetVideoSample(m, c.field, *picture, *priv, 0, 0), c.result) << c.name;
    if (c.log != nullptr) {
      EXPECT_TRUE(log.Has(c.log)) << c.name;
    }
  }
  // Seeking into a corrupted GOP lands on its first field; the read there fails.
  CBlockManager m;
  // Index 1 is the corrupted case, so its place in the table matters.
  ASSERT_EQ(m.ProcessBlock(MakeBlock(cases[1].bytes).release()), 0);
  EXPECT_EQ(GopBlockVideoReader().GetReferenceField(m, 1030), 1024u);
}

// --- audio ----------------------------------------------------------------------

TEST(PcmAudioReader, FieldAudioInBlockMemoryMissingBlocksAndFieldsBeyond) {
  IntraClip clip(8);
  CBlockManager m;
  Hold(m, clip.blocks);
  PCMAudioBlockReader r;
  EXPECT_EQ(r.GetAudioChannelCount(m), 4);
  EXPECT_EQ(r.GetAudioChannelCodec(m, 0), 1);
  // The clip has channels 0 to 3. Index 4 is the first unused one and 32 lies far outside; both
  // report codec 0 instead of failing.
  EXPECT_EQ(r.GetAudioChannelCodec(m, 4), 0);
  EXPECT_EQ(r.GetAudioChannelCodec(m, 32), 0);
  for (std::uint32_t i = 0; i < 8; ++i) {
    auto audio = zok::CreateBuffer();
    ASSERT_EQ(r.GetAudioSample(m, 1000 + i, *audio), kSuccess);
    EXPECT_EQ(Contents(*audio), clip.audio[i]);
    EXPECT_TRUE(clip.blocks.Holds(audio->GetInnerBuffer(), audio->GetDataSize()));
  }
  auto audio = zok::CreateBuffer();
  // The clip covers 1000 to 1007, so these are the nearest fields on either side.
  EXPECT_EQ(r.GetAudioSample(m, 1008, *audio), kNothingHere);
  EXPECT_EQ(r.GetAudioSample(m, 999, *audio), kNothingHere);

  CBlockManager one;
  // The field itself is held, but its audio element points into the next block. That is a missing
  // block, unlike a field that no held block covers.
  ASSERT_EQ(one.ProcessBlock(MakeBlock(Edit(clip.blocks.Copy(0), [](Bavd& d) { d.GetAudioElement(1)->m_byBlockIndex = 1; })).release()), 0);
  EXPECT_EQ(r.GetAudioSample(one, 1001, *audio), kBlockMissing);
  CBlockManager beyond;
  // Offset 0x1FFFF0 leaves at most 16 bytes before the block's end, far less than one field of
  // audio.
  ASSERT_EQ(beyond.ProcessBlock(MakeBlock(Edit(clip.blocks.Copy(0), [](Bavd& d) { d.GetAudioElement(1)->m_dwOffset = 0x1FFFF0; })).release()), 0);
  EXPECT_EQ(r.GetAudioSample(beyond, 1001, *audio), kFailure);
  // For audio an empty manager means nothing here, whereas the video reader reports a missing
  // block.
  CBlockManager none;
  EXPECT_EQ(r.GetAudioSample(none, 1000, *audio), kNothingHere);
}

// Low-resolution M-JPEG (two fields a picture) with MPEG-1 Layer II frames of
// 384 kbit/s (1152 bytes).
struct MpegClip {
  PooledBlocks blocks{0x200000};
  std::vector<Bytes> frames;  // by audio frame number
  std::vector<std::uint32_t> firstFrame, frameCount;  // by picture

  // One Layer II frame at 384 kbit/s and 48 kHz takes 144 * 384000 / 48000 = 1152 bytes, and the
  // four header bytes must agree with that size because the reader works it out from them. The
  // seed offset keeps audio patterns apart from picture patterns.
  static Bytes Frame(std::uint32_t i) {
    Bytes f = blocktest::Pattern(1152, 90000 + i);
    f[0] = 0xFF, f[1] = 0xFD, f[2] = 0xE4, f[3] = 0x04;
    return f;
  }

  // Each picture lasts 1920 samples and a frame holds 1152, so frames and pictures line up again
  // only after three pictures and five frames. The constructor notes which frames each picture
  // should return.
  explicit MpegClip(std::uint32_t pictures) {
    VrkMXFBlockWriter w;
    EXPECT_EQ(w.SetBlockType(2), 0u);
    blocktest::Configure(w, 2, 3, 14, 1, 2);
    w.SetLowResolution(1);
    EXPECT_EQ(w.SetBlockMode(2), 0u);
    BlockFeeder feed(w, blocks);
    feed.Start();
    static constexpr int kMpeg[16] = {2, 2, 2, 2};
    std::uint64_t total = 0;
    std::int64_t lastGiven = -1;
    for (std::uint32_t p = 0; p < pictures; ++p) {
      const std::uint32_t first = static_cast<std::uint32_t>(total / 1152);
      // The last frame a picture touches: for picture 0, (0 + 1919) / 1152 = 1, so frame 1 is
      // written with it although most of its samples belong to picture 1.
      const std::uint32_t last = static_cast<std::uint32_t>((total + 1920 - 1) / 1152);
      blocktest::Call c;
      c.AddPicture(14, blocktest::Pattern(100000, p), 720, 288);
      // Neighbouring pictures can touch the same frame, and lastGiven keeps it from being written
      // twice. Picture 1 touches frames 1 to 3, but frame 1 went with picture 0, so only 2 and 3
      // are added.
      for (std::int64_t f = std::max<std::int64_t>(first, lastGiven + 1); f <= last; ++f) {
        while (frames.size() <= static_cast<std::size_t>(f)) frames.push_back(Frame(static_cast<std::uint32_t>(frames.size())));
        c.AddAudio(kMpeg, frames[static_cast<std::size_t>(f)], 4);
      }
      c.AddField(FieldOf(1000 + 2 * p).Build());
      c.AddField(FieldOf(1001 + 2 * p).Build());
      EXPECT_EQ(feed.Run([&] { return c.Run(w); }), 0u) << p;
      firstFrame.push_back(first);
      // Counts the frames that are complete by the end of the picture, with the samples left over
      // from before. Picture 0 has 1920 / 1152 = 1, picture 1 has (768 + 1920) / 1152 = 2, picture
      // 2 has (384 + 1920) / 1152 = 2, and then the cycle repeats.
      frameCount.push_back(static_cast<std::uint32_t>(((total % 1152) + 1920) / 1152));
      lastGiven = last;
      total += 1920;
    }
  }
};

TEST(MpegAudioReader, WholeFramesOfEachPictureOnItsFirstField) {
  MpegClip clip(30);
  // The clip must fill more than one block, so that reading goes across a boundary.
  ASSERT_GE(clip.blocks.Count(), 2u);
  CBlockManager m;
  Hold(m, clip.blocks);
  MpegAudioBlockReader r;
  for (std::uint32_t p = 0; p < 30; ++p) {
    auto audio = zok::CreateBuffer();
    ASSERT_EQ(r.GetAudioSample(m, 1000 + 2 * p, *audio), kSuccess) << p;
    Bytes expected;
    for (std::uint32_t k = 0; k < clip.frameCount[p]; ++k)
      expected.insert(expected.end(), clip.frames[clip.firstFrame[p] + k].begin(), clip.frames[clip.firstFrame[p] + k].end());
    EXPECT_EQ(Contents(*audio), expected) << p;
    // The buffer still holds the first field's audio here, so a size of 0 also shows that the
    // reader empties it.
    ASSERT_EQ(r.GetAudioSample(m, 1001 + 2 * p, *audio), kSuccess);
    EXPECT_EQ(audio->GetDataSize(), 0u) << "second field: none";
  }
}

TEST(MpegAudioReader, FrameSizesCountsRatesAndMissingBlocks) {
  MpegClip clip(4);
  const Bytes block = clip.blocks.Copy(0);
  // Changes the third header byte of the first picture's audio frame. The descriptor counts frames
  // over the whole clip, so the block's frame base is subtracted to get an index into this block.
  // The bytes are taken by value and the caller's block stays unchanged.
  auto withHeader = [](Bytes b, std::uint8_t byte2) {
    Bavd d;
    EXPECT_EQ(d.LoadFromBuffer(b.data(), 0x200000), 0);
    const BavdAudioElement& a = *d.GetAudioElement(static_cast<int>(d.GetPictureRecord(0)->m_dwAudioFrameCounter - d.GetAudioFrameBase()));
    b[d.GetDataStart() + a.m_dwOffset + 2] = byte2;
    return b;
  };
  struct Case {
    const char* name;
    Bytes bytes;
    std::int32_t result;
    std::uint32_t size;
  };
  auto element0 = [](Bavd& d) { return d.GetAudioElement(static_cast<int>(d.GetPictureRecord(0)->m_dwAudioFrameCounter - d.GetAudioFrameBase())); };
  // Only whole frames are returned: an element of 2400 bytes yields 2 * 1152 = 2304, and one of
  // 1000 bytes yields none. Samples work the same way, as 2303 are one short of two frames and
  // 1000 do not fill one. The two header cases give no usable bit rate, so no frame size can be
  // worked out. Offset 0x1FFF00 leaves at most 256 bytes, less than a frame.
  const Case cases[] = {
      {"1000 bytes at 384 kbit/s", Edit(block, [&](Bavd& d) { element0(d)->m_dwSize = 1000; }), kSuccess, 0},
      {"2400 bytes at 384 kbit/s", Edit(block, [&](Bavd& d) { element0(d)->m_dwSize = 2400; }), kSuccess, 2304},
      {"2303 samples: one frame", Edit(block, [](Bavd& d) {
         d.GetPictureRecord(0)->m_wAudioSampleRemainder = 0;
         d.GetPictureRecord(0)->m_wAudioSamples = 2303;
       }), kSuccess, 1152},
      {"no sample", Edit(block, [](Bavd& d) {
         d.GetPictureRecord(0)->m_wAudioSampleRemainder = 0;
         d.GetPictureRecord(0)->m_wAudioSamples = 1000;
       }), kSuccess, 0},
      {"frames beyond the elements", Edit(block, [](Bavd& d) { d.GetPictureRecord(0)->m_dwAudioFrameCounter += 100; }),
       kFailure, 0},
      {"bit rate 0", withHeader(block, 0x04), kFailure, 0},
      {"free format", withHeader(block, 0xF4), kFailure, 0},
      {"element in a block not held", Edit(block, [&](Bavd& d) { element0(d)->m_byBlockIndex = 1; }), kBlockMissing, 0},
      {"element beyond the block", Edit(block, [&](Bavd& d) { element0(d)->m_dwOffset = 0x1FFF00; }), kFailure, 0},
  };
  for (const Case& c : cases) {
    CBlockManager m;
    ASSERT_EQ(m.ProcessBlock(MakeBlock(c.bytes).release()), 0) << c.name;
    auto audio = zok::CreateBuffer();
    EXPECT_EQ(MpegAudioBlockReader().GetAudioSample(m, 1000, *audio), c.result) << c.name;
    // The buffer must be empty after a failure too, with no partial audio left in it.
    EXPECT_EQ(audio->GetDataSize(), c.size) << c.name;
  }
}

}  // namespace
