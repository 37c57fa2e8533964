#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

// Every encoder plug-in of a process closes its encoder under one lock: the
// plug-ins bind its entry points in the one shared lock library, never in a
// copy of their own.
TEST(CodecLock, PlugInsLoadedTogetherShareOneLock) {
  const char* kLockName = "_ZN3qvn8platform5codec3kit21EncoderGlobalLockNameB5cxx11Ev";
  const char* kLockCtor = "_ZN3qvn8platform5codec3kit17EncoderGlobalLockC1Ev";
  void* found[2][2] = {};
  int i = 0;
  for (const char* plugin : {"enc_mpeg2.so", "enc_mp4.so"}) {
    SCOPED_TRACE(plugin);
    const std::string path = std::string(QVN_PLUGIN_DIR) + "/" + plugin;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    int j = 0;
    for (const char* symbol : {kLockName, kLockCtor}) {
      void* address = dlsym(module, symbol);
      ASSERT_NE(address, nullptr) << symbol;
      Dl_info where{};
      ASSERT_NE(dladdr(address, &where), 0);
      const std::string library = where.dli_fname;
      EXPECT_NE(library.find("libplatform_codec_lock.so"), std::string::npos) << library;
      found[i][j++] = address;
    }
    ++i;
  }
  EXPECT_EQ(found[0][0], found[1][0]);
  EXPECT_EQ(found[0][1], found[1][1]);
}
