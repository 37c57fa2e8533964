#pragma once

#include <functional>
#include <string>

// The per-interface "TcpAckFrequency" value of the TCP/IP interface keys
// (HKLM "SYSTEM\CurrentControlSet\Services\Tcpip\Parameters\Interfaces\"),
// which the program wants at 1. Only the registry is touched; the host's
// network set-up is not, and no reboot is ever requested.

struct TcpAckOptions {
  // Whether writes are allowed; unset: the effective user is root.
  std::function<bool()> isRunningElevated;
  // The warning box (title, text) shown once when writes are not allowed;
  // unset: logged only.
  std::function<void(const std::string& title, const std::string& text)> warningBox;
};

// True when "Disable TCPAckFrequency" of HKCU "Software\Vrk Systems\Quorvane"
// exists and is not 0: start-up then skips the check.
bool IsTcpAckFrequencyCheckDisabled();

// Creates or corrects the value of every interface that has values; returns
// how many were written.
int SetTcpAckFrequency(const TcpAckOptions& options = {});
// True when the effective user id is 0.
bool IsRunningElevated();
// On entry the interface id; on exit the adapter's "DriverDesc" when an
// adapter of the class key names that id (result 0), else unchanged (-1).
int GetAdapterDescription(std::string& text);

// The reboot question for `count` written values.
std::string RebootQuestion(int count);
// Asks the question; the answer Yes is met with the "could not initiate"
// error (logged and shown), since this program never reboots the host.
void OfferReboot(int count, const std::function<bool(const std::string& question)>& askYesNo,
                 const std::function<void(const std::string& text)>& warningBox);
