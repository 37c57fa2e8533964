/*
 * Checks audio and video infos, which tie a parameters object to a channel info and share both
 * with the caller instead of copying them. The tests check that sharing by comparing pointers, the
 * refusal of a missing part, and the nested text an info prints. The last test changes a shared
 * object after the info was made and expects the text to follow.
 */
#include "zok/core/media/audio_info.h"
#include "zok/core/media/video_info.h"

#include "zok/core/media/tests/media_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace zok;
using test::MakeTrack;

// The channel list is left empty, and the printed text further down shows that it then covers the
// track's channels: [ 0, 1, ] for a track with two.
std::shared_ptr<const IChannelInfo> TwoChannels() {
    return CreateChannelInfo(CreateTrack("A", 0, kContentAudio, 2, CreateTrackCreatorIdentifier("r")), {});
}

TEST(Info, KindsAndSharedObjects) {
    auto channels = TwoChannels();
    std::shared_ptr<const IVideoParameters> video = CreateVideoParameters(VCodecFamily_H264);
    std::shared_ptr<const IAudioParameters> audio = CreateAudioParameters(ACodecFamily_AAC);
    auto v1 = CreateVideoInfo(video, channels);
    auto v2 = CreateVideoInfo(video, channels);
    auto a = CreateAudioInfo(audio, channels);
    EXPECT_EQ(v1->GetContentType(), kContentVideo);
    EXPECT_EQ(a->GetContentType(), kContentAudio);
    // Pointer comparison: both infos must hand back the one parameters object they were given.
    EXPECT_EQ(v1->GetParameters(), v2->GetParameters());
    EXPECT_EQ(a->GetParameters(), audio);
    EXPECT_EQ(a->GetChannelInfo(), channels);
    EXPECT_EQ(a->GetTrack(), channels->GetTrack());
    EXPECT_EQ(v1->GetTrack(), channels->GetTrack());
}

TEST(Info, MissingPartsAreRefused) {
    // Each call leaves out exactly one part and passes a valid other one, so the exception can be
    // put down to the missing part.
    EXPECT_THROW(CreateVideoInfo(nullptr, TwoChannels()), std::runtime_error);
    EXPECT_THROW(CreateVideoInfo(CreateVideoParameters(VCodecFamily_Raw), nullptr), std::runtime_error);
    EXPECT_THROW(CreateAudioInfo(nullptr, TwoChannels()), std::runtime_error);
    EXPECT_THROW(CreateAudioInfo(CreateAudioParameters(ACodecFamily_PCM), nullptr), std::runtime_error);
}

TEST(Info, PrettyPrintNestsChannelInfoAndParameters) {
    auto channels = TwoChannels();
    auto video = CreateVideoInfo(CreateVideoParameters(VCodecFamily_H264), channels);
    // The expected text ends in three spaces because these video parameters add nothing but their
    // indent.
    EXPECT_EQ(video->GetPrettyPrint(0), "Video :\n" + channels->GetPrettyPrint(3) + "\n   ");

    auto pcm = CreateAudioParameters(ACodecFamily_PCM);
    pcm->SetAudioSampleRate(48000);
    auto audio = CreateAudioInfo(pcm, channels);
    // Each level adds 3 to the starting indent of 2, which gives 2, 5, 8 and 11 spaces. Only the
    // sample rate was set, so the other PCM fields show their defaults.
    EXPECT_EQ(audio->GetPrettyPrint(2),
              "  Audio :\n"
              "     Channel Info : \n"
              "        Track : \n"
              "           Name : A\n"
              "           Number of channels : 2\n"
              "           Id : 0\n"
              "           TrackCreatorIdentifier : r\n"
              "        Channels : [ 0, 1, ]\n"
              "     Audio PCM\n"
              "        Sample rate : 48000\n"
              "        BitsDepth : 0\n"
              "        Endianness : Undefined\n"
              "        PCMType : undefined\n"
              "        SampleSize : 0\n"
              "        AudioMuxType : Undefined");
}

TEST(Info, PrettyPrintFollowsLaterChangesOfTheSharedObjects) {
    auto track = MakeTrack(0, 4);
    auto channels = CreateChannelInfo(track, {0});
    auto info = CreateAudioInfo(CreateAudioParameters(ACodecFamily_MP3), channels);
    // Made through the caller's own pointer after the info exists. An info that had copied its
    // channels would still print channel 0.
    channels->SetChannels({2, 3});
    EXPECT_NE(info->GetPrettyPrint(0).find("Channels : [ 2, 3, ]"), std::string::npos);
}

}  // namespace
