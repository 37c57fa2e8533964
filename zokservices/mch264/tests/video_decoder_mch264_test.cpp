/*
 * Checks the H.264 decoder filter end to end against ffmpeg. Make encodes a short test pattern,
 * cuts the stream into access units and has ffmpeg decode the same stream to raw pictures as the
 * reference. Fixture builds a configured filter and wraps units as samples, Pull takes one decoded
 * picture out and checks its format, and Psnr measures it against the reference. The tests cover
 * picture order and times, pushes that fail, and Reset. They need an ffmpeg with libx264.
 */
#include "zokservices/mch264/VideoDecoderMCH264.h"

#include <gtest/gtest.h>
#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "platform/codec/CodecLock.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/info_container.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/video_info.h"
#include "zok/core/media/video_sample.h"
#include "zok/core/params/video_parameters.h"
#include "zok/core/media/tests/media_test_support.h"
#include "zokservices/mch264/MCH264Exports.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace codec = qvn::platform::codec;

// A stream file that cannot be opened reads as empty, and the tests then stop at their check of
// the unit count.
Bytes ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Access units of an Annex B stream written with delimiters.
std::vector<Bytes> AccessUnits(const Bytes& es) {
    // A unit starts at 00 00 01 followed by a NAL unit whose low five bits are 9, the access unit
    // delimiter. Slices have other types, so a picture of four slices still makes one unit.
    std::vector<std::size_t> starts;
    // Adding to i, where subtracting from the size would wrap on an empty stream, keeps es[i + 3]
    // in range. A start code written as 00 00 00 01 begins one byte earlier, so its extra zero
    // goes with the unit it introduces.
    for (std::size_t i = 0; i + 4 <= es.size(); ++i)
        if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && (es[i + 3] & 0x1F) == 9)
            starts.push_back(i > 0 && es[i - 1] == 0 ? i - 1 : i);
    // With starts at 0, 900 and 1400 in 2000 bytes, the units are 900, 500 and 600 bytes long.
    // Bytes before the first delimiter are left out, and a stream without delimiters gives no
    // units.
    std::vector<Bytes> out;
    for (std::size_t k = 0; k < starts.size(); ++k)
        out.emplace_back(es.begin() + static_cast<long>(starts[k]),
                         es.begin() + static_cast<long>(k + 1 < starts.size() ? starts[k + 1] : es.size()));
    return out;
}

constexpr int kWidth = 320, kHeight = 240;
// Packed 4:2:2 takes two bytes a pixel: 320 * 240 * 2 = 153600.
constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 2;

// Units in decode order and ffmpeg's packed 4:2:2 pictures in display order.
struct Stream {
    std::vector<Bytes> units;
    std::vector<Bytes> pictures;
};

// The size in the encoder command repeats kWidth and kHeight. They have to change together, or the
// raw file is cut in the wrong places.
Stream Make(const qvn::testsupport::TempDir& dir, const std::string& name, const std::string& x264) {
    const std::string es = dir.File(name + ".h264").string();
    const std::string yuv = dir.File(name + ".yuv").string();
    qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 12 -c:v libx264 " + x264 +
                             " -f h264 " + es);
    // With passthrough ffmpeg neither repeats nor drops pictures to hold a rate, so picture k of
    // the raw file is the k-th displayed picture of the stream.
    qvn::testsupport::Ffmpeg("-i " + es + " -fps_mode passthrough -f rawvideo -pix_fmt yuyv422 " + yuv);
    Stream s;
    s.units = AccessUnits(ReadAll(es));
    const Bytes all = ReadAll(yuv);
    for (std::size_t at = 0; at + kFrameBytes <= all.size(); at += kFrameBytes)
        s.pictures.emplace_back(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + kFrameBytes));
    return s;
}

// B-frames and four slices a picture; every unit starts with its delimiter.
const char* const kReordered = "-preset veryfast -pix_fmt yuv420p -bf 2 -x264-params aud=1:slices=4:b-adapt=0";
// With -g 1 every picture is a key picture, so decoding can begin at any unit.
const char* const kIntra = "-preset ultrafast -pix_fmt yuv420p -bf 0 -g 1 -x264-params aud=1";

// Peak signal-to-noise ratio in dB over n bytes. Equal data would divide by zero, so it gets 99.
// The tests ask for 40 dB, a mean squared error of about 6.5: 10 * log10(65025 / 6.5) = 40.
double Psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    double se = 0;
    for (std::size_t i = 0; i < n; ++i) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return se == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * double(n) / se);
}

// Keeps the rendered messages in the order they were logged, so that a test can compare the whole
// list.
class Capture : public log4cxx::AppenderSkeleton {
public:
    std::vector<std::string> messages;
    void append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool&) override {
        messages.push_back(event->getRenderedMessage());
    }
    void close() override {}
    bool requiresLayout() const override { return false; }
};

// Listens to the logger for the life of the object. The destructor detaches the capture, so
// messages of a later test do not reach it.
struct Logged {
    std::shared_ptr<Capture> capture = std::make_shared<Capture>();
    log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("zok.MC");
    Logged() {
        logger->setLevel(log4cxx::Level::getInfo());
        logger->addAppender(capture);
    }
    ~Logged() { logger->removeAppender(capture); }
};

// A filter configured for track 1 channel 0 of H.264 at 25p, and pushes
// of units of that track.
struct Fixture {
    std::shared_ptr<const zok::ITrack> track = zok::test::MakeTrack(1, 1, zok::kContentVideo);
    std::shared_ptr<zok::IVideoParameters> params = zok::CreateVideoParameters(zok::VCodecFamily_H264);
    std::shared_ptr<zok::IMediaFilter> filter = zok::CreateVideoDecoderFilterH264();

    // The output names another track and channel 5, so Pull can tell that the channel came from
    // the output info and not from the pushed sample.
    Fixture() {
        params->SetVideoSystem(VrkTbx::VS_PAL);
        auto in = zok::CreateInfoContainer();
        in->AddInfo(zok::CreateVideoInfo(params, zok::CreateChannelInfo(track, {0})));
        auto out = zok::CreateInfoContainer();
        auto raw = std::make_shared<zok::RawVideoParameters>();
        out->AddInfo(zok::CreateVideoInfo(raw, zok::CreateChannelInfo(zok::test::MakeTrack(9, 1, zok::kContentVideo), {5})));
        filter->Initialize();
        filter->Configure(in, out);
    }

    // start counts in units of 1/25 s and a unit lasts one of them. The sample carries this
    // fixture's own track object, which the tests expect the filter to select by.
    std::shared_ptr<const zok::ISampleContainer> Unit(const Bytes& bytes, std::int64_t start) const {
        auto container = zok::CreateSampleContainer();
        container->AddSample(zok::CreateVideoSample(zok::CreateVideoParameters(params), zok::CreateChannelInfo(track, {0}),
                                                    zok::CreateBuffer(bytes.data(), static_cast<std::uint32_t>(bytes.size())),
                                                    zok::TimeLimits(start, 1, 25, 1)));
        return container;
    }
};

struct Picture {
    std::int64_t start;
    Bytes data;
};

// Appends the next picture to out, or returns false when none is ready. The checks are EXPECT
// because ASSERT needs a function that returns void.
bool Pull(zok::IMediaFilter& filter, std::vector<Picture>& out) {
    const auto c = filter.PopSample();
    if (!c) return false;
    const auto videos = c->GetVideoSampleList(nullptr, nullptr);
    EXPECT_EQ(videos.size(), 1u);
    const auto& v = videos.front();
    const auto raw = std::dynamic_pointer_cast<const zok::RawVideoParameters>(v->GetParameters());
    EXPECT_TRUE(raw != nullptr);
    if (raw) {
        EXPECT_EQ(static_cast<std::uint32_t>(raw->GetFourCC()), fourcc::YUY2);
        EXPECT_EQ(raw->GetVideoWidth(), std::uint32_t{kWidth});
        EXPECT_EQ(raw->GetVideoHeight(), std::uint32_t{kHeight});
        EXPECT_EQ(raw->GetVideoSystem(), VrkTbx::VS_PAL);  // the pushed sample's
    }
    EXPECT_EQ(v->GetChannelInfo()->GetChannels(), std::vector<std::int32_t>{5});
    const auto d = v->GetData();
    out.push_back({v->GetTimeLimits().start, Bytes(d->GetInnerBuffer(), d->GetInnerBuffer() + d->GetDataSize())});
    return true;
}

TEST(VideoDecoderMCH264, PicturesInDisplayOrderWithPushTimesThenDrain) {
    qvn::testsupport::TempDir dir;
    const Stream s = Make(dir, "bframes", kReordered);
    ASSERT_EQ(s.units.size(), 12u);
    ASSERT_EQ(s.pictures.size(), 12u);
    Fixture f;
    EXPECT_FALSE(f.filter->IsSynchronous());
    std::vector<Picture> got;
    bool heldBack = false;
    for (std::size_t i = 0; i < s.units.size(); ++i) {
        // One pull for each push is enough, since the pictures still held come out after Flush.
        f.filter->PushSample(f.Unit(s.units[i], 100 + std::int64_t(i)));
        if (!Pull(*f.filter, got)) heldBack = true;
    }
    EXPECT_TRUE(heldBack) << "the stream was meant to be reordered";
    f.filter->Flush();
    while (Pull(*f.filter, got)) {
    }
    EXPECT_EQ(f.filter->PopSample(), nullptr);
    ASSERT_EQ(got.size(), s.pictures.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        // Times follow display order and are not tied to the unit that brought them. With two
        // B-frames the second unit, pushed with 101, holds the picture shown fourth, which has to
        // come out with 103.
        EXPECT_EQ(got[k].start, 100 + std::int64_t(k)) << k;
        ASSERT_EQ(got[k].data.size(), kFrameBytes);
        EXPECT_GE(Psnr(got[k].data.data(), s.pictures[k].data(), kFrameBytes), 40.0) << "picture " << k;
    }
}

// A container without the configured sample is logged and queues nothing; a
// push the decoder cannot take is logged and leaves no time behind.
TEST(VideoDecoderMCH264, FailedPushesKeepLaterTimes) {
    qvn::testsupport::TempDir dir;
    const Stream s = Make(dir, "intra", kIntra);
    ASSERT_GE(s.units.size(), 3u);
    Logged log;
    Fixture f;

    // Availability is not a setting of the filter, so it is turned back on before the next push.
    codec::SetCodecAvailable(codec::CodecFamily::H264, false);
    f.filter->PushSample(f.Unit(s.units[0], 7));
    codec::SetCodecAvailable(codec::CodecFamily::H264, true);
    f.filter->PushSample(zok::CreateSampleContainer());
    Fixture other;  // same parameters, another track object
    f.filter->PushSample(other.Unit(s.units[0], 8));
    // Comparing the whole list also shows that each failed push logs one message and no more.
    EXPECT_EQ(log.capture->messages,
              (std::vector<std::string>{"Failed to decode h264 frame [-6]\n",
                                        "[Empty selected encoded frame] [ Pointer is null ]\n",
                                        "[Empty selected encoded frame] [ Pointer is null ]\n"}));

    std::vector<Picture> got;
    for (std::size_t i = 0; i < 3; ++i) {
        // Had a failed push left its 7 or 8 behind, the first picture would carry that time
        // instead of 20.
        f.filter->PushSample(f.Unit(s.units[i], 20 + std::int64_t(i)));
        while (Pull(*f.filter, got)) {
        }
    }
    f.filter->Flush();
    while (Pull(*f.filter, got)) {
    }
    ASSERT_EQ(got.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(got[k].start, 20 + std::int64_t(k));
        EXPECT_GE(Psnr(got[k].data.data(), s.pictures[k].data(), kFrameBytes), 40.0) << k;
    }
}

TEST(VideoDecoderMCH264, ResetDropsHeldPictures) {
    qvn::testsupport::TempDir dir;
    const Stream s = Make(dir, "reset", kReordered);
    ASSERT_EQ(s.units.size(), 12u);
    Fixture f;
    EXPECT_EQ(f.filter->PopSample(), nullptr);  // nothing pushed yet
    std::vector<Picture> got;
    // Pull's result is ignored: what matters is the pictures of the reordered stream that are
    // still inside when Reset comes.
    for (std::size_t i = 0; i < 6; ++i) {
        f.filter->PushSample(f.Unit(s.units[i], std::int64_t(i)));
        Pull(*f.filter, got);
    }
    f.filter->Reset();
    EXPECT_EQ(f.filter->PopSample(), nullptr);
    // The stream decodes again from its start.
    got.clear();
    for (std::size_t i = 0; i < s.units.size(); ++i) {
        f.filter->PushSample(f.Unit(s.units[i], std::int64_t(i)));
        Pull(*f.filter, got);
    }
    f.filter->Flush();
    while (Pull(*f.filter, got)) {
    }
    // A picture that survived Reset would raise the count above twelve, and a time that survived
    // would shift the sequence 0, 1, 2 checked below.
    ASSERT_EQ(got.size(), s.pictures.size());
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k].start, std::int64_t(k));
    EXPECT_GE(Psnr(got.front().data.data(), s.pictures.front().data(), kFrameBytes), 40.0);
    EXPECT_GE(Psnr(got.back().data.data(), s.pictures.back().data(), kFrameBytes), 40.0);
}

}  // namespace
