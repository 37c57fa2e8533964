// Stands in for the media tool's library: fills a fixed record, counts the
// strings it hands out and those given back.
#include <atomic>
#include <cstring>

#include "transcoder/mediatool/FluxbenchLibRecord.h"

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Give raises this and DestroyString lowers it, so it is back at 0 once the user of the library
// has returned each string.
std::atomic<int> live{0};
int instance = 0;
char* Give(const char* text) {
  ++live;
  return strdup(text);
}
}  // namespace

STUB_EXPORT void* GetInstance() { return &instance; }
STUB_EXPORT void DeleteInstance(void*) {}
STUB_EXPORT int Open(void*, const char* path) { return std::strcmp(path, "missing") == 0 ? 4 : 0; }
STUB_EXPORT int GetInfo(void*, FluxbenchLibInfo* info) {
  // Refuses a record whose defaults the caller did not preset; looking at audio entry 15 as well
  // catches an array prepared only in part.
  if (info->fileFormat != 99 || info->videoCodecCode != 200 || info->audio[15].codecCode != 1000) return 33;
  info->fileFormat = 3;
  info->tcIn = 90000;
  info->systemCode = 7;
  info->frameRate = 59.94;
  info->width = 1920;
  info->height = 1080;
  // A successful call hands out four strings: this one, two codec names and the metadata, each a
  // strdup copy that DestroyString frees.
  info->videoCodecName = Give("XDCAM HD");
  info->value = 5;
  info->audioCount = 2;
  for (int i = 0; i < 2; ++i) {
    info->audio[i].sampleRate = 48000;
    info->audio[i].audioStream = i + 1;
    info->audio[i].codecCode = 1;
    info->audio[i].codecName = Give("PCM");
  }
  info->metadata = Give("<meta/>");
  return 0;
}
STUB_EXPORT void DestroyString(char* s) {
  --live;
  free(s);
}
STUB_EXPORT int FluxbenchStubLiveStrings() { return live; }
