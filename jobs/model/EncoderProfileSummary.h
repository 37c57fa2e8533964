#pragma once

#include <cstdint>
#include <string>

#include "mediavocab/codec/MediaCodes.h"
#include "mediavocab/codec/ResolutionCode.h"

// What an encoder profile will produce, read without loading its plug-in.
struct EncoderProfileSummary {
  bool serverCompatible = false;  // an Ovx server can hold the essence
  bool forceRender = false;       // compressed frames may not be copied
  qvn::media::VideoDataType videoType = qvn::media::VideoDataType::kUnknown;  // produced video essence type
  bool hd = false;
  bool sdOnly = false;  // the essence has SD pictures only (DV 25 and 50, IMX)
  // "TargetRes": kSd576 for "SD", kHd720, kHd1080, kUhd2160, kLow625 for
  // "LOW"; kLow625 for a long-GOP H.264 profile without one (see anySize).
  qvn::media::ResolutionCode resolution = qvn::media::ResolutionCode::kUnknown;
  // The encoder writes the size of the pictures it gets: the resolution
  // (kLow625, of a long-GOP H.264 profile without a target size) names no size.
  bool anySize = false;
  // The picture size the profile asks for, what a render and its record are
  // made in: kUnknown where it names none.
  qvn::media::ResolutionCode AskedSize() const {
    return anySize ? qvn::media::ResolutionCode::kUnknown : resolution;
  }
  uint32_t videoRate = 0;
  int32_t frameRate = 0;  // after "@" in the target resolution; 0 not given
  qvn::media::WrapperType fileType = qvn::media::WrapperType::kUnset;  // writer file kind
  std::string dllName;
  std::string displayName;
  std::string extension;
  std::string samplesPath;
  int32_t targetSystem = 0;
  int32_t resolutionMode = -1;
  std::string channelsOut;
  std::string audioMixDown;  // inner XML of "AudioMixDown"
  int32_t audioChannels = 0;  // the destination's count; "MaxAudiosOut" replaces it
  int32_t audioBits = 24;
  bool audioBigEndian = false;
  bool stereo = false;
  bool asyncWriter = false;
  bool singleAudioFile = false;
  int32_t closedCaptionPolicy = 2;  // 1 skip, 0 keep, 2 anything else
  std::string fileTypeName;
  int32_t scan = 0;  // 1 interlaced, 2 progressive
  bool vrkWriter = false;
};
