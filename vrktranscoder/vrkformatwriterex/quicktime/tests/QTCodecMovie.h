#pragma once

// Driving a codec writer directly through the format-writer interface into a
// file, with a steady tone on every sound channel.

#include "QTTestSupport.h"

#include "toolbox/timecode/TimeCode.h"
#include "vrktranscoder/vrkformatwriterex/base/VrkFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/quicktime/QTCodecWriters.h"

#include <cmath>
#include <string>
#include <vector>

namespace qttest {

inline WriterInit CodecInit(std::uint8_t vs, int width, int height, int mbps, int channels = 2) {
  WriterInit init;
  init.startTimecode = CTimeCode(10, 0, 0, 0, false, static_cast<VrkTbx::VideoSystem>(vs));
  init.videoSystem = vs;
  init.bitRate = mbps * 1000000;
  init.width = width;
  init.height = height;
  init.audioChannels = channels;
  init.stereo = true;
  init.aspectRatio = 3;
  return init;
}

// One call per unit; AUDIO[i] sound samples go with unit i (0: none).
// Returns the first non-zero result, or 0.
inline int WriteUnits(CVrkFormatWriter& writer, const std::vector<std::string>& units,
                      const std::vector<std::uint32_t>& audio, int channels) {
  std::vector<std::vector<float>> pcm(static_cast<std::size_t>(channels), std::vector<float>(8008));
  for (int c = 0; c < channels; ++c)
    for (std::size_t s = 0; s < pcm[c].size(); ++s) pcm[c][s] = static_cast<float>(0.25 * std::sin(0.05 * s * (c + 1)));
  std::vector<float*> ptrs;
  for (auto& p : pcm) ptrs.push_back(p.data());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::uint32_t n = i < audio.size() ? audio[i] : 0;
    const int r = writer.WriteVideoFrame(reinterpret_cast<const std::uint8_t*>(units[i].data()),
                                         static_cast<std::uint32_t>(units[i].size()), n ? ptrs.data() : nullptr, n,
                                         n ? static_cast<std::uint32_t>(channels) : 0);
    if (r != 0) return r;
  }
  return 0;
}

// The video sample description entry (type and payload) of a movie file.
inline FoundAtom VideoEntry(const std::string& file) {
  for (const auto& top : TopAtoms(file)) {
    if (top.type != "moov") continue;
    for (const auto& trak : Find(top.payload, "trak")) {
      const auto hdlr = Find(trak.payload, "mdia/hdlr");
      if (hdlr.empty() || hdlr[0].payload.substr(8, 4) != "vide") continue;
      const auto stsd = Find(trak.payload, "mdia/minf/stbl/stsd");
      if (stsd.empty()) return {};
      const auto entries = Children(stsd[0].payload, 8);
      return entries.empty() ? FoundAtom{} : entries[0];
    }
  }
  return {};
}

// A sample table atom of the video track ("stss", "ctts"...).
inline std::vector<FoundAtom> VideoTable(const std::string& file, const std::string& type) {
  for (const auto& top : TopAtoms(file)) {
    if (top.type != "moov") continue;
    for (const auto& trak : Find(top.payload, "trak")) {
      const auto hdlr = Find(trak.payload, "mdia/hdlr");
      if (!hdlr.empty() && hdlr[0].payload.substr(8, 4) == "vide") return Find(trak.payload, "mdia/minf/stbl/" + type);
    }
  }
  return {};
}

// An IMX picture as the IMX writer stores it: KLV-wrapped, with fill.
inline std::string Wrapped(const std::string& picture, std::uint32_t pictureSize) {
  const std::uint32_t sampleSize = CQTIMXWriter::SampleSizeFor(pictureSize);
  std::string s(sampleSize, '\0');
  const std::uint8_t key[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x05, 0x01, 0x01, 0x00};
  const std::uint8_t fill[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};
  s.replace(0, 16, reinterpret_cast<const char*>(key), 16);
  const auto ber = [&s](std::size_t at, std::uint32_t v) {
    s[at] = static_cast<char>(0x83);
    s[at + 1] = static_cast<char>(v >> 16);
    s[at + 2] = static_cast<char>(v >> 8);
    s[at + 3] = static_cast<char>(v);
  };
  ber(16, pictureSize);
  s.replace(20, std::min<std::size_t>(picture.size(), pictureSize), picture.substr(0, pictureSize));
  s.replace(20 + pictureSize, 16, reinterpret_cast<const char*>(fill), 16);
  ber(36 + pictureSize, sampleSize - pictureSize - 40);
  return s;
}

}  // namespace qttest
