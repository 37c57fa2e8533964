/*
 * Builds repeatable input for tests of VrkMXFBlockWriter: payload bytes, field records and the
 * flat arrays that one AddPicture call takes. A test sets the writer up with Configure, collects
 * its items in a Call and hands them over with Run. Functions are inline so that several test
 * sources can include the header.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "mxfmeta/block/VrkMXFBlockWriter.h"

namespace blocktest {

using Bytes = std::vector<uint8_t>;

inline Bytes Pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  // The same size and seed give the same bytes. For seed 0, x starts at 1 and becomes 0x41C67EA6,
  // so the first byte is 0xC6. Bits 16 to 23 are taken because the low bits of such a generator
  // repeat after a few steps.
  uint32_t x = seed * 2654435761u + 1;
  for (auto& v : b) {
    x = x * 1103515245u + 12345u;
    v = static_cast<uint8_t>(x >> 16);
  }
  return b;
}

inline void PutLE32(uint8_t* p, uint32_t v) {
  // Shifting makes the byte order independent of the host: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// One 144-byte field record as the capture side hands it over.
struct FieldRecord {
  uint32_t fieldNumber = 0;
  uint8_t selector = 0;
  uint32_t tc[3] = {0, 0, 0};
  uint8_t byteA[3] = {0, 0, 0};
  uint8_t byteB[3] = {0, 0, 0};
  uint32_t userBits[3] = {0, 0, 0};
  uint16_t date = 0, date2 = 0;
  uint8_t area[2] = {0, 0};
  uint32_t flagA[10] = {};
  uint32_t flagB[10] = {};
  uint8_t pictureByte[10] = {};

  Bytes Build() const {
    // Bytes that no member covers, such as 50, 51 and 96, stay zero.
    Bytes b(144, 0);
    for (int k = 0; k < 10; ++k) {
      PutLE32(&b[4 * k], flagA[k]);
      b[40 + k] = pictureByte[k];
      PutLE32(&b[52 + 4 * k], flagB[k]);
    }
    PutLE32(&b[92], fieldNumber);
    b[97] = selector;
    // Each timecode group takes 12 bytes from 100 on; the third fills 124 to 135 and ends right
    // before the date at 136.
    for (int t = 0; t < 3; ++t) {
      PutLE32(&b[100 + 12 * t], tc[t]);
      b[104 + 12 * t] = byteA[t];
      b[105 + 12 * t] = byteB[t];
      PutLE32(&b[108 + 12 * t], userBits[t]);
    }
    PutLE16(&b[136], date);
    PutLE16(&b[138], date2);
    b[140] = area[0];
    b[141] = area[1];
    return b;
  }
};

// The items of one AddPicture call.
struct Call {
  // The arrays are flat: 6 values a picture, 19 an audio item and one size a field record.
  // Payloads are joined in the same order, so entries, bytes and counts have to grow together.
  std::vector<uint32_t> videoInfo, audioInfo, fieldSizes;
  Bytes video, audio, fields;
  uint32_t nPictures = 0, nAudio = 0, nFields = 0;

  void AddPicture(int format, const Bytes& data, uint32_t width, uint32_t height) {
    videoInfo.insert(videoInfo.end(), {uint32_t(format), uint32_t(data.size()), width, height, 0, 0});
    video.insert(video.end(), data.begin(), data.end());
    ++nPictures;
  }
  void AddAudio(const int (&formats)[16], const Bytes& data, uint32_t channels) {
    audioInfo.insert(audioInfo.end(), formats, formats + 16);
    audioInfo.insert(audioInfo.end(), {uint32_t(data.size()), channels, 0});
    audio.insert(audio.end(), data.begin(), data.end());
    ++nAudio;
  }
  void AddField(const Bytes& record) {
    fieldSizes.push_back(static_cast<uint32_t>(record.size()));
    fields.insert(fields.end(), record.begin(), record.end());
    ++nFields;
  }
  // Nothing is used up, so the same Call can be run again.
  uint32_t Run(VrkMXFBlockWriter& w, const uint8_t** inBlock = nullptr) const {
    return w.AddPicture(nPictures, videoInfo.data(), video.data(), video.size(), nAudio, audioInfo.data(),
                        audio.data(), audio.size(), nFields, fieldSizes.data(), fields.data(), fields.size(),
                        inBlock);
  }
};

// Every setter the descriptor paths require, for one video channel.
inline void Configure(VrkMXFBlockWriter& w, int standard, int system, int format, int groups, int audioFormat = 1) {
  w.SetVideoSystem(system);
  w.SetVideoStandard(standard);
  w.SetAspectRatio(2);
  w.SetProgressive(false);
  w.SetVideoFlag(false);
  w.SetDualLink(false);
  w.SetSimultaneousCount(1);
  w.SetVideoFormat(qvn::media::OvxVideoCodecOf(format));
  // A group is four channels: with two groups, channels 0 to 7 get the format and 8 to 15 get 0.
  // All sixteen are set, so none keeps a value from an earlier setup.
  for (int i = 0; i < 16; ++i) w.SetAudioFormat(i, i < 4 * groups ? audioFormat : 0);
  w.Set296LineFlag(false);
  w.SetVideoChannelCount(1);
  w.SetAudioGroupCount(groups);
  w.SetLowResolution(0);
  w.SetQuadLinkMode(0);
}

}  // namespace blocktest
