/*
 * Checks the XML mix-down, the channel-matrix routing and the matrix text parser on small float
 * frames whose values tell which channel they came from. MakeFrame builds the input, Mix wraps
 * entries in the document element, and Data reads an output back as floats. The samples refer to
 * memory owned by the Frame, so it has to live until the outputs have been compared. Several tests
 * loop over a table of cases and use SCOPED_TRACE to show which row failed.
 */
#include "transcoder/module/AudioMatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "zok/core/audio/audio_sample_list.h"
#include "zok/core/media/sample_container.h"

namespace {

// Owns both the floats and the container whose samples point at them. Don't resize a channel
// vector after MakeFrame: the samples would keep the old address.
struct Frame {
  std::vector<std::vector<float>> channels;
  std::shared_ptr<zok::ISampleContainer> container = zok::CreateSampleContainer();
};

// A frame of PCM float channels; channel c holds c + 1 + s / 1000 at sample s.
// `drop` leaves that channel's sample out (the track still says it exists).
std::unique_ptr<Frame> MakeFrame(int channels, int samples, int drop = -1) {
  auto f = std::make_unique<Frame>();
  f->channels.resize(channels);
  std::vector<float*> pointers;
  for (int c = 0; c < channels; ++c) {
    // Channel 1 holds 2.123 at sample 123, so a swapped channel or a shifted sample shows up in
    // the value. The pointer is taken after this loop because push_back may move the floats.
    for (int s = 0; s < samples; ++s) f->channels[c].push_back(static_cast<float>(c + 1) + s / 1000.0f);
    pointers.push_back(f->channels[c].data());
  }
  // The list is made for the full channel count and the dropped channel is left out afterwards,
  // which is why the track still counts it. The default of -1 matches no index and drops nothing.
  auto list = zok::CreateAudioSampleListCopyPointer(pointers.data(), samples, channels, 48000, 0.0);
  for (int c = 0; c < channels; ++c)
    if (c != drop) f->container->AddSample(list[c]);
  return f;
}

// A sample without a buffer gives an empty vector, which lets the tests tell missing data from
// silence. The data size is in bytes, hence the division by 4.
std::vector<float> Data(const std::shared_ptr<const zok::IAudioSample>& s) {
  const auto d = s->GetData();
  if (!d || !d->GetInnerBuffer()) return {};
  const auto* p = reinterpret_cast<const float*>(d->GetInnerBuffer());
  return std::vector<float>(p, p + d->GetDataSize() / 4);
}

std::string Mix(const std::string& entries) { return "<AudioMixDown>" + entries + "</AudioMixDown>"; }

TEST(MixDownXmlTest, GainsFromTheXml) {
  struct Case {
    const char* name;
    std::string xml;
    std::uint32_t rows, columns;
    std::vector<std::tuple<int, int, float>> cells;  // out, in, gain
  };
  // The matrix size follows the highest accepted indices plus one: in 3 and out 15 give 16 rows
  // and 4 columns, with unnamed cells at 0. Gains are 10^(dB / 20), so -6 gives 0.501187 and 20
  // gives 10. An entry without `out` ends the reading, so the valid one after it is lost too,
  // whereas an out-of-range index skips just its own entry.
  const std::vector<Case> cases = {
      {"diagonal", Mix(R"(<AudioMix in="0" out="0" levelAdjustment="0"/><AudioMix in="1" out="1" levelAdjustment="-6"/>)"),
       2, 2, {{0, 0, 1.0f}, {1, 1, 0.50118723f}, {0, 1, 0.0f}, {1, 0, 0.0f}}},
      {"out above 15 skipped", Mix(R"(<AudioMix in="3" out="17"/>)"), 0, 0, {}},
      {"out 15 grows", Mix(R"(<AudioMix in="3" out="15"/>)"), 16, 4, {{15, 3, 1.0f}, {0, 0, 0.0f}}},
      {"stops at missing out",
       Mix(R"(<AudioMix in="0" out="0"/><AudioMix in="1"/><AudioMix in="2" out="2"/>)"), 1, 1, {{0, 0, 1.0f}}},
      {"later entry wins", Mix(R"(<AudioMix in="0" out="0" levelAdjustment="-20"/><AudioMix in="0" out="0" levelAdjustment="20"/>)"),
       1, 1, {{0, 0, 10.0f}}},
      {"other children skipped", Mix(R"(<Other in="5" out="5"/><AudioMix in="1" out="0"/>)"), 1, 2, {{0, 1, 1.0f}}},
      {"negative other than -1 skipped", Mix(R"(<AudioMix in="-3" out="0"/><AudioMix in="0" out="-2"/>)"), 0, 0, {}},
      {"huge input skipped", Mix(R"(<AudioMix in="2000000000" out="0"/>)"), 0, 0, {}},
      {"not the document element", "<Root>" + Mix(R"(<AudioMix in="0" out="0"/>)") + "</Root>", 0, 0, {}},
      {"unparseable", "<AudioMixDown><AudioMix", 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = MakeMixDownProcessor(c.xml);
    // The sizes are asserted, not merely expected, so that Get is not called with indices outside
    // a matrix of the wrong size.
    ASSERT_EQ(p->OutputCount(), c.rows);
    ASSERT_EQ(p->InputCount(), c.columns);
    for (const auto& [out, in, gain] : c.cells) EXPECT_FLOAT_EQ(p->Gains().Get(out, in), gain);
  }
}

TEST(MixDownProcessTest, WeightedSumsPerOutput) {
  auto frame = MakeFrame(2, 480);
  // Output 0 = in0 + in1, 1 = in1 at -6 dB, 2 = in0 (0 dB), 3 = in0 at -300 dB (skipped),
  // 4 = in0 and in1 at -6 dB.
  const auto p = MakeMixDownProcessor(Mix(R"(<AudioMix in="0" out="0"/><AudioMix in="1" out="0"/>)"
                                          R"(<AudioMix in="1" out="1" levelAdjustment="-6"/>)"
                                          R"(<AudioMix in="0" out="2"/>)"
                                          R"(<AudioMix in="0" out="3" levelAdjustment="-300"/>)"
                                          R"(<AudioMix in="0" out="4" levelAdjustment="-6"/>)"
                                          R"(<AudioMix in="1" out="4" levelAdjustment="-6"/>)"));
  const auto out = p->Process(frame->container)->GetAllAudioSamples();
  ASSERT_EQ(out.size(), 5u);
  const double g = std::pow(10.0, -6.0 / 20.0);
  for (std::size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out[i]->GetChannelInfo()->GetChannels(), std::vector<std::int32_t>{static_cast<std::int32_t>(i)});
    EXPECT_EQ(out[i]->GetTrack()->GetTrackName(), "Audio mix down track");
    EXPECT_EQ(out[i]->GetTimeLimits().duration, 480);
  }
  const auto o0 = Data(out[0]), o1 = Data(out[1]), o2 = Data(out[2]), o3 = Data(out[3]), o4 = Data(out[4]);
  // The gain rounded to float and widened again, matching a gain stored as float but multiplied in
  // double. Using `g` itself could change the last bit and break the exact comparison of output 4.
  const double gf = static_cast<float>(g);
  ASSERT_EQ(o0.size(), 480u);
  for (int s : {0, 123, 479}) {
    EXPECT_FLOAT_EQ(o0[s], frame->channels[0][s] + frame->channels[1][s]);
    EXPECT_FLOAT_EQ(o1[s], static_cast<float>(static_cast<float>(g) * double{frame->channels[1][s]}));
    EXPECT_EQ(o2[s], frame->channels[0][s]);
    // -300 dB is a gain of 1e-15, which would leave a tiny nonzero value if it were applied. Exact
    // zero shows that the input was skipped.
    EXPECT_EQ(o3[s], 0.0f);
    // The running sum is rounded to float after the first input, then the second product is added
    // in double and rounded again. EXPECT_EQ pins this order of rounding, so accumulating wholly
    // in double or wholly in float may fail here. At sample 0 the inputs are 1 and 2, giving about
    // 1.5036.
    const float first = static_cast<float>(gf * frame->channels[0][s]);
    EXPECT_EQ(o4[s], static_cast<float>(double{first} + gf * frame->channels[1][s]));
  }
}

// An input that the track declares but the frame lacks counts as silence of the full 100 samples,
// and the other output is unaffected. XML that can't be parsed gives a processor with no outputs,
// not an error.
TEST(MixDownProcessTest, MissingInputsAndEmptyMatrices) {
  auto frame = MakeFrame(2, 100, /*drop=*/1);
  const auto p = MakeMixDownProcessor(Mix(R"(<AudioMix in="1" out="0"/><AudioMix in="0" out="1"/>)"));
  const auto out = p->Process(frame->container)->GetAllAudioSamples();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(Data(out[0]), std::vector<float>(100, 0.0f));
  EXPECT_EQ(Data(out[1]), frame->channels[0]);
  EXPECT_TRUE(MakeMixDownProcessor("garbage")->Process(frame->container)->GetAllAudioSamples().empty());
}

TEST(MixDownProcessTest, NonPcmAudioIsRefused) {
  auto c = zok::CreateSampleContainer();
  auto track = zok::CreateTrack("a", 0, zok::kContentAudio, 1, zok::CreateTrackCreatorIdentifier(""));
  c->AddSample(zok::CreateAudioSample(zok::CreateAudioParameters(zok::ACodecFamily_DolbyE),
                                      zok::CreateChannelInfo(track, {0}), zok::CreateBuffer(),
                                      zok::TimeLimits(0, 1, 48000, 4)));
  const auto p = MakeMixDownProcessor(Mix(R"(<AudioMix in="0" out="0"/>)"));
  try {
    p->Process(c);
    // Reached when Process throws nothing; without it the test would pass on accepted input.
    ADD_FAILURE() << "accepted";
  } catch (const std::runtime_error& e) {
    // Compares the whole message, trailing newline included, so a change of its wording has to be
    // made here as well.
    EXPECT_STREQ(e.what(), "[AudioMixDown bad input (not pcm)] [ value1 (3) is not == value2 (2) ]\n");
  }
}

// The position in the matrix is the output channel and the value is the source channel, so {1, 0,
// -1} swaps a stereo pair and adds a silent third output.
TEST(ChannelMatrixTest, RoutingTable) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> matrix;
    int drop;
    // Per output: the source channel whose data it holds, -1 silence, -2 no data.
    std::vector<int> expect;
  };
  // Negative values and channels beyond the track give zeros of the frame's length. A channel that
  // the track declares but whose sample is absent gives an output without data instead, unlike the
  // mix-down, which fills in zeros.
  const std::vector<Case> cases = {
      {"swap and silent third", {1, 0, -1}, -1, {1, 0, -1}},
      {"beyond the track", {5}, -1, {-1}},
      {"other negative", {-7, 0}, -1, {-1, 0}},
      {"same source twice", {0, 0}, -1, {0, 0}},
      {"missing sample", {1}, 1, {-2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto frame = MakeFrame(2, 64, c.drop);
    auto out = zok::CreateSampleContainer();
    RouteChannelMatrix(frame->container, c.matrix, *out);
    const auto audio = out->GetAllAudioSamples();
    ASSERT_EQ(audio.size(), c.expect.size());
    for (std::size_t i = 0; i < audio.size(); ++i) {
      EXPECT_EQ(audio[i]->GetChannelInfo()->GetChannels(), std::vector<std::int32_t>{static_cast<std::int32_t>(i)});
      // The outputs belong to a track as wide as the matrix, not to the two-channel source track.
      EXPECT_EQ(audio[i]->GetTrack()->GetNumChannels(), c.matrix.size());
      EXPECT_EQ(audio[i]->GetTimeLimits().duration, 64);
      const auto data = Data(audio[i]);
      if (c.expect[i] == -2) {
        EXPECT_TRUE(data.empty());
      } else if (c.expect[i] == -1) {
        EXPECT_EQ(data, std::vector<float>(64, 0.0f));
      } else {
        EXPECT_EQ(data, frame->channels[c.expect[i]]);
      }
    }
  }
}

// Compares addresses, not values: routing must pass the source buffer on without copying it.
// Writing to a routed output would therefore change the source as well.
TEST(ChannelMatrixTest, RoutedOutputsShareTheSourceData) {
  auto frame = MakeFrame(2, 16);
  auto out = zok::CreateSampleContainer();
  RouteChannelMatrix(frame->container, {1}, *out);
  const auto routed = out->GetAllAudioSamples();
  ASSERT_EQ(routed.size(), 1u);
  EXPECT_EQ(reinterpret_cast<const float*>(routed[0]->GetData()->GetInnerBuffer()), frame->channels[1].data());
}

TEST(ChannelMatrixTest, TextParsing) {
  struct Case {
    const char* text;
    std::vector<std::int32_t> values;
  };
  // Letters and punctuation separate numbers, so " 3  4 x5" gives 3, 4 and 5. A minus sign without
  // a digit directly after it ends the parsing and keeps what was read, and so does a number too
  // large for 32 bits: the 1 after 99999999999 is not returned.
  const Case cases[] = {{"1,2;-1", {1, 2, -1}}, {"abc", {}}, {"", {}}, {" 3  4 x5", {3, 4, 5}}, {"1 - 2", {1}},
                        {"99999999999 1", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseChannelMatrix(c.text), c.values);
  }
}

}  // namespace
