#pragma once

// Builds IMX proxy MXF files for the tests. ffmpeg cannot write that layout,
// so the header metadata of an ffmpeg OP1a file of the same duration and rate
// (its packages, tracks and descriptors) is kept, the picture descriptor gets
// the proxy's 18-byte picture header item (local tag 0x8201) and a 4:3 aspect
// ratio, and new partitions, an index segment with the element deltas and the
// proxy's edit units are written around it:
//   header partition pack, header metadata, index segment;
//   body partition pack, edit units; footer partition pack.
// An edit unit: a system item up to the picture element, whose value (the video
// area) starts at 0x2400 and holds five 76800-byte slots (six of 64000 bytes
// outside 25 Hz), each an MPEG picture padded with 0x7F; then four sound
// elements of 16000 bytes a second (8 kHz, 16 bits) of the unit's duration.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/mxf/MXFDataReader.h"
#include "vrkdatareader/mxf/tests/MxfBuilder.h"

namespace imxproxytest {

using mxftest::Bytes;

struct ImxProxy {
  Bytes file;
  std::vector<Bytes> pictures;       // as stored in the slots, in order
  std::vector<std::vector<Bytes>> audio;  // per edit unit, the values of its four elements
  Bytes header;                      // the picture header of the descriptor
  uint32_t slotSize = 0, slotsPerUnit = 0, framesPerUnit = 0, editUnitBytes = 0, audioBytes = 0;
  uint64_t duration = 0;  // frames
  double rate = 25;
};

inline uint32_t Be32At(const Bytes& b, size_t at) {
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}
inline void PutBe64At(Bytes& b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = uint8_t(v >> (56 - 8 * i));
}
inline void PutBe32At(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}

// Splits an MPEG video elementary stream at its sequence headers.
inline std::vector<Bytes> SplitAtSequenceHeaders(const std::string& es) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 4 <= es.size(); ++i)
    if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && uint8_t(es[i + 3]) == 0xB3) starts.push_back(i);
  std::vector<Bytes> out;
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : es.size();
    Bytes p(es.begin() + static_cast<long>(starts[k]), es.begin() + static_cast<long>(end));
    // A picture must not end in the padding byte.
    while (!p.empty() && p.back() == 0x7F) p.push_back(0);
    out.push_back(std::move(p));
  }
  return out;
}

// A proxy of the given pictures (one every ten frames, each opening with a
// 00 00 01 B3 start code) at RATE ("25" or "30000/1001") with the 18-byte
// picture header HEADER; the clip lasts DURATION frames (all pictures' frames
// when 0).
inline ImxProxy BuildImxProxyOf(const qvn::testsupport::TempDir& dir, const std::string& rate,
                                std::vector<Bytes> pictureList, Bytes header, uint64_t duration = 0) {
  ImxProxy x;
  const uint32_t pictures = static_cast<uint32_t>(pictureList.size());
  const bool pal = rate == "25";
  x.rate = pal ? 25.0 : 30000.0 / 1001.0;
  x.framesPerUnit = pal ? 50 : 60;
  x.slotSize = pal ? 76800 : 64000;
  x.slotsPerUnit = 384000 / x.slotSize;
  x.duration = duration ? duration : uint64_t{pictures} * 10;
  const std::string size = pal ? "352x288" : "352x240";

  // The header metadata of an ffmpeg file of the same rate and duration.
  const std::string src = dir.FileString("src" + std::to_string(pictures) + ".mxf");
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.6f", double(x.duration) / x.rate);
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=" + size + ":rate=" + rate + " -f lavfi -i sine=r=48000 -t " + seconds +
                           " -c:v mpeg2video -g 1 -b:v 1M -c:a pcm_s16le -ac 1 -f mxf '" + src + "'");
  const std::string srcBytes = qvn::testsupport::ReadFile(src);
  const Bytes source(srcBytes.begin(), srcBytes.end());
  CMXFDataReader probe(1, 0x10000, "probe");
  EXPECT_EQ(probe.Open(new CMemoryFileReader(source), 0), 0);
  EXPECT_EQ(static_cast<uint64_t>(probe.Duration()), x.duration);
  const auto& head = *probe.HeaderPartition();
  Bytes metadata(source.begin() + static_cast<long>(head.metadataStart),
                 source.begin() + static_cast<long>(head.metadataStart + head.headerByteCount));
  const uint32_t bodySID = probe.Segments().at(0).partition->bodySID;

  // The picture descriptor gains the picture header and a 4:3 aspect ratio.
  EXPECT_EQ(header.size(), 18u);
  x.header = std::move(header);
  for (size_t at = 0; at + 20 <= metadata.size(); ++at) {
    if (!Vrk_Mxf::KeyEquals(&metadata[at], Vrk_Mxf::Keys::Mpeg2VideoDescriptor) &&
        !Vrk_Mxf::KeyEquals(&metadata[at], Vrk_Mxf::Keys::CDCIDescriptor))
      continue;
    const uint8_t* c = &metadata[at + 16];
    uint64_t left = metadata.size() - at - 16;
    const uint64_t length = Vrk_Mxf::ReadBerLengthAt(c, left);
    const size_t value = static_cast<size_t>(c - metadata.data());
    Bytes set(metadata.begin() + static_cast<long>(value), metadata.begin() + static_cast<long>(value + length));
    bool aspect = false;
    for (size_t i = 0; i + 4 <= set.size();) {
      const uint16_t tag = uint16_t((set[i] << 8) | set[i + 1]);
      const uint16_t n = uint16_t((set[i + 2] << 8) | set[i + 3]);
      if (tag == 0x320E && n == 8) {
        PutBe32At(set, i + 4, 4);
        PutBe32At(set, i + 8, 3);
        aspect = true;
      }
      i += 4 + n;
    }
    if (!aspect) mxftest::Append(set, mxftest::LocalSet({{0x320E, {0, 0, 0, 4, 0, 0, 0, 3}}}));
    mxftest::Append(set, mxftest::LocalSet({{0x8201, x.header}}));
    Bytes rebuilt(metadata.begin(), metadata.begin() + static_cast<long>(at + 16));
    mxftest::Append(rebuilt, mxftest::Ber(set.size(), 4));
    mxftest::Append(rebuilt, set);
    rebuilt.insert(rebuilt.end(), metadata.begin() + static_cast<long>(value + length), metadata.end());
    metadata = std::move(rebuilt);
    break;
  }

  // The edit units that hold the pictures.
  x.pictures = std::move(pictureList);
  const uint32_t units = (pictures + x.slotsPerUnit - 1) / x.slotsPerUnit;
  x.audioBytes = static_cast<uint32_t>(double(x.framesPerUnit) / x.rate * 16000 + 0.5) & ~1u;
  const uint32_t videoKlv = 0x2400 - 20;
  const uint32_t audioStart = 0x2400 + 384000;
  x.editUnitBytes = audioStart + 4 * (20 + x.audioBytes);
  const Vrk_Mxf::Key pictureKey = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                                   0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x05, 0x01};
  // The unit opens with a system item (a fill item there would be taken for the partition's own).
  const Vrk_Mxf::Key systemKey = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                  0x0D, 0x01, 0x03, 0x01, 0x04, 0x01, 0x01, 0x00};
  Bytes essence;
  for (uint32_t u = 0; u < units; ++u) {
    mxftest::Append(essence, mxftest::Klv(systemKey, Bytes(videoKlv - 20, 0), 3));
    Bytes area(384000, 0x7F);
    for (uint32_t s = 0; s < x.slotsPerUnit; ++s) {
      const size_t p = size_t(u) * x.slotsPerUnit + s;
      if (p >= x.pictures.size()) break;
      EXPECT_LE(x.pictures[p].size(), x.slotSize);
      std::copy(x.pictures[p].begin(), x.pictures[p].end(), area.begin() + long(s) * x.slotSize);
    }
    mxftest::Append(essence, mxftest::Klv(pictureKey, area, 3));
    std::vector<Bytes> elements;
    for (uint8_t e = 0; e < 4; ++e) {
      Bytes v(x.audioBytes);
      for (uint32_t i = 0; i < x.audioBytes; ++i) v[i] = uint8_t(e * 61 + u * 17 + i * 7);
      Vrk_Mxf::Key soundKey = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                               0x0D, 0x01, 0x03, 0x01, 0x16, 0x01, 0x01, uint8_t(e + 1)};
      mxftest::Append(essence, mxftest::Klv(soundKey, v, 3));
      elements.push_back(std::move(v));
    }
    x.audio.push_back(std::move(elements));
  }
  EXPECT_EQ(essence.size(), size_t(units) * x.editUnitBytes);

  // The index segment: a constant edit unit with its six element deltas.
  Bytes deltas;
  mxftest::Put32(deltas, 6);
  mxftest::Put32(deltas, 6);
  const uint32_t offsets[6] = {0, videoKlv, audioStart, audioStart + 20 + x.audioBytes,
                               audioStart + 2 * (20 + x.audioBytes), audioStart + 3 * (20 + x.audioBytes)};
  for (uint32_t o : offsets) {
    deltas.push_back(0);
    deltas.push_back(0);
    mxftest::Put32(deltas, o);
  }
  const Bytes rateValue = pal ? Bytes{0, 0, 0, 25, 0, 0, 0, 1} : Bytes{0, 0, 0x75, 0x30, 0, 0, 0x03, 0xE9};
  const Bytes index = mxftest::Klv(
      Vrk_Mxf::Keys::IndexTableSegment,
      mxftest::LocalSet({{0x3C0A, mxftest::KeyBytes(mxftest::Uid(9))},
                         {0x3F0B, rateValue},
                         {0x3F0C, mxftest::Be64(0)},
                         {0x3F0D, mxftest::Be64(0)},
                         {0x3F05, mxftest::Be32(x.editUnitBytes)},
                         {0x3F06, mxftest::Be32(2)},
                         {0x3F07, mxftest::Be32(bodySID)},
                         {0x3F08, {0}},
                         {0x3F09, deltas}}));

  // Partitions: ffmpeg's header pack value with the new sizes and offsets.
  const size_t packAt = static_cast<size_t>(head.packOffset);
  const uint8_t* c = &source[packAt + 16];
  uint64_t left = source.size() - packAt - 16;
  const uint64_t packLength = Vrk_Mxf::ReadBerLengthAt(c, left);
  const size_t packValue = static_cast<size_t>(c - source.data());
  const Bytes pack(source.begin() + static_cast<long>(packValue),
                   source.begin() + static_cast<long>(packValue + packLength));
  auto packWith = [&](uint64_t self, uint64_t previous, uint64_t footer, uint64_t headerBytes, uint64_t indexBytes,
                      uint32_t indexSID, uint32_t sid) {
    Bytes v = pack;
    PutBe32At(v, 4, 1);  // KAG
    PutBe64At(v, 8, self);
    PutBe64At(v, 16, previous);
    PutBe64At(v, 24, footer);
    PutBe64At(v, 32, headerBytes);
    PutBe64At(v, 40, indexBytes);
    PutBe32At(v, 48, indexSID);
    PutBe64At(v, 52, 0);
    PutBe32At(v, 60, sid);
    return v;
  };
  Vrk_Mxf::Key headerKey = Vrk_Mxf::Keys::HeaderPartitionPack;
  headerKey[14] = 0x04;  // closed and complete
  const size_t packSize = mxftest::Klv(headerKey, pack).size();
  const uint64_t bodyAt = packSize + metadata.size() + index.size();
  const uint64_t footerAt = bodyAt + packSize + essence.size();
  mxftest::Append(x.file, mxftest::Klv(headerKey, packWith(0, 0, footerAt, metadata.size(), index.size(), 2, 0)));
  mxftest::Append(x.file, metadata);
  mxftest::Append(x.file, index);
  mxftest::Append(x.file,
                  mxftest::Klv(Vrk_Mxf::Keys::BodyPartitionClosedComplete, packWith(bodyAt, 0, footerAt, 0, 0, 0, bodySID)));
  mxftest::Append(x.file, essence);
  mxftest::Append(x.file, mxftest::Klv(Vrk_Mxf::Keys::FooterPartitionClosedComplete,
                                       packWith(footerAt, bodyAt, footerAt, 0, 0, 0, 0)));
  return x;
}

// The same with ffmpeg's MPEG-2 intra pictures and a made-up picture header.
inline ImxProxy BuildImxProxy(const qvn::testsupport::TempDir& dir, const std::string& rate, uint32_t pictures,
                              uint64_t duration = 0) {
  const std::string size = rate == "25" ? "352x288" : "352x240";
  const std::string es = qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=" + size + ":rate=" + rate + " -frames:v " +
                                                  std::to_string(pictures) + " -c:v mpeg2video -g 1 -b:v 2M -f mpeg2video -");
  std::vector<Bytes> list = SplitAtSequenceHeaders(es);
  EXPECT_EQ(list.size(), pictures);
  Bytes header;
  for (int i = 0; i < 18; ++i) header.push_back(uint8_t(0xA0 + i));
  return BuildImxProxyOf(dir, rate, std::move(list), std::move(header), duration);
}

}  // namespace imxproxytest
