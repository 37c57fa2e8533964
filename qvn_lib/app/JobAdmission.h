#pragma once

// The door check of the job service: a job that needs a part the program
// lacks (an empty row of the hook table, an empty maker of the program
// context, a writer the writer table lacks) is refused when it is
// submitted, with the status code of that row.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>

#include "jobs/handler/JobHandler.h"
#include "qvn_lib/app/ProgramContext.h"
#include "services/JobSubmission.h"

namespace quorvane_app {

class ProgramJobAdmission : public jobsv2::IJobAdmission {
 public:
  // retype: what the handler does to a transcode job before it runs it
  // (empty: nothing); processorTypes: the job types of the processor table;
  // context: the writer table and the encoder maker the destinations' writers
  // come from, which outlives the check.
  ProgramJobAdmission(std::function<void(QUORVANE_JOB&)> retype, std::set<QvnJobType> processorTypes,
                      const ProgramContext& context);
  std::optional<jobsv2::JobRefusal> Check(QUORVANE_JOB& job) override;

 private:
  std::function<void(QUORVANE_JOB&)> m_retype;
  std::set<QvnJobType> m_processorTypes;
  const ProgramContext& m_context;
};

// The job types a processor table serves.
std::set<QvnJobType> JobTypesOf(const JobProcessorTable& table);

}  // namespace quorvane_app
