/*
 * Checks the audio parameter classes through their factory, their compatibility test, their deep
 * copies and their text dumps. Two small helpers build the inputs, and ErrorText turns an expected
 * exception into a string that can be compared. The copy tests first show what a matching source
 * transfers, then use objects whose reported family and real class disagree to show that a refused
 * copy changes nothing. Expected texts are compared literally, so a change to the wording or
 * spacing of a message or dump has to be made here as well.
 */
#include "zok/core/params/audio_parameters.h"

#include "zok/core/params/tests/params_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

using zok::IAudioParameters;

using zok::params_test::ErrorText;

// Leaves bit depth, sample size, endianness and mux type at their defaults. It returns the
// concrete class so that a test can go on to set them.
std::shared_ptr<zok::PCMAudioParameters> Pcm(std::uint32_t rate, zok::pcm_type type) {
    auto p = std::make_shared<zok::PCMAudioParameters>();
    p->SetAudioSampleRate(rate);
    p->SetPCMType(type);
    return p;
}

// The default rate of 0 acts as "any rate" when the object is the wanted side of IsCompatible.
std::shared_ptr<IAudioParameters> Family(zok::ACodecFamily f, std::uint32_t rate = 0) {
    auto p = zok::CreateAudioParameters(f);
    p->SetAudioSampleRate(rate);
    return p;
}

// The names stand in the numeric order of the families, because the loop uses f both as the enum
// value and as the index.
TEST(AudioParameters, FactoryByFamily) {
    const char* names[] = {"Undefined", "OVX", "PCM", "Dolby_E", "Mpeg", "MP3", "AAC", "A_LAW"};
    for (int f = 0; f <= 7; ++f) {
        auto p = zok::CreateAudioParameters(static_cast<zok::ACodecFamily>(f));
        EXPECT_EQ(p->GetAudioCodecFamily(), f);
        EXPECT_EQ(p->GetAudioSampleRate(), 0u);
        // rfind with start position 0 can match at the very beginning only, so this is a "starts
        // with" check. It lets families such as PCM print further lines after the sample rate.
        EXPECT_EQ(p->GetPrettyPrint(0).rfind(std::string("Audio ") + names[f] + "\n   Sample rate : 0", 0), 0u) << f;
        EXPECT_EQ(ErrorText([&] { p->IsEqual(p); }), "not implemented");
    }
    // 8 is the first value past the last family and -1 lies just before the first, so both ends of
    // the range are covered.
    for (int bad : {8, -1})
        EXPECT_EQ(ErrorText([&] { zok::CreateAudioParameters(static_cast<zok::ACodecFamily>(bad)); }),
                  "Unknown codec family");
    auto aac = std::dynamic_pointer_cast<zok::AACAudioParameters>(zok::CreateAudioParameters(zok::ACodecFamily_AAC));
    ASSERT_TRUE(aac);
    // AAC does not start with all fields at zero: bits per sample and bit rate have real defaults,
    // while the channel count starts at 0.
    EXPECT_EQ(aac->GetBitsPerSample(), 24u);
    EXPECT_EQ(aac->GetBitRate(), 128000u);
    EXPECT_EQ(aac->GetNumberOfChannelsPerPacket(), 0u);
}

// Compatibility is directional. An undefined family or a rate of 0 on the wanted side accepts
// anything, but on the candidate side both are ordinary values: wanted 48000 refuses candidate 0,
// while wanted 0 accepts 44100. The PCM type differs from this, as undefined on either side
// matches. It is compared when the wanted object is itself PCM, so a generic wanted object ignores
// it.
TEST(AudioParameters, CompatibilityWildcards) {
    using zok::pcm_type_Float, zok::pcm_type_Integer, zok::pcm_type_Undefined;
    const struct {
        const char* name;
        std::shared_ptr<IAudioParameters> wanted, candidate;
        bool expected;
    } cases[] = {
        {"default wanted matches PCM", Family(zok::ACodecFamily_Undefined), Pcm(48000, pcm_type_Float), true},
        {"default wanted matches AAC", Family(zok::ACodecFamily_Undefined), Family(zok::ACodecFamily_AAC, 44100), true},
        {"PCM integer vs float", Pcm(0, pcm_type_Integer), Pcm(0, pcm_type_Float), false},
        {"PCM integer vs undefined", Pcm(0, pcm_type_Integer), Pcm(0, pcm_type_Undefined), true},
        {"PCM undefined vs float", Pcm(0, pcm_type_Undefined), Pcm(0, pcm_type_Float), true},
        {"PCM same type", Pcm(48000, pcm_type_Float), Pcm(48000, pcm_type_Float), true},
        {"rate 48000 vs 0", Pcm(48000, pcm_type_Undefined), Pcm(0, pcm_type_Undefined), false},
        {"rate 0 vs 44100", Family(zok::ACodecFamily_Undefined, 0), Pcm(44100, pcm_type_Integer), true},
        {"rate differs", Family(zok::ACodecFamily_Undefined, 48000), Family(zok::ACodecFamily_MP3, 44100), false},
        {"rate only, family wildcard", Family(zok::ACodecFamily_Undefined, 48000), Family(zok::ACodecFamily_MP3, 48000),
         true},
        {"family differs", Family(zok::ACodecFamily_AAC), Family(zok::ACodecFamily_Mpeg), false},
        {"family not a wildcard on the candidate", Family(zok::ACodecFamily_AAC), Family(zok::ACodecFamily_Undefined),
         false},
        {"wanted PCM vs candidate A-law", Pcm(0, pcm_type_Integer), Family(zok::ACodecFamily_ALaw), false},
        {"PCM type ignored when wanted is generic", Family(zok::ACodecFamily_Undefined), Pcm(0, pcm_type_Float), true},
    };
    // The case name is streamed into the failure message, since the loop would otherwise not show
    // which row failed.
    for (const auto& c : cases) EXPECT_EQ(zok::IsCompatible(c.wanted, c.candidate), c.expected) << c.name;
}

// Each copy is changed after the comparison and the source read again, or the other way round, to
// show that the two objects hold separate values.
TEST(AudioParameters, DeepCopiesAreEqualAndIndependent) {
    auto aac = std::make_shared<zok::AACAudioParameters>();
    aac->SetAudioSampleRate(48000);
    aac->SetNumberOfChannelsPerPacket(2);
    aac->SetNumberOfSamplesPerPacket(1024);
    aac->SetBitRate(256000);
    aac->SetBitsPerSample(16);
    // The factory returns the interface, so the cast serves two purposes: it proves that the copy
    // has the source's class, and it gives access to the AAC getters. The assertion that follows
    // stops the test before a null pointer would be used.
    auto aacCopy = std::dynamic_pointer_cast<zok::AACAudioParameters>(
        zok::CreateAudioParameters(std::shared_ptr<const IAudioParameters>(aac)));
    ASSERT_TRUE(aacCopy);
    // The fields are read one by one because the AAC dump leaves out the bit rate and the bits per
    // sample, so equal dumps would not prove an equal copy.
    EXPECT_EQ(aacCopy->GetAudioSampleRate(), 48000u);
    EXPECT_EQ(aacCopy->GetNumberOfChannelsPerPacket(), 2u);
    EXPECT_EQ(aacCopy->GetNumberOfSamplesPerPacket(), 1024u);
    EXPECT_EQ(aacCopy->GetBitRate(), 256000u);
    EXPECT_EQ(aacCopy->GetBitsPerSample(), 16u);
    aacCopy->SetBitRate(1);
    EXPECT_EQ(aac->GetBitRate(), 256000u);

    auto mpeg = std::make_shared<zok::MpegAudioParameters>();
    // The six values all differ, so two fields swapped during the copy would show up in the text.
    mpeg->SetAudioSampleRate(32000);
    mpeg->SetNumberOfChannelsPerPacket(1);
    mpeg->SetNumberOfSamplesPerPacket(1152);
    mpeg->SetBitRate(384000);
    mpeg->SetBitRatePerChannel(192000);
    mpeg->SetNumberOfBytesPerPacket(1728);
    auto mpegCopy = std::dynamic_pointer_cast<zok::MpegAudioParameters>(
        zok::CreateAudioParameters(std::shared_ptr<const IAudioParameters>(mpeg)));
    ASSERT_TRUE(mpegCopy);
    // The Mpeg dump prints all the fields set above, which makes equal dumps enough to compare
    // them.
    EXPECT_EQ(mpegCopy->GetPrettyPrint(2), mpeg->GetPrettyPrint(2));
    EXPECT_EQ(mpegCopy->GetNumberOfBytesPerPacket(), 1728u);

    auto pcm = Pcm(48000, zok::pcm_type_Integer);
    pcm->SetBitsDepth(24);
    pcm->SetSampleSize(3);
    pcm->SetEndianness(zok::endianness_Big);
    pcm->SetAudioMuxType(zok::audio_mux_type_Stereo);
    auto pcmCopy = std::dynamic_pointer_cast<zok::PCMAudioParameters>(
        zok::CreateAudioParameters(std::shared_ptr<const IAudioParameters>(pcm)));
    ASSERT_TRUE(pcmCopy);
    EXPECT_EQ(pcmCopy->GetPrettyPrint(0), pcm->GetPrettyPrint(0));
    EXPECT_EQ(pcmCopy->GetSampleSize(), 3);
    pcmCopy->SetBitsDepth(16);
    EXPECT_EQ(pcm->GetBitsDepth(), 24);

    // PCM from another family takes the rate only.
    auto target = Pcm(0, zok::pcm_type_Float);
    target->DeepCopyFrom(Family(zok::ACodecFamily_AAC, 44100));
    EXPECT_EQ(target->GetAudioSampleRate(), 44100u);
    EXPECT_EQ(target->GetPCMType(), zok::pcm_type_Float);

    // The reverse direction: an A-law target accepts a PCM source and takes over its sample rate.
    auto alaw = Family(zok::ACodecFamily_ALaw);
    alaw->DeepCopyFrom(pcm);
    EXPECT_EQ(alaw->GetAudioSampleRate(), 48000u);
}

// The channel codecs are merged per channel and not replaced as a whole. Channel 0 exists in the
// source alone and arrives as 3, channel 1 exists in the target alone and stays 7, and channel 2
// exists in both, so the source's 5 replaces 9.
TEST(AudioParameters, OvxCopyMergesChannelCodecs) {
    using Codec = zok::OvxAudioParameters::OvxAudioCodec;
    auto src = std::make_shared<zok::OvxAudioParameters>();
    src->SetAudioSampleRate(48000);
    src->SetEndianness(zok::endianness_Little);
    src->SetBitsDepth(20);
    src->SetOvxAudioCodec(0, static_cast<Codec>(3));
    src->SetOvxAudioCodec(2, static_cast<Codec>(5));
    auto dst = std::make_shared<zok::OvxAudioParameters>();
    dst->SetOvxAudioCodec(1, static_cast<Codec>(7));
    dst->SetOvxAudioCodec(2, static_cast<Codec>(9));
    dst->DeepCopyFrom(src);
    EXPECT_EQ(dst->GetAudioSampleRate(), 48000u);
    EXPECT_EQ(dst->GetEndianness(), zok::endianness_Little);
    EXPECT_EQ(dst->GetBitsDepth(), 20);
    EXPECT_EQ(dst->GetOvxAudioCodec(0), 3);
    EXPECT_EQ(dst->GetOvxAudioCodec(1), 7);  // the source has no entry for it
    EXPECT_EQ(dst->GetOvxAudioCodec(2), 5);
    // A channel without an entry reads as 0 and does not throw.
    EXPECT_EQ(dst->GetOvxAudioCodec(99), 0);
    // Writing to the target afterwards must not reach the source, so the channel table may not be
    // shared.
    dst->SetOvxAudioCodec(0, static_cast<Codec>(1));
    EXPECT_EQ(src->GetOvxAudioCodec(0), 3);
    // The OVX dump stops at the sample rate, although endianness, bit depth and channel codecs are
    // set. Those fields have to be checked through their getters.
    EXPECT_EQ(dst->GetPrettyPrint(0), "Audio OVX\n   Sample rate : 48000");
}

// Reports a codec family without being of its class.
class AudioImpostor : public zok::CAudioParameters {
public:
    explicit AudioImpostor(zok::ACodecFamily f) : m_family(f) {}
    // Code that picks its path by family and then casts to the matching class gets a null pointer
    // for this object. That is the way to reach the "retrieved from non ..." errors.
    zok::ACodecFamily GetAudioCodecFamily() const override { return m_family; }

private:
    zok::ACodecFamily m_family;
};

// AAC and Mpeg targets refuse a source of another family outright, whereas PCM takes the rate from
// one and fails when the source claims to be PCM without being it. Targets start at 8000 and
// sources at 48000, so a copy that wrote the rate before finding the error would be noticed.
TEST(AudioParameters, FailedCopyLeavesTargetUnchanged) {
    const struct {
        std::shared_ptr<IAudioParameters> target;
        std::shared_ptr<IAudioParameters> source;
        const char* text;
    } cases[] = {
        {Family(zok::ACodecFamily_AAC, 8000), Pcm(48000, zok::pcm_type_Integer),
         "[can not copy aac parameters (not aac input)] [ Pointer is null ]\n"},
        {Family(zok::ACodecFamily_Mpeg, 8000), Family(zok::ACodecFamily_AAC, 48000),
         "[can not copy mpeg parameters (not mpeg input)] [ Pointer is null ]\n"},
        {Family(zok::ACodecFamily_PCM, 8000), std::make_shared<AudioImpostor>(zok::ACodecFamily_PCM),
         "pcm audio codec family retrieved from non pcm audio parameters !!!"},
        {Family(zok::ACodecFamily_Ovx, 8000), std::make_shared<AudioImpostor>(zok::ACodecFamily_Ovx),
         "ovx audio codec family retrieved from non ovx audio parameters !!!"},
        {Family(zok::ACodecFamily_PCM, 8000), nullptr, "[source audio parameters are null] [ Pointer is null ]\n"},
    };
    for (const auto& c : cases) {
        // The last row has a null source, which must not be dereferenced here.
        if (c.source) c.source->SetAudioSampleRate(48000);
        EXPECT_EQ(ErrorText([&] { c.target->DeepCopyFrom(c.source); }), c.text);
        EXPECT_EQ(c.target->GetAudioSampleRate(), 8000u) << c.text;
    }
    // Comparing PCM types needs the concrete class too, so the compatibility test throws the same
    // error as the copy.
    EXPECT_EQ(ErrorText([] {
                  zok::IsCompatible(Pcm(0, zok::pcm_type_Integer), std::make_shared<AudioImpostor>(zok::ACodecFamily_PCM));
              }),
              "pcm audio codec family retrieved from non pcm audio parameters !!!");
}

TEST(AudioParameters, TextDumps) {
    auto pcm = zok::CreateAudioParameters(zok::ACodecFamily_PCM);
    pcm->SetAudioSampleRate(48000);
    // The last line of a dump has no line break, and each enum has its own spelling: the PCM type
    // prints "undefined" in lower case, the others "Undefined".
    EXPECT_EQ(pcm->GetPrettyPrint(0),
              "Audio PCM\n"
              "   Sample rate : 48000\n"
              "   BitsDepth : 0\n"
              "   Endianness : Undefined\n"
              "   PCMType : undefined\n"
              "   SampleSize : 0\n"
              "   AudioMuxType : Undefined");

    auto aac = std::make_shared<zok::AACAudioParameters>();
    aac->SetAudioSampleRate(44100);
    aac->SetNumberOfChannelsPerPacket(2);
    aac->SetNumberOfSamplesPerPacket(1024);
    // The indentation moves each line, and fields stand three spaces deeper than the heading: 2
    // gives 2 and 5.
    EXPECT_EQ(aac->GetPrettyPrint(2),
              "  Audio AAC\n"
              "     Sample rate : 44100\n"
              "     NumberOfChannelsPerPacket : 2\n"
              "     NumberOfSamplesPerPacket : 1024");

    auto mpeg = std::make_shared<zok::MpegAudioParameters>();
    mpeg->SetBitRate(128000);
    EXPECT_EQ(mpeg->GetPrettyPrint(0),
              "Audio Mpeg\n"
              "   Sample rate : 0\n"
              "   NumberOfChannelsPerPacket : 0\n"
              "   NumberOfSamplesPerPacket : 0\n"
              "   BitRate : 128000\n"
              "   BitRatePerChannel : 0\n"
              "   NumberOfBytesPerPacket : 0");

    auto odd = std::make_shared<zok::PCMAudioParameters>();
    odd->SetEndianness(zok::endianness_Big);
    odd->SetPCMType(zok::pcm_type_Float);
    // 9 has no name in the mux type table, so the dump shows the number itself in the form
    // "Unknown (9)".
    odd->SetAudioMuxType(static_cast<zok::audio_mux_type>(9));
    const std::string text = odd->GetPrettyPrint(0);
    // Searching with the line break included makes sure the value ends there and is not the start
    // of a longer name.
    EXPECT_NE(text.find("Endianness : Big Endian\n"), std::string::npos);
    EXPECT_NE(text.find("PCMType : float\n"), std::string::npos);
    EXPECT_NE(text.find("AudioMuxType : Unknown (9)"), std::string::npos);
    EXPECT_EQ(Family(zok::ACodecFamily_DolbyE, 1)->GetPrettyPrint(1), " Audio Dolby_E\n    Sample rate : 1");
    EXPECT_EQ(Family(zok::ACodecFamily_ALaw, 8000)->GetPrettyPrint(0), "Audio A_LAW\n   Sample rate : 8000");
}

}  // namespace
