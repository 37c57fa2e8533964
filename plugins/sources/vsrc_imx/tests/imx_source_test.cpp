#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formathandlers/decoders/tests/M2VTestSupport.h"
#include "imaging/frame/FourCC.h"
#include "plugins/sources/framework/SourceLog.h"
#include "plugins/sources/framework/tests/SourceTestSupport.h"
#include "plugins/sources/readers/SourceReaders.h"
#include "plugins/sources/readers/tests/ScriptedReader.h"
#include "plugins/sources/vsrc_imx/ImxFrame.h"
#include "plugins/sources/vsrc_imx/ImxSource.h"
#include "sim/ovxftp/OvxFtpClipMaker.h"
#include "sim/testpeers/peer_process.h"
#include "testsupport/SourcePictures.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

using qvn::media::MediaFile;

namespace ts = qvn::testsupport;
using namespace qvn::testsupport::pictures;
using sourcetest::Bytes;
using sourcetest::ScriptedReader;

namespace {

template <typename S>
struct Owner {
  S* s;
  ~Owner() { s->SelfDelete(); }
  S* operator->() const { return s; }
};

constexpr int kFrames = 4;
const std::string kD10Video =
    ts::Mpeg2CbrVideo() + "-pix_fmt yuv422p -g 1 -b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000 "
    "-rc_init_occupancy 2000000 -intra_vlc 1 -non_linear_quant 1 -q:v 1 -qmin 1 -qmax 12 -dc 10 -ps 1 "
    "-flags +ildct+ilme -top 1";

std::string Pattern(int frames) {
  return "-f lavfi -i testsrc2=size=720x608:rate=25 -frames:v " + std::to_string(frames) + " ";
}

class ScriptedNavigator : public CVideoImxNavigator {
 public:
  ScriptedNavigator(std::shared_ptr<ScriptedReader> reader, MediaFileType type)
      : m_reader(std::move(reader)), m_type(type) {}
  uint32_t requestedFlags = 0;

 protected:
  MediaFileType Identify(const std::string&, qvn::media::VideoDataType* kind) override {
    *kind = qvn::media::VideoDataType::kImx50;
    return m_type;
  }
  std::shared_ptr<CVrkDataReader> CreateReader(const VrkDataReader::MediaInfo& info, int32_t kind) override {
    EXPECT_EQ(kind, 1);
    requestedFlags = info.flags;
    return m_reader;
  }

 private:
  std::shared_ptr<ScriptedReader> m_reader;
  MediaFileType m_type;
};

class ScriptedSource : public CBufferizedVideoImxDecoder {
 public:
  explicit ScriptedSource(std::unique_ptr<ScriptedNavigator> navigator)
      : CBufferizedVideoImxDecoder("test", std::move(navigator)) {}
};

class ImxSource : public ::testing::Test {
 protected:
  // D-10 pictures as ffmpeg codes them, and ffmpeg's decode of them.
  void MakePictures(int frames) {
    const std::string es = dir.FileString("d10.m2v");
    ts::Ffmpeg(Pattern(frames) + kD10Video + " -f mpeg2video '" + es + "'");
    pictures = m2vtest::SplitMpegPictures(m2vtest::ReadBytes(es));
    ref = Decode(es, 720, 608);
  }
  ts::TempDir dir;
  std::vector<Bytes> pictures;
  Reference ref;
};

// A private block of N 128-byte units.
Bytes PrivateBlock(uint16_t units) {
  Bytes b(size_t(units) * 128, 0x5A);
  b[0] = 0xFF, b[1] = 0xFE, b[2] = 0xFD, b[3] = 0xFC;
  b[6] = uint8_t(units >> 8), b[7] = uint8_t(units);
  return b;
}

Bytes Klv(const Bytes& value, uint32_t claimed) {
  Bytes b = {0x06, 0x0E, 0x2B, 0x34, 1, 2, 1, 1, 0x0D, 1, 3, 1, 0x18, 1, 2, 1, 0x83};
  b.push_back(uint8_t(claimed >> 16));
  b.push_back(uint8_t(claimed >> 8));
  b.push_back(uint8_t(claimed));
  b.insert(b.end(), value.begin(), value.end());
  return b;
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(ImxSource, DecodesD10MxfLikeFfmpegFieldByField) {
  const std::string path = dir.FileString("d10.mxf");
  ts::Ffmpeg(Pattern(kFrames) + kD10Video + " -f mxf_d10 '" + path + "'");
  const Reference mxf = Decode(path, 720, 608);
  ASSERT_EQ(mxf.Frames(), size_t(kFrames));
  struct Case {
    const char* options;
    int fieldLines, firstLine;
    int targetsPerFrame;
  };
  // The blanking lines above the picture are cut unless the whole coded height is asked;
  // skip field gives the first field of each frame.
  for (const Case& c : {Case{"", 288, 32, 2}, Case{"--FULLRES", 304, 0, 2}, Case{"-skipfield", 288, 32, 1}}) {
    SCOPED_TRACE(c.options);
    Owner<CBufferizedVideoImxDecoder> source{new CBufferizedVideoImxDecoder("test")};
    ASSERT_TRUE(source->Open(path.c_str(), c.options));
    const MediaFileType type = source->Navigator().FileType();
    EXPECT_TRUE(type == MediaFile::kImx || type == MediaFile::kMxfOp1aImx) << type;
    EXPECT_EQ(source->Navigator().HasTwoFields(), c.targetsPerFrame == 2 ? 1 : 0);
    CTimeCode in, out;
    ASSERT_EQ(source->GetTcIn(&in, &out, nullptr), 0);
    ASSERT_EQ(out.GetFieldCount() - in.GetFieldCount(), uint32_t(2 * kFrames));
    CTimeCode reached;
    ASSERT_EQ(source->GotoStart(&reached), 0);
    ASSERT_EQ(source->Preload(kFrames, AVSource::Forward), 0);
    for (int n = 0; n < kFrames; ++n) {
      for (int k = 0; k < c.targetsPerFrame; ++k) {
        SCOPED_TRACE(n * 10 + k);
        const CTimeCode tc(in.GetFieldCount() + uint32_t(2 * n + k), in.GetVideoSystem());
        CVideoTarget* t = source->LockVideoTarget(&tc, 0);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->timeCode, tc);
        const Quality q = Compare(t, mxf, size_t(n), c.firstLine + k, 2, c.fieldLines, c.fieldLines);
        EXPECT_GE(q.luma, 40.0);
        EXPECT_GE(q.chroma, 40.0);
        source->UnlockVideoTarget();
      }
    }
    EXPECT_TRUE(source->IsEndReached());
  }
}

TEST_F(ImxSource, UnwrapsKlvAndPrivateBlocksAndRefusesMalformedUnits) {
  MakePictures(1);
  ASSERT_EQ(pictures.size(), 1u);
  const Bytes& bare = pictures[0];
  const uint32_t n = uint32_t(bare.size());
  Bytes noHeader(bare.begin() + 12, bare.end());
  Bytes zeroBlock = PrivateBlock(1);
  zeroBlock[6] = zeroBlock[7] = 0;
  Bytes longBlock = PrivateBlock(1);
  longBlock[7] = 200;  // more than the unit holds
  struct Case {
    const char* name;
    Bytes unit;
    int result;
  };
  const Case cases[] = {
      {"bare", bare, 0},
      {"klv and blocks", Cat(Klv(Cat(Cat(PrivateBlock(2), PrivateBlock(1)), bare), 384 + n), Bytes(4, 0)), 0},
      {"klv with room after", Cat(Klv(bare, n), Bytes(4, 0)), 0},
      {"no sequence header", Cat(PrivateBlock(1), noHeader), 2},
      {"zero-length block", Cat(zeroBlock, bare), 2},
      {"block past the unit", Cat(longBlock, Bytes(100, 0)), 2},
      {"klv length past the data", Klv(bare, n + 1), 2},
      {"klv without room for the end code", Klv(bare, n - 2), 2},
      {"short block", Bytes{0xFF, 0xFE, 0xFD, 0xFC, 0, 0}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // What the fuzz target drives: the unwrapping alone.
    uint32_t offset = 0, length = 0;
    EXPECT_EQ(qvn::sources::imx::LocatePicture(c.unit.data(), uint32_t(c.unit.size()), 4, &offset, &length),
              c.result);
    auto reader = std::make_shared<ScriptedReader>(std::vector<Bytes>{c.unit}, VrkTbx::VS_PAL, 2);
    ScriptedNavigator nav(reader, MediaFile::kImx);
    ASSERT_EQ(nav.Open("clip", 0), 1);
    sourcetest::LogCapture log;
    CTimeCode tc;
    int info = -1;
    EXPECT_EQ(nav.GetNextFrame(&tc, &info), c.result);
    if (c.result == 0) {
      EXPECT_EQ(tc, CTimeCode(0u, VrkTbx::VS_PAL));
      EXPECT_EQ(info, 1);
      const CYUVFrame* f = nav.m_frame.GetFrame();
      ASSERT_NE(f->buffer, nullptr);
      ASSERT_EQ(f->TotalSize(), ref.FrameBytes());
      EXPECT_GE(Psnr(f->buffer, reinterpret_cast<const uint8_t*>(ref.bytes.data()), ref.FrameBytes()), 40.0);
    } else {
      EXPECT_NE(log.Text().find("GetNextFrame fails with error 2"), std::string::npos) << log.Text();
    }
  }
}

TEST_F(ImxSource, AFrameLargerThanTheBufferGrowsItOnceAndKeepsIt) {
  MakePictures(2);
  ASSERT_EQ(pictures.size(), 2u);
  const Bytes big = Cat(PrivateBlock(512), pictures[0]);  // 65536 bytes in front
  ASSERT_GT(big.size(), size_t(CVideoImxNavigator::kInitialBufferSize));
  auto reader = std::make_shared<ScriptedReader>(std::vector<Bytes>{big, pictures[1]}, VrkTbx::VS_PAL, 2);
  ScriptedNavigator nav(reader, MediaFile::kImx);
  ASSERT_EQ(nav.Open("clip", 0), 1);
  ASSERT_EQ(nav.GetNextFrame(nullptr, nullptr), 0);
  const size_t grown = (big.size() & ~size_t(0xFFFF)) + 65540;
  EXPECT_EQ(nav.BufferSize(), grown);
  ASSERT_EQ(nav.GetNextFrame(nullptr, nullptr), 0);
  EXPECT_EQ(nav.BufferSize(), grown);
  // Offered the buffer less the end code: the first size, the grown one, the kept one.
  EXPECT_EQ(reader->offered, (std::vector<uint32_t>{CVideoImxNavigator::kInitialBufferSize - 4, uint32_t(grown - 4),
                                                    uint32_t(grown - 4)}));
  ASSERT_EQ(nav.m_frame.GetFrame()->TotalSize(), ref.FrameBytes());
  EXPECT_GE(Psnr(nav.m_frame.GetFrame()->buffer, reinterpret_cast<const uint8_t*>(ref.bytes.data()) + ref.FrameBytes(),
                 ref.FrameBytes()),
            40.0);
}

TEST_F(ImxSource, LaterSuperMotionPhasesStayCompressedUntilLocked) {
  MakePictures(2);
  ASSERT_EQ(pictures.size(), 2u);
  constexpr int kPhases = 3;
  std::vector<Bytes> units;
  for (int frame = 0; frame < 2; ++frame)
    for (int phase = 0; phase < kPhases; ++phase) units.push_back(pictures[size_t((frame + phase) % 2)]);
  auto reader = std::make_shared<ScriptedReader>(units, VrkTbx::VS_PAL, 2, kPhases);
  // A maker's IMX clip: the phases come from its picture format.
  Owner<ScriptedSource> source{new ScriptedSource(std::make_unique<ScriptedNavigator>(reader, MediaFile::kVrkImx))};
  ASSERT_TRUE(source->Open("clip", nullptr));
  ASSERT_EQ(source->Navigator().Phases(), kPhases);
  CTimeCode reached;
  ASSERT_EQ(source->GotoStart(&reached), 0);
  ASSERT_EQ(source->Preload(2, AVSource::Forward), 0);
  CTimeCode first, last;
  char map[kVideoSourceMapSize];
  const CTimeCode start(0u, VrkTbx::VS_PAL);
  ASSERT_TRUE(source->LockRange(&first, &last, map, &start));
  source->UnlockRange();
  // Per frame: the decoded pair of the first phase, then the two later phases' pairs kept compressed.
  EXPECT_EQ(std::string(map), "|_****-_****");

  CTimeCode phase1 = start;
  phase1.EnableHundredths(true);
  phase1.SetHundredths(33);
  CTimeCode phase2 = phase1;
  phase2.SetHundredths(66);
  phase2.AddFields(1);  // the second field of the third phase
  for (const CTimeCode& tc : {phase1, phase2}) {
    SCOPED_TRACE(tc.GetHundredths());
    CVideoTarget* t = source->LockVideoTarget(&tc, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->timeCode.GetFieldCount(), tc.GetFieldCount());
    EXPECT_EQ(t->timeCode.GetHundredths(), tc.GetHundredths());
    // Phase p of frame 0 holds picture p % 2; the second field is the odd active lines.
    const size_t picture = size_t(tc.GetHundredths() == 33 ? 1 : 0);
    const Quality q = Compare(t, ref, picture, 32 + (tc.IsSecondField() ? 1 : 0), 2, 288, 288);
    EXPECT_GE(q.luma, 40.0);
    EXPECT_GE(q.chroma, 40.0);
    source->UnlockVideoTarget();
  }
  ASSERT_TRUE(source->LockRange(&first, &last, map, &start));
  source->UnlockRange();
  // The second phase's pair is labelled from the order: the first target 2, the second 1.
  EXPECT_EQ(std::string(map), "|_|-|_-_****");
}

// A planar 4:2:2 picture whose lines carry their numbers.
void Numbered(CYUVFrame& f, int width, int height) {
  ASSERT_EQ(f.MemAlloc(uint16_t(width), uint16_t(height), 2, fourcc::YYUV), 0);
  for (int y = 0; y < height; ++y) std::memset(f.buffer + size_t(y) * size_t(width), y & 0xFF, size_t(width));
}

TEST_F(ImxSource, HighDefinitionFramesAreWholeUnlessFullResolution) {
  MakePictures(1);
  struct Case {
    const char* options;
    bool compressed;
    int firstLines, firstKind;
  };
  const Case cases[] = {
      {nullptr, false, 720, 3},
      {nullptr, true, 720, 3},
      {"--fullres", false, 360, 1},
      {"--fullres", true, 360, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.options != nullptr ? c.options : "") + (c.compressed ? " compressed" : " decoded"));
    auto reader = std::make_shared<ScriptedReader>(pictures, VrkTbx::VS_FIELD_PAL, 1);
    Owner<ScriptedSource> source{new ScriptedSource(std::make_unique<ScriptedNavigator>(reader, MediaFile::kImx))};
    ASSERT_TRUE(source->Open("clip", c.options));
    CVideoTarget frame(new CVideoFrameInfos());
    Numbered(*frame.GetFrame(), 1280, 720);
    frame.timeCode = CTimeCode(0u, VrkTbx::VS_FIELD_PAL);
    if (c.compressed) {
      const uint32_t length = 1000;
      std::memcpy(frame.GetFrame()->buffer, &length, 4);
      frame.GetFrame()->fourCC = CVsrc_imxDecoder::kCompressedFourCC;
    }
    CVideoTarget first(new CVideoFrameInfos());
    CVideoTarget second(new CVideoFrameInfos());
    ASSERT_EQ(source->UnpackIMXFields(&frame, &first, &second, 1), 0);
    const CYUVFrame* f = first.GetFrame();
    ASSERT_NE(f->buffer, nullptr);
    EXPECT_EQ(f->height, c.firstLines);
    if (c.compressed) {
      EXPECT_EQ(f->fourCC, CVsrc_imxDecoder::kCompressedFourCC);
      EXPECT_EQ(first.GetInfos()->pictureStructure, c.firstKind);
      EXPECT_EQ(std::memcmp(f->buffer, frame.GetFrame()->buffer, 1004), 0);
    } else {
      // Nothing cut: the first line is line 0, the next kept line 1 (whole) or 2 (a field).
      EXPECT_EQ(f->buffer[0], 0);
      EXPECT_EQ(f->buffer[1280], c.firstLines == 720 ? 1 : 2);
    }
  }
}

TEST_F(ImxSource, AShortPictureForItsSystemIsNotCropped) {
  MakePictures(1);
  auto reader = std::make_shared<ScriptedReader>(pictures, VrkTbx::VS_PAL, 2);
  Owner<ScriptedSource> source{new ScriptedSource(std::make_unique<ScriptedNavigator>(reader, MediaFile::kImx))};
  ASSERT_TRUE(source->Open("clip", nullptr));
  // 512 coded lines in a 576-line system: no blanking to cut, every line kept.
  CVideoTarget frame(new CVideoFrameInfos());
  Numbered(*frame.GetFrame(), 720, 512);
  frame.timeCode = CTimeCode(0u, VrkTbx::VS_PAL);
  CVideoTarget first(new CVideoFrameInfos());
  CVideoTarget second(new CVideoFrameInfos());
  ASSERT_EQ(source->UnpackIMXFields(&frame, &first, &second, 1), 0);
  for (CVideoTarget* t : {&first, &second}) {
    ASSERT_NE(t->GetFrame()->buffer, nullptr);
    EXPECT_EQ(t->GetFrame()->height, 256);
  }
  EXPECT_EQ(first.GetFrame()->buffer[0], 0);
  EXPECT_EQ(second.GetFrame()->buffer[0], 1);
}

TEST_F(ImxSource, OptionTokensGoIntoThisSourcesReaderRequests) {
  MakePictures(1);
  struct Case {
    const char* options;
    bool superMotion, legacy;
  };
  for (const Case& c : {Case{nullptr, true, false}, Case{"-nosm", false, false},
                        Case{"x -NoSMOKE -forcelegacyX", false, true}, Case{"-skipfield-NoSM", true, false}}) {
    SCOPED_TRACE(c.options != nullptr ? c.options : "(none)");
    auto reader = std::make_shared<ScriptedReader>(pictures, VrkTbx::VS_PAL, 2);
    auto navigator = std::make_unique<ScriptedNavigator>(reader, MediaFile::kImx);
    ScriptedNavigator* nav = navigator.get();
    Owner<ScriptedSource> source{new ScriptedSource(std::move(navigator))};
    ASSERT_TRUE(source->Open("clip", c.options));
    EXPECT_EQ((nav->requestedFlags & qvn::sources::kReaderSuperMotion) != 0, c.superMotion);
    EXPECT_EQ((nav->requestedFlags & qvn::sources::kReaderForceLegacy) != 0, c.legacy);
    // Whole-token options do not match inside another token.
    EXPECT_FALSE(nav->IsSkipField());
  }
}

TEST_F(ImxSource, DecodesAServerClipOverFtpLikeFfmpeg) {
  MakePictures(kFrames);
  ASSERT_EQ(pictures.size(), size_t(kFrames));
  ASSERT_EQ(ref.Frames(), size_t(kFrames));
  // Stored bare, or as D-10 essence elements (KLV with the end code after).
  for (const bool klv : {false, true}) {
    SCOPED_TRACE(klv ? "klv" : "bare");
    const ts::TempDir clip;
    std::vector<std::string> units;
    for (const Bytes& p : pictures) {
      const Bytes u = klv ? Cat(Klv(p, uint32_t(p.size())), Bytes(4, 0)) : p;
      units.emplace_back(u.begin(), u.end());
    }
    ovxftp::ClipLayout layout;  // IMX 50, 625 lines, one unit per frame
    layout.videoStandard = 2;
    layout.videoFormat = 4;
    layout.width = 720;
    layout.height = 608;
    const auto ranges = ovxftp::WriteClipBlocks(clip.FileString("blocks"), layout, units);
    ovxftp::ClipTable table;
    table.videoFormat = 1;  // SD PAL interlaced
    table.compression = 2;  // IMX
    table.in = ranges.front().first;
    table.out = ranges.back().second;
    clip.WriteFile("side.xml", ovxftp::ClipTableText(table));
    auto sim = qvn::testpeers::PeerProcess::StartAnnouncing(
        {{QVN_OVXFTP_SIM, "--welcome", "220 Vrk FTP Server B: 2 (v) 7.07 (tv) 12", "--block-clip",
          "/Seq/000110A.CLP=" + clip.FileString("blocks"), "--put", "/Seq/000110A.XML=" + clip.FileString("side.xml"),
          "--seq", "5=" + std::to_string(table.in) + "," + std::to_string(table.out) + ",0,0,0"}});
    const std::string url = "ftp://ovx:ovx@127.0.0.1:" + std::to_string(sim.Port()) + "/Seq/000110A.CLP";

    Owner<CBufferizedVideoImxDecoder> source{new CBufferizedVideoImxDecoder("test")};
    ASSERT_TRUE(source->Open(url.c_str(), nullptr));
    EXPECT_EQ(source->Navigator().FileType(), MediaFile::kOvxFtp);
    EXPECT_EQ(source->Navigator().HasTwoFields(), 1);
    CTimeCode in, out;
    ASSERT_EQ(source->GetTcIn(&in, &out, nullptr), 0);
    EXPECT_EQ(in.GetFieldCount(), table.in);
    ASSERT_EQ(out.GetFieldCount() - in.GetFieldCount(), uint32_t(2 * kFrames));
    auto check = [&](int n) {
      // The blanking lines above the picture are cut: fields of 288 lines from line 32.
      ExpectFrameFields(source, in, ref, n, 32, 288);
    };
    ASSERT_NO_FATAL_FAILURE(sourcetest::PlayForwardThenBackward(source, kFrames, check));
  }
}

}  // namespace
