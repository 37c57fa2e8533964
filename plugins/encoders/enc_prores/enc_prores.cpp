// The flat functions of the ProRes encoder plug-in.

#include "plugins/encoders/enc_prores/ProResEncoder.h"
#include "vrktranscoder/encoder/EncoderPlugin.h"

VRK_ENCODER_PLUGIN(VrkEncoder::CProResEncoder, "enc_prores.dll")
