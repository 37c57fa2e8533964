/*
 * Covers the DVCPRO conversion in both directions and the way its frame geometry is worked out.
 * The first test shrinks encoded DIF frames to the server layout with CVrkDVCProHelper, restores
 * them through the format helper, and requires the readers' own CFormatFrameHelpers to give the
 * same bytes. The second drives CVrkDVCProHelper alone, with bare sizes, block IDs and made-up
 * buffers. There the analysis comes before the reordering, which depends on the geometry it finds.
 */
#include "mediavocab/codec/DVCProHelper.h"
#include "vrkdatareader/base/FrameHelpers.h"
#include "formathandlers/helpers/VrkFormatHelperEx.h"
#include "formathandlers/helpers/tests/ServerFrames.h"

#include <gtest/gtest.h>

#include <cstring>

#include "testsupport/media.h"

using namespace serverframes;

namespace {

// ffmpeg's DVCPRO frames to the server layout and back through the format
// helper decode to the source's pictures.
TEST(DvcproRoundTrip, ServerLayoutAndBackDecodesToTheSource) {
  // frameBytes is the size of a DIF frame and serverBytes what remains in the server layout: 28800
  // bytes fewer in the first row, 90000 fewer in the second. The kind is what the helper must
  // detect from the frame itself.
  const struct {
    const char* size;
    std::uint32_t frameBytes, serverBytes;
    int codec, kind;
  } cases[] = {{"720x576", 288000, 259200, 9, 3}, {"1440x1080", 576000, 486000, 7, 4}};
  for (const auto& c : cases) {
    qvn::testsupport::TempDir dir;
    const auto source = dir.File("src.dif");
    const auto r = qvn::testsupport::RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                 std::string("testsrc=size=") + c.size + ":rate=25", "-frames:v", "3",
                                                 "-pix_fmt", "yuv422p", "-c:v", "dvvideo", "-f", "rawvideo", source.string()});
    ASSERT_TRUE(r.Ok()) << r.err;
    const auto bytes = ReadBytes(source);
    ASSERT_EQ(bytes.size(), 3u * c.frameBytes);

    // Both helpers are made anew for each case, so the geometry found for one picture size cannot
    // carry over to the next, yet it is kept across the three frames.
    CVrkDVCProHelper toServer;
    auto helper = CVrkFormatHelperEx::Create(qvn::media::OvxVideoCodecOf(c.codec));
    std::string rebuilt;
    for (int f = 0; f < 3; ++f) {
      const std::uint8_t* frame = bytes.data() + f * c.frameBytes;
      // The buffer has exactly the expected server size, since ExtractDIFSequences is given a bare
      // pointer and no capacity; the size it reports is checked after the call.
      std::vector<std::uint8_t> server(c.serverBytes);
      std::uint32_t serverSize = 0;
      ASSERT_TRUE(toServer.ExtractDIFSequences(frame, c.frameBytes, server.data(), &serverSize)) << c.size;
      EXPECT_EQ(serverSize, c.serverBytes);
      EXPECT_EQ(toServer.GetFrameKind(), c.kind);
      auto container = zok::CreateSampleContainer();
      container->AddSample(ServerSample(zok::VCodecFamily_DV, server));
      ASSERT_EQ(helper->VrkToStandardFormat(container, 0), 0);
      const auto standard = OfVariant(*container, 2);
      ASSERT_EQ(standard.size(), 1u);
      const auto out = DataOf(standard[0]);
      ASSERT_EQ(out.size(), c.frameBytes);
      rebuilt.append(out.begin(), out.end());
      // Every video block comes back where it was.
      EXPECT_EQ(0, std::memcmp(out.data() + 560, frame + 560, 1200));
      // The readers' frame helpers give the same standard frame.
      CFormatFrameHelpers readers;
      // The analysis gives the output size and is called first on the same object; the reordering
      // then receives a buffer of that size along with its capacity.
      ASSERT_EQ(readers.AnalyseDVCProFrameSize(server.data(), serverSize, 3, 0), c.frameBytes);
      std::vector<std::uint8_t> viaReaders(c.frameBytes);
      ASSERT_TRUE(readers.ReorderDIFBlocks(server.data(), serverSize, 3, 0, viaReaders.data(), c.frameBytes));
      EXPECT_EQ(viaReaders, std::vector<std::uint8_t>(out.begin(), out.end()));
      // A capacity one 80-byte DIF block too small must be refused. This runs after the comparison
      // because viaReaders is passed as the output again.
      EXPECT_FALSE(readers.ReorderDIFBlocks(server.data(), serverSize, 3, 0, viaReaders.data(), c.frameBytes - 80));
    }
    qvn::testsupport::WriteFile(dir.File("rebuilt.dif"), rebuilt);
    // The frames are not compared byte for byte as a whole; outside the range checked above, it is
    // the decoded pictures that have to agree.
    EXPECT_EQ(qvn::testsupport::DecodedVideoMd5s(dir.File("rebuilt.dif").string(), "dv"),
              qvn::testsupport::DecodedVideoMd5s(source.string(), "dv"))
        << c.size;

    // A later frame shorter than the stream's geometry is refused, not read past.
    auto shortFrame = zok::CreateSampleContainer();
    // The same helper has already converted three good frames, so this reaches it with the
    // stream's geometry settled; one byte missing is enough for a failure.
    shortFrame->AddSample(ServerSample(zok::VCodecFamily_DV, std::vector<std::uint8_t>(c.serverBytes - 1, 0)));
    EXPECT_EQ(helper->VrkToStandardFormat(shortFrame, 0), 1);
  }
}

TEST(DvcproHelper, GeometryFromServerSizesAndBlockIds) {
  // Size and video system decide together. 432000 with system 3 gives kind 5 and one byte less
  // falls back to kind 3; 216000 gives kind 6 with system 6 but kind 3 with system 4. Kind -1
  // marks a size that must be refused.
  const struct {
    std::uint32_t size;
    std::uint8_t system;
    int kind;
  } cases[] = {{486000, 4, 4}, {432000, 3, 5}, {431999, 3, 3}, {216000, 6, 6}, {216000, 4, 3}, {200000, 3, -1}};
  for (const auto& c : cases) {
    CVrkDVCProHelper h;
    // The null frame shows that these cases are settled without looking at frame bytes. The helper
    // is new for each row, so no earlier geometry can help.
    const bool ok = h.AnalyseFrameSize(nullptr, c.size, c.system, 0);
    EXPECT_EQ(ok, c.kind >= 0) << c.size;
    if (ok) {
      EXPECT_EQ(h.GetFrameKind(), c.kind) << c.size;
    }
  }
  CVrkDVCProHelper unknown;
  // 486000 was accepted with system 4 above; without a video system the size alone is not enough.
  EXPECT_FALSE(unknown.AnalyseFrameSize(nullptr, 486000, CVrkDVCProHelper::kNoVideoSystem, 0));
  // In these three results the second argument is in the upper four bits, bit 3 is the low bit of
  // the first argument, and bit 2, the pair flag, is set for 0 and 1 but clear for 2. So (1, 2)
  // gives 0x20 + 0x0F = 0x2F.
  EXPECT_EQ(MakeDIFBlockId1(0, 1), 0x17);
  EXPECT_EQ(MakeDIFBlockId1(1, 2), 0x2F);
  EXPECT_EQ(MakeDIFBlockId1(2, 0), 0x03);

  // 720p: a server frame whose first block has the pair flag clear fills
  // channels 2 and 3; the output starts half-way.
  CVrkDVCProHelper p720;
  ASSERT_TRUE(p720.AnalyseFrameSize(nullptr, 216000, 6, 0));
  std::vector<std::uint8_t> server(216000, 0x33);
  server[1] = MakeDIFBlockId1(2, 0);
  ASSERT_TRUE(p720.ReorderDIFBlocks(server.data(), 216000));
  // 12 * 24000 is 288000, the same as the output length, so the output is the second half and the
  // first half is left for the other channel pair.
  EXPECT_EQ(p720.OutputStart(), p720.FrameBuffer() + 12 * 24000);
  EXPECT_EQ(p720.OutputLength(), 288000u);

  // A DIF frame whose sequences mix their block IDs is refused.
  std::vector<std::uint8_t> mixed(288000, 0);
  // Offset 144001 is byte 1 of the 80-byte block that starts at 144000, and 80 * 7 + 1 is byte 1
  // of block 7. The blocks before that one have 0 there, so 0x55 breaks the first sequence.
  mixed[3] = 0x80;
  mixed[144001] = 0x08;
  mixed[80 * 7 + 1] = 0x55;
  CVrkDVCProHelper analyse;
  EXPECT_FALSE(analyse.AnalyseDIFHeader(mixed.data(), 288000, 255));
  // A refused analysis must leave the geometry unknown, so that a caller cannot go on with a
  // half-set one.
  EXPECT_FALSE(analyse.GeometryKnown());
}

}  // namespace
