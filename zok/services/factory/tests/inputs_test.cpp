/*
 * Runs CreateAudioInput and CreateVideoInput on small files generated by ffmpeg and compares the
 * result with ffmpeg's own decode. For audio, AllChannels builds a request, ReadAudio applies it
 * and drains the source, and Reference returns ffmpeg's samples in the same one-vector-per-channel
 * layout. PCM has to match exactly, while resampled AAC is judged by the purity of its tone and
 * pictures by PSNR. Draining uses a source up, so each comparison creates a new one.
 */
#include "zok/services/factory/FactoryExports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "zok/core/audio/multi_track_audio_source.h"
#include "zok/core/media/audio_selection.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/source_adapter.h"
#include "zok/core/media/video_info.h"
#include "zok/core/media/video_sample.h"
#include "zok/core/params/video_parameters.h"
#include "zok/services/factory/tests/factory_test_support.h"

namespace {

using qvn::testsupport::Ffmpeg;
using qvn::testsupport::ReadFile;
using qvn::testsupport::TempDir;

// Every channel of every default track, asked as floats at RATE.
std::shared_ptr<zok::IInfoContainer> AllChannels(zok::IMediaSource& source, std::uint32_t rate) {
    auto request = zok::CreateInfoContainer();
    const auto defaults = source.GetDefaultOutput();
    for (const auto& info : defaults->GetAudioInfoList()) {
        const auto track = info->GetTrack();
        // One info per channel, not per track: a stereo track yields the requests {0} and {1}, so
        // every vector ReadAudio returns is mono.
        for (std::uint32_t c = 0; c < track->GetNumChannels(); ++c)
            request->AddInfoList(factorytest::FloatOutputs(track, {std::int32_t(c)}, rate)->GetAudioInfoList());
    }
    return request;
}

// The delivered floats per requested info, in request order.
std::vector<std::vector<float>> ReadAudio(zok::IMediaSource& source, const std::shared_ptr<zok::IInfoContainer>& request) {
    // The output is defined before the first sample is asked for, and the same request then fixes
    // the order of the result.
    source.DefineOutput(request);
    const auto wanted = request->GetAudioInfoList();
    std::vector<std::vector<float>> out(wanted.size());
    while (auto c = source.GetNextSample()) {
        for (const auto& s : c->GetAllAudioSamples()) {
            // A sample is matched to its request by track id and channel list together, since two
            // channels of one track share the id and two mono tracks may share the channel list.
            std::size_t k = 0;
            while (k < wanted.size() && !(wanted[k]->GetTrack()->GetTrackId() == s->GetTrack()->GetTrackId() &&
                                          wanted[k]->GetChannelInfo()->GetChannels() == s->GetChannelInfo()->GetChannels()))
                ++k;
            if (k == wanted.size()) {
                ADD_FAILURE() << "a sample of no requested stream";
                continue;
            }
            const auto* f = reinterpret_cast<const float*>(s->GetData()->GetInnerBuffer());
            // The duration serves as the number of floats. That holds for one channel per request
            // with time counted in samples; a request for two channels would need twice as many.
            out[k].insert(out[k].end(), f, f + s->GetTimeLimits().duration);
        }
    }
    return out;
}

// ffmpeg's float decode of the stream, one vector per channel.
std::vector<std::vector<float>> Reference(const TempDir& dir, const std::string& file, const std::string& map, unsigned channels) {
    const std::string raw = dir.FileString("ref.f32");
    Ffmpeg("-i '" + file + "' " + map + " -f f32le -c:a pcm_f32le '" + raw + "'");
    const std::string bytes = ReadFile(raw);
    // Four bytes per f32le value; the copy takes them in the machine's own byte order, so it
    // expects a little-endian host.
    std::vector<float> all(bytes.size() / 4);
    std::memcpy(all.data(), bytes.data(), all.size() * 4);
    std::vector<std::vector<float>> out(channels);
    // Undoes the interleaving: with two channels, values 0, 2, 4 go to the first vector and 1, 3,
    // 5 to the second.
    for (std::size_t i = 0; i < all.size(); ++i) out[i % channels].push_back(all[i]);
    return out;
}

// Only the common length is compared, and an empty vector gives 0, so callers check the sizes
// separately.
float MaxDifference(const std::vector<float>& a, const std::vector<float>& b) {
    float worst = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

TEST(AudioInput, DeliversFfmpegsFloatDecodeOfPcmFiles) {
    TempDir dir;
    const std::string wav = dir.FileString("tone.wav");
    Ffmpeg("-f lavfi -i sine=f=440:r=48000 -f lavfi -i sine=f=1000:r=48000 -t 1 -filter_complex amerge -c:a pcm_s24le '" +
           wav + "'");
    const auto reference = Reference(dir, wav, "", 2);
    auto source = zok::CreateAudioInput(wav, 0, nullptr, "", nullptr);
    // One track, still read through the multi-track source.
    EXPECT_NE(dynamic_cast<zok::MultiTrackAudioSource*>(source.get()), nullptr);
    const auto got = ReadAudio(*source, AllChannels(*source, 48000));
    ASSERT_EQ(got.size(), 2u);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(got[c].size(), reference[c].size()) << c;
        EXPECT_EQ(MaxDifference(got[c], reference[c]), 0.0f) << c;
    }

    // The selection is kept, not consulted.
    for (const char* text : {"--audio_select=1", "--audio_select=mute"}) {
        // The comparison with the first result covers lengths and every float, so even the mute
        // selection has to deliver the full sound.
        auto other = zok::CreateAudioInput(wav, 0, zok::CreateAudioSelection(std::string(text)), "", nullptr);
        EXPECT_TRUE(ReadAudio(*other, AllChannels(*other, 48000)) == got) << text;
    }

    // A non-zero type is used as given: an MXF reader on a WAV file fails.
    EXPECT_ANY_THROW({
        auto wrong = zok::CreateAudioInput(wav, 61, nullptr, "", nullptr);
        ReadAudio(*wrong, AllChannels(*wrong, 48000));
    });

    const std::string mxf = dir.FileString("op1a.mxf");
    Ffmpeg("-f lavfi -i testsrc=size=1920x1080:rate=25 -f lavfi -i sine=r=48000:f=440 -f lavfi -i sine=r=48000:f=1000 "
           "-t 0.4 -map 0 -map 1 -map 2 -c:v dnxhd -b:v 120M -pix_fmt yuv422p -c:a pcm_s24le -f mxf '" + mxf + "'");
    auto op1a = zok::CreateAudioInput(mxf, 0, nullptr, "", nullptr);
    // Here the two vectors are two mono tracks rather than two channels of one track.
    const auto tracks = ReadAudio(*op1a, AllChannels(*op1a, 48000));
    ASSERT_EQ(tracks.size(), 2u);
    for (int t = 0; t < 2; ++t) {
        // Picks ffmpeg's audio stream number t, which relies on the default output listing the
        // tracks in file order.
        const auto want = Reference(dir, mxf, "-map 0:a:" + std::to_string(t), 1)[0];
        EXPECT_EQ(tracks[t].size(), want.size()) << t;
        EXPECT_EQ(MaxDifference(tracks[t], want), 0.0f) << t;
    }
}

// SNR, in dB, of the samples against the best-fitting sine of the frequency.
double ToneSnr(const std::vector<float>& x, double frequency, double rate) {
    // Sums for a least-squares fit of a*sin + b*cos to the samples. With both terms free the phase
    // does not matter, so a delay from the decoder or resampler costs nothing.
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 2 * std::numbers::pi * frequency * double(i) / rate;
        const double s = std::sin(w), c = std::cos(w);
        ss += s * s, sc += s * c, cc += c * c, xs += x[i] * s, xc += x[i] * c;
    }
    // Solves the two equations by Cramer's rule. The determinant is zero for empty input, so the
    // samples must not be empty.
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 2 * std::numbers::pi * frequency * double(i) / rate;
        const double fit = a * std::sin(w) + b * std::cos(w);
        signal += fit * fit;
        noise += (x[i] - fit) * (x[i] - fit);
    }
    // Signal power 10000 times the noise power gives 40 dB.
    return 10 * std::log10(signal / noise);
}

TEST(AudioInput, ResamplesAacOfAMovieTo48k) {
    TempDir dir;
    const std::string mov = dir.FileString("tone.mov");
    // The file-type detection wants a picture track beside the sound.
    Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=f=1000:r=44100 -t 2 -c:v libx264 -preset ultrafast "
           "-pix_fmt yuv420p -c:a aac -b:a 192k '" + mov + "'");
    auto source = zok::CreateAudioInput(mov, 0, nullptr, "", nullptr);
    const auto got = ReadAudio(*source, AllChannels(*source, 48000));
    ASSERT_EQ(got.size(), 1u);
    // Two seconds at 48 kHz, less the decoder's first frame and the
    // resampler's delay.
    EXPECT_NEAR(double(got[0].size()), 96000.0, 2500.0);
    // Guards the trimming below: cutting 4096 samples from each end needs at least 8192, or the
    // iterators would cross.
    ASSERT_GT(got[0].size(), 20000u);
    // The ends are cut off because the start-up and run-out of decoder and resampler are not a
    // steady tone.
    const std::vector<float> steady(got[0].begin() + 4096, got[0].end() - 4096);
    EXPECT_GE(ToneSnr(steady, 1000, 48000), 40.0);
    // Fitting at 44100 looks for a tone that would be about 1088 Hz in 48 kHz samples, so
    // converted sound must fit badly; samples passed through at their old rate would fit well.
    EXPECT_LT(ToneSnr(steady, 1000, 44100), 20.0) << "the rate was not converted";
}

double Psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    double se = 0;
    for (std::size_t i = 0; i < n; ++i) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    // Identical pictures would divide by zero, so 99 stands for no difference. The 40 dB asked for
    // below allows a mean squared error of about 6.5.
    return se == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * double(n) / se);
}

TEST(VideoInput, DecodesH264MoviesAsFfmpegDoes) {
    TempDir dir;
    // Packed 4:2:2 takes two bytes per pixel, 153600 bytes per picture.
    constexpr std::size_t kFrame = 320 * 240 * 2;
    for (const char* name : {"b.mp4", "b.mov"}) {
        SCOPED_TRACE(name);
        const std::string file = dir.FileString(name);
        // B-frames are allowed, so pictures may be stored in another order than shown; comparing
        // them one by one also checks the reordering.
        Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 15 -c:v libx264 -preset veryfast -bf 2 "
               "-pix_fmt yuv420p '" + file + "'");
        const std::string yuv = dir.FileString(std::string(name) + ".yuv");
        // Passthrough keeps ffmpeg from repeating or dropping pictures to even out the rate, which
        // would shift every later comparison.
        Ffmpeg("-i '" + file + "' -fps_mode passthrough -f rawvideo -pix_fmt yuyv422 '" + yuv + "'");
        const std::string reference = ReadFile(yuv);

        auto source = zok::CreateVideoInput(file, 0, "", nullptr);
        EXPECT_NE(dynamic_cast<zok::MediaSourceAdapter*>(source.get()), nullptr);
        const auto defaults = source->GetDefaultOutput()->GetVideoInfoList();
        ASSERT_EQ(defaults.size(), 1u);
        auto request = zok::CreateInfoContainer();
        request->AddInfo(zok::CreateVideoInfo(std::make_shared<zok::RawVideoParameters>(),
                                              zok::CreateChannelInfo(defaults[0]->GetChannelInfo())));
        source->DefineOutput(request);
        std::size_t pictures = 0;
        while (auto c = source->GetNextSample()) {
            const auto videos = c->GetVideoSampleList(nullptr, nullptr);
            ASSERT_EQ(videos.size(), 1u);
            const auto data = videos[0]->GetData();
            ASSERT_EQ(data->GetDataSize(), kFrame);
            // Checked before the pointer into the reference is formed; one picture too many ends
            // the test instead of reading past the buffer.
            ASSERT_LE((pictures + 1) * kFrame, reference.size());
            EXPECT_GE(Psnr(data->GetInnerBuffer(), reinterpret_cast<const std::uint8_t*>(reference.data()) + pictures * kFrame,
                           kFrame),
                      40.0)
                << "picture " << pictures;
            ++pictures;
        }
        // The loop catches only surplus pictures; this catches missing ones, such as those still
        // held in the decoder at the end.
        EXPECT_EQ(pictures, reference.size() / kFrame);
    }
}

}  // namespace
