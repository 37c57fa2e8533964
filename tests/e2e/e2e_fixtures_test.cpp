// The suite's media fixtures hold on a machine of one processor: ffmpeg made
// to run on one (as this process's children inherit its processor mask), each
// fixture gives every picture and channel asked for.
#include <gtest/gtest.h>

#include <sched.h>

#include <string>

#include "tests/e2e/support/Media.h"
#include "testsupport/testsupport.h"

using namespace qvn::e2e;
namespace ts = qvn::testsupport;

namespace {

// This process on the first processor of its mask while it lives.
class OneProcessor {
 public:
  OneProcessor() {
    CPU_ZERO(&m_saved);
    m_ok = ::sched_getaffinity(0, sizeof m_saved, &m_saved) == 0;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; m_ok && cpu < CPU_SETSIZE; ++cpu) {
      if (!CPU_ISSET(cpu, &m_saved)) continue;
      CPU_SET(cpu, &one);
      m_ok = ::sched_setaffinity(0, sizeof one, &one) == 0;
      return;
    }
    m_ok = false;
  }
  ~OneProcessor() { ::sched_setaffinity(0, sizeof m_saved, &m_saved); }
  bool Ok() const { return m_ok; }

 private:
  cpu_set_t m_saved;
  bool m_ok = false;
};

TEST(MediaFixtures, EachHoldsOnOneProcessor) {
  ts::TempDir dir;
  const struct {
    const char* name;
    void (*make)(const std::filesystem::path&, int, const std::string&);
    const char* codec;
    int channels;
  } cases[] = {
      {"d10.mxf", MakeD10, "mpeg2video", 4},
      {"op1a.mxf", MakeOp1a, "mpeg2video", 2},
      {"dv.dv", MakeDv, "dvvideo", 2},
      {"dvcprohd.mxf", MakeDvcproHdMxf, "dvvideo", 4},
  };
  constexpr int kFrames = 6;
  OneProcessor one;
  ASSERT_TRUE(one.Ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir.File(c.name);
    c.make(file, kFrames, "10:00:00:00");
    const MediaFacts facts = Probe(file);
    EXPECT_EQ(facts.videoCodec, c.codec);
    EXPECT_EQ(facts.frames, kFrames);
    EXPECT_EQ(facts.audioChannels, c.channels);
  }
}

}  // namespace
