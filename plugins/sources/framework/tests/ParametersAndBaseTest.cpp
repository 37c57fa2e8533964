/*
 * Covers the parts that concrete sources share: buffer settings read from XML, the default
 * behaviour of the base source, the plug-in logger and the priority of worker threads. The
 * settings and logger tests judge results partly by captured log text, so the wording of those
 * lines is part of what is checked. The logger test also changes process-wide state, the plug-in
 * name and the working folder, and puts both back.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/sources/framework/BaseVideoSource.h"
#include "plugins/sources/framework/SourceLog.h"
#include "toolbox/log/MultiLogFile.h"
#include "plugins/sources/framework/tests/SourceTestSupport.h"
#include "testsupport/testsupport.h"

namespace {

using sourcetest::LogCapture;
using sourcetest::TestParameters;

TEST(BufferParameters, SettingsComeFromTheCommonNodeThenThePlugInsOwn) {
  struct Case {
    const char* name;
    int minimal;
    std::string xml;
    int size;
    int guard;
    int warnings;
  };
  // Without a guard setting the guard is a third of the buffer, rounded down: 50 gives 16 and 30
  // gives 10. A guard larger than the buffer falls back to the same third, 40 giving 13, or to 2
  // in minimal mode. A guard of 1 is raised to 2. The warning appears only when neither the common
  // node nor the plug-in's own node was found.
  const std::vector<Case> cases = {
      {"not xml", 0, "buffer=60", 50, 16, 1},
      {"empty", 0, "", 50, 16, 1},
      {"common only", 0, "<c><video_defaults><ubuffersize>30</ubuffersize></video_defaults></c>", 30, 10, 0},
      {"guard above buffer, minimal", 1,
       "<c><video_defaults><ubuffersize>40</ubuffersize><ubackguardsize>100</ubackguardsize></video_defaults></c>", 40,
       2, 0},
      {"guard above buffer", 0,
       "<c><video_defaults><ubuffersize>40</ubuffersize><ubackguardsize>100</ubackguardsize></video_defaults></c>", 40,
       13, 0},
      {"guard 1", 0, "<c><video_defaults><ubackguardsize>1</ubackguardsize></video_defaults></c>", 50, 2, 0},
      {"own node overrides", 0,
       "<c><video_defaults><ubuffersize>60</ubuffersize><ubackguardsize>10</ubackguardsize></video_defaults>"
       "<vsrc_test><ubackguardsize>20</ubackguardsize></vsrc_test></c>",
       60, 20, 0},
      {"neither node", 0, "<c><vsrc_other><ubuffersize>8</ubuffersize></vsrc_other></c>", 50, 16, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    TestParameters p;
    // No case expects 7, so a size left over from before the call would show; even unreadable text
    // must bring back the default of 50.
    p.m_bufferSize = 7;
    p.ParseOptions(c.minimal, c.xml.c_str());
    EXPECT_EQ(p.m_bufferSize, c.size);
    EXPECT_EQ(p.m_backGuard, c.guard);
    EXPECT_EQ(log.Count("WARN"), c.warnings) << log.Text();
    EXPECT_EQ(log.Count("INFO"), 1) << log.Text();
    EXPECT_NE(log.Text().find("INFO\t vsrc_test ubufferSize=" + std::to_string(c.size) +
                              " ubackGuardSize=" + std::to_string(c.guard)),
              std::string::npos);
  }
  std::ostringstream dump;
  TestParameters p;
  // Parameters that never parsed anything already hold the defaults.
  p.Dump(dump);
  EXPECT_EQ(dump.str(), "IVideoBufferizedDecoder_Parameters:: \n  ubufferSize    : 50\n  ubackGuardSize : 16\n");
}

// The base alone, as a generated source would use it.
class BareSource : public CBaseVideoSource {
 public:
  void Configure(int, const char*) override {}
  void SetPriority(int) override {}
  bool Open(const char*, const char*) override { return false; }
  void Close() override {}
  bool IsOpen() override { return false; }
  bool IsEof(const CTimeCode*) override { return false; }
  bool IsBof(const CTimeCode*) override { return false; }
  int GotoStart(CTimeCode*) override { return -1; }
  int GotoEnd(CTimeCode*) override { return -1; }
  int GotoTC(const CTimeCode*, CTimeCode*) override { return -1; }
  int FetchTC(const CTimeCode*, CTimeCode*) override { return -1; }
  int GetVideoSystem() override { return 3; }
  double GetDuration() override { return 0; }
  CVideoTarget* LockVideoTarget(const CTimeCode*, int) override { return nullptr; }
  void UnlockVideoTargetsBefore(const CTimeCode*) override {}
  bool LockRange(CTimeCode*, CTimeCode*, char*, const CTimeCode*) override { return false; }
  void UnlockRange() override {}
  int Preload(int, int) override { return 0; }
  bool IsProgressiveSource() override { return false; }
  int GetFramesPerStep() override { return 1; }
  int Wait4SourceReady(int) override { return 0; }
};

TEST(BaseVideoSource, LimitsStartOnAWholeFrameAndAnUnsetOutKeepsItsFrameBefore) {
  IVideoSource* source = new BareSource();
  auto* base = static_cast<BareSource*>(source);
  // PAL counts two fields to a frame, so 21 is the second field of frame 10 and the in limit drops
  // to 20, losing its hundredths as well. The out limit of 60 is a whole frame already, and one
  // frame before it is 58.
  CTimeCode in(21, VrkTbx::VS_PAL);
  in.EnableHundredths(true);
  in.SetHundredths(50);
  const CTimeCode out(60, VrkTbx::VS_PAL);
  source->SetLimits(&in, &out);
  EXPECT_EQ(source->GetLimitIn()->GetFieldCount(), 20u);
  EXPECT_FALSE(source->GetLimitIn()->HasHundredths());
  EXPECT_EQ(source->GetLimitOut()->GetFieldCount(), 60u);
  EXPECT_EQ(base->GetLimitOutMinusFrame()->GetFieldCount(), 58u);

  const CTimeCode none;
  // Invalid timecodes clear both limits, but the stored frame before the out limit is not
  // recomputed and stays at 58.
  source->SetLimits(&none, &none);
  EXPECT_FALSE(source->GetLimitIn()->IsValid());
  EXPECT_FALSE(source->GetLimitOut()->IsValid());
  EXPECT_EQ(base->GetLimitOutMinusFrame()->GetFieldCount(), 58u);

  CTimeCode a(5, VrkTbx::VS_PAL);
  CTimeCode b(9, VrkTbx::VS_PAL);
  // The base reports -1 and leaves both timecodes as the caller passed them.
  EXPECT_EQ(source->GetTcIn(&a, &b, nullptr), -1);
  EXPECT_EQ(a.GetFieldCount(), 5u);
  EXPECT_EQ(b.GetFieldCount(), 9u);
  EXPECT_EQ(source->GetFormatValue(), -1);
  EXPECT_EQ(source->GetDirection(), AVSource::Forward);
  source->SetDirection(AVSource::Backward);
  EXPECT_EQ(source->GetDirection(), AVSource::Backward);
  // The source was made with new and is given up here, so neither pointer may be used afterwards.
  source->SelfDelete();
}

}  // namespace

namespace {

TEST(SourceLog, ThePlugInsLoggerTakesTheToolboxLinesAndTheBanner) {
  SetSourcePluginName("vsrc_test");
  // The plug-in name outlives the test, so a destructor resets it on whichever path the scope is
  // left.
  struct Restore {
    ~Restore() {
      SetSourcePluginName("");
    }
  } restore;
  {
    // No log file appears anywhere, the working folder included.
    qvn::testsupport::TempDir dir;
    const std::filesystem::path before = std::filesystem::current_path();
    // A log file opened under a relative name would land in this empty folder. The old working
    // folder is restored before the temporary one goes away at the end of the block.
    std::filesystem::current_path(dir.Path());
    RedirectToolboxLogToSource();
    std::filesystem::current_path(before);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  }
  sourcetest::LogCapture log("vrkedit.videodecoder.vsrc_test");
  g_TbxLog->Printf("toolbox says %d", 7);
  EXPECT_NE(log.Text().find("INFO toolbox says 7"), std::string::npos) << log.Text();
  const std::string banner = SourceCreationBanner("SDI");
  // Searching backwards from position 0 makes this a prefix test. The toolbox version after it is
  // left open, and the length check below only demands that some text follows.
  EXPECT_EQ(banner.rfind("Library Version :\n\t\t\tSDI \t 5.2.7.135\n\t\t\tVrkTbx \t ", 0), 0u) << banner;
  EXPECT_GT(banner.size(), std::string("Library Version :\n\t\t\tSDI \t 5.2.7.135\n\t\t\tVrkTbx \t \n").size());
}

// Below normal raises the niceness of the thread it names, and only that one.
TEST(SourceThreadPriority, BelowNormalPrioritiesRaiseTheThreadsNiceness) {
  struct Case {
    int priority;
    int nice;
  };
  const int base = getpriority(PRIO_PROCESS, 0);
  // Each case gets a new thread, because an unprivileged thread can raise its niceness but not
  // normally lower it again. Priorities of 0 and above change nothing.
  for (const Case c : {Case{1, 0}, Case{0, 0}, Case{-1, 5}, Case{-2, 10}, Case{-15, 19}}) {
    SCOPED_TRACE(c.priority);
    // Lies outside the niceness range, so a thread that never stored its reading can't pass.
    int seen = -100;
    std::thread([&] {
      const uint32_t self = qvn::platform::CurrentThreadId();
      ApplySourceThreadPriority(self, c.priority);
      seen = getpriority(PRIO_PROCESS, static_cast<id_t>(self));
    }).join();
    EXPECT_EQ(seen, sourcetest::ExpectedNiceness(base, c.nice));
    // On Linux niceness belongs to a thread, so the calling thread must still have its starting
    // value.
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), base);
  }
}

}  // namespace
