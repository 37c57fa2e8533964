#include "jobs/processors/avidstream/AvidStreamProcessor.h"

#include <log4cxx/logger.h>

#include <cerrno>
#include <string>

#include "jobs/model/QvnJob.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "toolbox/log/Loggers.h"

namespace {

using VrkTbx::Log::AvidStreamLog;

// Date-timecodes with these total field counts are markers, not dates.
constexpr uint64_t kDateNow = 2;
constexpr uint64_t kDateOpenEnd = 3;

}  // namespace

COvxGbProcAvidStream::CAvidTM::~CAvidTM() { Unload(); }

COvxGbProcAvidStream::CAvidTM& COvxGbProcAvidStream::CAvidTM::Instance() {
  static CAvidTM instance;
  return instance;
}

void COvxGbProcAvidStream::CAvidTM::Unload() {
  m_hModule.reset();
  m_pRequestTransferXML = m_pTransferStatus = m_pCancelTransfer = m_pReleaseHandle = nullptr;
}

int COvxGbProcAvidStream::CAvidTM::LoadVrkTM(const std::vector<std::filesystem::path>& folders) {
  Unload();
  namespace plugin = qvn::platform::plugin;
  struct Entry {
    const char* name;
    void** slot;
  };
  const Entry entries[] = {{"RequestTransferXML", &m_pRequestTransferXML},
                           {"TransferStatus", &m_pTransferStatus},
                           {"CancelTransfer", &m_pCancelTransfer},
                           {"ReleaseHandle", &m_pReleaseHandle}};
  plugin::ModuleRequest request{kLibraryName, "transfer manager", {}, {}, {}};
  for (const Entry& e : entries) request.required.emplace_back(e.name);
  plugin::LoadError failure;
  auto module = plugin::LoadedModule::Open(request, folders, failure);
  if (failure.failure == plugin::LoadFailure::kEntryMissing) {
    LOG4CXX_DEBUG(AvidStreamLog(), failure.text);
    int result = 2;
    for (const Entry& e : entries) {
      if (failure.entry == e.name) return result;
      ++result;
    }
    return result;
  }
  if (module == nullptr) {
    // The error number: none installed, or an installed file the loader
    // refuses (dlopen leaves errno unspecified, so it is not read).
    const int error = failure.failure == plugin::LoadFailure::kNotInstalled ? ENOENT : ENOEXEC;
    LOG4CXX_ERROR(AvidStreamLog(), "Failed to load ROVEVOdir.dll : ERROR CODE " << error);
    LOG4CXX_DEBUG(AvidStreamLog(), failure.text);
    return 1;
  }
  for (const Entry& e : entries) *e.slot = module->Entry(e.name);
  m_hModule = std::move(module);
  return 0;
}

COvxGbProcAvidStream::COvxGbProcAvidStream(COvxGbJobHandler* handler) : COvxGbJobProcessor(handler) {}

COvxGbProcAvidStream::~COvxGbProcAvidStream() = default;

void COvxGbProcAvidStream::DoProcessJob(QUORVANE_JOB* job) {
  job->xStatus.SetCode(XStatus_InvalidJobType);
  if (auto* n = GetNotificationHandler()) n->RequestTranscodingStatus();
  // The handler's end of the job, then the final report.
  FinishJob();
}

void COvxGbProcAvidStream::UpdateJob(QUORVANE_JOB* update) {
  if (update == nullptr || m_job == nullptr) return;
  const QUORVANE_JOB& running = *m_job;
  const TcDate& updateOut = update->boundaries.protectOut.Date();
  m_updateShortOut = update->boundaries.shortOut.GetFieldCount();
  m_updateProtectOut = updateOut;
  m_updateTimecodesType = update->timecodesType;

  if (update->timecodesType != running.timecodesType) {
    update->xStatus.SetCode(XStatus_TransferManagerError);
    update->xStatus.AppendMessage(
        "Invalid timecode type : the update is using a different type of timecode. You must use the type of the job.");
    return;
  }
  const TcDate& jobOut = running.boundaries.protectOut.Date();
  if (!updateOut.IsNull() && updateOut.GetTotalFields() != kDateNow && updateOut > jobOut &&
      jobOut.GetTotalFields() != kDateOpenEnd) {
    update->xStatus.SetCode(XStatus_TransferManagerError);
    update->xStatus.AppendMessage(
        "Invalid out 64: you can't extend a stream to avid. (You can use backup and referencing to Avid WS if you want "
        "to do that)");
    return;
  }
  if (m_updateShortOut == -1) {
    m_updateEvent.Set();
    return;
  }
  if (static_cast<uint32_t>(m_updateShortOut) > static_cast<uint32_t>(running.boundaries.shortOut.GetFieldCount())) {
    update->xStatus.SetCode(XStatus_TransferManagerError);
    update->xStatus.AppendMessage(
        "Invalid out 32: you can't extend a stream to avid. (You can use backup and referencing to Avid WS if you want "
        "to do that)");
    return;
  }
  m_updateEvent.Set();
}

void AddAvidStreamProcessor(JobProcessorTable& table) {
  table[QvnJobType::kAvidIngest] = [](COvxGbJobHandler& handler) -> COvxGbJobProcessor* {
    return new COvxGbProcAvidStream(&handler);
  };
}
