// The kit's VC-1 layer: settings only, no encoder.

#include "platform/codec/kit/Vc1Layer.h"
#include "platform/codec/kit/ByteStream.h"

namespace qvn::platform::codec::kit {

namespace {

void VideoDefaults(Vc1VideoSettings* s, int32_t preset, bool pal) {
  if (!s) return;
  *s = Vc1VideoSettings{};
  s->preset = preset;
  s->profile = preset == 0 ? 1 : 3;
  s->level = preset == 5 ? 3 : 2;
  s->width = 720;
  s->height = pal ? 576 : 480;
  s->interlace = 2;
  s->rateMode = 2;
  s->averageRate = preset == 5 ? 12000000 : preset == 2 ? 6000000 : 2000000;
  s->peakRate = s->averageRate;
  s->rateNum = pal ? 25 : 30000;
  s->rateDen = pal ? 1 : 1001;
  s->performance = -1;
}

int32_t VideoCheck(ResourceCallback resources, const Vc1VideoSettings* s) {
  if (!s || s->width == 0 || s->height == 0 || s->width > 4096 || s->height > 4096 || s->averageRate == 0 ||
      (s->profile != 1 && s->profile != 3)) {
    PrintKitError(resources, "VC-1 settings refused");
    return 1;
  }
  return 0;
}

Vc1Encoder* VideoCreate(ResourceCallback resources, const Vc1VideoSettings*) {
  PrintKitError(resources, "No VC-1 encoder in this codec library");
  return nullptr;
}

int32_t VideoStart(Vc1Encoder*, ByteStream*) { return 1; }
int32_t VideoPut(Vc1Encoder*, const uint8_t*, uint32_t, uint32_t) { return 1; }
int32_t VideoDone(Vc1Encoder*, int32_t) { return 1; }
void VideoFree(Vc1Encoder*) {}

void AudioDefaults(WmaSettings* s, int32_t) {
  if (s) *s = WmaSettings{2, 19, 48000};  // stereo, 128 kbit/s
}
int32_t AudioCheck(ResourceCallback, const WmaSettings* s) {
  return s && (s->channels == 1 || s->channels == 2) && s->bitRateIndex < 32 ? 0 : 1;
}
WmaEncoder* AudioCreate(ResourceCallback resources, const WmaSettings*) {
  PrintKitError(resources, "No WMA encoder in this codec library");
  return nullptr;
}
int32_t AudioStart(WmaEncoder*, ByteStream*) { return 1; }
int32_t AudioPut(WmaEncoder*, const uint8_t*, uint32_t) { return 1; }
int32_t AudioDone(WmaEncoder*, int32_t) { return 1; }
void AudioFree(WmaEncoder*) {}

AsfMuxer* MuxCreate(ResourceCallback resources, const AsfMuxSettings*, ByteStream*) {
  PrintKitError(resources, "No ASF multiplexer in this codec library");
  return nullptr;
}
int32_t MuxAddStream(AsfMuxer*, ByteStream*) { return 1; }
int32_t MuxDone(AsfMuxer*, int32_t) { return 1; }
void MuxFree(AsfMuxer*) {}

}  // namespace

const Vc1Layer& RealVc1Layer() {
  static const Vc1Layer layer{&VideoDefaults, &VideoCheck, &VideoCreate,  &VideoStart,  &VideoPut,
                              &VideoDone,     &VideoFree,  &AudioDefaults, &AudioCheck, &AudioCreate,
                              &AudioStart,    &AudioPut,   &AudioDone,    &AudioFree,   &MuxCreate,
                              &MuxAddStream,  &MuxDone,    &MuxFree};
  return layer;
}

}  // namespace qvn::platform::codec::kit
