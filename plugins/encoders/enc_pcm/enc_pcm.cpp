// The flat functions of the PCM encoder plug-in: the common set without the
// last error entry, and the older frame entry.

#include "plugins/encoders/enc_pcm/PCMEncoder.h"
#include "vrktranscoder/encoder/EncoderPlugin.h"

VRK_ENCODER_PLUGIN_CORE(VrkEncoder::CVrkPCMEncoder, "enc_pcm.dll")

VRK_ENCODER_EXPORT int Vrk_Encoder_AddFrame(void* h, std::uint8_t* video, int width, int height, int chroma,
                                            std::uint32_t fourCC, float** audio, int samples, int channels) {
  if (!h) return VrkEncoderExports::kNullHandle;
  return VrkEncoder::Of(h)->AddFrame(video, width, height, chroma, fourCC, audio, samples, channels);
}
