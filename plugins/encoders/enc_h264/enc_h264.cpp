// The flat functions of the H.264 encoder plug-in.

#include "plugins/encoders/enc_h264/H264Encoder.h"
#include "vrktranscoder/encoder/EncoderPlugin.h"

VRK_ENCODER_PLUGIN(VrkEncoder::CH264Encoder, "enc_h264.dll")

// Further targets of a kit-muxer route; option is the target's report handler.
VRK_ENCODER_EXPORT int Vrk_Encoder_AppendTarget(void* h, const char* target, std::intptr_t option) {
  if (!h) return VrkEncoderExports::kNullHandle;
  return static_cast<VrkEncoder::CH264Encoder*>(VrkEncoder::Of(h))
      ->AppendTarget(target, reinterpret_cast<VrkCommon::IReportHandler*>(option));
}
