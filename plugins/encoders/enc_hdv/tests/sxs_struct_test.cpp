/*
 * Tests the updater that enters a finished clip into a card's MEDIAPRO.XML and writes the XML file
 * beside the clip. A test builds a small card in a temporary folder, points an updater at a clip
 * on it, asks IsSxsStructure first and then lets the updater write. What was written is read back
 * and parsed, so the checks are on the files and not on the updater's own state. Clock, waiting
 * and the step before the file is replaced are hooks on the updater, which lets the tests fix the
 * time, skip or count waits and force a failure. The last test runs several updaters against one
 * card from threads and a forked process.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "testsupport/testsupport.h"
#include "toolbox/xmlpp/xmlpp.h"
#include "plugins/encoders/enc_hdv/HDVConfig.h"
#include "plugins/encoders/enc_hdv/SxsStructUpdator.h"

namespace fs = std::filesystem;

namespace {

// Reads in binary so that comparisons are byte for byte. A file that can't be opened gives an
// empty string rather than an error, so a missing file shows up in the check that follows.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// Replaces what the file held. The stream is a temporary that is flushed and closed at the end of
// the statement, so an updater called next sees the whole text.
void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// The starting profile already lists a clip, C0002, that no test here updates. Finding it
// unchanged and still first shows that an update leaves foreign entries alone.
const char* const kProfile =
    "<?xml version=\"1.0\"?><MediaProfile><Properties/><Contents>"
    "<Material uri=\"./Clip/C0002.MXF\" type=\"MXF\"/></Contents></MediaProfile>";

// A card: root with MEDIAPRO.XML, Clip/NAME.MXF holding a UMID label at UMID_AT.
struct Card {
  // Must stay declared before root, whose initialiser reads its path; members are initialised in
  // the order of declaration.
  qvn::testsupport::TempDir dir{"qvn-sxs-"};
  fs::path root = dir.Path();
  std::string folder;
  // A negative umidAt leaves the clip without a label. Otherwise umidAt + 32 must not pass the
  // 8000 bytes of the clip, as the writes below are unchecked.
  explicit Card(const std::string& name = "C0001", long umidAt = 300, std::string clipFolder = "Clip")
      : folder(std::move(clipFolder)) {
    fs::create_directories(root / folder);
    Write(root / "MEDIAPRO.XML", kProfile);
    // All zeros, so no label can turn up by chance. It is also longer than the 4096 bytes the
    // detection test cares about, so a label placed later is present in the file yet not found.
    std::string clip(8000, '\0');
    if (umidAt >= 0) {
      const unsigned char label[] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x05, 0x01, 0x01, 0x0D, 0x13};
      for (std::size_t i = 0; i < sizeof label; ++i) clip[static_cast<std::size_t>(umidAt) + i] = static_cast<char>(label[i]);
      // Completes the 32 bytes of the UMID after the 12 label bytes, with the values 0xAC to 0xBF.
      // They differ from each other and from the zero filling.
      for (int i = 12; i < 32; ++i) clip[static_cast<std::size_t>(umidAt + i)] = static_cast<char>(0xA0 + i);
    }
    Write(root / folder / (name + ".MXF"), clip);
  }
  std::string Clip(const std::string& name = "C0001") const { return (root / folder / (name + ".MXF")).string(); }
};

// Builds an updater whose result depends on its arguments alone: the clock is fixed and waits
// return at once. The defaults describe 100 pictures in system 3 from 10:00:00:00 with 8 audio
// channels, and the expected values in the metadata test follow from them.
CSxsStructUpdator Updator(const std::string& target, std::uint32_t pictures = 100, int system = 3,
                          const CTimeCode& start = CTimeCode(10, 0, 0, 0, false, VrkTbx::VideoSystem(3))) {
  CSxsStructUpdator u(target, VrkEncoder::kPreset422_1080, pictures, system, 8, true, start, 2, 1920, 1080);
  u.now = [] { return std::int64_t{1767225600}; };  // 2026-01-01T00:00:00Z
  // Retries would otherwise really wait; a test that cares about the waits puts its own function
  // here.
  u.sleep = [](std::chrono::milliseconds) {};
  return u;
}

// What the card's root holds: no temporary or lock file stays behind.
std::vector<std::string> RootNames(const Card& card) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(card.root)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Keeps only the elements among the nodes found, in the order find gives them. The pointers lead
// into the document, so the parser that holds it has to outlive their use.
std::vector<xmlpp::Element*> Find(xmlpp::Document* doc, const std::string& path) {
  std::vector<xmlpp::Element*> out;
  for (xmlpp::Node* n : doc->find(path))
    if (auto* e = dynamic_cast<xmlpp::Element*>(n)) out.push_back(e);
  return out;
}

// The value packs two decimal digits per byte, with frames in the top byte and hours in the
// lowest: 10:20:30:15 becomes 0x15302010. Systems 4 and 7 also set 0x40 in the frame byte, so
// frame 2 in system 4 gives 0x42, while system 5 gives 0x02. In systems 6 and 7 the frame number
// is halved first, and an odd one sets 0x00800000.
TEST(SxsStruct, LtcValues) {
  struct Case {
    int system;
    int h, m, s, f;
    std::uint32_t value;
  } cases[] = {
      {3, 10, 20, 30, 15, 0x15302010}, {4, 1, 0, 0, 2, 0x42000001}, {5, 1, 0, 0, 2, 0x02000001},
      {6, 10, 0, 0, 31, 0x00800010 | 0x15000000},  // 50p: frame 31 is the second of label 15
      {7, 0, 0, 1, 4, 0x42010000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.system);
    const CTimeCode tc(c.h, c.m, c.s, c.f, false, VrkTbx::VideoSystem(c.system));
    // The path need not exist, since the conversion is called without looking for a card.
    EXPECT_EQ(Updator("/x", 1, c.system).TimecodeToLtcValue(tc), c.value) << std::hex << Updator("/x", 1, c.system).TimecodeToLtcValue(tc);
  }
}

// The 12 label bytes must lie within the first 4096 bytes of the clip: at 4084 they end exactly
// there, at 4085 they end one byte too late. The rest of the UMID may run past that limit. A
// missing label throws, whereas a folder that isn't a card just gives false.
TEST(SxsStruct, DetectionAndTheUmid) {
  struct Case {
    const char* what;
    long umidAt;
    bool index;
    const char* folder;  // as the target names it
    bool card;
    bool throws;
  } cases[] = {
      {"card", 300, false, "Clip", true, false},
      {"any case, slashes", 300, false, "CLIP", true, false},
      {"label at 4084", 4084, false, "Clip", true, false},
      {"label from 4085 only", 4085, false, "Clip", true, true},
      {"no label", -1, false, "Clip", true, true},
      {"an INDEX.XML", 300, true, "Clip", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder is created with the same spelling the target uses, so the case also works on a
    // file system that tells upper from lower case.
    Card card("C0001", c.umidAt, c.folder);
    if (c.index) Write(card.root / "INDEX.XML", "<x/>");
    const std::string target = card.root.string() + "/" + c.folder + "/C0001.MXF";
    CSxsStructUpdator u = Updator(target);
    if (c.throws) {
      try {
        u.IsSxsStructure();
        ADD_FAILURE() << "no throw";
      } catch (const std::runtime_error& e) {
        // The whole text is compared, including the target exactly as it was passed in.
        EXPECT_EQ(std::string(e.what()),
                  "MEDIAPRO.XML could not be updated because no valid UMID was found in file '" + target + "'.");
      }
      continue;
    }
    EXPECT_EQ(u.IsSxsStructure(), c.card);
    if (!c.card) continue;
    EXPECT_EQ(u.ClipName(), "C0001");
    // 32 bytes written as two hex digits each; the first 24 digits are the 12 label bytes, in
    // lower case.
    EXPECT_EQ(u.Umid().size(), 64u);
    EXPECT_EQ(u.Umid().substr(0, 24), "060a2b340101010501010d13");
  }
  // No Clip folder in the path, or no MEDIAPRO.XML at its root.
  Card card;
  EXPECT_FALSE(Updator(card.root.string() + "/C0001.MXF").IsSxsStructure());
  fs::remove(card.root / "MEDIAPRO.XML");
  EXPECT_FALSE(Updator(card.Clip()).IsSxsStructure());
}

TEST(SxsStruct, NonRealTimeMetaAndOneMaterialPerClip) {
  Card card;
  // The second run uses a new updater on the same card, as a repeated job would. It must replace
  // the entry of the first run, hence two materials below and not three.
  for (int run = 0; run < 2; ++run) {
    CSxsStructUpdator u = Updator(card.Clip());
    ASSERT_TRUE(u.IsSxsStructure());
    u.WriteNonRealTimeMeta();
    u.UpdateMediaProfile();
  }
  xmlpp::DomParser m01;
  const std::string meta = Read(card.root / "Clip" / "C0001M01.XML");
  ASSERT_TRUE(m01.parse_buffer(meta.data(), meta.size())) << m01.error;
  const auto changes = Find(m01.document, "/NonRealTimeMeta/LtcChangeTable/LtcChange");
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0]->get_attribute_value("frameCount"), "0");
  EXPECT_EQ(changes[0]->get_attribute_value("value"), "00000010");
  // Pictures count from 0, so the last of 100 is 99, while the end value is the time code after
  // it: 100 pictures at 25 per second add 4 seconds.
  EXPECT_EQ(changes[1]->get_attribute_value("frameCount"), "99");
  EXPECT_EQ(changes[1]->get_attribute_value("value"), "00040010");  // after the last picture: 10:00:04:00
  EXPECT_EQ(changes[1]->get_attribute_value("status"), "end");
  EXPECT_EQ(Find(m01.document, "/NonRealTimeMeta/VideoFormat/VideoLayout")[0]->get_attribute_value("aspectRatio"), "4:3");
  EXPECT_EQ(Find(m01.document, "/NonRealTimeMeta/AudioFormat/AudioRecPort").size(), 8u);
  EXPECT_EQ(Find(m01.document, "/NonRealTimeMeta")[0]->get_attribute_value("lastUpdate"), "2026-01-01T00:00:00Z");

  xmlpp::DomParser profile;
  const std::string text = Read(card.root / "MEDIAPRO.XML");
  ASSERT_TRUE(profile.parse_buffer(text.data(), text.size())) << profile.error;
  const auto materials = Find(profile.document, "/MediaProfile/Contents/Material");
  ASSERT_EQ(materials.size(), 2u);
  EXPECT_EQ(materials[0]->get_attribute_value("uri"), "./Clip/C0002.MXF");
  const xmlpp::Element* mine = materials[1];
  EXPECT_EQ(mine->get_attribute_value("uri"), "./Clip/C0001.MXF");
  EXPECT_EQ(mine->get_attribute_value("dur"), "100");
  EXPECT_EQ(mine->get_attribute_value("fps"), "50i");
  EXPECT_EQ(mine->get_attribute_value("aspectRatio"), "16:9");
  EXPECT_EQ(mine->get_attribute_value("videoType"), "MPEG2HD50CBR_1920_1080_422P@HL");
  EXPECT_EQ(mine->get_attribute_value("audioType"), "LPCM24");
  EXPECT_EQ(Find(profile.document, "/MediaProfile/Contents/Material/RelevantInfo")[0]->get_attribute_value("uri"),
            "./Clip/C0001M01.XML");
  EXPECT_EQ(RootNames(card), (std::vector<std::string>{"Clip", "MEDIAPRO.XML"}));
}

TEST(SxsStruct, ClipNamesWithMarkupChangeNothingElse) {
  // Holds both kinds of quote, a less-than sign and a closing bracket, so it would break XML text
  // or a path expression into which it was pasted unescaped.
  const std::string name = "a\"b<c']";
  Card card(name);
  CSxsStructUpdator u = Updator(card.Clip(name));
  ASSERT_TRUE(u.IsSxsStructure());
  u.UpdateMediaProfile();
  // The second call has to find the entry of the first by this name; if the lookup failed, there
  // would be three materials.
  u.UpdateMediaProfile();
  xmlpp::DomParser profile;
  const std::string text = Read(card.root / "MEDIAPRO.XML");
  ASSERT_TRUE(profile.parse_buffer(text.data(), text.size())) << profile.error;
  const auto materials = Find(profile.document, "/MediaProfile/Contents/Material");
  ASSERT_EQ(materials.size(), 2u);
  EXPECT_EQ(materials[0]->get_attribute_value("uri"), "./Clip/C0002.MXF");
  EXPECT_EQ(materials[1]->get_attribute_value("uri"), "./Clip/" + name + ".MXF");
}

TEST(SxsStruct, MediaProfileFailuresAndRetries) {
  // Not parsing: five attempts, four waits of a second, the parser's text.
  {
    Card card;
    Write(card.root / "MEDIAPRO.XML", "<MediaProfile><Contents>");
    CSxsStructUpdator u = Updator(card.Clip());
    int waits = 0;
    u.sleep = [&](std::chrono::milliseconds ms) {
      EXPECT_EQ(ms.count(), 1000);
      ++waits;
    };
    ASSERT_TRUE(u.IsSxsStructure());
    EXPECT_THROW(u.UpdateMediaProfile(), std::runtime_error);
    EXPECT_EQ(waits, 4);
  }
  // Mended between attempts: entered.
  {
    Card card;
    Write(card.root / "MEDIAPRO.XML", "<MediaProfile>");
    CSxsStructUpdator u = Updator(card.Clip());
    // The first attempt fails on the broken text, the wait mends the file, and the next attempt
    // reads it afresh. An updater that kept the first text would never succeed.
    u.sleep = [&](std::chrono::milliseconds) { Write(card.root / "MEDIAPRO.XML", kProfile); };
    ASSERT_TRUE(u.IsSxsStructure());
    u.UpdateMediaProfile();
    EXPECT_NE(Read(card.root / "MEDIAPRO.XML").find("./Clip/C0001.MXF"), std::string::npos);
  }
  struct Case {
    const char* what;
    std::string profile;  // empty: a folder in its place
    const char* text;
  } cases[] = {
      {"a folder", "", "Could not open file MEDIAPRO.XML for writing."},
      {"no contents", "<MediaProfile><Properties/></MediaProfile>", "MEDIAPRO.XML is not valid."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Card card;
    // Shows that the card is recognised while its profile is still good, so the failure below
    // comes from the change made next.
    ASSERT_TRUE(Updator(card.Clip()).IsSxsStructure());
    if (c.profile.empty()) {
      fs::remove(card.root / "MEDIAPRO.XML");
      fs::create_directory(card.root / "MEDIAPRO.XML");
    } else {
      Write(card.root / "MEDIAPRO.XML", c.profile);
    }
    CSxsStructUpdator u = Updator(card.Clip());
    u.IsSxsStructure();
    try {
      u.UpdateMediaProfile();
      ADD_FAILURE() << "no throw";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.text);
    }
  }
  // A write that fails before the new file replaces the old: the old stays whole.
  {
    Card card;
    CSxsStructUpdator u = Updator(card.Clip());
    // Runs once the new content is ready but before it takes the old file's place, which makes it
    // the point to simulate a failed write.
    u.beforeReplace = [](const std::string&) { throw std::runtime_error("disk full"); };
    ASSERT_TRUE(u.IsSxsStructure());
    EXPECT_THROW(u.UpdateMediaProfile(), std::runtime_error);
    EXPECT_EQ(Read(card.root / "MEDIAPRO.XML"), kProfile);
    EXPECT_EQ(RootNames(card), (std::vector<std::string>{"Clip", "MEDIAPRO.XML"}));
  }
}

// Jobs that finish clips on one card at once, in threads of one process and
// in another process: every clip gets its entry.
TEST(SxsStruct, ClipsFinishedAtOnceAllEnterTheCard) {
  Card card;
  constexpr int kThreads = 4, kClips = 8;
  auto name = [](int worker, int clip) { return "W" + std::to_string(worker) + "C" + std::to_string(clip); };
  // Five workers, 0 to 4, get eight clips each; number 4 belongs to the other process. As copies
  // of one file the clips share the same UMID, so their entries can be told apart only by name.
  for (int w = 0; w <= kThreads; ++w)
    for (int c = 0; c < kClips; ++c) fs::copy_file(card.Clip(), card.Clip(name(w, c)));
  // Turns exceptions into false, because one that left a thread function would end the whole test
  // program, and the child process can report only through its exit code.
  auto enter = [&](int worker) {
    for (int c = 0; c < kClips; ++c) {
      try {
        CSxsStructUpdator u = Updator(card.Clip(name(worker, c)));
        if (!u.IsSxsStructure()) return false;
        u.UpdateMediaProfile();
      } catch (const std::exception&) {
        return false;
      }
    }
    return true;
  };
  // The other process first, while this one has no other thread.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // Leaves without destructors or exit handlers, so the child neither tears down the card the
  // parent still uses nor carries on with the test run.
  if (child == 0) ::_exit(enter(kThreads) ? 0 : 1);
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kThreads; ++w)
    threads.emplace_back([&, w] {
      if (!enter(w)) ++failed;
    });
  for (auto& t : threads) t.join();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit code of its own, so both conditions are needed.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(failed, 0);

  xmlpp::DomParser profile;
  const std::string text = Read(card.root / "MEDIAPRO.XML");
  ASSERT_TRUE(profile.parse_buffer(text.data(), text.size())) << profile.error;
  std::vector<std::string> uris;
  for (const xmlpp::Element* m : Find(profile.document, "/MediaProfile/Contents/Material"))
    uris.push_back(m->get_attribute_value("uri"));
  std::vector<std::string> want{"./Clip/C0002.MXF"};
  for (int w = 0; w <= kThreads; ++w)
    for (int c = 0; c < kClips; ++c) want.push_back("./Clip/" + name(w, c) + ".MXF");
  // The order of entries depends on which worker got in first, so both lists are sorted. Comparing
  // full lists of 41 also catches an entry lost or entered twice.
  std::sort(uris.begin(), uris.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(uris, want);
  EXPECT_EQ(RootNames(card), (std::vector<std::string>{"Clip", "MEDIAPRO.XML"}));
}

}  // namespace
