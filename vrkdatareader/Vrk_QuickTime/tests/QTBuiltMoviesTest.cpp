// Movies built atom by atom: layouts ffmpeg does not write, broken tables
// and data references.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>

#include "testsupport/testsupport.h"
#include "vrkdatareader/Vrk_QuickTime/QTDataReader.h"
#include "vrkdatareader/Vrk_QuickTime/tests/QTBuilder.h"

using namespace qtbuild;
namespace ts = qvn::testsupport;

namespace {

struct TrackSpec {
  uint8_t version = 0;
  const char* format = "apcn";
  std::vector<uint32_t> sizes{100, 110, 120, 130, 140, 150, 160, 170};
  uint32_t perChunk = 2;
  std::vector<uint32_t> stss;  // empty: no table
  int64_t stszCount = -1;
  Bytes dinf;
  uint32_t timescale = 25;
  uint32_t delta = 1;
  uint32_t movieTimescale = 600;
  std::optional<uint64_t> trackDuration;  // in the movie's timescale; else the samples'
};

// mdat (the samples, byte value = sample index) at offset 0, then moov.
Bytes BuildMovie(const TrackSpec& t, uint8_t mvhdVersion = 0) {
  Bytes mdat;
  for (size_t i = 0; i < t.sizes.size(); ++i) mdat.insert(mdat.end(), t.sizes[i], static_cast<uint8_t>(i));
  std::vector<uint32_t> offsets;
  uint64_t off = 8;
  for (size_t i = 0; i < t.sizes.size(); ++i) {
    if (i % t.perChunk == 0) offsets.push_back(static_cast<uint32_t>(off));
    off += t.sizes[i];
  }
  std::vector<Bytes> stblKids = {VideoStsd(t.format, 720, 576),
                                 Table("stts", {static_cast<uint32_t>(t.sizes.size()), t.delta}, 2),
                                 Table("stsc", {1, t.perChunk, 1}, 3),
                                 Table("stsz", t.sizes, 1, t.stszCount, {0}),
                                 Table("stco", offsets, 1)};
  if (!t.stss.empty()) stblKids.push_back(Table("stss", t.stss, 1));
  Bytes stbl;
  for (auto& k : stblKids) Append(stbl, k);
  Bytes minfPayload = Atom("stbl", stbl);
  if (!t.dinf.empty()) minfPayload = [&] {
    Bytes m = t.dinf;
    Append(m, Atom("stbl", stbl));
    return m;
  }();
  const uint64_t duration = t.sizes.size() * t.delta;
  const uint64_t movieDuration = duration * t.movieTimescale / t.timescale;
  const uint64_t trackDuration = t.trackDuration.value_or(movieDuration);
  Bytes trak = Atom("trak", {Tkhd(t.version, 1, trackDuration, 720, 576),
                             Atom("mdia", {Mdhd(t.version, t.timescale, duration), Hdlr("vide"), Atom("minf", minfPayload)})});
  Bytes file = Atom("mdat", mdat);
  Append(file, Atom("moov", {Mvhd(mvhdVersion, t.movieTimescale, movieDuration), trak}));
  return file;
}

std::unique_ptr<CQTDataReader> OpenMemory(const Bytes& file, int32_t* rc, std::string name = "memory") {
  auto r = std::make_unique<CQTDataReader>(1, "qt");
  auto* mem = new CMemoryFileReader(file, std::move(name));
  mem->OpenFile(nullptr, 0);
  *rc = r->Open(mem, 1);
  return r;
}

Bytes NextUnit(CQTDataReader& r, int32_t* rc) {
  Bytes buf(4096);
  uint8_t* p = buf.data();
  uint32_t size = 0;
  *rc = r.GetNextData(&p, static_cast<uint32_t>(buf.size()), &size, nullptr);
  buf.resize(*rc == 0 ? size : 0);
  return buf;
}

TEST(QTBuiltMovies, VersionOneHeadersUseTheirWideLayouts) {
  TrackSpec t;
  t.version = 1;
  int32_t rc = -99;
  auto r = OpenMemory(BuildMovie(t, 1), &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(r->MovieTimescale(), 600u);
  auto track = r->ActiveTrack();
  ASSERT_TRUE(track);
  EXPECT_EQ(track->GetTrackId(), 1u);
  EXPECT_EQ(track->GetTimescale(), 25);
  EXPECT_EQ(track->GetWidth(), 720u);
  EXPECT_EQ(track->GetHeight(), 576u);
  EXPECT_EQ(track->GetDuration(), 8u * 24);
  EXPECT_EQ(track->GetChunkCount(), 4u);
  EXPECT_NEAR(track->GetSampleTime(3, 1), 7 / 25.0, 1e-9);
  EXPECT_EQ(track->GetSampleOffset(1, 1), 8u + 100 + 110 + 120);
}

// The OUT point of a track duration in the movie's timescale; the "unknown"
// all-ones duration, or one of more fields than a clip holds, is taken from
// the sample tables, and a movie whose tables say no more is refused.
TEST(QTBuiltMovies, OutPointOfUnknownOrOversizedDurations) {
  struct Case {
    uint8_t version;
    uint32_t movieTimescale;
    std::optional<uint64_t> trackDuration;
    uint32_t delta;
    int32_t rc;
    uint32_t out;  // eight samples of 1/25 s: 16 fields
  };
  const Case cases[] = {
      {0, 600, std::nullopt, 1, 0, 16},     // as written
      {0, 1, 0xFFFFFFFF, 1, 0, 16},          // unknown
      {1, 1, UINT64_MAX, 1, 0, 16},          // unknown in the wide header
      {0, 1, 0xFFFFFFFE, 1, 0, 16},          // beyond the field counts
      {0, 1, 0xFFFFFFFF, 0x40000000, 1, 0},  // the tables too
  };
  for (const Case& c : cases) {
    TrackSpec t;
    t.version = c.version;
    t.movieTimescale = c.movieTimescale;
    t.trackDuration = c.trackDuration;
    t.delta = c.delta;
    int32_t rc = -99;
    auto r = OpenMemory(BuildMovie(t), &rc);
    ASSERT_EQ(rc, 0);
    uint32_t in = 1, out = 1;
    int32_t vs = 0;
    EXPECT_EQ(r->GetInOut(&in, &out, &vs), c.rc) << c.trackDuration.value_or(0);
    EXPECT_EQ(in, 0u);
    EXPECT_EQ(out, c.out) << c.trackDuration.value_or(0);
  }
}

TEST(QTBuiltMovies, EverySyncTableEntryCountsAndGroupsStartThere) {
  TrackSpec t;
  t.format = "avc1";
  t.stss = {3, 6};
  int32_t rc = -99;
  auto r = OpenMemory(BuildMovie(t), &rc);
  ASSERT_EQ(rc, 0);
  auto track = r->ActiveTrack();
  EXPECT_FALSE(track->IsSyncSample(0, 0));
  EXPECT_TRUE(track->IsSyncSample(1, 0));   // sample 3
  EXPECT_TRUE(track->IsSyncSample(2, 1));   // sample 6
  EXPECT_FALSE(track->IsSyncSample(3, 0));
  uint32_t c = 0, s = 0;
  ASSERT_TRUE(track->FindSampleAtTime(4.0 / 25, &c, &s));  // sample 5 -> its sync sample 3
  EXPECT_EQ(c, 1u);
  EXPECT_EQ(s, 0u);
  ASSERT_TRUE(r->IsLongGop());
  // The first unit starts at the first sync sample and runs up to the next.
  Bytes unit = NextUnit(*r, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(unit.size(), 120u + 130 + 140);
  EXPECT_EQ(unit.front(), 2);
  EXPECT_EQ(unit.back(), 4);
  unit = NextUnit(*r, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(unit.size(), 150u + 160 + 170);
  NextUnit(*r, &rc);
  EXPECT_EQ(rc, 100);
}

TEST(QTBuiltMovies, TableCountsBeyondTheirAtomAreRefused) {
  TrackSpec t;
  t.stszCount = 1000000;  // eight entries present
  int32_t rc = 0;
  OpenMemory(BuildMovie(t), &rc);
  EXPECT_EQ(rc, -5);  // the only video track cannot be selected

  // Straight on the track: a clear error, nothing allocated for the count.
  Bytes file = BuildMovie(t);
  const auto pos = std::search(file.begin(), file.end(), std::begin("trak") , std::begin("trak") + 4) - file.begin() - 4;
  const uint32_t size = ReadUInt32BE(file.data() + pos);
  auto track = CQTMediaTrack::CreateFromTrackAtom(file.data() + pos, size);
  ASSERT_TRUE(track);
  try {
    track->ParseSampleTable();
    FAIL() << "no error";
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("stsz"), std::string::npos);
  }
}

// "stsd" with one "twos" sound entry: version 0, or 1 with its four words
// (samples per packet, bytes per packet, per frame, per sample).
Bytes SoundStsd(uint16_t channels, uint16_t bits, std::optional<std::vector<uint32_t>> v1 = std::nullopt) {
  Bytes e;
  e.resize(6, 0);
  Put16(e, 1);
  Put16(e, v1 ? 1 : 0);
  e.resize(e.size() + 6, 0);
  Put16(e, channels);
  Put16(e, bits);
  Put32(e, 0);
  Put32(e, 48000u << 16);
  if (v1)
    for (uint32_t w : *v1) Put32(e, w);
  Bytes p;
  Put32(p, 0);
  Put32(p, 1);
  Append(p, Atom("twos", e));
  return Atom("stsd", p);
}

// A sound track of constant sample size 1 takes its bytes per frame from the
// sample entry; a product of zero (no channels, or one that wraps in 32 bits)
// must not send the parse to "stsz" entries the atom does not hold.
TEST(QTBuiltMovies, SoundFramesOfNoBytesAreRefused) {
  const struct {
    const char* name;
    Bytes stsd;
  } cases[] = {
      {"no channels", SoundStsd(0, 16)},
      {"no bits", SoundStsd(2, 0)},
      {"per sample x channels wraps to 0", SoundStsd(2, 16, std::vector<uint32_t>{1, 0, 0, 0x80000000u})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes stbl;
    for (const Bytes& k : {c.stsd, Table("stts", {4000, 1}, 2), Table("stsc", {1, 4000, 1}, 3),
                           Table("stsz", {}, 1, 4000, {1}), Table("stco", {8}, 1)})
      Append(stbl, k);
    const Bytes trak = Atom("trak", {Tkhd(0, 1, 4000, 0, 0), Atom("mdia", {Mdhd(0, 48000, 4000), Hdlr("soun"),
                                                                         Atom("minf", Atom("stbl", stbl))})});
    auto track = CQTMediaTrack::CreateFromTrackAtom(trak.data(), static_cast<uint32_t>(trak.size()));
    ASSERT_TRUE(track);
    try {
      track->ParseSampleTable();
      ADD_FAILURE() << "no error, " << track->GetChunkCount() << " chunks";
    } catch (const std::logic_error& e) {
      EXPECT_NE(std::string(e.what()).find("Bad audio sample size"), std::string::npos) << e.what();
    }
  }
}

TEST(QTBuiltMovies, SizeZeroAndOverlongChildrenEndTheWalks) {
  // A zero-size child in "trak" before "mdia": no handler, no track.
  Bytes trak = Atom("trak", {Tkhd(0, 1, 24, 720, 576), Bytes{0, 0, 0, 0, 'f', 'r', 'e', 'e'},
                             Atom("mdia", {Mdhd(0, 25, 1), Hdlr("vide")})});
  Bytes file = Atom("moov", {Mvhd(0, 600, 24), trak});
  int32_t rc = 0;
  OpenMemory(file, &rc);
  EXPECT_EQ(rc, -4);
  // A zero-size child of "moov" fails the movie walk.
  file = Atom("moov", {Mvhd(0, 600, 24), Bytes{0, 0, 0, 0, 't', 'r', 'a', 'k'}});
  OpenMemory(file, &rc);
  EXPECT_EQ(rc, 3);
  // No movie atom at all.
  OpenMemory(Atom("free", Bytes(20, 0)), &rc);
  EXPECT_EQ(rc, 2);
  // A track atom larger than its movie is not read past the movie.
  file = Atom("moov", {Mvhd(0, 600, 24)});
  Bytes bogus;
  Put32(bogus, 0x7FFFFFF0);
  PutType(bogus, "trak");
  Append(file, bogus);
  OpenMemory(file, &rc);
  EXPECT_EQ(rc, -4);
}

TEST(QTBuiltMovies, AtomSizesThatWrapEndTheWalkInAnError) {
  // A 64-bit size taking the walk round past the end of the offsets to the
  // first atom again.
  auto wrapping = [](uint64_t at) {
    Bytes b;
    Put32(b, 1);
    PutType(b, "free");
    Put64(b, ~uint64_t{0} - at + 1);
    return b;
  };
  Bytes file = Atom("free", Bytes(8, 0));
  Append(file, wrapping(file.size()));
  int32_t rc = 0;
  OpenMemory(file, &rc);
  EXPECT_EQ(rc, 2);
}

Bytes UrlDinf(const std::string& name) {
  Bytes entry;
  Put32(entry, 0);  // version, flags: not self-contained
  entry.insert(entry.end(), name.begin(), name.end());
  entry.push_back(0);
  Bytes dref;
  Put32(dref, 0);
  Put32(dref, 1);
  Append(dref, Atom("url ", entry));
  return Atom("dinf", {Atom("dref", dref)});
}

// A data reference is read where it really is (links followed) when that is
// inside the drive folders and shares; any other leaves the track unreadable,
// and the reader says which reference.
TEST(QTBuiltMovies, DataReferencesOnlyReachTheRoots) {
  ts::ScopedRoot root;
  namespace fs = std::filesystem;
  const fs::path media = root.Root() / "C" / "m";
  const fs::path folder = media / "ref";
  fs::create_directories(folder);
  const fs::path outside = root.Dir().MakeDir("outside");
  fs::create_directory_symlink(outside, folder / "link");
  TrackSpec t;
  const Bytes movie = BuildMovie(t);
  // The media file: the same bytes as the movie (its mdat comes first).
  for (const fs::path& at : {media / "media.mov", outside / "media.mov"})
    ts::WriteFile(at, std::string(movie.begin(), movie.end()));
  auto open = [&](const std::string& name, int32_t* pOpened) {
    t.dinf = UrlDinf(name);
    Bytes ref = BuildMovie(t);
    // The reference movie's own mdat is marked: data must come from the reference.
    std::fill(ref.begin() + 8, ref.begin() + 8 + 1080, 0xEE);
    ts::WriteFile(folder / "ref.mov", std::string(ref.begin(), ref.end()));
    auto r = std::make_unique<CQTDataReader>(1, "qt");
    auto* file = new CLocalFileReader();
    EXPECT_EQ(file->OpenFile((folder / "ref.mov").c_str(), 0), 0);
    *pOpened = r->Open(file, 1);
    return r;
  };
  for (const std::string& bad : {fs::relative(outside, folder).string() + "/media.mov", std::string("link/media.mov"),
                                std::string("/etc/passwd"), std::string("c:\\media.mov"), std::string("gone.mov"),
                                // ".." after a link leaves from its target
                                std::string("link/../../media.mov")}) {
    SCOPED_TRACE(bad);
    int32_t opened = 0;
    auto r = open(bad, &opened);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(r->ReferenceError().rfind("reference \"" + bad + "\"", 0), 0u) << r->ReferenceError();
    int32_t rc = 0;
    NextUnit(*r, &rc);
    EXPECT_EQ(rc, 100);
  }
  for (const char* good : {"../media.mov", "..\\media.mov"}) {
    SCOPED_TRACE(good);
    int32_t opened = 1;
    auto r = open(good, &opened);
    ASSERT_EQ(opened, 0) << r->ReferenceError();
    int32_t rc = 0;
    Bytes unit = NextUnit(*r, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(unit.size(), 100u);
    EXPECT_EQ(unit[0], 0);
  }
}

TEST(QTBuiltMovies, GrowingReferenceCountsTheWrittenChunks) {
  TrackSpec t;
  Bytes file = BuildMovie(t);
  const auto pos = std::search(file.begin(), file.end(), std::begin("trak"), std::begin("trak") + 4) - file.begin() - 4;
  auto track = CQTMediaTrack::CreateFromTrackAtom(file.data() + pos, ReadUInt32BE(file.data() + pos));
  ASSERT_TRUE(track);
  track->ParseSampleTable();
  // Chunks: [8,218) [218,468) [468,758) [758,1088).
  uint32_t complete = 0;
  EXPECT_TRUE(track->UpdateReferenceDuration(500, &complete));
  EXPECT_EQ(complete, 2u);
  EXPECT_TRUE(track->UpdateReferenceDuration(100, &complete));
  EXPECT_EQ(complete, 0u);
  EXPECT_FALSE(track->UpdateReferenceDuration(758, &complete));  // last chunk starts at the size: written
  EXPECT_EQ(complete, 4u);
}

}  // namespace

namespace {

// A 16-bit stereo sound movie: mdat holding FRAMES frames (byte value =
// frame index), then one chunk at OFFSET whose table claims CLAIMED frames.
Bytes SoundMovie(uint32_t frames, uint32_t claimed, uint32_t offset) {
  Bytes pcm;
  for (uint32_t i = 0; i < frames; ++i) pcm.insert(pcm.end(), 4, static_cast<uint8_t>(i));
  Bytes stbl;
  for (const Bytes& k : {SoundStsd(2, 16), Table("stts", {claimed, 1}, 2), Table("stsc", {1, claimed, 1}, 3),
                         Table("stsz", {}, 1, claimed, {1}), Table("stco", {offset}, 1)})
    Append(stbl, k);
  const Bytes trak = Atom("trak", {Tkhd(0, 1, claimed, 0, 0), Atom("mdia", {Mdhd(0, 48000, claimed), Hdlr("soun"),
                                                                          Atom("minf", Atom("stbl", stbl))})});
  Bytes file = Atom("mdat", pcm);
  Append(file, Atom("moov", {Mvhd(0, 48000, claimed), trak}));
  return file;
}

}  // namespace

// A sound chunk is read up to the file's end at the most: a table claiming
// megabytes more than the file holds gives the bytes there are, not the
// claim filled with silence, and a chunk past the end is an error.
TEST(QTBuiltMovies, SoundChunksEndAtTheEndOfTheFile) {
  const struct {
    const char* name;
    uint32_t claimed;
    uint32_t offset;
    int32_t rc;
    uint32_t size;  // bytes handed out
  } cases[] = {
      {"inside the file", 1000, 8, 0, 4000},
      {"claim of 40 MB", 10'000'000, 8, 0, 0},  // size: to the end of the file
      {"claim from the middle of the moov", 1'000'000, 8 + 4000 * 4 + 20, 0, 0},
      {"starts past the end", 1000, 1u << 30, 100, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = SoundMovie(4000, c.claimed, c.offset);
    auto r = std::make_unique<CQTDataReader>(3, "qt");
    auto* mem = new CMemoryFileReader(file, "sound.mov");
    mem->OpenFile(nullptr, 0);
    ASSERT_EQ(r->Open(mem, 1), 0);
    Bytes buf(1u << 20);
    uint8_t* p = buf.data();
    uint32_t size = 0;
    const int32_t rc = r->GetNextData(&p, static_cast<uint32_t>(buf.size()), &size, nullptr);
    ASSERT_EQ(rc, c.rc) << "size " << size;
    if (rc != 0) continue;
    const uint32_t expected = c.size ? c.size : static_cast<uint32_t>(file.size() - c.offset);
    ASSERT_EQ(size, expected);
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + size, file.begin() + c.offset));
  }
}

// Chunk offsets are 64-bit: a chunk whose end would wrap round them is
// refused by the table parse, not read from the start of the file.
TEST(QTBuiltMovies, ChunkOffsetsThatWrapAreRefused) {
  const struct {
    const char* name;
    uint64_t offset;
    bool ok;
  } cases[] = {
      {"at 8", 8, true},
      {"last byte of a 64-bit file", ~uint64_t{0} - 800, true},
      {"wraps by one", ~uint64_t{0} - 799, false},
      {"at the top", ~uint64_t{0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes stbl;
    // Eight samples of 100 bytes in one chunk.
    for (const Bytes& k : {VideoStsd("apcn", 720, 576), Table("stts", {8, 1}, 2), Table("stsc", {1, 8, 1}, 3),
                           Table("stsz", {}, 1, 8, {100}),
                           Table("co64", {uint32_t(c.offset >> 32), uint32_t(c.offset)}, 2)})
      Append(stbl, k);
    const Bytes trak = Atom("trak", {Tkhd(0, 1, 8, 720, 576), Atom("mdia", {Mdhd(0, 25, 8), Hdlr("vide"),
                                                                         Atom("minf", Atom("stbl", stbl))})});
    auto track = CQTMediaTrack::CreateFromTrackAtom(trak.data(), static_cast<uint32_t>(trak.size()));
    ASSERT_TRUE(track);
    if (c.ok) {
      ASSERT_NO_THROW(track->ParseSampleTable());
      EXPECT_EQ(track->GetSampleOffset(0, 7), c.offset + 700);
      continue;
    }
    try {
      track->ParseSampleTable();
      ADD_FAILURE() << "no error, offset " << track->GetSampleOffset(0, 7);
    } catch (const std::logic_error& e) {
      EXPECT_NE(std::string(e.what()).find("wraps"), std::string::npos) << e.what();
    }
  }
}
