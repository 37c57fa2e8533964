// The toolkit's writer half on its own: ancillary elements, the MPEG-2
// picture scan, long-GOP index tables, growing files and refusals.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/mxftk/mxftk.h"
#include "platform/mxftk/writer/MxfWriter.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace {

namespace mxftk = qvn::platform::mxftk;
namespace ts = qvn::testsupport;
using Bytes = std::vector<uint8_t>;

Bytes Tlanc(const std::vector<Bytes>& users, uint16_t claimed = 0xFFFF) {
  Bytes e = {'T', 'L', 'A', 'N', 'C', 0, 0};
  e[5] = static_cast<uint8_t>((claimed == 0xFFFF ? users.size() : claimed) >> 8);
  e[6] = static_cast<uint8_t>(claimed == 0xFFFF ? users.size() : claimed);
  uint16_t line = 9;
  for (const Bytes& u : users) {
    // The count covers the 00 FF FF lead-in, three header bytes, the user bytes and the closing
    // checksum byte: 3 user bytes give 10.
    const uint16_t n = static_cast<uint16_t>(u.size() + 7);
    Bytes p = {static_cast<uint8_t>(line >> 8), static_cast<uint8_t>(line), 1, 4, static_cast<uint8_t>(n >> 8),
               static_cast<uint8_t>(n), 0x00, 0xFF, 0xFF, 0x61, 0x01, static_cast<uint8_t>(u.size())};
    p.insert(p.end(), u.begin(), u.end());
    p.push_back(0);
    e.insert(e.end(), p.begin(), p.end());
    ++line;
  }
  return e;
}

TEST(TlancTo436m, GivesStandardPacketsOrRefuses) {
  Bytes out;
  ASSERT_TRUE(mxftk::TlancTo436m(Tlanc({{0x96, 0x69, 0x55}, {1, 2, 3, 4, 5}}).data(), Tlanc({{0x96, 0x69, 0x55}, {1, 2, 3, 4, 5}}).size(), out));
  // The count drops from 10 to 6, because the lead-in and checksum go while three header and 3
  // user bytes stay. Zeros pad the 6 to 8; the second packet has 3 + 5 = 8 and needs none.
  const Bytes want = {0, 2,
                      // line 9, VANC frame, 8-bit luma, 6 bytes of 8 in the array of 1-byte items
                      0, 9, 1, 4, 0, 6, 0, 0, 0, 8, 0, 0, 0, 1, 0x61, 0x01, 3, 0x96, 0x69, 0x55, 0, 0,
                      0, 10, 1, 4, 0, 8, 0, 0, 0, 8, 0, 0, 0, 1, 0x61, 0x01, 5, 1, 2, 3, 4, 5};
  EXPECT_EQ(want, out);

  // Seven bytes are the tag and a zero count alone. out still holds the packets from above, so the
  // result also shows that it is replaced, not added to.
  ASSERT_TRUE(mxftk::TlancTo436m(Tlanc({}).data(), 7, out));
  EXPECT_EQ((Bytes{0, 0}), out);

  struct Bad {
    const char* why;
    Bytes element;
  };
  Bytes cut = Tlanc({{1, 2, 3}});
  // Drops the checksum byte, so the packet's count of 10 reaches one byte past the element's end.
  cut.pop_back();
  Bytes shortCount = Tlanc({{1}});
  shortCount[11] = 0, shortCount[12] = 6;  // fewer than an ancillary packet's 7 bytes
  const Bad bad[] = {{"not TLANC", {'T', 'L', 'A', 'N', 'X', 0, 0}},
                     {"too short", {'T', 'L', 'A'}},
                     {"packet cut", cut},
                     {"more packets claimed", Tlanc({{1, 2}}, 2)},
                     {"sample count below 7", shortCount}};
  for (const Bad& b : bad) EXPECT_FALSE(mxftk::TlancTo436m(b.element.data(), b.element.size(), out)) << b.why;
}

// A stream task of one picture stream and SOUNDS mono streams (AES3 unless
// told otherwise).
class Task : public mxftk::I_essence_stream_task {
 public:
  // width is in bytes per sample, so 3 gives 24 bits. With one channel a block is one sample, so
  // the block align equals width.
  Task(int32_t kind, int sounds, uint32_t width, int32_t soundKind = mxftk::kEssenceAes3)
      : m_kind(kind), m_soundKind(soundKind), m_sounds(sounds) {
    mxftk::NewMxfAes3AudioEssenceDescriptorInterface(m_audio);
    m_audio->SetQuantizationBits(width * 8);
    m_audio->SetBlockAlign(width);
    m_audio->SetChannelCount(1);
  }
  bool is_clip_wrapped() override { return false; }
  bool accepts_stream(int32_t) override { return true; }
  int32_t stream_count() override { return 1 + m_sounds; }
  void get_stream_info(int32_t i, int32_t& kind, bool& video, int32_t& extra) override {
    kind = i == 0 ? m_kind : m_soundKind;
    video = i == 0;
    extra = 0;
  }
  // Only AES3 sound has a descriptor; the picture and encoded audio get null. The task keeps
  // ownership.
  mxftk::IMxfAes3AudioEssenceDescriptor* get_audio_mxf_file_descriptor(int32_t i) override {
    return i > 0 && m_soundKind == mxftk::kEssenceAes3 ? m_audio.get() : nullptr;
  }
  std::shared_ptr<mxftk::IMxfAncDataEssenceDescriptor> get_data_mxf_file_descriptor(int32_t) override { return nullptr; }
  uint32_t max_packet_size(int32_t) override { return 2u << 20; }
  int32_t reserved_query(int32_t, int32_t, int32_t) override { return 0; }
  uint32_t stream_size(int32_t) override { return 0; }
  int64_t duration() override { return 0; }

 private:
  int32_t m_kind;
  int32_t m_soundKind;
  int m_sounds;
  std::unique_ptr<mxftk::IMxfAes3AudioEssenceDescriptor> m_audio;
};

// Holds the objects that Open links by bare pointers, so that they last while a test writes. The
// material is also given the task's address; the tests declare the Task first, so it is destroyed
// after the Writer.
struct Writer {
  std::unique_ptr<mxftk::IMxfFileWriter> file;
  std::unique_ptr<mxftk::IMxfStreamMaterial> material;
  std::unique_ptr<mxftk::IMxfRational> rate;
};

// Sets up an OP1a file at 25 units a second with a timecode track, ready for the first Write. The
// checks are EXPECT because ASSERT does not compile in a function that returns a value; after a
// failed step the next still runs.
Writer Open(const std::filesystem::path& path, Task& task, const char* interval) {
  Writer w;
  EXPECT_TRUE(mxftk::InitOp1aFile(w.file, path));
  EXPECT_TRUE(w.file->SetOption(8, "True"));
  EXPECT_TRUE(w.file->SetOption(10, interval));
  EXPECT_TRUE(mxftk::NewRationalInterface(w.rate, 25, 1));
  EXPECT_TRUE(mxftk::NewStreamMaterialInterface(w.material, &task, mxftk::kMaterialOp1a, w.rate.get(), 0));
  EXPECT_TRUE(w.file->SetMaterial(w.material.get()));
  std::unique_ptr<mxftk::IMxfTimecode> tc;
  std::unique_ptr<mxftk::IMxfTimecodeComponent> comp;
  std::unique_ptr<mxftk::IMxfTimecodeTrack> track;
  EXPECT_TRUE(mxftk::NewTimecodeInterface(tc, "01:00:00:00", 25, false));
  EXPECT_TRUE(mxftk::NewTimecodeComponentInterface(comp, tc.get(), 0));
  EXPECT_TRUE(mxftk::NewTimecodeMaterialInterface(track, w.rate.get()));
  EXPECT_TRUE(track->SetComponent(comp.get()));
  EXPECT_TRUE(w.file->Package(0)->AddTimecodeTrack(track.get()));
  EXPECT_TRUE(w.file->Flush());
  return w;
}

// Writes one edit unit, the picture as stream 0 and then the same sound to each sound stream, and
// checks that the file asks for them in that order. ASSERT leaves only this helper, so the calling
// test goes on after a failure here.
void WriteUnit(Writer& w, const Bytes& picture, const Bytes& sound, int sounds) {
  for (int s = 0; s <= sounds; ++s) {
    int32_t index = -1;
    ASSERT_TRUE(w.file->WaitingStream(index));
    ASSERT_EQ(s, index);
    const Bytes& b = s == 0 ? picture : sound;
    ASSERT_EQ(b.size(), w.material->Write(index, b.data(), static_cast<uint32_t>(b.size())));
  }
}

std::vector<Bytes> LongGopPictures(const ts::TempDir& dir, const std::string& flags) {
  const auto es = dir.File("lgop.m2v");
  ts::Ffmpeg("-f lavfi -i testsrc=size=352x288:rate=25 -frames:v 30 -c:v mpeg2video -g 12 -bf 2 -sc_threshold 1000000000 " + flags +
             " -f mpeg2video '" + es.string() + "'");
  const std::string s = ts::ReadFile(es);
  const Bytes all(s.begin(), s.end());
  std::vector<Bytes> frames;
  size_t start = 0;
  bool picture = false;
  // Looks for 00 00 01 start codes. A sequence (B3), group (B8) or picture (00) code ends the
  // buffer only if it already has a picture, so headers stay with the picture after them: the
  // codes B3, B8, 00, 00 are cut before the second 00.
  for (size_t i = 0; i + 4 <= all.size(); ++i) {
    if (all[i] || all[i + 1] || all[i + 2] != 1) continue;
    const uint8_t c = all[i + 3];
    if ((c == 0xB3 || c == 0xB8 || c == 0x00) && picture) {
      frames.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(start), all.begin() + static_cast<std::ptrdiff_t>(i));
      start = i;
      picture = false;
    }
    // Set after the cut above, since the code that ends one picture may itself start the next.
    if (c == 0x00) picture = true;
    i += 3;
  }
  // No start code follows the last picture, so what is left is added here.
  if (picture) frames.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(start), all.end());
  return frames;
}

TEST(Mpeg2Scan, ReadsPictureTypesTemporalReferencesAndGops) {
  ts::TempDir dir;
  for (const std::string flags : {"", "-flags +cgop"}) {
    const auto pictures = LongGopPictures(dir, flags);
    ASSERT_EQ(30u, pictures.size());
    const auto first = mxftk::ScanMpeg2Picture(pictures[0].data(), pictures[0].size());
    EXPECT_TRUE(first.sequenceHeader);
    EXPECT_TRUE(first.gopHeader);
    EXPECT_EQ(1, first.pictureType);
    EXPECT_EQ(352u, first.width);
    EXPECT_EQ(288u, first.height);
    EXPECT_EQ(1, first.chromaFormat);
    // Stored I P B B ...: each B is displayed before the P stored ahead of it.
    const auto second = mxftk::ScanMpeg2Picture(pictures[1].data(), pictures[1].size());
    const auto third = mxftk::ScanMpeg2Picture(pictures[2].data(), pictures[2].size());
    EXPECT_EQ(2, second.pictureType);
    EXPECT_EQ(3, third.pictureType);
    // With two B pictures between references the P has temporal reference 3 and the first B has 1.
    EXPECT_LT(third.temporalReference, second.temporalReference);
    size_t k = 1;
    while (k < pictures.size() && mxftk::ScanMpeg2Picture(pictures[k].data(), pictures[k].size()).pictureType != 1) ++k;
    ASSERT_LT(k, pictures.size());
    const auto gop2 = mxftk::ScanMpeg2Picture(pictures[k].data(), pictures[k].size());
    EXPECT_TRUE(gop2.gopHeader);
    EXPECT_EQ(!flags.empty(), gop2.closedGop) << flags;
  }
  EXPECT_EQ(0, mxftk::ScanMpeg2Picture(nullptr, 0).pictureType);
  const uint8_t cut[] = {0, 0, 1, 0};
  EXPECT_EQ(0, mxftk::ScanMpeg2Picture(cut, sizeof cut).pictureType);
}

TEST(Op1aKlvWriter, LongGopIndexGivesDisplayOrderAndKeyFrames) {
  ts::TempDir dir;
  const auto pictures = LongGopPictures(dir, "");
  Task task(mxftk::kEssenceMpeg2LongGop, 0, 3);
  const auto path = dir.File("lgop.mxf");
  Writer w = Open(path, task, "5");
  for (const auto& p : pictures) WriteUnit(w, p, {}, 0);
  ASSERT_TRUE(w.file->Close());

  auto tk = mxftk::CreateMxfToolkit();
  auto file = tk->Open(path.string(), {});
  ASSERT_TRUE(file);
  ASSERT_EQ(30, file->EditUnitCount());
  std::vector<int64_t> displayed(30, -1);
  int64_t gopStart = 0;
  for (int64_t i = 0; i < 30; ++i) {
    const auto s = mxftk::ScanMpeg2Picture(pictures[i].data(), pictures[i].size());
    if (s.pictureType == 1) gopStart = i;
    mxftk::EditUnit u;
    ASSERT_TRUE(file->GetEditUnit(i, u));
    EXPECT_EQ(s.pictureType == 1, u.keyFrame) << i;
    EXPECT_EQ(gopStart + s.temporalReference, u.displayPosition) << i;
    EXPECT_EQ(gopStart, file->DecodeStartOf(i)) << i;
    Bytes unit;
    ASSERT_EQ(0, file->ReadEditUnit(i, unit));
    EXPECT_TRUE(unit == pictures[i]) << i;
  }
  // ffmpeg decodes all of it in order.
  const auto r = ts::RunShell("ffmpeg -v error -i '" + path.string() + "' -map 0:v -f framemd5 - | grep -vc '^#'");
  // framemd5 prints one line per decoded frame; its header lines begin with # and are left out of
  // the count.
  EXPECT_EQ("30\n", r.out) << r.err;
}

// Access units of a libx264 stream (one access-unit delimiter each).
std::vector<Bytes> AvcPictures(const ts::TempDir& dir, const std::string& size, const std::string& flags, int frames) {
  const auto es = dir.File("avc.h264");
  ts::Ffmpeg("-f lavfi -i testsrc=size=" + size + ":rate=25 -frames:v " + std::to_string(frames) +
             " -c:v libx264 -pix_fmt yuv420p -preset ultrafast " + flags + " -x264-params aud=1 -f h264 '" +
             es.string() + "'");
  return ts::SplitAccessUnits(ts::ReadFile(es));
}

TEST(AvcScan, ReadsTheParameterSetAndSliceTypes) {
  ts::TempDir dir;
  // The cases cover B pictures, interlaced coding and all-intra coding. In the interlaced stream
  // the parameter set counts height in units of 32 lines, so 576 is stored as 18 units, not as 36
  // of 16.
  struct Case {
    const char* size;
    const char* flags;
    uint32_t width, height;
    bool progressive;
  } cases[] = {{"320x240", "-g 12 -bf 2", 320, 240, true},
               {"720x576", "-g 12 -bf 0 -flags +ildct+ilme", 720, 576, false},
               {"1280x720", "-g 1", 1280, 720, true}};
  for (const Case& c : cases) {
    const auto units = AvcPictures(dir, c.size, c.flags, 13);
    ASSERT_EQ(13u, units.size()) << c.size;
    const auto first = mxftk::ScanAvcPicture(units[0].data(), units[0].size());
    EXPECT_TRUE(first.sps) << c.size;
    EXPECT_EQ(c.width, first.width) << c.size;
    EXPECT_EQ(c.height, first.height) << c.size;
    EXPECT_EQ(c.progressive, first.progressive) << c.size;
    EXPECT_FALSE(first.intraProfile);
    EXPECT_TRUE(first.idr);
    EXPECT_EQ(1, first.pictureType);
    int b = 0;
    // Adds 1 for each B picture. The ultrafast preset uses none by itself, so they are expected
    // just where the flags hold -bf 2.
    for (const auto& u : units) b += mxftk::ScanAvcPicture(u.data(), u.size()).pictureType == 3;
    EXPECT_EQ(std::string(c.flags).find("-bf 2") != std::string::npos, b > 0) << c.size;
  }
  // Cut short inside the parameter set: no size is made up.
  const auto units = AvcPictures(dir, "320x240", "-g 12", 1);
  // Stops where the byte three places on has 7 in its low five bits, the NAL type of a sequence
  // parameter set. The cut at sps + 6 keeps that byte and two more, which end before the size.
  size_t sps = 0;
  while (sps + 4 < units[0].size() && (units[0][sps + 3] & 0x1F) != 7) ++sps;
  EXPECT_FALSE(mxftk::ScanAvcPicture(units[0].data(), sps + 6).sps);
  // A high-profile parameter set whose bit depth has no value (found by the
  // fuzz target): no depth is made up.
  const uint8_t huge[] = {0, 0, 0, 1, 0x67, 0xF4, 0, 0x1F, 0xA0, 0, 0, 0, 0x3F, 0xFF, 0xFF, 0xFF, 0xC0};
  EXPECT_EQ(mxftk::ScanAvcPicture(huge, sizeof huge).bitDepth, 8);
}

// Long-GOP H.264 with encoded audio units: key frames indexed, the picture
// size from the stream, every sound unit read back as written.
TEST(Op1aKlvWriter, LongGopAvcAndEncodedAudioUnits) {
  ts::TempDir dir;
  const auto pictures = AvcPictures(dir, "320x240", "-g 12 -bf 2", 30);
  ASSERT_EQ(30u, pictures.size());
  Task task(mxftk::kEssenceAvc, 2, 2, mxftk::kEssenceEncodedAudio);
  const auto path = dir.File("avc.mxf");
  Writer w = Open(path, task, "12");
  std::vector<Bytes> sounds;
  for (size_t i = 0; i < pictures.size(); ++i) {
    // AAC-like units of varying size, none a whole number of samples.
    Bytes unit(101 + i * 7, static_cast<uint8_t>(i));
    sounds.push_back(unit);
    for (int s = 0; s <= 2; ++s) {
      int32_t index = -1;
      ASSERT_TRUE(w.file->WaitingStream(index));
      // The stream the file asks for decides what is written. Both sound streams get the same
      // unit, and the sizes run from 101 to 304 bytes.
      const Bytes& b = index == 0 ? pictures[i] : unit;
      ASSERT_EQ(b.size(), w.material->Write(index, b.data(), static_cast<uint32_t>(b.size())));
    }
  }
  ASSERT_TRUE(w.file->Close());

  auto tk = mxftk::CreateMxfToolkit();
  auto file = tk->Open(path.string(), {});
  ASSERT_TRUE(file);
  ASSERT_EQ(30, file->EditUnitCount());
  EXPECT_EQ(320u, file->Picture().width);
  EXPECT_EQ(240u, file->Picture().height);
  for (int64_t i = 0; i < 30; ++i) {
    const auto s = mxftk::ScanAvcPicture(pictures[i].data(), pictures[i].size());
    mxftk::EditUnit u;
    ASSERT_TRUE(file->GetEditUnit(i, u));
    EXPECT_EQ(s.pictureType == 1, u.keyFrame) << i;
  }
  ASSERT_EQ(2u, file->SoundStreamCount());
  for (size_t n = 0; n < 2; ++n) {
    ASSERT_EQ(30, file->SoundUnitCount(n));
    for (int64_t i = 0; i < 30; ++i) {
      Bytes got;
      ASSERT_EQ(0, file->ReadSoundUnit(n, i, got));
      EXPECT_TRUE(got == sounds[static_cast<size_t>(i)]) << n << " " << i;
    }
  }
  const auto r = ts::RunShell("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 '" +
                              path.string() + "'");
  EXPECT_EQ("h264,320,240\n", r.out) << r.err;
  const auto frames = ts::RunShell("ffmpeg -v error -i '" + path.string() + "' -map 0:v -f framemd5 - | grep -vc '^#'");
  EXPECT_EQ("30\n", frames.out) << frames.err;
}

TEST(Op1aKlvWriter, AGrowingFileReadsAsGrowingAndIsClosedInPlace) {
  ts::TempDir dir;
  const auto pictures = LongGopPictures(dir, "-flags +cgop");
  Task task(mxftk::kEssenceMpeg2LongGop, 2, 2);
  const auto path = dir.File("growing.mxf");
  Writer w = Open(path, task, "6");
  // 1920 two-byte samples, 3840 bytes: one twenty-fifth of a second at 48 kHz.
  const Bytes sound(1920 * 2, 0x11);
  for (size_t i = 0; i < 26; ++i) WriteUnit(w, pictures[i], sound, 2);

  // A copy taken while writing.
  const auto copy = dir.File("copy.mxf");
  std::filesystem::copy_file(path, copy);
  auto tk = mxftk::CreateMxfToolkit();
  {
    auto file = tk->Open(copy.string(), {});
    ASSERT_TRUE(file) << (tk->TakeErrors().empty() ? "" : tk->TakeErrors().front());
    EXPECT_TRUE(file->IsGrowing());
    // Open was given 6 as the interval, and 24 is the largest multiple of 6 in the 26 units
    // written; the last two need not show yet.
    EXPECT_GE(file->EstimatedDuration(), 24);
    const auto r = ts::RunShell("ffprobe -v error -show_entries stream=codec_name '" + copy.string() + "'");
    EXPECT_TRUE(r.Ok()) << r.err;
    EXPECT_NE(r.out.find("codec_name=mpeg2video"), std::string::npos) << r.out;
  }
  for (size_t i = 26; i < 30; ++i) WriteUnit(w, pictures[i], sound, 2);
  ASSERT_TRUE(w.file->Close());
  const std::string bytes = ts::ReadFile(path);
  ASSERT_GT(bytes.size(), 16u);
  // These bytes belong to the partition key at the very start of the file, where byte 13 gives the
  // kind and byte 14 the status.
  EXPECT_EQ(0x06, static_cast<uint8_t>(bytes[0]));
  EXPECT_EQ(0x02, static_cast<uint8_t>(bytes[13]));  // header partition
  EXPECT_EQ(0x04, static_cast<uint8_t>(bytes[14]));  // closed complete
  auto file = tk->Open(path.string(), {});
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->IsGrowing());
  EXPECT_EQ(30, file->EditUnitCount());
  EXPECT_EQ(2u, file->SoundStreamCount());
  Bytes unit;
  ASSERT_EQ(0, file->ReadSoundUnit(1, 29, unit));
  EXPECT_EQ(sound, unit);
}

TEST(Op1aKlvWriter, RefusesWhatItCannotWrite) {
  ts::TempDir dir;
  Task task(mxftk::kEssenceDnxhd, 1, 3);
  Writer w = Open(dir.File("r.mxf"), task, "0");
  const uint64_t owner = w.file->OwnerId();
  auto log = mxftk::OpenErrorLog();
  log->ClearAll();
  const Bytes picture(100, 1);
  // The sound stream before the picture was asked for.
  EXPECT_EQ(0u, w.material->Write(1, picture.data(), 99));
  // Not whole 24-bit samples.
  ASSERT_EQ(100u, w.material->Write(0, picture.data(), 100));
  EXPECT_EQ(0u, w.material->Write(1, picture.data(), 100));
  EXPECT_FALSE(w.file->SetOption(42, "True"));
  std::unique_ptr<mxftk::IMxfTimecode> tc;
  EXPECT_FALSE(mxftk::NewTimecodeInterface(tc, "25:00:00:00", 25, false));
  EXPECT_FALSE(mxftk::NewTimecodeInterface(tc, "garbage", 25, false));
  std::unique_ptr<mxftk::IMxfFileWriter> none;
  EXPECT_FALSE(mxftk::InitOp1aFile(none, dir.File("no/such/dir/x.mxf")));
  const auto entries = log->Entries();
  // The two refused sound writes and the refused option make three. Entries are matched by owner,
  // because the other failed calls may log too.
  EXPECT_GE(std::count_if(entries.begin(), entries.end(), [&](const auto& e) { return e.ownerId == owner; }), 3);
  log->ClearAll();
  w.file->Close();
}

TEST(Op1aKlvWriter, TimecodeTextsCountDroppedFrames) {
  struct Row {
    const char* text;
    uint16_t rate;
    bool drop;
    int64_t frames;
  };
  // Drop-frame counting skips numbers at each minute except every tenth: two at 30, four at 60. So
  // 00:10:00;00 is 18000 - 9 x 2 = 17982, one hour is 108000 - 54 x 2 = 107892, and 00:01:00;04 at
  // 60 is 3604 - 4 = 3600.
  const Row rows[] = {{"00:00:00:00", 25, false, 0},     {"10:00:00:00", 25, false, 900000},
                      {"00:01:00;02", 30, true, 1800},   {"00:10:00;00", 30, true, 17982},
                      {"01:00:00;00", 30, true, 107892}, {"00:01:00;04", 60, true, 3600}};
  for (const Row& r : rows) {
    std::unique_ptr<mxftk::IMxfTimecode> tc;
    ASSERT_TRUE(mxftk::NewTimecodeInterface(tc, r.text, r.rate, r.drop)) << r.text;
    EXPECT_EQ(r.frames, tc->FrameCount()) << r.text;
  }
}

}  // namespace
