// The flat functions of the HDV and XDCAM HD encoder plug-in, with the
// host's direct frame entry.

#include "vrktranscoder/enc_hdv/HDVEncoder.h"
#include "vrktranscoder/encoder/EncoderPlugin.h"

VRK_ENCODER_PLUGIN(VrkEncoder::CHDVEncoder, "enc_hdv.dll")

VRK_ENCODER_EXPORT int Vrk_Encoder_AddFrame(void* h, std::uint8_t* data, int width, int height, int chroma,
                                            std::uint32_t fourCC, float** audio, int samples, int channels) {
  if (!h) return -100;
  return VrkEncoder::Of(h)->AddFrame(data, width, height, chroma, fourCC, audio, samples, channels);
}
