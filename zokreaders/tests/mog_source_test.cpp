// The proxy audio source over an IMX proxy clip built at test time and MXF
// files of ffmpeg's MPEG audio frames beside it; the registry switch in a
// registry of the test's own data root.
#include "zokreaders/SourceXDorMOG.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/registry/registry.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/proxy/tests/ImxProxyBuilder.h"
#include "vrkdatareader/proxy/tests/MxfMpegAudioBuilder.h"
#include "zok/core/media/audio_info.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/tests/media_test_support.h"
#include "zok/core/media/track.h"
#include "zokreaders/AudioSourceReader.h"
#include "zokreaders/FileMediaSource.h"
#include "zokreaders/tests/log_capture.h"
#include "zokreaders/tests/reader_test_support.h"

namespace {

using qvn::testsupport::TempDir;
using readerstest::Logged;
using zok::test::ErrorText;
namespace fs = std::filesystem;

using readerstest::Bytes;

// The two streams differ in pitch, so their frames differ and a test can tell which proxy a frame
// came from and in which order they were joined.
const std::string kStereo = "-f lavfi -i sine=r=48000:f=880 -t 0.3 -ac 2 -c:a mp2 -b:a 192k";
const std::string kStereo2 = "-f lavfi -i sine=r=48000:f=440 -t 0.3 -ac 2 -c:a mp2 -b:a 192k";

// The clip and the proxies are built once for the suite and kept as bytes. Each test then writes
// the files it needs under the names it needs, into a folder of its own.
class MogProxies : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir("qvn-mog-");
        clip = imxproxytest::BuildImxProxy(*dir, "25", 10).file;
        // The builder keeps ffmpeg's MPEG-2 essence container label (..6001);
        // a proxy clip carries the IMX proxy one (..6107).
        const uint8_t label[] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01};
        // The label is 16 bytes long: 7 are compared before this part and 8 in it. The byte
        // between them, at offset 7, is left out, so any value there matches.
        const uint8_t rest[] = {0x0D, 0x01, 0x03, 0x01, 0x02, 0x04, 0x60, 0x01};
        int patched = 0;
        for (std::size_t i = 0; i + 16 <= clip.size(); ++i)
            if (std::equal(label, label + 7, clip.begin() + long(i)) && std::equal(rest, rest + 8, clip.begin() + long(i) + 8)) {
                // Only the last two bytes change, from 60 01 to 61 07, so the file keeps its
                // length and offsets.
                clip[i + 14] = 0x61;
                clip[i + 15] = 0x07;
                ++patched;
            }
        // Without a patched label the clip would not be the proxy kind that these tests are about.
        EXPECT_GT(patched, 0);
        a = mxfmpegaudiotest::BuildMxfMpegAudio(dir->FileString("a.mxf"), kStereo).file;
        b = mxfmpegaudiotest::BuildMxfMpegAudio(dir->FileString("b.mxf"), kStereo2).file;
        late = mxfmpegaudiotest::BuildMxfMpegAudio(dir->FileString("late.mxf"), kStereo2, "00:00:01:00").file;
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        // Named after the test, so proxies or a registry switch left by one test are not found by
        // another.
        folder = dir->MakeDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        ::setenv("QUORVANE_ROOT", (folder / "root").c_str(), 1);
        WriteClip("X001.MXF");
    }
    void TearDown() override { ::unsetenv("QUORVANE_ROOT"); }
    void WriteClip(const std::string& name) { qvn::testsupport::WriteFile(folder / name, std::string(clip.begin(), clip.end())); }
    void Write(const std::string& name, const std::string& bytes) { qvn::testsupport::WriteFile(folder / name, bytes); }
    static void SetSwitch(std::uint32_t value) {
        const qvn::platform::Registry registry;
        auto key = registry.CreateKey(qvn::platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Velmacut Suite\\Common");
        ASSERT_TRUE(key) << key.message();
        ASSERT_TRUE(key->SetDword("Use MOG Audio Proxy", value));
    }
    // Goes through the real dispatch with the default creators. The cast gives null if another
    // kind of source comes back, and errors thrown while opening pass through to the caller.
    std::shared_ptr<zok::SourceXDorMOG> Open(const std::string& name = "X001.MXF") {
        auto s = zok::CreateFileMediaSourceWith(zok::SourceCreators::Default(), (folder / name).string(), zok::kContentAudio,
                                                qvn::media::MediaFile::kImxProxy, qvn::media::VideoDataType::kUnknown, "", std::make_shared<readerstest::StreamAnalysers>(), nullptr);
        return std::dynamic_pointer_cast<zok::SourceXDorMOG>(s);
    }
    static TempDir* dir;
    static imxproxytest::Bytes clip;
    static std::string a, b, late;
    fs::path folder;
};
TempDir* MogProxies::dir = nullptr;
imxproxytest::Bytes MogProxies::clip;
std::string MogProxies::a, MogProxies::b, MogProxies::late;

TEST_F(MogProxies, TheClipIdentifiesAsAnImxProxy) {
    // Open states the file type itself, so this is the test that shows the built clip is
    // recognised from its content.
    EXPECT_EQ(zok::SourceXDorMOG::IdentifyPreferringMxf((folder / "X001.MXF").string()).first, qvn::media::MediaFile::kImxProxy);
}

TEST_F(MogProxies, TwoStereoProxiesAreOneFourChannelStream) {
    Write("X001_mp2A.MXF", a);
    Write("X001_mp2B.MXF", b);
    Logged log;
    auto source = Open();
    ASSERT_TRUE(source);
    // No switch is written in this test: a missing registry value counts as on.
    EXPECT_TRUE(source->ProxySwitch());
    ASSERT_EQ(source->ProxyCount(), 2u);
    const auto infos = source->GetDefaultOutput()->GetAudioInfoList();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0]->GetChannelInfo()->GetTrack()->GetTrackName(), "Mog audio files (mpeg)");
    EXPECT_EQ(infos[0]->GetChannelInfo()->GetNumberChannels(), 4u);
    EXPECT_EQ(infos[0]->GetParameters()->GetAudioCodecFamily(), zok::ACodecFamily_Mpeg);
    EXPECT_TRUE(log.capture->Saw(">>> Proxy Audio: FOUND MPEG-1 Proxy Audio Files !!!"));
    // Proxies are looked for as the clip's name without extension plus _mp2A, _mp2B and so on. The
    // search goes on to C after finding two.
    EXPECT_TRUE(log.capture->Saw(">>> File [ " + (folder / "X001_mp2C.MXF").string() + " ] NOT FOUND !"));

    // Builds the same streams again to get at their single frames, which relies on ffmpeg giving
    // equal output for equal arguments. The names do not match the proxy pattern, so the source
    // does not pick them up.
    const auto fa = mxfmpegaudiotest::BuildMxfMpegAudio((folder / "fa.mxf").string(), kStereo).frames;
    const auto fb = mxfmpegaudiotest::BuildMxfMpegAudio((folder / "fb.mxf").string(), kStereo2).frames;
    std::size_t k = 0;
    std::int64_t expected = 0;
    while (const auto s = source->GetNextSample()) {
        const auto sample = s->GetAllAudioSamples().at(0);
        // Stops before indexing past the frames if the source gives too many samples; the count
        // after the loop catches too few.
        ASSERT_LT(k, fa.size());
        // A sample is the frame of the first proxy followed by the frame of the second with the
        // same index.
        EXPECT_EQ(Bytes(s), fa[k] + fb[k]) << k;
        // Samples must join without gaps: each starts where the durations before it add up to.
        EXPECT_EQ(sample->GetTimeLimits().start, expected) << k;
        EXPECT_EQ(sample->GetChannelInfo()->GetNumberChannels(), 4u);
        expected += sample->GetTimeLimits().duration;
        ++k;
    }
    EXPECT_EQ(k, fa.size());
}

TEST_F(MogProxies, TheRegistrySwitchChoosesTheFiles) {
    Write("X001_mp2A.MXF", a);
    // The proxy file is there in all three rounds, so just the switch differs. Only 1 turns
    // proxies on; 2 counts as off, so the value is not taken as zero or non-zero.
    for (const auto& [value, proxies] : {std::pair{0u, false}, std::pair{1u, true}, std::pair{2u, false}}) {
        SCOPED_TRACE(value);
        SetSwitch(value);
        auto source = Open();
        EXPECT_EQ(source->UsesProxies(), proxies);
        EXPECT_EQ(source->ProxySwitch(), proxies);
        const auto track = source->GetDefaultOutput()->GetAudioInfoList().at(0)->GetChannelInfo()->GetTrack();
        EXPECT_EQ(track->GetTrackName() == "Mog audio files (mpeg)", proxies);
        // Both ways must deliver audio, from the proxy or from the clip itself.
        EXPECT_TRUE(source->GetNextSample());
    }
}

TEST_F(MogProxies, ProxiesStartingAtOtherTimesAreRefused) {
    Write("X001_mp2A.MXF", a);
    Write("X001_mp2B.MXF", late);
    auto source = Open();
    // Opening accepts both files; the different start times are noticed when the first sample is
    // read.
    ASSERT_EQ(source->ProxyCount(), 2u);
    EXPECT_NE(ErrorText([&] { source->GetNextSample(); }).find("[mog files error, not the same time limits] [ value1 ("),
              std::string::npos);
    // A seek answers the earlier of the two arrivals.
    double wanted = 1.1;
    // GotoTimeOffset writes the time it arrived at back into its argument, so each reader gets its
    // own copy of the wanted time.
    double alone[2] = {wanted, wanted};
    for (int i = 0; i < 2; ++i)
        zok::CreateAudioSourceReader(qvn::media::MediaFile::kMxfMpegAudioEs, qvn::media::VideoDataType::kUnknown, (folder / (i ? "X001_mp2B.MXF" : "X001_mp2A.MXF")).string(), "",
                                     std::make_shared<readerstest::StreamAnalysers>(), nullptr)
            ->GotoTimeOffset(alone[i]);
    // With equal arrivals the minimum below would prove nothing.
    ASSERT_NE(alone[0], alone[1]);
    source->GotoTimeOffset(wanted);
    EXPECT_DOUBLE_EQ(wanted, std::min(alone[0], alone[1]));
}

TEST_F(MogProxies, AProxyWrittenLaterIsTakenAtTheNextSeek) {
    auto source = Open();
    EXPECT_FALSE(source->UsesProxies());
    // A seek looks for proxies again. This one finds none and leaves the clip in use.
    source->GotoStart();
    EXPECT_FALSE(source->UsesProxies());
    Write("X001_mp2A.MXF", a);
    source->GotoStart();
    EXPECT_TRUE(source->UsesProxies());
    // The default output must be renewed with the switch to the proxy: it now has that file's name
    // and its 2 channels.
    EXPECT_EQ(source->GetDefaultOutput()->GetAudioInfoList().at(0)->GetChannelInfo()->GetTrack()->GetTrackName(),
              "Mog audio files (mpeg)");
    EXPECT_EQ(source->GetDefaultOutput()->GetAudioInfoList().at(0)->GetChannelInfo()->GetNumberChannels(), 2u);
}

TEST_F(MogProxies, APathWithoutDotTakesItWhole) {
    WriteClip("X002");
    Write("X002_mp2A.MXF", a);
    // There is no extension to cut off, so the suffix follows the full name: X002_mp2A.MXF.
    EXPECT_TRUE(Open("X002")->UsesProxies());
}

// A broken first proxy falls back to the clip for good.
TEST_F(MogProxies, AnUnreadableProxyFallsBackToTheClip) {
    Write("X001_mp2A.MXF", "not an MXF file");
    Logged log;
    auto source = Open();
    EXPECT_FALSE(source->UsesProxies());
    // The failed open also turns the switch off, which is why the seek below does not try again.
    EXPECT_FALSE(source->ProxySwitch());
    EXPECT_TRUE(log.capture->Saw(">>> Proxy Audio: ERROR while opening MPEG-1 Proxy Audio Files !!!"));
    // Now the proxy is readable, the same situation in which the seek of the test before last
    // changes over.
    Write("X001_mp2A.MXF", a);
    source->GotoStart();
    EXPECT_FALSE(source->UsesProxies());
}

TEST_F(MogProxies, OtherFilesAreRefused) {
    Write("other.MXF", a);
    // The file is a valid MXF, and Open still passes the IMX proxy type. The refusal therefore
    // depends on what the file contains, not on the type the caller states.
    EXPECT_EQ(ErrorText([&] { Open("other.MXF"); }), "[invalid file type] \n");
}

}  // namespace
