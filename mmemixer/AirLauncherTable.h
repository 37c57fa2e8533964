#pragma once

// The id table of an air launcher: entries by id under a multiple-reader
// single-writer lock. Push, Remove and RemoveAll write; every other call
// looks its id up under the read lock.

#include <cstddef>
#include <map>
#include <string>

#include "toolbox/threads/MRSWLock.h"

class CMMECodecManager;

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

// What the audio and the video launcher share: the codec manager their
// sources come from, a name, and the id table with the calls that need no
// kind of source.
template <class Entry>
class TLauncher {
 public:
  TLauncher(const TLauncher&) = delete;
  TLauncher& operator=(const TLauncher&) = delete;

  void SetName(const std::string& name) { m_name = name; }
  const std::string& GetName() const { return m_name; }

  // 0 removed (the source deleted outside the lock), 1 not registered.
  int Remove(int id) { return m_sources.Remove(id); }
  void RemoveAll() { m_sources.RemoveAll(); }
  // A copy of the entry's texts and times (source left null); false for an
  // unknown id.
  bool GetEntry(int id, Entry& entry) { return m_sources.GetEntry(id, entry); }
  size_t Count() { return m_sources.Count(); }
  // A Push, Remove or RemoveAll waits for the readers to leave.
  bool HasWaitingWriter() const { return m_sources.lock.HasWaitingWriter(); }

 protected:
  explicit TLauncher(CMMECodecManager& codecs) : m_codecs(codecs) {}
  ~TLauncher() = default;

  CMMECodecManager& m_codecs;
  std::string m_name;
  TSourceTable<Entry> m_sources;
};

}  // namespace airlauncher
