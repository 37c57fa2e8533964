/*
 * Checks how CMMEPlaylistMixerConfig gets its values from XML text, and what remains when that
 * text is absent, partial or broken. The cases run ReadFromXML on a config, then compare its
 * fields, or the text Dump writes, with expected values and golden files. Two sets of preload
 * limits show up: 10 video and 30 audio on an object that has parsed nothing, 8 and 48 after a
 * successful read that names neither.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "mmemixer/playlist/MMEPlaylistMixerConfig.h"
#include "mmemixer/playlist/tests/PlaylistTestSupport.h"
#include "mmemixer/tests/MixerTestSupport.h"

namespace playlist_mixer_config_test {
namespace {

using playlisttest::Golden;

// ReadFromXML needs this nesting: a document without playlistmixer2 ends in the xpath error tested
// below.
std::string Text(const std::string& body) { return "<config><playlistmixer2>" + body + "</playlistmixer2></config>"; }

}  // namespace

TEST(PlaylistMixerConfig, DefaultsAndTheirDump) {
  CMMEPlaylistMixerConfig cfg;
  std::ostringstream os;
  cfg.Dump(os);
  EXPECT_EQ(os.str(), Golden("config_defaults.txt"));
  // A null text is accepted and leaves configText empty and the constructed limits of 10 and 30 in
  // place.
  cfg.ReadFromXML(nullptr);
  EXPECT_TRUE(cfg.configText.empty());
  EXPECT_EQ(cfg.maxVideoPreloaded, 10);
  EXPECT_EQ(cfg.maxAudioPreloaded, 30);
  EXPECT_EQ(cfg.dumpSourceTimeout, 20000);
}

TEST(PlaylistMixerConfig, ReadFallsBackPerElement) {
  // A discard count that is absent, empty or 0 becomes four times the resync count: 5 gives 20, 12
  // gives 48. For 1073741824 the product would be 2^32, one more than 32 bits hold, so it stops at
  // UINT32_MAX. An unusable value such as "yes" or "x" costs just its own element, which falls
  // back to its default.
  const struct {
    std::string body;
    bool playoutOnly;
    uint32_t resync, discard;
    int32_t maxVideo, maxAudio;
    double scope;
  } cases[] = {
      {"", false, 12, 48, 8, 48, 2000.0},
      {"<missbeforeresync>5</missbeforeresync>", false, 5, 20, 8, 48, 2000.0},
      {"<missbeforeresync>5</missbeforeresync><missbeforediscard>0</missbeforediscard>", false, 5, 20, 8, 48, 2000.0},
      {"<playoutonly>yes</playoutonly>", false, 12, 48, 8, 48, 2000.0},
      {"<playoutonly>1</playoutonly><maxvideopreloaded>3</maxvideopreloaded>", true, 12, 48, 3, 48, 2000.0},
      {"<playoutonly>true</playoutonly><maxaudiopreloaded>x</maxaudiopreloaded>", true, 12, 48, 8, 48, 2000.0},
      {"<missbeforeresync>1073741824</missbeforeresync>", false, 1073741824u, UINT32_MAX, 8, 48, 2000.0},
      {"<minpreloadscope_ms>1500.5</minpreloadscope_ms><missbeforediscard></missbeforediscard>", false, 12, 48, 8, 48,
       1500.5},
  };
  for (const auto& k : cases) {
    CMMEPlaylistMixerConfig cfg;
    const std::string text = Text(k.body);
    cfg.ReadFromXML(text.c_str());
    EXPECT_EQ(cfg.playoutOnly, k.playoutOnly) << k.body;
    EXPECT_EQ(cfg.missBeforeHardResync, k.resync) << k.body;
    EXPECT_EQ(cfg.missBeforeDiscard, k.discard) << k.body;
    EXPECT_EQ(cfg.maxVideoPreloaded, k.maxVideo) << k.body;
    EXPECT_EQ(cfg.maxAudioPreloaded, k.maxAudio) << k.body;
    EXPECT_DOUBLE_EQ(cfg.minPreloadScope_ms, k.scope) << k.body;
    EXPECT_EQ(cfg.configText, text);
  }
}

TEST(PlaylistMixerConfig, EveryReadStartsFromTheDefaults) {
  CMMEPlaylistMixerConfig cfg;
  const std::string first = Text("<addoffset_ms>7</addoffset_ms><videopreloadsize>3</videopreloadsize>");
  cfg.ReadFromXML(first.c_str());
  EXPECT_DOUBLE_EQ(cfg.addOffset_ms, 7.0);
  // The second text names neither setting, so 240 and 12 prove that the 7 and the 3 of the first
  // read do not linger.
  const std::string second = Text("");
  cfg.ReadFromXML(second.c_str());
  EXPECT_DOUBLE_EQ(cfg.addOffset_ms, 240.0);
  EXPECT_EQ(cfg.videoPreloadSize, 12u);
}

TEST(PlaylistMixerConfig, BadTextsLogAndKeepTheDefaults) {
  const struct {
    const char* text;
    const char* logged;
  } cases[] = {
      {"<config><playlistmixer2>",
       "ERROR CMMEPlaylistMixer::CConfig::ReadFromXML - exception "
       "CMMEPlaylistMixer::CConfig::ReadFromXML - xmlParseMemory failed "},
      {"<config><other/></config>",
       "ERROR CMMEPlaylistMixer::CConfig::ReadFromXML - exception "
       "CMMEPlaylistMixer::CConfig::ReadFromXML - No Result from xpath search "},
  };
  for (const auto& k : cases) {
    // A new capture for each case keeps one case's message from satisfying the next.
    LogCapture log("quorvane.core");
    CMMEPlaylistMixerConfig cfg;
    cfg.ReadFromXML(k.text);
    EXPECT_TRUE(log.Contains(k.logged)) << k.text;
    // The rejected text is still kept in configText, while the limits stay at the 10 and 30 of an
    // unread object.
    EXPECT_EQ(cfg.configText, k.text);
    EXPECT_EQ(cfg.missBeforeDiscard, 48u);
    EXPECT_EQ(cfg.maxVideoPreloaded, 10);
    EXPECT_EQ(cfg.maxAudioPreloaded, 30);
  }
}

TEST(PlaylistMixerConfig, EditRenderText) {
  CMMEPlaylistMixerConfig cfg;
  cfg.ReadFromXML(kEditRenderPlaylistMixerConfig);
  EXPECT_TRUE(cfg.playoutOnly);
  EXPECT_DOUBLE_EQ(cfg.minPreloadScope_ms, 1000.0);
  EXPECT_DOUBLE_EQ(cfg.minDurationBetweenPreload_ms, 0.0);
  EXPECT_DOUBLE_EQ(cfg.lowClipDuration_ms, 500.0);
  EXPECT_DOUBLE_EQ(cfg.addOffset_ms, 0.0);
  EXPECT_EQ(cfg.missBeforeHardResync, 4u);
  // Discard ends at 1, not at the 16 that four times the resync count would give.
  EXPECT_EQ(cfg.missBeforeDiscard, 1u);
  EXPECT_EQ(cfg.dumpSourceTimeout, 300000);
  EXPECT_EQ(cfg.videoPreloadSize, 12u);
  EXPECT_DOUBLE_EQ(cfg.audioPreloadDuration_ms, 500.0);
  EXPECT_EQ(cfg.maxVideoPreloaded, 8);
  EXPECT_EQ(cfg.maxAudioPreloaded, 48);
  std::ostringstream os;
  cfg.Dump(os);
  EXPECT_EQ(os.str(), Golden("config_editrender.txt"));
}

}  // namespace playlist_mixer_config_test
