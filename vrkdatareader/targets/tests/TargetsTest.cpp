/*
 * Checks the video target, the audio target, the audio layout and the level clamp through their
 * public members, with small hand-computed values. The audio tests share one order: Allocate sets
 * the capacity, AppendSilence raises the sample and channel counts, and then samples are written
 * straight through Channel(), which leaves the counts alone. Buffers are often prefilled with a
 * marker such as 7 or 9, so that a sample left unwritten or written too far shows up. The video
 * tests follow ownership and resets with a derived information record and an attachment that
 * counts its deletions. Tests that expect warnings hook an appender into a logger shared by the
 * whole process and must take it out again.
 */
#include <gtest/gtest.h>
#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "imaging/processors/ImageProcessor.h"
#include "vrkdatareader/targets/AudioTarget.h"
#include "vrkdatareader/targets/VideoTarget.h"

namespace {

// Stands for the MPEG-2 frame information of the MPEG source.
class CMpeg2FrameInfos : public CVideoFrameInfos {
 public:
  // Copying through the derived type keeps temporalReference. A clone made by the base class would
  // lose both that field and the dynamic type the CopyFrom tests look for. The caller owns the
  // returned object.
  CVideoFrameInfos* Clone() const override { return new CMpeg2FrameInfos(*this); }
  // The shared fields are copied from any record. The cast gives null for a record of another
  // class, and temporalReference then keeps its old value.
  int CopyFrom(const CVideoFrameInfos& other) override {
    CVideoFrameInfos::CopyFrom(other);
    if (auto* o = dynamic_cast<const CMpeg2FrameInfos*>(&other)) temporalReference = o->temporalReference;
    return 0;
  }
  int temporalReference = 0;
};

// Attachment that makes its lifetime visible: deletions are counted outside the object, since the
// object itself can't be asked once it is gone, while Reset calls are counted inside.
class CCountingAttachment : public IVideoTargetAttachment {
 public:
  explicit CCountingAttachment(int* deleted) : m_deleted(deleted) {}
  ~CCountingAttachment() override { ++*m_deleted; }
  void Reset() override { ++resets; }
  int resets = 0;

 private:
  // Not owned. The counter must outlive the attachments that point to it, which is why the tests
  // declare it outside the scope of the target.
  int* m_deleted;
};

// The state shared by a new record and a reset one. Three fields start at something other than
// zero (5, 3 and -1), so clearing the record to zero bytes would not pass.
void ExpectInitialInfos(const CVideoFrameInfos& i) {
  EXPECT_EQ(i.chromaFormat, 0);
  EXPECT_EQ(i.aspectCode, 0);
  EXPECT_EQ(i.frameRateCode, 0);
  EXPECT_EQ(i.matrixCoefficients, 5);
  EXPECT_EQ(i.time, 0.0);
  EXPECT_EQ(i.pictureStructure, 3);
  EXPECT_EQ(i.spare, -1);
}

TEST(VideoFrameInfos, DefaultsAfterConstructionAndReset) {
  CVideoFrameInfos infos;
  ExpectInitialInfos(infos);
  // Every field gets a value different from its initial one, so a field that Reset forgets is
  // caught by the second check of the initial state.
  infos.chromaFormat = 2;
  infos.aspectCode = 3;
  infos.frameRateCode = 7;
  infos.matrixCoefficients = 1;
  infos.time = 12.5;
  infos.pictureStructure = 1;
  infos.spare = 42;
  std::unique_ptr<CVideoFrameInfos> clone(infos.Clone());
  EXPECT_EQ(clone->frameRateCode, 7);
  EXPECT_EQ(clone->spare, 42);
  EXPECT_EQ(clone->time, 12.5);
  CVideoFrameInfos copy;
  EXPECT_EQ(copy.CopyFrom(infos), 0);
  EXPECT_EQ(copy.pictureStructure, 1);
  EXPECT_EQ(copy.matrixCoefficients, 1);
  infos.Reset();
  ExpectInitialInfos(infos);
}

TEST(VideoTarget, CopyFromReplacesRecordOfAnotherClassAndCopiesPicture) {
  // The record is handed to src and not deleted in this test. The pointer is kept to change the
  // record behind the target's back further down.
  auto* mpeg = new CMpeg2FrameInfos();
  mpeg->temporalReference = 9;
  mpeg->frameRateCode = 3;
  CVideoTarget src(mpeg);
  ASSERT_EQ(src.GetFrame()->MemAlloc(64, 32, 2, fourcc::YYUV), 0);
  std::memset(src.GetFrame()->buffer, 0x5a, src.GetFrame()->TotalSize());
  src.timeCode = CTimeCode(100, VrkTbx::VideoSystem(3));
  src.thirdTimeCode = CTimeCode(7, VrkTbx::VideoSystem(3));
  src.timeCodeExtension[15] = 0xee;
  src.modeValue2 = 1;

  // Starts with a plain record, so the copy can't be done in place: a base record has no room for
  // temporalReference and has to be replaced by a clone.
  CVideoTarget dst(new CVideoFrameInfos());
  EXPECT_EQ(dst.CopyFrom(src), 0);
  auto* replaced = dynamic_cast<CMpeg2FrameInfos*>(dst.GetInfos());
  ASSERT_NE(replaced, nullptr);
  // A different address shows that the two targets do not share one record, which matters because
  // each target outlives any single copy.
  EXPECT_NE(replaced, mpeg);
  EXPECT_EQ(replaced->temporalReference, 9);
  EXPECT_EQ(replaced->frameRateCode, 3);
  EXPECT_EQ(dst.timeCode, src.timeCode);
  EXPECT_EQ(dst.thirdTimeCode, src.thirdTimeCode);
  EXPECT_EQ(dst.timeCodeExtension[15], 0xee);
  EXPECT_EQ(dst.modeValue2, 1);
  ASSERT_EQ(dst.GetFrame()->width, 64);
  EXPECT_EQ(std::memcmp(dst.GetFrame()->buffer, src.GetFrame()->buffer, src.GetFrame()->TotalSize()), 0);

  // Same class: copied in place.
  CVideoFrameInfos* kept = dst.GetInfos();
  // The write reaches src because src still holds this very object. The second copy then finds
  // matching classes and keeps the record of dst, so pointers to it stay valid.
  mpeg->temporalReference = 11;
  EXPECT_EQ(dst.CopyFrom(src), 0);
  EXPECT_EQ(dst.GetInfos(), kept);
  EXPECT_EQ(static_cast<CMpeg2FrameInfos*>(dst.GetInfos())->temporalReference, 11);

  // A target without frame information takes a clone.
  CVideoTarget bare(nullptr);
  EXPECT_EQ(bare.SetFrame(nullptr, mpeg, false), 0);
  ASSERT_NE(dynamic_cast<CMpeg2FrameInfos*>(bare.GetInfos()), nullptr);
}

TEST(VideoTarget, ResetClearsTimecodesFrameAndInfosAndResetsAttachment) {
  int deleted = 0;
  {
    CVideoTarget t(new CVideoFrameInfos());
    auto* a1 = new CCountingAttachment(&deleted);
    // Attached without ownership, so the target neither resets nor deletes it. The test has to
    // delete it itself.
    auto* notOwned = new CCountingAttachment(&deleted);
    t.SetFirstAttachment(a1, true);
    t.SetSecondAttachment(notOwned, false);
    ASSERT_EQ(t.GetFrame()->MemAlloc(16, 16, 1, fourcc::I420), 0);
    t.timeCode = CTimeCode(50, VrkTbx::VideoSystem(3));
    t.secondTimeCode = t.timeCode;
    t.timeCodeExtension[0] = 1;
    t.modeValue1 = 7;
    t.modeValue2 = 7;
    t.GetInfos()->pictureStructure = 1;
    // One call writes the code into both the picture and the information record, which are read
    // separately afterwards.
    t.SetAspectRatioCode(3);
    EXPECT_EQ(t.GetFrame()->aspectCode, 3);
    EXPECT_EQ(t.GetInfos()->aspectCode, 3);
    t.Reset();
    EXPECT_EQ(t.timeCode, CTimeCode());
    EXPECT_EQ(t.secondTimeCode, CTimeCode());
    EXPECT_EQ(t.timeCodeExtension[0], 0);
    // Reset does not treat the two mode values alike: modeValue2 goes from 7 back to 3, while
    // modeValue1 keeps the 7 it was given.
    EXPECT_EQ(t.modeValue2, 3);
    EXPECT_EQ(t.modeValue1, 7);
    EXPECT_EQ(t.GetFrame()->buffer, nullptr);
    EXPECT_EQ(t.GetFrame()->width, 0);
    ExpectInitialInfos(*t.GetInfos());
    EXPECT_EQ(a1->resets, 1);
    EXPECT_EQ(notOwned->resets, 0);
    // Detached before the delete so that the target holds no dangling pointer. The count is then 1
    // from this delete, and becomes 2 when the target goes out of scope and takes a1 with it.
    t.SetSecondAttachment(nullptr, false);
    delete notOwned;
    EXPECT_EQ(deleted, 1);
  }
  EXPECT_EQ(deleted, 2);
}

TEST(VideoTarget, FieldMaskAndDataRangeTravelWithCopiesAndReuseKeepsThePicture) {
  CVideoTarget a(new CVideoFrameInfos());
  a.SetFieldMask(2);
  // A negative start and an end above 32 bits show that the range is kept as signed 64-bit values,
  // both here and in the copy.
  a.SetDataRange(-7, int64_t{1} << 40);
  int64_t first = 0;
  int64_t last = 0;
  a.GetDataRange(first, last);
  EXPECT_EQ(first, -7);
  EXPECT_EQ(last, int64_t{1} << 40);
  ASSERT_EQ(a.GetFrame()->MemAlloc(32, 4, 2, fourcc::YUY2), 0);
  CVideoTarget b(new CVideoFrameInfos());
  ASSERT_EQ(b.CopyFrom(a), 0);
  EXPECT_EQ(b.FieldMask(), 2);
  b.GetDataRange(first, last);
  EXPECT_EQ(first, -7);
  EXPECT_EQ(last, int64_t{1} << 40);

  // ResetForReuse clears the bookkeeping but leaves the picture buffer at the same address, so a
  // recycled target need not allocate again. The full Reset below gives the buffer up.
  uint8_t* picture = a.GetFrame()->buffer;
  a.useCount = 3;
  a.geometry[0] = 16;
  a.ResetForReuse();
  // The mask goes from 2 back to 3, its value after a reset, and not to zero.
  EXPECT_EQ(a.FieldMask(), 3);
  EXPECT_EQ(a.useCount, 0u);
  EXPECT_EQ(a.geometry[0], 0);
  EXPECT_EQ(a.GetFrame()->buffer, picture);
  a.Reset();
  EXPECT_EQ(a.GetFrame()->buffer, nullptr);
}

TEST(VideoTarget, SetFrameWithResetKeepsFrameAndInfos) {
  CVideoTarget t(new CVideoFrameInfos());
  t.GetInfos()->frameRateCode = 3;
  t.timeCode = CTimeCode(5, VrkTbx::VideoSystem(3));
  CYUVFrame f;
  ASSERT_EQ(f.MemAlloc(32, 8, 2, fourcc::YUY2), 0);
  std::memset(f.buffer, 0x33, f.TotalSize());
  // With a null record and the reset flag set, the timecode is cleared but the frame rate code
  // survives. The reset done here is therefore narrower than Reset, which puts the record back to
  // its initial values.
  EXPECT_EQ(t.SetFrame(&f, nullptr, true), 0);
  EXPECT_EQ(t.timeCode, CTimeCode());
  EXPECT_EQ(t.GetInfos()->frameRateCode, 3);
  EXPECT_EQ(t.GetFrame()->fourCC, fourcc::YUY2);
  EXPECT_EQ(t.GetFrame()->buffer[0], 0x33);
}

// The image processor splits a frame into two of our targets through its
// view of them.
TEST(VideoTarget, ImageProcessorUnpacksFieldsIntoTargets) {
  CVideoTarget src(new CVideoFrameInfos());
  CYUVFrame* f = src.GetFrame();
  ASSERT_EQ(f->MemAlloc(16, 8, 2, fourcc::YYUV), 0);
  // Each luma line holds its own number plus 10, so a line found in a field tells which frame line
  // it came from. The lines lie 16 bytes apart, the width of the picture.
  for (int y = 0; y < 8; ++y) std::memset(f->buffer + y * 16, 10 + y, 16);
  std::memset(f->buffer + f->lumaSize, 128, 2 * f->chromaSize);
  src.timeCode = CTimeCode(200, VrkTbx::VideoSystem(3));
  src.GetInfos()->frameRateCode = 3;

  CVideoTarget first(new CVideoFrameInfos()), second(new CVideoFrameInfos());
  CImageProcessor ip;
  ip.UnpackFields(&src, &first, &second, true);
  ASSERT_EQ(first.GetFrame()->height, 4);
  ASSERT_EQ(second.GetFrame()->height, 4);
  EXPECT_EQ(first.GetFrame()->buffer[16], 12);   // line 2 of the frame
  EXPECT_EQ(second.GetFrame()->buffer[16], 13);  // line 3
  // The fields are marked 1 and 2 in place of the initial 3, while the frame rate code is carried
  // over from the source.
  EXPECT_EQ(first.GetInfos()->pictureStructure, 1);
  EXPECT_EQ(second.GetInfos()->pictureStructure, 2);
  EXPECT_EQ(first.GetInfos()->frameRateCode, 3);
  EXPECT_FALSE(first.timeCode.IsSecondField());
  EXPECT_TRUE(second.timeCode.IsSecondField());
  // Both fields belong to the same frame: the frame count stays that of the source and the fields
  // are told apart by the second-field mark.
  EXPECT_EQ(first.timeCode.GetFrameCount(), src.timeCode.GetFrameCount());
}

// One step of the allocation sequence: what is asked for, whether the buffer must stay where it
// is, and the capacity expected afterwards. The steps build on each other, so their order matters.
struct AllocCase {
  uint32_t channels, samples;
  bool samePointer;
  uint32_t reservedChannels, reservedSamples;
};

TEST(AudioTarget, AllocateKeepsOrReallocates) {
  CAudioTarget a;
  EXPECT_EQ(a.layout.GetChannelCount(), 16);
  ASSERT_EQ(a.channelMap.size(), 16u);
  EXPECT_EQ(a.channelMap[15], 15);
  a.Allocate(16, 1920);
  // An eighth is added to the request: 1920 + 1920 / 8 = 2160. The division drops the remainder,
  // so 451 gives 451 + 56 = 507, and a request below 8 gets no spare samples.
  EXPECT_EQ(a._nReservedSamples, 2160u);
  const AllocCase cases[] = {
      {16, 1600, true, 16, 2160},   // big enough, not four times too big
      {16, 2160, true, 16, 2160},
      {16, 540, true, 16, 2160},    // exactly a quarter: kept
      {16, 400, false, 16, 450},    // more than four times too big
      {16, 451, false, 16, 507},
      {20, 100, false, 16, 112},    // cut to the layout's 16 channels
      {4, 100, false, 4, 112},
  };
  for (const AllocCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << "x" << c.samples);
    // Gives the block some counts first, so the zero checks below prove that Allocate empties it
    // even when the buffer is kept.
    a.AppendSilence(2, 10);
    const float* before = a.Channel(0);
    a.Allocate(c.channels, c.samples);
    EXPECT_EQ(a._nReservedChannels, c.reservedChannels);
    EXPECT_EQ(a._nReservedSamples, c.reservedSamples);
    // The address is checked only where it must stay the same. After a reallocation the allocator
    // may hand out the old address again, so a difference could not be demanded.
    if (c.samePointer) {
      EXPECT_EQ(a.Channel(0), before);
    }
    EXPECT_EQ(a._nSamples, 0u);
    EXPECT_EQ(a.channelsInUse, 0u);
    ASSERT_NE(a.Channel(c.reservedChannels - 1), nullptr);
    a.Channel(c.reservedChannels - 1)[c.reservedSamples - 1] = 1.0f;  // whole capacity writable
  }
  // Zero channels is a valid request that leaves no capacity. Appending silence afterwards is
  // harmless and raises no counts.
  a.Allocate(0, 100);
  EXPECT_EQ(a._nReservedChannels, 0u);
  EXPECT_EQ(a._nSamples, 0u);
  a.AppendSilence(2, 10);
  EXPECT_EQ(a.channelsInUse, 0u);
}

TEST(AudioTarget, AppendSilenceStopsAtCapacity) {
  CAudioTarget a;
  a.Allocate(2, 8);  // capacity 9
  ASSERT_EQ(a._nReservedSamples, 9u);
  for (uint32_t c = 0; c < 2; ++c) std::fill_n(a.Channel(c), 9, 7.0f);
  // Writes four zeros and no more: index 3 is silent while index 4 still shows the marker 7.
  a.AppendSilence(2, 4);
  EXPECT_EQ(a._nSamples, 4u);
  EXPECT_EQ(a.Channel(1)[3], 0.0f);
  EXPECT_EQ(a.Channel(1)[4], 7.0f);
  // Both arguments are cut, five channels to the two reserved and 100 samples to the five still
  // free (4 + 5 = 9). The block is then full and the next append changes nothing.
  a.AppendSilence(5, 100);
  EXPECT_EQ(a._nSamples, 9u);
  EXPECT_EQ(a.channelsInUse, 2u);
  EXPECT_EQ(a.Channel(0)[8], 0.0f);
  a.AppendSilence(2, 1);
  EXPECT_EQ(a._nSamples, 9u);
}

// The buffers and their capacities change hands while format, position and counts stay with their
// own target. A count is lowered where the new capacity is smaller: a goes from 100 samples to 9,
// while b keeps its 8 because 112 is enough.
TEST(AudioTarget, SwapBuffersExchangesTheSamplesAndCapacityButNotTheBlock) {
  CAudioTarget a, b;
  a.Allocate(4, 100);  // capacity 112
  a.AppendSilence(4, 100);
  a.sampleRate = 44100;
  a.position = 12.5;
  for (uint32_t c = 0; c < 4; ++c) std::fill_n(a.Channel(c), 100, float(c + 1));
  b.Allocate(2, 8);  // capacity 9
  b.AppendSilence(2, 8);
  for (uint32_t c = 0; c < 2; ++c) std::fill_n(b.Channel(c), 8, -float(c + 1));
  float* const aBuffer = a.Channel(3);
  float* const bBuffer = b.Channel(0);

  a.SwapBuffers(b);
  EXPECT_EQ(b.Channel(3), aBuffer);
  EXPECT_EQ(a.Channel(0), bBuffer);
  EXPECT_EQ(a._nReservedChannels, 2u);
  EXPECT_EQ(a._nReservedSamples, 9u);
  EXPECT_EQ(b._nReservedChannels, 4u);
  EXPECT_EQ(b._nReservedSamples, 112u);
  // Counts beyond the capacity taken over are cut to it; the format stays.
  EXPECT_EQ(a._nSamples, 9u);
  EXPECT_EQ(a.channelsInUse, 2u);
  EXPECT_EQ(b._nSamples, 8u);
  EXPECT_EQ(b.channelsInUse, 2u);
  EXPECT_EQ(a.sampleRate, 44100u);
  EXPECT_EQ(a.position, 12.5);
  EXPECT_EQ(b.sampleRate, 48000u);
  EXPECT_EQ(a.Channel(1)[7], -2.0f);
  // Channel() gives null past the reserved channels, which are now two.
  EXPECT_EQ(a.Channel(2), nullptr);
  EXPECT_EQ(b.Channel(3)[99], 4.0f);

  // Swapping a target with itself must leave the buffer in place.
  a.SwapBuffers(a);
  EXPECT_EQ(a.Channel(0), bBuffer);
  // Each keeps freeing what it holds (checked by the sanitizer builds).
  CAudioTarget empty;
  // The target that receives nothing has its counts cut to zero, and it can be allocated again as
  // if new.
  empty.SwapBuffers(a);
  EXPECT_EQ(a.Channel(0), nullptr);
  EXPECT_EQ(a._nSamples, 0u);
  EXPECT_EQ(a.channelsInUse, 0u);
  EXPECT_EQ(empty.Channel(1)[7], -2.0f);
  a.Allocate(2, 4);
  a.AppendSilence(2, 4);
  EXPECT_EQ(a.Channel(1)[3], 0.0f);
}

TEST(AudioTarget, MixFromFollowsMapAndSelection) {
  CAudioTarget src, dst;
  src.Allocate(4, 8);
  src.AppendSilence(4, 8);
  for (uint32_t c = 0; c < 4; ++c) std::fill_n(src.Channel(c), 8, float(c + 1));
  src.sourceValue = 77;
  dst.Allocate(4, 6);
  dst.AppendSilence(4, 6);
  for (uint32_t c = 0; c < 4; ++c) std::fill_n(dst.Channel(c), 6, 0.5f);
  // The index is the target channel and the value is the source channel; -1 mutes. Channel 0
  // therefore becomes 0.5 + 4 = 4.5, since source channel 3 holds 4.
  dst.SetChannelMap({3, -1, 0, 9});
  dst.MixFrom(src, 5);
  EXPECT_EQ(dst.sourceValue, 77u);
  EXPECT_EQ(dst.Channel(0)[0], 4.5f);  // from source channel 3
  EXPECT_EQ(dst.Channel(0)[4], 4.5f);
  EXPECT_EQ(dst.Channel(0)[5], 0.5f);  // beyond the limit
  EXPECT_EQ(dst.Channel(1)[0], 0.5f);  // muted
  EXPECT_EQ(dst.Channel(2)[0], 1.5f);
  EXPECT_EQ(dst.Channel(3)[0], 4.5f);  // 9 < 16 channels, cut to the last in use

  src.sourceChannelSelection = 2;
  dst.sourceValue = 5;
  // The limit of 100 is cut to the six samples held. Selection 2 replaces the mapped source
  // channel but does not lift a mute: channel 0 gets 0.5 + 2 = 2.5 at index 5, and channel 1 stays
  // at 0.5.
  dst.MixFrom(src, 100);
  EXPECT_EQ(dst.sourceValue, 5u);
  EXPECT_EQ(dst.Channel(0)[5], 2.5f);  // every channel reads channel 1
  EXPECT_EQ(dst.Channel(1)[5], 0.5f);

  // Has capacity but no samples, so mixing it in must change nothing.
  CAudioTarget empty;
  empty.Allocate(2, 4);
  dst.MixFrom(empty, 100);
  EXPECT_EQ(dst.Channel(0)[5], 2.5f);
  // A map longer than the 16 channels of the layout is accepted as it is.
  EXPECT_EQ(dst.SetChannelMap(std::vector<int32_t>(20, 1)), 20u);
  EXPECT_EQ(dst.channelMap.size(), 20u);
}

// Every sample up to the limit is summed, whatever the length against the
// mixing step, and not one past it; a target mixed into itself doubles.
TEST(AudioTarget, MixFromSumsEverySampleUpToTheLimit) {
  struct Case {
    uint32_t samples, limit;
  };
  // The lengths lie just below, on and above multiples of eight, and two cases stop before the end
  // of the block, so both whole steps and leftovers are covered.
  for (const Case& c : {Case{7, 7}, Case{8, 8}, Case{9, 9}, Case{17, 17}, Case{1920, 1920}, Case{1920, 1915},
                        Case{33, 12}}) {
    CAudioTarget src, dst;
    src.Allocate(2, c.samples);
    src.AppendSilence(2, c.samples);
    dst.Allocate(2, c.samples);
    dst.AppendSilence(2, c.samples);
    for (uint32_t ch = 0; ch < 2; ++ch) {
      for (uint32_t k = 0; k < c.samples; ++k) {
        // The values are multiples of an eighth and small enough for a float to hold exactly, as
        // are their sums, so exact comparison is valid. For channel 1, sample 4: -0.875 + 2 =
        // 1.125.
        src.Channel(ch)[k] = 0.25f * static_cast<float>(k) + static_cast<float>(ch);
        dst.Channel(ch)[k] = -0.125f * static_cast<float>(k + 3);
      }
    }
    dst.MixFrom(src, c.limit);
    for (uint32_t ch = 0; ch < 2; ++ch) {
      for (uint32_t k = 0; k < c.samples; ++k) {
        const float before = -0.125f * static_cast<float>(k + 3);
        const float want = k < c.limit ? before + (0.25f * static_cast<float>(k) + static_cast<float>(ch)) : before;
        ASSERT_EQ(dst.Channel(ch)[k], want) << c.samples << "/" << c.limit << " channel " << ch << " sample " << k;
      }
    }
    // Source and target are the same buffer here, so each sample must be read before it is
    // overwritten. With limit 7, the last sample of channel 1 is -1.125 + 2.5 = 1.375 and doubles
    // to 2.75.
    dst.MixFrom(dst, c.limit);
    EXPECT_EQ(dst.Channel(1)[c.limit - 1], 2.0f * (-0.125f * static_cast<float>(c.limit + 2) +
                                                   0.25f * static_cast<float>(c.limit - 1) + 1.0f))
        << c.samples;
  }
}

// Silence then a mix, in one pass or in two: the same block, bit for bit
// (negative zeros of the source included), through maps, selections,
// limits, short and empty sources; a block already holding samples takes
// the two steps.
TEST(AudioTarget, SilenceAndMixFromEqualsSilenceThenMix) {
  struct Case {
    const char* name;
    uint32_t channels, samples, limit, sourceSamples, sourceChannels;
    std::vector<int32_t> map;
    int32_t selection;
    uint32_t held;  // samples already in the block
  };
  const Case cases[] = {
      {"identity", 4, 1920, 1920, 1920, 4, {}, 0, 0},
      {"short source", 4, 1920, 1920, 1001, 4, {}, 0, 0},
      {"limit", 3, 37, 13, 37, 3, {}, 0, 0},
      {"map", 4, 21, 21, 21, 3, {2, -1, 0, 9}, 0, 0},
      {"first channel", 3, 16, 16, 16, 3, {}, 1, 0},
      {"second channel", 3, 16, 16, 16, 3, {}, 2, 0},
      {"empty source", 2, 30, 30, 30, 0, {}, 0, 0},
      {"more than the capacity", 2, 5000, 5000, 5000, 2, {}, 0, 0},
      {"held samples", 2, 40, 40, 40, 2, {}, 0, 7},
  };
  for (const Case& c : cases) {
    CAudioTarget source;
    if (c.sourceChannels != 0) {
      source.Allocate(c.sourceChannels, c.sourceSamples);
      source.AppendSilence(c.sourceChannels, c.sourceSamples);
      for (uint32_t ch = 0; ch < c.sourceChannels; ++ch) {
        for (uint32_t k = 0; k < c.sourceSamples; ++k) {
          // Every fifth sample is a negative zero. Silence plus -0.0 gives +0.0, so a shortcut
          // that merely copied the source would leave a different sign bit.
          source.Channel(ch)[k] = k % 5 == 0 ? -0.0f : static_cast<float>(ch * 1000 + k) * 0.5f - 3.0f;
        }
      }
    }
    source.sourceChannelSelection = c.selection;
    source.sourceValue = 41;
    CAudioTarget two, one;
    for (CAudioTarget* t : {&two, &one}) {
      // The cap of 2000 makes the 5000-sample case overflow: capacity is 2250 and the block is cut
      // to that.
      t->Allocate(c.channels, std::min(c.samples, 2000u));
      for (uint32_t ch = 0; ch < t->_nReservedChannels; ++ch) std::fill_n(t->Channel(ch), t->_nReservedSamples, 7.0f);
      if (!c.map.empty()) t->SetChannelMap(c.map);
      // With seven samples held, 40 more do not fit into the capacity of 45, so this case covers
      // both a block that isn't empty and one that gets cut.
      if (c.held != 0) t->AppendSilence(c.channels, c.held);
    }
    two.AppendSilence(c.channels, c.samples);
    two.MixFrom(source, c.limit);
    one.SilenceAndMixFrom(c.channels, c.samples, source, c.limit);
    EXPECT_EQ(one._nSamples, two._nSamples) << c.name;
    EXPECT_EQ(one.channelsInUse, two.channelsInUse) << c.name;
    EXPECT_EQ(one.sourceValue, two.sourceValue) << c.name;
    ASSERT_EQ(one._nReservedSamples, two._nReservedSamples) << c.name;
    for (uint32_t ch = 0; ch < two._nReservedChannels; ++ch) {
      // Compares bytes over the whole capacity. An equality test on floats would take -0.0 for
      // +0.0, and stopping at the sample count would miss writes past the end.
      EXPECT_EQ(std::memcmp(one.Channel(ch), two.Channel(ch), two._nReservedSamples * sizeof(float)), 0)
          << c.name << " channel " << ch;
    }
  }
}

// A track's mix built from the channels its elements add into (the others
// left unwritten) holds in those channels what silence then a mix gives,
// and the output's sum through the flags equals the full sum bit for bit,
// through maps and selections on both sides.
TEST(AudioTarget, MixOfTheHeardChannelsOnlyGivesTheFullSum) {
  struct Case {
    const char* name;
    uint32_t sourceChannels, secondChannels;  // 0: no second element
    std::vector<int32_t> mixMap;
    int32_t selection;
    std::vector<uint8_t> heard;
  };
  const Case cases[] = {
      {"two of four", 2, 0, {}, 0, {1, 1, 0, 0}},
      {"mix map", 3, 0, {2, -1, 0, 9}, 0, {1, 0, 1, 0}},
      {"first channel for all", 1, 0, {}, 1, {1, 0, 0, 0}},
      {"second element adds a channel", 1, 3, {}, 0, {1, 1, 1, 0}},
      {"empty source", 0, 0, {}, 0, {0, 0, 0, 0}},
  };
  constexpr uint32_t kN = 37;
  auto makeSource = [](uint32_t channels, int32_t selection, float base) {
    CAudioTarget source;
    source.layout.Clear();
    // The layout has exactly as many channels as the source, with one as the minimum. A map entry
    // beyond the source's layout is silent in a mix, so entry 9 against three channels leaves
    // channel 3 unheard. Under the default 16-channel layout it would be cut to the last channel
    // in use.
    for (uint32_t ch = 0; ch < std::max(channels, 1u); ++ch) source.layout.AddGroup(CAudioLayout::kMono);
    if (channels != 0) {
      // Five samples short of the block, so a heard channel must also be silenced from sample 32
      // to 36, where the 9.0 of the prefill still stands.
      source.Allocate(channels, kN - 5);  // shorter than the block
      source.AppendSilence(channels, kN - 5);
      for (uint32_t ch = 0; ch < channels; ++ch) {
        for (uint32_t k = 0; k < kN - 5; ++k) source.Channel(ch)[k] = k % 4 == 0 ? -0.0f : base + 0.25f * float(k) - float(ch);
      }
    }
    source.sourceChannelSelection = selection;
    return source;
  };
  auto makeMix = [](const std::vector<int32_t>& map) {
    CAudioTarget mix;
    mix.layout.Clear();
    for (int g = 0; g < 2; ++g) mix.layout.AddGroup(CAudioLayout::kStereo);
    mix.ResetChannelMap();
    if (!map.empty()) mix.SetChannelMap(map);
    mix.Allocate(4, kN);
    for (uint32_t ch = 0; ch < 4; ++ch) std::fill_n(mix.Channel(ch), kN, 9.0f);  // last frame's samples
    return mix;
  };
  for (const Case& c : cases) {
    const CAudioTarget first = makeSource(c.sourceChannels, c.selection, 1.0f);
    const CAudioTarget second = makeSource(c.secondChannels, c.selection, 100.0f);
    CAudioTarget full = makeMix(c.mixMap), sparse = makeMix(c.mixMap);
    full.SilenceAndMixFrom(4, kN, first, kN);
    std::vector<uint8_t> heard(3, 1);  // stale flags from a wider mix
    // The flags must be sized to the mix and cleared before the first element. A stale 1 would
    // make the mix add to the old samples in the buffer instead of replacing them.
    heard.assign(sparse._nReservedChannels, 0);
    // Raises the counts as AppendSilence would but leaves the old samples standing. From here on,
    // a channel may be read only if its flag is set.
    sparse.ExtendUnwritten(4, kN);
    sparse.MixIntoHeard(first, kN, heard);
    if (c.secondChannels != 0) {
      // The second element adds to the channels already heard and starts the new ones: channel 0
      // holds a sum, while channels 1 and 2 are written for the first time.
      full.MixFrom(second, kN);
      sparse.MixIntoHeard(second, kN, heard);
    }
    EXPECT_EQ(heard, c.heard) << c.name;
    EXPECT_EQ(sparse._nSamples, full._nSamples) << c.name;
    EXPECT_EQ(sparse.channelsInUse, full.channelsInUse) << c.name;
    const std::vector<float> silence(kN, 0.0f);
    for (uint32_t ch = 0; ch < 4; ++ch) {
      // For an unheard channel the full mix is compared with silence, and the sparse buffer is not
      // looked at because it still holds old samples.
      const float* want = heard[ch] != 0 ? sparse.Channel(ch) : silence.data();
      EXPECT_EQ(std::memcmp(full.Channel(ch), want, kN * sizeof(float)), 0) << c.name << " channel " << ch;
    }

    // An output of six channels reading the mix's four, some twice, holding
    // an earlier track's sum.
    CAudioTarget out;
    out.layout.Clear();
    for (int g = 0; g < 3; ++g) out.layout.AddGroup(CAudioLayout::kStereo);
    out.ResetChannelMap();
    out.SetChannelMap({0, 1, 2, 3, 3, 0});
    out.Allocate(6, kN);
    out.AppendSilence(6, kN);
    CAudioTarget earlier;
    earlier.layout.Clear();
    for (int g = 0; g < 3; ++g) earlier.layout.AddGroup(CAudioLayout::kStereo);
    earlier.ResetChannelMap();
    earlier.Allocate(6, kN);
    earlier.AppendSilence(6, kN);
    for (uint32_t ch = 0; ch < 6; ++ch) {
      for (uint32_t k = 0; k < kN; ++k) earlier.Channel(ch)[k] = k % 3 == 0 ? -0.0f : float(ch * 100 + k);
    }
    out.MixFrom(earlier, kN);
    CAudioTarget masked = out;
    // Sets the map on the copy explicitly, so both sums are sure to read the mix through the same
    // channels.
    masked.SetChannelMap(out.channelMap);
    out.MixFrom(full, kN);
    // Skipping a silent channel gives the same bits as adding its zeros, because x + 0.0 changes
    // only a negative zero. The output holds none: it began as positive silence, and +0.0 plus
    // -0.0 is +0.0.
    masked.MixFrom(sparse, kN, heard);
    for (uint32_t ch = 0; ch < 6; ++ch) {
      EXPECT_EQ(std::memcmp(out.Channel(ch), masked.Channel(ch), kN * sizeof(float)), 0) << c.name << " " << ch;
    }
  }

  // The flags are obeyed: a channel said to be silent is left out.
  CAudioTarget a, b;
  for (CAudioTarget* t : {&a, &b}) {
    t->layout.Clear();
    t->layout.AddGroup(CAudioLayout::kStereo);
    t->ResetChannelMap();
    t->Allocate(2, 4);
    t->AppendSilence(2, 4);
    std::fill_n(t->Channel(0), 4, 1.0f);
    std::fill_n(t->Channel(1), 4, 2.0f);
  }
  // Channel 0 is flagged silent although b holds ones there, so it keeps 1, while channel 1
  // becomes 2 + 2 = 4.
  a.MixFrom(b, 4, std::vector<uint8_t>{0, 1});
  EXPECT_EQ(a.Channel(0)[3], 1.0f);
  EXPECT_EQ(a.Channel(1)[3], 4.0f);
}

TEST(AudioLayout, NineChannelLayoutAndUnknownKinds) {
  CAudioLayout l;
  EXPECT_TRUE(l.IsEmpty());
  EXPECT_EQ(l.optionName, "--audio");
  l.AddGroup(CAudioLayout::kStereo);
  l.AddGroup(CAudioLayout::k51);
  l.AddGroup(CAudioLayout::kMono);
  // An unknown kind adds no group and no channels: the total stays 2 + 6 + 1 = 9. Channel numbers
  // run on from group to group in the order of adding.
  l.AddGroup(7);
  EXPECT_EQ(l.GetChannelCount(), 9);
  const auto& g = l.GetGroups();
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[0].channels, (std::vector<uint16_t>{0, 1}));
  EXPECT_EQ(g[1].channels, (std::vector<uint16_t>{2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(g[2].channels, (std::vector<uint16_t>{8}));
  CAudioLayout other;
  other.Assign(l);
  EXPECT_EQ(other.GetChannelCount(), 9);
  other.Clear();
  EXPECT_TRUE(other.IsEmpty());

  CAudioTarget a;
  a.layout.Assign(l);
  // The request for 16 channels is cut to the nine of the layout assigned before, so the layout
  // has to be in place before Allocate.
  a.Allocate(16, 10);
  EXPECT_EQ(a._nReservedChannels, 9u);
}

// Range 8 clamps to 0..255 and range 10 to 16..235. Range 0 shares the lower bound of 16.
TEST(ClampSampleLevel, Ranges) {
  const struct { int32_t v, r, want; } cases[] = {
      {300, 8, 255}, {-5, 8, 0}, {128, 8, 128}, {240, 10, 235}, {10, 10, 16}, {100, 10, 100}, {0, 0, 16},
  };
  for (const auto& c : cases) EXPECT_EQ(ClampSampleLevel(c.v, c.r), c.want) << c.v << "," << c.r;
}

}  // namespace

namespace {

// A source of `channels` used channels, sample k of channel c holding
// 100 * (c + 1) + k, at 32 kHz from 2 s, with a mono-and-5.1 layout.
void FillRamps(CAudioTarget& src, uint32_t channels, uint32_t samples) {
  src.Allocate(channels, samples);
  // Raises the counts before the ramps are written. Without it the samples would be in the buffer,
  // but the block would still count as empty.
  src.AppendSilence(channels, samples);
  for (uint32_t c = 0; c < channels; ++c) {
    for (uint32_t k = 0; k < samples; ++k) src.Channel(c)[k] = float(100 * (c + 1) + k);
  }
  src.sampleRate = 32000;
  src.position = 2.0;
  src.streamWords[0] = 0xAB;
  src.streamWords[1] = 0xCD;
  CAudioLayout l;
  l.AddGroup(CAudioLayout::kMono);
  l.AddGroup(CAudioLayout::k51);
  src.layout.Assign(l);
}

}  // namespace

namespace {

// Warnings of the readers' logger while it lives.
class CoreWarnings : public log4cxx::AppenderSkeleton {
 public:
  void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
    if (e->getLevel()->toInt() == log4cxx::Level::WARN_INT) text += e->getMessage() + "\n";
  }
  void close() override {}
  bool requiresLayout() const override { return false; }
  std::string text;
};

}  // namespace

TEST(AudioTarget, AppendPastTheCapacityWarns) {
  auto warnings = std::make_shared<CoreWarnings>();
  const log4cxx::LoggerPtr core = log4cxx::Logger::getLogger("quorvane.core");
  // No ASSERT may stand between adding and removing the appender: it would leave the test early
  // and keep the appender on the shared logger for later tests.
  core->addAppender(warnings);
  CAudioTarget src;
  FillRamps(src, 2, 12);
  CAudioTarget dst;
  dst.Allocate(2, 8);  // capacity 9
  dst.Append(&src, 0, 6);
  EXPECT_EQ(warnings->text, "");
  // Six samples are held and six more are asked for, but only three fit, so the block ends full at
  // nine and the warning is logged.
  dst.Append(&src, 0, 6);
  core->removeAppender(warnings);
  EXPECT_EQ(dst._nSamples, 9u);
  EXPECT_NE(warnings->text.find(" _nSamples (= 6) > _nReservedSamples (= 9) !!!"), std::string::npos)
      << warnings->text;
}

TEST(AudioTarget, AppendCopiesThroughTheMapAndClamps) {
  struct Case {
    const char* name;
    uint32_t targetSamples;   // capacity asked of Allocate (+1/8)
    uint32_t alreadyHeld;     // silence appended first
    int offset;
    unsigned count;
    uint32_t wantSamples;     // after the append
    int32_t selection;        // source channel-selection mode
    std::vector<float> firstOfChannel;  // sample `alreadyHeld` of channels 0..3
  };
  // Map {2, -1, 0, 9}: channel 1 muted, channel 3 past the 4 used channels.
  const Case cases[] = {
      {"plain", 16, 0, 3, 5, 5, 0, {303, 0, 103, 403}},
      {"after held samples", 16, 4, 0, 5, 9, 0, {300, 0, 100, 400}},
      {"clamped to capacity", 8, 6, 1, 10, 9, 0, {301, 0, 101, 401}},
      {"full: nothing", 8, 9, 0, 4, 9, 0, {}},
      {"negative offset: nothing", 16, 0, -1, 4, 0, 0, {}},
      {"zero count: nothing", 16, 0, 0, 0, 0, 0, {}},
      {"selection 1 reads channel 0", 16, 0, 0, 2, 2, 1, {100, 0, 100, 100}},
      {"selection 2 reads channel 1", 16, 0, 0, 2, 2, 2, {200, 0, 200, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CAudioTarget src;
    FillRamps(src, 4, 12);
    src.sourceChannelSelection = c.selection;
    CAudioTarget dst;
    dst.Allocate(4, c.targetSamples);
    if (c.alreadyHeld > 0) dst.AppendSilence(4, c.alreadyHeld);
    dst.SetChannelMap({2, -1, 0, 9});
    dst.Append(&src, c.offset, c.count);
    EXPECT_EQ(dst._nSamples, c.wantSamples);
    // An empty list marks the cases that append nothing. The target must then not take over the
    // source's layout either.
    if (c.firstOfChannel.empty()) {
      EXPECT_EQ(dst.layout.GetChannelCount(), 16);  // untouched
      continue;
    }
    for (uint32_t ch = 0; ch < 4; ++ch) EXPECT_EQ(dst.Channel(ch)[c.alreadyHeld], c.firstOfChannel[ch]) << ch;
    // The last appended sample follows the same ramp.
    const uint32_t last = c.wantSamples - 1;
    if (c.selection == 0) {
      EXPECT_EQ(dst.Channel(0)[last], float(300 + c.offset + (last - c.alreadyHeld)));
    }
    EXPECT_EQ(dst.channelsInUse, 4u);
    EXPECT_EQ(dst.layout.GetChannelCount(), 7);
    EXPECT_EQ(dst.channelMap, (std::vector<int32_t>{2, -1, 0, 9, 4, 5, 6}));  // fitted to 7
    // Rate, position and stream words come from the source only when the block was empty, and the
    // position moves on by the offset. A block that already holds samples keeps its own, while the
    // layout is taken in both cases.
    if (c.alreadyHeld == 0) {
      EXPECT_EQ(dst.sampleRate, 32000u);
      EXPECT_DOUBLE_EQ(dst.position, 2.0 + c.offset / 32000.0);
      EXPECT_EQ(dst.streamWords[0], 0xABu);
      EXPECT_EQ(dst.streamWords[1], 0xCDu);
    } else {
      EXPECT_EQ(dst.sampleRate, 48000u);  // kept from before
      EXPECT_EQ(dst.streamWords[0], 0u);
    }
  }
}

TEST(AudioTarget, AppendGivesSilenceWithoutSourceSamples) {
  CAudioTarget dst;
  dst.Allocate(2, 8);
  for (uint32_t c = 0; c < 2; ++c) std::fill_n(dst.Channel(c), dst._nReservedSamples, 9.0f);
  CAudioTarget none;  // no used channels
  none.Allocate(2, 8);
  // The source has capacity but no used channels. The three samples are still counted, as silence,
  // so the block keeps its length.
  dst.Append(&none, 0, 3);
  EXPECT_EQ(dst._nSamples, 3u);
  EXPECT_EQ(dst.Channel(0)[0], 0.0f);
  EXPECT_EQ(dst.Channel(1)[2], 0.0f);
  // Past the end of the source's samples: silence, never its stale buffer.
  CAudioTarget shortSrc;
  FillRamps(shortSrc, 2, 4);
  // From sample 2 the source has two samples left, 102 and 103. The other two of the four asked
  // for are filled with zeros.
  dst.Append(&shortSrc, 2, 4);
  EXPECT_EQ(dst._nSamples, 7u);
  EXPECT_EQ(dst.Channel(0)[3], 102.0f);
  EXPECT_EQ(dst.Channel(0)[4], 103.0f);
  EXPECT_EQ(dst.Channel(0)[5], 0.0f);
  EXPECT_EQ(dst.Channel(0)[6], 0.0f);
  CAudioTarget unallocated;
  // Without an allocation there is no room at all, so nothing is appended.
  unallocated.Append(&shortSrc, 0, 4);
  EXPECT_EQ(unallocated._nSamples, 0u);
}

TEST(VideoTarget, DisplaySizeFollowsAspectAndReduction) {
  struct Case {
    uint8_t aspect;
    uint8_t shift;
    int width, height;
  };
  // The width follows from the height and not from the 720 stored columns: 576 * 16 / 9 = 1024 for
  // code 3 and 576 * 4 / 3 = 768 for code 2. Code 0 is treated like code 2, and each step of the
  // shift halves both sizes.
  for (const Case c : {Case{3, 0, 1024, 576}, Case{2, 0, 768, 576}, Case{3, 1, 512, 288}, Case{2, 1, 384, 288},
                       Case{0, 0, 768, 576}}) {
    CVideoTarget t(new CVideoFrameInfos());
    ASSERT_EQ(t.GetFrame()->MemAlloc(720, 576, 2, fourcc::YUY2), 0);
    t.SetAspectRatio(c.aspect);
    t.reductionShift = c.shift;
    int w = -1, h = -1;
    t.GetDisplaySize(&w, &h);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    t.GetDisplaySize(nullptr, &h);  // either output may be left out
    EXPECT_EQ(h, c.height);
  }
}

TEST(VideoTarget, AspectPictureFirstThenInfosAndPictureTest) {
  CVideoTarget t(new CVideoFrameInfos());
  EXPECT_FALSE(t.HasPicture());
  EXPECT_EQ(t.GetAspectRatio(), 0);
  // The picture's code wins when it is set; a zero there falls back to the record. Hence the
  // answer goes from 0 to 2 and then to 3.
  t.GetInfos()->aspectCode = 2;
  EXPECT_EQ(t.GetAspectRatio(), 2);
  t.GetFrame()->aspectCode = 3;
  EXPECT_EQ(t.GetAspectRatio(), 3);
  ASSERT_EQ(t.GetFrame()->MemAlloc(16, 16, 2, fourcc::YUY2), 0);
  EXPECT_TRUE(t.HasPicture());
  CVideoFrameInfos* before = t.GetInfos();
  before->pictureStructure = 1;
  // Puts the record back to its initial values. A target without a record is left without one.
  t.ResetFrameInfos();
  ASSERT_NE(t.GetInfos(), nullptr);
  EXPECT_EQ(t.GetInfos()->pictureStructure, 3);
  EXPECT_EQ(t.GetInfos()->aspectCode, 0);
  CVideoTarget bare(nullptr);
  bare.ResetFrameInfos();
  EXPECT_EQ(bare.GetInfos(), nullptr);
}

TEST(VideoTarget, AttachReplacesOwnedObjectsAndTellsThemTheirTarget) {
  int deleted = 0;
  {
    CVideoTarget t(new CVideoFrameInfos());
    auto* owned = new CCountingAttachment(&deleted);
    EXPECT_EQ(t.AttachFirst(owned, true), owned);
    EXPECT_EQ(owned->GetTarget(), &t);
    // The same object again is kept, not deleted.
    t.AttachFirst(owned, true);
    EXPECT_EQ(deleted, 0);
    auto* next = new CCountingAttachment(&deleted);
    // Replacing an owned attachment deletes the old one, so the pointer in owned must not be used
    // from here on.
    t.AttachFirst(next, true);
    EXPECT_EQ(deleted, 1);
    CCountingAttachment borrowed(&deleted);
    EXPECT_EQ(t.AttachSecond(&borrowed, false), &borrowed);
    EXPECT_EQ(borrowed.GetTarget(), &t);
    // Borrowed lives on the stack and is destroyed before the target, so it is detached first.
    // Detaching doesn't delete it, and the count stays at 1.
    t.AttachSecond(nullptr, false);
    EXPECT_EQ(t.GetSecondAttachment(), nullptr);
    EXPECT_EQ(deleted, 1);
  }
  EXPECT_EQ(deleted, 3);  // next with the target, borrowed with its scope
}

// A copy holds the samples as the selection presents them: with selection 2 each channel holds
// source channel 1, so sample 4 is 200 + 4 = 204.
TEST(AudioTarget, CopiesTakeTheSelectedChannelsLayoutAndFormat) {
  CAudioTarget src;
  FillRamps(src, 3, 5);
  src.sourceValue = 7;
  for (const int32_t selection : {0, 1, 2}) {
    src.sourceChannelSelection = selection;
    CAudioTarget copy(src);
    CAudioTarget assigned;
    // Gives the target another shape and other counts first, so that assignment has to replace
    // what is there instead of filling an empty block.
    FillRamps(assigned, 1, 40);
    assigned = src;
    for (const CAudioTarget* t : {&copy, &assigned}) {
      ASSERT_EQ(t->channelsInUse, 3u);
      ASSERT_EQ(t->_nSamples, 5u);
      EXPECT_EQ(t->sampleRate, 32000u);
      EXPECT_EQ(t->position, 2.0);
      EXPECT_EQ(t->sourceValue, 7u);
      EXPECT_EQ(t->streamWords[1], 0xCDu);
      EXPECT_EQ(t->layout.GetChannelCount(), 7u);
      EXPECT_EQ(t->channelMap.size(), 7u);
      for (uint32_t c = 0; c < 3; ++c) {
        const uint32_t from = selection == 1 ? 0 : selection == 2 ? 1 : c;
        for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(t->Channel(c)[k], float(100 * (from + 1) + k));
      }
    }
  }
}

TEST(AudioTarget, ChannelAppendMapsWarnsAndClamps) {
  auto warnings = std::make_shared<CoreWarnings>();
  const log4cxx::LoggerPtr core = log4cxx::Logger::getLogger("quorvane.core");
  core->addAppender(warnings);
  const float a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8}, c[4] = {9, 9, 9, 9};
  const float* channels[3] = {a, b, c};
  CAudioTarget dst;
  dst.layout.Clear();
  dst.layout.AddGroup(CAudioLayout::kStereo);
  // Entry 1 makes channel 0 read b. Entry 5 gives silence and isn't cut to the last channel, as it
  // would be when appending from a target.
  dst.channelMap = {1, 5};  // channel 1 has no source among the two kept
  dst.Allocate(2, 5);       // capacity 5
  // Three channels are offered but two are reserved, so c is dropped with a warning and its nines
  // must not turn up anywhere.
  dst.Append(channels, 3, 4);
  dst.Append(channels, 2, 4);
  core->removeAppender(warnings);
  EXPECT_NE(warnings->text.find("nchannels (= 3) > _nReservedChannels (= 2) !!!"), std::string::npos);
  EXPECT_NE(warnings->text.find("_nSamples (= 4) > _nReservedSamples (= 5) !!!"), std::string::npos);
  ASSERT_EQ(dst._nSamples, 5u);
  EXPECT_EQ(dst.channelsInUse, 2u);
  // Four samples of b come from the first call, and the fifth is the first sample of b again, the
  // only one of the second call that still fits.
  const float want0[5] = {5, 6, 7, 8, 5}, want1[5] = {0, 0, 0, 0, 0};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(dst.Channel(0)[k], want0[k]) << k;
    EXPECT_EQ(dst.Channel(1)[k], want1[k]) << k;
  }
}
