#!/usr/bin/env python3
"""Writes the seeds of fuzz_gateway_readers into corpus/gateway_readers/.

Each seed is a choice byte (reader kind in the low three bits) and the
gateway's response frames, encoded from text by protoc."""
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
PROTO = os.path.join(HERE, "..", "..", "..", "protocol")


def response(text):
    body = subprocess.run(["protoc", "--encode=ProtocolApi.Response", "-I", PROTO, "ProtocolApiMessages.proto"],
                          input=("is_success: true " + text).encode(), stdout=subprocess.PIPE, check=True).stdout
    return len(body).to_bytes(4, "little") + body


HELLO = response("DataRequest_Hello { major: 5 minor: 2 }")


def clip(codec, video, nb_video, nb_audio, out, growing=0):
    return response(
        "DataRequest_GetClipInfo { clipInfo { videoMetadata { codec: %d %s } nbVideo: %d"
        " audioCodec: AudioCodec_PCM24 nbAudio: %d limits { tcType: TimecodeType_HANC_LTC"
        " TODTimeCode: 1024753900320000 userTimeCode: 1024753900320000 in: 0 shortIn: 0 out: %d shortOut: %d"
        " finalOut: %d offsetTC: 1000 } growingMode: %d ovxIdentifier { userNumber: 1 serialNumber: 77 }"
        " clipIdentifier { clipNumber: 200 camera: 65 umid: \"UMID200\" } varId: \"VAR-200\" } }"
        % (codec, video, nb_video, nb_audio, out, out, out, growing))


SD625 = "aspectRatio: VideoAspectRatio_4_3 interlaced: true standard: VideoStandard_SD_625 system: VideoSystem_25"
HD1080 = "aspectRatio: VideoAspectRatio_16_9 interlaced: true standard: VideoStandard_HD_1080 system: VideoSystem_25"


def video(number, payload, codec=1):
    return response(
        "DataRequest_GetVideoField { field { FieldsBuffer: \"%s\" FieldSize: %d FieldNumber: %d"
        " metadata { codec: %d userTimeCode: 1024753900320000 TODTimeCode: 1024753900320000 } }"
        " vanc { datas { buffer: \"\\x01\\x02\\x03\" lineNumber: 14 dataId: 97 secondDataId: 1"
        " wrappingType: VancWrappingType_vancField1 } } }" % (payload, len(payload) // 4, number, codec))


def audio(samples):
    return response(
        "DataRequest_GetAudioField { field { audio { NbSamples: %d codec: AudioCodec_PCM24 Samples: \"%s\""
        " NbChannelsPerAudio: 1 } } }" % (len(samples) // 3, samples))


JPEG = "\\xFF\\xD8\\xFF\\xDB\\x00\\x04\\x00\\x00\\xFF\\xD9"
LIMITS = response("DataRequest_UpdateLimits { stillGrowing: true fieldIn: 1000 fieldOut: 1012 }")

SEEDS = {
    "video_sd": (0, HELLO + clip(1, SD625, 1, 2, 8) + b"".join(video(1000 + i, JPEG) for i in range(6))),
    "audio": (1, HELLO + clip(1, SD625, 1, 2, 8) + b"".join(audio("\\x00\\x01\\x02" * 8) for _ in range(6))),
    "mjpeg_hd": (0, HELLO + clip(13, HD1080, 1, 0, 8) + b"".join(video(1000 + i, JPEG, 13) for i in range(4))),
    "avc_intra": (5, HELLO + clip(29, HD1080, 1, 0, 8) + b"".join(video(1000 + i, "\\x00\\x00\\x00\\x01\\x09\\x10" * 4, 29) for i in range(4))),
    "xdcam_video": (6, HELLO + clip(31, HD1080, 1, 0, 8) + b"".join(video(1000 + i, "\\x00\\x00\\x01\\xB3" * 4, 31) for i in range(4))),
    "growing": (0, HELLO + clip(1, SD625, 1, 0, 4, growing=1) + LIMITS + b"".join(video(1000 + i, JPEG) for i in range(4))),
    "xdcam_audio": (7, HELLO + clip(31, HD1080, 1, 4, 8) + b"".join(audio("\\x10\\x20\\x30" * 16) for _ in range(4))),
    "refused_hello": (0, response("DataRequest_Hello { major: 4 minor: 0 }")),
}

out = os.path.join(HERE, "corpus", "gateway_readers")
os.makedirs(out, exist_ok=True)
for name, (choice, frames) in SEEDS.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes([choice]) + frames)
