// An update that reaches a backup processor before it has its job.
#include <gtest/gtest.h>

#include "jobs/handler/JobHandler.h"
#include "jobs/model/QvnJob.h"
#include "jobs/processors/backup/BackupProcessor.h"
#include "testsupport/testsupport.h"

namespace {

TEST(BackupUpdateJob, AnUpdateBeforeTheJobIsLostAndEndsWith51) {
  qvn::testsupport::ScopedRoot root;
  COvxGbJobHandler handler(nullptr);
  COvxGbProcBackup processor(&handler);
  QUORVANE_JOB update;
  update.jobId = 7;
  update.ShortOut().SetFieldCount(2000);
  processor.UpdateJob(&update);
  EXPECT_EQ(update.xStatus.GetCode(), 51);
}

}  // namespace
