#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "qvn_lib/core/DropJobSettings.h"

namespace qvn {

// A screen rectangle as the window stores it.
struct WindowRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const WindowRect&) const = default;
};

inline constexpr int kJobListColumns = 6;
using ColumnWidths = std::array<int, kJobListColumns>;

// "Dlg Position" ("l;t;r;b"): a left or top outside 0 to 2000 becomes 0;
// nullopt for a text without four numbers.
std::optional<WindowRect> ParseDlgPosition(const std::string& text);
std::string FormatDlgPosition(const WindowRect& rect);
// "Dlg Columns": each number sets the next column from column 0, and it and
// the first ';' after it are removed; a text without a further ';' keeps
// giving its number to the following columns. Columns not reached keep
// their width.
void ParseDlgColumns(const std::string& text, ColumnWidths& widths);
std::string FormatDlgColumns(const ColumnWidths& widths);

// The main window's state and rules, apart from any widget: title, status
// lines, buttons, test mode and the values it keeps in the registry.
class CQuorvaneDlgLogic {
 public:
  enum StoreParts : unsigned { kLayout = 0x1, kDropSettings = 0x10, kDatabase = 0x40, kAll = 0xffffffffu };

  // `askYesNo` answers the window's questions (test mode).
  explicit CQuorvaneDlgLogic(bool noGui, std::function<bool(const std::string&)> askYesNo = {});

  // Reads the window's values of the product key; nothing when the key
  // cannot be opened. The stored position is not used with NoGUI.
  void LoadRegistryValues();
  // Writes the parts asked for and the values written on every store.
  bool StoreRegistryValues(unsigned parts);
  // The node serial number chosen in its dialog, kept in the shared key
  // where the settings read it at the next start.
  static bool StoreSerialNumber(uint32_t number);

  void UpdateTitle();
  const std::string& Title() const { return m_title; }

  // Reporting status line of the title; `reportMode` 0 is reporting off.
  // True when the title changed.
  bool OnReportingStatus(const std::string& text, bool connected, const std::string& nickname,
                         const std::string& group, int reportMode);
  static std::string BonjourLine(bool registered);

  // Window menu commands.
  void ToggleAutoUpdate() { m_autoUpdate = !m_autoUpdate; }
  void ToggleShowButtons();
  // False when the question was answered No.
  bool ToggleTestMode();

  bool ShowButtons() const { return m_showButtons; }
  bool AutoUpdate() const { return m_autoUpdate; }
  int MaxListJobs() const { return m_maxListJobs; }
  // Which buttons and lines are visible.
  bool ExitVisible() const;
  bool AbortVisible() const { return ExitVisible(); }
  bool DragAndDropVisible() const;
  bool BonjourLineVisible() const;
  bool ShowsTestMenuItems() const;

  std::optional<WindowRect> StoredPosition() const { return m_storedPosition; }
  WindowRect rect{0, 0, 750, 400};
  ColumnWidths columns{90, 200, 200, 200, 90, 90};
  // The template of dropped jobs: the window's initial values, then what
  // the product key holds.
  DropJobSettings& DropSettings() { return m_drop; }
  const std::string& DatabaseUser() const { return m_dbUser; }
  const std::string& DatabasePassword() const { return m_dbPassword; }
  const std::string& DatabaseName() const { return m_dbName; }

 private:
  bool m_noGui;
  std::function<bool(const std::string&)> m_ask;
  bool m_showButtons = true;
  bool m_autoUpdate = true;
  int m_maxListJobs = 250;
  std::optional<WindowRect> m_storedPosition;
  std::string m_title;
  std::string m_reportingSuffix;
  struct Cache {
    bool used = false;
    std::string text, nickname, group;
    bool connected = false;
  } m_cache;
  std::string m_dbUser, m_dbPassword, m_dbName;
  DropJobSettings m_drop;
};

// The about box's lines: version, file writer and reader buffering, file
// name encoding.
std::vector<std::string> AboutBoxLines();
// The warning shown when "Vrk_Status.xml" could not be loaded.
inline constexpr const char* kMissingStatusTableWarning =
    "Vrk_Status.xml file was not found.  You can run the software without this file but the Jobs' Status will be "
    "all \"unknown\".\nPlease check it out from the repository and copy-paste it into the same folder than "
    "Quorvane.exe.";

// "VelmacutDB": user before the first ':', database after the last '@',
// password between them (so it may hold either).
bool SplitDatabaseConnection(const std::string& text, std::string& user, std::string& password,
                             std::string& database);

}  // namespace qvn
