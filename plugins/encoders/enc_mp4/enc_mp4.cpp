// The flat functions of the MPEG-4 encoder plug-in (the host reads its errors
// through the report handler).

#include "plugins/encoders/enc_mp4/MP4Encoder.h"
#include "vrktranscoder/encoder/EncoderPlugin.h"

VRK_ENCODER_PLUGIN_CORE(VrkEncoder::CVrkMP4Encoder, "enc_mp4.dll")
