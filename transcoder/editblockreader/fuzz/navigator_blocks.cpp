// Pushes written server blocks, with bytes of the first one changed by the
// input, into a block navigator and reads frames from them.
//
// Input: byte 0 picks the clip (intra with PCM, low-resolution with MPEG
// audio, long GOP) and the codec handed to the navigator; then 4-byte edits:
// a 24-bit big-endian offset (top bit set: inside the descriptor area) and
// the new byte value.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "mxfmeta/block/BlockBufferDesc.h"
#include "mxfmeta/block/VrkMXFBlockWriter.h"
#include "mediavocab/clipmeta/common/VrkMXFErrors.h"
#include "mxfmeta/tests/BlockWriterFixture.h"
#include "transcoder/editblockreader/BlockNavigator.h"
#include "zok/core/anc/private_anc.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/track.h"
#include "zok/core/media/video_sample.h"

namespace {

using blocktest::Bytes;

struct Clip {
  std::vector<Bytes> blocks;
  std::int32_t codec = 1;
};

// Hands the writer blocks as it asks for them.
template <class F>
void Feed(VrkMXFBlockWriter& w, std::vector<Bytes>& blocks, std::uint32_t size, bool& next, F call) {
  // The call is repeated after each block handed over, four tries at most. Any code other than the
  // two block requests ends the loop, failures included, and is not reported to the caller.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const std::uint32_t rc = call();
    // The element spills over the current block: the writer gets a second one in slot 1 beside it,
    // and next records that it is waiting there.
    if (rc == VRKMXFERR_EXT_BLOCK_NEEDED) {
      blocks.emplace_back(size, 0);
      w.SetBlockBuffer(blocks.back().data(), size, 1);
      next = true;
    } else if (rc == VRKMXFERR_INSUFFICIENT_BUFFER) {
      // With a spill block already waiting, the writer shifts on to it; a new block here would
      // break the chain. The flag belongs to the caller because the spill and the shift can fall
      // in different calls.
      if (next) {
        w.ShiftBlockBuffers();
        next = false;
      } else {
        blocks.emplace_back(size, 0);
        w.SetBlockBuffer(blocks.back().data(), size, 0);
      }
    } else {
      return;
    }
  }
}

// Timecodes 0 and 2 get different values, f and 2 * f, so that the two can be told apart when read
// back.
blocktest::FieldRecord Field(std::uint32_t f) {
  blocktest::FieldRecord r;
  r.fieldNumber = f;
  r.tc[0] = f;
  r.tc[2] = 2 * f;
  return r;
}

// Ten pictures in 2 MB blocks. The codec number must agree in Configure, AddPicture and c.codec,
// since the last is what the navigator is later told.
Clip IntraClip(bool mpeg) {
  Clip c;
  c.codec = mpeg ? 14 : 1;
  c.blocks.reserve(8);
  VrkMXFBlockWriter w;
  w.SetBlockType(2);
  blocktest::Configure(w, 2, 3, mpeg ? 14 : 1, 1, mpeg ? 2 : 1);
  if (mpeg) {
    w.SetLowResolution(1);
    w.SetBlockMode(2);
  }
  c.blocks.emplace_back(0x200000, 0);
  w.SetBlockBuffer(c.blocks.back().data(), 0x200000, 0);
  bool next = false;
  static constexpr int kPcm[16] = {1, 1, 1, 1};
  static constexpr int kMpeg[16] = {2, 2, 2, 2};
  std::uint64_t total = 0;
  std::int64_t lastGiven = -1;
  for (std::uint32_t p = 0; p < 10; ++p) {
    blocktest::Call call;
    call.AddPicture(mpeg ? 14 : 1, blocktest::Pattern(400000, p), 720, 288);
    if (mpeg) {
      // Each picture advances total by 1920 and each audio frame covers 1152, so a and b are the
      // first and last frames touching the picture. Starting after lastGiven keeps a shared frame
      // from being written twice: picture 0 gets frames 0 and 1, picture 1 gets 2 and 3, picture 2
      // only 4.
      const auto a = static_cast<std::int64_t>(total / 1152), b = static_cast<std::int64_t>((total + 1919) / 1152);
      for (std::int64_t f = std::max(a, lastGiven + 1); f <= b; ++f) {
        Bytes frame = blocktest::Pattern(1152, static_cast<std::uint32_t>(f));
        frame[0] = 0xFF, frame[1] = 0xFD, frame[2] = 0xE4;
        call.AddAudio(kMpeg, frame, 4);
      }
      lastGiven = b;
      total += 1920;
      // Two records per picture here against one in the PCM clip, so picture 3 carries fields 1006
      // and 1007 here but field 1003 there. Both clips number their fields without gaps.
      call.AddField(Field(1000 + 2 * p).Build());
      call.AddField(Field(1001 + 2 * p).Build());
    } else {
      call.AddAudio(kPcm, blocktest::Pattern(0x2E00, p), 4);
      call.AddField(Field(1000 + p).Build());
    }
    Feed(w, c.blocks, 0x200000, next, [&] { return call.Run(w); });
  }
  return c;
}

// Three GOPs of 12 pictures and 24 fields, numbered 1000 to 1071. The pictures alone take 3 * 12 *
// 307200 = 11,059,200 bytes, more than one 8 MB block, so the writer has to go on into another.
Clip GopClip() {
  Clip c;
  c.codec = 31;
  c.blocks.reserve(4);
  VrkMXFBlockWriter w;
  w.SetBlockType(3);
  w.SetBlockMode(3);
  w.SetBlockLayout(1);
  blocktest::Configure(w, 4, 3, 31, 1);
  c.blocks.emplace_back(0x800000, 0);
  w.SetBlockBuffer(c.blocks.back().data(), 0x800000, 0);
  bool next = false;
  auto params = zok::CreateVideoParameters(zok::VCodecFamily_Mpeg2);
  auto track = zok::CreateTrack("gop", 1, zok::kContentVideo, 1, zok::CreateTrackCreatorIdentifier(""));
  for (std::uint32_t g = 0; g < 3; ++g) {
    auto gop = zok::CreateGOP(params, zok::CreateChannelInfo(track, {0}), zok::CreateBuffer(), zok::TimeLimits(0, 1, 25, 0), 20);
    Bytes data;
    std::vector<std::shared_ptr<const zok::IBuffer>> perField;
    std::vector<AudioBufferDesc> audio;
    std::vector<Bytes> audioBytes, records;
    for (std::uint32_t k = 0; k < 12; ++k) {
      // 300 * 1024 is 600 units of 512 bytes, the unit the picture table counts in, so the
      // pictures need no padding.
      const Bytes picture = blocktest::Pattern(300 * 1024, 12 * g + k);
      auto buffer = zok::CreateBuffer(picture.data(), static_cast<std::uint32_t>(picture.size()));
      gop->AddPicture(zok::CreateVideoSample(params, zok::CreateChannelInfo(track, {0}), buffer, zok::TimeLimits()), k,
                      k == 0 ? zok::video_frame_type_I : zok::video_frame_type_B, zok::gop_type_Closed, 0);
      data.insert(data.end(), picture.begin(), picture.end());
    }
    for (std::uint32_t f = 0; f < 24; ++f) {
      Bytes b(128, 0);
      const std::uint8_t head[8] = {0xFF, 0xFE, 0xFD, 0xFC, 0, 1, 0, 1};
      std::memcpy(b.data(), head, 8);
      perField.push_back(zok::CreateBuffer(b.data(), 128));
      audioBytes.push_back(blocktest::Pattern(7680, f));
      records.push_back(Field(1000 + 24 * g + f).Build());
    }
    // One entry per picture, each holding raw pointers to the records of fields 2k and 2k + 1. The
    // records must stay alive and unchanged until the last AddGOP attempt is over.
    std::vector<GOPFieldDataDesc> fields(12);
    for (std::uint32_t k = 0; k < 12; ++k) {
      AudioBufferDesc a(true);
      a.SetFields(audioBytes[2 * k].data(), 7680, audioBytes[2 * k + 1].data(), 7680);
      audio.push_back(a);
      fields[k].pFirst = records[2 * k].data();
      fields[k].nFirst = 144;
      fields[k].pSecond = records[2 * k + 1].data();
      fields[k].nSecond = 144;
    }
    // The fill call gets no capacity, so the buffer is made roomy first, 4352 bytes, and then cut
    // to the size reported back.
    Bytes header(256 + 128 * 24 + 1024);
    std::uint32_t size = 0;
    zok::XDCamHDFillVrkPrivateDataBlock(gop, perField, zok::scan_mode_Progressive, header.data(), size);
    header.resize(size);
    GOPBufferDesc desc(true);
    desc.SetHeader(header.data(), header.size());
    desc.SetData(data.data(), data.size());
    desc.SetPictureCount(12);
    for (int k = 0; k < 12; ++k) desc.SetPictureType(k, k == 0 ? 1 : 3);
    Feed(w, c.blocks, 0x800000, next,
         [&] { return w.AddGOP(&desc, audio.data(), audio.size(), fields.data(), fields.size()); });
  }
  return c;
}

// A block over fixture bytes that are not its own.
class ViewBlock : public IBlock {
 public:
  ViewBlock(std::uint8_t* p, std::int32_t n) : m_p(p), m_n(n) {}
  std::uint8_t* GetData() override { return m_p; }
  std::int32_t GetSize() const override { return m_n; }
  void Release() override { delete this; }

 private:
  ~ViewBlock() override = default;
  std::uint8_t* m_p;
  std::int32_t m_n;
};

// Written once, on the first input, and shared by all later ones; the edits to a clip therefore
// have to be undone after each run.
std::vector<Clip>& Clips() {
  static std::vector<Clip> clips = {IntraClip(false), IntraClip(true), GopClip()};
  return clips;
}

}  // namespace

// The choices in byte 0 share bits. 0x35 picks the GOP clip (53 % 3 = 2), codec 1, the -1001
// argument and start field 1003, with the seek flag off; bit 7 sets that flag and also moves the
// start field by 12.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  Clip& clip = Clips()[data[0] % 3];
  const std::int32_t codecs[4] = {clip.codec, 1, 14, 31};
  const std::int32_t codec = codecs[(data[0] >> 2) & 3];
  Bytes& first = clip.blocks[0];
  struct Undo {
    std::size_t at;
    std::uint8_t was;
  };
  std::vector<Undo> undo;
  for (std::size_t i = 1; i + 4 <= size && undo.size() < 256; i += 4) {
    std::uint32_t at = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
    // Both ways keep the offset inside the block: 0x800123 becomes 0x123, while 0x7FFFFF in a 2 MB
    // block wraps to 0x1FFFFF.
    at = (at & 0x800000u) != 0 ? (at & 0x7FFF) : at % static_cast<std::uint32_t>(first.size());
    undo.push_back({at, first[at]});
    first[at] = data[i + 3];
  }
  // The navigator lives inside the try, so it and the blocks it holds are gone before the bytes
  // are restored, whether or not a standard exception cut the reading short.
  try {
    auto nav = VrkEditBlockReader::CreateBlockNavigator(qvn::media::OvxVideoCodecOf(codec), (data[0] & 0x10) != 0 ? -1001 : 0);
    for (auto& b : clip.blocks) {
      // Refused or out of order, the block stays ours.
      BlockPtr block(new ViewBlock(b.data(), static_cast<std::int32_t>(b.size())));
      if (nav->PushBlock(block.get()) != 0) break;
      // Ownership passes only after the navigator has accepted the block; until then the BlockPtr
      // still releases it.
      block.release();
    }
    // Starts at 1000, 1003 and so on up to 1021. The PCM clip ends at field 1009, so the later
    // starts lie past its end.
    std::uint32_t field = 1000 + ((data[0] >> 5) & 7) * 3;
    nav->Seek(field, (data[0] & 0x80) != 0);
    for (int i = 0; i < 12; ++i) {
      auto frame = zok::CreateSampleContainer();
      // An even field asks with 2 and an odd one with 1, but every third round asks with 2
      // regardless, so that 2 is also tried from an odd field.
      const int selection = (nav->GetCurrentField() % 2 == 0 || i % 3 == 0) ? 2 : 1;
      if (nav->GetFrame(frame, {1, 2}, selection) != 0) break;
    }
    nav->Flush();
  } catch (const std::exception&) {
  }
  // Newest first, because one offset may be edited twice: for 5 to 7 to 9 the list holds 5, 7, and
  // only the reverse order ends on 5.
  for (auto it = undo.rbegin(); it != undo.rend(); ++it) first[it->at] = it->was;
  return 0;
}
