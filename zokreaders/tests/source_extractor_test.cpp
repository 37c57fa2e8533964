// The MPEG stream audio source over ffmpeg's own streams: streams described
// and selected, frames delivered as ffmpeg writes them, stepping back,
// seeking by time, time limits of growing and wrapping streams.
#include "zokreaders/SourceExtractor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/extractors/MpegExtractor.h"
#include "zok/core/media/audio_info.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/tests/media_test_support.h"
#include "zok/core/media/track.h"
#include "zokreaders/tests/log_capture.h"
#include "zokreaders/tests/reader_test_support.h"

namespace {

using qvn::testsupport::Ffmpeg;
using qvn::testsupport::ReadFile;
using qvn::testsupport::RunShell;
using qvn::testsupport::TempDir;
using readerstest::Logged;
using zok::test::ErrorText;

// A sample copied out of its container, so that tests can keep many of them and compare them
// later.
struct Read {
    std::string bytes;
    zok::TimeLimits limits;
};

// Turns the null container that marks either end of the stream into nullopt, and checks in passing
// that each container holds a single audio sample.
std::optional<Read> Take(const std::shared_ptr<const zok::ISampleContainer>& c) {
    if (!c) return std::nullopt;
    const auto samples = c->GetAllAudioSamples();
    EXPECT_EQ(samples.size(), 1u);
    const auto data = samples.at(0)->GetData();
    return Read{std::string(reinterpret_cast<const char*>(data->GetInnerBuffer()), data->GetDataSize()),
                samples.at(0)->GetTimeLimits()};
}

// One timed data unit as the extractor reads it.
struct Unit {
    std::string bytes;
    double pts;
};

// Reads a stream straight from the extractor, without the source, to give the tests their
// reference bytes and timestamps. Streams count from 0. The loop stops at the first result other
// than 0, be it the end or an error, so callers check that enough units came back.
std::vector<Unit> ExtractorUnits(const std::string& path, int stream) {
    std::unique_ptr<CExtractor> e(CreateExtractor(path, kMpegExtractAudio, -1, 1));
    EXPECT_TRUE(e);
    if (!e) return {};
    for (int k = 0; k < stream; ++k) e->SelectNextStream();
    std::vector<Unit> units;
    // Reused for each read, with the unit copied out of it; 65536 bytes is the most one unit may
    // have.
    std::vector<uint8_t> buffer(65536);
    while (true) {
        uint32_t n = 0;
        uint64_t at = 0;
        // Set again for each read, so a unit the extractor gives no time to shows -1 and not the
        // time of the unit before it.
        double pts = -1;
        if (e->GetNextData(buffer.data(), uint32_t(buffer.size()), &n, &at, &pts, nullptr, 0, 0) != 0) break;
        units.push_back({std::string(reinterpret_cast<const char*>(buffer.data()), n), pts});
    }
    return units;
}

// Encodes the streams once for the suite. Most tests open a source and read without calling
// DefineOutput, which reads the first audio stream.
class ExtractorSource : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir("qvn-srcx-");
        const std::string sine = "-f lavfi -i sine=frequency=";
        Ffmpeg(sine + "1000:duration=2 -ar 48000 -ac 2 -c:a mp2 -b:a 192k -f mp2 " + Path("a.mp2"));
        // Three streams, the third mono, on 4 s.
        const std::string three = sine + "440:duration=4 " + sine + "660:duration=4 " + sine +
                                  "880:duration=4 -map 0 -map 1 -map 2 -ar 48000 -ac:a:0 2 -ac:a:1 2 -ac:a:2 1 "
                                  "-c:a mp2 -b:a:0 192k -b:a:1 192k -b:a:2 96k ";
        // Both containers get the same encoder arguments, so their third streams hold the same
        // frames and one reference serves for both.
        Ffmpeg(three + "-f mpegts " + Path("three.ts"));
        Ffmpeg(three + "-f mpeg " + Path("three.mpg"));
        // Copied and not encoded again: the file holds the third stream's frames exactly as they
        // lie in the transport stream.
        Ffmpeg("-i " + Path("three.ts") + " -map 0:a:2 -c copy -f mp2 " + Path("third.mp2"));
        // 204-byte packets: 16 parity bytes after each.
        const std::string ts = ReadFile(Path("three.ts"));
        std::string ts204;
        // Every 188 bytes are followed by 16 filler bytes, 204 in all. A tail shorter than a
        // packet would be dropped.
        for (size_t at = 0; at + 188 <= ts.size(); at += 188) ts204 += ts.substr(at, 188) + std::string(16, '\xff');
        dir->WriteFile("three204.ts", ts204);
        // Audio beside video of changing detail: bytes no longer proportional to time.
        Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25:duration=6 -f lavfi -i \"sine=frequency=500:duration=6\" "
               "-f lavfi -i mandelbrot=size=320x240:rate=25 -filter_complex \"[0:v][2:v]blend=all_expr='if(lt(T,3),A,B)'"
               ",format=yuv420p[v]\" -map \"[v]\" -map 1:a -t 6 -c:v mpeg2video -q:v 2 -c:a mp2 -ar 48000 -ac 2 "
               "-b:a 128k -f mpegts " + Path("av.ts"));
        // Timestamps that pass 2^33 ticks about one second in.
        Ffmpeg(sine + "700:duration=3 -ar 48000 -ac 2 -c:a mp2 -output_ts_offset 95441.0 -f mpegts " + Path("wrap.ts"));
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static std::string Path(const std::string& name) { return dir->FileString(name); }
    // The cast to the concrete class gives tests the counters and the position that the interface
    // lacks. A refused file throws before the cast is reached.
    static std::shared_ptr<zok::SourceExtractor> Open(const std::string& name) {
        auto source = zok::CreateSourceExtractor(Path(name), zok::kContentAudio,
                                                 std::make_shared<readerstest::StreamAnalysers>(), nullptr);
        return std::dynamic_pointer_cast<zok::SourceExtractor>(source);
    }
    static TempDir* dir;
};
TempDir* ExtractorSource::dir = nullptr;

// Reads from the current position, not from the start, and leaves the source at its end.
std::vector<Read> ReadAll(zok::IMediaSource& source) {
    std::vector<Read> out;
    while (auto r = Take(source.GetNextSample())) out.push_back(*r);
    return out;
}

std::string Joined(const std::vector<Read>& reads) {
    std::string all;
    for (const auto& r : reads) all += r.bytes;
    return all;
}

TEST_F(ExtractorSource, ElementaryStreamIsOneTrackOfItsFrames) {
    // Created before the source, so that messages logged from opening onwards are captured.
    Logged log;
    auto source = Open("a.mp2");
    ASSERT_TRUE(source);
    const auto infos = source->GetDefaultOutput()->GetAudioInfoList();
    ASSERT_EQ(infos.size(), 1u);
    const auto track = infos[0]->GetChannelInfo()->GetTrack();
    EXPECT_EQ(track->GetTrackName(), "TS Extractor Audio Track");
    EXPECT_EQ(track->GetTrackId(), 0);
    EXPECT_EQ(track->GetNumChannels(), 2u);
    EXPECT_EQ(infos[0]->GetParameters()->GetAudioCodecFamily(), zok::ACodecFamily_Mpeg);
    EXPECT_EQ(infos[0]->GetParameters()->GetAudioSampleRate(), 48000u);

    const auto reads = ReadAll(*source);
    // Comparing the joined bytes with the file shows that no frame is lost, repeated or altered.
    EXPECT_EQ(Joined(reads), ReadFile(Path("a.mp2")));
    ASSERT_FALSE(reads.empty());
    // Timed by the stream's own clock: 1152 samples a frame, back to back.
    for (std::size_t k = 0; k < reads.size(); ++k) {
        EXPECT_EQ(reads[k].limits.duration, 1152) << k;
        EXPECT_EQ(reads[k].limits.start, std::int64_t(k) * 1152) << k;
    }
    // The extractor's end of stream is logged as a result, while the caller just gets an empty
    // sample.
    EXPECT_TRUE(log.capture->Saw("+++ extractor returned error 2"));
    const auto limits = source->GetTimeLimits();
    EXPECT_EQ(limits.start, 0);
    EXPECT_EQ(limits.timeScale.denominator, 48000u);
    // Measured from the first timestamp to the last, so the last frame's own length isn't in it:
    // ten frames would give 9 * 1152 = 10368, not 11520.
    EXPECT_EQ(limits.duration, std::int64_t(reads.size() - 1) * 1152);

    // A tag after the last frame ends the frames, and loses none.
    dir->WriteFile("tagged.mp2", ReadFile(Path("a.mp2")) + "TAG" + std::string(125, 'x'));
    // The tag is 3 + 125 = 128 bytes. It must not be delivered as audio, nor cost the frame in
    // front of it.
    EXPECT_EQ(Joined(ReadAll(*Open("tagged.mp2"))), ReadFile(Path("a.mp2")));
}

// Each container and packet size gives the third stream's frames exactly as
// ffmpeg copies them out, whatever channels the caller asks for.
TEST_F(ExtractorSource, ThirdStreamOfEachContainerIsFfmpegsThirdStream) {
    const std::string third = ReadFile(Path("third.mp2"));
    // The number of frames comes from ffprobe and not from the code under test, so the sum of
    // durations below has an independent check.
    const auto probe = RunShell("ffprobe -v error -select_streams a:2 -count_packets -show_entries stream=nb_read_packets "
                                "-of csv=p=0 '" + Path("three.ts") + "'");
    ASSERT_TRUE(probe.Ok()) << probe.err;
    const std::int64_t frames = std::stoll(probe.out);
    for (const char* name : {"three.ts", "three204.ts", "three.mpg"}) {
        SCOPED_TRACE(name);
        auto source = Open(name);
        ASSERT_TRUE(source);
        const auto infos = source->GetDefaultOutput()->GetAudioInfoList();
        ASSERT_EQ(infos.size(), 3u);
        std::vector<std::uint32_t> channels;
        for (std::size_t i = 0; i < infos.size(); ++i) {
            EXPECT_EQ(infos[i]->GetChannelInfo()->GetTrack()->GetTrackId(), int(i));
            EXPECT_EQ(infos[i]->GetChannelInfo()->GetTrack()->GetTrackName(), "TS Extractor Audio Track");
            channels.push_back(infos[i]->GetChannelInfo()->GetTrack()->GetNumChannels());
        }
        // Only the third stream is mono, which also proves the order of the tracks.
        EXPECT_EQ(channels, (std::vector<std::uint32_t>{2, 2, 1}));

        // Asked with the first stream's parameters, as a caller that knows one
        // coding per file does: the samples keep the third stream's own.
        auto config = zok::CreateInfoContainer();
        // Combines the stereo parameters of track 0 with the mono track 2. The track must decide
        // what is read and the stream itself how it is described.
        config->AddInfo(zok::CreateAudioInfo(infos[0]->GetParameters(),
                                             zok::CreateChannelInfo(infos[2]->GetChannelInfo()->GetTrack(), {0})));
        source->DefineOutput(config);
        const auto selected = source->GetSelectedMedia()->GetAudioInfoList().at(0);
        EXPECT_EQ(selected->GetChannelInfo()->GetNumberChannels(), 1u);
        // The channel count of a packet is found on the MPEG parameters only; if the cast fails,
        // the source has described the stream as some other coding.
        const auto coded = std::dynamic_pointer_cast<const zok::MpegAudioParameters>(selected->GetParameters());
        ASSERT_TRUE(coded);
        EXPECT_EQ(coded->GetNumberOfChannelsPerPacket(), 1u);
        const auto reads = ReadAll(*source);
        EXPECT_EQ(Joined(reads), third);
        std::int64_t samples = 0;
        for (const auto& r : reads) samples += r.limits.duration;
        // Summed instead of checked read by read, so it holds however the frames are grouped into
        // units. At 1152 samples a frame, a frame that was delivered but not timed would leave the
        // sum short.
        EXPECT_EQ(samples, frames * 1152);
    }
}

TEST_F(ExtractorSource, OutputMustHoldExactlyOneAudioInfo) {
    auto source = Open("three.ts");
    ASSERT_TRUE(source);
    // Two tracks that are each valid alone: the source delivers one stream, so the count is
    // refused, not the tracks. An empty container fails the same check, and a null one is caught
    // earlier with its own message.
    auto two = zok::CreateInfoContainer();
    two->AddInfo(source->GetDefaultOutput()->GetAudioInfoList().at(0));
    two->AddInfo(source->GetDefaultOutput()->GetAudioInfoList().at(1));
    EXPECT_EQ(ErrorText([&] { source->DefineOutput(two); }),
              "[empty audio config given to audiosourcereader] [ value1 (2) is not == value2 (1) ]\n");
    EXPECT_EQ(ErrorText([&] { source->DefineOutput(zok::CreateInfoContainer()); }),
              "[empty audio config given to audiosourcereader] [ value1 (0) is not == value2 (1) ]\n");
    EXPECT_EQ(ErrorText([&] { source->DefineOutput(nullptr); }), "[SourceReader initialize failed] [ Pointer is null ]\n");
}

// Backwards, the units come again latest first with the times they had
// forwards; before the first one there is nothing.
TEST_F(ExtractorSource, PrevSampleRetracesTheUnitsRead) {
    // One file with a container around the audio and one without.
    for (const char* name : {"three.ts", "a.mp2"}) {
        SCOPED_TRACE(name);
        Logged log;
        auto source = Open(name);
        ASSERT_TRUE(source);
        std::vector<Read> forwards;
        // Take is dereferenced unchecked, so the files must hold at least six units; both are far
        // longer.
        for (int k = 0; k < 6; ++k) forwards.push_back(*Take(source->GetNextSample()));
        // The position is now behind unit 5, so the first step back returns unit 5 itself, the
        // last one read.
        for (int k = 5; k >= 0; --k) {
            const auto back = Take(source->GetPrevSample());
            ASSERT_TRUE(back) << k;
            EXPECT_EQ(back->bytes, forwards[k].bytes) << k;
            EXPECT_EQ(back->limits.start, forwards[k].limits.start) << k;
        }
        // At the beginning a step back gives an empty sample and a log message, not an exception.
        EXPECT_FALSE(source->GetPrevSample());
        EXPECT_TRUE(log.capture->Saw("Extractor BOF in GetPrev"));
        // And forwards again from the first unit.
        EXPECT_EQ(Take(source->GetNextSample())->bytes, forwards[0].bytes);
    }
}

// A seek lands on the unit holding t and reports that unit's timestamp,
// within 5 coarse and 29 fine reads or steps.
TEST_F(ExtractorSource, GotoTimeOffsetLandsOnTheUnitHoldingTheTime) {
    // The three files differ in how bytes relate to time: several streams interleaved, video of
    // changing size beside the audio, and bare frames of equal length.
    for (const char* name : {"three.ts", "av.ts", "a.mp2"}) {
        SCOPED_TRACE(name);
        // Stream 0 fits here because the source below reads its first stream when no output is
        // defined.
        const auto units = ExtractorUnits(Path(name), 0);
        ASSERT_GT(units.size(), 20u);
        auto source = Open(name);
        ASSERT_TRUE(source);
        const double first = units.front().pts;
        // Not in ascending order, so that seeks go backwards as well as forwards from where the
        // last one ended.
        for (const double into : {0.37, 1.234, 1.71, 1.01, 0.05}) {
            double t = first + into;
            // The last unit that starts before t.
            std::size_t expected = 0;
            // The margin of one sample means that a unit starting at t itself isn't counted as
            // before it. In a.mp2, with 24 ms frames from 0, the offset 0.37 gives unit 15, which
            // starts at 0.36.
            for (std::size_t k = 0; k < units.size(); ++k)
                if (units[k].pts < t - 1.0 / 48000) expected = k;
            source->GotoTimeOffset(t);
            // t is overwritten with the time reached, so a caller sees how far the seek missed its
            // request.
            EXPECT_DOUBLE_EQ(t, units[expected].pts) << into;
            EXPECT_LE(source->GetLastSeekCost(), 5u + 29u) << into;
            // The position is kept in ticks of 1/48000 s, and the conversion cuts off the
            // fraction.
            EXPECT_EQ(source->GetPosition(), std::int64_t(units[expected].pts * 48000)) << into;
            const auto next = Take(source->GetNextSample());
            ASSERT_TRUE(next);
            // The time alone would not prove the seek; the data read next has to be that of the
            // same unit.
            EXPECT_EQ(next->bytes, units[expected].bytes) << into;
        }
        // Before the first timestamp: the start, reported back.
        double before = first - 0.5;
        source->GotoTimeOffset(before);
        EXPECT_DOUBLE_EQ(before, first);
        // This read also sets up the check after the refused seek, as it leaves the source in
        // front of the second unit.
        EXPECT_EQ(Take(source->GetNextSample())->bytes, units.front().bytes);
        // Past the last one: refused, the position kept.
        double past = units.back().pts + 10;
        EXPECT_NE(ErrorText([&] { source->GotoTimeOffset(past); }).find("[Goto time offset exceeds file limits] [ value1 ("),
                  std::string::npos);
        // Had the refused seek moved the source to the end or back to the start, this would not be
        // the second unit.
        EXPECT_EQ(Take(source->GetNextSample())->bytes, units[1].bytes);
    }
}

TEST_F(ExtractorSource, WrappedTimestampsKeepIncreasing) {
    const auto units = ExtractorUnits(Path("wrap.ts"), 0);
    ASSERT_GT(units.size(), 4u);
    // 95443.7176888888 s is the period of the 33-bit timestamps at 90 kHz, 2^33 / 90000. The
    // difference comes to 86400 s, so this asserts that the first timestamp lies high, before the
    // wrap.
    ASSERT_GT(units.front().pts, 95443.7176888888 - 9043.717688888806);
    // Together with the line above it makes sure that the stream really passes the wrap; otherwise
    // the checks below would prove nothing about it.
    ASSERT_LT(units.back().pts, 10.0) << "the fixture's timestamps do not wrap";
    auto source = Open("wrap.ts");
    ASSERT_TRUE(source);
    const auto limits = source->GetTimeLimits();
    EXPECT_EQ(limits.start, std::int64_t(units.front().pts * 48000));
    // The last timestamp is small again and gets one period added before the subtraction. With a
    // first one of 95442 s and a last one of 2 s, the duration is 2 + 95443.7 - 95442 = 3.7 s, not
    // a negative number.
    EXPECT_EQ(limits.duration, std::int64_t((units.back().pts + 95443.7176888888 - units.front().pts) * 48000));
    // A time after the wrap is sought as the wrapped value plus the period.
    double t = units.back().pts + 95443.7176888888 - 0.3;
    source->GotoTimeOffset(t);
    // The time reported must be on the same unwrapped scale as the time asked for. The two checks
    // below place it before the request but less than 0.2 s away.
    EXPECT_GT(t, 95443.7176888888);
    EXPECT_LT(t, units.back().pts + 95443.7176888888 - 0.3);
    EXPECT_GT(t, units.back().pts + 95443.7176888888 - 0.5);
}

// Time limits are measured again only when the file size changed.
TEST_F(ExtractorSource, GrowingFileIsMeasuredAgainOnlyWhenItGrew) {
    const std::string ts = ReadFile(Path("three.ts"));
    // Rounded down to whole packets by integer division, so the first half doesn't end inside a
    // packet: 1000 bytes would give 500 / 188 = 2 packets, or 376 bytes.
    const std::size_t half = ts.size() / 2 / 188 * 188;
    const auto path = dir->WriteFile("growing.ts", ts.substr(0, half));
    auto source = Open("growing.ts");
    ASSERT_TRUE(source);
    const auto before = source->GetTimeLimits();
    // Taken after the first measurement, so the count already includes it and the repeated call
    // must add nothing.
    const auto scans = source->GetEndScanCount();
    const auto again = source->GetTimeLimits();
    EXPECT_EQ(again.duration, before.duration);
    EXPECT_EQ(source->GetEndScanCount(), scans);
    // Writes the rest into the same file while the source has it open, so growth is noticed by a
    // source in use and not by opening it anew.
    qvn::testsupport::WriteAt(path, half, ts.substr(half));
    const auto grown = source->GetTimeLimits();
    // One further scan is enough for the new size, and it looks for the end only: the start stays
    // as first measured.
    EXPECT_EQ(source->GetEndScanCount(), scans + 1);
    EXPECT_GT(grown.duration, before.duration + 48000);
    EXPECT_EQ(grown.start, before.start);
    const auto whole = Open("three.ts")->GetTimeLimits();
    // The limits of the file that grew must equal those of one opened when complete, so nothing of
    // the shorter measurement may remain.
    EXPECT_EQ(grown.duration, whole.duration);
}

// Audio PES headers stripped of their timestamps: no duration can be told,
// and every call looks again.
TEST_F(ExtractorSource, NoTimestampsGiveZeroDurationMeasuredAgain) {
    std::string ts = ReadFile(Path("wrap.ts"));
    for (std::size_t at = 0; at + 188 <= ts.size(); at += 188) {
        auto* p = reinterpret_cast<unsigned char*>(&ts[at]);
        // Only a packet with the sync byte 0x47 and the payload start bit 0x40 can carry a PES
        // header at the start of its payload.
        if (p[0] != 0x47 || !(p[1] & 0x40)) continue;
        std::size_t payload = 4;
        // Both bits set means an adaptation field stands before the payload: one length byte plus
        // the length it gives. With p[4] = 7 the payload begins at 4 + 1 + 7 = 12.
        if ((p[3] & 0x30) == 0x30) payload += 1 + p[4];
        // Skips packets without room for the nine fixed header bytes, so the accesses below stay
        // inside this packet.
        if (payload + 9 > 188) continue;
        unsigned char* pes = p + payload;
        // The start code 00 00 01 with a stream id from C0 to DF marks MPEG audio. The top two
        // bits of byte 7 say which timestamps follow; clearing them declares none, while the
        // header length is unchanged and the audio still begins at the same place.
        if (pes[0] == 0 && pes[1] == 0 && pes[2] == 1 && pes[3] >= 0xC0 && pes[3] <= 0xDF) pes[7] &= 0x3F;
    }
    dir->WriteFile("nopts.ts", ts);
    auto source = Open("nopts.ts");
    ASSERT_TRUE(source);
    // Opening may have scanned already, so the count is compared with its value after opening and
    // not with zero.
    const auto scans = source->GetEndScanCount();
    const auto limits = source->GetTimeLimits();
    EXPECT_EQ(limits.duration, 0);
    EXPECT_EQ(limits.start, 0);
    EXPECT_EQ(source->GetEndScanCount(), scans + 1);
    // Missing timestamps cost the duration but not the data: samples are still delivered.
    EXPECT_TRUE(Take(source->GetNextSample()));
}

TEST_F(ExtractorSource, FilesWithoutMpegAudioAreRefused) {
    // A single repeated byte, so neither a transport packet nor an MPEG audio frame can be
    // recognised in it.
    dir->WriteFile("noise.bin", std::string(8192, '\x5a'));
    // Sound audio in a coding this source doesn't read. It is refused with the same message as
    // noise and as a file that doesn't exist.
    Ffmpeg("-f lavfi -i sine=duration=1 -c:a ac3 -f ac3 " + Path("a.ac3"));
    for (const char* name : {"noise.bin", "a.ac3", "missing.ts"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ErrorText([&] { Open(name); }), "[audio source could not be opened] [ Pointer is null ]\n");
    }
}

}  // namespace
