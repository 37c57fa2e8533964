#include "qvn_lib/app/JobAdmission.h"

#include <algorithm>
#include <string>

#include "jobs/model/QvnDestination.h"
#include "jobs/model/QvnJob.h"
#include "mediavocab/codec/MediaRegistry.h"
#include "qvn_lib/app/HookTable.h"
#include "vrktranscoder/vrkformatwriterex/target/FrameFormatWriter.h"

namespace quorvane_app {
namespace {

// "Format not supported": a destination this program has no writer or encoder for.
constexpr int32_t kFormatNotSupported = 4050;

bool Needs(const HookRow& row, QvnJobType jobType) {
  return std::find(row.neededBy.begin(), row.neededBy.end(), jobType) != row.neededBy.end();
}

bool WritesFiles(QvnJobType jobType) { return jobType == QvnJobType::kBackup || jobType == QvnJobType::kCopy || jobType == QvnJobType::kRewrap; }

}  // namespace

std::set<QvnJobType> JobTypesOf(const JobProcessorTable& table) {
  std::set<QvnJobType> types;
  for (const auto& [type, maker] : table) {
    if (maker) types.insert(type);
  }
  return types;
}

ProgramJobAdmission::ProgramJobAdmission(std::function<void(QUORVANE_JOB&)> retype, std::set<QvnJobType> processorTypes,
                                         const ProgramContext& context)
    : m_retype(std::move(retype)), m_processorTypes(std::move(processorTypes)), m_context(context) {}

std::optional<jobsv2::JobRefusal> ProgramJobAdmission::Check(QUORVANE_JOB& job) {
  // Re-typed as the handler would, so that a transcode that runs as a backup
  // or a rewrap is judged as one.
  if (job.jobType == QvnJobType::kTranscode && m_retype) m_retype(job);
  const QvnJobType type = job.jobType;
  if (m_processorTypes.count(type) == 0) {
    const HookRow* row = FindProcessorRow(type);
    const std::string why = row != nullptr && !row->whyEmpty.empty() ? row->whyEmpty
                                                                      : "no processor serves job type " + std::to_string(Code(type));
    return jobsv2::JobRefusal{30, why};
  }
  for (const HookRow& row : HookTable()) {
    if (row.kind == HookKind::kWriter || row.Filled() || !Needs(row, type)) continue;
    return jobsv2::JobRefusal{row.refusalCode, row.whyEmpty};
  }
  // The processors re-encode every destination with an encoder profile, re-typed
  // job or not: without an encoder maker such a destination cannot be served.
  if (!m_context.makeEncoder) {
    for (const QUORVANE_DESTINATION& d : job.Dests) {
      if (d.IsTranscoding())
        return jobsv2::JobRefusal{kFormatNotSupported,
                                  "destination " + d.szPath + ": this program has no frame encoder for its encoder profile"};
    }
  }
  if (!WritesFiles(type)) return std::nullopt;
  // A destination that keeps the essence needs a writer for its wrapper
  // for some codec; which codec is known only once the source is opened.
  for (const QUORVANE_DESTINATION& d : job.Dests) {
    const qvn::media::WrapperType wrapper = d.fileSettings.targetFormat;
    if (d.IsTranscoding() || d.bDestIsClip || wrapper < qvn::media::WrapperType::kUnset) continue;
    std::string missing;
    bool found = false;
    // The registry's server codecs in the order of their codes; those without
    // writers have no writer class.
    for (const qvn::media::OvxVideoCodecRow& codec : qvn::media::kOvxVideoCodecs) {
      const std::string name = WriterClassFor(codec.code, wrapper);
      if (name.empty()) continue;
      if (m_context.writers.Has(name)) {
        found = true;
        break;
      }
      if (missing.empty()) missing = name;
    }
    if (found) continue;
    const HookRow* row = missing.empty() ? nullptr : FindHook(HookKind::kWriter, missing);
    std::string why = "destination " + d.szPath + ": no writer of this program writes wrapper type " +
                      std::to_string(qvn::media::Code(wrapper));
    if (row != nullptr) why += " (" + row->whyEmpty + ")";
    return jobsv2::JobRefusal{kFormatNotSupported, why};
  }
  return std::nullopt;
}

}  // namespace quorvane_app
