// The MP4 AAC source against ffmpeg's own decode of the same file, locally
// and over a real FTP server; what it refuses.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/testpeers/vsftpd_peer.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "zok/core/media/audio_info.h"
#include "zok/core/media/info_container.h"
#include "zok/core/media/sample_container.h"
#include "zokservices/mc/McExports.h"

namespace ts = qvn::testsupport;

namespace {

// Asks ffmpeg for the first audio stream as raw 16-bit little-endian values on standard output. A
// failed run is recorded as a test failure, but the function still returns whatever came out.
std::vector<int16_t> Reference(const std::string& file) {
    const auto r = ts::RunShell("ffmpeg -v error -i '" + file + "' -map 0:a:0 -f s16le -c:a pcm_s16le -");
    EXPECT_TRUE(r.Ok()) << r.err;
    // Two bytes make one value, and a stray odd byte at the end is dropped.
    std::vector<int16_t> out(r.out.size() / 2);
    std::memcpy(out.data(), r.out.data(), out.size() * 2);
    return out;
}

// Every chunk of the first track, in order.
std::vector<int16_t> ReadAll(zok::IMediaSource& source, std::vector<uint32_t>* chunkSizes) {
    // Only the first listed audio info is requested, and at(0) throws if the source lists none.
    auto request = zok::CreateInfoContainer();
    request->AddInfo(source.GetDefaultOutput()->GetAudioInfoList().at(0));
    source.DefineOutput(request);
    std::vector<int16_t> all;
    // The source reports its end by throwing, so the catch is the only way out of this loop. A
    // runtime error with another message also ends it, but fails the test.
    for (;;) {
        std::shared_ptr<const zok::ISampleContainer> c;
        try {
            c = source.GetNextSample();
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("no samples read"), std::string::npos) << e.what();
            break;
        }
        const auto samples = c->GetAllAudioSamples();
        EXPECT_EQ(samples.size(), 1u);
        const auto data = samples.at(0)->GetData();
        // Sizes are recorded in bytes per chunk, while the result counts 16-bit values: a chunk of
        // 7680 bytes adds 3840 values.
        if (chunkSizes) chunkSizes->push_back(data->GetDataSize());
        const size_t n = data->GetDataSize() / 2;
        const size_t at = all.size();
        all.resize(at + n);
        std::memcpy(all.data() + at, data->GetInnerBuffer(), n * 2);
    }
    return all;
}

// Ten times the log of signal power over error power, so a reference of 1000 that is off by 10
// throughout gives 10 * log10(1000000 / 100) = 40 dB. Only the common length is compared, which is
// why callers check the sizes separately. Without any error the result is 200, which avoids a
// division by zero.
double SnrDb(const std::vector<int16_t>& ref, const std::vector<int16_t>& got) {
    const size_t n = std::min(ref.size(), got.size());
    double signal = 0, noise = 0;
    for (size_t i = 0; i < n; ++i) {
        signal += double(ref[i]) * ref[i];
        noise += (double(ref[i]) - got[i]) * (double(ref[i]) - got[i]);
    }
    return noise == 0 ? 200 : 10 * std::log10(signal / noise);
}

// The tests share one generated file, encoded once for the suite because that is slow, and must
// leave it unchanged. Each test opens its own source on it.
class Mp4AacSource : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new ts::TempDir;
        mp4 = dir->FileString("tone.mp4");
        // The left and right channels carry different tones, so swapped or merged channels would
        // show up as noise against the reference. The 25 pictures a second matter too, since the
        // chunk size follows the picture rate.
        ts::Ffmpeg("-f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i "
                   "\"aevalsrc=0.4*sin(2*PI*440*t)|0.3*sin(2*PI*1000*t):s=48000\" -t 2 -map 0 -map 1 "
                   "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 192k '" + mp4 + "'");
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static ts::TempDir* dir;
    static std::string mp4;
};
ts::TempDir* Mp4AacSource::dir = nullptr;
std::string Mp4AacSource::mp4;

TEST_F(Mp4AacSource, FrameChunksOfSixteenBitPcmMatchFfmpegsDecode) {
    auto source = zok::CreateSourceMCMP4AAC(mp4, "", nullptr);
    ASSERT_NE(source, nullptr);
    const auto infos = source->GetDefaultOutput()->GetAudioInfoList();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0]->GetChannelInfo()->GetTrack()->GetNumChannels(), 2u);
    EXPECT_EQ(infos[0]->GetChannelInfo()->GetTrack()->GetTrackName(), "aac audio track (mc)");
    EXPECT_EQ(source->GetTimeLimits().timeScale.denominator, 48000u);
    std::vector<uint32_t> sizes;
    const auto got = ReadAll(*source, &sizes);
    // The loop below leaves out the last chunk, so it takes at least two for one full chunk to be
    // checked.
    ASSERT_GE(sizes.size(), 2u);
    // 25 pictures a second: 1920 samples of two 16-bit channels a chunk.
    for (size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], 1920u * 4) << i;
    // The last chunk holds what is left of the track and may be shorter.
    EXPECT_LE(sizes.back(), 1920u * 4);
    const auto ref = Reference(mp4);
    // The sizes count interleaved values, so the tolerance is one AAC frame of 1024 samples in
    // both channels.
    EXPECT_NEAR(double(got.size()), double(ref.size()), 2 * 1024.0);
    // The two decodes need not agree bit for bit; 30 dB allows an error power of a thousandth of
    // the signal's.
    EXPECT_GT(SnrDb(ref, got), 30.0);
}

TEST_F(Mp4AacSource, StepsBackSeeksAndStopsAtTheEnd) {
    auto source = zok::CreateSourceMCMP4AAC(mp4, "", nullptr);
    auto request = zok::CreateInfoContainer();
    request->AddInfo(source->GetDefaultOutput()->GetAudioInfoList().at(0));
    source->DefineOutput(request);
    // At the start, a step back gives the first chunk and stays there.
    const auto first = source->GetPrevSample()->GetAllAudioSamples().at(0);
    EXPECT_EQ(first->GetTimeLimits().start, 0);
    // Copies the values out, so the first chunk can still be compared after the source has read
    // again.
    const auto pcm = [](const zok::IAudioSample& s) {
        std::vector<int16_t> v(s.GetData()->GetDataSize() / 2);
        std::memcpy(v.data(), s.GetData()->GetInnerBuffer(), v.size() * 2);
        return v;
    };
    const std::vector<int16_t> a = pcm(*first);
    const auto again = source->GetNextSample()->GetAllAudioSamples().at(0);
    // The step back at the start did not move the position past the first chunk, so the next read
    // begins at 0 as well.
    EXPECT_EQ(again->GetTimeLimits().start, 0);
    const std::vector<int16_t> b = pcm(*again);
    EXPECT_EQ(a.size(), b.size());
    EXPECT_GT(SnrDb(a, b), 40.0);  // the same chunk, decoded again after a seek
    double t = 1.0;
    source->GotoTimeOffset(t);
    // Times count in 1/48000 s, so one second is 48000. That is also a chunk boundary, 25 chunks
    // of 1920 samples.
    EXPECT_EQ(source->GetNextSample()->GetAllAudioSamples().at(0)->GetTimeLimits().start, 48000);
    source->GotoEnd();
    try {
        source->GetNextSample();
        ADD_FAILURE() << "a read past the end gave samples";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("[no samples read]"), std::string::npos) << e.what();
    }
    EXPECT_THROW(source->GotoTime(zok::MediaTime{}), std::runtime_error);
}

TEST_F(Mp4AacSource, RefusesOtherRatesAndTwoTracksAtOnce) {
    const std::string other = dir->FileString("44k.mp4");
    ts::Ffmpeg("-f lavfi -i sine=f=440:r=44100 -t 1 -c:a aac '" + other + "'");
    try {
        // The rate is refused while the source is being created, before any output is defined.
        zok::CreateSourceMCMP4AAC(other, "", nullptr);
        ADD_FAILURE() << "44.1 kHz accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("mpeg open configuration failed"), std::string::npos) << e.what();
    }
    EXPECT_THROW(zok::CreateSourceMCMP4AAC(dir->FileString("missing.mp4"), "", nullptr), std::runtime_error);
    auto source = zok::CreateSourceMCMP4AAC(mp4, "", nullptr);
    auto two = zok::CreateInfoContainer();
    const auto info = source->GetDefaultOutput()->GetAudioInfoList().at(0);
    two->AddInfo(info);
    // A second info object with the same parameters and channels stands for the second selection.
    two->AddInfo(zok::CreateAudioInfo(info->GetParameters(), info->GetChannelInfo()));
    // Makes sure the container kept both entries; with a single one the refusal below would not be
    // put to the test.
    ASSERT_EQ(two->GetAudioInfoList().size(), 2u);
    try {
        source->DefineOutput(two);
        ADD_FAILURE() << "two infos accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("[can not select multiple track]"), std::string::npos) << e.what();
    }
}

// The read's size comes from the file's picture rate: one picture of 22,370 s
// of stereo 48 kHz audio is 4,295,040,000 bytes, 72,704 in 32 bits.
TEST_F(Mp4AacSource, RefusesAPictureRateNoReadCanHold) {
    // The second rate is refused although its size fits in 32 bits: 400 s * 48000 * 4 bytes =
    // 76,800,000. A check for wrap-around alone would let it pass.
    for (const char* rate : {"1/22370", "1/400"}) {
        const std::string file = dir->FileString("slow.mp4");
        // The video is a single picture, restamped by the output rate, and -ac 2 turns the mono
        // sine into the stereo the size calculation assumes.
        ts::Ffmpeg(std::string("-f lavfi -i color=size=64x48:rate=25:d=0.04 -f lavfi -i \"sine=f=440:r=48000:d=0.5\" "
                               "-map 0 -map 1 -r ") + rate + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -ac 2 -c:a aac '" +
                   file + "'");
        // Opening the file has to succeed, as the picture duration is only judged once an output
        // is defined.
        auto source = zok::CreateSourceMCMP4AAC(file, "", nullptr);
        auto request = zok::CreateInfoContainer();
        request->AddInfo(source->GetDefaultOutput()->GetAudioInfoList().at(0));
        try {
            source->DefineOutput(request);
            ADD_FAILURE() << rate << ": a read of one picture accepted";
            // Reached only if DefineOutput accepted the rate; a runtime error from the read then
            // meets the same message check.
            source->GetNextSample();
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("[picture duration out of range for one read]"), std::string::npos) << e.what();
        }
    }
    // A slow rate that fits: one read holds the whole half second.
    const std::string file = dir->FileString("still.mp4");
    // At one picture in 10 s a read may hold 10 * 48000 * 4 = 1,920,000 bytes, far more than the
    // roughly 96,000 bytes of half a second.
    ts::Ffmpeg("-f lavfi -i color=size=64x48:rate=25:d=0.04 -f lavfi -i \"sine=f=440:r=48000:d=0.5\" "
               "-map 0 -map 1 -r 1/10 -c:v libx264 -preset ultrafast -pix_fmt yuv420p -ac 2 -c:a aac '" + file + "'");
    auto source = zok::CreateSourceMCMP4AAC(file, "", nullptr);
    std::vector<uint32_t> sizes;
    const auto got = ReadAll(*source, &sizes);
    // The first read takes the whole track and the second reports the end, hence a single chunk.
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_NEAR(double(got.size()), double(Reference(file).size()), 2 * 1024.0);
}

TEST_F(Mp4AacSource, TheSameFileOverFtpReadsAlike) {
    // Declared before the server, so the directory it serves from is destroyed after it.
    ts::TempDir serverDir;
    qvn::testpeers::VsftpdPeer server(serverDir.Path());
    server.PutFile("tone.mp4", ts::ReadFile(mp4));
    auto local = zok::CreateSourceMCMP4AAC(mp4, "", nullptr);
    auto remote = zok::CreateSourceMCMP4AAC("ftp://anonymous:guest@" + server.Address() + "/tone.mp4", "", nullptr);
    const auto a = ReadAll(*local, nullptr);
    const auto b = ReadAll(*remote, nullptr);
    EXPECT_EQ(a.size(), b.size());
    // Both sources decode the same bytes, so the samples must be identical, not merely close.
    // EXPECT_TRUE keeps a mismatch from printing the vectors.
    EXPECT_TRUE(a == b);
}

}  // namespace
