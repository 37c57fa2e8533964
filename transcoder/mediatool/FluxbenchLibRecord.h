#pragma once

// The information record of the media-tool library, as its GetInfo fills it.
// Strings are allocated by the library and freed with its DestroyString.

#include <cstdint>

struct FluxbenchLibAudio {
  std::int32_t sampleRate;
  std::int32_t value;
  std::int32_t audioStream;
  std::int32_t codecCode;
  char* codecName;
};

struct FluxbenchLibInfo {
  std::int32_t fileFormat;
  std::int32_t tcIn;
  std::int32_t tcDuration;
  double frameRate;
  std::int32_t systemCode;
  std::int32_t aspectRatio;
  std::int32_t height;
  std::int32_t width;
  std::int32_t videoResolution;
  std::int32_t scanMode;
  std::int32_t videoCodecCode;
  char* videoCodecName;
  std::int32_t value;
  std::int32_t audioCount;
  FluxbenchLibAudio audio[16];
  std::int32_t type;
  std::int32_t fileTypeId;
  std::int32_t dataTypeId;
  char* metadata;
};

using FluxbenchGetInstanceFn = void* (*)();
using FluxbenchDeleteInstanceFn = void (*)(void*);
using FluxbenchOpenFn = int (*)(void*, const char* path);
using FluxbenchGetInfoFn = int (*)(void*, FluxbenchLibInfo* info);
using FluxbenchGetTCOutFn = int (*)(void*, int argument);
using FluxbenchDestroyStringFn = void (*)(char*);
