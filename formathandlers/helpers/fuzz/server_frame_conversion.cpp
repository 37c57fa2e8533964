// Server-layout frames of every converted codec through CorrectVrkFrame and
// VrkToStandardFormat. Byte 0 picks the codec, byte 1 the field split.

#include "formathandlers/helpers/VrkFormatHelperEx.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"

#include <cstddef>
#include <cstdint>

namespace {

// Both field samples and whole frames pass through here; structure is 1 or 2 for the halves of a
// split input and 3 for an unsplit one. The codec variant 1 set below marks the sample as server
// layout, and the static track is shared by all samples of the process.
std::shared_ptr<zok::IVideoSample> Sample(zok::VCodecFamily family, const std::uint8_t* data, std::size_t size,
                                          int structure) {
  auto p = zok::CreateVideoParameters(family);
  p->SetCodecVariant(static_cast<zok::CodecVariant>(1));
  p->SetPictureStructure(static_cast<zok::picture_structure>(structure));
  p->SetScanMode(zok::scan_mode_Interlaced);
  p->SetVideoSystem(static_cast<VrkTbx::VideoSystem>(3));
  static auto track = zok::CreateTrack("v", 0, zok::kContentVideo, 1, zok::CreateTrackCreatorIdentifier(""));
  return zok::CreateVideoSample(p, zok::CreateChannelInfo(track, {0}),
                                zok::CreateBuffer(data, static_cast<std::uint32_t>(size)), {0, 1, 50, 1});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Two selector bytes must exist before data[0] and data[1] are read; an input of exactly two
  // bytes still runs, with an empty body.
  if (size < 2) return 0;
  static const struct {
    int code;
    zok::VCodecFamily family;
  } kCodecs[] = {{4, zok::VCodecFamily_Mpeg2}, {5, zok::VCodecFamily_VC3}, {6, zok::VCodecFamily_ProRes},
                 {31, zok::VCodecFamily_Mpeg2}, {1, zok::VCodecFamily_MJPEG}, {9, zok::VCodecFamily_DV},
                 {10, zok::VCodecFamily_H264}};
  const auto& codec = kCodecs[data[0] % (sizeof kCodecs / sizeof kCodecs[0])];
  const std::uint8_t* body = data + 2;
  const std::size_t length = size - 2;
  // Multiplying before dividing keeps the split within 0 to length: 510 body bytes with a second
  // byte of 51 split at 102, and a second byte of 255 leaves the second field empty.
  const std::size_t split = length * data[1] / 255;
  auto frame = zok::CreateSampleContainer();
  // The low bit of the same byte decides whether the split is used at all, so even values give one
  // sample over the whole body.
  if (data[1] & 1) {
    frame->AddSample(Sample(codec.family, body, split, 1));
    frame->AddSample(Sample(codec.family, body + split, length - split, 2));
  } else {
    frame->AddSample(Sample(codec.family, body, length, 3));
  }
  // Create gives an empty pointer for a codec without a helper and the result is used directly, so
  // kCodecs may list only codes that have one.
  auto helper = CVrkFormatHelperEx::Create(qvn::media::OvxVideoCodecOf(codec.code));
  // The repair works in place on the samples that the conversion then reads, so it has to come
  // first, and its failure ends the run.
  if (helper->CorrectVrkFrame(frame) == 0 && helper->VrkToStandardFormat(frame, 0) == 0) {
    auto standard = std::make_shared<zok::VideoParameters>();
    standard->SetCodecVariant(static_cast<zok::CodecVariant>(2));
    // Reading each output byte makes a data size larger than its buffer show up under a memory
    // checker; volatile keeps the loop from being dropped as having no effect.
    volatile std::uint8_t sink = 0;
    for (const auto& s : frame->GetVideoSampleList(standard, nullptr)) {
      const auto d = s->GetData();
      for (std::uint32_t i = 0; d && d->GetInnerBuffer() && i < d->GetDataSize(); ++i) sink = sink + d->GetInnerBuffer()[i];
    }
  }
  return 0;
}
