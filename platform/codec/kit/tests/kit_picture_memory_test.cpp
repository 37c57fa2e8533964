#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/codec/kit/KitEncoders.h"
#include "testsupport/testsupport.h"
#include "testsupport/Sanitizers.h"

namespace kit = qvn::platform::codec::kit;

namespace {

// The sanitizer's allocator keeps no such figures.
constexpr bool kSanitizerAllocator =
    qvn::testsupport::kUnderAddressSanitizer || qvn::testsupport::kUnderThreadSanitizer;

void* PlaneTestResources(const char*) { return nullptr; }

constexpr const char* kPlaneTestChild = "QVN_KIT_FRESH_PROCESS";

}  // namespace

// Blocks the size of a codec's picture plane come from the heap once a video
// encoder exists, not from a mapping each: mapped planes all start at the
// same offset in their pages and the motion search thrashes the caches. A
// fresh process has freed no large block yet, so its allocator still maps
// them: the check runs in this program started again.
TEST(KitVideoEncoderMemory, PicturePlanesComeFromTheHeapInAFreshProcess) {
  if (kSanitizerAllocator) GTEST_SKIP() << "the sanitizer's allocator counts no mapped blocks";
  if (std::getenv(kPlaneTestChild) == nullptr) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const auto r = qvn::testsupport::RunCommand(
        {"env", std::string(kPlaneTestChild) + "=1", self, "--gtest_filter=KitVideoEncoderMemory.*"});
    EXPECT_TRUE(r.Ok()) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
    return;
  }
  for (int preset = 0; preset < kit::VideoPresetCount(kit::kKitMpeg2Video); ++preset) {
    kit::VideoEncoderSettings s{};
    ASSERT_EQ(kit::VideoEncoderDefaults(&s, kit::kKitMpeg2Video, preset), kit::kKitOk);
    if (s.width != 1920 || s.chroma422 == 0) continue;  // the 1080-line 4:2:2 one
    kit::VideoEncoder* e = kit::VideoEncoderCreate(&PlaneTestResources, &s);
    ASSERT_NE(e, nullptr);
    const size_t mappedBefore = mallinfo2().hblks;
    void* volatile plane = std::malloc(size_t{s.width} * (s.height + 32));
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(mallinfo2().hblks, mappedBefore) << "a luma plane got a mapping of its own";
    std::free(plane);
    kit::VideoEncoderFree(e);
    return;
  }
  FAIL() << "no 1080-line 4:2:2 MPEG-2 preset";
}
