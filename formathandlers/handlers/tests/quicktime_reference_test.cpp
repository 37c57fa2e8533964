// QuickTime reference movies: essence read from a file beside the movie,
// followed while a writer still grows it; references that lead outside the
// roots are refused.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "formathandlers/handlers/quicktime/FormatQTHandler.h"
#include "formathandlers/handlers/tests/HandlerFixtures.h"
#include "platform/registry/registry.h"
#include "qvn_lib/settings/Settings.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/Vrk_QuickTime/QTSettings.h"
#include "vrkdatareader/Vrk_QuickTime/tests/QTBuilder.h"

using qvn::media::MediaFile;

namespace quicktime_reference_test {
namespace {

using namespace qtbuild;

// A movie of one ProRes track whose samples (SIZES, one per chunk) lie in
// the file REFERENCE, from its first byte.
Bytes ReferenceMovie(const std::string& reference, const std::vector<uint32_t>& sizes) {
  // The samples lie back to back, so each offset is the sum of the sizes before it: sizes of 100,
  // 250 and 80 give offsets 0, 100 and 350, counted from the start of the referenced file.
  std::vector<uint32_t> offsets;
  uint32_t off = 0;
  for (uint32_t s : sizes) {
    offsets.push_back(off);
    off += s;
  }
  Bytes entry;
  Put32(entry, 0);  // not self-contained
  entry.insert(entry.end(), reference.begin(), reference.end());
  // The location is a C string inside the atom, so the zero byte has to close it.
  entry.push_back(0);
  Bytes dref;
  // Version and flags, then the entry count. The single entry is the one that the track's sample
  // description points to.
  Put32(dref, 0);
  Put32(dref, 1);
  Append(dref, Atom("url ", entry));
  // One sample per chunk lets stco hold an offset for each sample. Each sample lasts one tick of
  // the 25 per second media timescale.
  const Bytes stbl = Atom("stbl", {VideoStsd("apcn", 1920, 1080), Table("stts", {static_cast<uint32_t>(sizes.size()), 1}, 2),
                                   Table("stsc", {1, 1, 1}, 3), Table("stsz", sizes, 1, -1, {0}), Table("stco", offsets, 1)});
  // The movie and track durations count in 600ths of a second and the media duration in 25ths, so
  // a frame is 24 of the former: eight frames give 192/600 and 8/25, both 0.32 s.
  const uint64_t n = sizes.size();
  const Bytes trak = Atom("trak", {Tkhd(0, 1, n * 24, 1920, 1080),
                                   Atom("mdia", {Mdhd(0, 25, n), Hdlr("vide"),
                                                 Atom("minf", {Atom("dinf", {Atom("dref", dref)}), stbl})})});
  // There is no mdat atom, so frames can come from the referenced file alone.
  return Atom("moov", {Mvhd(0, 600, n * 24), trak});
}

// Eight encoded ProRes frames (0.32 s at 25 per second) and their sizes, index for index. The
// tests write the packets into essence files themselves, whole or bit by bit.
struct Fixture {
  qvn::testsupport::TempDir dir;
  std::vector<std::vector<uint8_t>> packets;
  std::vector<uint32_t> sizes;

  Fixture() {
    const std::string source = dir.FileString("source.mov");
    qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=1920x1080:rate=25 -t 0.32 -c:v prores_ks -profile:v 2 '" + source + "'");
    packets = handlertest::VideoPackets(dir, source);
    for (const auto& p : packets) sizes.push_back(static_cast<uint32_t>(p.size()));
  }
  // The movie lists all the samples even when the essence file is still short or absent, which is
  // what lets a test grow that file later.
  void WriteMovie(const std::string& name, const std::string& reference) const {
    const Bytes movie = ReferenceMovie(reference, sizes);
    dir.WriteFile(name, std::string(movie.begin(), movie.end()));
  }
};

// The first frame of an opened reference movie, once described; null when
// either step fails.
const uint8_t* FirstFrame(CFormatQTHandler& handler) {
  VrkMXFInfoEx info;
  int fields = 0;
  if (handler.InitVrkDataEx(&info, &fields, 0, 0, nullptr) != 0) return nullptr;
  int count = 0;
  BlockVideoInfo* vi = nullptr;
  uint8_t* d = nullptr;
  return handler.GetNextVideoData(&count, &vi, &d, nullptr, true) == 0 ? d : nullptr;
}

// Writes straight to the descriptor, without buffering, so the file's new size shows at once to a
// handler reading it. A failed assertion leaves this helper only, not the test that called it.
void Append(int fd, const std::vector<uint8_t>& bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

TEST(QtReferenceMovie, FollowsAnEssenceFileWhileItsWriterGrowsIt) {
  Fixture f;
  // The counts below rest on eight packets: three written before opening and five by the wait
  // hook.
  ASSERT_EQ(f.packets.size(), 8u);
  f.WriteMovie("ref.mov", "essence.prores");
  const std::string essence = f.dir.FileString("essence.prores");
  // The descriptor stays open across OpenSrc, since the handler is expected to see that the
  // essence still has a writer.
  const int fd = ::open(essence.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  size_t written = 0;
  for (; written < 3; ++written) Append(fd, f.packets[written]);
  bool writerOpen = true;
  int sleeps = 0;
  // Each wait of the handler lets the writer add one frame; after the last
  // frame the writer closes the file.
  auto sleep = [&](int) {
    ++sleeps;
    if (written < f.packets.size()) {
      Append(fd, f.packets[written++]);
    } else if (writerOpen) {
      ::close(fd);
      writerOpen = false;
    }
  };

  // The guard band is a process-wide setting, so its old value is kept here and put back at the
  // end for the tests that follow.
  const uint32_t guard = QTRefGuardband();
  SetQTRefGuardband(4096);
  CFormatQTHandler handler(MediaFile::kQtDv, 3);
  handler.SetCheckWriteAccess(true);
  // The hook stands in for real sleeping, so the test spends no time waiting. It captures locals
  // by reference, which works because they are declared before the handler and so outlive it.
  handler.SetWaitHooks(sleep, nullptr);
  ASSERT_EQ(handler.OpenSrc(f.dir.FileString("ref.mov").c_str()), 0);
  EXPECT_FALSE(handler.IsSrcClosed());
  VrkMXFInfoEx info;
  int fields = 0;
  ASSERT_EQ(handler.InitVrkDataEx(&info, &fields, 0, 0, nullptr), 0);
  // The movie header gives a duration, yet the OUT point stays open at -1 while the essence is
  // still being written.
  EXPECT_EQ(info.m_nOut, -1);
  EXPECT_EQ(qvn::media::Code(info.m_nVideoCodec), 6);
  for (size_t i = 0; i < f.packets.size(); ++i) {
    int count = 0;
    BlockVideoInfo* vi = nullptr;
    uint8_t* d = nullptr;
    ASSERT_EQ(handler.GetNextVideoData(&count, &vi, &d, nullptr, true), 0) << "frame " << i;
    // A ProRes packet starts with a 4-byte size and a 4-byte identifier, which the handler leaves
    // out: a packet of 100,000 bytes comes back as 99,992, equal to the packet from byte 8.
    ASSERT_EQ(static_cast<size_t>(vi->nSize), f.packets[i].size() - 8);
    EXPECT_EQ(std::memcmp(d, f.packets[i].data() + 8, f.packets[i].size() - 8), 0) << "frame " << i;
  }
  int count = 0;
  BlockVideoInfo* vi = nullptr;
  uint8_t* d = nullptr;
  // The sample tables end after the eighth frame, so a ninth request gets 100, the same code as
  // giving up on a stalled writer.
  EXPECT_EQ(handler.GetNextVideoData(&count, &vi, &d, nullptr, true), 100);
  // Frames 3 to 7 exist only once the hook has run, one for each wait, hence at least five.
  EXPECT_GE(sleeps, 5);
  SetQTRefGuardband(guard);
  // The hook closes the file only on a wait after the last frame; without such a wait the
  // descriptor is still open here.
  if (writerOpen) ::close(fd);
}

// A writer that stops writing without closing: the handler gives up after
// its tries instead of waiting for ever.
TEST(QtReferenceMovie, GivesUpOnAStalledWriter) {
  Fixture f;
  f.WriteMovie("ref.mov", "essence.prores");
  const std::string essence = f.dir.FileString("essence.prores");
  const int fd = ::open(essence.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // Two of the eight listed frames are written, and the hook below only counts, so the file never
  // grows further.
  for (size_t i = 0; i < 2; ++i) Append(fd, f.packets[i]);
  int sleeps = 0;
  const uint32_t guard = QTRefGuardband();
  SetQTRefGuardband(4096);
  CFormatQTHandler handler(MediaFile::kQtDv, 3);
  handler.SetCheckWriteAccess(true);
  handler.SetWaitHooks([&](int) { ++sleeps; }, nullptr);
  ASSERT_EQ(handler.OpenSrc(f.dir.FileString("ref.mov").c_str()), 0);
  ASSERT_NE(FirstFrame(handler), nullptr);
  int count = 0;
  BlockVideoInfo* vi = nullptr;
  uint8_t* d = nullptr;
  // Frame 1 is whole in the file but ends at its last byte. With the writer still open and a guard
  // band set, the handler waits for more data and then returns 100.
  EXPECT_EQ(handler.GetNextVideoData(&count, &vi, &d, nullptr, true), 100);
  // The counter runs from before OpenSrc, so it covers the waits of opening, describing and both
  // reads. A change to the number of tries changes this figure.
  EXPECT_EQ(sleeps, 61);
  SetQTRefGuardband(guard);
  ::close(fd);
}

// A reference is read where it really is, links followed, when that is a
// file of the movie's folder or lies inside the drive folders and shares;
// any other keeps the movie from opening, and the handler names it.
TEST(QtReferenceMovie, ReferencesAreReadInsideTheRoots) {
  Fixture f;
  qvn::testsupport::ScopedRoot root;
  namespace fs = std::filesystem;
  const fs::path media = root.Root() / "C" / "media";
  const fs::path folder = media / "ref";
  for (const char* sub : {"ref/sub", "audio", "up"}) fs::create_directories(media / sub);
  const fs::path outside = root.Dir().MakeDir("outside");
  std::string all;
  for (const auto& p : f.packets) all.append(p.begin(), p.end());
  // The same valid essence is put in all four places, so where a reference leads decides the
  // outcome, not the bytes found there.
  for (const fs::path& at : {folder / "essence.prores", folder / "sub" / "essence.prores", media / "audio" / "essence.prores",
                             outside / "essence.prores"})
    qvn::testsupport::WriteFile(at, all);
  fs::create_directory_symlink(outside, folder / "link");
  fs::create_directory_symlink(media / "audio", folder / "audio");
  fs::create_directory_symlink(outside, media / "up" / "deep");
  fs::create_symlink(outside / "essence.prores", folder / "alias.prores");
  const std::string back = fs::relative(outside, folder).string();
  struct Case {
    std::string reference;
    bool opens;
  };
  // Reduced as text, "../up/deep/../../ref/essence.prores" comes back to the movie's own folder,
  // where the file exists. Followed on disk, "deep" lands in the outside folder and the two ".."
  // climb from there, so a check on the text alone would accept it.
  const Case cases[] = {
      {"essence.prores", true},
      {"sub/essence.prores", true},
      {"../audio/essence.prores", true},
      {"..\\audio\\essence.prores", true},
      {"audio/essence.prores", true},  // a link inside the roots
      {"missing.prores", false},
      {"../audio/missing.prores", false},
      {back + "/essence.prores", false},
      {"link/essence.prores", false},
      {"alias.prores", false},
      {"../up/deep/../../ref/essence.prores", false},  // ".." after the link leaves from its target
      {(outside / "essence.prores").string(), false},
      {"C:\\media\\audio\\essence.prores", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    const Bytes movie = ReferenceMovie(c.reference, f.sizes);
    qvn::testsupport::WriteFile(folder / "ref.mov", std::string(movie.begin(), movie.end()));
    CFormatQTHandler handler(MediaFile::kQtDv, 3);
    const int r = handler.OpenSrc((folder / "ref.mov").c_str());
    if (c.opens) {
      ASSERT_EQ(r, 0) << handler.OpenFailure();
      EXPECT_TRUE(handler.IsSrcClosed());
      EXPECT_TRUE(handler.OpenFailure().empty());
      const uint8_t* d = FirstFrame(handler);
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(std::memcmp(d, f.packets[0].data() + 8, f.packets[0].size() - 8), 0);
    } else {
      EXPECT_NE(r, 0);
      // The message has to quote the reference as the movie spells it, backslashes included, not
      // the path it resolves to.
      EXPECT_NE(handler.OpenFailure().find("reference \"" + c.reference + "\""), std::string::npos)
          << handler.OpenFailure();
    }
  }
}

}  // namespace

TEST(QtReferenceMovie, ProgramSettingsSetTheGuardBandAndWriteCheck) {
  qvn::testsupport::ScopedRoot root;
  auto product = qvn::platform::Registry().CreateKey(qvn::platform::RegHive::CurrentUser,
                                                     "Software\\Vrk Systems\\Quorvane");
  ASSERT_TRUE(product);
  ASSERT_TRUE(product->SetDword("QTRef Guardband", 65536).ok());
  ASSERT_TRUE(product->SetDword("QTRef Check FileWrite", 0).ok());
  // A forked child inherits unflushed output and would print it a second time.
  std::fflush(stdout);
  // The settings are process-wide: read them in a child of their own.
  auto child = qvn::testsupport::ForkChild([] {
    // These starting values differ from the stored ones, so the checks below pass only if the
    // settings were really read and applied.
    SetQTRefGuardband(262144);
    SetCheckQTRefWrite(true);
    qvn::SettingsHooks hooks;
    AddQTRefSettingHooks(hooks);
    qvn::Settings::SetHooks(hooks);
    qvn::Settings::Initialize(true);
    qvn::Settings::ApplyQTRefSettings();
    EXPECT_EQ(QTRefGuardband(), 65536u);
    EXPECT_FALSE(CheckQTRefWrite());
    std::fflush(stdout);
    // Failures recorded in the child stay in its own memory, so the exit code carries them to the
    // parent.
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  EXPECT_EQ(child.Wait(), 0);
}

}  // namespace quicktime_reference_test
