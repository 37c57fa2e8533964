/*
 * Runs the kmtool program on a tiny raw picture file and checks the bytes and text it produces.
 * One loop covers both file kinds: it makes the file, compares each record with values worked out
 * by hand, then dumps it and looks for the same MD5s in the output. A last run checks that input
 * of the wrong size is refused. The input and output files live in one temporary directory.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <string>

#include "testsupport/testsupport.h"

namespace {

namespace ts = qvn::testsupport;

std::string Md5(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  std::string hex;
  char two[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

// Two 4 x 2 RGBA frames: white with alpha 0x40, then black with alpha 0xC0.
std::string Rgba() {
  std::string frames;
  // The length 4 is needed: without it the string would end at the first zero byte, and the black
  // frame below would come out empty.
  for (int i = 0; i < 8; ++i) frames += std::string("\xff\xff\xff\x40", 4);
  for (int i = 0; i < 8; ++i) frames += std::string("\x00\x00\x00\xc0", 4);
  return frames;
}

// kmtool makes both files from RGBA frames (studio-range white and black,
// the frames' alphas as keys, a grey video alpha) and dumps each field's
// MD5s as the files hold them.
TEST(KmTool, MakesAndDumpsKeyMixAndTransitionFiles) {
  ts::TempDir dir;
  const std::string rgba = dir.WriteFile("in.rgba", Rgba()).string();
  for (const char* name : {"out.km", "out.kmt"}) {
    const bool transition = std::string(name) == "out.kmt";
    const std::string out = dir.FileString(name);
    const auto made = ts::RunCommand({QVN_KMTOOL, "make", out, "4", "2", rgba});
    ASSERT_TRUE(made.Ok()) << made.err;
    const std::string file = ts::ReadFile(out);
    // A 4 x 2 picture in 4:2:2 takes 8 luma and 2 x 4 chroma bytes, and its key takes 8, so a
    // record is 24 bytes. The video alpha adds 8 more, which gives 32.
    const size_t header = transition ? 52 : 30, record = transition ? 32 : 24;
    ASSERT_EQ(file.size(), header + 2 * record) << name;
    const std::string white = std::string(8, '\xeb') + std::string(8, '\x80');
    const std::string black = std::string(8, '\x10') + std::string(8, '\x80');
    EXPECT_EQ(file.substr(header, 16), white) << name;
    EXPECT_EQ(file.substr(header + 16, 8), std::string(8, '\x40')) << name;
    EXPECT_EQ(file.substr(header + record, 16), black) << name;
    EXPECT_EQ(file.substr(header + record + 16, 8), std::string(8, '\xc0')) << name;
    if (transition) {
      EXPECT_EQ(file.substr(header + 24, 8), std::string(8, '\x80'));
    }

    const auto dumped = ts::RunCommand({QVN_KMTOOL, "dump", out});
    ASSERT_TRUE(dumped.Ok()) << dumped.err;
    EXPECT_NE(dumped.out.find("width 4\nheight 2\nfields 2\n"), std::string::npos) << dumped.out;
    const std::string field1 = "field 1 picture " + Md5(black) + " key " + Md5(std::string(8, '\xc0'));
    EXPECT_NE(dumped.out.find(field1), std::string::npos) << dumped.out;
  }
  // A 3 x 2 RGBA frame takes 24 bytes and the input has 64, which leaves 16 over, so the tool must
  // refuse it with status 1.
  const auto refused = ts::RunCommand({QVN_KMTOOL, "make", dir.FileString("bad.km"), "3", "2", rgba});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("does not hold whole 3x2 RGBA frames"), std::string::npos) << refused.err;
}

}  // namespace
