#pragma once

// Server clips for the tests: blocks written by the block writer straight
// into buffers of the process pool, with what went into them.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mxfmeta/block/Bavd.h"
#include "mxfmeta/block/VrkMXFBlockWriter.h"
#include "mediavocab/clipmeta/common/VrkMXFErrors.h"
#include "mxfmeta/tests/BlockWriterFixture.h"
#include "testsupport/testsupport.h"
#include "mediavocab/vrkcommon/Block.h"
#include "mediavocab/vrkcommon/BlockPool.h"

namespace blockclip {

using blocktest::Bytes;

class PooledBlocks {
 public:
  explicit PooledBlocks(std::uint32_t size) : m_size(size) {}
  std::uint8_t* Add() {
    m_blocks.push_back(GetBlockPool().AllocateBlock(static_cast<std::int32_t>(m_size)));
    std::uint8_t* p = m_blocks.back()->GetBlockData();
    std::memset(p, 0, m_size);
    return p;
  }
  std::size_t Count() const { return m_blocks.size(); }
  std::uint32_t Size() const { return m_size; }
  // A wrapper over block I for pushing; the pool keeps the bytes alive.
  BlockPtr Wrap(std::size_t i) const { return COvxBlockWrapper::Wrap(m_blocks.at(i)); }
  std::uint8_t* Data(std::size_t i) const { return m_blocks.at(i)->GetBlockData(); }
  bool Holds(const std::uint8_t* p, std::size_t n) const {
    for (const auto& b : m_blocks)
      if (p >= b->GetBlockData() && p + n <= b->GetBlockData() + m_size) return true;
    return false;
  }
  // A private copy of block I's bytes (for editing).
  Bytes Copy(std::size_t i) const { return Bytes(Data(i), Data(i) + m_size); }

 private:
  std::uint32_t m_size;
  std::vector<std::shared_ptr<IOvxBlock>> m_blocks;
};

// Feeds one writer call, handing the writer a new block whenever it asks
// for one (a spill into the next block, or a full block).
class BlockFeeder {
 public:
  BlockFeeder(VrkMXFBlockWriter& w, PooledBlocks& blocks) : m_w(w), m_blocks(blocks) {}
  void Start() { ASSERT_EQ(m_w.SetBlockBuffer(m_blocks.Add(), m_blocks.Size(), 0), 0u); }
  std::uint32_t Run(const std::function<std::uint32_t()>& call) {
    std::uint32_t rc = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
      rc = call();
      if (rc == VRKMXFERR_EXT_BLOCK_NEEDED) {
        m_w.SetBlockBuffer(m_blocks.Add(), m_blocks.Size(), 1);
        m_bNext = true;
      } else if (rc == VRKMXFERR_INSUFFICIENT_BUFFER) {
        if (m_bNext) {
          m_w.ShiftBlockBuffers();
          m_bNext = false;
        } else {
          m_w.SetBlockBuffer(m_blocks.Add(), m_blocks.Size(), 0);
        }
      } else {
        return rc;
      }
    }
    return rc;
  }

 private:
  VrkMXFBlockWriter& m_w;
  PooledBlocks& m_blocks;
  bool m_bNext = false;
};

inline Bytes ReadBytes(const std::string& path) {
  const std::string s = qvn::testsupport::ReadFile(path);
  return Bytes(s.begin(), s.end());
}

inline std::uint32_t Round(std::uint32_t n, std::uint32_t unit) { return (n + unit - 1) / unit * unit; }

// The time-of-day (timecode 2) and user (selector 0) values of field F.
inline blocktest::FieldRecord FieldOf(std::uint32_t f) {
  blocktest::FieldRecord r;
  r.fieldNumber = f;
  r.selector = 0;
  r.tc[0] = 1000 + f;
  r.tc[2] = 50000 + f;
  r.date = 20000;
  r.date2 = 20001;
  return r;
}

}  // namespace blockclip

namespace blockclip {

// A block over bytes of its own that counts its releases.
class BytesBlock : public IBlock {
 public:
  BytesBlock(Bytes bytes, int* released) : m_bytes(std::move(bytes)), m_released(released) {}
  std::uint8_t* GetData() override { return m_bytes.empty() ? nullptr : m_bytes.data(); }
  std::int32_t GetSize() const override { return static_cast<std::int32_t>(m_bytes.size()); }
  void Release() override {
    if (m_released != nullptr) ++*m_released;
    delete this;
  }

 private:
  ~BytesBlock() override = default;
  Bytes m_bytes;
  int* m_released;
};

inline BlockPtr MakeBlock(Bytes bytes, int* released = nullptr) {
  return BlockPtr(new BytesBlock(std::move(bytes), released));
}

// BLOCK with its descriptor changed.
inline Bytes Edit(Bytes block, const std::function<void(Bavd&)>& change) {
  Bavd d;
  EXPECT_EQ(d.LoadFromBuffer(block.data(), static_cast<std::uint32_t>(block.size())), 0);
  change(d);
  EXPECT_EQ(d.SaveToBuffer(block.data(), d.GetDataStart()), 0);
  return block;
}

// PICTURES one-field SD M-JPEG pictures (format 1, 25 Hz) with PCM and field
// records, from field 1000 on, in 2 MB blocks; picture i is Pattern(size, i).
struct IntraClip {
  PooledBlocks blocks{0x200000};
  std::vector<Bytes> pictures;
  std::vector<Bytes> audio;
  std::uint32_t channels = 1;

  explicit IntraClip(std::uint32_t count, std::uint32_t size = 600000, std::uint32_t nChannels = 1) : channels(nChannels) {
    VrkMXFBlockWriter w;
    EXPECT_EQ(w.SetBlockType(2), 0u);
    blocktest::Configure(w, 2, 3, 1, 1);
    if (channels > 1) {
      w.SetSimultaneousCount(static_cast<int>(channels));
      w.SetVideoChannelCount(static_cast<int>(channels));
    }
    BlockFeeder feed(w, blocks);
    feed.Start();
    static constexpr int kPcm[16] = {1, 1, 1, 1};
    for (std::uint32_t i = 0; i < count; ++i) {
      blocktest::Call c;
      for (std::uint32_t ch = 0; ch < channels; ++ch) {
        pictures.push_back(blocktest::Pattern(size, static_cast<std::uint32_t>(pictures.size())));
        c.AddPicture(1, pictures.back(), 720, 288);
      }
      audio.push_back(blocktest::Pattern(0x2E00, 5000 + i));
      c.AddAudio(kPcm, audio.back(), 4);
      c.AddField(FieldOf(1000 + i).Build());
      EXPECT_EQ(feed.Run([&] { return c.Run(w); }), 0u) << i;
    }
  }
};

}  // namespace blockclip

#include "mxfmeta/block/BlockBufferDesc.h"
#include "zok/core/anc/private_anc.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/track.h"
#include "zok/core/media/video_sample.h"
#include "zok/core/params/video_parameters.h"

namespace blockclip {

inline Bytes Contents(const zok::IBuffer& b) { return Bytes(b.GetInnerBuffer(), b.GetInnerBuffer() + b.GetDataSize()); }

struct GopPicture {
  zok::video_frame_type type = zok::video_frame_type_I;
  Bytes bytes;  // padded to 512 bytes: the picture table counts in 512-byte units
};

// Long-GOP MPEG-2 (essence 31), 1080-line 25 Hz interlaced, in 8 MB blocks.
// Each GOP element: the XDCAM HD private data (its essence block carrying
// one private-data block per field) before the pictures.
struct GopClip {
  PooledBlocks blocks{0x800000};
  std::vector<std::vector<GopPicture>> gops;
  std::vector<Bytes> fieldPrivate;  // one per field of the clip
  std::vector<Bytes> audio;         // one per field
  std::uint32_t firstField = 1000;

  // A private-data block of 128 bytes tagged with the field number.
  static Bytes FieldBlock(std::uint32_t field) {
    Bytes b(128, 0);
    const std::uint8_t head[16] = {0xFF, 0xFE, 0xFD, 0xFC, 0x00, 0x01, 0x00, 0x01, 0x00, 0x07, 0x00, 0x01};
    std::memcpy(b.data(), head, 16);
    for (int i = 0; i < 4; ++i) b[16 + i] = static_cast<std::uint8_t>(field >> (8 * i));
    return b;
  }

  void Write(bool progressive = false) {
    VrkMXFBlockWriter w;
    ASSERT_EQ(w.SetBlockType(3), 0u);
    ASSERT_EQ(w.SetBlockMode(3), 0u);
    ASSERT_EQ(w.SetBlockLayout(1), 0u);
    blocktest::Configure(w, 4, 3, 31, 1);
    w.SetProgressive(progressive);
    BlockFeeder feed(w, blocks);
    feed.Start();
    const std::uint32_t fpp = progressive ? 1 : 2;
    std::uint32_t field = firstField;
    auto params = zok::CreateVideoParameters(zok::VCodecFamily_Mpeg2);
    auto track = zok::CreateTrack("gop", 1, zok::kContentVideo, 1, zok::CreateTrackCreatorIdentifier(""));
    for (const auto& pictures : gops) {
      auto gop = zok::CreateGOP(params, zok::CreateChannelInfo(track, {0}), zok::CreateBuffer(),
                                zok::TimeLimits(0, 1, 25, 0), 20);
      Bytes data;
      for (std::size_t i = 0; i < pictures.size(); ++i) {
        auto buffer = zok::CreateBuffer(pictures[i].bytes.data(), static_cast<std::uint32_t>(pictures[i].bytes.size()));
        gop->AddPicture(zok::CreateVideoSample(params, zok::CreateChannelInfo(track, {0}), buffer, zok::TimeLimits()),
                        static_cast<std::uint32_t>(i), pictures[i].type, zok::gop_type_Closed, 0);
        data.insert(data.end(), pictures[i].bytes.begin(), pictures[i].bytes.end());
      }
      std::vector<std::shared_ptr<const zok::IBuffer>> perField;
      std::vector<Bytes> records;
      std::vector<AudioBufferDesc> audioDesc;
      std::vector<GOPFieldDataDesc> fieldDesc;
      const std::uint32_t fields = static_cast<std::uint32_t>(pictures.size()) * fpp;
      for (std::uint32_t f = 0; f < fields; ++f) {
        fieldPrivate.push_back(FieldBlock(field + f));
        perField.push_back(zok::CreateBuffer(fieldPrivate.back().data(), 128));
        audio.push_back(blocktest::Pattern(7680, field + f));
        records.push_back(FieldOf(field + f).Build());
      }
      for (std::uint32_t k = 0; k < pictures.size(); ++k) {
        AudioBufferDesc a(true);
        const std::size_t f0 = audio.size() - fields + k * fpp;
        if (progressive)
          a.SetFrame(audio[f0].data(), audio[f0].size());
        else
          a.SetFields(audio[f0].data(), audio[f0].size(), audio[f0 + 1].data(), audio[f0 + 1].size());
        audioDesc.push_back(a);
        GOPFieldDataDesc fd;
        fd.pFirst = records[k * fpp].data();
        fd.nFirst = 144;
        fd.pSecond = records[k * fpp + fpp - 1].data();
        fd.nSecond = 144;
        fd.pFrame = fd.pFirst;
        fd.nFrame = 144;
        fieldDesc.push_back(fd);
      }
      Bytes header(256 + 128 * fields + 512 + 512);
      std::uint32_t size = 0;
      // The count written is of fields: the blocks are given one per field.
      zok::XDCamHDFillVrkPrivateDataBlock(gop, perField, zok::scan_mode_Progressive, header.data(), size);
      header.resize(size);
      GOPBufferDesc desc(true);
      desc.SetHeader(header.data(), header.size());
      desc.SetData(data.data(), data.size());
      desc.SetPictureCount(static_cast<int>(pictures.size()));
      for (std::size_t k = 0; k < pictures.size(); ++k)
        desc.SetPictureType(static_cast<int>(k), pictures[k].type == zok::video_frame_type_I ? 1 : pictures[k].type == zok::video_frame_type_P ? 2 : 3);
      ASSERT_EQ(feed.Run([&] {
        return w.AddGOP(&desc, audioDesc.data(), audioDesc.size(), fieldDesc.data(), fieldDesc.size());
      }), 0u);
      field += fields;
    }
  }

  // Picture of field F (0-based from the clip's first field).
  const GopPicture& PictureOfField(std::uint32_t f, std::uint32_t fpp = 2) const {
    std::uint32_t n = f / fpp;
    for (const auto& g : gops) {
      if (n < g.size()) return g[n];
      n -= static_cast<std::uint32_t>(g.size());
    }
    throw std::out_of_range("field beyond the clip");
  }
};

inline Bytes Padded(Bytes b, std::uint32_t unit = 512) {
  b.resize(Round(static_cast<std::uint32_t>(b.size()), unit), 0);
  return b;
}

}  // namespace blockclip
