// The P2 clip audio source over a card built at test time: ffmpeg OP-Atom
// channel files and an MP4 proxy named by a clip XML.
#include "zokreaders/SourceP2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "zok/core/media/audio_info.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/tests/media_test_support.h"
#include "zok/core/media/track.h"
#include "zokreaders/FileMediaSource.h"
#include "zokreaders/tests/reader_test_support.h"

namespace {

using qvn::testsupport::Ffmpeg;
using qvn::testsupport::TempDir;
using zok::test::ErrorText;

// The default start timecode 10:00:00:00 in ticks of 1/48000 s.
constexpr std::int64_t kTenHours = 36000LL * 48000;

// Builds a clip description with the given number of Audio elements. The name 0001AB and the
// duration of 10 frames are fixed, whatever file the text is written to; at 25 frames a second 10
// frames are 0.4 s, the length of the media made below.
std::string ClipXml(int audio, const std::string& start = "10:00:00:00", const std::string& rate = "50i") {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<P2Main xmlns=\"urn:schemas-Professional-Plug-in:P2:"
                    "ClipMetadata:v3.1\"><ClipContent><ClipName>0001AB</ClipName><Duration>10</Duration>"
                    "<EssenceList><Video><Codec Class=\"100\">DVCPROHD_1080i</Codec><FrameRate>" + rate +
                    "</FrameRate><StartTimecode>" + start + "</StartTimecode></Video>";
    for (int i = 0; i < audio; ++i) x += "<Audio><SamplingRate>48000</SamplingRate></Audio>";
    return x + "</EssenceList></ClipContent></P2Main>\n";
}

using readerstest::Bytes;

// Lays out a small card once for the suite. Tests add further clip descriptions to CONTENTS/CLIP
// under other names and leave 0001AB.XML as it is.
class P2Clip : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir("qvn-p2src-");
        // Parents stand before their children, and the directories must exist before ffmpeg writes
        // into them.
        for (const char* f : {"CONTENTS", "CONTENTS/CLIP", "CONTENTS/AUDIO", "CONTENTS/PROXY"}) dir->MakeDir(f);
        // One mono file a channel, named by the clip name and a two-digit channel number. The
        // pitches run 300, 400, 500 and 600 Hz, so that taking the wrong channel changes the
        // samples.
        for (int i = 0; i < 4; ++i)
            Ffmpeg("-f lavfi -i sine=frequency=" + std::to_string(300 + 100 * i) +
                   ":sample_rate=48000 -t 0.4 -c:a pcm_s16le -f mxf_opatom " + Path("CONTENTS/AUDIO/0001AB0" + std::to_string(i) + ".MXF"));
        // A stereo AAC proxy beside the mono PCM files: channel count and codec tell which of the
        // two a source has opened.
        Ffmpeg("-f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i sine=r=48000 -t 0.4 -c:v mpeg4 -c:a aac -b:a 96k "
               "-ac 2 -brand mp42 " + Path("CONTENTS/PROXY/0001AB.MP4"));
        dir->WriteFile("CONTENTS/CLIP/0001AB.XML", ClipXml(4));
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static std::string Path(const std::string& name) { return dir->FileString(name); }
    // Creation parses the clip and opens its audio, so refusals surface from this call. The media
    // type, not the file name, decides between the channel files and the proxy.
    static std::shared_ptr<zok::IMediaSource> Open(const std::string& name, qvn::media::MediaFile type = qvn::media::MediaFile::kP2) {
        return zok::CreateFileMediaSourceWith(zok::SourceCreators::Default(), Path(name), zok::kContentAudio, type, qvn::media::VideoDataType::kUnknown, "",
                                              std::make_shared<readerstest::StreamAnalysers>(), nullptr);
    }
    static TempDir* dir;
};
TempDir* P2Clip::dir = nullptr;

TEST_F(P2Clip, FourChannelFilesTimedFromTheClipStart) {
    auto source = Open("CONTENTS/CLIP/0001AB.XML");
    const auto infos = source->GetDefaultOutput()->GetAudioInfoList();
    ASSERT_EQ(infos.size(), 4u);
    for (std::size_t i = 0; i < infos.size(); ++i) {
        const auto track = infos[i]->GetChannelInfo()->GetTrack();
        EXPECT_EQ(track->GetTrackId(), int(i));
        EXPECT_EQ(track->GetNumChannels(), 1u);
        EXPECT_EQ(track->GetTrackName(), "P2 Audio Track (" + Path("CONTENTS/AUDIO/0001AB0" + std::to_string(i) + ".MXF") + ")");
    }
    // 50i at ten hours for ten frames, before any output is defined.
    const auto limits = source->GetTimeLimits();
    // Start and length come from the clip: 50i runs at 25 frames a second, so 10 frames are 0.4 s,
    // or 0.4 * 48000 = 19200 ticks.
    EXPECT_EQ(limits.start, kTenHours);
    EXPECT_EQ(limits.timeScale.denominator, 48000u);
    EXPECT_EQ(limits.duration, 19200);

    auto config = zok::CreateInfoContainer();
    // The third track, neither first nor last, so that a fixed choice or an index off by one would
    // deliver the wrong tone.
    config->AddInfo(infos[2]);
    source->DefineOutput(config);
    // The reference is ffmpeg's own decode of the same file to raw 16-bit mono: 19200 samples of
    // two bytes each.
    const std::string pcm = Ffmpeg("-i " + Path("CONTENTS/AUDIO/0001AB02.MXF") + " -f s16le -c:a pcm_s16le -");
    ASSERT_EQ(pcm.size(), 19200u * 2);
    std::string all;
    // Starts have to follow on from each other without gaps, beginning at the clip's start and not
    // at zero.
    std::int64_t expected = kTenHours;
    while (const auto s = source->GetNextSample()) {
        const auto& t = s->GetAllAudioSamples().at(0)->GetTimeLimits();
        EXPECT_EQ(t.start, expected);
        expected += t.duration;
        all += Bytes(s);
    }
    EXPECT_EQ(all, pcm);
    // Having read to the end doesn't change the limits, and defining an output keeps the clip's
    // start.
    EXPECT_EQ(source->GetTimeLimits().start, kTenHours);

    // 0.2 s into the clip, given on the clip's own clock. GotoTimeOffset writes the time it
    // reached back into t, hence the tolerance of one sample.
    double t = 36000.2;
    source->GotoTimeOffset(t);
    EXPECT_NEAR(t, 36000.2, 1.0 / 48000);
    const auto next = source->GetNextSample();
    ASSERT_TRUE(next);
    // The data delivered is the data at the sample's start, within a sample of t.
    const std::int64_t start = next->GetAllAudioSamples().at(0)->GetTimeLimits().start;
    EXPECT_NEAR(double(start) / 48000, t, 1.0 / 48000);
    // Samples since the clip start. For a start 0.2 s in that is 9600, and with two bytes a sample
    // the data must match the PCM from byte 19200 on.
    const auto at = static_cast<std::size_t>(start - kTenHours);
    EXPECT_EQ(Bytes(next).substr(0, 64), pcm.substr(at * 2, 64));
}

TEST_F(P2Clip, ProxyTypeReadsTheProxyAlone) {
    // The same clip file as in the test above; its four channel files must not show up as tracks
    // here.
    auto source = Open("CONTENTS/CLIP/0001AB.XML", qvn::media::MediaFile::kP2Proxy);
    const auto infos = source->GetDefaultOutput()->GetAudioInfoList();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0]->GetChannelInfo()->GetTrack()->GetTrackName(), "P2 Audio Track (" + Path("CONTENTS/PROXY/0001AB.MP4") + ")");
    EXPECT_EQ(infos[0]->GetChannelInfo()->GetTrack()->GetNumChannels(), 2u);
    EXPECT_EQ(infos[0]->GetParameters()->GetAudioCodecFamily(), zok::ACodecFamily_AAC);
}

TEST_F(P2Clip, Refusals) {
    // One Audio element more than the 16 allowed. The count itself is refused, and no 0002AB media
    // exists on the card.
    dir->WriteFile("CONTENTS/CLIP/0002AB.XML", ClipXml(17));
    EXPECT_EQ(ErrorText([&] { Open("CONTENTS/CLIP/0002AB.XML"); }), "[audio source failed] [ value1 (17) is not <= value2 (16) ]\n");
    dir->WriteFile("CONTENTS/CLIP/0005AB.XML", "<P2Main><ClipContent>");
    // 0003AB.XML was not written and 0005AB.XML breaks off in the middle: an absent file and a
    // malformed one give the same message.
    for (const char* bad : {"CONTENTS/CLIP/0003AB.XML", "CONTENTS/CLIP/0005AB.XML"})
        EXPECT_EQ(ErrorText([&] { Open(bad); }), "[(CAudioP2Navigator::Open)Unable to open xml file] \n");
    // Parses well but declares no audio, which fails later, at the track count, with a message of
    // its own.
    dir->WriteFile("CONTENTS/CLIP/0004AB.XML", ClipXml(0));
    EXPECT_EQ(ErrorText([&] { Open("CONTENTS/CLIP/0004AB.XML"); }),
              "[*** NO Audio Tracks Available, closing SRC !!] [ value1 (0) is not > value2 (0) ]\n");

    auto source = Open("CONTENTS/CLIP/0001AB.XML");
    const std::string failed = "[audio source failed] [ Pointer is null ]\n";
    // Reading and seeking need a chosen track and fail without one. GetTimeLimits is not in this
    // list, because it answers from the clip before any output is defined.
    EXPECT_EQ(ErrorText([&] { source->GetPrevSample(); }), failed);
    EXPECT_EQ(ErrorText([&] { source->GetNextSample(); }), failed);
    EXPECT_EQ(ErrorText([&] { source->GotoStart(); }), failed);
    EXPECT_EQ(ErrorText([&] { source->DefineOutput(zok::CreateInfoContainer()); }),
              "[audio source failed] [ value1 (0) is not > value2 (0) ]\n");
    // The clip's tracks have ids 0 to 3, so id 4 is the first one out of range and fails 4 < 4.
    auto beyond = zok::CreateInfoContainer();
    beyond->AddInfo(zok::CreateAudioInfo(
        source->GetDefaultOutput()->GetAudioInfoList().at(0)->GetParameters(),
        zok::CreateChannelInfo(zok::CreateTrack("t", 4, zok::kContentAudio, 1, zok::CreateTrackCreatorIdentifier("")), {})));
    EXPECT_EQ(ErrorText([&] { source->DefineOutput(beyond); }), "[audio source failed] [ value1 (4) is not < value2 (4) ]\n");
}

}  // namespace
