// The audio source's option words, the layout groups against a file's
// channels and the older "--audio" channel map.
#include <gtest/gtest.h>

#include <string>

#include "plugins/sources/framework/AudioOpenOptions.h"
#include "testsupport/testsupport.h"

namespace {

// Each row starts from fresh options, so no value carries over from the row before. A --tce of 80
// gives file type 29 wherever it stands, while --tce=12 leaves the type from --filetype alone. A
// longer word that only begins like --0BasedTC does not switch zero-based timecode on.
TEST(AudioOpenOptions, FileTypeSelectionAndTokenWords) {
  struct Case {
    const char* args;
    int fileType;
    bool multitrack, zeroBased, legacy, selection;
  };
  for (const Case& c : {
           Case{"--filetype=5 --tce=80", 29, false, false, false, false},  // --tce=80 overrides --filetype
           Case{"--tce=80;--filetype=5", 29, false, false, false, false},
           Case{"--filetype=5 --tce=12", 5, false, false, false, false},
           Case{"-FILETYPE=7", 7, false, false, false, false},
           Case{"--audio_select=multitrack --0BasedTC", 0, true, true, false, true},
           Case{"--0BasedTCx --forcelegacy", 0, false, false, true, false},
           Case{nullptr, 0, false, false, false, false},
       }) {
    SCOPED_TRACE(c.args ? c.args : "(null)");
    CAudioOpenOptions o;
    std::string error;
    ASSERT_TRUE(ReadAudioOpenOptions("/m/clip.mxf", c.args, o, error)) << error;
    EXPECT_EQ(o.mediaPath, "/m/clip.mxf");
    // The table holds plain numbers, so the expected one goes through MediaFileOf before it is
    // compared.
    EXPECT_EQ(o.fileType, qvn::media::MediaFileOf(c.fileType));
    EXPECT_EQ(o.multitrack, c.multitrack);
    EXPECT_EQ(o.zeroBasedTc, c.zeroBased);
    EXPECT_EQ(o.forceLegacy, c.legacy);
    EXPECT_EQ(o.hasSelection, c.selection);
  }
  CAudioOpenOptions o;
  std::string error;
  ASSERT_TRUE(ReadAudioOpenOptions("/m/a.mov", "--audio_mono_m_stereo_0_1", o, error));
  // The mono group and the stereo pair each make one entry, and the m in place of a channel number
  // becomes the muted mark.
  ASSERT_EQ(o.groups.size(), 2u);
  EXPECT_EQ(o.groups[0].channels.at(0), CAudioLayoutSuffixes::kMuted);
}

// The C: paths are expected under C in the scoped root, with backslashes turned to slashes. An
// empty path in the table stands for a refusal, which must also fill in the error text.
TEST(AudioOpenOptions, WavFilePathIsMappedQuotedOrNotAndRefusedOutside) {
  qvn::testsupport::ScopedRoot root;
  struct Case {
    const char* args;
    std::string path;  // empty: refused
  };
  for (const Case& c : {
           Case{"--WAVFile \"C:\\media\\my take.wav\" --tce=80", (root.Root() / "C/media/my take.wav").string()},
           Case{"--WAVFile C:\\media\\take.wav --filetype=3", (root.Root() / "C/media/take.wav").string()},
           Case{"--WAVFile /etc/passwd", ""},
           Case{"--WAVFile C:\\..\\..\\etc\\passwd", ""},
           Case{"--WAVFile \"C:\\no end", ""},
           Case{"--WAVFile", ""},
       }) {
    SCOPED_TRACE(c.args);
    CAudioOpenOptions o;
    std::string error;
    const bool ok = ReadAudioOpenOptions("/m/clip.mxf", c.args, o, error);
    EXPECT_EQ(ok, !c.path.empty()) << error;
    if (ok) {
      EXPECT_EQ(o.mediaPath, c.path);
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(AudioOpenOptions, GroupsFitTheFilesChannels) {
  CAudioLayoutSuffixes layout;
  AudioLayoutGroups groups = layout.Parse("--audio_stereo_0_1_stereo_2_7_audio51_0_1_2_3_4_5_mono_m_mono_3");
  ASSERT_EQ(groups.size(), 5u);
  // The groups are changed in place and none is removed, so the indexes below still match the
  // parsed order. With four channels, only 0 to 3 exist.
  FitLayoutGroups(groups, 4);
  EXPECT_EQ(groups[0].channelCount, 2);  // inside: kept
  EXPECT_EQ(groups[1].kind, CAudioLayout::kStereo);
  EXPECT_EQ(groups[1].channelCount, 0);  // channel 7 of 4, second of its group
  EXPECT_TRUE(groups[1].channels.empty());
  EXPECT_EQ(groups[2].kind, CAudioLayout::kStereo);
  EXPECT_EQ(groups[2].channelCount, 2);  // 5.1 cut at channel 4: its first two stay
  EXPECT_EQ(groups[2].channels, (std::vector<uint16_t>{0, 1}));
  EXPECT_EQ(groups[3].channelCount, 0);  // the muted mark is past every count
  EXPECT_EQ(groups[4].kind, CAudioLayout::kMono);
  EXPECT_EQ(groups[4].channelCount, 1);
}

// Each group is written from entry 0 on, not after the group before it, and a muted channel
// becomes -1. For example, stereo_4_5 followed by stereo_6_7 leaves 6 and 7 in the first two
// entries and 2 still in the third.
TEST(AudioOpenOptions, LegacyChannelMap) {
  struct Case {
    const char* options;
    bool ok;
    std::vector<int> first;  // the first entries afterwards
  };
  for (const Case& c : {
           Case{"--audio_stereo_2_3", true, {2, 3, 2, 3}},
           Case{"--audio_audio51_m_1_2_3_m_5", true, {-1, 1, 2, 3, -1, 5, 6}},
           Case{"--audio_stereo_4_5_stereo_6_7", true, {6, 7, 2}},  // later groups overwrite the first entries
           Case{"--audio_stereo_m_12_bogus", true, {-1, 12, 2}},
           Case{"--audio_stereo_1", true, {0, 1, 2}},               // an incomplete group changes nothing
           Case{"-x --audio_stereo_1_0", false, {0, 1}},            // must begin at the first dash
           Case{"--audio_stereX_2_3", true, {2, 3}},                // the word's last character is not checked
       }) {
    SCOPED_TRACE(c.options);
    int map[16];
    // Starting with every entry equal to its index makes an untouched entry recognizable: after
    // stereo_2_3, entries 2 and 3 still read 2 and 3.
    for (int i = 0; i < 16; ++i) map[i] = i;
    EXPECT_EQ(ParseLegacyAudioMap(c.options, map), c.ok);
    // Only the entries a row lists are compared, so a short list says nothing about the rest of
    // the map.
    for (size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(map[i], c.first[i]) << i;
  }
}

}  // namespace
