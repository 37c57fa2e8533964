// The program's gateway entry as the source plug-ins find it: this test
// program exports it as the program does, and a plug-in loaded on its own
// reads a clip the gateway simulator serves through it.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "vrkdatareader/targets/VideoSource.h"
#include "plugins/sources/framework/tests/SourceTestSupport.h"
#include "plugins/sources/readers/SourceReaders.h"
#include "testsupport/SourcePictures.h"
#include "vrkdatareader/essence/EssenceHelpers.h"
#include "vrkdatareader/ovx/tests/OvxSimFixture.h"

using qvn::media::MediaFile;

namespace {

using namespace ovxtest;
using namespace qvn::testsupport::pictures;

// A video source made by a plug-in loaded on its own, released by SelfDelete.
struct PluginSource {
  IVideoSource* s = nullptr;
  PluginSource() = default;
  PluginSource(const PluginSource&) = delete;
  PluginSource& operator=(const PluginSource&) = delete;
  ~PluginSource() {
    if (s != nullptr) s->SelfDelete();
  }
  IVideoSource* operator->() const { return s; }
};

class GatewayEntry : public OvxReaders {
 protected:
  // Loads `module` and asks its factory for a source named `name`.
  static void Create(const char* module, const char* name, PluginSource& out) {
    void* handle = dlopen(module, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto create = reinterpret_cast<CreateVideoSourceFn>(dlsym(handle, kCreateVideoSourceExport));
    ASSERT_NE(create, nullptr);
    out.s = create(nullptr, name);
    ASSERT_NE(out.s, nullptr);
  }
};

TEST_F(GatewayEntry, APluginReadsAGatewayClipThroughTheProgramsEntry) {
  ASSERT_EQ(qvn::sources::FindGatewayReaderEntry(), &QvnOpenGatewayReader);

  // Three interlaced DNxHD frames, stored as the server keeps them: one
  // trimmed field unit per file.
  constexpr int kFrames = 3;
  const std::string raw = m_dir.File("i1242.dnxhd").string();
  Ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " + std::to_string(kFrames) +
         " -vf setfield=tff -flags +ildct -c:v dnxhd -b:v 120M -pix_fmt yuv422p -f rawvideo '" + raw + "'");
  const Bytes stream = ToBytes(ReadFile(raw));
  const size_t fieldSize = stream.size() / (2 * kFrames);
  const auto folder = m_dir.MakeDir("fields");
  for (size_t i = 0; i < 2 * kFrames; ++i) {
    Bytes field(stream.begin() + static_cast<long>(i * fieldSize), stream.begin() + static_cast<long>((i + 1) * fieldSize));
    CDNxHDFieldPadding trim;
    field.resize(trim.TrimField(field.data(), field.size()));
    char name[32];
    std::snprintf(name, sizeof name, "%04zu.fld", i);
    std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(field.data()), static_cast<long>(field.size()));
  }
  Start(ClipText(600, 8, kHd1080, 1, 0, 2 * kFrames) + "stored { clip_number: 600 channel_folder: \"" +
        folder.string() + "\" }\n");
  const std::string address = Address(600);

  qvn::media::VideoDataType kind = qvn::media::VideoDataType::kUnknown;
  EXPECT_EQ(qvn::sources::IdentifySourceFile(address, &kind), MediaFile::kOvxLink);
  EXPECT_EQ(kind, qvn::media::VideoDataType::kDnxhd);

  const Reference ref = Decode(raw, 1920, 1080);
  ASSERT_EQ(ref.Frames(), size_t(kFrames));
  PluginSource owner;
  ASSERT_NO_FATAL_FAILURE(Create(QVN_VSRC_DNXHD, "gateway", owner));
  IVideoSource* source = owner.s;
  ASSERT_TRUE(source->Open(address.c_str(), nullptr));
  CTimeCode in, out;
  ASSERT_EQ(source->GetTcIn(&in, &out, nullptr), 0);
  EXPECT_EQ(out.GetFieldCount() - in.GetFieldCount(), uint32_t(2 * kFrames));
  auto check = [&](int n) {
    ExpectFrameFields(source, in, ref, n, 0, 540);
  };
  ASSERT_NO_FATAL_FAILURE(sourcetest::PlayForwardThenBackward(owner, kFrames, check));
  source->Close();

  // A clip-link file that does not describe the clip: the plug-in asks the
  // gateway for its codec before it chooses its reader.
  const auto link = m_dir.WriteFile("clip600.xml", "<?xml version=\"1.0\"?>\n<OvxLink><UmID>UMID600</UmID><IPAddress>127.0.0.1:" +
                                                       std::to_string(m_gateway.Port()) +
                                                       "</IPAddress><OvxNumber>1</OvxNumber><ClipNumber>600</ClipNumber>"
                                                       "<CameraId>A</CameraId></OvxLink>\n");
  PluginSource linkedOwner;
  ASSERT_NO_FATAL_FAILURE(Create(QVN_VSRC_DNXHD, "link", linkedOwner));
  IVideoSource* linked = linkedOwner.s;
  ASSERT_TRUE(linked->Open(link.string().c_str(), nullptr));
  ASSERT_EQ(linked->GetTcIn(&in, &out, nullptr), 0);
  EXPECT_EQ(out.GetFieldCount() - in.GetFieldCount(), uint32_t(2 * kFrames));
  ASSERT_NO_FATAL_FAILURE(sourcetest::PlayForwardThenBackward(linkedOwner, kFrames, [&](int n) {
    const CTimeCode tc(in.GetFieldCount() + uint32_t(2 * n), in.GetVideoSystem());
    CVideoTarget* t = linked->LockVideoTarget(&tc, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_GE(Compare(t, ref, size_t(n), 0, 2, 540, 540).luma, 40.0) << n;
    linked->UnlockVideoTarget();
  }));
  linked->Close();
}

// An M-JPEG clip (the server's own JPEG fields) through the M-JPEG plug-in:
// every field as ffmpeg decodes the same JPEG.
TEST_F(GatewayEntry, TheMJpegPlugInDecodesAGatewayClipsFields) {
  constexpr int kFields = 8;
  const auto folder = m_dir.MakeDir("jpeg");
  Ffmpeg("-f lavfi -i testsrc=size=192x144:rate=50 -frames:v " + std::to_string(kFields) +
         " -c:v mjpeg -q:v 5 -f image2 '" + folder.string() + "/%03d.jpg'");
  const std::string raw = m_dir.File("ref.yuv").string();
  Ffmpeg("-i '" + folder.string() + "/%03d.jpg' -f rawvideo -pix_fmt yuvj422p '" + raw + "'");
  Reference ref;
  ref.width = 192;
  ref.height = 144;
  ref.bytes = ReadFile(raw);
  ASSERT_EQ(ref.Frames(), size_t(kFields));
  for (const auto& e : std::filesystem::directory_iterator(folder)) ToServerJpeg(e.path());
  Start(ClipText(610, 1, kSd625, 1, 0, kFields) + "stored { clip_number: 610 channel_folder: \"" + folder.string() +
        "\" }\n");

  PluginSource owner;
  ASSERT_NO_FATAL_FAILURE(Create(QVN_VSRC_MJPEG, "gateway", owner));
  IVideoSource* source = owner.s;
  sourcetest::LogCapture log("vrkedit.videodecoder.vsrc_mjpeg");
  // The pictures are not of a standard size: nothing is cropped.
  ASSERT_TRUE(source->Open(Address(610).c_str(), "--fullres"));
  CTimeCode in, out;
  ASSERT_EQ(source->GetTcIn(&in, &out, nullptr), 0);
  ASSERT_EQ(out.GetFieldCount() - in.GetFieldCount(), uint32_t(kFields));
  CTimeCode reached;
  ASSERT_EQ(source->GotoStart(&reached), 0);
  ASSERT_EQ(source->Preload(kFields, AVSource::Forward), 0);
  for (uint32_t k = 0; k < kFields; ++k) {
    SCOPED_TRACE(k);
    const CTimeCode tc(in.GetFieldCount() + k, in.GetVideoSystem());
    CVideoTarget* t = source->LockVideoTarget(&tc, 0);
    ASSERT_NE(t, nullptr) << log.Text();
    EXPECT_EQ(t->timeCode, tc);
    const Quality q = Compare(t, ref, k, 0, 1, 144, 144);
    EXPECT_GE(q.luma, 40.0);
    EXPECT_GE(q.chroma, 35.0);
    source->UnlockVideoTarget();
  }
  source->Close();
}

}  // namespace
