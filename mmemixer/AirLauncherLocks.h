#pragma once

// A launcher's read lock kept from a successful lock of a source's buffer
// (a target, a range, a buffer state) until the matching unlock, by the
// thread that holds the buffer. The unlock then takes the read lock again as
// a nested reader, which never waits behind a writer: otherwise a thread
// holding a buffer would wait for a writer that waits for a reader blocked on
// that very buffer. It also keeps Remove from deleting a source whose buffer
// is held. A thread holding a buffer must not Push or Remove on the same
// launcher (it would wait for itself).

#include <map>
#include <tuple>

#include "toolbox/threads/MRSWLock.h"

namespace airlauncher {

enum class Held { Target, Range };

class CHeldReads {
 public:
  // After a successful lock, the caller holding the read lock.
  static void Keep(CMRSWLock& lock, const void* launcher, int id, Held kind) {
    lock.ReadLock();
    ++Reads()[{launcher, id, kind}];
  }
  // After the unlock was forwarded and the call's own read lock given back.
  static void GiveBack(CMRSWLock& lock, const void* launcher, int id, Held kind) {
    auto& reads = Reads();
    auto it = reads.find({launcher, id, kind});
    if (it == reads.end()) return;
    if (--it->second == 0) reads.erase(it);
    lock.ReadUnlock();
  }

 private:
  using Key = std::tuple<const void*, int, Held>;
  static std::map<Key, int>& Reads() {
    thread_local std::map<Key, int> reads;
    return reads;
  }
};

}  // namespace airlauncher
