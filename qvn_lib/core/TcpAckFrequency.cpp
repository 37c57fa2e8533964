/*
 * Walks the TCP/IP interface keys of the registry and sets TcpAckFrequency to 1 where it is absent
 * or different, then words the reboot question for the number of values written. Failures on one
 * interface are logged and the walk goes on, so the returned count may be lower than the number
 * that needed a change. The adapter class key serves to turn an interface id into a readable name
 * for the log. Dialogs and the check for write rights come in as callbacks, which may be unset.
 */
#include "qvn_lib/core/TcpAckFrequency.h"

#include <unistd.h>

#include <cerrno>

#include <log4cxx/logger.h>

#include "platform/registry/registry.h"
#include "mediavocab/settings/RegistryRead.h"
#include "toolbox/log/Loggers.h"

namespace {

using qvn::platform::RegHive;
using qvn::platform::Registry;

constexpr const char* kInterfaces = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\";
constexpr const char* kAdapterClass =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002bE10318}\\";

using VrkTbx::Log::GuiLog;

}  // namespace

bool IsRunningElevated() { return ::geteuid() == 0; }

// A missing product key or a missing value both count as "not disabled", so the check runs by
// default.
bool IsTcpAckFrequencyCheckDisabled() {
  Registry reg;
  auto key = reg.OpenKey(RegHive::CurrentUser, "Software\\Vrk Systems\\Quorvane");
  if (!key) return false;
  auto v = qvn::settings_detail::ReadNumber(*key, "Disable TCPAckFrequency");
  return v && *v != 0;
}

// The parameter is both the search key and the result: the id is compared with each adapter's
// NetCfgInstanceId, and a match without a readable DriverDesc leaves it as it was.
int GetAdapterDescription(std::string& text) {
  Registry reg;
  auto root = reg.OpenKey(RegHive::LocalMachine, kAdapterClass);
  if (!root) return -1;
  auto names = root->SubKeyNames();
  if (!names) return -1;
  int result = -1;
  for (const std::string& name : *names) {
    if (name.size() > 255) continue;
    auto adapter = reg.OpenKey(RegHive::LocalMachine, std::string(kAdapterClass) + name);
    // An adapter key that cannot be opened is passed over, since the one sought may still follow.
    if (!adapter) continue;
    auto id = qvn::settings_detail::ReadText(*adapter, "NetCfgInstanceId", 260).value_or("");
    if (id == text) {
      if (auto desc = qvn::settings_detail::ReadText(*adapter, "DriverDesc", 260)) {
        text = *desc;
        result = 0;
      }
    }
  }
  return result;
}

int SetTcpAckFrequency(const TcpAckOptions& options) {
  Registry reg;
  auto root = reg.OpenKey(RegHive::LocalMachine, kInterfaces);
  // Both failures end with 0 written; a missing key is told apart because its log line carries no
  // system message.
  if (!root && root.status() == qvn::platform::RegStatus::NotFound) {
    LOG4CXX_ERROR(GuiLog(), "Failed to RegOpenKeyEx Interfaces");
    return 0;
  }
  if (!root) {
    LOG4CXX_ERROR(GuiLog(), "Failed to RegOpenKeyEx Interfaces: " << root.message());
    return 0;
  }
  auto names = root->SubKeyNames();
  if (!names) {
    LOG4CXX_ERROR(GuiLog(), "Failed to RegOpenKeyEx Interfaces");
    return 0;
  }
  if (names->empty()) return 0;
  LOG4CXX_INFO(GuiLog(), "Found [" << names->size() << "] Interfaces...");
  int written = 0;
  bool warned = false;
  for (size_t i = 0; i < names->size(); ++i) {
    const std::string& name = (*names)[i];
    // Registry key names are limited to 255 characters. The log gives the 1-based position in
    // place of the overlong name.
    if (name.size() > 255) {
      LOG4CXX_ERROR(GuiLog(), "Failed to open Interface [" << (i + 1) << "]");
      continue;
    }
    const std::string path = std::string(kInterfaces) + name;
    auto key = reg.OpenKey(RegHive::LocalMachine, path);
    if (!key) {
      LOG4CXX_ERROR(GuiLog(), "Failed to RegOpenKeyEx [" << path << "]");
      continue;
    }
    auto values = key->Values();
    // A key without values is left alone, so no TcpAckFrequency is created in it.
    if (!values || values->empty()) {
      LOG4CXX_INFO(GuiLog(), "Skipping empty key [" << path << "]");
      continue;
    }
    auto current = qvn::settings_detail::ReadNumber(*key, "TcpAckFrequency");
    // A value already at 1 is neither written nor counted, so a second run after a successful one
    // returns 0 and gives no cause to reboot.
    if (current && *current == 1) continue;
    // Starts as the interface id because the lookup searches by it; if no adapter matches, the log
    // line shows the id instead, which is why the result can be ignored.
    std::string description = name;
    GetAdapterDescription(description);
    LOG4CXX_INFO(GuiLog(), "About to " << (current ? "CHANGE" : "CREATE")
                                       << " the TcpAckFrequency value for adapter [" << description << "]");
    // Rights are asked for at the first interface that needs a change, so a correct set-up brings
    // no warning even without them.
    const bool elevated = options.isRunningElevated ? options.isRunningElevated() : IsRunningElevated();
    if (elevated) {
      if (key->SetDword("TcpAckFrequency", 1)) {
        ++written;
      } else {
        LOG4CXX_ERROR(GuiLog(), "Failed to RegSetValueEx [" << path << "]");
      }
    } else if (!warned) {
      const std::string text =
          "TcpAckFrequency is not correctly configured.\r\nYou must restart Quorvane in Administrator Mode to "
          "automatically correct this problem.";
      LOG4CXX_WARN(GuiLog(), text);
      if (options.warningBox) options.warningBox("Quorvane Init Error", text);
      warned = true;
    }
  }
  return written;
}

std::string RebootQuestion(int count) {
  return "Quorvane created " + std::to_string(count) +
         " new key(s) in Windows Registry.  \n\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Tcpip\\"
         "Parameters\\Interfaces\\{interface id}\\TcpAckFrequency]\n\n You must restart your computer for the "
         "changes to take effect.  Do you want to reboot now ?";
}

void OfferReboot(int count, const std::function<bool(const std::string&)>& askYesNo,
                 const std::function<void(const std::string&)>& warningBox) {
  // Without a way to ask, or on the answer No, nothing is logged or shown.
  if (!askYesNo || !askYesNo(RebootQuestion(count))) return;
  // The program does not restart the host it shares with other services.
  LOG4CXX_ERROR(GuiLog(), "Quorvane could not initate a reboot: " << EPERM);
  if (warningBox) warningBox("Quorvane could not initiate a reboot.  Please restart your computer manually.");
}
