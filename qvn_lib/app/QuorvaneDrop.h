#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jobs/handler/JobNotif.h"
#include "qvn_lib/core/DropJobSettings.h"
#include "qvn_lib/core/DropTexts.h"
#include "qvn_lib/core/NLEEntry.h"
#include "services/NleProcessorFactory.h"

struct QUORVANE_JOB;
class COvxGbJobHandler;

namespace quorvane_app {

// What a drop needs of the window and the program, handed to the window as
// one record. Unset functions use the defaults named.
struct DropCommands {
  // Test mode; qvn::Settings::IsTestMode unless set.
  std::function<bool()> testMode;
  // Runs the settings dialog on the record; false when cancelled. Without
  // it the dialog counts as cancelled.
  std::function<bool(DropJobSettings&)> runSettings;
  // Stores the window's registry values (CQuorvaneDlgLogic::StoreParts).
  std::function<void(unsigned parts)> storeValues;
  // The program configuration's NLE entries.
  std::function<std::vector<NLEEntry>()> nleEntries;
  // The editing-suite database of the window.
  std::string databaseName, databaseUser, databasePassword;
  // Login name of the process ("GUI" when none) and machine name; the
  // system's unless set.
  std::function<std::string()> userName;
  std::function<std::string()> hostName;
};

// Results of handling one dropped item.
enum DropResult : int { kDropHandled = 0, kDropCancelled = 1, kDropNoDestination = 2 };

// The drop target's job side: it reads dropped items and initiates their
// jobs.
class CQuorvaneDrop : public COvxGbJobInitiator {
 public:
  // nle: makes the processors of the active NLE entry (null: none, the
  // dropped job goes without).
  explicit CQuorvaneDrop(COvxGbJobHandler* handler, std::shared_ptr<jobsv2::INLEProcessorFactory> nle = nullptr)
      : COvxGbJobInitiator(handler), m_nle(std::move(nle)) {}
  ~CQuorvaneDrop() override = default;

  // Modifier keys of the last drag-enter or drag-over.
  void SetKeyState(uint32_t keys) { m_keys = keys; }
  uint32_t KeyState() const { return m_keys; }
  // 1 when the text is a usable source (remembered for FillJob), else 0.
  int ParseDroppedText(const std::string& text);
  const qvn::drop::DroppedSource& Last() const { return m_last; }
  // Job type, source (a drive, share or POSIX path kept as a job path) and
  // one destination from the last parse.
  void FillJob(QUORVANE_JOB& job) const;

  // Completes and queues the job of the last parsed item from the drop
  // settings; kDropHandled also outside test mode, where nothing is done.
  int OnQuorvaneDrop(DropJobSettings& settings, const DropCommands& commands, bool showSettings);

  // Handles a list of dropped items in order: each accepted item is handled
  // (the settings dialog asked for before the first one when SHIFT is held),
  // stopping at the first non-zero result. True when the last item parsed
  // was accepted.
  bool DropItems(const std::vector<std::string>& items, DropJobSettings& settings, const DropCommands& commands);

 private:
  uint32_t m_keys = 0;
  qvn::drop::DroppedSource m_last;
  std::shared_ptr<jobsv2::INLEProcessorFactory> m_nle;
};

// Login name of the effective uid, "GUI" when there is none.
std::string ProcessUserName();

}  // namespace quorvane_app
