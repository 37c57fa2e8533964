// The ramp source's exports: the tone source in ramp mode, its clip number
// from "--clip=<n>" in the options or the open arguments (0 when none).
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "vrkdatareader/targets/AudioSource.h"
#include "plugins/sources/testdoubles/ToneAudioSource.h"

#define ASRC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

class CRampAudioSource : public CToneAudioSource {
 public:
  explicit CRampAudioSource(const char* options) : CToneAudioSource(options) {}
  bool Open(const char* path, const char* args) override {
    const std::string text = m_options + " " + (args != nullptr ? args : "");
    const size_t at = text.find("--clip=");
    const std::string clip = at == std::string::npos ? "0" : std::to_string(std::atoi(text.c_str() + at + 7));
    const std::string withRamp = (args != nullptr ? std::string(args) : std::string()) + " --ramp_clip=" + clip;
    return CToneAudioSource::Open(path, withRamp.c_str());
  }
};

}  // namespace

ASRC_EXPORT uint32_t GetCodecVersion() { return kSourceCodecVersion; }

ASRC_EXPORT const char* GetCodecVersionString(char* buffer, unsigned size) {
  return CopySourceCodecVersionString(buffer, size);
}

ASRC_EXPORT IAudioSource* CreateAudioSource(const char*, const char* options) {
  return new (std::nothrow) CRampAudioSource(options);
}
