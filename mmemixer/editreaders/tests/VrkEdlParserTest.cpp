#include <gtest/gtest.h>

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/patternlayout.h>
#include <log4cxx/spi/loggingevent.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "mmemixer/editreaders/VrkEdlParser.h"
#include "mmemixer/editreaders/tests/EdlFixtures.h"
#include "mmemixer/editreaders/tests/RecordingEditHandler.h"
#include "toolbox/log/SecretMasking.h"
#include "platform/registry/registry.h"
#include "testsupport/testsupport.h"

using namespace edlfixture;

namespace {

const std::string kColor = "\"vsrc_color.dll;--width 720 --height 576\"";
const std::string kFadeIn = "\"<config><db_start>-60</db_start><db_stop>0</db_stop></config>\"";
const std::string kFadeOut = "\"<config><db_start>0</db_start><db_stop>-60</db_stop></config>\"";

struct Outcome {
  std::vector<std::string> calls;
  int error = 0;
  std::string errorText;
  int outputMask = -1;
  int timeline = -1;
};

Outcome Read(const std::string& xml, int target = 0) {
  CRecordingEditHandler handler(1);
  CVrkEdlParser parser(qvn::media::EditPictureFormatOf(target), &handler);
  EXPECT_FALSE(parser.ParseXML(xml));
  return {handler.calls, parser.m_error, parser.m_errorText, parser.outputMask, parser.m_timeline};
}

std::string Lines(const std::vector<std::string>& calls) {
  std::string out;
  for (const auto& c : calls) out += c + "\n";
  return out;
}

// The calls after the edit-wide SetVideoSystem and SetInitialTC.
std::vector<std::string> Body(const Outcome& o) {
  std::vector<std::string> out;
  for (const auto& c : o.calls)
    if (c.rfind("SetVideoSystem", 0) != 0 && c.rfind("SetInitialTC", 0) != 0) out.push_back(c);
  return out;
}

// The lines as the program's log layer writes them.
class LogLines : public log4cxx::AppenderSkeleton {
 public:
  LogLines() {
    setLayout(std::make_shared<log4cxx::PatternLayout>("%m"));
    VrkTbx::Log::MaskSecretsInLogs();
  }
  void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool& pool) override {
    log4cxx::LogString line;
    getLayout()->format(line, e, pool);
    lines.push_back(line);
  }
  void close() override {}
  bool requiresLayout() const override { return true; }
  std::vector<std::string> lines;
};

struct Golden {
  const char* name;
  std::string xml;
  int target;
  std::vector<std::string> body;  // calls after SetVideoSystem / SetInitialTC
  int error;
};

std::string AddVideo(const std::string& media, const std::string& source, const std::string& rest) {
  return "AddVideo \"" + media + "\" " + source + " " + rest + " 1 0";
}

const std::string kDv = "\"/media/a.dv\" \"vdv.dll\"";
const std::string kTwoColours = Colour("whiteclip", 0, 200, "", "#FFFFFF");

// Two 4 s colour elements on a timeline, the first closing with `transition`.
std::string Joined(const std::string& transition, int secondDuration = 200) {
  return Timeline(Track("video", kTwoColours + transition + Colour("blackclip", 200, secondDuration)));
}

std::vector<Golden> Goldens() {
  return {
      {"a leading gap gets a black filler, a gap between elements none",
       Timeline(Track("video", Colour("whiteclip", 100, 50, "", "#FFFFFF") + Colour("blackclip", 200, 50))),
       0,
       {AddVideo("RGB 0 0 0", kColor, "0 2000 tc(0/3) tc(100/3)"),
        AddVideo("RGB 255 255 255", kColor, "2000 1000 tc(0/3) tc(50/3)"),
        AddVideo("RGB 0 0 0", kColor, "4000 1000 tc(0/3) tc(50/3)")},
       0},
      {"an element inserted at 0 gets no filler",
       Timeline(Track("video", Colour("blackclip", 0, 50))),
       0,
       {AddVideo("RGB 0 0 0", kColor, "0 1000 tc(0/3) tc(50/3)")},
       0},
      {"playlist: a simple dissolve starts the next element under it",
       Playlist(Track("video", kTwoColours + Transition("video_mix", "closing", Int("duration", 50)) +
                                   Colour("blackclip", -1, 200))),
       0,
       {AddVideo("RGB 255 255 255", kColor, "0 4000 tc(0/3) tc(200/3)"),
        "AddVideoTransitionFx \"xblend.dll\" 3000 1000 \"\"",
        AddVideo("RGB 0 0 0", kColor, "3000 4000 tc(0/3) tc(200/3)")},
       0},
      {"25 fields of dissolve in an interlaced system become 26",
       Playlist(Track("video", kTwoColours + Transition("video_mix", "closing", Int("duration", 25)) +
                                   Colour("blackclip", -1, 200))),
       0,
       {AddVideo("RGB 255 255 255", kColor, "0 4000 tc(0/3) tc(200/3)"),
        "AddVideoTransitionFx \"xblend.dll\" 3480 520 \"\"",
        AddVideo("RGB 0 0 0", kColor, "3480 4000 tc(0/3) tc(200/3)")},
       0},
      {"mode 0: simple",
       Joined(Transition("video_mix", "closing", Int("duration", 50))),
       0,
       {AddVideo("RGB 255 255 255", kColor, "0 4000 tc(0/3) tc(200/3)"),
        "AddVideoTransitionFx \"xblend.dll\" 3000 1000 \"\"",
        AddVideo("RGB 0 0 0", kColor, "3000 4000 tc(0/3) tc(200/3)")},
       0},
      {"mode 1: centred on the cut",
       Joined(Transition("video_mix", "closing", Int("duration", 50) + Str("position", "center"))),
       0,
       {AddVideo("RGB 255 255 255", kColor, "0 4500 tc(0/3) tc(225/3)"),
        "AddVideoTransitionFx \"xblend.dll\" 3500 1000 \"\"",
        AddVideo("RGB 0 0 0", kColor, "3500 4500 tc(0/3) tc(225/3)")},
       0},
      {"mode 2: after the cut",
       Joined(Transition("video_mix", "closing", Int("duration", 50) + Str("position", "after"))),
       0,
       {AddVideo("RGB 255 255 255", kColor, "0 5000 tc(0/3) tc(250/3)"),
        "AddVideoTransitionFx \"xblend.dll\" 4000 1000 \"\"",
        AddVideo("RGB 0 0 0", kColor, "4000 4000 tc(0/3) tc(200/3)")},
       0},
      {"mode 3: before the cut",
       Joined(Transition("video_mix", "closing", Int("duration", 50) + Str("position", "before"))),
       0,
       {AddVideo("RGB 255 255 255", kColor, "0 4000 tc(0/3) tc(200/3)"),
        "AddVideoTransitionFx \"xblend.dll\" 3000 1000 \"\"",
        AddVideo("RGB 0 0 0", kColor, "3000 5000 tc(0/3) tc(250/3)")},
       0},
      {"mode 4: explicit offsets with unequal parts put black beneath",
       Joined(Transition("video_mix", "closing",
                         Int("offset_in_left_clip", -50) + Int("offset_out_right_clip", 50))),
       0,
       {AddVideo("RGB 255 255 255", kColor, "0 4000 tc(0/3) tc(200/3)"),
        "AddVideoTransitionFx \"xblend.dll\" 3000 2000 \"\"",
        AddVideo("RGB 0 0 0", kColor, "3000 2000 tc(0/3) tc(100/3)"),
        AddVideo("RGB 0 0 0", kColor, "4000 4000 tc(0/3) tc(200/3)")},
       0},
      {"a transition shorter than 0.99 frame is not added, the element still moves",
       Joined(Transition("video_mix", "closing", Int("offset_in_left_clip", -1) + Int("offset_in_right_clip", -1))),
       0,
       {AddVideo("RGB 255 255 255", kColor, "0 4000 tc(0/3) tc(200/3)"),
        AddVideo("RGB 0 0 0", kColor, "3980 4020 tc(0/3) tc(201/3)")},
       0},
      {"a cut is not passed on",
       Playlist(Track("video", kTwoColours + Transition("video_cut", "closing", Int("duration", 50)) +
                                   Colour("blackclip", -1, 200))),
       0,
       {AddVideo("RGB 255 255 255", kColor, "0 4000 tc(0/3) tc(200/3)"),
        AddVideo("RGB 0 0 0", kColor, "4000 4000 tc(0/3) tc(200/3)")},
       0},
      {"a positioned transition longer than the next element is scaled to it",
       Joined(Transition("video_mix", "closing", Int("duration", 50) + Str("position", "after")), 25),
       0,
       {AddVideo("RGB 255 255 255", kColor, "0 4500 tc(0/3) tc(225/3)"),
        "AddVideoTransitionFx \"xblend.dll\" 4000 500 \"\"",
        AddVideo("RGB 0 0 0", kColor, "4000 500 tc(0/3) tc(25/3)")},
       0},
      {"speed 2 reads twice the mixer time; the next element keeps it, frozen it reads one frame",
       Timeline(Track("video", File("/media/a.dv", 0, 100, Speed(2, 1)) +
                                   File("/media/a.dv", 50, 100, Effect("freeze")))),
       0,
       {"AddVideo " + kDv + " 0 1000 tc(10/3) tc(100/3) 1 0", "AddVideo " + kDv + " 1000 1000 tc(10/3) tc(2/3) 1 0"},
       0},
      {"an element without speed keeps the track's, the next track starts at 1",
       Timeline(Track("video", Colour("blackclip", 0, 50, Speed(1, 2)) + Colour("blackclip", 100, 50)) +
                Track("video", Colour("blackclip", 0, 50))),
       0,
       {AddVideo("RGB 0 0 0", kColor, "0 2000 tc(0/3) tc(50/3)"), AddVideo("RGB 0 0 0", kColor, "2000 2000 tc(0/3) tc(50/3)"),
        AddVideo("RGB 0 0 0", kColor, "0 1000 tc(0/3) tc(50/3)")},
       0},
      {"speed 300/100 passes", Timeline(Track("video", File("/media/a.dv", 0, 100, Speed(300, 100)))), 0,
       {"AddVideo " + kDv + " 0 666.666666667 tc(10/3) tc(100/3) 1 0"}, 0},
      {"speed 301/100 fails with 15", Timeline(Track("video", File("/media/a.dv", 0, 100, Speed(301, 100)))), 0, {},
       15},
      {"an element of another video system fails a video track with 11",
       Timeline(Track("video", File("/media/a.dv", 0, 100, "", Metadata(20, 4)))), 0, {}, 11},
      {"an element of another video system is accepted on an audio track",
       Timeline(Track("audio", File("/media/a.dv", 0, 100, "", Metadata(20, 4)))), 0,
       {"AddAudio 0 \"/media/a.dv\" \"asrc_dv.dll;--audio_select=multitrack\" 0 2000 0.166833500167 2 -1",
        "AddAudioClipFx 1 \"ChanLevel.dll\" 0 40 0 " + kFadeIn,
        "AddAudioClipFx 1 \"ChanLevel.dll\" 1960 40 1 " + kFadeOut},
       0},
      {"an unselected video track ends the edit",
       Timeline(Track("video", "<trackinfo><selected><false/></selected></trackinfo>" + Colour("blackclip", 0, 50)) +
                Track("video", Colour("blackclip", 0, 50))),
       0, {}, 0},
      {"an unselected audio track is counted, the next track still plays",
       Timeline(Track("audio", "<trackinfo><selected><false/></selected><audiolayout><audiotype type=\"stereo\"/>"
                               "</audiolayout></trackinfo>" +
                                   File("/media/a.dv", 0, 50)) +
                Track("video", Colour("blackclip", 0, 50))),
       0, {AddVideo("RGB 0 0 0", kColor, "0 1000 tc(0/3) tc(50/3)"), "SetAudioType [2 2]"}, 0},
      {"audio layout stereo, stereo, mono with 4 output channels",
       Timeline("", Pal() + "<audiolayout outputcanals=\"4\"><audiotype type=\"stereo\"/><audiotype type=\"stereo\"/>"
                            "<audiotype type=\"mono\"/></audiolayout>"),
       0, {"SetAudioType [0 0]"}, 0},
      {"audio: selection, stereo mode, channel matrix of the track",
       Timeline(Track("audio", "<trackinfo><audiolayout><audiotype type=\"stereo\"/></audiolayout>"
                               "<audiooutput><canal>1</canal><canal>34</canal></audiooutput></trackinfo>" +
                                   File("/media/a.dv", 0, 100,
                                        "<audioselection><canal>1,2</canal></audioselection>" +
                                            Effect("stereo_mix", "<key>mode</key><stereomixmode>swap_left_right"
                                                                 "</stereomixmode>")))),
       0,
       {"AddAudio 0 \"/media/a.dv\" \"asrc_dv.dll;--audio_select=0_1\" 0 2000 0.2 2 -1",
        "AddAudioClipFx 1 \"ChanMatrix.dll\" 0 2000 0 \"<config><connect in=\"0\" out=\"1\"/><connect in=\"1\" "
        "out=\"0\"/></config>\"",
        "AddAudioClipFx 1 \"ChanLevel.dll\" 0 40 1 " + kFadeIn,
        "AddAudioClipFx 1 \"ChanLevel.dll\" 1960 40 2 " + kFadeOut,
        "AddAudioTrackFx 0 \"ChanMatrix.dll\" 0 2000 0 \"<config><connect in=\"0\" out=\"0\"/><connect in=\"1\" "
        "out=\"33\"/></config>\"",
        "SetAudioType [2 2]"},
       0},
      {"playlist audio: a mix lengthens the left element and fades both sides",
       Playlist(Track("audio", File("/media/a.dv", -1, 100) + Transition("audio_mix", "closing", Int("duration", 25)) +
                                   File("/media/a.dv", -1, 100))),
       0,
       {"AddAudio 0 \"/media/a.dv\" \"asrc_dv.dll;--audio_select=multitrack\" 0 2520 0.2 2.52 -1",
        "AddAudioClipFx 1 \"ChanLevel.dll\" 0 40 0 " + kFadeIn,
        "AddAudioClipFx 1 \"ChanLevel.dll\" 2000 520 1 " + kFadeOut,
        "AddAudio 0 \"/media/a.dv\" \"asrc_dv.dll;--audio_select=multitrack\" 2000 2000 0.2 2 -1",
        "AddAudioClipFx 2 \"ChanLevel.dll\" 0 520 0 " + kFadeIn,
        "AddAudioClipFx 2 \"ChanLevel.dll\" 1960 40 1 " + kFadeOut},
       0},
      {"audio at another speed than 1 gives no audio",
       Timeline(Track("audio", File("/media/a.dv", 0, 100, Speed(1, 2)))), 0, {}, 0},
      {"NTSC with target 5: system 7, resolution 4",
       Timeline(Track("video", Colour("blackclip", 0, 60)), "<videosystem>ntsc</videosystem>"), 5,
       {"SetVideoResolution 4",
        "AddVideo \"RGB 0 0 0\" \"vsrc_color.dll;--width 1920 --height 1080 --progressive\" 0 1001.001001 tc(0/7) tc(60/7) 1 0"},
       0},
      {"an unknown clip effect fails with 15",
       Timeline(Track("video", Colour("blackclip", 0, 50, Effect("autodescribed")))), 0, {}, 15},
      {"an element without media fails with 11",
       Timeline(Track("video", "<element><duration>50</duration></element>")), 0, {}, 11},
      {"a virtual clip fails with 10",
       Timeline(Track("video", "<element><media><virtualmediaitem type=\"virtualclip\"/></media><duration>50"
                               "</duration></element>")),
       0, {}, 10},
      {"a file element without clip record fails with 11",
       Timeline(Track("video", File("/media/a.dv", 0, 100, "",
                                    "<Vrk_Metadatas><General_Infos><Tarro_File_Infos><Ovx_Video_Codec>20"
                                    "</Ovx_Video_Codec></Tarro_File_Infos></General_Infos></Vrk_Metadatas>"))),
       0, {}, 11},
  };
}

}  // namespace

TEST(VrkEdlParser, FixturesGiveTheirGoldenCalls) {
  for (const Golden& g : Goldens()) {
    SCOPED_TRACE(g.name);
    const Outcome o = Read(g.xml, g.target);
    EXPECT_EQ(Lines(Body(o)), Lines(g.body)) << g.xml;
    EXPECT_EQ(o.error, g.error) << o.errorText;
    if (g.error != 0) {
      EXPECT_FALSE(o.errorText.empty());
    }
  }
}

TEST(VrkEdlParser, EditWideCalls) {
  const Outcome pal = Read(Timeline(""));
  EXPECT_EQ(Lines(pal.calls), "SetVideoSystem 3\nSetInitialTC 0\n");
  EXPECT_EQ(pal.timeline, 1);
  EXPECT_EQ(Read(Playlist("")).timeline, 0);
  // 01:00:00:00 in PAL is 180000 fields; target 1 gives SD 625.
  const std::string hour = Doc("", Pal(), "");
  std::string withRef = hour;
  withRef.replace(withRef.find("00:00:00:00"), 11, "01:00:00:00");
  EXPECT_EQ(Lines(Read(withRef, 1).calls), "SetVideoSystem 3\nSetVideoResolution 2\nSetInitialTC 180000\n");
  // No editinfo: no call at all.
  const std::string bare = "<edl xmlns=\"http://www.vrksystems.example/Vrk_EDL\"><edit type=\"timeline\">"
                           "<reftimecode>00:00:00:00</reftimecode></edit></edl>";
  EXPECT_TRUE(Read(bare).calls.empty());
}

// The size the sources are in, from the first video media whose clip
// metadata tells it: its video standard, else an HD-only codec.
TEST(VrkEdlParser, SourcesTargetFormatFromTheClipMetadata) {
  const auto withStd = [](int standard, bool interlaced) {
    std::string md = Metadata(14);
    md.insert(md.find("<Ovx_Video_Codec>"), "<Ovx_Video_Std>" + std::to_string(standard) +
                                                "</Ovx_Video_Std><Ovx_Video_Interlaced>" + (interlaced ? "1" : "0") +
                                                "</Ovx_Video_Interlaced>");
    return md;
  };
  struct Case {
    const char* name;
    std::string xml;
    int format;
  } cases[] = {
      {"DV", Timeline(Track("video", File("/m/a.dv", 0, 50))), 0},
      {"XDCAM HD", Timeline(Track("video", File("/m/a.mxf", 0, 50, "", Metadata(31)))), 3},
      {"DVCPRO HD", Timeline(Track("video", File("/m/a.mxf", 0, 50, "", Metadata(23)))), 3},
      {"ProRes tells nothing", Timeline(Track("video", File("/m/a.mov", 0, 50, "", Metadata(14)))), 0},
      {"ProRes of standard SD 625", Timeline(Track("video", File("/m/a.mov", 0, 50, "", withStd(1, true)))), 1},
      {"ProRes of standard HD 720", Timeline(Track("video", File("/m/a.mov", 0, 50, "", withStd(2, false)))), 4},
      {"ProRes of standard HD 1080i", Timeline(Track("video", File("/m/a.mov", 0, 50, "", withStd(3, true)))), 3},
      {"ProRes of standard HD 1080p", Timeline(Track("video", File("/m/a.mov", 0, 50, "", withStd(3, false)))), 5},
      {"colour first, then XDCAM HD",
       Timeline(Track("video", Colour("blackclip", 0, 50) + File("/m/a.mxf", 50, 50, "", Metadata(31)))), 3},
      {"an audio track's media does not count",
       Timeline(Track("audio", File("/m/a.mxf", 0, 50, "", Metadata(31))) + Track("video", File("/m/b.dv", 0, 50))), 0},
      {"not an EDL", "<edl", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CVrkEdlParser::SourcesTargetFormat(c.xml, nullptr), qvn::media::EditPictureFormatOf(c.format)) << c.name;
  // A file is read when no text is given.
  qvn::testsupport::TempDir dir("qvn-edlsize-");
  const std::string path = dir.FileString("hd.xml");
  std::ofstream(path) << Timeline(Track("video", File("/m/a.mxf", 0, 50, "", Metadata(31))));
  EXPECT_EQ(CVrkEdlParser::SourcesTargetFormat("", path.c_str()), qvn::media::EditPictureFormat::kHd1080i);
}

TEST(VrkEdlParser, ErrorsNameTheFailure) {
  const Outcome speed = Read(Timeline(Track("video", File("/media/a.dv", 0, 100, Speed(301, 100)))));
  EXPECT_EQ(speed.errorText, "Edit Clip Speed too high !!");
  const Outcome system = Read(Timeline(Track("video", File("/media/a.dv", 0, 100, "", Metadata(20, 4)))));
  EXPECT_EQ(system.errorText, "Media Item VideoSystem NOT COMPATIBLE with Edit !");
  // Text that is no EDL, and a truncated one: failures, never successes.
  EXPECT_NE(Read("<notedl/>").error, 0);
  const std::string full = Timeline(Track("video", Colour("blackclip", 0, 50)));
  EXPECT_NE(Read(full.substr(0, full.size() / 2)).error, 0);
}

TEST(VrkEdlParser, VideoClipEffectsAndTheirXml) {
  const std::string effects =
      Effect("video_conversion", Str("videoconversionTarget", "4/3 letter box") + Int("x_offset", -10) +
                                     Int("y_offset", 50)) +
      Effect("color_correction", Int("red", 5) + Int("black", -3)) +
      Effect("color_fade", "<key>fade_in</key><true/>" + Int("length_in", 20)) + Effect("film_effect") +
      Effect("h_mirror") + Effect("grey") +
      Effect("key_mix", Str("name", "a&amp;b") + "<key>fade_enable</key><true/>" + Int("fade_in", 4), 25) +
      Effect("video_hide_on", "", 50);
  const Outcome o = Read(Timeline(Track("video", Colour("blackclip", 0, 200, effects))));
  ASSERT_EQ(o.error, 0) << o.errorText;
  const std::string h = "AddVideoClipFx 1 ";
  EXPECT_EQ(Lines(Body(o)),
            Lines({AddVideo("RGB 0 0 0", kColor, "0 4000 tc(0/3) tc(200/3)"),
                   h + "\"aspect4.dll\" 0 4000 0 \"<config><cvt>1</cvt><hoffs>-72</hoffs><voffs>144</voffs></config>\"",
                   h + "\"tintcorrect.dll\" 0 4000 1 \"<config><red>5</red><blackLevel>-3</blackLevel></config>\"",
                   h + "\"TintFade.dll\" 0 4000 2 \"<config><fade_in length=\"20\" color=\"0\">1</fade_in></config>\"",
                   h + "\"filmlook.dll\" 0 4000 3 \"\"", h + "\"FlipH.dll\" 0 4000 4 \"\"",
                   h + "\"grey.dll\" 0 4000 5 \"\"",
                   h + "\"keyblend.dll\" 500 4000 6 \"<config><filename>a&amp;b</filename><fadeenable>1</fadeenable>"
                       "<fadein>4</fadein></config>\"",
                   h + "\"TintFade.dll\" 1000 3000 7 \"<config><hide/></config>\""}));
}

TEST(VrkEdlParser, TrackEffectsAndTheirXml) {
  const std::string effects =
      TrackEffect("logo", Str("filenamehigh", "&lt;logo&gt;.png") + Int("delay", 50)) +
      TrackEffect("logo") /* no file name: dropped */ + TrackEffect("orad", Str("pageId", "p&amp;1")) +
      TrackEffect("character_generator", Str("config", "&lt;config&gt;&lt;x/&gt;&lt;/config&gt;") + Int("duration", 100)) +
      TrackEffect("grey");
  const Outcome ok = Read(Timeline(Track("video", Colour("blackclip", 0, 200) + effects)));
  ASSERT_EQ(ok.error, 0) << ok.errorText;
  EXPECT_EQ(Lines(Body(ok)),
            Lines({AddVideo("RGB 0 0 0", kColor, "0 4000 tc(0/3) tc(200/3)"),
                   "AddVideoFx \"Keyblend.dll\" 1000 4000 0 \"<config><filename>&lt;logo&gt;.png</filename></config>\"",
                   "AddVideoFx \"GfxPlayout.dll\" 0 4000 0 \"<config><app_mode>1</app_mode><pageId>p&amp;1</pageId>"
                   "</config>\"",
                   "AddVideoFx \"cg.dll\" 0 2000 0 \"<config><x/></config>\"", "AddVideoFx \"grey.dll\" 0 4000 0 \"\""}));
  // An unsupported track effect refuses its track and the rest of the edit.
  const Outcome refused =
      Read(Timeline(Track("video", Colour("blackclip", 0, 50) + TrackEffect("audio_mute")) +
                    Track("video", Colour("blackclip", 0, 50))));
  EXPECT_TRUE(Body(refused).empty()) << Lines(refused.calls);
}

TEST(VrkEdlParser, AudioOperationsBecomeOneChannelSwap) {
  const std::string effects = Effect("audio_mute_on", Int("duration", 50), 0) +
                              Effect("audio_level", "<key>level</key><array><integer>-600</integer></array>") +
                              Effect("audio_swap", "<key>matrix</key><array><integer>2</integer><integer>1</integer>"
                                                   "</array>");
  const Outcome o = Read(Timeline(Track("audio", File("/media/a.dv", 0, 100, effects))));
  ASSERT_EQ(o.error, 0) << o.errorText;
  const auto body = Body(o);
  ASSERT_EQ(body.size(), 4u) << Lines(o.calls);
  EXPECT_EQ(body[1],
            "AddAudioClipFx 1 \"ChanSwap.dll\" 0 2000 0 \"<config><mute on=\"1\"><offset>0</offset><duration>1000"
            "</duration></mute><level><offset>0</offset><db>-6</db></level><swap><offset>0</offset><duration>0"
            "</duration><audio_map>1 0</audio_map></swap></config>\"");
}

TEST(VrkEdlParser, WipeAndDipTransitions) {
  struct Case {
    std::string transition;
    int target;
    std::string call;
  };
  const std::vector<Case> cases = {
      {Transition("video_wipe_ud", "closing", Int("duration", 50)), 4,
       "AddVideoTransitionFx \"LineSweep.dll\" 3000 1000 \"<config><transition_width720>10</transition_width720>"
       "<left_to_right>true</left_to_right><vertical>true</vertical></config>\""},
      {Transition("video_wipe_rl", "closing",
                  Int("duration", 50) + Str("mode", "fade") + Int("linewidth", 10) +
                      "<key>color</key><color>#FF8000</color>"),
       0,
       "AddVideoTransitionFx \"FadeSweep.dll\" 3000 1000 \"<config><lncolor>#FF8000</lncolor><transition_width720>72"
       "</transition_width720><left_to_right>false</left_to_right><vertical>false</vertical></config>\""},
      {Transition("dip_to_color", "closing", Int("part_in", 10) + Int("part_out", 15) +
                                                 "<key>color</key><color>#010200</color>"),
       0,
       "AddVideoTransitionFx \"tintdip.dll\" 3800 500 \"<config><part_in>0.4</part_in><part_out>0.6</part_out>"
       "<color>513</color></config>\""},
      {Transition("video_rtd", "closing", Int("duration", 50) + Str("filenamehigh", "k&amp;.mov")), 0,
       "AddVideoTransitionFx \"keyblendtr.dll\" 3000 1000 \"<config><filename>k&amp;.mov</filename></config>\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transition);
    const Outcome o = Read(Joined(c.transition), c.target);
    ASSERT_EQ(o.error, 0) << o.errorText;
    const auto body = Body(o);
    bool found = false;
    for (const auto& line : body) found = found || line == c.call;
    EXPECT_TRUE(found) << Lines(o.calls);
  }
}

TEST(VrkEdlParser, ServerClipAddresses) {
  const qvn::testsupport::ScopedRoot root;  // a registry without a gateway address
  const std::string aux =
      "vrkftp://ingest:s3cret@10.1.2.3,10.1.2.4;sn=1234;numid=77;essences=LongGOP/clips/A001";
  const std::string umid = "vrkftp://wx:pw@192.168.0.10,192.168.0.11;sn=99;numid=3;umid=06A/wx/map";
  auto logs = std::make_shared<LogLines>();
  log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("Quorvane.EditReaders.VrkEdl");
  logger->addAppender(logs);
  logger->setLevel(log4cxx::Level::getDebug());
  const Outcome o = Read(Timeline(Track("video", ServerClip(aux, 0, 50) + ServerClip(umid, 50, 50, Metadata(11)))));
  logger->removeAppender(logs);
  ASSERT_EQ(o.error, 0) << o.errorText;
  EXPECT_EQ(Lines(Body(o)),
            Lines({"AddVideo \"Ovx:\\\\127.0.0.1\\OvxNum=77;OvxFtp=ingest:s3cret@10.1.2.3,10.1.2.4;OvxSN=1234;OvxWait;"
                   "Aux\\UMID=01234567;ClipNum=12;CamId=B\" \"vsrc_xdcamhd.dll\" 0 1000 tc(10/3) tc(50/3) 1 0",
                   "AddVideo \"Ovx:\\\\127.0.0.1\\OvxNum=3;OvxFtp=wx:pw@192.168.0.10,192.168.0.11;OvxSN=99;OvxWait\\"
                   "UMID=06A     \" \"novideo.dll\" 1000 1000 tc(10/3) tc(50/3) 1 0"}));
  ASSERT_FALSE(logs->lines.empty());
  for (const std::string& line : logs->lines) {
    EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    EXPECT_EQ(line.find(":pw@"), std::string::npos) << line;
  }
  // Fields that would change the address are refused with 11.
  const Outcome comma = Read(Timeline(Track(
      "video", ServerClip("vrkftp://u:p,q@10.1.2.3,10.1.2.4;sn=1;numid=2/x", 0, 50))));
  EXPECT_EQ(comma.error, 11);
  EXPECT_NE(comma.errorText.find("password"), std::string::npos) << comma.errorText;
  EXPECT_TRUE(Body(comma).empty());
}

TEST(VrkEdlParser, ServerClipFieldsThatChangeTheAddressAreRefused) {
  struct Case {
    std::string user, password, umid, camera;
    const char* refused;
  };
  const std::vector<Case> cases = {
      {"u", "p@6.6.6.6", "", "A", "password"}, {"u", "p,q", "", "A", "password"}, {"u:v", "p", "", "A", "user"},
      {"u@h", "p", "", "A", "user"},          {"u", "p;x", "", "A", "password"}, {"u", "p", "a\\b", "A", "UMID"},
      {"u", "p", "ab\x01", "A", "UMID"},      {"u", "p", "", ";", "camera"},     {"u", "p:q", "0123", "B", nullptr},
  };
  for (const Case& c : cases) {
    const char* field = CVrkEdlParser::RefusedServerClipField(c.user, c.password, c.umid, c.camera);
    EXPECT_STREQ(field ? field : "", c.refused ? c.refused : "") << c.user << " " << c.password;
  }
}

TEST(VrkEdlParser, SourceSpecs) {
  struct Case {
    int target, videoSystem;
    const char* color;
  };
  const std::vector<Case> cases = {{0, 3, "vsrc_color.dll;--width 720 --height 576"},
                                   {1, 4, "vsrc_color.dll;--width 720 --height 480"},
                                   {2, 3, "vsrc_color.dll;--width 1920 --height 1080"},
                                   {2, 6, "vsrc_color.dll;--width 1280 --height 720 --progressive"},
                                   {3, 3, "vsrc_color.dll;--width 1920 --height 1080"},
                                   {4, 6, "vsrc_color.dll;--width 1280 --height 720 --progressive"},
                                   {5, 7, "vsrc_color.dll;--width 1920 --height 1080 --progressive"}};
  CRecordingEditHandler handler;
  for (const Case& c : cases) {
    CVrkEdlParser parser(qvn::media::EditPictureFormatOf(c.target), &handler);
    parser.m_videoSystem = c.videoSystem;
    EXPECT_EQ(parser.GetColorSourceSpec(), c.color) << c.target << "/" << c.videoSystem;
  }
  CVrkEdlParser parser(qvn::media::EditPictureFormat::kAsEdit, &handler);
  VRK_EDL_Parser::_EDL_TRACK_ELEM elem;
  elem.audioSource = "asrc_dv.dll";
  EXPECT_EQ(parser.GetAudioSourceSpec(elem), "asrc_dv.dll;--audio_select=multitrack");
  elem.audioSelection = {0, 1};
  EXPECT_EQ(parser.GetAudioSourceSpec(elem), "asrc_dv.dll;--audio_select=0_1");
}

TEST(VrkEdlParser, VideoSourcesByCodec) {
  const std::vector<std::pair<int, std::string>> cases = {
      {1, "vsrc_mjpeg.dll"},   {4, "vsrc_imx.dll"},     {9, "vsrc_dnxhd.dll"},    {11, "novideo.dll"},
      {15, "vsrc_prores.dll"}, {21, "vdv.dll"},         {23, "vsrc_dv.dll"},      {31, "vsrc_xdcamhd.dll"},
      {52, "vsrc_mpeg.dll"},   {104, "vsrc_mp4.dll"},   {103, "vsrc_h264.dll"},   {110, "vsrc_bitmap.dll"},
      {113, "vsrc_keyblend.dll"}, {100, "novideo.dll"},
  };
  for (const auto& [codec, plugin] : cases) {
    const Outcome o = Read(Timeline(Track("video", File("/m.mxf", 0, 50, "", Metadata(codec)))));
    ASSERT_EQ(o.error, 0) << codec << " " << o.errorText;
    const auto body = Body(o);
    ASSERT_EQ(body.size(), 1u) << codec;
    EXPECT_NE(body[0].find("\"" + plugin + "\""), std::string::npos) << codec << ": " << body[0];
  }
}

TEST(VrkEdlParser, DetectsEdlDocuments) {
  EXPECT_TRUE(CVrkEdlParser::IsVrkEdlText(Timeline("")));
  EXPECT_FALSE(CVrkEdlParser::IsVrkEdlText("<edl><edit><editinfo/></edit></edl>"));
  EXPECT_FALSE(CVrkEdlParser::IsVrkEdlText("not xml"));
  EXPECT_FALSE(CVrkEdlParser::IsVrkEdlFile("/nonexistent/file.xml"));
}

TEST(VrkEdlParser, OutputMaskOfTheChannelMatrices) {
  const std::string track =
      Track("audio", "<trackinfo><audiolayout><audiotype type=\"stereo\"/></audiolayout><audiooutput><canal>1</canal>"
                     "<canal>34</canal></audiooutput></trackinfo>" +
                         File("/media/a.dv", 0, 100));
  // Outputs 0 and 33: bits 0 and 1.
  EXPECT_EQ(Read(Timeline(track)).outputMask, 3);
  EXPECT_EQ(Read(Timeline(Track("video", Colour("blackclip", 0, 50)))).outputMask, 0);
}

TEST(VrkEdlParser, ARefusedElementGetsNoClipEffects) {
  struct Refusing : CRecordingEditHandler {
    int AddVideo(int r, const char* m, const char* s, double i, double d, const CTimeCode* a, const CTimeCode* b,
                 int p, int f, int r2) override {
      CRecordingEditHandler::AddVideo(r, m, s, i, d, a, b, p, f, r2);
      return 0;
    }
    int AddAudio(int t, const char* m, const char* s, double i, double d, double si, double sd, int c,
                 int r) override {
      CRecordingEditHandler::AddAudio(t, m, s, i, d, si, sd, c, r);
      return -1;
    }
  } handler;
  CVrkEdlParser parser(qvn::media::EditPictureFormat::kAsEdit, &handler);
  parser.ParseXML(Timeline(Track("video", Colour("blackclip", 0, 50, Effect("grey"))) +
                           Track("audio", File("/media/a.dv", 0, 50))));
  ASSERT_EQ(parser.m_error, 0) << parser.m_errorText;
  for (const std::string& call : handler.calls) EXPECT_EQ(call.find("ClipFx"), std::string::npos) << call;
  EXPECT_EQ(handler.calls.size(), 4u) << Lines(handler.calls);  // system, initial TC, the two refused elements
}

TEST(VrkEdlParser, AnAuxiliaryTrackFailureEndsTheRead) {
  const std::string aux = "<auxiliarytrack><element><media><virtualmediaitem type=\"virtualclip\"/></media>"
                          "<duration>50</duration></element></auxiliarytrack>";
  std::string doc = Timeline(Track("video", Colour("blackclip", 0, 50)));
  doc.insert(doc.find("</edit>"), aux);
  const Outcome o = Read(doc);
  EXPECT_EQ(o.error, 10);
  EXPECT_TRUE(Body(o).empty()) << Lines(o.calls);
}

TEST(VrkEdlParser, TheGatewayAddressComesFromTheRegistry) {
  const qvn::testsupport::ScopedRoot root;
  {
    qvn::platform::Registry reg;
    auto key = reg.CreateKey(qvn::platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common");
    ASSERT_TRUE(key && key->SetString("Ovx Gateway IP", "10.9.8.7:4000"));
  }
  const Outcome o = Read(Timeline(Track(
      "video", ServerClip("vrkftp://u:p@10.1.2.3,10.1.2.4;sn=1;numid=2;essences=Intra/x", 0, 50))));
  ASSERT_EQ(o.error, 0) << o.errorText;
  const auto body = Body(o);
  ASSERT_EQ(body.size(), 1u);
  EXPECT_EQ(body[0].rfind("AddVideo \"Ovx:\\\\10.9.8.7:4000\\OvxNum=2;", 0), 0u) << body[0];
  EXPECT_NE(body[0].find(";OvxWait;Main\\UMID="), std::string::npos) << body[0];
}
