// Server audio field blocks through the float and 24-bit helpers, and float
// samples through the field converter. Byte 0: channels and codes, byte 1:
// video system.

#include "formathandlers/audio/AudioHelpers.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/params/audio_parameters.h"
#include "zok/core/params/video_parameters.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Runs each input through both helpers and then through the converter. Results are not compared
// with anything; the run only has to finish without a crash or an unexpected exception.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The low four bits give 0 to 15 channels and the next two the codec code: 0x14 means 4 channels
  // with code 1.
  const int channels = data[0] & 0x0F;
  const int code = (data[0] >> 4) & 3;
  const int system = data[1] % 8;
  const std::uint8_t* body = data + 2;
  const std::size_t length = size - 2;
  for (int kind = 0; kind < 2; ++kind) {
    // The frame is rebuilt for each helper, because a conversion adds samples to it and may remove
    // the server ones.
    auto frame = zok::CreateSampleContainer();
    auto vp = std::make_shared<zok::VideoParameters>();
    vp->SetVideoSystem(static_cast<VrkTbx::VideoSystem>(system));
    auto vtrack = zok::CreateTrack("v", 0, zok::kContentVideo, 1, zok::CreateTrackCreatorIdentifier(""));
    frame->AddSample(zok::CreateVideoSample(vp, zok::CreateChannelInfo(vtrack, {0}), zok::CreateBuffer(), {0, 1, 50, 1}));
    auto ap = std::make_shared<zok::OvxAudioParameters>();
    std::vector<std::int32_t> list;
    for (int c = 0; c < channels; ++c) {
      ap->SetOvxAudioCodec(static_cast<std::uint32_t>(c), static_cast<zok::OvxAudioParameters::OvxAudioCodec>(code));
      list.push_back(c);
    }
    auto atrack = zok::CreateTrack("a", 1, zok::kContentAudio, 16, zok::CreateTrackCreatorIdentifier(""));
    frame->AddSample(zok::CreateAudioSample(ap, zok::CreateChannelInfo(atrack, list),
                                            zok::CreateBuffer(body, static_cast<std::uint32_t>(length)), {0, 1, 48000, 960}));
    try {
      // The kind doubles as KEEP, so the 24-bit helper runs with removal of the server samples and
      // the float helper without.
      IAudioHelperEx::Create(kind)->VrkToStandardFormat(frame, kind);
    } catch (const std::runtime_error&) {
      // The 24-bit helper refuses a block shorter than its header by throwing.
    }
  }
  auto converter = AudioPCMConverter::Create(channels, system);
  std::vector<float> floats(length / 4);
  // Copied rather than cast, since the body starts two bytes into the input and need not be
  // aligned for float. Up to 3 trailing bytes are left out, and any bit pattern, NaN included, can
  // arrive as a sample.
  if (!floats.empty()) std::memcpy(floats.data(), body, floats.size() * 4);
  // All channels share one run of floats.
  std::vector<const float*> pointers(static_cast<std::size_t>(channels), floats.data());
  converter->AddSamples(pointers.data(), static_cast<std::uint32_t>(channels), static_cast<std::uint32_t>(floats.size()));
  // The low bit picks 1 or 2 fields, while the whole byte is the cadence index, which can
  // therefore lie far beyond the cadence's length: 5 gives 2 fields from index 5.
  converter->BuildFields(1 + (data[1] & 1), data[1]);
  std::shared_ptr<zok::IAudioSample> out;
  converter->BuildFieldSample(out);
  return 0;
}
