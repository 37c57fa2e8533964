#pragma once

// The numberings of media codes, one enumeration each: the same integer means
// different things in each (5 is DNxHD as a server video codec, DVCPRO 50 as a
// video data type, HD M-JPEG as a clip-metadata codec). Their rows are in
// MediaRegistry.h.

#include <cstdint>
#include <ostream>

namespace qvn::media {

// Each numbering is one list X(enumerator, code): it makes the enumeration
// and the array of its codes the registry's check walks.
#define QVN_MEDIA_ENUMERATOR(name, value) name = (value),
#define QVN_MEDIA_CODE(name, value) (value),

// Server video codec (`OvxVideoCodec`): the clip record's video format code,
// by which the format helpers, the sample readers and the writer factory go.
// P and I: the progressive and interlaced variants the record's scan picks.
#define QVN_OVX_VIDEO_CODECS(X) \
  X(kMjpeg, 1)          \
  X(kMjpegHd, 2)        \
  X(kMpeg2Intra, 3)     \
  X(kImx, 4)            \
  X(kDnxhd, 5)          \
  X(kProRes, 6)         \
  X(kDvcProHdP, 7)      \
  X(kDvcProHdI, 8)      \
  X(kDvcPro50, 9)       \
  X(kAvcIntra100P, 10)  \
  X(kAvcIntra100I, 11)  \
  X(kAvcIntra50P, 12)   \
  X(kAvcIntra50I, 13)   \
  X(kMjpegLowRes, 14)   \
  X(kXavcIntra100A, 15) \
  X(kXavcIntra100B, 16) \
  X(kXavcIntra50A, 17)  \
  X(kXavcIntra50B, 18)  \
  X(kDv, 20)            \
  X(kDvcPro, 21)        \
  X(kXdcamHd, 31)       \
  X(kXdcamEx, 32)       \
  X(kH264, 103)

// A clip record's codec type also takes codes no server codec has: kNotSet (no
// video, or not known yet), kAudioOnly (a sound file), kUnknown, and for media
// the servers have no codec for, the clip codec's own code (kMpeg1 ...).
enum class OvxVideoCodec : int32_t {
  QVN_OVX_VIDEO_CODECS(QVN_MEDIA_ENUMERATOR)
  kNotSet = 0,
  kMpeg1 = 50,
  kSdMpeg2 = 51,
  kHdMpeg2 = 52,
  kClipTableCode64 = 64,  // the server clip table's compression type 64, passed through
  kWindowsMedia = 100,
  kXdcamProxy = 101,
  kP2Proxy = 102,
  kMpeg4 = 104,
  kBitmapPicture = 105,
  kJpegPicture = 106,
  kTgaPicture = 107,
  kTgaAlphaPicture = 108,
  kTiffPicture = 109,
  kTiffAlphaPicture = 110,
  kPngPicture = 111,
  kPngAlphaPicture = 112,
  kKeyMix = 113,
  kProRes422Proxy = 115,
  kAudioOnly = 200,
  kUnknown = 201,
};
inline constexpr int32_t kAllOvxVideoCodecCodes[] = {QVN_OVX_VIDEO_CODECS(QVN_MEDIA_CODE)};

// Video codec code of the clip metadata: the EDL's media items and the clip
// record's video codec list.
#define QVN_CLIP_CODECS(X)  \
  X(kUndefined, 0)          \
  X(kSdMjpeg, 1)            \
  X(kImx30, 2)              \
  X(kImx40, 3)              \
  X(kImx50, 4)              \
  X(kHdMjpegVrk, 5)         \
  X(kHdMjpeg, 6)            \
  X(kSdMjpegLowRes, 7)      \
  X(kDnxhd8Low, 8)          \
  X(kDnxhd8High, 9)         \
  X(kDnxhd10High, 10)       \
  X(kSdMpeg2Intra, 11)      \
  X(kHdMpeg2Intra, 12)      \
  X(kHdMjpeg4Bands, 13)     \
  X(kProRes422, 14)         \
  X(kProRes422Hq, 15)       \
  X(kHdMpeg2IntraB, 16)     \
  X(kProRes422Lt, 17)       \
  X(kDv, 20)                \
  X(kDvcPro, 21)            \
  X(kDvcPro50, 22)          \
  X(kDvcProHd, 23)          \
  X(kAvcIntra50, 29)        \
  X(kAvcIntra100, 30)       \
  X(kXdcamHd, 31)           \
  X(kXdcamEx, 32)           \
  X(kMpeg1, 50)             \
  X(kSdMpeg2, 51)           \
  X(kHdMpeg2, 52)           \
  X(kWindowsMedia, 100)     \
  X(kXdcamProxy, 101)       \
  X(kP2Proxy, 102)          \
  X(kH264, 103)             \
  X(kMpeg4, 104)            \
  X(kBitmapPicture, 105)    \
  X(kJpegPicture, 106)      \
  X(kTgaPicture, 107)       \
  X(kTgaAlphaPicture, 108)  \
  X(kTiffPicture, 109)      \
  X(kTiffAlphaPicture, 110) \
  X(kPngPicture, 111)       \
  X(kPngAlphaPicture, 112)  \
  X(kKeyMix, 113)           \
  X(kProRes422Proxy, 115)   \
  X(kXavcIntra50, 116)      \
  X(kXavcIntra100, 117)

// The gateway's clip information (its protocol's VideoCodec) and clip link
// files carry this numbering too, with codes of their own: XAVC-Intra 50 and
// 100 as 33 and 34, the 4:2:0 low-resolution M-JPEG proxy as 7777; kNone is a
// codec not read yet. A record of a codec no clip code names is written with
// its own code (kAudioOnly, a sound file's).
enum class ClipCodec : int32_t {
  QVN_CLIP_CODECS(QVN_MEDIA_ENUMERATOR)
  kNone = -1,
  kGatewayXavcIntra50 = 33,
  kGatewayXavcIntra100 = 34,
  kGatewayLowResMjpeg420 = 7777,
  kAudioOnly = 200,
};
inline constexpr int32_t kAllClipCodecCodes[] = {QVN_CLIP_CODECS(QVN_MEDIA_CODE)};

// Video data type: the codec of a server clip (the gateway's clip records),
// of an encoder profile's target and of the data readers' files.
#define QVN_VIDEO_DATA_TYPES(X) \
  X(kUnknown, 0)                \
  X(kMjpeg, 1)                  \
  X(kMjpegFrame, 2)             \
  X(kDv25, 3)                   \
  X(kDvcPro25, 4)               \
  X(kDvcPro50, 5)               \
  X(kImx30, 6)                  \
  X(kImx40, 7)                  \
  X(kImx50, 8)                  \
  X(kMjpeg4, 9)                 \
  X(kDvcPro100, 10)             \
  X(kDvcPro720p, 11)            \
  X(kMp4Art, 12)                \
  X(kHdv, 13)                   \
  X(kDnxhd, 14)                 \
  X(kDnxhdHigh, 15)             \
  X(kMpeg2, 16)                 \
  X(kMpegField, 17)             \
  X(kMpegFrame, 18)             \
  X(kProRes, 19)                \
  X(kProResHigh, 20)            \
  X(kMjpegLowRes, 21)           \
  X(kAvcIntra100_720p, 22)      \
  X(kAvcIntra100, 23)           \
  X(kMpeg1, 24)                 \
  X(kRleGraphical, 25)          \
  X(kProResLt, 26)              \
  X(kDnxhd10, 27)               \
  X(kH264, 28)                  \
  X(kTga, 29)                   \
  X(kAvcIntra50_720p, 30)       \
  X(kAvcIntra50_1080i, 31)      \
  X(kBmpPicture, 32)            \
  X(kJpegPicture, 33)           \
  X(kTgaPicture, 34)            \
  X(kTgaAlphaPicture, 35)       \
  X(kTiffPicture, 36)           \
  X(kTiffAlphaPicture, 37)      \
  X(kPngPicture, 38)            \
  X(kPngAlphaPicture, 39)       \
  X(kRawSd, 40)                 \
  X(kProResProxy, 41)           \
  X(kXavcIntra50, 42)           \
  X(kXavcIntra100, 43)

enum class VideoDataType : int32_t { QVN_VIDEO_DATA_TYPES(QVN_MEDIA_ENUMERATOR) };
inline constexpr int32_t kAllVideoDataTypeCodes[] = {QVN_VIDEO_DATA_TYPES(QVN_MEDIA_CODE)};

// Media file type the data-reader factory identifies.
#define QVN_MEDIA_FILES(X) \
  X(kUnknown, 0)           \
  X(kWave, 1)              \
  X(kTs, 2)                \
  X(kTs204, 3)             \
  X(kPsMpeg1, 4)           \
  X(kPsMpeg2, 5)           \
  X(kEsVideo, 6)           \
  X(kEsAudio, 7)           \
  X(kEsAc3, 8)             \
  X(kPesVideo, 9)          \
  X(kPesAudio, 10)         \
  X(kMjpeg, 11)            \
  X(kImx, 12)              \
  X(kP2, 13)               \
  X(kP2Video, 14)          \
  X(kP2Audio, 15)          \
  X(kRawDv, 16)            \
  X(kSdi, 17)              \
  X(kImxProxy, 18)         \
  X(kP2Proxy, 19)          \
  X(kSonyDv, 20)           \
  X(kMxfDvFrame, 21)       \
  X(kAviUnknown, 22)       \
  X(kAviDv, 23)            \
  X(kQtUnknown, 24)        \
  X(kQtDv, 25)             \
  X(kQtJpg, 26)            \
  X(kMxfMpegEs, 27)        \
  X(kMxfMpegAudioEs, 28)   \
  X(kHdXdcam, 29)          \
  X(kQtImx, 30)            \
  X(kVrkImx, 31)           \
  X(kAviImx, 32)           \
  X(kQtDvHd, 33)           \
  X(kDnxhdVideo, 34)       \
  X(kVrkDnxhd, 35)         \
  X(kQtDnxhd, 36)          \
  X(kOvxLink, 37)          \
  X(kOvxXmlLink, 38)       \
  X(kVrkMpegField, 39)     \
  X(kAviMatroxHd, 40)      \
  X(kOvxFtp, 41)           \
  X(kQtProRes, 42)         \
  X(kVrkProRes, 43)        \
  X(kOvxFtpLink, 44)       \
  X(kOpAtom, 45)           \
  X(kOpAtomAudio, 46)      \
  X(kOp1aDvcProHd, 47)     \
  X(kAaf, 48)              \
  X(kVrkMultiStream, 49)   \
  X(kVrkMpegHd, 50)        \
  X(kVrkDvcPro, 51)        \
  X(kQtRefDv, 52)          \
  X(kQtRefImx, 53)         \
  X(kQtRefDvHd, 54)        \
  X(kQtRefDnxhd, 55)       \
  X(kQtRefProRes, 56)      \
  X(kHdXdcamEx, 57)        \
  X(kRawImx, 58)           \
  X(kQtGraphical, 59)      \
  X(kMxfOp1aDvcPro, 60)    \
  X(kMxfOp1aDnxhd, 61)     \
  X(kQtH264, 62)           \
  X(kVrkAvcIntra, 63)      \
  X(kQtAvcIntra, 64)       \
  X(kOp1aAvcIntra, 65)     \
  X(kQtRefAvcIntra, 66)    \
  X(kMxfOp1aMpeg4, 67)     \
  X(kMxfOp1aImx, 68)       \
  X(kXdcamSxs, 69)         \
  X(kLowLatency, 70)       \
  X(kPicture, 71)          \
  X(kKeyMix, 72)           \
  X(kCg, 73)               \
  X(kQtHdv, 74)            \
  X(kOp1aXavcIntra, 75)    \
  X(kMp4, 76)

enum class MediaFile : int32_t { QVN_MEDIA_FILES(QVN_MEDIA_ENUMERATOR) };
inline constexpr int32_t kAllMediaFileCodes[] = {QVN_MEDIA_FILES(QVN_MEDIA_CODE)};

// Wrapper type of a destination: the target file format an encoder profile's
// "FType" sets (5 is the server clip; 4 goes with 3 and 5 in the rewrap
// rules, though no profile sets it).
#define QVN_WRAPPER_TYPES(X) \
  X(kNone, -1)               \
  X(kMxfXdcam, 1)            \
  X(kQuickTime, 2)           \
  X(kVrkMxf, 3)              \
  X(kVrkMxfAlt, 4)           \
  X(kServerClip, 5)          \
  X(kQuickTimeReference, 6)  \
  X(kAvidOpAtom, 7)          \
  X(kAvi, 8)                 \
  X(kRawDv, 12)              \
  X(kP2, 13)                 \
  X(kMxfOp1a, 14)            \
  X(kWav, 20)                \
  X(kXml, 1000)

// kUnset: a job record's wrapper not given yet; 9 to 11 are the MPEG streams a
// destination's wrapper code may name (transport, program, elementary), which
// no profile sets.
enum class WrapperType : int32_t {
  QVN_WRAPPER_TYPES(QVN_MEDIA_ENUMERATOR)
  kUnset = 0,
  kMpegTransportStream = 9,
  kMpegProgramStream = 10,
  kMpegElementaryStream = 11,
};
inline constexpr int32_t kAllWrapperTypeCodes[] = {QVN_WRAPPER_TYPES(QVN_MEDIA_CODE)};

// Clip effect type of an EDL element ("audio_mute_on" 0 ... "autodescribed" 21).
#define QVN_EDL_CLIP_EFFECTS(X) \
  X(kAudioMuteOn, 0)            \
  X(kAudioMuteOff, 1)           \
  X(kAudioSwap, 2)              \
  X(kStereoMix, 3)              \
  X(kAudioInLevel, 4)           \
  X(kAudioOutLevel, 5)          \
  X(kAudioLevel, 6)             \
  X(kVideoHideOn, 7)            \
  X(kVideoHideOff, 8)           \
  X(kVideoConversion, 9)        \
  X(kColorCorrection, 10)       \
  X(kColorFade, 11)             \
  X(kFilmEffect, 12)            \
  X(kHMirror, 13)               \
  X(kGrey, 14)                  \
  X(kKeyMix, 15)                \
  X(kHighlight, 16)             \
  X(kPixelMask, 17)             \
  X(kLinearZoom, 18)            \
  X(kFreeze, 19)                \
  X(kBlur, 20)                  \
  X(kAutodescribed, 21)

enum class EdlClipEffect : int32_t { QVN_EDL_CLIP_EFFECTS(QVN_MEDIA_ENUMERATOR) };
inline constexpr int32_t kAllEdlClipEffectCodes[] = {QVN_EDL_CLIP_EFFECTS(QVN_MEDIA_CODE)};

// Track effect type of an EDL track ("audio_mute" 0 ... "autodescribed" 12).
#define QVN_EDL_TRACK_EFFECTS(X) \
  X(kAudioMute, 0)               \
  X(kAudioLevel, 1)              \
  X(kVideoConversion, 2)         \
  X(kAudioSwap, 3)               \
  X(kColorCorrection, 4)         \
  X(kFilmEffect, 5)              \
  X(kHMirror, 6)                 \
  X(kGrey, 7)                    \
  X(kLogo, 8)                    \
  X(kVizrt, 9)                   \
  X(kCharacterGenerator, 10)     \
  X(kOrad, 11)                   \
  X(kAutodescribed, 12)

enum class EdlTrackEffect : int32_t { QVN_EDL_TRACK_EFFECTS(QVN_MEDIA_ENUMERATOR) };
inline constexpr int32_t kAllEdlTrackEffectCodes[] = {QVN_EDL_TRACK_EFFECTS(QVN_MEDIA_CODE)};

// An EDL effect type read from a document (the index of its name): kept as it
// is, known or not; the registry's rows tell. Logs print the number.
constexpr EdlClipEffect EdlClipEffectOf(int32_t code) { return static_cast<EdlClipEffect>(code); }
constexpr EdlTrackEffect EdlTrackEffectOf(int32_t code) { return static_cast<EdlTrackEffect>(code); }
inline std::ostream& operator<<(std::ostream& os, EdlClipEffect c) { return os << static_cast<int32_t>(c); }
inline std::ostream& operator<<(std::ostream& os, EdlTrackEffect c) { return os << static_cast<int32_t>(c); }

// Codec mode of a job ("codecMode"), the essence of a server clip it reads
// and the server client's essence mode: the main (intra) essence, the
// auxiliary long-GOP one (XDCAM HD) or the low-resolution one.
enum class CodecMode : int32_t { kMain = 0, kAux = 1, kLowRes = 2 };

// Audio codec of an MXF clip's material record; the server-native writer
// writes -1 for a signal neither PCM nor Dolby E.
enum class MaterialAudioCodec : int32_t { kOther = -1, kPcm = 0, kDolbyE = 1, kAac = 2 };
// Audio codec of a file writer's information ("AudioCodec"): 0 and 1 are PCM
// (1 the writers' default), 3 MPEG audio.
enum class WriterAudioCodec : int32_t { kPcm = 0, kPcmDefault = 1, kMpegAudio = 3 };

// A codec mode or audio codec from outside (a request, a record, a writer's
// information): kept as it is, known or not. Logs print the number.
constexpr CodecMode CodecModeOf(int32_t code) { return static_cast<CodecMode>(code); }
constexpr MaterialAudioCodec MaterialAudioCodecOf(int32_t code) { return static_cast<MaterialAudioCodec>(code); }
constexpr WriterAudioCodec WriterAudioCodecOf(int32_t code) { return static_cast<WriterAudioCodec>(code); }
inline std::ostream& operator<<(std::ostream& os, CodecMode c) { return os << static_cast<int32_t>(c); }
inline std::ostream& operator<<(std::ostream& os, MaterialAudioCodec c) { return os << static_cast<int32_t>(c); }
inline std::ostream& operator<<(std::ostream& os, WriterAudioCodec c) { return os << static_cast<int32_t>(c); }

constexpr int32_t Code(OvxVideoCodec c) { return static_cast<int32_t>(c); }
constexpr int32_t Code(ClipCodec c) { return static_cast<int32_t>(c); }
constexpr int32_t Code(VideoDataType c) { return static_cast<int32_t>(c); }
constexpr int32_t Code(MediaFile c) { return static_cast<int32_t>(c); }
constexpr int32_t Code(WrapperType c) { return static_cast<int32_t>(c); }
constexpr int32_t Code(EdlClipEffect c) { return static_cast<int32_t>(c); }
constexpr int32_t Code(EdlTrackEffect c) { return static_cast<int32_t>(c); }
constexpr int32_t Code(CodecMode c) { return static_cast<int32_t>(c); }
constexpr int32_t Code(MaterialAudioCodec c) { return static_cast<int32_t>(c); }
constexpr int32_t Code(WriterAudioCodec c) { return static_cast<int32_t>(c); }

// Codes printed as numbers, as the logs have always shown them.
inline std::ostream& operator<<(std::ostream& os, MediaFile c) { return os << Code(c); }

inline std::ostream& operator<<(std::ostream& os, OvxVideoCodec c) { return os << Code(c); }

inline std::ostream& operator<<(std::ostream& os, ClipCodec c) { return os << Code(c); }

// A clip codec read from outside (the gateway's clip information, a clip
// link file): kept as it is, known or not.
constexpr ClipCodec ClipCodecOf(int32_t code) { return static_cast<ClipCodec>(code); }

inline std::ostream& operator<<(std::ostream& os, WrapperType c) { return os << Code(c); }

// A wrapper type read from outside (a request, a profile): kept as it is,
// known or not.
constexpr WrapperType WrapperTypeOf(int32_t code) { return static_cast<WrapperType>(code); }

// A server video codec read from outside (a file, a peer, a tool's table):
// kept as it is, known or not.
constexpr OvxVideoCodec OvxVideoCodecOf(int32_t code) { return static_cast<OvxVideoCodec>(code); }

// A media-file type read from outside (a caller's request, a tool's
// argument): kept as it is, known or not; the registry's rows tell.
constexpr MediaFile MediaFileOf(int32_t code) { return static_cast<MediaFile>(code); }

inline std::ostream& operator<<(std::ostream& os, VideoDataType c) { return os << Code(c); }

// A video data type read from outside (a file's descriptor, a clip record, a
// caller's request): kept as it is, known or not; the registry's rows tell.
constexpr VideoDataType VideoDataTypeOf(int32_t code) { return static_cast<VideoDataType>(code); }

}  // namespace qvn::media
