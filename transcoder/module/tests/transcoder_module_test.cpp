/*
 * Drives CMMETranscoderModule against small encoder plug-ins found under QVN_TEST_PLUGIN_DIR and
 * checks return codes, messages and what reached the plug-in. A module goes through LoadEncoder,
 * then Config, then Initialize or a push, and the plug-in leaves its traces beside the target: the
 * video bytes in the target itself, a text log in ".calls" and float audio in ".f32". Words inside
 * the configuration text, such as fail:Config=7, throw:Close or gate:PushFrame, make the plug-in
 * return a code, throw or wait for a file. The asynchronous tests hand a frame to a worker and
 * collect its result or error through WaitPush.
 */
#include "transcoder/module/MMETranscoderModule.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/plugin/Plugin.h"
#include "testsupport/testsupport.h"
#include "transcoder/module/EncoderDllLoader.h"
#include "zok/core/audio/audio_sample_list.h"
#include "zok/core/media/sample_container.h"

namespace {

using qvn::testsupport::ReadFile;
using qvn::testsupport::TempDir;

// googletest builds a new fixture for every test, so files and load counts start afresh; within
// one test all modules given `encoders` share one loader.
class TranscoderModuleTest : public ::testing::Test {
 protected:

  std::string Target(const std::string& name = "out.raw") const { return dir.FileString(name); }
  // A log that does not exist reads as an empty list, so a check that some text is absent also
  // passes when nothing was logged at all.
  std::vector<std::string> Calls(const std::string& name = "out.raw") const {
    std::vector<std::string> lines;
    std::ifstream in(Target(name) + ".calls");
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  // A module loaded with enc_rawtest and configured with `tags`.
  void LoadAndConfig(CMMETranscoderModule& m, const std::string& tags = "", const std::string& name = "out.raw") {
    // A failed ASSERT here leaves only this helper; the calling test carries on with a module that
    // is not configured.
    ASSERT_EQ(m.LoadEncoder("enc_rawtest.dll", "", nullptr, 0), 0);
    ASSERT_EQ(m.Config(Target(name).c_str(), ("<VrkEncoderCfg>" + tags + "</VrkEncoderCfg>").c_str()), 0);
  }

  // Declared before `encoders`, whose initializer calls dir.File; members are built in declaration
  // order. Destruction runs backwards, so the fixture lets go of the loader before the folder
  // goes.
  TempDir dir{"qvn-tm-"};
  std::shared_ptr<CEncoderDllLoader> encoders =
      std::make_shared<CEncoderDllLoader>(std::vector<std::filesystem::path>{dir.File("none"), QVN_TEST_PLUGIN_DIR});
};

// Matches part of a line, so the expected text may leave out a line's start or end: "scan=2
// audio=0x0" finds a whole PushFrame entry.
bool Has(const std::vector<std::string>& lines, const std::string& text) {
  for (const auto& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

TEST_F(TranscoderModuleTest, SameLibraryLoadsOnceAndEachModuleGetsItsOwnEncoder) {
  CMMETranscoderModule a(encoders), b(encoders);
  ASSERT_EQ(a.LoadEncoder("enc_rawtest.dll", "first", nullptr, 0), 0);
  // Counted after the first load, so the comparison below shows only what the second module adds,
  // which must be nothing.
  const long loads = encoders->LoadCount();
  ASSERT_EQ(b.LoadEncoder("enc_rawtest.dll", "second", nullptr, 0), 0);
  EXPECT_EQ(encoders->LoadCount(), loads);
  ASSERT_EQ(a.Config(Target("a").c_str(), "<x/>"), 0);
  ASSERT_EQ(b.Config(Target("b").c_str(), "<x/>"), 0);
  // The text was handed to LoadEncoder, before any target was known, yet it is read from the log
  // beside the target; that is why both modules are configured first.
  EXPECT_TRUE(Has(Calls("a"), "Create first"));
  EXPECT_FALSE(Has(Calls("a"), "Create second"));
  EXPECT_TRUE(Has(Calls("b"), "Create second"));
}

// The codes tell the stages apart: 126 for a library that is not found, 45 for a refused version,
// 127 for a missing function and -789 when no encoder comes back. A name with folder parts gets
// 126 even though the file exists. Version 01050000 is refused against 01060000, while the v200
// library loads.
TEST_F(TranscoderModuleTest, LoadFailuresGiveTheirCodesAndMessages) {
  struct Case {
    const char* library;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"enc_missing.dll", 126, "Load library enc_missing.dll error 126"},
      {"../testplugins/enc_rawtest.so", 126, "Load library ../testplugins/enc_rawtest.so error 126"},
      {"enc_rawtest_v105.dll", 45,
       "enc_rawtest_v105.dll : Version check error ! [Transcoder: 01060000 - Dll: 01050000]"},
      {"enc_rawtest_nopush.dll", 127, "Load library [enc_rawtest_nopush.dll]: Vrk_Encoder_PushFrame function error 127"},
      {"enc_rawtest_nullcreate.dll", -789, "Failed to Create ENCODER !!"},
      {"enc_rawtest_v200.dll", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.library);
    CMMETranscoderModule m(encoders);
    char error[256] = "untouched";
    EXPECT_EQ(m.LoadEncoder(c.library, "", error, sizeof error), c.code);
    // On success the buffer's content is left open; only failures have a message to compare.
    if (c.code != 0) {
      EXPECT_STREQ(error, c.message);
    }
    // Without a message buffer the same code has to come back.
    CMMETranscoderModule quiet(encoders);
    EXPECT_EQ(quiet.LoadEncoder(c.library, "", nullptr, 0), c.code);
  }
  // A short buffer gets the message cut, always terminated.
  CMMETranscoderModule m(encoders);
  char small[8];
  EXPECT_EQ(m.LoadEncoder("enc_missing.dll", "", small, sizeof small), 126);
  // Eight bytes hold seven characters of "Load library ..." and the terminator.
  EXPECT_STREQ(small, "Load li");
}

// A module with a loader of its own finds the library in that loader's
// folders only; the loader stays while the module lives.
TEST_F(TranscoderModuleTest, AModulesLoaderSearchesItsOwnFolders) {
  const std::filesystem::path own = dir.MakeDir("own");
  std::filesystem::copy_file(std::filesystem::path(QVN_TEST_PLUGIN_DIR) / "enc_rawtest.so", own / "enc_rawtest.so");
  // The process's folder holds the library: a module without a loader finds it there.
  qvn::platform::plugin::SetPluginFolder(QVN_TEST_PLUGIN_DIR);
  CMMETranscoderModule plain;
  EXPECT_EQ(plain.LoadEncoder("enc_rawtest.dll", "", nullptr, 0), 0);
  auto elsewhere = std::make_shared<CEncoderDllLoader>(std::vector{dir.File("none")});
  CMMETranscoderModule refused(elsewhere);
  // The process folder set above does hold this library, so 126 shows that a module with its own
  // loader does not fall back to it. The count of 0 shows that nothing was loaded on the way.
  EXPECT_EQ(refused.LoadEncoder("enc_rawtest.dll", "", nullptr, 0), 126);
  EXPECT_EQ(elsewhere->LoadCount(), 0);
  // Cleared so that the next load can only succeed through the `own` folder.
  qvn::platform::plugin::SetPluginFolder({});
  auto mine = std::make_shared<CEncoderDllLoader>(std::vector{dir.File("none"), own});
  auto module = std::make_unique<CMMETranscoderModule>(mine);
  ASSERT_EQ(module->LoadEncoder("enc_rawtest.dll", "", nullptr, 0), 0);
  EXPECT_EQ(mine->LoadCount(), 1);
  std::string error;
  const auto* library = mine->Get("enc_rawtest.dll", error);
  ASSERT_NE(library, nullptr) << error;
  // The lookup passes over the folder "none" and maps the .dll name to the .so file.
  EXPECT_EQ(library->Path(), own / "enc_rawtest.so");
  // The module keeps its loader (and so the library) until it ends.
  const std::weak_ptr<CEncoderDllLoader> kept = mine;
  // With the test's own reference gone, the weak pointer stays valid only through the module.
  // `library` must not be used from here on, as it belongs to the loader.
  mine.reset();
  ASSERT_EQ(module->Config(Target().c_str(), "<x/>"), 0);
  EXPECT_FALSE(kept.expired());
  module.reset();
  EXPECT_TRUE(kept.expired());
}

// The library loads but creates no encoder. The module object stays usable: calls that need the
// encoder answer -1, while SetReportHandler gives 1 and Close gives 0, since nothing was
// configured.
TEST_F(TranscoderModuleTest, WithoutAnEncoderOperationsAnswerMinusOne) {
  CMMETranscoderModule m(encoders);
  ASSERT_EQ(m.LoadEncoder("enc_rawtest_nullcreate.dll", "", nullptr, 0), -789);
  EXPECT_EQ(m.Config(Target().c_str(), "<x/>"), -1);
  EXPECT_EQ(m.Initialize(3, 0, 0, 0, 2), -1);
  EXPECT_EQ(m.PushFrame(zok::CreateSampleContainer()), -1);
  EXPECT_EQ(m.SetReportHandler(nullptr), 1);
  EXPECT_EQ(m.AppendTarget("x", 0), -1);
  EXPECT_EQ(m.Close(), 0);
}

TEST_F(TranscoderModuleTest, ConfigurationStatesAndPlugInFaults) {
  {
    CMMETranscoderModule m(encoders);
    ASSERT_EQ(m.LoadEncoder("enc_rawtest.dll", "", nullptr, 0), 0);
    EXPECT_EQ(m.AppendTarget(Target("more").c_str(), 0), -1);
    // A failed configuration: not configured, Close does not reach the plug-in.
    EXPECT_EQ(m.Config(Target().c_str(), "<c>fail:Config=7</c>"), 7);
    EXPECT_FALSE(m.IsConfigured());
    EXPECT_EQ(m.Close(), 0);
    EXPECT_EQ(m.AppendTarget(Target("more").c_str(), 0), -1);
    EXPECT_FALSE(Has(Calls(), "Close"));
    std::string last;
    EXPECT_EQ(m.GetLastErrorMsg(&last), 0);
    EXPECT_EQ(last, "enc_rawtest: Config failed");
    // An exception is -11 and leaves the state alone.
    EXPECT_EQ(m.Config(Target().c_str(), "<c>throw:Config</c>"), -11);
    EXPECT_FALSE(m.IsConfigured());
    m.Unload();
    EXPECT_FALSE(Has(Calls(), "Close"));
  }
  {
    CMMETranscoderModule m(encoders);
    LoadAndConfig(m, "throw:AppendTarget throw:Close");
    EXPECT_TRUE(m.IsConfigured());
    int dummy = 0;
    // The handler travels as an integer; a nonzero one shows up as the word "handler" in the log.
    // The entry is there although the call threw, so the plug-in logs before it throws.
    EXPECT_EQ(m.AppendTarget(Target("more").c_str(), reinterpret_cast<std::intptr_t>(&dummy)), -11);
    EXPECT_TRUE(Has(Calls(), "AppendTarget " + Target("more") + " handler"));
    // A throwing Close still ends the configured state. The second Close therefore answers 0
    // without reaching the plug-in, which would have thrown again.
    EXPECT_EQ(m.Close(), -11);
    EXPECT_FALSE(m.IsConfigured());
    EXPECT_EQ(m.Close(), 0);
  }
  {
    CMMETranscoderModule m(encoders);
    LoadAndConfig(m, "fail:Close=3");
    // Abort reaches the plug-in as Close with argument 1, and the plug-in's code 3 comes back
    // through it.
    EXPECT_EQ(m.Abort(), 3);
    EXPECT_TRUE(Has(Calls(), "Close 1"));
  }
}

// The plug-in must see the root tag without its xmlns attribute and the blanks around it, with the
// other elements kept. A null metadata pointer selects the plain Config call instead of
// ConfigWithMetadata.
TEST_F(TranscoderModuleTest, ConfigStripsNamespacesAndPassesMetadata) {
  CMMETranscoderModule m(encoders);
  ASSERT_EQ(m.LoadEncoder("enc_rawtest.dll", "", nullptr, 0), 0);
  ASSERT_EQ(m.ConfigWithMetadata(Target().c_str(), "<VrkEncoderCfg  xmlns=\"urn:a\"  ><A>1</A></VrkEncoderCfg>",
                                 "<Meta/>"),
            0);
  EXPECT_TRUE(Has(Calls(), "ConfigWithMetadata " + Target() + " <VrkEncoderCfg><A>1</A></VrkEncoderCfg> <Meta/>"));
  ASSERT_EQ(m.ConfigWithMetadata(Target().c_str(), "<B xmlns=\"u\"/>", nullptr), 0);
  EXPECT_TRUE(Has(Calls(), "Config " + Target() + " <B/>"));
}

TEST_F(TranscoderModuleTest, ChannelMatrixSettingAndInitializeChannelCount) {
  CMMETranscoderModule m(encoders);
  // Comma and semicolon both separate entries. Text without a number returns 0 as well but keeps
  // the former matrix, and a list of 17 entries is cut to its first 16.
  EXPECT_EQ(m.SetModuleChanMatrix(std::string("1,2;-1")), 0);
  EXPECT_EQ(m.GetModuleChanMatrix(), (std::vector<std::int32_t>{1, 2, -1}));
  EXPECT_EQ(m.SetModuleChanMatrix(std::string("letters only")), 0);
  EXPECT_EQ(m.GetModuleChanMatrix(), (std::vector<std::int32_t>{1, 2, -1}));
  std::vector<std::int32_t> seventeen(17);
  for (int i = 0; i < 17; ++i) seventeen[i] = i;
  m.SetModuleChanMatrix(seventeen);
  EXPECT_EQ(m.GetModuleChanMatrix(), std::vector<std::int32_t>(seventeen.begin(), seventeen.begin() + 16));

  LoadAndConfig(m);
  m.SetModuleChanMatrix(std::vector<std::int32_t>{1, 0, -1});
  // The matrix has three entries, so the encoder is told 3 channels although the caller passes 2.
  // Of 0x103 only the 3 arrives.
  EXPECT_EQ(m.Initialize(0x103, 250, 100, 3, 2), 0);
  EXPECT_TRUE(Has(Calls(), "Init 3 250 100 3 3"));

  CMMETranscoderModule none(encoders);
  none.SetModuleChanMatrix(std::vector<std::int32_t>{1, 0});
  LoadAndConfig(none, "", "none.raw");
  // With 0 input channels there is nothing to route: the matrix is emptied and the encoder gets 0
  // channels.
  EXPECT_EQ(none.Initialize(3, 0, 10, 0, 0), 0);
  EXPECT_TRUE(none.GetModuleChanMatrix().empty());
  EXPECT_TRUE(Has(Calls("none.raw"), "Init 3 0 10 0 0"));

  CMMETranscoderModule mix(encoders);
  // The mix-down has outputs 0 and 1, so the encoder is told 2 channels, neither the 4 of the
  // matrix nor the 8 passed to Initialize.
  mix.SetMixDownMatrix(R"(<AudioMixDown><AudioMix in="0" out="0"/><AudioMix in="1" out="1"/></AudioMixDown>)");
  mix.SetModuleChanMatrix(std::vector<std::int32_t>{0, 1, 2, 3});
  LoadAndConfig(mix, "fail:Init=12", "mix.raw");
  EXPECT_EQ(mix.Initialize(3, 0, 10, 0, 8), 12);
  EXPECT_TRUE(Has(Calls("mix.raw"), "Init 3 0 10 0 2"));
}

// Chroma 1 takes 3/2 bytes a pixel, 2 for the packed codes, and chroma 3 takes 3: 720 x 576 x 3/2
// = 622080, 1920 x 1080 x 2 = 4147200, and UY16 twice that. Chroma 7 gives 1, and a height of
// 65536 + 576 counts as 576.
TEST(RawFrameSizeTest, PackedCodesForce422AndUY16Doubles) {
  // The first character lands in the lowest byte, so "I420" becomes 0x30323449, the value the push
  // tests use.
  auto cc = [](const char* s) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) | static_cast<std::uint32_t>(s[1]) << 8 |
           static_cast<std::uint32_t>(s[2]) << 16 | static_cast<std::uint32_t>(s[3]) << 24;
  };
  struct Case {
    int chroma, height;
    const char* fourCC;
    int width;
    std::uint32_t size;
  };
  const Case cases[] = {
      {1, 1080, "UYVY", 1920, 4147200}, {1, 1080, "UY16", 1920, 8294400}, {1, 576, "I420", 720, 622080},
      {3, 10, "xxxx", 10, 300},         {7, 576, "I420", 720, 1},         {1, 65536 + 576, "I420", 720, 622080},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fourCC);
    EXPECT_EQ(CMMETranscoderModule::RawFrameSize(c.chroma, c.height, cc(c.fourCC), c.width), c.size);
  }
}

// The comparison respects case and includes the extension; a name that is not known gives 0.
TEST(CodecFamilyTest, ExactNamesOnly) {
  EXPECT_EQ(CMMETranscoderModule::CodecFamilyOf("enc_dnxhd.dll"), 5);
  EXPECT_EQ(CMMETranscoderModule::CodecFamilyOf("enc_h264.dll"), 10);
  EXPECT_EQ(CMMETranscoderModule::CodecFamilyOf("enc_imx.dll"), 8);
  EXPECT_EQ(CMMETranscoderModule::CodecFamilyOf("ENC_H264.DLL"), 0);
  EXPECT_EQ(CMMETranscoderModule::CodecFamilyOf("enc_rawtest.dll"), 0);
}

TEST_F(TranscoderModuleTest, RawPushCarriesPictureScanAndRoutedAudio) {
  CMMETranscoderModule m(encoders);
  // Output 0 takes input 1, output 1 takes input 0, and -1 makes output 2 silent. The two tones
  // differ, so a swapped route shows up in the samples below.
  m.SetModuleChanMatrix(std::vector<std::int32_t>{1, 0, -1});
  LoadAndConfig(m);
  ASSERT_EQ(m.Initialize(3, 0, 1, 0, 2), 0);
  std::vector<std::uint8_t> picture(720 * 576 * 3 / 2);
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i * 7);
  std::vector<float> left(1920, 0.25f), right(1920, -0.5f);
  float* audio[] = {left.data(), right.data()};
  const std::uint32_t i420 = 0x30323449;
  ASSERT_EQ(m.PushRawFrame(picture.data(), 720, 576, 1, i420, audio, 1920, 2), 0);
  // The same buffer with 540 lines is logged with scan 2, where 576 lines gave 1. Null audio with
  // zero counts is a valid frame.
  ASSERT_EQ(m.PushRawFrame(picture.data(), 720, 540, 1, i420, nullptr, 0, 0), 0);
  const auto calls = Calls();
  EXPECT_TRUE(Has(calls, "PushFrame video=622080 scan=1 audio=3x1920"));
  EXPECT_TRUE(Has(calls, "scan=2 audio=0x0"));
  const std::string bytes = ReadFile(Target());
  // Both pictures are appended to one file: 622080 + 583200 bytes.
  ASSERT_EQ(bytes.size(), 622080u + 720u * 540u * 3u / 2u);
  EXPECT_EQ(bytes.substr(0, 622080), std::string(picture.begin(), picture.end()));
  const std::string pcm = ReadFile(Target() + ".f32");
  // Only the first frame carried audio: 1920 samples x 3 channels x 4 bytes = 23040, interleaved,
  // so channel c of sample s sits at s * 3 + c.
  ASSERT_EQ(pcm.size(), 1920u * 3u * 4u);
  const auto* f = reinterpret_cast<const float*>(pcm.data());
  for (int s : {0, 1919}) {
    EXPECT_FLOAT_EQ(f[s * 3 + 0], -0.5f);
    EXPECT_FLOAT_EQ(f[s * 3 + 1], 0.25f);
    EXPECT_FLOAT_EQ(f[s * 3 + 2], 0.0f);
  }
}

TEST_F(TranscoderModuleTest, CompressedPushUsesTheLibrarysFamily) {
  CMMETranscoderModule m(encoders);
  LoadAndConfig(m);
  ASSERT_EQ(m.Initialize(6, 0, 1, 0, 0), 0);
  std::string data = "compressed picture";
  ASSERT_EQ(m.PushCompressedFrame(reinterpret_cast<std::uint8_t*>(data.data()), static_cast<int>(data.size()),
                                  nullptr, 0, 0),
            0);
  // The caller gives no size or pixel format, and the bytes must arrive unaltered.
  EXPECT_EQ(ReadFile(Target()), data);
}

// Both a mix-down and a matrix are set, and the audio array exists but holds a null pointer. Zero
// channels must win over all of that, so that the picture of 16 x 16 x 2 = 512 bytes arrives
// alone.
TEST_F(TranscoderModuleTest, FrameWithoutAudioReachesTheEncoderWithVideoOnly) {
  CMMETranscoderModule m(encoders);
  m.SetMixDownMatrix(R"(<AudioMixDown><AudioMix in="0" out="0"/></AudioMixDown>)");
  m.SetModuleChanMatrix(std::vector<std::int32_t>{0});
  std::vector<std::uint8_t> picture(16 * 16 * 2);
  float* none[] = {nullptr};
  LoadAndConfig(m);
  ASSERT_EQ(m.PushRawFrame(picture.data(), 16, 16, 2, 0x59565955, none, 0, 0), 0);
  EXPECT_TRUE(Has(Calls(), "PushFrame video=512 scan=2 audio=0x0 ancillary=0"));
}

TEST_F(TranscoderModuleTest, AsynchronousPushesOnFourModulesThenWaits) {
  std::vector<std::unique_ptr<CMMETranscoderModule>> modules;
  std::vector<std::uint8_t> picture(64 * 64 * 2, 0x80);
  for (int i = 0; i < 4; ++i) {
    modules.push_back(std::make_unique<CMMETranscoderModule>(encoders));
    LoadAndConfig(*modules.back(), "gate:PushFrame", "m" + std::to_string(i));
  }
  // Each gate is still closed, so a return of 0 means only that the push was handed over, not that
  // it was done.
  for (auto& m : modules) EXPECT_EQ(m->PushRawFrameAsync(picture.data(), 64, 64, 2, 0x59565955, nullptr, 0, 0), 0);
  // None can finish before its gate opens.
  for (auto& m : modules) EXPECT_THROW(m->WaitPush(0), IMMERunnable::run_exception);
  // The mere presence of an empty ".gate" file beside the target lets the waiting PushFrame go on.
  for (int i = 0; i < 4; ++i) qvn::testsupport::WriteFile(Target("m" + std::to_string(i)) + ".gate", "");
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(modules[i]->WaitPush(-1), 0);
    EXPECT_EQ(ReadFile(Target("m" + std::to_string(i))).size(), picture.size());
  }
}

// A time-out is thrown, not returned, and it does not use up the result: once the gate opens, the
// next WaitPush still delivers the plug-in's code 9. An argument of -1 waits without a limit.
TEST_F(TranscoderModuleTest, WaitPushTimeOutThenLaterJoin) {
  CMMETranscoderModule m(encoders);
  LoadAndConfig(m, "gate:PushFrame fail:PushFrame=9");
  ASSERT_EQ(m.PushFrameAsync(zok::CreateSampleContainer()), 0);
  try {
    m.WaitPush(20);
    ADD_FAILURE() << "no time-out";
  } catch (const IMMERunnable::run_exception& e) {
    EXPECT_STREQ(e.what(), "CMMERunnerThread::Join Time Out");
  }
  qvn::testsupport::WriteFile(Target() + ".gate", "");
  EXPECT_EQ(m.WaitPush(-1), 9);
}

TEST_F(TranscoderModuleTest, ErrorsOnTheWorkerReachWaitPushAndTheWorkerLivesOn) {
  CMMETranscoderModule m(encoders);
  m.SetMixDownMatrix(R"(<AudioMixDown><AudioMix in="0" out="0"/></AudioMixDown>)");
  LoadAndConfig(m);
  // Audio that is not PCM: the mix-down refuses it.
  auto frame = zok::CreateSampleContainer();
  auto params = zok::CreateAudioParameters(zok::ACodecFamily_AAC);
  auto track = zok::CreateTrack("a", 0, zok::kContentAudio, 1, zok::CreateTrackCreatorIdentifier(""));
  frame->AddSample(zok::CreateAudioSample(params, zok::CreateChannelInfo(track, {0}), zok::CreateBuffer(),
                                          zok::TimeLimits(0, 1, 48000, 4)));
  // The frame is accepted here; the refusal happens on the worker and surfaces only in WaitPush.
  ASSERT_EQ(m.PushFrameAsync(frame), 0);
  try {
    m.WaitPush(-1);
    ADD_FAILURE() << "no failure";
  } catch (const IMMERunnable::run_exception& e) {
    EXPECT_NE(std::string(e.what()).find("AudioMixDown bad input (not pcm)] [ value1 (6) is not == value2 (2) ]"),
              std::string::npos);
  }
  std::vector<float> mono(8, 1.0f);
  float* audio[] = {mono.data()};
  std::vector<std::uint8_t> picture(16 * 16 * 2);
  ASSERT_EQ(m.PushRawFrameAsync(picture.data(), 16, 16, 2, 0x59565955, audio, 8, 1), 0);
  EXPECT_EQ(m.WaitPush(-1), 0);
  // 8 mono samples x 4 bytes = 32. The refused frame added no audio, and the worker handled the
  // next push normally.
  EXPECT_EQ(ReadFile(Target() + ".f32").size(), 8u * 4u);
}

}  // namespace
