#pragma once

// Clips coded by ffmpeg's prores_ks and a runner for the engine's tests.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/codec/intra/ProResCoder.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace prores_test {

// The slices one after the other on the caller's thread.
class SerialRunner : public qvn::platform::codec::SliceRunner {
 public:
  int Width() const override { return 1; }
  void Run(int count, Job job, void* context) override {
    for (int i = 0; i < count; ++i) job(context, i, 0);
  }
};

// The slices taken in turn by `width` threads of its own, per batch.
class ThreadedRunner : public qvn::platform::codec::SliceRunner {
 public:
  explicit ThreadedRunner(int width) : m_width(width) {}
  int Width() const override { return m_width; }
  void Run(int count, Job job, void* context) override {
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < m_width; ++t) {
      threads.emplace_back([&, t] {
        for (int i = next++; i < count; i = next++) job(context, i, t);
      });
    }
    for (std::thread& t : threads) t.join();
  }

 private:
  int m_width;
};

struct ClipParams {
  int profile;  // prores_ks: 0 proxy, 1 LT, 2 standard, 3 HQ
  int width, height;
  const char* field;  // "" progressive, "tff", "bff"
};

inline uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// `frames` moving, noisy frames, each a standard frame.
inline std::vector<std::string> CodedFrames(const ClipParams& c, int frames) {
  namespace ts = qvn::testsupport;
  ts::TempDir dir("qvn-prores-");
  const std::string field = *c.field != 0 ? std::string(",setfield=") + c.field : "";
  ts::Ffmpeg("-f lavfi -i testsrc2=size=" + std::to_string(c.width) + "x" + std::to_string(c.height) +
             ":rate=25 -frames:v " + std::to_string(frames) + " -vf noise=alls=12:allf=t" + field +
             (*c.field != 0 ? " -flags +ildct" : "") + " -c:v prores_ks -profile:v " + std::to_string(c.profile) +
             " -pix_fmt yuv422p10le " + dir.FileString("c.mov"));
  ts::Ffmpeg("-i " + dir.FileString("c.mov") + " -c:v copy -f rawvideo " + dir.FileString("c.raw"));
  const std::string s = ts::ReadFile(dir.File("c.raw"));
  std::vector<std::string> out;
  for (size_t at = 0; at + 8 <= s.size();) {
    const size_t n = Be32(reinterpret_cast<const uint8_t*>(s.data() + at));
    if (n < 8 || at + n > s.size()) break;
    out.push_back(s.substr(at, n));
    at += n;
  }
  return out;
}

}  // namespace prores_test
