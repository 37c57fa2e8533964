/*
 * Checks CMXFDVWriter by writing small MXF files into a temporary folder, closing the writer and
 * reading the bytes back at fixed offsets past the header template. The Writer fixture opens,
 * initializes and feeds it, and Sample picks one 16-bit sample out of an edit unit. Files are read
 * after CloseWriter, since closing completes a waiting frame. Two further cases use a data writer
 * that refuses, and a templates folder named in the registry.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "testsupport/testsupport.h"
#include "plugins/encoders/enc_dv/tests/dv_test_support.h"
#include "plugins/encoders/enc_dv/MXFDVWriter.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"

using qvn::testsupport::TempDir;

namespace {

using dvtest::Bytes;

// Members are built in this order and destroyed in reverse: path needs dir, and the folder
// outlives the writer with a file open in it. The 144000 bytes go with video system 3; the system
// 5 test assigns 120000 first.
struct Writer {
  TempDir dir{"qvn-dvcam-"};
  std::string path = dir.FileString("out.mxf");
  CMXFDVWriter w{std::make_shared<VrkFormatDataWriterFactoryImpl>(false), QVN_DVCAM_TEMPLATES};
  std::vector<std::uint8_t> frame = std::vector<std::uint8_t>(144000, 0x5A);
  int Start(std::uint8_t system = 3) {
    if (int rc = w.Open(path)) return rc;
    WriterInit init;
    init.videoSystem = system;
    return w.Initialize(init);
  }
  // The sample buffers die when Push returns, so sound left for a later unit survives only if the
  // writer keeps a copy. Zero samples go in as a null pointer with no channels.
  int Push(std::uint32_t samples, float value, std::uint32_t channels = 2) {
    std::vector<std::vector<float>> audio(channels, std::vector<float>(samples, value));
    std::vector<float*> p;
    for (auto& a : audio) p.push_back(a.data());
    return w.WriteVideoFrame(frame.data(), static_cast<std::uint32_t>(frame.size()), samples ? p.data() : nullptr,
                             samples, samples ? channels : 0);
  }
};

// The first edit unit starts right after the header template.
std::size_t HeaderSize() { return Bytes(std::string(QVN_DVCAM_TEMPLATES) + "DVCam_Header.MXF").size(); }

// The 20 bytes skipped are a 16-byte key and a 4-byte length; samples follow, low byte first. Unit
// 1, start 144896, i 499 gives 161280 + 144896 + 20 + 998 = 307194 past the header.
std::int16_t Sample(const std::string& file, std::size_t unit, std::size_t unitSize, std::uint32_t start, std::size_t i) {
  const std::size_t at = HeaderSize() + unit * unitSize + start + 20 + 2 * i;
  return static_cast<std::int16_t>(static_cast<std::uint8_t>(file[at]) | (static_cast<std::uint8_t>(file[at + 1]) << 8));
}

}  // namespace

TEST(MXFDVWriter, FramesWaitForTheirSoundAndSamplesSaturate) {
  Writer x;
  ASSERT_EQ(x.Start(), 0);
  EXPECT_EQ(x.w.MapAudioChannelCount(8), 4);
  EXPECT_EQ(x.Push(1000, 1.0f), 0);  // short of a unit: waits
  EXPECT_EQ(x.w.PendingFrames(), 1u);
  EXPECT_EQ(x.w.EditUnits(), 0u);
  // The calls add up to 3840 samples, 2 x 1920. Unit 0 takes the first call's 1000 and 920 of the
  // second, unit 1 the other 1920.
  EXPECT_EQ(x.Push(2840, -1.0f), 0);  // both frames now have their 1920 samples
  EXPECT_EQ(x.w.PendingFrames(), 0u);
  EXPECT_EQ(x.w.EditUnits(), 2u);
  x.w.CloseWriter();
  const std::string f = Bytes(x.path);
  EXPECT_EQ(Sample(f, 0, 161280, 144896, 0), 32767);
  EXPECT_EQ(Sample(f, 0, 161280, 144896, 999), 32767);
  EXPECT_EQ(Sample(f, 0, 161280, 144896, 1000), -32767);  // the second call's sound
  EXPECT_EQ(Sample(f, 1, 161280, 144896, 0), -32767);
  EXPECT_EQ(Sample(f, 1, 161280, 153088, 0), 0);  // channel 2 of two given: zeros
  // Header, two units, 512-byte footer.
  EXPECT_EQ(f.size(), HeaderSize() + 2u * 161280u + 512u);
}

TEST(MXFDVWriter, FramesWithoutSoundAreWrittenAtOnceAndClosingFlushesWithSilence) {
  Writer x;
  ASSERT_EQ(x.Start(), 0);
  EXPECT_EQ(x.Push(0, 0.0f), 0);
  EXPECT_EQ(x.w.EditUnits(), 1u);
  EXPECT_EQ(x.Push(500, 0.5f), 0);
  EXPECT_EQ(x.w.PendingFrames(), 1u);
  x.w.CloseWriter();
  const std::string f = Bytes(x.path);
  EXPECT_EQ(f.size(), HeaderSize() + 2u * 161280u + 512u);
  // 0.5 x 32767 = 16383.5, rounded to 16384.
  EXPECT_EQ(Sample(f, 1, 161280, 144896, 499), 16384);
  EXPECT_EQ(Sample(f, 1, 161280, 144896, 500), 0);  // topped up with silence
}

TEST(MXFDVWriter, NtscUnitsCycleTheirSampleCountsInAFixedSize) {
  Writer x;
  x.frame.assign(120000, 0x33);
  ASSERT_EQ(x.Start(5), 0);
  // The counts add up to 8008, five frames' worth of 48 kHz sound at 30000/1001 frames a second.
  // Pushed in the cycle's own order, they leave no frame waiting.
  for (std::uint32_t n : {1602u, 1601u, 1602u, 1601u, 1602u}) ASSERT_EQ(x.Push(n, 0.25f), 0);
  EXPECT_EQ(x.w.EditUnits(), 5u);
  x.w.CloseWriter();
  const std::string f = Bytes(x.path);
  EXPECT_EQ(f.size(), HeaderSize() + 5u * 135168u + 512u);
  // Each unit's first sound element length: 0x83 and samples x 2.
  const std::uint32_t want[] = {1602, 1601, 1602, 1601, 1602};
  for (std::size_t u = 0; u < 5; ++u) {
    // 17 passes the key and the 0x83 byte; the three length bytes after it run high to low, so
    // 1602 samples read 00 0C 84, or 3204.
    const std::size_t at = HeaderSize() + u * 135168 + 120832 + 17;
    const std::uint32_t len = (static_cast<std::uint8_t>(f[at]) << 16) | (static_cast<std::uint8_t>(f[at + 1]) << 8) |
                              static_cast<std::uint8_t>(f[at + 2]);
    EXPECT_EQ(len, want[u] * 2) << u;
  }
}

TEST(MXFDVWriter, RefusesAFrameLargerThanItsSlotAndMissingTemplates) {
  Writer x;
  ASSERT_EQ(x.Start(), 0);
  x.frame.assign(144001, 1);
  // A full unit of sound goes along, so the frame cannot merely wait and return 0.
  EXPECT_NE(x.Push(1920, 0.0f), 0);
  EXPECT_EQ(x.w.EditUnits(), 0u);
  x.w.CloseWriter();

  TempDir empty("qvn-dvcam-none-");
  CMXFDVWriter none(std::make_shared<VrkFormatDataWriterFactoryImpl>(false), empty.FileString("x/"));
  // A folder without templates falls back to those of the program.
  EXPECT_NE(none.TemplatesFolder(), empty.FileString("x/"));
}

namespace {

// Takes the header and then refuses every write.
class RefusingWriter : public IVrkDataWriter {
 public:
  int Open(const std::string&, std::uint32_t) override { return 0; }
  int Close() override { return 0; }
  int WriteData(const void*, std::uint32_t length, std::uint32_t& written) override {
    // The count belongs to one writer object. Initialize succeeds on it only if the whole header
    // goes out in a single WriteData.
    written = writes++ == 0 ? length : 0;
    return written == length ? 0 : -1;
  }
  int SeekPos(std::uint64_t) override { return 0; }
  bool IsOpen() const override { return true; }
  void DeleteFile(const std::string&) override {}
  std::string GetFileName() const override { return "refusing"; }
  void SetReportHandler(VrkCommon::IReportHandler*) override {}
  int writes = 0;
};

class RefusingFactory : public VrkFormatDataWriterFactoryImpl {
 public:
  RefusingFactory() : VrkFormatDataWriterFactoryImpl(false) {}
  using VrkFormatDataWriterFactoryImpl::CreateDataWriter;
  std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string&, std::uint32_t,
                                                   VrkCommon::IReportHandler*) override {
    return std::make_unique<RefusingWriter>();
  }
};

}  // namespace

// A refused edit unit fails the frame; it is not counted as written.
TEST(MXFDVWriter, ARefusedWriteFailsTheFrame) {
  CMXFDVWriter w(std::make_shared<RefusingFactory>(), QVN_DVCAM_TEMPLATES);
  ASSERT_EQ(w.Open("refused.mxf"), 0);
  WriterInit init;
  init.videoSystem = 3;
  ASSERT_EQ(w.Initialize(init), 0);
  std::vector<std::uint8_t> frame(144000, 1);
  // Without sound the frame is due at once, so the refusal shows in this call's result.
  EXPECT_NE(w.WriteVideoFrame(frame.data(), 144000, nullptr, 0, 0), 0);
  EXPECT_EQ(w.EditUnits(), 0u);
  w.CloseWriter();
}

TEST(MXFDVWriter, TemplatesFolderComesFromTheRegistryWhenNoneIsGiven) {
  qvn::testsupport::ScopedRoot root;
  const qvn::platform::Registry registry;
  auto key = registry.CreateKey(qvn::platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common");
  ASSERT_TRUE(key);
  std::string folder = QVN_DVCAM_TEMPLATES;
  folder.pop_back();  // the writer adds the separator
  ASSERT_TRUE(key->SetString("MXF Samples Path", folder));
  CMXFDVWriter w(std::make_shared<VrkFormatDataWriterFactoryImpl>(false), "");
  EXPECT_EQ(w.TemplatesFolder(), std::string(QVN_DVCAM_TEMPLATES));
}
