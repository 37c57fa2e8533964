// The flat functions of the VC-1 encoder plug-in.

#include "plugins/encoders/enc_vc1/VC1Encoder.h"
#include "vrktranscoder/encoder/EncoderPlugin.h"

VRK_ENCODER_PLUGIN(VrkEncoder::CVC1Encoder, "enc_vc1.dll")
