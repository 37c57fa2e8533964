#pragma once

// An NLE client component for tests: records every setting and request, and
// answers a request with frames like the NLE server's (R G B A, bottom row
// first) whose pixels encode the frame number, the row from the top and the
// column; or throws, delivers nothing, a wrong size, or fails.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "plugins/effects/GfxPlayout/NleClient.h"
#include "plugins/effects/testing/FxTesting.h"

namespace gfxtest {

using mmeVideoFx::Orad::NleClient::HResult;

// The pixel of a frame at (x, row from the top): R, G, B, A in memory order.
inline void FramePixel(int frame, int x, int row, uint8_t alpha, uint8_t* at) {
  at[0] = static_cast<uint8_t>(frame);
  at[1] = static_cast<uint8_t>(row);
  at[2] = static_cast<uint8_t>(x);
  at[3] = alpha;
}

// A whole frame as the server delivers it.
inline std::vector<uint8_t> ServerFrame(int frame, int width, int height, uint8_t alpha = 255) {
  std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  for (int m = 0; m < height; ++m)
    for (int x = 0; x < width; ++x)
      FramePixel(frame, x, height - 1 - m, alpha, pixels.data() + (static_cast<std::size_t>(m) * width + x) * 4);
  return pixels;
}

class CFakeNle : public mmeVideoFx::Orad::NleClient::INleComponent {
 public:
  enum class EAnswer { Frames, Nothing, WrongSize, Throw, Fail, Remark };
  EAnswer answer = EAnswer::Frames;
  std::string failSetter;  // the setter (its record's word) that fails
  uint8_t alpha = 255;
  std::vector<std::string> calls;
  std::vector<int> rendered;  // every frame number rendered
  int width = 0, height = 0;

  HResult SetFrameWidth(int32_t v) override { width = v; return Record("width " + std::to_string(v)); }
  HResult SetFrameHeight(int32_t v) override { height = v; return Record("height " + std::to_string(v)); }
  HResult ReadServerString(std::wstring& text) override { text = L"server"; return 0; }
  HResult Render(int32_t first, int32_t count) override {
    calls.push_back("render " + std::to_string(first) + " " + std::to_string(count));
    if (answer == EAnswer::Throw) throw mmeVideoFx::Orad::NleClient::CComError("server timed out");
    if (answer == EAnswer::Fail) return -2147467259;  // E_FAIL
    if (answer == EAnswer::Remark) return 1;
    for (int f = first; f < first + count; ++f) {
      rendered.push_back(f);
      if (answer == EAnswer::Nothing || m_pSink == nullptr) continue;
      const auto pixels = ServerFrame(f, width, height, alpha);
      m_pSink->OnFrame(f, pixels.data(), answer == EAnswer::WrongSize ? pixels.size() - 4 : pixels.size());
    }
    return 0;
  }
  HResult RunServerCommand() override { return answer == EAnswer::Remark ? 1 : Record("command"); }
  HResult SetServerAddress(const std::wstring&) override { return Record("address"); }
  HResult SetServerPort(int16_t v) override { return Record("port " + std::to_string(v)); }
  HResult SetRenderingAspect(int32_t v) override { return Record("aspect " + std::to_string(v)); }
  HResult SetCurrentPage(const std::wstring& v) override { return Record("page " + std::string(v.begin(), v.end())); }
  HResult GetLastError(std::wstring& text) override { text = L"page not found"; return 0; }
  HResult SetSamplesPerSecond(double v) override { return Record("samples " + std::to_string(static_cast<int>(v))); }
  HResult SetAutoScaleTimeLine(int32_t v) override { return Record("autoscale " + std::to_string(v)); }
  HResult SetEffectDuration(int32_t v) override { return Record("duration " + std::to_string(v)); }
  void Advise(mmeVideoFx::Orad::NleClient::INleFrameEvents* sink) override { m_pSink = sink; }
  void Unadvise(mmeVideoFx::Orad::NleClient::INleFrameEvents* sink) override {
    if (m_pSink == sink) m_pSink = nullptr;
  }

  // The settings sent (every call but the renders).
  std::vector<std::string> Settings() const {
    std::vector<std::string> out;
    for (const auto& c : calls)
      if (c.rfind("render", 0) != 0) out.push_back(c);
    return out;
  }

 private:
  HResult Record(const std::string& call) {
    calls.push_back(call);
    return call.rfind(failSetter + " ", 0) == 0 && !failSetter.empty() ? -2147467259 : 0;
  }
  mmeVideoFx::Orad::NleClient::INleFrameEvents* m_pSink = nullptr;
};

inline mmeVideoFx::Orad::NleClient::ComponentCreator CreatorOf(const std::shared_ptr<CFakeNle>& fake) {
  return [fake] { return std::static_pointer_cast<mmeVideoFx::Orad::NleClient::INleComponent>(fake); };
}

// A 'YYUV' 4:2:2 picture of one value per plane in a new target.
inline std::unique_ptr<CVideoTarget> Picture(int width, int height, uint8_t y = 16, uint8_t c = 128,
                                             uint8_t colorimetry = 2) {
  auto target = fxtesting::NewTarget();
  CYUVFrame& frame = *target->GetFrame();
  frame.MemAlloc(static_cast<uint16_t>(width), static_cast<uint16_t>(height), 2, fourcc::YYUV);
  std::memset(frame.buffer, y, static_cast<std::size_t>(frame.lumaSize));
  std::memset(frame.buffer + frame.lumaSize, c, 2 * static_cast<std::size_t>(frame.chromaSize));
  target->SetColorimetry(colorimetry);
  return target;
}

}  // namespace gfxtest
