// A movie whose sample-size table claims far more for one picture than the
// file holds: the claim never sizes a buffer, and reading stops there.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/sources/vsrc_h264/H264BufferizedDecoder.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/Vrk_QuickTime/QTH264DataReader.h"
#include "testsupport/Sanitizers.h"

namespace h264_sample_claim_test {
namespace {

using qvn::testsupport::TempDir;

// The third entry of the seed's video "stsz" (289 bytes in the file).
constexpr size_t kThirdEntry = 8146;

struct Claim {
  const char* name;
  uint32_t bytes;
};
const Claim kClaims[] = {{"TwoGiB", 0x80000121u}, {"QuarterGiB", 256u << 20}};

class H264SampleClaim : public ::testing::TestWithParam<Claim> {
 protected:
  void SetUp() override {
    std::string bytes = qvn::testsupport::ReadFile(std::string(QVN_H264_CORPUS) + "/clip.mp4");
    ASSERT_GT(bytes.size(), kThirdEntry + 4);
    ASSERT_EQ(bytes.compare(kThirdEntry - 24, 4, "stsz"), 0);
    uint32_t was = 0;
    for (int i = 0; i < 4; ++i) was = was << 8 | static_cast<uint8_t>(bytes[kThirdEntry + i]);
    ASSERT_EQ(was, 289u);
    for (int i = 0; i < 4; ++i) bytes[kThirdEntry + i] = static_cast<char>(GetParam().bytes >> (24 - 8 * i));
    fileSize = bytes.size();
    path = dir.WriteFile("claim.mp4", bytes).string();
  }

  TempDir dir{"qvn-h264claim-"};
  std::string path;
  size_t fileSize = 0;
};

// The reader reports no size the file cannot hold: the pictures before the
// claim come, the claimed one fails the read as one of the file.
TEST_P(H264SampleClaim, TheReaderNeverReportsMoreThanTheFileHolds) {
  CQTH264DataReader r(1, "h264");
  auto* f = new CLocalFileReader();
  ASSERT_EQ(f->OpenFile(path.c_str(), 0), 0);
  ASSERT_EQ(r.Open(f, 1), 0);
  std::vector<uint8_t> buf(1 << 16);
  int units = 0;
  int32_t rc = 0;
  for (; units < 10; ++units) {
    uint8_t* p = buf.data();
    uint32_t size = 0;
    rc = r.GetNextData(&p, static_cast<uint32_t>(buf.size()), &size, nullptr);
    EXPECT_LE(size, fileSize) << units;
    if (rc != 0) break;
  }
  EXPECT_EQ(units, 2);
  EXPECT_EQ(rc, kVrkReadFailed);
}

// Through the source as a host reads it: no mapped block near the claim is
// ever held, and the picture behind it is not delivered.
TEST_P(H264SampleClaim, TheSourceSizesNoBufferFromTheClaim) {
  if (qvn::testsupport::kUnderAddressSanitizer)
    GTEST_SKIP() << "the sanitizer's allocator is not glibc's: mallinfo2 does not see it";
  const size_t before = mallinfo2().hblkhd;
  size_t peak = before;
  CH264BufferizedDecoder source("");
  ASSERT_TRUE(source.Open(path.c_str(), ""));
  EXPECT_TRUE(source.UsesFrameworkNavigator());
  int delivered = 0;
  for (int k = 0; k < 10; ++k) {
    const CTimeCode want(2u * static_cast<uint32_t>(k), VrkTbx::VS_PAL);
    const bool reached = source.GotoTC(&want, nullptr) == 0;
    CVideoTarget* t = reached ? source.LockVideoTarget(&want, 0) : nullptr;
    peak = std::max(peak, mallinfo2().hblkhd);
    if (t == nullptr) continue;
    ++delivered;
    source.UnlockVideoTarget();
  }
  EXPECT_LT(peak - before, size_t{GetParam().bytes});
  EXPECT_LT(delivered, 10);
}

INSTANTIATE_TEST_SUITE_P(Claims, H264SampleClaim, ::testing::ValuesIn(kClaims),
                         [](const ::testing::TestParamInfo<Claim>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace h264_sample_claim_test
