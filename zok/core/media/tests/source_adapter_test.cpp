/*
 * Tests the adapter that puts a chain of decoding filters between a media source and its reader,
 * so that the reader gets the format it asked for. SyntheticPcmSource produces numbered 16-bit
 * blocks, DecoderFactory builds a DelayingPcmDecoder inside a nanny, and Pipeline joins them
 * behind the adapter. A read on the adapter pulls blocks from the source, pushes them through the
 * decoder and returns float samples, which Unpack checks and Expected predicts. Every PCM value
 * follows from its sample index and channel, so a lost, repeated or swapped sample shows up as a
 * wrong number. DefineOutput has to come before the first read, because it selects the source's
 * channels and builds the filters.
 */
#include "zok/core/media/source_adapter.h"

#include "zok/core/media/filter_nanny.h"
#include "zok/core/media/tests/media_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace zok;
using test::ErrorText;
using Channels = std::vector<int32_t>;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kChannels = 4;

// The value of a channel at a sample index, unique per pair and exact as a
// float after decoding.
int16_t Pcm(int64_t index, int32_t channel) { return static_cast<int16_t>(index * 8 + channel); }
// The factor 8 in Pcm leaves room for channels 0 to 7, so index 64 of channel 3 is 515. The
// largest value in these tests is 255 * 8 + 3 = 2043, well inside int16_t. Dividing by 32768, a
// power of two, is exact, so tests may compare floats with ==.
float Decoded(int64_t index, int32_t channel) { return static_cast<float>(Pcm(index, channel)) / 32768.0f; }

// Sample size 2 and depth 16 describe the int16_t values that Block writes, and the two must
// change together.
std::shared_ptr<PCMAudioParameters> IntegerPcm(uint32_t rate = kRate) {
    auto parameters = std::make_shared<PCMAudioParameters>();
    parameters->SetAudioSampleRate(rate);
    parameters->SetPCMType(pcm_type_Integer);
    parameters->SetAudioMuxType(audio_mux_type_Multi);
    parameters->SetSampleSize(2);
    parameters->SetBitsDepth(16);
    return parameters;
}

std::shared_ptr<PCMAudioParameters> FloatPcm() {
    auto parameters = std::make_shared<PCMAudioParameters>();
    parameters->SetAudioSampleRate(kRate);
    parameters->SetPCMType(pcm_type_Float);
    return parameters;
}

// Interleaved 16-bit PCM of one 4-channel track in blocks of a fixed length,
// delivering the channels it is asked for in the order asked.
class SyntheticPcmSource final : public IMediaSource {
public:
    // The order matters: GetDefaultOutput reads m_parameters and track, so both have to be set
    // before m_selected is filled from it.
    SyntheticPcmSource(int blocks, uint32_t blockLength)
        : track(test::MakeTrack(7, kChannels)), m_blocks(blocks), m_blockLength(blockLength) {
        m_parameters = IntegerPcm();
        m_selected = GetDefaultOutput();
        m_channels = {0, 1, 2, 3};
    }

    // For audio only the channels of the first info are taken over; the format stays the source's
    // own 16-bit PCM whatever was asked. An output without audio becomes the selection as it
    // stands, and m_channels keeps its old value.
    void DefineOutput(std::shared_ptr<const IInfoContainer> output) override {
        log.push_back("DefineOutput");
        defined = output;
        const auto audio = output->GetAudioInfoList();
        if (audio.empty()) {
            m_selected = output;
            return;
        }
        m_channels = audio.front()->GetChannelInfo()->GetChannels();
        auto selected = CreateInfoContainer();
        selected->AddInfo(CreateAudioInfo(m_parameters, CreateChannelInfo(track, m_channels)));
        m_selected = selected;
    }
    // m_last is the index of the block delivered last. At the end it is parked on m_blocks, not on
    // the last block, so a following GetPrevSample returns the last block again: with 4 blocks it
    // goes to 4, and stepping back gives 3.
    std::shared_ptr<const ISampleContainer> GetNextSample() override {
        ++reads;
        if (m_last + 1 >= m_blocks) {
            m_last = m_blocks;
            return nullptr;
        }
        return Block(++m_last);
    }
    // The mirror image: running off the front parks m_last at -1, so the next forward read
    // delivers block 0.
    std::shared_ptr<const ISampleContainer> GetPrevSample() override {
        ++reads;
        if (m_last - 1 < 0) {
            m_last = -1;
            return nullptr;
        }
        return Block(--m_last);
    }
    std::shared_ptr<IInfoContainer> GetDefaultOutput() override {
        auto defaults = CreateInfoContainer();
        defaults->AddInfo(CreateAudioInfo(m_parameters, CreateChannelInfo(track, {})));
        return defaults;
    }
    std::shared_ptr<const IInfoContainer> GetSelectedMedia() override { return m_selected; }
    void GotoStart() override {
        log.push_back("GotoStart");
        m_last = -1;
    }
    void GotoEnd() override {
        log.push_back("GotoEnd");
        m_last = m_blocks;
    }
    // Takes position.time as a count of samples at kRate and rounds it down to the start of a
    // block. m_last is set one block short, so that the next forward read delivers the block
    // found: time 128 with blocks of 64 gives m_last = 1, a result of 128, and block 2 next.
    MediaTime GotoTime(const MediaTime& position) override {
        log.push_back("GotoTime");
        m_last = static_cast<int>(position.time / m_blockLength) - 1;
        return MediaTime((m_last + 1) * int64_t{m_blockLength}, TimeScale(1, kRate));
    }
    // The argument is both input and result: it comes back as the start, in seconds, of the block
    // that contains it.
    void GotoTimeOffset(double& seconds) override {
        log.push_back("GotoTimeOffset");
        m_last = static_cast<int>(seconds * kRate / m_blockLength) - 1;
        seconds = (m_last + 1) * double(m_blockLength) / kRate;
    }
    bool IsOpen() override { return true; }
    // Only logged; the read position stays, so a reset after a seek does not undo the seek.
    void Reset() override { log.push_back("Reset"); }
    TimeLimits GetTimeLimits() override { return TimeLimits(0, 1, kRate, int64_t{m_blocks} * m_blockLength); }
    void SetParameters(std::shared_ptr<const IGenericParameters> parameters) override { options = parameters; }
    std::shared_ptr<void> GetContext() override { return nullptr; }

    // Changes the format the source delivers from now on (as a reader does
    // when a seek lands in another part of a file).
    void ChangeRate(uint32_t rate) {
        // Both objects are replaced, not edited, so a container that a caller got from
        // GetSelectedMedia earlier still describes the old rate and can be compared with the new
        // one.
        m_parameters = IntegerPcm(rate);
        auto selected = CreateInfoContainer();
        selected->AddInfo(CreateAudioInfo(m_parameters, CreateChannelInfo(track, m_channels)));
        m_selected = selected;
    }

    std::shared_ptr<const ITrack> track;
    std::shared_ptr<const IInfoContainer> defined;
    std::shared_ptr<const IGenericParameters> options;
    // Records the calls whose order matters to a test. Reads are counted in reads instead.
    std::vector<std::string> log;
    int reads = 0;

private:
    std::shared_ptr<const ISampleContainer> Block(int index) const {
        std::vector<int16_t> interleaved;
        // Writes one value per channel for each sample index, in the order the channels were asked
        // for. Block 1 of 64 samples with channels {1, 3} therefore begins with Pcm(64, 1) = 513
        // and Pcm(64, 3) = 515.
        for (uint32_t i = 0; i < m_blockLength; ++i) {
            for (int32_t channel : m_channels) interleaved.push_back(Pcm(int64_t{index} * m_blockLength + i, channel));
        }
        auto buffer = CreateBuffer(reinterpret_cast<const uint8_t*>(interleaved.data()),
                                   static_cast<uint32_t>(interleaved.size() * sizeof(int16_t)));
        auto container = CreateSampleContainer();
        container->AddSample(CreateAudioSample(IntegerPcm(m_parameters->GetAudioSampleRate()),
                                               CreateChannelInfo(track, m_channels), buffer,
                                               TimeLimits(int64_t{index} * m_blockLength, 1, kRate, m_blockLength)));
        return container;
    }

    std::shared_ptr<PCMAudioParameters> m_parameters;
    std::shared_ptr<const IInfoContainer> m_selected;
    Channels m_channels;
    int m_blocks;
    uint32_t m_blockLength;
    // The position before block 0, the same as after GotoStart.
    int m_last = -1;
};

// Decodes interleaved 16-bit PCM into one float sample per requested
// channel, holding back the last `delay` samples of each push until more
// input comes or it is flushed (as a decoder with look-ahead does).
class DelayingPcmDecoder final : public IMediaFilter {
public:
    explicit DelayingPcmDecoder(uint32_t delay) : m_delay(delay) {}

    // Splits the interleaved input into one queue per output channel. The channels come from
    // m_output, so Configure has to be called first, and an output with no audio info queues
    // nothing.
    void PushSample(std::shared_ptr<const ISampleContainer> samples) override {
        ++pushes;
        for (const auto& sample : samples->GetAllAudioSamples()) {
            const Channels carried = sample->GetChannelInfo()->GetChannels();
            const auto* values = reinterpret_cast<const int16_t*>(sample->GetData()->GetInnerBuffer());
            const auto frames = static_cast<uint32_t>(sample->GetTimeLimits().duration);
            // The start is taken from the input only while nothing is held. Otherwise m_start
            // already points at the oldest held sample, and the new block's start would skip it:
            // after block 0 and a pop it is 54, and has to stay 54 when block 1 arrives with start
            // 64.
            if (m_pending.empty() || m_pending.begin()->second.empty()) m_start = sample->GetTimeLimits().start;
            for (const auto& info : m_output->GetAudioInfoList()) {
                const int32_t channel = info->GetChannelInfo()->GetChannels().front();
                // Position of the channel inside one interleaved frame. If {1, 3} is carried,
                // channel 3 is at 1, and its value in frame i is values[i * 2 + 1].
                const auto at = std::find(carried.begin(), carried.end(), channel) - carried.begin();
                auto& queue = m_pending[channel];
                for (uint32_t i = 0; i < frames; ++i) {
                    queue.push_back(static_cast<float>(values[i * carried.size() + at]) / 32768.0f);
                }
            }
        }
    }
    // Gives what exceeds the delay, or everything once flushed. Holding 64 with a delay of 10
    // gives 54; holding the 10 left plus the next 64 gives 64. The comparison before the
    // subtraction keeps the unsigned result from wrapping when less than the delay is held, and
    // nothing to give returns null.
    std::shared_ptr<const ISampleContainer> PopSample() override {
        const std::size_t held = m_pending.empty() ? 0 : m_pending.begin()->second.size();
        const std::size_t give = m_flushed ? held : (held > m_delay ? held - m_delay : 0);
        if (give == 0) return nullptr;
        auto out = CreateSampleContainer();
        for (const auto& info : m_output->GetAudioInfoList()) {
            auto& queue = m_pending[info->GetChannelInfo()->GetChannels().front()];
            std::vector<float> values(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(give));
            queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(give));
            auto buffer = CreateBuffer(reinterpret_cast<const uint8_t*>(values.data()),
                                       static_cast<uint32_t>(values.size() * sizeof(float)));
            out->AddSample(CreateAudioSample(CreateAudioParameters(info->GetParameters()),
                                             CreateChannelInfo(info->GetChannelInfo()), buffer,
                                             TimeLimits(m_start, 1, kRate, static_cast<int64_t>(give))));
        }
        // Moved on only after the loop, so that all channels of one pop carry the same start.
        m_start += static_cast<int64_t>(give);
        return out;
    }
    void Initialize() override {}
    void Configure(std::shared_ptr<const IInfoContainer> input, std::shared_ptr<const IInfoContainer> output) override {
        m_input = std::move(input);
        m_output = std::move(output);
    }
    std::shared_ptr<const IInfoContainer> GetInputMedia() const override { return m_input; }
    std::shared_ptr<const IInfoContainer> GetOutputMedia() const override { return m_output; }
    // Drops the held samples and ends the flushed state, so the delay applies again. m_start can
    // stay as it is, because the next push finds empty queues and sets it.
    void Reset() override {
        ++resets;
        m_pending.clear();
        m_flushed = false;
    }
    bool IsSynchronous() const override { return true; }
    // Only marks the state; the held samples come out with the next PopSample. The mark lasts
    // until Reset.
    void Flush() override {
        ++flushes;
        m_flushed = true;
    }
    void Close() override {}

    int pushes = 0;
    int resets = 0;
    int flushes = 0;

private:
    uint32_t m_delay;
    std::shared_ptr<const IInfoContainer> m_input;
    std::shared_ptr<const IInfoContainer> m_output;
    // Held values by channel, oldest first; m_start is the time of the first one in each queue.
    std::map<int32_t, std::deque<float>> m_pending;
    int64_t m_start = 0;
    bool m_flushed = false;
};

class DecoderFactory final : public IMediaFilterFactory {
public:
    explicit DecoderFactory(uint32_t delay) : m_delay(delay) {}
    // Keeps a direct pointer to the newest decoder, since the caller gets only the nanny around it
    // and tests need the flush counter. The inputs are stored as pointers, so a test can check
    // that a chain was built from the very container the source has selected.
    MediaFilterList CreateMediaFilter(std::shared_ptr<const IInfoContainer> input,
                                      std::shared_ptr<const IInfoContainer> output) override {
        ++created;
        decoder = std::make_shared<DelayingPcmDecoder>(m_delay);
        auto nanny = CreateMediaFilterNanny(decoder);
        nanny->Initialize();
        nanny->Configure(input, output);
        inputs.push_back(input);
        return {nanny};
    }

    int created = 0;
    std::shared_ptr<DelayingPcmDecoder> decoder;
    std::vector<std::shared_ptr<const IInfoContainer>> inputs;

private:
    uint32_t m_delay;
};

// Float PCM of the given channels of the source's track, one info each.
std::shared_ptr<IInfoContainer> Wanted(const std::shared_ptr<const ITrack>& track, const Channels& channels) {
    auto wanted = CreateInfoContainer();
    for (int32_t channel : channels) wanted->AddInfo(CreateAudioInfo(FloatPcm(), CreateChannelInfo(track, {channel})));
    return wanted;
}

// One read of the adapter reduced to plain values: the span shared by its samples and the floats
// of each channel.
struct Read {
    int64_t start = 0;
    int64_t duration = 0;
    std::map<int32_t, std::vector<float>> values;  // by channel
};

// Checks the container carries exactly the wanted layout (one float sample
// per requested channel, all on one span) and returns its content.
Read Unpack(const std::shared_ptr<const ISampleContainer>& container, const Channels& channels,
            const std::shared_ptr<const ITrack>& track) {
    Read read;
    EXPECT_TRUE(container);
    // The function returns a value, so gtest's ASSERT macros can't be used in it. A null container
    // is reported above and then leaves with an empty Read instead of being dereferenced.
    if (!container) return read;
    const auto samples = container->GetAllAudioSamples();
    EXPECT_EQ(samples.size(), channels.size());
    EXPECT_TRUE(container->GetVideoSampleList(nullptr, nullptr).empty());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto& sample = samples[i];
        const Channels carried = sample->GetChannelInfo()->GetChannels();
        EXPECT_EQ(carried.size(), 1u);
        EXPECT_EQ(sample->GetTrack(), track);
        auto parameters = std::dynamic_pointer_cast<const PCMAudioParameters>(sample->GetParameters());
        EXPECT_TRUE(parameters && parameters->GetPCMType() == pcm_type_Float && parameters->GetAudioSampleRate() == kRate);
        const TimeLimits& limits = sample->GetTimeLimits();
        EXPECT_EQ(limits.timeScale.numerator, 1u);
        EXPECT_EQ(limits.timeScale.denominator, kRate);
        // The first sample sets the span and the others have to match it, so channels that drift
        // apart in time fail here.
        if (i == 0) {
            read.start = limits.start;
            read.duration = limits.duration;
        }
        EXPECT_EQ(limits.start, read.start);
        EXPECT_EQ(limits.duration, read.duration);
        // Four bytes per float: a read of 54 samples holds 216 bytes.
        EXPECT_EQ(sample->GetData()->GetDataSize(), limits.duration * 4);
        std::vector<float> values(static_cast<std::size_t>(limits.duration));
        std::memcpy(values.data(), sample->GetData()->GetInnerBuffer(), values.size() * sizeof(float));
        read.values[carried.front()] = values;
    }
    // Together with the equal count above, this shows that each of the distinct requested channels
    // came exactly once.
    for (int32_t channel : channels) EXPECT_TRUE(read.values.count(channel)) << "channel " << channel;
    return read;
}

// Expected(192, 54, 3) covers indexes 192 to 245 and begins with 1539 / 32768.
std::vector<float> Expected(int64_t start, int64_t length, int32_t channel) {
    std::vector<float> values;
    for (int64_t i = start; i < start + length; ++i) values.push_back(Decoded(i, channel));
    return values;
}

// Four blocks of 64 make a stream of 256 samples. The delay is shorter than a block, so even a
// single block yields output. Members are initialised in the order they are declared: source and
// factory have to stay above adapter, and channels and source above wanted.
struct Pipeline {
    static constexpr int kBlocks = 4;
    static constexpr uint32_t kBlock = 64;
    static constexpr uint32_t kDelay = 10;
    // Deliberately not in track order, so that a test can tell the order asked from the order the
    // source is given.
    Channels channels{3, 1};
    std::shared_ptr<SyntheticPcmSource> source = std::make_shared<SyntheticPcmSource>(kBlocks, kBlock);
    std::shared_ptr<DecoderFactory> factory = std::make_shared<DecoderFactory>(kDelay);
    std::shared_ptr<IMediaSource> adapter = CreateSourceAdapter(source, factory);
    std::shared_ptr<IInfoContainer> wanted = Wanted(source->track, channels);

    // Every Pipeline therefore starts with one chain built and one DefineOutput in the source's
    // log; counts in the tests include these.
    Pipeline() { adapter->DefineOutput(wanted); }
    Read Next() { return Unpack(adapter->GetNextSample(), channels, source->track); }
    Read Prev() { return Unpack(adapter->GetPrevSample(), channels, source->track); }
};

TEST(MediaSourceAdapter, AsksTheSourceForOneStreamOfEveryRequestedChannel) {
    Pipeline p;
    // One audio info in the source's own format, channels in the order of
    // the requested infos (track order), the filters built from what the
    // source then selects.
    const auto defined = p.source->defined->GetAudioInfoList();
    ASSERT_EQ(defined.size(), 1u);
    EXPECT_EQ(defined[0]->GetChannelInfo()->GetChannels(), (Channels{1, 3}));
    EXPECT_EQ(defined[0]->GetTrack(), p.source->track);
    auto parameters = std::dynamic_pointer_cast<const PCMAudioParameters>(defined[0]->GetParameters());
    ASSERT_TRUE(parameters);
    EXPECT_EQ(parameters->GetPCMType(), pcm_type_Integer);
    // Exactly one chain was built, by the Pipeline constructor. The next check compares pointers:
    // the factory must get the source's selection itself, not what was sent to DefineOutput.
    ASSERT_EQ(p.factory->inputs.size(), 1u);
    EXPECT_EQ(p.factory->inputs[0], p.source->GetSelectedMedia());
    // The adapter reports what it delivers, not what the source delivers.
    EXPECT_EQ(p.adapter->GetSelectedMedia(), p.wanted);

    // A channel asked twice is carried twice.
    auto twice = CreateInfoContainer();
    twice->AddInfo(CreateAudioInfo(FloatPcm(), CreateChannelInfo(p.source->track, {2})));
    twice->AddInfo(CreateAudioInfo(FloatPcm(), CreateChannelInfo(p.source->track, {2})));
    p.adapter->DefineOutput(twice);
    EXPECT_EQ(p.source->defined->GetAudioInfoList()[0]->GetChannelInfo()->GetChannels(), (Channels{2, 2}));
}

TEST(MediaSourceAdapter, DefineOutputPassesVideoOnAndLeavesSourceAloneWithoutMedia) {
    Pipeline p;
    // An output without media must not reach the source, so defined keeps pointing at the same
    // container. The chain is rebuilt all the same, which takes created from 1 to 2.
    const auto before = p.source->defined;
    auto nothing = CreateInfoContainer();
    p.adapter->DefineOutput(nothing);
    EXPECT_EQ(p.source->defined, before);
    EXPECT_EQ(p.factory->created, 2);
    EXPECT_EQ(p.factory->inputs.back(), p.source->GetSelectedMedia());

    auto video = CreateInfoContainer();
    video->AddInfo(CreateVideoInfo(CreateVideoParameters(VCodecFamily_DV),
                                   CreateChannelInfo(test::MakeTrack(1, 1, kContentVideo), {})));
    // Unlike audio, which is merged into a new info, the video request arrives at the source as
    // the same object.
    p.adapter->DefineOutput(video);
    EXPECT_EQ(p.source->defined, video);
}

TEST(MediaSourceAdapter, DefineOutputErrors) {
    Pipeline p;
    // Channel 0 of two different tracks. One read of the source covers one track only, and the
    // message names the ids 8 and 7.
    auto twoTracks = Wanted(p.source->track, {0});
    twoTracks->AddInfo(CreateAudioInfo(FloatPcm(), CreateChannelInfo(test::MakeTrack(8, 2), {0})));
    EXPECT_EQ(ErrorText([&] { p.adapter->DefineOutput(twoTracks); }),
              "[Source can not read multi track] [ value1 (8) is not == value2 (7) ]\n");
    // Stored before it was checked.
    EXPECT_EQ(p.adapter->GetSelectedMedia(), twoTracks);

    EXPECT_EQ(ErrorText([&] { p.adapter->DefineOutput(nullptr); }), "[media source failed] [ Pointer is null ]\n");
    EXPECT_EQ(ErrorText([&] { CreateSourceAdapter(nullptr, p.factory); }),
              "[media source failed] [ Pointer is null ]\n");
    // A null source is refused on creation, but a missing factory only shows when DefineOutput
    // needs to build the filters.
    auto withoutFactory = CreateSourceAdapter(p.source, nullptr);
    EXPECT_EQ(ErrorText([&] { withoutFactory->DefineOutput(p.wanted); }), "[no filter factory] [ Pointer is null ]\n");
}

// The whole stream comes out once, in order, in the channel layout asked
// for; what the decoder holds back comes out when the source runs dry.
TEST(MediaSourceAdapter, ReadsForwardThroughADelayingFilter) {
    Pipeline p;
    std::map<int32_t, std::vector<float>> all;
    int64_t next = 0;
    std::vector<int64_t> durations;
    // One call per block and one more for the remainder. The first block gives 64 - 10 = 54
    // samples, the next three 10 + 64 - 10 = 64 each, and the last call flushes out the final 10,
    // in all 256.
    for (int call = 0; call < Pipeline::kBlocks + 1; ++call) {
        const Read r = p.Next();
        // Each read must begin where the previous one stopped: 0, 54, 118, 182, 246.
        EXPECT_EQ(r.start, next);
        next += r.duration;
        durations.push_back(r.duration);
        for (auto& [channel, values] : r.values) all[channel].insert(all[channel].end(), values.begin(), values.end());
    }
    EXPECT_EQ(durations, (std::vector<int64_t>{54, 64, 64, 64, 10}));
    for (int32_t channel : p.channels) {
        EXPECT_EQ(all[channel], Expected(0, Pipeline::kBlocks * Pipeline::kBlock, channel)) << channel;
    }
    EXPECT_EQ(p.factory->decoder->flushes, 1);
    // At the end: flushed and drained once more, then the end of the media.
    EXPECT_EQ(p.adapter->GetNextSample(), nullptr);
    EXPECT_EQ(p.factory->decoder->flushes, 2);
}

// Backwards, each block but the last is completed from its successor with
// what the decoder held back, so every span is exact.
TEST(MediaSourceAdapter, ReadsBackwardThroughADelayingFilter) {
    Pipeline p;
    p.adapter->GotoEnd();
    constexpr int64_t kBlock = Pipeline::kBlock;
    // The last block has no successor to push the held samples out, so only 192 to 245 arrive and
    // 246 to 255 are missing.
    const Read last = p.Prev();
    EXPECT_EQ(last.start, 3 * kBlock);
    EXPECT_EQ(last.duration, kBlock - Pipeline::kDelay);
    for (int32_t channel : p.channels) EXPECT_EQ(last.values.at(channel), Expected(3 * kBlock, 54, channel));

    // From here on a successor is known. For block 2, samples 182 to 191 stay in the decoder until
    // block 3 follows it, which makes the span 128 to 191 complete.
    for (int block = Pipeline::kBlocks - 2; block >= 0; --block) {
        SCOPED_TRACE("block " + std::to_string(block));
        const Read r = p.Prev();
        EXPECT_EQ(r.start, block * kBlock);
        EXPECT_EQ(r.duration, kBlock);
        for (int32_t channel : p.channels) EXPECT_EQ(r.values.at(channel), Expected(block * kBlock, kBlock, channel));
    }
    // At the beginning the first block goes through the chain once more.
    const Read again = p.Prev();
    // Block 0 comes a second time, now without a successor and so 54 samples long. Only the read
    // after that reports the beginning of the media.
    EXPECT_EQ(again.start, 0);
    EXPECT_EQ(again.duration, kBlock - Pipeline::kDelay);
    EXPECT_EQ(p.adapter->GetPrevSample(), nullptr);
}

TEST(MediaSourceAdapter, ForwardReadForgetsTheBackwardSuccessor) {
    Pipeline p;
    p.adapter->GotoEnd();
    // The source's last delivered block goes from 4 after GotoEnd to 3, 2, then 3 with the forward
    // read and 2 again.
    p.Prev();
    p.Prev();  // block 2, completed from block 3
    EXPECT_NE(p.adapter->GetNextSample(), nullptr);  // block 3
    const Read back = p.Prev();                       // block 2 again
    EXPECT_EQ(back.start, 2 * int64_t{Pipeline::kBlock});
    // Without a remembered successor the block comes out short again.
    EXPECT_EQ(back.duration, Pipeline::kBlock - Pipeline::kDelay);
}

// A source that keeps delivering nothing usable is not the end of the media.
TEST(MediaSourceAdapter, ReadBudgetRunsOutLoudly) {
    // This source only answers for the selected media and the default output; the reads below come
    // from Endless, which replaces it.
    auto source = std::make_shared<SyntheticPcmSource>(1, 1);
    auto adapter = CreateSourceAdapter(source, std::make_shared<DecoderFactory>(0));
    // Nothing of what the source delivers matches: video requested.
    auto video = CreateInfoContainer();
    video->AddInfo(CreateVideoInfo(CreateVideoParameters(VCodecFamily_DV),
                                   CreateChannelInfo(test::MakeTrack(1, 1, kContentVideo), {})));
    // Has to come before SetSource, so that the filters are already built when the first read is
    // made. A decoder configured for video has no audio info to queue samples for and keeps
    // popping null.
    adapter->DefineOutput(video);
    // Every read returns a container, never null, so the adapter can't take it for the end of the
    // media. The sample in it has no channels and a duration of 0.
    struct Endless final : test::StillMediaSource {
        std::shared_ptr<IMediaSource> inner;
        int reads = 0;
        void DefineOutput(std::shared_ptr<const IInfoContainer> o) override { inner->DefineOutput(o); }
        std::shared_ptr<const ISampleContainer> GetNextSample() override { return Read(); }
        std::shared_ptr<const ISampleContainer> GetPrevSample() override { return Read(); }
        std::shared_ptr<const ISampleContainer> Read() {
            ++reads;
            auto c = CreateSampleContainer();
            c->AddSample(CreateAudioSample(IntegerPcm(), CreateChannelInfo(test::MakeTrack(2, 1), {}), CreateBuffer(),
                                           TimeLimits(0, 1, kRate, 0)));
            return c;
        }
        std::shared_ptr<IInfoContainer> GetDefaultOutput() override { return inner->GetDefaultOutput(); }
        std::shared_ptr<const IInfoContainer> GetSelectedMedia() override { return inner->GetSelectedMedia(); }
    };
    auto endless = std::make_shared<Endless>();
    endless->inner = source;
    // SetSource is called on the concrete type, so the cast relies on CreateSourceAdapter making a
    // MediaSourceAdapter.
    static_cast<MediaSourceAdapter&>(*adapter).SetSource(endless);
    EXPECT_EQ(ErrorText([&] { adapter->GetNextSample(); }),
              "[the filter chain gave no output for 200 containers read forwards from the source] \n");
    EXPECT_EQ(endless->reads, 200);
    // Counting starts again to show that the limit of 200 belongs to a single call: the failed
    // forward read leaves a full budget for the backward one.
    endless->reads = 0;
    EXPECT_EQ(ErrorText([&] { adapter->GetPrevSample(); }),
              "[the filter chain gave no output for 200 containers read backwards from the source] \n");
    EXPECT_EQ(endless->reads, 200);
    // The error of a source that can't seek reaches the caller unchanged.
    EXPECT_EQ(ErrorText([&] { adapter->GotoTime(MediaTime()); }), "The method or operation is not implemented.");
}

TEST(MediaSourceAdapter, FilterOutputThatMatchesNothingFails) {
    // The decoder labels its output with the channels it was configured for;
    // a factory that configures it for other channels than requested makes
    // it deliver samples nobody asked for.
    struct Mislabelling final : IMediaFilterFactory {
        std::shared_ptr<const ITrack> track;
        MediaFilterList CreateMediaFilter(std::shared_ptr<const IInfoContainer> input,
                                          std::shared_ptr<const IInfoContainer>) override {
            // With no delay the decoder gives output for the first block, so the mismatch shows on
            // the first read.
            auto nanny = CreateMediaFilterNanny(std::make_shared<DelayingPcmDecoder>(0));
            nanny->Initialize();
            nanny->Configure(input, Wanted(track, {0}));
            return {nanny};
        }
    };
    auto source = std::make_shared<SyntheticPcmSource>(2, 8);
    auto factory = std::make_shared<Mislabelling>();
    // Using the source's own track leaves the channel as the only difference between what is
    // delivered and what was asked for.
    factory->track = source->track;
    auto adapter = CreateSourceAdapter(source, factory);
    // Building the chain succeeds; the wrong label is noticed only when samples come out.
    adapter->DefineOutput(Wanted(source->track, {1}));
    EXPECT_EQ(ErrorText([&] { adapter->GetNextSample(); }),
              "[filter returned samples that do not match configuration] \n");
}

TEST(MediaSourceAdapter, SeeksResetInTheirOrderAndRebuildOnNewFormat) {
    Pipeline p;
    // Removes the DefineOutput entry left by the Pipeline constructor.
    p.source->log.clear();
    p.adapter->GotoTime(MediaTime(128, TimeScale(1, kRate)));
    double offset = 64.0 / kRate;
    p.adapter->GotoTimeOffset(offset);
    p.adapter->GotoStart();
    p.adapter->GotoEnd();
    // Read in pairs: GotoTime resets before the source moves, while the other three seeks reset
    // after it. The log records this order, so moving a reset in the adapter fails here.
    EXPECT_EQ(p.source->log, (std::vector<std::string>{"Reset", "GotoTime", "GotoTimeOffset", "Reset", "GotoStart",
                                                       "Reset", "GotoEnd", "Reset"}));
    // 64 samples are exactly the start of block 1, so rounding down to a block leaves the offset
    // unchanged.
    EXPECT_DOUBLE_EQ(offset, 64.0 / kRate);
    // Four seeks within one format keep the chain that the constructor built.
    EXPECT_EQ(p.factory->created, 1);

    // Seeking into media of another format rebuilds the chain from it.
    p.source->ChangeRate(44100);
    // The change of rate alone does nothing to the adapter; the seek is what makes it notice the
    // new selection and build a second chain.
    p.adapter->GotoStart();
    EXPECT_EQ(p.factory->created, 2);
    EXPECT_EQ(p.factory->inputs.back(), p.source->GetSelectedMedia());
}

TEST(MediaSourceAdapter, ForwardsOptionsAndQueriesToTheSource) {
    Pipeline p;
    auto options = CreateGenericParameters();
    p.adapter->SetParameters(options);
    EXPECT_EQ(p.source->options, options);
    // The duration is the source's 4 x 64 = 256 samples, not shortened by the decoder's delay.
    EXPECT_EQ(p.adapter->GetTimeLimits().duration, Pipeline::kBlocks * int64_t{Pipeline::kBlock});
    EXPECT_TRUE(p.adapter->IsOpen());
    EXPECT_EQ(p.adapter->GetContext(), nullptr);
}

TEST(MediaSourceAdapterFactory, AdaptsEverySourceItMakes) {
    struct Sources final : IMediaSourceFactory {
        int made = 0;
        std::shared_ptr<IMediaSource> CreateMediaSource() override {
            ++made;
            return std::make_shared<SyntheticPcmSource>(2, 16);
        }
    };
    auto sources = std::make_shared<Sources>();
    auto factory = CreateMediaSourceAdapterFactory(sources, std::make_shared<DecoderFactory>(0));
    auto first = factory->CreateMediaSource();
    auto second = factory->CreateMediaSource();
    // One source per adapter, so that two readers do not move each other's position.
    EXPECT_EQ(sources->made, 2);
    EXPECT_NE(first, second);
    ASSERT_TRUE(dynamic_cast<MediaSourceAdapter*>(first.get()));
    // The track has to come from this very adapter: each source makes its own track object, and
    // Unpack compares tracks by pointer.
    auto track = first->GetDefaultOutput()->GetAudioInfoList()[0]->GetTrack();
    first->DefineOutput(Wanted(track, {2}));
    const Read r = Unpack(first->GetNextSample(), {2}, track);
    // The factory's delay is 0, so the first read returns the whole block of 16 samples.
    EXPECT_EQ(r.values.at(2), Expected(0, 16, 2));
}

}  // namespace
