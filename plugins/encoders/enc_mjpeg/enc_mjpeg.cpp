// The flat functions of the M-JPEG encoder plug-in.

#include "plugins/encoders/enc_mjpeg/MjpegEncoder.h"
#include "vrktranscoder/encoder/EncoderPlugin.h"

VRK_ENCODER_PLUGIN(VrkEncoder::CMXF_Mjpeg_Encoder, "enc_mjpeg.dll")
