// Arbitrary bytes as the compressed frames of one container through the
// re-decoding decoder of each video type. Byte 0 picks the type, byte 1 the
// super-slow-motion rate and whether every phase is decoded, byte 2 scan
// mode, codec variant and MPEG-2 codec value, byte 3 the number of frames;
// the rest is cut into that many frames. The same container is then given
// again, a second one at the next position, and the decoder is flushed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "mediavocab/codec/CodecHelpers.h"
#include "testsupport/fuzz_scratch.h"
#include "transcoder/redecoders/VideoDecoderExFactory.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/track.h"
#include "zok/core/params/video_parameters.h"

namespace {

constexpr int32_t kTypes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 18, 31};

std::shared_ptr<zok::ISampleContainer> Container(const uint8_t* data, size_t size, int32_t type, uint8_t shape,
                                                 uint32_t sslm, size_t count, int64_t first) {
  static auto track = zok::CreateTrack("", 0, zok::kContentVideo, 1, zok::CreateTrackCreatorIdentifier(""));
  auto c = zok::CreateSampleContainer();
  const size_t each = count == 0 ? 0 : size / count;
  for (size_t i = 0; i < count; ++i) {
    auto p = zok::CreateVideoParameters((shape & 0x10) ? zok::VCodecFamily_Mpeg2
                                        : (type <= 2 && (shape & 0x20)) ? zok::VCodecFamily_MJPEG
                                                                        : zok::VCodecFamily_Undefined);
    if (auto* m = dynamic_cast<zok::Mpeg2VideoParameters*>(p.get()))
      m->SetMpeg2Codec(static_cast<zok::Mpeg2VideoParameters::Mpeg2Codec>(shape & 7));
    if (auto* m = dynamic_cast<zok::MJPEGVideoParameters*>(p.get()))
      m->SetMjpegCodec(static_cast<zok::MJPEGVideoParameters::MJPEGCodecVariant>(1 + (shape & 1)));
    p->SetCodecVariant(static_cast<zok::CodecVariant>((shape & 0x40) ? 1 : 2));
    p->SetScanMode((shape & 0x80) ? zok::scan_mode_Progressive : zok::scan_mode_Interlaced);
    p->SetVideoSystem((shape & 8) ? VrkTbx::VS_NTSC : VrkTbx::VS_PAL);
    p->SetPictureStructure(static_cast<zok::picture_structure>(i % 4));
    p->SetNsslm(sslm);
    const Rational rate = MakeRateFromVideoSystem(p->GetVideoSystem(), false, sslm);
    const size_t n = i + 1 == count ? size - i * each : each;
    c->AddSample(zok::CreateVideoSample(p, zok::CreateChannelInfo(track, {0}),
                                        zok::CreateBuffer(data + i * each, static_cast<uint32_t>(n)),
                                        zok::TimeLimits(first + int64_t(i), rate.numerator, rate.denominator, 1)));
  }
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The frame decoders read the registry; keep it in a folder of our own.
  setenv("QUORVANE_ROOT", qvn::testsupport::FuzzScratchFolder("qvn-redecfuzz").c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1u << 21)) return 0;
  const int32_t type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
  const uint32_t sslm = 1 + (data[1] & 0x0F) % 10;
  const uint8_t shape = data[2];
  const size_t count = 1 + data[3] % 4;
  auto decoder = VideoDecoderExUtils::MakeVideoDecoderEx(qvn::media::OvxVideoCodecOf(type));
  if (!decoder) return 0;
  decoder->decodeAllSslmPhases = (data[1] & 0x80) ? 1 : 0;
  const auto first = Container(data + 4, size - 4, type, shape, sslm, count, 0);
  for (int round = 0; round < 2; ++round) {
    if (decoder->Decode(first)) {
      if (const auto out = decoder->GetDecodedFrames()) {
        for (const auto& s : out->GetVideoSampleList(nullptr, nullptr)) {
          const auto bytes = s->GetData();
          // The attached pictures must be readable to their end.
          volatile uint8_t sink = 0;
          if (bytes && bytes->GetDataSize() > 0) sink = bytes->GetInnerBuffer()[bytes->GetDataSize() - 1];
          (void)sink;
        }
      }
    }
  }
  decoder->Decode(Container(data + 4, size - 4, type, shape, sslm, count, int64_t(count) * sslm));
  decoder->FlushFrames();
  return 0;
}
