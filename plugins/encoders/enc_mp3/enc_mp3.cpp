// The flat functions of the MP3 encoder plug-in.

#include "plugins/encoders/enc_mp3/MP3Encoder.h"
#include "vrktranscoder/encoder/EncoderPlugin.h"

VRK_ENCODER_PLUGIN(VrkEncoder::CMP3Encoder, "enc_mp3.dll")
