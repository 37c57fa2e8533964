// The audio file sink: containers of float audio pushed in become a wave
// file that ffprobe reads; what it refuses and what it ignores.

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "zok/core/audio/tests/audio_fixtures.h"
#include "zok/core/media/track.h"
#include "zokservices/writers/AudioSinkWriter.h"
#include "zokservices/writers/WritersExports.h"

namespace ts = qvn::testsupport;

namespace {

// One container per 1920 samples: each channel a mono track of float PCM.
std::vector<std::shared_ptr<zok::ISampleContainer>> Containers(const std::vector<float>& interleaved, int channels) {
    std::vector<std::shared_ptr<zok::ISampleContainer>> out;
    // The division drops an incomplete last frame, so the index below stays within the input.
    const size_t frames = interleaved.size() / channels;
    for (size_t at = 0; at < frames; at += 1920) {
        // The last container may be short: 5000 frames give 1920, 1920 and 1160.
        const size_t n = std::min<size_t>(1920, frames - at);
        auto c = zok::CreateSampleContainer();
        for (int ch = 0; ch < channels; ++ch) {
            std::vector<float> mono(n);
            // Picks one channel out of the interleaved frames: in stereo, at 1920, i 2 and ch 1
            // read element 1922 * 2 + 1 = 3845.
            for (size_t i = 0; i < n; ++i) mono[i] = interleaved[(at + i) * channels + ch];
            auto buffer = zok::CreateBuffer();
            buffer->Allocate(static_cast<uint32_t>(n * 4));
            buffer->SetData(reinterpret_cast<const uint8_t*>(mono.data()), static_cast<uint32_t>(n * 4));
            // Start and length count samples, so the second container starts at 1920, where the
            // first ends.
            c->AddSample(zok::CreateAudioSample(zok::test::FloatPcm(48000),
                                                zok::CreateChannelInfo(zok::test::AudioTrack(ch + 1), {0}), buffer,
                                                zok::TimeLimits(static_cast<int64_t>(at), 1, 48000, static_cast<int64_t>(n))));
        }
        out.push_back(c);
    }
    return out;
}

std::string Probe(const std::string& path, const std::string& entries) {
    // These output options print bare values, one per line without keys, which lets callers search
    // for a whole line or pass the text to std::stod.
    const auto r = ts::RunShell("ffprobe -v error -show_entries " + entries + " -of default=nw=1:nk=1 '" + path + "'");
    // An EXPECT, because gtest's ASSERT macros return void and cannot be used in a function
    // returning a string.
    EXPECT_TRUE(r.Ok()) << r.err;
    return r.out;
}

TEST(AudioFileSink, DecodedStereoBecomesAWaveFileFfprobeReads) {
    ASSERT_TRUE(ts::HaveProgram("ffmpeg"));
    ts::TempDir dir;
    const auto raw = ts::RunShell("ffmpeg -v error -f lavfi -i 'sine=f=440:r=48000:d=2' -f lavfi -i 'sine=f=660:r=48000:d=2' "
                                  "-filter_complex amerge=inputs=2 -f f32le -");
    ASSERT_TRUE(raw.Ok()) << raw.err;
    std::vector<float> pcm(raw.out.size() / 4);
    std::memcpy(pcm.data(), raw.out.data(), pcm.size() * 4);
    // Two seconds at 48000 Hz are 96000 frames of two floats each; the later sample loop relies on
    // this size.
    ASSERT_EQ(pcm.size(), 96000u * 2);

    const std::string target = dir.File("sink.wav").string();
    auto generic = zok::CreateGenericParameters();
    {
        // The sink lives only in this block: its end drops the last reference, so the file is
        // closed before ffprobe reads it.
        auto sink = zok::CreateFileMediaSink(target, 5, generic);
        ASSERT_NE(sink, nullptr);
        auto* writer = dynamic_cast<zok::AudioSinkWriter*>(sink.get());
        ASSERT_NE(writer, nullptr);
        EXPECT_EQ(writer->GetGenericParameters(), generic);
        for (const auto& c : Containers(pcm, 2)) sink->PushSample(c);
        // Nothing, and a container without audio, add nothing.
        sink->PushSample(nullptr);
        sink->PushSample(zok::CreateSampleContainer());
    }
    // ffprobe prints the codec, the rate, then the channel count, so the count is a line of its
    // own between two newlines.
    const std::string streams = Probe(target, "stream=codec_name,sample_rate,channels");
    EXPECT_NE(streams.find("pcm_s16le"), std::string::npos) << streams;
    EXPECT_NE(streams.find("48000"), std::string::npos) << streams;
    // The writer was set up for one channel: the file holds the first.
    EXPECT_NE(streams.find("\n1\n"), std::string::npos) << streams;
    const double duration = std::stod(Probe(target, "format=duration"));
    EXPECT_NEAR(duration, 2.0, 0.001);
    // The first channel's samples are the decoded tone's, within 16-bit rounding.
    const auto back = ts::RunShell("ffmpeg -v error -i '" + target + "' -map_channel 0.0.0 -f f32le -");
    ASSERT_TRUE(back.Ok()) << back.err;
    std::vector<float> first(back.out.size() / 4);
    std::memcpy(first.data(), back.out.data(), first.size() * 4);
    // Must hold before the loop, which reads pcm at twice each index; it also shows that no sample
    // was lost or padded.
    ASSERT_EQ(first.size(), 96000u);
    double worst = 0;
    // Even elements belong to the 440 Hz input; the other channel carries 660 Hz, so a mix-up
    // would show as a large difference.
    for (size_t i = 0; i < first.size(); ++i) worst = std::max(worst, double(std::abs(first[i] - pcm[i * 2])));
    // The bound is two 16-bit steps of 1/32768.
    EXPECT_LT(worst, 1.0 / 16384);
}

TEST(AudioFileSink, OtherFamiliesGiveNoSinkAndFailuresRaise) {
    ts::TempDir dir;
    // Includes both neighbours of the accepted value 5.
    for (const zok::WrapperFamily family : {0, 4, 6}) {
        SCOPED_TRACE(family);
        EXPECT_EQ(zok::CreateFileMediaSink(dir.File("x.wav").string(), family, nullptr), nullptr);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.wav")));
    // A write the wave writer refuses is raised, not lost: after a flush its
    // file is finished; a reset starts the file again.
    const std::string target = dir.File("once.wav").string();
    auto sink = zok::CreateFileMediaSink(target, 5, nullptr);
    ASSERT_NE(sink, nullptr);
    // 11520 floats in stereo make three containers of 1920 frames, 0.04 s each.
    const auto blocks = Containers(std::vector<float>(1920 * 2 * 3, 0.25f), 2);
    sink->PushSample(blocks[0]);
    sink->Flush();
    try {
        sink->PushSample(blocks[1]);
        ADD_FAILURE() << "a write after the flush was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "[Writer->WriteVideoFrame failed] [ value1 (-1) is not == value2 (0) ]\n");
    }
    // 1920 / 48000 = 0.04: the refused block added nothing to the finished file.
    EXPECT_NEAR(std::stod(Probe(target, "format=duration")), 0.04, 1e-6);
    // Starting again discards the first block: the two that follow give 0.08 s, where appending
    // would give 0.12.
    sink->Reset();
    sink->PushSample(blocks[1]);
    sink->PushSample(blocks[2]);
    // This is the pointer's reset, not the sink's: it destroys the sink, which finishes the file
    // before the probe.
    sink.reset();
    EXPECT_NEAR(std::stod(Probe(target, "format=duration")), 0.08, 1e-6);

    // A folder that does not exist: the writer's set-up fails.
    try {
        zok::CreateFileMediaSink(dir.File("missing/folder/x.wav").string(), 5, nullptr);
        ADD_FAILURE() << "an unwritable target was accepted";
    } catch (const std::runtime_error& e) {
        // Only the start of the message is compared, since the value after it is the writer's own
        // error code.
        EXPECT_EQ(std::string(e.what()).rfind("[Writer->Initialize failed] [ value1 (", 0), 0u) << e.what();
    }
}

}  // namespace
