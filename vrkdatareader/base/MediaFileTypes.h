#pragma once

// The vocabulary of what a media file holds and what a caller asks a reader for.

#include <cstdint>
#include <optional>
#include <string>

#include "mediavocab/codec/MediaCodes.h"
#include "mediavocab/codec/ResolutionCode.h"
#include "toolbox/timecode/VideoSystem.h"

using MediaFileType = qvn::media::MediaFile;

namespace VrkDataReader {

using _VideoDataType = qvn::media::VideoDataType;

// What a caller asks for; it also becomes the reader's data kind.
enum DataKind : int32_t {
  kDataKindVideo = 1,        // video as stored
  kDataKindCodecVideo = 2,   // video in the codec's standard frame form
  kDataKindAudio = 3,
  kDataKindP2ClipVideo = 4,  // video of a P2 clip through its clip XML
};

// A reader request and its outcome.
struct MediaInfo {
  std::string path;
  MediaFileType mediaFileType = MediaFileType::kUnknown;  // asks for identification
  _VideoDataType videoDataType = _VideoDataType::kUnknown;
  uint32_t flags = 0x12000000;
  // How long a gateway reader made for the request waits for each answer
  // (milliseconds, 0: for ever); empty: the client's default.
  std::optional<uint32_t> gatewayTimeoutMs;
  // 1 unknown type, 2 unsupported type, 3 server-clip reader did not
  // initialise, 4 file reader did not open; untouched on success.
  int32_t errorCode = 0;
};

bool IsDVVideoDataType(_VideoDataType code);
bool IsIntraVideoDataType(_VideoDataType code);

// The name of a video data type; "" for a code outside the table.
std::string GetVideoDataTypeName(_VideoDataType code);

}  // namespace VrkDataReader

// The name of a media-file type; "" for a code outside the table.
std::string GetMediaFileTypeName(MediaFileType code);

// The AVC-Intra variant of a video data type, resolution code and video
// system; 22 for none.
int32_t GetAvcIntraFormatIndex(VrkDataReader::_VideoDataType type, qvn::media::ResolutionCode resolution,
                               VrkTbx::VideoSystem system);
