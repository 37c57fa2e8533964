/*
 * Runs the H.264 parser over access units built bit by bit and over streams made by an encoder.
 * Typically an Sps and a PicTiming describe a unit, AccessUnit assembles it, and Analyse turns a
 * thrown exception into an Outcome that a table can hold. Where one parser gets several units
 * their order matters, as it remembers the last sequence and picture timing. The encoder tests cut
 * a stream at its delimiters and also feed the bare SPS to a second parser, which must give
 * matching answers.
 */
#include "zok/core/parsers/h264_parser.h"

#include "zok/core/parsers/tests/h264_bit_writer.h"
#include "zok/core/parsers/tests/media_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zok {
namespace {

using test::AccessUnit;
using test::AppendStartCode;
using test::ClockTimestamp;
using test::Nal;
using test::PicTiming;
using test::SeiMessage;
using test::Sps;

// How a call ended. RuntimeError stands for a std::runtime_error that is none of the parser's own
// three types.
enum class Outcome { Ok, NotEnoughData, StartCode, NotSupported, RuntimeError };

// Outcomes are compared by name, so a failing check prints a word and not a number.
std::string Name(Outcome o) {
    switch (o) {
        case Outcome::Ok: return "ok";
        case Outcome::NotEnoughData: return "not_enough_data_exception";
        case Outcome::StartCode: return "start_code_found_exception";
        case Outcome::NotSupported: return "bitstream_not_supported";
        case Outcome::RuntimeError: return "std::runtime_error";
    }
    return "?";
}

// Handlers are tried in order, so the general std::runtime_error stands last; a parser exception
// derived from it would otherwise end up there. Other exception types pass through and fail the
// test.
template <class F>
Outcome OutcomeOf(F&& f) {
    try {
        f();
    } catch (const H264Parser::not_enough_data_exception&) {
        return Outcome::NotEnoughData;
    } catch (const H264Parser::start_code_found_exception&) {
        return Outcome::StartCode;
    } catch (const H264Parser::bitstream_not_supported&) {
        return Outcome::NotSupported;
    } catch (const std::runtime_error&) {
        return Outcome::RuntimeError;
    }
    return Outcome::Ok;
}

// The header is filled in place, so what the parser stored before a throw stays visible to the
// caller; the frame doubling case below relies on that.
Outcome Analyse(H264Parser& parser, const std::vector<std::uint8_t>& au, h264_header_struct& header) {
    return OutcomeOf([&] { parser.AnalyseHeader(au.data(), static_cast<unsigned>(au.size()), header); });
}

// A single message of type 1, picture timing. The Sps must match the one in the stream, or the
// field widths will not agree.
std::vector<SeiMessage> Timing(const Sps& sps, const PicTiming& t) {
    return {{1, test::PicTimingPayload(sps, t)}};
}

TEST(H264Parser, VideoSystemFromTheVuiTiming) {
    struct Case {
        std::uint32_t numUnitsInTick;
        std::uint32_t timeScale;
        bool fixed;
        VrkTbx::VideoSystem expected;
        Outcome outcome;
    };
    // The expected system follows from time_scale x 1000 / (2 x num_units_in_tick): 50 over 1
    // gives 25000, 60000 over 1001 gives 29970, and 120000 over 1001 gives 59940. A quotient that
    // belongs to no system, such as 24000, is still Ok with VS_NONE, but a divisor of 0 is not
    // supported.
    const Case cases[] = {
        {1, 50, true, VrkTbx::VS_PAL, Outcome::Ok},
        {1001, 60000, true, VrkTbx::VS_NTSC_DROP, Outcome::Ok},
        {1001, 30000, true, VrkTbx::VS_NONE, Outcome::Ok},  // q 14985
        {1, 100, true, VrkTbx::VS_FIELD_PAL, Outcome::Ok},
        {1001, 120000, true, VrkTbx::VS_FIELD_NTSC_DROP, Outcome::Ok},
        {1, 48, true, VrkTbx::VS_NONE, Outcome::Ok},        // 24 frames
        {1, 50, false, VrkTbx::VS_NONE, Outcome::Ok},       // variable rate gives no system
        {0, 50, true, VrkTbx::VS_NONE, Outcome::NotSupported},
        {0x80000000, 50, true, VrkTbx::VS_NONE, Outcome::NotSupported},  // doubled tick wraps to 0
        // time_scale x 1000 wraps in 32 bits: 4294968 x 1000 mod 2^32 = 704, / 2.
        {1, 4294968, true, VrkTbx::VS_NONE, Outcome::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.timeScale << "/" << c.numUnitsInTick << (c.fixed ? " fixed" : ""));
        Sps sps;
        sps.numUnitsInTick = c.numUnitsInTick;
        sps.timeScale = c.timeScale;
        sps.fixedFrameRate = c.fixed;
        H264Parser parser;
        h264_header_struct header;
        const auto au = AccessUnit(&sps, nullptr);
        const Outcome outcome = Analyse(parser, au, header);
        ASSERT_EQ(Name(outcome), Name(c.outcome));
        if (outcome != Outcome::Ok) continue;
        EXPECT_EQ(header.videoSystem, c.expected);
        // Without an HRD the bit rate is 0, and without pic_struct_present_flag there is neither a
        // timecode nor a picture structure.
        EXPECT_EQ(header.bitRate, 0u);
        EXPECT_TRUE(header.interlaced);
        EXPECT_FALSE(header.timecode.IsValid());
        EXPECT_EQ(header.pictureStructure, 0u);
    }
}

TEST(H264Parser, EmulationPreventionBytesAreDroppedFromFields) {
    // A tick of 1 is written as 00 00 00 01: the NAL needs prevention bytes,
    // and the fields behind them still come out right.
    Sps sps;
    sps.frameMbsOnly = true;
    // Both vectors come from the same options and the NAL header accounts for one byte, so
    // anything beyond that is prevention bytes.
    const auto nal = Nal(0x67, test::SpsRbsp(sps));
    const auto rbsp = test::SpsRbsp(sps);
    ASSERT_GT(nal.size(), rbsp.size() + 1) << "fixture must carry emulation-prevention bytes";
    H264Parser parser;
    h264_header_struct header;
    ASSERT_EQ(Name(Analyse(parser, AccessUnit(&sps, nullptr), header)), Name(Outcome::Ok));
    EXPECT_EQ(header.videoSystem, VrkTbx::VS_PAL);
    EXPECT_FALSE(header.interlaced);
}

// The VUI timing sits behind the optional parts, so a parser that reads one bit too many or too
// few in them gets a wrong tick or time scale, and with it a wrong video system.
TEST(H264Parser, OptionalSequenceSyntaxIsWalkedOver) {
    struct Case {
        const char* name;
        Sps sps;
    };
    Sps all;
    all.scalingMatrix = true;
    all.picOrderCntType = 1;
    all.cropping = true;
    all.extendedSar = true;
    all.videoSignal = true;
    all.chromaLoc = true;
    all.numUnitsInTick = 1001;
    all.timeScale = 60000;
    // Type 2 writes no further order count fields, and without the restriction block the SPS ends
    // right after its flag.
    Sps poc2 = all;
    poc2.picOrderCntType = 2;
    poc2.bitstreamRestriction = false;
    Sps main;
    main.profileIdc = 77;
    main.levelIdc = 30;
    main.scalingMatrix = true;  // not part of a Main profile SPS, so not written
    main.numUnitsInTick = 1001;
    main.timeScale = 60000;
    for (const Case& c : {Case{"every option", all}, Case{"poc type 2", poc2}, Case{"main profile", main}}) {
        SCOPED_TRACE(c.name);
        H264Parser parser;
        h264_header_struct header;
        ASSERT_EQ(Name(Analyse(parser, AccessUnit(&c.sps, nullptr), header)), Name(Outcome::Ok));
        EXPECT_EQ(header.videoSystem, VrkTbx::VS_NTSC_DROP);
        EXPECT_TRUE(header.interlaced);
    }
}

TEST(H264Parser, BitRateFromTheHrdOrAKnownProfileAndLevel) {
    struct Case {
        const char* name;
        unsigned profile;
        unsigned level;
        bool nal;
        bool vcl;
        std::uint32_t bitRate;
        Outcome outcome;
    };
    // The rate comes from the first schedule of the HRD: (999 + 1) << (6 + 2) is 256000 for NAL,
    // and (49 + 1) << (6 + 4) is 51200 for VCL. Without an HRD the rate is 0, and then profile and
    // level must both be known or the stream counts as not supported.
    const Case cases[] = {
        {"nal hrd", 100, 40, true, false, 1000u << 8, Outcome::Ok},
        {"vcl hrd replaces nal hrd", 100, 40, true, true, 50u << 10, Outcome::Ok},
        {"vcl hrd alone", 100, 40, false, true, 50u << 10, Outcome::Ok},
        {"hrd with a level outside the table", 100, 52, true, false, 1000u << 8, Outcome::Ok},
        {"no hrd, level 5.1", 100, 51, false, false, 0, Outcome::Ok},
        {"no hrd, baseline 1.0", 66, 10, false, false, 0, Outcome::Ok},
        {"no hrd, extended 1b", 88, 11, false, false, 0, Outcome::Ok},
        {"no hrd, level 5.2", 100, 52, false, false, 0, Outcome::NotSupported},
        {"no hrd, level 1.4", 77, 14, false, false, 0, Outcome::NotSupported},
        {"no hrd, high 10 intra", 110, 40, false, false, 0, Outcome::Ok},
        {"no hrd, profile 244", 244, 40, false, false, 0, Outcome::NotSupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sps sps;
        sps.profileIdc = c.profile;
        sps.levelIdc = c.level;
        sps.nalHrd = c.nal;
        sps.nal.bitRateScale = 2;
        sps.nal.bitRateValueMinus1 = 999;
        // Two more schedules with other rates follow the first, and the parser must step over them
        // to reach the fields behind.
        sps.nal.extraSchedules = 2;
        sps.vclHrd = c.vcl;
        sps.vcl.bitRateScale = 4;
        sps.vcl.bitRateValueMinus1 = 49;
        H264Parser parser;
        h264_header_struct header;
        const Outcome outcome = Analyse(parser, AccessUnit(&sps, nullptr), header);
        ASSERT_EQ(Name(outcome), Name(c.outcome));
        if (outcome == Outcome::Ok) {
            EXPECT_EQ(header.bitRate, c.bitRate);
            EXPECT_EQ(header.videoSystem, VrkTbx::VS_PAL);
        }
    }
}

TEST(H264Parser, PictureTimingGivesTimecodeAndPictureStructure) {
    struct Case {
        const char* name;
        bool hrd;
        unsigned timeOffsetLength;
        PicTiming timing;
        std::uint32_t structure;
        int h, m, s, f;
        bool secondField;
        Outcome outcome;
    };
    // The parts of the partial timestamps that are not written hold 9s or a 17-free filler:
    // secondsOnly must give 0:0:42 and not 9:9:42, as missing units count as 0. later is one frame
    // after full and stands second, so a reader that took the last timestamp would give frame 13.
    ClockTimestamp full{true, true, true, true, 10, 20, 30, 12};
    ClockTimestamp secondsOnly{false, true, false, false, 9, 9, 42, 3};
    ClockTimestamp minutesNoHours{false, true, true, false, 9, 17, 5, 24};
    ClockTimestamp none{false, false, false, false, 9, 9, 9, 7};
    ClockTimestamp later{true, true, true, true, 10, 20, 30, 13};
    // With no clock timestamp the timecode is still valid and stands at 0. Of these structures, 2
    // is the one that marks the second field; the field pairs 3 and 4 do not.
    const Case cases[] = {
        {"frame, full timestamp", false, 0, {0, {full}}, 0, 10, 20, 30, 12, false, Outcome::Ok},
        {"top field", false, 0, {1, {full}}, 1, 10, 20, 30, 12, false, Outcome::Ok},
        {"bottom field marks the second field", false, 0, {2, {full}}, 2, 10, 20, 30, 12, true, Outcome::Ok},
        {"seconds only", false, 0, {0, {secondsOnly}}, 0, 0, 0, 42, 3, false, Outcome::Ok},
        {"minutes without hours", false, 0, {0, {minutesNoHours}}, 0, 0, 17, 5, 24, false, Outcome::Ok},
        {"frames only", false, 0, {0, {none}}, 0, 0, 0, 0, 7, false, Outcome::Ok},
        {"no clock timestamp", false, 0, {0, {}}, 0, 0, 0, 0, 0, false, Outcome::Ok},
        {"hrd delays and a 0-bit time offset", true, 0, {0, {full}}, 0, 10, 20, 30, 12, false, Outcome::Ok},
        {"hrd delays and a 5-bit time offset", true, 5, {1, {full}}, 1, 10, 20, 30, 12, false, Outcome::Ok},
        // A frame of two fields carries the first field's timestamp first.
        {"top-bottom frame", false, 0, {3, {full, later}}, 3, 10, 20, 30, 12, false, Outcome::Ok},
        {"bottom-top frame", false, 0, {4, {full, later}}, 4, 10, 20, 30, 12, false, Outcome::Ok},
        {"frame of two fields without clock timestamps", false, 0, {3, {}}, 3, 0, 0, 0, 0, false, Outcome::Ok},
        {"frame doubling", false, 0, {7, {full}}, 7, 0, 0, 0, 0, false, Outcome::NotSupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sps sps;
        sps.picStructPresent = true;
        sps.nalHrd = c.hrd;
        sps.nal.timeOffsetLength = c.timeOffsetLength;
        // The delay fields in front of pic_struct become 10 and 32 bits wide instead of the
        // default 24, so a parser with fixed widths would misread what follows.
        sps.nal.cpbRemovalDelayLengthMinus1 = 9;
        sps.nal.dpbOutputDelayLengthMinus1 = 31;
        const auto sei = Timing(sps, c.timing);
        H264Parser parser;
        h264_header_struct header;
        const Outcome outcome = Analyse(parser, AccessUnit(&sps, &sei), header);
        ASSERT_EQ(Name(outcome), Name(c.outcome));
        // Checked before failed cases are dropped: structure 7 is stored even though the call ends
        // in NotSupported.
        EXPECT_EQ(header.pictureStructure, c.structure);
        if (outcome != Outcome::Ok) continue;
        ASSERT_TRUE(header.timecode.IsValid());
        EXPECT_EQ(header.timecode.GetVideoSystem(), VrkTbx::VS_PAL);
        EXPECT_EQ(header.timecode, CTimeCode(c.h, c.m, c.s, c.f, c.secondField, VrkTbx::VS_PAL));
        EXPECT_EQ(header.timecode.IsSecondField(), c.secondField);
    }
}

TEST(H264Parser, SeiMessagesAroundThePictureTiming) {
    Sps sps;
    sps.picStructPresent = true;
    const auto timing = test::PicTimingPayload(sps, {0, {{true, true, true, true, 1, 2, 3, 4}}});
    const std::vector<std::uint8_t> userData(300, 0x11);     // size written as FF 2D
    // The message size counts bytes before escaping: it says 40, while the NAL holds 59 for them,
    // with a 03 ahead of the 3rd, the 5th and so on up to the 39th zero.
    const std::vector<std::uint8_t> zeros(40, 0x00);         // needs prevention bytes
    struct Case {
        const char* name;
        std::vector<SeiMessage> messages;
    };
    // To reach the timing the parser has to skip the messages in front of it by their size, adding
    // up several bytes where a type or size exceeds 254.
    const Case cases[] = {
        {"after user data", {{5, userData}, {1, timing}}},
        {"after a payload of zeros", {{5, zeros}, {1, timing}}},
        {"before more messages", {{1, timing}, {5, zeros}, {6, {0x80}}}},
        {"after a payload type above 255", {{300, {1, 2, 3}}, {1, timing}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        H264Parser parser;
        h264_header_struct header;
        ASSERT_EQ(Name(Analyse(parser, AccessUnit(&sps, &c.messages), header)), Name(Outcome::Ok));
        EXPECT_EQ(header.timecode, CTimeCode(1, 2, 3, 4, false, VrkTbx::VS_PAL));
    }
}

TEST(H264Parser, PictureTimingInALaterSeiNalOfTheAccessUnitIsFound) {
    // Encoders that write one message per SEI NAL put buffering period or
    // user data first.
    Sps sps;
    sps.picStructPresent = true;
    const std::vector<SeiMessage> userData = {{5, std::vector<std::uint8_t>(20, 0x42)}};
    const std::vector<SeiMessage> timing = Timing(sps, {1, {{true, true, true, true, 23, 59, 59, 24}}});
    std::vector<std::uint8_t> au;
    AppendStartCode(au, {0x09, 0xF0});
    AppendStartCode(au, Nal(0x67, test::SpsRbsp(sps)));
    // The parser has to pass over this unrelated NAL, and then over an SEI NAL without timing,
    // before it gets to the timing.
    AppendStartCode(au, Nal(0x68, {0xEB, 0xE3, 0xCB, 0x22, 0xC0}));
    AppendStartCode(au, Nal(0x06, test::SeiRbsp(userData)));
    AppendStartCode(au, Nal(0x06, test::SeiRbsp(timing)));
    AppendStartCode(au, {0x65, 0x88, 0x84});
    H264Parser parser;
    h264_header_struct header;
    ASSERT_EQ(Name(Analyse(parser, au, header)), Name(Outcome::Ok));
    EXPECT_EQ(header.pictureStructure, 1u);
    EXPECT_EQ(header.timecode, CTimeCode(23, 59, 59, 24, false, VrkTbx::VS_PAL));

    // A broken NAL after the first SEI NAL leaves the first one's answer: here
    // the picture timing remembered from the access unit before.
    std::vector<std::uint8_t> broken;
    AppendStartCode(broken, {0x09, 0xF0});
    AppendStartCode(broken, Nal(0x06, test::SeiRbsp(userData)));
    // Type 1 with size 0x40, but a single payload byte follows. In the first SEI NAL of a unit
    // such a cut ends in an exception, see NalOrderAndBrokenStreams; in a later one it does not.
    AppendStartCode(broken, {0x06, 0x01, 0x40, 0x00});  // payload cut short by the end
    h264_header_struct again;
    ASSERT_EQ(Name(Analyse(parser, broken, again)), Name(Outcome::Ok));
    EXPECT_EQ(again.timecode, header.timecode);
}

TEST(H264Parser, RemembersSequenceAndTimingBetweenAccessUnits) {
    Sps sps;
    sps.picStructPresent = true;
    const auto sei = Timing(sps, {0, {{true, true, true, true, 5, 6, 7, 8}}});
    H264Parser parser;
    h264_header_struct header;

    // A new parser knows no sequence: the bit rate check fails.
    ASSERT_EQ(Name(Analyse(parser, AccessUnit(nullptr, nullptr), header)), Name(Outcome::NotSupported));
    // A sequence with pic_struct_present_flag but no timing yet.
    ASSERT_EQ(Name(Analyse(parser, AccessUnit(&sps, nullptr), header)), Name(Outcome::NotSupported));
    // The call before failed, yet its SPS was kept, and this timing is read with it.
    ASSERT_EQ(Name(Analyse(parser, AccessUnit(nullptr, &sei), header)), Name(Outcome::Ok));
    EXPECT_EQ(header.timecode, CTimeCode(5, 6, 7, 8, false, VrkTbx::VS_PAL));
    // Neither sequence nor timing: both are the last ones seen.
    h264_header_struct next;
    // This unit holds just a delimiter and a slice, and next is a fresh header, so the values
    // checked here come from the parser's memory.
    ASSERT_EQ(Name(Analyse(parser, AccessUnit(nullptr, nullptr), next)), Name(Outcome::Ok));
    EXPECT_EQ(next.videoSystem, VrkTbx::VS_PAL);
    EXPECT_EQ(next.timecode, header.timecode);
    // A new sequence forgets the timing.
    ASSERT_EQ(Name(Analyse(parser, AccessUnit(&sps, nullptr), next)), Name(Outcome::NotSupported));
}

TEST(H264Parser, NalOrderAndBrokenStreams) {
    Sps sps;
    const auto spsNal = Nal(0x67, test::SpsRbsp(sps));
    const std::vector<std::uint8_t> slice = {0x65, 0x88, 0x84, 0x00, 0x33};
    // Puts a start code before each given NAL and joins them; it adds no SPS by itself.
    const auto withSps = [&](std::vector<std::vector<std::uint8_t>> nals) {
        std::vector<std::uint8_t> au;
        for (const auto& n : nals) AppendStartCode(au, n);
        return au;
    };
    // Twelve bytes leave 88 bits behind the NAL header. The profile and level bytes and the two
    // timing words alone take 24 + 64, and other fields lie between them, so the cut falls inside
    // data the parser needs.
    std::vector<std::uint8_t> truncatedSps = spsNal;
    truncatedSps.resize(12);
    // With this extra zero the stream opens with four zeros before the first 01.
    std::vector<std::uint8_t> fourByteStartCodes = {0x00};
    for (const auto& n : {std::vector<std::uint8_t>{0x09, 0xF0}, spsNal, slice}) {
        fourByteStartCodes.insert(fourByteStartCodes.end(), {0x00, 0x00, 0x00, 0x01});
        fourByteStartCodes.insert(fourByteStartCodes.end(), n.begin(), n.end());
    }
    // Trailing zeros and a final 03 after a NAL, before the next start code.
    std::vector<std::uint8_t> trailing = withSps({{0x09, 0xF0, 0x00, 0x00, 0x03}, spsNal});
    trailing.insert(trailing.end(), {0x00, 0x00, 0x00, 0x00});
    AppendStartCode(trailing, slice);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> au;
        Outcome outcome;
    };
    // The low five bits of a NAL's first byte are its type: 0x65 is 5, 0x41 is 1, 0x13 is 19 and
    // 0x02 is 2. A delimiter must come before the first slice or SEI, but 0x02 ends the scan with
    // Ok even without one. A cut NAL gives StartCode when another NAL follows and NotEnoughData
    // when the data ends.
    const Case cases[] = {
        {"delimiter, sps, slice", withSps({{0x09, 0xF0}, spsNal, slice}), Outcome::Ok},
        {"slice before any delimiter", withSps({spsNal, slice}), Outcome::NotSupported},
        {"sei before any delimiter", withSps({spsNal, {0x06, 0x05, 0x01, 0x00, 0x80}, slice}), Outcome::NotSupported},
        {"slice data partition ends the scan", withSps({spsNal, {0x02, 0x11}}), Outcome::Ok},
        {"non-IDR slice", withSps({{0x09, 0xF0}, spsNal, {0x41, 0x9A}}), Outcome::Ok},
        {"auxiliary slice", withSps({{0x09, 0xF0}, spsNal, {0x13, 0x9A}}), Outcome::Ok},
        {"forbidden bit: not an sps", withSps({{0x09, 0xF0}, {0xE7, 0x00, 0x00, 0x03, 0x01}, spsNal, slice}),
         Outcome::Ok},
        {"four-byte start codes", fourByteStartCodes, Outcome::Ok},
        {"trailing zeros between NAL units", trailing, Outcome::Ok},
        {"sps cut by the next start code", withSps({{0x09, 0xF0}, truncatedSps, slice}), Outcome::StartCode},
        {"sps cut by the end", withSps({{0x09, 0xF0}, truncatedSps}), Outcome::NotEnoughData},
        {"no slice before the end", withSps({{0x09, 0xF0}, spsNal}), Outcome::NotEnoughData},
        {"no start code", {0x09, 0xF0, 0x67, 0x64}, Outcome::NotEnoughData},
        {"empty", {}, Outcome::NotEnoughData},
        {"sei payload runs into the next NAL", withSps({{0x09, 0xF0}, spsNal, {0x06, 0x05, 0x08, 0x01}, slice}),
         Outcome::StartCode},
        {"sei payload runs past the end", withSps({{0x09, 0xF0}, spsNal, {0x06, 0x05, 0x40, 0x01}}),
         Outcome::NotEnoughData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        H264Parser parser;
        h264_header_struct header;
        const Outcome outcome = Analyse(parser, c.au, header);
        EXPECT_EQ(Name(outcome), Name(c.outcome));
        // The Ok cases carry the default SPS, and VS_PAL shows that it was read whatever surrounds
        // it.
        if (outcome == Outcome::Ok) {
            EXPECT_EQ(header.videoSystem, VrkTbx::VS_PAL);
        }
    }
}

TEST(H264Parser, ResultsOfTheForbiddenBitSpsAreNotTaken) {
    // E7 carries type 7 with the forbidden bit: skipped, so a 24-frame SPS
    // behind it does not replace the PAL one parsed before.
    Sps pal;
    Sps film = pal;
    // 48 / 2 is 24 frames, which the parser reports as VS_NONE, so taking this SPS would change
    // the answer.
    film.timeScale = 48;
    H264Parser parser;
    h264_header_struct header;
    ASSERT_EQ(Name(Analyse(parser, AccessUnit(&pal, nullptr), header)), Name(Outcome::Ok));
    auto filmNal = Nal(0x67, test::SpsRbsp(film));
    // 0xE7 is 0x67 with the top bit set; the type bits still say 7.
    filmNal[0] = 0xE7;
    std::vector<std::uint8_t> au;
    AppendStartCode(au, filmNal);
    AppendStartCode(au, {0x09, 0xF0});
    AppendStartCode(au, {0x65, 0x88});
    ASSERT_EQ(Name(Analyse(parser, au, header)), Name(Outcome::Ok));
    EXPECT_EQ(header.videoSystem, VrkTbx::VS_PAL);
}

// The bare call takes a NAL with its header byte but no start code. Unlike AnalyseHeader it needs
// no picture timing, although pic_struct_present_flag is set.
TEST(H264Parser, AnalysesABareSequenceParameterSet) {
    Sps sps;
    sps.frameMbsOnly = true;
    sps.timeScale = 100;
    sps.nalHrd = true;
    sps.nal.bitRateScale = 1;
    sps.nal.bitRateValueMinus1 = 78124;  // 78125 x 128 = 10 Mbit/s
    sps.picStructPresent = true;
    const auto nal = Nal(0x67, test::SpsRbsp(sps));
    H264Parser parser;
    h264_header_struct header;
    // Preset to values that this SPS does not lead to, so that a call which touched them would
    // show.
    header.pictureStructure = 7;
    header.timecode = CTimeCode(1, 2, 3, 4, false, VrkTbx::VS_NTSC);
    ASSERT_EQ(Name(OutcomeOf([&] { parser.AnalyseSequenceParametersSets(nal.data(), static_cast<unsigned>(nal.size()), header); })),
              Name(Outcome::Ok));
    EXPECT_EQ(header.videoSystem, VrkTbx::VS_FIELD_PAL);
    EXPECT_EQ(header.bitRate, 10000000u);
    EXPECT_FALSE(header.interlaced);
    // The rest of the header is left alone.
    EXPECT_EQ(header.pictureStructure, 7u);
    EXPECT_EQ(header.timecode, CTimeCode(1, 2, 3, 4, false, VrkTbx::VS_NTSC));

    const std::vector<std::uint8_t> pps = {0x68, 0xEB, 0xE3};
    // Caught by hand because OutcomeOf drops the message, and the exact text is part of the check.
    // Without ADD_FAILURE a call that threw nothing would pass unnoticed.
    try {
        parser.AnalyseSequenceParametersSets(pps.data(), static_cast<unsigned>(pps.size()), header);
        ADD_FAILURE() << "a picture parameter set was taken";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Not a picture parameter set nal");
    }
    // Nine bytes end inside the SPS; a null pointer with length 0 counts as too little data in the
    // same way.
    EXPECT_EQ(Name(OutcomeOf([&] { parser.AnalyseSequenceParametersSets(nal.data(), 9, header); })),
              Name(Outcome::NotEnoughData));
    EXPECT_EQ(Name(OutcomeOf([&] { parser.AnalyseSequenceParametersSets(nullptr, 0, header); })),
              Name(Outcome::NotEnoughData));
}

// Access units of an Annex B stream, cut at each delimiter.
std::vector<std::vector<std::uint8_t>> AccessUnits(const std::vector<std::uint8_t>& stream) {
    // A unit begins at the 00 00 01 in front of a type 9 NAL. The extra zero of a four-byte start
    // code stays at the end of the unit before, bytes ahead of the first delimiter are dropped,
    // and a stream without delimiters gives an empty list.
    std::vector<std::size_t> starts;
    // The bound is written as i + 3 < size because size - 3 would wrap for a shorter stream.
    for (std::size_t i = 0; i + 3 < stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && (stream[i + 3] & 0x1F) == 9)
            starts.push_back(i);
    }
    std::vector<std::vector<std::uint8_t>> units;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
        units.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                           stream.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return units;
}

// The first SPS NAL of a stream, without its start code.
std::vector<std::uint8_t> FirstSps(const std::vector<std::uint8_t>& stream) {
    for (std::size_t i = 0; i + 3 < stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && (stream[i + 3] & 0x1F) == 7) {
            std::size_t end = i + 3;
            // The NAL ends at 00 00 01, or at 00 00 00 for zeros in front of a longer start code.
            // Escaped data holds neither, so the search does not stop inside the SPS.
            while (end + 2 < stream.size() && !(stream[end] == 0 && stream[end + 1] == 0 && stream[end + 2] <= 1))
                ++end;
            return std::vector<std::uint8_t>(stream.begin() + static_cast<std::ptrdiff_t>(i + 3),
                                              stream.begin() + static_cast<std::ptrdiff_t>(end));
        }
    }
    return {};
}

class H264ParserOnEncodedStreams : public test::MediaFixture {
protected:
    // Encodes ten frames of a test picture. force-cfr=1 makes the encoder signal a fixed frame
    // rate, without which the parser would give VS_NONE. Streams that AccessUnits is to cut need
    // aud=1 among the options, as it looks for delimiters.
    std::vector<std::uint8_t> Encode(const std::string& name, const std::string& x264, const std::string& extra = "",
                                     const std::string& rate = "25") {
        return Make("-f lavfi -i testsrc=size=1920x1080:rate=" + rate + " -frames:v 10 -pix_fmt yuv420p " + extra +
                        " -c:v libx264 -preset ultrafast -x264-params force-cfr=1:" + x264 + " -f h264",
                    name);
    }

    // timecode tells whether a valid one is expected; its value is then 0:0:0:0.
    struct Expected {
        VrkTbx::VideoSystem videoSystem;
        std::uint32_t bitRate;
        bool interlaced;
        bool timecode;
    };

    void ExpectEveryAccessUnit(const std::vector<std::uint8_t>& stream, const Expected& e) {
        const auto units = AccessUnits(stream);
        ASSERT_EQ(units.size(), 10u);
        // One parser takes the units in order, so a unit without its own SPS is read with the last
        // one seen.
        H264Parser parser;
        for (std::size_t i = 0; i < units.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "access unit " << i);
            h264_header_struct header;
            ASSERT_EQ(Name(Analyse(parser, units[i], header)), Name(Outcome::Ok));
            EXPECT_EQ(header.videoSystem, e.videoSystem);
            EXPECT_EQ(header.bitRate, e.bitRate);
            EXPECT_EQ(header.interlaced, e.interlaced);
            EXPECT_EQ(header.pictureStructure, 0u);
            if (e.timecode) {
                // The encoder writes pic_struct without clock timestamps.
                EXPECT_EQ(header.timecode, CTimeCode(0, 0, 0, 0, false, e.videoSystem));
            } else {
                EXPECT_FALSE(header.timecode.IsValid());
            }
        }
        const auto sps = FirstSps(stream);
        ASSERT_FALSE(sps.empty());
        // A fresh parser, so the SPS alone has to give the same system, bit rate and interlaced
        // flag as the units.
        H264Parser spsParser;
        h264_header_struct header;
        ASSERT_EQ(Name(OutcomeOf([&] { spsParser.AnalyseSequenceParametersSets(sps.data(), static_cast<unsigned>(sps.size()), header); })),
                  Name(Outcome::Ok));
        EXPECT_EQ(header.videoSystem, e.videoSystem);
        EXPECT_EQ(header.bitRate, e.bitRate);
        EXPECT_EQ(header.interlaced, e.interlaced);
    }
};

TEST_F(H264ParserOnEncodedStreams, Progressive25) {
    ExpectEveryAccessUnit(Encode("progressive.h264", "aud=1"), {VrkTbx::VS_PAL, 0, false, false});
}

TEST_F(H264ParserOnEncodedStreams, Progressive50IsTheFieldSystem) {
    // 50 frames a second are timed as 100 ticks, which gives the quotient 50000 and so the field
    // system.
    ExpectEveryAccessUnit(Encode("p50.h264", "aud=1", "", "50"), {VrkTbx::VS_FIELD_PAL, 0, false, false});
}

TEST_F(H264ParserOnEncodedStreams, ConstantBitRateHrd) {
    // 5000 kbit/s is 78125 x 64, which the HRD value and scale can state without rounding, so the
    // comparison can be exact. The same holds for 8000 kbit/s, 125000 x 64, in the test with
    // picture timing.
    ExpectEveryAccessUnit(
        Encode("cbr.h264", "aud=1:nal-hrd=cbr:bitrate=5000:vbv-maxrate=5000:vbv-bufsize=5000:force-cfr=1"),
        {VrkTbx::VS_PAL, 5000000, false, false});
}

TEST_F(H264ParserOnEncodedStreams, PictureTimingOfProgressiveFrames) {
    ExpectEveryAccessUnit(Encode("pictiming.h264", "aud=1:pic-struct=1"), {VrkTbx::VS_PAL, 0, false, true});
}

TEST_F(H264ParserOnEncodedStreams, PictureTimingWithHrd) {
    // With an HRD the delays come before pic_struct, so the parser must use the widths the encoder
    // wrote into the SPS.
    ExpectEveryAccessUnit(
        Encode("pictiming-hrd.h264", "aud=1:pic-struct=1:nal-hrd=vbr:bitrate=8000:vbv-maxrate=8000:vbv-bufsize=8000"),
        {VrkTbx::VS_PAL, 8000000, false, true});
}

TEST_F(H264ParserOnEncodedStreams, InterlacedFramesTimedAsFieldPairsAreAccepted) {
    // The encoder always times interlaced frames as field pairs (pic_struct
    // 3 top first, 4 bottom first, as written for 1080i): each access unit is
    // a frame with the frame's timecode, never a second field.
    struct Case {
        const char* name;
        const char* x264;
        std::uint32_t structure;
    };
    // The name doubles as the setfield value and the file name, so it has to be a field order the
    // filter knows.
    for (const Case& c : {Case{"tff", "aud=1:tff=1", 3}, Case{"bff", "aud=1:bff=1", 4}}) {
        SCOPED_TRACE(c.name);
        const auto stream =
            Encode(std::string(c.name) + ".h264", c.x264, std::string("-vf setfield=") + c.name + " -flags +ilme+ildct");
        const auto units = AccessUnits(stream);
        ASSERT_EQ(units.size(), 10u);
        H264Parser parser;
        for (const auto& unit : units) {
            h264_header_struct header;
            ASSERT_EQ(Name(Analyse(parser, unit, header)), Name(Outcome::Ok));
            EXPECT_EQ(header.pictureStructure, c.structure);
            EXPECT_EQ(header.videoSystem, VrkTbx::VS_PAL);
            EXPECT_TRUE(header.interlaced);
            EXPECT_EQ(header.timecode, CTimeCode(0, 0, 0, 0, false, VrkTbx::VS_PAL));
        }
        const auto sps = FirstSps(stream);
        H264Parser spsParser;
        h264_header_struct header;
        ASSERT_EQ(Name(OutcomeOf([&] {
                      spsParser.AnalyseSequenceParametersSets(sps.data(), static_cast<unsigned>(sps.size()), header);
                  })),
                  Name(Outcome::Ok));
        EXPECT_EQ(header.videoSystem, VrkTbx::VS_PAL);
        EXPECT_TRUE(header.interlaced);
    }
}

TEST_F(H264ParserOnEncodedStreams, StreamsWithoutDelimitersAreNotSupported) {
    const auto stream = Encode("noaud.h264", "aud=0");
    H264Parser parser;
    h264_header_struct header;
    // The stream goes in whole, since AccessUnits would find no unit in it. Its first slice comes
    // before any delimiter, which ends in NotSupported as in the hand-made case.
    EXPECT_EQ(Name(Analyse(parser, stream, header)), Name(Outcome::NotSupported));
}

}  // namespace
}  // namespace zok
