// A video source plug-in for the tests: serves a file of raw packed 4:2:2
// pictures made with ffmpeg, after a text line "width height progressive".
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "imaging/frame/FourCC.h"
#include "plugins/sources/VideoSource.h"

namespace {

class RawSource : public IVideoSource {
 public:
  RawSource() : m_target(new CVideoFrameInfos()) {}
  void Configure(bool, const char*) override {}
  bool Open(const char* path, int) override {
    std::ifstream in(path, std::ios::binary);
    std::string header;
    if (!in || !std::getline(in, header)) return false;
    std::istringstream fields(header);
    if (!(fields >> m_width >> m_height >> m_progressive) || m_width <= 0 || m_height <= 0) return false;
    m_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return m_bytes.size() >= FrameBytes();
  }
  void SetPriority(int) override {}
  void SetDirection(int) override {}
  int GotoStart(CTimeCode& actual) override {
    actual = CTimeCode();
    m_frame = 0;
    return 0;
  }
  int GotoTC(const CTimeCode& requested, CTimeCode& delivered, int) override {
    delivered = requested;
    m_frame = requested.GetFieldCount() / 2;
    return 0;
  }
  int FetchTC(const CTimeCode& requested, CTimeCode& delivered) override { return GotoTC(requested, delivered, 0); }
  int Preload(int, int) override { return 0; }
  CVideoTarget* LockVideoTarget(const CTimeCode&, int) override {
    const size_t frames = m_bytes.size() / FrameBytes();
    if (frames == 0 || m_frame >= frames) return nullptr;
    CYUVFrame* f = m_target.GetFrame();
    if (f->MemAlloc(static_cast<uint16_t>(m_width), static_cast<uint16_t>(m_height), 2, fourcc::YUY2) != 0) {
      return nullptr;
    }
    std::memcpy(f->buffer, m_bytes.data() + m_frame * FrameBytes(), FrameBytes());
    f->progressive = m_progressive;
    m_target.GetInfos()->matrixCoefficients = 1;
    return &m_target;
  }
  void UnlockVideoTargetsBefore(const CTimeCode&) override {}
  void UnlockVideoTarget(CVideoTarget*) override {}
  void SelfDelete() override { delete this; }

 private:
  size_t FrameBytes() const { return static_cast<size_t>(m_width) * m_height * 2; }

  CVideoTarget m_target;
  std::string m_bytes;
  int m_width = 0;
  int m_height = 0;
  int m_progressive = 0;
  size_t m_frame = 0;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) IVideoSource* CreateVideoSource(const char*, const char*) {
  return new RawSource();
}
