// The toolkit stand-in over ffmpeg files: long-GOP MPEG-2 OP1a (frame
// wrapped) and OP-Atom (clip wrapped, units from the index), growing copies
// and files that are not MXF.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/mxftk/mxftk.h"
#include "testsupport/MxfStretch.h"
#include "testsupport/testsupport.h"

namespace {

using namespace qvn::platform::mxftk;
using qvn::testsupport::RunShell;
using qvn::testsupport::TempDir;

std::vector<std::string> VideoPackets(const std::string& path) {
  auto r = RunShell("ffmpeg -v error -i '" + path + "' -map 0:v -c copy -f framemd5 -");
  EXPECT_TRUE(r.Ok()) << r.err;
  std::vector<std::string> sums;
  size_t at = 0;
  while (at < r.out.size()) {
    const size_t end = r.out.find('\n', at);
    const std::string line = r.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? r.out.size() : end + 1;
    if (line.empty() || line[0] == '#') continue;
    // stream, dts, pts, duration, size, hash[, side data]
    size_t from = 0;
    for (int i = 0; i < 5; ++i) from = line.find(',', from) + 1;
    const size_t to = line.find(',', from);
    const std::string field = line.substr(from, to == std::string::npos ? std::string::npos : to - from);
    sums.push_back(field.substr(field.find_first_not_of(' ')));
  }
  return sums;
}

std::string Md5(const std::vector<uint8_t>& b) {
  TempDir d;
  d.WriteFile("b", std::string(b.begin(), b.end()));
  return RunShell("md5sum '" + d.FileString("b") + "'").out.substr(0, 32);
}

void ExpectUnitsMatch(IMxfFile& f, const std::vector<std::string>& sums) {
  ASSERT_EQ(f.EditUnitCount(), static_cast<int64_t>(sums.size()));
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < sums.size(); ++i) {
    ASSERT_EQ(f.ReadEditUnit(static_cast<int64_t>(i), bytes), 0) << i;
    EXPECT_EQ(Md5(bytes), sums[i]) << i;
  }
  EXPECT_EQ(f.ReadEditUnit(static_cast<int64_t>(sums.size()), bytes), -1);
}

struct Case {
  const char* size;
  const char* format;
  const char* op;
};

TEST(MxfToolkit, LongGopMpeg2UnitsTracksAndDescriptors) {
  const Case cases[] = {{"1920x1080", "mxf", "OP1a"}, {"720x576", "mxf", "OP1a"}, {"1920x1080", "mxf_opatom", "OPAtom"}};
  auto tk = CreateMxfToolkit();
  ASSERT_EQ(tk->StartupState(), 0);
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.FileString("f.mxf");
    const bool atom = std::string(c.format) == "mxf_opatom";
    auto r = RunShell(std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=") + c.size +
                      ":rate=25 " + (atom ? "" : "-f lavfi -i sine=r=48000 -c:a pcm_s24le ") +
                      "-t 1 -c:v mpeg2video -pix_fmt yuv422p -b:v 50M -g 12 -bf 2 -f " + c.format + " '" + path + "'");
    ASSERT_TRUE(r.Ok()) << r.err;
    auto f = tk->Open(path, {});
    ASSERT_TRUE(f) << c.size << " " << c.format << " " << (tk->IsError() ? tk->TakeErrors()[0] : "");
    EXPECT_EQ(f->OperationalPatternName(), c.op);
    EXPECT_FALSE(f->IsGrowing());
    ExpectUnitsMatch(*f, VideoPackets(path));
    EXPECT_TRUE(f->Picture().present);
    EXPECT_TRUE(f->Picture().mpeg2);
    EXPECT_EQ(std::to_string(f->Picture().width) + "x", std::string(c.size).substr(0, std::string(c.size).find('x') + 1));
    const auto& mp = f->MaterialPackage();
    bool picture = false, sound = false;
    for (const TrackInfo& t : mp.tracks) {
      if (t.kind == TrackKind::Picture) {
        picture = true;
        EXPECT_DOUBLE_EQ(t.editRate, 25.0);
        EXPECT_EQ(t.duration, 25);
      }
      if (t.kind == TrackKind::Sound) sound = true;
    }
    EXPECT_TRUE(picture);
    EXPECT_EQ(sound, !atom);
    if (!atom) {
      ASSERT_EQ(f->Sounds().size(), 1u);
      EXPECT_EQ(f->Sounds()[0].sampleRate, 48000u);
      EXPECT_EQ(f->Sounds()[0].bitsPerSample, 24u);
    }
    // Decoding starts at a key frame at or before the unit.
    for (int64_t u = 0; u < f->EditUnitCount(); ++u) {
      const int64_t k = f->DecodeStartOf(u);
      ASSERT_GE(k, 0) << u;
      EXPECT_LE(k, u);
      EditUnit eu;
      ASSERT_TRUE(f->GetEditUnit(k, eu));
      EXPECT_TRUE(eu.keyFrame) << u << " -> " << k;
    }
    // The second GOP decodes from its own I-frame.
    EXPECT_GT(f->DecodeStartOf(f->EditUnitCount() - 1), 0);
    EXPECT_FALSE(tk->IsError());
  }
}

// Counts what the toolkit reads from its file.
class CountingSource : public IMxfByteSource {
 public:
  CountingSource(std::unique_ptr<IMxfByteSource> inner, uint64_t& bytes, uint64_t* sizes = nullptr)
      : m_inner(std::move(inner)), m_bytes(bytes), m_sizes(sizes) {}
  int64_t Size() override {
    if (m_sizes) ++*m_sizes;
    return m_inner->Size();
  }
  size_t ReadAt(uint64_t nOffset, void* p, size_t n) override {
    const size_t got = m_inner->ReadAt(nOffset, p, n);
    m_bytes += got;
    return got;
  }

 private:
  std::unique_ptr<IMxfByteSource> m_inner;
  uint64_t& m_bytes;
  uint64_t* m_sizes;
};

// Picture and sound units read as the readers do (the picture, then each
// sound stream), forwards and then backwards, through windows smaller than
// a picture, between the sizes of a sound and a picture unit, and the
// default; units may straddle the window's end. Opening reads little of a
// file of large pictures.
TEST(MxfToolkit, UnitsReadInEitherOrderThroughAnyWindow) {
  TempDir dir;
  const std::string path = dir.FileString("w.mxf");
  // Noise keeps the pictures large (tens of KiB and more).
  auto r = RunShell("ffmpeg -v error -y -f lavfi -i 'testsrc=size=720x576:rate=25,noise=alls=40:allf=t+u' -f lavfi "
                    "-i sine=r=48000 -f lavfi -i sine=r=48000:f=700 -t 1 -map 0 -map 1 -map 2 -c:v mpeg2video "
                    "-pix_fmt yuv422p -b:v 30M -g 12 -bf 2 -c:a pcm_s24le -f mxf '" + path + "'");
  ASSERT_TRUE(r.Ok()) << r.err;
  const auto sums = VideoPackets(path);
  std::vector<std::string> pcm;
  for (int t = 0; t < 2; ++t) {
    auto a = RunShell("ffmpeg -v error -i '" + path + "' -map 0:a:" + std::to_string(t) + " -f s24le -");
    ASSERT_TRUE(a.Ok()) << a.err;
    pcm.push_back(a.out);
  }
  const size_t sound = 1920 * 3;
  auto tk = CreateMxfToolkit();
  for (const int64_t window : {int64_t{4096}, int64_t{20000}, int64_t{-1}}) {
    OpenParameters params;
    if (window > 0) params.values["TrimlockMinimumReadSize"] = window;
    uint64_t bytes = 0;
    params.openSource = [&bytes](const std::string& p) -> std::unique_ptr<IMxfByteSource> {
      auto s = OpenLocalByteSource(p);
      return s ? std::make_unique<CountingSource>(std::move(s), bytes) : nullptr;
    };
    auto f = tk->Open(path, params);
    ASSERT_TRUE(f) << window;
    // The walk looks at the pictures' keys, not their bytes.
    EXPECT_LT(bytes, std::filesystem::file_size(path) / 3) << window;
    ASSERT_EQ(f->EditUnitCount(), static_cast<int64_t>(sums.size()));
    ASSERT_EQ(f->SoundStreamCount(), 2u);
    std::vector<uint8_t> unit;
    std::vector<int64_t> order;
    for (int64_t u = 0; u < f->EditUnitCount(); ++u) order.push_back(u);
    for (int64_t u = f->EditUnitCount() - 1; u >= 0; --u) order.push_back(u);
    for (const int64_t u : order) {
      ASSERT_EQ(f->ReadEditUnit(u, unit), 0) << window << " " << u;
      EXPECT_EQ(Md5(unit), sums[static_cast<size_t>(u)]) << window << " " << u;
      for (size_t t = 0; t < 2; ++t) {
        ASSERT_EQ(f->ReadSoundUnit(t, u, unit), 0) << window << " " << u;
        EXPECT_EQ(std::string(unit.begin(), unit.end()), pcm[t].substr(static_cast<size_t>(u) * sound, sound))
            << window << " " << u << " " << t;
      }
    }
  }
  // An opener that gives nothing: the file cannot be opened.
  OpenParameters none;
  none.openSource = [](const std::string&) { return std::unique_ptr<IMxfByteSource>(); };
  EXPECT_FALSE(tk->Open(path, none));
  const auto errors = tk->TakeErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("cannot open"), std::string::npos);
}

// Bytes this process has read through system calls so far.
uint64_t BytesReadByProcess() {
  const std::string io = qvn::testsupport::ReadFile("/proc/self/io");
  const size_t at = io.find("rchar:");
  return at == std::string::npos ? 0 : std::stoull(io.substr(at + 6));
}

// A closed file left alone for a while is walked once for any number of
// opens while it stays as it was; changed in place (same size, same inode)
// or cut, it is walked again.
TEST(MxfToolkit, AnUnchangedFileIsWalkedOnce) {
  TempDir dir;
  const std::string path = dir.FileString("c.mxf");
  auto r = RunShell("ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i sine=r=48000 -t 2 "
                    "-map 0 -map 1 -c:v mpeg2video -g 12 -c:a pcm_s16le -f mxf '" + path + "'");
  ASSERT_TRUE(r.Ok()) << r.err;
  auto tk = CreateMxfToolkit();
  // Walked while fresh: not kept.
  ASSERT_TRUE(tk->Open(path, {}));
  uint64_t before = BytesReadByProcess();
  ASSERT_TRUE(tk->Open(path, {}));
  EXPECT_GT(BytesReadByProcess() - before, 4096u);
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));

  ASSERT_TRUE(tk->Open(path, {}));
  before = BytesReadByProcess();
  auto again = tk->Open(path, {});
  ASSERT_TRUE(again);
  EXPECT_LT(BytesReadByProcess() - before, 1024u);
  EXPECT_EQ(again->EditUnitCount(), 50);
  ASSERT_EQ(again->SoundStreamCount(), 1u);
  EXPECT_EQ(again->SoundUnitCount(0), 50);

  // The same bytes but for one sound element's key, changed in place: the
  // walk sees that stream's element missing.
  std::string bytes = qvn::testsupport::ReadFile(path);
  EditUnit first;
  ASSERT_TRUE(again->GetEditUnit(0, first));
  const size_t sound = bytes.find(std::string("\x06\x0e\x2b\x34\x01\x02\x01\x01\x0d\x01\x03\x01\x16", 13),
                                  first.offset);
  ASSERT_NE(sound, std::string::npos);
  {
    std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(static_cast<std::streamoff>(sound + 12));
    out.put(0x17);
  }
  auto changed = tk->Open(path, {});
  ASSERT_TRUE(changed);
  ASSERT_EQ(changed->SoundStreamCount(), 1u);
  EXPECT_EQ(changed->SoundUnitCount(0), 49);
  // Cut: walked again, fewer units.
  std::filesystem::resize_file(path, first.offset + first.size);
  auto cut = tk->Open(path, {});
  ASSERT_TRUE(cut);
  EXPECT_LT(cut->EditUnitCount(), 50);
}

// A closed file is opened from its header and its footer, whatever its size
// (a file of 200 MB and one of 2 GB read the same few hundred KiB); its
// units are walked when first asked for, and a settled file's open is kept
// across a rename (which changes its ctime, not its bytes).
TEST(MxfToolkit, AClosedFileOpensFromItsHeadAndFooterWhateverItsSize) {
  TempDir dir;
  const std::string clip = dir.FileString("clip.mxf");
  auto r = RunShell("ffmpeg -v error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -f lavfi -i sine=r=48000 -f lavfi "
                    "-i sine=r=48000:f=880 -t 1 -map 0 -map 1 -map 2 -c:v mpeg2video -pix_fmt yuv422p -b:v 50M "
                    "-minrate 50M -maxrate 50M -bufsize 8M -g 12 -bf 2 -c:a pcm_s24le -f mxf '" + clip + "'");
  ASSERT_TRUE(r.Ok()) << r.err;
  auto tk = CreateMxfToolkit();
  int64_t pictures = 0;
  for (const uint64_t target : {uint64_t{200} << 20, uint64_t{2} << 30}) {
    const std::string big = dir.FileString("big.mxf");
    const auto made = qvn::testsupport::StretchMxf(clip, big, target);
    ASSERT_TRUE(made.ok) << made.error;
    pictures = made.pictureElements;
    ASSERT_GT(made.size, target - (1u << 20));
    uint64_t bytes = 0, sizes = 0;
    OpenParameters params;
    // The readers' window, about one picture.
    params.values["TrimlockMinimumReadSize"] = 0x40000;
    params.openSource = [&bytes, &sizes](const std::string& p) -> std::unique_ptr<IMxfByteSource> {
      auto s = OpenLocalByteSource(p);
      return s ? std::make_unique<CountingSource>(std::move(s), bytes, &sizes) : nullptr;
    };
    auto f = tk->Open(big, params);
    ASSERT_TRUE(f) << target;
    EXPECT_LT(bytes, 1u << 20) << target;
    EXPECT_EQ(f->OperationalPatternName(), "OP1a");
    EXPECT_FALSE(f->IsGrowing());
    EXPECT_EQ(f->Picture().width, 1920u);
    EXPECT_EQ(f->Sounds().size(), 2u);
    // The walk, when asked: every element of the file, the copies' included.
    EXPECT_EQ(f->EditUnitCount(), made.pictureElements);
    ASSERT_EQ(f->SoundStreamCount(), 2u);
    EXPECT_EQ(f->SoundUnitCount(0), made.soundElements);
    EXPECT_GT(bytes, 1u << 20);
    // Units read in order ask the file's size no more than the opening did.
    const uint64_t sizesBefore = sizes;
    std::vector<uint8_t> unit;
    for (int64_t u = 0; u < 200; ++u) {
      ASSERT_EQ(f->ReadEditUnit(u, unit), 0) << u;
      for (size_t t = 0; t < 2; ++t) ASSERT_EQ(f->ReadSoundUnit(t, u, unit), 0) << u;
    }
    EXPECT_LE(sizes - sizesBefore, 2u);
    EXPECT_EQ(f->ReadEditUnit(f->EditUnitCount() - 1, unit), 0);
    EXPECT_EQ(f->ReadEditUnit(f->EditUnitCount(), unit), -1);
    EXPECT_FALSE(tk->IsError());
  }

  // "TrimlockSeekFooter" off: the open walks the essence to the footer.
  const std::string big = dir.FileString("big.mxf");
  {
    uint64_t bytes = 0;
    OpenParameters params;
    params.values["TrimlockSeekFooter"] = 0;
    params.openSource = [&bytes](const std::string& p) -> std::unique_ptr<IMxfByteSource> {
      auto s = OpenLocalByteSource(p);
      return s ? std::make_unique<CountingSource>(std::move(s), bytes) : nullptr;
    };
    auto f = tk->Open(big, params);
    ASSERT_TRUE(f);
    const uint64_t opened = bytes;
    EXPECT_GT(opened, 1u << 20);
    EXPECT_FALSE(f->IsGrowing());
    EXPECT_EQ(f->EditUnitCount(), pictures);
    EXPECT_EQ(bytes, opened);
  }

  // Settled (its times a minute old), opened once, then renamed: opened
  // again from what the first open kept.
  std::filesystem::last_write_time(big, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
  ASSERT_TRUE(tk->Open(big, {}));
  const std::string moved = dir.FileString("moved.mxf");
  std::filesystem::rename(big, moved);
  const uint64_t before = BytesReadByProcess();
  auto again = tk->Open(moved, {});
  ASSERT_TRUE(again);
  EXPECT_LT(BytesReadByProcess() - before, 1024u);
  EXPECT_FALSE(again->IsGrowing());
}

TEST(MxfToolkit, GrowingCopyAndBadInput) {
  TempDir dir;
  const std::string path = dir.FileString("g.mxf");
  auto r = RunShell("ffmpeg -v error -f lavfi -i testsrc=size=720x576:rate=25 -t 1 -c:v mpeg2video -pix_fmt yuv422p "
                    "-b:v 50M -g 12 -bf 2 -f mxf pipe:1 | cat > '" + path + "'");
  ASSERT_TRUE(r.Ok()) << r.err;
  const std::string all = qvn::testsupport::ReadFile(path);
  dir.WriteFile("part.mxf", all.substr(0, all.size() / 2));
  auto tk = CreateMxfToolkit();
  auto f = tk->Open(dir.FileString("part.mxf"), {});
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->IsGrowing());
  const auto sums = VideoPackets(path);
  ASSERT_GT(f->EditUnitCount(), 3);
  ASSERT_LT(f->EditUnitCount(), static_cast<int64_t>(sums.size()));
  std::vector<uint8_t> bytes;
  for (int64_t i = 0; i < f->EditUnitCount(); ++i) {
    ASSERT_EQ(f->ReadEditUnit(i, bytes), 0);
    EXPECT_EQ(Md5(bytes), sums[static_cast<size_t>(i)]) << i << " of " << f->EditUnitCount();
  }

  dir.WriteFile("not.mxf", std::string(5000, 'x'));
  EXPECT_FALSE(tk->Open(dir.FileString("not.mxf"), {}));
  EXPECT_FALSE(tk->Open(dir.FileString("missing.mxf"), {}));
  EXPECT_TRUE(tk->IsError());
  EXPECT_EQ(tk->TakeErrors().size(), 2u);
  EXPECT_FALSE(tk->IsError());
}

// A header partition pack alone (105 bytes) whose HeaderByteCount takes the
// walk past the end of the offsets, round to the pack itself.
std::string WrappingHeaderPartition() {
  std::string f("\x06\x0e\x2b\x34\x02\x05\x01\x01\x0d\x01\x02\x01\x01\x02\x04\x00", 16);
  f += '\x58';  // 88 bytes of pack
  auto be = [&f](uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) f += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  be(1, 2), be(3, 2), be(1, 4);                           // version, KAG
  be(0, 8), be(0, 8), be(0, 8);                           // this, previous, footer partition
  be(~uint64_t{0} - 104, 8);                              // HeaderByteCount: 2^64 - 105
  be(0, 8), be(0, 4), be(0, 8), be(1, 4);                 // index bytes and SID, body offset and SID
  f += std::string("\x06\x0e\x2b\x34\x04\x01\x01\x01\x0d\x01\x02\x01\x01\x01\x09\x00", 16);  // OP1a
  be(0, 4), be(16, 4);                                    // no essence containers
  return f;
}

TEST(MxfToolkit, PartitionLengthsThatWrapEndTheOpenInAnError) {
  const std::string bytes = WrappingHeaderPartition();
  ASSERT_EQ(bytes.size(), 105u);
  TempDir dir;
  dir.WriteFile("wrap.mxf", bytes);
  auto tk = CreateMxfToolkit();
  EXPECT_FALSE(tk->Open(dir.FileString("wrap.mxf"), {}));
  const auto errors = tk->TakeErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "bad partition pack");
}

TEST(MxfToolkit, DescriptorsIdentificationAndSoundStreams) {
  TempDir dir;
  const std::string lg = dir.FileString("lg.mxf");
  auto r = RunShell("ffmpeg -v error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -f lavfi -i sine=r=48000 -f lavfi "
                    "-i sine=r=48000:f=880 -t 0.4 -map 0 -map 1 -map 2 -c:v mpeg2video -pix_fmt yuv422p -b:v 50M -g 12 "
                    "-bf 2 -c:a pcm_s16le -f mxf '" + lg + "'");
  ASSERT_TRUE(r.Ok()) << r.err;
  const std::string d10 = dir.FileString("d10.mxf");
  r = RunShell("ffmpeg -v error -y -f lavfi -i testsrc=size=720x608:rate=25 -t 0.2 " +
               qvn::testsupport::Mpeg2CbrVideo() +
               "-pix_fmt yuv422p "
               "-b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000 -rc_init_occupancy 2000000 -g 1 -intra_vlc 1 "
               "-flags +ildct+low_delay -dc 10 -ps 1 -qmin 1 -qmax 3 -top 1 -f mxf_d10 '" + d10 + "'");
  ASSERT_TRUE(r.Ok()) << r.err;
  auto tk = CreateMxfToolkit();
  auto f = tk->Open(lg, {});
  ASSERT_TRUE(f);
  const PictureInfo& pic = f->Picture();
  EXPECT_EQ(pic.essenceKind, kEssenceMpeg2Video);
  EXPECT_FALSE(pic.intraOnly);
  EXPECT_EQ(pic.displayWidth, 1920u);
  EXPECT_EQ(pic.displayHeight, 1080u);
  EXPECT_EQ(pic.frameLayout, 0);
  EXPECT_EQ(pic.fieldStructure, 0);
  EXPECT_NEAR(pic.aspectRatio, 16.0 / 9.0, 1e-9);
  ASSERT_EQ(f->Identifications().size(), 1u);
  EXPECT_EQ(f->Identifications()[0].applicationSupplierName, u"FFmpeg");
  EXPECT_EQ(f->Identifications()[0].applicationName, u"OP1a Muxer");
  EXPECT_EQ(f->SourceOrigin(), 0);
  // Two sound streams, each a frame-wrapped element a unit, as ffmpeg decodes them.
  ASSERT_EQ(f->SoundStreamCount(), 2u);
  for (size_t t = 0; t < 2; ++t) {
    auto pcm = RunShell("ffmpeg -v error -i '" + lg + "' -map 0:a:" + std::to_string(t) + " -f s16le -");
    ASSERT_TRUE(pcm.Ok());
    ASSERT_EQ(f->SoundUnitCount(t), 10);
    std::string all;
    std::vector<uint8_t> bytes;
    for (int64_t u = 0; u < 10; ++u) {
      ASSERT_EQ(f->ReadSoundUnit(t, u, bytes), 0);
      EXPECT_EQ(bytes.size(), 1920u * 2);
      all.append(bytes.begin(), bytes.end());
    }
    EXPECT_EQ(all, pcm.out) << t;
  }
  std::vector<uint8_t> bytes;
  EXPECT_EQ(f->ReadSoundUnit(2, 0, bytes), -1);
  EXPECT_EQ(f->ReadSoundUnit(0, 10, bytes), -1);

  auto d = tk->Open(d10, {});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->Picture().essenceKind, kEssenceMpeg2Video);
  EXPECT_TRUE(d->Picture().intraOnly);
  EXPECT_EQ(d->Picture().width, 720u);

  // An OP-Atom set keeps members of one edit rate; the common length is the shortest.
  auto set = tk->CreateOpAtomSet();
  set->Add(f.get());
  set->Add(d.get());
  EXPECT_TRUE(set->Synchronise());
  EXPECT_EQ(set->CommonLength(), 5);
  const std::string ntsc = dir.FileString("ntsc.mxf");
  r = RunShell("ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=30000/1001 -t 0.2 -c:v mpeg2video -f mxf '" +
               ntsc + "'");
  ASSERT_TRUE(r.Ok()) << r.err;
  auto n = tk->Open(ntsc, {});
  ASSERT_TRUE(n);
  set->Add(n.get());
  EXPECT_FALSE(set->Synchronise());
}

TEST(MxfToolkit, GrowingEstimateAndRefresh) {
  TempDir dir;
  const std::string full = dir.FileString("full.mxf");
  auto r = RunShell("ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=25 -t 2 -c:v mpeg2video -g 12 -bf 2 "
                    "-f mxf '" + full + "'");
  ASSERT_TRUE(r.Ok()) << r.err;
  const std::string all = qvn::testsupport::ReadFile(full);
  auto tk = CreateMxfToolkit();
  EditUnit u20;
  {
    auto f = tk->Open(full, {});
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->GetEditUnit(20, u20));
  }
  // Cut inside unit 20: units 0 to 19 are there.
  const std::string part = dir.FileString("part.mxf");
  dir.WriteFile("part.mxf", all.substr(0, u20.offset + u20.size / 2));
  auto f = tk->Open(part, {});
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->IsGrowing());
  EXPECT_EQ(f->EstimatedDuration(), 20);
  dir.WriteFile("part.mxf", all.substr(0, u20.offset + u20.size));
  ASSERT_TRUE(f->Refresh());
  EXPECT_EQ(f->EstimatedDuration(), 21);
  EXPECT_TRUE(f->IsGrowing());
  dir.WriteFile("part.mxf", all);
  ASSERT_TRUE(f->Refresh());
  EXPECT_FALSE(f->IsGrowing());
  EXPECT_EQ(f->EditUnitCount(), 50);
  std::filesystem::remove(dir.File("part.mxf"));
  EXPECT_FALSE(f->Refresh());
  EXPECT_EQ(f->EditUnitCount(), 50);
  EXPECT_TRUE(tk->IsError());
}

TEST(MxfToolkit, LogFileBelowTheDataRoot) {
  qvn::testsupport::ScopedRoot root;
  const auto log = TrimlockLogPath();
  EXPECT_EQ(log.filename(), "mxftk.log");
  EXPECT_EQ(log.string().rfind(root.Root().string(), 0), 0u) << log;
  std::filesystem::create_directories(log.parent_path());
  OpenParameters params;
  params.logPath = log;
  auto tk = CreateMxfToolkit();
  EXPECT_FALSE(tk->Open((root.Root() / "missing.mxf").string(), params));
  EXPECT_NE(qvn::testsupport::ReadFile(log).find("missing.mxf"), std::string::npos);
  EXPECT_FALSE(tk->SetBufferSize(0));
  EXPECT_TRUE(tk->SetBufferSize(0x40000));
}

}  // namespace
