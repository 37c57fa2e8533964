// The flat functions of the MPEG-1/MPEG-2 encoder plug-in.

#include "plugins/encoders/enc_mpeg2/MPEG2Encoder.h"
#include "vrktranscoder/encoder/EncoderPlugin.h"

VRK_ENCODER_PLUGIN(VrkEncoder::CMPEG2Encoder, "enc_mpeg2.dll")

// AddFrame without the conversion of PushFrame.
VRK_ENCODER_EXPORT int Vrk_Encoder_AddFrame(void* h, std::uint8_t* data, int width, int height, int chroma,
                                            std::uint32_t fourCC, float** audio, int samples, int channels) {
  if (!h) return VrkEncoderExports::kNullHandle;
  return static_cast<VrkEncoder::CMPEG2Encoder*>(VrkEncoder::Of(h))
      ->AddFrameLocked(data, width, height, chroma, fourCC, audio, samples, channels);
}
