/*
 * Checks the SMPTE 436M muxers and demuxers in the plain layout and in the toolkit layout that
 * starts with TLANC. Fixed byte strings pin down what the muxers write, and a round trip shows
 * that both directions agree. Most cases of broken input take an element made by the muxer,
 * overwrite or cut it at fixed byte offsets and expect an error text or a sample count. Those
 * offsets follow the layouts spelled out in the first test, so a header change affects them too.
 */
#include "zok/core/anc/smpte436m.h"

#include "zok/core/anc/tests/anc_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zok {
namespace {

using test::Bytes;
using test::ErrorText;
using Samples = std::vector<std::shared_ptr<IAncillarySample>>;

std::vector<std::uint8_t> Payload436m(std::size_t n, std::uint8_t seed) { return test::CountingBytes(n, seed, 7); }

// The time limits are the same for every sample made here and none of their values is 0, which
// lets the round trip test show that the demuxers do not restore timing.
std::shared_ptr<IAncillarySample> Sample436m(std::uint8_t did, std::uint8_t sdid, int wrapping, std::uint16_t line,
                                         const std::vector<std::uint8_t>& payload) {
    return test::MakeAncSample(5, TimeLimits(8, 1, 50, 1), did, sdid, wrapping, line, payload);
}

void Append(std::vector<std::uint8_t>& out, std::initializer_list<std::uint8_t> bytes) {
    out.insert(out.end(), bytes);
}

TEST(Smpte436m, OneCaptionPacketInBothLayouts) {
    const auto payload = Payload436m(73, 3);
    const Samples samples = {Sample436m(0x61, 0x01, 1, 9, payload)};

    std::vector<std::uint8_t> plain;
    Append(plain, {0x00, 0x01, 0x00, 0x09, 0x01, 0x04, 0x00, 0x4C, 0x00, 0x00, 0x00, 0x4C, 0x00, 0x00, 0x00, 0x01,
                   0x61, 0x01, 0x49});
    plain.insert(plain.end(), payload.begin(), payload.end());
    EXPECT_EQ(Bytes(*MuxAncillarySamplesTo436m(samples)), plain);
    EXPECT_EQ(plain.size(), 92u);

    std::vector<std::uint8_t> toolkit = {'T', 'L', 'A', 'N', 'C'};
    // The packet count sits behind the five marker bytes, and there are no array fields. The
    // length 0x50 is 80: the three bytes 00 FF FF, then DID, SDID and data count, 73 user bytes
    // and one trailing zero. A packet thus adds 7 bytes to its user data, and the total is 5 + 2 +
    // 6 + 80 = 93.
    Append(toolkit, {0x00, 0x01, 0x00, 0x09, 0x01, 0x04, 0x00, 0x50, 0x00, 0xFF, 0xFF, 0x61, 0x01, 0x49});
    toolkit.insert(toolkit.end(), payload.begin(), payload.end());
    toolkit.push_back(0x00);
    EXPECT_EQ(Bytes(*MuxAncillarySamplesTo436mTrimlock(samples)), toolkit);
    EXPECT_EQ(Bytes(*BuildTrimlock436MAncillaryPacketFromAncillarySamples(samples)), toolkit);
    EXPECT_EQ(toolkit.size(), 93u);
}

TEST(Smpte436m, PlainArraysArePaddedToFourBytes) {
    struct Case {
        std::size_t payload;
        std::uint16_t sampleCount;
        std::uint32_t arrayCount;
    };
    // The sample count is the payload plus 3 and leaves padding out; the array count is that sum
    // rounded up to a multiple of four. With 5 user bytes 8 stays 8, with 6 the 9 becomes 12. 255
    // is the most a one-byte data count can express.
    const Case cases[] = {{0, 3, 4}, {1, 4, 4}, {5, 8, 8}, {6, 9, 12}, {7, 10, 12}, {8, 11, 12}, {255, 258, 260}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        const auto payload = Payload436m(c.payload, 0x21);
        const auto bytes = Bytes(*MuxAncillarySamplesTo436m({Sample436m(0x43, 0x02, 2, 21, payload)}));
        ASSERT_EQ(bytes.size(), 2 + 14 + c.arrayCount);
        EXPECT_EQ(bytes[6] << 8 | bytes[7], c.sampleCount);
        EXPECT_EQ(static_cast<std::uint32_t>(bytes[8] << 24 | bytes[9] << 16 | bytes[10] << 8 | bytes[11]), c.arrayCount);
        EXPECT_EQ(bytes[18], c.payload & 0xFF);
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), bytes.begin() + 19));
        // With 6 user bytes the element has 28 bytes and the loop looks at 25 to 27; with 5 it has
        // 24 and there is no padding to check.
        for (std::size_t i = 19 + c.payload; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0) << "padding byte " << i;
    }
}

TEST(Smpte436m, OnlyCaptionsAndTeletextAreWritten) {
    const Samples samples = {
        Sample436m(0x61, 0x02, 2, 21, Payload436m(4, 1)),  // CEA-608
        Sample436m(0x43, 0x02, 2, 17, Payload436m(3, 2)),  // teletext
        Sample436m(0x41, 0x05, 1, 11, Payload436m(4, 3)),  // outside the family table
        Sample436m(0x61, 0x01, 1, 9, Payload436m(2, 4)),   // CEA-708
    };
    const auto plain = Bytes(*MuxAncillarySamplesTo436m(samples));
    const auto back = Demux436m(plain.data(), static_cast<std::uint32_t>(plain.size()));
    // The two survivors keep their input order. SDID matters as well as DID: 61 02 is dropped
    // while 61 01 stays.
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0]->GetParameters()->GetDataId(), 0x43);
    EXPECT_EQ(back[1]->GetParameters()->GetDataId(), 0x61);

    // Neither sample is of a kind that gets written, and the muxers drop them without an error.
    // The result is still an element with a packet count of zero, not an empty buffer.
    const Samples only608 = {samples[0], samples[2]};
    EXPECT_EQ(Bytes(*MuxAncillarySamplesTo436m(only608)), (std::vector<std::uint8_t>{0x00, 0x00}));
    EXPECT_EQ(Bytes(*MuxAncillarySamplesTo436mTrimlock(only608)),
              (std::vector<std::uint8_t>{'T', 'L', 'A', 'N', 'C', 0x00, 0x00}));
    EXPECT_EQ(Bytes(*MuxAncillarySamplesTo436m({})), (std::vector<std::uint8_t>{0x00, 0x00}));
}

TEST(Smpte436m, DemuxGivesBackWhatWasMuxedInBothLayouts) {
    const Samples samples = {
        Sample436m(0x61, 0x01, 1, 9, Payload436m(73, 9)),
        Sample436m(0x43, 0x02, 2, 21, Payload436m(45, 1)),
        Sample436m(0x61, 0x01, 3, 300, {}),
        Sample436m(0x43, 0x02, 4, 0xFFFF, Payload436m(255, 200)),
        Sample436m(0x61, 0x01, 0xAB, 42, Payload436m(6, 0)),  // any wrapping byte is carried
    };
    struct Layout {
        const char* name;
        std::shared_ptr<IBuffer> (*mux)(const Samples&);
        Samples (*demux)(const std::uint8_t*, std::uint32_t);
    };
    for (const Layout& layout : {Layout{"plain", MuxAncillarySamplesTo436m, Demux436m},
                                 Layout{"toolkit", MuxAncillarySamplesTo436mTrimlock, Demux436mTrimlock}}) {
        SCOPED_TRACE(layout.name);
        const auto element = Bytes(*layout.mux(samples));
        const Samples back = layout.demux(element.data(), static_cast<std::uint32_t>(element.size()));
        ASSERT_EQ(back.size(), samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& in = *samples[i]->GetParameters();
            const auto& out = *back[i]->GetParameters();
            EXPECT_EQ(out.GetDataId(), in.GetDataId());
            EXPECT_EQ(out.GetSecondDataId(), in.GetSecondDataId());
            EXPECT_EQ(out.GetLineNumber(), in.GetLineNumber());
            EXPECT_EQ(out.GetWrappingType(), in.GetWrappingType());
            EXPECT_EQ(Bytes(*back[i]->GetData()), Bytes(*samples[i]->GetData()));
            EXPECT_EQ(back[i]->GetContentType(), kContentAncillary);
            const auto track = back[i]->GetTrack();
            ASSERT_TRUE(track);
            EXPECT_EQ(track->GetTrackName(), "334m");
            EXPECT_EQ(track->GetTrackId(), 0);
            EXPECT_EQ(track->GetTrackType(), kContentAncillary);
            EXPECT_EQ(track->GetNumChannels(), 1u);
            EXPECT_EQ(back[i]->GetChannelInfo()->GetChannels(), std::vector<int32_t>{0});
            // The samples went in with TimeLimits(8, 1, 50, 1). The element has no field for time,
            // so the demuxers return start 0, scale 1/1 and duration 0, and real timing has to
            // come from elsewhere.
            const TimeLimits& limits = back[i]->GetTimeLimits();
            EXPECT_EQ(limits.start, 0);
            EXPECT_EQ(limits.timeScale.numerator, 1u);
            EXPECT_EQ(limits.timeScale.denominator, 1u);
            EXPECT_EQ(limits.duration, 0);
            if (i > 0) {
                EXPECT_NE(track, back[i - 1]->GetTrack()) << "each sample has a track of its own";
            }
        }
    }
}

TEST(Smpte436m, MuxRefusesWhatCannotBeWritten) {
    struct Case {
        const char* name;
        std::shared_ptr<IAncillarySample> sample;
        const char* error;
    };
    // 256 user bytes are one more than the data count can express. The sample without payload has
    // the ids 61 01, which the muxers do write, so it has to be refused and cannot just be
    // filtered out.
    const Case cases[] = {
        {"user data over one data count", Sample436m(0x61, 0x01, 1, 9, Payload436m(256, 0)), "longer than one data count"},
        {"no parameters",
         CreateAncillarySample(nullptr, nullptr, test::MakeBuffer({1}), TimeLimits()), "has no parameters"},
        {"no payload",
         CreateAncillarySample(CreateAncillaryParameters(0x61, 0x01, MediaTypes::VANC_Frame, 9), nullptr, nullptr,
                               TimeLimits()),
         "has no payload"},
        {"null sample", nullptr, "is null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ErrorText gives "<no error>" when nothing is thrown. That contains none of the expected
        // texts, so a muxer that accepts the sample fails the check.
        EXPECT_NE(ErrorText([&] { MuxAncillarySamplesTo436m({c.sample}); }).find(c.error), std::string::npos);
        EXPECT_NE(ErrorText([&] { MuxAncillarySamplesTo436mTrimlock({c.sample}); }).find(c.error), std::string::npos);
    }
}

// A plain element of one packet: 14 + 4 header bytes (with DID 61 01), n user
// bytes and padding, with the fields a case overrides.
std::vector<std::uint8_t> PlainElement(std::uint8_t dataCount, std::size_t userBytes) {
    auto bytes = Bytes(*MuxAncillarySamplesTo436m({Sample436m(0x61, 0x01, 1, 9, Payload436m(userBytes, 1))}));
    bytes[18] = dataCount;
    return bytes;
}

TEST(Smpte436m, DemuxOfBrokenElements) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> element;
        const char* error;  // nullptr: no error
        // Compared only when error is null; the 0 in the failing rows has no effect.
        std::size_t samples;
    };
    // Eight user bytes give sample count 11, array count 12 and 28 bytes in total, the last one
    // padding. The offsets used below are 5 for the coding, 6-7 for the sample count, 8-11 for the
    // array count, 12-15 for the array element size and 16-18 for DID, SDID and data count.
    auto coding5 = PlainElement(8, 8);
    coding5[5] = 5;
    auto emptyCount = PlainElement(8, 8);
    emptyCount[6] = emptyCount[7] = 0;
    auto countTooBig = PlainElement(8, 8);
    // 28 - 2 = 26 is everything after the packet count, while only 12 bytes follow the packet's
    // own header.
    countTooBig[7] = static_cast<std::uint8_t>(countTooBig.size() - 2);
    auto hugeArray = PlainElement(8, 8);
    hugeArray[8] = 0x40;  // array element count 2^30 + ...
    auto hugeElementSize = PlainElement(8, 8);
    hugeElementSize[12] = 0xFF;  // array element size 0xFF000001
    auto dataPastPacket = PlainElement(200, 8);
    const auto whole = PlainElement(8, 8);
    // 17 bytes end just after the DID, so SDID and data count are missing. One byte less is the
    // "16 bytes" case, which returns nothing and raises no error.
    auto cutHeader = std::vector<std::uint8_t>(whole.begin(), whole.begin() + 17);
    cutHeader[6] = 0;
    cutHeader[7] = 4;  // a small count, so only the header check can stop it
    auto cutPacket = PlainElement(8, 8);
    cutPacket.resize(cutPacket.size() - 2);
    auto morePacketsThanData = PlainElement(8, 8);
    // Running out of data after a whole packet ends the demux quietly: the one packet present is
    // returned although five are announced.
    morePacketsThanData[1] = 5;
    auto noPackets = PlainElement(8, 8);
    noPackets[1] = 0;

    const Case cases[] = {
        {"coding 5", coding5, "Only 8-bit luma samples supported !!!", 0},
        {"empty payload sample count", emptyCount, "empty payload sample size", 0},
        {"payload sample count reaches past the element", countTooBig, "payload sample size bigger than left size", 0},
        {"array element count runs past the element", hugeArray, "runs past the element", 0},
        {"array element size runs past the element", hugeElementSize, "runs past the element", 0},
        {"data count runs past its packet", dataPastPacket, "runs past its packet", 0},
        {"header cut short", cutHeader, "header runs past the element", 0},
        {"packet cut short", cutPacket, "runs past the element", 0},
        {"more packets announced than present", morePacketsThanData, nullptr, 1},
        {"no packets announced", noPackets, nullptr, 0},
        {"16 bytes", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 16), nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Samples out;
        const std::string error =
            ErrorText([&] { out = Demux436m(c.element.data(), static_cast<std::uint32_t>(c.element.size())); });
        if (c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, "<no error>");
            EXPECT_EQ(out.size(), c.samples);
        }
    }
    EXPECT_TRUE(Demux436m(nullptr, 100).empty());
}

// The packet length replaces the field at offsets 11 and 12; 7 + userBytes is the consistent
// value. The tail adds zeros behind the packet, so that a larger length can still lie inside the
// element.
std::vector<std::uint8_t> ToolkitElement(std::uint16_t packetLength, std::size_t userBytes, std::size_t tail = 0) {
    auto bytes = Bytes(*MuxAncillarySamplesTo436mTrimlock({Sample436m(0x43, 0x02, 2, 21, Payload436m(userBytes, 1))}));
    bytes[11] = static_cast<std::uint8_t>(packetLength >> 8);
    bytes[12] = static_cast<std::uint8_t>(packetLength);
    bytes.resize(bytes.size() + tail, 0x00);
    return bytes;
}

TEST(Smpte436m, ToolkitDemuxOfBrokenElements) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> element;
        const char* error;
        std::size_t samples;
    };
    const auto whole = ToolkitElement(7 + 20, 20);
    auto coding = whole;
    coding[10] = 1;
    // With 20 user bytes the element has 40 bytes: 33 follow the packet count and 27 follow the
    // packet's header. Length 34 exceeds both and 30 only the second, so these rows expect
    // different errors. Length 263 stands for 256 user bytes, and the tail of 300 gives it room,
    // which leaves the limit of 255 as the reason to refuse it.
    const Case cases[] = {
        {"well formed", ToolkitElement(7 + 20, 20), nullptr, 1},
        {"coding 1", coding, "Only 8-bit luma samples supported !!!", 0},
        {"packet length 0", ToolkitElement(0, 20), "empty payload sample size", 0},
        {"packet length below an ancillary packet", ToolkitElement(6, 20), "shorter than an ancillary packet", 0},
        {"packet length reaches the element's end", ToolkitElement(20 + 7 + 6 + 1, 20),
         "payload sample size bigger than left size", 0},
        {"packet runs past the element", ToolkitElement(20 + 7 + 3, 20), "runs past the element", 0},
        {"user data over 255 bytes", ToolkitElement(256 + 7, 20, 300), "longer than 255 bytes", 0},
        {"21 bytes", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 21), nullptr, 0},
        // A second packet of length 7 with only 8 bytes left: its DID lies past the element.
        {"short last packet",
         {0x00, 0x03, 0x00, 0x09, 0x01, 0x04, 0x00, 0x00, 0x02, 0x11, 0x04, 0x00, 0x09, 0x60, 0x01, 0x04,
          0x00, 0x00, 0x4c, 0x00, 0x00, 0x00, 0x00, 0x02, 0x11, 0x04, 0x00, 0x09, 0x60, 0x01, 0x4c, 0x00},
         "runs past the element", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Samples out;
        const std::string error =
            ErrorText([&] { out = Demux436mTrimlock(c.element.data(), static_cast<std::uint32_t>(c.element.size())); });
        if (c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, "<no error>");
            EXPECT_EQ(out.size(), c.samples);
        }
    }
}

}  // namespace
}  // namespace zok
