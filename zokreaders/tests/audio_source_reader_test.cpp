/*
 * Tests the audio source over two kinds of input: files made by ffmpeg, whose raw decode is the
 * expected output, and a scripted FakeReader, whose units, limits and seek answers each test sets.
 * Pcm48k gives the usual script and Scripted wraps it in an initialised source, on which a test
 * calls DefineOutput before it reads. Times and positions count samples at 48 kHz. Several tests
 * compare whole error texts, so rewording a check's message in the source breaks them.
 */
#include "zokreaders/AudioSourceReader.h"

#include <gtest/gtest.h>

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>

#include <algorithm>
#include <mutex>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/factory/ReaderFactory.h"
#include "zok/core/media/audio_info.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/tests/media_test_support.h"
#include "zok/core/media/track.h"
#include "zokreaders/tests/log_capture.h"
#include "zokreaders/tests/reader_test_support.h"

using qvn::media::MediaFile;

namespace {

using readerstest::FakeReader;
using readerstest::Format;
using readerstest::Script;
using zok::test::ErrorText;

using readerstest::Capture;
using readerstest::Logged;

using readerstest::Select;
using readerstest::Bytes;

// One media file and how to get its expected audio. The output path is appended to make, while
// reference goes between the input and the raw output. The fileType is the code that
// identification must return, and the source is then opened with it.
struct FileCase {
    const char* name;
    const char* make;       // ffmpeg arguments before the output
    const char* reference;  // ffmpeg arguments decoding to raw
    int fileType;
    // Mono tracks delivered one after the other in units of this many
    // samples (0: the reference as ffmpeg writes it).
    unsigned unit = 0;
};

// Two mono 24-bit streams laid out as the MXF reader delivers them: per
// unit, the samples of the first track, then those of the second.
std::string TracksPerUnit(const std::string& first, const std::string& second, unsigned unit) {
    std::string out;
    // Three bytes per 24-bit sample: a unit of 1920 samples is 5,760 bytes per track.
    const std::size_t bytes = std::size_t{unit} * 3;
    // substr cuts the last unit short when the length is not a multiple of the unit. The second
    // track must not be shorter than the first by a unit or more, or substr throws.
    for (std::size_t at = 0; at < first.size(); at += bytes) out += first.substr(at, bytes) + second.substr(at, bytes);
    return out;
}

// Reads each file to its end, then back from its end, and expects the same bytes both times. The
// forward pass also checks that the sample times join up and cover the whole of the source's
// limits.
TEST(AudioSourceReader, ReadsFilesAsFfmpegDecodesThemBothWays) {
    // The raw formats match what each file stores, big-endian for twos.mov, because the source
    // hands the bytes out as stored. The MXF unit of 1920 samples is one picture's worth at 25
    // pictures per second: 48000 / 25.
    const FileCase cases[] = {
        {"a.wav", "-f lavfi -i sine=f=440:r=48000 -f lavfi -i sine=f=1000:r=48000 -t 1 -filter_complex amerge -c:a pcm_s24le",
         "-f s24le -c:a pcm_s24le", 1},
        {"in24.mov",
         "-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=f=440:r=48000 -t 1 -map 0 -map 1 -ac 2 -c:v dvvideo "
         "-pix_fmt yuv420p -c:a pcm_s24le",
         "-map 0:a -f s24le -c:a pcm_s24le", 25},
        {"twos.mov",
         "-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=f=440:r=48000 -t 1 -map 0 -map 1 -ac 2 -c:v dvvideo "
         "-pix_fmt yuv420p -c:a pcm_s16be",
         "-map 0:a -f s16be -c:a pcm_s16be", 25},
        {"op1a.mxf",
         "-f lavfi -i testsrc=size=1920x1080:rate=25 -f lavfi -i sine=r=48000:f=440 -f lavfi -i sine=r=48000:f=1000 "
         "-t 0.4 -map 0 -map 1 -map 2 -c:v dnxhd -b:v 120M -pix_fmt yuv422p -c:a pcm_s24le -f mxf",
         "-map 0:a:0 -f s24le -c:a pcm_s24le", 61, 1920},
    };
    qvn::testsupport::TempDir dir;
    const auto analysers = std::make_shared<readerstest::Analysers>();
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.FileString(c.name);
        qvn::testsupport::Ffmpeg(std::string(c.make) + " '" + path + "'");
        qvn::testsupport::Ffmpeg("-i '" + path + "' " + c.reference + " '" + path + ".raw'");
        std::string reference = qvn::testsupport::ReadFile(path + ".raw");
        // The reference so far holds only the first track of such a file; the second is decoded on
        // its own and the two are laid out unit by unit.
        if (c.unit) {
            qvn::testsupport::Ffmpeg("-i '" + path + "' -map 0:a:1 -f s24le -c:a pcm_s24le '" + path + ".raw1'");
            reference = TracksPerUnit(reference, qvn::testsupport::ReadFile(path + ".raw1"), c.unit);
        }
        qvn::media::VideoDataType videoType = qvn::media::VideoDataType::kUnknown;
        // Also fills videoType, which the source needs below, so this has to run before the source
        // is made.
        ASSERT_EQ(qvn::media::Code(VrkDataReader::IdentifyMediaFileType(path.c_str(), &videoType)), c.fileType);

        auto source = zok::CreateAudioSourceReader(qvn::media::MediaFileOf(c.fileType), videoType, path, "", analysers, nullptr);
        source->DefineOutput(Select(source->GetDefaultOutput()));
        std::string forwards;
        // The time at which the next sample has to start; a gap or an overlap between two samples
        // shows as a mismatch.
        std::int64_t next = source->GetTimeLimits().start;
        while (auto sample = source->GetNextSample()) {
            const auto& limits = sample->GetAllAudioSamples()[0]->GetTimeLimits();
            // A sample without duration is left out of the time check, but its bytes still count.
            if (limits.duration > 0) {
                EXPECT_EQ(limits.start, next);
                next += limits.duration;
            }
            forwards += Bytes(sample);
        }
        EXPECT_EQ(forwards.size(), reference.size());
        // Comparing inside EXPECT_TRUE keeps a failure from printing the audio itself, 288,000
        // bytes for one second of stereo at 24 bits. The size check before it tells a short read
        // from wrong content.
        EXPECT_TRUE(forwards == reference);
        // The durations must add up to exactly what the source announces.
        EXPECT_EQ(next, source->GetTimeLimits().start + source->GetTimeLimits().duration);

        source->GotoEnd();
        std::vector<std::string> pieces;
        while (auto sample = source->GetPrevSample()) pieces.push_back(Bytes(sample));
        std::string backwards;
        // The pieces arrive last one first, but the bytes within each run forwards, so only the
        // order of the pieces is turned round.
        for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) backwards += *it;
        EXPECT_TRUE(backwards == reference) << backwards.size() << " of " << reference.size();
    }
}

TEST(AudioSourceReader, ReadsAnOpAtomClipThroughItsVideoFile) {
    // The clip's audio atoms sit beside its video atom, named A01, A02.
    qvn::testsupport::TempDir dir;
    const std::string video = dir.FileString("clipV01.mxf");
    qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=1920x1080:rate=25 -t 0.4 -c:v mpeg2video -pix_fmt yuv422p -b:v 50M "
                             "-g 12 -bf 2 -f mxf_opatom '" + video + "'");
    std::string tracks[2];
    for (int i = 0; i < 2; ++i) {
        const std::string atom = dir.FileString("clipA0" + std::to_string(i + 1) + ".mxf");
        // The tones differ, 440 and 880 Hz, so swapped atoms would fail the comparison at the end.
        qvn::testsupport::Ffmpeg("-f lavfi -i sine=r=48000:f=" + std::to_string(440 * (i + 1)) +
                                 " -t 0.4 -c:a pcm_s24le -ac 1 -f mxf_opatom '" + atom + "'");
        qvn::testsupport::Ffmpeg("-i '" + atom + "' -f s24le -c:a pcm_s24le '" + atom + ".raw'");
        tracks[i] = qvn::testsupport::ReadFile(atom + ".raw");
    }
    qvn::media::VideoDataType videoType = qvn::media::VideoDataType::kUnknown;
    ASSERT_EQ(VrkDataReader::IdentifyMediaFileType(video.c_str(), &videoType), MediaFile::kOpAtom);
    // Only the video atom's path is given; the audio atoms have to be found from it.
    auto source = zok::CreateAudioSourceReader(qvn::media::MediaFile::kOpAtom, videoType, video, "", std::make_shared<readerstest::Analysers>(), nullptr);
    const auto infos = source->GetDefaultOutput()->GetAudioInfoList();
    // The two mono atoms appear as one audio info whose track has two channels, not as two tracks.
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0]->GetChannelInfo()->GetTrack()->GetNumChannels(), 2u);
    source->DefineOutput(Select(source->GetDefaultOutput()));
    std::string got;
    while (auto sample = source->GetNextSample()) got += Bytes(sample);
    // Per field (960 samples at 50 Hz) the samples of the first atom, then
    // those of the second.
    EXPECT_TRUE(got == TracksPerUnit(tracks[0], tracks[1], 960));
}

// A 48 kHz, 24-bit source of two channels and 480,000 samples, which is 10 seconds. One sample of
// both channels takes 6 bytes, so a unit of 60 bytes lasts 10 samples; the durations expected in
// the tests follow from this.
Script Pcm48k(std::vector<readerstest::Unit> units = {}) {
    Script s;
    s.channels = {1, 1};  // one WAV track of two channels
    s.formats = {Format(48000, 24, 1000)};
    s.limits = zok::TimeLimits(0, 1, 48000, 480000);
    s.units = std::move(units);
    return s;
}

// A source over a scripted reader (the reader stays reachable for checks).
struct Scripted {
    std::shared_ptr<FakeReader> reader;
    std::shared_ptr<zok::AudioSourceReader> source;
    explicit Scripted(const Script& script, int type = 1) : reader(std::make_shared<FakeReader>(script)) {
        auto r = reader;
        // The opener ignores its arguments and returns the scripted reader, so the path "x" is
        // never opened.
        source = std::make_shared<zok::AudioSourceReader>(
            qvn::media::MediaFileOf(type), qvn::media::VideoDataType::kUnknown, "x", "", std::make_shared<readerstest::Analysers>(), nullptr,
            [r](auto&&...) { return std::static_pointer_cast<CVrkDataReader>(r); });
        // The constructor does not do this itself. An error here leaves the Scripted constructor
        // as an exception.
        source->Initialize();
    }
};

TEST(AudioSourceReader, EndOfDataAndReaderErrors) {
    Logged log;
    // Three stereo 24-bit units of 10, 20 and 5 samples, then the end.
    Scripted s(Pcm48k({{std::string(60, 'a')}, {std::string(120, 'b')}, {std::string(30, 'c')}}));
    s.source->DefineOutput(Select(s.source->GetDefaultOutput()));
    std::vector<std::int64_t> durations;
    while (auto c = s.source->GetNextSample()) durations.push_back(c->GetAllAudioSamples()[0]->GetTimeLimits().duration);
    // The unit sizes divided by 6 bytes: 60, 120 and 30 give 10, 20 and 5.
    EXPECT_EQ(durations, (std::vector<std::int64_t>{10, 20, 5}));
    // The end reaches the caller as a null sample, not as an exception, and the reader's code 100
    // appears only in the log.
    EXPECT_TRUE(log.capture->Saw("Source returns error 100, end of stream"));

    // The second unit carries the reader's answer -3. The unit before it must still be delivered,
    // and the error comes with the read that meets it.
    Scripted bad(Pcm48k({{std::string(60, 'a')}, {"", 0, -3}}));
    bad.source->DefineOutput(Select(bad.source->GetDefaultOutput()));
    ASSERT_NE(bad.source->GetNextSample(), nullptr);
    EXPECT_EQ(ErrorText([&] { bad.source->GetNextSample(); }), "+++ DataReader returned error -3\n");
    EXPECT_TRUE(log.capture->Saw("+++ DataReader returned error -3"));
}

TEST(AudioSourceReader, ProbeSizesTheBufferAndIsNotLost) {
    // The first unit does not fit 32 bytes: the reader answers 101 with its size.
    Scripted s(Pcm48k({{std::string(4000, 'p'), 0, 101, 4000}, {std::string(60, 'q')}}));
    s.source->DefineOutput(Select(s.source->GetDefaultOutput()));
    // Two channels of 3 bytes for 128,000 samples make 768,000 bytes, and the unit size that the
    // reader reported is added: 772,000.
    EXPECT_EQ(s.source->GetReadBuffer()->GetCapacity(), 2u * 3 * 128000 + 4000);
    // A probe that reads a whole unit: the unit is still delivered first.
    Scripted t(Pcm48k({{std::string(30, 'r')}, {std::string(60, 's')}}));
    t.source->DefineOutput(Select(t.source->GetDefaultOutput()));
    // A unit that fits the probe adds nothing to the 768,000 bytes.
    EXPECT_EQ(t.source->GetReadBuffer()->GetCapacity(), 2u * 3 * 128000);
    // The probe has already taken this unit from the reader, so the source has to keep it;
    // otherwise the first read would return the 's' unit.
    EXPECT_EQ(Bytes(t.source->GetNextSample()), std::string(30, 'r'));
}

// The channel count and a unit's claimed size come from the file: the read
// buffer they give is checked before it is allocated.
TEST(AudioSourceReader, ClaimedSizesBeyondAnyBufferAreRefused) {
    // The unit claims 1,610,612,736 bytes, though only 4,000 stand behind it.
    Scripted huge(Pcm48k({{std::string(4000, 'p'), 0, 101, 0x60000000u}}));
    EXPECT_NE(ErrorText([&] { huge.source->DefineOutput(Select(huge.source->GetDefaultOutput())); })
                  .find("reader unit too large for the buffer"),
              std::string::npos);
    // A track of CHANNELS channels in place of the file's first.
    const auto withChannels = [](zok::AudioSourceReader& source, std::uint32_t channels) {
        const auto info = source.GetDefaultOutput()->GetAudioInfoList().at(0);
        const auto track = zok::CreateTrack("a", 0, zok::kContentAudio, channels, zok::CreateTrackCreatorIdentifier(""));
        auto config = zok::CreateInfoContainer();
        config->AddInfo(zok::CreateAudioInfo(info->GetParameters(), zok::CreateChannelInfo(track, {})));
        return config;
    };
    Scripted wide(Pcm48k({{std::string(60, 'a')}}));
    // 800 x 3 bytes x 128,000 samples: 307 MB.
    EXPECT_NE(ErrorText([&] { wide.source->DefineOutput(withChannels(*wide.source, 800)); })
                  .find("min samples per track is too high for buffer size"),
              std::string::npos);
    // Sixteen channels need 6,144,000 bytes, which is still accepted, so the refusal above depends
    // on the size and not on the count differing from the file's.
    Scripted sixteen(Pcm48k({{std::string(60, 'a')}}));
    sixteen.source->DefineOutput(withChannels(*sixteen.source, 16));
    EXPECT_EQ(sixteen.source->GetReadBuffer()->GetCapacity(), 16u * 3 * 128000);
}

// When the reader lands too late, the source seeks once more, to one picture step before the place
// reached and not to the wish again. The cases check which step is taken.
TEST(AudioSourceReader, SeekStepsBackWhenTheReaderOvershoots) {
    // The step is 0.04 s only when the limits come from GetInOut and the system is 3; otherwise it
    // is 1001/30000 s, about 0.0334.
    struct Case {
        const char* name;
        bool fallBack;  // the reader's own limits throw: the video system comes from GetInOut
        std::int32_t system;
        double step;
    } cases[] = {
        {"own limits, 25 fps: still the NTSC step", false, 3, 1001.0 / 30000},
        {"fall-back limits, system 3", true, 3, 0.04},
        {"fall-back limits, system 0", true, 0, 1001.0 / 30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script = Pcm48k();
        script.limitsThrow = c.fallBack;
        script.system = c.system;
        script.in = c.system ? 0 : 0;
        script.out = c.system ? 500 : 10000;
        // The seek function holds a reference to this counter, so it has to outlive the source
        // declared further down.
        int calls = 0;
        // First seek lands 0.1 s late, the second where asked.
        script.seek = [&calls](double& r) {
            if (calls++ == 0) r += 0.1;
            return 0;
        };
        Scripted s(script);
        double t = 2.0;
        s.source->GotoTimeOffset(t);
        // With a step of 0.04 the wish of 2.0 lands at 2.1 and the second seek asks for 2.06. That
        // is still later than the wish, yet no third seek may follow.
        ASSERT_EQ(s.reader->seeks.size(), 2u);
        EXPECT_DOUBLE_EQ(s.reader->seeks[0], 2.0);
        EXPECT_DOUBLE_EQ(s.reader->seeks[1], 2.1 - c.step);
        // The caller's variable is changed to the time reached, not left at the wish.
        EXPECT_DOUBLE_EQ(t, 2.1 - c.step);
        EXPECT_EQ(s.source->GetPosition(), static_cast<std::int64_t>((2.1 - c.step) * 48000));
    }
    // Within a sample of the wish: no second seek.
    Script close = Pcm48k();
    close.seek = [](double& r) {
        // Half a sample at 48 kHz.
        r += 1.0 / 96000;
        return 0;
    };
    Scripted s(close);
    double t = 1.0;
    s.source->GotoTimeOffset(t);
    EXPECT_EQ(s.reader->seeks.size(), 1u);
    Script failing = Pcm48k();
    // Any answer but 0 is a failure, and its value appears in the message.
    failing.seek = [](double&) { return 7; };
    Scripted f(failing);
    EXPECT_EQ(ErrorText([&] { f.source->GotoTimeOffset(t); }), "[GotoTs failed] [ value1 (7) is not == value2 (0) ]\n");
}

TEST(AudioSourceReader, FallBackTimeLimits) {
    Script script = Pcm48k();
    // With the reader's own limits throwing, the source has to work them out from the in and out
    // points, which count milliseconds here. At 48 samples per millisecond, 2000 becomes a start
    // of 96,000, and the 10,000 between the points a duration of 480,000.
    script.limitsThrow = true;
    script.in = 2000;
    script.out = 12000;
    Scripted s(script);
    const auto limits = s.source->GetTimeLimits();
    EXPECT_EQ(limits.start, 96000);
    EXPECT_EQ(limits.duration, 480000);
    EXPECT_EQ(limits.timeScale.numerator, 1u);
    EXPECT_EQ(limits.timeScale.denominator, 48000u);
    // The position begins at the start of the limits and not at zero.
    EXPECT_EQ(s.source->GetPosition(), 96000);
    EXPECT_EQ(s.source->GetVideoSystem(), 0);
}

TEST(AudioSourceReader, DefineOutputRefusals) {
    Script two = Pcm48k();
    two.channels = {2, 2};
    Scripted s(two, 42);  // QuickTime keeps the reader's tracks
    const auto defaults = s.source->GetDefaultOutput();
    ASSERT_EQ(defaults->GetAudioInfoList().size(), 2u);
    EXPECT_EQ(ErrorText([&] { s.source->DefineOutput(nullptr); }), "[SourceReader initialize failed] [ Pointer is null ]\n");
    auto both = zok::CreateInfoContainer();
    both->AddInfoList(defaults->GetAudioInfoList());
    // The config must hold exactly one audio info, so two fail the same check as none would.
    EXPECT_EQ(ErrorText([&] { s.source->DefineOutput(both); }),
              "[empty audio config given to audiosourcereader] [ value1 (2) is not == value2 (1) ]\n");
    // Track id 2 of a two-track reader.
    auto beyond = zok::CreateInfoContainer();
    // Track ids count from 0, so 2 is the first one past the end.
    const auto track = zok::CreateTrack("t", 2, zok::kContentAudio, 2, zok::CreateTrackCreatorIdentifier(""));
    beyond->AddInfo(zok::CreateAudioInfo(defaults->GetAudioInfoList()[0]->GetParameters(), zok::CreateChannelInfo(track, {})));
    EXPECT_EQ(ErrorText([&] { s.source->DefineOutput(beyond); }), "[3] [ value1 (2) is not < value2 (2) ]\n");
    // The second track is selected on the reader; all its channels are read.
    auto config = zok::CreateInfoContainer();
    const auto second = defaults->GetAudioInfoList()[1];
    config->AddInfo(zok::CreateAudioInfo(second->GetParameters(), zok::CreateChannelInfo(second->GetChannelInfo()->GetTrack(), {1})));
    s.source->DefineOutput(config);
    // The reader is told the track's index, 1 for the second track.
    EXPECT_EQ(s.reader->selected, 1);
    EXPECT_EQ(s.source->GetSelectedMedia()->GetAudioInfoList()[0]->GetChannelInfo()->GetChannels(), (std::vector<int>{0, 1}));

    // Samples per packet above what the buffer holds.
    Script atom = Pcm48k();
    // One above the 128,000 samples per channel that the buffer is sized for, so this tests the
    // exact edge.
    atom.rate = 128001;
    Scripted a(atom, 45);
    EXPECT_EQ(ErrorText([&] { a.source->DefineOutput(Select(a.source->GetDefaultOutput())); }),
              "[min samples per track is too high for buffer size] [ value1 (128000) is not >= value2 (128001) ]\n");
}

TEST(AudioSourceReader, InitialisationRefusals) {
    // Returns the error text from creating the source. DefineOutput is never called, so these
    // refusals belong to initialisation alone.
    const auto make = [](const Script& script, std::shared_ptr<zok::IAudioDataAnalyserFactory> analysers) {
        auto r = std::make_shared<FakeReader>(script);
        return ErrorText([&] {
            zok::CreateAudioSourceReader(qvn::media::MediaFile::kWave, qvn::media::VideoDataType::kUnknown, "x", "", analysers, nullptr,
                                         [r](auto&&...) { return std::static_pointer_cast<CVrkDataReader>(r); });
        });
    };
    EXPECT_EQ(make(Pcm48k(), nullptr), "[SourceReader initialize failed] [ Pointer is null ]\n");
    Script zeroRate = Pcm48k();
    // The sample rate becomes the denominator of the time scale, which is why a rate of 0 is
    // reported as a zero denominator.
    zeroRate.formats = {Format(0, 24, 1000)};
    EXPECT_EQ(make(zeroRate, std::make_shared<readerstest::Analysers>()),
              "[denominator is 0] [ value1 (0) is not != value2 (0) ]\n");
    EXPECT_EQ(ErrorText([&] {
                  // An opener that returns no reader must end in an error at creation, not in a
                  // source that fails on its first read.
                  zok::CreateAudioSourceReader(qvn::media::MediaFile::kWave, qvn::media::VideoDataType::kUnknown, "x", "", std::make_shared<readerstest::Analysers>(), nullptr,
                                               [](auto&&...) { return std::shared_ptr<CVrkDataReader>(); });
              }),
              "[audio source not correctly initialized] [ Pointer is null ]\n");
}

}  // namespace

namespace {

// The source may reuse a sample container only after the caller has let go of it. The first sample
// is held throughout and must keep its times, while the second is released and its container comes
// back for the third read.
TEST(AudioSourceReader, AHeldSampleIsNeverRewritten) {
    readerstest::Script script;
    script.channels = {1, 1};
    script.formats = {readerstest::Format(48000, 24, 1000)};
    script.limits = zok::TimeLimits(0, 1, 48000, 480000);
    script.units = {{std::string(60, 'a')}, {std::string(120, 'b')}, {std::string(30, 'c')}};
    auto reader = std::make_shared<readerstest::FakeReader>(script);
    auto source = zok::CreateAudioSourceReader(qvn::media::MediaFile::kWave, qvn::media::VideoDataType::kUnknown, "x", "", std::make_shared<readerstest::Analysers>(), nullptr,
                                               [reader](auto&&...) { return std::static_pointer_cast<CVrkDataReader>(reader); });
    auto config = zok::CreateInfoContainer();
    config->AddInfo(source->GetDefaultOutput()->GetAudioInfoList().at(0));
    source->DefineOutput(config);
    const auto first = source->GetNextSample();
    const auto second = source->GetNextSample();
    EXPECT_NE(first, second);
    // Looked at after the second read, which would have changed these values had the container
    // been reused.
    EXPECT_EQ(first->GetAllAudioSamples()[0]->GetTimeLimits().start, 0);
    EXPECT_EQ(first->GetAllAudioSamples()[0]->GetTimeLimits().duration, 10);
    // A plain pointer does not keep the container alive, so it serves only to compare addresses
    // later.
    const auto* reused = second.get();
    const_cast<std::shared_ptr<const zok::ISampleContainer>&>(second).reset();
    const auto third = source->GetNextSample();
    EXPECT_EQ(third.get(), reused);  // released: handed out again
    // A reused container must carry the new unit's times: 10 and 20 samples came before it, so it
    // starts at 30, and its 30 bytes last 5 samples.
    EXPECT_EQ(third->GetAllAudioSamples()[0]->GetTimeLimits().start, 30);
    EXPECT_EQ(third->GetAllAudioSamples()[0]->GetTimeLimits().duration, 5);
}

}  // namespace
