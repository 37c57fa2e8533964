// Motion-JPEG movies: server images rewritten as format A fields, two fields
// a sample, progressive images one sample each.

#include "QTCodecMovie.h"

#include "testsupport/media.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTJPEGWriter.h"
#include "zok/core/media/sample_container.h"

using namespace qttest;

namespace {

// Encodes with the standard Huffman tables, so an image stays decodable when a test takes its
// table segment away and the writer puts the default one in. Each returned string is one complete
// JPEG image.
std::vector<std::string> JpegImages(ts::TempDir& dir, const std::string& name, const std::string& args) {
  const std::string path = dir.File(name + ".mov");
  ts::Ffmpeg("-f lavfi -i testsrc " + args + " -c:v mjpeg -huffman default -q:v 3 -an '" + path + "'");
  return Packets(path, "v:0");
}

// The image without the segments whose markers are listed.
std::string Without(const std::string& image, std::initializer_list<unsigned> markers) {
  // The start marker has no length field and is copied on its own.
  std::string out = image.substr(0, 2);
  std::size_t at = 2;
  while (at + 4 <= image.size()) {
    const auto m = static_cast<std::uint8_t>(image[at + 1]);
    // Entropy-coded data follows the scan header and cannot be walked by segment lengths, so
    // everything from here on is copied as it is.
    if (m == 0xDA) break;
    // The stored length counts itself but not the marker: FF E0 00 10 is a segment of 2 + 16 = 18
    // bytes.
    const std::size_t len = 2 + BE16(image, at + 2);
    if (std::find(markers.begin(), markers.end(), m) == markers.end()) out += image.substr(at, len);
    at += len;
  }
  return out + image.substr(at);
}

// Every segment marker of a converted field before its scan.
std::vector<unsigned> Markers(const std::string& field) {
  std::vector<unsigned> out;
  std::size_t at = 2;
  while (at + 4 <= field.size()) {
    const auto m = static_cast<std::uint8_t>(field[at + 1]);
    out.push_back(m);
    // The scan marker is still listed, as the last one.
    if (m == 0xDA) break;
    at += 2 + BE16(field, at + 2);
  }
  return out;
}

// The eight big-endian words of the field's "mjpg" segment. The offsets in them count from the
// start of the field.
struct FieldHeader {
  std::uint32_t size, padded, next, quant, huffman, frame, scan, data;
};
FieldHeader HeaderOf(const std::string& field) {
  // The start marker and the 18-byte APP0 segment take 20 bytes; marker, length, a zero word and
  // "mjpg" take 12 more. The eight words fill bytes 32 to 63, so the next segment begins at 64.
  const std::size_t w = 20 + 12;
  return {BE32(field, w),      BE32(field, w + 4),  BE32(field, w + 8),  BE32(field, w + 12),
          BE32(field, w + 16), BE32(field, w + 20), BE32(field, w + 24), BE32(field, w + 28)};
}

// Writes the images through the whole writer and returns the finished file. With no images it
// gives a movie that was opened and closed without a frame.
std::string Movie(const std::string& path, const std::vector<std::string>& images, WriterInit init,
                  RecordingHandler& handler, std::uint32_t audioPerImage) {
  CQTJPEGWriter w(0);
  w.SetReportHandler(&handler);
  EXPECT_EQ(w.Open(path), 0);
  EXPECT_EQ(w.Initialize(init), 0);
  EXPECT_EQ(WriteUnits(w, images, std::vector<std::uint32_t>(images.size(), audioPerImage), 2), 0);
  w.CloseWriter();
  return ts::ReadFile(path);
}

TEST(QTMjpeg, FieldPairsBecomeFormatASamples) {
  ts::TempDir dir;
  // Each 576-line picture is split into two fields of 288 lines, so six images make three samples.
  const auto fields = JpegImages(dir, "pal", "-vf \"scale=720:576,separatefields\" -frames:v 6");
  ASSERT_EQ(fields.size(), 6u);
  // The sources begin with an APP0 segment of their own, which the converted fields must not keep
  // as a second one.
  ASSERT_EQ(BE16(fields[0], 2), 0xFFE0u);
  // Alternately with and without their Huffman tables (the servers may send
  // either), and with their comment and application segments.
  std::vector<std::string> images;
  // Images 1, 3 and 5 lose their tables, so every sample pairs a field that has them with one that
  // does not.
  for (std::size_t i = 0; i < fields.size(); ++i) images.push_back(i % 2 ? Without(fields[i], {0xC4}) : fields[i]);
  // Kept to show that the conversion leaves the caller's images alone.
  const std::vector<std::string> before = images;

  RecordingHandler handler;
  const std::string out = dir.File("pal_out.mov");
  WriterInit init = CodecInit(3, 720, 576, 0);
  init.progressive = false;
  // 960 sound samples belong to one field: 48000 / 50.
  const std::string file = Movie(out, images, init, handler, 960);
  EXPECT_FALSE(handler.HasError());
  EXPECT_EQ(images, before);

  const auto entry = VideoEntry(file);
  EXPECT_EQ(entry.type, "mjpa");
  // The SD form: "fiel", "gama", a zero word, "pasp".
  ASSERT_EQ(entry.payload.size(), 120u);
  // Width and height stand at 24 and 26 in the sample entry, and its fixed part ends at 78, where
  // the extension atoms begin.
  EXPECT_EQ(BE16(entry.payload, 24), 720u);
  EXPECT_EQ(BE16(entry.payload, 26), 576u);
  // From 78 on: "fiel" takes 10 bytes, "gama" 12 up to 100, the zero word 4 and "pasp" 16, which
  // gives the 120 checked above. The gamma 00 02 33 33 is 2.2 in 16.16 fixed point.
  EXPECT_EQ(entry.payload.substr(78, 10), std::string("\0\0\0\x0a" "fiel\x02\x01", 10));
  EXPECT_EQ(entry.payload.substr(92, 8), std::string("gama\x00\x02\x33\x33", 8));
  EXPECT_EQ(entry.payload.substr(104, 8), std::string("\0\0\0\x10pasp", 8));

  // Samples as stored: two padded fields, headers pointing at their segments.
  const auto md5 = FrameMd5(out, "0:v");
  ASSERT_EQ(md5.size(), 3u);
  const std::string movieFile = ts::ReadFile(out);
  const auto top = TopAtoms(movieFile);
  MemoryFile mem;
  mem.Write(0, movieFile);
  std::string video;
  // The movie atom comes last in the file. The handler type at offset 8 tells the video track from
  // sound and timecode.
  for (const auto& trak : Find(top.back().payload, "trak")) {
    const auto hdlr = Find(trak.payload, "mdia/hdlr");
    if (hdlr[0].payload.substr(8, 4) == "vide") video = TrackBytes(mem, trak);
  }
  std::size_t at = 0;
  for (int sample = 0; sample < 3; ++sample) {
    for (int f = 0; f < 2; ++f) {
      SCOPED_TRACE("sample " + std::to_string(sample) + " field " + std::to_string(f));
      // 64 bytes are needed to read the field's header, and the assertion keeps the walk from
      // running past the end.
      ASSERT_LT(at + 64, video.size());
      const FieldHeader h = HeaderOf(video.substr(at, 64));
      ASSERT_EQ(h.padded % 16, 0u);
      ASSERT_LE(at + h.padded, video.size());
      const std::string field = video.substr(at, h.padded);
      EXPECT_EQ(field.substr(2, 18), std::string("\xFF\xE0\x00\x10" "AVI1\x00\x01\x01\x01\x00\x48\x00\x48\x00\x00", 18));
      EXPECT_EQ(field.substr(20, 12), std::string("\xFF\xE1\x00\x2A\0\0\0\0mjpg", 12));
      // The first field points to the second, which starts where the padding of the first ends; 0
      // marks the last field of the sample.
      EXPECT_EQ(h.next, f == 0 ? h.padded : 0u);
      EXPECT_EQ(h.quant, 0x40u);
      // The image's APP0 and COM dropped; quantisation, the studio-range
      // comment, Huffman (own or default), frame.
      EXPECT_EQ(Markers(field), (std::vector<unsigned>{0xE0, 0xE1, 0xDB, 0xFE, 0xC4, 0xC0, 0xDA}));
      // The range comment is 14 bytes, 2 of marker and 12 of length and text, and stands directly
      // before the Huffman tables.
      EXPECT_EQ(field.substr(h.huffman - 14, 14), std::string("\xFF\xFE\x00\x0C" "CS=ITU601\0", 14));
      EXPECT_EQ(BE16(field, h.huffman), 0xFFC4u);
      EXPECT_EQ(BE16(field, h.frame), 0xFFC0u);
      EXPECT_EQ(BE16(field, h.scan), 0xFFDAu);
      // For three components the frame header takes 19 bytes and the scan header 14, so the
      // picture data starts 33 bytes after the frame marker.
      EXPECT_EQ(h.data, h.frame + 33);
      // The size ends just behind the end marker; what remains up to the padded size is filled
      // with FF.
      EXPECT_EQ(BE16(field, h.size - 2), 0xFFD9u);
      EXPECT_EQ(field.find_first_not_of('\xFF', h.size), std::string::npos);
      at += h.padded;
    }
  }
  // The padded fields account for all the bytes of the track, with no gap between samples.
  EXPECT_EQ(at, video.size());

  // Every frame decodes to the full picture.
  const auto r = ts::RunShell("ffmpeg -nostdin -v error -i '" + out + "' -map 0:v -f framemd5 -");
  EXPECT_TRUE(r.Ok());
  // An empty error stream matters as well as the exit code, because ffmpeg can report a damaged
  // picture and still end normally.
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("#dimensions 0: 720x576"), std::string::npos) << r.out;
  const std::string v = Probe(out, "stream=codec_tag_string,width,height,pix_fmt,color_range", "v:0");
  EXPECT_NE(v.find("codec_tag_string=mjpa"), std::string::npos) << v;
  // Read as the studio range the samples are in.
  EXPECT_EQ(v.find("pix_fmt=yuvj"), std::string::npos) << v;
  EXPECT_NE(v.find("color_range=tv"), std::string::npos) << v;
}

TEST(QTMjpeg, ImageStartingWithItsFrameHeaderGetsTheDefaultTables) {
  ts::TempDir dir;
  const auto fields = JpegImages(dir, "bare", "-vf \"scale=720:576,separatefields\" -frames:v 2");
  ASSERT_EQ(fields.size(), 2u);
  // Takes away every segment before the frame header, so the image has neither quantisation nor
  // Huffman tables of its own.
  const std::string bare = Without(fields[0], {0xE0, 0xFE, 0xDB, 0xC4});
  ASSERT_EQ(BE16(bare, 2), 0xFFC0u);
  CQTJPEGWriter w(0);
  ASSERT_EQ(w.Open(dir.File("bare_out.mov")), 0);
  // The height is left open at -1 and has to be learnt from the image.
  WriterInit init = CodecInit(3, 720, -1, 0, 0);
  init.progressive = false;
  ASSERT_EQ(w.Initialize(init), 0);
  std::vector<std::uint8_t> out;
  // Called directly, without a sample being written, so the converted bytes can be compared one by
  // one.
  w.ConvertImage(reinterpret_cast<const std::uint8_t*>(bare.data()), static_cast<std::uint32_t>(bare.size()), out);
  const std::string field(out.begin(), out.end());
  const FieldHeader h = HeaderOf(field);
  EXPECT_EQ(field.substr(64, 4), std::string("\xFF\xFE\x00\x0C", 4));  // the range comment
  // 64 + 14 bytes of range comment = 78, and 78 + 420 bytes of default tables = 498.
  EXPECT_EQ(h.huffman, 78u);
  EXPECT_EQ(h.frame, 498u);
  EXPECT_EQ(field.substr(78, 420), std::string(CQTJPEGWriter::DefaultHuffmanSegment().begin(),
                                               CQTJPEGWriter::DefaultHuffmanSegment().end()));
  // Everything after the start marker of the input follows unchanged.
  EXPECT_EQ(field.substr(498, bare.size() - 2), bare.substr(2));
  // The image has 288 lines and is one field of an interlaced picture, so the movie's height is
  // twice that.
  EXPECT_EQ(w.JpegHeight(), 576);
  w.CloseWriter();
}

TEST(QTMjpeg, ProgressiveImagesAndSizes) {
  ts::TempDir dir;
  // 720-line images switch to progressive "jpeg" samples on the first image.
  const auto hd = JpegImages(dir, "hd", "-vf scale=1280:720 -frames:v 3");
  ASSERT_EQ(hd.size(), 3u);
  RecordingHandler handler;
  const std::string out = dir.File("hd_out.mov");
  WriterInit init = CodecInit(3, -1, -1, 0);
  // Set against what the images are: the writer has to change to progressive by itself when it
  // sees 720 lines.
  init.progressive = false;
  // 1920 sound samples per image, since an image is now a full 40 ms frame.
  const std::string file = Movie(out, hd, init, handler, 1920);
  EXPECT_FALSE(handler.HasError());
  const auto entry = VideoEntry(file);
  EXPECT_EQ(entry.type, "jpeg");
  // The fixed part alone, without the extension atoms of the interlaced form.
  EXPECT_EQ(entry.payload.size(), 78u);
  EXPECT_EQ(BE16(entry.payload, 24), 1280u);
  EXPECT_EQ(BE16(entry.payload, 26), 720u);
  const auto r = ts::RunShell("ffmpeg -nostdin -v error -i '" + out + "' -map 0:v -f framemd5 -");
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("#dimensions 0: 1280x720"), std::string::npos) << r.out;
  // One sample per image; taken as field pairs, three images would not give three samples.
  EXPECT_EQ(FrameMd5(out, "0:v").size(), 3u);

  // An NTSC movie that never learnt its height.
  const std::string ntsc = dir.File("ntsc.mov");
  RecordingHandler none;
  // No image and no size in the configuration: the sample entry falls back to 720 by 488 for this
  // video system.
  const auto empty = VideoEntry(Movie(ntsc, {}, CodecInit(4, -1, -1, 0), none, 0));
  EXPECT_EQ(BE16(empty.payload, 24), 720u);
  EXPECT_EQ(BE16(empty.payload, 26), 488u);
}

TEST(QTMjpeg, MissingEndMarkerIsRepairedInTheCopy) {
  ts::TempDir dir;
  const auto fields = JpegImages(dir, "eoi", "-vf \"scale=720:576,separatefields\" -frames:v 2");
  ASSERT_EQ(fields.size(), 2u);
  CQTJPEGWriter w(0);
  ASSERT_EQ(w.Open(dir.File("eoi_out.mov")), 0);
  WriterInit init = CodecInit(3, 720, -1, 0, 0);
  init.progressive = false;
  ASSERT_EQ(w.Initialize(init), 0);
  // The end marker overwritten; the bytes behind an end marker are ignored.
  std::string broken = fields[0];
  // The image now ends in FF 00 in place of FF D9.
  broken[broken.size() - 1] = '\0';
  const std::string trailing = fields[1] + std::string(7, '\x42');
  const std::string brokenBefore = broken, trailingBefore = trailing;
  std::vector<std::uint8_t> out;
  // Both conversions append to the same vector, and the size noted between them is where the
  // second field starts.
  w.ConvertImage(reinterpret_cast<const std::uint8_t*>(broken.data()), static_cast<std::uint32_t>(broken.size()), out);
  const std::size_t first = out.size();
  w.ConvertImage(reinterpret_cast<const std::uint8_t*>(trailing.data()), static_cast<std::uint32_t>(trailing.size()),
                 out);
  EXPECT_EQ(broken, brokenBefore);
  EXPECT_EQ(trailing, trailingBefore);
  const std::string a(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(first));
  const std::string b(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
  EXPECT_EQ(BE16(a, HeaderOf(a).size - 2), 0xFFD9u);
  // The two bytes before the new end marker are the last two of the picture data, so the marker
  // has replaced the damaged FF 00 and was not added behind it.
  EXPECT_EQ(a.substr(HeaderOf(a).size - 4, 2), fields[0].substr(fields[0].size() - 4, 2));
  EXPECT_EQ(BE16(b, HeaderOf(b).size - 2), 0xFFD9u);
  // None of the seven extra bytes may turn up in the padding.
  EXPECT_EQ(b.find('\x42', HeaderOf(b).size), std::string::npos);
  w.CloseWriter();
}

TEST(QTMjpeg, FrameWithoutVideoIsRefused) {
  ts::TempDir dir;
  RecordingHandler handler;
  CQTJPEGWriter w(0);
  w.SetReportHandler(&handler);
  ASSERT_EQ(w.Open(dir.File("none.mov")), 0);
  ASSERT_EQ(w.Initialize(CodecInit(3, 720, 576, 0)), 0);
  // An empty container makes the call return -1, and the reason goes to the handler, which
  // therefore has to be set beforehand.
  EXPECT_EQ(w.WriteFrame(zok::CreateSampleContainer()), -1);
  ASSERT_FALSE(handler.entries.empty());
  EXPECT_EQ(handler.entries.back().text, "No standard formated frame to write");
  w.CloseWriter();
}

}  // namespace
