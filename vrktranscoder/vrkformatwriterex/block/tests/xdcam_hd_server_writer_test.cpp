/*
 * Drives COvxFtpXDCAMHDWriter against a simulated FTP server and compares what arrives with what
 * was written. ffmpeg encodes a short MPEG-2 stream, SplitPictures cuts it into pictures, and the
 * tests that store video write these one by one between Initialize and CloseWriter. Received then
 * fetches the stored clip with a client of its own, and ReadGops unpacks its blocks into pictures
 * again for a byte comparison. The writer has to be closed before the clip is fetched, because the
 * last GOP is written at close.
 */
#include <gtest/gtest.h>

#include "ftp/tests/OvxSimPeer.h"
#include "mxfmeta/native/VrkMXFBlockReader.h"
#include "testsupport/media.h"
#include "vrkdatareader/essence/EssenceHelpers.h"
#include "vrktranscoder/vrkformatwriterex/block/OvxFtpXDCAMHDWriter.h"
#include "vrktranscoder/vrkformatwriterex/block/tests/BlockFileFixture.h"

#include <algorithm>
#include <cstring>

using namespace blockfile;

namespace {

// 8 MB, the block size the writer reports and the unit in which a received clip is taken apart; a
// complete clip is a whole number of these.
constexpr std::uint32_t kBlock = 0x800000;

struct Picture {
  Bytes bytes;
  int type = 0;  // 1 I, 2 P, 3 B
};

// The pictures of an MPEG-2 elementary stream, each with the sequence and
// GOP headers in front of it.
std::vector<Picture> SplitPictures(const Bytes& es) {
  // START marks the first byte not yet given to a picture. It stays put while only headers pass,
  // so a sequence header and the GOP header after it end up in front of the picture that follows
  // them.
  std::vector<Picture> out;
  std::size_t start = 0;
  bool hasPicture = false;
  int type = 0;
  auto close = [&](std::size_t end) {
    if (hasPicture) out.push_back({Bytes(es.begin() + static_cast<std::ptrdiff_t>(start),
                                         es.begin() + static_cast<std::ptrdiff_t>(end)), type});
  };
  // Stops where the type byte at i + 5 could no longer be read; the bytes left over still reach
  // the last picture through the final close.
  for (std::size_t i = 0; i + 5 < es.size(); ++i) {
    if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1) continue;
    const std::uint8_t code = es[i + 3];
    // Sequence header, GOP header, picture and sequence end codes are the borders. Slice and
    // extension start codes pass by, since they belong to the picture they stand in.
    if (code == 0xB3 || code == 0xB8 || code == 0x00 || code == 0xB7) {
      if (hasPicture) {
        close(i);
        start = i;
        hasPicture = false;
      }
      if (code == 0x00) {
        hasPicture = true;
        type = (es[i + 5] >> 3) & 7;
      }
      // The sequence end code goes to no picture: the one before it was closed at i, and the next
      // starts four bytes on.
      if (code == 0xB7) start = i + 4;
    }
  }
  // The last picture has no start code after it that would close it.
  close(es.size());
  return out;
}

// 1080-line interlaced long GOP, short GOPs with two B pictures (open GOPs),
// cut so that it starts on the B pictures that follow its second I picture.
std::vector<Picture> OpenGopPictures(const qvn::testsupport::TempDir& dir) {
  const std::string es = dir.File("source.m2v").string();
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 40 -c:v mpeg2video -b:v 25M "
                           "-g 6 -bf 2 -flags +ilme+ildct -top 1 -f mpeg2video " + es);
  const auto text = qvn::testsupport::ReadFile(es);
  const auto all = SplitPictures(Bytes(text.begin(), text.end()));
  int seenI = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].type == 1 && ++seenI == 2) return std::vector<Picture>(all.begin() + static_cast<std::ptrdiff_t>(i) + 1, all.end());
  }
  ADD_FAILURE() << "the source has fewer than two I pictures";
  return {};
}

// Settings of a 1080-line interlaced 25 Hz clip at 50 Mb/s with four audio channels; a test for
// another format changes single fields of the copy it gets.
WriterInit XdcamInit() {
  WriterInit init;
  init.startTimecode = CTimeCode(10, 0, 0, 0, false, VrkTbx::VS_PAL);
  init.videoSystem = 3;
  init.bitRate = 50000000;
  init.aspectRatio = 3;
  init.width = 1920;
  init.height = 1080;
  init.audioChannels = 4;
  init.progressive = false;
  return init;
}

// Fetches a stored clip through a second client, so the check does not lean on the writer's own
// state. An open that fails gives an empty string.
std::string Received(const ovxtest::OvxSim& sim, const std::string& path) {
  ovxtest::TestOvxClient c;
  if (c.OpenOvxClip(sim.Server() + path, true) != 0) return {};
  if (c.OpenClipFile(kFtpTransferRetrieve, 0) != 0) return {};
  // Room for 16 blocks, 128 MB, is taken up front because the clip's length is not known yet; the
  // string is cut to the bytes that came afterwards.
  std::string data(16 * kBlock, '\0');
  std::uint32_t read = 0;
  c.FtpReadFileWithRate(data.data(), static_cast<std::uint32_t>(data.size()), &read, 0);
  c.CloseClip(false);
  data.resize(read);
  return data;
}

// One GOP as the receiver sees it. PICTURES holds the bare stream bytes, while TYPES runs parallel
// to it but comes from the map in the GOP record, so a wrong map shows even when the bytes are
// right.
struct ReceivedGop {
  std::vector<Bytes> pictures;
  std::vector<int> types;
  std::uint8_t closed = 0;
  std::uint32_t audioFields = 0;
};

// Big-endian number of N bytes, N being at most 4 before high bytes are shifted out: 00 02 00
// gives 512.
std::uint32_t Be(const std::uint8_t* p, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// The GOPs of a received clip: each GOP's stream (over one or two blocks)
// past its private-data slot, unwrapped from its KLV items.
std::vector<ReceivedGop> ReadGops(const std::string& clip) {
  std::vector<ReceivedGop> gops;
  const std::size_t blocks = clip.size() / kBlock;
  auto blockAt = [&](std::size_t b) { return reinterpret_cast<const std::uint8_t*>(clip.data() + b * kBlock); };
  // The data starts of all blocks are gathered first, because part of a GOP may lie in a block the
  // main loop has not reached yet.
  std::vector<std::uint32_t> dataStart(blocks, 0);
  for (std::size_t b = 0; b < blocks; ++b) {
    VrkMXFBlockReader r;
    if (r.SetBlockBuffer(blockAt(b), kBlock, 0) == 0 && r.GetDescriptor()) dataStart[b] = r.GetDescriptor()->GetDataStart();
  }
  for (std::size_t b = 0; b < blocks; ++b) {
    VrkMXFBlockReader r;
    EXPECT_EQ(r.SetBlockBuffer(blockAt(b), kBlock, 0), 0u) << "block " << b;
    const Bavd* d = r.GetDescriptor();
    if (!d) {
      ADD_FAILURE() << "block " << b << " has no descriptor";
      return gops;
    }
    for (int i = 0; i < d->GetRecordCount(); ++i) {
      const BavdGopRecord* rec = d->GetGopRecord(i);
      Bytes stream;
      auto take = [&](std::uint8_t index, std::uint32_t offset, std::uint32_t size) {
        // The part index counts from the block that holds the record: 0 is that block, 1 the one
        // after it.
        const std::size_t at = b + index;
        if (size == 0) return;
        // The sum is made in 64 bits, so a wrong offset or size cannot wrap round and slip under
        // the block limit.
        if (at >= blocks || dataStart[at] + std::uint64_t{offset} + size > kBlock) {
          ADD_FAILURE() << "GOP part outside the clip";
          return;
        }
        const std::uint8_t* p = blockAt(at) + dataStart[at] + offset;
        stream.insert(stream.end(), p, p + size);
      };
      take(rec->m_byPart1Index, rec->m_dwPart1Offset, rec->m_dwPart1Size);
      take(rec->m_byPart2Index, rec->m_dwPart2Offset, rec->m_dwPart2Size);
      ReceivedGop gop;
      gop.closed = rec->m_byFlagA;
      // The end field is exclusive, so the difference is a count: 15 interlaced pictures give 30.
      gop.audioFields = rec->m_dwEndField - rec->m_dwFirstField;
      std::size_t at = rec->m_dwHeaderSlot;
      // An item is a 16-byte key, the byte 0x83 announcing three length bytes, and the picture, so
      // 20 bytes stand before the data. A fill item follows: a picture of 1000 bytes with its key
      // at 0 ends at 1020, the fill's header ends at 1040, and 496 bytes of fill bring the next
      // key to 1536.
      while (at + 20 <= stream.size()) {
        EXPECT_EQ(0, std::memcmp(stream.data() + at, kKlvPictureElementKey, 16)) << "picture key at " << at;
        EXPECT_EQ(stream[at + 16], 0x83);
        const std::uint32_t len = Be(stream.data() + at + 17, 3);
        at += 20;
        if (at + len > stream.size()) {
          ADD_FAILURE() << "picture runs past its GOP";
          break;
        }
        gop.pictures.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                                  stream.begin() + static_cast<std::ptrdiff_t>(at + len));
        at += len;
        EXPECT_EQ(0, std::memcmp(stream.data() + at, kKlvFillKey, 16)) << "fill key";
        const std::uint32_t fill = Be(stream.data() + at + 17, 3);
        EXPECT_GE(fill, 1u);
        at += 20 + fill;
        EXPECT_EQ(at % 512, 0u) << "a picture item ends on a 512-byte boundary";
      }
      for (std::size_t k = 0; k < gop.pictures.size(); ++k) gop.types.push_back(rec->GetPictureType(static_cast<int>(k)));
      gops.push_back(std::move(gop));
    }
  }
  return gops;
}

COvxFtpFormatWriter::ClientFactory TestClients() {
  return [] { return std::make_unique<ovxtest::TestOvxClient>(); };
}
// Replaces the writer's pauses with nothing, so the tests do not sleep. It is set before Open to
// cover the pauses of the whole run.
void NoPauses(COvxFtpFormatWriter& w) { w.SetWait([](std::uint32_t) {}); }

TEST(OvxFtpXDCAMHDWriter, OpenGopStartArrivesAsGopBlocksWhosePicturesEqualTheSource) {
  ftptest::ScopedFtpRecovery flags(true);
  Sandbox box;
  const auto source = OpenGopPictures(box.dir);
  ASSERT_GT(source.size(), 12u);
  ASSERT_EQ(source.front().type, 3) << "the cut starts on B pictures";
  ovxtest::OvxSim sim;
  // Declared outside the inner scope because the clip is fetched under this name after the writer
  // that chose it is gone.
  std::string clipFile;
  {
    COvxFtpXDCAMHDWriter w(nullptr, nullptr, TestClients());
    NoPauses(w);
    w.Settings().umId = "XDCAM001";
    ASSERT_EQ(w.Open("ftp://" + sim.Server() + "/clips/"), 0);
    clipFile = w.Target().clipFile;
    ASSERT_EQ(w.Initialize(XdcamInit()), 0);
    EXPECT_EQ(w.GetBlockType(), 3);
    // 1920 samples a picture at 25 pictures a second make 48 kHz. The values run from 0 to 0.4975,
    // each channel shifted by 100 samples against the one before.
    std::vector<std::vector<float>> audio(4, std::vector<float>(1920));
    for (std::size_t c = 0; c < audio.size(); ++c)
      for (std::size_t s = 0; s < 1920; ++s) audio[c][s] = static_cast<float>((s + 100 * c) % 200) / 400.0f;
    float* channels[4] = {audio[0].data(), audio[1].data(), audio[2].data(), audio[3].data()};
    for (std::size_t i = 0; i < source.size(); ++i)
      ASSERT_EQ(w.WriteVideoFrame(source[i].bytes.data(), static_cast<std::uint32_t>(source[i].bytes.size()), channels,
                                  1920, 4),
                0)
          << "picture " << i;
    // Fields count as soon as a picture is accepted, so the total is complete before the close
    // that writes the last GOP.
    EXPECT_EQ(w.GetFieldsWritten(), 2 * source.size());
    w.CloseWriter();
    EXPECT_EQ(w.GetCloseResult(), 0);
  }
  const std::string clip = Received(sim, "/clips/" + clipFile);
  ASSERT_FALSE(clip.empty());
  ASSERT_EQ(clip.size() % kBlock, 0u);
  const auto gops = ReadGops(clip);
  ASSERT_GE(gops.size(), 2u);

  // The first GOP holds the B pictures of the open start, then the first I
  // picture's GOP; every later GOP starts on its I picture.
  std::size_t next = 0;
  for (std::size_t g = 0; g < gops.size(); ++g) {
    SCOPED_TRACE("GOP " + std::to_string(g));
    const auto& gop = gops[g];
    ASSERT_FALSE(gop.pictures.empty());
    EXPECT_EQ(gop.types.front(), g == 0 ? 3 : 1);
    EXPECT_EQ(gop.audioFields, 2 * gop.pictures.size());
    int iCount = 0;
    // NEXT runs on across the GOPs and is not reset, so a lost, repeated or swapped picture shows
    // as a difference from the source.
    for (std::size_t k = 0; k < gop.pictures.size(); ++k, ++next) {
      ASSERT_LT(next, source.size());
      EXPECT_EQ(gop.types[k], source[next].type) << "picture " << next;
      EXPECT_TRUE(gop.pictures[k] == source[next].bytes) << "picture " << next << " differs from the source";
      iCount += gop.types[k] == 1;
    }
    EXPECT_EQ(iCount, 1) << "one I picture per GOP";
  }
  EXPECT_EQ(next, source.size()) << "every picture arrived, the last GOP at close";
}

TEST(OvxFtpXDCAMHDWriter, ServersWithout8MBBlocksAreRefusedAtConnection) {
  ftptest::ScopedFtpRecovery flags(true);
  Sandbox box;
  // This welcome line is what makes the simulated server pass for one with 2 MB blocks; the other
  // keeps the simulator's default.
  ovxtest::OvxSim small({"--welcome", "220 Vrk FTP Server B: 2/2 (tv) 12"});
  ovxtest::OvxSim large;
  {
    COvxFtpXDCAMHDWriter w(nullptr, nullptr, TestClients());
    NoPauses(w);
    // An asterisk joins both servers in one target. Open accepts them; the unsuitable one is
    // dropped by Initialize, which succeeds as long as a client is left.
    ASSERT_EQ(w.Open("ftp://" + small.Server() + "*" + large.Server() + "/clips/"), 0);
    ASSERT_EQ(w.Initialize(XdcamInit()), 0);
    EXPECT_EQ(w.ClientCount(), 1u) << "the 2 MB server is dropped, the 8 MB one kept";
    EXPECT_EQ(w.GetBlockSize(), kBlock);
    w.CloseWriter();
  }
  {
    COvxFtpXDCAMHDWriter w(nullptr, nullptr, TestClients());
    NoPauses(w);
    ASSERT_EQ(w.Open("ftp://" + small.Server() + "/clips/"), 0);
    // With no client left Initialize fails, and the writer must still take a CloseWriter after
    // that.
    EXPECT_EQ(w.Initialize(XdcamInit()), -1);
    EXPECT_EQ(w.ClientCount(), 0u);
    w.CloseWriter();
  }
  EXPECT_EQ(ovxtest::Count(small.Commands(), "STOR"), 0u) << "nothing was stored on the refused server";
}

// I then P pictures only: one GOP of COUNT pictures in the given form.
std::vector<Picture> IntraThenP(const qvn::testsupport::TempDir& dir, int count, bool progressive) {
  // The two forms get different file names, so neither overwrites the other when a test makes both
  // in one directory.
  const std::string es = dir.File(progressive ? "p.m2v" : "i.m2v").string();
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc2=size=320x180:rate=25 -frames:v " + std::to_string(count) +
                           " -c:v mpeg2video -b:v 4M -g 100 -bf 0 " + (progressive ? "" : "-flags +ilme+ildct -top 1 ") +
                           "-f mpeg2video " + es);
  const auto text = qvn::testsupport::ReadFile(es);
  return SplitPictures(Bytes(text.begin(), text.end()));
}

TEST(OvxFtpXDCAMHDWriter, AGopLongerThanItsVideoSystemAllowsRefusesThePictureAndKeepsTheRest) {
  ftptest::ScopedFtpRecovery flags(true);
  Sandbox box;
  // One picture more than maxGop is written in each case. The samples are one picture's share of
  // 48 kHz: 48000 / 25 = 1920 and 48000 / 50 = 960.
  struct Case {
    const char* name;
    std::uint8_t videoSystem;
    std::int32_t height;
    std::uint32_t maxGop;
    std::uint32_t fieldsPerPicture;
    std::uint32_t samples;
  };
  for (const Case& c : {Case{"1080i 25", 3, 1080, 15, 2, 1920}, Case{"720p 50", 6, 720, 12, 1, 960}}) {
    SCOPED_TRACE(c.name);
    const auto source = IntraThenP(box.dir, static_cast<int>(c.maxGop) + 1, c.fieldsPerPicture == 1);
    ASSERT_EQ(source.size(), c.maxGop + 1);
    ASSERT_EQ(source.front().type, 1);
    ovxtest::OvxSim sim;
    std::string clipFile;
    {
      COvxFtpXDCAMHDWriter w(nullptr, nullptr, TestClients());
      NoPauses(w);
      ASSERT_EQ(w.Open("ftp://" + sim.Server() + "/clips/"), 0);
      clipFile = w.Target().clipFile;
      WriterInit init = XdcamInit();
      init.videoSystem = c.videoSystem;
      init.height = c.height;
      init.width = c.height == 720 ? 1280 : 1920;
      init.startTimecode = CTimeCode(10, 0, 0, 0, false, c.videoSystem == 6 ? VrkTbx::VideoSystem(6) : VrkTbx::VS_PAL);
      ASSERT_EQ(w.Initialize(init), 0);
      std::vector<std::vector<float>> audio(4, std::vector<float>(c.samples, 0.25f));
      float* channels[4] = {audio[0].data(), audio[1].data(), audio[2].data(), audio[3].data()};
      for (std::size_t i = 0; i < source.size(); ++i) {
        const int r = w.WriteVideoFrame(source[i].bytes.data(), static_cast<std::uint32_t>(source[i].bytes.size()),
                                        channels, c.samples, 4);
        // For 1080i the pictures 0 to 14 are taken and picture 15 is refused; for 720p the refused
        // one is picture 12.
        EXPECT_EQ(r, i < c.maxGop ? 0 : -1) << "picture " << i;
      }
      EXPECT_EQ(w.GetFieldsWritten(), c.maxGop * c.fieldsPerPicture) << "the refused picture moves no field";
      // The refusal leaves the gathered GOP intact, and the close writes it out as the clip's only
      // GOP.
      w.CloseWriter();
      EXPECT_EQ(w.GetCloseResult(), 0);
    }
    const auto gops = ReadGops(Received(sim, "/clips/" + clipFile));
    ASSERT_EQ(gops.size(), 1u);
    ASSERT_EQ(gops[0].pictures.size(), c.maxGop);
    EXPECT_EQ(gops[0].audioFields, c.maxGop * c.fieldsPerPicture);
    EXPECT_EQ(gops[0].closed, 1) << "ffmpeg's only GOP is closed";
    for (std::size_t k = 0; k < c.maxGop; ++k) EXPECT_TRUE(gops[0].pictures[k] == source[k].bytes) << k;
  }
}

TEST(OvxFtpXDCAMHDWriter, CloseAfterOnlyPicturesWithoutAnIPictureWritesNoGop) {
  ftptest::ScopedFtpRecovery flags(true);
  Sandbox box;
  const auto source = IntraThenP(box.dir, 6, false);
  ASSERT_EQ(source.size(), 6u);
  ovxtest::OvxSim sim;
  std::string clipFile;
  {
    COvxFtpXDCAMHDWriter w(nullptr, nullptr, TestClients());
    NoPauses(w);
    ASSERT_EQ(w.Open("ftp://" + sim.Server() + "/clips/"), 0);
    clipFile = w.Target().clipFile;
    ASSERT_EQ(w.Initialize(XdcamInit()), 0);
    for (std::size_t i = 1; i < source.size(); ++i)
      ASSERT_EQ(w.WriteVideoFrame(source[i].bytes.data(), static_cast<std::uint32_t>(source[i].bytes.size()), nullptr,
                                  0, 0),
                0);
    EXPECT_EQ(w.GetFieldsWritten(), 10u) << "a frame without audio still counts its fields";
    w.CloseWriter();
    // A second close must do no harm: the result read after it is still that of a good close.
    w.CloseWriter();
    EXPECT_EQ(w.GetCloseResult(), 0);
  }
  EXPECT_TRUE(ReadGops(Received(sim, "/clips/" + clipFile)).empty());
}

// Keeps the reports of level 2 as text followed by the code in brackets, the form in which the
// test searches for them.
class Reports : public VrkCommon::IReportHandler {
 public:
  void Report(std::int32_t level, const std::string& text, std::int32_t code) override {
    if (level == 2) errors.push_back(text + " [" + std::to_string(code) + "]");
  }
  std::vector<std::string> errors;
};

TEST(OvxFtpXDCAMHDWriter, CloseReportsALastGopTheBlockWriterCouldNotTake) {
  ftptest::ScopedFtpRecovery flags(true);
  Sandbox box;
  auto source = IntraThenP(box.dir, 2, false);
  ASSERT_EQ(source.size(), 2u);
  // The second picture becomes a D picture (coding type 4), which no GOP map holds.
  Bytes& p = source[1].bytes;
  // Looks for the picture start code 00 00 01 00, since headers may stand in front of it; the
  // assertion after the loop fails if there is none.
  std::size_t at = 0;
  while (at + 5 < p.size() && !(p[at] == 0 && p[at + 1] == 0 && p[at + 2] == 1 && p[at + 3] == 0)) ++at;
  ASSERT_LT(at + 5, p.size());
  // Only bits 5 to 3 change, so the neighbouring header fields in this byte stay as they were:
  // 0x57, a P picture, becomes 0x67.
  p[at + 5] = static_cast<std::uint8_t>((p[at + 5] & ~0x38) | (4 << 3));
  ovxtest::OvxSim sim;
  Reports reports;
  COvxFtpXDCAMHDWriter w(nullptr, nullptr, TestClients());
  NoPauses(w);
  // The writer gets a bare pointer, so the handler is declared before it and outlives it.
  w.SetReportHandler(&reports);
  ASSERT_EQ(w.Open("ftp://" + sim.Server() + "/clips/"), 0);
  ASSERT_EQ(w.Initialize(XdcamInit()), 0);
  // Both writes succeed, the altered one too: the failure comes out only when the close puts the
  // last GOP together.
  for (const auto& picture : source)
    ASSERT_EQ(w.WriteVideoFrame(picture.bytes.data(), static_cast<std::uint32_t>(picture.bytes.size()), nullptr, 0, 0), 0);
  w.CloseWriter();
  EXPECT_EQ(w.GetCloseResult(), -1);
  EXPECT_NE(std::find(reports.errors.begin(), reports.errors.end(), "Last XDCAM HD GOP not written [-1]"),
            reports.errors.end());
}


// A last GOP too long for what its block has left goes on into the next
// block: at close that block is sent too, and every picture arrives.
TEST(OvxFtpXDCAMHDWriter, ALastGopGoingOnIntoTheNextBlockArrivesWhole) {
  ftptest::ScopedFtpRecovery flags(true);
  Sandbox box;
  // 50 Mb/s: the third GOP of 12 pictures does not fit the first 8 MB block.
  const std::string es = box.dir.File("long.m2v").string();
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 34 " +
                           qvn::testsupport::Mpeg2CbrVideo() +
                           "-b:v 50M "
                           "-minrate 50M -maxrate 50M -bufsize 17825792 -g 12 -bf 2 -flags +ilme+ildct -top 1 "
                           "-f mpeg2video " + es);
  const auto text = qvn::testsupport::ReadFile(es);
  const auto source = SplitPictures(Bytes(text.begin(), text.end()));
  ASSERT_EQ(source.size(), 34u);
  ovxtest::OvxSim sim;
  std::string clipFile;
  {
    COvxFtpXDCAMHDWriter w(nullptr, nullptr, TestClients());
    NoPauses(w);
    w.Settings().umId = "XDCAM002";
    ASSERT_EQ(w.Open("ftp://" + sim.Server() + "/clips/"), 0);
    clipFile = w.Target().clipFile;
    ASSERT_EQ(w.Initialize(XdcamInit()), 0);
    std::vector<std::vector<float>> audio(4, std::vector<float>(1920));
    float* channels[4] = {audio[0].data(), audio[1].data(), audio[2].data(), audio[3].data()};
    for (std::size_t i = 0; i < source.size(); ++i)
      ASSERT_EQ(w.WriteVideoFrame(source[i].bytes.data(), static_cast<std::uint32_t>(source[i].bytes.size()), channels,
                                  1920, 4),
                0)
          << "picture " << i;
    w.CloseWriter();
    EXPECT_EQ(w.GetCloseResult(), 0);
  }
  const std::string clip = Received(sim, "/clips/" + clipFile);
  ASSERT_EQ(clip.size(), 2 * kBlock) << "the first block and the end of its last GOP";
  VrkMXFBlockReader last;
  ASSERT_EQ(last.SetBlockBuffer(reinterpret_cast<const std::uint8_t*>(clip.data()) + kBlock, kBlock, 0), 0u);
  ASSERT_NE(last.GetDescriptor(), nullptr);
  // The record of the continued GOP stays in the block where that GOP starts. This block carries
  // picture data but lists no GOP of its own, and ReadGops reaches the data through the record's
  // part index.
  EXPECT_EQ(last.GetDescriptor()->GetRecordCount(), 0);
  const auto gops = ReadGops(clip);
  std::size_t next = 0;
  for (const auto& gop : gops)
    for (const auto& picture : gop.pictures) {
      ASSERT_LT(next, source.size());
      EXPECT_TRUE(picture == source[next].bytes) << "picture " << next;
      ++next;
    }
  EXPECT_EQ(next, source.size());
}

}  // namespace
