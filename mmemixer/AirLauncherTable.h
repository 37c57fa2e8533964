#pragma once

// The id table of an air launcher: entries by id under a multiple-reader
// single-writer lock. Push, Remove and RemoveAll write; every other call
// looks its id up under the read lock.

#include <cstddef>
#include <map>

#include "toolbox/threads/MRSWLock.h"

namespace airlauncher {

// Entry has a `source` freed only through its SelfDelete.
template <class Entry>
struct TSourceTable {
  // 0 when the id's source was deleted, 1 for an unknown id.
  int Remove(int id) {
    decltype(Entry::source) source = nullptr;
    {
      CMRSWLock::CWriteGuard hold(&lock);
      auto it = table.find(id);
      if (it == table.end()) return 1;
      source = it->second.source;
      table.erase(it);
    }
    source->SelfDelete();
    return 0;
  }

  // Ids start again from 1.
  void RemoveAll() {
    CMRSWLock::CWriteGuard hold(&lock);
    for (auto& [id, entry] : table) entry.source->SelfDelete();
    table.clear();
    lastId = 0;
  }

  // A copy of the entry with its source left null; false for an unknown id.
  bool GetEntry(int id, Entry& entry) {
    CMRSWLock::CReadGuard hold(&lock);
    auto it = table.find(id);
    if (it == table.end()) return false;
    entry = it->second;
    entry.source = nullptr;
    return true;
  }

  size_t Count() {
    CMRSWLock::CReadGuard hold(&lock);
    return table.size();
  }

  CMRSWLock lock;
  std::map<int, Entry> table;
  int lastId = 0;
};

}  // namespace airlauncher
