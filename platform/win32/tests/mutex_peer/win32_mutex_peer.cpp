// Takes part in the named-mutex tests from another process:
//   win32_mutex_peer hold <name>               lock, print "locked", wait to be killed
//   win32_mutex_peer hold-fork <name>          the same, after forking a child that
//                                              prints its pid and lives on
//   win32_mutex_peer count <name> <file> <n>   n times: lock, increment the number in file, unlock
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "platform/win32/NamedMutex.h"

using qvn::platform::kInfinite;
using qvn::platform::NamedMutex;
using qvn::platform::WaitStatus;

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  NamedMutex mutex(argv[2]);
  if (mode == "hold" || mode == "hold-fork") {
    const WaitStatus st = mutex.Lock(kInfinite);
    if (st != WaitStatus::Signaled && st != WaitStatus::Abandoned) return 3;
    if (mode == "hold-fork") {
      const pid_t child = ::fork();
      if (child < 0) return 6;
      if (child == 0) {
        std::printf("%d\n", static_cast<int>(::getpid()));
        std::fflush(stdout);
        for (;;) ::pause();
      }
    }
    std::printf("locked\n");
    std::fflush(stdout);
    for (;;) ::pause();
  }
  if (mode == "count" && argc == 5) {
    const int n = std::atoi(argv[4]);
    for (int i = 0; i < n; ++i) {
      if (mutex.Lock(kInfinite) != WaitStatus::Signaled) return 4;
      long value = 0;
      {
        std::ifstream in(argv[3]);
        in >> value;
      }
      // Widen the window in which a second writer would lose an update.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      {
        std::ofstream out(argv[3], std::ios::trunc);
        out << value + 1;
      }
      if (!mutex.Unlock()) return 5;
    }
    return 0;
  }
  return 2;
}
