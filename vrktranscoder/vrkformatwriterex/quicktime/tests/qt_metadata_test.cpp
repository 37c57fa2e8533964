// The XMP packet and the metadata map in the movie atom, read back with
// exiftool and ffprobe.

#include "QTCodecMovie.h"

#include "platform/paths/paths.h"
#include "testsupport/media.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTCodecWriters.h"

#include <filesystem>

using namespace qttest;
namespace fs = std::filesystem;

namespace {

// SetUp encodes three DV frames, Movie writes them to a closed movie under a given configuration,
// and Moov fetches the movie atom the tests then search.
class QTMetadata : public ::testing::Test {
 protected:
  // The metadata mapping file has its path under this root, so a test can create and delete it
  // without touching a real installation.
  ts::ScopedRoot root;
  ts::TempDir dir;
  std::vector<std::string> frames;

  void SetUp() override {
    const std::string src = dir.File("src.dv");
    ts::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -frames:v 3 -c:v dvvideo -pix_fmt yuv420p -an -f dv '" + src +
               "'");
    frames = Packets(src, "v:0");
    ASSERT_EQ(frames.size(), 3u);
  }

  // FLAGS 0: a reference movie announcing its frames, its movie atom
  // written while it grows and kept at close.
  std::string Movie(const std::string& name, const std::string& config, const char* clipMetadata,
                    std::uint8_t flags = kQTSelfContained) {
    // The writer lives inside this function: when the path is returned it has been closed and
    // destroyed, so the callers may check both the file and what the writer cleaned up.
    const std::string path = dir.File(name);
    CQTDVWriter w(flags, 0);
    // The configuration and the clip metadata are handed over before the file is opened.
    w.ConfigWriter(config.c_str(), clipMetadata);
    EXPECT_EQ(w.Open(path), 0);
    WriterInit init = CodecInit(3, 720, 576, 25, 0);
    if (flags == 0) init.length = static_cast<std::uint32_t>(2 * frames.size());  // fields
    EXPECT_EQ(w.Initialize(init), 0);
    // Written without sound, to match the configured zero channels.
    EXPECT_EQ(WriteUnits(w, frames, {}, 0), 0);
    w.CloseWriter();
    return path;
  }

  // Returns the first movie atom, or a default one with an empty payload when the file has none.
  static FoundAtom Moov(const std::string& path) {
    for (const auto& a : TopAtoms(ts::ReadFile(path)))
      if (a.type == "moov") return a;
    return {};
  }
};

TEST_F(QTMetadata, XmpPacketStoredUnchanged) {
  // Holds a byte order mark and a two-byte UTF-8 letter, so a conversion of the text on its way
  // into the movie would show in the byte comparison.
  const std::string packet =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title><rdf:Alt>"
      "<rdf:li xml:lang=\"x-default\">Final \xC3\xA9\x64ition</rdf:li></rdf:Alt></dc:title></rdf:Description>"
      "</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
  // The packet has to lie in the runtime directory to be accepted; the second half of the test
  // uses the same packet from another place.
  const fs::path own = qvn::platform::RuntimeDir() / "packet.xmp";
  ts::WriteFile(own.string(), packet);
  const std::string movie = Movie("xmp.mov", "<Config><XMPPacketFile>" + own.string() + "</XMPPacketFile></Config>", nullptr);
  const auto xmp = Find(Moov(movie).payload, "udta/XMP_");
  ASSERT_EQ(xmp.size(), 1u);
  EXPECT_EQ(xmp[0].payload, packet);
  EXPECT_EQ(Shell("exiftool -b -XMP '" + movie + "'"), packet);
  const std::string verbose = Shell("exiftool -v '" + movie + "'");
  // The search for the XMP entry starts at the user data, so an XMP entry listed before it does
  // not count.
  const auto userData = verbose.find("UserData (SubDirectory)");
  ASSERT_NE(userData, std::string::npos) << verbose;
  EXPECT_NE(verbose.find("XMP (SubDirectory)", userData), std::string::npos) << verbose;
  // The literal is split because a hex escape takes in every hex digit that follows: without the
  // gap, the d of "dition" would become part of the escape.
  EXPECT_NE(Shell("exiftool -s -Title '" + movie + "'").find("Final \xC3\xA9" "dition"), std::string::npos);
  // The temporary packet is gone with the writer.
  EXPECT_FALSE(fs::exists(own));

  // A packet anywhere else is neither used nor removed.
  const std::string elsewhere = dir.File("mine.xmp");
  ts::WriteFile(elsewhere, packet);
  const std::string other =
      Movie("other.mov", "<Config><XMPPacketFile>" + elsewhere + "</XMPPacketFile></Config>", nullptr);
  // The same packet and the same kind of movie as above, so its place on disk is the one thing
  // that differs.
  EXPECT_TRUE(Find(Moov(other).payload, "udta/XMP_").empty());
  EXPECT_TRUE(fs::exists(elsewhere));
}

// A reference movie's movie atom already has its user data (the growing
// mark): the packet joins it, where readers look.
TEST_F(QTMetadata, ReferenceMovieKeepsOneUserDataWithThePacket) {
  const std::string packet =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title><rdf:Alt>"
      "<rdf:li xml:lang=\"x-default\">ref</rdf:li></rdf:Alt></dc:title></rdf:Description>"
      "</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
  // One second: the movie atom is written when the announced frames are in.
  const std::vector<std::string> three = frames;
  while (frames.size() < 25) frames.push_back(three[frames.size() % 3]);
  const fs::path own = qvn::platform::RuntimeDir() / "ref-packet.xmp";
  ts::WriteFile(own.string(), packet);
  // The last argument, flags 0, asks for a reference movie. Movie then announces the 25 frames as
  // 50 fields.
  const std::string movie =
      Movie("ref.mov", "<Config><XMPPacketFile>" + own.string() + "</XMPPacketFile></Config>", nullptr, 0);
  std::size_t userData = 0;
  // Counts direct children of the movie atom. A search by path would not tell whether the packet
  // sits in a second user data atom beside the first.
  for (const auto& a : TopAtoms(Moov(movie).payload)) userData += a.type == "udta" ? 1 : 0;
  EXPECT_EQ(userData, 1u);
  const auto xmp = Find(Moov(movie).payload, "udta/XMP_");
  ASSERT_EQ(xmp.size(), 1u);
  EXPECT_EQ(xmp[0].payload, packet);
  EXPECT_EQ(Shell("exiftool -b -XMP '" + movie + "'"), packet);
}

// Five mapping entries lead to three keys: the entry whose path finds nothing in the clip and the
// one without a path drop out. Entries inside a group and outside it both count. The clip has its
// identifier before its name, so the expected order can come from the mapping alone.
TEST_F(QTMetadata, MappedClipFieldsInMappingOrder) {
  const fs::path map = CQTFileWriter::MetadataMapPath();
  // A starts-with test: rfind from position 0 can match at the very beginning only. It matters
  // because the test goes on to create and remove this file.
  EXPECT_EQ(map.string().rfind(root.Root().string(), 0), 0u) << map;
  fs::create_directories(map.parent_path());
  ts::WriteFile(map.string(),
                "<?xml version=\"1.0\"?><QTMeta><Group>"
                "<MetaValue VrkMeta=\"//Clip/Ovx_ClipName\" QTMeta=\"com.apple.quicktime.title\"/>"
                "<MetaValue VrkMeta=\"//Clip/Missing\" QTMeta=\"com.example.none\"/>"
                "</Group>"
                "<MetaValue VrkMeta=\"//Clip/Tarro_Clip_Infos/Ovx_UmID\" QTMeta=\"com.example.clipid\"/>"
                "<MetaValue QTMeta=\"com.example.nopath\"/>"
                "<MetaValue VrkMeta=\"//Clip/Comment\" QTMeta=\"com.apple.quicktime.comment\"/>"
                "</QTMeta>");
  const char* clip =
      "<Vrk_Metadatas><Clips_Infos><Clip><Tarro_Clip_Infos><Ovx_UmID>42</Ovx_UmID></Tarro_Clip_Infos><Ovx_ClipName>Match \xC3\xA9t\xC3\xA9</Ovx_ClipName>"
      "<Comment>second half</Comment></Clip></Clips_Infos></Vrk_Metadatas>";
  const std::string movie = Movie("meta.mov", "<Config/>", clip);
  const auto meta = Find(Moov(movie).payload, "meta");
  ASSERT_EQ(meta.size(), 1u);
  const auto keys = Find(meta[0].payload, "keys");
  ASSERT_EQ(keys.size(), 1u);
  ASSERT_EQ(BE32(keys[0].payload, 4), 3u);
  std::vector<std::string> names;
  // The keys follow four bytes of version and flags and four of count.
  std::size_t at = 8;
  for (int k = 0; k < 3; ++k) {
    // An entry is its size, a namespace and the name, and the size includes the eight bytes before
    // the name: "com.example.clipid" has 18 characters, so its entry says 26.
    const std::uint32_t n = BE32(keys[0].payload, at);
    EXPECT_EQ(keys[0].payload.substr(at + 4, 4), "mdta");
    names.push_back(keys[0].payload.substr(at + 8, n - 8));
    at += n;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"com.apple.quicktime.title", "com.example.clipid",
                                             "com.apple.quicktime.comment"}));
  const auto ilst = Find(meta[0].payload, "ilst");
  ASSERT_EQ(ilst.size(), 1u);
  const auto items = Children(ilst[0].payload);
  ASSERT_EQ(items.size(), 3u);
  const char* values[] = {"Match \xC3\xA9t\xC3\xA9", "42", "second half"};
  for (int k = 0; k < 3; ++k) {
    // An item has as its type the number of its key, counted from 1 and stored in four bytes. The
    // three zero bytes need an explicit length, since a plain literal would end at the first.
    EXPECT_EQ(items[k].type, std::string("\0\0\0", 3) + static_cast<char>(k + 1));
    // Inside the item lies a data atom: its size at 0, its type at 4, the value type at 8 (1 is
    // UTF-8), a locale at 12 and the text from 16 on.
    EXPECT_EQ(items[k].payload.substr(4, 4), "data");
    EXPECT_EQ(BE32(items[k].payload, 8), 1u);
    EXPECT_EQ(items[k].payload.substr(16), values[k]);
  }
  // ffprobe pairs keys and values by itself, which confirms that the item numbers lead to the
  // right names.
  const std::string tags = Probe(movie, "format_tags");
  EXPECT_NE(tags.find("TAG:com.apple.quicktime.title=Match \xC3\xA9t\xC3\xA9"), std::string::npos) << tags;
  EXPECT_NE(tags.find("TAG:com.example.clipid=42"), std::string::npos) << tags;
  EXPECT_NE(tags.find("TAG:com.apple.quicktime.comment=second half"), std::string::npos) << tags;

  // Without a mapping file, no metadata atoms.
  fs::remove(map);
  // The clip metadata is the same as before, so the missing atom is due to the mapping file alone.
  EXPECT_TRUE(Find(Moov(Movie("nomap.mov", "<Config/>", clip)).payload, "meta").empty());
}

}  // namespace
