// A frame event of the NLE server: the first two bytes give the frame's
// width and height (1 to 64 each), the rest are its pixels, of any count.
// The client hands on only a frame of exactly width x height x 4 bytes; the
// key-frame image converts and splits it and keys both fields onto pictures
// of the field's size; a refused frame leaves the pictures unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <log4cxx/logger.h>

#include "imaging/frame/FourCC.h"
#include "plugins/effects/GfxPlayout/Imager.h"
#include "plugins/effects/GfxPlayout/NleClient.h"

using namespace mmeVideoFx::Orad;

namespace {

class CServer : public NleClient::INleComponent {
 public:
  const uint8_t* pixels = nullptr;
  std::size_t bytes = 0;
  NleClient::HResult SetFrameWidth(int32_t) override { return 0; }
  NleClient::HResult SetFrameHeight(int32_t) override { return 0; }
  NleClient::HResult ReadServerString(std::wstring&) override { return 0; }
  NleClient::HResult Render(int32_t first, int32_t) override {
    if (m_pSink != nullptr) m_pSink->OnFrame(first, pixels, bytes);
    return 0;
  }
  NleClient::HResult RunServerCommand() override { return 0; }
  NleClient::HResult SetServerAddress(const std::wstring&) override { return 0; }
  NleClient::HResult SetServerPort(int16_t) override { return 0; }
  NleClient::HResult SetRenderingAspect(int32_t) override { return 0; }
  NleClient::HResult SetCurrentPage(const std::wstring&) override { return 0; }
  NleClient::HResult GetLastError(std::wstring&) override { return 0; }
  NleClient::HResult SetSamplesPerSecond(double) override { return 0; }
  NleClient::HResult SetAutoScaleTimeLine(int32_t) override { return 0; }
  NleClient::HResult SetEffectDuration(int32_t) override { return 0; }
  void Advise(NleClient::INleFrameEvents* sink) override { m_pSink = sink; }
  void Unadvise(NleClient::INleFrameEvents* sink) override {
    if (m_pSink == sink) m_pSink = nullptr;
  }

 private:
  NleClient::INleFrameEvents* m_pSink = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int width = 1 + data[0] % 64, height = 2 * (1 + data[1] % 32);
  auto server = std::make_shared<CServer>();
  server->pixels = data + 2;
  server->bytes = size - 2;
  auto client = NleClient::Factory::CMaestroNleClientFactory::Create(
      log4cxx::Logger::getLogger("fuzz"), [server] { return std::static_pointer_cast<NleClient::INleComponent>(server); });
  auto image = Imager::Factory::CFrameImageFactory::Create();
  client->SetFrameReceiver(image.get());
  NleClient::NleRenderingParameters parameters;
  parameters.frameWidth = width;
  parameters.frameHeight = height;
  client->SetRenderingParameters(parameters, false);
  client->SetPageId("1");
  client->RenderFrame(0);
  image->CreateFrame(2, width, height);
  const bool whole = server->bytes == static_cast<std::size_t>(width) * height * 4;
  for (bool top : {true, false}) {
    CYUVFrame field;
    if (field.MemAlloc(static_cast<uint16_t>(width), static_cast<uint16_t>(height / 2), 2, fourcc::YYUV) != 0)
      continue;
    std::memset(field.buffer, 77, field.TotalSize());
    image->ApplyField(&field, top);
    if (!whole)
      for (uint32_t i = 0; i < field.TotalSize(); ++i)
        if (field.buffer[i] != 77) std::abort();
  }
  return 0;
}
