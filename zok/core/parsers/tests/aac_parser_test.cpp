/*
 * Checks the ADTS header parser against hand-written seven-byte headers with known field values
 * and against encoded streams that are walked frame by frame. Each test builds a parser on a byte
 * pointer, calls Parse and then compares the getters. The encoded streams show that the reported
 * frame lengths chain exactly to the end of the data.
 */
#include "zok/core/parsers/aac_parser.h"

#include "zok/core/parsers/tests/media_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace zok {
namespace {

// One header and the values expected from the getters. The header length has no field because it
// follows from protection: 9 bytes with a CRC, 7 without.
struct HeaderCase {
    const char* name;
    std::array<unsigned char, 7> bytes;
    bool valid;
    bool protection;
    unsigned frequency;
    AACParser::ChannelConfiguration channels;
    unsigned frameLength;  // as GetFrameLength reports it
    unsigned noOfFrames;
};

TEST(AACParser, ParsesTheFieldsOfOneHeader) {
    // The frame length is 13 bits: the low two of byte 3, byte 4, and the top three of byte 5. In
    // the first case these are 0, 0x2E and 3, so 46 x 8 + 3 = 371. Invalid headers must report
    // length 0 but still give the frequency and channels that their bytes encode.
    const HeaderCase cases[] = {
        {"48 kHz stereo", {0xFF, 0xF1, 0x4C, 0x80, 0x2E, 0x7F, 0xFC}, true, false, 48000,
         AACParser::ChannelConfiguration_Stereo, 371, 0},
        {"index 4 is not answered", {0xFF, 0xF1, 0x50, 0x80, 0x2E, 0x7F, 0xFC}, true, false, 0,
         AACParser::ChannelConfiguration_Stereo, 371, 0},
        {"MPEG-2 identifier", {0xFF, 0xF9, 0x4C, 0x80, 0x2E, 0x7F, 0xFC}, true, false, 48000,
         AACParser::ChannelConfiguration_Stereo, 371, 0},
        {"layer 01", {0xFF, 0xF3, 0x4C, 0x80, 0x2E, 0x7F, 0xFC}, false, false, 48000,
         AACParser::ChannelConfiguration_Stereo, 0, 0},
        {"CRC present", {0xFF, 0xF0, 0x4C, 0x80, 0x2E, 0x7F, 0xFC}, true, true, 48000,
         AACParser::ChannelConfiguration_Stereo, 371, 0},
        {"broken sync byte", {0xFE, 0xF1, 0x4C, 0x80, 0x2E, 0x7F, 0xFC}, false, false, 48000,
         AACParser::ChannelConfiguration_Stereo, 0, 0},
        {"broken sync nibble", {0xFF, 0xE1, 0x4C, 0x80, 0x2E, 0x7F, 0xFC}, false, false, 48000,
         AACParser::ChannelConfiguration_Stereo, 0, 0},
        // Channel configuration straddles bytes 2 and 3; frame length spans
        // bytes 3 to 5; four raw data blocks.
        {"7.1, longest frame, 4 blocks", {0xFF, 0xF1, 0x4D, 0xC3, 0xFF, 0xFF, 0xFF}, true, false, 48000,
         AACParser::ChannelConfiguration_7_1, 8191, 3},
        {"mono, frame of header only", {0xFF, 0xF1, 0x4C, 0x40, 0x00, 0xE0, 0x00}, true, false, 48000,
         AACParser::ChannelConfiguration_Mono, 7, 0},
        // A frame shorter than its header would stop a reader stepping by it.
        {"frame length 0", {0xFF, 0xF1, 0x4C, 0x80, 0x00, 0x1F, 0xFC}, false, false, 48000,
         AACParser::ChannelConfiguration_Stereo, 0, 0},
        {"frame length 8 with CRC", {0xFF, 0xF0, 0x4C, 0x80, 0x01, 0x1F, 0xFC}, false, true, 48000,
         AACParser::ChannelConfiguration_Stereo, 0, 0},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases are const, so the parser gets a pointer into a mutable copy.
        std::array<unsigned char, 7> bytes = c.bytes;
        AACParser parser(bytes.data());
        parser.Parse();
        EXPECT_EQ(parser.IsValid(), c.valid);
        EXPECT_EQ(parser.IsProtectionPresent(), c.protection);
        EXPECT_EQ(parser.GetHeaderLength(), c.protection ? 9u : 7u);
        EXPECT_EQ(parser.GetSamplingFrequencies(), c.frequency);
        EXPECT_EQ(parser.GetChannelConfiguration(), c.channels);
        EXPECT_EQ(parser.GetFrameLength(), c.frameLength);
        EXPECT_EQ(parser.GetNoOfFrames(), c.noOfFrames);
    }
}

// A null pointer and a length one byte short must both leave Parse without effect. The same bytes
// with length 7 then parse, so seven is the exact minimum.
TEST(AACParser, WithoutDataOrWithTooFewBytesKeepsTheInitialValues) {
    std::array<unsigned char, 7> header = {0xFF, 0xF1, 0x4C, 0x80, 0x2E, 0x7F, 0xFC};
    AACParser nullParser(nullptr);
    AACParser shortParser(header.data(), 6);
    for (AACParser* parser : {&nullParser, &shortParser}) {
        parser->Parse();
        EXPECT_FALSE(parser->IsValid());
        EXPECT_FALSE(parser->IsProtectionPresent());
        EXPECT_EQ(parser->GetFrameLength(), 0u);
        EXPECT_EQ(parser->GetSamplingFrequencies(), 0u);
        EXPECT_EQ(parser->GetHeaderLength(), 7u);
        EXPECT_EQ(parser->GetChannelConfiguration(), AACParser::ChannelConfiguration_AOT);
        EXPECT_EQ(parser->GetNoOfFrames(), 0u);
    }
    AACParser exact(header.data(), 7);
    exact.Parse();
    EXPECT_TRUE(exact.IsValid());
    EXPECT_EQ(exact.GetFrameLength(), 371u);
}

TEST(AACParser, CopiesCarryTheParsedFieldsAndTheDataPointer) {
    std::array<unsigned char, 7> first = {0xFF, 0xF1, 0x4C, 0x80, 0x2E, 0x7F, 0xFC};
    // The length here is 0x10 x 8 = 128, so if b kept its own pointer, the Parse after the
    // assignment would report 128 and not 372.
    std::array<unsigned char, 7> second = {0xFF, 0xF0, 0x4C, 0x40, 0x10, 0x1F, 0xFC};
    AACParser a(first.data());
    a.Parse();
    AACParser b(second.data());
    b = a;
    EXPECT_TRUE(b.IsValid());
    EXPECT_EQ(b.GetFrameLength(), 371u);
    // The copy points at the first header: changing it changes what b parses.
    first[5] = 0x9F;
    // Byte 5 now has 4 in its top three bits: 368 + 4 = 372.
    b.Parse();
    EXPECT_EQ(b.GetFrameLength(), 372u);
}

class AACParserOnEncodedStreams : public test::MediaFixture {
protected:
    // Walks the stream frame by frame as a reader would.
    void ExpectFrames(std::vector<std::uint8_t> stream, unsigned frequency,
                      AACParser::ChannelConfiguration channels) {
        ASSERT_GT(stream.size(), 7u);
        std::size_t offset = 0;
        // The lower bound of 43 below fits both rates: 44100 / 1024 is 43.07 and 48000 / 1024 is
        // 46.9.
        unsigned frames = 0;
        while (offset < stream.size()) {
            // The remaining size goes in with the pointer, so a tail of fewer than seven bytes
            // comes out invalid and fails the test.
            AACParser parser(stream.data() + offset, stream.size() - offset);
            parser.Parse();
            ASSERT_TRUE(parser.IsValid()) << "frame " << frames << " at " << offset;
            EXPECT_EQ(parser.GetSamplingFrequencies(), frequency);
            EXPECT_EQ(parser.GetChannelConfiguration(), channels);
            EXPECT_EQ(parser.GetNoOfFrames(), 0u);
            EXPECT_FALSE(parser.IsProtectionPresent());
            // A length of 0 would keep the offset in place and the loop would never end, so this
            // has to stop the walk.
            ASSERT_GE(parser.GetFrameLength(), parser.GetHeaderLength());
            offset += parser.GetFrameLength();
            ++frames;
        }
        EXPECT_EQ(offset, stream.size()) << "the last frame must end with the stream";
        // One second of audio in 1024-sample frames, plus the encoder's priming.
        EXPECT_GE(frames, 43u);
    }
};

TEST_F(AACParserOnEncodedStreams, StereoAt48kHz) {
    ExpectFrames(Make("-f lavfi -i sine=frequency=1000:sample_rate=48000:duration=1 -ac 2 -c:a aac -b:a 128k -f adts",
                      "stereo48.aac"),
                 48000, AACParser::ChannelConfiguration_Stereo);
}

// 44.1 kHz is index 4, which the parser answers with frequency 0 while the header stays valid, as
// in the table above.
TEST_F(AACParserOnEncodedStreams, MonoAt44100HzIsValidWithoutAFrequency) {
    ExpectFrames(Make("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -ac 1 -c:a aac -b:a 64k -f adts",
                      "mono44.aac"),
                 0, AACParser::ChannelConfiguration_Mono);
}

}  // namespace
}  // namespace zok
