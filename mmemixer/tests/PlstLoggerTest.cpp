/*
 * Checks the exact text, level and calling method of the lines the playlist logger writes, and
 * that it writes none when the info level is off. A table pairs a call on the logger with the line
 * it must give, and both tests walk through that table. An appender hooked onto the core logger
 * collects the messages in memory, and a second guard sets that logger's level for the length of a
 * test. Both guards change a logger shared by the whole process, so they undo their change on
 * destruction.
 */
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include "mmemixer/MMEPlayListEvent.h"
#include "mmemixer/PlstLogger.h"

namespace plst_logger_test {
namespace {

// The messages of "quorvane.core" with their level and method.
class CLineCapture {
 public:
  // The appender hears the logger only while this object lives. Two captures alive at once would
  // each receive every line.
  CLineCapture() : m_app(std::make_shared<Appender>()) { Core()->addAppender(m_app); }
  ~CLineCapture() { Core()->removeAppender(m_app); }
  struct Line {
    std::string level, method, text;
  };
  // Hands over the collected lines and leaves the list empty, so each call returns just what was
  // logged since the previous one.
  std::vector<Line> Take() {
    std::lock_guard<std::mutex> g(m_app->mutex);
    return std::exchange(m_app->lines, {});
  }
  // getLogger gives the same instance for the same name, so the capture and the level guard act on
  // one logger.
  static log4cxx::LoggerPtr Core() { return log4cxx::Logger::getLogger("quorvane.core"); }

 private:
  // Keeps events as plain strings. Its mutex and list are public because Take locks and empties
  // them from outside.
  class Appender : public log4cxx::AppenderSkeleton {
   public:
    void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
      std::lock_guard<std::mutex> g(mutex);
      // The method comes from the event's source location, joined as "class::method" to match the
      // method text in the table, for example "CPlstLogger::LogVideo".
      lines.push_back({e->getLevel()->toString(), e->getLocationInformation().getClassName() + "::" + e->getLocationInformation().getMethodName(), e->getMessage()});
    }
    void close() override {}
    // No layout is needed because the bare message is stored, without any pattern added around it.
    bool requiresLayout() const override { return false; }
    std::mutex mutex;
    std::vector<Line> lines;
  };
  std::shared_ptr<Appender> m_app;
};

// Restores the core logger's level.
class CLevel {
 public:
  // The old level is read in the initializer, before the body replaces it. It can be null when the
  // logger has no level of its own and inherits one; setting null again brings the inheritance
  // back.
  explicit CLevel(const log4cxx::LevelPtr& level) : m_old(CLineCapture::Core()->getLevel()) {
    CLineCapture::Core()->setLevel(level);
  }
  ~CLevel() { CLineCapture::Core()->setLevel(m_old); }

 private:
  log4cxx::LevelPtr m_old;
};

// One logger call with the method name and message it must produce. The line is compared character
// by character, so leading spaces, tabs and quotes all count.
struct Case {
  const char* method;
  std::function<void(CPlstLogger&)> call;
  const char* line;
};

// The time codes are field counts: 180000 fields at PAL's 50 a second are one hour, and 50 are one
// second. A default CTimeCode must print as 4294967295, the largest 32-bit unsigned value. Times
// carry six decimals, so 1e6 / 3 gives 333333.333333. An audio type list is preceded by its size:
// {1, 2} gives 2, 1, 2 and an empty list gives just 0. Tabs and newlines inside an effect's
// configuration come through unescaped.
std::vector<Case> Cases() {
  const CTimeCode in(180000, VrkTbx::VS_PAL);
  const CTimeCode dur(50, VrkTbx::VS_PAL);
  return {
      {"CPlstLogger::LogHeader", [](CPlstLogger& l) { l.LogHeader(); },
       "           [PLST    ]   VRK_PLAYLISTMIXER 12"},
      {"CPlstLogger::LogSystem", [](CPlstLogger& l) { l.LogSystem(3); }, "           [PLST    ]   SYSTEM \t3"},
      {"CPlstLogger::LogVideoResolution", [](CPlstLogger& l) { l.LogVideoResolution(4); },
       "  [PLST    ]   VIDEO_RESOLUTION \t4"},
      {"CPlstLogger::LogVideoRatio", [](CPlstLogger& l) { l.LogVideoRatio(3); },
       "       [PLST    ]   VIDEO_RATIO \t3"},
      {"CPlstLogger::LogInitialTC", [](CPlstLogger& l) { l.LogInitialTC(4294967295u); },
       "        [PLST    ]   INITIAL_TC \t4294967295"},
      {"CPlstLogger::LogAudioConversionID", [](CPlstLogger& l) { l.LogAudioConversionID(7); },
       "[PLST    ]   AUDIO_CONVERIONS_ID \t7"},
      {"CPlstLogger::LogAudioType", [](CPlstLogger& l) { l.LogAudioType({1, 2}); },
       "        [PLST    ]   AUDIO_TYPE \t2\t1\t2"},
      {"CPlstLogger::LogAudioType", [](CPlstLogger& l) { l.LogAudioType({}); },
       "        [PLST    ]   AUDIO_TYPE \t0"},
      {"CPlstLogger::LogVideo",
       [in, dur](CPlstLogger& l) { l.LogVideo(0, "vsrc_sdi.dll;-NoSM", "/media/a b.sdi", 0.0, 40.0, in, dur, 0); },
       "            [PLST  0]   VIDEO \t\"vsrc_sdi.dll;-NoSM\"\t\"/media/a b.sdi\"\t0.000000\t40.000000\t180000\t50\t0"},
      {"CPlstLogger::LogVideo",
       [](CPlstLogger& l) { l.LogVideo(12, "vsrc_color", "RGB 0 0 0", 1.5, 1e6 / 3, CTimeCode(), CTimeCode(), 1); },
       "            [PLST  12]   VIDEO \t\"vsrc_color\"\t\"RGB 0 0 0\"\t1.500000\t333333.333333\t4294967295\t"
       "4294967295\t1"},
      {"CPlstLogger::LogVideoFx", [](CPlstLogger& l) { l.LogVideoFx(1, "fx_blur", 40.0, 80.0, 3, "<cfg r=\"2\"/>"); },
       "          [PLST  1]   VIDEO_FX \t\"fx_blur\"\t40.000000\t80.000000\t3\t<cfg r=\"2\"/>"},
      {"CPlstLogger::LogVideoTransitionFx",
       [](CPlstLogger& l) { l.LogVideoTransitionFx(2, "fx_mix", 960.0, 40.0, "a\tb\nc"); },
       "[PLST  2]   VIDEO_TRANSITION_FX \t\"fx_mix\"\t960.000000\t40.000000\ta\tb\nc"},
      {"CPlstLogger::LogVideoClipFx", [](CPlstLogger& l) { l.LogVideoClipFx(3, "fx_arc", 0.0, 40.0, 1, ""); },
       "       [PLST  3]   VIDEO_CLIP_FX \t\"fx_arc\"\t0.000000\t40.000000\t1\t"},
      {"CPlstLogger::LogAudio",
       [](CPlstLogger& l) { l.LogAudio(4, 15, "asrc_dv", "/m/x.dv", 0.0, 40.0, 0.25, 0.04, -1); },
       "            [PLST  4]   AUDIO \t15\t\"asrc_dv\"\t\"/m/x.dv\"\t0.000000\t40.000000\t0.250000\t0.040000\t-1"},
      {"CPlstLogger::LogAudioTrackFx",
       [](CPlstLogger& l) { l.LogAudioTrackFx(5, 2, "fx_gain", 0.0, 1000.0, -6, "<gain/>"); },
       "     [PLST  5]   AUDIO_TRACK_FX \t2\t\"fx_gain\"\t0.000000\t1000.000000\t-6\t<gain/>"},
      {"CPlstLogger::LogAudioClipFx", [](CPlstLogger& l) { l.LogAudioClipFx(6, "fx_fade", 0.0, 20.0, 0, "in"); },
       "      [PLST  6]   AUDIO_CLIP_FX \t\"fx_fade\"\t0.000000\t20.000000\t0\tin"},
      {"CPlstLogger::LogEvent", [](CPlstLogger& l) { l.LogEvent(7, "CMMEPlayListEvent", 520.0, "2 3"); },
       "            [PLST  7]   EVENT \t\"CMMEPlayListEvent\"\t520.000000\t2 3"},
      {"CPlstLogger::LogEvent",
       [](CPlstLogger& l) { l.LogEvent(0, CMMEPlayListEvent(nullptr, CMMEPlayListEvent::kRepeat, 4), 80.0); },
       "            [PLST  0]   EVENT \t\"CMMEPlayListEvent\"\t80.000000\t2 4"},
  };
}

}  // namespace

// The level is set before the capture is attached and restored after it is removed, as locals are
// destroyed in reverse order.
TEST(PlstLogger, EveryLineKindIsWrittenExactlyAtInfoLevel) {
  CLevel level(log4cxx::Level::getInfo());
  CLineCapture capture;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.method);
    c.call(PlstLogger());
    // Taking the lines after each call ties them to that case, so a size of 1 means the call wrote
    // exactly one line.
    const auto lines = capture.Take();
    // Must stop the test on failure, since lines[0] is read next and would not exist in an empty
    // list.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, c.line);
    EXPECT_EQ(lines[0].level, "INFO");
    EXPECT_EQ(lines[0].method, c.method);
  }
}

// Warn ranks above info, so info messages are dropped before they reach the appender. One look
// after all the calls is enough, because a line from any of them would still be in the list.
TEST(PlstLogger, NothingIsWrittenWithTheInfoLevelOff) {
  CLevel level(log4cxx::Level::getWarn());
  CLineCapture capture;
  for (const Case& c : Cases()) c.call(PlstLogger());
  EXPECT_TRUE(capture.Take().empty());
}

}  // namespace plst_logger_test
