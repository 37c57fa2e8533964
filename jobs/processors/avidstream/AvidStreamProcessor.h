#pragma once

// Avid ingest jobs: streaming to an Avid system is not carried out, every
// such job ends at once with status 30. Updates of a running Avid job are
// still checked, and the transfer-manager library is bound at start-up.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "jobs/handler/JobHandler.h"
#include "jobs/handler/JobProcessor.h"
#include "platform/plugin/LoadedModule.h"
#include "platform/win32/Event.h"
#include "toolbox/datetime/TcDate.h"

class COvxGbProcAvidStream : public COvxGbJobProcessor {
 public:
  // The transfer-manager library and its four entries. Nothing is loaded
  // until the program calls LoadVrkTM; the library is found only among the
  // installed plug-ins, in the folders the program gives.
  class CAvidTM {
   public:
    static constexpr const char* kLibraryName = "ROVEVOdir.dll";

    CAvidTM() = default;
    ~CAvidTM();
    CAvidTM(const CAvidTM&) = delete;
    CAvidTM& operator=(const CAvidTM&) = delete;

    // The process's one loader.
    static CAvidTM& Instance();

    // 0 bound; 1 no library; 2 to 5 the first entry missing, in the order
    // RequestTransferXML, TransferStatus, CancelTransfer, ReleaseHandle.
    // Anything but 0 leaves the loader empty. FOLDERS: the program's plug-in
    // folders, in order.
    int LoadVrkTM(const std::vector<std::filesystem::path>& folders);
    void Unload();

    bool IsLoaded() const { return m_hModule != nullptr; }
    void* RequestTransferXML() const { return m_pRequestTransferXML; }
    void* TransferStatus() const { return m_pTransferStatus; }
    void* CancelTransfer() const { return m_pCancelTransfer; }
    void* ReleaseHandle() const { return m_pReleaseHandle; }

   private:
    std::unique_ptr<qvn::platform::plugin::LoadedModule> m_hModule;
    void* m_pRequestTransferXML = nullptr;
    void* m_pTransferStatus = nullptr;
    void* m_pCancelTransfer = nullptr;
    void* m_pReleaseHandle = nullptr;
  };

  explicit COvxGbProcAvidStream(COvxGbJobHandler* handler);
  ~COvxGbProcAvidStream() override;

  // Applied while the job runs; a refusal goes to the update job's status.
  void UpdateJob(QUORVANE_JOB* update) override;
  void DoProcessJob(QUORVANE_JOB* job) override;

  qvn::platform::Event& UpdateEvent() { return m_updateEvent; }
  int32_t UpdateShortOut() const { return m_updateShortOut; }
  const TcDate& UpdateProtectOut() const { return m_updateProtectOut; }
  int32_t UpdateTimecodesType() const { return m_updateTimecodesType; }

 private:
  qvn::platform::Event m_updateEvent{qvn::platform::ResetMode::Auto, false};
  int32_t m_updateShortOut = -1;
  TcDate m_updateProtectOut;
  int32_t m_updateTimecodesType = 0;
};

// The processor table's row of the Avid ingest job type.
void AddAvidStreamProcessor(JobProcessorTable& table);
