// The still-image source as a host drives it: Open with options, then targets
// by timecode.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "plugins/sources/vsrc_bitmap/VideoBitmapSource.h"
#include "plugins/sources/vsrc_bitmap/tests/StillFixtures.h"
#include "testsupport/testsupport.h"

namespace ts = qvn::testsupport;
namespace fs = std::filesystem;

namespace {

// Timecodes count fields, two to a frame, and the in point is given in fields too: Frame(5, 3000)
// is field 3010.
CTimeCode Frame(uint32_t frames, uint32_t in = 0) { return CTimeCode(in + 2 * frames, VrkTbx::VS_PAL); }
// Lets a temporary timecode be passed by pointer. The pointer is good only until the end of the
// full statement, so it must not be stored.
const CTimeCode* P(const CTimeCode& tc) { return &tc; }

// The luma of the first sample of the target at tc, or -1 for none.
int LumaAt(CVideoBitmapSource& source, const CTimeCode& tc) {
  // The sample is read before the unlock because the buffer belongs to the source. A null target
  // holds nothing, so that path returns without unlocking.
  CVideoTarget* t = source.LockVideoTarget(&tc, 0);
  if (t == nullptr) return -1;
  const int y = t->GetFrame()->buffer[0];
  source.UnlockVideoTarget();
  return y;
}

// A flat grey picture per number; grey 10 * number gives a luma telling them apart.
void WriteSequence(const fs::path& folder, const std::string& stem, int from, int to) {
  fs::create_directories(folder);
  // Numbers must have at most four digits for the padding count to hold, and stay at 25 or below
  // so that 10 * n fits a byte and the greys stay distinct.
  for (int n = from; n <= to; ++n) {
    std::string digits = std::to_string(n);
    digits.insert(0, 4 - digits.size(), '0');
    const auto grey = static_cast<uint8_t>(10 * n);
    ts::WriteFile(folder / (stem + digits + ".bmp"), stillfx::Bmp(stillfx::Flat(192, 128, grey, grey, grey), 24));
  }
}

// Maps full-range grey to video-range luma, rounded to nearest: 0 gives 16, 255 gives 235, and 90
// gives 16 + 77.29 + 0.5, cut to 93.
int LumaOfGrey(int g) { return static_cast<int>(16 + g * 219.0 / 255.0 + 0.5); }

// Without an explicit output size the picture goes to a video format chosen by its size, the scan
// type and the system: 640 x 480 becomes 720 x 576, or 720 x 480 under system 5. The small 320 x
// 240 picture keeps its size, and explicit output sizes are used as given.
TEST(VideoBitmapSource, OutputSizeRule) {
  ts::TempDir dir;
  struct Case {
    int w, h;
    const char* options;
    int outW, outH;  // of the whole picture
  } cases[] = {
      {1000, 1000, "", 1920, 1080},
      {1000, 1000, "--progressive", 1280, 720},
      {640, 480, "", 720, 576},
      {640, 480, "--system 5", 720, 480},
      {320, 240, "", 320, 240},
      {640, 480, "--outputwidth=352 --outputheight=288", 352, 288},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + c.options);
    const auto file = dir.WriteFile("p.bmp", stillfx::Bmp(stillfx::Flat(c.w, c.h, 90, 90, 90), 24));
    CVideoBitmapSource source("");
    ASSERT_TRUE(source.Open(file.c_str(), c.options));
    // Unless the options ask for progressive, a target holds one field, so a 1080-line output is
    // checked as 540 lines.
    const bool fields = std::string(c.options).find("progressive") == std::string::npos;
    CVideoTarget* t = source.LockVideoTarget(P(Frame(0)), 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetFrame()->width, c.outW);
    EXPECT_EQ(t->GetFrame()->height, fields ? c.outH / 2 : c.outH);
    EXPECT_NEAR(t->GetFrame()->buffer[0], LumaOfGrey(90), 2);
    source.UnlockVideoTarget();
  }
}

// Decoding and colour conversion are checked together: each file goes through the source and
// through ffmpeg, and the two 4:2:2 buffers are compared byte by byte. The upper-case "q.TGA" also
// sends the name test through its other spelling.
TEST(VideoBitmapSource, PicturesMatchFfmpegYuv422) {
  ts::TempDir dir;
  const stillfx::Bgra picture = stillfx::Gradient(320, 240);
  struct Case {
    const char* kind;
    std::string name;
  } cases[] = {{"png", "p.png"}, {"png24", "p24.png"}, {"tiff", "p.tif"}, {"jpeg", "p.jpg"},
               {"progressive", "pp.jpg"}};
  std::vector<std::pair<std::string, fs::path>> files;
  for (const Case& c : cases) {
    ASSERT_TRUE(stillfx::Encode(picture, c.kind, dir.File(c.name))) << c.kind;
    files.emplace_back(c.kind, dir.File(c.name));
  }
  files.emplace_back("bmp32", dir.WriteFile("p.bmp", stillfx::Bmp(picture, 32)));
  files.emplace_back("tga rle", dir.WriteFile("p.tga", stillfx::Tga(picture, 24, true, false)));
  files.emplace_back("tga raw", dir.WriteFile("q.TGA", stillfx::Tga(picture, 32, false, true)));
  for (const auto& [kind, file] : files) {
    SCOPED_TRACE(kind);
    const std::vector<uint8_t> want = stillfx::FfmpegYuv422(file);
    // 4:2:2 takes two bytes per pixel: 76800 of luma and twice 38400 of chroma make 153600.
    ASSERT_EQ(want.size(), 320u * 240 * 2);
    CVideoBitmapSource source("");
    ASSERT_TRUE(source.Open(file.c_str(), "--progressive"));
    CVideoTarget* t = source.LockVideoTarget(P(Frame(0)), 0);
    ASSERT_NE(t, nullptr);
    // This refers into the locked target, so the comparison has to finish before the unlock; only
    // the number it yields is checked afterwards.
    const CYUVFrame& f = *t->GetFrame();
    ASSERT_EQ(f.width, 320);
    ASSERT_EQ(f.height, 240);
    // The buffer must be exactly luma plus two chroma planes without padding, or the byte-by-byte
    // comparison would run out of step.
    ASSERT_EQ(static_cast<size_t>(f.lumaSize + 2 * f.chromaSize), want.size());
    int worst = 0;
    for (size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::abs(int{f.buffer[i]} - int{want[i]}));
    source.UnlockVideoTarget();
    EXPECT_LE(worst, 2);
  }
}

TEST(VideoBitmapSource, SequenceAdvancesWithTheDuration) {
  ts::TempDir dir;
  // A folder and name holding '%': plain text, never a format.
  const fs::path folder = dir.Path() / "take %s %04d";
  // Numbers 7 to 10 make the sequence carry from 0009 to 0010. The other stem in the same folder
  // holds greys 10 to 30, which no check here expects.
  WriteSequence(folder, "shot%n_", 7, 10);
  WriteSequence(folder, "other_", 1, 3);
  const std::string first = (folder / "shot%n_0007.bmp").string();
  {
    CVideoBitmapSource source("");
    ASSERT_TRUE(source.Open(first.c_str(), "--sequence --duration 4 --progressive"));
    const int want[] = {70, 80, 90, 100};
    for (int f = 0; f < 4; ++f) EXPECT_NEAR(LumaAt(source, Frame(f)), LumaOfGrey(want[f]), 2) << f;
    // Four frames of duration cover frames 0 to 3; frame 4 is the first one without a target.
    EXPECT_EQ(LumaAt(source, Frame(4)), -1);
  }
  {
    CVideoBitmapSource source("");
    ASSERT_TRUE(source.Open(first.c_str(), "--sequence --progressive"));
    // Without a duration the sequence does not advance: frame 3 still shows the picture numbered
    // 7, not 10.
    EXPECT_NEAR(LumaAt(source, Frame(3)), LumaOfGrey(70), 2);
    EXPECT_NEAR(LumaAt(source, Frame(500)), LumaOfGrey(70), 2);
    // Without a duration the range is the half day the source answers.
    CTimeCode tcIn;
    CTimeCode tcOut;
    ASSERT_EQ(source.GetTcIn(&tcIn, &tcOut, nullptr), 0);
    // Half a day is 43,200,000 ms; the tolerance is one PAL frame of 40 ms.
    EXPECT_NEAR(TcToMilliseconds(tcOut) - TcToMilliseconds(tcIn), 12 * 3600 * 1000.0, 40.0);
  }
  {
    // 25 frames of two fields for 60 seconds make 3000 fields.
    const uint32_t in = 2 * 25 * 60;  // TC in 00:01:00:00
    CVideoBitmapSource source("");
    ASSERT_TRUE(source.Open(first.c_str(), ("--sequence --duration 4 --GBIn 5 --GBOut 5 --tcin " +
                                            std::to_string(in)).c_str()));
    // The lead-in repeats the first picture for frames 0 to 4, the four pictures play on frames 5
    // to 8, and the lead-out holds the last one on frames 9 to 13: 14 frames in all.
    for (int f = 0; f < 5; ++f) EXPECT_NEAR(LumaAt(source, Frame(f, in)), LumaOfGrey(70), 2) << f;
    EXPECT_NEAR(LumaAt(source, Frame(5, in)), LumaOfGrey(70), 2);
    EXPECT_NEAR(LumaAt(source, Frame(8, in)), LumaOfGrey(100), 2);
    for (int f = 9; f < 14; ++f) EXPECT_NEAR(LumaAt(source, Frame(f, in)), LumaOfGrey(100), 2) << f;
    EXPECT_EQ(LumaAt(source, Frame(14, in)), -1);
    // The end is exclusive: frame 13 is still answered, frame 14 is past the end.
    EXPECT_TRUE(source.IsEof(P(Frame(14, in))));
    EXPECT_FALSE(source.IsEof(P(Frame(13, in))));
    EXPECT_TRUE(source.IsBof(P(Frame(0, in))));
    EXPECT_NEAR(source.GetDuration(), 14 * 40.0, 0.5);
    // The range covers every frame answered, lead-out included.
    CTimeCode tcIn;
    CTimeCode tcOut;
    ASSERT_EQ(source.GetTcIn(&tcIn, &tcOut, nullptr), 0);
    EXPECT_EQ(tcIn.GetFieldCount(), in);
    // Frame 14 from field 3000 is field 3028, so the out point is the first field after the
    // lead-out, not the last one shown.
    EXPECT_EQ(tcOut.GetFieldCount(), Frame(14, in).GetFieldCount());
  }
}

TEST(VideoBitmapSource, MissingFileOfASequenceFailsThatTimecode) {
  ts::TempDir dir;
  WriteSequence(dir.Path(), "s", 1, 3);
  // Only the middle file goes, so Open still finds its first picture. The gap must neither shift
  // the numbering nor end the sequence: frame 2 still shows number 3.
  fs::remove(dir.File("s0002.bmp"));
  CVideoBitmapSource source("");
  ASSERT_TRUE(source.Open(dir.FileString("s0001.bmp").c_str(), "--sequence --duration 3 --progressive"));
  EXPECT_NEAR(LumaAt(source, Frame(0)), LumaOfGrey(10), 2);
  EXPECT_EQ(LumaAt(source, Frame(1)), -1);
  // Asked before frame 2 is locked, since that lock loads another picture.
  EXPECT_NE(source.LastLoadResult(), 0);
  EXPECT_NEAR(LumaAt(source, Frame(2)), LumaOfGrey(30), 2);
}

// The first TGA has full alpha under a colour of 10, 200, 30; a luma of white shows that the key
// came from alpha and not from the colour. The BMP has alpha 0 and must still show its grey of
// 128.
TEST(VideoBitmapSource, KeyTurnsAlphaIntoGrey) {
  ts::TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    int grey;
  } cases[] = {
      {"k32.tga", stillfx::Tga(stillfx::Flat(192, 128, 10, 200, 30, 255), 32, false, true), 255},
      {"k24.tga", stillfx::Tga(stillfx::Flat(192, 128, 10, 200, 30), 24, false, true), 0},  // no alpha: black
      {"k.bmp", stillfx::Bmp(stillfx::Flat(192, 128, 128, 128, 128, 0), 32), 128},          // BMP ignores the key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir.WriteFile(c.name, c.bytes);
    CVideoBitmapSource source("");
    ASSERT_TRUE(source.Open(file.c_str(), "--key --progressive"));
    EXPECT_NEAR(LumaAt(source, Frame(0)), LumaOfGrey(c.grey), 2);
  }
}

// An Animation movie plays frame by frame (its delta frames on top of the
// ones before), each frame what its own still gives.
TEST(VideoBitmapSource, MovieFramesAreTheirStills) {
  ts::TempDir dir;
  const std::string movie = dir.FileString("m.mov");
  // The paths stand in single quotes for the shell. The movie codec is lossless, which is what
  // allows an exact comparison below, and 25 frames per second match the PAL timecodes that Frame
  // builds.
  ASSERT_TRUE(ts::RunShell("ffmpeg -v error -y -f lavfi -i testsrc=size=192x128:rate=25 -frames:v 4 -c:v qtrle '" +
                           movie + "' && ffmpeg -v error -y -i '" + movie + "' -pix_fmt rgb24 '" +
                           dir.FileString("f%d.png") + "'")
                  .Ok());
  const auto picture = [](CVideoBitmapSource& source, const CTimeCode& tc) {
    CVideoTarget* t = source.LockVideoTarget(&tc, 0);
    if (t == nullptr) return std::string();
    // The bytes are copied while the target is locked. An empty string stands for no target.
    std::string bytes(reinterpret_cast<const char*>(t->GetFrame()->buffer), t->GetFrame()->TotalSize());
    source.UnlockVideoTarget();
    return bytes;
  };
  CVideoBitmapSource source("");
  ASSERT_TRUE(source.Open(movie.c_str(), "--progressive"));
  // One source object plays all four frames in order, so each delta frame builds on the one
  // before; every still gets a source of its own.
  for (int f = 0; f < 4; ++f) {
    SCOPED_TRACE(f);
    CVideoBitmapSource still("");
    // ffmpeg numbers its stills from 1, so movie frame 0 belongs to f1.png.
    ASSERT_TRUE(still.Open(dir.FileString("f" + std::to_string(f + 1) + ".png").c_str(), "--progressive"));
    const std::string want = picture(still, Frame(0));
    // Without this check two missing targets would give two empty strings and pass as equal.
    ASSERT_FALSE(want.empty());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole frames of binary data.
    EXPECT_TRUE(picture(source, Frame(f)) == want);
  }
}

TEST(VideoBitmapSource, PictureSizeChangeWithinASequenceFails) {
  ts::TempDir dir;
  ts::WriteFile(dir.File("z01.tga"), stillfx::Tga(stillfx::Flat(192, 128, 1, 1, 1), 24, false, false));
  ts::WriteFile(dir.File("z02.tga"), stillfx::Tga(stillfx::Flat(256, 128, 1, 1, 1), 24, false, false));
  CVideoBitmapSource source("");
  ASSERT_TRUE(source.Open(dir.FileString("z01.tga").c_str(), "--sequence --duration 2"));
  // Frame 1 falls on z02.tga, which is 256 wide where the first picture was 192. The lock fails
  // with its own load result, -15.
  EXPECT_EQ(LumaAt(source, Frame(1)), -1);
  EXPECT_EQ(source.LastLoadResult(), -15);
}

TEST(VideoBitmapSource, UnknownOrMissingFilesFailOpen) {
  ts::TempDir dir;
  const auto junk = dir.WriteFile("junk.bin", std::string(64, 'x'));
  CVideoBitmapSource source("");
  EXPECT_FALSE(source.Open(junk.c_str(), ""));
  // A failed Open leaves the source closed, and the same object is then used for further attempts.
  EXPECT_FALSE(source.IsOpen());
  EXPECT_FALSE(source.Open(dir.FileString("none.png").c_str(), ""));
  EXPECT_FALSE(source.Open(dir.FileString("none0001.png").c_str(), "--sequence"));
}

TEST(VideoBitmapSource, RawFramesFillTheAskedSize) {
  ts::TempDir dir;
  // YUY2 of 128 x 96: every luma 100, chroma 128.
  std::string yuy2;
  // Each group of four bytes is two pixels, Y U Y V, with 0x64 = 100 and 0x80 = 128; 6144 groups
  // make 24576 bytes.
  for (int i = 0; i < 128 * 96 / 2; ++i) yuy2 += std::string("\x64\x80\x64\x80", 4);
  const auto file = dir.WriteFile("f.yu2f", yuy2);
  CVideoBitmapSource source("");
  // Raw data has no header, so "--width" and "--height" tell the size of the file's picture. The
  // equal output size keeps scaling out of the check.
  ASSERT_TRUE(source.Open(file.c_str(), "--width 128 --height 96 --progressive --outputwidth=128 --outputheight=96"));
  CVideoTarget* t = source.LockVideoTarget(P(Frame(0)), 0);
  ASSERT_NE(t, nullptr);
  const CYUVFrame& f = *t->GetFrame();
  EXPECT_EQ(f.width, 128);
  EXPECT_EQ(f.height, 96);
  // The middle of the luma plane is sampled, so a frame filled only at its start would not pass.
  EXPECT_EQ(f.buffer[f.lumaSize / 2], 100) << std::hex << f.fourCC;
  source.UnlockVideoTarget();
  // A shorter file fills the frame's start, an empty one none of it.
  for (const size_t bytes : {yuy2.size() / 2, size_t{0}}) {
    SCOPED_TRACE(bytes);
    const auto cut = dir.WriteFile("cut.yu2f", yuy2.substr(0, bytes));
    CVideoBitmapSource shorter("");
    ASSERT_TRUE(shorter.Open(cut.c_str(), "--width 128 --height 96 --progressive --outputwidth=128 --outputheight=96"));
    CVideoTarget* c = shorter.LockVideoTarget(P(Frame(0)), 0);
    ASSERT_NE(c, nullptr);
    // Half the file still covers the first sample, so it reads 100; with no data the sample reads
    // 0.
    EXPECT_EQ(c->GetFrame()->buffer[0], bytes == 0 ? 0 : 100);
    shorter.UnlockVideoTarget();
  }
}

TEST(VideoBitmapSource, PluginExportsAndGetSize) {
  // RTLD_NOW resolves all symbols at once, so an unresolved one fails here and not at the first
  // call. RTLD_LOCAL keeps them out of the global scope, so the exports are reached through dlsym.
  void* handle = dlopen(QVN_VSRC_BITMAP, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto create = reinterpret_cast<CreateVideoSourceFn>(dlsym(handle, kCreateVideoSourceExport));
  using GetSizeFn = int (*)(IVideoSource*, int*, int*);
  // dlsym returns an untyped pointer, so the alias must match the exported function by hand; the
  // compiler cannot notice a difference.
  auto getSize = reinterpret_cast<GetSizeFn>(dlsym(handle, "GetSize"));
  ASSERT_NE(create, nullptr);
  ASSERT_NE(getSize, nullptr);
  ts::TempDir dir;
  const auto file = dir.WriteFile("a.bmp", stillfx::Bmp(stillfx::Flat(192, 128, 0, 0, 0), 24));
  IVideoSource* source = create(nullptr, "");
  ASSERT_NE(source, nullptr);
  ASSERT_TRUE(source->Open(file.c_str(), "--width 720 --height 576"));
  int w = -1;
  int h = -1;
  // The picture is 192 x 128, so 720 and 576 can only come from the options.
  EXPECT_EQ(getSize(source, &w, &h), 576);
  EXPECT_EQ(w, 720);
  // The object was made inside the library, so it is released through its own method and not with
  // delete here.
  source->SelfDelete();
}

}  // namespace
