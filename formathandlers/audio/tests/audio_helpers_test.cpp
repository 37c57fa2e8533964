/*
 * Checks the field converter, the single-sample 24-bit conversions and the two frame helpers
 * against hand-worked bytes and counts. The converter tests feed float runs and read the headers
 * and samples out of the built blocks. The helper tests start from ServerFrame, which builds a
 * frame in memory with one video and one server audio sample, and then look at what the conversion
 * added, kept or removed. Video system 3 stands for the 960-sample fields and system 4 for the
 * 801/800 cadence throughout.
 */
#include "formathandlers/audio/AudioHelpers.h"

#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/params/audio_parameters.h"
#include "zok/core/params/video_parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

TEST(AudioPCMConverter, ChannelSlots) {
  const std::pair<int, int> cases[] = {{0, 0}, {1, 4}, {4, 4}, {5, 8}, {8, 8}, {9, 16}, {12, 16}, {13, 16}, {16, 16}};
  for (auto [n, slots] : cases) EXPECT_EQ(AudioPCMConverter::GetChannelSlots(n), slots) << n;
  // A request for 20 channels is cut to 16, and the slots follow the reduced number.
  const auto c = AudioPCMConverter::Create(20, 3);
  EXPECT_EQ(c->channels, 16u);
  EXPECT_EQ(c->slots, 16u);
}

// 1.0 scales to 8388608, one more than the largest code, so without the clamp it would wrap to 80
// 00 00, the code of -1.0.
TEST(AudioPCMConverter, TwentyFourBitValuesClampInsteadOfWrapping) {
  const struct {
    float in;
    std::uint8_t out[3];
  } cases[] = {{1.0f, {0x7F, 0xFF, 0xFF}}, {2.0f, {0x7F, 0xFF, 0xFF}}, {-1.0f, {0x80, 0x00, 0x00}},
               {-3.0f, {0x80, 0x00, 0x00}}, {0.5f, {0x40, 0x00, 0x00}}, {0.0f, {0, 0, 0}}};
  for (const auto& c : cases) {
    std::uint8_t b[3];
    FloatTo24BitBE(c.in, b);
    EXPECT_EQ(0, std::memcmp(b, c.out, 3)) << c.in;
  }
  const std::uint8_t max[3] = {0x7F, 0xFF, 0xFF}, min[3] = {0x80, 0, 0};
  EXPECT_FLOAT_EQ(Read24BitBEAsFloat(max), 0.99999988f);
  EXPECT_FLOAT_EQ(Read24BitBEAsFloat(min), -1.0f);
}

// Every 24-bit code reads as its exact value and writes back as itself, and
// values between codes, out of range, infinite or not numbers give the codes
// of truncating the value scaled in double precision, clamped (0 for NaN).
TEST(AudioPCMConverter, TwentyFourBitCodesAreExactBothWays) {
  // Covers all 2^24 codes. FAIL ends the test at the first mismatch, so a broken conversion does
  // not print millions of lines.
  for (std::int32_t v = -0x800000; v < 0x800000; ++v) {
    const auto u = static_cast<std::uint32_t>(v);
    const std::uint8_t code[3] = {static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 8),
                                  static_cast<std::uint8_t>(u)};
    const float x = Read24BitBEAsFloat(code);
    // Compared exactly, in double: a 24-bit integer divided by 2^23 has an exact value in both
    // float and double.
    if (static_cast<double>(x) != v / 8388608.0) FAIL() << "code " << v << " reads as " << x;
    std::uint8_t back[3];
    FloatTo24BitBE(x, back);
    if (std::memcmp(back, code, 3) != 0) FAIL() << "code " << v << " writes back otherwise";
  }
  // The clamp comes before the cast, so that infinities and 1e30 are already in range when they
  // become integers; NaN is set to 0 first because a clamp would not remove it.
  const auto expected = [](float x) {
    double d = static_cast<double>(x) * 8388608.0;
    if (d != d) d = 0;
    return static_cast<std::int32_t>(std::clamp(d, -8388608.0, 8388607.0));
  };
  // 1.5e-7 scales to about 1.26 and has to give code 1, its negative -1. 0.99999999f is already
  // 1.0f as a float and clamps to 8388607. 1e38 overflows to infinity when scaled in float and
  // must still clamp.
  const float cases[] = {1.5e-7f, -1.5e-7f, 0.3f, -0.3f, 0.99999999f, 1.0000001f, -1.0000001f, 1e30f, -1e30f,
                         1e38f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min()};
  for (float x : cases) {
    std::uint8_t b[3];
    FloatTo24BitBE(x, b);
    std::int32_t got = (b[0] << 16) | (b[1] << 8) | b[2];
    // Rebuilds the sign from bit 23: 0x800000 less 0x1000000 is -8388608.
    if (got & 0x800000) got -= 0x1000000;
    EXPECT_EQ(got, expected(x)) << x;
  }
}

// Starting at cadence index 4 takes the 800-sample field first and then wraps to index 0 with 801,
// so the 1601 samples are used up exactly and nothing stays pending.
TEST(AudioPCMConverter, FieldsFollowTheCadenceAndPadShortFieldsWithSilence) {
  auto c = AudioPCMConverter::Create(2, 4);
  ASSERT_EQ(c->slots, 4u);
  std::vector<float> a(1601, 0.25f), b(1601, -0.5f);
  const float* ch[2] = {a.data(), b.data()};
  ASSERT_EQ(c->AddSamples(ch, 2, 1601), 0);
  ASSERT_EQ(c->BuildFields(2, 4), 0);
  const std::uint8_t* f0 = c->outputBuffer.data();
  // The two fields lie one after the other and outputSize covers both, so the second begins at
  // half of it.
  const std::uint8_t* f1 = f0 + c->outputSize / 2;
  EXPECT_EQ((f0[1] << 8) | f0[2], 800);
  EXPECT_EQ((f1[1] << 8) | f1[2], 801);
  // Slots 2 and 3 carry the header only.
  EXPECT_EQ((f0[3 * c->blockSize + 1] << 8) | f0[3 * c->blockSize + 2], 800);
  EXPECT_EQ(f0[3 * c->blockSize + 3], 0);
  EXPECT_EQ(f0[3], 0x20);                    // 0.25
  // -0.5 is code -4194304, in bytes C0 00 00, so the first byte is enough to tell it from 0.25's
  // 20 00 00.
  EXPECT_EQ(f0[c->blockSize + 3], 0xC0);     // -0.5
  EXPECT_EQ(c->pending, 0u);
  EXPECT_EQ(c->BuildFields(3, 0), -1);

  // A short tail: 150 samples become a whole field padded with silence, never
  // the previous field again.
  std::vector<float> tail(150, 0.5f);
  const float* t[2] = {tail.data(), tail.data()};
  ASSERT_EQ(c->AddSamples(t, 2, 150), 0);
  std::shared_ptr<zok::IAudioSample> s;
  c->BuildFieldSample(s);
  ASSERT_TRUE(s);
  const auto* d = s->GetData()->GetInnerBuffer();
  EXPECT_EQ(s->GetData()->GetDataSize(), c->slots * c->blockSize);
  // The header counts the whole field, 801, and not the 150 samples that were there. The earlier
  // BuildFields calls have not moved the converter's own field count, so this is cadence index 0.
  EXPECT_EQ((d[1] << 8) | d[2], 801);
  // Sample 149 is the last real one, at byte 3 + 447 = 450; the padding starts at byte 453.
  EXPECT_EQ(d[3 + 3 * 149], 0x40);
  EXPECT_EQ(d[3 + 3 * 150], 0x00);
  EXPECT_EQ(s->GetTimeLimits().duration, 801);
  EXPECT_EQ(c->fieldCounter, 1u);
}

// The store holds 5760 samples a channel, and 5000 + 761 is one too many. The second run is
// refused whole, with no part of it taken.
TEST(AudioPCMConverter, StoreOverflowKeepsPending) {
  auto c = AudioPCMConverter::Create(1, 3);
  std::vector<float> a(5760, 0.f);
  const float* ch[1] = {a.data()};
  EXPECT_EQ(c->AddSamples(ch, 1, 5000), 0);
  EXPECT_EQ(c->AddSamples(ch, 1, 761), -1);
  EXPECT_EQ(c->pending, 5000u);
}

// A frame with one video sample and one server audio sample of four PCM
// channels, each block carrying N samples of the value v_c = c / 8.
std::shared_ptr<zok::ISampleContainer> ServerFrame(int videoSystem, std::uint32_t n, std::uint32_t blockSize) {
  auto frame = zok::CreateSampleContainer();
  auto vp = std::make_shared<zok::VideoParameters>();
  vp->SetVideoSystem(static_cast<VrkTbx::VideoSystem>(videoSystem));
  auto vtrack = zok::CreateTrack("v", 0, zok::kContentVideo, 1, zok::CreateTrackCreatorIdentifier(""));
  frame->AddSample(zok::CreateVideoSample(vp, zok::CreateChannelInfo(vtrack, {0}), zok::CreateBuffer(), {0, 1, 50, 1}));
  auto ap = std::make_shared<zok::OvxAudioParameters>();
  for (std::uint32_t c = 0; c < 4; ++c) ap->SetOvxAudioCodec(c, static_cast<zok::OvxAudioParameters::OvxAudioCodec>(1));
  std::vector<std::uint8_t> bytes(4 * blockSize, 0);
  for (std::uint32_t c = 0; c < 4; ++c) {
    std::uint8_t* b = bytes.data() + c * blockSize;
    // The count is stored high byte first: 960 is written as 03 C0.
    b[1] = static_cast<std::uint8_t>(n >> 8);
    b[2] = static_cast<std::uint8_t>(n);
    // Samples stop where the block ends while the header keeps N. With 2432-byte blocks and N =
    // 810, only 809 samples are written, which gives the over-long claim one of the tests needs.
    for (std::uint32_t i = 0; i < n && 3 + 3 * i + 2 < blockSize; ++i) FloatTo24BitBE(c / 8.0f, b + 3 + 3 * i);
  }
  auto atrack = zok::CreateTrack("a", 1, zok::kContentAudio, 4, zok::CreateTrackCreatorIdentifier(""));
  frame->AddSample(zok::CreateAudioSample(ap, zok::CreateChannelInfo(atrack, {0, 1, 2, 3}),
                                          zok::CreateBuffer(bytes.data(), static_cast<std::uint32_t>(bytes.size())),
                                          {0, 1, 48000, n}));
  return frame;
}

// Counts the audio samples other than the server ones, which the second argument leaves out of the
// list.
std::size_t FloatSamples(const zok::ISampleContainer& frame) {
  return frame.GetAudioSampleList(nullptr, std::make_shared<zok::OvxAudioParameters>()).size();
}

// A second pass with KEEP 1 still leaves four float samples, not eight, so the existing ones are
// reused. The last pass, with KEEP 0, takes the server sample away and leaves the floats.
TEST(FloatAudioHelper, ServerChannelsBecomeFloatSamplesRefilledOnASecondPass) {
  auto helper = IAudioHelperEx::Create(1);
  auto frame = ServerFrame(3, 960, 2944);
  ASSERT_EQ(helper->VrkToStandardFormat(frame, 1), 0);
  ASSERT_EQ(helper->VrkToStandardFormat(frame, 1), 0);
  const auto floats = frame->GetAudioSampleList(nullptr, std::make_shared<zok::OvxAudioParameters>());
  ASSERT_EQ(floats.size(), 4u);
  for (std::size_t c = 0; c < 4; ++c) {
    EXPECT_EQ(floats[c]->GetTimeLimits().duration, 960);
    ASSERT_EQ(floats[c]->GetData()->GetDataSize(), 960u * 4);
    const auto* f = reinterpret_cast<const float*>(floats[c]->GetData()->GetInnerBuffer());
    EXPECT_FLOAT_EQ(f[959], c / 8.0f);
  }
  EXPECT_EQ(frame->GetAudioSampleList(std::make_shared<zok::OvxAudioParameters>(), nullptr).size(), 1u);
  ASSERT_EQ(helper->VrkToStandardFormat(frame, 0), 0);
  EXPECT_TRUE(frame->GetAudioSampleList(std::make_shared<zok::OvxAudioParameters>(), nullptr).empty());
  EXPECT_EQ(FloatSamples(*frame), 4u);
}

// With 959 samples instead of 960 the helper still succeeds, but delivers full-length silence.
// Channel 3 is the one to look at, since its input was 0.375 and a zero cannot have come from the
// block.
TEST(FloatAudioHelper, WrongSampleCountGivesBlankAudioAt50HzAndFailsElsewhere) {
  auto helper = IAudioHelperEx::Create(1);
  auto pal = ServerFrame(3, 959, 2944);
  ASSERT_EQ(helper->VrkToStandardFormat(pal, 1), 0);
  const auto floats = pal->GetAudioSampleList(nullptr, std::make_shared<zok::OvxAudioParameters>());
  ASSERT_EQ(floats.size(), 4u);
  EXPECT_EQ(floats[3]->GetData()->GetDataSize(), 960u * 4);
  EXPECT_EQ(reinterpret_cast<const float*>(floats[3]->GetData()->GetInnerBuffer())[10], 0.0f);

  auto ntsc = ServerFrame(4, 700, 2432);
  EXPECT_EQ(helper->VrkToStandardFormat(ntsc, 1), 1);
  // A block claiming more samples than the buffer holds is never read past.
  auto over = ServerFrame(4, 810, 2432);
  // 810 samples need 3 + 2430 = 2433 bytes, one more than the 2432-byte block, so for the last
  // channel the run would end beyond the buffer.
  EXPECT_EQ(helper->VrkToStandardFormat(over, 1), 1);
}

// KEEP 0 removes the server sample, so the unfiltered list holds just the four converted ones.
// They have 3 bytes a sample, without the block header.
TEST(Pcm24AudioHelper, KeepsServerByteOrder) {
  auto helper = IAudioHelperEx::Create(0);
  auto frame = ServerFrame(3, 960, 2944);
  ASSERT_EQ(helper->VrkToStandardFormat(frame, 0), 0);
  const auto out = frame->GetAudioSampleList(nullptr, nullptr);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[1]->GetData()->GetDataSize(), 960u * 3);
  EXPECT_EQ(out[1]->GetData()->GetInnerBuffer()[0], 0x10);  // 1/8 big-endian
  EXPECT_EQ(IAudioHelperEx::Create(2), nullptr);
}

}  // namespace
