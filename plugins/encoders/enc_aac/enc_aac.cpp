// The flat functions of the AAC encoder plug-in.

#include "plugins/encoders/enc_aac/AACEncoder.h"
#include "vrktranscoder/encoder/EncoderPlugin.h"

VRK_ENCODER_PLUGIN(VrkEncoder::CAACEncoder, "enc_aac.dll")
