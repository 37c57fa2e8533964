// The block navigator over clips made from ffmpeg frames (DNxHD with PCM and
// ancillary data in 2 MB blocks, long-GOP MPEG-2 in 8 MB blocks, MPEG-1
// Layer II audio) and over small written clips for its rules.

#include <gtest/gtest.h>

#include "testsupport/media.h"
#include "toolbox/datetime/TcDate.h"
#include "toolbox/timecode/TimeCode.h"
#include "transcoder/editblockreader/BlockNavigator.h"
#include "transcoder/editblockreader/tests/BlockClip.h"
#include "zok/core/anc/ancillary_parameters.h"
#include "zok/core/anc/ancillary_sample.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/metadata_sample.h"

namespace {

using namespace blockclip;
using namespace VrkEditBlockReader;
using qvn::testsupport::Ffmpeg;
using qvn::testsupport::TempDir;

// Inside this namespace the plain name finds this pointer version and hides the one from
// blockclip, so the call must be qualified or it would not reach the version taking a buffer.
Bytes Contents(const std::shared_ptr<const zok::IBuffer>& b) { return blockclip::Contents(*b); }

// Cuts into n equal parts; n must not be 0, and bytes left over by the division are dropped from
// the end.
std::vector<Bytes> SplitEven(const Bytes& all, std::size_t n) {
  std::vector<Bytes> out;
  const std::size_t each = all.size() / n;
  for (std::size_t i = 0; i < n; ++i) out.emplace_back(all.begin() + i * each, all.begin() + (i + 1) * each);
  return out;
}

// Coded pictures of an MPEG-2 elementary stream grouped by GOP; headers
// before a picture belong to it.
std::vector<std::vector<GopPicture>> SplitMpeg2(const Bytes& s) {
  // Scans for start codes and cuts the stream into units of one picture with the headers in front
  // of it. A unit is added only when the next one begins, because only then is its end known.
  std::vector<std::vector<GopPicture>> gops;
  std::size_t unitStart = 0;
  bool unitHasPicture = false, unitStartsGop = false;
  zok::video_frame_type type = zok::video_frame_type_I;
  auto close = [&](std::size_t end) {
    // Headers alone do not make a unit, so nothing is added before the first picture has been
    // seen.
    if (!unitHasPicture) return;
    // A sequence or GOP header in the unit opens a new GOP. The first picture also opens one
    // without such a header, since back() needs an element.
    if (unitStartsGop || gops.empty()) gops.emplace_back();
    gops.back().push_back({type, Padded(Bytes(s.begin() + unitStart, s.begin() + end))});
  };
  // The bound keeps s[i + 5], read for the picture type, inside the data.
  for (std::size_t i = 0; i + 5 < s.size(); ++i) {
    if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1) continue;
    const std::uint8_t code = s[i + 3];
    // 0xB3 starts a sequence header, 0xB8 a GOP header and 0x00 a picture.
    if (code == 0xB3 || code == 0xB8 || code == 0x00) {
      if (unitHasPicture) {
        close(i);
        unitStart = i;
        unitHasPicture = false;
        unitStartsGop = false;
      }
      if (code == 0xB3 || code == 0xB8) unitStartsGop = true;
      if (code == 0x00) {
        unitHasPicture = true;
        // The picture header begins with a 10 bit temporal reference, which fills s[i + 4] and the
        // top two bits of s[i + 5]. The next three bits are the coding type: 1 is I, 2 is P, 3 is
        // B.
        const int t = (s[i + 5] >> 3) & 7;
        type = t == 2 ? zok::video_frame_type_P : t == 3 ? zok::video_frame_type_B : zok::video_frame_type_I;
      }
    }
  }
  // No start code of interest follows the last picture, so it is closed at the end of the data.
  close(s.size());
  return gops;
}

std::vector<int> Both() { return {kRequestVideo, kRequestAudio}; }

// One container for one read, with shortcuts to its samples. Null filters leave the lists
// unrestricted.
struct Frame {
  std::shared_ptr<zok::ISampleContainer> c = zok::CreateSampleContainer();
  zok::ISampleContainer::VideoSamples Video() const { return c->GetVideoSampleList(nullptr, nullptr); }
  zok::ISampleContainer::AudioSamples Audio() const { return c->GetAllAudioSamples(); }
  zok::ISampleContainer::MetadataSamples Metadata() const { return c->GetMetadataSampleList(); }
  zok::ISampleContainer::AncillarySamples Ancillary() const { return c->GetAncillarySampleList(nullptr, nullptr); }
};

void PushAll(CBlockNavigator& nav, const PooledBlocks& blocks) {
  for (std::size_t i = 0; i < blocks.Count(); ++i) {
    // The pointer is released only after the navigator has accepted the block. If the push fails
    // or throws, BlockPtr still frees it.
    BlockPtr b = blocks.Wrap(i);
    ASSERT_EQ(nav.PushBlock(b.get()), 0) << i;
    b.release();
  }
}

// Takes the field as written and the field after the navigator's offset. The time of day and user
// timecodes come back as stored, at 50000 and 1000 above the written field, while Tc32 follows the
// offset.
void ExpectTimecodes(const zok::IMetadataSample& m, std::uint32_t field, std::int64_t offsetField) {
  EXPECT_EQ(TcDate(m.GetUint64("TcTod")).GetFieldOfDay(), 50000 + field) << field;
  EXPECT_EQ(TcDate(m.GetUint64("TcTod")).GetDays(), 20001u);
  EXPECT_EQ(TcDate(m.GetUint64("TcUser")).GetFieldOfDay(), 1000 + field) << field;
  EXPECT_EQ(m.GetUint32("Tc32"), CTimeCode(static_cast<unsigned>(offsetField), VrkTbx::VS_PAL, -1).GetFieldCount());
}

TEST(BlockNavigatorMedia, DnxhdWithPcmAndAncillaryDataFrameByFrame) {
  TempDir dir;
  Ffmpeg("-f lavfi -i testsrc2=s=1920x1080:r=25 -frames:v 8 -c:v dnxhd -b:v 120M -pix_fmt yuv422p -f rawvideo " +
         dir.File("v.dnxhd").string());
  Ffmpeg("-f lavfi -i sine=f=1000:r=48000 -t 1 -ac 4 -f s24be " + dir.File("a.pcm").string());
  // The coded DNxHD frames have one fixed size, so the raw stream can be cut into eight equal
  // parts. The two header bytes checked below show that the first part starts with a frame.
  const std::vector<Bytes> frames = SplitEven(ReadBytes(dir.File("v.dnxhd")), 8);
  const Bytes pcm = ReadBytes(dir.File("a.pcm"));
  ASSERT_EQ(frames[0][0], 0x00);
  ASSERT_EQ(frames[0][3], 0x80);

  // The caption block the server stores before each picture.
  auto vp = zok::CreateVideoParameters(zok::VCodecFamily_VC3);
  vp->SetScanMode(zok::scan_mode_Progressive);
  vp->SetVideoHeight(1080);
  vp->SetPictureStructure(zok::picture_structure_Frame);
  auto vtrack = zok::CreateTrack("v", 1, zok::kContentVideo, 1, zok::CreateTrackCreatorIdentifier(""));
  const auto empty = zok::CreateEmptyCC_708_334M();
  const auto caption = zok::CreateAncillarySample(
      zok::CreateAncillaryParameters(empty->GetParameters()->GetDataId(), empty->GetParameters()->GetSecondDataId(),
                                     MediaTypes::VANC_Frame, 14),
      zok::CreateChannelInfo(zok::CreateTrack("cc", 2, zok::kContentAncillary, 1, zok::CreateTrackCreatorIdentifier("")), {0}),
      zok::CreateBuffer(empty->GetData()), zok::TimeLimits());
  // This sample carries no picture data; it only gives the muxer the video parameters it places
  // the caption by.
  const auto picture = zok::CreateVideoSample(vp, zok::CreateChannelInfo(vtrack, {0}), zok::CreateBuffer(), zok::TimeLimits());
  const Bytes anc = Contents(zok::MuxAncillarySamplesTo334mVrk({caption}, picture));

  PooledBlocks blocks(0x200000);
  std::vector<Bytes> audio;
  {
    VrkMXFBlockWriter w;
    ASSERT_EQ(w.SetBlockType(2), 0u);
    blocktest::Configure(w, 4, 3, 5, 1);
    w.SetProgressive(true);
    w.SetVc3Quality(2);
    BlockFeeder feed(w, blocks);
    feed.Start();
    static constexpr int kPcm[16] = {1, 1, 1, 1};
    for (std::uint32_t i = 0; i < 8; ++i) {
      Bytes element = anc;
      // The ancillary bytes and the picture form one stored element. The navigator has to split
      // them again and return a caption sample and a video sample that starts at the DNxHD frame.
      element.insert(element.end(), frames[i].begin(), frames[i].end());
      audio.emplace_back(pcm.begin() + i * 0x2E00, pcm.begin() + (i + 1) * 0x2E00);
      blocktest::Call c;
      c.AddPicture(5, element, 1920, 1080);
      c.AddAudio(kPcm, audio.back(), 4);
      c.AddField(FieldOf(1000 + i).Build());
      ASSERT_EQ(feed.Run([&] { return c.Run(w); }), 0u) << i;
    }
  }
  // 120 Mbit/s at 25 frames a second is about 600 KB a frame, so three fit in 2 MB and a fourth
  // does not.
  ASSERT_EQ(blocks.Count(), 3u) << "three DNxHD frames per 2 MB block";

  auto nav = CreateBlockNavigator(qvn::media::OvxVideoCodecOf(5), 0);
  PushAll(*nav, blocks);
  EXPECT_EQ(nav->GetEssenceType(), qvn::media::OvxVideoCodec::kDnxhd);
  EXPECT_TRUE(nav->IsFrameAccessible());
  EXPECT_EQ(nav->GetPictureSize(), (std::pair<std::uint32_t, std::uint32_t>{1080, 1920}));
  EXPECT_EQ(nav->GetAudioChannelCount(), 4);
  EXPECT_EQ(nav->MakeAudioParameters()->GetOvxAudioCodec(0), 1);
  // 1003 is the first field of the second block. Each picture can be entered directly, so the seek
  // leaves the field as it is.
  std::uint32_t field = 1003;
  ASSERT_EQ(nav->Seek(field, true), 0);
  EXPECT_EQ(field, 1003u);
  for (std::uint32_t i = 3; i < 8; ++i) {
    Frame f;
    ASSERT_EQ(nav->GetFrame(f.c, Both(), kSelectFrame), 0) << i;
    const auto video = f.Video();
    ASSERT_EQ(video.size(), 1u);
    const Bytes got = Contents(video[0]->GetData());
    // The returned data may be longer than the frame because of padding, so only the frame's own
    // length is compared.
    ASSERT_GE(got.size(), frames[i].size());
    EXPECT_TRUE(std::equal(frames[i].begin(), frames[i].end(), got.begin())) << i;
    // Even with the ancillary bytes taken off the front, the picture is still attached to block
    // memory.
    EXPECT_TRUE(blocks.Holds(video[0]->GetData()->GetInnerBuffer(), got.size()));
    EXPECT_EQ(video[0]->GetParameters()->GetVideoCodecFamily(), zok::VCodecFamily_VC3);
    EXPECT_EQ(video[0]->GetParameters()->GetPictureStructure(), zok::picture_structure_Frame);
    EXPECT_EQ(video[0]->GetTimeLimits().start, 1000 + i);
    const auto ancillary = f.Ancillary();
    ASSERT_EQ(ancillary.size(), 1u) << i;
    EXPECT_EQ(ancillary[0]->GetParameters()->GetDataId(), caption->GetParameters()->GetDataId());
    EXPECT_EQ(ancillary[0]->GetParameters()->GetSecondDataId(), caption->GetParameters()->GetSecondDataId());
    EXPECT_EQ(Contents(ancillary[0]->GetData()), Contents(caption->GetData()));
    const auto metadata = f.Metadata();
    ASSERT_EQ(metadata.size(), 1u);
    ExpectTimecodes(*metadata[0], 1000 + i, 1000 + i);
    const auto sound = f.Audio();
    ASSERT_EQ(sound.size(), 1u);
    EXPECT_EQ(Contents(sound[0]->GetData()), audio[i]) << i;
    // The audio start counts 48 kHz samples, not fields. Using the same conversion here keeps the
    // rounding equal.
    EXPECT_EQ(sound[0]->GetTimeLimits().start,
              static_cast<std::int64_t>(TcToSeconds(CTimeCode(1000 + i, VrkTbx::VS_PAL, -1)) * 48000));
    // A progressive picture takes one field number here, so a full frame moves on by one.
    EXPECT_EQ(nav->GetCurrentField(), 1001 + i);
  }
  Frame end;
  // A failed read leaves the position and the container alone, so the caller can push the next
  // block and ask again.
  EXPECT_EQ(nav->GetFrame(end.c, Both(), kSelectFrame), kBlockMissing) << "past the last block";
  EXPECT_EQ(nav->GetCurrentField(), 1008u);
  EXPECT_TRUE(end.c->IsEmpty());
}

TEST(BlockNavigatorMedia, LongGopMpeg2WithAStraddledPicture) {
  TempDir dir;
  // The finest quantiser makes the pictures large enough for 48 of them to overflow one 8 MB
  // block.
  Ffmpeg("-f lavfi -i testsrc2=s=1920x1080:r=25 -frames:v 48 -c:v mpeg2video -g 12 -bf 2 -q:v 1 -qmin 1 "
         "-flags +ilme+ildct -top 1 -f mpeg2video " + dir.File("v.m2v").string());
  GopClip clip;
  clip.gops = SplitMpeg2(ReadBytes(dir.File("v.m2v")));
  std::size_t pictures = 0;
  for (const auto& g : clip.gops) pictures += g.size();
  // Checks the splitter above before its result is used: every coded picture must have ended up in
  // some GOP.
  ASSERT_EQ(pictures, 48u);
  ASSERT_GE(clip.gops.size(), 4u);
  clip.Write();
  ASSERT_GE(clip.blocks.Count(), 2u);

  auto nav = CreateBlockNavigator(qvn::media::OvxVideoCodecOf(31), 0);
  PushAll(*nav, clip.blocks);
  EXPECT_EQ(nav->GetFieldsPerPicture(), 2u);
  EXPECT_FALSE(nav->IsFrameAccessible());
  // The field lies inside the second GOP, which cannot be decoded from its middle. Seek moves back
  // to the GOP's first field and writes it into the variable; a first GOP of 12 pictures would
  // give 1024.
  std::uint32_t field = 1031;
  ASSERT_EQ(nav->Seek(field, true), 0);
  EXPECT_EQ(field, 1000 + 2 * clip.gops[0].size()) << "the second GOP's first field";
  field = 1000;
  ASSERT_EQ(nav->Seek(field, true), 0);
  int straddled = 0;
  // A frame picture covers two fields, so each read moves on by two.
  for (std::uint32_t f = 0; f < 96; f += 2) {
    Frame frame;
    ASSERT_EQ(nav->GetFrame(frame.c, Both(), kSelectFrame), 0) << f;
    const auto video = frame.Video();
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(Contents(video[0]->GetData()), clip.PictureOfField(f).bytes) << f;
    if (!clip.blocks.Holds(video[0]->GetData()->GetInnerBuffer(), video[0]->GetData()->GetDataSize())) ++straddled;
    EXPECT_EQ(video[0]->GetParameters()->GetVideoCodecFamily(), zok::VCodecFamily_Mpeg2);
    EXPECT_EQ(video[0]->GetParameters()->GetPictureStructure(), zok::picture_structure_Frame);
    const auto metadata = frame.Metadata();
    ASSERT_EQ(metadata.size(), 1u);
    ExpectTimecodes(*metadata[0], 1000 + f, 1000 + f);
    const auto sound = frame.Audio();
    // Audio is stored by field, so one video sample comes with two audio samples.
    ASSERT_EQ(sound.size(), 2u) << "both fields' audio";
    EXPECT_EQ(Contents(sound[0]->GetData()), clip.audio[f]);
    EXPECT_EQ(Contents(sound[1]->GetData()), clip.audio[f + 1]);
  }
  EXPECT_GE(straddled, 1);
}

TEST(BlockNavigatorMedia, Mp2AudioTravelsWithTheFirstFieldOfEachFrame) {
  TempDir dir;
  Ffmpeg("-f lavfi -i sine=f=440:r=48000 -t 2 -ac 2 -c:a mp2 -b:a 384k -f mp2 " + dir.File("a.mp2").string());
  const Bytes mp2 = ReadBytes(dir.File("a.mp2"));
  // 384 kbit/s at 48 kHz gives frames of exactly 1152 bytes; a remainder would mean that the even
  // split below cuts through frames.
  ASSERT_EQ(mp2.size() % 1152, 0u);
  std::vector<Bytes> frames = SplitEven(mp2, mp2.size() / 1152);

  PooledBlocks blocks(0x200000);
  std::vector<std::uint32_t> first, count;
  {
    VrkMXFBlockWriter w;
    ASSERT_EQ(w.SetBlockType(2), 0u);
    blocktest::Configure(w, 2, 3, 14, 1, 2);
    w.SetLowResolution(1);
    ASSERT_EQ(w.SetBlockMode(2), 0u);
    BlockFeeder feed(w, blocks);
    feed.Start();
    static constexpr int kMpeg[16] = {2, 2, 2, 2};
    std::uint64_t total = 0;
    std::int64_t lastGiven = -1;
    for (std::uint32_t p = 0; p < 30; ++p) {
      // First and last frame touched by the picture's 1920 samples. Picture 2 starts at sample
      // 3840 and touches 3840 / 1152 = 3 to 5759 / 1152 = 4.
      const auto a = static_cast<std::uint32_t>(total / 1152), b = static_cast<std::uint32_t>((total + 1919) / 1152);
      blocktest::Call c;
      c.AddPicture(14, blocktest::Pattern(150000, p), 720, 288);
      // Frames already written with an earlier picture are skipped. at() throws if the encoded
      // audio is too short, instead of reading past its end.
      for (std::int64_t f = std::max<std::int64_t>(a, lastGiven + 1); f <= b; ++f) c.AddAudio(kMpeg, frames.at(f), 4);
      c.AddField(FieldOf(1000 + 2 * p).Build());
      c.AddField(FieldOf(1001 + 2 * p).Build());
      ASSERT_EQ(feed.Run([&] { return c.Run(w); }), 0u) << p;
      first.push_back(a);
      // Frames complete by the end of this picture; a last frame still unfinished goes to the next
      // one.
      count.push_back(static_cast<std::uint32_t>((total % 1152 + 1920) / 1152));
      lastGiven = b;
      total += 1920;
    }
  }
  ASSERT_GE(blocks.Count(), 2u);
  auto nav = CreateBlockNavigator(qvn::media::OvxVideoCodecOf(14), 0);
  PushAll(*nav, blocks);
  EXPECT_TRUE(nav->IsFrameAccessible()) << "two fields a record";
  for (std::uint32_t p = 0; p < 30; ++p) {
    Frame f;
    ASSERT_EQ(nav->GetFrame(f.c, Both(), kSelectFrame), 0) << p;
    ASSERT_EQ(f.Video().size(), 1u);
    const auto sound = f.Audio();
    ASSERT_EQ(sound.size(), 2u);
    Bytes expected;
    for (std::uint32_t k = 0; k < count[p]; ++k) expected.insert(expected.end(), frames[first[p] + k].begin(), frames[first[p] + k].end());
    EXPECT_EQ(Contents(sound[0]->GetData()), expected) << p;
    // The second field still gets an audio sample, but an empty one, since its frames came with
    // the first field.
    EXPECT_EQ(sound[1]->GetData()->GetDataSize(), 0u);
    EXPECT_EQ(nav->GetCurrentField(), 1002 + 2 * p);
  }
}

// --- rules over small written clips ----------------------------------------------

TEST(BlockNavigator, BlocksOutOfOrderAreRefusedNamingBothFields) {
  IntraClip clip(8);
  auto nav = CreateBlockNavigator(qvn::media::OvxVideoCodecOf(1), 0);
  BlockPtr zeros = MakeBlock(Bytes(0x200000, 0));
  // Refused by return value, so the block stays with its BlockPtr. A wrong position is reported by
  // an exception instead.
  EXPECT_EQ(nav->PushBlock(zeros.get()), 1) << "no descriptor";
  BlockPtr b0 = clip.blocks.Wrap(0);
  ASSERT_EQ(nav->PushBlock(b0.release()), 0);
  // The first accepted block sets the reading position.
  EXPECT_EQ(nav->GetCurrentField(), 1000u);
  int released = 0;
  BlockPtr b2 = MakeBlock(clip.blocks.Copy(2), &released);
  try {
    // Block 1 is skipped: the blocks held end at 1003, but this one starts at 1006.
    nav->PushBlock(b2.get());
    FAIL() << "no exception";
  } catch (const bad_block_received_exception& e) {
    EXPECT_STREQ(e.what(), "bad block received, current field in expected = 1003, received block field in = 1006");
    EXPECT_EQ(e.GetExpectedField(), 1003u);
  }
  EXPECT_EQ(released, 0) << "the refused block stays the caller's";
  BlockPtr b1 = clip.blocks.Wrap(1);
  // The refusal left the navigator as it was, so the block it expects is still accepted.
  EXPECT_EQ(nav->PushBlock(b1.release()), 0);
  EXPECT_EQ(nav->GetEndField(), 1006u);
}

TEST(BlockNavigator, StepsSeeksAndRetriesAfterAMissingBlock) {
  IntraClip clip(8);
  auto nav = CreateBlockNavigator(qvn::media::OvxVideoCodecOf(1), 0);
  ASSERT_EQ(nav->PushBlock(clip.blocks.Wrap(0).release()), 0);
  // The only block held covers 1000 to 1002, so 999 and 1003 are the nearest fields outside.
  std::uint32_t field = 999;
  EXPECT_EQ(nav->Seek(field, true), kNothingHere);
  field = 1003;
  EXPECT_EQ(nav->Seek(field, false), kNothingHere);
  field = 1002;
  ASSERT_EQ(nav->Seek(field, false), 0);

  // Field records, one field each: a full frame is two samples, two fields on.
  Frame f;
  // The frame needs fields 1002 and 1003, and 1003 is in the block not yet pushed. The first field
  // was readable, yet it must not be delivered alone.
  EXPECT_EQ(nav->GetFrame(f.c, Both(), kSelectFrame), kBlockMissing);
  EXPECT_TRUE(f.c->IsEmpty()) << "nothing delivered from a frame not read whole";
  EXPECT_EQ(nav->GetCurrentField(), 1002u);
  ASSERT_EQ(nav->PushBlock(clip.blocks.Wrap(1).release()), 0);
  // The same container is used again, so a sample left behind by the failed read would show up as
  // a third one below.
  ASSERT_EQ(nav->GetFrame(f.c, Both(), kSelectFrame), 0);
  const auto video = f.Video();
  ASSERT_EQ(video.size(), 2u);
  EXPECT_TRUE(std::equal(clip.pictures[2].begin(), clip.pictures[2].end(), video[0]->GetData()->GetInnerBuffer()));
  EXPECT_TRUE(std::equal(clip.pictures[3].begin(), clip.pictures[3].end(), video[1]->GetData()->GetInnerBuffer()));
  EXPECT_EQ(video[0]->GetParameters()->GetPictureStructure(), zok::picture_structure_FirstField);
  EXPECT_EQ(video[1]->GetParameters()->GetPictureStructure(), zok::picture_structure_SecondField);
  EXPECT_EQ(f.Audio().size(), 2u);
  EXPECT_EQ(nav->GetCurrentField(), 1004u);

  Frame single;
  // One field is read and only video was asked for, so the position moves on by one and no audio
  // is delivered.
  ASSERT_EQ(nav->GetFrame(single.c, {kRequestVideo}, kSelectField), 0);
  EXPECT_EQ(single.Video().size(), 1u);
  EXPECT_TRUE(single.Audio().empty());
  EXPECT_EQ(nav->GetCurrentField(), 1005u);
  Frame odd;
  // The position is now 1005, and a frame must start on a top field, which has an even number
  // here.
  EXPECT_THROW(nav->GetFrame(odd.c, Both(), kSelectFrame), std::runtime_error) << "full frame from a bottom field";

  // Block 0 ends at 1003, before the current field 1005, and is released. Block 1 ends at 1006 and
  // is still needed.
  nav->Flush();
  EXPECT_EQ(nav->GetFirstField(), 1003u) << "the block behind the current field is gone";

  // Every block flushed: the next one is needed, then reading goes on.
  Frame last;
  // Reads 1005, the last field of block 1, which brings the position to 1006 and lets the next
  // flush drop that block too.
  ASSERT_EQ(nav->GetFrame(last.c, Both(), kSelectField), 0);
  nav->Flush();
  Frame none;
  EXPECT_EQ(nav->GetFrame(none.c, Both(), kSelectFrame), kBlockMissing);
  // The navigator holds no block now but has kept its position, so the block starting at 1006
  // continues the clip.
  ASSERT_EQ(nav->PushBlock(clip.blocks.Wrap(2).release()), 0);
  Frame again;
  ASSERT_EQ(nav->GetFrame(again.c, Both(), kSelectFrame), 0);
  EXPECT_TRUE(std::equal(clip.pictures[6].begin(), clip.pictures[6].end(), again.Video().at(0)->GetData()->GetInnerBuffer()));
}

TEST(BlockNavigator, NegativeFieldsAreBroughtForwardByADay) {
  IntraClip clip(2);
  // Field 1000 with offset -1001 would become -1. A day has 86400 * 50 = 4320000 fields, and
  // adding it gives 4319999, the last field of a day.
  auto nav = CreateBlockNavigator(qvn::media::OvxVideoCodecOf(1), -1001);
  ASSERT_EQ(nav->PushBlock(clip.blocks.Wrap(0).release()), 0);
  Frame f;
  ASSERT_EQ(nav->GetFrame(f.c, Both(), kSelectField), 0);
  // The corrected offset is kept in the navigator, so it applies to later reads as well.
  EXPECT_EQ(nav->GetFieldOffset(), -1001 + 4320000);
  const auto video = f.Video();
  ASSERT_EQ(video.size(), 1u);
  EXPECT_EQ(video[0]->GetTimeLimits().start, 4320000 - 1);
  ExpectTimecodes(*f.Metadata().at(0), 1000, 4320000 - 1);
}

TEST(BlockNavigator, ThreeRecordsPerFieldGetTheirPicturesAndStructures) {
  PooledBlocks blocks(0x200000);
  std::vector<Bytes> pictures;
  {
    VrkMXFBlockWriter w;
    ASSERT_EQ(w.SetBlockType(2), 0u);
    blocktest::Configure(w, 2, 3, 1, 0);
    // Three pictures go with each field, so the writer must be told of three records before it
    // starts.
    w.SetVideoChannelCount(3);
    BlockFeeder feed(w, blocks);
    feed.Start();
    for (std::uint32_t i = 0; i < 4; ++i) {
      blocktest::Call c;
      for (int k = 0; k < 3; ++k) {
        pictures.push_back(blocktest::Pattern(20000, static_cast<std::uint32_t>(pictures.size())));
        c.AddPicture(1, pictures.back(), 720, 288);
      }
      c.AddField(FieldOf(1000 + i).Build());
      ASSERT_EQ(feed.Run([&] { return c.Run(w); }), 0u);
    }
  }
  auto nav = CreateBlockNavigator(qvn::media::OvxVideoCodecOf(1), 0);
  PushAll(*nav, blocks);
  EXPECT_EQ(nav->GetRecordCount(), 3);
  EXPECT_EQ(nav->GetAudioChannelCount(), 0);
  // Count the six records of both fields as n = 0 to 5. The structures alternate 1, 2, and the
  // start is 3 * field + n / 2 in whole numbers: n = 2 gives 3000 + 1 = 3001, and n = 4, in field
  // 1001, gives 3003 + 2 = 3005.
  const struct {
    std::int64_t start;
    int structure;
  } expected[2][3] = {{{3000, 1}, {3000, 2}, {3001, 1}}, {{3004, 2}, {3005, 1}, {3005, 2}}};
  for (int field = 0; field < 2; ++field) {
    Frame f;
    ASSERT_EQ(nav->GetFrame(f.c, Both(), kSelectField), 0);
    const auto video = f.Video();
    ASSERT_EQ(video.size(), 3u);
    // The writer was set up without audio channels, so asking for audio succeeds and returns none.
    EXPECT_TRUE(f.Audio().empty());
    for (int r = 0; r < 3; ++r) {
      EXPECT_EQ(video[r]->GetTimeLimits().start, expected[field][r].start) << field << " " << r;
      EXPECT_EQ(video[r]->GetParameters()->GetPictureStructure(), expected[field][r].structure) << field << " " << r;
      // Three records in each of 50 fields a second make 150 units a second, the scale of the
      // start values above.
      EXPECT_EQ(video[r]->GetTimeLimits().timeScale.denominator, 150u);
      EXPECT_TRUE(std::equal(pictures[3 * field + r].begin(), pictures[3 * field + r].end(),
                             video[r]->GetData()->GetInnerBuffer()));
    }
  }
}

}  // namespace
