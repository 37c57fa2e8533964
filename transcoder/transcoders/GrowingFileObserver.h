#pragma once

// Holds a mixer back while it nears the end of a file that is still being
// recorded: whenever the consumed fields come within 500 fields of the last
// known end, the file's end is asked for again every wait period until the
// file has grown, stops growing (its side file says so) or time runs out.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "mediavocab/clipinfo/MetadataFileOpener.h"
#include "mmemixer/MMEInterfaces.h"
#include "toolbox/threads/Event.h"
#include "transcoder/mediatool/VrkFluxbench.h"

class CQvnGrowingFileObserver : public CMMEObserver {
 public:
  // Makes the media tool's library client; null when it cannot be had.
  using ClientMaker = std::function<std::unique_ptr<VrkFluxbench>()>;
  // One wait on the cancel event: true when it was signalled. Tests replace
  // it so that no wait takes real time.
  using Waiter = std::function<bool(VrkTbx::CEvent& cancel, uint32_t milliseconds)>;

  static constexpr uint32_t kEndMargin = 500;

  // An empty side path is the media path with its file name's extension
  // replaced by ".vrk.xml" (appended when the name has none). SIDEFILES
  // tell how that file is read.
  CQvnGrowingFileObserver(const std::string& mediaPath, const std::string& sidePath, ClientMaker maker = {},
                          Waiter waiter = {}, qvn::clipinfo::SideFileReadOptions sideFiles = {});
  ~CQvnGrowingFileObserver() override;

  void Update() override;
  void OnReset() override;
  void OnStateChanging(int nNewState) override;
  void OnStateChanged() override {}

  // Clears a cancel so that later waits wait again.
  void ResetCancel();
  // 0 when active or when the file is not growing, -1 on failure.
  int Init();
  bool MustWait();
  // Reads the side file; with keep, a failed read leaves the last verdict.
  bool CheckGrowingMode(bool keep);

  static std::string SidePathOf(const std::string& mediaPath);

  bool IsGrowing() const { return m_growing; }
  uint32_t FieldsLimit() const { return m_fieldsLimit; }
  uint32_t ConsumedFields() const { return m_consumedFields; }
  const std::string& SidePath() const { return m_sidePath; }
  uint32_t WaitPeriod() const { return m_waitPeriodMs; }

 private:
  static uint32_t LimitOf(int64_t duration);

  std::unique_ptr<VrkTbx::CEvent> m_cancel;
  uint32_t m_consumedFields = 0;
  uint32_t m_waitPeriodMs = 2000;
  int m_retryLimit = 15;
  std::string m_mediaPath;
  std::string m_sidePath;
  std::unique_ptr<VrkFluxbench> m_client;
  VrkFluxbenchInfo m_info;
  uint32_t m_fieldsLimit = 0;
  bool m_growing = false;
  ClientMaker m_maker;
  Waiter m_waiter;
  qvn::clipinfo::SideFileReadOptions m_sideFiles;
};
