#pragma once

// What the media tool tells of one media file: its type in the tool's own
// numbering, the source plug-in that decodes it, its timecodes (fields), its
// picture and its audio tracks. One describer serves the console tool and
// its library.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "mediavocab/codec/MediaCodes.h"

namespace qvn::fluxbench {

// Exit codes of the tool and results of the library's Open.
enum DescribeResult : int {
  kDescribed = 0,
  kBadArguments = 1,
  kOutputNotWritten = 2,
  kMediaNotFound = 3,
  kNotMedia = 5,  // the file holds nothing the tool can describe
};

struct AudioTrackDescription {
  int32_t sampleRate = 48000;
  int32_t codecType = 1000;  // 1000 PCM
  int32_t stream = 0;        // the stream the track belongs to
  std::string codec = "none";
};

struct MediaDescription {
  int32_t type = 0;        // the tool's file type code (FileTypeCode)
  qvn::media::MediaFile fileTypeId = qvn::media::MediaFile::kUnknown;           // the data readers' media file type
  qvn::media::VideoDataType dataTypeId = qvn::media::VideoDataType::kUnknown;  // the data readers' video data type
  std::string videoCodec = "none";  // the video source plug-in; "none" when no plug-in decodes it
  uint32_t tcIn = 0;        // first field, inclusive
  uint32_t tcDuration = 0;  // fields
  int32_t system = 0;       // video system (0 unknown)
  int32_t aspectRatio = 0;  // 2 4:3, 3 16:9
  int32_t videoResolution = 0;
  int32_t scanMode = 0;  // 1 interlaced, 2 progressive
  int32_t width = 0;
  int32_t height = 0;
  std::vector<AudioTrackDescription> audio;
  // The media files the description covers: the file itself, or every image
  // of a numbered sequence from the file on.
  std::vector<std::string> files;
};

// Still pictures as the tool tells them apart.
enum class StillKind { kNone, kBmp, kJpeg, kTiff, kTga, kPng, kMovie };

// The tool's file type code of a media file type (the registry's groups), or
// of a still picture (with or without a key); 1 for a video file no group
// names. The transcoders rely on these groups: 60, 65 audio files; 71, 72,
// 74, 75, 170 stills; 76, 77, 78, 171 stills that may carry a key; 110
// server-clip links; 50, 51, 63, 64, 90, 130 files that may hold a second
// (slow-motion) video stream; 56, 57, 62, 80-82, 91, 120-128 files whose audio
// is chosen track by track.
int32_t FileTypeCode(qvn::media::MediaFile mediaFileType, StillKind still = StillKind::kNone, bool hasKey = false);

// Describes PATH: kDescribed, kMediaNotFound or kNotMedia. The video source
// plug-ins that time files the readers cannot come from PLUGINFOLDERS, in
// order (empty: the process's plug-in folders).
int Describe(const std::string& path, MediaDescription& out,
             const std::vector<std::filesystem::path>& pluginFolders = {});

// The picture of still-file bytes: its kind (by the bytes' signature, else by
// NAME for pictures without one), size and key; false for bytes that are no
// still picture the tool reads.
bool DescribeStillBytes(std::span<const uint8_t> bytes, const std::string& name, StillKind& kind, int32_t& width,
                        int32_t& height, bool& hasKey);

// The numbered images of the sequence PATH belongs to, from PATH's number on
// (PATH first); PATH alone when it is no numbered image of a sequence.
std::vector<std::string> SequenceFrom(const std::string& path);

// The tool's XML output: root "infos".
std::string DescriptionXml(const MediaDescription& d);

}  // namespace qvn::fluxbench
