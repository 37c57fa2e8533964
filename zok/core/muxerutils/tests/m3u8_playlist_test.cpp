/*
 * Checks the playlist writers against exact file bytes and the reader against both written and
 * hand-made text. Expected files are assembled from line lists, while the segments read back are
 * turned into plain values that compare exactly. Each test works in its own temporary folder,
 * which also lets some of them count the files left behind. Failure cases provoke missing folders,
 * blocked renames, a file size limit and oversized input. The last test hands real segments to
 * ffprobe as an outside judge.
 */
#include "zok/core/muxerutils/M3u8PlayList.h"

#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/media.h"
#include "testsupport/FileSizeLimit.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;
using qvn::testsupport::ReadFile;
using qvn::testsupport::TempDir;
using qvn::testsupport::WriteFile;

namespace {

// The break goes between lines, not after the last one, matching the writers, which leave no final
// line break.
std::string Lines(const std::vector<std::string>& lines, const char* newline = "\r\n") {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) text += (i ? newline : "") + lines[i];
  return text;
}

// The target duration is fixed at 10, so tests comparing with this header must open their playlist
// with 10.
std::vector<std::string> Header(unsigned sequence, bool event) {
  std::vector<std::string> lines{"#EXTM3U", "#EXT-X-TARGETDURATION:10", "#EXT-X-VERSION:3",
                                 "#EXT-X-MEDIA-SEQUENCE:" + std::to_string(sequence)};
  if (event) lines.push_back("#EXT-X-PLAYLIST-TYPE:EVENT");
  return lines;
}

// Takes the left side by value, so calls chain without changing the caller's list. A braced list
// cannot be an operand, which is why callers spell out the vector type.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Segment {
  double duration;
  std::string uri;
  // Compares durations exactly, with no tolerance, so an expected value must be the very double
  // the reader parses.
  bool operator==(const Segment&) const = default;
};

// Found by GoogleTest to print mismatches. The stream's default six significant digits can make
// two unequal durations look the same.
void PrintTo(const Segment& s, std::ostream* os) { *os << s.duration << " " << s.uri; }

// Copies the segments into values, since comparing the shared pointers would compare addresses.
std::vector<Segment> Read(const fs::path& playlist) {
  std::vector<Segment> out;
  for (const auto& e : zok::GetM3u8ElementsFromPlayListFile(playlist.string()))
    out.push_back({e->GetDuration(), e->GetUri()});
  return out;
}

TEST(M3u8PlayList, EventPlaylistGrowsByAppendingAndIsWrittenByteForByte) {
  TempDir dir("qvn-m3u8-");
  const fs::path path = dir.File("event.m3u8");
  // Old content longer than the new playlist: anything left of it would show that opening did not
  // truncate.
  WriteFile(path, std::string(4096, 'x'));
  auto playlist = zok::CreateM3u8PlayList_Event();
  ASSERT_TRUE(playlist->Open(path.string(), 10));
  // The header is already readable after opening, because each write is flushed.
  EXPECT_EQ(ReadFile(path), Lines(Header(0, true)));
  ASSERT_TRUE(playlist->AddElement(zok::CreateM3u8PlayListElement(6.0, "seg0.ts")));
  ASSERT_TRUE(playlist->AddElement(zok::CreateM3u8PlayListElement(4.5, "seg1.ts")));
  // Each element is on the disk before the playlist is closed.
  const std::vector<std::string> body{"#EXTINF:6.00000,", "seg0.ts", "#EXTINF:4.50000,", "seg1.ts"};
  EXPECT_EQ(ReadFile(path), Lines(Header(0, true) + body));
  ASSERT_TRUE(playlist->Close());
  EXPECT_EQ(ReadFile(path), Lines({"#EXTM3U", "#EXT-X-TARGETDURATION:10", "#EXT-X-VERSION:3", "#EXT-X-MEDIA-SEQUENCE:0",
                                   "#EXT-X-PLAYLIST-TYPE:EVENT", "#EXTINF:6.00000,", "seg0.ts", "#EXTINF:4.50000,",
                                   "seg1.ts", "#EXT-X-ENDLIST"}));
}

TEST(M3u8PlayList, LivePlaylistListsTheFiveNewestAndCountsTheDropped) {
  TempDir dir("qvn-m3u8-");
  const fs::path path = dir.File("live.m3u8");
  auto playlist = zok::CreateM3u8PlayList_Live();
  ASSERT_TRUE(playlist->Open(path.string(), 10));
  EXPECT_FALSE(fs::exists(path)) << "nothing is written before the first segment";
  std::vector<std::string> listed;
  // Six segments for five places: the last addition drops s1, so s2 to s6 remain and the sequence
  // number is 1.
  for (int i = 1; i <= 6; ++i) {
    ASSERT_TRUE(playlist->AddElement(zok::CreateM3u8PlayListElement(6.006, "s" + std::to_string(i) + ".ts")));
    if (i == 1) {
      EXPECT_EQ(ReadFile(path), Lines(Header(0, false) + std::vector<std::string>{"#EXTINF:6.00600,", "s1.ts"}));
    }
  }
  for (int i = 2; i <= 6; ++i) listed = listed + std::vector<std::string>{"#EXTINF:6.00600,", "s" + std::to_string(i) + ".ts"};
  EXPECT_EQ(ReadFile(path), Lines(Header(1, false) + listed));
  // The seventh drops s2 and raises the sequence to 2. Closing adds no segment; it rewrites the
  // same window with the end tag.
  ASSERT_TRUE(playlist->AddElement(zok::CreateM3u8PlayListElement(1, "s7.ts")));
  ASSERT_TRUE(playlist->Close());
  std::vector<std::string> last;
  for (int i = 3; i <= 6; ++i) last = last + std::vector<std::string>{"#EXTINF:6.00600,", "s" + std::to_string(i) + ".ts"};
  EXPECT_EQ(ReadFile(path), Lines(Header(2, false) + last +
                                  std::vector<std::string>{"#EXTINF:1.00000,", "s7.ts", "#EXT-X-ENDLIST"}));
  // The text went through the temporary file of the same folder, which is gone.
  EXPECT_FALSE(fs::exists(dir.File("live.m3u8.tmp")));
  // One entry in the folder, the playlist itself, so no temporary file under any other name
  // remains either.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(M3u8PlayList, LivePlaylistClosedWithoutSegmentsHoldsTheHeaderAndTheEndTag) {
  TempDir dir("qvn-m3u8-");
  // A name without an extension, for which the temporary name is made by appending to the whole
  // path. Closing does the first and only write here.
  const fs::path path = dir.File("empty");
  auto playlist = zok::CreateM3u8PlayList_Live();
  ASSERT_TRUE(playlist->Open(path.string(), 10));
  ASSERT_TRUE(playlist->Close());
  EXPECT_EQ(ReadFile(path), Lines(Header(0, false) + std::vector<std::string>{"#EXT-X-ENDLIST"}));
}

TEST(M3u8PlayList, WritesThatCannotReachTheDiskAnswerFalse) {
  TempDir dir("qvn-m3u8-");
  const std::string missing = dir.FileString("no/such/folder/a.m3u8");
  auto event = zok::CreateM3u8PlayList_Event();
  // The header cannot be written to a stream that did not open. Later calls fail as well, since
  // each tries a write on that stream.
  EXPECT_FALSE(event->Open(missing, 10));
  EXPECT_FALSE(event->AddElement(zok::CreateM3u8PlayListElement(1, "a.ts")));
  EXPECT_FALSE(event->Close());
  auto live = zok::CreateM3u8PlayList_Live();
  // Opening a live playlist just remembers the path, so the missing folder is first noticed when a
  // segment is added.
  EXPECT_TRUE(live->Open(missing, 10));
  EXPECT_FALSE(live->AddElement(zok::CreateM3u8PlayListElement(1, "a.ts")));
  // A null segment is refused before it reaches the window or the disk.
  EXPECT_FALSE(live->AddElement(nullptr));
  // A rename that keeps failing (a folder in the way) leaves no temporary file.
  fs::create_directory(dir.File("busy.m3u8"));
  // With a file inside, the folder is not empty, so it cannot be replaced by the rename.
  WriteFile(dir.File("busy.m3u8") / "x", "x");
  auto blocked = zok::CreateM3u8PlayList_Live();
  ASSERT_TRUE(blocked->Open(dir.FileString("busy.m3u8"), 10));
  EXPECT_FALSE(blocked->AddElement(zok::CreateM3u8PlayListElement(1, "a.ts")));
  EXPECT_FALSE(fs::exists(dir.File("busy.m3u8.tmp")));
}

// A rewrite the disk cuts short leaves the last whole playlist for readers.
TEST(M3u8PlayList, ALiveRewriteCutShortKeepsTheLastWholePlaylist) {
  TempDir dir("qvn-m3u8-");
  const fs::path path = dir.File("live.m3u8");
  auto playlist = zok::CreateM3u8PlayList_Live();
  ASSERT_TRUE(playlist->Open(path.string(), 10));
  ASSERT_TRUE(playlist->AddElement(zok::CreateM3u8PlayListElement(6.006, "s1.ts")));
  const std::string whole = ReadFile(path);
  {
    // The limit equals the size of the one-segment playlist. The next text holds two segments and
    // is longer, so writing its temporary file must fail partway.
    qvn::testsupport::ScopedFileSizeLimit full(whole.size());
    ASSERT_TRUE(full.Ok());
    EXPECT_FALSE(playlist->AddElement(zok::CreateM3u8PlayListElement(6.006, "s2.ts")));
  }
  // The rename was never reached, so the old text is intact; the single folder entry shows the
  // partial temporary file was removed.
  EXPECT_EQ(ReadFile(path), whole);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(M3u8PlayList, ReadingBackGivesTheSegmentsRoundedToFiveDecimals) {
  TempDir dir("qvn-m3u8-");
  // The middle duration has more than five decimals and is written as 4.12346, which is what comes
  // back. The URIs also cover a space and a subfolder.
  const std::vector<Segment> written{{6.006, "seg0.ts"}, {4.123456789, "seg 1.ts"}, {10, "sub/seg2.ts"}};
  const std::vector<Segment> expected{{6.006, "seg0.ts"}, {4.12346, "seg 1.ts"}, {10, "sub/seg2.ts"}};
  // Three segments fit in the live window, so both kinds must give the same list.
  for (bool live : {false, true}) {
    const fs::path path = dir.File(live ? "live.m3u8" : "event.m3u8");
    auto playlist = live ? zok::CreateM3u8PlayList_Live() : zok::CreateM3u8PlayList_Event();
    ASSERT_TRUE(playlist->Open(path.string(), 10));
    for (const Segment& s : written) ASSERT_TRUE(playlist->AddElement(zok::CreateM3u8PlayListElement(s.duration, s.uri)));
    ASSERT_TRUE(playlist->Close());
    EXPECT_EQ(Read(path), expected) << path;
    const auto elements = zok::GetM3u8ElementsFromPlayListFile(path.string());
    // The reader's values are added in list order, as in the expected sum, starting from 0.
    EXPECT_DOUBLE_EQ(zok::GetWholeM3u8ElementsDuration(elements), 6.006 + 4.12346 + 10);
  }
  EXPECT_EQ(zok::GetWholeM3u8ElementsDuration({}), 0);
}

// What the reader takes of text it did not write.
TEST(M3u8PlayList, ReaderTakesExactlyTheFiveDecimalTsSegments) {
  // Each case is a text and the segments expected from it. In "10000000" the pattern's free
  // character takes the third digit: "10", "0", "00000". The whole text then converts to 1e7.
  // "10.000000" fails because a sixth decimal stands where the comma must be. After a failed tag
  // the search resumes one character on, which finds the second tag in "#EXTINF:#EXTINF:3.00000".
  // After a match it resumes right behind ".ts", so a tag on the same line as a URI still counts.
  struct Case {
    const char* name;
    std::string text;
    std::vector<Segment> segments;
  } cases[] = {
      {"LF line breaks", "#EXTM3U\n#EXTINF:2.50000,\na.ts\n#EXTINF:1.00000,\nb.ts\n#EXT-X-ENDLIST\n",
       {{2.5, "a.ts"}, {1, "b.ts"}}},
      {"one decimal, as other tools write", "#EXTINF:10.0,\na.ts\n#EXTINF:10.000000,\nb.ts\n", {}},
      {"not a .ts segment", "#EXTINF:1.00000,\na.aac\n#EXTINF:2.00000,\nb.ts", {{2, "b.ts"}}},
      {"the URI ends at the last .ts of its line", "#EXTINF:1.00000,\nx.ts.y.ts?z\n", {{1, "x.ts.y.ts"}}},
      {"a URI of only .ts", "#EXTINF:1.00000,\n.ts\n", {}},
      {"a digit as the point", "#EXTINF:10000000,\na.ts", {{1e7, "a.ts"}}},
      {"a title after the comma", "#EXTINF:1.00000,title\na.ts\n", {}},
      {"a lone CR ends the URI", "#EXTINF:1.00000,\r\na.ts\rb.ts\n", {{1, "a.ts"}}},
      {"a lone CR is no line break", "#EXTINF:1.00000,\ra.ts\n", {}},
      {"the next tag right after a URI", "#EXTINF:1.00000,\na.ts#EXTINF:2.00000,\nb.ts", {{1, "a.ts"}, {2, "b.ts"}}},
      {"a failed tag, then a good one", "#EXTINF:#EXTINF:3.00000,\nc.ts", {{3, "c.ts"}}},
      {"empty", "", {}},
  };
  TempDir dir("qvn-m3u8-");
  for (const Case& c : cases) {
    WriteFile(dir.File("p.m3u8"), c.text);
    EXPECT_EQ(Read(dir.File("p.m3u8")), c.segments) << c.name;
  }
}

TEST(M3u8PlayList, UnreadablePlaylistsThrow) {
  TempDir dir("qvn-m3u8-");
  // Returns the exception's text, or "no exception" when the read succeeds, so one comparison
  // checks both that it threw and what it said.
  auto message = [](const std::string& path) -> std::string {
    try {
      zok::GetM3u8ElementsFromPlayListFile(path);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "no exception";
  };
  EXPECT_EQ(message(dir.FileString("missing.m3u8")), "Failed to load playlist file");
  EXPECT_EQ(message(dir.FileString("")), "Failed to load playlist file") << "a folder";
  // A file past the bound is refused whole, not cut.
  std::string big = "#EXTINF:1.00000,\na.ts\n";
  // One byte over the bound. The valid segment at the front would be returned if the reader cut
  // the file instead of refusing it.
  big.resize(zok::kMaxM3u8PlayListBytes + 1, ' ');
  WriteFile(dir.File("big.m3u8"), big);
  EXPECT_EQ(message(dir.FileString("big.m3u8")), "Failed to load playlist file");
  // Exactly at the bound is still accepted; the padding spaces after the segment match nothing.
  big.resize(zok::kMaxM3u8PlayListBytes);
  WriteFile(dir.File("big.m3u8"), big);
  EXPECT_EQ(Read(dir.File("big.m3u8")), (std::vector<Segment>{{1, "a.ts"}}));
  // A duration the pattern takes but that is no number.
  WriteFile(dir.File("odd.m3u8"), "#EXTINF:1x00000,\na.ts");
  // The pattern's free character takes the "x", and the conversion then rejects "1x00000". This
  // exception is not a std::runtime_error, so the helper above would not catch it.
  EXPECT_THROW(zok::GetM3u8ElementsFromPlayListFile(dir.FileString("odd.m3u8")), boost::bad_lexical_cast);
}

TEST(M3u8PlayList, ElementsCompareByExactDurationAndUri) {
  const auto a = zok::CreateM3u8PlayListElement(6.006, "a.ts");
  const auto copy = zok::CreateM3u8PlayListElement(a);
  // Compares the pointers: the copy must be a separate object, and only then does the equality
  // check below say anything about the values.
  ASSERT_NE(copy, a);
  EXPECT_TRUE(copy->IsEqual(*a));
  // Both durations would be written as 6.00600, yet they differ as doubles, and the comparison
  // does not round.
  EXPECT_FALSE(a->IsEqual(*zok::CreateM3u8PlayListElement(6.00600001, "a.ts")));
  EXPECT_FALSE(a->IsEqual(*zok::CreateM3u8PlayListElement(6.006, "A.ts")));
}

// ffprobe reads both kinds over real segments; the duration is their sum.
TEST(M3u8PlayList, FfprobeReadsBothKinds) {
  TempDir dir("qvn-m3u8-");
  // Five seconds with a key frame every 25 frames, that is each second, can be cut at 2 and 4
  // seconds, giving three segments.
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc2=size=160x120:rate=25 -t 5 -c:v mpeg2video -g 25 -f segment "
                           "-segment_time 2 -segment_format mpegts " + dir.FileString("seg%d.ts"));
  zok::M3u8PlayListElements segments;
  // Numbering starts at 0 and the loop ends at the first missing file; the count check below
  // catches a run that made too few or too many.
  for (int i = 0; fs::exists(dir.File("seg" + std::to_string(i) + ".ts")); ++i) {
    const std::string name = "seg" + std::to_string(i) + ".ts";
    const auto r = qvn::testsupport::RunCommand({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                                 "default=nw=1:nk=1", dir.FileString(name)});
    ASSERT_TRUE(r.Ok()) << r.err;
    // The measured duration goes in, not the nominal two seconds; strtod stops at the line break
    // after the number.
    segments.push_back(zok::CreateM3u8PlayListElement(std::strtod(r.out.c_str(), nullptr), name));
  }
  ASSERT_EQ(segments.size(), 3u);
  for (bool live : {false, true}) {
    const fs::path path = dir.File(live ? "live.m3u8" : "event.m3u8");
    auto playlist = live ? zok::CreateM3u8PlayList_Live() : zok::CreateM3u8PlayList_Event();
    ASSERT_TRUE(playlist->Open(path.string(), 2));
    for (const auto& s : segments) ASSERT_TRUE(playlist->AddElement(s));
    // Closing adds the end tag, which marks the live list as finished so that a total duration can
    // be given for it.
    ASSERT_TRUE(playlist->Close());
    const auto r = qvn::testsupport::RunCommand({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                                 "default=nw=1:nk=1", path.string()});
    ASSERT_TRUE(r.Ok()) << r.err;
    // The margin covers rounding each segment to five decimals and any small difference in how
    // ffprobe reports the total.
    EXPECT_NEAR(std::strtod(r.out.c_str(), nullptr), zok::GetWholeM3u8ElementsDuration(segments), 0.05) << path;
  }
}

}  // namespace
