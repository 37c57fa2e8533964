/*
 * Reads clips through COvxSamplesReader from a test server and checks which fields arrive, how
 * many blocks were fetched and how a read ends. OpenAtField positions the reader and must come
 * first; ReadNextSamples then gives one field per call, with 0 for a field and 1 for the end. Hard
 * failures arrive as CQvnError, whose code and text are both compared. Each served field has known
 * essence, so FieldOf can tell which one was really delivered.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "ftp/jobio/QvnError.h"
#include "transcoder/grabs/OvxSamplesReader.h"
#include "vrkdatareader/ovxftp/tests/OvxClipFixture.h"

namespace {

using namespace ovxftptest;

std::shared_ptr<COvxFtpClient> Connect(const ServedClip& served) {
  auto client = std::make_shared<COvxFtpClient>("ovx");
  client->SetTimings(ftptest::FastTimings());
  // EXPECT is used because an ASSERT cannot stand in a function that returns a value. After a
  // failure the client is still returned.
  EXPECT_EQ(client->OpenOvxClip(served.path, true), 0);
  return client;
}

// The server field of a read: every field's essence ends with its number.
uint32_t FieldOf(const std::shared_ptr<zok::ISampleContainer>& c, const BuiltClip& clip) {
  const auto video = c->GetVideoSampleList(nullptr, nullptr);
  // 0 stands for no match or for a container without exactly one sample. The clips read here start
  // at field 1000, so it cannot be mistaken for a real field.
  if (video.size() != 1) return 0;
  const zok::IBuffer& b = *video[0]->GetData();
  const Bytes got(b.GetInnerBuffer(), b.GetInnerBuffer() + b.GetDataSize());
  for (const auto& [field, essence] : clip.fields)
    if (got.size() >= essence.size() && std::equal(essence.rbegin(), essence.rend(), got.rbegin())) return field;
  return 0;
}

// Twenty fields per block make the counts below easy to follow: three blocks hold 60 fields.
ClipSpec Spec(int blocks) {
  ClipSpec spec;
  spec.blocks = blocks;
  spec.fieldsPerBlock = 20;
  return spec;
}

TEST(OvxSamplesReader, OpensWithPrerollAndReadsEveryFieldToTheEnd) {
  struct Case {
    int mode;
    uint32_t offset;   // from the clip's first field
    uint32_t firstRead;
  };
  // Mode 1 backs up four fields, or only to the first field of the clip.
  for (const Case c : {Case{1, 2, 0}, Case{1, 30, 26}, Case{0, 30, 30}}) {
    // The trace joins mode and offset in one number: mode 1 with offset 30 shows as 1030.
    SCOPED_TRACE(c.mode * 1000 + c.offset);
    ServedClip served(Spec(3), SideFile{}, Welcome("2", "7.07"));
    qvn::testsupport::ScopedRoot root;
    COvxSamplesReader reader(Connect(served), 7);
    // There is no sample container before the first read.
    ASSERT_TRUE(reader.GetSamples() == nullptr);
    reader.OpenAtField(served.clip.First() + c.offset, c.mode, qvn::media::OvxVideoCodec::kMjpeg, 0);
    uint32_t expected = served.clip.First() + c.firstRead;
    int r = 0;
    while ((r = reader.ReadNextSamples()) == 0) {
      ASSERT_EQ(FieldOf(reader.GetSamples(), served.clip), expected);
      ++expected;
    }
    EXPECT_EQ(r, 1) << "the end of the clip";
    // End() is one past the last field, so reaching it exactly shows that no field was skipped or
    // given twice.
    EXPECT_EQ(expected, served.clip.End());
    // Reading from offset 26 starts in the second block: 3 - 26 / 20 = 2 blocks. From offset 0 it
    // is all three.
    EXPECT_EQ(reader.BlocksRead(), 3 - static_cast<int>(c.firstRead / 20)) << "from the block holding the field";
  }
}

TEST(OvxSamplesReader, DownloadLimitAllowsSixBlocksAndFailsTheSeventh) {
  ServedClip served(Spec(10), SideFile{}, Welcome("2", "7.07"));
  qvn::testsupport::ScopedRoot root;
  COvxSamplesReader reader(Connect(served), 3);
  reader.OpenAtField(served.clip.First(), 0, qvn::media::OvxVideoCodec::kMjpeg, 0);
  // The limit is passed only when more than five blocks have been read, so the sixth is still
  // delivered and the request for the seventh throws.
  reader.SetDownloadLimit(5);
  uint32_t fields = 0;
  try {
    while (reader.ReadNextSamples() == 0) ++fields;
    FAIL() << "no download limit";
  } catch (const CQvnError& e) {
    EXPECT_EQ(e.GetCode(), 5605);
    // The number in brackets is the one given to the reader's constructor, here 3.
    EXPECT_EQ(e.GetMessage(), "[3] Download limit reached (5)");
  }
  EXPECT_EQ(reader.BlocksRead(), 6);
  // The fields of all six blocks come out before the exception, 120 in all.
  EXPECT_EQ(fields, 6u * 20u);
}

TEST(OvxSamplesReader, ShortLastBlockEndsTheRead) {
  ServedClip served(Spec(3), SideFile{}, Welcome("2", "7.07"), {}, "110A_NEWS.MXF", [](const std::filesystem::path& f) {
    // The third block's file is cut to 4096 bytes before the read. The reader takes this as the
    // end of the clip, not as an error, and leaves the block out of its count: 2 blocks, 40
    // fields.
    std::filesystem::resize_file(f / "b0002.blk", 4096);
  });
  qvn::testsupport::ScopedRoot root;
  COvxSamplesReader reader(Connect(served), 1);
  reader.OpenAtField(served.clip.First(), 0, qvn::media::OvxVideoCodec::kMjpeg, 0);
  uint32_t fields = 0;
  int r = 0;
  while ((r = reader.ReadNextSamples()) == 0) ++fields;
  EXPECT_EQ(r, 1);
  EXPECT_EQ(fields, 40u);
  EXPECT_EQ(reader.BlocksRead(), 2);
}

TEST(OvxSamplesReader, RefusedBlockEndsTheReadAndGoesBackToThePool) {
  qvn::testsupport::TempDir other;
  ClipSpec alienSpec = Spec(1);
  // The foreign block holds fields from 90000 on, far from the clip's own, so the reader can tell
  // that it does not belong.
  alienSpec.firstField = 90000;
  BuildClip(other.File("alien"), alienSpec);
  ServedClip served(Spec(4), SideFile{}, Welcome("2", "7.07"),
                    {"--alien-block", other.File("alien/b0000.blk").string() + ",1,1"});
  qvn::testsupport::ScopedRoot root;
  COvxSamplesReader reader(Connect(served), 1);
  reader.OpenAtField(served.clip.First(), 0, qvn::media::OvxVideoCodec::kMjpeg, 0);
  {
    // Two spare buffers of the block size, so that a buffer kept by a refused
    // read shows as one less in the pool.
    auto a = GetBlockPool().AllocateBlock(0x200000);
    auto b = GetBlockPool().AllocateBlock(0x200000);
  }
  const uint32_t before = GetBlockPool().GetFreeBlockCount();
  // With an empty pool the comparison at the end could not show a buffer that was kept.
  ASSERT_GE(before, 1u);
  uint32_t fields = 0;
  int r = 0;
  while ((r = reader.ReadNextSamples()) == 0) ++fields;
  EXPECT_EQ(r, 1);
  EXPECT_EQ(fields, 20u) << "the first block only";
  EXPECT_EQ(reader.BlocksRead(), 1);
  // The same count as before the reads means that the refused block's buffer went back to the
  // pool.
  EXPECT_EQ(GetBlockPool().GetFreeBlockCount(), before);
}

TEST(OvxSamplesReader, FieldOutsideTheBlocksReadFails) {
  ServedClip served(Spec(2), SideFile{}, Welcome("2", "7.07"));
  qvn::testsupport::ScopedRoot root;
  COvxSamplesReader reader(Connect(served), 9);
  // The server starts at the block holding the first field; an earlier field is not in it.
  try {
    // The exception comes from opening, not from a later read: field 900 is compared with the
    // first block, 1000 up to but not including 1020, which is how the message writes the range.
    reader.OpenAtField(served.clip.First() - 100, 0, qvn::media::OvxVideoCodec::kMjpeg, 0);
    FAIL() << "opened outside the clip";
  } catch (const CQvnError& e) {
    EXPECT_EQ(e.GetCode(), 8015);
    EXPECT_EQ(e.GetMessage(), "[9] Requested field [900] out of Ovx block read [1000, 1020[!");
  }
}

}  // namespace
