// The files that go with a clip: a Move or a Delete takes the quadrants of a
// 4k set and the other eye of a 3D pair, named after the clip's file, and
// never the namesakes in folders named like quadrants or eyes; a reference
// movie reads its sound from a folder beside its own inside the roots, and
// fails naming a reference it cannot read.
#include <gtest/gtest.h>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "tests/e2e/E2eCase.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;
namespace ts = qvn::testsupport;

namespace {

constexpr int kFrames = 10;

class ClipCompanions : public E2eCase {
 protected:
  ClipCompanions() : clip(Fixture("clip.mxf", MakeD10, kFrames)), bytes(ts::ReadFile(clip)) {}
  // A copy of the clip as the Windows path PATH.
  fs::path Place(const std::string& path) {
    const fs::path at = program.Mapped(path);
    fs::create_directories(at.parent_path());
    ts::WriteFile(at, bytes);
    return at;
  }
  JobOutcome Move(const fs::path& file) {
    return Run(MoveFileEnvelope(NextId(), Windows(file), "C:\\media\\moved\\", file.filename().string()));
  }
  JobOutcome Delete(const fs::path& file) { return Run(DeleteMediaEnvelope(NextId(), Windows(file))); }
  std::vector<std::string> Moved() const {
    std::vector<std::string> names;
    for (const fs::path& f : FilesIn("C:\\media\\moved")) names.push_back(f.filename().string());
    return names;
  }

  const fs::path clip;
  const std::string bytes;
};

// Folders named like the quadrants of a 4k set hold clips of their own.
TEST_F(ClipCompanions, AMoveOfAClipInAQuadrantNamedFolderMovesThatClipOnly) {
  const fs::path own = Place("C:\\media\\show.4kTL.day\\clip.mxf");
  std::vector<fs::path> others;
  for (const char* q : {"4kTR", "4kBL", "4kBR"}) others.push_back(Place(std::string("C:\\media\\show.") + q + ".day\\clip.mxf"));
  ASSERT_TRUE(Move(own).Done()) << Report();
  EXPECT_FALSE(fs::exists(own));
  EXPECT_EQ(Moved(), std::vector<std::string>{"clip.mxf"}) << Report();
  for (const fs::path& f : others) EXPECT_EQ(ts::ReadFile(f), bytes) << f;
}

// A folder named like the left eye of a 3D pair holds clips of its own.
TEST_F(ClipCompanions, ADeleteOfAClipInAnEyeNamedFolderDeletesThatClipOnly) {
  const fs::path own = Place("C:\\media\\take_3D0\\clip.mxf");
  const fs::path other = Place("C:\\media\\take_3D1\\clip.mxf");
  ASSERT_TRUE(Delete(own).Done()) << Report();
  EXPECT_FALSE(fs::exists(own));
  EXPECT_EQ(ts::ReadFile(other), bytes);
}

// A 4k set and a 3D pair named in their files go together, each from its
// own folder; a namesake set in a sibling folder stays.
TEST_F(ClipCompanions, A4kSetAndA3DPairNamedInTheirFilesGoTogether) {
  std::vector<fs::path> set, sibling;
  for (const char* q : {"4kTL", "4kTR", "4kBL", "4kBR"}) {
    set.push_back(Place(std::string("C:\\media\\show.4kTL.day\\clip.") + q + ".mxf"));
    sibling.push_back(Place(std::string("C:\\media\\show.4kTR.day\\clip.") + q + ".mxf"));
  }
  ASSERT_TRUE(Move(set[0]).Done()) << Report();
  for (const fs::path& f : set) EXPECT_FALSE(fs::exists(f)) << f;
  EXPECT_EQ(Moved(), (std::vector<std::string>{"clip.4kBL.mxf", "clip.4kBR.mxf", "clip.4kTL.mxf", "clip.4kTR.mxf"}))
      << Report();
  for (const fs::path& f : sibling) EXPECT_EQ(ts::ReadFile(f), bytes) << f;

  const fs::path left = Place("C:\\media\\take_3D0\\pair_3D0.mxf");
  const fs::path right = Place("C:\\media\\take_3D0\\pair_3D1.mxf");
  const fs::path otherRight = Place("C:\\media\\take_3D1\\pair_3D1.mxf");
  ASSERT_TRUE(Delete(left).Done()) << Report();
  EXPECT_FALSE(fs::exists(left));
  EXPECT_FALSE(fs::exists(right));
  EXPECT_EQ(ts::ReadFile(otherRight), bytes);
}

// A reference movie beside the movie it names for its pictures, whose sound
// track names SOUND.
class SoundReference : public E2eCase {
 protected:
  SoundReference() {
    fs::create_directories(folder);
    fs::create_directories(program.Mapped("C:\\media\\audio"));
    ts::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25:d=0.4 -f lavfi -i sine=r=48000:f=440:d=0.4 -t 0.4 "
               "-c:v dvvideo -pix_fmt yuv422p -ac 2 -c:a pcm_s16le -f mov '" + media.string() + "'");
    original = ts::ReadFile(media);
  }
  void WriteMovie(const std::string& sound) {
    ts::WriteFile(movie, WithDataReferences(original, {{"vide", "media.mov"}, {"soun", sound}}));
  }
  JobOutcome Rewrap() {
    return Run(TransferEnvelope(NextId(), Source::File(Windows(movie)),
                                {Dest::File("C:\\e2e\\out\\", "MXF_OP1A_SMPTE", "rewrapped")}));
  }

  const fs::path folder = program.Mapped("C:\\media\\ref");
  const fs::path media = folder / "media.mov";
  const fs::path movie = folder / "ref.mov";
  std::string original;
};

TEST_F(SoundReference, SoundInASiblingFolderIsRewrappedSampleForSample) {
  ts::WriteFile(program.Mapped("C:\\media\\audio\\sound.mov"), original);
  WriteMovie("../audio/sound.mov");
  const fs::path out = RewrapToOneFile(movie, "MXF_OP1A_SMPTE");
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(FrameMd5s(out), FrameMd5s(media));
  ASSERT_EQ(Probe(out).audioChannels, 4);
  for (int ch = 0; ch < 2; ++ch) {
    SCOPED_TRACE(ch);
    const std::string written = ChannelSamples(out, ch);
    EXPECT_EQ(written.size(), 4u * 48000u * kFrames / 25u);
    EXPECT_EQ(written, ChannelSamples(media, ch));
  }
}

// Sound outside every root, or missing: the job fails as a source that
// cannot be opened, names the reference and writes nothing.
TEST_F(SoundReference, SoundOutsideTheRootsOrMissingFailsTheJobNamingIt) {
  const fs::path outside = program.Scratch().File("outside");
  fs::create_directories(outside);
  ts::WriteFile(outside / "sound.mov", original);
  fs::create_directory_symlink(outside, program.Mapped("C:\\media\\link"));
  for (const std::string& sound : {fs::relative(outside, folder).string() + "/sound.mov",
                                   std::string("../link/sound.mov"), std::string("../audio/gone.mov")}) {
    SCOPED_TRACE(sound);
    WriteMovie(sound);
    const JobOutcome outcome = Rewrap();
    EXPECT_FALSE(outcome.Done()) << Report();
    EXPECT_EQ(outcome.statusCode, 4500) << Report();
    EXPECT_NE(Report().find("sound reference \"" + sound + "\""), std::string::npos) << Report();
    EXPECT_TRUE(FilesIn("C:\\e2e\\out").empty()) << Report();
  }
}

}  // namespace
