/*
 * Runs real encoder output and generated JPEG fields through the writer templates into local block
 * files, then reads them back with the format handler. Server fields are checked by bytes, and a
 * second file written from what was read must hold the same blocks. Standard frames take a longer
 * road: writer, handler, format helper, then ffmpeg, whose picture checksums must match those of
 * the source. The clip information filled in while reading is handed to the second write or used
 * to pick the helper, so reading has to come first.
 */
#include <gtest/gtest.h>

#include "mediavocab/codec/AVCIntraHelper.h"
#include "formathandlers/handlers/vrk/FormatVrkHandler.h"
#include "formathandlers/helpers/VrkFormatHelperEx.h"
#include "formathandlers/helpers/tests/ServerFrames.h"
#include "mxfmeta/native/VrkMXFReader.h"
#include "testsupport/media.h"
#include "vrktranscoder/vrkformatwriterex/block/tests/BlockDump.h"
#include "vrktranscoder/vrkformatwriterex/block/tests/BlockFileFixture.h"
#include "vrktranscoder/vrkformatwriterex/block/tests/MjpegFieldFixture.h"

#include <cstring>
#include <sstream>

using qvn::media::MediaFile;

using namespace blockfile;

// DNxHD, ProRes and M-JPEG through the codec templates over the local block
// writer: server fields with eight channels come back as written, writing
// again what the handler hands out gives the same essence blocks, and
// standard frames, turned back to the standard layout by the format
// helpers, decode to the source's pictures.

namespace {

// Reads four bytes, most significant first; the caller makes sure they exist. Widening before the
// shift keeps a top byte of 128 or more out of the sign bit of an int.
std::uint32_t Be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Every element the handler hands out, with all its audio field blocks.
std::vector<Frame> HandedOutFields(const std::string& path, VrkMXFInfoEx& info) {
  std::vector<Frame> back;
  CFormatVrkHandler h(MediaFile::kVrkImx, 2);
  h.SetWriterProbe([](const std::string&) { return false; });
  EXPECT_EQ(h.OpenSrc(path.c_str()), 0);
  EXPECT_EQ(h.InitVrkData(&info, nullptr, nullptr, true, nullptr), 0);
  // Leaves on the first nonzero result from either call, so the end of the clip and a failure look
  // the same here. Callers therefore compare the number of elements with what they wrote.
  for (;;) {
    int count = 0;
    BlockVideoInfo* vi = nullptr;
    std::uint8_t* data = nullptr;
    if (h.GetNextVideoData(&count, &vi, &data, nullptr, true) != 0) break;
    Frame f;
    // The picture is copied before the audio is asked for, because the next call reuses the data
    // pointer.
    f.picture.assign(data, data + vi[0].nSize);
    BlockAudioInfo* ai = nullptr;
    if (h.GetNextAudioData(&count, &ai, &data) != 0) break;
    // COUNT blocks of equal size follow one another. They all go into audio[0]; audio[1] stays
    // empty in what this function returns.
    if (ai != nullptr && data != nullptr) f.audio[0].assign(data, data + std::size_t(count) * std::size_t(ai->nSize));
    back.push_back(std::move(f));
  }
  return back;
}

std::vector<Bytes> EssenceBlocks(const std::string& path) {
  std::vector<Bytes> blocks;
  VrkMXFReader r;
  EXPECT_EQ(r.Open(path.c_str()), 0u);
  VrkMXFInfo info;
  EXPECT_EQ(r.GetInfo(info), 0u);
  // Reading past the last block returns nonzero, which ends the loop. Each block is copied, as the
  // reader has one buffer accessor for all of them.
  for (std::uint32_t b = 0; r.ReadBlock(b) == 0; ++b)
    blocks.emplace_back(r.GetBlockBuffer(), r.GetBlockBuffer() + r.GetBlockSize());
  return blocks;
}

void ExpectSameBlocks(const std::string& first, const std::string& second) {
  const auto a = EssenceBlocks(first), b = EssenceBlocks(second);
  ASSERT_EQ(a.size(), b.size());
  // Two files without any blocks would compare equal, so an empty result counts as a failure.
  ASSERT_FALSE(a.empty());
  // Comparing inside EXPECT_TRUE reports just the block number instead of printing both blocks in
  // full.
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(a[i] == b[i]) << "block " << i;
}

// One server element a position (a field, or a progressive frame), each with
// one audio field block run: 0 or the first failure.
template <template <class> class T>
int WriteElements(const std::string& path, const std::vector<Frame>& elements, const VrkMXFInfoEx& info,
                  const WriterInit& init) {
  T<CVrkMxfFormatWriter> w(nullptr, nullptr, true);
  // The information replaces the writer's own before Open and Initialize: empty for a first file,
  // the one read back for a rewrite.
  w.Info() = info;
  if (int r = w.Open(path)) return r;
  if (int r = w.Initialize(init)) return r;
  // The index doubles as the element's position, so the elements must be in playing order.
  for (std::size_t i = 0; i < elements.size(); ++i)
    if (int r = w.WriteFrame(ServerFrame(elements[i], static_cast<std::int64_t>(i)))) return r;
  w.CloseWriter();
  return 0;
}

// Starts from the IMX settings and changes only size and bit rate, so system and start timecode
// stay as ImxInit sets them. Progressive cases have to override those afterwards.
WriterInit Hd1080i(int channels, int bitRate) {
  WriterInit init = ImxInit(channels);
  init.width = 1920;
  init.height = 1080;
  init.bitRate = bitRate;
  return init;
}

// ARGS stands between the input and the raw output and so holds encoder options. The function
// returns a value, which rules out ASSERT here; callers check the number of fields or frames they
// get.
std::string Encode(Sandbox& box, const std::string& name, const std::string& args, int rate = 25) {
  const std::string path = box.File(name);
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=" + std::to_string(rate) + " " + args +
                           " -f rawvideo " + path);
  const std::string bytes = qvn::testsupport::ReadFile(path);
  EXPECT_FALSE(bytes.empty());
  return bytes;
}

// ffmpeg's DNxHD fields, trimmed as the servers keep them.
std::vector<Bytes> DnxhdServerFields(const std::string& stream, std::size_t& fieldSize) {
  CDNxHDFieldPadding probe;
  const auto* p = reinterpret_cast<const std::uint8_t*>(stream.data());
  // An unreadable header sets the size to 0 and yields an empty list, which also keeps the loop
  // below from running on the spot.
  fieldSize = probe.ReadFrameHeader(p, stream.size()) ? static_cast<std::size_t>(probe.FrameInfo().fieldSize) : 0;
  std::vector<Bytes> fields;
  if (fieldSize == 0) return fields;
  // The size from the first header is used for the whole stream, and an incomplete field at the
  // end is left out.
  for (std::size_t at = 0; at + fieldSize <= stream.size(); at += fieldSize) {
    Bytes f(p + at, p + at + fieldSize);
    // TrimField returns the length worth keeping, and the field is cut to it; fields of one stream
    // can thus differ in length.
    f.resize(probe.TrimField(f.data(), f.size()));
    fields.push_back(std::move(f));
  }
  return fields;
}

// ffmpeg's interlaced ProRes frames as server fields: the frame header, then
// one field's picture.
std::vector<Bytes> ProResServerFields(const std::string& stream) {
  std::vector<Bytes> fields;
  const auto* p = reinterpret_cast<const std::uint8_t*>(stream.data());
  // A ProRes frame begins with its own size and a four-byte identifier, eight bytes in all,
  // followed by the frame header, whose first two bytes give its length.
  for (std::size_t at = 0; at + 8 <= stream.size();) {
    const std::size_t frame = Be32(p + at);
    // A size of 8 or less could not hold a header and a size of 0 would never advance, so the walk
    // ends there, as it does when a frame runs past the stream.
    if (frame <= 8 || at + frame > stream.size()) break;
    const std::uint8_t* header = p + at + 8;
    const std::size_t headerSize = std::size_t{header[0]} << 8 | header[1];
    // The first picture follows the frame header: with a frame at 0 and a header of 148 bytes it
    // begins at 156.
    std::size_t pos = at + 8 + headerSize;
    for (int k = 0; k < 2; ++k) {
      // Each picture starts with one byte for its header length, then four bytes for its whole
      // size; hence the offset of 1. The size includes these bytes, so adding it to POS reaches
      // the second picture.
      const std::size_t field = Be32(p + pos + 1);
      // Both fields get a copy of the same frame header, since a server element has to stand
      // alone.
      Bytes e(header, header + headerSize);
      e.insert(e.end(), p + pos, p + pos + field);
      fields.push_back(std::move(e));
      pos += field;
    }
    // Advances by the frame's own size rather than from POS, so bytes left after the second
    // picture are skipped.
    at += frame;
  }
  return fields;
}

struct FieldCodecCase {
  const char* what;
  int codec;  // the handler's video codec
  // An instance of WriteElements for one writer template; the pointer lets a table row choose the
  // template at run time.
  int (*write)(const std::string&, const std::vector<Frame>&, const VrkMXFInfoEx&, const WriterInit&);
  int bitRate;
};

TEST(HdFieldCodecBlocks, ServerFieldsWithEightChannelsComeBackAndRewriteToTheSameBlocks) {
  Sandbox box;
  std::size_t dnxField = 0;
  const auto dnx = DnxhdServerFields(
      Encode(box, "src.dnxhd", "-frames:v 8 -c:v dnxhd -b:v 120M -pix_fmt yuv422p -flags +ildct+ilme"), dnxField);
  // Eight interlaced frames must give sixteen fields; a stream that was split wrongly would stop
  // here.
  ASSERT_EQ(dnx.size(), 16u);
  const auto prores = ProResServerFields(Encode(box, "src.prores", "-frames:v 8 -c:v prores_ks -profile:v 2 -flags +ildct+ilme"));
  ASSERT_EQ(prores.size(), 16u);

  const FieldCodecCase cases[] = {{"DNxHD", 5, &WriteElements<BaseDNxHDVrkWriter>, 120000000},
                                  {"ProRes", 6, &WriteElements<BaseProResVrkWriter>, 147000000}};
  for (const FieldCodecCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto& fields = c.codec == 5 ? dnx : prores;
    std::vector<Frame> elements(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      elements[i].picture = fields[i];
      // Every field gets its own audio pattern, so audio attached to the wrong picture is noticed.
      elements[i].audio[0] = AudioField(8, 2944, 960, static_cast<std::uint32_t>(i) + 5);
    }
    const std::string first = box.File(std::string(c.what) + "-1.mxf"), second = box.File(std::string(c.what) + "-2.mxf");
    ASSERT_EQ(c.write(first, elements, VrkMXFInfoEx{}, Hd1080i(8, c.bitRate)), 0);

    VrkMXFInfoEx info;
    const auto back = HandedOutFields(first, info);
    EXPECT_EQ(qvn::media::Code(info.m_nVideoCodec), c.codec);
    EXPECT_EQ(info.m_byNumberOfAudioTracks, 2) << "eight channels";
    ASSERT_EQ(back.size(), elements.size());
    for (std::size_t i = 0; i < back.size(); ++i) {
      SCOPED_TRACE(i);
      // Sizes are kept in 8-byte units: the element comes back zero-padded.
      const Bytes& want = elements[i].picture;
      // Rounds up to the next multiple of eight: 1001 bytes come back as 1008, while 1000 stay
      // 1000. The loop below checks that the added bytes are zero.
      ASSERT_EQ(back[i].picture.size(), (want.size() + 7) / 8 * 8);
      EXPECT_EQ(0, std::memcmp(back[i].picture.data(), want.data(), want.size()));
      for (std::size_t k = want.size(); k < back[i].picture.size(); ++k) ASSERT_EQ(back[i].picture[k], 0) << k;
      EXPECT_TRUE(back[i].audio[0] == elements[i].audio[0]);
    }
    if (c.codec == 5) {
      // The stored field pads back to the standard one.
      CDNxHDFieldPadding pad;
      // The element may carry up to seven zero bytes after the trimmed field, and the padding must
      // still arrive at the standard size.
      Bytes restored(dnxField + 4096, 0);
      std::memcpy(restored.data(), back[3].picture.data(), back[3].picture.size());
      EXPECT_EQ(pad.GetFieldPadding(restored.data(), back[3].picture.size(), restored.size()),
                static_cast<std::int32_t>(dnxField));
    }

    // The block dump gives a second view of the file besides the handler. Its picture sizes must
    // be the rounded ones, its audio sizes those that were written.
    const BlockDump dump = RunBlockDump(first);
    EXPECT_EQ(dump.status, 0) << dump.text;
    ASSERT_EQ(dump.pictures.size(), elements.size()) << dump.text;
    ASSERT_EQ(dump.audio.size(), elements.size()) << dump.text;
    for (std::size_t i = 0; i < elements.size(); ++i) {
      EXPECT_EQ(dump.pictures[i], back[i].picture.size()) << i;
      EXPECT_EQ(dump.audio[i], elements[i].audio[0].size()) << i;
    }

    // Writes what was read, with the information that came with it. The pictures are already
    // multiples of eight long, so rounding adds nothing more and the blocks can be equal.
    ASSERT_EQ(c.write(second, back, info, Hd1080i(8, c.bitRate)), 0);
    ExpectSameBlocks(first, second);
  }
}

TEST(HdFieldCodecBlocks, MjpegFieldsRewrittenFromTheHandlerGiveTheSameBlocks) {
  // The flag goes to the writer's constructor and selects the block form; both forms must survive
  // the rewrite.
  for (bool bavd : {false, true}) {
    SCOPED_TRACE(bavd ? "BAVD blocks" : "table blocks");
    Sandbox box;
    const std::string first = box.File("first.mxf"), second = box.File("second.mxf");
    const int frames = 40;
    std::vector<Bytes> fields, audio;
    for (int i = 0; i < 2 * frames; ++i) {
      // A field has half the lines of the 576-line frame set below. The index seeds both picture
      // and audio, so no two fields are meant to match.
      fields.push_back(JpegField(static_cast<std::uint32_t>(i), 720, 288));
      audio.push_back(AudioField(4, 2944, 960, static_cast<std::uint32_t>(i)));
    }
    WriterInit init = ImxInit(4);
    init.height = 576;
    init.bitRate = 24000000;
    // The lambda returns nothing, so ASSERT may be used in it; a failure leaves only the lambda,
    // and the checks after it still run.
    auto write = [&](const std::string& path, const std::vector<Bytes>& f, const std::vector<Bytes>& a,
                     const VrkMXFInfoEx& info) {
      BaseMjpegVrkWriter<CVrkMxfFormatWriter> w(nullptr, nullptr, bavd);
      w.Info() = info;
      ASSERT_EQ(w.Open(path), 0);
      ASSERT_EQ(w.Initialize(init), 0);
      // One call takes two fields and their audio, placed at the first field's position: i = 3
      // writes fields 6 and 7 at position 6.
      for (int i = 0; i < frames; ++i)
        ASSERT_EQ(w.WriteFrame(TwoFields(f[2 * i], f[2 * i + 1], a[2 * i], a[2 * i + 1], 2 * i)), 0) << i;
      w.CloseWriter();
    };
    write(first, fields, audio, VrkMXFInfoEx{});
    VrkMXFInfoEx info;
    const auto back = HandedOutFields(first, info);
    // Frames went in as pairs but come back as single fields, so 40 frames give 80 elements.
    ASSERT_EQ(back.size(), fields.size());
    std::vector<Bytes> f2, a2;
    // The comma keeps both calls inside the loop body, so picture and audio lists stay the same
    // length.
    for (const Frame& b : back) f2.push_back(b.picture), a2.push_back(b.audio[0]);
    write(second, f2, a2, info);
    ExpectSameBlocks(first, second);
  }
}

// The frame MD5s ffmpeg decodes of FRAMES: DNxHD as one raw stream, ProRes
// (which has no raw demuxer) as one image file a frame.
std::string FrameMd5s(Sandbox& box, const std::string& name, int codec, const std::vector<Bytes>& frames) {
  std::vector<std::string> input;
  if (codec == 5) {
    std::string all;
    for (const Bytes& f : frames) all.append(f.begin(), f.end());
    qvn::testsupport::WriteFile(box.File(name + ".dnxhd"), all);
    input = {"-f", "dnxhd", "-i", box.File(name + ".dnxhd")};
  } else {
    for (std::size_t i = 0; i < frames.size(); ++i) {
      char file[64];
      // The file numbers start at 001 and have three digits, to match the %03d pattern ffmpeg is
      // given below.
      std::snprintf(file, sizeof file, "%s%03zu.prores", name.c_str(), i + 1);
      qvn::testsupport::WriteFile(box.File(file), std::string(frames[i].begin(), frames[i].end()));
    }
    input = {"-f", "image2", "-c:v", "prores", "-i", box.File(name + "%03d.prores")};
  }
  std::vector<std::string> argv{"ffmpeg", "-v", "error"};
  argv.insert(argv.end(), input.begin(), input.end());
  argv.insert(argv.end(), {"-map", "0:v", "-f", "framemd5", "-"});
  const auto r = qvn::testsupport::RunCommand(argv);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string md5s;
  std::istringstream lines(r.out);
  // Lines starting with # are headers. Of the others only the part after the last comma, the
  // checksum, is kept, so timestamps and sizes that depend on the container do not enter the
  // comparison.
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] != '#') md5s += line.substr(line.rfind(',') + 1) + "\n";
  return md5s;
}

// Standard frames through a template writer, handed out by the handler and
// turned back by the codec's format helper: the standard stream rebuilt.
template <template <class> class T>
std::vector<Bytes> StandardRoad(Sandbox& box, const std::string& source, const std::vector<std::pair<std::size_t, std::size_t>>& frames,
                         const WriterInit& init, int codec, bool interlaced) {
  const std::string path = box.File("standard.mxf");
  {
    T<CVrkMxfFormatWriter> w(nullptr, nullptr, true);
    EXPECT_EQ(w.Open(path), 0);
    EXPECT_EQ(w.Initialize(init), 0);
    // Each pair is the offset and size of one frame in the source stream, which avoids copying the
    // frames.
    for (const auto& [at, size] : frames)
      EXPECT_EQ(w.WriteVideoFrame(reinterpret_cast<const std::uint8_t*>(source.data() + at),
                                  static_cast<std::uint32_t>(size), nullptr, 0, 0),
                0);
    // The file has to be finished before the handler opens it below.
    w.CloseWriter();
  }
  VrkMXFInfoEx info;
  const auto back = HandedOutFields(path, info);
  EXPECT_EQ(qvn::media::Code(info.m_nVideoCodec), codec);
  // An interlaced frame is stored as two elements, a progressive one as a single element; the loop
  // below takes them in the same groups.
  const std::size_t per = interlaced ? 2 : 1;
  EXPECT_EQ(back.size(), per * frames.size());
  auto helper = CVrkFormatHelperEx::Create(qvn::media::OvxVideoCodecOf(codec));
  EXPECT_NE(helper, nullptr);
  const auto family = codec == 5 ? zok::VCodecFamily_VC3 : zok::VCodecFamily_ProRes;
  const auto scan = interlaced ? zok::scan_mode_Interlaced : zok::scan_mode_Progressive;
  std::vector<Bytes> rebuilt;
  // A missing helper only records a failure above, so the condition tests it again before use. An
  // element left without its partner at the end is not passed on.
  for (std::size_t i = 0; helper && i + per <= back.size(); i += per) {
    auto c = zok::CreateSampleContainer();
    // The structure value is 1 for the first field, 2 for the second and 3 for a whole frame. Both
    // fields go into one container, as the helper joins them into one standard frame.
    for (std::size_t k = 0; k < per; ++k)
      c->AddSample(serverframes::ServerSample(family, back[i + k].picture, 0,
                                              static_cast<zok::picture_structure>(interlaced ? k + 1 : 3), scan));
    EXPECT_EQ(helper->VrkToStandardFormat(c, 0), 0) << i;
    // The container also holds the samples put in, so the result is picked by its variant, 2.
    // Exactly one is expected for each group.
    const auto standard = serverframes::OfVariant(*c, 2);
    EXPECT_EQ(standard.size(), 1u) << i;
    if (standard.size() != 1) break;
    rebuilt.push_back(serverframes::DataOf(standard[0]));
  }
  return rebuilt;
}

std::vector<std::pair<std::size_t, std::size_t>> ProResFrames(const std::string& s) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  for (std::size_t at = 0; at + 8 <= s.size();) {
    const std::size_t n = Be32(p + at);
    // Stops at a size that cannot be a frame or reaches past the data; the caller's check for six
    // frames then fails.
    if (n <= 8 || at + n > s.size()) break;
    out.emplace_back(at, n);
    at += n;
  }
  return out;
}

TEST(HdFieldCodecBlocks, StandardFramesDecodeAfterTheFormatHelpersToTheSourcePictures) {
  struct Case {
    const char* what;
    int codec;
    bool interlaced;
    std::string args;
  };
  const Case cases[] = {
      {"DNxHD 1080i", 5, true, "-frames:v 6 -c:v dnxhd -b:v 120M -pix_fmt yuv422p -flags +ildct+ilme"},
      {"ProRes 1080i", 6, true, "-frames:v 6 -c:v prores_ks -profile:v 2 -flags +ildct+ilme"},
      {"ProRes 1080p50", 6, false, "-frames:v 6 -c:v prores_ks -profile:v 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    const std::string source = Encode(box, "src.raw", c.args, c.interlaced ? 25 : 50);
    std::vector<std::pair<std::size_t, std::size_t>> frames;
    // No audio channels: this test is about pictures only, and the writer gets a null audio
    // pointer.
    WriterInit init = Hd1080i(0, c.codec == 5 ? 120000000 : 147000000);
    if (c.codec == 5) {
      CDNxHDFieldPadding probe;
      ASSERT_TRUE(probe.ReadFrameHeader(reinterpret_cast<const std::uint8_t*>(source.data()), source.size()));
      // The header gives the size of a field, so a frame is twice that. DNxHD frames at one bit
      // rate are all equally long, unlike ProRes ones, which are walked by their own sizes.
      const std::size_t frame = 2 * static_cast<std::size_t>(probe.FrameInfo().fieldSize);
      for (std::size_t at = 0; at + frame <= source.size(); at += frame) frames.emplace_back(at, frame);
    } else {
      frames = ProResFrames(source);
    }
    ASSERT_EQ(frames.size(), 6u);
    // The 50p case needs its system, its timecode and the progressive flag changed together. The
    // bit rate doubles from 147 to 294 Mbit/s with the frame rate.
    if (!c.interlaced) {
      init.startTimecode = CTimeCode(10, 0, 0, 0, false, VrkTbx::VS_FIELD_PAL);
      init.videoSystem = 6;
      init.progressive = true;
      init.bitRate = 294000000;
    }
    // The writer template must be fixed at compile time, so both calls are spelled out. The DNxHD
    // side passes true because its only row is interlaced.
    const auto rebuilt = c.codec == 5 ? StandardRoad<BaseDNxHDVrkWriter>(box, source, frames, init, 5, true)
                                      : StandardRoad<BaseProResVrkWriter>(box, source, frames, init, 6, c.interlaced);
    ASSERT_EQ(rebuilt.size(), frames.size());
    std::vector<Bytes> sourceFrames;
    for (const auto& [at, size] : frames)
      sourceFrames.emplace_back(source.begin() + static_cast<std::ptrdiff_t>(at),
                                source.begin() + static_cast<std::ptrdiff_t>(at + size));
    const std::string want = FrameMd5s(box, "src", c.codec, sourceFrames);
    // If ffmpeg decoded nothing, both lists would be empty and equal; counting six lines rules
    // that out.
    EXPECT_EQ(std::count(want.begin(), want.end(), '\n'), 6) << want;
    EXPECT_EQ(FrameMd5s(box, "rebuilt", c.codec, rebuilt), want);
  }
}

}  // namespace

namespace {

// Standard frames of the intra codecs the templates reduce to the servers'
// layout themselves: 0 or the first failure.
template <template <class> class T>
int WriteStandard(const std::string& path, const std::vector<Bytes>& frames, int videoType, const WriterInit& init) {
  T<CVrkMxfFormatWriter> w(nullptr, nullptr, true);
  // Set before Open, as in the clip table tests. The AVC-Intra rows name their codec this way, the
  // IMX and DVCPRO rows leave it 0.
  w.Info().m_nCompressionType = videoType;
  if (int r = w.Open(path)) return r;
  if (int r = w.Initialize(init)) return r;
  for (const Bytes& f : frames)
    if (int r = w.WriteVideoFrame(f.data(), static_cast<std::uint32_t>(f.size()), nullptr, 0, 0)) return r;
  w.CloseWriter();
  return 0;
}

TEST(IntraCodecBlocks, StandardFramesDecodeAfterTheFormatHelpersToTheSourcePictures) {
  struct Case {
    const char* what;
    std::string encode;  // ffmpeg output options
    const char* demuxer;
    // With a fixed size the stream can be cut by counting. MPEG-2 pictures are found by their
    // structure instead, which 0 asks for.
    std::uint32_t frameBytes;  // fixed frame size; 0: MPEG-2 pictures
    int (*write)(const std::string&, const std::vector<Bytes>&, int, const WriterInit&);
    int videoType;  // preset in the clip information
    int width, height, bitRate;
    zok::VCodecFamily family;
    // A different numbering from videoType: AVC-Intra 100 has mode 10 here but video type 11, and
    // AVC-Intra 50 has 2 and 13.
    int avcMode;  // AVC-Intra mode of the server samples, 0 for others
  };
  // -g 1 makes every picture an intra picture, so each one can be stored and decoded by itself.
  // Minimum and maximum rate equal the target to hold the rate constant.
  const std::string imx = qvn::testsupport::Mpeg2CbrVideo() +
                          "-g 1 -pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000 "
                          "-flags +ildct+ilme -f mpeg2video";
  const Case cases[] = {
      {"IMX 50", imx, "mpegvideo", 0, &WriteStandard<BaseIMXVrkWriter>, 0, 720, 608, 50000000,
       zok::VCodecFamily_Mpeg2, 0},
      {"DVCPRO 50", "-pix_fmt yuv422p -c:v dvvideo -f rawvideo", "dv", 288000, &WriteStandard<BaseDVCProVrkWriter>, 0,
       720, 576, 50000000, zok::VCodecFamily_DV, 0},
      {"DVCPRO HD", "-pix_fmt yuv422p -c:v dvvideo -f rawvideo", "dv", 576000, &WriteStandard<BaseDVCProVrkWriter>, 0,
       1440, 1080, 100000000, zok::VCodecFamily_DV, 0},
      {"AVC-Intra 100", "-pix_fmt yuv422p10le -c:v libx264 -avcintra-class 100 -flags +ildct+ilme -x264opts tff=1 -f h264",
       "h264", GetAVCIntraFrameSize(10), &WriteStandard<BaseAVCIntraVrkWriter>, 11, 1920, 1080, 100000000,
       zok::VCodecFamily_H264, 10},
      {"AVC-Intra 50", "-pix_fmt yuv420p10le -c:v libx264 -avcintra-class 50 -flags +ildct+ilme -x264opts tff=1 -f h264",
       "h264", GetAVCIntraFrameSize(2), &WriteStandard<BaseAVCIntraVrkWriter>, 13, 1440, 1080, 50000000,
       zok::VCodecFamily_H264, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    const std::string source = box.File("src.raw");
    qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=" + std::to_string(c.width) + "x" +
                             std::to_string(c.height) + ":rate=25 -frames:v 4 " + c.encode + " " + source);
    const std::string bytes = qvn::testsupport::ReadFile(source);
    std::vector<Bytes> frames;
    if (c.frameBytes == 0) {
      frames = serverframes::SplitPictures(Bytes(bytes.begin(), bytes.end()));
    } else {
      // Cuts whole frames only; a wrong frame size shows up in the check for four frames below.
      for (std::size_t at = 0; at + c.frameBytes <= bytes.size(); at += c.frameBytes)
        frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(at + c.frameBytes));
    }
    ASSERT_EQ(frames.size(), 4u);
    // Four channels are announced although WriteStandard passes no audio, so the clip is laid out
    // with audio while only pictures are compared.
    WriterInit init = ImxInit(4);
    init.width = c.width;
    init.height = c.height;
    init.bitRate = c.bitRate;
    const std::string path = box.File("standard.mxf");
    ASSERT_EQ(c.write(path, frames, c.videoType, init), 0);

    VrkMXFInfoEx info;
    const auto back = HandedOutFields(path, info);
    // These codecs come back as one element a frame, not two as in the DNxHD and interlaced ProRes
    // tests.
    ASSERT_EQ(back.size(), frames.size());
    // The helper is chosen by the codec read from the file, so a wrongly stored codec fails here
    // or in the conversion.
    auto helper = CVrkFormatHelperEx::Create(info.m_nVideoCodec);
    ASSERT_NE(helper, nullptr) << info.m_nVideoCodec;
    std::string rebuilt;
    for (std::size_t i = 0; i < back.size(); ++i) {
      SCOPED_TRACE(i);
      std::shared_ptr<zok::IVideoSample> sample;
      // AVC-Intra samples need parameters made for their mode, so they are built by hand as
      // variant 1 with structure 3, a whole frame. The other families use the shared helper.
      if (c.avcMode != 0) {
        auto params = MakeAVCIntraVideoParameters(c.avcMode);
        params->SetCodecVariant(static_cast<zok::CodecVariant>(1));
        params->SetPictureStructure(static_cast<zok::picture_structure>(3));
        sample = zok::CreateVideoSample(params, zok::CreateChannelInfo(serverframes::VideoTrack(), {0}),
                                        zok::CreateBuffer(back[i].picture.data(),
                                                          static_cast<std::uint32_t>(back[i].picture.size())),
                                        {2 * static_cast<std::int64_t>(i), 1, 50, 2});
      } else {
        sample = serverframes::ServerSample(c.family, back[i].picture);
      }
      auto container = zok::CreateSampleContainer();
      container->AddSample(sample);
      // Both steps work on the same container: the server frame is corrected first, then converted
      // from that state.
      ASSERT_EQ(helper->CorrectVrkFrame(container), 0);
      ASSERT_EQ(helper->VrkToStandardFormat(container, 0), 0);
      const auto standard = serverframes::OfVariant(*container, 2);
      ASSERT_EQ(standard.size(), 1u);
      const auto out = serverframes::DataOf(standard[0]);
      // The frames are simply joined, as each of these formats can be read as a raw stream by the
      // demuxer named in the row.
      rebuilt.append(out.begin(), out.end());
    }
    qvn::testsupport::WriteFile(box.File("rebuilt.raw"), rebuilt);
    // Decodes source and rebuilt stream with the same command, so a difference in the checksums
    // can only come from the stream itself.
    const auto md5s = [&](const std::string& file) {
      const auto r = qvn::testsupport::RunCommand(
          {"ffmpeg", "-v", "error", "-f", c.demuxer, "-i", file, "-map", "0:v", "-f", "framemd5", "-"});
      EXPECT_EQ(r.status, 0) << r.err;
      std::string out;
      std::istringstream lines(r.out);
      for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') out += line.substr(line.rfind(',') + 1) + "\n";
      return out;
    };
    const std::string want = md5s(source);
    // Guards against two empty results comparing equal, and shows that the source decodes to all
    // four pictures.
    EXPECT_EQ(std::count(want.begin(), want.end(), '\n'), 4) << want;
    EXPECT_EQ(md5s(box.File("rebuilt.raw")), want);
  }
}

}  // namespace
