#pragma once

// Recorded SDI stream files made for tests: frames of 876032 bytes, two fields
// of 438016 bytes each; a field's 288 active lines of 720 pixels, packed 4:2:2
// as Cb, Y, Cr, Y, start 23296 bytes into it. The bytes before the active
// lines are filled with a marker so that a reader taking them shows.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qvn::testsupport {

inline constexpr uint32_t kSdiFrameSize = 876032;
inline constexpr uint32_t kSdiFieldSize = 438016;
inline constexpr uint32_t kSdiActiveOffset = 23296;
inline constexpr uint32_t kSdiWidth = 720;
inline constexpr uint32_t kSdiLines = 288;
inline constexpr uint8_t kSdiMarker = 0xA5;

// One field as planes: Y 720 x 288, Cb and Cr 360 x 288.
struct SdiField {
  std::vector<uint8_t> y, cb, cr;
};

// The planes of FIELD (0 first, 1 second) of FRAME.
using SdiFieldMaker = std::function<SdiField(uint32_t frame, int field)>;

// A pattern that differs by frame, field, plane, line and sample.
inline SdiField SdiPatternField(uint32_t frame, int field) {
  SdiField f;
  f.y.resize(kSdiWidth * kSdiLines);
  f.cb.resize(kSdiWidth / 2 * kSdiLines);
  f.cr.resize(kSdiWidth / 2 * kSdiLines);
  for (uint32_t line = 0; line < kSdiLines; ++line) {
    for (uint32_t x = 0; x < kSdiWidth; ++x)
      f.y[line * kSdiWidth + x] = static_cast<uint8_t>(16 + (x + 3 * line + 7 * frame + 101 * field) % 220);
    for (uint32_t x = 0; x < kSdiWidth / 2; ++x) {
      f.cb[line * kSdiWidth / 2 + x] = static_cast<uint8_t>(16 + (5 * x + line + 11 * frame + 50 * field) % 225);
      f.cr[line * kSdiWidth / 2 + x] = static_cast<uint8_t>(16 + (x + 7 * line + 13 * frame + 90 * field) % 225);
    }
  }
  return f;
}

// Every sample of a plane the same value.
inline SdiField SdiFlatField(uint8_t y, uint8_t cb, uint8_t cr) {
  SdiField f;
  f.y.assign(kSdiWidth * kSdiLines, y);
  f.cb.assign(kSdiWidth / 2 * kSdiLines, cb);
  f.cr.assign(kSdiWidth / 2 * kSdiLines, cr);
  return f;
}

// The stored bytes of one frame.
inline std::vector<uint8_t> SdiFrameBytes(uint32_t frame, const SdiFieldMaker& make = SdiPatternField) {
  std::vector<uint8_t> bytes(kSdiFrameSize, kSdiMarker);
  for (int field = 0; field < 2; ++field) {
    const SdiField f = make(frame, field);
    uint8_t* p = bytes.data() + field * kSdiFieldSize + kSdiActiveOffset;
    for (uint32_t i = 0; i < kSdiWidth / 2 * kSdiLines; ++i) {
      *p++ = f.cb[i];
      *p++ = f.y[2 * i];
      *p++ = f.cr[i];
      *p++ = f.y[2 * i + 1];
    }
  }
  return bytes;
}

// Writes FRAMES frames to PATH (replaced); throws when it cannot.
inline void WriteSdiFile(const std::filesystem::path& path, uint32_t frames,
                         const SdiFieldMaker& make = SdiPatternField) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) throw std::runtime_error("cannot write " + path.string());
  for (uint32_t n = 0; n < frames; ++n) {
    const std::vector<uint8_t> bytes = SdiFrameBytes(n, make);
    if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
      std::fclose(out);
      throw std::runtime_error("cannot write " + path.string());
    }
  }
  if (std::fclose(out) != 0) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace qvn::testsupport
