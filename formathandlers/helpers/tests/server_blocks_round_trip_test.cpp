#include "formathandlers/audio/AudioHelpers.h"
#include "formathandlers/helpers/tests/ServerFrames.h"
#include "mxfmeta/block/Bavd.h"
#include "mxfmeta/block/VrkMXFBlockWriter.h"
#include "mediavocab/clipmeta/common/VrkMXFErrors.h"
#include "mxfmeta/native/VrkMXFBlockReader.h"
#include "mxfmeta/tests/BlockWriterFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace serverframes;

namespace {

using Bytes = std::vector<std::uint8_t>;

// One picture record's worth of server bytes: the server frame the format
// helpers take, and the audio field blocks (one 0x2E00 group per field) that
// go with it.
struct Item {
  Bytes picture;
  Bytes audio;
};

// IMX 50 pictures behind the servers' 512 filler bytes; one picture holds two
// fields, so two audio field groups go with each. Both clips are long enough
// to fill more than one block.
std::vector<Bytes> ImxServerFrames(const qvn::testsupport::TempDir& dir) {
  const auto path = dir.File("imx.m2v");
  const auto r = qvn::testsupport::RunCommand(
      {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=720x608:rate=25", "-frames:v", "10", "-c:v",
       "mpeg2video", "-threads", qvn::testsupport::kMpeg2CbrThreads,
       "-g", "1", "-pix_fmt", "yuv422p", "-b:v", "50M", "-minrate", "50M", "-maxrate", "50M", "-bufsize",
       "2000000", "-flags", "+ildct+ilme", "-f", "mpeg2video", path.string()});
  EXPECT_TRUE(r.Ok()) << r.err;
  std::vector<Bytes> out;
  for (const auto& picture : SplitPictures(ReadBytes(path))) {
    Bytes server(512, 0x5A);
    server.insert(server.end(), picture.begin(), picture.end());
    out.push_back(std::move(server));
  }
  return out;
}

// Interlaced ProRes frames split into the servers' fields: frame header and
// one picture each, a field per record.
std::vector<Bytes> ProResServerFields(const qvn::testsupport::TempDir& dir) {
  const auto path = dir.File("prores.raw");
  const auto r = qvn::testsupport::RunCommand(
      {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=25", "-frames:v", "16",
       "-pix_fmt", "yuv422p10le", "-c:v", "prores_ks", "-profile:v", "2", "-flags", "+ildct", "-top", "1", "-f",
       "rawvideo", path.string()});
  EXPECT_TRUE(r.Ok()) << r.err;
  const Bytes stream = ReadBytes(path);
  std::vector<Bytes> out;
  for (std::size_t at = 0; at + 8 <= stream.size();) {
    const std::uint32_t size = Be32(stream.data() + at);
    if (size < 16 || at + size > stream.size()) {
      ADD_FAILURE() << "bad ProRes frame at " << at;
      break;
    }
    const std::uint8_t* frame = stream.data() + at;
    const std::uint8_t* header = frame + 8;
    const std::uint32_t headerSize = (std::uint32_t(header[0]) << 8) | header[1];
    const std::uint8_t* pictures = header + headerSize;
    const std::uint32_t first = Be32(pictures + 1);
    Bytes field1(header, header + headerSize), field2(header, header + headerSize);
    field1.insert(field1.end(), pictures, pictures + first);
    field2.insert(field2.end(), pictures + first, frame + size);
    out.push_back(std::move(field1));
    out.push_back(std::move(field2));
    at += size;
  }
  return out;
}

struct Case {
  const char* name;
  int videoFormat;   // block video format (IMX pictures carry two fields)
  int videoStandard;
  std::uint32_t width, height;
  int fieldsPerPicture;
  std::vector<Bytes> (*make)(const qvn::testsupport::TempDir&);
};

class ServerBlocksRoundTrip : public ::testing::TestWithParam<Case> {};

// Server frames of the format helpers and the PCM field blocks of the audio
// converter are laid into 2 MB server blocks by the block writer, the blocks
// go to a file, and the block reader's descriptors lead back to the same
// bytes: each picture followed only by the writer's zero padding, each audio
// group as it was built.
TEST_P(ServerBlocksRoundTrip, FramesAndAudioFieldBlocksComeBackByteIdentical) {
  const Case& c = GetParam();
  qvn::testsupport::TempDir dir;
  const std::vector<Bytes> pictures = c.make(dir);
  ASSERT_GE(pictures.size(), 3u);

  // Four PCM channels, a distinct tone each, two fields per converter call.
  auto pcm = AudioPCMConverter::Create(4, 3);
  ASSERT_EQ(pcm->slots * pcm->blockSize, 0x2E00u);
  std::vector<Item> items;
  std::uint64_t sampleClock = 0;
  for (std::size_t p = 0; p < pictures.size(); ++p) {
    Item it{pictures[p], {}};
    // Each frame's two fields of tone; field pictures take turns at them.
    if (c.fieldsPerPicture == 2 || p % 2 == 0) {
      std::vector<std::vector<float>> tone(4, std::vector<float>(1920));
      for (int ch = 0; ch < 4; ++ch)
        for (std::size_t i = 0; i < 1920; ++i)
          tone[ch][i] = 0.9f * static_cast<float>(std::sin(0.001 * (ch + 1) * double(sampleClock + i)));
      sampleClock += 1920;
      const float* ptrs[4] = {tone[0].data(), tone[1].data(), tone[2].data(), tone[3].data()};
      ASSERT_EQ(pcm->AddSamples(ptrs, 4, 1920), 0);
      ASSERT_EQ(pcm->BuildFields(2, 0), 0);
    }
    // A two-field picture takes both fields; a field picture takes its half.
    const std::size_t half = pcm->outputSize / 2;
    if (c.fieldsPerPicture == 2)
      it.audio.assign(pcm->outputBuffer.begin(), pcm->outputBuffer.end());
    else
      it.audio.assign(pcm->outputBuffer.begin() + static_cast<std::ptrdiff_t>((p % 2) * half),
                      pcm->outputBuffer.begin() + static_cast<std::ptrdiff_t>((p % 2 + 1) * half));
    items.push_back(std::move(it));
  }

  // Write: a full block goes to the file and the picture moves to a fresh one.
  VrkMXFBlockWriter w;
  ASSERT_EQ(w.SetBlockType(2), 0u);
  blocktest::Configure(w, c.videoStandard, 3, c.videoFormat, 1);
  if (c.videoFormat == 6) w.SetProResQuality(2);
  std::vector<Bytes> blocks(1, Bytes(w.GetBlockSize(), 0xCC));
  ASSERT_EQ(w.SetBlockBuffer(blocks.back().data(), blocks.back().size(), 0), 0u);
  const int pcmFormats[16] = {1, 1, 1, 1};
  for (const Item& it : items) {
    blocktest::Call call;
    call.AddPicture(c.videoFormat, it.picture, c.width, c.height);
    for (int f = 0; f < c.fieldsPerPicture; ++f)
      call.AddAudio(pcmFormats, Bytes(it.audio.begin() + f * 0x2E00, it.audio.begin() + (f + 1) * 0x2E00), 4);
    std::uint32_t rc = call.Run(w);
    if (rc == VRKMXFERR_INSUFFICIENT_BUFFER || rc == VRKMXFERR_EXT_BLOCK_NEEDED) {
      blocks.emplace_back(w.GetBlockSize(), 0xCC);
      ASSERT_EQ(w.SetBlockBuffer(blocks.back().data(), blocks.back().size(), 0), 0u);
      rc = call.Run(w);
    }
    ASSERT_EQ(rc, 0u);
  }
  ASSERT_GE(blocks.size(), 2u) << "the clip should fill more than one block";
  std::string file;
  for (const auto& b : blocks) file.append(b.begin(), b.end());
  qvn::testsupport::WriteFile(dir.File("blocks.bin"), file);

  // Read back block by block from the file.
  const Bytes stored = ReadBytes(dir.File("blocks.bin"));
  const std::uint32_t blockSize = w.GetBlockSize();
  ASSERT_EQ(stored.size(), blocks.size() * blockSize);
  std::size_t next = 0;
  std::uint32_t expectField = 1000;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const std::uint8_t* block = stored.data() + b * blockSize;
    VrkMXFBlockReader r;
    ASSERT_EQ(r.SetBlockBuffer(block, blockSize, 0), 0u) << b;
    const Bavd* d = r.GetDescriptor();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetVideoFormat(), c.videoFormat);
    std::uint32_t first = 0, end = 0;
    r.GetFieldRange(&first, &end);
    EXPECT_EQ(first, expectField);
    ASSERT_EQ(d->GetAudioCount(), d->GetRecordCount() * c.fieldsPerPicture);
    for (int k = 0; k < d->GetRecordCount(); ++k, ++next) {
      ASSERT_LT(next, items.size());
      const Item& want = items[next];
      const BavdPictureRecord& rec = *d->GetPictureRecord(k);
      ASSERT_EQ(rec.m_byBlockIndex, 0);
      ASSERT_EQ(rec.m_dwSize, (want.picture.size() + 7) / 8 * 8) << next;
      ASSERT_LE(d->GetDataStart() + rec.m_dwOffset + rec.m_dwSize, blockSize);
      const std::uint8_t* at = block + d->GetDataStart() + rec.m_dwOffset;
      EXPECT_TRUE(Bytes(at, at + want.picture.size()) == want.picture) << c.name << " picture " << next;
      EXPECT_TRUE(Bytes(at + want.picture.size(), at + rec.m_dwSize) == Bytes(rec.m_dwSize - want.picture.size(), 0));
      Bytes audio;
      for (int f = 0; f < c.fieldsPerPicture; ++f) {
        const BavdAudioElement& a = *d->GetAudioElement(k * c.fieldsPerPicture + f);
        ASSERT_EQ(a.m_dwSize, 0x2E00u);
        ASSERT_LE(d->GetDataStart() + a.m_dwOffset + a.m_dwSize, blockSize);
        const std::uint8_t* aat = block + d->GetDataStart() + a.m_dwOffset;
        audio.insert(audio.end(), aat, aat + a.m_dwSize);
      }
      EXPECT_TRUE(audio == want.audio) << c.name << " audio " << next;
    }
    expectField = end;
  }
  EXPECT_EQ(next, items.size());
  EXPECT_EQ(expectField, 1000u + items.size() * c.fieldsPerPicture);
}

INSTANTIATE_TEST_SUITE_P(Codecs, ServerBlocksRoundTrip,
                         ::testing::Values(Case{"Imx", 4, 2, 720, 608, 2, ImxServerFrames},
                                           Case{"ProRes", 6, 4, 1920, 1080, 1, ProResServerFields}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
