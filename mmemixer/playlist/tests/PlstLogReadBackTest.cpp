/*
 * Builds an edit on a logging mixer, cuts the playlist lines out of the captured log, writes them
 * to a temporary file and parses that file back. Two recording handlers are then compared: one is
 * told by hand what each mixer call should turn into, the other is driven by the parser. Mixer
 * calls and expected calls go in pairs and in the same order, because the comparison covers the
 * sequence as well as the arguments.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "mmemixer/editreaders/PlstFileParser.h"
#include "mmemixer/editreaders/tests/RecordingEditHandler.h"
#include "mmemixer/playlist/MMEPlaylistMixer.h"
#include "mmemixer/playlist/tests/PlaylistTestSupport.h"
#include "testsupport/testsupport.h"

using playlisttest::PlaylistMixerTest;

namespace plst_log_read_back_test {
namespace {

using playlisttest::CLoggingMixer;

// The playlist lines of the captured log: what follows each line's prefix.
std::string PlaylistText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    const auto tag = line.find("[PLST");
    if (tag == std::string::npos) continue;
    // The closing bracket and three spaces are four characters, so "[PLST]   abc" yields "abc";
    // further spaces stay in the text.
    const auto body = line.find("]   ", tag);
    if (body == std::string::npos) continue;
    text += line.substr(body + 4) + '\n';
  }
  return text;
}

}  // namespace

// The lines the mixer logs while an edit is built read back, as a playlist
// file, to the calls that built it.
TEST_F(PlaylistMixerTest, LoggedPlaylistLinesReadBackToTheSameCalls) {
  CLoggingMixer mixer;
  CRecordingEditHandler expected;
  const int edit = mixer.CreateEdit(0, -1);
  const CTimeCode in(90000u, VrkTbx::VideoSystem(3), -1), duration(100u, VrkTbx::VideoSystem(3), -1);
  const std::vector<int> types{1, 0, 2};

  ASSERT_EQ(mixer.AddVideo(edit, "RGB 0 0 0", "vsrc_color", 0, 2000, &in, &duration, 1, 0), 1);
  // The first clip is expected to read back as four calls, with the system, resolution and aspect
  // ratio ahead of the clip itself.
  expected.SetVideoSystem(3);
  expected.SetVideoResolution(mixer.GetVideoResolution());
  expected.SetVideoAspectRatio(mixer.GetVideoAspectRatio(edit));
  expected.AddVideo(0, "RGB 0 0 0", "vsrc_color", 0, 2000, &in, &duration, 1, 0, 0);
  ASSERT_GT(mixer.AddVideoFx(edit, "fx_probe", 250.5, 1000, 1, "<config><a>1</a></config>"), 0);
  // The fifth argument goes into the mixer as 1 and is expected back as 0; the others return
  // unchanged.
  expected.AddVideoFx("fx_probe", 250.5, 1000, 0, "<config><a>1</a></config>");
  ASSERT_GT(mixer.AddVideoTransitionFx(edit, "fx_probe", 1000, 500, "<config/>"), 0);
  expected.AddVideoTransitionFx("fx_probe", 1000, 500, "<config/>");
  ASSERT_GT(mixer.AddVideoClipFx(edit, 1, "fx_probe", 40, 80, 0, "<config><b>x y</b></config>"), 0);
  expected.AddVideoClipFx(1, "fx_probe", 40, 80, 0, "<config><b>x y</b></config>");
  ASSERT_GT(mixer.AddAudio(edit, 2, "D:\\media\\a clip.wav", "asrc_ramp", 0, 2000, 1.25, 2, 3), 0);
  expected.AddAudio(2, "D:\\media\\a clip.wav", "asrc_ramp", 0, 2000, 1.25, 2, 3, 0);
  ASSERT_GT(mixer.AddAudioClipFx(edit, 1, "fx_probe", 100, 400, 0, "<config/>"), 0);
  expected.AddAudioClipFx(1, "fx_probe", 100, 400, 0, "<config/>");
  ASSERT_GT(mixer.AddAudioTrackFx(edit, 2, "fx_probe", 0, 2000, 0, "<config/>"), 0);
  expected.AddAudioTrackFx(2, "fx_probe", 0, 2000, 0, "<config/>");
  // The qualified name calls the base class's version directly, without virtual dispatch.
  mixer.CMMEComposer::SetAudioType(edit, &types);
  expected.SetAudioType(&types);
  mixer.SetInitialTC(edit, 90000u);
  expected.SetInitialTC(90000);
  mixer.SetAudioConversionID(edit, 7);
  expected.SetAudioConversionID(7);

  const std::string text = PlaylistText(m_log.Lines());
  // Searching backwards from position 0 can match only at the very start, so the header has to be
  // the first line.
  ASSERT_EQ(text.rfind("VRK_PLAYLISTMIXER 12\n", 0), 0u) << text;
  qvn::testsupport::TempDir dir;
  const std::string path = dir.FileString("edit.plst");
  // The unnamed stream is closed at the end of this statement, so the text is on disk before the
  // parser opens it.
  std::ofstream(path, std::ios::binary) << text;
  CRecordingEditHandler read;
  CPlstFileParser parser(&read);
  parser.Parse(path.c_str());
  EXPECT_EQ(read.calls, expected.calls) << text;
  EXPECT_EQ(parser.outputMask, 0);
}

}  // namespace plst_log_read_back_test
