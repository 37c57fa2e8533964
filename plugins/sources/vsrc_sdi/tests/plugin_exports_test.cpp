/*
 * Loads the SDI and colour plug-ins as shared libraries and uses them through three exported
 * functions: version number, version text and creation. Each source made this way is then opened,
 * played to its first picture, closed and deleted.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vrkdatareader/targets/VideoSource.h"
#include "testsupport/SdiFile.h"
#include "testsupport/testsupport.h"

namespace {

// The plug-ins as a host loads them: by their exports only. Like the hosts,
// the test keeps a plug-in loaded until the process ends (its toolbox log
// lives as long).
struct Module {
  explicit Module(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
  template <typename Fn>
  Fn Find(const char* name) const {
    return reinterpret_cast<Fn>(dlsym(handle, name));
  }
  void* handle;
};

TEST(SourcePluginExports, VersionAndCreation) {
  qvn::testsupport::TempDir dir;
  const auto sdi = dir.File("take.sdi");
  qvn::testsupport::WriteSdiFile(sdi, 2);
  struct Case {
    const char* module;
    // One path is a real file written above; the other is a plain name that the colour source
    // takes in place of a file.
    std::string path;
  } cases[] = {{QVN_VSRC_SDI, sdi.string()}, {QVN_VSRC_COLOR, "YUV_16_128_128"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    Module m(c.module);
    // Checked before any lookup, because on Linux dlsym with a null handle searches the program's
    // own symbols.
    ASSERT_NE(m.handle, nullptr) << dlerror();
    auto version = m.Find<GetCodecVersionFn>(kGetCodecVersionExport);
    auto text = m.Find<GetCodecVersionStringFn>(kGetCodecVersionStringExport);
    auto create = m.Find<CreateVideoSourceFn>(kCreateVideoSourceExport);
    ASSERT_NE(version, nullptr);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(create, nullptr);
    // One byte for each part of the text below: 5, 2, 7 and 0x87, which is 135.
    EXPECT_EQ(version(), 0x05020787u);

    // The text has nine characters and needs a tenth byte for its terminator, so nine are too few.
    char nine[9];
    std::memset(nine, '#', sizeof(nine));
    EXPECT_EQ(text(nine, sizeof(nine)), nullptr);
    EXPECT_EQ(std::string(nine, sizeof(nine)), std::string(9, '#'));  // nothing written
    char ten[10];
    const char* answer = text(ten, sizeof(ten));
    ASSERT_NE(answer, nullptr);
    EXPECT_NE(answer, ten);  // the plug-in's own copy
    EXPECT_STREQ(answer, "5.2.7.135");
    EXPECT_STREQ(ten, "5.2.7.135");

    IVideoSource* source = create(nullptr, "exports");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->m_text, "exports");
    ASSERT_TRUE(source->Open(c.path.c_str(), nullptr));
    CTimeCode reached;
    EXPECT_EQ(source->GotoStart(&reached), 0);
    CVideoTarget* target = source->LockVideoTarget(&reached, 0);
    ASSERT_NE(target, nullptr);
    EXPECT_NE(target->GetFrame()->buffer, nullptr);
    EXPECT_EQ(target->GetFrame()->width, 720);
    source->UnlockVideoTarget();
    source->Close();
    // Close ends the playing but leaves the object alive, so it must still be deleted.
    EXPECT_FALSE(source->IsOpen());
    source->SelfDelete();
  }
}

}  // namespace
