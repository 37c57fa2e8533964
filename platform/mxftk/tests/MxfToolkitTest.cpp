// The toolkit stand-in over ffmpeg files: long-GOP MPEG-2 OP1a (frame
// wrapped) and OP-Atom (clip wrapped, units from the index), growing copies
// and files that are not MXF.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mxftk/mxftk.h"
#include "testsupport/testsupport.h"

namespace {

using namespace qvn::platform::mxftk;
using qvn::testsupport::RunShell;
using qvn::testsupport::TempDir;

std::vector<std::string> VideoPackets(const std::string& path) {
  auto r = RunShell("ffmpeg -v error -i '" + path + "' -map 0:v -c copy -f framemd5 -");
  EXPECT_TRUE(r.Ok()) << r.err;
  std::vector<std::string> sums;
  size_t at = 0;
  while (at < r.out.size()) {
    const size_t end = r.out.find('\n', at);
    const std::string line = r.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? r.out.size() : end + 1;
    if (line.empty() || line[0] == '#') continue;
    // stream, dts, pts, duration, size, hash[, side data]
    size_t from = 0;
    for (int i = 0; i < 5; ++i) from = line.find(',', from) + 1;
    const size_t to = line.find(',', from);
    const std::string field = line.substr(from, to == std::string::npos ? std::string::npos : to - from);
    sums.push_back(field.substr(field.find_first_not_of(' ')));
  }
  return sums;
}

std::string Md5(const std::vector<uint8_t>& b) {
  TempDir d;
  d.WriteFile("b", std::string(b.begin(), b.end()));
  return RunShell("md5sum '" + d.FileString("b") + "'").out.substr(0, 32);
}

void ExpectUnitsMatch(IMxfFile& f, const std::vector<std::string>& sums) {
  ASSERT_EQ(f.EditUnitCount(), static_cast<int64_t>(sums.size()));
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < sums.size(); ++i) {
    ASSERT_EQ(f.ReadEditUnit(static_cast<int64_t>(i), bytes), 0) << i;
    EXPECT_EQ(Md5(bytes), sums[i]) << i;
  }
  EXPECT_EQ(f.ReadEditUnit(static_cast<int64_t>(sums.size()), bytes), -1);
}

struct Case {
  const char* size;
  const char* format;
  const char* op;
};

TEST(MxfToolkit, LongGopMpeg2UnitsTracksAndDescriptors) {
  const Case cases[] = {{"1920x1080", "mxf", "OP1a"}, {"720x576", "mxf", "OP1a"}, {"1920x1080", "mxf_opatom", "OPAtom"}};
  auto tk = CreateMxfToolkit();
  ASSERT_EQ(tk->StartupState(), 0);
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.FileString("f.mxf");
    const bool atom = std::string(c.format) == "mxf_opatom";
    auto r = RunShell(std::string("ffmpeg -v error -y -f lavfi -i testsrc=size=") + c.size +
                      ":rate=25 " + (atom ? "" : "-f lavfi -i sine=r=48000 -c:a pcm_s24le ") +
                      "-t 1 -c:v mpeg2video -pix_fmt yuv422p -b:v 50M -g 12 -bf 2 -f " + c.format + " '" + path + "'");
    ASSERT_TRUE(r.Ok()) << r.err;
    auto f = tk->Open(path, {});
    ASSERT_TRUE(f) << c.size << " " << c.format << " " << (tk->IsError() ? tk->TakeErrors()[0] : "");
    EXPECT_EQ(f->OperationalPatternName(), c.op);
    EXPECT_FALSE(f->IsGrowing());
    ExpectUnitsMatch(*f, VideoPackets(path));
    EXPECT_TRUE(f->Picture().present);
    EXPECT_TRUE(f->Picture().mpeg2);
    EXPECT_EQ(std::to_string(f->Picture().width) + "x", std::string(c.size).substr(0, std::string(c.size).find('x') + 1));
    const auto& mp = f->MaterialPackage();
    bool picture = false, sound = false;
    for (const TrackInfo& t : mp.tracks) {
      if (t.kind == TrackKind::Picture) {
        picture = true;
        EXPECT_DOUBLE_EQ(t.editRate, 25.0);
        EXPECT_EQ(t.duration, 25);
      }
      if (t.kind == TrackKind::Sound) sound = true;
    }
    EXPECT_TRUE(picture);
    EXPECT_EQ(sound, !atom);
    if (!atom) {
      ASSERT_EQ(f->Sounds().size(), 1u);
      EXPECT_EQ(f->Sounds()[0].sampleRate, 48000u);
      EXPECT_EQ(f->Sounds()[0].bitsPerSample, 24u);
    }
    // Decoding starts at a key frame at or before the unit.
    for (int64_t u = 0; u < f->EditUnitCount(); ++u) {
      const int64_t k = f->DecodeStartOf(u);
      ASSERT_GE(k, 0) << u;
      EXPECT_LE(k, u);
      EditUnit eu;
      ASSERT_TRUE(f->GetEditUnit(k, eu));
      EXPECT_TRUE(eu.keyFrame) << u << " -> " << k;
    }
    // The second GOP decodes from its own I-frame.
    EXPECT_GT(f->DecodeStartOf(f->EditUnitCount() - 1), 0);
    EXPECT_FALSE(tk->IsError());
  }
}

TEST(MxfToolkit, GrowingCopyAndBadInput) {
  TempDir dir;
  const std::string path = dir.FileString("g.mxf");
  auto r = RunShell("ffmpeg -v error -f lavfi -i testsrc=size=720x576:rate=25 -t 1 -c:v mpeg2video -pix_fmt yuv422p "
                    "-b:v 50M -g 12 -bf 2 -f mxf pipe:1 | cat > '" + path + "'");
  ASSERT_TRUE(r.Ok()) << r.err;
  const std::string all = qvn::testsupport::ReadFile(path);
  dir.WriteFile("part.mxf", all.substr(0, all.size() / 2));
  auto tk = CreateMxfToolkit();
  auto f = tk->Open(dir.FileString("part.mxf"), {});
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->IsGrowing());
  const auto sums = VideoPackets(path);
  ASSERT_GT(f->EditUnitCount(), 3);
  ASSERT_LT(f->EditUnitCount(), static_cast<int64_t>(sums.size()));
  std::vector<uint8_t> bytes;
  for (int64_t i = 0; i < f->EditUnitCount(); ++i) {
    ASSERT_EQ(f->ReadEditUnit(i, bytes), 0);
    EXPECT_EQ(Md5(bytes), sums[static_cast<size_t>(i)]) << i << " of " << f->EditUnitCount();
  }

  dir.WriteFile("not.mxf", std::string(5000, 'x'));
  EXPECT_FALSE(tk->Open(dir.FileString("not.mxf"), {}));
  EXPECT_FALSE(tk->Open(dir.FileString("missing.mxf"), {}));
  EXPECT_TRUE(tk->IsError());
  EXPECT_EQ(tk->TakeErrors().size(), 2u);
  EXPECT_FALSE(tk->IsError());
}

}  // namespace
