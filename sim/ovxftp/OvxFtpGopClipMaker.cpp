#include "sim/ovxftp/OvxFtpGopClipMaker.h"

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "mxfmeta/block/BlockBufferDesc.h"
#include "mxfmeta/block/VrkMXFBlockWriter.h"
#include "mediavocab/clipmeta/common/VrkMXFErrors.h"
#include "vrkdatareader/essence/EssenceHelpers.h"
#include "zok/core/anc/private_anc.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/track.h"
#include "zok/core/media/video_sample.h"

namespace ovxftp {

namespace {

void Check(uint32_t rc, const char* what) {
  if (rc != 0) throw std::runtime_error(std::string("GOP clip: ") + what + " failed (" + std::to_string(rc) + ")");
}

bool StartCodeAt(const std::string& s, size_t i, unsigned char code) {
  return i + 4 <= s.size() && s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && static_cast<unsigned char>(s[i + 3]) == code;
}

struct PictureHeader {
  zok::video_frame_type type = zok::video_frame_type_NotSet;
  int temporalReference = 0;
  bool closedGop = false;
};

PictureHeader HeaderOf(const std::string& picture) {
  PictureHeader h;
  for (size_t i = 0; i + 8 <= picture.size(); ++i) {
    // The flag follows the 25 bits of time code, which puts it at bit 6 of the fourth byte after
    // the start code. A GOP header comes before its picture header, so it has been seen by the
    // time the function returns; without one the flag stays false.
    if (StartCodeAt(picture, i, 0xB8)) h.closedGop = (static_cast<unsigned char>(picture[i + 7]) >> 6) & 1;
    if (StartCodeAt(picture, i, 0x00)) {
      const auto b4 = static_cast<unsigned char>(picture[i + 4]), b5 = static_cast<unsigned char>(picture[i + 5]);
      h.temporalReference = b4 << 2 | b5 >> 6;
      h.type = static_cast<zok::video_frame_type>((b5 >> 3) & 7);
      return h;
    }
  }
  throw std::runtime_error("GOP clip: a picture without a picture header");
}

}  // namespace

// Cuts in front of a picture or of the sequence or GOP header leading to it, but only once the
// current piece holds a picture. So B3 B8 00 (slices) B8 00 (slices) gives two pieces, the first
// starting at B3 and the second at B8. Headers at the end with no picture after them are dropped.
std::vector<std::string> SplitMpeg2Pictures(const std::string& s) {
  std::vector<std::string> pictures;
  size_t start = 0;
  bool seenPicture = false;
  for (size_t i = 0; i + 4 <= s.size(); ++i) {
    if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1) continue;
    const auto code = static_cast<unsigned char>(s[i + 3]);
    // A picture ends where the next picture, or the headers before it, begin.
    if (seenPicture && (code == 0x00 || code == 0xB3 || code == 0xB8)) {
      pictures.push_back(s.substr(start, i - start));
      start = i;
      // Cleared so that the headers after the cut and their picture stay in one piece; when the
      // cut is at a picture start code itself, the test below sets it again at once.
      seenPicture = false;
    }
    if (code == 0x00) seenPicture = true;
  }
  if (seenPicture) pictures.push_back(s.substr(start));
  return pictures;
}

std::vector<std::pair<uint32_t, uint32_t>> WriteGopClipBlocks(const std::string& folder, const GopClipLayout& layout,
                                                              const std::vector<std::string>& pictures) {
  std::filesystem::create_directories(folder);
  VrkMXFBlockWriter w;
  Check(w.SetBlockType(3), "block type");
  Check(w.SetBlockMode(3), "block mode");
  Check(w.SetBlockLayout(1), "block layout");
  w.SetVideoFormat(qvn::media::OvxVideoCodec::kXdcamHd);
  w.SetVideoChannelCount(1);
  w.SetLowResolution(0);
  w.SetAspectRatio(3);
  w.SetAudioGroupCount(0);
  for (int i = 0; i < 16; ++i) w.SetAudioFormat(i, 0);
  w.SetVideoSystem(layout.videoSystem);
  w.SetProgressive(layout.progressive);
  w.SetVideoStandard(layout.progressive ? 3 : 4);
  w.Set296LineFlag(false);
  w.SetDualLink(false);
  w.SetSimultaneousCount(1);
  w.SetVideoFlag(false);
  w.SetQuadLinkMode(0);

  // A deque leaves its elements in place when it grows at the end, so the buffers already
  // registered keep their addresses as blocks are added.
  std::deque<std::string> blocks;  // the writer keeps pointers into them
  blocks.emplace_back(w.GetBlockSize(), '\0');
  blocks.emplace_back(w.GetBlockSize(), '\0');
  Check(w.SetBlockBuffer(reinterpret_cast<uint8_t*>(blocks[0].data()), blocks[0].size(), 0), "block buffer");
  Check(w.SetBlockBuffer(reinterpret_cast<uint8_t*>(blocks[1].data()), blocks[1].size(), 1), "next block buffer");
  Check(w.SetFirstField(layout.firstField), "first field");
  std::vector<std::pair<uint32_t, uint32_t>> ranges;

  auto track = zok::CreateTrack("GOP clip video", 0, zok::kContentVideo, 1, zok::CreateTrackCreatorIdentifier(""));
  auto parameters = zok::CreateVideoParameters(zok::VCodecFamily_Mpeg2);
  // The pictures from FIRST to the next I picture, as the server's writer hands them over.
  auto addGop = [&](size_t first, size_t end) {
    auto gop = zok::CreateGOP(parameters, zok::CreateChannelInfo(track, {}), zok::CreateBuffer(),
                              zok::TimeLimits(0, 1, 25, 0), 15);
    std::vector<std::shared_ptr<const zok::IBuffer>> ancillary;
    int iReference = 0;
    bool closed = false;
    for (size_t k = first; k < end; ++k) {
      const PictureHeader h = HeaderOf(pictures[k]);
      if (k == first) {
        if (h.type != zok::video_frame_type_I) throw std::runtime_error("GOP clip: a GOP must open with an I picture");
        iReference = h.temporalReference;
        closed = h.closedGop;
      }
      const std::vector<uint8_t> stored = ConvertXDCamHDToVrkLayout(
          reinterpret_cast<const uint8_t*>(pictures[k].data()), pictures[k].size());
      auto sample = zok::CreateVideoSample(parameters, zok::CreateChannelInfo(track, {}),
                                           zok::CreateBuffer(stored.data(), static_cast<uint32_t>(stored.size())),
                                           zok::TimeLimits());
      gop->AddPicture(sample, static_cast<uint32_t>(k - first), h.type,
                      closed ? zok::gop_type_Closed : zok::gop_type_Open, h.temporalReference);
      // One empty buffer per picture keeps this list as long as the GOP's picture list.
      ancillary.push_back(zok::CreateBuffer());
    }
    const auto data = gop->GetData();
    std::vector<uint8_t> header(zok::kVrkPrivateDataHeaderSize * 16 + data->GetDataSize() + 1024, 0);
    uint32_t headerSize = 0;
    zok::XDCamHDFillVrkPrivateDataBlock(gop, ancillary,
                                        layout.progressive ? zok::scan_mode_Progressive : zok::scan_mode_Interlaced,
                                        header.data(), headerSize);
    GOPBufferDesc desc;
    desc.SetGroupByteA(layout.progressive ? 1 : 0);
    desc.SetPictureCount(static_cast<int>(end - first));
    desc.SetGroupByte(static_cast<uint8_t>(iReference));
    desc.SetFlagA(closed ? 1 : 0);
    const auto types = gop->GetPictureTypes();
    for (size_t i = 0; i < types.size(); ++i) desc.SetPictureType(static_cast<int>(i), static_cast<int>(types[i]));
    desc.SetHeader(header.data(), headerSize);
    desc.SetData(data->GetInnerBuffer(), data->GetDataSize());
    uint32_t rc = w.AddGOP(&desc, nullptr, 0, nullptr, 0);
    // The same descriptor is offered again after the shift, and a second refusal throws. The
    // finished block's range is read before the shift, while the writer still reports the fields
    // of that block.
    if (rc == VRKMXFERR_INSUFFICIENT_BUFFER) {
      // The block is full: it is done, the next one becomes current.
      ranges.emplace_back(w.GetFirstField(), w.GetCurrentField());
      Check(w.ShiftBlockBuffers(), "block shift");
      // After N shifts there are N + 2 buffers and N finished ranges. The one or two ranges added
      // at the end therefore still have a buffer each, and blocks[b] belongs to ranges[b].
      blocks.emplace_back(w.GetBlockSize(), '\0');
      Check(w.SetBlockBuffer(reinterpret_cast<uint8_t*>(blocks.back().data()), blocks.back().size(), 1),
            "next block buffer");
      rc = w.AddGOP(&desc, nullptr, 0, nullptr, 0);
    }
    Check(rc, "GOP");
  };
  size_t first = 0;
  // Runs one step past the last picture to flush the final group: for I B B P I P it calls
  // addGop(0, 4) at k = 4 and addGop(4, 6) at k = 6.
  for (size_t k = 1; k <= pictures.size(); ++k) {
    if (k == pictures.size() || HeaderOf(pictures[k]).type == zok::video_frame_type_I) {
      addGop(first, k);
      first = k;
    }
  }
  ranges.emplace_back(w.GetFirstField(), w.GetCurrentField());
  // A last GOP going on into the next block: that block is part of the clip,
  // holding no field of its own.
  if (w.GetHighestBlockIndex() >= 1) ranges.emplace_back(w.GetCurrentField(), w.GetCurrentField());
  for (size_t b = 0; b < ranges.size(); ++b) {
    char name[32];
    std::snprintf(name, sizeof name, "b%04zu.blk", b);
    std::ofstream out(std::filesystem::path(folder) / name, std::ios::binary);
    out.write(blocks[b].data(), static_cast<std::streamsize>(blocks[b].size()));
    if (!out) throw std::runtime_error("GOP clip: cannot write " + folder);
  }
  return ranges;
}

}  // namespace ovxftp
