/*
 * Builds the block files and the XML side files of a test clip. WriteClipBlocks configures one
 * block writer, feeds it the pictures in order and moves to a new buffer whenever the current one
 * is full, tracking the field range of each block as it goes. Files are written only after all
 * pictures have been placed. The two text functions are independent of that: they print the values
 * of a ClipTable as given, so the caller has to keep in and out consistent with the returned
 * ranges.
 */
#include "sim/ovxftp/OvxFtpClipMaker.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "mxfmeta/block/VrkMXFBlockWriter.h"
#include "mediavocab/clipmeta/common/VideoType.h"
#include "mediavocab/clipmeta/common/VrkMXFErrors.h"

namespace ovxftp {

namespace {

void Check(uint32_t rc, const char* what) {
  // Turns a non-zero writer code into an exception that names the failed step.
  if (rc != 0) throw std::runtime_error(std::string("server clip: ") + what + " failed (" + std::to_string(rc) + ")");
}

// The metadata packet of one 128-byte unit that opens a stored picture.
std::string Stored(const std::string& unit) {
  std::string packet(128, '\0');
  const unsigned char head[8] = {0xFF, 0xFE, 0xFD, 0xFC, 0, 0, 0, 1};
  for (int i = 0; i < 8; ++i) packet[static_cast<size_t>(i)] = static_cast<char>(head[i]);
  // The packet counts towards the stored size: a unit of 1000 bytes reaches the writer as 1128.
  return packet + unit;
}

}  // namespace

std::vector<std::pair<uint32_t, uint32_t>> WriteClipBlocks(const std::string& folder, const ClipLayout& layout,
                                                           const std::vector<std::string>& units) {
  std::filesystem::create_directories(folder);
  VrkMXFBlockWriter w;
  Check(w.SetBlockType(layout.blockType), "block type");
  w.SetVideoSystem(layout.videoSystem);
  w.SetVideoStandard(layout.videoStandard);
  w.SetAspectRatio(layout.aspectRatio);
  w.SetProgressive(false);
  w.SetVideoFlag(false);
  w.SetDualLink(false);
  w.SetSimultaneousCount(1);
  w.SetVideoFormat(qvn::media::OvxVideoCodecOf(layout.videoFormat));
  // The quality value is passed on for video formats 5 and 6 only; for others layout.quality has
  // no effect.
  if (layout.videoFormat == 5) w.SetVc3Quality(layout.quality);
  if (layout.videoFormat == 6) w.SetProResQuality(layout.quality);
  for (int i = 0; i < 16; ++i) w.SetAudioFormat(i, 0);
  w.Set296LineFlag(false);
  w.SetVideoChannelCount(1);
  w.SetAudioGroupCount(0);
  w.SetLowResolution(0);
  w.SetQuadLinkMode(0);
  const uint32_t fieldsPerUnit = IsDoubleAudioVideoType(layout.videoFormat) ? 2 : 1;
  // The buffer size comes from the writer, so the block type has to be set before this. One block
  // exists from the start, so an empty units list still produces one file, with an empty range.
  std::vector<std::string> blocks(1, std::string(w.GetBlockSize(), '\0'));
  auto start = [&](std::string& block) {
    Check(w.SetBlockBuffer(reinterpret_cast<uint8_t*>(block.data()), block.size(), 0), "block buffer");
  };
  start(blocks.back());
  Check(w.SetFirstField(layout.firstField), "first field");
  // Ranges start empty and grow with each picture. From firstField 1000 at 2 fields per unit,
  // three pictures make [1000, 1006), and a following block opens as [1006, 1006).
  std::vector<std::pair<uint32_t, uint32_t>> ranges(1, {layout.firstField, layout.firstField});
  for (const std::string& unit : units) {
    const std::string stored = Stored(unit);
    const uint32_t info[6] = {static_cast<uint32_t>(layout.videoFormat), static_cast<uint32_t>(stored.size()),
                              layout.width, layout.height, 0, 0};
    auto add = [&] {
      return w.AddPicture(1, info, reinterpret_cast<const uint8_t*>(stored.data()), stored.size(), 0, nullptr, nullptr,
                          0, 0, nullptr, nullptr, 0);
    };
    uint32_t rc = add();
    // Both codes mean that the picture needs a fresh block. The same picture is then offered once
    // more; if it fails there too, as one too large for an empty block would, the Check below
    // throws.
    if (rc == VRKMXFERR_INSUFFICIENT_BUFFER || rc == VRKMXFERR_EXT_BLOCK_NEEDED) {
      blocks.emplace_back(w.GetBlockSize(), '\0');
      start(blocks.back());
      ranges.emplace_back(ranges.back().second, ranges.back().second);
      rc = add();
    }
    Check(rc, "picture");
    ranges.back().second += fieldsPerUnit;
  }
  for (size_t b = 0; b < blocks.size(); ++b) {
    char name[32];
    // Four padded digits keep name order equal to block order, which BlockClips::Add depends on
    // when it sorts the folder.
    std::snprintf(name, sizeof name, "b%04zu.blk", b);
    std::ofstream out(std::filesystem::path(folder) / name, std::ios::binary);
    out.write(blocks[b].data(), static_cast<std::streamsize>(blocks[b].size()));
    if (!out) throw std::runtime_error("server clip: cannot write " + folder);
  }
  return ranges;
}

std::string ClipTableText(const ClipTable& t) {
  std::string s = "<?xml version=\"1.0\"?>\n<TVCLIPTABLE>";
  // Values go in as plain text without escaping, so camera must not contain XML markup characters.
  // Numbers are decimal: the default videoFormat 0x21 appears as 33.
  auto add = [&](const char* tag, const std::string& v) { s += std::string("<") + tag + ">" + v + "</" + tag + ">"; };
  add("VIDEOFORMAT", std::to_string(t.videoFormat));
  add("OFFSETTC", "0");
  add("IN", std::to_string(t.in));
  add("OUT", std::to_string(t.out));
  // The short range repeats the full one: in 1000 and out 1100 appear under both pairs of tags.
  add("SHORTIN", std::to_string(t.in));
  add("SHORTOUT", std::to_string(t.out));
  add("AUDIOMODE", "0");
  add("VIDEOCOMPRESSIONTYPE", std::to_string(t.compression));
  add("ASPECTRATIO", "2");
  add("SEQ", std::to_string(t.seq));
  add("CAMERA", t.camera);
  return s + "</TVCLIPTABLE>\n";
}

std::string ClipRecordText(const ClipTable& t, int number, int rate) {
  std::string s = "<?xml version=\"1.0\"?>\n<DADEVIVAVOD>";
  auto add = [&](const char* tag, const std::string& v) { s += std::string("<") + tag + ">" + v + "</" + tag + ">"; };
  add("NUMCLIPQZL", std::to_string(number));
  add("CAMERA", t.camera);
  add("SEQ", std::to_string(t.seq));
  add("VIDEOFORMAT", std::to_string(t.videoFormat));
  add("OFFSETTC", "0");
  add("IN", std::to_string(t.in));
  add("OUT", std::to_string(t.out));
  add("SHORTIN", std::to_string(t.in));
  add("SHORTOUT", std::to_string(t.out));
  add("AUDIOMODE", "0");
  add("VIDEOCOMPRESSIONTYPE", std::to_string(t.compression));
  add("VIDEOCOMPRESSIONRATE", std::to_string(rate));
  add("ASPECTRATIO", "2");
  add("NBCHANNELAV", "1");
  // An essenceId of 0 leaves the tag out altogether instead of writing a zero.
  if (t.essenceId != 0) add("ESSENCE_ID", std::to_string(t.essenceId));
  return s + "</DADEVIVAVOD>\n";
}

}  // namespace ovxftp
