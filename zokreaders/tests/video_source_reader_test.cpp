/*
 * Checks zok::VideoSourceReader from two sides: against clips encoded on the spot with ffmpeg, and
 * against a FakeReader that replays scripted units. For the encoded clips, sizes, checksums and
 * times must agree with what ffmpeg and ffprobe report on the same file. For the scripted ones, a
 * factory lambda hands the source a prepared reader, so buffer growth, error results and seeks can
 * be provoked and then read back from the fake. A source built directly goes through Initialize,
 * then DefineOutput, then GetNextSample until that returns null.
 */
#include "zokreaders/VideoSourceReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/factory/ReaderFactory.h"
#include "zok/core/media/check.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/tests/media_test_support.h"
#include "zok/core/media/video_info.h"
#include "zokreaders/tests/reader_test_support.h"

using qvn::media::MediaFile;

namespace {

using readerstest::FakeReader;
using readerstest::Script;
using zok::test::ErrorText;

// Adler-32 as ffmpeg's framecrc output computes it (running value from 0).
std::uint32_t Adler(const std::uint8_t* p, std::size_t n) {
    // Both sums are reduced at each step, so they stay below 65521 and fit 16 bits, and the two
    // halves joined at the end cannot overlap. Bytes 1 and 2 give a = 1, b = 1, then a = 3, b = 4,
    // so the result is 0x00040003. Starting a at 1, as plain Adler-32 does, would give other
    // values than framecrc prints.
    std::uint32_t a = 0, b = 0;
    for (std::size_t i = 0; i < n; ++i) {
        a = (a + p[i]) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// One stored picture as the ffmpeg tools report it: its bytes, their checksum, and the
// presentation time in seconds.
struct Packet {
    std::uint32_t size;
    std::uint32_t adler;
    double pts;
};

// The stored video packets, in storage order, as ffmpeg copies them.
std::vector<Packet> Packets(const std::string& path, const std::string& bsf) {
    // The bitstream filter applies to this listing, so size and checksum describe the filtered
    // bytes. The ffprobe call below reads the file as stored, and the filter plays no part in its
    // times.
    const std::string framecrc = qvn::testsupport::Ffmpeg("-i '" + path + "' -map 0:v -c copy " + bsf + " -f framecrc -");
    const std::string pts = qvn::testsupport::RunShell("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" + path + "'").out;
    std::vector<Packet> packets;
    std::istringstream lines(framecrc), times(pts);
    std::string line;
    while (std::getline(lines, line)) {
        // Header lines of framecrc start with # and lack the packet fields; stoul would throw on
        // the empty strings they leave.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        // A packet line holds stream, dts, pts, duration, size and checksum. The times in it count
        // stream ticks, so the seconds are taken from ffprobe instead.
        std::string f[6];
        for (auto& x : f) {
            std::getline(fields, x, ',');
        }
        // stoul skips the padding blanks, and base 16 accepts the 0x prefix. The line "0, 0, 0, 1,
        // 1234, 0x00040003" gives size 1234 and adler 0x40003.
        Packet p{static_cast<std::uint32_t>(std::stoul(f[4])), static_cast<std::uint32_t>(std::stoul(f[5], nullptr, 16)), 0};
        std::string t;
        // The two listings are joined by position, nth packet to nth time, so both must be in
        // storage order. A packet with no time line left keeps pts 0.
        if (std::getline(times, t)) p.pts = std::stod(t);
        packets.push_back(p);
    }
    return packets;
}

TEST(VideoSourceReader, DeliversTheStoredPicturesAsFfmpegSeesThem) {
    // type is the file code the clip must be identified as, family the codec family its output
    // must report. A non-empty bsf also marks the case whose first picture is compared from its
    // first slice.
    struct Case {
        const char* name;
        const char* make;
        const char* bsf;
        int type;
        zok::VCodecFamily family;
    } cases[] = {
        {"prores.mov", "-f lavfi -i testsrc=size=1920x1080:rate=25 -t 0.4 -c:v prores -profile:v 2 -pix_fmt yuv422p10le", "",
         42, zok::VCodecFamily_ProRes},
        {"dv.mov", "-f lavfi -i testsrc=size=720x576:rate=25 -t 0.4 -c:v dvvideo -pix_fmt yuv420p", "", 25,
         zok::VCodecFamily_DV},
        // The reader gives H.264 pictures in start-code form, parameter sets in front of the first.
        {"h264.mov", "-f lavfi -i testsrc=size=1920x1080:rate=25 -t 0.4 -c:v libx264 -pix_fmt yuv420p",
         "-bsf:v h264_mp4toannexb", 62, zok::VCodecFamily_H264},
        {"dnxhd.mxf", "-f lavfi -i testsrc=size=1920x1080:rate=25 -t 0.4 -c:v dnxhd -b:v 120M -pix_fmt yuv422p -f mxf",
         "", 61, zok::VCodecFamily_VC3},
    };
    qvn::testsupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.FileString(c.name);
        qvn::testsupport::Ffmpeg(std::string(c.make) + " '" + path + "'");
        const auto packets = Packets(path, c.bsf);
        // 0.4 seconds at 25 pictures a second make 10. This stops the test on a failed encode,
        // where an empty list would leave the loop below nothing to compare.
        ASSERT_EQ(packets.size(), 10u);
        qvn::media::VideoDataType videoType = qvn::media::VideoDataType::kUnknown;
        ASSERT_EQ(qvn::media::Code(VrkDataReader::IdentifyMediaFileType(path.c_str(), &videoType)), c.type);
        auto source = zok::CreateVideoSourceReader(qvn::media::MediaFileOf(c.type), videoType, path, "", nullptr);
        source->DefineOutput(nullptr);
        EXPECT_EQ(source->GetDefaultOutput()->GetVideoInfoList().at(0)->GetParameters()->GetVideoCodecFamily(), c.family);
        const auto limits = source->GetTimeLimits();
        std::size_t i = 0;
        std::string all;
        const bool parameterSets = std::string(c.bsf).size() > 0;
        while (auto container = source->GetNextSample()) {
            // Ends the test before packets[i] could be read past its end, should the source
            // deliver more pictures than ffmpeg lists.
            ASSERT_LT(i, packets.size());
            const auto sample = container->GetVideoSampleList(nullptr, nullptr).at(0);
            const auto data = sample->GetData();
            all.append(reinterpret_cast<const char*>(data->GetInnerBuffer()), data->GetDataSize());
            // The parameter sets in front of the first picture may use other
            // start-code lengths than ffmpeg's: that picture is compared from
            // its first slice below.
            if (!parameterSets || i > 0) {
                EXPECT_EQ(data->GetDataSize(), packets[i].size) << i;
                EXPECT_EQ(Adler(data->GetInnerBuffer(), data->GetDataSize()), packets[i].adler) << i;
            }
            // The length of one time unit in seconds. With a scale of 1/25 it is 0.04, so a packet
            // at 0.08 seconds must start 2 units after limits.start. The time comes from pts and
            // not from i, as pictures may be stored in another order than they are shown.
            const double unit = double(limits.timeScale.numerator) / limits.timeScale.denominator;
            EXPECT_EQ(sample->GetTimeLimits().start, limits.start + std::llround(packets[i].pts / unit)) << i;
            EXPECT_EQ(sample->GetTimeLimits().duration, 1);
            ++i;
        }
        // Catches a source that ends early, which the checks inside the loop would let pass.
        EXPECT_EQ(i, packets.size());
        if (parameterSets) {
            // The first picture's size and checksum were skipped above, so the whole stream is
            // compared here with ffmpeg's raw H.264 output, both cut at their first slice.
            const std::string raw = dir.FileString(std::string(c.name) + ".h264");
            qvn::testsupport::Ffmpeg("-i '" + path + "' -map 0:v -c copy " + c.bsf + " -f h264 '" + raw + "'");
            const std::string expected = qvn::testsupport::ReadFile(raw);
            // Finds a start code followed by byte 0x65, the header of an IDR slice. The length 4
            // is needed because the literal begins with zero bytes and would otherwise become an
            // empty string. The three-byte start code is also the tail of the four-byte one, so
            // both forms are found.
            const auto firstSlice = [](const std::string& b) { return b.find(std::string("\0\0\1\x65", 4)); };
            // Without a match, substr would be called with npos and throw, so both searches are
            // asserted first.
            ASSERT_NE(firstSlice(all), std::string::npos);
            ASSERT_NE(firstSlice(expected), std::string::npos);
            // Compared as a bool, so a mismatch does not print two binary streams.
            EXPECT_TRUE(all.substr(firstSlice(all)) == expected.substr(firstSlice(expected)));
        }
    }
}

// A ProRes script with the given units; tests change single fields of the result where they need
// another type or no video info.
Script Video(std::vector<readerstest::Unit> units) {
    Script s;
    s.videoInfo.videoDataType = qvn::media::VideoDataType::kProRes;
    // Start 90000, unit 1/25 second, 100 units long: positions 90000 to 90099 are inside. The
    // tests below compute their expected times from these numbers.
    s.limits = zok::TimeLimits(90000, 1, 25, 100);
    s.system = 3;
    s.units = std::move(units);
    return s;
}

// A source ready for reading, together with the fake behind it. The test keeps its own pointer to
// the reader, so it can inspect the recorded capacities and seeks afterwards.
struct ScriptedVideo {
    std::shared_ptr<FakeReader> reader;
    std::shared_ptr<zok::VideoSourceReader> source;
    explicit ScriptedVideo(const Script& script) : reader(std::make_shared<FakeReader>(script)) {
        // The lambda captures this local copy of the pointer and so shares ownership of the
        // reader. It ignores the arguments it is called with.
        auto r = reader;
        source = std::make_shared<zok::VideoSourceReader>(
            qvn::media::MediaFile::kQtProRes, qvn::media::VideoDataType::kProRes, "clip.mov", "", nullptr, [r](auto&&...) { return std::static_pointer_cast<CVrkDataReader>(r); });
        source->Initialize();
        source->DefineOutput(nullptr);
    }
};

TEST(VideoSourceReader, GrowsOnceForALargePictureAndRoundsItsTime) {
    // The first unit answers 101, buffer too small, and claims this size, 1000 bytes more than the
    // buffer the source starts with.
    const std::uint32_t big = zok::VideoSourceReader::kInitialCapacity + 1000;
    ScriptedVideo s(Video({{std::string(big, 'x'), 0.0396, 101, big}, {std::string(10, 'y'), 0.08}}));
    auto first = s.source->GetNextSample();
    ASSERT_NE(first, nullptr);
    const auto sample = first->GetVideoSampleList(nullptr, nullptr).at(0);
    EXPECT_EQ(sample->GetData()->GetDataSize(), big);
    // 0.0396 seconds times 25 is 0.99; cutting off instead of rounding would give 90000.
    EXPECT_EQ(sample->GetTimeLimits().start, 90001);  // 0.99 units rounded
    // Two reads for the one picture: the first with the initial buffer, the second with exactly
    // the claimed size.
    EXPECT_EQ(s.reader->capacities, (std::vector<std::uint32_t>{zok::VideoSourceReader::kInitialCapacity, big}));
    auto second = s.source->GetNextSample();
    EXPECT_EQ(second->GetVideoSampleList(nullptr, nullptr).at(0)->GetTimeLimits().start, 90002);
    EXPECT_EQ(s.reader->capacities.back(), big);  // the larger buffer stays
    EXPECT_EQ(s.source->GetNextSample(), nullptr);
}

TEST(VideoSourceReader, FailedReadsAreErrorsNotPictures) {
    // The empty unit with result -5 must raise an error carrying that code, not yield an empty
    // sample.
    ScriptedVideo bad(Video({{"", 0, -5}}));
    EXPECT_EQ(ErrorText([&] { bad.source->GetNextSample(); }), "+++ DataReader returned error -5\n");
    // A reader that asks for no more room than it had would be asked for
    // ever: its 101 with 100 bytes is an error.
    struct Stubborn : FakeReader {
        using FakeReader::FakeReader;
        // Answers 101 at each call while naming a size the source's buffer already exceeds, so
        // growing the buffer can't satisfy it.
        int32_t GetNextData(uint8_t**, uint32_t, uint32_t* size, double*) override {
            *size = 100;
            return 101;
        }
    };
    // ScriptedVideo builds a plain FakeReader, so the source for this subclass is put together by
    // hand in the same order.
    auto reader = std::make_shared<Stubborn>(Video({}));
    auto source = std::make_shared<zok::VideoSourceReader>(
        qvn::media::MediaFile::kQtProRes, qvn::media::VideoDataType::kProRes, "clip.mov", "", nullptr, [reader](auto&&...) { return std::static_pointer_cast<CVrkDataReader>(reader); });
    source->Initialize();
    source->DefineOutput(nullptr);
    EXPECT_EQ(ErrorText([&] { source->GetNextSample(); }), "+++ DataReader returned error 101\n");
}

// A "buffer too small" answer gives the size the file's tables claim: one
// past the largest unit of the format sizes no buffer and fails the read.
TEST(VideoSourceReader, AClaimPastTheFormatsLargestUnitSizesNoBuffer) {
    struct Case {
        qvn::media::VideoDataType type;
        std::uint32_t claim;
    };
    // The H.264 claim is 2147483937, which no longer fits a signed 32-bit size. The ProRes claim
    // is one byte above 256 MiB, the DV claim 2 MiB: the bound depends on the video type, since 2
    // MiB is far below the ProRes claim.
    for (const Case c : {Case{qvn::media::VideoDataType::kH264, 0x80000121u},
                         Case{qvn::media::VideoDataType::kProRes, (256u << 20) + 1},
                         Case{qvn::media::VideoDataType::kDv25, 2u << 20}}) {
        SCOPED_TRACE(c.claim);
        Script script = Video({{"", 0, 101, c.claim}, {std::string(10, 'y'), 0.04}});
        // The type is given both to the script and to the constructor below, so the two agree
        // whichever one the limit is taken from.
        script.videoInfo.videoDataType = c.type;
        auto reader = std::make_shared<FakeReader>(script);
        auto source = std::make_shared<zok::VideoSourceReader>(
            qvn::media::MediaFile::kQtProRes, c.type, "clip.mov", "", nullptr,
            [reader](auto&&...) { return std::static_pointer_cast<CVrkDataReader>(reader); });
        source->Initialize();
        source->DefineOutput(nullptr);
        EXPECT_NE(ErrorText([&] { source->GetNextSample(); }).find("more than the format's largest"), std::string::npos);
        // One recorded capacity means there was no second read: the claim was refused before a
        // larger buffer was offered.
        EXPECT_EQ(reader->capacities, std::vector<std::uint32_t>{zok::VideoSourceReader::kInitialCapacity});
    }
}

// A read the reader says failed on the file, and a claim past the format's
// largest unit, fail as the source's read (zok::SourceReadError); another
// reader error is a plain error.
TEST(VideoSourceReader, AFailedReadOfTheFileIsASourceReadError) {
    // A scripted first unit and whether its failure must arrive as zok::SourceReadError.
    struct Case {
        readerstest::Unit unit;
        bool sourceRead;
    };
    for (const Case& c : {Case{{"", 0, kVrkReadFailed}, true}, Case{{"", 0, -5}, false},
                          Case{{"", 0, 101, 0x80000121u}, true}}) {
        SCOPED_TRACE(c.unit.result);
        ScriptedVideo s(Video({c.unit, {std::string(10, 'y'), 0.04}}));
        // Two flags tell three outcomes apart. If nothing is thrown both stay false, and one of
        // the two checks at the end fails in either kind of case.
        bool sourceRead = false;
        bool other = false;
        try {
            s.source->GetNextSample();
        } catch (const zok::SourceReadError&) {
            sourceRead = true;
        } catch (const std::runtime_error&) {
            other = true;
        }
        EXPECT_EQ(sourceRead, c.sourceRead);
        EXPECT_EQ(other, !c.sourceRead);
    }
}

TEST(VideoSourceReader, PositioningAndRefusals) {
    ScriptedVideo s(Video({}));
    // The fake will report that it landed on field 40, whatever was asked for, so the position
    // asked for and the one reached can be told apart.
    s.reader->fieldReached = 40;
    const auto reached = s.source->GotoTime(zok::MediaTime(90050, zok::TimeScale(1, 25)));
    // The reader is asked relative to the start of the limits, 90050 - 90000 = 50. Its answer is
    // moved back the same way, 90000 + 40 = 90040.
    EXPECT_EQ(s.reader->fieldSeeks, std::vector<std::int32_t>{50});
    EXPECT_EQ(reached.time, 90040);
    EXPECT_EQ(ErrorText([&] { s.source->GotoTime(zok::MediaTime(90050, zok::TimeScale(1, 50))); }),
              "Incompatible time scale between requestedMediaTime and sourceTimeLimits\n");
    // 90000 + 100 is the first position past the end, so it is refused, as is 89999 just before
    // the start.
    EXPECT_EQ(ErrorText([&] { s.source->GotoTime(zok::MediaTime(90100, zok::TimeScale(1, 25))); }),
              "Incompatible time scale: requestedMediaTime is not in sourceTimeLimits boundaries\n");
    EXPECT_EQ(ErrorText([&] { s.source->GotoTime(zok::MediaTime(89999, zok::TimeScale(1, 25))); }),
              "Incompatible time scale: requestedMediaTime is not in sourceTimeLimits boundaries\n");
    double t = 1.0;
    try {
        s.source->GotoTimeOffset(t);
        // Reached when nothing was thrown; without it a silent return would pass.
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "The method or operation is not implemented.");
    }

    // Before DefineOutput a read has no output to describe.
    auto r = std::make_shared<FakeReader>(Video({{"abc", 0}}));
    // Built by hand because ScriptedVideo calls DefineOutput, the very step left out here.
    zok::VideoSourceReader early(qvn::media::MediaFile::kQtProRes, qvn::media::VideoDataType::kProRes, "clip.mov", "", nullptr, [r](auto&&...) { return std::static_pointer_cast<CVrkDataReader>(r); });
    early.Initialize();
    EXPECT_EQ(ErrorText([&] { early.GetNextSample(); }), "[selected media not initialized] [ Pointer is null ]\n");

    // The missing video info must already fail inside CreateVideoSourceReader, with the path in
    // the message.
    Script none = Video({});
    none.hasVideoInfo = false;
    auto n = std::make_shared<FakeReader>(none);
    EXPECT_EQ(ErrorText([&] {
                  zok::CreateVideoSourceReader(qvn::media::MediaFile::kQtProRes, qvn::media::VideoDataType::kProRes, "clip.mov", "", nullptr,
                                               [n](auto&&...) { return std::static_pointer_cast<CVrkDataReader>(n); });
              }),
              "[Failed to get video info from clip.mov] \n");
}

TEST(VideoSourceReader, CodecFamilyAndScanFromTheVideoInfo) {
    // These are video data type codes, a different numbering from the file codes of the first
    // test: 25 is the DV clip's file code there, but a type of undefined family here. The entries
    // at the end check that such codes give Undefined and not an error.
    const std::pair<int, zok::VCodecFamily> table[] = {
        {1, zok::VCodecFamily_MJPEG}, {21, zok::VCodecFamily_MJPEG}, {3, zok::VCodecFamily_DV},   {11, zok::VCodecFamily_DV},
        {6, zok::VCodecFamily_Mpeg2}, {18, zok::VCodecFamily_Mpeg2}, {12, zok::VCodecFamily_Mpeg4Visual},
        {27, zok::VCodecFamily_VC3},  {26, zok::VCodecFamily_ProRes}, {31, zok::VCodecFamily_H264}, {24, zok::VCodecFamily_Mpeg1},
        {25, zok::VCodecFamily_Undefined}, {0, zok::VCodecFamily_Undefined}, {29, zok::VCodecFamily_Undefined},
        {32, zok::VCodecFamily_Undefined},
    };
    for (const auto& [code, family] : table) {
        Script script = Video({});
        script.videoInfo.videoDataType = qvn::media::VideoDataTypeOf(code);
        // Code 25 alone is marked progressive, so both scan modes are covered and the scan mode is
        // seen to come from the video info.
        script.videoInfo.progressive = code == 25;
        ScriptedVideo s(script);
        const auto params = s.source->GetDefaultOutput()->GetVideoInfoList().at(0)->GetParameters();
        EXPECT_EQ(params->GetVideoCodecFamily(), family) << code;
        EXPECT_EQ(params->GetScanMode(), code == 25 ? zok::scan_mode_Progressive : zok::scan_mode_Interlaced) << code;
        // The system number set by Video must come through unchanged.
        EXPECT_EQ(int(params->GetVideoSystem()), 3);
    }
}

}  // namespace
