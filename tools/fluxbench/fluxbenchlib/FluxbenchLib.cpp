// The media tool's library: one instance per media file, described on Open;
// GetTCOut describes the file again so that a file still being written shows
// its new end in the next GetInfo. Strings and arrays handed out are freed
// with DestroyString and DestroyArray. An instance serves one thread at a
// time; separate instances may be used at once.

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>

#include "fluxbench_lib_export.h"
#include "platform/plugin/Plugin.h"
#include "tools/fluxbench/describer/MediaDescription.h"
#include "transcoder/mediatool/FluxbenchLibRecord.h"

namespace {

using qvn::fluxbench::MediaDescription;

// Results besides the describer's.
constexpr int kNoInstance = 1;
constexpr int kNotOpened = 4;
constexpr int kNotOffered = 11;
constexpr int kFailed = 12;

struct Instance {
  std::mutex lock;
  std::string path;
  bool opened = false;
  MediaDescription description;
};

char* Copy(const std::string& text) {
  char* s = new char[text.size() + 1];
  std::memcpy(s, text.c_str(), text.size() + 1);
  return s;
}

// This library keeps its own copy of the plug-in folders: the source plug-ins
// are its neighbours, in the folder this library was loaded from.
void FindNeighbourPlugins() {
  static std::once_flag once;
  std::call_once(once, [] { qvn::platform::plugin::UseNeighbourPlugins(reinterpret_cast<void*>(&FindNeighbourPlugins)); });
}

template <typename F>
int Guarded(F&& f) {
  try {
    return f();
  } catch (const std::exception&) {
    return kFailed;
  }
}

}  // namespace

extern "C" {

FLUXBENCH_LIB_API void* GetInstance() {
  try {
    FindNeighbourPlugins();
    return new Instance();
  } catch (const std::exception&) {
    return nullptr;
  }
}

FLUXBENCH_LIB_API void DeleteInstance(void* handle) { delete static_cast<Instance*>(handle); }

FLUXBENCH_LIB_API int Open(void* handle, const char* path) {
  if (handle == nullptr) return kNoInstance;
  return Guarded([&] {
    auto& in = *static_cast<Instance*>(handle);
    std::lock_guard<std::mutex> guard(in.lock);
    in.path = path ? path : "";
    in.opened = false;
    const int r = qvn::fluxbench::Describe(in.path, in.description);
    in.opened = r == qvn::fluxbench::kDescribed;
    return r;
  });
}

FLUXBENCH_LIB_API int GetInfo(void* handle, FluxbenchLibInfo* info) {
  if (handle == nullptr || info == nullptr) return kNoInstance;
  return Guarded([&] {
    auto& in = *static_cast<Instance*>(handle);
    std::lock_guard<std::mutex> guard(in.lock);
    if (!in.opened) return kNotOpened;
    const MediaDescription& d = in.description;
    info->fileFormat = qvn::media::Code(d.fileTypeId);
    info->tcIn = static_cast<int32_t>(d.tcIn);
    info->tcDuration = static_cast<int32_t>(d.tcDuration);
    static constexpr double rates[] = {0.0, 23.976, 24.0, 25.0, 29.97, 30.0, 50.0, 59.94, 60.0};
    if (d.system >= 0 && d.system <= 8) info->frameRate = rates[d.system];
    info->systemCode = d.system;
    info->aspectRatio = d.aspectRatio;
    info->height = d.height;
    info->width = d.width;
    info->videoResolution = d.videoResolution;
    info->scanMode = d.scanMode;
    info->videoCodecCode = qvn::media::Code(d.dataTypeId);
    info->videoCodecName = Copy(d.videoCodec);
    info->value = static_cast<int32_t>(d.files.size());
    info->audioCount = static_cast<int32_t>(d.audio.size());
    for (size_t i = 0; i < 16; ++i) {
      FluxbenchLibAudio& a = info->audio[i];
      if (i < d.audio.size()) {
        a.sampleRate = d.audio[i].sampleRate;
        a.value = 0;
        a.audioStream = d.audio[i].stream;
        a.codecCode = d.audio[i].codecType;
        a.codecName = Copy(d.audio[i].codec);
      } else {
        a.codecName = nullptr;
      }
    }
    info->type = d.type;
    info->fileTypeId = qvn::media::Code(d.fileTypeId);
    info->dataTypeId = qvn::media::Code(d.dataTypeId);
    info->metadata = Copy("");
    return 0;
  });
}

// ARGUMENT is not used. 0 when the file was described again (its end may
// have moved); the failure of the describer otherwise, the earlier
// description then kept.
FLUXBENCH_LIB_API int GetTCOut(void* handle, int /*argument*/) {
  if (handle == nullptr) return kNoInstance;
  return Guarded([&] {
    auto& in = *static_cast<Instance*>(handle);
    std::lock_guard<std::mutex> guard(in.lock);
    if (!in.opened) return kNotOpened;
    MediaDescription again;
    const int r = qvn::fluxbench::Describe(in.path, again);
    if (r == qvn::fluxbench::kDescribed) in.description = std::move(again);
    return r;
  });
}

FLUXBENCH_LIB_API void DestroyString(char* text) { delete[] text; }

// The files the opened media covers (a sequence: every image from the file
// on), into *FILES (freed with DestroyArray) and *COUNT.
FLUXBENCH_LIB_API int GetAssociatedMediaFiles(void* handle, char*** files, int32_t* count) {
  if (handle == nullptr || files == nullptr || count == nullptr) return kNoInstance;
  return Guarded([&] {
    auto& in = *static_cast<Instance*>(handle);
    std::lock_guard<std::mutex> guard(in.lock);
    if (!in.opened) return kNotOpened;
    const auto& list = in.description.files;
    char** array = new char*[list.size()];
    for (size_t i = 0; i < list.size(); ++i) array[i] = Copy(list[i]);
    *files = array;
    *count = static_cast<int32_t>(list.size());
    return 0;
  });
}

FLUXBENCH_LIB_API void DestroyArray(char** array, int32_t count) {
  if (array == nullptr) return;
  for (int32_t i = 0; i < count; ++i) delete[] array[i];
  delete[] array;
}

// Not offered by this tool: they answer 11 and do nothing.
FLUXBENCH_LIB_API int GetTCEFromFileAndVideoFormat(void*) { return kNotOffered; }
FLUXBENCH_LIB_API int GetFileAndVideoFormatFromTCE(void*) { return kNotOffered; }
FLUXBENCH_LIB_API int MoveMediaFiles(void*) { return kNotOffered; }
FLUXBENCH_LIB_API int DeleteMediaFiles(void*) { return kNotOffered; }
FLUXBENCH_LIB_API int GenerateVrkXml(void*) { return kNotOffered; }

}  // extern "C"
