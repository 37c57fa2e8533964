// HLS playlists through the running program: a Delete and a Move take the
// playlist, its live twin and the segments it lists, read with the program's
// playlist reader; outside the media folders nothing is touched.
#include <gtest/gtest.h>

#include <map>

#include "testsupport/media.h"
#include "tests/e2e/E2eCase.h"
#include "zok/core/muxerutils/M3u8PlayList.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;

namespace {

// In FOLDER: three ffmpeg segments, "show.m3u8" (event) and
// "show.live.m3u8" (live) listing them, and "stray.ts" that no playlist lists.
// Answers every file by name with its bytes.
std::map<std::string, std::string> MakeHlsSet(const fs::path& folder) {
  fs::create_directories(folder);
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc2=size=160x120:rate=25 -t 6 -c:v mpeg2video -g 25 -f segment "
                           "-segment_time 2 -segment_format mpegts " + (folder / "seg%d.ts").string());
  fs::copy_file(folder / "seg0.ts", folder / "stray.ts");
  auto event = zok::CreateM3u8PlayList_Event();
  auto live = zok::CreateM3u8PlayList_Live();
  EXPECT_TRUE(event->Open((folder / "show.m3u8").string(), 2));
  EXPECT_TRUE(live->Open((folder / "show.live.m3u8").string(), 2));
  for (int i = 0; i < 3; ++i) {
    const auto segment = zok::CreateM3u8PlayListElement(2.0, "seg" + std::to_string(i) + ".ts");
    EXPECT_TRUE(event->AddElement(segment));
    EXPECT_TRUE(live->AddElement(segment));
  }
  EXPECT_TRUE(event->Close());
  EXPECT_TRUE(live->Close());
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(folder))
    files[e.path().filename().string()] = qvn::testsupport::ReadFile(e.path());
  EXPECT_EQ(files.size(), 6u);
  return files;
}

std::map<std::string, std::string> FilesOf(const fs::path& folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    files[e.path().filename().string()] = qvn::testsupport::ReadFile(e.path());
  return files;
}

TEST_F(E2eCase, DeleteOfAPlaylistRemovesItsLiveTwinAndSegmentsOnly) {
  const fs::path folder = program.Mapped("C:\\media\\hls");
  const auto before = MakeHlsSet(folder);
  const auto outcome = Run(JobEnvelope("DeleteMedia", "qvn:DeleteMediaJob",
                                       Source::File("C:\\media\\hls\\show.m3u8").xml, NextId()));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.jobType, "Delete");
  EXPECT_EQ(FilesOf(folder), (std::map<std::string, std::string>{{"stray.ts", before.at("stray.ts")}})) << Report();
}

TEST_F(E2eCase, MoveOfAPlaylistTakesItsLiveTwinAndSegments) {
  const fs::path folder = program.Mapped("C:\\media\\hls");
  auto moved = MakeHlsSet(folder);
  const std::string stray = moved.at("stray.ts");
  moved.erase("stray.ts");
  const auto outcome = Run(JobEnvelope("MoveFile", "qvn:MoveFileJob",
                                       "<Source xsi:type=\"entities:SourceMediaFile\" location=\"C:\\media\\hls\\show.m3u8\" "
                                       "isGrowing=\"false\"/><Dest filenameCollisionPolicy=\"Increment\" "
                                       "path=\"C:\\media\\moved\\\" filename=\"show.m3u8\"/>",
                                       NextId()));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.jobType, "Move");
  EXPECT_EQ(FilesOf(program.Mapped("C:\\media\\moved")), moved) << Report();
  EXPECT_EQ(FilesOf(folder), (std::map<std::string, std::string>{{"stray.ts", stray}}));
}

// A playlist reached through a link out of the media folders is refused at
// the door (30011); one that lists a segment outside its folder fails 4070;
// every file stays.
TEST_F(E2eCase, DeleteOfAPlaylistOutsideTheMediaFoldersIsRefused) {
  const fs::path outside = program.Scratch().File("outside");
  const auto outsideFiles = MakeHlsSet(outside);
  fs::create_directories(program.Mapped("C:\\media"));
  fs::create_directory_symlink(outside, program.Mapped("C:\\media\\link"));
  const fs::path inside = program.Mapped("C:\\media\\hls");
  auto insideFiles = MakeHlsSet(inside);
  qvn::testsupport::WriteFile(inside / "escape.m3u8", "#EXTINF:2.00000,\r\nseg0.ts\r\n#EXTINF:2.00000,\r\n../../../../" +
                                                          outside.filename().string() + "/seg1.ts");
  insideFiles["escape.m3u8"] = qvn::testsupport::ReadFile(inside / "escape.m3u8");
  const SoapReply refused = program.PostJob(
      JobEnvelope("DeleteMedia", "qvn:DeleteMediaJob", Source::File("C:\\media\\link\\show.m3u8").xml, NextId()));
  EXPECT_TRUE(refused.IsFault()) << refused.body;
  EXPECT_NE(refused.body.find("internalCode='30011'"), std::string::npos) << refused.body;
  const auto outcome =
      Run(JobEnvelope("DeleteMedia", "qvn:DeleteMediaJob", Source::File("C:\\media\\hls\\escape.m3u8").xml, NextId()));
  EXPECT_FALSE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.statusCode, 4070) << Report();
  EXPECT_EQ(FilesOf(outside), outsideFiles);
  EXPECT_EQ(FilesOf(inside), insideFiles);
}

}  // namespace
