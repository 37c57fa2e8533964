#include "platform/codec/kit/Mp4AudioImport.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codec/kit/Mp4TableCheck.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "testsupport/Sanitizers.h"

namespace {

namespace kit = qvn::platform::codec::kit;

// File callbacks over stdio that count what the import asks of them.
struct Files {
    int opens = 0, reads = 0, closes = 0;
    static intptr_t Open(void* self, const char* name) {
        auto* f = static_cast<Files*>(self);
        ++f->opens;
        FILE* file = std::fopen(name, "rb");
        return file ? reinterpret_cast<intptr_t>(file) : -1;
    }
    static uint32_t Read(void* self, intptr_t handle, uint8_t* buffer, uint32_t size) {
        ++static_cast<Files*>(self)->reads;
        return static_cast<uint32_t>(std::fread(buffer, 1, size, reinterpret_cast<FILE*>(handle)));
    }
    static int32_t Seek(void*, intptr_t handle, uint32_t low, uint32_t high) {
        const auto at = static_cast<long>(std::uint64_t{high} << 32 | low);
        return std::fseek(reinterpret_cast<FILE*>(handle), at, SEEK_SET) == 0 ? 0 : 1;
    }
    static int64_t Size(void*, intptr_t handle) {
        FILE* file = reinterpret_cast<FILE*>(handle);
        const long at = std::ftell(file);
        std::fseek(file, 0, SEEK_END);
        const long size = std::ftell(file);
        std::fseek(file, at, SEEK_SET);
        return size;
    }
    static void Close(void* self, intptr_t handle) {
        ++static_cast<Files*>(self)->closes;
        std::fclose(reinterpret_cast<FILE*>(handle));
    }
    kit::Mp4FileCallbacks Callbacks() {
        kit::Mp4FileCallbacks c;
        c.context = this;
        c.open = Open;
        c.read = Read;
        c.seek = Seek;
        c.close = Close;
        c.size = Size;
        return c;
    }
};

struct Import {
    kit::Mp4AudioImport* p = kit::Mp4AudioImportNew(&kit::KitResources);
    ~Import() { kit::Mp4AudioImportFree(p); }
    std::vector<int16_t> Read(std::uint32_t samples) {
        const auto* info = kit::Mp4AudioImportInfo(p);
        std::vector<int16_t> out(std::size_t{samples} * info->channels);
        const std::uint32_t n = kit::Mp4AudioImportRead(p, reinterpret_cast<uint8_t*>(out.data()), samples);
        out.resize(std::size_t{n} * info->channels);
        return out;
    }
};

std::vector<int16_t> Pcm(const qvn::testsupport::TempDir& dir, const std::string& file, const std::string& map) {
    const std::string raw = dir.FileString("ref.s16");
    qvn::testsupport::Ffmpeg("-i '" + file + "' " + map + " -f s16le -c:a pcm_s16le '" + raw + "'");
    const std::string bytes = qvn::testsupport::ReadFile(raw);
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

class Mp4Import : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new qvn::testsupport::TempDir;
        mp4 = dir->FileString("two.mp4");
        // A picture track, a stereo AAC track and a mono one. Without noise
        // substitution (whose generator runs on from the start) a decode
        // after a seek is bit-exact.
        qvn::testsupport::Ffmpeg(
            "-f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i \"aevalsrc=0.4*sin(2*PI*440*t)|0.3*sin(2*PI*1000*t):s=48000\" "
            "-f lavfi -i sine=f=660:r=48000 -t 2 -map 0 -map 1 -map 2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
            "-c:a aac -aac_pns 0 -b:a 128k '" + mp4 + "'");
        // ffmpeg also delivers the encoder's padding after the duration.
        first = Pcm(*dir, mp4, "-map 0:a:0");
        first.resize(96000 * 2);
        second = Pcm(*dir, mp4, "-map 0:a:1");
        second.resize(96000);
    }
    static void TearDownTestSuite() { delete dir; }
    static inline qvn::testsupport::TempDir* dir = nullptr;
    static inline std::string mp4;
    static inline std::vector<int16_t> first, second;
};

TEST_F(Mp4Import, ReadsEachTrackAsFfmpegDecodesIt) {
    Files files;
    {
        Import imp;
        ASSERT_EQ(kit::Mp4AudioImportOpen(imp.p, mp4.c_str(), 1, files.Callbacks()), 0);
        const auto* info = kit::Mp4AudioImportInfo(imp.p);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->audioKind, kit::kMp4AudioKindAac);
        EXPECT_EQ(info->sampleRate, 48000u);
        EXPECT_EQ(info->channels, 2u);
        EXPECT_EQ(info->bytesPerFrame, 4u);
        EXPECT_EQ(info->audioTracks, 2u);
        EXPECT_EQ(info->frameRateNumerator, 25);
        EXPECT_EQ(info->frameRateDenominator, 1);
        EXPECT_EQ(info->samples, first.size() / 2);
        std::vector<int16_t> all;
        for (;;) {
            const auto chunk = imp.Read(1920);
            if (chunk.empty()) break;
            all.insert(all.end(), chunk.begin(), chunk.end());
        }
        EXPECT_EQ(all.size(), first.size());
        EXPECT_TRUE(all == first);
        EXPECT_TRUE(imp.Read(1920).empty());

        ASSERT_EQ(kit::Mp4AudioImportOpen(imp.p, mp4.c_str(), 2, files.Callbacks()), 0);
        EXPECT_EQ(kit::Mp4AudioImportInfo(imp.p)->channels, 1u);
        EXPECT_EQ(kit::Mp4AudioImportInfo(imp.p)->stream, 2u);
        const auto mono = imp.Read(100000);
        EXPECT_TRUE(mono == second) << mono.size() << " of " << second.size();
    }
    // Everything went through the callbacks, and every file opened was closed.
    EXPECT_EQ(files.opens, 2);
    EXPECT_GT(files.reads, 0);
    EXPECT_EQ(files.closes, 2);
}

TEST_F(Mp4Import, SeeksToTheSampleExactly) {
    Files files;
    Import imp;
    ASSERT_EQ(kit::Mp4AudioImportOpen(imp.p, mp4.c_str(), 1, files.Callbacks()), 0);
    const std::int64_t total = std::int64_t(first.size() / 2);
    for (const std::int64_t at : {std::int64_t{48007}, std::int64_t{0}, std::int64_t{1}, std::int64_t{1023}, std::int64_t{3000},
                                  total - 500, std::int64_t{20000}}) {
        ASSERT_EQ(kit::Mp4AudioImportSeekSample(imp.p, at), 0) << at;
        const auto got = imp.Read(1920);
        const std::size_t want = std::size_t(std::min<std::int64_t>(1920, total - at)) * 2;
        ASSERT_EQ(got.size(), want) << at;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), first.begin() + at * 2)) << "at " << at;
    }
    EXPECT_EQ(kit::Mp4AudioImportSeekSample(imp.p, total), 0);
    EXPECT_TRUE(imp.Read(10).empty());
    EXPECT_NE(kit::Mp4AudioImportSeekSample(imp.p, total + 1), 0);
    EXPECT_NE(kit::Mp4AudioImportSeekSample(imp.p, -1), 0);
}

TEST_F(Mp4Import, Refusals) {
    Files files;
    const std::string junk = dir->FileString("junk.mp4");
    {
        FILE* f = std::fopen(junk.c_str(), "wb");
        const std::string bytes(5000, 'x');
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    const std::string wav = dir->FileString("pcm.mov");
    qvn::testsupport::Ffmpeg("-f lavfi -i sine=r=48000 -t 0.2 -c:a pcm_s16le '" + wav + "'");
    struct Case {
        const char* name;
        std::string path;
        std::uint32_t stream;
    } cases[] = {
        {"missing file", dir->FileString("none.mp4"), 1},
        {"not an MP4 file", junk, 1},
        {"no such track", mp4, 3},
        {"track 0", mp4, 0},
        {"not AAC", wav, 1},
    };
    for (const auto& c : cases) {
        Import imp;
        EXPECT_NE(kit::Mp4AudioImportOpen(imp.p, c.path.c_str(), c.stream, files.Callbacks()), 0) << c.name;
        EXPECT_EQ(kit::Mp4AudioImportInfo(imp.p), nullptr) << c.name;
        EXPECT_EQ(kit::Mp4AudioImportRead(imp.p, nullptr, 10), 0u);
        EXPECT_NE(kit::Mp4AudioImportSeekSample(imp.p, 0), 0);
    }
    // Each file that opened was closed again.
    EXPECT_EQ(files.closes, files.opens - 1);  // the missing file never opened
}

// Reads that note the memory held in mapped blocks (where large allocations
// go) each time the import reads.
struct WatchedFiles : Files {
    std::size_t peakMapped = 0;
    static uint32_t Read(void* self, intptr_t handle, uint8_t* buffer, uint32_t size) {
        auto* f = static_cast<WatchedFiles*>(self);
        f->peakMapped = std::max(f->peakMapped, mallinfo2().hblkhd);
        return Files::Read(self, handle, buffer, size);
    }
};

// A top-level atom claiming nearly 2 GiB in a file of a few kilobytes: with
// the file's size known no atom is larger than the file, and the claim does
// not size a buffer (the demuxer reads the brands of "ftyp" into one).
TEST_F(Mp4Import, AnAtomClaimingMoreThanTheFileSizesNoBuffer) {
    if (qvn::testsupport::kUnderAddressSanitizer)
      GTEST_SKIP() << "the sanitizer's allocator is not glibc's: mallinfo2 does not see it";
    std::string bytes = qvn::testsupport::ReadFile(mp4);
    ASSERT_EQ(bytes.compare(4, 4, "ftyp"), 0);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(0x7F00001Cu >> (24 - 8 * i));
    const std::string claim = dir->FileString("claim.mp4");
    qvn::testsupport::WriteFile(claim, bytes);
    WatchedFiles files;
    kit::Mp4FileCallbacks callbacks = files.Callbacks();
    callbacks.read = WatchedFiles::Read;
    Import imp;
    // The claim swallows the rest of the file: no track, and the open fails.
    EXPECT_NE(kit::Mp4AudioImportOpen(imp.p, claim.c_str(), 1, callbacks), 0);
    EXPECT_LT(files.peakMapped, std::size_t{64} << 20);
}

// The file with the big-endian word at the first place after `from` where
// `tag` stands, `offset` bytes on from the tag, set to `value`.
std::string Patched(std::string bytes, const std::string& tag, size_t offset, std::uint32_t value, size_t from = 0) {
    const size_t at = bytes.find(tag, from);
    EXPECT_NE(at, std::string::npos) << tag;
    if (at == std::string::npos) return bytes;
    for (int i = 0; i < 4; ++i) bytes[at + offset + i] = static_cast<char>(value >> (24 - 8 * i));
    return bytes;
}

// The file with the header of its "moov" taken out: its boxes at the top.
std::string TopLevelTracks(std::string bytes) {
    const size_t at = bytes.find("moov");
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) bytes.erase(at - 4, 8);
    return bytes;
}

// Sample tables whose counts the file cannot back: the demuxer would size a
// table (or its index) from the count before reading a byte of it. Each file
// is refused before it reaches the demuxer, and no buffer near the claim is
// ever made.
TEST_F(Mp4Import, TablesTheFileCannotHoldAreRefusedBeforeTheyAreSized) {
    if (qvn::testsupport::kUnderAddressSanitizer)
      GTEST_SKIP() << "the sanitizer's allocator is not glibc's: mallinfo2 does not see it";
    const std::string bytes = qvn::testsupport::ReadFile(mp4);
    const size_t audio = bytes.find("soun");  // the first sound track's handler
    ASSERT_NE(audio, std::string::npos);
    struct Case {
        const char* name;
        std::string file;
        const char* reason;
    } cases[] = {
        // 134 million chunk offsets in a box of a few bytes: 1 GiB of offsets.
        {"chunk offsets", Patched(bytes, "stco", 8, 0x08000004u, audio), "'stco' box declares 134217732 entries"},
        // One size for every sample, and 50 million of them: an index of
        // 1.2 GB in a file of kilobytes.
        {"constant sample size",
         Patched(Patched(bytes, "stsz", 8, 232, audio), "stsz", 12, 0x03000008u, audio), "without table entries"},
        {"sample-to-chunk", Patched(bytes, "stsc", 8, 0x10000000u, audio), "'stsc' box declares 268435456 entries"},
        {"compressed header", Patched(bytes, "mvhd", 0, 0x636d6f76u), "compressed"},
        // The demuxer reads a track at the top level as well.
        {"track at the top level", Patched(TopLevelTracks(bytes), "stco", 8, 0x08000004u, audio - 8),
         "'stco' box declares 134217732 entries"},
    };
    for (const auto& c : cases) {
        const std::string path = dir->FileString("tables.mp4");
        qvn::testsupport::WriteFile(path, c.file);
        const std::string problem = kit::CheckMp4Tables(
            [&c](uint64_t at, uint8_t* to, size_t n) {
                const size_t k = at < c.file.size() ? std::min<size_t>(n, c.file.size() - at) : 0;
                std::memcpy(to, c.file.data() + at, k);
                return k;
            },
            std::int64_t(c.file.size()));
        EXPECT_NE(problem.find(c.reason), std::string::npos) << c.name << ": " << problem;
        WatchedFiles files;
        kit::Mp4FileCallbacks callbacks = files.Callbacks();
        callbacks.read = WatchedFiles::Read;
        Import imp;
        EXPECT_NE(kit::Mp4AudioImportOpen(imp.p, path.c_str(), 1, callbacks), 0) << c.name;
        EXPECT_LT(files.peakMapped, std::size_t{64} << 20) << c.name;
    }
    // The file as ffmpeg made it passes, known size or not.
    for (const std::int64_t size : {std::int64_t(bytes.size()), std::int64_t{-1}}) {
        const std::string problem = kit::CheckMp4Tables(
            [&bytes](uint64_t at, uint8_t* to, size_t n) {
                const size_t k = at < bytes.size() ? std::min<size_t>(n, bytes.size() - at) : 0;
                std::memcpy(to, bytes.data() + at, k);
                return k;
            },
            size);
        EXPECT_EQ(problem, "") << size;
    }
}

}  // namespace
