/*
 * Tests the four plug-in proxies for video effects, video transitions, audio effects and video
 * interpolators against a probe library that logs the calls it gets. The fixture gives the proxies
 * a folder with a copy of the probe, and opens that copy itself to read the log and the number of
 * live instances and to make creations fail. The tests load through proxies and compare the log
 * text, Live() and Held() with what each step should leave. The order of release is seen through
 * NoteHandles, which samples the open plug-in handles while an instance is going.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "mmemixer/fxproxy/MMEFxProxy.h"
#include "platform/plugin/Plugin.h"
#include "testsupport/testsupport.h"
#include "toolbox/refcount/SmartPointer.h"

namespace {

namespace plugin = qvn::platform::plugin;

// Handles held when the probe's last SelfDelete began.
long g_handlesAtSelfDelete = -1;
// The probe calls this as an instance's SelfDelete begins. A count that still includes the
// instance's own handle proves that its library goes after it; otherwise the code of SelfDelete
// would be unmapped while it runs.
void NoteHandles(const char*) { g_handlesAtSelfDelete = plugin::OpenPluginHandles(); }

// The expected log texts need addresses in the %p form. A 64-bit address fits well into 32
// characters, and snprintf cuts rather than overruns.
std::string Ptr(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

// A plug-in folder of its own per test, the one the proxies are given: the
// probe (a fresh copy, so its records start empty), a library without exports
// and one that is no library.
class FxProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(QVN_FX_PROBE, m_dir.File("fx_probe.so"));
    std::filesystem::copy_file(QVN_FX_NOEXPORTS, m_dir.File("fx_noexports.so"));
    m_dir.WriteFile("fx_broken.so", "not a library");
    // The baseline for Held(), taken before any proxy loads. The dlopen below does not go through
    // the plugin functions, so Held() can come back to 0 while m_probe is still open.
    m_handles = plugin::OpenPluginHandles();
    // Keep a reference of the test's own to reach the probe's records.
    m_probe = dlopen(m_dir.File("fx_probe.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m_probe, nullptr) << dlerror();
    // The proxies open the same file, for which dlopen gives the library already loaded, so a
    // callback set through the test's handle sees their instances too.
    Export<void (*)(void (*)(const char*))>("FxProbeOnSelfDelete")(&NoteHandles);
    g_handlesAtSelfDelete = -1;
  }
  // googletest runs this even after a failed ASSERT in SetUp, hence the null check. The plug-in
  // folder belongs to the whole process and is put back here in case a test ended before doing so.
  void TearDown() override {
    if (m_probe != nullptr) dlclose(m_probe);
    plugin::SetPluginFolder({});
  }
  std::vector<std::filesystem::path> Folders() const { return {m_dir.Path()}; }
  template <typename Fn>
  Fn Export(const char* name) {
    // dlsym gives a plain address, so the caller names the function type. It has to match the
    // probe's export exactly, as nothing checks it.
    auto fn = reinterpret_cast<Fn>(dlsym(m_probe, name));
    EXPECT_NE(fn, nullptr) << name;
    return fn;
  }
  std::string Log() { return Export<const char* (*)()>("FxProbeLog")(); }
  int Live() { return Export<int (*)()>("FxProbeLive")(); }
  void FailCreations(int n) { Export<void (*)(int)>("FxProbeFailCreations")(n); }
  long Held() const { return plugin::OpenPluginHandles() - m_handles; }

  qvn::testsupport::TempDir m_dir;
  long m_handles = 0;
  void* m_probe = nullptr;
};

// All four proxies are loaded together and then unloaded one by one, so every Unload must lower
// Held() by one. The spellings fx_probe.dll, fx_probe and fx_probe.so must all find fx_probe.so.
TEST_F(FxProxyTest, EachProxyLoadsForwardsAndReleasesItsInstanceBeforeItsLibrary) {
  CVideoTarget a(nullptr);
  CVideoTarget b(nullptr);
  CAudioTarget sound;

  CMMEVideoFxProxy video;
  EXPECT_FALSE(video.IsLoaded());
  video.Load("fx_probe.dll", Folders());
  EXPECT_TRUE(video.IsLoaded());
  EXPECT_EQ(Held(), 1);
  video.Config(40000.0, "<config><x>1</x></config>", 720, 576, VrkTbx::VS_PAL);
  video.Process(&a, 120.5);

  CMMEVideoTransitionFxProxy transition;
  transition.Load("fx_probe", Folders());
  transition.Config(1000.0, "", 1920, 1080, VrkTbx::VS_FIELD_PAL);
  transition.Process(&a, &b, -40.0);

  CMMEAudioFxProxy audio;
  audio.Load("fx_probe.so", Folders());
  audio.Config(500.0, "<config/>");
  audio.Process(&sound, 20.0);

  CMMEVideoInterpolatorProxy interpolator;
  EXPECT_NE(interpolator.Load("fx_probe.dll", Folders()), nullptr);
  interpolator.Process(&b, 3, 2);
  // Two effects of one library are two instances, each with its reference.
  EXPECT_EQ(Held(), 4);
  EXPECT_EQ(Live(), 4);

  EXPECT_NE(video.Unload(), 0);
  EXPECT_EQ(g_handlesAtSelfDelete, m_handles + 4);  // the library was still held
  EXPECT_EQ(Held(), 3);
  EXPECT_FALSE(video.IsLoaded());
  // Unload tells by a non-zero result that it released something; on a proxy already empty it
  // gives 0.
  EXPECT_EQ(video.Unload(), 0);
  EXPECT_NE(transition.Unload(), 0);
  EXPECT_NE(audio.Unload(), 0);
  EXPECT_NE(interpolator.Unload(), 0);
  // The last sample comes from the interpolator, the only one left: the 1 above the baseline is
  // its own handle.
  EXPECT_EQ(g_handlesAtSelfDelete, m_handles + 1);
  EXPECT_EQ(Held(), 0);
  EXPECT_EQ(Live(), 0);

  // Instances are numbered per kind, so each is #1 here. Doubles show three decimals, the video
  // standards appear as 3 and 6, and the empty transition config leaves two spaces before 1920.
  const std::string expected =
      "VideoFx#1 create\n"
      "VideoFx#1 Config 40000.000 <config><x>1</x></config> 720 576 3\n"
      "VideoFx#1 Process " + Ptr(&a) + " 120.500\n"
      "Transition#1 create\n"
      "Transition#1 Config 1000.000  1920 1080 6\n"
      "Transition#1 Process " + Ptr(&a) + " " + Ptr(&b) + " -40.000\n"
      "AudioFx#1 create\n"
      "AudioFx#1 Config 500.000 <config/>\n"
      "AudioFx#1 Process " + Ptr(&sound) + " 20.000\n"
      "Interpolator#1 create\n"
      "Interpolator#1 Process " + Ptr(&b) + " 3 2\n"
      "VideoFx#1 SelfDelete\n"
      "Transition#1 SelfDelete\n"
      "AudioFx#1 SelfDelete\n"
      "Interpolator#1 SelfDelete\n";
  EXPECT_EQ(Log(), expected);

  // Unloaded proxies forward nothing.
  video.Process(&a, 1.0);
  video.Config(1.0, "", 1, 1, VrkTbx::VS_PAL);
  transition.Process(&a, &b, 1.0);
  audio.Process(&sound, 1.0);
  interpolator.Process(&a, 1, 2);
  EXPECT_EQ(Log(), expected);
}

TEST_F(FxProxyTest, DestructionReleasesTheInstanceAndThenTheLibrary) {
  {
    CMMEAudioFxProxy audio;
    audio.Load("fx_probe", Folders());
    // No delete follows: SelfDelete alone has to give back the instance and its library reference.
    auto* interpolator = new CMMEVideoInterpolatorProxy();
    interpolator->Load("fx_probe", Folders());
    EXPECT_EQ(Held(), 2);
    interpolator->SelfDelete();
    EXPECT_EQ(g_handlesAtSelfDelete, m_handles + 2);
    EXPECT_EQ(Held(), 1);
  }
  // The block's end destroyed audio, whose instance saw one handle left, its own.
  EXPECT_EQ(g_handlesAtSelfDelete, m_handles + 1);
  EXPECT_EQ(Held(), 0);

  // Shared the way the playlist mixer holds them: the last release frees both.
  using Shared = TReferenceCounter<CMMEVideoFxProxy>;
  TSmartPointer<Shared> first(new Shared());
  first->Load("fx_probe", Folders());
  TSmartPointer<Shared> second = first;
  // Only the reference count drops here; the instance lives on through second.
  first.Reset();
  EXPECT_EQ(Live(), 1);
  second.Reset();
  EXPECT_EQ(Live(), 0);
  EXPECT_EQ(Held(), 0);
  EXPECT_EQ(Log(),
            "AudioFx#1 create\nInterpolator#1 create\nInterpolator#1 SelfDelete\nAudioFx#1 SelfDelete\n"
            "VideoFx#1 create\nVideoFx#1 SelfDelete\n");
}

// Picks the proxy type in FailedLoadText, since a table of cases can hold a value but not a type.
enum class Kind { Video, Transition, Audio, Interpolator };

// Loads through the proxy of that kind; the proxy is unloaded afterwards
// (checked by a call that would be recorded).
std::string FailedLoadText(Kind kind, const std::string& library, const std::vector<std::filesystem::path>& folders,
                           bool& forwarded, const std::function<std::string()>& log) {
  // Stays like this when Load does not throw. No expected expression matches it, so a load that
  // succeeds by mistake fails the test.
  std::string text = "(no exception)";
  CVideoTarget target(nullptr);
  CAudioTarget sound;
  auto attempt = [&](auto& proxy, auto&& load, auto&& call) {
    try {
      load(proxy);
    } catch (const std::exception& e) {
      text = e.what();
    }
    // Read after the load, because a creation that returned null has already written its own line.
    // Only a line added by the call counts as forwarded.
    const std::string before = log();
    call(proxy);
    forwarded = log() != before || proxy.IsLoaded();
  };
  switch (kind) {
    case Kind::Video: {
      CMMEVideoFxProxy p;
      attempt(p, [&](auto& x) { x.Load(library.c_str(), folders); }, [&](auto& x) { x.Process(&target, 0.0); });
      break;
    }
    case Kind::Transition: {
      CMMEVideoTransitionFxProxy p;
      attempt(
          p, [&](auto& x) { x.Load(library.c_str(), folders); },
          [&](auto& x) { x.Process(&target, &target, 0.0); });
      break;
    }
    case Kind::Audio: {
      CMMEAudioFxProxy p;
      attempt(p, [&](auto& x) { x.Load(library.c_str(), folders); }, [&](auto& x) { x.Process(&sound, 0.0); });
      break;
    }
    case Kind::Interpolator: {
      CMMEVideoInterpolatorProxy p;
      attempt(p, [&](auto& x) { x.Load(library.c_str(), folders); }, [&](auto& x) { x.Process(&target, 1, 2); });
      break;
    }
  }
  return text;
}

TEST_F(FxProxyTest, FailedLoadsThrowTheirTextAndFreeWhatWasLoaded) {
  const std::string path = m_dir.FileString("fx_probe.so");
  struct Case {
    Kind kind;
    std::string library;
    bool nullCreation;
    std::string text;  // a regular expression
  };
  // The error is 2 for a library or an export that is not found and 8 for a file that is there but
  // cannot be loaded; after a null creation any number will do. The texts repeat the name as
  // given: fx_broken.dll, though the file is fx_broken.so.
  const std::vector<Case> cases = {
      {Kind::Video, "NoSuchFx.dll", false, R"(CMMEVideoFxProxy - Failed to Load library NoSuchFx\.dll \[error : 2 \])"},
      // A path is never loaded, even of an installed library.
      {Kind::Video, path, false, "CMMEVideoFxProxy - Failed to Load library " + path + R"( \[error : 2 \])"},
      {Kind::Video, "fx_broken.dll", false, R"(CMMEVideoFxProxy - Failed to Load library fx_broken\.dll \[error : 8 \])"},
      {Kind::Transition, "", false, R"(CMMEVideoTransitionFxProxy - Failed to Load library  \[error : 2 \])"},
      {Kind::Audio, "../fx_probe", false, R"(CMMEAudioFxProxy - Failed to Load library \.\./fx_probe \[error : 2 \])"},
      {Kind::Interpolator, "NoSuch", false, R"(CMMEVideoInterpolatorProxy - Failed to Load library NoSuch \[error : 2 \])"},
      {Kind::Video, "fx_noexports", false,
       R"(CMMEVideoFxProxy - Failed to Get Proc Address \("CreateVideoFx"\) \[error : 2 \])"},
      {Kind::Transition, "fx_noexports.dll", false,
       R"(CMMEVideoTransitionFxProxy - Failed to Get Proc Address \("CreateVideoTransitionFx"\) \[error : 2 \])"},
      {Kind::Audio, "fx_noexports", false,
       R"(CMMEAudioFxProxy - Failed to Get Proc Address \("CreateAudioFx"\) \[error : 2 \])"},
      {Kind::Interpolator, "fx_noexports", false,
       R"(CMMEVideoInterpolatorProxy - Failed to Get Proc Address \("CreateVideoInterpolator"\) \[error : 2 \])"},
      {Kind::Video, "fx_probe", true, R"(CMMEVideoFxProxy - Call to CreateVideoFx failed \[error : \d+ \])"},
      {Kind::Transition, "fx_probe", true,
       R"(CMMEVideoTransitionFxProxy - Call to CreateVideoTransitionFx failed \[error : \d+ \])"},
      {Kind::Audio, "fx_probe", true, R"(CMMEAudioFxProxy - Call to CreateAudioFx failed \[error : \d+ \])"},
      {Kind::Interpolator, "fx_probe", true,
       R"(CMMEVideoInterpolatorProxy - Failed to create interpolator \[error : \d+ \])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library + " / " + c.text);
    // Set anew for each row, so that no row inherits the switch of the one before.
    FailCreations(c.nullCreation ? 1 : 0);
    // Starts as true so that the check below fails unless FailedLoadText clears it.
    bool forwarded = true;
    const std::string text = FailedLoadText(c.kind, c.library, Folders(), forwarded, [this] { return Log(); });
    EXPECT_TRUE(std::regex_match(text, std::regex(c.text))) << text;
    EXPECT_FALSE(forwarded);
    EXPECT_EQ(Held(), 0);
    EXPECT_EQ(Live(), 0);
  }
  // Only the four rows with a null creation got as far as a creator of the probe, in the order of
  // the table.
  EXPECT_EQ(Log(), "VideoFx null\nTransition null\nAudioFx null\nInterpolator null\n");
}

TEST_F(FxProxyTest, LoadingAgainReleasesTheFirstInstanceAndLibraryFirst) {
  CVideoTarget target(nullptr);
  CMMEVideoInterpolatorProxy interpolator;
  IMMEVideoInterpolator* first = interpolator.Load("fx_probe", Folders());
  // The first instance must go before the second is created: the log has Interpolator#1 SelfDelete
  // ahead of Interpolator#2 create, and the sampled count is one handle, not two.
  IMMEVideoInterpolator* second = interpolator.Load("fx_probe", Folders());
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(g_handlesAtSelfDelete, m_handles + 1);  // the first's library still held while it went
  EXPECT_EQ(Held(), 1);
  EXPECT_EQ(Live(), 1);
  interpolator.Process(&target, 1, 1);

  // The effect proxies do the same rather than lose what they hold.
  CMMEVideoFxProxy video;
  video.Load("fx_probe", Folders());
  video.Load("fx_probe", Folders());
  EXPECT_EQ(Held(), 2);

  // A reload that fails leaves the proxy unloaded.
  EXPECT_THROW(interpolator.Load("fx_noexports", Folders()), std::exception);
  // The failed reload has already released Interpolator#2, so this call must add no Process line.
  // The one handle still held is the video proxy's.
  interpolator.Process(&target, 1, 2);
  EXPECT_EQ(Held(), 1);
  EXPECT_EQ(Log(),
            "Interpolator#1 create\nInterpolator#1 SelfDelete\nInterpolator#2 create\n"
            "Interpolator#2 Process " + Ptr(&target) + " 1 1\n"
            "VideoFx#1 create\nVideoFx#1 SelfDelete\nVideoFx#2 create\n"
            "Interpolator#2 SelfDelete\n");
}

TEST_F(FxProxyTest, ACreatorThatThrowsIsPassedOnUnchangedWithItsLibraryFreed) {
  // One creation throws and the following ones work again, which the second Load below relies on.
  Export<void (*)(int)>("FxProbeThrowCreations")(1);
  CMMEAudioFxProxy audio;
  try {
    audio.Load("fx_probe", Folders());
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    // The text lacks the CMMEAudioFxProxy prefix of the proxy's own errors: the plug-in's
    // exception arrives as it was thrown.
    EXPECT_STREQ(e.what(), "AudioFx creation refused");
  }
  EXPECT_FALSE(audio.IsLoaded());
  EXPECT_EQ(Held(), 0);
  audio.Load("fx_probe", Folders());  // the next one loads
  EXPECT_TRUE(audio.IsLoaded());
}

TEST_F(FxProxyTest, TheLibraryIsLookedForInTheGivenFoldersOnly) {
  // The process's folder holds the probe; the folders given do not.
  plugin::SetPluginFolder(m_dir.Path());
  const qvn::testsupport::TempDir empty;
  CMMEVideoFxProxy video;
  EXPECT_THROW(video.Load("fx_probe", {empty.Path()}), std::runtime_error);
  EXPECT_FALSE(video.IsLoaded());
  CMMEAudioFxProxy audio;
  EXPECT_THROW(audio.Load("fx_probe", {empty.Path()}), std::runtime_error);
  // Cleared so that the loads below can succeed only through their list. The empty folder stands
  // first in it, so the search has to go on to the second.
  plugin::SetPluginFolder({});
  video.Load("fx_probe", {empty.Path(), m_dir.Path()});
  EXPECT_TRUE(video.IsLoaded());
  audio.Load("fx_probe", {empty.Path(), m_dir.Path()});
  EXPECT_TRUE(audio.IsLoaded());
}

}  // namespace
