// Byte layouts of the QuickTime container layer: atoms, media-data headers,
// the data writer's chunks and padding, sample tables, indexes, tracks and
// fragment atoms.

#include "QTTestSupport.h"

#include "vrktranscoder/vrkformatwriterex/quicktime/QTFragments.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTTrack.h"

using namespace qttest;

namespace {

// Takes ints so that zero bytes, lengths and characters can be mixed in one list; a string literal
// passed as a C string would end at its first zero byte.
std::string Bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(static_cast<char>(b));
  return s;
}

// The one child of a fresh "stbl" that a table writer appended.
std::vector<FoundAtom> WrittenChildren(const CQTAtom& stbl) { return Children(stbl.Serialize().substr(8)); }

// Joins an in-memory file to the data writer under test. The file is shared, so a test can read
// its contents while the writer still uses it. The raw output pointer owns nothing and is there
// for setting failures and reading counters, so it must not be used once the writer has gone.
struct WriterFixture {
  std::shared_ptr<MemoryFile> file = std::make_shared<MemoryFile>();
  MemoryDataWriter* output = nullptr;
  std::shared_ptr<CQTFileDataWriter> writer;
  WriterFixture() {
    auto w = std::make_unique<MemoryDataWriter>(file);
    // The pointer has to be taken before the move on the next line, because w is empty afterwards.
    output = w.get();
    writer = std::make_shared<CQTFileDataWriter>(std::move(w));
  }
};

// Checks that an atom's size covers its 8-byte header, its own payload and its children. The tree
// adds up to 8 + 19 (trak with tkhd) + 22 (udta with two payload bytes and ffgf) + 8 (skip) = 57
// bytes.
TEST(QTAtoms, SerialisedSizesAndChildren) {
  EXPECT_EQ(Hex(CQTAtom("free").Serialize()), "00 00 00 08 66 72 65 65");
  CQTAtom root("moov");
  CQTAtom* trak = root.AddChild("trak", std::string());
  trak->AddChild("tkhd", "abc", 3);
  CQTAtom other("udta", std::string("xy"));
  other.AddChild("ffgf", std::string("1234"));
  root.AddChild(std::move(other));
  // Reading the moved-from atom is deliberate: its children must have gone to the new parent and
  // not be left in both places.
  EXPECT_TRUE(other.Children().empty());
  // A null data pointer with a length of 5 counts as no payload, which is why this atom adds just
  // its 8 header bytes to the total below.
  root.AddChild(std::make_unique<CQTAtom>(nullptr, 5, "skip"));
  EXPECT_EQ(root.GetTotalSize(), 8u + (8 + 11) + (10 + 12) + 8);
  const std::string s = root.Serialize();
  EXPECT_EQ(s.size(), root.GetTotalSize());
  EXPECT_EQ(BE32(s, 0), s.size());
  // Children follow the root's 8-byte header, so trak starts at 8. With its 19 bytes it ends at
  // 27, where udta begins.
  EXPECT_EQ(s.substr(8, 8), Bytes({0, 0, 0, 19, 't', 'r', 'a', 'k'}));
  // An atom's own payload comes before its children: "xy" sits right after the udta header, and
  // the 12-byte child starts behind it.
  EXPECT_EQ(s.substr(27, 16), Bytes({0, 0, 0, 22, 'u', 'd', 't', 'a', 'x', 'y', 0, 0, 0, 12, 'f', 'f'}));
}

// The size passed in counts all 16 header bytes. In the short form a "wide" atom takes the first
// 8, so the mdat field holds size - 8: 16 gives 8 and 0xFFFFFFFF gives 0xFFFFFFF7. Size 0 stays 0
// and must not wrap below zero. From 0x100000000 on, mdat takes over the place of "wide": its
// 32-bit field is 1 and the full size follows in 64 bits. Both forms are 16 bytes long, so the
// media data never has to move.
TEST(QTAtoms, MediaDataHeaderForms) {
  const struct {
    std::uint64_t size;
    const char* hex;
  } cases[] = {
      {0, "00 00 00 08 77 69 64 65 00 00 00 00 6D 64 61 74"},
      {16, "00 00 00 08 77 69 64 65 00 00 00 08 6D 64 61 74"},
      {0xFFFFFFFFull, "00 00 00 08 77 69 64 65 FF FF FF F7 6D 64 61 74"},
      {0x100000000ull, "00 00 00 01 6D 64 61 74 00 00 00 01 00 00 00 00"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(CQTMdat::HeaderBytes(c.size)), c.hex) << c.size;
}

// Follows the position through 512-byte blocks. A's two samples fill 512 to 1024, B's 10 bytes end
// at 1034, and the switch to C pads 478 zeros up to 1536. C's 350 bytes then end the file at 1886.
TEST(QTDataWriter, ChunksStartOnBlocksAndPiecesMakeOneSample) {
  WriterFixture f;
  auto mdat = CQTMdat::Create(f.writer);
  ASSERT_TRUE(mdat->Begin());
  auto a = std::make_shared<CQTVideoTrackIndex>();
  auto b = std::make_shared<CQTVideoTrackIndex>();
  auto c = std::make_shared<CQTVideoTrackIndex>();
  // First sample after 16 header bytes and 496 zeros; the same track goes on
  // without padding.
  ASSERT_TRUE(mdat->WriteSamples(a, std::string(100, 'a').data(), 100, 1));
  // 612 + 412 = 1024, so A ends exactly on a block boundary and sets up the switch without padding
  // that follows.
  ASSERT_TRUE(mdat->WriteSamples(a, std::string(412, 'a').data(), 412, 1));
  EXPECT_EQ(f.writer->GetPosition(), 1024u);
  // A switch on a block boundary needs no padding but closes A's chunk.
  ASSERT_TRUE(mdat->WriteSamples(b, std::string(10, 'b').data(), 10, 1));
  // Three pieces of 100, 200 and 50 bytes form one sample. Just the last call passes true, which
  // ends the sample; until then the index must not count one.
  for (const char* piece : {"1", "22", "3"}) {
    const std::uint32_t n = std::string(piece) == "22" ? 200 : (std::string(piece) == "1" ? 100 : 50);
    ASSERT_TRUE(mdat->WriteSamplePiece(c, std::string(n, piece[0]).data(), n, std::string(piece) == "3"));
  }
  const std::string file = f.file->All();
  EXPECT_EQ(file.substr(16, 496), std::string(496, '\0'));
  EXPECT_EQ(file[512], 'a');
  EXPECT_EQ(a->GetChunkOffsets().offsets, (std::vector<std::uint64_t>{512}));
  // The first entry is A's closed chunk with both samples. The second is the open entry for a
  // chunk that has not started, hence its count of 0.
  EXPECT_EQ(a->GetSampleToChunk().entries.size(), 2u);
  EXPECT_EQ(a->GetSampleToChunk().entries[0].samplesPerChunk, 2u);
  EXPECT_EQ(a->GetSampleToChunk().entries[1].samplesPerChunk, 0u);
  EXPECT_EQ(b->GetChunkOffsets().offsets, (std::vector<std::uint64_t>{1024}));
  EXPECT_EQ(c->GetChunkOffsets().offsets, (std::vector<std::uint64_t>{1536}));
  // 100 + 200 + 50 = 350, recorded as one sample and not as three sizes.
  EXPECT_EQ(c->GetSampleSizes().constantSize, 350u);
  EXPECT_EQ(c->GetSampleSizes().count, 1u);
  EXPECT_EQ(file.size(), 1536u + 350);
  // Finishing patches the size without moving, and never rewrites byte 0.
  const auto before = f.file->writes.size();
  ASSERT_TRUE(mdat->Finish());
  EXPECT_EQ(f.writer->GetPosition(), 1886u);
  // The finished file is 1886 bytes long, and 1886 - 8 = 1878 = 0x756 is the mdat size behind the
  // "wide" atom.
  EXPECT_EQ(Hex(f.file->Read(0, 16)), "00 00 00 08 77 69 64 65 00 00 07 56 6D 64 61 74");
  for (std::size_t i = before; i < f.file->writes.size(); ++i) EXPECT_GE(f.file->writes[i].first, 1u);
}

// Covers the writer's position across closing, reopening and refused operations. The order
// matters, since each step starts from the position and file contents left by the one before.
TEST(QTDataWriter, SeeksReopenByNameAndFailuresAreNotHidden) {
  WriterFixture f;
  ASSERT_TRUE(f.writer->WriteRaw("0123456789", 10));
  f.writer->Close();
  // Seeking to where it is neither reopens nor moves the output.
  EXPECT_TRUE(f.writer->Seek(10));
  EXPECT_EQ(f.output->opens, 0);
  EXPECT_TRUE(f.writer->IsClosed());
  // Elsewhere it reopens, keeping the contents.
  ASSERT_TRUE(CQTMdat::WriteAt(4, "xy", f.writer));
  EXPECT_EQ(f.output->opens, 1);
  EXPECT_EQ(f.file->All(), "0123xy6789");
  // WriteAt goes back to the position it started from, so patching earlier bytes does not disturb
  // samples appended later.
  EXPECT_EQ(f.writer->GetPosition(), 10u);
  // A refused position fails the write, which then writes nothing.
  f.output->failSeek = true;
  EXPECT_FALSE(f.writer->Seek(2));
  EXPECT_FALSE(CQTMdat::WriteAt(2, "zz", f.writer));
  EXPECT_EQ(f.file->All(), "0123xy6789");
  // A refused write records nothing in the index.
  f.output->failSeek = false;
  // Makes the very next write call the first to fail, whatever WriteSamples writes first.
  f.output->failWritesFrom = f.output->writeCalls + 1;
  auto index = std::make_shared<CQTAudioTrackIndex>();
  EXPECT_FALSE(f.writer->WriteSamples(index, "abcd", 4, 1));
  // An index entry for bytes that never reached the file would make the sample tables point at
  // missing data.
  EXPECT_TRUE(index->IsEmpty());
}

// Compares table payloads byte by byte. Each case writes into a fresh "stbl", so the indexes into
// WrittenChildren start at 0 for the table being checked.
TEST(QTSampleTables, ByteLayouts) {
  // An empty track: one-entry stts of 0 samples, no stsc entry, no stco.
  {
    CQTAtom stbl("stbl");
    CQTVideoTrackIndex index;
    index.WriteSampleTables(&stbl, 0, 100);
    const auto atoms = WrittenChildren(stbl);
    ASSERT_EQ(atoms.size(), 3u);
    EXPECT_EQ(atoms[0].type, "stts");
    EXPECT_EQ(Hex(atoms[0].payload), "00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 64");
    EXPECT_EQ(Hex(atoms[1].payload), "00 00 00 00 00 00 00 00");
    EXPECT_EQ(Hex(atoms[2].payload), "00 00 00 00 00 00 00 00 00 00 00 00");
  }
  // Three cases of the stsz choice. Differing sizes give a constant of 0 followed by one size per
  // sample; equal sizes give the constant and the count with no list. A leading size of 0 does not
  // force the list: 0, 50, 50 is written as constant 50 with count 3.
  const struct {
    std::vector<std::uint32_t> sizes;
    const char* hex;
  } sizes[] = {
      {{100, 100, 120}, "00 00 00 00 00 00 00 00 00 00 00 03 00 00 00 64 00 00 00 64 00 00 00 78"},
      {{0, 50, 50}, "00 00 00 00 00 00 00 32 00 00 00 03"},
      {{7, 7}, "00 00 00 00 00 00 00 07 00 00 00 02"},
  };
  for (const auto& c : sizes) {
    QtSamplesSize t;
    for (auto s : c.sizes) t.AddSizes(1, s);
    CQTAtom stbl("stbl");
    t.WriteStsz(&stbl);
    EXPECT_EQ(Hex(WrittenChildren(stbl)[0].payload), c.hex);
  }
  // One offset beyond 32 bits switches the whole table to co64, so even 0x10 takes eight bytes
  // there. 0xFFFFFFF0 still fits and stays in stco.
  const struct {
    std::vector<std::uint64_t> offsets;
    const char* type;
    const char* hex;
  } offsets[] = {
      {{0x10, 0x100000000ull}, "co64", "00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 10 00 00 00 01 00 00 00 00"},
      {{0x10, 0xFFFFFFF0ull}, "stco", "00 00 00 00 00 00 00 02 00 00 00 10 FF FF FF F0"},
  };
  for (const auto& c : offsets) {
    QtChunkOffset t;
    t.offsets = c.offsets;
    CQTAtom stbl("stbl");
    t.WriteChunkOffsets(&stbl);
    EXPECT_EQ(WrittenChildren(stbl)[0].type, c.type);
    EXPECT_EQ(Hex(WrittenChildren(stbl)[0].payload), c.hex);
  }
  {
    QtCompositionOffset t;
    // Offsets are held in frames and scaled by the frame duration of 100 on writing: -1 becomes
    // -100, or FFFFFF9C. Equal neighbours share a run, so the four values make three ctts entries.
    t.offsets = {1, -1, -1, 2};
    CQTAtom stbl("stbl");
    t.WriteCtts(&stbl, 100);
    const auto atoms = WrittenChildren(stbl);
    ASSERT_EQ(atoms.size(), 2u);
    EXPECT_EQ(Hex(atoms[0].payload),
              "00 00 00 00 00 00 00 03 00 00 00 01 00 00 00 64 00 00 00 02 FF FF FF 9C 00 00 00 01 00 00 00 C8");
    EXPECT_EQ(atoms[1].type, "cslg");
    // After the version come the shift of 100, which is the least offset negated, then the least
    // offset -100 and the greatest offset 200.
    EXPECT_EQ(Hex(atoms[1].payload), "00 00 00 00 00 00 00 64 FF FF FF 9C 00 00 00 C8 00 00 00 00 00 00 01 90");
  }
  // Frames are added with indexes from 0 but listed with sample numbers from 1, so flags 1, 1, 0,
  // 1 give samples 1, 2 and 4. When every frame is flagged the table is left out, which in
  // QuickTime means that all samples are sync samples.
  const struct {
    std::vector<int> flags;
    const char* hex;  // empty: no table
  } syncs[] = {
      {{1, 1, 0, 1}, "00 00 00 00 00 00 00 03 00 00 00 01 00 00 00 02 00 00 00 04"},
      {{1, 1, 1}, ""},
      // A leading sample without the flag: only the flagged one is listed,
      // and a track with none flagged lists none (rather than no table).
      {{0, 1}, "00 00 00 00 00 00 00 01 00 00 00 02"},
      {{0, 0}, "00 00 00 00 00 00 00 00"},
  };
  for (const auto& c : syncs) {
    CQTTrack_sync_frames t;
    for (std::size_t i = 0; i < c.flags.size(); ++i) t.AddFrame(static_cast<std::uint32_t>(i), c.flags[i] != 0);
    CQTAtom stbl("stbl");
    t.WriteSyncTable(&stbl, "stss");
    const auto atoms = WrittenChildren(stbl);
    if (*c.hex == 0) {
      EXPECT_TRUE(atoms.empty());
    } else {
      ASSERT_EQ(atoms.size(), 1u);
      EXPECT_EQ(Hex(atoms[0].payload), c.hex);
    }
  }
  {
    QtSamplesDependencies t;
    QtSampleDependency intra;
    intra.dependsOnNothing = intra.isDependedOn = 1;
    QtSampleDependency disposable;
    disposable.dependsOnOthers = disposable.isNotDependedOn = disposable.isLeading = 1;
    t.records = {intra, disposable};
    CQTAtom stbl("stbl");
    t.WriteSdtp(&stbl);
    // Each record packs into one byte of two-bit fields. The first is 0x20 (depends on nothing) +
    // 0x04 (others depend on it) = 0x24. The second is 0x40 (leading) + 0x10 (depends on others) +
    // 0x08 (nothing depends on it) = 0x58.
    EXPECT_EQ(Hex(WrittenChildren(stbl)[0].payload), "00 00 00 00 24 58");
  }
}

TEST(QTSampleTables, ChunkRunsAndEvenlySpacedOffsets) {
  QtSampleToChunk runs;
  for (std::uint32_t n : {5u, 5u, 3u}) {
    // Samples are counted in the last entry, which stands for the open chunk. A new table must
    // therefore already hold one entry, as back() on an empty vector is undefined.
    runs.entries.back().samplesPerChunk += n;
    runs.CloseChunk();
  }
  // The second chunk of 5 joins the first one's run, so there are two runs and the open entry, not
  // four entries.
  ASSERT_EQ(runs.entries.size(), 3u);
  EXPECT_EQ(runs.entries[1].firstChunk, 2u);
  EXPECT_EQ(runs.entries[1].samplesPerChunk, 3u);
  EXPECT_EQ(runs.entries[2].samplesPerChunk, 0u);
  CQTAtom stbl("stbl");
  runs.WriteStsc(&stbl);
  // Chunk numbers count from 0 in memory and from 1 in the file, so run start 2 is written as 3.
  // The empty open entry is not written.
  EXPECT_EQ(Hex(WrittenChildren(stbl)[0].payload),
            "00 00 00 00 00 00 00 02 00 00 00 01 00 00 00 05 00 00 00 01 00 00 00 03 00 00 00 03 00 00 00 01");
  QtSampleToChunk table;
  table.entries = {{0, 5}, {2, 3}, {3, 4}};
  // Chunks 0 and 1 hold 5 samples each, chunk 2 holds 3 and chunk 3 holds 4, so chunk 4 starts at
  // sample 17.
  EXPECT_EQ(table.FirstSampleOfChunk(4), 17u);
  EXPECT_EQ(table.FirstSampleOfChunk(1), 5u);
  // A full chunk is 96000 * 2 = 192000 bytes and two tracks alternate, so the second track starts
  // at 192000 and again 384000 later. The last chunks hold just 8000 samples, or 16000 bytes, so
  // its third offset is 768000 + 16000 = 784000 and not 960000.
  EXPECT_EQ(QtChunkOffset(96000, 200000, 2, 2, 2).offsets, (std::vector<std::uint64_t>{192000, 576000, 784000}));
  EXPECT_EQ(QtChunkOffset(10, 25, 4, 1, 1).offsets, (std::vector<std::uint64_t>{0, 40, 80}));
}

// Checks how the two index types collect chunks and samples, and which tables each writes. The
// last part computes chunk offsets from a track record in place of the offsets collected.
TEST(QTTrackIndexes, ChunksSizesAndSynthesisedTables) {
  CQTVideoTrackIndex video;
  for (std::uint64_t at : {1000u, 1100u, 1200u}) video.AddSamples(100, at, 1);
  EXPECT_EQ(video.GetChunkOffsets().offsets, (std::vector<std::uint64_t>{1000}));
  EXPECT_EQ(video.GetSampleToChunk().entries[0].samplesPerChunk, 3u);
  video.NewChunk();
  // Closing a chunk that holds no samples adds no entry, so repeated calls do no harm.
  video.NewChunk();
  EXPECT_EQ(video.GetSampleToChunk().entries.size(), 2u);
  // With all three frames flagged no sync table is needed, and the list of types below has none.
  for (std::uint32_t i = 0; i < 3; ++i) video.AddSyncInfo(i, true, true);
  CQTAtom stbl("stbl");
  video.WriteSampleTables(&stbl, 3, 100);
  std::vector<std::string> types;
  for (const auto& a : WrittenChildren(stbl)) types.push_back(a.type);
  EXPECT_EQ(types, (std::vector<std::string>{"stts", "stsc", "stsz", "stco"}));

  CQTAudioTrackIndex sound;
  // A sound index ignores the attempt to clear this and goes on asking for chunk breaks.
  sound.SetChunkBreakRequested(false);
  EXPECT_TRUE(sound.IsChunkBreakRequested());
  sound.AddSamples(1920 * 4, 512, 1920);
  CQTAtom s("stbl");
  // The duration of 999 is not used: the stts entry has 1 per sample, because sound counts time in
  // samples.
  sound.WriteSampleTables(&s, 1920, 999);
  const auto atoms = WrittenChildren(s);
  EXPECT_EQ(Hex(atoms[0].payload), "00 00 00 00 00 00 00 01 00 00 07 80 00 00 00 01");
  EXPECT_EQ(Hex(atoms[2].payload), "00 00 00 00 00 00 00 04 00 00 07 80");

  // Two sound tracks sharing one side file: track 2's first chunk follows track 1's.
  QtTrackRecord record;
  record.chunkSize = 96000;
  record.bytesPerSample = 4;
  record.interleaveCount = 2;
  record.interleaveIndex = 2;
  CQTAtom synth("stbl");
  // The real chunk at 512 does not show up in the result. One chunk is 96000 * 4 = 384000 bytes
  // (0x5DC00), where track 2 starts. The remaining 4000 samples take 16000 bytes per track, so its
  // second chunk is at 768000 + 16000 = 784000 (0xBF680).
  sound.WriteSynthesisedSampleTables(&synth, 100000, 1, &record);
  const auto stco = WrittenChildren(synth)[3];
  EXPECT_EQ(stco.type, "stco");
  EXPECT_EQ(Hex(stco.payload), "00 00 00 00 00 00 00 02 00 05 DC 00 00 0B F6 80");
}

// Shared movie values: 2500 / 100 gives 25 frames a second, the duration is 39.6 s and the media
// starts 0.4 s in. The display size of 0xFFFF stands for "not set".
QTMovieInfo Info() {
  QTMovieInfo i;
  i.videoSystem = 3;
  i.timeScale = 2500;
  i.frameDuration = 100;
  i.duration = 99000;
  i.mediaStart = 1000;
  i.width = 1920;
  i.height = 1080;
  i.displayWidth = i.displayHeight = 0xFFFF;
  return i;
}

TEST(QTTracks, HeadersAndMediaTimes) {
  CQTAtom moov("moov");
  auto video = CreateVideoTrack(1);
  video->BuildTrak(&moov, Info(), std::make_unique<CQTAtom>("stsd"));
  auto sound = CreateSoundTrack(2);
  sound->BuildTrak(&moov, Info(), std::make_unique<CQTAtom>("stsd"));
  QTMovieInfo tc = Info();
  tc.mediaStart = 3000;
  auto timecode = CreateFullTimecodeTrack(3);
  // No sample description is passed, as this track builds its own, which is checked further down.
  timecode->BuildTrak(&moov, tc, nullptr);
  const std::string payload = moov.Serialize().substr(8);
  const auto traks = Find(payload, "trak");
  ASSERT_EQ(traks.size(), 3u);
  // Display size 0xFFFF falls back to the picture size; no timecode, no tref.
  const auto tkhd = Find(traks[0].payload, "tkhd")[0].payload;
  EXPECT_EQ(tkhd.size(), 84u);
  // Track dimensions are 16.16 fixed-point numbers, hence the shift.
  EXPECT_EQ(BE32(tkhd, 76), 1920u << 16);
  EXPECT_EQ(BE32(tkhd, 80), 1080u << 16);
  EXPECT_TRUE(Find(traks[0].payload, "tref").empty());
  // Sound: 39.6 s after 0.4 s, in 48 kHz units.
  const auto mdhd = Find(traks[1].payload, "mdia/mdhd")[0].payload;
  EXPECT_EQ(BE32(mdhd, 12), 48000u);
  // The media duration includes the part before the edit: 39.6 s is 1900800 samples and 0.4 s is
  // 19200.
  EXPECT_EQ(BE32(mdhd, 16), 1900800u + 19200u);
  const auto elst = Find(traks[1].payload, "edts/elst")[0].payload;
  // An edit list mixes two units: the edit's duration is in the movie's 2500 units a second, while
  // the start in the media is in the track's own 48000.
  EXPECT_EQ(BE32(elst, 8), 99000u);
  EXPECT_EQ(BE32(elst, 12), 19200u);
  // Timecode media starts on a whole second; its handler and description.
  EXPECT_EQ(BE32(Find(traks[2].payload, "edts/elst")[0].payload, 12), 2500u);
  const auto hdlr = Find(traks[2].payload, "mdia/hdlr")[0].payload;
  EXPECT_EQ(hdlr.substr(4, 12), "mhlrtmcdappl");
  // The name is a Pascal string, so its text starts at 25, behind a length byte at 24.
  EXPECT_EQ(hdlr.substr(25), "Core Media Time Code");
  EXPECT_EQ(Hex(Find(traks[2].payload, "mdia/minf/stbl/stsd/tmcd")[0].payload),
            "00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 02 00 00 09 C4 00 00 00 64 19 00 00 00");
  // With a timecode track the video track references it.
  CQTAtom moov2("moov");
  QTMovieInfo withTc = Info();
  withTc.timecodeTrackId = 3;
  CreateVideoTrack(1)->BuildTrak(&moov2, withTc, nullptr);
  EXPECT_EQ(Hex(Find(moov2.Serialize().substr(8), "trak/tref")[0].payload), "00 00 00 0C 74 6D 63 64 00 00 00 03");
}

// Checks when each kind of track reports a full chunk, and that a single-timecode track stores one
// sample however many it is given.
TEST(QTTracks, ChunkCompletionAndSingleTimecode) {
  WriterFixture f;
  auto video = CreateVideoTrack(1);
  video->SetWriter(f.writer);
  video->SetChunkSize(20);
  std::vector<std::uint32_t> complete;
  for (std::uint32_t i = 1; i <= 40; ++i) {
    ASSERT_TRUE(video->WriteSamples("v", 1, 1));
    if (video->IsChunkComplete()) complete.push_back(i);
  }
  // The state does not stick: it is true right after samples 20 and 40 and false again at 21.
  EXPECT_EQ(complete, (std::vector<std::uint32_t>{20, 40}));
  auto caption = CreateCaptionTrack(4);
  caption->SetWriter(f.writer);
  caption->SetChunkSize(1);
  ASSERT_TRUE(caption->WriteSamples("c", 1, 1));
  // Even a chunk size of 1, reached by this one sample, does not make a caption track report a
  // complete chunk.
  EXPECT_FALSE(caption->IsChunkComplete());
  EXPECT_FALSE(caption->GetIndex()->IsChunkBreakRequested());
  auto single = CreateSingleTimecodeTrack(3);
  single->SetWriter(f.writer);
  const std::uint64_t before = f.writer->GetPosition();
  // The data holds two 4-byte samples with zero bytes inside, so the length has to be passed
  // explicitly.
  ASSERT_TRUE(single->WriteSamples("\0\0\0\1\0\0\0\2", 8, 2));
  EXPECT_EQ(f.writer->GetPosition(), before + 4);  // first sample only, unpadded
  // The surplus sample is dropped but still reported as success, so a caller does not take it for
  // a write error.
  EXPECT_TRUE(single->WriteSamples("\0\0\0\3", 4, 1));
  EXPECT_EQ(f.writer->GetPosition(), before + 4);
  // The writer is shared, so the unpadded write must leave its block size as it was for the other
  // tracks.
  EXPECT_EQ(f.writer->GetBlockSize(), 512u);
  // Without a writer nothing is recorded.
  auto lonely = CreateSoundTrack(2);
  EXPECT_FALSE(lonely->WriteSamples("ab", 2, 1));
  EXPECT_EQ(lonely->GetRecord().samplesWritten, 0u);
}

// Checks fixed offsets in the alias data: Pascal strings for volume and file name at 14 and 54,
// then tagged records from 154, each with a two-byte tag and a two-byte length.
TEST(QTTracks, AliasOfASideFileWithoutFolder) {
  const std::string p = CQTTrack::AliasPayload("clip.vid");
  EXPECT_EQ(p.size(), 264u);
  // The record's own length leaves out the 4 bytes in front of it: 264 - 4 = 260.
  EXPECT_EQ(BE16(p, 8), 260u);
  EXPECT_EQ(p.substr(14, 5), Bytes({4, 'D', 'A', 'T', 'A'}));
  EXPECT_EQ(p.substr(54, 9), Bytes({8, 'c', 'l', 'i', 'p', '.', 'v', 'i', 'd'}));
  EXPECT_EQ(p.substr(154, 8), Bytes({0, 0, 0, 4, 'd', 'a', 't', 'a'}));
  // Tag 2 has length 0x12 = 18, the length of the path text. The explicit 4 keeps the zero bytes
  // that would otherwise end the string.
  EXPECT_EQ(p.substr(162, 22), std::string("\0\x02\0\x12", 4) + "DATA:data:clip.vid");
  const std::string deep = CQTTrack::AliasPayload("C:\\media\\clips\\a.vid");
  // The drive letter gives way to the fixed volume name, and backslashes become colons.
  EXPECT_NE(deep.find("DATA:media:clips:a.vid"), std::string::npos);
}

TEST(QTFragments, RunsFlagsAndDefaults) {
  WriterFixture f;
  auto sound = CreateSoundTrack(2);
  sound->SetWriter(f.writer);
  ASSERT_TRUE(sound->WriteSamples(std::string(400, 's').data(), 400, 100));
  // The base passed in equals the chunk's own offset, so the run's data offset comes out as 0.
  auto trun = CreateTrunAtom(*sound, 0, static_cast<std::uint32_t>(sound->GetIndex()->GetChunkOffsets().offsets[0]));
  EXPECT_EQ(Hex(trun->Payload()), "00 00 00 01 00 00 00 64 00 00 00 00");
  EXPECT_EQ(BE32(CreateTrexAtom(*sound)->Payload(), 12), 1u);

  auto video = CreateVideoTrack(1);
  video->SetWriter(f.writer);
  video->SetChunkSize(10);
  QtSampleDependency intra;
  intra.dependsOnNothing = intra.isDependedOn = 1;
  QtSampleDependency disposable;
  disposable.dependsOnOthers = disposable.isNotDependedOn = 1;
  ASSERT_TRUE(video->WriteSamples("aaaa", 4, 1));
  // The second argument is a composition offset in frames; 1 and -1 appear in the run as 100 and
  // -100.
  video->AddDependency(&intra, 1);
  ASSERT_TRUE(video->WriteSamples("bb", 2, 1));
  video->AddDependency(&disposable, -1);
  const auto& offsets = video->GetIndex()->GetChunkOffsets().offsets;
  ASSERT_EQ(offsets.size(), 1u);
  // A base 16 bytes before the chunk must show up as a data offset of 0x10.
  trun = CreateTrunAtom(*video, 0, static_cast<std::uint32_t>(offsets[0]) - 16);
  // Flags E01 announce a data offset (1) and, for each sample, a size (200), flags (400) and a
  // composition offset (800). The first sample's 02400000 says that it depends on nothing and
  // others depend on it. The second's 01810000 says the reverse and adds the non-sync bit
  // 00010000.
  EXPECT_EQ(Hex(trun->Payload()),
            "00 00 0E 01 00 00 00 02 00 00 00 10 00 00 00 04 02 40 00 00 00 00 00 64 00 00 00 02 01 81 00 00 FF FF FF 9C");
  EXPECT_EQ(FragmentSampleFlags(nullptr), 0u);
  EXPECT_EQ(BE32(CreateTrexAtom(*video)->Payload(), 12), 100u);
  EXPECT_EQ(Hex(CreateTfhdAtom(*video, 0x123456789ull)->Payload()), "00 00 00 01 00 00 00 01 00 00 00 01 23 45 67 89");
  // A track without a chunk from the first new chunk on gets no "traf".
  EXPECT_EQ(CreateTrafAtom(*video, 1), nullptr);
  auto traf = CreateTrafAtom(*video, 0);
  ASSERT_NE(traf, nullptr);
  EXPECT_EQ(traf->Children().size(), 2u);
}

}  // namespace
