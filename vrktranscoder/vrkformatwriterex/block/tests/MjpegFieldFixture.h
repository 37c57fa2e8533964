#pragma once

// Server M-JPEG fields and the two-field samples the M-JPEG writer takes.

#include "vrktranscoder/vrkformatwriterex/block/tests/BlockFileFixture.h"

namespace blockfile {

// A server M-JPEG field: a private data block, then a JPEG with the combined
// quantisation table, a frame header of WIDTH x LINES and scan bytes.
inline Bytes JpegField(std::uint32_t n, std::uint16_t width, std::uint16_t lines) {
  Bytes b(128, 0);
  b[0] = 0xFF, b[1] = 0xFE, b[2] = 0xFD, b[3] = 0xFC, b[7] = 1;  // one 128-byte unit
  const Bytes q = Pattern(128, n);
  const std::uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x84, 0x00};
  b.insert(b.end(), head, head + sizeof head);
  b.insert(b.end(), q.begin(), q.begin() + 64);
  b.push_back(0x01);
  b.insert(b.end(), q.begin() + 64, q.end());
  const std::uint8_t sof[] = {0xFF, 0xC0, 0x00, 0x11, 0x08, static_cast<std::uint8_t>(lines >> 8),
                              static_cast<std::uint8_t>(lines), static_cast<std::uint8_t>(width >> 8),
                              static_cast<std::uint8_t>(width), 3, 1, 0x21, 0, 2, 0x11, 1, 3, 0x11, 1};
  b.insert(b.end(), sof, sof + sizeof sof);
  const Bytes scan = Pattern(40000 + 64 * (n % 7) - 19 - 128, n + 99);
  b.insert(b.end(), scan.begin(), scan.end());
  b.push_back(0xFF);
  b.push_back(0xD9);
  b.resize((b.size() + 7) / 8 * 8, 0xEE);  // the table block stores sizes in 8-byte units
  return b;
}

inline std::shared_ptr<zok::ISampleContainer> TwoFields(const Bytes& f0, const Bytes& f1, const Bytes& a0, const Bytes& a1,
                                                 std::int64_t field) {
  static const auto video = Track(zok::kContentVideo, 1);
  static const auto audio = Track(zok::kContentAudio, 4);
  auto c = zok::CreateSampleContainer();
  const Bytes* fields[2] = {&f0, &f1};
  const Bytes* audios[2] = {&a0, &a1};
  for (int k = 0; k < 2; ++k) {
    auto vp = std::make_shared<zok::MJPEGVideoParameters>();
    vp->SetCodecVariant(static_cast<zok::CodecVariant>(1));
    vp->SetScanMode(zok::scan_mode_Interlaced);
    vp->SetPictureStructure(k == 0 ? zok::picture_structure_FirstField : zok::picture_structure_SecondField);
    c->AddSample(zok::CreateVideoSample(vp, zok::CreateChannelInfo(video, {0}),
                                        zok::CreateBuffer(fields[k]->data(), static_cast<std::uint32_t>(fields[k]->size())),
                                        zok::TimeLimits(field + k, 1, 50, 1)));
    c->AddSample(zok::CreateAudioSample(std::make_shared<zok::OvxAudioParameters>(), zok::CreateChannelInfo(audio, {}),
                                        zok::CreateBuffer(audios[k]->data(), static_cast<std::uint32_t>(audios[k]->size())),
                                        zok::TimeLimits(field + k, 1, 50, 1)));
  }
  return c;
}

}  // namespace blockfile
