// The fcpxml model: the written tree, the text forms of values, absent
// optional values and duplicate keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "nle/models/FcpXml.h"
#include "testsupport/testsupport.h"

namespace {

using namespace FcpXml;

// Goes through the same writer class as Save, but stays in memory, so the tests can compare whole
// documents as text.
std::string Written(const FcpXmlDocument& doc) { return FcpXmlWriter(doc).ToString(); }

// Empty when xmllint accepts the file, else its output from both streams, so that comparing with
// "" prints the reasons on failure.
std::string SchemaErrors(const std::filesystem::path& file) {
  const auto result = qvn::testsupport::RunCommand({"xmllint", "--noout", "--relaxng", FCPXML_SCHEMA, file.string()});
  return result.Ok() ? std::string() : result.out + result.err;
}

// GetLibrary creates the library on first use: the same document is written without one before the
// call and with one after it. An empty location is still written as an attribute.
TEST(FcpXmlDocument, EmptyDocumentAndEmptyLibrary) {
  FcpXmlDocument doc;
  EXPECT_EQ(Written(doc), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fcpxml version=\"1.4\"/>\n");
  doc.GetLibrary();
  EXPECT_EQ(Written(doc),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fcpxml version=\"1.4\">\n  <library location=\"\"/>\n"
            "</fcpxml>\n");
}

// Fractions are written as they were given and never reduced: 25/25 stays "25/25s" and doesn't
// become "1s". Zero over 1 is the bare "0s".
TEST(FcpXmlDocument, TimeTexts) {
  const struct {
    uint64_t value;
    uint32_t scale;
    const char* text;
  } cases[] = {{0, 1, "0s"}, {1000, 23976, "1000/23976s"}, {25, 25, "25/25s"}, {300300, 30000, "300300/30000s"}};
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  for (const auto& c : cases) EXPECT_EQ((Time{c.value, c.scale}.ToString()), c.text);
  // A marker starts out with 100/2500 s, which is 1/25 s; the full clip below relies on this
  // default.
  EXPECT_EQ(Marker{}.duration.ToString(), "100/2500s");
}

// One clip with every kind of child: lanes, channels, markers, metadata
// order and joined values, written and checked against the schema.
TEST(FcpXmlDocument, FullClipIsWrittenInOrderAndValidates) {
  FcpXmlDocument doc;
  auto& resources = doc.GetResources();
  // The asset is added before the format but is expected after it: resources are written by type,
  // not in the order of the calls.
  auto& asset = resources.AddAsset("media");
  auto& format = resources.AddFormat("format");
  format.SetFrameDuration({1, 25});
  format.SetFieldOrder(FieldOrder::UpperFirst);
  format.SetWidth(1920);
  format.SetHeight(1080);
  // References are plain id texts: this one names the format added above, and the ref of the video
  // and audio below names the asset "media".
  asset.format = "format";
  // The ampersand checks escaping; it must come out as &amp;.
  asset.name = "a&b";
  asset.SetStart({900000, 25});
  asset.SetHasVideo(true);
  // False and zero are set values and must be written as "0", unlike values that were never set,
  // which leave no attribute.
  asset.SetHasAudio(false);
  asset.SetAudioSources(0);
  // The keys go in as k.z, k.a, k.m and must come out sorted. Two values are joined as "a, b", and
  // k.m, which has none, gets no value attribute.
  asset.AddMetadata("k.z").AddValue("one");
  auto& two = asset.AddMetadata("k.a");
  two.AddValue("a");
  two.AddValue("b");
  two.editable = true;
  two.displayName = "A";
  asset.AddMetadata("k.m");
  auto& clip = doc.GetLibrary().AddEvent("clip").AddClip("c1");
  clip.SetTCFormat(TimeCodeFormat::NDF);
  clip.start.Set({900000, 25});
  auto& video = clip.CreateVideo();
  video.ref = "media";
  video.duration = {250, 25};
  // Lane and source id follow from the position: the three audios get lanes -1, -2, -3 and ids 1,
  // 2, 3 without being told.
  for (int i = 0; i < 3; ++i) video.AddAudio().ref = "media";
  // Only the first audio has channels and only the second an offset, so the expected text also
  // shows that the others leave those attributes out.
  video.audios[0].srcCh = {1, 2};
  video.audios[1].offset.Set({5, 25});
  video.AddMarker().value = "m";
  video.markers[0].completed.Set(false);

  const std::string text = Written(doc);
  // The XML library writes attributes in name order.
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<fcpxml version=\"1.4\">\n"
            "  <resources>\n"
            "    <format fieldOrder=\"upper first\" frameDuration=\"1/25s\" height=\"1080\" id=\"format\" "
            "width=\"1920\"/>\n"
            "    <asset audioSources=\"0\" format=\"format\" hasAudio=\"0\" hasVideo=\"1\" id=\"media\" "
            "name=\"a&amp;b\" src=\"\" start=\"900000/25s\">\n"
            "      <metadata>\n"
            "        <md displayName=\"A\" editable=\"1\" key=\"k.a\" source=\"Vrk Systems\" type=\"string\" "
            "value=\"a, b\"/>\n"
            "        <md editable=\"0\" key=\"k.m\" source=\"Vrk Systems\" type=\"string\"/>\n"
            "        <md editable=\"0\" key=\"k.z\" source=\"Vrk Systems\" type=\"string\" value=\"one\"/>\n"
            "      </metadata>\n"
            "    </asset>\n"
            "  </resources>\n"
            "  <library location=\"\">\n"
            "    <event name=\"clip\">\n"
            "      <clip duration=\"0s\" name=\"c1\" start=\"900000/25s\" tcFormat=\"NDF\">\n"
            "        <video duration=\"250/25s\" ref=\"media\">\n"
            "          <audio duration=\"0s\" lane=\"-1\" ref=\"media\" srcCh=\"1, 2\" srcID=\"1\"/>\n"
            "          <audio duration=\"0s\" lane=\"-2\" offset=\"5/25s\" ref=\"media\" srcID=\"2\"/>\n"
            "          <audio duration=\"0s\" lane=\"-3\" ref=\"media\" srcID=\"3\"/>\n"
            "          <marker completed=\"0\" duration=\"100/2500s\" start=\"0s\" value=\"m\"/>\n"
            "        </video>\n"
            "      </clip>\n"
            "    </event>\n"
            "  </library>\n"
            "</fcpxml>\n");

  qvn::testsupport::TempDir dir;
  const auto file = dir.Path() / "clip.fcpxml";
  // The saved file must hold exactly the text of ToString. The schema check needs a file, since
  // xmllint is run on a path.
  FcpXmlWriter(doc).Save(file.string());
  EXPECT_EQ(qvn::testsupport::ReadFile(file), text);
  EXPECT_EQ(SchemaErrors(file), "");
}

// Reading a value that was never set throws a runtime_error naming the value. Clip, Video and
// Audio share their texts, so the message doesn't tell which type was read, and TCFormat has a
// wording of its own.
TEST(FcpXmlDocument, AbsentOptionalValuesNameThemselves) {
  Format format;
  Asset asset;
  Clip clip;
  Video video;
  Audio audio;
  // The reads are wrapped in functions so that they throw inside the loop's try block and not
  // while the table is built. The last two entries cast 7 to an enum to reach the error for
  // unknown values.
  const struct {
    std::function<void()> read;
    const char* text;
  } cases[] = {
      {[&] { format.GetWidth(); }, "Width isn't defined"},
      {[&] { format.GetHeight(); }, "Height isn't defined"},
      {[&] { format.GetFrameDuration(); }, "FrameDuration isn't defined"},
      {[&] { format.GetFieldOrder(); }, "FieldOrder isn't defined"},
      {[&] { asset.GetDuration(); }, "Duration isn't defined"},
      {[&] { asset.GetHasVideo(); }, "HasVideo isn't defined"},
      {[&] { asset.GetHasAudio(); }, "HasAudio isn't defined"},
      {[&] { asset.GetAudioSources(); }, "AudioSources isn't defined"},
      {[&] { asset.GetAudioChannels(); }, "AudioChannels isn't defined"},
      {[&] { asset.GetAudioRate(); }, "AudioRate isn't defined"},
      {[&] { asset.GetStart(); }, "Start isn't defined"},
      {[&] { clip.GetStart(); }, "Start isn't defined"},
      {[&] { video.GetStart(); }, "Start isn't defined"},
      {[&] { audio.GetStart(); }, "Start isn't defined"},
      {[&] { clip.GetOffset(); }, "Offset isn't defined"},
      {[&] { video.GetOffset(); }, "Offset isn't defined"},
      {[&] { audio.GetOffset(); }, "Offset isn't defined"},
      {[&] { clip.GetTCFormat(); }, "TCFormat null"},
      {[] { ToString(static_cast<TimeCodeFormat>(7)); }, "Unknown TimeCodeFormat value"},
      {[] { ToString(static_cast<MetadataType>(7)); }, "Unknown MetadataType value"},
  };
  for (const auto& c : cases) {
    try {
      c.read();
      // Reached only when nothing was thrown. It records the failure and lets the loop go on to
      // the next case.
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
  }
  // Only the type of the error is checked here, not its text.
  EXPECT_THROW(ToString(static_cast<FieldOrder>(9)), std::runtime_error);
  // Once set, the getter that threw in the first case returns the value.
  format.SetWidth(640);
  EXPECT_EQ(format.GetWidth(), 640u);
}

TEST(FcpXmlDocument, DuplicateKeysFailAndKeepTheFirst) {
  FcpXmlDocument doc;
  auto& event = doc.GetLibrary().AddEvent("e");
  // The format text marks the first clip. After the refused second add there must be one clip,
  // still marked "first", so a duplicate neither replaces nor resets what is there.
  event.AddClip("c").format = "first";
  EXPECT_THROW(event.AddClip("c"), std::runtime_error);
  ASSERT_EQ(event.clips.size(), 1u);
  EXPECT_EQ(event.clips.at("c").format, "first");
  // Runs an add that must fail and compares the message exactly.
  auto expectText = [](const std::function<void()>& add, const char* text) {
    try {
      add();
      ADD_FAILURE() << text;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), text);
    }
  };
  auto& resources = doc.GetResources();
  resources.AddFormat("f");
  resources.AddAsset("a").AddMetadata("k");
  expectText([&] { resources.AddFormat("f"); }, "This format id already exists");
  expectText([&] { resources.AddAsset("a"); }, "This asset id already exists");
  // This also relies on GetLibrary returning the same library as before; a new one would have no
  // event "e" to clash with.
  expectText([&] { doc.GetLibrary().AddEvent("e"); }, "This event name already exists");
  // Metadata keys are unique within an asset, here reached through the map by its id.
  EXPECT_THROW(resources.assets.at("a").AddMetadata("k"), std::runtime_error);
}

}  // namespace
