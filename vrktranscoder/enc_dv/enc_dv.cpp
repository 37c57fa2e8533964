// The flat functions of the DV encoder plug-in.

#include "vrktranscoder/enc_dv/DVEncoder.h"
#include "vrktranscoder/encoder/EncoderPlugin.h"

VRK_ENCODER_PLUGIN(VrkEncoder::CDVEncoder, "enc_dv.dll")
