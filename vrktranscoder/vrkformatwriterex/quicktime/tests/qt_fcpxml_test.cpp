// The Final Cut XML file beside a movie: a golden document for a clip with
// sound, logging information, comments and markers, and the variations of
// rate, names, paths and metadata.

#include "QTCodecMovie.h"

#include "testsupport/media.h"
#include "toolbox/xmlpp/xmlwrapper.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTCodecWriters.h"

#include <filesystem>

using namespace qttest;
namespace fs = std::filesystem;

namespace {

// Input for the golden document. Ovx_IN is ten hours at 50 units a second, two per frame, and
// comes out as 10:00:00:00. The padded comment tests trimming and the blank one tests leaving a
// field out. Keyword types vary in case and include a "Place" that must not reach the output. The
// second log's timecode is too short, so it gives no marker, and the third has just a time and a
// colour.
const char* kClipMetadata = R"(<Vrk_Metadatas>
  <General_Infos><Tarro_File_Infos>
    <Ovx_IN>1800000</Ovx_IN><Ovx_Offset_TC>0</Ovx_Offset_TC>
    <Ovx_Video_System>3</Ovx_Video_System><Ovx_Video_Interlaced>1</Ovx_Video_Interlaced>
  </Tarro_File_Infos></General_Infos>
  <Clips_Infos><Clip>
    <Tarro_Clip_Infos><Ovx_ClipName>MATCH</Ovx_ClipName></Tarro_Clip_Infos>
    <Other_Clip_Infos>
      <LongClipName>Match of the day</LongClipName>
      <Comment>  first half  </Comment><Blank>   </Blank>
      <Logs>
        <Log><TC>10:00:01:00</TC><Description>Goal</Description><InterestLevel>5</InterestLevel>
          <Keywords><Keyword Type="Keyword">goal</Keyword><Keyword Type="Participant">Ann</Keyword>
            <Keyword Type="KEYWORD">header</Keyword><Keyword Type="Place">north</Keyword>
            <Keyword Type="PARTICIPANT">Bob</Keyword></Keywords></Log>
        <Log><TC>10:00</TC><Description>too short</Description></Log>
        <Log><TC>10:00:02:10</TC><AvidColour>#00FF00</AvidColour></Log>
      </Logs>
    </Other_Clip_Infos>
  </Clip></Clips_Infos>
</Vrk_Metadatas>)";

// Compared as exact text, so indentation, the space after the timecode and the final newline all
// count. Marker times are frames from the clip's start: 10:00:01:00 gives 25 and 10:00:02:10 gives
// 2 * 25 + 10 = 60. A log without a colour gets red, and #00FF00 is written as 48, 191, 72 and not
// copied. Four sound channels become two stereo entries in the file element, but four tracks and
// four links, with the links grouped in pairs.
const char* kGolden = R"golden(<?xml version="1.0" encoding="UTF-8"?>
<xmeml version="5">
  <clip id="MyClip">
    <name>Match of the day</name>
    <duration>4</duration>
    <rate>
      <ntsc>FALSE</ntsc>
      <timebase>25</timebase>
    </rate>
    <in>0</in>
    <out>0</out>
    <masterclipid>MyClip</masterclipid>
    <ismasterclip>TRUE</ismasterclip>
    <logginginfo>
      <scene>Scene 4</scene>
      <shottake>Take 2</shottake>
      <lognote>Nice shot</lognote>
      <good>TRUE</good>
    </logginginfo>
    <comments>
      <mastercomment1>first half</mastercomment1>
    </comments>
    <media>
      <video>
        <track>
          <enabled>TRUE</enabled>
          <locked>FALSE</locked>
          <clipitem id="MyClip_track">
            <name>video track</name>
            <in>0</in>
            <out>4</out>
            <start>0</start>
            <end>4</end>
            <pixelaspectratio>PAL-601</pixelaspectratio>
            <enabled>TRUE</enabled>
            <anamorphic>TRUE</anamorphic>
            <fielddominance>lower</fielddominance>
            <alphatype>none</alphatype>
            <masterclipid>MyClip</masterclipid>
            <file id="MyClip_file">
              <name>My Clip</name>
              <pathurl>file://srv/share/media/My%20Clip.mov</pathurl>
              <timecode>
                <string>10:00:00:00 </string>
                <displayformat>NDF</displayformat>
                <source>source</source>
              </timecode>
              <media>
                <video>
                  <duration>4</duration>
                  <samplecharacteristics>
                    <width>720</width>
                    <height>576</height>
                  </samplecharacteristics>
                </video>
                <audio>
                  <channelcount>2</channelcount>
                  <samplecharacteristics>
                    <samplerate>48000</samplerate>
                    <depth>16</depth>
                  </samplecharacteristics>
                </audio>
                <audio>
                  <channelcount>2</channelcount>
                  <samplecharacteristics>
                    <samplerate>48000</samplerate>
                    <depth>16</depth>
                  </samplecharacteristics>
                </audio>
              </media>
            </file>
            <sourcetrack>
              <mediatype>video</mediatype>
            </sourcetrack>
            <link>
              <mediatype>video</mediatype>
              <trackindex>1</trackindex>
              <clipindex>1</clipindex>
            </link>
            <link>
              <mediatype>audio</mediatype>
              <trackindex>1</trackindex>
              <clipindex>1</clipindex>
              <groupindex>1</groupindex>
            </link>
            <link>
              <mediatype>audio</mediatype>
              <trackindex>2</trackindex>
              <clipindex>1</clipindex>
              <groupindex>1</groupindex>
            </link>
            <link>
              <mediatype>audio</mediatype>
              <trackindex>3</trackindex>
              <clipindex>1</clipindex>
              <groupindex>2</groupindex>
            </link>
            <link>
              <mediatype>audio</mediatype>
              <trackindex>4</trackindex>
              <clipindex>1</clipindex>
              <groupindex>2</groupindex>
            </link>
          </clipitem>
        </track>
      </video>
      <audio>
        <track>
          <enabled>TRUE</enabled>
          <locked>FALSE</locked>
          <clipitem id="MyClip_track">
            <name>audio track 1</name>
            <duration>4</duration>
            <in>0</in>
            <out>4</out>
            <start>0</start>
            <end>4</end>
            <enabled>TRUE</enabled>
            <masterclipid>MyClip</masterclipid>
            <file id="MyClip_file"/>
            <sourcetrack>
              <mediatype>audio</mediatype>
              <trackindex>1</trackindex>
            </sourcetrack>
          </clipitem>
        </track>
        <track>
          <enabled>TRUE</enabled>
          <locked>FALSE</locked>
          <clipitem id="MyClip_track">
            <name>audio track 2</name>
            <duration>4</duration>
            <in>0</in>
            <out>4</out>
            <start>0</start>
            <end>4</end>
            <enabled>TRUE</enabled>
            <masterclipid>MyClip</masterclipid>
            <file id="MyClip_file"/>
            <sourcetrack>
              <mediatype>audio</mediatype>
              <trackindex>2</trackindex>
            </sourcetrack>
          </clipitem>
        </track>
        <track>
          <enabled>TRUE</enabled>
          <locked>FALSE</locked>
          <clipitem id="MyClip_track">
            <name>audio track 3</name>
            <duration>4</duration>
            <in>0</in>
            <out>4</out>
            <start>0</start>
            <end>4</end>
            <enabled>TRUE</enabled>
            <masterclipid>MyClip</masterclipid>
            <file id="MyClip_file"/>
            <sourcetrack>
              <mediatype>audio</mediatype>
              <trackindex>3</trackindex>
            </sourcetrack>
          </clipitem>
        </track>
        <track>
          <enabled>TRUE</enabled>
          <locked>FALSE</locked>
          <clipitem id="MyClip_track">
            <name>audio track 4</name>
            <duration>4</duration>
            <in>0</in>
            <out>4</out>
            <start>0</start>
            <end>4</end>
            <enabled>TRUE</enabled>
            <masterclipid>MyClip</masterclipid>
            <file id="MyClip_file"/>
            <sourcetrack>
              <mediatype>audio</mediatype>
              <trackindex>4</trackindex>
            </sourcetrack>
          </clipitem>
        </track>
      </audio>
    </media>
    <marker>
      <in>25</in>
      <out>-1</out>
      <name>Goal</name>
      <comment>Rating 5 - Keywords (goal, header) - Participants (Ann, Bob)</comment>
      <color>
        <alpha>0</alpha>
        <red>255</red>
        <green>0</green>
        <blue>0</blue>
      </color>
    </marker>
    <marker>
      <in>60</in>
      <out>-1</out>
      <comment></comment>
      <color>
        <alpha>0</alpha>
        <red>48</red>
        <green>191</green>
        <blue>72</blue>
      </color>
    </marker>
  </clip>
</xmeml>
)golden";

// One written XML file: where it was expected and what it held. The text is empty if the file was
// not found.
struct Fcp {
  std::string xmlPath;
  std::string text;
};

// Gives each test its own temporary directory and its own four DV frames. Write turns them into a
// movie with its XML file, and Value then reads single elements out of the result.
class QTFcpXml : public ::testing::Test {
 protected:
  ts::TempDir dir;
  std::vector<std::string> frames;

  void SetUp() override {
    const std::string src = dir.File("src.dv");
    // Makes four PAL DV pictures without sound, so the tests need an ffmpeg that can encode DV.
    // The four frames are also the durations and end points of 4 in the golden document.
    ts::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -frames:v 4 -c:v dvvideo -pix_fmt yuv420p -an -f dv '" + src +
               "'");
    frames = Packets(src, "v:0");
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with missing
    // frames.
    ASSERT_EQ(frames.size(), 4u);
  }

  // Writes a movie with the XML option on and returns the XML found. It uses EXPECT throughout
  // because the ASSERT macros cannot be used in a function that returns a value; a failed step is
  // recorded and the rest still runs. Passing expectedXml replaces the default place, which is
  // beside the movie under the same base name.
  Fcp Write(const std::string& name, const std::string& configBody, const char* metadata, std::uint8_t vs = 3,
            int channels = 4, const std::string& expectedXml = "") {
    const std::string movie = dir.File(name);
    {
      CQTDVWriter w(kQTSelfContained, 0);
      // The configuration and metadata go in before Open, and the XML settings are merged with the
      // caller's own elements inside one Config root.
      w.ConfigWriter(("<Config><CreateXml>1</CreateXml>" + configBody + "</Config>").c_str(), metadata);
      EXPECT_EQ(w.Open(movie), 0);
      EXPECT_EQ(w.Initialize(CodecInit(vs, 720, 576, 25, channels)), 0);
      // 1920 sound samples per frame is 48000 / 25, so calls with sound must use the 25-frame
      // system. With no channels the count is 0 for each frame.
      EXPECT_EQ(WriteUnits(w, frames, std::vector<std::uint32_t>(frames.size(), channels ? 1920 : 0), channels), 0);
      // The writer is closed, and then destroyed at the end of this block, before the XML is
      // looked for.
      w.CloseWriter();
    }
    Fcp out;
    // Cuts at the last dot, so the movie name must have an extension.
    out.xmlPath = expectedXml.empty() ? movie.substr(0, movie.rfind('.')) + ".xml" : expectedXml;
    EXPECT_TRUE(fs::exists(out.xmlPath)) << out.xmlPath;
    // A missing file was already reported above. Empty text lets the later checks fail on their
    // own without trying to read it.
    out.text = fs::exists(out.xmlPath) ? ts::ReadFile(out.xmlPath) : std::string();
    // Checks that the file is well formed, independently of the parser Value uses. The single
    // quotes keep spaces and "%" in the names intact for the shell.
    const auto lint = ts::RunShell("xmllint --noout '" + out.xmlPath + "'");
    EXPECT_TRUE(lint.Ok()) << lint.err;
    return out;
  }

  static std::string Value(const Fcp& f, const std::string& xpath) {
    MSXMLWrapper2::CXml xml;
    if (!xml.LoadXml(f.text.c_str())) return "<unparsed>";
    // A search without a result may come back as a null pointer or as a null node, so both are
    // tested.
    const auto n = xml.SelectSingleNode(xpath);
    return n && !n->IsNull() ? n->GetTextContent() : "<none>";
  }
};

TEST_F(QTFcpXml, GoldenClipWithSoundLogsAndMarkers) {
  // The network path becomes the host and folders of the file URL. LoggingInfo is split at
  // semicolons into scene, shot and note. The first two mappings name the same target in different
  // case; the first one wins, so the long clip name does not appear as a comment. The third finds
  // only blanks and must leave no element.
  const Fcp f = Write("My Clip.mov",
                      "<ExternalPath>\\\\srv\\share\\media</ExternalPath><LoggingInfo>Scene 4;Take 2;Nice shot</LoggingInfo>"
                      "<FieldsToMap><FieldToMap name=\"MasterComment1\">//Clip/Other_Clip_Infos/Comment</FieldToMap>"
                      "<FieldToMap name=\"mastercomment1\">//Clip/Other_Clip_Infos/LongClipName</FieldToMap>"
                      "<FieldToMap name=\"ClipCommentA\">//Clip/Other_Clip_Infos/Blank</FieldToMap></FieldsToMap>",
                      kClipMetadata);
  // If this fails after a wanted change of the output, the golden text has to be updated to the
  // last character.
  EXPECT_EQ(f.text, kGolden);
}

// Runs the eight video systems through the same 25-frame pictures. Just the rate and timecode
// elements are checked, so the picture content does not matter.
TEST_F(QTFcpXml, RateFollowsTheTimeBase) {
  const struct {
    std::uint8_t vs;
    const char* ntsc;
    // The time base is a whole number. Where ntsc is TRUE the real rate is 1000/1001 of it, so 30
    // stands for 29.97 and 60 for 59.94.
    const char* timebase;
  } cases[] = {{1, "TRUE", "24"}, {2, "FALSE", "24"}, {3, "FALSE", "25"}, {4, "TRUE", "30"},
               {5, "TRUE", "30"}, {6, "FALSE", "50"}, {7, "TRUE", "60"}, {8, "TRUE", "60"}};
  for (const auto& c : cases) {
    // The cast makes the trace print a number; an 8-bit integer would be printed as a character.
    SCOPED_TRACE(static_cast<int>(c.vs));
    // No sound is written, because 1920 samples per frame would be wrong for most of these rates.
    // The number in the name keeps each run's files apart.
    const Fcp f = Write("rate" + std::to_string(c.vs) + ".mov", "", nullptr, c.vs, 0);
    EXPECT_EQ(Value(f, "/xmeml/clip/rate/ntsc"), c.ntsc);
    EXPECT_EQ(Value(f, "/xmeml/clip/rate/timebase"), c.timebase);
    // Systems 4 and 5 share a rate, as do 7 and 8, so drop-frame counting is the one thing that
    // tells them apart here.
    EXPECT_EQ(Value(f, "//file/timecode/displayformat"), c.vs == 4 || c.vs == 7 ? "DF" : "NDF");
  }
}

TEST_F(QTFcpXml, NamesPathsAndIdentifiers) {
  // Final Cut identifiers, the internal path before the external one (with a
  // literal "%"), one logging field, no clip metadata, no sound.
  const std::string target = dir.MakeDir("xmeml").string() + "/";
  // The target folder ends in a slash because the file name is joined to it directly. It is also
  // passed as the expected place, so Write looks there and not beside the movie.
  const Fcp f = Write("cut 100%.mov",
                      "<ExternalPath>/ignored</ExternalPath><FCPInternalPath>\\Vol\\50% off [a]+b/</FCPInternalPath>"
                      "<FCPClipID>clip-7</FCPClipID><FCPFileID>file-7</FCPFileID><FCPClipUUID>u-u-i-d</FCPClipUUID>"
                      "<LoggingInfo>Scene 4</LoggingInfo><FCPXmemlTargetPath>" + target + "</FCPXmemlTargetPath>",
                      nullptr, 3, 0, target + "cut 100%.xml");
  // With a target path set, no second copy may appear next to the movie.
  EXPECT_FALSE(fs::exists(dir.File("cut 100%.xml")));
  EXPECT_NE(f.text.find("<clip id=\"clip-7\">"), std::string::npos);
  EXPECT_EQ(Value(f, "/xmeml/clip/uuid"), "u-u-i-d");
  EXPECT_EQ(Value(f, "/xmeml/clip/updatebehavior"), "replaceoradd");
  // Without metadata the name falls back to the movie's base name, which keeps its space and "%".
  EXPECT_EQ(Value(f, "/xmeml/clip/name"), "cut 100%");
  // The clip item's identifier is built from the configured clip identifier plus "_track", whereas
  // the configured file identifier is used unchanged.
  EXPECT_NE(f.text.find("<clipitem id=\"clip-7_track\">"), std::string::npos);
  EXPECT_NE(f.text.find("<file id=\"file-7\">"), std::string::npos);
  // Backslashes turn into slashes, and "%", spaces and brackets are escaped while "+" stays. A "%"
  // already in the path is taken literally and becomes "%25", so the path must not be passed in
  // escaped. The ignored external path leaves no trace.
  EXPECT_EQ(Value(f, "//file/pathurl"), "file:/Vol/50%25%20off%20%5Ba%5D+b/cut%20100%25.mov");
  EXPECT_EQ(Value(f, "//logginginfo/scene"), "Scene 4");
  EXPECT_EQ(Value(f, "//logginginfo/shottake"), "");
  EXPECT_EQ(Value(f, "//logginginfo/lognote"), "");
  // Comments and markers come from clip metadata, so without it the elements are left out
  // altogether.
  EXPECT_EQ(Value(f, "/xmeml/clip/comments"), "<none>");
  EXPECT_EQ(Value(f, "/xmeml/clip/marker"), "<none>");
  // The audio element remains even without sound, but has no tracks in it.
  EXPECT_EQ(Value(f, "/xmeml/clip/media/audio"), "");

  // The short clip name when there is no long one; unparsable metadata gives
  // the movie's base name.
  const Fcp s = Write("short.mov", "",
                      "<Vrk_Metadatas><Clips_Infos><Clip><Tarro_Clip_Infos><Ovx_ClipName>SHORT NAME</Ovx_ClipName>"
                      "</Tarro_Clip_Infos></Clip></Clips_Infos></Vrk_Metadatas>",
                      3, 0);
  EXPECT_EQ(Value(s, "/xmeml/clip/name"), "SHORT NAME");
  // The identifier comes from the movie's file name even when the metadata supplies the clip's
  // name.
  EXPECT_NE(s.text.find("<clip id=\"short\">"), std::string::npos);
  const Fcp b = Write("broken.mov", "", "<Vrk_Metadatas><unclosed>", 3, 0);
  // Write also expects every writer call to succeed, so broken metadata must cost the clip just
  // its name and not the movie.
  EXPECT_EQ(Value(b, "/xmeml/clip/name"), "broken");
}

}  // namespace
