/*
 * Keeps one process-wide reporting record in step with the user's registry key and hands out
 * copies of it. The first GetReportingSettings call fills the store through ReadInto;
 * ReadReportingSettings fills it again, and WriteReportingSettings replaces both the store and the
 * registry values. The store's lock guards the record together with its valid flag, and it is not
 * recursive, so no function here may be called with it held if it locks the store itself. The URL
 * and text helpers work on the caller's own copy and take no lock.
 */
#include "mediavocab/settings/reporting/ReportingSettings.h"

#include <optional>
#include <sstream>

#include "platform/registry/registry.h"

namespace reporting {
namespace {

using qvn::platform::RegHive;
using qvn::platform::Registry;
using qvn::platform::RegistryKey;

constexpr const char* kKey = "Software\\Vrk Systems\\Quorvane\\Reporting";
// Strings are read through a 255-byte buffer that holds the terminating zero.
constexpr size_t kStringBuffer = 255;

std::optional<int> ReadNumber(const RegistryKey& key, const char* name) {
  auto v = key.GetDataAsDword(name);
  if (!v) return std::nullopt;
  return static_cast<int>(*v);
}

std::optional<std::string> ReadText(const RegistryKey& key, const char* name) {
  auto v = key.GetString(name);
  // 254 characters fit, 255 do not. An overlong text counts as missing, which makes the whole
  // record invalid.
  if (!v || v->size() + 1 > kStringBuffer) return std::nullopt;
  return *v;
}

// Builds a complete new record before touching the store. Without the key, the constructor's
// defaults remain; with it, a missing value becomes the fallback given below, mostly 0 or empty
// text. In both cases valid is false, so LoadCurrent does not hand the record out.
void ReadInto(ReportingSettingsStore& store) {
  ReportingSettings fresh;
  bool valid = false;
  Registry reg;
  if (auto key = reg.OpenKey(RegHive::CurrentUser, kKey)) {
    int found = 0;
    auto number = [&](const char* name, int missing) {
      auto v = ReadNumber(*key, name);
      if (v) ++found;
      return v.value_or(missing);
    };
    auto text = [&](const char* name) {
      auto v = ReadText(*key, name);
      if (v) ++found;
      return v.value_or(std::string());
    };
    fresh.ReportMode = number("ReportMode", 0);
    fresh.SOAPBonjourEnabed = number("SOAPBonjourEnabed", 0);
    fresh.SOAPBonjourFrequency = number("SOAPBonjourFrequency", 0);
    fresh.SOAPManualFrequency = number("SOAPManualFrequency", 0);
    fresh.XMLFrequency = number("XMLFrequency", 0);
    fresh.XMLPath = text("XMLPath");
    fresh.SOAPManualServer = text("SOAPManualServer");
    fresh.CacheTimeLimit = number("CacheTimeLimit(minutes)", 120);
    fresh.Group = text("Group");
    fresh.Nickname = text("Nickname");
    // The unsigned comparison raises 0 to 9 to 10: a stored 3 reads as 10. A stored 0xFFFFFFFF is
    // -1 as an int but huge as unsigned, so it stays -1.
    if (static_cast<unsigned>(fresh.CacheTimeLimit) < 10u) fresh.CacheTimeLimit = 10;
    // Each of the ten reads above adds at most one to found. A value added there needs this number
    // changed too, or a complete key would count 11 and be invalid.
    valid = found == 10;
  }
  // Taken only after the registry reads, so other threads wait just for the copy; settings and
  // valid change together.
  std::lock_guard<std::mutex> guard(store.lock);
  store.settings = fresh;
  store.valid = valid;
}

}  // namespace

ReportingSettings::ReportingSettings()
    : ReportMode(0),
      SOAPBonjourEnabed(0),
      SOAPBonjourFrequency(7),
      SOAPManualServer("http://[server]:48888/Services/Notification/NotificationCenter"),
      SOAPManualFrequency(7),
      XMLPath("C:\\VrkLogs\\Quorvane\\"),
      XMLFrequency(7),
      CacheTimeLimit(120) {}

bool operator==(const ReportingSettings& a, const ReportingSettings& b) {
  return a.ReportMode == b.ReportMode && a.SOAPBonjourEnabed == b.SOAPBonjourEnabed &&
         a.SOAPBonjourFrequency == b.SOAPBonjourFrequency && a.SOAPManualServer == b.SOAPManualServer &&
         a.SOAPManualFrequency == b.SOAPManualFrequency && a.XMLPath == b.XMLPath &&
         a.XMLFrequency == b.XMLFrequency && a.CacheTimeLimit == b.CacheTimeLimit && a.Group == b.Group &&
         a.Nickname == b.Nickname;
}

ReportingSettingsStore& GetReportingSettings() {
  // Initialization of a local static runs once, and threads arriving meanwhile wait, so no caller
  // sees the store before its first read has ended.
  static ReportingSettingsStore* store = [] {
    auto* s = new ReportingSettingsStore();  // lives until the process ends
    ReadInto(*s);
    return s;
  }();
  return *store;
}

void ReadReportingSettings() { ReadInto(GetReportingSettings()); }

void WriteReportingSettings(const ReportingSettings& record) {
  ReportingSettingsStore& store = GetReportingSettings();
  // Held through the registry writes as well, so two writers cannot mix their values under the
  // key.
  std::lock_guard<std::mutex> guard(store.lock);
  store.settings = record;
  store.valid = true;
  Registry reg;
  auto key = reg.CreateKey(RegHive::CurrentUser, kKey);
  // The store already holds the record and is valid, so this process uses it even when the key
  // cannot be created.
  if (!key) return;
  auto dword = [&](const char* name, int v) { key->SetDword(name, static_cast<uint32_t>(v)); };
  dword("ReportMode", record.ReportMode);
  // Only 1 is stored as 1. A 2 stays 2 in the store but is written as 0, so the next registry read
  // turns automatic setup into manual.
  dword("SOAPBonjourEnabed", record.SOAPBonjourEnabed == 1 ? 1 : 0);
  dword("SOAPBonjourFrequency", record.SOAPBonjourFrequency);
  key->SetString("SOAPManualServer", record.SOAPManualServer);
  dword("SOAPManualFrequency", record.SOAPManualFrequency);
  key->SetString("XMLPath", record.XMLPath);
  dword("XMLFrequency", record.XMLFrequency);
  key->SetString("Group", record.Group);
  key->SetString("Nickname", record.Nickname);
  dword("CacheTimeLimit(minutes)", record.CacheTimeLimit);
}

bool ReportingSettings::LoadCurrent() {
  ReportingSettingsStore& store = GetReportingSettings();
  std::lock_guard<std::mutex> guard(store.lock);
  if (!store.valid) return false;
  *this = store.settings;
  return true;
}

void ReportingSettings::SaveAsCurrent() const { WriteReportingSettings(*this); }

// Any nonzero setup counts as automatic here, 2 included, while Describe has setup lines for 0 and
// 1 only.
std::string ReportingSettings::GetNotificationCenterUrl() const {
  return SOAPBonjourEnabed != 0 ? std::string() : SOAPManualServer;
}

std::string ReportingSettings::GetManualServerHost() const {
  size_t slash = SOAPManualServer.find('/');
  // Covers a text ending in a single slash: "http:/" has its slash at 5, and 7 exceeds the size of
  // 6.
  if (slash == std::string::npos || slash + 2 > SOAPManualServer.size()) return {};
  size_t begin = slash + 2;
  size_t end = SOAPManualServer.find_first_of(":/", begin);
  if (end == std::string::npos) return {};
  return SOAPManualServer.substr(begin, end - begin);
}

// Modes other than 0 and 2 give an empty text.
std::string ReportingSettings::Describe(const std::string& host) const {
  std::ostringstream out;
  if (ReportMode == 0) {
    out << "Reporting mode: NONE\n";
  } else if (ReportMode == 2) {
    out << "Reporting mode: SOAP\n";
    if (SOAPBonjourEnabed == 0) {
      out << "Setup type: Manual\n"
          << "Server: " << SOAPManualServer << "\n"
          << "Update Frequency: " << SOAPManualFrequency << " seconds\n";
    } else if (SOAPBonjourEnabed == 1) {
      out << "Setup type: Automatic\n"
          << "Server: " << host << "\n"
          << "Update Frequency: " << SOAPBonjourFrequency << " seconds\n";
    }
    out << "cacheTimeLimit: " << CacheTimeLimit << " minutes\n"
        << "NickName: " << Nickname << "\n"
        << "Group: " << Group << "\n";
  }
  return out.str();
}

}  // namespace reporting
