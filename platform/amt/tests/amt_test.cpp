// The toolkit stand-in driven through its calls as amthost drives them, its
// OP-Atom files read back by ffmpeg.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/amt/amt.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace {

using qvn::testsupport::DecodedVideoMd5s;
using qvn::testsupport::Ffmpeg;
using qvn::testsupport::ReadFile;
using qvn::testsupport::ScopedEnv;
using qvn::testsupport::TempDir;

struct Sandbox {
  TempDir dir;
  ScopedEnv root{"QUORVANE_ROOT", dir.Path().string()};
  Sandbox() {
    std::ofstream(dir.File("amt-standin.conf")) << "";
    amt::ReloadScript();
  }
};

// Long-GOP XDCAM HD pictures come from the writer in coded order (B pictures
// after the pictures they refer to); the clip must still play in the
// source's display order, open GOPs (ffmpeg's own) and closed ones alike, and
// a clip cut in coded order (its last GOP lacks a B picture it refers to).
TEST(AmtStandIn, LongGopXdcamHdWrittenInCodedOrderPlaysInDisplayOrder) {
  const struct {
    const char* name;
    const char* flags;
    size_t written;  // the first pictures in coded order
  } cases[] = {{"open GOPs", "+ildct+ilme", 24},
               {"closed GOPs", "+ildct+ilme+cgop -sc_threshold 1000000000", 24},
               {"cut in coded order", "+ildct+ilme", 21}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Sandbox box;
    const std::string src = box.dir.FileString("xd.m2v");
    Ffmpeg("-f lavfi -i testsrc=size=1920x1080:rate=25 -t 0.96 -pix_fmt yuv422p -c:v mpeg2video -profile:v 0 "
           "-level:v 2 -b:v 50M -minrate 50M -maxrate 50M -bufsize 17825792 -g 12 -bf 2 -top 1 -flags " +
           std::string(k.flags) + " -f mpeg2video '" + src + "'");
    std::vector<std::string> pictures = qvn::testsupport::SplitMpeg2Pictures(ReadFile(src));
    ASSERT_EQ(24u, pictures.size());
    pictures.resize(k.written);
    std::string cut;
    for (const std::string& p : pictures) cut += p;
    const std::string shown = box.dir.WriteFile("shown.m2v", cut).string();
    const std::string folder = box.dir.MakeDir("share").string();
    amt::amtSession_t session{nullptr};
    const char* master = nullptr;
    const char* source = nullptr;
    ASSERT_EQ(0, amt::CreateMobIDs(&master, &source));
    const std::string m = master, s = source;
    ASSERT_EQ(0, amt::CreateAmtInterplayClip(
                     &session, "/tmp/CLIP.mxf",
                     "<AmtMediaAttributes><format><compressionType>XDCAM-HD 50mbps 1080i 25</compressionType>"
                     "</format><tapeName>TAPE1</tapeName><framesPerSecond>25</framesPerSecond></AmtMediaAttributes>",
                     nullptr, m.c_str(), s.c_str(), nullptr, nullptr, nullptr, nullptr, folder.c_str(), nullptr));
    ASSERT_EQ(0, amt::CreateAmtTrack(&session, 0, 0));
    for (const std::string& p : pictures)
      ASSERT_EQ(0, amt::WriteAmtTrackSample(&session, 0, reinterpret_cast<const uint8_t*>(p.data()),
                                            static_cast<uint32_t>(p.size())));
    const char* spec = nullptr;
    ASSERT_EQ(0, amt::GetAmtFileSpecification(&session, 0, 0, &spec));
    const std::string file = spec;
    ASSERT_EQ(0, amt::CloseAmtTrack(&session, 0));
    ASSERT_EQ(0, amt::CloseAmtFile(&session));
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    const std::string decoded = DecodedVideoMd5s(shown);
    ASSERT_EQ(static_cast<long>(k.written), std::count(decoded.begin(), decoded.end(), '\n'));
    EXPECT_EQ(decoded, DecodedVideoMd5s(file));
  }
}

}  // namespace
