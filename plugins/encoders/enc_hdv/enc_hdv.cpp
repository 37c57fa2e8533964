// The flat functions of the HDV and XDCAM HD encoder plug-in, with the
// host's direct frame entry.

#include <atomic>
#include <filesystem>
#include <string>

#include "platform/paths/paths.h"
#include "toolbox/log/MultiLogFile.h"
#include "plugins/encoders/enc_hdv/HDVEncoder.h"
#include "vrktranscoder/encoder/EncoderPlugin.h"

namespace {

constexpr std::uint32_t kToolboxLogBytes = 2097152;

void ToolboxLine(std::uintptr_t, const char* text) { LOG4CXX_INFO(VrkEncoder::EncoderLog(), (text ? text : "")); }

// The encoder the plug-in makes: the toolbox's log lines go to the plug-in's
// logger, and the first one of the process opens the toolbox log's default
// channel.
class CPluginHDVEncoder : public VrkEncoder::CHDVEncoder {
 public:
  CPluginHDVEncoder() {
    TbxLogInstance().SetCallback(0, &ToolboxLine);
    static std::atomic<bool> opened{false};
    static std::atomic<bool> tried{false};
    if (!tried.exchange(true)) {
      const std::filesystem::path path = qvn::platform::MapWindowsPath("C:\\VrkLogs\\Quorvane\\dummy.log");
      std::error_code ec;
      std::filesystem::create_directories(path.parent_path(), ec);
      opened = TbxLogInstance().OpenChannel(path.string().c_str(), kToolboxLogBytes, "") != 0;
    }
  }
};

}  // namespace

VRK_ENCODER_PLUGIN(CPluginHDVEncoder, "enc_hdv.dll")

VRK_ENCODER_EXPORT int Vrk_Encoder_AddFrame(void* h, std::uint8_t* data, int width, int height, int chroma,
                                            std::uint32_t fourCC, float** audio, int samples, int channels) {
  if (!h) return -100;
  return VrkEncoder::Of(h)->AddFrame(data, width, height, chroma, fourCC, audio, samples, channels);
}
