#include "qvn_lib/core/MainWindowLogic.h"

#include <log4cxx/logger.h>

#include <cstdio>
#include <sstream>

#include "platform/registry/registry.h"
#include "mediavocab/settings/InstallDefaults.h"
#include "toolbox/crypto/Protector.h"
#include "qvn_lib/settings/Settings.h"

using qvn::platform::RegHive;
using qvn::platform::Registry;

namespace qvn {
namespace {

constexpr const char* kProductKey = "Software\\Vrk Systems\\Quorvane";
constexpr const char* kCommonKey = "SOFTWARE\\Vrk Systems\\Common";
constexpr const char* kVersion = "Quorvane v3.2.7.119";

// The leading decimal number of `text` from `pos` (sign allowed); advances
// `pos` past it. nullopt when there is none.
std::optional<int> NumberAt(const std::string& text, size_t& pos) {
  size_t i = pos;
  while (i < text.size() && text[i] == ' ') ++i;
  size_t start = i;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  size_t digits = i;
  long long v = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - digits < 10) v = v * 10 + (text[i++] - '0');
  if (i == digits) return std::nullopt;
  if (text[start] == '-') v = -v;
  pos = i;
  return static_cast<int>(v);
}

}  // namespace

std::optional<WindowRect> ParseDlgPosition(const std::string& text) {
  int v[4];
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    auto n = NumberAt(text, pos);
    if (!n) return std::nullopt;
    v[i] = *n;
    if (i < 3) {
      if (pos >= text.size() || text[pos] != ';') return std::nullopt;
      ++pos;
    }
  }
  WindowRect r{v[0], v[1], v[2], v[3]};
  if (r.left < 0 || r.left > 2000) r.left = 0;
  if (r.top < 0 || r.top > 2000) r.top = 0;
  return r;
}

std::string FormatDlgPosition(const WindowRect& r) {
  return std::to_string(r.left) + ";" + std::to_string(r.top) + ";" + std::to_string(r.right) + ";" +
         std::to_string(r.bottom);
}

void ParseDlgColumns(const std::string& text, ColumnWidths& widths) {
  std::string rest = text;
  for (int column = 0; column < kJobListColumns && !rest.empty(); ++column) {
    size_t pos = 0;
    auto n = NumberAt(rest, pos);
    if (!n) return;
    widths[column] = *n;
    const size_t semicolon = rest.find(';', pos);
    if (semicolon != std::string::npos) rest.erase(0, semicolon + 1);
  }
}

std::string FormatDlgColumns(const ColumnWidths& widths) {
  std::string out;
  for (int w : widths) out += std::to_string(w) + ";";
  return out;
}

std::vector<std::string> AboutBoxLines() {
  char version[64], buffering[96], encoding[64];
  std::snprintf(version, sizeof version, "Quorvane Version %i.%i.%i.%i", 3, 2, 7, 119);
  std::snprintf(buffering, sizeof buffering, "FileWriter NoBuffering %s [%c]",
                qvn::Settings::GetFileWriterNoBuffering() ? "ACTIVATED" : "DISABLED",
                qvn::Settings::GetUseTbxReader() ? '+' : '-');
  std::snprintf(encoding, sizeof encoding, "Filename encoding mode %s ",
                qvn::Settings::GetFilenameEncodingMode() != 0 ? "ASCII" : "LOCAL");
  return {version, buffering, encoding};
}

bool SplitDatabaseConnection(const std::string& text, std::string& user, std::string& password,
                             std::string& database) {
  const size_t colon = text.find(':');
  const size_t at = text.rfind('@');
  if (colon == std::string::npos || at == std::string::npos || at < colon) return false;
  user = text.substr(0, colon);
  password = text.substr(colon + 1, at - colon - 1);
  database = text.substr(at + 1);
  return true;
}

CQuorvaneDlgLogic::CQuorvaneDlgLogic(bool noGui, std::function<bool(const std::string&)> askYesNo)
    : m_noGui(noGui), m_ask(std::move(askYesNo)) {
  const InstallationDefaults defaults = ReadInstallationDefaults();
  m_dbUser = defaults.databaseUser;
  m_dbPassword = defaults.databasePassword;
  m_dbName = defaults.databaseName;
  m_drop.restoreSrv.SetText(defaults.RestoreServerAddress());
  m_drop.restoreDest = "010A";
  m_drop.targetPath = "G:\\";
  m_drop.targetFormatString = m_drop.targetFormatStringGrabs = "Vrk-%NAME-%CNB%CAM";
  m_drop.fileTargetMode = DropJobSettings::kKeepWrapper;
  m_drop.targetFormat = 1;
  m_drop.defaultJobType = Code(QvnJobType::kBackup);
  m_drop.stereo = true;
  m_drop.audioBits = 24;
  m_drop.bigEndian = false;
  m_drop.showSettings = true;
  UpdateTitle();
}

void CQuorvaneDlgLogic::LoadRegistryValues() {
  Registry reg;
  auto key = reg.OpenKey(RegHive::CurrentUser, kProductKey);
  if (!key) return;
  m_showButtons = key->ReadDword("Show Buttons", 1) != 0;
  if (!m_noGui) {
    if (auto text = key->GetString("Dlg Position")) {
      m_storedPosition = ParseDlgPosition(*text);
      if (m_storedPosition) rect = *m_storedPosition;
    }
  }
  if (key->GetDword("Serial Number")) (void)key->DeleteValue("Serial Number");
  m_drop.Load(*key);
  if (auto stored = key->GetString("VelmacutDB")) {
    if (auto plain = protect::Unprotect(*stored, "VelmacutDB")) {
      std::string u, p, d;
      if (SplitDatabaseConnection(*plain, u, p, d)) {
        m_dbUser = u;
        m_dbPassword = p;
        m_dbName = d;
      }
    }
  }
  if (auto text = key->GetString("Dlg Columns")) ParseDlgColumns(*text, columns);
  if (auto v = key->GetDword("Auto Update")) m_autoUpdate = *v != 0;
  if (auto v = key->GetDword("Max List Jobs")) m_maxListJobs = static_cast<int>(*v);
}

bool CQuorvaneDlgLogic::StoreRegistryValues(unsigned parts) {
  Registry reg;
  auto key = reg.CreateKey(RegHive::CurrentUser, kProductKey);
  if (!key) return false;
  bool ok = true;
  if (parts & kLayout) {
    ok &= bool(key->SetString("Dlg Position", FormatDlgPosition(rect)));
    ok &= bool(key->SetString("Dlg Columns", FormatDlgColumns(columns)));
  }
  if (parts & kDropSettings) m_drop.Store(*key);
  if (parts & kDatabase) {
    ok &= bool(key->SetDword("Update VelmacutDB", 0));
    std::string text = m_dbUser + ":" + m_dbPassword + "@" + m_dbName;
    if (text.size() > 255) text.resize(255);
    // Stored protected, never in clear; nothing is stored when that fails.
    if (auto stored = protect::Protect(text)) ok &= bool(key->SetString("VelmacutDB", *stored));
  }
  ok &= bool(key->SetDword("Auto Update", m_autoUpdate ? 1 : 0));
  ok &= bool(key->SetDword("TestMode", qvn::Settings::GetTestModeFlag() ? 1 : 0));
  ok &= bool(key->SetDword("Show Buttons", m_showButtons ? 1 : 0));
  return ok;
}

bool CQuorvaneDlgLogic::StoreSerialNumber(uint32_t number) {
  Registry reg;
  auto key = reg.CreateKey(RegHive::LocalMachine, kCommonKey);
  return key && bool(key->SetDword("Global Serial Number", number));
}

void CQuorvaneDlgLogic::UpdateTitle() {
  char serial[64];
  std::snprintf(serial, sizeof serial, " [SN: %li]", static_cast<long>(qvn::Settings::GetGlobalSerialNumber()));
  m_title = std::string(kVersion) + qvn::Settings::GetModeSuffix() + serial + " [ZOK v.5.2.7.135]" +
            m_reportingSuffix;
}

bool CQuorvaneDlgLogic::OnReportingStatus(const std::string& text, bool connected, const std::string& nickname,
                                          const std::string& group, int reportMode) {
  const std::string before = m_title;
  if (reportMode == 0) {
    m_reportingSuffix.clear();
    m_cache = {};
  } else {
    if (m_cache.used && m_cache.text == text && m_cache.connected == connected && m_cache.nickname == nickname &&
        m_cache.group == group) {
      return false;
    }
    m_cache = {true, text, nickname, group, connected};
    m_reportingSuffix = std::string(" [Reporting: ") + (connected ? "Connected" : "Not Connected") + " (" + text +
                        ") NickName=" + nickname + " Group=" + group + "]";
  }
  UpdateTitle();
  return m_title != before;
}

std::string CQuorvaneDlgLogic::BonjourLine(bool registered) {
  return registered ? "Connected to Bonjour !" : "Can't connect to Bonjour !";
}

void CQuorvaneDlgLogic::ToggleShowButtons() {
  m_showButtons = qvn::Settings::IsDragAndDropMode() && !m_showButtons;
}

bool CQuorvaneDlgLogic::ToggleTestMode() {
  if (!qvn::Settings::GetTestModeFlag()) {
    const std::string question =
        "Test Mode should only be used for test purposes !\nPlease contact the Vrk Support if you want to use "
        "it.\nAre you sure you want to continue ?";
    if (!m_ask || m_noGui || !m_ask(question)) return false;
  }
  qvn::Settings::ToggleTestMode();
  UpdateTitle();
  return true;
}

bool CQuorvaneDlgLogic::ExitVisible() const { return m_showButtons && qvn::Settings::IsDragAndDropMode(); }

bool CQuorvaneDlgLogic::DragAndDropVisible() const { return ExitVisible() && qvn::Settings::IsTestMode(); }

bool CQuorvaneDlgLogic::BonjourLineVisible() const { return !qvn::Settings::IsDragAndDropMode(); }

bool CQuorvaneDlgLogic::ShowsTestMenuItems() const { return qvn::Settings::IsDragAndDropMode(); }

}  // namespace qvn
