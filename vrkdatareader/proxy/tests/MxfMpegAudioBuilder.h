#pragma once

// Builds MXF files of MPEG audio elements for the tests (header only, so
// that tests above the readers can build them too): an ffmpeg OP-Atom
// file whose clip-wrapped essence is replaced by ffmpeg's MPEG audio frames,
// one KLV element each (padded to the partition's KAG with fill items), the
// rest of the old item's bytes a fill item so that every partition offset
// stays valid, and no edit-unit byte count in the index.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace mxfmpegaudiotest {

struct Built {
  std::string file;
  std::vector<std::string> frames;  // the 576-byte frames stored, in order
  uint64_t essenceAt = 0;
  uint32_t elementSize = 0;
};

inline std::string Klv(const std::string& key, const std::string& value) {
  std::string s = key;
  const uint32_t n = static_cast<uint32_t>(value.size());
  s += char(0x83);
  s += char(n >> 16);
  s += char(n >> 8);
  s += char(n);
  return s + value;
}

// The file's bytes (also written to PATH). The essence is 0.4 s of a
// 48 kHz OP-Atom file; MP2 is ffmpeg's output of MP2ARGS (192 kbit/s
// 48 kHz frames, 576 bytes each); TIMECODE, when given, the file's start.
inline Built BuildMxfMpegAudio(const std::string& path, const std::string& mp2Args =
                                   "-f lavfi -i sine=r=48000:f=880 -t 0.3 -ac 2 -c:a mp2 -b:a 192k",
                               const std::string& timecode = "") {
  namespace ts = qvn::testsupport;
  static const std::string kFillKey("\x06\x0E\x2B\x34\x01\x01\x01\x02\x03\x01\x02\x10\x01\x00\x00\x00", 16);
  Built b;
  ts::Ffmpeg("-f lavfi -i sine=r=48000 -t 0.4 -ac 1 -c:a pcm_s16le " +
             (timecode.empty() ? std::string() : "-timecode " + timecode + " ") + "-f mxf_opatom '" + path + "'");
  b.file = ts::ReadFile(path);
  // The index's edit-unit byte count (local tag 3F05) said 2 bytes a sample;
  // MPEG audio elements have none, so the reader measures the first element.
  const std::string eubc("\x3F\x05\x00\x04\x00\x00\x00\x02", 8);
  for (size_t i = b.file.find(eubc); i != std::string::npos; i = b.file.find(eubc, i + 8)) b.file[i + 7] = 0;
  const std::string mp2 = ts::Ffmpeg(mp2Args + " -f mp2 -");
  for (size_t i = 0; i + 576 <= mp2.size(); i += 576) b.frames.push_back(mp2.substr(i, 576));
  EXPECT_GE(b.frames.size(), 10u);
  // The clip-wrapped essence item.
  const std::string prefix("\x06\x0E\x2B\x34\x01\x02\x01\x01\x0D\x01\x03\x01", 12);
  const size_t at = b.file.find(prefix);
  EXPECT_NE(at, std::string::npos);
  if (at == std::string::npos) return b;
  const uint8_t first = uint8_t(b.file[at + 16]);
  const size_t berBytes = first < 0x80 ? 1 : 1 + (first & 0x7F);
  uint64_t len = first < 0x80 ? first : 0;
  for (size_t i = 1; i < berBytes; ++i) len = (len << 8) | uint8_t(b.file[at + 16 + i]);
  const size_t total = 16 + berBytes + len;
  b.essenceAt = at;
  const std::string key = b.file.substr(at, 16);

  // The KAG size of the header partition pack (the first KLV): after its
  // major and minor versions.
  uint32_t kag = 0;
  {
    const uint8_t ber = uint8_t(b.file.at(16));
    const size_t value = 17 + (ber < 0x80 ? 0 : (ber & 0x7F));
    for (size_t i = 0; i < 4; ++i) kag = (kag << 8) | uint8_t(b.file.at(value + 4 + i));
  }
  std::string body;
  size_t elements = 0;
  for (const auto& frame : b.frames) {
    std::string element = Klv(key, frame);
    if (kag > 1 && element.size() % kag)
      element += Klv(kFillKey, std::string(kag - element.size() % kag - 20 + (kag < 20 ? kag : 0), '\0'));
    if (b.elementSize == 0) b.elementSize = static_cast<uint32_t>(element.size());
    EXPECT_EQ(element.size(), b.elementSize);
    if (body.size() + element.size() + 20 > total) break;
    body += element;
    ++elements;
  }
  body += Klv(kFillKey, std::string(total - body.size() - 20, '\0'));
  b.frames.resize(elements);
  b.file.replace(at, total, body);
  ts::WriteFile(path, b.file);
  return b;
}

}  // namespace mxfmpegaudiotest
