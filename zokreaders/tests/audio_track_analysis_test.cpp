/*
 * Feeds scripted reader descriptions to the audio analysers and checks the PCM layout that comes
 * out. A Script states what the fake reader reports, Check builds the default output from it and
 * holds the result against an Expected row. QuickTime headers are put together byte by byte, so
 * that the format code and the extension atoms can vary. The last test collects inputs that must
 * throw, with their exact messages.
 */
#include "zokreaders/AudioReaderAnalysers.h"

#include <gtest/gtest.h>

#include "zok/core/media/audio_info.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/tests/media_test_support.h"
#include "zok/core/media/track.h"
#include "zokreaders/tests/reader_test_support.h"

namespace {

using readerstest::FakeReader;
using readerstest::Script;
using readerstest::Format;
using zok::test::ErrorText;

struct Track {
    int id;
    unsigned channels;
};

// Enum results are kept as ints so that a row reads as plain numbers: {{{0, 8}}, 2, 24, 3, 1, 1}
// is one track with id 0 and 8 channels, mux type 2, 24 bits, sample size 3, endianness 1 and 1
// sample per packet.
struct Expected {
    std::vector<Track> tracks;
    int mux;
    int bits;
    int sampleSize;
    int endian;
    int samplesPerPacket;
};

// High byte first: 4000 is 0x00000FA0 and becomes 00 00 0F A0. The braces build the string from a
// character list, so zero bytes are kept and the length is 4.
std::string Be32(std::uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// A QuickTime sound description as the reader gives it: 16 bytes, then the
// entry (size, format at byte 20, ..., sample size low byte at 43), then the
// extensions from byte 68 (a "wave" atom: its type at 72, its atoms from 76).
std::string SoundDescription(const char* format, std::uint8_t sampleBits, const std::string& extensions = {}) {
    std::string h(68, '\0');
    // Copies exactly four characters without the terminator, so the format code must be at least
    // that long.
    std::memcpy(&h[20], format, 4);
    h[43] = static_cast<char>(sampleBits);
    return h + extensions;
}

// The size counts its own 8-byte head: an "enda" atom with a 2-byte body says 10.
std::string Atom(const char* type, const std::string& body) { return Be32(std::uint32_t(8 + body.size())) + type + body; }

// Ids and channel counts are compared per track, the other values are shared by all tracks of a
// row. A failed ASSERT leaves just this function, so the caller's next rows still run.
void Check(const char* name, int fileType, const Script& setup, const Expected& e) {
    SCOPED_TRACE(name);
    auto reader = std::make_shared<FakeReader>(setup);
    // No row expects -1, so an analyser that leaves the value unset fails the last check.
    int spp = -1;
    const auto output = zok::BuildAudioDefaultOutput(zok::CreateAudioReaderAnalyser(qvn::media::MediaFileOf(fileType)), reader,
                                                     std::make_shared<readerstest::Analysers>(), spp);
    const auto infos = output->GetAudioInfoList();
    // Must hold before the loop, which indexes e.tracks by the position in infos.
    ASSERT_EQ(infos.size(), e.tracks.size());
    for (std::size_t i = 0; i < infos.size(); ++i) {
        EXPECT_EQ(infos[i]->GetChannelInfo()->GetTrack()->GetTrackId(), e.tracks[i].id);
        EXPECT_EQ(infos[i]->GetChannelInfo()->GetTrack()->GetNumChannels(), e.tracks[i].channels);
        const auto pcm = std::dynamic_pointer_cast<const zok::PCMAudioParameters>(infos[i]->GetParameters());
        ASSERT_NE(pcm, nullptr);
        EXPECT_EQ(int(pcm->GetAudioMuxType()), e.mux);
        EXPECT_EQ(int(pcm->GetBitsDepth()), e.bits);
        EXPECT_EQ(int(pcm->GetSampleSize()), e.sampleSize);
        EXPECT_EQ(int(pcm->GetEndianness()), e.endian);
    }
    EXPECT_EQ(spp, e.samplesPerPacket);
}

Script Reader(std::vector<int> channels, int bits = 24, std::string header = {}) {
    Script r;
    r.channels = std::move(channels);
    r.formats = {Format(48000, bits, 1000)};
    r.bits = bits;
    r.essenceHeader = std::move(header);
    return r;
}

// Reader tracks are mostly merged into one track with id 0 that adds up their channels: four
// stereo tracks give {0, 8}.
TEST(AudioTrackAnalysis, ReaderTracksBecomeFrameworkTracks) {
    std::vector<int> twenty(20, 1);
    Check("WAV 8 mono", 1, Reader({1, 1, 1, 1, 1, 1, 1, 1}), {{{0, 8}}, 2, 24, 3, 1, 1});
    Check("OP1a 4 stereo", 12, Reader({2, 2, 2, 2}), {{{0, 8}}, 3, 24, 3, 1, 1});
    Check("OP1a one 4-channel track", 12, Reader({4}), {{{0, 4}}, 2, 24, 3, 1, 1});
    Check("OP1a 3 mono", 65, Reader({1, 1, 1}, 16), {{{0, 3}}, 1, 16, 2, 1, 1});
    Check("20 reader tracks are cut to 16", 1, Reader(twenty), {{{0, 16}}, 2, 24, 3, 1, 1});
    Check("Vrk", 11, Reader({1, 1}), {{{0, 2}}, 2, 24, 3, 2, 1});
    // Two stereo tracks still give 2 channels, and the script's 24 bits come out as 16, so here
    // the result does not follow the reader's figures.
    Check("raw DV", 16, Reader({2, 2}), {{{0, 2}}, 2, 16, 2, 2, 1});
    Check("MXF DV stereo pairs", 21, Reader({2, 2}, 16), {{{0, 4}}, 3, 16, 2, 1, 1});
    Check("HDXDCAM one 2-channel track", 29, Reader({2}), {{{0, 2}}, 2, 24, 3, 1, 1});
    auto atom = Reader({1, 1});
    atom.rate = 1920;
    Check("OP-Atom samples per packet from the format query", 45, atom, {{{0, 2}}, 1, 24, 3, 1, 1920});
    // Both AVI rows use the same tracks and bits. The header text alone changes the mux type and
    // the byte order.
    Check("AVI DV header", 23, Reader({2}, 16, "iavs"), {{{0, 2}}, 2, 16, 2, 2, 1});
    Check("AVI other header", 23, Reader({2}, 16, "vids"), {{{0, 2}}, 3, 16, 2, 1, 1});
}

TEST(AudioTrackAnalysis, QuickTimeSoundDescriptions) {
    // Bytes 68 to 71 are left zero, and the atoms from 76 on are still reached.
    const std::string wave = Be32(0) + "wave";  // the "wave" atom head at byte 68
    // "frma" takes 12 bytes from 76, so the walk has to step over it to find "enda" at 88. The
    // explicit length 2 keeps the leading zero byte, which would otherwise end the literal. The
    // zero-sized atom closes the list.
    const std::string enda1 = wave + Atom("frma", "in24") + Atom("enda", std::string("\0\1", 2)) + Be32(0) + std::string(4, '\0');
    const std::string enda0 = wave + Atom("enda", std::string("\0\0", 2));
    Check("twos 24-bit stereo", 42, Reader({2}, 24, SoundDescription("twos", 24)), {{{0, 2}}, 3, 24, 3, 2, 9600});
    Check("twos 16-bit", 42, Reader({2}, 16, SoundDescription("twos", 16)), {{{0, 2}}, 2, 16, 2, 2, 9600});
    Check("in24 without enda is big-endian", 42, Reader({2}, 24, SoundDescription("in24", 24)), {{{0, 2}}, 3, 24, 3, 2, 9600});
    Check("in24 with enda 1", 42, Reader({2}, 24, SoundDescription("in24", 24, enda1)), {{{0, 2}}, 3, 24, 3, 1, 9600});
    Check("in24 with enda 0", 42, Reader({1}, 24, SoundDescription("in24", 24, enda0)), {{{0, 1}}, 1, 24, 3, 2, 9600});
    Check("sowt", 42, Reader({2}, 16, SoundDescription("sowt", 16)), {{{0, 2}}, 3, 16, 2, 1, 9600});
    // With no header the channel count decides: stereo gives mux type 2 and endianness 2, mono
    // gives 3 and 1.
    Check("no header, stereo", 42, Reader({2}, 16), {{{0, 2}}, 2, 16, 2, 2, 9600});
    Check("no header, mono", 42, Reader({1}, 16), {{{0, 1}}, 3, 16, 2, 1, 9600});
}

TEST(AudioTrackAnalysis, MalformedExtensionAtomsEndTheWalk) {
    const std::string wave = Be32(0) + "wave";
    // In the first three cases an intact "enda" of 1 follows the broken atom. A walk that went on
    // would read it and answer little-endian, so big-endian shows that it stopped. In the last two
    // the data ends before the value or before the atom's type is complete.
    struct Case {
        const char* name;
        std::string extensions;
    } cases[] = {
        {"size 0 atom", wave + Be32(0) + "frma" + Atom("enda", std::string("\0\1", 2))},
        {"size 4 atom", wave + Be32(4) + "frma" + Atom("enda", std::string("\0\1", 2))},
        {"atom past the end", wave + Be32(4000) + "frma" + Atom("enda", std::string("\0\1", 2))},
        {"enda cut short", wave + Be32(10) + "enda"},
        {"head cut short", wave + Be32(16) + "fr"},
    };
    for (const Case& c : cases) {
        const std::string h = SoundDescription("in24", 24, c.extensions);
        const auto layout = zok::AnalyseQuickTimeSoundDescription(reinterpret_cast<const std::uint8_t*>(h.data()), h.size(), 2);
        EXPECT_EQ(layout.byteOrder, zok::endianness_Big) << c.name;
        EXPECT_EQ(layout.bits, 24) << c.name;
    }
    // Too short to hold the data format: as without a header.
    const std::string shortHeader(20, 't');
    // The format would sit in bytes 20 to 23, just past these 20, so the stereo defaults apply.
    const auto layout = zok::AnalyseQuickTimeSoundDescription(reinterpret_cast<const std::uint8_t*>(shortHeader.data()), 20, 2);
    EXPECT_EQ(layout.mux, zok::audio_mux_type_Multi);
    EXPECT_EQ(layout.byteOrder, zok::endianness_Big);
}

TEST(AudioTrackAnalysis, TrackIdsFormatsAndCodecs) {
    // A track of 0 channels yields no info; the next keeps its own id.
    auto zero = Reader({2, 0, 2});
    // The script says 24 bits, but without a sound description the layout is 16-bit.
    Check("zero-channel track", 42, zero, {{{0, 2}, {2, 2}}, 2, 16, 2, 2, 9600});
    // No format record: the default one (48 kHz, 24-bit PCM) serves every track.
    auto none = Reader({2, 2});
    none.formats.clear();
    Check("no format record", 42, none, {{{0, 2}, {1, 2}}, 2, 16, 2, 2, 9600});
    // Every track takes the first record.
    auto mixed = Reader({1, 1});
    // The records differ in rate and codec, so a track that took the second one would fail a check
    // below.
    mixed.formats = {Format(44100, 16, 0), Format(48000, 24, 6)};
    auto reader = std::make_shared<FakeReader>(mixed);
    int spp = 0;
    const auto output = zok::BuildAudioDefaultOutput(zok::CreateAudioReaderAnalyser(qvn::media::MediaFileOf(42)), reader,
                                                     std::make_shared<readerstest::Analysers>(), spp);
    for (const auto& info : output->GetAudioInfoList()) {
        EXPECT_EQ(info->GetParameters()->GetAudioCodecFamily(), zok::ACodecFamily_PCM);
        EXPECT_EQ(info->GetParameters()->GetAudioSampleRate(), 44100u);
    }
    // A-law and AAC tracks.
    for (const auto& [code, family] : {std::pair{6, zok::ACodecFamily_ALaw}, std::pair{3, zok::ACodecFamily_AAC}}) {
        auto r = Reader({2});
        r.formats = {Format(8000, 8, code)};
        int s = 0;
        const auto out = zok::BuildAudioDefaultOutput(zok::CreateAudioReaderAnalyser(qvn::media::MediaFileOf(18)), std::make_shared<FakeReader>(r),
                                                      std::make_shared<readerstest::Analysers>(), s);
        ASSERT_EQ(out->GetAudioInfoList().size(), 1u);
        EXPECT_EQ(out->GetAudioInfoList()[0]->GetParameters()->GetAudioCodecFamily(), family);
        EXPECT_EQ(s, 1);
    }
}

TEST(AudioTrackAnalysis, Refusals) {
    const auto analysers = std::make_shared<readerstest::Analysers>();
    const auto run = [&](int type, const Script& r) {
        return ErrorText([&] {
            int spp = 0;
            zok::BuildAudioDefaultOutput(zok::CreateAudioReaderAnalyser(qvn::media::MediaFileOf(type)), std::make_shared<FakeReader>(r), analysers, spp);
        });
    };
    EXPECT_EQ(run(1, Reader({})), "[*** NO Audio Tracks Available, closing SRC !!] [ value1 (0) is not > value2 (0) ]\n");
    auto badCodec = Reader({2});
    badCodec.formats = {Format(48000, 24, 9)};
    EXPECT_EQ(run(1, badCodec), "[unsupported audio codec family] \n");
    auto badInOut = Reader({2});
    badInOut.inOutResult = 5;
    EXPECT_EQ(run(1, badInOut), "[GetInOut VrkDataReader failed] [ value1 (5) is not == value2 (0) ]\n");
    auto mpeg = Reader({2});
    mpeg.formats = {Format(48000, 16, 2)};
    mpeg.units = {{"", 0, -7}};
    EXPECT_EQ(run(2, mpeg), "[DataReader failed to analyse audio content] [ Condition is not true ]\n");
    // The throw comes from creating the analyser, before a reader is involved. Types 10, 13 and 49
    // are refused here although the file dispatch handles them, because it sends them to creators
    // other than the audio one.
    for (int type : {0, 9, 10, 13, 14, 17, 22, 24, 34, 41, 44, 48, 49, 71, 72, 73, -1, 77})
        EXPECT_EQ(ErrorText([&] { zok::CreateAudioReaderAnalyser(qvn::media::MediaFileOf(type)); }),
                  "[Unsupported file type in audio source reader] \n")
            << type;
}

}  // namespace
