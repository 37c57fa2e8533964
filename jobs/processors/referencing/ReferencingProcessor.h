#pragma once

// A referencing job moves no media: the media file exists already and is
// registered with the editing system of every destination.

#include "jobs/handler/JobHandler.h"
#include "jobs/handler/JobProcessor.h"

class COvxGbProcReferencing : public COvxGbJobProcessor {
 public:
  explicit COvxGbProcReferencing(COvxGbJobHandler* handler) : COvxGbJobProcessor(handler) {}
  ~COvxGbProcReferencing() override = default;

  void UpdateJob(QUORVANE_JOB* update) override { (void)update; }
  void DoProcessJob(QUORVANE_JOB* job) override;
  // Once the registration runs it cannot be stopped.
  int Cancel() override { return 1; }
};

// The processor table's row of the referencing job type.
void AddReferencingProcessor(JobProcessorTable& table);
