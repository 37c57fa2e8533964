#pragma once

// A private DNS-SD responder for tests: a D-Bus system bus and an Avahi
// daemon limited to the loopback interface, both started from a temporary
// folder. While the object lives, DBUS_SYSTEM_BUS_ADDRESS names its bus, so
// DNS-SD clients of the test process (and avahi-browse run by it) reach this
// daemon only. Avahi keeps one pid file per machine, so daemons of several
// test processes take turns through a lock file. libdbus reads the bus
// address once per process: the bus of every daemon of one process has the
// same path.

#include <sys/types.h>

#include <memory>
#include <string>

#include "testsupport/testsupport.h"

namespace qvn::testsupport {

class AvahiDaemon {
 public:
  // Starts both daemons; throws std::runtime_error with their output when
  // either is missing or does not come up.
  AvahiDaemon();
  ~AvahiDaemon();
  AvahiDaemon(const AvahiDaemon&) = delete;
  AvahiDaemon& operator=(const AvahiDaemon&) = delete;

  // Stops (SIGTERM, waits) and starts the Avahi daemon; the bus stays.
  void StopAvahi();
  void StartAvahi();
  bool AvahiRunning() const { return m_avahi > 0; }

  const std::string& BusAddress() const { return m_busAddress; }
  // `avahi-browse -rpt TYPE` against this daemon: its parsable lines.
  CommandResult Browse(const std::string& type) const;
  // The daemon's log so far.
  std::string AvahiLog() const;

 private:
  int m_lockFd = -1;
  std::unique_ptr<TempDir> m_dir;
  std::string m_busAddress;
  std::unique_ptr<ScopedEnv> m_busEnv;
  pid_t m_dbus = -1;
  pid_t m_avahi = -1;
};

}  // namespace qvn::testsupport
