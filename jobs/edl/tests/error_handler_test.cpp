/*
 * Checks how SetError spreads one failure over the job status, the log and its return value. Each
 * test captures the log first, then calls the handler with or without a status attached and looks
 * at both sides.
 */
#include <gtest/gtest.h>

#include <string>

#include "jobs/edl/MetaProcErrorHandler.h"
#include "mediavocab/clipinfo/tests/LogCapture.h"

namespace {

// Must be the logger the handler writes to, or the captures stay empty.
constexpr const char* kLogger = "quorvane.jobs.edlbackup";

TEST(EdlErrorHandler, FirstCodeStaysAndEveryTextIsAppendedAndLogged) {
  LogCapture log(kLogger);
  XStatus status;
  COvxGbMetaProcErrorHandler handler;
  handler.jobStatus = &status;

  EXPECT_EQ(-1, handler.SetError("*** C::Parse() :", 6714, -1, "edit %d bad", 3));
  // The third argument comes back as the result, whatever the code. A null prefix is logged as
  // "EDL Backup :".
  EXPECT_EQ(-7, handler.SetError(nullptr, 6721, -7, "effect %s", "wipe"));

  EXPECT_EQ(6714, status.GetCode());
  const std::string message = status.GetMessage();
  const auto first = message.find("edit 3 bad");
  const auto second = message.find("effect wipe");
  ASSERT_NE(std::string::npos, first) << message;
  ASSERT_NE(std::string::npos, second) << message;
  EXPECT_LT(first, second);
  EXPECT_NE(std::string::npos, log.Text().find("*** C::Parse() : edit 3 bad\n"));
  EXPECT_NE(std::string::npos, log.Text().find("EDL Backup : effect wipe\n"));
}

TEST(EdlErrorHandler, LongMessageIsCutToTheBuffer) {
  LogCapture log(kLogger);
  XStatus status;
  COvxGbMetaProcErrorHandler handler;
  handler.jobStatus = &status;
  const std::string longText(3000, 'x');
  handler.SetError(nullptr, 6717, -1, "%s", longText.c_str());
  // 1023 characters survive of the 3000; finding them without one more x proves the exact cut, in
  // the log and in the status.
  const std::string cut(1023, 'x');
  EXPECT_NE(std::string::npos, log.Text().find("EDL Backup : " + cut + "\n"));
  EXPECT_EQ(std::string::npos, log.Text().find(cut + "x"));
  EXPECT_EQ(std::string::npos, status.GetMessage().find(cut + "x"));
}

TEST(EdlErrorHandler, NoFormatWarnsAndAppendsNoText) {
  LogCapture log(kLogger);
  XStatus status;
  COvxGbMetaProcErrorHandler handler;
  handler.jobStatus = &status;
  EXPECT_EQ(-1, handler.SetError("p", 6714, -1, nullptr));
  EXPECT_EQ(6714, status.GetCode());
  EXPECT_EQ(std::string::npos, status.GetMessage().find("Triggering"));
  EXPECT_NE(std::string::npos,
            log.Text().find("EDL Backup : Triggering error code without description [6714]\n"));
}

TEST(EdlErrorHandler, WithoutStatusOnlyLogs) {
  LogCapture log(kLogger);
  // jobStatus stays unset, and the call must still log and return.
  COvxGbMetaProcErrorHandler handler;
  EXPECT_EQ(-1, handler.SetError(nullptr, 6722, -1, "media %s", "m1"));
  EXPECT_NE(std::string::npos, log.Text().find("EDL Backup : media m1\n"));
}

}  // namespace
