// The plug-in as a host loads it: by its exports only, kept loaded to the end.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "vrkdatareader/targets/VideoSource.h"
#include "testsupport/testsupport.h"

namespace ts = qvn::testsupport;

namespace {

// Resolves the factory from the shared library, then drives the source through the interface it
// returns. A generated five-frame clip is opened, its range read, and the start picture locked
// under the timecode that GotoStart reports. The target is released before the source is closed,
// and the source destroys itself through SelfDelete.
TEST(Mp4PluginExports, OpensAProxyAndReportsItsRange) {
  void* handle = dlopen(QVN_VSRC_MP4, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto create = reinterpret_cast<CreateVideoSourceFn>(dlsym(handle, kCreateVideoSourceExport));
  ASSERT_NE(create, nullptr);
  ts::TempDir dir;
  const std::string path = dir.FileString("p2.mp4");
  ASSERT_TRUE(ts::RunShell("ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=25 -frames:v 5 -c:v mpeg4 "
                           "-bf 0 -brand mp42 -f mp4 '" + path + "'").Ok());
  IVideoSource* source = create(nullptr, "");
  ASSERT_NE(source, nullptr);
  ASSERT_TRUE(source->Open(path.c_str(), nullptr));
  CTimeCode in;
  CTimeCode out;
  bool flag = true;
  ASSERT_EQ(source->GetTcIn(&in, &out, &flag), 0);
  // Five frames at 25 Hz with two field counts each make a range of 10.
  EXPECT_EQ(out.GetFieldCount() - in.GetFieldCount(), 10u);
  CTimeCode reached;
  EXPECT_EQ(source->GotoStart(&reached), 0);
  CVideoTarget* t = source->LockVideoTarget(&reached, 2000);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->GetFrame()->width, 352);
  source->UnlockVideoTarget();
  source->Close();
  source->SelfDelete();
}

}  // namespace
