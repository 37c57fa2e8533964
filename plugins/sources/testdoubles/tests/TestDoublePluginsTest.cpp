/*
 * Loads the tone and field-gap plug-ins with dlopen and drives them through their exports and the
 * source interfaces. Each test creates a source, opens it, positions or preloads it, pairs each
 * successful lock with an unlock and ends with SelfDelete. The tone test checks samples against
 * its own sine formula; the field-gap test reads an SDI file it has just written to a temporary
 * directory.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "vrkdatareader/targets/AudioSource.h"
#include "vrkdatareader/targets/VideoSource.h"
#include "testsupport/SdiFile.h"
#include "testsupport/testsupport.h"

namespace {

// Loaded as a host does, and kept loaded until the process ends.
template <typename Fn>
Fn Export(const char* module, const char* name) {
  // RTLD_LOCAL keeps the plug-ins' symbols apart, which matters because they export the same
  // names, such as GetCodecVersion. A library that does not load and a name it lacks both give
  // null.
  void* handle = dlopen(module, RTLD_NOW | RTLD_LOCAL);
  return handle != nullptr ? reinterpret_cast<Fn>(dlsym(handle, name)) : nullptr;
}

// At 48000 samples a second, 750 Hz repeats every 64 samples.
float Tone(double hz, int64_t index) {
  return static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(index) / 48000.0));
}

TEST(TonePlugin, FollowsTheHostsCallingOrder) {
  auto create = Export<CreateAudioSourceFn>(QVN_ASRC_TONE, kCreateAudioSourceExport);
  auto version = Export<GetCodecVersionFn>(QVN_ASRC_TONE, kGetCodecVersionExport);
  ASSERT_NE(create, nullptr);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version(), kSourceCodecVersion);
  IAudioSource* s = create(nullptr, "");
  ASSERT_NE(s, nullptr);
  s->SetDirection(0);
  s->SetPriority(2);
  ASSERT_TRUE(s->Open("tone", "--tone=750 --seconds=2 --audio_stereo_0_1_mono_2 --sync_pts_to_timecode"));
  EXPECT_EQ(s->GetDuration(), 2000.0);
  double found = -1;
  ASSERT_EQ(s->GotoTS(0.5, &found), 0);
  EXPECT_EQ(found, 0.5);
  EXPECT_EQ(s->Preload(200, -1), 200.0);
  EXPECT_EQ(s->GetDirection(), 0);

  CAudioTarget target;
  ASSERT_TRUE(s->LockAudio(&target, 0.5, 1920u, false, 0));
  s->UnlockAudio(-1);
  EXPECT_EQ(target._nSamples, 1920u);
  EXPECT_EQ(target.channelsInUse, 3u);
  EXPECT_EQ(target.layout.GetChannelCount(), 3);
  EXPECT_EQ(target.position, 0.5);
  EXPECT_EQ(target.sampleRate, 48000u);
  for (uint32_t c = 0; c < 3; ++c) {
    // 0.5 s is sample 24000, so sample k of the target is tone index 24000 + k; 1919 is the last
    // one locked.
    for (uint32_t k : {0u, 17u, 1919u}) EXPECT_FLOAT_EQ(target.Channel(c)[k], Tone(750, 24000 + k)) << c << " " << k;
  }
  // The time-range form: 40 ms are 1920 samples; a reversed range is refused.
  ASSERT_TRUE(s->LockAudio(&target, 1.0, 1.04, 0));
  s->UnlockAudio();
  EXPECT_EQ(target._nSamples, 1920u);
  EXPECT_FLOAT_EQ(target.Channel(0)[1], Tone(750, 48001));
  // A marker value: still finding 7 after the refused lock shows that the target was not touched.
  target._nSamples = 7;
  EXPECT_FALSE(s->LockAudio(&target, 1.04, 1.0, 0));
  EXPECT_EQ(target._nSamples, 7u);
  EXPECT_FALSE(s->LockAudio(&target, 2.0, 10u, false, 0));  // at the end

  EXPECT_TRUE(s->IsEof(2.0));
  EXPECT_FALSE(s->IsEof(1.9995));
  EXPECT_TRUE(s->IsBof(0.0009));
  EXPECT_FALSE(s->IsBof(0.001));
  s->SetLimits(0.5, 1.5);
  EXPECT_EQ(s->GetLimitIn(), 0.5);
  s->Close();
  EXPECT_EQ(s->GetLimitIn(), -1);
  EXPECT_FALSE(s->IsOpen());
  s->SelfDelete();
}

TEST(FieldGapPlugin, LacksTheSecondFieldOfTheNamedFrames) {
  qvn::testsupport::TempDir dir;
  const auto sdi = dir.File("take.sdi");
  qvn::testsupport::WriteSdiFile(sdi, 4);
  auto create = Export<CreateVideoSourceFn>(QVN_VSRC_FIELDGAP, kCreateVideoSourceExport);
  ASSERT_NE(create, nullptr);
  struct Case {
    const char* options;
    // Two fields per frame, counted from 0: the second field of frame 1 is entry 3, that of frame
    // 3 entry 7.
    bool present[8];  // per field
  } cases[] = {{"--missing_field=1,3", {true, true, true, false, true, true, true, false}},
               {"", {true, true, true, true, true, true, true, true}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    IVideoSource* v = create(nullptr, "gap");
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(v->Open(sdi.c_str(), c.options));
    CTimeCode start;
    ASSERT_EQ(v->GotoStart(&start), 0);
    ASSERT_EQ(v->Preload(4, AVSource::Forward), 0);
    for (uint32_t field = 0; field < 8; ++field) {
      // Relative to the file's own start, which need not be field 0.
      const CTimeCode tc(start.GetFieldCount() + field, start.GetVideoSystem());
      CVideoTarget* t = v->LockVideoTarget(&tc, 0);
      EXPECT_EQ(t != nullptr, c.present[field]) << field;
      if (t != nullptr) v->UnlockVideoTarget();
    }
    v->SelfDelete();
  }
}

}  // namespace
