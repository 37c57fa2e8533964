/*
 * Exercises the private data blocks that sit in front of a picture's essence: building them from
 * ancillary samples, reading them back, skipping them, and filling the GOP variant with its map.
 * The helpers at the top make samples, pictures and raw 16-byte block headers, so expected bytes
 * can be laid out by hand and not taken from the builder. Round trips cover builder and reader
 * together, while hand-made blocks reach broken input such as a size of 0. Stored lines depend on
 * the picture's height and field, so builder and reader must be given the same picture.
 */
#include "zok/core/anc/private_anc.h"

#include "zok/core/anc/tests/anc_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace zok {
namespace {

using test::Bytes;
using test::ErrorText;
using Samples = std::vector<std::shared_ptr<IAncillarySample>>;

// Steps of 5 with a wrap at 256, so neighbouring bytes differ and a shifted copy fails the
// comparison.
std::vector<std::uint8_t> Payload(std::size_t n, std::uint8_t seed) { return test::CountingBytes(n, seed, 5); }

std::shared_ptr<IAncillarySample> Sample(std::uint8_t did, std::uint8_t sdid, int wrapping, std::uint16_t line,
                                         const std::vector<std::uint8_t>& payload) {
    return test::MakeAncSample(3, TimeLimits(), did, sdid, wrapping, line, payload);
}

// Samples read back take their start, duration 2, time scale 1/50 and channels {1, 3} from this
// picture; the unusual channel pair tells them apart from a default.
std::shared_ptr<IVideoSample> Picture(scan_mode scan, std::uint32_t height, picture_structure structure,
                                      std::int64_t start) {
    auto parameters = CreateVideoParameters(VCodecFamily_Mpeg2);
    parameters->SetScanMode(scan);
    parameters->SetVideoHeight(height);
    parameters->SetPictureStructure(structure);
    auto track = test::MakeTrack(1, 4, kContentVideo);
    return CreateVideoSample(parameters, CreateChannelInfo(track, {1, 3}), test::MakeBuffer({0x00, 0x00, 0x01, 0xB3}),
                             TimeLimits(start, 1, 50, 2));
}

// One shared object, because the round trip compares the track by pointer.
const std::shared_ptr<const ITrack>& AncTrack() {
    static const std::shared_ptr<const ITrack> track = test::MakeTrack(9, 4, kContentAncillary);
    return track;
}

// Header fields are 16 bits, high byte first, behind the 4-byte marker. The size counts units of
// 128 bytes, so 4 means 512. Service, version and properties are cut to their low byte, so pass
// values below 256.
std::vector<std::uint8_t> Header(std::uint16_t sizeUnits, std::uint16_t service, std::uint16_t version,
                                 std::uint16_t properties) {
    return {0xFF, 0xFE, 0xFD, 0xFC, 0x00, 0x01,
            static_cast<std::uint8_t>(sizeUnits >> 8), static_cast<std::uint8_t>(sizeUnits),
            0x00, static_cast<std::uint8_t>(service), 0x00, static_cast<std::uint8_t>(version),
            0x00, static_cast<std::uint8_t>(properties), 0x00, 0x00};
}

TEST(PrivateAncillaryBlock, OneCaptionOfAProgressivePicture) {
    const auto payload = Payload(73, 11);
    const auto block = Bytes(*MuxAncillarySamplesTo334mVrk({Sample(0x61, 0x01, 4, 21, payload)},
                                                           Picture(scan_mode_Progressive, 1080,
                                                                   picture_structure_Frame, 0)));
    std::vector<std::uint8_t> expected = Header(4, 2, 1, 0);
    expected.insert(expected.end(), {14, 0x00, 0xFF, 0xFF, 0x61, 0x01, 0x49});
    expected.insert(expected.end(), payload.begin(), payload.end());
    // The checksum is the low 8 bits of DID + SDID + count + payload; the flag and line byte stay
    // out.
    const unsigned sum = std::accumulate(payload.begin(), payload.end(), 0x61u + 0x01u + 73u);
    expected.push_back(static_cast<std::uint8_t>(sum));
    // 16 header bytes, 1 line byte, 6 for flag, ids and count, 73 payload bytes and 1 checksum
    // make 97; the rest up to 512 is filler 0x80.
    ASSERT_EQ(expected.size(), 97u);
    expected.resize(512, 0x80);
    EXPECT_EQ(block, expected);
}

// Sizes go up in steps of 512, and a block keeps at least one filler byte at its end, so a need of
// exactly 512 (16 + 1 + 14 + 481) moves on to 1024. No samples still give a block of 512.
TEST(PrivateAncillaryBlock, BlockSizeLeavesRoomForFiller) {
    struct Case {
        std::vector<std::size_t> payloads;  // all on one line
        std::size_t size;
    };
    // needed = 16 + 1 line byte + 7 per packet + the payloads.
    const Case cases[] = {
        {{}, 512},
        {{226, 255}, 1024},             // 512 needed: one more unit
        {{225, 255}, 512},              // 511 needed
        {{255, 255, 255}, 1024},        // 803 needed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Samples samples;
        for (std::size_t n : c.payloads) samples.push_back(Sample(0x43, 0x02, 4, 20, Payload(n, 1)));
        const auto block = Bytes(*BuildVrkSmpte334mPacketsFromAncillarySamples(
            samples, Picture(scan_mode_Progressive, 1080, picture_structure_Frame, 0)));
        ASSERT_EQ(block.size(), c.size);
        EXPECT_EQ(block[6] << 8 | block[7], c.size / 128);
        EXPECT_EQ(block.back(), 0x80);
    }
}

TEST(PrivateAncillaryBlock, LinesAreSortedAndWrittenOnce) {
    const Samples samples = {
        Sample(0x61, 0x01, 4, 30, Payload(2, 1)),
        Sample(0x43, 0x02, 4, 12, Payload(1, 2)),
        Sample(0x61, 0x01, 4, 30, Payload(3, 3)),
    };
    const auto block = Bytes(*BuildVrkSmpte334mPacketsFromAncillarySamples(
        samples, Picture(scan_mode_Progressive, 720, picture_structure_Frame, 0)));
    const std::vector<std::uint8_t> expected = {
        12 - 7, 0x00, 0xFF, 0xFF, 0x43, 0x02, 1, 2, 0x48,
        30 - 7, 0x00, 0xFF, 0xFF, 0x61, 0x01, 2, 1, 6, 0x6B,
        /* same line */ 0x00, 0xFF, 0xFF, 0x61, 0x01, 3, 3, 8, 13, 0x7D,
        0x80};
    ASSERT_GE(block.size(), 16 + expected.size());
    EXPECT_EQ(std::vector<std::uint8_t>(block.begin() + 16, block.begin() + 16 + static_cast<long>(expected.size())),
              expected);
}

TEST(PrivateAncillaryBlock, RoundTripPlacesLinesByHeightAndField) {
    struct Case {
        const char* name;
        scan_mode scan;
        std::uint32_t height;
        picture_structure structure;
        std::int64_t start;
        int wrapping;            // of the samples written
        std::uint16_t line;
        int readWrapping;        // of the samples read back
        std::int64_t readStart;
        std::uint8_t lineByte;   // as stored
    };
    const Case cases[] = {
        {"NTSC field 1", scan_mode_Interlaced, 486, picture_structure_FirstField, 10, 2, 21, 2, 10, 11},
        {"NTSC field 2 by odd start", scan_mode_Interlaced, 486, picture_structure_SecondField, 11, 3, 284, 3, 11, 11},
        {"PAL field 1", scan_mode_Interlaced, 576, picture_structure_FirstField, 4, 2, 21, 2, 4, 15},
        {"PAL field 2", scan_mode_Interlaced, 608, picture_structure_SecondField, 5, 3, 335, 3, 5, 16},
        {"1080i field 2", scan_mode_Interlaced, 1080, picture_structure_SecondField, 7, 3, 580, 3, 7, 11},
        {"720p", scan_mode_Progressive, 720, picture_structure_Frame, 3, 4, 9, 4, 3, 2},
        {"1080p frame wrapped", scan_mode_Progressive, 1080, picture_structure_Frame, 0, 1, 15, 4, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto picture = Picture(c.scan, c.height, c.structure, c.start);
        const auto payload = Payload(9, 40);
        const auto block =
            Bytes(*BuildVrkSmpte334mPacketsFromAncillarySamples({Sample(0x61, 0x01, c.wrapping, c.line, payload)}, picture));
        ASSERT_EQ(block.size(), 512u);
        // A picture that gives a single block has properties 0; the two blocks of an interlaced
        // frame use 1 and 3, as tested below.
        EXPECT_EQ(block[13], 0) << "properties";
        EXPECT_EQ(block[16], c.lineByte);
        const Samples back = ExtractVrkAncillarySampleFromBuffer(block.data(), static_cast<std::uint32_t>(block.size()),
                                                                 AncTrack(), picture);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0]->GetParameters()->GetLineNumber(), c.line);
        // The block has no field for the wrapping, so the reader derives it from the picture. That
        // is why the frame-wrapped sample (1) of the last case comes back as 4.
        EXPECT_EQ(back[0]->GetParameters()->GetWrappingType(), c.readWrapping);
        EXPECT_EQ(back[0]->GetParameters()->GetDataId(), 0x61);
        EXPECT_EQ(back[0]->GetParameters()->GetSecondDataId(), 0x01);
        EXPECT_EQ(Bytes(*back[0]->GetData()), payload);
        EXPECT_EQ(back[0]->GetTimeLimits().start, c.readStart);
        EXPECT_EQ(back[0]->GetTimeLimits().duration, 2);
        EXPECT_EQ(back[0]->GetTimeLimits().timeScale.denominator, 50u);
        EXPECT_EQ(back[0]->GetTrack(), AncTrack());
        EXPECT_EQ(back[0]->GetChannelInfo()->GetChannels(), (std::vector<int32_t>{1, 3}));
    }
}

// An interlaced frame holds both fields, so samples are sorted into two blocks. Field-wrapped
// samples go by their wrapping, whole-frame ones by their line, and a line that belongs to neither
// field is dropped without an error; six samples go in and four come back.
TEST(PrivateAncillaryBlock, InterlacedFrameGetsOneBlockPerField) {
    const auto picture = Picture(scan_mode_Interlaced, 486, picture_structure_Frame, 20);
    const Samples samples = {
        Sample(0x61, 0x01, 2, 21, Payload(4, 1)),   // field 1
        Sample(0x61, 0x01, 3, 284, Payload(5, 2)),  // field 2
        Sample(0x43, 0x02, 1, 300, Payload(6, 3)),  // whole frame, low in the frame: field 2
        Sample(0x43, 0x02, 1, 100, Payload(7, 4)),  // whole frame, middle: neither field
        Sample(0x43, 0x02, 1, 15, Payload(8, 5)),   // whole frame, high in the frame: field 1
        Sample(0x61, 0x01, 4, 30, Payload(9, 6)),   // progressive: neither
    };
    const auto both = Bytes(*BuildVrkSmpte334mPacketsFromAncillarySamples(samples, picture));
    ASSERT_EQ(both.size(), 1024u);
    EXPECT_EQ(both[13], 1) << "first block: field 1";
    EXPECT_EQ(both[512 + 13], 3) << "second block: field 2";

    const Samples back = ExtractVrkAncillarySampleFromBuffer(both.data(), 1024, AncTrack(), picture);
    ASSERT_EQ(back.size(), 4u);
    struct Expect {
        std::uint16_t line;
        int wrapping;
        std::int64_t start;
        std::size_t payload;
    };
    // Field 1 lines in order, then field 2 with start + 1.
    const Expect expected[] = {{15, 2, 20, 8}, {21, 2, 20, 4}, {284, 3, 21, 5}, {300, 3, 21, 6}};
    for (std::size_t i = 0; i < back.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back[i]->GetParameters()->GetLineNumber(), expected[i].line);
        EXPECT_EQ(back[i]->GetParameters()->GetWrappingType(), expected[i].wrapping);
        EXPECT_EQ(back[i]->GetTimeLimits().start, expected[i].start);
        EXPECT_EQ(back[i]->GetData()->GetDataSize(), expected[i].payload);
    }

    // A single field picture: the block of its field only, properties 0.
    const auto odd = Picture(scan_mode_Interlaced, 486, picture_structure_SecondField, 21);
    const auto one = Bytes(*BuildVrkSmpte334mPacketsFromAncillarySamples(samples, odd));
    ASSERT_EQ(one.size(), 512u);
    EXPECT_EQ(one[13], 0);
    EXPECT_EQ(ExtractVrkAncillarySampleFromBuffer(one.data(), 512, AncTrack(), odd).size(), 2u);
}

TEST(PrivateAncillaryBlock, BuildRefusesWhatCannotBeWritten) {
    const auto picture = Picture(scan_mode_Progressive, 1080, picture_structure_Frame, 0);
    // 255 is the largest length the count byte can hold, so 256 is refused.
    EXPECT_NE(ErrorText([&] {
                  BuildVrkSmpte334mPacketsFromAncillarySamples({Sample(0x61, 0x01, 4, 9, Payload(256, 0))}, picture);
              }).find("longer than one data count"),
              std::string::npos);
    // A missing picture is refused even with no samples, since the picture decides the field
    // layout.
    EXPECT_NE(ErrorText([&] { BuildVrkSmpte334mPacketsFromAncillarySamples({}, nullptr); }).find("is null"),
              std::string::npos);
    // A sample of another field is not written, so its size does not matter.
    EXPECT_EQ(ErrorText([&] {
                  BuildVrkSmpte334mPacketsFromAncillarySamples({Sample(0x61, 0x01, 2, 9, Payload(256, 0))}, picture);
              }),
              "<no error>");
}

TEST(PrivateAncillaryBlock, ReadingPacketsByHand) {
    const auto picture = Picture(scan_mode_Progressive, 1080, picture_structure_Frame, 0);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> packets;  // behind the header, up to 512 bytes
        std::vector<std::uint16_t> lines;   // of the samples read
        const char* error;
    };
    // The stored line is raised by 7, so 5 reads as 12 and 0 as 7. A packet is recognised by 0x00
    // 0xFF 0xFF either at once or one byte later; in the latter case the first byte is the line,
    // which is how 0x00 0x00 0xFF 0xFF gives a line byte of 0. Other bytes end the walk quietly,
    // be they filler or not.
    const Case cases[] = {
        {"packet without a line byte keeps the line before",
         {5, 0x00, 0xFF, 0xFF, 0x61, 0x01, 1, 0xAA, 0x0C, 0x00, 0xFF, 0xFF, 0x61, 0x01, 0, 0x62, 0x80},
         {12, 12}, nullptr},
        {"first packet without a line byte is on line 0", {0x00, 0xFF, 0xFF, 0x61, 0x01, 0, 0x62}, {7}, nullptr},
        {"a line byte of 0", {0x00, 0x00, 0xFF, 0xFF, 0x61, 0x01, 0, 0x62, 0x80}, {7}, nullptr},
        {"anything else ends the walk", {5, 0x00, 0xFF, 0xFF, 0x61, 0x01, 0, 0x62, 0x01, 0x02, 0x03, 0x04}, {12},
         nullptr},
        {"data count beyond the block", {5, 0x00, 0xFF, 0xFF, 0x61, 0x01, 0xFF}, {}, "runs past"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The broken case gets a block of 256 bytes, too short for its data count.
        std::vector<std::uint8_t> block = Header(c.error ? 2 : 4, 2, 1, 0);
        block.insert(block.end(), c.packets.begin(), c.packets.end());
        // With 512 bytes the 255 payload bytes would fit (16 + 7 + 255 + 1 = 279) and no error
        // would come; 256 is too short.
        block.resize(c.error ? 256 : 512, 0x80);
        Samples back;
        const std::string error = ErrorText([&] {
            back = ExtractVrkAncillarySmpte334mFromOneVrkAncillaryPacket(block.data(), static_cast<std::uint32_t>(block.size()),
                                                                         AncTrack(), picture);
        });
        if (c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        ASSERT_EQ(error, "<no error>");
        ASSERT_EQ(back.size(), c.lines.size());
        for (std::size_t i = 0; i < back.size(); ++i) EXPECT_EQ(back[i]->GetParameters()->GetLineNumber(), c.lines[i]);
    }
}

TEST(PrivateAncillaryBlock, RunsOfBlocks) {
    const auto picture = Picture(scan_mode_Progressive, 1080, picture_structure_Frame, 0);
    const auto anc = Bytes(*BuildVrkSmpte334mPacketsFromAncillarySamples({Sample(0x61, 0x01, 4, 9, Payload(3, 1))},
                                                                         picture));
    // Service 3 marks a GOP map; the reader has to step over it by its size and read on.
    std::vector<std::uint8_t> gopMap = Header(4, 3, 1, 0);
    gopMap.resize(512, 0);
    std::vector<std::uint8_t> run = anc;
    run.insert(run.end(), gopMap.begin(), gopMap.end());
    run.insert(run.end(), anc.begin(), anc.end());
    run.insert(run.end(), {0x00, 0x00, 0x01, 0xB3, 0x11, 0x22});  // essence: ends the run

    // One sample is there already, so the test sees that found is extended and not replaced; the
    // map adds nothing, hence 3.
    Samples found = {Sample(0x43, 0x02, 4, 1, {})};
    EXPECT_EQ(ExtractVrkPrivateData(run.data(), static_cast<std::uint32_t>(run.size()), found, AncTrack(), picture), 0);
    ASSERT_EQ(found.size(), 3u) << "appended behind what was there";
    EXPECT_EQ(found[1]->GetParameters()->GetLineNumber(), 9);
    EXPECT_EQ(found[2]->GetParameters()->GetLineNumber(), 9);

    struct Broken {
        const char* name;
        std::uint16_t sizeUnits;
        const char* error;
    };
    // Size 0 would keep the walk on the same block for ever; 5 units are 640 bytes where 512
    // exist.
    for (const Broken& b : {Broken{"block size 0", 0, "of size 0"}, Broken{"block past the data", 5, "runs past"}}) {
        SCOPED_TRACE(b.name);
        std::vector<std::uint8_t> bad = gopMap;
        bad[6] = static_cast<std::uint8_t>(b.sizeUnits >> 8);
        bad[7] = static_cast<std::uint8_t>(b.sizeUnits);
        EXPECT_NE(ErrorText([&] {
                      ExtractVrkAncillarySampleFromBuffer(bad.data(), static_cast<std::uint32_t>(bad.size()), AncTrack(),
                                                          picture);
                  }).find(b.error),
                  std::string::npos);
    }
    // A header needs 16 bytes. With 15 the data is taken as holding no block, which is not an
    // error.
    EXPECT_TRUE(ExtractVrkAncillarySampleFromBuffer(run.data(), 15, AncTrack(), picture).empty());
}

TEST(PrivateDataHeader, ReadersAndHeaderObject) {
    // The fields hold distinct values, so swapped offsets show up. Bytes 6 and 7 are the block
    // size, which a separate reader returns in bytes: 5 * 128 = 640.
    const std::vector<std::uint8_t> bytes = {0xFF, 0xFE, 0xFD, 0xFC, 0x12, 0x34, 0x00, 0x05, 0x00, 0x02,
                                             0xAB, 0xCD, 0x00, 0x03, 0x77, 0x88};
    const VrkAncillaryPacketHeader h = ReadVrkAncillaryPacketHeader(bytes.data(), 16);
    EXPECT_EQ(h.GetPrivateDataVersion(), 0x1234);
    EXPECT_EQ(h.GetServiceId(), 2);
    EXPECT_EQ(h.GetServiceVersion(), 0xABCD);
    EXPECT_EQ(h.GetProperties(), 3);
    EXPECT_EQ(h.GetReserved(), 0x7788);
    EXPECT_EQ(ReadVrkAncillaryPacketHeaderSize(bytes.data(), 8), 640u);

    const auto what = [](auto&& f) {
        try {
            f();
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("<no error>");
    };
    // The two readers have different minimum lengths: 16 bytes for the header, 8 for the size
    // alone, which ends at byte 7.
    EXPECT_EQ(what([&] { ReadVrkAncillaryPacketHeader(bytes.data(), 15); }),
              "buffer size is too small to read ancillary packetheader");
    EXPECT_EQ(what([&] { ReadVrkAncillaryPacketHeaderSize(bytes.data(), 7); }),
              "buffer size is too small to read ancillary PacketHeaderSize");

    VrkAncillaryPacketHeader copy;
    EXPECT_EQ(copy.GetServiceId(), 0);
    // Set to a value other than the source's 2, so it can be seen that the copy leaves it alone.
    copy.SetServiceId(9);
    copy.DeepCopyFrom(h);
    EXPECT_EQ(copy.GetServiceId(), 9) << "the service id stays";
    EXPECT_EQ(copy.GetPrivateDataVersion(), 0x1234);
    EXPECT_EQ(copy.GetServiceVersion(), 0xABCD);
    EXPECT_EQ(copy.GetProperties(), 3);
    EXPECT_EQ(copy.GetReserved(), 0x7788);
    EXPECT_EQ(copy.GetPrettyPrint(3), "   [Ancillary Packet Header]");
}

TEST(PrivateDataHeader, PacketHeaderWithAndWithoutLineByte) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool ok;
        std::uint8_t did, sdid;
        std::uint16_t size, line;
    };
    // Size counts the packet without its line byte: flag (3), DID, SDID, count, payload and
    // checksum, so 3 payload bytes give 10. A count of 0xFF gives 262 although 7 bytes are
    // supplied: the header reader does not require the payload to be present, so its caller must
    // check the size against the data.
    const Case cases[] = {
        {"line byte", {0x05, 0x00, 0xFF, 0xFF, 0x61, 0x01, 0x03, 1, 2, 3, 0}, true, 0x61, 0x01, 10, 5},
        {"no line byte", {0x00, 0xFF, 0xFF, 0x43, 0x02, 0x00, 0x45}, true, 0x43, 0x02, 7, 77},
        {"line byte 0", {0x00, 0x00, 0xFF, 0xFF, 0x61, 0x02, 0xFF}, true, 0x61, 0x02, 262, 0},
        {"no data flag", {0x05, 0x01, 0xFF, 0xFF, 0x61, 0x01, 0x03}, false, 0, 0, 0, 0},
        {"flag cut before the data count", {0x00, 0xFF, 0xFF, 0x61, 0x01}, false, 0, 0, 0, 0},
        {"line byte, cut before the data count", {0x05, 0x00, 0xFF, 0xFF, 0x61, 0x01}, false, 0, 0, 0, 0},
        {"three bytes", {0x05, 0x00, 0xFF}, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // 77 is the line to fall back on when the packet has no line byte. A stored line is
            // returned raw, without the 7 added in the block tests.
            const SmpteVrk334mHeader h =
                ReadVrk334mHeader(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()), 77);
            ASSERT_TRUE(c.ok);
            EXPECT_EQ(h.GetDid(), c.did);
            EXPECT_EQ(h.GetSdid(), c.sdid);
            EXPECT_EQ(h.GetSize(), c.size);
            EXPECT_EQ(h.GetOvxLineNumber(), c.line);
        } catch (const std::runtime_error& e) {
            EXPECT_FALSE(c.ok);
            EXPECT_STREQ(e.what(), "Failed to read smpte 334m infos");
        }
    }
    EXPECT_EQ(SmpteVrk334mHeader(0x61, 0x01, 10, 5).GetAncillaryFamily(), MediaTypes::closed_caption_cea708);
    EXPECT_EQ(SmpteVrk334mHeader(0x43, 0x02, 10, 5).GetAncillaryFamily(), MediaTypes::World_System_Teletex);
}

TEST(SkipPrivateData, SkipsTheBlocksInFrontOfTheEssence) {
    std::vector<std::uint8_t> info = Header(1, 1, 2, 0);
    info.resize(128, 0);
    const auto withInfo = [&](std::uint32_t essenceSize) {
        std::vector<std::uint8_t> b = info;
        // The essence size is 32 bits, high byte first, at bytes 60 to 63 of the block.
        b[60] = static_cast<std::uint8_t>(essenceSize >> 24);
        b[61] = static_cast<std::uint8_t>(essenceSize >> 16);
        b[62] = static_cast<std::uint8_t>(essenceSize >> 8);
        b[63] = static_cast<std::uint8_t>(essenceSize);
        return b;
    };
    std::vector<std::uint8_t> anc = Header(4, 2, 1, 0);
    anc.resize(512, 0x80);
    const std::vector<std::uint8_t> essence(300, 0x47);
    const auto join = [](std::initializer_list<std::vector<std::uint8_t>> parts) {
        std::vector<std::uint8_t> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    std::vector<std::uint8_t> zeroBlock = anc;
    zeroBlock[7] = 0;
    std::vector<std::uint8_t> oldInfo = withInfo(100);
    oldInfo[11] = 1;  // version 1: no essence size

    struct Case {
        const char* name;
        std::vector<std::uint8_t> frame;
        std::uint32_t skipped;
        std::uint32_t left;
        const char* error;
    };
    // Skipped is the sum of the block sizes (512 + 128 = 640). What is left is the smaller of the
    // remaining bytes and the stored essence size: 200 of 300, but 300 when 1000 is stored. A
    // stored 0 sets no limit. Data below 8 bytes cannot hold a size field and is left as it is.
    const Case cases[] = {
        {"no private data", essence, 0, 300, nullptr},
        {"two blocks", join({anc, withInfo(0), essence}), 640, 300, nullptr},
        {"essence size limits what is left", join({withInfo(200), essence}), 128, 200, nullptr},
        {"essence size above what is left", join({withInfo(1000), essence}), 128, 300, nullptr},
        {"essence size of an older version is not read", join({oldInfo, essence}), 128, 300, nullptr},
        {"fewer than 8 bytes", std::vector<std::uint8_t>(anc.begin(), anc.begin() + 7), 0, 7, nullptr},
        {"block of size 0", join({anc, zeroBlock, essence}), 0, 0, "of size 0"},
        {"block past the data", std::vector<std::uint8_t>(anc.begin(), anc.begin() + 511), 0, 0, "runs past"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> frame = c.frame;
        std::uint8_t* p = frame.data();
        std::uint32_t size = static_cast<std::uint32_t>(frame.size());
        std::uint32_t skipped = 0;
        const std::string error = ErrorText([&] { skipped = SkipVrkPrivateData(p, size); });
        if (c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            // In the size 0 case a good block comes first, so the function must not move p or size
            // until the whole walk has succeeded.
            EXPECT_EQ(p, frame.data()) << "an error moves nothing";
            EXPECT_EQ(size, frame.size());
            continue;
        }
        ASSERT_EQ(error, "<no error>");
        EXPECT_EQ(skipped, c.skipped);
        EXPECT_EQ(p, frame.data() + c.skipped);
        EXPECT_EQ(size, c.left);

        const std::uint8_t* cp = frame.data();
        unsigned long longSize = frame.size();
        EXPECT_EQ(SkipVrkPrivateData(cp, longSize), c.skipped);
        EXPECT_EQ(cp, frame.data() + c.skipped);
        EXPECT_EQ(longSize, c.left);
    }
}

class XDCamHDFill : public ::testing::Test {
protected:
    // Builds a GOP and also hands out its picture buffers, which the fill function takes as a
    // second argument; both refer to the same buffer objects, in picture order.
    std::shared_ptr<IGOPSample> Gop(const std::vector<std::pair<video_frame_type, std::uint32_t>>& pictures,
                                    std::vector<std::shared_ptr<const IBuffer>>& buffers) {
        auto parameters = CreateVideoParameters(VCodecFamily_Mpeg2);
        auto track = test::MakeTrack(1, 1, kContentVideo);
        auto gop = CreateGOP(parameters, CreateChannelInfo(track, {}), CreateBuffer(), TimeLimits(0, 1, 25, 0), 20);
        std::uint8_t seed = 1;
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            std::vector<std::uint8_t> bytes(pictures[i].second);
            // seed runs on across pictures and wraps after 255, so pictures written in the wrong
            // order or place do not match.
            for (auto& b : bytes) b = seed++;
            auto buffer = test::MakeBuffer(bytes);
            buffers.push_back(buffer);
            gop->AddPicture(CreateVideoSample(parameters, CreateChannelInfo(track, {}), buffer, TimeLimits()),
                            static_cast<std::uint32_t>(i), pictures[i].first, gop_type_Closed, 0);
        }
        return gop;
    }
};

TEST_F(XDCamHDFill, WritesEssenceBlockAndGopMap) {
    std::vector<std::shared_ptr<const IBuffer>> buffers;
    const auto gop = Gop({{video_frame_type_I, 1000}, {video_frame_type_B, 300}, {video_frame_type_P, 700}}, buffers);
    for (const scan_mode scan : {scan_mode_Interlaced, scan_mode_Progressive}) {
        SCOPED_TRACE(scan);
        // 256 bytes of head, 2000 of essence, 512 of map, and 64 spare bytes whose 0xEE shows a
        // write past the end.
        std::vector<std::uint8_t> out(256 + 2000 + 512 + 64, 0xEE);
        std::uint32_t size = 0;
        XDCamHDFillVrkPrivateDataBlock(gop, buffers, scan, out.data(), size);
        ASSERT_EQ(size, 256u + 2000 + 512);

        std::vector<std::uint8_t> head = Header(18, 4, 1, 0);  // (256 + 2000) / 128 rounded up
        // Byte 17 carries the scan: 6 for interlaced, 3 for progressive.
        head.insert(head.end(), {0x00, static_cast<std::uint8_t>(scan == scan_mode_Interlaced ? 6 : 3)});
        head.resize(256, 0);
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 256), head);
        std::size_t at = 256;
        for (const auto& b : buffers) {
            const auto bytes = Bytes(*b);
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), out.begin() + static_cast<long>(at)));
            at += bytes.size();
        }
        std::vector<std::uint8_t> map = Header(4, 3, 1, 0);
        // Byte 21 of the map is the picture count, here 3. From byte 24 on come 4 bytes per
        // picture, starting with the end of the picture in whole 512-byte units from the start of
        // the essence: 1000 gives 1, 1300 gives 2 and 2000 gives 3, rounded down.
        map.insert(map.end(), {0, 0, 0, 0, 0x00, 0x03, 0xB0, 0x07,
                               0x00, 0x01, 0x00, 0x40,    // 1000 / 512
                               0x00, 0x02, 0x00, 0x33,    // 1300 / 512
                               0x00, 0x03, 0x00, 0x22});  // 2000 / 512
        map.resize(512, 0);
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 2256, out.begin() + 2768), map);
        EXPECT_EQ(out[2768], 0xEE) << "nothing written behind the map";
    }
}

TEST_F(XDCamHDFill, GopsThatCannotBeMappedAreRefused) {
    struct Case {
        const char* name;
        std::size_t pictures;
        video_frame_type odd;  // type of the last picture
        const char* error;
    };
    const Case cases[] = {
        {"15 pictures", 15, video_frame_type_B, nullptr},
        {"16 pictures", 16, video_frame_type_B, "at most 15 pictures"},
        {"a picture of no type", 4, video_frame_type_NotSet, "is not an I, P or B picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<video_frame_type, std::uint32_t>> pictures(c.pictures, {video_frame_type_B, 100});
        pictures.front().first = video_frame_type_I;
        pictures.back().first = c.odd;
        std::vector<std::shared_ptr<const IBuffer>> buffers;
        const auto gop = Gop(pictures, buffers);
        std::vector<std::uint8_t> out(256 + 100 * c.pictures + 512, 0xEE);
        // A marker value, like the 0xEE in out: a refused call must leave both as they were, so
        // the picture count and types have to be checked before the first byte is written.
        std::uint32_t size = 12345;
        const std::string error =
            ErrorText([&] { XDCamHDFillVrkPrivateDataBlock(gop, buffers, scan_mode_Progressive, out.data(), size); });
        if (!c.error) {
            EXPECT_EQ(error, "<no error>");
            EXPECT_EQ(size, out.size());
            EXPECT_EQ(out[256 + 100 * c.pictures + 21], c.pictures);
            continue;
        }
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(size, 12345u);
        EXPECT_EQ(out, std::vector<std::uint8_t>(out.size(), 0xEE)) << "nothing written";
    }
}

}  // namespace
}  // namespace zok
