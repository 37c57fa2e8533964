// The flat functions of the MPEG-4 encoder plug-in (the host reads its errors
// through the report handler).

#define VRK_ENCODER_NO_LAST_ERROR_EXPORT
#include "vrktranscoder/enc_mp4/MP4Encoder.h"
#include "vrktranscoder/encoder/EncoderPlugin.h"

VRK_ENCODER_PLUGIN(VrkEncoder::CVrkMP4Encoder, "enc_mp4.dll")
