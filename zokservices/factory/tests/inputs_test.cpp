/*
 * Generates small media files with ffmpeg, reads them through the zok inputs and compares the
 * result with ffmpeg's own decode. AllChannels builds the request from a source's default output,
 * ReadAudio passes it to DefineOutput and drains the source, and Reference supplies the expected
 * floats. PCM has to match exactly, lossy audio within a small tolerance or by signal-to-noise
 * ratio, and pictures by PSNR. One test opens the file source directly to see which analyser
 * describes its streams.
 */
#include "zokservices/factory/FactoryExports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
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
#include "zokreaders/FileMediaSourceExports.h"
#include "vrkdatareader/proxy/tests/MxfMpegAudioBuilder.h"
#include "zok/core/params/video_parameters.h"
#include "zokservices/factory/tests/factory_test_support.h"

namespace {

using qvn::testsupport::Ffmpeg;
using qvn::testsupport::ReadFile;
using qvn::testsupport::TempDir;

// Every channel of every default track, asked as floats at RATE.
std::shared_ptr<zok::IInfoContainer> AllChannels(zok::IMediaSource& source, std::uint32_t rate) {
    // Each channel becomes a request of its own, so a stereo track yields two entries, {0} and
    // {1}, and ReadAudio returns one vector for each.
    auto request = zok::CreateInfoContainer();
    const auto defaults = source.GetDefaultOutput();
    for (const auto& info : defaults->GetAudioInfoList()) {
        const auto track = info->GetTrack();
        for (std::uint32_t c = 0; c < track->GetNumChannels(); ++c)
            request->AddInfoList(factorytest::FloatOutputs(track, {std::int32_t(c)}, rate)->GetAudioInfoList());
    }
    return request;
}

// The delivered floats per requested info, in request order.
std::vector<std::vector<float>> ReadAudio(zok::IMediaSource& source, const std::shared_ptr<zok::IInfoContainer>& request) {
    // The output must be defined before the first sample is drawn, since it decides which streams
    // are delivered and in what format.
    source.DefineOutput(request);
    const auto wanted = request->GetAudioInfoList();
    std::vector<std::vector<float>> out(wanted.size());
    // A null container marks the end of the source.
    while (auto c = source.GetNextSample()) {
        for (const auto& s : c->GetAllAudioSamples()) {
            std::size_t k = 0;
            // A sample belongs to the request with the same track id and the same channel list.
            // Channel numbers alone would not do, because channel 0 exists in every track.
            while (k < wanted.size() && !(wanted[k]->GetTrack()->GetTrackId() == s->GetTrack()->GetTrackId() &&
                                          wanted[k]->GetChannelInfo()->GetChannels() == s->GetChannelInfo()->GetChannels()))
                ++k;
            if (k == wanted.size()) {
                // Reported without stopping, so the remaining samples are still collected and the
                // later checks can show more.
                ADD_FAILURE() << "a sample of no requested stream";
                continue;
            }
            const auto* f = reinterpret_cast<const float*>(s->GetData()->GetInnerBuffer());
            // The duration is used as a count of floats. That holds because each request names a
            // single channel and time limits are counted in samples of the requested rate.
            out[k].insert(out[k].end(), f, f + s->GetTimeLimits().duration);
        }
    }
    return out;
}

// ffmpeg's float decode of the stream, one vector per channel.
std::vector<std::vector<float>> Reference(const TempDir& dir, const std::string& file, const std::string& map, unsigned channels) {
    // The name is the same for each call with one directory, so the bytes are read into memory
    // before returning.
    const std::string raw = dir.FileString("ref.f32");
    Ffmpeg("-i '" + file + "' " + map + " -f f32le -c:a pcm_f32le '" + raw + "'");
    const std::string bytes = ReadFile(raw);
    std::vector<float> all(bytes.size() / 4);
    std::memcpy(all.data(), bytes.data(), all.size() * 4);
    std::vector<std::vector<float>> out(channels);
    // The raw file is interleaved: with two channels, value 5 goes to channel 1 as its third
    // sample. CHANNELS must be the stream's real count, or the channels would be mixed up.
    for (std::size_t i = 0; i < all.size(); ++i) out[i % channels].push_back(all[i]);
    return out;
}

// Only the common length is compared and an empty vector gives 0, so callers check the sizes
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
    // Two different tones are merged into one stereo stream, so swapped channels would show. A
    // 24-bit sample fits a float's precision exactly, which is why a difference of 0 can be
    // demanded.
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
        auto other = zok::CreateAudioInput(wav, 0, zok::CreateAudioSelection(std::string(text)), "", nullptr);
        EXPECT_TRUE(ReadAudio(*other, AllChannels(*other, 48000)) == got) << text;
    }

    // A non-zero type is used as given: an MXF reader on a WAV file fails.
    EXPECT_ANY_THROW({
        auto wrong = zok::CreateAudioInput(wav, 61, nullptr, "", nullptr);
        ReadAudio(*wrong, AllChannels(*wrong, 48000));
    });

    // The same two tones, now as two mono tracks beside a picture, so that the two results come
    // from separate tracks and not from two channels of one.
    const std::string mxf = dir.FileString("op1a.mxf");
    Ffmpeg("-f lavfi -i testsrc=size=1920x1080:rate=25 -f lavfi -i sine=r=48000:f=440 -f lavfi -i sine=r=48000:f=1000 "
           "-t 0.4 -map 0 -map 1 -map 2 -c:v dnxhd -b:v 120M -pix_fmt yuv422p -c:a pcm_s24le -f mxf '" + mxf + "'");
    auto op1a = zok::CreateAudioInput(mxf, 0, nullptr, "", nullptr);
    const auto tracks = ReadAudio(*op1a, AllChannels(*op1a, 48000));
    ASSERT_EQ(tracks.size(), 2u);
    for (int t = 0; t < 2; ++t) {
        // Maps one audio stream at a time, since each track is expected to hold a single channel.
        const auto want = Reference(dir, mxf, "-map 0:a:" + std::to_string(t), 1)[0];
        EXPECT_EQ(tracks[t].size(), want.size()) << t;
        EXPECT_EQ(MaxDifference(tracks[t], want), 0.0f) << t;
    }
}

// SNR, in dB, of the samples against the best-fitting sine of the frequency.
double ToneSnr(const std::vector<float>& x, double frequency, double rate) {
    // Sums for a least-squares fit of a * sin + b * cos. Amplitude and phase are both left free,
    // so a decoder's delay or gain does not count as noise; only the frequency is fixed.
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 2 * std::numbers::pi * frequency * double(i) / rate;
        const double s = std::sin(w), c = std::cos(w);
        ss += s * s, sc += s * c, cc += c * c, xs += x[i] * s, xc += x[i] * c;
    }
    // Determinant of the two-by-two normal equations. It is 0 for no samples or for frequency 0,
    // so callers must pass a real stretch of tone.
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = 2 * std::numbers::pi * frequency * double(i) / rate;
        const double fit = a * std::sin(w) + b * std::cos(w);
        signal += fit * fit;
        // Whatever the fitted sine does not explain counts as noise, including a tone of the wrong
        // frequency.
        noise += (x[i] - fit) * (x[i] - fit);
    }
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
    ASSERT_GT(got[0].size(), 20000u);
    // Drops the start and the end, where the codec and the resampler settle. The size check above
    // guarantees that more than 8192 samples are there to cut from.
    const std::vector<float> steady(got[0].begin() + 4096, got[0].end() - 4096);
    // Samples left at 44100 Hz but read as 48000 Hz would sound at about 1088 Hz, fit a 1000 Hz
    // sine badly here and fit well in the check below.
    EXPECT_GE(ToneSnr(steady, 1000, 48000), 40.0);
    EXPECT_LT(ToneSnr(steady, 1000, 44100), 20.0) << "the rate was not converted";
}

double Psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    double se = 0;
    for (std::size_t i = 0; i < n; ++i) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    // Identical pictures give 99 instead of a division by zero. The limit of 40 dB used below
    // allows a mean squared error of about 6.5 on the 0 to 255 scale.
    return se == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * double(n) / se);
}

TEST(VideoInput, DecodesH264MoviesAsFfmpegDoes) {
    TempDir dir;
    // Packed 4:2:2 takes two bytes per pixel, so a picture is 153600 bytes.
    constexpr std::size_t kFrame = 320 * 240 * 2;
    for (const char* name : {"b.mp4", "b.mov"}) {
        SCOPED_TRACE(name);
        const std::string file = dir.FileString(name);
        // B-frames are stored out of display order. Comparing pictures by position therefore also
        // checks that the decoder puts them back in order.
        Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 15 -c:v libx264 -preset veryfast -bf 2 "
               "-pix_fmt yuv420p '" + file + "'");
        const std::string yuv = dir.FileString(std::string(name) + ".yuv");
        // Passthrough keeps ffmpeg from repeating or dropping frames to even out the rate, which
        // would shift the picture numbers.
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
            // Stops before the comparison could read past the reference if the source delivers too
            // many pictures.
            ASSERT_LE((pictures + 1) * kFrame, reference.size());
            EXPECT_GE(Psnr(data->GetInnerBuffer(), reinterpret_cast<const std::uint8_t*>(reference.data()) + pictures * kFrame,
                           kFrame),
                      40.0)
                << "picture " << pictures;
            ++pictures;
        }
        // Catches a source that ends early, for instance by losing the pictures still held in the
        // decoder.
        EXPECT_EQ(pictures, reference.size() / kFrame);
    }
}

}  // namespace

namespace {

// The largest difference of A[k] and B[k + shift] over what both hold, and how many were compared.
std::pair<float, std::size_t> ShiftedDifference(const std::vector<float>& a, const std::vector<float>& b, std::size_t shift) {
    float worst = 0;
    // Declared outside the loop because it is also the count returned. With 47800 values in A,
    // 48000 in B and a shift of 480, 47520 pairs are compared.
    std::size_t n = 0;
    for (; n < a.size() && n + shift < b.size(); ++n) worst = std::max(worst, std::fabs(a[n] - b[n + shift]));
    return {worst, n};
}

}  // namespace

// Every stream of a transport stream as the MPEG audio decoder gives it:
// ffmpeg's decode less the decoder's first 480 samples.
TEST(AudioInput, TransportStreamAudioIsFfmpegsDecode) {
    TempDir dir;
    const std::string ts = dir.FileString("three.ts");
    Ffmpeg("-f lavfi -i sine=f=440:duration=1 -f lavfi -i sine=f=660:duration=1 -f lavfi -i sine=f=880:duration=1 "
           "-map 0 -map 1 -map 2 -ar 48000 -ac:a:0 2 -ac:a:1 2 -ac:a:2 1 -c:a mp2 -b:a 192k -f mpegts '" + ts + "'");
    auto source = zok::CreateAudioInput(ts, 0, nullptr, "", nullptr);
    const auto got = ReadAudio(*source, AllChannels(*source, 48000));
    // Two stereo streams and a mono one: 2 + 2 + 1 channels.
    ASSERT_EQ(got.size(), 5u);
    const unsigned channels[3] = {2, 2, 1};
    // Runs on across the streams, so stream 1 starts at index 2 and stream 2 at index 4. This
    // relies on the defaults listing the tracks in stream order.
    std::size_t k = 0;
    for (int s = 0; s < 3; ++s) {
        const auto reference = Reference(dir, ts, "-map 0:a:" + std::to_string(s), channels[s]);
        for (unsigned c = 0; c < channels[s]; ++c, ++k) {
            SCOPED_TRACE(testing::Message() << "stream " << s << " channel " << c);
            const auto [worst, compared] = ShiftedDifference(got[k], reference[c], 480);
            // The difference alone would be 0 for an empty result, so most of the 48000 samples of
            // one second must really have been compared.
            EXPECT_GT(compared, 40000u);
            EXPECT_LE(worst, 1e-4f);
        }
    }
}

// A P2 clip's channel files, each a track of its own, as ffmpeg reads them.
TEST(AudioInput, P2ClipChannelsAreFfmpegsDecode) {
    TempDir dir;
    // The parent comes first, so that each folder is made inside one that already exists.
    for (const char* f : {"CONTENTS", "CONTENTS/CLIP", "CONTENTS/AUDIO"}) dir.MakeDir(f);
    // Tones of 500 and 800 Hz in files numbered 00 and 01 after the clip name, so exchanged
    // channel files would be noticed.
    for (int i = 0; i < 2; ++i)
        Ffmpeg("-f lavfi -i sine=frequency=" + std::to_string(500 + 300 * i) + ":sample_rate=48000 -t 0.4 -c:a pcm_s16le "
               "-f mxf_opatom '" + dir.FileString("CONTENTS/AUDIO/0001AB0" + std::to_string(i) + ".MXF") + "'");
    // The clip description has one Audio element for each file written above. Its 10 frames at 25
    // per second match their 0.4 s.
    dir.WriteFile("CONTENTS/CLIP/0001AB.XML",
                  "<?xml version=\"1.0\"?><P2Main><ClipContent><ClipName>0001AB</ClipName><Duration>10</Duration>"
                  "<EssenceList><Video><FrameRate>50i</FrameRate><StartTimecode>10:00:00:00</StartTimecode></Video>"
                  "<Audio/><Audio/></EssenceList></ClipContent></P2Main>");
    const std::string xml = dir.FileString("CONTENTS/CLIP/0001AB.XML");
    auto source = zok::CreateAudioInput(xml, 13, nullptr, "", nullptr);
    // The start timecode of ten hours is 36000 s, or 1,728,000,000 samples at 48 kHz.
    EXPECT_EQ(source->GetTimeLimits().start, 36000LL * 48000);
    const auto got = ReadAudio(*source, AllChannels(*source, 48000));
    ASSERT_EQ(got.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const auto want = Reference(dir, dir.FileString("CONTENTS/AUDIO/0001AB0" + std::to_string(i) + ".MXF"), "", 1)[0];
        EXPECT_EQ(got[i].size(), want.size()) << i;
        EXPECT_LE(MaxDifference(got[i], want), 1e-4f) << i;
    }
}

// The first stream decides the analyser: AAC describes every later AAC
// stream, and a later MPEG audio stream is refused.
TEST(FileMediaSource, AnAacFirstStreamKeepsTheAacAnalyser) {
    TempDir dir;
    const std::string two = dir.FileString("aac2.ts"), mixed = dir.FileString("mixed.ts");
    const std::string inputs = "-f lavfi -i sine=f=440:duration=1 -f lavfi -i sine=f=660:duration=1 -map 0 -map 1 -ar 48000 ";
    Ffmpeg(inputs + "-c:a aac -f mpegts '" + two + "'");
    Ffmpeg(inputs + "-c:a:0 aac -c:a:1 mp2 -f mpegts '" + mixed + "'");
    // Opens the file source without the decoding layer of CreateAudioInput, so the infos are those
    // of the compressed streams.
    const auto open = [](const std::string& path) {
        return zok::CreateFileMediaSource(path, zok::kContentAudio, 2, 0, "", zok::CreateAudioDataAnalyserFactory(), nullptr);
    };
    const auto source = open(two);
    const auto infos = source->GetDefaultOutput()->GetAudioInfoList();
    ASSERT_EQ(infos.size(), 2u);
    for (const auto& info : infos) {
        EXPECT_EQ(info->GetParameters()->GetAudioCodecFamily(), zok::ACodecFamily_AAC);
        EXPECT_EQ(info->GetParameters()->GetAudioSampleRate(), 48000u);
        EXPECT_EQ(info->GetTrack()->GetNumChannels(), 1u);
    }
    // ADTS frames of 1024 samples, back to back.
    const auto first = source->GetNextSample();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetAllAudioSamples().at(0)->GetTimeLimits().duration % 1024, 0);
    // Opening alone must throw. The message is compared in full, with its closing line break.
    try {
        open(mixed);
        ADD_FAILURE() << "a later MPEG audio stream was described by the AAC analyser";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "[audio source failed] [ Pointer is null ]\n");
    }
}

// A clip with two stereo MPEG-1 audio proxies beside it: one track of four
// channels, A's two then B's, each as ffmpeg decodes its proxy's frames.
TEST(AudioInput, MogProxiesAreFfmpegsDecodeOfEachProxy) {
    TempDir dir;
    ::setenv("QUORVANE_ROOT", dir.FileString("root").c_str(), 1);
    // The clip: an MPEG-2 OP1a file with the IMX proxy essence container
    // label (..0204 6107 in place of ffmpeg's ..0204 6001); only identified,
    // its own audio is not read while proxies are there.
    const std::string clip = dir.FileString("X001.MXF");
    Ffmpeg("-f lavfi -i testsrc=size=352x288:rate=25 -t 0.4 -c:v mpeg2video -g 1 -f mxf '" + clip + "'");
    std::string bytes = ReadFile(clip);
    // The second half of the 16-byte label to be replaced; the loop checks its first four bytes
    // separately.
    const std::string from("\x0D\x01\x03\x01\x02\x04\x60\x01", 8);
    // The replacement has the same length, so offsets within the file stay right. The search then
    // goes on behind the label just handled, and a chance match without the label's prefix is left
    // alone.
    for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 8))
        if (at >= 8 && bytes.compare(at - 8, 4, "\x06\x0E\x2B\x34") == 0) bytes.replace(at + 6, 2, "\x61\x07", 2);
    qvn::testsupport::WriteFile(clip, bytes);
    const std::string tones[2] = {"-f lavfi -i sine=r=48000:f=440 -t 0.3 -ac 2 -c:a mp2 -b:a 192k",
                                  "-f lavfi -i sine=r=48000:f=990 -t 0.3 -ac 2 -c:a mp2 -b:a 192k"};
    std::vector<std::vector<float>> reference;
    // Proxy A is done before B and each adds its left and right channel, which gives the order
    // expected of the four-channel track.
    for (int i = 0; i < 2; ++i) {
        const auto built = mxfmpegaudiotest::BuildMxfMpegAudio(dir.FileString(i ? "X001_mp2B.MXF" : "X001_mp2A.MXF"), tones[i]);
        std::string frames;
        // The reference is decoded from the bare frames joined into an .mp2 file, so it does not
        // depend on how ffmpeg reads the MXF proxies.
        for (const auto& f : built.frames) frames += f;
        const std::string mp2 = dir.WriteFile(i ? "b.mp2" : "a.mp2", frames).string();
        for (auto& channel : Reference(dir, mp2, "", 2)) reference.push_back(channel);
    }
    auto source = zok::CreateAudioInput(clip, 18, nullptr, "", nullptr);
    const auto defaults = source->GetDefaultOutput()->GetAudioInfoList();
    ASSERT_EQ(defaults.size(), 1u);
    EXPECT_EQ(defaults[0]->GetTrack()->GetTrackName(), "Mog audio files (mpeg)");
    const auto got = ReadAudio(*source, AllChannels(*source, 48000));
    ASSERT_EQ(got.size(), 4u);
    for (std::size_t c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        const auto [worst, compared] = ShiftedDifference(got[c], reference[c], 480);
        // A proxy lasts 0.3 s, about 14400 samples, so this floor rules out a match on only a few
        // frames.
        EXPECT_GT(compared, 9000u);
        EXPECT_LE(worst, 1e-4f);
    }
    ::unsetenv("QUORVANE_ROOT");
}
