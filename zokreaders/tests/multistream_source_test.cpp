// The multistream clip over ffmpeg's MPEG audio files: tracks from the
// descriptor, times moved by its start timecode, stream paths beside the
// descriptor or mapped, refusals.
#include "zokreaders/SourceVrkMultiStream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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
using qvn::testsupport::ReadFile;
using qvn::testsupport::TempDir;
using zok::test::ErrorText;

// One hour in ticks of 1/48000 s, the unit in which these tests compare sample starts and time
// limits.
constexpr std::int64_t kHour = 3600 * 48000;

// Puts head in front of the AudioStream elements, one for each file in the order given. Nothing is
// escaped, so names and head must already be valid XML text; an empty head gives a descriptor
// without timecode.
std::string Descriptor(const std::string& head, const std::vector<std::string>& files) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<MultiStream>" + head;
    for (const auto& f : files) xml += "<AudioStream><StreamFile>" + f + "</StreamFile></AudioStream>";
    return xml + "</MultiStream>\n";
}

using readerstest::Select;
using readerstest::Bytes;

// The media is encoded once for the suite and shared by its tests; each test writes its own
// descriptors into the same directory, next to a.mp2 and b.mp2.
class MultiStream : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Comes first because Path reads dir, and the ffmpeg commands below build their output
        // names with it.
        dir = new TempDir("qvn-multi-");
        Ffmpeg("-f lavfi -i sine=frequency=1000:duration=2 -ar 48000 -ac 2 -c:a mp2 -b:a 192k -f mp2 " + Path("a.mp2"));
        // Differs from a.mp2 in pitch, channel count and bit rate, so that a mix-up of the two
        // streams shows in the track data as well as in the bytes.
        Ffmpeg("-f lavfi -i sine=frequency=500:duration=2 -ar 48000 -ac 1 -c:a mp2 -b:a 96k -f mp2 " + Path("b.mp2"));
        std::filesystem::create_directories(dir->Path() / "root" / "C" / "streams");
        // A copy of b.mp2 under another name: the path test can tell from the bytes that the
        // mapped file was the one read.
        std::filesystem::copy_file(Path("b.mp2"), dir->Path() / "root" / "C" / "streams" / "c.mp2");
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static std::string Path(const std::string& name) { return dir->FileString(name); }
    // Through the dispatch row of type 49.
    static std::shared_ptr<zok::IMediaSource> Open(const std::string& name, const std::string& xml) {
        // Written before the source is created, since creation already parses it and opens the
        // streams. Using a name again replaces the earlier descriptor.
        dir->WriteFile(name, xml);
        return zok::CreateFileMediaSourceWith(zok::SourceCreators::Default(), Path(name), zok::kContentAudio, qvn::media::MediaFile::kVrkMultiStream, qvn::media::VideoDataType::kUnknown, "",
                                              std::make_shared<readerstest::StreamAnalysers>(), nullptr);
    }
    // A raw pointer, so that creation and removal of the directory happen in the suite hooks and
    // not during static initialisation.
    static TempDir* dir;
};
TempDir* MultiStream::dir = nullptr;

TEST_F(MultiStream, TracksAreTheStreamsShiftedByTheStartTimecode) {
    // System 3 counts 25 units a second here: 90000 / 25 = 3600 s, which is kHour in ticks.
    auto source = Open("clip.xml", Descriptor("<TCSystem>3</TCSystem><TCIn>90000</TCIn>", {"a.mp2", "b.mp2"}));
    const auto infos = source->GetDefaultOutput()->GetAudioInfoList();
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0]->GetChannelInfo()->GetTrack()->GetTrackName(), "VrkMultiStream Audio Track (" + Path("a.mp2") + ")");
    EXPECT_EQ(infos[1]->GetChannelInfo()->GetTrack()->GetTrackName(), "VrkMultiStream Audio Track (" + Path("b.mp2") + ")");
    // Track ids follow the order of the AudioStream elements, from 0.
    EXPECT_EQ(infos[1]->GetChannelInfo()->GetTrack()->GetTrackId(), 1);
    EXPECT_EQ(infos[0]->GetChannelInfo()->GetTrack()->GetNumChannels(), 2u);
    EXPECT_EQ(infos[1]->GetChannelInfo()->GetTrack()->GetNumChannels(), 1u);

    // Chooses the second stream, so that a source which reads the first one regardless fails the
    // byte comparison below.
    source->DefineOutput(Select(source->GetDefaultOutput(), 1));
    const auto limits = source->GetTimeLimits();
    EXPECT_EQ(limits.start, kHour);
    EXPECT_GT(limits.duration, 48000);
    std::string all;
    // Each sample must start where the one before it ended, the first at the shifted start; a gap,
    // an overlap or a lost offset breaks the chain at once.
    std::int64_t expected = kHour;
    while (const auto s = source->GetNextSample()) {
        const auto& t = s->GetAllAudioSamples().at(0)->GetTimeLimits();
        EXPECT_EQ(t.start, expected);
        expected += t.duration;
        all += Bytes(s);
    }
    EXPECT_EQ(all, ReadFile(Path("b.mp2")));

    // 3600.5 s is 0.5 s into the stream: the 24 ms frame that holds it.
    double t = 3600.5;
    source->GotoTimeOffset(t);
    // t comes back as the start of the frame found: 0.5 / 0.024 = 20.8, so frame 20, at 20 * 0.024
    // = 0.48 s past the hour. In ticks that is 20 * 1152 = 23040.
    EXPECT_NEAR(t, 3600.48, 1e-9);
    const auto next = source->GetNextSample();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->GetAllAudioSamples().at(0)->GetTimeLimits().start, kHour + 23040);
    // The read above moved the position behind the frame, so stepping back returns that same frame
    // and not the one before it.
    EXPECT_EQ(source->GetPrevSample()->GetAllAudioSamples().at(0)->GetTimeLimits().start, kHour + 23040);
}

TEST_F(MultiStream, StartOffsetNeedsBothTimecodeElements) {
    // With one element absent the start is 0. A TCSystem that is present but empty counts 25 a
    // second (250 / 25 = 10 s), while system 6 counts 50 (100 / 50 = 2 s).
    for (const auto& [head, start] : {std::pair{std::string("<TCIn>90000</TCIn>"), std::int64_t{0}},
                                      std::pair{std::string("<TCSystem>3</TCSystem>"), std::int64_t{0}},
                                      std::pair{std::string("<TCSystem/><TCIn>250</TCIn>"), std::int64_t{10 * 48000}},
                                      std::pair{std::string("<TCSystem>6</TCSystem><TCIn>100</TCIn>"), std::int64_t{2 * 48000}}}) {
        SCOPED_TRACE(head);
        auto source = Open("offset.xml", Descriptor(head, {"a.mp2"}));
        source->DefineOutput(Select(source->GetDefaultOutput(), 0));
        EXPECT_EQ(source->GetTimeLimits().start, start);
        // The offset has to reach the samples too, not just the limits reported for the whole
        // clip.
        EXPECT_EQ(source->GetNextSample()->GetAllAudioSamples().at(0)->GetTimeLimits().start, start);
    }
}

// A bare name lies beside the descriptor; a path is mapped like a request's
// path and must stay inside the data root.
TEST_F(MultiStream, StreamPathsAreBesideTheDescriptorOrMapped) {
    // The data root is a subdirectory of the descriptor's directory, so a.mp2 exists but lies
    // outside the root.
    const auto root = dir->Path() / "root";
    ::setenv("QUORVANE_ROOT", root.c_str(), 1);
    // Two spellings of one file: the drive form, whose letter becomes a directory under the root,
    // and the full path below the root, which is taken as it stands.
    auto mapped = Open("mapped.xml", Descriptor("", {"C:\\streams\\c.mp2", (root / "C" / "streams" / "c.mp2").string()}));
    const auto infos = mapped->GetDefaultOutput()->GetAudioInfoList();
    ASSERT_EQ(infos.size(), 2u);
    for (const auto& info : infos)
        EXPECT_EQ(info->GetChannelInfo()->GetTrack()->GetTrackName(),
                  "VrkMultiStream Audio Track (" + (root / "C" / "streams" / "c.mp2").string() + ")");
    mapped->DefineOutput(Select(mapped->GetDefaultOutput(), 0));
    // One frame of the 96 kbit/s stream: 96000 * 0.024 / 8 = 288 bytes.
    EXPECT_EQ(Bytes(mapped->GetNextSample()), ReadFile(Path("b.mp2")).substr(0, 288));

    // A full path outside the root, a drive path that climbs out of it, and a relative path that
    // climbs. The first two name the existing a.mp2 (root/C/../../a.mp2 is a.mp2 beside root), so
    // the refusal can't come from a file that isn't there.
    for (const std::string& outside : {Path("a.mp2"), std::string("C:\\..\\..\\a.mp2"), std::string("streams/../../a.mp2")}) {
        SCOPED_TRACE(outside);
        EXPECT_NE(ErrorText([&] { Open("outside.xml", Descriptor("", {outside})); }).find("StreamFile refused"),
                  std::string::npos);
    }
    ::unsetenv("QUORVANE_ROOT");
}

TEST_F(MultiStream, Refusals) {
    // The message for a descriptor that yields no tracks: the count 0 fails the test for being
    // greater than 0.
    const std::string none = "[*** NO Audio Tracks Available, closing SRC !!] [ value1 (0) is not > value2 (0) ]\n";
    // Its content is valid and a.mp2 exists; the upper-case extension alone leaves the clip
    // without tracks.
    EXPECT_EQ(ErrorText([&] { Open("upper.XML", Descriptor("", {"a.mp2"})); }), none);
    EXPECT_EQ(ErrorText([&] { Open("broken.xml", "<MultiStream><AudioStream>"); }), none);
    // Well-formed, but its AudioStream names no file, so it adds no track.
    EXPECT_EQ(ErrorText([&] { Open("nofile.xml", "<M><AudioStream/></M>"); }), none);
    // A stream that is named but can't be opened fails the whole clip with another message, rather
    // than being left out.
    EXPECT_EQ(ErrorText([&] { Open("missing.xml", Descriptor("", {"nothere.mp2"})); }),
              "[audio source could not be opened] [ Pointer is null ]\n");

    auto source = Open("two.xml", Descriptor("", {"a.mp2", "b.mp2"}));
    const std::string failed = "[audio source failed] [ Pointer is null ]\n";
    // Until DefineOutput has chosen a track, limits, reads and seeks all fail alike.
    // GetDefaultOutput works before that, as callers need it to choose.
    EXPECT_EQ(ErrorText([&] { source->GetTimeLimits(); }), failed);
    EXPECT_EQ(ErrorText([&] { source->GetPrevSample(); }), failed);
    EXPECT_EQ(ErrorText([&] { source->GetNextSample(); }), failed);
    double t = 1;
    EXPECT_EQ(ErrorText([&] { source->GotoTimeOffset(t); }), failed);
    EXPECT_EQ(ErrorText([&] { source->DefineOutput(zok::CreateInfoContainer()); }),
              "[audio source failed] [ value1 (0) is not > value2 (0) ]\n");
    // A track id one past the end: the clip has ids 0 and 1, so 2 fails the check 2 < 2. The
    // parameters are borrowed from a real track, which leaves the id as the thing refused.
    auto beyond = zok::CreateInfoContainer();
    const auto info = source->GetDefaultOutput()->GetAudioInfoList().at(0);
    beyond->AddInfo(zok::CreateAudioInfo(
        info->GetParameters(),
        zok::CreateChannelInfo(zok::CreateTrack("t", 2, zok::kContentAudio, 2, zok::CreateTrackCreatorIdentifier("")), {})));
    EXPECT_EQ(ErrorText([&] { source->DefineOutput(beyond); }), "[audio source failed] [ value1 (2) is not < value2 (2) ]\n");
}

}  // namespace
