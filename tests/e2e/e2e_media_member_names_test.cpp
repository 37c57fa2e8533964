// Clips that name their own files: a Move or a Delete of a QuickTime
// reference movie or of a P2 clip whose names lead out of the clip's folder
// (back up, absolute, through a link) is refused, and nothing outside the
// folder is touched.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "tests/e2e/E2eCase.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;
namespace ts = qvn::testsupport;

namespace {

// Every file below FOLDER (links as themselves, by their target), by path.
std::map<std::string, std::string> Tree(const fs::path& folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), folder).string();
    if (it->is_symlink())
      files[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file())
      files[rel] = ts::ReadFile(it->path());
    else
      files[rel] = "/";
  }
  return files;
}

class MemberNames : public E2eCase {
 protected:
  MemberNames() {
    fs::create_directories(outside / "deep");
    ts::WriteFile(outside / "keep.wav", "victim");
    ts::WriteFile(outside / "0001AB.MXF", "victim");
    ts::WriteFile(outside / "0001AB00.MXF", "victim");
  }
  JobOutcome Delete(const fs::path& clip) { return Run(DeleteMediaEnvelope(NextId(), Windows(clip))); }
  JobOutcome Move(const fs::path& clip) {
    return Run(MoveFileEnvelope(NextId(), Windows(clip), "C:\\media\\moved\\", clip.filename().string()));
  }

  const fs::path outside = program.Scratch().File("outside");
};

TEST_F(MemberNames, AReferenceMovieNamingSoundOutsideItsFolderIsNeitherMovedNorDeleted) {
  const fs::path folder = program.Mapped("C:\\media\\ref");
  fs::create_directories(folder);
  fs::create_directory_symlink(outside / "deep", folder / "deep");
  fs::create_directory_symlink(outside, folder / "link");
  fs::create_symlink(outside / "keep.wav", folder / "alias.wav");
  const fs::path media = folder / "media.mov";
  ts::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=r=48000 -t 0.2 -c:v dvvideo -pix_fmt yuv420p "
             "-c:a pcm_s16le '" + media.string() + "'");
  const std::string original = ts::ReadFile(media);
  const struct {
    const char* what;
    std::string name;
  } cases[] = {
      // As written "deep/../keep.wav" is a name in the folder; it leads
      // through the link to the folder above the link's target.
      {"back up out of a link", "deep/../keep.wav"},
      {"back up", fs::relative(outside, folder).string() + "/keep.wav"},
      {"absolute", (outside / "keep.wav").string()},
      {"through a link", "link/keep.wav"},
      {"a link to a file outside", "alias.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path movie = folder / "ref.mov";
    ts::WriteFile(movie, WithDataReferences(original, {{"vide", "media.mov"}, {"soun", c.name}}));
    const auto outsideBefore = Tree(outside);
    const auto insideBefore = Tree(folder);
    for (bool move : {false, true}) {
      const JobOutcome outcome = move ? Move(movie) : Delete(movie);
      EXPECT_FALSE(outcome.Done()) << Report();
      EXPECT_EQ(Tree(outside), outsideBefore) << Report();
      EXPECT_EQ(Tree(folder), insideBefore) << Report();
    }
  }
  EXPECT_TRUE(Tree(program.Mapped("C:\\media\\moved")).empty());
  // Named in its folder, the sound goes with the movie.
  const auto outsideBefore = Tree(outside);
  ts::WriteFile(folder / "ref.mov", WithDataReferences(original, {{"vide", "media.mov"}, {"soun", "media.mov"}}));
  ASSERT_TRUE(Delete(folder / "ref.mov").Done()) << Report();
  EXPECT_FALSE(fs::exists(folder / "ref.mov"));
  EXPECT_FALSE(fs::exists(media));
  EXPECT_EQ(Tree(outside), outsideBefore);
}

// A card whose video folder, or one of whose sound files, is a link out of
// the card.
TEST_F(MemberNames, AP2ClipWhoseEssenceLeadsOutOfTheCardIsNeitherMovedNorDeleted) {
  const fs::path contents = program.Mapped("C:\\media\\card\\CONTENTS");
  for (const char* f : {"CLIP", "AUDIO", "VIDEO"}) fs::create_directories(contents / f);
  const fs::path xml = contents / "CLIP" / "0001AB.XML";
  ts::WriteFile(xml,
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<P2Main xmlns=\"urn:schemas-Professional-Plug-in:P2:ClipMetadata:v3.1\"><ClipContent>"
                "<ClipName>0001AB</ClipName><Duration>10</Duration><EditUnit>1/25</EditUnit><EssenceList><Video>"
                "<Codec>DV25_420</Codec><FrameRate>50i</FrameRate><StartTimecode>10:00:00:00</StartTimecode></Video>"
                "<Audio><SamplingRate>48000</SamplingRate></Audio></EssenceList></ClipContent></P2Main>\n");
  ts::WriteFile(contents / "VIDEO" / "0001AB.MXF", "video");
  ts::WriteFile(contents / "AUDIO" / "0001AB00.MXF", "audio");
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"the video folder", [&] {
         fs::rename(contents / "VIDEO", contents / "VIDEO.real");
         fs::create_directory_symlink(outside, contents / "VIDEO");
       }},
      {"a sound file", [&] {
         fs::remove(contents / "VIDEO");
         fs::rename(contents / "VIDEO.real", contents / "VIDEO");
         fs::rename(contents / "AUDIO" / "0001AB00.MXF", contents / "AUDIO" / "real.MXF");
         fs::create_symlink(outside / "0001AB00.MXF", contents / "AUDIO" / "0001AB00.MXF");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    const auto outsideBefore = Tree(outside);
    const auto cardBefore = Tree(contents);
    for (bool move : {false, true}) {
      const JobOutcome outcome = move ? Move(xml) : Delete(xml);
      EXPECT_FALSE(outcome.Done()) << Report();
      EXPECT_EQ(Tree(outside), outsideBefore) << Report();
      EXPECT_EQ(Tree(contents), cardBefore) << Report();
    }
  }
  // With its essence in the card, the clip goes whole.
  fs::remove(contents / "AUDIO" / "0001AB00.MXF");
  fs::rename(contents / "AUDIO" / "real.MXF", contents / "AUDIO" / "0001AB00.MXF");
  const auto outsideBefore = Tree(outside);
  ASSERT_TRUE(Delete(xml).Done()) << Report();
  for (const char* f : {"CLIP/0001AB.XML", "VIDEO/0001AB.MXF", "AUDIO/0001AB00.MXF"})
    EXPECT_FALSE(fs::exists(contents / f)) << f;
  EXPECT_EQ(Tree(outside), outsideBefore);
}

}  // namespace
